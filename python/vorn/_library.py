"""libvorn for the package: the extension module vorn._vorn, which links
libvorn.so.0, and the constants of vorn.h.

An installed package carries a copy of libvorn.so.0 beside the extension,
which finds it there through its RPATH ($ORIGIN): no LD_LIBRARY_PATH is
needed.
"""

try:
    from . import _vorn as binding
except ImportError as e:
    raise ImportError(
        f"vorn: the extension module vorn._vorn cannot be loaded ({e}); install the "
        "package with pip or cmake --install (see the README's Python section)"
    ) from e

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

# Source kinds of binding.Decoder and binding.read.
SOURCE_PATH = 0
SOURCE_BUFFER = 1
SOURCE_STREAM = 2

if binding.version() // 10000 != 0:
    raise ImportError(f"vorn: libvorn {binding.version_string()} is loaded; this package needs 0.x")


def strerror(status):
    """vorn_strerror's sentence for `status`."""
    return binding.strerror(status)


def loaded_library():
    """The path of the libvorn.so.0 this process has loaded (Linux), or None."""
    try:
        with open("/proc/self/maps") as maps:
            for line in maps:
                if "/libvorn.so" in line:
                    return line.split(None, 5)[-1].strip()
    except OSError:
        pass
    return None
