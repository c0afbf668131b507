"""vorn.info, vorn.read and vorn.iter_rows: VORN files into numpy arrays."""

import numpy as np

from . import _library as _c
from . import image_info
from ._decoder import Decoder, byte_view, check_binary_file, check_limit, is_path, raise_for
from ._decoder import source_kind
from .errors import error_for

DEFAULT_MAX_PIXELS = _c.DEFAULT_MAX_PIXELS

# Rows a block of vorn.iter_rows holds: up to 64, at most about 1 MiB.
_BLOCK_BYTES = 1 << 20
_BLOCK_ROWS = 64
_BOOL = np.dtype(bool)
_UINT8 = np.dtype(np.uint8)


def _is_bool(dtype):
    """True for dtype bool, False for uint8; TypeError for any other."""
    if dtype is bool:
        return True
    try:
        resolved = np.dtype(dtype)
    except TypeError as e:
        raise TypeError(f"vorn: dtype must be bool or uint8, not {dtype!r}") from e
    if resolved not in (_BOOL, _UINT8):
        raise TypeError(f"vorn: dtype must be bool or uint8, not {resolved}")
    return resolved == _BOOL


def info(source):
    """What the header of a VORN file says: a vorn.Info.

    `source` is a path (str or os.PathLike), bytes-like data (bytes,
    bytearray, memoryview, mmap, ...) or a binary file object, read from
    where it stands (its first vorn.PROBE_BYTES bytes are consumed). Only
    the header is read, and no pixel limit applies. Raises vorn.NotVornError,
    vorn.TruncatedError, vorn.OpenError or vorn.ReadError.
    """
    if is_path(source):
        with Decoder(source, max_pixels=None) as decoder:
            return decoder.read_info()
    data = byte_view(source)
    if data is None:
        check_binary_file(source)
        try:
            head = source.read(_c.PROBE_BYTES)
        except Exception as e:
            raise error_for(_c.E_READ) from e
        if not isinstance(head, (bytes, bytearray)):
            raise TypeError(f"vorn: read() gave {type(head).__name__}, not bytes")
        data = head
    status, found = image_info.probe(bytes(data[: _c.PROBE_BYTES]))
    if status != _c.SUCCESS:
        raise error_for(status)
    return found


def _damaged_rows(array, count, info, top_down):
    """The rows of `array` decoded before damage, `count` of them."""
    if top_down and info.orientation == _c.BOTTOM_UP:
        return array[array.shape[0] - count :]
    return array[:count]


def read(source, *, top_down=True, dtype=bool, max_pixels=DEFAULT_MAX_PIXELS):
    """Decodes a whole VORN file: (array, vorn.Info).

    `source` is a path (str or os.PathLike), bytes-like data or a binary
    file object (read from where it stands to the end). The array has shape
    (height, width) and holds each pixel's value, 0 or 1 (False or True
    for dtype=bool, the default; 0 or 1 for dtype=numpy.uint8): the index
    of its colour in info.palette, which in most files makes 1 black. Rows
    run from the top of the picture down (top_down=True, the default), or
    in the order the file stores them (top_down=False: bottom row first for
    an orientation 4 file).

    A header that declares more than `max_pixels` pixels (width x height;
    default vorn.DEFAULT_MAX_PIXELS, 10**9; None for no limit) raises
    vorn.LimitError before anything is allocated. Damaged or cut-short data
    raises vorn.DamagedDataError carrying the rows decoded before the damage.
    Other failures raise a vorn.Error subclass; the C library works without
    the GIL, so threads decode in parallel.
    """
    boolean = _is_bool(dtype)
    max_pixels = check_limit(max_pixels)
    kind, data = source_kind(source)
    status, array, fields, rows, errno, failure = _c.binding.read(
        kind, data, max_pixels, bool(top_down), _c.FORMAT_INDEX8, boolean
    )
    if status == _c.SUCCESS:
        return array, image_info.Info(*fields)
    filename = data if kind == _c.SOURCE_PATH else None
    if status == _c.E_DAMAGED:
        found = image_info.Info(*fields)
        raise_for(status, failure=failure, row=rows, info=found, image=array,
                  rows=_damaged_rows(array, rows, found, top_down))
    raise_for(status, filename=filename, errno=errno, failure=failure)


