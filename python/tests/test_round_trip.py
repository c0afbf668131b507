"""vorn.write then vorn.read (and vorn.iter_rows, vorn.info) give back
the pixels and the header fields, through every kind of source and target."""

import gzip
import io
import os
import pathlib
import subprocess

import numpy as np
import pytest
from conftest import SAMPLES, random_image

import vorn

SHAPES = [(1, 1), (1, 9), (9, 1), (7, 13), (31, 17), (5, 64), (3, 65), (2, 70000), (70000, 2)]


@pytest.mark.parametrize("shape", SHAPES, ids=lambda s: f"{s[0]}x{s[1]}")
def test_random_images_round_trip_in_both_orientations(shape):
    image = random_image(*shape, seed=shape[0] * 7 + shape[1])
    for orientation in (vorn.TOP_DOWN, vorn.BOTTOM_UP):
        data = vorn.write(None, image, orientation=orientation)
        back, info = vorn.read(data)
        assert back.dtype == np.bool_ and back.shape == shape
        np.testing.assert_array_equal(back, image)
        assert (info.width, info.height, info.orientation) == (shape[1], shape[0], orientation)
        long_header = max(shape) > 65535
        assert info.header == (vorn.HEADER_LONG if long_header else vorn.HEADER_SHORT)
        rows = np.array(list(vorn.iter_rows(data))).reshape(shape)
        np.testing.assert_array_equal(rows, image)


def test_stored_order_is_the_pictures_upside_down_for_a_bottom_up_file():
    image = random_image(23, 11, seed=3)
    data = vorn.write(None, image, orientation=vorn.BOTTOM_UP)
    stored, _ = vorn.read(data, top_down=False)
    np.testing.assert_array_equal(stored, image[::-1])
    np.testing.assert_array_equal(np.array(list(vorn.iter_rows(data, top_down=False))), image[::-1])
    # Written in stored order, the same file comes out.
    assert vorn.write(None, image[::-1], orientation=vorn.BOTTOM_UP, top_down=False) == data


def test_uint8_arrays_in_and_out():
    image = random_image(12, 21, seed=4)
    as_bytes = image.astype(np.uint8)
    mask = as_bytes * 255  # any non-zero byte is value 1
    assert vorn.write(None, as_bytes) == vorn.write(None, image) == vorn.write(None, mask)
    back, _ = vorn.read(vorn.write(None, image), dtype=np.uint8)
    assert back.dtype == np.uint8 and set(np.unique(back)) <= {0, 1}
    np.testing.assert_array_equal(back, as_bytes)
    rows = list(vorn.iter_rows(vorn.write(None, image), dtype="uint8"))
    assert rows[0].dtype == np.uint8 and rows[0].shape == (21,)


def test_views_and_buffers_are_taken_as_they_are():
    base = random_image(40, 50, seed=5)
    expected = vorn.write(None, np.ascontiguousarray(base[3:30:2, 5:44]))
    assert vorn.write(None, base[3:30:2, 5:44]) == expected  # strided rows
    flipped = np.ascontiguousarray(base[::-1])
    assert vorn.write(None, base[::-1]) == vorn.write(None, flipped)  # negative stride
    assert vorn.write(None, np.asfortranarray(base)) == vorn.write(None, base)
    as_bytes = base.astype(np.uint8)
    assert vorn.write(None, memoryview(as_bytes)) == vorn.write(None, base)  # buffer protocol
    assert vorn.write(None, base[:, 7:8]) == vorn.write(None, np.ascontiguousarray(base[:, 7:8]))


def test_header_fields_are_kept(tmp_path):
    image = random_image(6, 10, seed=6)
    palette = ((250, 240, 200), (10, 20, 90))
    path = tmp_path / "fields.vorn"
    assert vorn.write(path, image, dpi=(200, 400), orientation=4, palette=palette) is None
    info = vorn.info(path)
    assert info == vorn.Info(10, 6, (200, 400), 4, palette, vorn.HEADER_SHORT, 1)
    assert info.size == (10, 6)
    assert vorn.info(vorn.write(None, image, dpi=600)).dpi == (600, 600)
    assert vorn.info(vorn.write(None, image, dpi=(299.6, 0))).dpi == (300, 0)
    assert vorn.info(vorn.write(None, image)).dpi == (300, 300)
    assert vorn.info(vorn.write(None, image)).palette == ((255, 255, 255), (0, 0, 0))


