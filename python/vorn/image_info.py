"""vorn.Info: what a file's header says about its image."""

import ctypes
from dataclasses import dataclass
from typing import Tuple

from . import _library as _c

RGB = Tuple[int, int, int]


@dataclass(frozen=True)
class Info:
    """The header of a VORN file.

    width, height: pixels per row and rows.
    dpi: (across, down) in dots per inch, as stored (0: unknown).
    orientation: 1 (vorn.TOP_DOWN, rows stored top row first) or 4
        (vorn.BOTTOM_UP, bottom row first).
    palette: the (R, G, B) colours of pixel value 0 and of value 1; most
        files have value 0 white and value 1 black.
    header: 28 (vorn.HEADER_SHORT) or 44 (vorn.HEADER_LONG, for a width
        or height over 65535).
    bits_per_pixel: the header's field; 1 in the files of every known
        writer, and decoded as 1 whatever it says.
    """

    width: int
    height: int
    dpi: Tuple[int, int]
    orientation: int
    palette: Tuple[RGB, RGB]
    header: int
    bits_per_pixel: int = 1

    @property
    def size(self):
        """(width, height), as Pillow gives an image's size."""
        return (self.width, self.height)


def from_c(record):
    """An Info from a filled vorn_info record."""
    return Info(
        width=record.width,
        height=record.height,
        dpi=(record.x_resolution, record.y_resolution),
        orientation=record.orientation,
        palette=tuple(tuple(record.palette[i]) for i in range(2)),
        header=record.header,
        bits_per_pixel=record.bits_per_pixel,
    )


def probe(data):
    """(status, Info or None) for the header at the start of `data` (bytes)."""
    record = _c.vorn_info()
    status = _c.lib.vorn_probe(data, len(data), ctypes.byref(record))
    return status, (from_c(record) if status == _c.SUCCESS else None)
