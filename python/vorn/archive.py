"""vorn.archive: many VORN files converted at once, on local processes or
on a Dask cluster.

    import vorn.archive
    summary = vorn.archive.convert("scans", "tiff", to="tiff", manifest="run.jsonl")
    print(summary.converted, summary.skipped, summary.failed, summary.seconds)

    from distributed import Client
    with Client("tcp://scheduler:8786") as client:   # vorn installed on every worker
        vorn.archive.convert("/shared/scans", "/shared/tiff", client=client)

A folder is walked as `vorn decode` walks one: every file below it, in
sorted order of the path under the folder, skipping names that start with
a dot and never entering a symbolic link to a folder; each file is probed
by its content, and one that is not a VORN file is skipped as "not an
image" (no output). The output of FOLDER/a/p1.vorn is OUT/a/p1.tif (.png,
.pbm). Files named one by one go to OUT under their own names, and there a
file that is not a VORN file fails.

Each file is converted by convert_file, a top-level function run in a
worker process: decoded as vorn.read decodes (libvorn, without the GIL),
but into packed rows, 8 pixels a byte, which go unchanged to the writers:
written
through Pillow (TIFF Group 4, PNG) or numpy (PBM) into a temporary file
beside its output, renamed over the output once complete; the output is
skipped as "up to date" when it is at least as new as its input, unless
force=True. The driver gathers the results as they come back and writes
each to the manifest (JSON Lines, one line a file; see manifest_line).

Dask is needed only for client=: importing vorn imports neither dask nor
distributed. Without a client the files go to a pool of local processes
(concurrent.futures with "spawn" workers, one per core by default), which
in a script needs the usual `if __name__ == "__main__":` guard.
"""

import dataclasses
import json
import os
import time
from typing import List, Optional, Tuple

from . import _library as _c
from . import image_info
from ._decoder import check_limit, raise_for, source_kind
from .errors import Error
from .reading import DEFAULT_MAX_PIXELS
from .writing import replace_file_with

EXTENSIONS = {"tiff": ".tif", "png": ".png", "pbm": ".pbm"}
_NAMES = {"tiff": "tiff", "tif": "tiff", "png": "png", "pbm": "pbm"}
_MAGICS = (b"QVRI", b"QVRi")


@dataclasses.dataclass
class Summary:
    """What vorn.archive.convert did: files converted, skipped (up to date,
    or not an image) and failed, the wall time of the run in seconds, and
    (input, message) for every file that failed."""

    converted: int = 0
    skipped: int = 0
    failed: int = 0
    seconds: float = 0.0
    failures: List[Tuple[str, str]] = dataclasses.field(default_factory=list)

    def line(self):
        """The run's summary as `vorn` prints it: "6 converted, 3 skipped, 2 failed"."""
        parts = [f"{self.converted} converted"]
        if self.skipped:
            parts.append(f"{self.skipped} skipped")
        if self.failed:
            parts.append(f"{self.failed} failed")
        return ", ".join(parts)


@dataclasses.dataclass(frozen=True)
class Job:
    """One file for convert_file: its input and planned output paths, the
    format, and whether a non-VORN input is skipped (found in a folder)
    rather than failed (named)."""

    input: str
    output: str
    to: str = "tiff"
    force: bool = False
    probe: bool = False
    max_pixels: Optional[int] = DEFAULT_MAX_PIXELS


def _record(job, output, status, message="", pixels=0, size=0, seconds=0.0):
    # A failure's message names its file first, as the line vorn prints for
    # it does ("scans/p1.vorn: not a VORN file"), so that manifests from both
    # read alike; a skip's says only why.
    if status == "failed" and message and not message.startswith(f"{job.input}: "):
        message = f"{job.input}: {message}"
    return {
        "input": job.input,
        "output": output,
        "status": status,
        "message": message,
        "pixels": pixels,
        "bytes": size,
        "seconds": seconds,
    }


def manifest_line(record):
    """One manifest line (bytes, ending in a newline) for a record of
    convert_file: its keys in order (input, output, status, message,
    pixels, bytes, seconds), UTF-8; a name that is not valid UTF-8 is
    written with \\u escapes."""
    try:
        text = json.dumps(record, ensure_ascii=False)
        return (text + "\n").encode("utf-8")
    except UnicodeEncodeError:
        return (json.dumps(record) + "\n").encode("ascii")


def _reason(error):
    """The one-line reason for a failure, as `vorn` words it after the file name."""
    if isinstance(error, Error):
        return str(error)
    if isinstance(error, OSError) and error.strerror:
        text = error.strerror
        return f"{os.fsdecode(error.filename)}: {text}" if error.filename else text
    text = str(error).splitlines()
    return text[0] if text and text[0] else type(error).__name__


