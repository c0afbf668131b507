"""vorn.write: numpy arrays (or buffers) into VORN files."""

import io
import numbers
import os
import secrets

import numpy as np

from . import _library as _c
from .errors import error_for

_WHITE_BLACK = ((255, 255, 255), (0, 0, 0))


def pixel_rows(array):
    """(array, row stride in bytes) for a 2-D bool or uint8 image, copied
    only when its rows are not each contiguous and in order."""
    if not isinstance(array, np.ndarray):
        try:
            memoryview(array)
        except TypeError:
            raise TypeError(
                "vorn: the image must be a 2-D numpy array of bool or uint8, or an "
                f"object with the buffer protocol, not {type(array).__name__}"
            ) from None
        array = np.asarray(memoryview(array))
    if array.ndim != 2:
        raise ValueError(
            f"vorn: the image must be 2-D (height, width), not {array.ndim}-D of shape {array.shape}"
        )
    if array.dtype not in (np.dtype(bool), np.dtype(np.uint8)):
        raise TypeError(
            f"vorn: the image must hold bool or uint8 pixel values (0 or 1), not {array.dtype}; "
            "convert it first, e.g. array != 0 or array.astype(bool)"
        )
    height, width = array.shape
    if height > 1 and (array.strides[1] != 1 or array.strides[0] < width):
        array = np.ascontiguousarray(array)
    elif height <= 1 and width > 1 and array.strides[1] != 1:
        array = np.ascontiguousarray(array)
    stride = array.strides[0] if height > 1 else 0
    return array, stride


def _dpi_pair(dpi):
    pair = (dpi, dpi) if isinstance(dpi, numbers.Real) else tuple(dpi)
    if len(pair) != 2:
        raise ValueError(f"vorn: dpi must be a number or a pair (across, down), not {dpi!r}")
    out = []
    for value in pair:
        if isinstance(value, bool) or not isinstance(value, numbers.Real):
            raise TypeError(f"vorn: dpi values must be numbers, not {value!r}")
        rounded = int(round(value))
        if not 0 <= rounded <= _c.UINT32_MAX:
            raise ValueError(f"vorn: dpi values must be 0 to {_c.UINT32_MAX}, not {value!r}")
        out.append(rounded)
    return out


def _palette_pair(palette):
    colours = _WHITE_BLACK if palette is None else tuple(tuple(c) for c in palette)
    if len(colours) != 2 or any(len(c) != 3 for c in colours):
        raise ValueError(
            f"vorn: palette must be two (R, G, B) colours, for value 0 and value 1, not {palette!r}"
        )
    for colour in colours:
        for channel in colour:
            if isinstance(channel, bool) or not isinstance(channel, numbers.Integral):
                raise TypeError(f"vorn: palette channels must be ints 0 to 255, not {channel!r}")
            if not 0 <= channel <= 255:
                raise ValueError(f"vorn: palette channels must be 0 to 255, not {channel}")
    return colours


def encode(pixels, stride, *, dpi, orientation, palette, top_down, pixel_format=_c.FORMAT_INDEX8,
           width=None):
    """The bytes of a VORN file of `pixels` (height rows `stride` apart;
    `width` pixels a row, by default the array's width)."""
    height = pixels.shape[0]
    if width is None:
        width = pixels.shape[1]
    if orientation not in (_c.TOP_DOWN, _c.BOTTOM_UP):
        raise ValueError(f"vorn: orientation must be 1 (top-down) or 4 (bottom-up), not {orientation!r}")
    if height > _c.UINT32_MAX or width > _c.UINT32_MAX:
        raise error_for(_c.E_SIZE)
    x_dpi, y_dpi = _dpi_pair(dpi)
    colours = sum(_palette_pair(palette), ())
    status, data = _c.binding.encode(pixels, width, height, stride, pixel_format, x_dpi, y_dpi,
                                     orientation, colours, bool(top_down))
    if status != _c.SUCCESS:
        raise error_for(status)
    return data


def replace_file(path, data):
    """Writes `data` to the file `path` as replace_file_with does."""
    replace_file_with(path, lambda out: out.write(data))


def replace_file_with(path, write):
    """Calls write(file) on a new file under a temporary name beside `path`,
    then renames it into place: a failure leaves the old file (if any) as it
    was. A symbolic link stays a link to the file replaced; an existing file
    keeps its permission bits. Returns the bytes written, counted from the
    file itself, since a writer may write through its descriptor (libtiff
    does)."""
    real = os.path.realpath(os.fspath(path))
    folder, name = os.path.split(real)
    try:
        mode = os.stat(real).st_mode & 0o7777
    except FileNotFoundError:
        mode = None
    while True:
        temp = os.path.join(folder, f".{name}.{secrets.token_hex(4)}.tmp")
        try:
            fd = os.open(temp, os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_CLOEXEC", 0), 0o666)
            break
        except FileExistsError:
            continue
    try:
        with os.fdopen(fd, "wb") as out:
            write(out)
            out.flush()
            size = os.fstat(out.fileno()).st_size
        if mode is not None:
            os.chmod(temp, mode)
        os.replace(temp, real)
    except BaseException:
        try:
            os.unlink(temp)
        except OSError:
            pass
        raise
    return size


def write(target, array, *, dpi=(300, 300), orientation=1, palette=None, top_down=True):
    """Encodes a bilevel image as a VORN file.

    `array` is a 2-D (height, width) numpy array of bool or uint8 (any
    non-zero value is pixel value 1), or any object with the buffer
    protocol of that shape. `target` is a path (str or os.PathLike; the file
    is written under a temporary name and renamed into place, so a failure
    leaves an existing file as it was), a binary file object (written at
    its position), or None to return the file's bytes.

    dpi: a number or (across, down) pair, stored rounded (0: unknown).
    orientation: 1 (rows stored top row first) or 4 (bottom row first).
    palette: the (R, G, B) colours of value 0 and value 1 (None: white and
    black). With top_down=True (the default) the array's first row is the
    top of the picture whatever the orientation; top_down=False takes the
    rows in the order the file stores them.

    Raises TypeError or ValueError for an array or option that is not
    right, vorn.SizeError for a width the codec cannot code; the encoding
    itself runs in C without the GIL.
    """
    if target is not None and not isinstance(target, (str, os.PathLike)):
        if isinstance(target, io.TextIOBase) or not callable(getattr(target, "write", None)):
            raise TypeError(
                "vorn: the target must be a path, a binary file object or None, "
                f"not {type(target).__name__}"
            )
    pixels, stride = pixel_rows(array)
    data = encode(pixels, stride, dpi=dpi, orientation=orientation, palette=palette, top_down=top_down)
    if target is None:
        return data
    if isinstance(target, (str, os.PathLike)):
        replace_file(target, data)
    else:
        target.write(data)
    return None
