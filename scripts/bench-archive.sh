#!/bin/sh
# bench-archive.sh - throughput of converting a tree of VORN pages into
# CCITT Group 4 TIFFs on 1, 2, 4 and all cores, four ways:
#
#   vorn -j N     `vorn decode -q -r -j N --to tiff -o OUT SRC` (the tree form)
#   parallel      scripts/parallel-convert.sh -j N (GNU parallel, one job a file)
#   dask          vorn.archive.convert on a Dask LocalCluster of N worker
#                 processes (the cluster started before the clock starts)
#   tiffcp        the baseline: the same pages as uncompressed 1-bit TIFFs,
#                 each made G4 by libtiff's `tiffcp -c g4` over `xargs -P N`
#
#   sh scripts/bench-archive.sh [--pages N] [--full] [--runs N] [--keep DIR]
#
# The tree is made at run time in a temporary folder (DIR with --keep, kept
# and reused): pages of A4 at 300 dpi (2479 x 3508) built from the bundled
# typeset page (samples/page.pbm.gz): every page its text lines shuffled,
# shifted and cut at a different point, so no two files are the same and
# each has the density of real text; one page in five is a fax-width page
# (1728 x 2292, 204 x 196 dpi) of the same text. 100 pages a folder, names
# unique over the tree.
# The default is 250 pages, which keeps the run to about three minutes on
# 15 cores; --full makes 3000 (about 4 GB: the raw TIFFs are 1 MB a page). Each conversion runs --runs times (3) into an
# empty folder; the table gives the median files/s (one page a file, so
# also pages/s) and Mpx/s, and the spread (slowest to fastest run).
#
# The baseline is the least a converter to G4 must do: read the raw pixels
# and write them G4 with libtiff, no decoding. vorn's own TIFF output is
# also libtiff's G4 encoder, so the difference is the cost of decoding VORN
# (and, for the other two, of starting a process or a Dask call per file).
#
# Uses build/default (built first when vorn or the Python package is not
# there); needs GNU parallel, python3-dask, python3-distributed and
# libtiff-tools (scripts/setup-tests.sh).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd -P)
pages=250
runs=3
keep=""
while [ $# -gt 0 ]; do
  case $1 in
  --pages) pages=$2; shift 2 ;;
  --full) pages=3000; shift ;;
  --runs) runs=$2; shift 2 ;;
  --keep) keep=$2; shift 2 ;;
  *) echo "usage: $0 [--pages N] [--full] [--runs N] [--keep DIR]" >&2; exit 2 ;;
  esac
done

build=$root/build/default
if [ ! -x "$build/tools/vorn" ] || [ ! -f "$build/python/vorn/archive.py" ]; then
  (cd "$root" && cmake --preset default >/dev/null && cmake --build --preset default -j 4 >/dev/null)
fi
for tool in parallel tiffcp; do
  command -v $tool >/dev/null 2>&1 || { echo "$0: $tool not installed (scripts/setup-tests.sh)" >&2; exit 1; }
done

if [ -n "$keep" ]; then
  mkdir -p "$keep"
  work=$(cd "$keep" && pwd -P)
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT INT TERM
fi

cat >"$work/bench.py" <<'EOF'
import gzip, os, re, shutil, statistics, subprocess, sys, time
import numpy as np

root, build, work, pages, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
vorn_cli = os.path.join(build, "tools", "vorn")
recipe = os.path.join(root, "scripts", "parallel-convert.sh")
import vorn
import vorn.archive
from PIL import Image

src, raw = os.path.join(work, f"tree-{pages}"), os.path.join(work, f"raw-{pages}")


