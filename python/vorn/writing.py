"""vorn.write: numpy arrays (or buffers) into VORN files."""

import ctypes
import io
import numbers
import os
import secrets

import numpy as np

from . import _library as _c
from .errors import error_for

_WHITE_BLACK = ((255, 255, 255), (0, 0, 0))
_ONE_BYTE = np.zeros(1, dtype=np.uint8)  # an address for an image of no bytes


def pixel_rows(array):
    """(uint8-sized array, row stride) for a 2-D bool or uint8 image,
    copied only when its rows are not each contiguous."""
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
    """The bytes of a VORN file of `pixels` (height rows `stride` apart)."""
    height = pixels.shape[0]
    if width is None:
        width = pixels.shape[1]
    if orientation not in (_c.TOP_DOWN, _c.BOTTOM_UP):
        raise ValueError(f"vorn: orientation must be 1 (top-down) or 4 (bottom-up), not {orientation!r}")
    if height > _c.UINT32_MAX or width > _c.UINT32_MAX:
        raise error_for(_c.E_SIZE)
    record = _c.vorn_info()
    _c.lib.vorn_info_init(ctypes.byref(record), width, height)
    record.x_resolution, record.y_resolution = _dpi_pair(dpi)
    record.orientation = orientation
    for i, colour in enumerate(_palette_pair(palette)):
        for j, channel in enumerate(colour):
            record.palette[i][j] = channel
    row_bytes = width if pixel_format == _c.FORMAT_INDEX8 else (width + 7) // 8
    size = (height - 1) * (stride or row_bytes) + row_bytes if height else 0
    encoder = _c.lib.vorn_encoder_new(None)
    if not encoder:
        raise MemoryError("vorn: cannot allocate an encoder")
    try:
        status = _c.lib.vorn_encoder_set_buffer(encoder)
        if status == _c.SUCCESS:
            status = _c.lib.vorn_encoder_set_info(encoder, ctypes.byref(record))
        if status == _c.SUCCESS:
            status = _c.lib.vorn_encoder_set_top_down(encoder, 1 if top_down else 0)
        if status == _c.SUCCESS:
            status = _c.lib.vorn_encode_image(
                encoder, pixel_format, pixels.ctypes.data or _ONE_BYTE.ctypes.data, size, stride
            )
        data = ctypes.c_void_p()
        length = ctypes.c_size_t()
        if status == _c.SUCCESS:
            status = _c.lib.vorn_encoder_take_buffer(encoder, ctypes.byref(data), ctypes.byref(length))
        if status != _c.SUCCESS:
            raise error_for(status)
        try:
            return ctypes.string_at(data.value, length.value)
        finally:
            _c.c_free(data)
    finally:
        _c.lib.vorn_encoder_free(encoder)


def replace_file(path, data):
    """Writes `data` to the file `path` under a temporary name beside it,
    then renames it into place: a failure leaves the old file (if any)
    as it was. A symbolic link stays a link to the file replaced; an
    existing file keeps its permission bits."""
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
            out.write(data)
        if mode is not None:
            os.chmod(temp, mode)
        os.replace(temp, real)
    except BaseException:
        try:
            os.unlink(temp)
        except OSError:
            pass
        raise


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
