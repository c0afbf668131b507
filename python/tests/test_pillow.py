"""The Pillow plugin: Image.open, load, verify, draft, save, and TIFF G4
through Pillow, after `import vorn`."""

import io

import numpy as np
import pytest
from conftest import random_image
from PIL import Image, ImageFile

import vorn


class CountingReader(io.BytesIO):
    """A file object that counts the bytes read from it."""

    def __init__(self, data):
        super().__init__(data)
        self.bytes_read = 0

    def read(self, size=-1):
        data = super().read(size)
        self.bytes_read += len(data)
        return data

    def readinto(self, buffer):
        count = super().readinto(buffer)
        self.bytes_read += count
        return count


def test_registered_by_import():
    assert Image.registered_extensions()[".vorn"] == "VORN"
    assert Image.MIME["VORN"] == vorn.MIME_TYPE == "image/x-vorn"
    assert "VORN" in Image.SAVE and "VORN" in Image.OPEN


def test_open_by_extension_and_by_magic(tmp_path, page_file, page_pixels, page_bytes):
    bare = tmp_path / "scan0001"  # no extension: found by its magic
    bare.write_bytes(page_bytes)
    for source in (page_file, str(bare), io.BytesIO(page_bytes)):
        with Image.open(source) as im:
            assert (im.format, im.mode, im.size) == ("VORN", "1", (2479, 3508))
            assert im.info["dpi"] == (300, 300) and im.info["orientation"] == 1
            assert im.get_format_mimetype() == "image/x-vorn"
            pixels = np.asarray(im)
        assert pixels.dtype == np.bool_
        np.testing.assert_array_equal(pixels, ~page_pixels)  # Pillow: True is white


def test_open_reads_only_the_header_and_load_decodes(page_bytes, page_pixels):
    source = CountingReader(page_bytes)
    im = Image.open(source)
    assert source.bytes_read <= 64 and im.tile  # not decoded yet
    im.load()
    assert source.bytes_read >= len(page_bytes) and not im.tile
    np.testing.assert_array_equal(np.asarray(im), ~page_pixels)


def test_damaged_data_opens_and_fails_at_load(page_bytes, page_pixels):
    cut = page_bytes[:20000]
    im = Image.open(io.BytesIO(cut))
    assert im.size == (2479, 3508)
    with pytest.raises(vorn.DamagedDataError) as caught:
        im.load()
    assert isinstance(caught.value, OSError)
    row = caught.value.row
    with pytest.raises(vorn.DamagedDataError):
        Image.open(io.BytesIO(cut)).verify()
    ImageFile.LOAD_TRUNCATED_IMAGES = True
    try:
        partial = np.asarray(Image.open(io.BytesIO(cut)).convert("1"))
    finally:
        ImageFile.LOAD_TRUNCATED_IMAGES = False
    np.testing.assert_array_equal(partial[:row], ~page_pixels[:row])
    assert partial[row:].all()  # the rest value 0: white


def test_verify_and_draft_as_for_the_built_in_formats(page_file):
    im = Image.open(page_file)
    im.verify()  # decodes every row; a whole file passes
    assert im.fp is None
    with pytest.raises(RuntimeError, match="directly after open"):
        im.verify()
    im = Image.open(page_file)
    assert im.draft("L", (100, 100)) is None  # no reduced decoding: a no-op
    assert im.mode == "1" and im.size == (2479, 3508)
    im.load()


def test_not_vorn_and_cut_headers_are_not_identified(page_bytes):
    for data in (page_bytes[:20], b"QVRi" + bytes(10)):
        with pytest.raises(Image.UnidentifiedImageError):
            Image.open(io.BytesIO(data))


def test_a_bottom_up_file_opens_upright(bottom_up_bytes, page_pixels):
    im = Image.open(io.BytesIO(bottom_up_bytes))
    assert im.info["orientation"] == 4
    np.testing.assert_array_equal(np.asarray(im), ~page_pixels[1000:1400])


def test_save_mode_1_with_dpi_and_orientation(tmp_path, page_file, page_pixels):
    im = Image.open(page_file)
    out = tmp_path / "copy.vorn"
    im.save(out, dpi=(200.0, 150.0))
    pixels, info = vorn.read(out)
    assert info.dpi == (200, 150) and info.orientation == 1
    np.testing.assert_array_equal(pixels, page_pixels)
    im.save(tmp_path / "default.vorn")
    assert vorn.info(tmp_path / "default.vorn").dpi == (300, 300)
    stream = io.BytesIO()
    im.save(stream, format="VORN", orientation=4)
    upright, info = vorn.read(stream.getvalue())
    assert info.orientation == 4
    np.testing.assert_array_equal(upright, page_pixels)


def test_other_modes_are_refused_with_a_way_to_convert(tmp_path):
    grey = Image.linear_gradient("L").resize((40, 30))
    target = tmp_path / "grey.vorn"
    for im in (grey, grey.convert("RGB"), grey.convert("P")):
        with pytest.raises(OSError, match=r'convert\("1"\) dithers') as caught:
            im.save(target)
        assert f"mode {im.mode}" in str(caught.value)
    assert not target.exists()
    grey.convert("1").save(target)
    expected = np.asarray(grey.convert("1"))
    np.testing.assert_array_equal(np.asarray(Image.open(target)), expected)


def test_a_coloured_palette_opens_as_p_and_saves_back():
    image = random_image(20, 30, seed=9)
    palette = ((250, 240, 200), (10, 20, 90))
    data = vorn.write(None, image, palette=palette, dpi=(200, 200))
    im = Image.open(io.BytesIO(data))
    assert im.mode == "P" and im.getpalette()[:6] == [250, 240, 200, 10, 20, 90]
    np.testing.assert_array_equal(np.asarray(im), image.astype(np.uint8))
    out = io.BytesIO()
    im.save(out, format="VORN", dpi=im.info["dpi"])
    assert out.getvalue() == data


def test_reversed_black_and_white_palette_is_mode_1():
    image = random_image(9, 12, seed=10)
    data = vorn.write(None, image, palette=((0, 0, 0), (255, 255, 255)))
    im = Image.open(io.BytesIO(data))
    assert im.mode == "1"
    np.testing.assert_array_equal(np.asarray(im), image)  # value 1 is white here


def test_convert_and_tiff_group4_through_pillow(tmp_path, page_file, page_pixels):
    im = Image.open(page_file)
    grey = np.asarray(im.convert("L"))
    assert set(np.unique(grey)) == {0, 255}
    np.testing.assert_array_equal(grey == 0, page_pixels)
    tiff = tmp_path / "page.tif"
    im.save(tiff, compression="group4", dpi=im.info["dpi"])
    with Image.open(tiff) as back:
        assert back.info["compression"] == "group4"
        np.testing.assert_array_equal(np.asarray(back), ~page_pixels)
        back.save(tmp_path / "again.vorn")
    np.testing.assert_array_equal(vorn.read(tmp_path / "again.vorn")[0], page_pixels)


def test_images_of_no_pixels_are_not_identified():
    # Pillow refuses a width or height of 0 for every format.
    for shape in [(0, 7), (7, 0)]:
        with pytest.raises(Image.UnidentifiedImageError):
            Image.open(io.BytesIO(vorn.write(None, np.zeros(shape, bool))))