def read_pbm(data):
    header = re.match(rb"P4\s+(\d+)\s+(\d+)\s", data)  # one whitespace byte ends it
    width, height = int(header[1]), int(header[2])
    rows = np.frombuffer(data, np.uint8, offset=header.end())[: height * ((width + 7) // 8)]
    return np.unpackbits(rows.reshape(height, -1), axis=1, count=width).astype(bool)


def make_tree():
    if os.path.isdir(src) and os.path.isdir(raw):
        return
    shutil.rmtree(src, ignore_errors=True)
    shutil.rmtree(raw, ignore_errors=True)
    os.makedirs(raw)
    page = read_pbm(gzip.decompress(open(os.path.join(root, "samples", "page.pbm.gz"), "rb").read()))
    inked = np.flatnonzero(page.any(axis=1))
    # Bands of text: runs of inked rows with the blank rows after them.
    starts = [inked[0]] + [b for a, b in zip(inked, inked[1:]) if b > a + 1]
    bands = [page[a:b] for a, b in zip(starts, starts[1:] + [page.shape[0]])]
    rng = np.random.default_rng(1)
    for i in range(pages):
        fax = i % 5 == 4
        width, height, dpi = (1728, 2292, (204, 196)) if fax else (2479, 3508, (300, 300))
        image = np.zeros((height, width), bool)
        y = int(rng.integers(100, 300))
        shift = int(rng.integers(-120, 120))
        for band in rng.permutation(len(bands)):
            block = np.roll(bands[band], shift, axis=1)[:, :width]
            if y + block.shape[0] > height - 100:
                break
            image[y : y + block.shape[0], : block.shape[1]] = block
            y += block.shape[0]
        folder = os.path.join(src, f"box{i // 100:02d}")
        os.makedirs(folder, exist_ok=True)
        vorn.write(os.path.join(folder, f"p{i:05d}.vorn"), image, dpi=dpi)
        Image.frombytes("1", (width, height), np.packbits(image, axis=1).tobytes(), "raw",
                        "1;I").save(os.path.join(raw, f"p{i:05d}.tif"), dpi=dpi)


def timed(run, out):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    start = time.perf_counter()
    run(out)
    seconds = time.perf_counter() - start
    made = sum(len(f) for _, _, f in os.walk(out) if f)
    if made < pages:
        sys.exit(f"bench-archive: only {made} of {pages} outputs made")
    return seconds


def sh(args, **kwargs):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, **kwargs)


def main():
    make_tree()
    files = sorted(os.path.join(d, f) for d, _, fs in os.walk(src) for f in fs)
    megapixels = sum(vorn.info(f).width * vorn.info(f).height for f in files) / 1e6
    cores = os.cpu_count()
    counts = sorted({1, 2, 4, cores})
    out = os.path.join(work, "out")
    results = {}

    def cli(n):
        return lambda o: sh([vorn_cli, "decode", "-q", "-r", "-j", str(n), "--to", "tiff", "-o", o, src])

    def gnu(n):
        return lambda o: sh(["sh", recipe, "-j", str(n), "--vorn", vorn_cli, src, o],
                            stderr=subprocess.DEVNULL)

    def tiffcp(n):
        names = "\n".join(sorted(os.listdir(raw))) + "\n"
        return lambda o: sh(["xargs", "-P", str(n), "-I{}", "tiffcp", "-c", "g4", "{}",
                             os.path.join(o, "{}")], input=names.encode(), cwd=raw)

    for name, make in (("vorn -j N", cli), ("parallel", gnu), ("tiffcp (baseline)", tiffcp)):
        for n in counts:
            results[name, n] = [timed(make(n), out) for _ in range(runs)]
    from distributed import Client, LocalCluster
    for n in counts:
        with LocalCluster(n_workers=n, threads_per_worker=1, processes=True,
                          dashboard_address=None, silence_logs=50) as cluster, Client(cluster) as client:
            go = lambda o: vorn.archive.convert(src, o, to="tiff", client=client)
            results["dask", n] = [timed(go, out) for _ in range(runs)]
    shutil.rmtree(out, ignore_errors=True)

    print(f"{pages} pages ({megapixels:.0f} Mpx) to G4 TIFF, {runs} runs each, {cores} cores")
    print(f"{'method':<20}{'cores':>6}{'files/s':>10}{'pages/s':>10}{'Mpx/s':>9}   spread files/s")
    for name in ("vorn -j N", "parallel", "dask", "tiffcp (baseline)"):
        for n in counts:
            times = results[name, n]
            rate = pages / statistics.median(times)
            spread = f"{pages / max(times):.1f}-{pages / min(times):.1f}"
            print(f"{name:<20}{n:>6}{rate:>10.1f}{rate:>10.1f}{megapixels / statistics.median(times):>9.0f}   {spread}")


if __name__ == "__main__":
    main()
EOF

PYTHONPATH=$build/python${PYTHONPATH:+:$PYTHONPATH} \
  /usr/bin/python3 "$work/bench.py" "$root" "$build" "$work" "$pages" "$runs"