def _is_vorn(path):
    with open(path, "rb") as file:
        return file.read(4) in _MAGICS


def _up_to_date(input_path, output_path):
    try:
        out = os.stat(output_path)
    except FileNotFoundError:
        return False
    return out.st_mtime_ns >= os.stat(input_path).st_mtime_ns


def _read_packed(path, max_pixels):
    """(rows, vorn.Info): the file decoded as vorn.read decodes it (top row
    first, the same limit and errors), but 8 pixels a byte, the leftmost in
    the top bit: a tenth of the memory and of the time of a bool array, and
    what the writers take."""
    kind, data = source_kind(path)
    status, rows, fields, count, errno, failure = _c.binding.read(
        kind, data, check_limit(max_pixels), True, _c.FORMAT_PACKED, False
    )
    if status != _c.SUCCESS:
        raise_for(status, filename=data if kind == _c.SOURCE_PATH else None, errno=errno,
                  failure=failure, row=count, info=image_info.Info(*fields) if fields else None)
    return rows, image_info.Info(*fields)


def _black(packed, info):
    """Packed rows whose set bits are the pixels that show black: the darker
    palette entry's value (1 on a tie), as `vorn decode` sees them; the
    bits past the width are 0."""
    import numpy as np

    def luminance(colour):
        return 299 * colour[0] + 587 * colour[1] + 114 * colour[2]

    if luminance(info.palette[1]) <= luminance(info.palette[0]):
        return packed
    black = np.invert(packed)
    if info.width % 8 and black.size:
        black[:, -1] &= (0xFF << (8 - info.width % 8)) & 0xFF
    return black


def _encode(packed, info, to, file):
    """Writes the image whose black pixels are the set bits of `packed`
    (rows of 8 pixels a byte, as in a PBM) to the binary file object `file`
    in format `to`."""
    width, height = info.width, info.height
    if to == "pbm":
        file.write(b"P4\n%d %d\n" % (width, height))
        file.write(packed.tobytes())
        return
    from PIL import Image

    # Pillow's mode "1" is 1 for white: raw mode "1;I" takes a set bit as black.
    image = Image.frombuffer("1", (width, height), packed, "raw", "1;I", 0, 1)
    options = {}
    if info.dpi[0] and info.dpi[1]:
        options["dpi"] = info.dpi
    if to == "tiff":
        image.save(file, format="TIFF", compression="group4", **options)
    else:
        image.save(file, format="PNG", **options)


def convert_file(job):
    """Converts one file (a Job): its manifest record, a dict. Never raises
    for a bad input or a failed write; the record says what happened."""
    start = time.perf_counter()

    def done(*args, **kwargs):
        return _record(job, *args, seconds=round(time.perf_counter() - start, 6), **kwargs)

    try:
        if job.probe and not _is_vorn(job.input):
            return done(None, "skipped", "not an image")
        if os.path.isdir(job.output):
            return done(job.output, "failed", "the output is a folder")
        if not job.force and _up_to_date(job.input, job.output):
            return done(job.output, "skipped", "up to date")
        if os.path.exists(job.output) and os.path.samefile(job.input, job.output):
            return done(job.output, "failed", "the output is the input itself")
        packed, info = _read_packed(job.input, job.max_pixels)
        black = _black(packed, info)
        del packed
        os.makedirs(os.path.dirname(job.output) or ".", exist_ok=True)
        size = replace_file_with(job.output, lambda file: _encode(black, info, job.to, file))
        return done(job.output, "converted", pixels=info.width * info.height, size=size)
    except Exception as e:  # one line in the manifest, the run goes on
        return done(job.output, "failed", _reason(e))


def _stem(name):
    dot = name.rfind(".")
    return name[:dot] if dot > 0 else name


def walk(tree, unreadable=None):
    """The files below the folder `tree` as `vorn` walks it: (path joined
    to `tree` as given, path under it), in sorted order of the path under
    it, names that start with a dot skipped, symbolic links to folders not
    entered. A folder below that cannot be read is left out, and appended
    to the list `unreadable` as (path, reason) when one is given."""
    root = os.fspath(tree)
    found = []

    def visit(folder, relative):
        try:
            with os.scandir(folder) as scan:
                entries = list(scan)
        except OSError as e:
            if not relative:
                raise
            if unreadable is not None:
                unreadable.append((folder, _reason(e)))
            return
        for entry in entries:
            if entry.name.startswith("."):
                continue
            below = os.path.join(relative, entry.name) if relative else entry.name
            if entry.is_dir(follow_symlinks=False):
                visit(entry.path, below)
            elif entry.is_file():
                found.append(below)

    visit(root, "")
    found.sort()
    return [(os.path.join(root, below), below) for below in found]


