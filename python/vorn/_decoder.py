"""Sources for libvorn's decoder: a path, bytes-like data or a binary file
object, told apart and checked here; and Decoder, the extension's decoder
with its statuses turned into the package's exceptions."""

import io
import os

import numpy as np

from . import _library as _c
from .errors import ReadError, error_for
from .image_info import from_tuple


def is_path(source):
    """True for a str or os.PathLike naming a file."""
    return isinstance(source, (str, os.PathLike))


def byte_view(source):
    """A flat uint8 array over the bytes of a bytes-like `source` (copied
    only when they are not contiguous), or None when `source` does not
    have the buffer protocol."""
    if isinstance(source, bytes):
        return source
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


def check_limit(max_pixels):
    """max_pixels as the extension takes it (None, or at most 2**64 - 1);
    TypeError or ValueError for one that is not an int of 0 or more, or None."""
    if max_pixels is None:
        return None
    if isinstance(max_pixels, bool) or not isinstance(max_pixels, int):
        raise TypeError(f"vorn: max_pixels must be an int or None, not {type(max_pixels).__name__}")
    if max_pixels < 0:
        raise ValueError(f"vorn: max_pixels must be 0 or more, not {max_pixels}")
    return min(max_pixels, _c.UINT64_MAX)


def source_kind(source):
    """(kind, object) for the extension: the path encoded, the data as a
    buffer, or the file object."""
    if is_path(source):
        return _c.SOURCE_PATH, os.fsencode(source)
    data = byte_view(source)
    if data is not None:
        return _c.SOURCE_BUFFER, data
    check_binary_file(source)
    return _c.SOURCE_STREAM, source


def raise_for(status, *, filename=None, errno=0, failure=None, **details):
    """Raises the package's exception for a failed libvorn `status`; a file
    object's own exception (`failure`) is its cause, or is raised itself
    when it is no Exception (KeyboardInterrupt, SystemExit)."""
    error = error_for(status, filename=filename, errno=errno, **details)
    if failure is not None:
        if isinstance(error, ReadError) and not isinstance(failure, Exception):
            raise failure
        raise error from failure
    raise error


class Decoder:
    """One libvorn decoder reading `source`; freed by close() (or `with`)."""

    def __init__(self, source, *, max_pixels=_c.DEFAULT_MAX_PIXELS, top_down=True):
        max_pixels = check_limit(max_pixels)
        kind, self._source = source_kind(source)
        self._filename = self._source if kind == _c.SOURCE_PATH else None
        self.handle = _c.binding.Decoder(kind, self._source, max_pixels, bool(top_down))
        status = self.handle.status()
        if status != _c.SUCCESS:
            self.check(status)

    def check(self, status, **details):
        """Raises the exception for a failed `status`; returns the others."""
        if status >= 0:
            return status
        errno = self.handle.open_errno() if status == _c.E_OPEN else 0
        failure = self.handle.take_failure()
        self.close()
        raise_for(status, filename=self._filename, errno=errno, failure=failure, **details)

    def read_info(self):
        """The header as a vorn.Info, checked against the limits."""
        status, fields = self.handle.read_info()
        self.check(status)
        return from_tuple(fields)

    def rows_decoded(self):
        """Rows decoded from the data so far, in stored order."""
        return self.handle.rows_decoded()

    def close(self):
        """Frees the decoder (and closes a file it opened by name)."""
        self.handle.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
