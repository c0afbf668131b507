"""vorn.archive.convert: a tree of VORN files, with a damaged one and one
that is not an image, converted on a Dask LocalCluster and on local
processes; the manifest's lines, the outputs' pixels and resolution, a
second run that skips everything."""

import contextlib
import json
import os
import signal
import subprocess
import sys
import time

import numpy as np
import pytest
from PIL import Image

import vorn
import vorn.archive
from conftest import random_image

KEYS = ["input", "output", "status", "message", "pixels", "bytes", "seconds"]
QUOTED = "it's \"q\" dir/p \"1\" it's.vorn"


@contextlib.contextmanager
def deadline(seconds):
    """Raises TimeoutError in the test if its block runs past `seconds`."""

    def expire(signum, frame):
        raise TimeoutError(f"still running after {seconds} s")

    previous = signal.signal(signal.SIGALRM, expire)
    signal.alarm(seconds)
    try:
        yield
    finally:
        signal.alarm(0)
        signal.signal(signal.SIGALRM, previous)


@pytest.fixture
def tree(tmp_path, page_pixels, monkeypatch):
    """A folder of VORN files (relative to the current folder, which is its
    parent) and what each should give: {path under the folder: (black
    pixels, dpi)}; plus a damaged file, a text file, a hidden file and a
    symbolic link to a folder, none of which is in the map."""
    src = tmp_path / "scans"
    (src / "sub" / "deeper").mkdir(parents=True)
    (src / "it's \"q\" dir").mkdir()
    expected = {}

    def add(below, pixels, black, **options):
        vorn.write(src / below, pixels, **options)
        expected[below] = (black, options.get("dpi", (300, 300)))

    text = page_pixels[:600, :900]
    add("a.vorn", text, text)
    noise = random_image(77, 123, seed=3)
    add("sub/b.vorn", noise, noise, dpi=(200, 100))
    # The palette the other way round: value 0 is black.
    add("sub/deeper/inverse.vorn", noise, ~noise, palette=((0, 0, 0), (255, 255, 255)))
    # Bottom-up: the picture's top row is stored last.
    add("sub/up", text[:50], text[:50], orientation=vorn.BOTTOM_UP)
    add(QUOTED, noise[:10], noise[:10], dpi=(600, 600))
    (src / "sub" / "bad.vorn").write_bytes(vorn.write(None, noise)[:60])
    (src / "notes.txt").write_text("not an image\n")
    vorn.write(src / ".hidden.vorn", noise)
    os.symlink("sub", src / "linked")
    monkeypatch.chdir(tmp_path)
    return "scans", expected


def black_of(path):
    """The black pixels of an output file, read back by Pillow."""
    with Image.open(path) as image:
        return ~np.asarray(image.convert("1")), image.info, image.format


def check_outputs(out_dir, expected, to):
    extension = vorn.archive.EXTENSIONS[to]
    for below, (black, dpi) in expected.items():
        stem = below[: below.rfind(".")] if "." in os.path.basename(below) else below
        path = os.path.join(out_dir, stem + extension)
        found, info, _ = black_of(path)
        np.testing.assert_array_equal(found, black, err_msg=path)
        if to == "tiff":
            assert info["compression"] == "group4"
        if to != "pbm":
            assert tuple(round(d) for d in info["dpi"]) == dpi
        else:  # every byte, the bits past the width 0
            height, width = black.shape
            data = b"P4\n%d %d\n" % (width, height) + np.packbits(black, axis=1).tobytes()
            assert open(path, "rb").read() == data
    names = [n for _, _, files in os.walk(out_dir) for n in files]
    assert not [n for n in names if n.startswith(".")], names  # no temporary left
    assert len(names) == len(expected)


def read_manifest(path):
    lines = open(path, "rb").read().split(b"\n")
    assert lines[-1] == b""
    records = [json.loads(line.decode("utf-8")) for line in lines[:-1]]
    for record in records:
        assert list(record) == KEYS
        assert isinstance(record["seconds"], float) and record["seconds"] >= 0
    return records


def check_first_run(summary, records, tree_dir, out_dir, expected, to):
    assert (summary.converted, summary.skipped, summary.failed) == (len(expected), 1, 1)
    assert summary.line() == f"{len(expected)} converted, 1 skipped, 1 failed"
    assert summary.seconds > 0
    bad = os.path.join(tree_dir, "sub", "bad.vorn")
    assert [i for i, _ in summary.failures] == [bad]
    assert "damaged" in summary.failures[0][1]
    by_input = {r["input"]: r for r in records}
    assert len(by_input) == len(records) == len(expected) + 2
    notes = by_input[os.path.join(tree_dir, "notes.txt")]
    assert (notes["output"], notes["status"], notes["message"]) == (None, "skipped", "not an image")
    assert (notes["pixels"], notes["bytes"]) == (0, 0)
    assert by_input[bad]["status"] == "failed" and by_input[bad]["bytes"] == 0
    assert not os.path.exists(by_input[bad]["output"])
    for below, (black, _) in expected.items():
        record = by_input[os.path.join(tree_dir, below)]
        assert (record["status"], record["message"]) == ("converted", "")
        assert record["output"].startswith(out_dir + os.sep)
        assert record["pixels"] == black.size
        assert record["bytes"] == os.path.getsize(record["output"]) > 0
    check_outputs(out_dir, expected, to)


def output_times(out_dir):
    return {
        os.path.join(folder, name): os.stat(os.path.join(folder, name)).st_mtime_ns
        for folder, _, names in os.walk(out_dir)
        for name in names
    }


