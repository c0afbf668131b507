"""What the vorn package costs over libvorn's own calls on a 300 dpi page.

    python3 python/bench_overhead.py [BUILD_DIR]      # BUILD_DIR: build/default

Encodes the bundled page (samples/page.pbm.gz, 2479 x 3508) with vorn.write,
builds bench_overhead.c against BUILD_DIR's libvorn, and times, in one
process, decodes made by C straight through libvorn and the same decodes
through the package, one of each in turn (the order swapped every pair):
vorn.read from a path and from bytes (the whole image into a fresh array)
and vorn.iter_rows (row by row). Prints the median time per page of each
side, and the package's overhead: the median of the paired differences,
in per cent of the C median (pairs cancel most of the drift of a machine
doing other work). Then the same for a file of one 8-pixel row, whose
decode costs next to nothing: the package's own cost per call.
"""

import ctypes
import gzip
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent
PAIRS = 150


def main():
    build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build" / "default")
    library = build / "libvorn.so.0"
    if not library.is_file():
        sys.exit(f"bench_overhead: no {library}; build the default preset first")
    sys.path.insert(0, str(build / "python"))  # the package as built there
    import numpy as np

    import vorn

    work = pathlib.Path(tempfile.mkdtemp(prefix="vorn-bench-"))
    bench = work / "bench_overhead.so"
    subprocess.run(
        [os.environ.get("CC", "cc"), "-O2", "-shared", "-fPIC", "-I", str(ROOT / "libvorn"),
         str(HERE / "bench_overhead.c"), "-o", str(bench), "-L", str(build), "-l:libvorn.so.0",
         f"-Wl,-rpath,{build}"],
        check=True,
    )
    c = ctypes.CDLL(str(bench))
    for name in ("bench_decode_image", "bench_decode_rows"):
        getattr(c, name).argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_size_t,
                                     ctypes.c_int, ctypes.POINTER(ctypes.c_double)]

    raw = gzip.decompress((ROOT / "samples" / "page.pbm.gz").read_bytes())
    header = raw.split(maxsplit=3)
    width, height = int(header[1]), int(header[2])
    packed = np.frombuffer(header[3], np.uint8)[: height * ((width + 7) // 8)]
    pixels = np.unpackbits(packed.reshape(height, -1), axis=1, count=width).astype(bool)
    data = vorn.write(None, pixels)
    page = work / "page.vorn"
    page.write_bytes(data)
    path = os.fsencode(page)

    def c_side(function, source_path, source_data):
        seconds = (ctypes.c_double * 1)()
        status = function(source_path, source_data, len(source_data or b""), 1, seconds)
        if status != 0:
            sys.exit(f"bench_overhead: libvorn failed: {vorn._library.strerror(status)}")
        return seconds[0]

    def py_side(call):
        began = time.perf_counter()
        call()
        return time.perf_counter() - began

    def rows(source):
        for _ in vorn.iter_rows(source):
            pass

    small = ROOT / "samples" / "short-header.vorn"
    small_path = os.fsencode(small)
    cases = [
        ("vorn.read(path)", lambda: c_side(c.bench_decode_image, path, None),
         lambda: py_side(lambda: vorn.read(page))),
        ("vorn.read(bytes)", lambda: c_side(c.bench_decode_image, None, data),
         lambda: py_side(lambda: vorn.read(data))),
        ("vorn.iter_rows(path)", lambda: c_side(c.bench_decode_rows, path, None),
         lambda: py_side(lambda: rows(page))),
        ("8 x 1 vorn.read(path)", lambda: c_side(c.bench_decode_image, small_path, None),
         lambda: py_side(lambda: vorn.read(small))),
    ]
    print(f"page {width} x {height}, {len(data)} bytes; {PAIRS} pairs of decodes each")
    print(f"{'':22} {'C median':>10} {'package':>10} {'overhead':>22}")
    for name, c_call, py_call in cases:
        c_times, py_times, differences = [], [], []
        for pair in range(PAIRS):
            if pair % 2:
                py_time, c_time = py_call(), c_call()
            else:
                c_time, py_time = c_call(), py_call()
            c_times.append(c_time)
            py_times.append(py_time)
            differences.append(py_time - c_time)
        c_median = statistics.median(c_times)
        extra = statistics.median(differences)
        print(f"{name:22} {c_median * 1e3:7.3f} ms {statistics.median(py_times) * 1e3:7.3f} ms "
              f"{extra * 1e6:+8.0f} us {100 * extra / c_median:+7.1f} %")
    for file in work.iterdir():
        file.unlink()
    work.rmdir()


if __name__ == "__main__":
    main()
