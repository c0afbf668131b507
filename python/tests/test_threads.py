"""libvorn works without the GIL: N threads decode N files in parallel.

Whether a call lets other threads run is shown without a clock. With the
interpreter's switch interval made longer than the test, no thread is
made to give up the GIL; a counting thread (which gives it up at every
step) then runs only while the calling thread has let go of it, and the
count moves during a call only if the library released the GIL. The
speed-up of N threads over one is printed, not asserted: it depends on
what else the machine runs.
"""

import os
import sys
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


@pytest.mark.parametrize("call", ["read", "write"])
def test_other_threads_run_while_the_library_works(page_pixels, page_bytes,
                                                   call):
    counted = [0]
    stop = threading.Event()

    def count():
        while not stop.is_set():
            counted[0] += 1
            time.sleep(0)  # lets go of the GIL, so the caller gets it back

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    counter = threading.Thread(target=count)
    moved = []
    try:
        counter.start()
        for _ in range(ROUNDS):
            before = counted[0]
            if call == "read":
                vorn.read(page_bytes)
            else:
                vorn.write(None, page_pixels)
            moved.append(counted[0] - before)
    finally:
        stop.set()
        counter.join()
        sys.setswitchinterval(interval)
    assert max(moved) > 0, f"vorn.{call} held the GIL: counts {moved}"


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

    serial_time = _wall_time(serial, 1)
    parallel_time = _wall_time(decode, THREADS)
    assert not failures
    print(f"{THREADS} files: one thread {serial_time * 1e3:.0f} ms, "
          f"{THREADS} threads {parallel_time * 1e3:.0f} ms, "
          f"{serial_time / parallel_time:.2f}x")
