"""Fixtures of the vorn package's tests: the bundled 300 dpi page and a
few small images, all made in memory or in pytest's temporary folders."""

import gzip
import os
import pathlib

import numpy as np
import pytest

import vorn

SOURCE_DIR = pathlib.Path(
    os.environ.get("VORN_TEST_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2])
)
SAMPLES = SOURCE_DIR / "samples"


def read_pbm(data):
    """The pixels of a binary PBM (P4) with a plain header, 1 for black."""
    fields = data.split(maxsplit=3)
    assert fields[0] == b"P4"
    width, height = int(fields[1]), int(fields[2])
    packed = np.frombuffer(fields[3], dtype=np.uint8)[: height * ((width + 7) // 8)]
    rows = packed.reshape(height, (width + 7) // 8)
    return np.unpackbits(rows, axis=1, count=width).astype(bool)


@pytest.fixture(scope="session")
def page_pixels():
    """The bundled typeset page (2479 x 3508, 300 dpi) as a bool array."""
    return read_pbm(gzip.decompress((SAMPLES / "page.pbm.gz").read_bytes()))


@pytest.fixture(scope="session")
def page_bytes(page_pixels):
    """The page as a VORN file's bytes."""
    return vorn.write(None, page_pixels)


@pytest.fixture
def page_file(tmp_path, page_bytes):
    """The page as a file page.vorn."""
    path = tmp_path / "page.vorn"
    path.write_bytes(page_bytes)
    return path


def random_image(height, width, seed=0, density=0.3):
    """A reproducible random bool image."""
    return np.random.default_rng(seed).random((height, width)) < density


@pytest.fixture(scope="session")
def bottom_up_bytes(page_pixels):
    """A bottom-up (orientation 4) file of 400 rows of the page's text,
    whose picture is those rows the right way up."""
    return vorn.write(None, page_pixels[1000:1400], orientation=vorn.BOTTOM_UP)