def test_empty_images():
    for shape in [(0, 0), (0, 5), (4, 0)]:
        data = vorn.write(None, np.zeros(shape, dtype=bool))
        back, info = vorn.read(data)
        assert back.shape == shape and (info.height, info.width) == shape
        rows = list(vorn.iter_rows(data))
        assert len(rows) == shape[0] and all(row.shape == (shape[1],) for row in rows)
        for orientation in (vorn.TOP_DOWN, vorn.BOTTOM_UP):  # rows of no bytes
            data = vorn.write(None, np.zeros(shape, dtype=bool), orientation=orientation)
            assert vorn.read(data)[0].shape == shape


def test_every_kind_of_source(tmp_path, page_pixels, page_bytes):
    path = tmp_path / "page.vorn"
    path.write_bytes(page_bytes)
    with open(path, "rb") as buffered, open(path, "rb", buffering=0) as raw:
        sources = [
            str(path),
            path,
            page_bytes,
            bytearray(page_bytes),
            memoryview(page_bytes),
            np.frombuffer(page_bytes, dtype=np.uint8),
            io.BytesIO(page_bytes),
            buffered,
            raw,
        ]
        for source in sources:
            back, info = vorn.read(source)
            np.testing.assert_array_equal(back, page_pixels)
            assert info.size == (2479, 3508) and info.dpi == (300, 300)


class ReadOnly:
    """A file object with read() only (no readinto), giving short reads."""

    def __init__(self, data):
        self.stream = io.BytesIO(data)

    def read(self, size=-1):
        return self.stream.read(min(size, 1000) if size and size > 0 else size)


def test_a_file_object_with_read_only_and_short_reads(page_pixels, page_bytes):
    back, _ = vorn.read(ReadOnly(page_bytes))
    np.testing.assert_array_equal(back, page_pixels)
    assert vorn.info(ReadOnly(page_bytes)).size == (2479, 3508)


def test_a_file_object_is_read_from_where_it_stands(page_pixels, page_bytes):
    stream = io.BytesIO(b"leading bytes" + page_bytes)
    stream.seek(len(b"leading bytes"))
    np.testing.assert_array_equal(vorn.read(stream)[0], page_pixels)


def test_every_kind_of_target(tmp_path):
    image = random_image(30, 33, seed=8)
    data = vorn.write(None, image)
    assert isinstance(data, bytes)
    stream = io.BytesIO(b"head:")
    stream.seek(5)
    vorn.write(stream, image)
    assert stream.getvalue() == b"head:" + data
    vorn.write(tmp_path / "a.vorn", image)
    vorn.write(str(tmp_path / "b.vorn"), image)
    with open(tmp_path / "c.vorn", "wb") as out:
        vorn.write(out, image)
    for name in "abc":
        assert (tmp_path / f"{name}.vorn").read_bytes() == data


def test_the_bundled_sample_files_read_and_write_back_the_same():
    for name, expected in [
        ("short-header.vorn", vorn.Info(8, 1, (300, 300), 1, ((255,) * 3, (0,) * 3), 28)),
        ("long-header.vorn", vorn.Info(65536, 1, (200, 200), 4, ((255,) * 3, (0,) * 3), 44)),
    ]:
        path = SAMPLES / name
        pixels, info = vorn.read(path)
        assert info == expected and vorn.info(path) == expected
        assert not pixels.any()
        again = vorn.write(None, pixels, dpi=info.dpi, orientation=info.orientation)
        assert again == path.read_bytes()


@pytest.mark.skipif(not os.environ.get("VORN_TEST_CLI"), reason="the vorn command is not built")
def test_the_page_written_is_the_file_vorn_encode_makes(tmp_path, page_pixels, page_bytes):
    pbm = tmp_path / "page.pbm"
    pbm.write_bytes(gzip.decompress((SAMPLES / "page.pbm.gz").read_bytes()))
    out = tmp_path / "cli.vorn"
    subprocess.run([os.environ["VORN_TEST_CLI"], "encode", "-q", str(pbm), str(out)],
                   check=True, capture_output=True)
    assert out.read_bytes() == page_bytes
    np.testing.assert_array_equal(vorn.read(out)[0], page_pixels)


def test_iter_rows_streams_and_closes(page_file, page_pixels):
    with vorn.iter_rows(page_file) as rows:
        assert rows.info.size == (2479, 3508)
        first = [next(rows) for _ in range(100)]
    np.testing.assert_array_equal(np.array(first), page_pixels[:100])
    assert list(rows) == []  # closed: no more rows
    reader = vorn.iter_rows(pathlib.Path(page_file))
    np.testing.assert_array_equal(np.array(list(reader)), page_pixels)
    assert list(reader) == []
