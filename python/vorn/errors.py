"""The exceptions of the vorn package.

Every failure libvorn reports is a vorn.Error, which is an OSError (as
Pillow's own file errors are), carrying the library's status and its
sentence (vorn_strerror). Wrong arguments from the caller (an array of the
wrong shape or type, an orientation that is neither 1 nor 4) are TypeError
or ValueError instead.
"""

import os

from . import _library as _c


class Error(OSError):
    """A failure reported by libvorn; `status` is its VORN_E_... code."""

    def __init__(self, status, message=None):
        self.status = status
        super().__init__(message if message is not None else _c.strerror(status))

    def __reduce__(self):
        return (type(self), (self.status, str(self)))


class NotVornError(Error):
    """The data does not start with a VORN magic."""


class TruncatedError(Error):
    """The data ends inside the header."""


class DamagedDataError(Error):
    """The coded rows are damaged or cut short.

    `row` is the stored index of the row where decoding stopped (the number
    of whole rows decoded before the damage); `rows` holds those rows as an
    array, in the order the call delivers rows (for a bottom-up file read
    top-down, they are the bottom rows of the picture); `image` is the whole
    array with every row not decoded set to value 0, or None where the call
    keeps no whole image (vorn.iter_rows); `info` is the file's vorn.Info.
    """

    def __init__(self, status, message=None, *, row=0, rows=None, image=None, info=None):
        super().__init__(status, message)
        self.row = row
        self.rows = rows
        self.image = image
        self.info = info


class LimitError(Error):
    """The image is over the pixel limit (max_pixels)."""


class SizeError(Error):
    """A width the codec cannot code, or a size that does not fit in memory."""


class ReadError(Error):
    """The source failed; the source's own exception is the __cause__."""


class WriteError(Error):
    """The sink failed."""


class OpenError(Error):
    """A named file cannot be opened; `errno` and `filename` say which and why."""


class OutOfMemoryError(Error):
    """libvorn's allocator refused a block."""


_BY_STATUS = {
    _c.E_NOT_VORN: NotVornError,
    _c.E_TRUNCATED: TruncatedError,
    _c.E_DAMAGED: DamagedDataError,
    _c.E_LIMIT: LimitError,
    _c.E_SIZE: SizeError,
    _c.E_READ: ReadError,
    _c.E_WRITE: WriteError,
    _c.E_OPEN: OpenError,
    _c.E_MEMORY: OutOfMemoryError,
}


def error_for(status, *, filename=None, errno=0, **details):
    """The exception for a failed call's `status` (not raised)."""
    cls = _BY_STATUS.get(status, Error)
    message = _c.strerror(status)
    if cls is OpenError:
        if errno:
            message += f": {os.strerror(errno)}"
        if filename is not None:
            message += f": {os.fsdecode(filename)!r}"
        error = cls(status, message)
        error.errno = errno or None
        error.filename = filename
        return error
    if cls is DamagedDataError:
        message += f" (at row {details.get('row', 0)})"
        return cls(status, message, **details)
    return cls(status, message)