class RowReader:
    """The rows of a VORN file one at a time: what vorn.iter_rows returns.

    Iterating gives one 1-D array of `info.width` pixel values per row (see
    vorn.read for the values, the order and the limit). `info` is the
    file's vorn.Info, read when the reader is made. Use it in a `with`
    block, or call close(), to release the decoder (and the file it opened)
    before the last row.

    Memory stays a few rows, whatever the height, except for a bottom-up
    file read top-down, whose rows are held packed (1 bit a pixel) until
    the last is given. Damage raises vorn.DamagedDataError when the
    iteration reaches it: the rows before it have been given already, so
    its `rows` is empty, except for a bottom-up file read top-down, where
    it holds the decoded bottom rows of the picture and nothing was given.
    """

    def __init__(self, source, *, top_down=True, dtype=bool, max_pixels=DEFAULT_MAX_PIXELS):
        self._dtype = _BOOL if _is_bool(dtype) else _UINT8
        self._decoder = Decoder(source, max_pixels=max_pixels, top_down=top_down)
        self.info = self._decoder.read_info()
        self._rows = self._upright_rows() if (
            top_down and self.info.orientation == _c.BOTTOM_UP
        ) else self._decoded_rows()

    def __iter__(self):
        # The generator itself, so that a for loop does not pass through
        # __next__ for every row.
        return self._rows

    def __next__(self):
        return next(self._rows)

    def _decoded_rows(self):
        # Rows decoded a block at a time, each row given as a view of its
        # block (a generator: the loop's names stay local).
        width, height, dtype = self.info.width, self.info.height, self._dtype
        block_rows = max(1, min(_BLOCK_ROWS, _BLOCK_BYTES // max(1, width)))
        decode_rows, index8 = self._decoder.handle.decode_rows, _c.FORMAT_INDEX8
        given = 0
        while given < height:
            block = np.empty((min(block_rows, height - given), width), dtype=dtype)
            status, count = decode_rows(index8, block)
            for index in range(count):
                yield block[index]
            given += count
            if count < block.shape[0]:
                self._fail(status, np.empty((0, width), dtype=dtype), given)
        self.close()

    def _upright_rows(self):
        # A bottom-up file top-down: the whole image decoded packed, then
        # each row unpacked as it is asked for.
        width, height, dtype = self.info.width, self.info.height, self._dtype
        status, held = self._decoder.handle.decode_image(_c.FORMAT_PACKED, False)
        if status != _c.SUCCESS:
            count = self._decoder.rows_decoded() if status == _c.E_DAMAGED else 0
            rows = np.empty((0, width), dtype=np.uint8)
            if held is not None:
                rows = np.unpackbits(held[height - count :], axis=1, count=width)
            held = None
            self._fail(status, rows.view(dtype), count)
        for given in range(height):
            yield np.unpackbits(held[given], count=width).view(dtype)
        self.close()

    def _fail(self, status, rows, given):
        decoder = self._decoder
        try:
            if status == _c.E_DAMAGED:
                decoder.check(status, row=decoder.rows_decoded(), rows=rows, image=None,
                              info=self.info)
            decoder.check(status)
            # The data ended before the height: damaged, like a cut-short stream.
            raise error_for(_c.E_DAMAGED, row=given, rows=rows, image=None, info=self.info)
        finally:
            self.close()

    def close(self):
        """Releases the decoder; later iteration gives no more rows."""
        if self._decoder is not None:
            self._decoder.close()
            self._decoder = None
            if not self._rows.gi_running:  # not from inside the generator
                self._rows.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def iter_rows(source, *, top_down=True, dtype=bool, max_pixels=DEFAULT_MAX_PIXELS):
    """The rows of a VORN file one at a time: a vorn.RowReader, an iterator
    of 1-D arrays with the file's vorn.Info as its `info`.

    Takes the same `source` and options as vorn.read, and raises the same
    errors: those of the header when called, damage when the iteration
    reaches it. Rows are decoded as they are asked for, so memory stays a
    few rows for an image of any height.
    """
    return RowReader(source, top_down=top_down, dtype=dtype, max_pixels=max_pixels)