def children():
    """This process's children but multiprocessing's resource tracker,
    which lives until this process ends, as it does for any spawned pool."""
    psutil = pytest.importorskip("psutil")

    found = []
    for child in psutil.Process().children(recursive=True):
        with contextlib.suppress(psutil.NoSuchProcess):
            if "resource_tracker" not in " ".join(child.cmdline()):
                found.append(child)
    return found


def no_children_left():
    for _ in range(100):
        if not children():
            return True
        time.sleep(0.1)
    return False


def test_on_a_local_cluster(tree):
    pytest.importorskip("distributed")
    from distributed import Client, LocalCluster

    tree_dir, expected = tree
    with deadline(240):
        cluster = LocalCluster(n_workers=2, processes=True, threads_per_worker=1,
                               dashboard_address=None)
        try:
            with Client(cluster) as client:
                first = vorn.archive.convert(tree_dir, "out", client=client,
                                             manifest="run.jsonl")
                check_first_run(first, read_manifest("run.jsonl"), tree_dir, "out",
                                expected, "tiff")
                times = output_times("out")
                second = vorn.archive.convert(tree_dir, "out", client=client,
                                              manifest="run.jsonl")
        finally:
            cluster.close(timeout=60)
    assert (second.converted, second.skipped, second.failed) == (0, len(expected) + 1, 1)
    again = read_manifest("run.jsonl")[len(expected) + 2 :]
    assert sorted(r["message"] for r in again if r["status"] == "skipped") == sorted(
        ["up to date"] * len(expected) + ["not an image"])
    assert output_times("out") == times
    assert no_children_left(), children()


@pytest.mark.parametrize("to", ["pbm", "png"])
def test_on_local_processes(tree, to):
    tree_dir, expected = tree
    with deadline(240):
        first = vorn.archive.convert(tree_dir, to, to=to, manifest="run.jsonl", workers=2)
        check_first_run(first, read_manifest("run.jsonl"), tree_dir, to, expected, to)
        times = output_times(to)
        second = vorn.archive.convert(tree_dir, to, to=to, workers=2)
        assert (second.converted, second.skipped, second.failed) == (0, len(expected) + 1, 1)
        assert output_times(to) == times
        forced = vorn.archive.convert(tree_dir, to, to=to, force=True, workers=2)
        assert (forced.converted, forced.failed) == (len(expected), 1)
        assert forced.line() == f"{len(expected)} converted, 1 skipped, 1 failed"
    assert no_children_left(), children()


def test_named_files(tree):
    """Files named one by one go to OUT under their own names; there a
    file that is not a VORN file fails, and two that would share an output
    are refused rather than one overwriting the other."""
    tree_dir, expected = tree
    named = [os.path.join(tree_dir, n) for n in ("a.vorn", "notes.txt", QUOTED)]
    named.append(os.path.join(tree_dir, "sub", "a.vorn"))
    vorn.write(named[-1], random_image(5, 5))
    summary = vorn.archive.convert(named, "flat", to="pbm", manifest="flat.jsonl", workers=1)
    assert (summary.converted, summary.skipped, summary.failed) == (2, 0, 2)
    assert summary.line() == "2 converted, 2 failed"
    records = {r["input"]: r for r in read_manifest("flat.jsonl")}
    assert records[named[1]]["message"] == f"{named[1]}: not a VORN file"
    assert records[named[3]]["message"] == f"{named[3]}: same output as {named[0]}"
    assert sorted(os.listdir("flat")) == ['a.pbm', 'p "1" it\'s.pbm']
    found, _, _ = black_of("flat/a.pbm")
    np.testing.assert_array_equal(found, expected["a.vorn"][0])


def test_an_unreadable_folder_and_an_output_folder_fail(tree, monkeypatch):
    """A folder below the tree that cannot be read fails as one record, its
    files left out; an output name taken by a folder fails, the folder kept."""
    tree_dir, expected = tree
    scandir = os.scandir

    def refusing(path):
        if os.path.basename(path) == "deeper":
            raise PermissionError(13, "Permission denied", path)
        return scandir(path)

    monkeypatch.setattr(vorn.archive.os, "scandir", refusing)
    os.makedirs("out/a.tif")
    summary = vorn.archive.convert(tree_dir, "out", manifest="run.jsonl", workers=1)
    deeper = os.path.join(tree_dir, "sub", "deeper")
    failures = dict(summary.failures)
    assert failures[deeper] == f"{deeper}: Permission denied"
    a_vorn = os.path.join(tree_dir, "a.vorn")
    assert failures[a_vorn] == f"{a_vorn}: the output is a folder"
    assert (summary.converted, summary.failed) == (len(expected) - 2, 3)
    assert os.path.isdir("out/a.tif")
    record = [r for r in read_manifest("run.jsonl") if r["input"] == deeper][0]
    assert (record["output"], record["status"]) == (None, "failed")


def test_a_file_that_is_its_own_output_is_refused(tmp_path):
    """A VORN file named x.tif converted into its own folder as TIFF is
    refused, and kept."""
    path = tmp_path / "x.tif"
    vorn.write(path, random_image(8, 8))
    data = path.read_bytes()
    summary = vorn.archive.convert([path], tmp_path, to="tiff", force=True, workers=1)
    assert summary.failed == 1 and "the input itself" in summary.failures[0][1]
    assert path.read_bytes() == data


def test_bad_arguments(tmp_path):
    with pytest.raises(ValueError, match="tiff, png, pbm"):
        vorn.archive.convert([], tmp_path, to="jpeg")
    assert vorn.archive.convert([], tmp_path).converted == 0


def test_importing_vorn_leaves_dask_alone():
    code = "import sys, vorn, vorn.archive; print(sorted(m for m in sys.modules " \
           "if m.split('.')[0] in ('dask', 'distributed')))"
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                            check=True)
    assert result.stdout.strip() == "[]"
