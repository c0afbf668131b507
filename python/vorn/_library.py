"""libvorn through ctypes: finding the shared library and declaring its calls.

The library is looked for, in this order, at the path in the environment
variable VORN_LIBRARY (a build tree's libvorn.so, say), beside this file
(where `pip install` and `cmake --install` put a copy, so an installed
package needs no LD_LIBRARY_PATH), and by the dynamic loader's own search
for libvorn.so.0 (a system-wide install).

Only calls that do a whole image's work (or a row's) cross into C, and
ctypes lets go of the GIL around each of them, so threads decode and encode
in parallel.
"""

import ctypes
import os

SONAME = "libvorn.so.0"

# Statuses and constants of vorn.h.
SUCCESS = 0
END = 1
E_ARGUMENT = -1
E_MEMORY = -2
E_NOT_VORN = -3
E_TRUNCATED = -4
E_DAMAGED = -5
E_LIMIT = -6
E_SIZE = -7
E_READ = -8
E_WRITE = -9
E_OPEN = -10
E_ORDER = -11
E_BUFFER = -12
E_FORMAT = -13
E_ROWS = -14

FORMAT_PACKED = 1
FORMAT_INDEX8 = 2

TOP_DOWN = 1
BOTTOM_UP = 4
HEADER_SHORT = 28
HEADER_LONG = 44
MAX_WIDTH = 1073741816
DEFAULT_MAX_PIXELS = 1000000000
PROBE_BYTES = 44

UINT32_MAX = 0xFFFFFFFF
UINT64_MAX = 0xFFFFFFFFFFFFFFFF


class vorn_info(ctypes.Structure):
    """The C record vorn_info."""

    _fields_ = [
        ("width", ctypes.c_uint32),
        ("height", ctypes.c_uint32),
        ("x_resolution", ctypes.c_uint32),
        ("y_resolution", ctypes.c_uint32),
        ("orientation", ctypes.c_int),
        ("palette", (ctypes.c_uint8 * 3) * 2),
        ("header", ctypes.c_int),
        ("bits_per_pixel", ctypes.c_uint32),
    ]


read_fn = ctypes.CFUNCTYPE(
    ctypes.c_ssize_t, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t
)

_P = ctypes.c_void_p
_INT = ctypes.c_int
_SIZE = ctypes.c_size_t
_U32 = ctypes.c_uint32
_INFO_P = ctypes.POINTER(vorn_info)

_PROTOTYPES = {
    "vorn_version": (_INT, []),
    "vorn_version_string": (ctypes.c_char_p, []),
    "vorn_strerror": (ctypes.c_char_p, [_INT]),
    "vorn_info_init": (None, [_INFO_P, _U32, _U32]),
    "vorn_probe": (_INT, [_P, _SIZE, _INFO_P]),
    "vorn_decoder_new": (_P, [_P]),
    "vorn_decoder_free": (None, [_P]),
    "vorn_decoder_set_buffer": (_INT, [_P, _P, _SIZE]),
    "vorn_decoder_set_stream": (_INT, [_P, read_fn, _P]),
    "vorn_decoder_set_path": (_INT, [_P, ctypes.c_char_p]),
    "vorn_decoder_set_limits": (_INT, [_P, _U32, _U32, ctypes.c_uint64]),
    "vorn_decoder_set_top_down": (_INT, [_P, _INT]),
    "vorn_decoder_read_info": (_INT, [_P, _INFO_P]),
    "vorn_decode_row": (_INT, [_P, _INT, _P, _SIZE]),
    "vorn_decode_image": (_INT, [_P, _INT, _P, _SIZE, _SIZE]),
    "vorn_decoder_rows_decoded": (_U32, [_P]),
    "vorn_encoder_new": (_P, [_P]),
    "vorn_encoder_free": (None, [_P]),
    "vorn_encoder_set_buffer": (_INT, [_P]),
    "vorn_encoder_set_info": (_INT, [_P, _INFO_P]),
    "vorn_encoder_set_top_down": (_INT, [_P, _INT]),
    "vorn_encode_image": (_INT, [_P, _INT, _P, _SIZE, _SIZE]),
    "vorn_encoder_take_buffer": (
        _INT,
        [_P, ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(_SIZE)],
    ),
}


def _library_path():
    named = os.environ.get("VORN_LIBRARY")
    if named:
        return named
    beside = os.path.join(os.path.dirname(os.path.abspath(__file__)), SONAME)
    return beside if os.path.exists(beside) else SONAME


def _load():
    path = _library_path()
    try:
        lib = ctypes.CDLL(path, use_errno=True)
    except OSError as e:
        raise ImportError(
            f"vorn: cannot load libvorn ({path}): {e}; install the package "
            "with pip or cmake --install, or name the library in VORN_LIBRARY"
        ) from e
    for name, (restype, argtypes) in _PROTOTYPES.items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes
    major = lib.vorn_version() // 10000
    if major != 0:
        raise ImportError(f"vorn: {path} is libvorn {major}.x; this package needs 0.x")
    return lib, path


# The library, and the path it was loaded by.
lib, path = _load()

# The C library's free, which releases the blocks of the default allocator
# (vorn_encoder_take_buffer's).
_libc = ctypes.CDLL(None)
c_free = _libc.free
c_free.restype = None
c_free.argtypes = [ctypes.c_void_p]


def strerror(status):
    """vorn_strerror's sentence for `status`."""
    return lib.vorn_strerror(status).decode("ascii", "replace")
