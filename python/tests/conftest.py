"""Fixtures of the vorn package's tests: the bundled 300 dpi page and a
few small images, all made in memory or in pytest's temporary folders."""

import gzip
import os
import re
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
    # One whitespace byte ends the header: splitting on whitespace would also
    # take raster bytes that happen to be spaces or newlines.
    header = re.match(rb"P4\s+(\d+)\s+(\d+)\s", data)
    assert header
    width, height = int(header[1]), int(header[2])
    packed = np.frombuffer(data, dtype=np.uint8, offset=header.end())[: height * ((width + 7) // 8)]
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
