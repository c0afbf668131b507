"""vorn.Info: what a file's header says about its image."""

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


def from_tuple(fields):
    """An Info from the extension's tuple of its fields."""
    return Info(*fields)


def probe(data):
    """(status, Info or None) for the header at the start of `data` (bytes)."""
    status, fields = _c.binding.probe(bytes(data))
    return status, (Info(*fields) if fields is not None else None)