def plan(paths_or_tree, out_dir, to="tiff", force=False, max_pixels=DEFAULT_MAX_PIXELS):
    """The Jobs of a run (see convert), and the records of the inputs that
    fail before any work: a folder below the tree that cannot be read, a
    second input planned onto the same output."""
    name = _NAMES.get(str(to).lower())
    if name is None:
        raise ValueError(f"vorn: to must be one of tiff, png, pbm, not {to!r}")
    extension = EXTENSIONS[name]
    out_dir = os.fspath(out_dir)
    unreadable = []
    if isinstance(paths_or_tree, (str, bytes, os.PathLike)) and os.path.isdir(paths_or_tree):
        found = walk(os.fsdecode(paths_or_tree), unreadable)
        pairs = [(path, _stem(below) + extension) for path, below in found]
        probe = True
    else:
        if isinstance(paths_or_tree, (str, bytes, os.PathLike)):
            paths_or_tree = [paths_or_tree]
        pairs = []
        for path in paths_or_tree:
            path = os.fsdecode(path)
            pairs.append((path, _stem(os.path.basename(path)) + extension))
        probe = False
    jobs, taken = [], {}
    refused = [_record(Job(path, None), None, "failed", reason) for path, reason in unreadable]
    for path, below in pairs:
        output = os.path.join(out_dir, below)
        job = Job(path, output, name, bool(force), probe, max_pixels)
        if output in taken:
            refused.append(_record(job, output, "failed", f"same output as {taken[output]}"))
            continue
        taken[output] = path
        jobs.append(job)
    return jobs, refused


def _result(future, job):
    """The record of a finished future; a failed one for a worker that died
    (the only way convert_file raises)."""
    try:
        return future.result()
    except Exception as e:
        return _record(job, job.output, "failed", f"worker lost: {_reason(e)}")


def _local_results(jobs, workers):
    """(job, record) as each finishes, on a pool of spawned processes."""
    import multiprocessing
    from concurrent.futures import ProcessPoolExecutor, as_completed

    workers = max(1, min(workers or os.cpu_count() or 1, len(jobs)))
    context = multiprocessing.get_context("spawn")
    with ProcessPoolExecutor(max_workers=workers, mp_context=context) as pool:
        futures = {pool.submit(convert_file, job): job for job in jobs}
        for future in as_completed(futures):
            yield futures[future], _result(future, futures[future])


def _cluster_results(jobs, client):
    """(job, record) as each finishes, on the workers of a distributed.Client."""
    from distributed import as_completed

    futures = client.map(convert_file, jobs, pure=False)
    by_key = {future.key: job for future, job in zip(futures, jobs)}
    for future in as_completed(futures):
        yield by_key[future.key], _result(future, by_key[future.key])
        future.release()


def convert(paths_or_tree, out_dir, to="tiff", client=None, manifest=None, force=False,
            workers=None, max_pixels=DEFAULT_MAX_PIXELS):
    """Converts VORN files to `to` ("tiff": CCITT Group 4; "png"; "pbm")
    with their resolution: a vorn.archive.Summary.

    `paths_or_tree` is a folder, walked (see walk; a file in it that is not
    a VORN file is skipped as "not an image"), or an iterable of paths
    (each into `out_dir` under its own name). The files are mapped over the
    workers of `client` (a distributed.Client) when one is given, which
    must all see the same paths (a shared filesystem) and import vorn;
    else over `workers` local processes (default: one per core). An output
    at least as new as its input is skipped as "up to date" unless
    `force`. `manifest`, a path, gets one JSON line per file appended as
    each finishes (see manifest_line). `max_pixels` is vorn.read's limit.
    """
    start = time.perf_counter()
    jobs, refused = plan(paths_or_tree, out_dir, to, force, max_pixels)
    summary = Summary()
    fd = None
    if manifest is not None:
        fd = os.open(manifest, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o666)
    try:

        def note(record):
            if record["status"] == "converted":
                summary.converted += 1
            elif record["status"] == "skipped":
                summary.skipped += 1
            else:
                summary.failed += 1
                summary.failures.append((record["input"], record["message"]))
            if fd is not None:
                os.write(fd, manifest_line(record))  # one write: lines never interleave

        for record in refused:
            note(record)
        if jobs:
            results = _cluster_results(jobs, client) if client is not None else (
                _local_results(jobs, workers))
            for _, record in results:
                note(record)
    finally:
        if fd is not None:
            os.close(fd)
    summary.seconds = time.perf_counter() - start
    return summary
