"""A libvorn decoder bound to a source: a path, bytes-like data or a binary
file object. Used by vorn.read, vorn.iter_rows and the Pillow plugin."""

import ctypes
import io
import os

import numpy as np

from . import _library as _c
from . import image_info
from .errors import ReadError, error_for

_EMPTY = np.zeros(1, dtype=np.uint8)


def is_path(source):
    """True for a str or os.PathLike naming a file."""
    return isinstance(source, (str, os.PathLike))


def byte_view(source):
    """A flat uint8 array over the bytes of a bytes-like `source`, or None
    when `source` does not have the buffer protocol."""
    try:
        view = memoryview(source)
    except TypeError:
        return None
    if not view.c_contiguous:
        view = memoryview(view.tobytes())
    return np.frombuffer(view.cast("B"), dtype=np.uint8)


def check_binary_file(source):
    """Raises TypeError unless `source` reads bytes (a file object opened
    with "rb", io.BytesIO, a socket's makefile("rb"), ...)."""
    if isinstance(source, io.TextIOBase):
        raise TypeError("vorn: a binary file object is needed (open it with 'rb'), not a text file")
    if not callable(getattr(source, "readinto", None)) and not callable(
        getattr(source, "read", None)
    ):
        raise TypeError(
            "vorn: the source must be a path, bytes-like data or a binary file object, "
            f"not {type(source).__name__}"
        )


def _reader(source, failures):
    """A vorn_read_fn over a binary file object; an exception it meets is
    kept in `failures` and ends the data with a read failure."""
    readinto = getattr(source, "readinto", None)

    def read(_user, destination, size):
        try:
            if callable(readinto):
                buffer = (ctypes.c_ubyte * size).from_address(destination)
                count = readinto(memoryview(buffer).cast("B"))
                if count is None:
                    raise BlockingIOError("vorn: the file object has no data ready (non-blocking)")
                return count
            data = source.read(size)
            if not isinstance(data, (bytes, bytearray, memoryview)):
                raise TypeError(f"vorn: read() gave {type(data).__name__}, not bytes")
            ctypes.memmove(destination, bytes(data), len(data))
            return len(data)
        except BaseException as e:  # noqa: B902 - handed back to the caller
            failures.append(e)
            return -1

    return _c.read_fn(read)


def set_limits(handle, max_pixels):
    """Applies max_pixels (an int, or None for no limit) to a decoder."""
    if max_pixels is None:
        limit = _c.UINT64_MAX
    else:
        if isinstance(max_pixels, bool) or not isinstance(max_pixels, int):
            raise TypeError(f"vorn: max_pixels must be an int or None, not {type(max_pixels).__name__}")
        if max_pixels < 0:
            raise ValueError(f"vorn: max_pixels must be 0 or more, not {max_pixels}")
        limit = min(max_pixels, _c.UINT64_MAX)
    return _c.lib.vorn_decoder_set_limits(handle, _c.UINT32_MAX, _c.UINT32_MAX, limit)


class Decoder:
    """One vorn_decoder reading `source`; freed by close() (or `with`)."""

    def __init__(self, source, *, max_pixels=_c.DEFAULT_MAX_PIXELS, top_down=True):
        self.handle = None
        self._keep = None  # what the decoder reads from, kept alive
        self._failures = []
        self._filename = None
        data = None
        if is_path(source):
            self._filename = os.fsencode(source)
        else:
            data = byte_view(source)
            if data is None:
                check_binary_file(source)
        handle = _c.lib.vorn_decoder_new(None)
        if not handle:
            raise MemoryError("vorn: cannot allocate a decoder")
        self.handle = handle
        try:
            self.check(set_limits(handle, max_pixels))
            self.check(_c.lib.vorn_decoder_set_top_down(handle, 1 if top_down else 0))
            if self._filename is not None:
                status = _c.lib.vorn_decoder_set_path(handle, self._filename)
            elif data is not None:
                self._keep = data if data.size else _EMPTY
                status = _c.lib.vorn_decoder_set_buffer(handle, self._keep.ctypes.data, data.size)
            else:
                self._keep = _reader(source, self._failures)
                status = _c.lib.vorn_decoder_set_stream(handle, self._keep, None)
            self.check(status)
        except BaseException:
            self.close()
            raise

    def check(self, status, **details):
        """Raises the exception for a failed `status`; returns the others."""
        if status >= 0:
            return status
        errno = ctypes.get_errno() if status == _c.E_OPEN else 0
        error = error_for(status, filename=self._filename, errno=errno, **details)
        if self._failures:
            cause = self._failures[0]
            self._failures.clear()
            if isinstance(error, ReadError) and not isinstance(cause, Exception):
                raise cause  # KeyboardInterrupt, SystemExit: not a read failure
            raise error from cause
        raise error

    def read_info(self):
        """The header as a vorn.Info, checked against the limits."""
        record = _c.vorn_info()
        self.check(_c.lib.vorn_decoder_read_info(self.handle, ctypes.byref(record)))
        return image_info.from_c(record)

    def rows_decoded(self):
        """vorn_decoder_rows_decoded."""
        return _c.lib.vorn_decoder_rows_decoded(self.handle)

    def close(self):
        """Frees the decoder (and closes a file it opened by name)."""
        if self.handle:
            _c.lib.vorn_decoder_free(self.handle)
            self.handle = None
        self._keep = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        self.close()
