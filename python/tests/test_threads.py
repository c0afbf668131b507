"""libvorn works without the GIL: N threads decode N files in parallel."""

import os
import threading
import time

import numpy as np
import pytest

import vorn

THREADS = 4
ROUNDS = 6  # decodes of the page per thread


def _cpus():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def _wall_time(work, threads):
    """Seconds for `threads` threads each running work(i), started together."""
    start = threading.Barrier(threads + 1)

    def run(i):
        start.wait()
        work(i)

    pool = [threading.Thread(target=run, args=(i,)) for i in range(threads)]
    for thread in pool:
        thread.start()
    start.wait()
    began = time.perf_counter()
    for thread in pool:
        thread.join()
    return time.perf_counter() - began


@pytest.mark.skipif(_cpus() < 2, reason="needs at least 2 CPUs")
def test_threads_decode_files_in_parallel(tmp_path, page_pixels, page_bytes):
    files = []
    for i in range(THREADS):
        path = tmp_path / f"page{i}.vorn"
        path.write_bytes(page_bytes)
        files.append(path)
    failures = []

    def decode(i):
        for _ in range(ROUNDS):
            pixels, _ = vorn.read(files[i])
            if not np.array_equal(pixels, page_pixels):
                failures.append(i)

    def serial(_):
        for i in range(THREADS):
            decode(i)

    best_serial = best_parallel = float("inf")
    for _ in range(3):  # the best of three: other processes share the machine
        best_serial = min(best_serial, _wall_time(serial, 1))
        best_parallel = min(best_parallel, _wall_time(decode, THREADS))
    assert not failures
    if os.environ.get("VORN_TEST_UNTIMED"):
        return  # a sanitizer's runtime that serialises threads
    speedup = best_serial / best_parallel
    print(f"{THREADS} files: one thread {best_serial * 1e3:.0f} ms, "
          f"{THREADS} threads {best_parallel * 1e3:.0f} ms, {speedup:.2f}x")
    assert speedup >= 1.5, f"{THREADS} threads only {speedup:.2f}x as fast as one"
