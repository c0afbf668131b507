"""vorn: VORN bilevel image files as numpy arrays, and in Pillow.

    import vorn
    pixels, info = vorn.read("page.vorn")        # (height, width) bool array
    print(info.width, info.height, info.dpi)     # 2479 3508 (300, 300)
    vorn.write("copy.vorn", pixels, dpi=info.dpi)
    from PIL import Image
    Image.open("page.vorn").save("page.tif", compression="group4")

Pixel values are 0 or 1, the index of the colour in info.palette (in most
files 1 is black); Pillow's mode "1" gives white as True instead. Importing
the package registers the format with Pillow (when Pillow is installed).
The work is done by libvorn, through the extension module vorn._vorn,
without the GIL.
"""

from . import _library as _c
from .errors import (
    DamagedDataError,
    Error,
    LimitError,
    NotVornError,
    OpenError,
    OutOfMemoryError,
    ReadError,
    SizeError,
    TruncatedError,
    WriteError,
)
from .image_info import Info
from .reading import DEFAULT_MAX_PIXELS, RowReader, info, iter_rows, read
from .writing import write
from . import archive  # vorn.archive.convert: many files, on local processes or Dask

TOP_DOWN = _c.TOP_DOWN
BOTTOM_UP = _c.BOTTOM_UP
HEADER_SHORT = _c.HEADER_SHORT
HEADER_LONG = _c.HEADER_LONG
MAX_WIDTH = _c.MAX_WIDTH
PROBE_BYTES = _c.PROBE_BYTES
MIME_TYPE = "image/x-vorn"


def library_version():
    """The version of the libvorn that runs, as text ("0.1.0")."""
    return _c.binding.version_string()


try:
    from . import pillow_plugin as _pillow_plugin
except ImportError:  # Pillow is not installed: numpy arrays only
    _pillow_plugin = None
else:
    _pillow_plugin.register()

__all__ = [
    "BOTTOM_UP",
    "DEFAULT_MAX_PIXELS",
    "DamagedDataError",
    "Error",
    "HEADER_LONG",
    "HEADER_SHORT",
    "Info",
    "LimitError",
    "MAX_WIDTH",
    "MIME_TYPE",
    "NotVornError",
    "OpenError",
    "OutOfMemoryError",
    "PROBE_BYTES",
    "ReadError",
    "RowReader",
    "SizeError",
    "TOP_DOWN",
    "TruncatedError",
    "WriteError",
    "archive",
    "info",
    "iter_rows",
    "library_version",
    "read",
    "write",
]
