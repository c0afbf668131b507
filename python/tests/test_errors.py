"""Damaged and hostile data, limits, wrong arguments: each a clear
exception of its documented kind, never a crash, and no file lost."""

import io
import os
import struct

import numpy as np
import pytest
from conftest import random_image

import vorn


def test_damaged_data_carries_the_rows_before_it(page_pixels, page_bytes):
    for cut in (100, 5000, len(page_bytes) // 2, len(page_bytes) - 3):
        with pytest.raises(vorn.DamagedDataError) as caught:
            vorn.read(page_bytes[:cut])
        e = caught.value
        assert e.status == -5 and "damaged or cut short" in str(e) and f"row {e.row}" in str(e)
        assert 0 <= e.row < 3508 and e.info.size == (2479, 3508)
        assert e.rows.shape == (e.row, 2479)
        np.testing.assert_array_equal(e.rows, page_pixels[: e.row])
        assert e.image.shape == (3508, 2479) and not e.image[e.row :].any()
        assert isinstance(e, vorn.Error) and isinstance(e, OSError)


def test_damage_in_a_bottom_up_file_read_top_down(bottom_up_bytes, page_pixels):
    picture = page_pixels[1000:1400]
    cut = bottom_up_bytes[: len(bottom_up_bytes) // 2]
    with pytest.raises(vorn.DamagedDataError) as caught:
        vorn.read(cut)
    e = caught.value
    assert 0 < e.row < 400
    np.testing.assert_array_equal(e.rows, picture[400 - e.row :])  # the bottom rows
    with pytest.raises(vorn.DamagedDataError) as stored:
        vorn.read(cut, top_down=False)
    np.testing.assert_array_equal(stored.value.rows, picture[::-1][: e.row])
    # Row by row, top-down: nothing is given, the bottom rows are in the error.
    reader = vorn.iter_rows(cut)
    with pytest.raises(vorn.DamagedDataError) as rows:
        next(reader)
    np.testing.assert_array_equal(rows.value.rows, picture[400 - e.row :])
    assert list(reader) == []


def test_damage_met_row_by_row(page_pixels, page_bytes):
    given = []
    with pytest.raises(vorn.DamagedDataError) as caught:
        for row in vorn.iter_rows(page_bytes[:8000]):
            given.append(row)
    e = caught.value
    assert e.row == len(given) > 0 and e.rows.shape == (0, 2479) and e.image is None
    np.testing.assert_array_equal(np.array(given), page_pixels[: len(given)])


def test_headers_that_are_not_whole_or_not_vorn(page_bytes):
    cases = [
        (b"", vorn.NotVornError),
        (b"QVR", vorn.NotVornError),
        (b"P4\n1 1\n\x00", vorn.NotVornError),
        (b"\x89PNG\r\n\x1a\n" + bytes(40), vorn.NotVornError),
        (page_bytes[:4], vorn.TruncatedError),
        (page_bytes[:27], vorn.TruncatedError),
        (b"QVRi" + bytes(20), vorn.TruncatedError),
    ]
    for data, error in cases:
        for call in (vorn.info, vorn.read, vorn.iter_rows):
            with pytest.raises(error) as caught:
                call(data)
            assert str(caught.value) == vorn._library.strerror(caught.value.status)
        with pytest.raises(error):
            vorn.read(io.BytesIO(data))


def short_header(width, height):
    """A short header declaring width x height, white and black, no data."""
    return (b"QVRI" + struct.pack("<IHHHHHH", 1, 1, width, height, 300, 300, 2)
            + b"\xff\xff\xff\x00\x00\x00\x00\x00")


def long_header(width, height):
    """A long header declaring width x height."""
    return (b"QVRi" + struct.pack("<IIHIIIIIH", 40, 0x01, 1, width, height, 300, 300, 0, 2)
            + b"\xff\xff\xff\x00\x00\x00\x00\x00")


def test_hostile_headers_are_refused_before_anything_is_allocated():
    huge = long_header(1_000_000, 4_000_000)  # 4 * 10^12 pixels, from 44 bytes
    assert vorn.info(huge).size == (1_000_000, 4_000_000)  # info: no limit
    for call in (vorn.read, vorn.iter_rows):
        with pytest.raises(vorn.LimitError, match="limit"):
            call(huge)
    with pytest.raises(vorn.SizeError):  # wider than the codec codes
        vorn.read(long_header(0xFFFFFFFF, 1), max_pixels=None)


def test_the_pixel_limit(page_bytes):
    pixels = 2479 * 3508
    assert vorn.read(page_bytes, max_pixels=pixels)[0].shape == (3508, 2479)
    with pytest.raises(vorn.LimitError):
        vorn.read(page_bytes, max_pixels=pixels - 1)
    with pytest.raises(vorn.LimitError):
        vorn.iter_rows(page_bytes, max_pixels=1000)
    assert vorn.read(page_bytes, max_pixels=None)[0].shape == (3508, 2479)
    assert vorn.read(page_bytes, max_pixels=10**30)[0].shape == (3508, 2479)
    assert vorn.DEFAULT_MAX_PIXELS == 10**9
    over = long_header(40000, 25001)  # 1,000,040,000 pixels: over the default
    with pytest.raises(vorn.LimitError):
        vorn.read(over)
    # Lifted, the same header gets as far as its (absent) coded data.
    with pytest.raises(vorn.DamagedDataError):
        next(iter(vorn.iter_rows(over, max_pixels=None)))
    for bad, error in [(-1, ValueError), (1.5, TypeError), ("10", TypeError)]:
        with pytest.raises(error, match="max_pixels"):
            vorn.read(page_bytes, max_pixels=bad)


def test_random_damage_never_crashes(page_pixels):
    image = page_pixels[1000:1200, 300:900]
    data = bytearray(vorn.write(None, image))
    rng = np.random.default_rng(11)
    outcomes = set()
    for _ in range(300):
        mutated = bytearray(data)
        for _ in range(rng.integers(1, 6)):
            place = int(rng.integers(0, len(mutated)))
            mutated[place] = int(rng.integers(0, 256))
        try:
            pixels, info = vorn.read(bytes(mutated), max_pixels=10**7)
            assert pixels.shape == (info.height, info.width)
            outcomes.add("read")
        except vorn.DamagedDataError as e:
            assert e.rows.shape[0] == e.row
            outcomes.add("damaged")
        except vorn.Error as e:
            outcomes.add(type(e).__name__)
    assert "damaged" in outcomes
    # Random bytes after a valid header: damage or (rarely) some image.
    for seed in range(50):
        junk = np.random.default_rng(seed).integers(0, 256, 400, dtype=np.uint8).tobytes()
        try:
            vorn.read(short_header(64, 64) + junk)
        except vorn.DamagedDataError:
            pass


@pytest.mark.parametrize(
    "array, error, words",
    [
        (np.zeros(5, bool), ValueError, "2-D"),
        (np.zeros((2, 3, 4), bool), ValueError, "2-D"),
        (np.zeros((2, 3), np.float64), TypeError, "bool or uint8"),
        (np.zeros((2, 3), np.int64), TypeError, "astype"),
        ([[0, 1], [1, 0]], TypeError, "buffer protocol"),
        ("not an image", TypeError, "buffer protocol"),
        (None, TypeError, "buffer protocol"),
    ],
)
def test_wrong_arrays(array, error, words):
    with pytest.raises(error, match=words):
        vorn.write(None, array)


def test_wrong_options():
    image = random_image(3, 3)
    for options, error in [
        ({"orientation": 2}, ValueError),
        ({"orientation": 8}, ValueError),
        ({"dpi": (300,)}, ValueError),
        ({"dpi": -5}, ValueError),
        ({"dpi": ("300", 300)}, TypeError),
        ({"palette": ((0, 0, 0),)}, ValueError),
        ({"palette": ((0, 0, 0), (0, 0, 256))}, ValueError),
        ({"palette": ((0, 0, 0), (0, 0, 1.5))}, TypeError),
    ]:
        with pytest.raises(error):
            vorn.write(None, image, **options)
    for dtype in (np.int32, float, "f4"):
        with pytest.raises(TypeError, match="dtype"):
            vorn.read(vorn.write(None, image), dtype=dtype)


def test_wrong_sources_and_targets(tmp_path):
    image = random_image(3, 3)
    data = vorn.write(None, image)
    (tmp_path / "x.vorn").write_bytes(data)
    with open(tmp_path / "x.vorn", "r") as text:
        for call in (vorn.read, vorn.info, vorn.iter_rows):
            with pytest.raises(TypeError, match="binary"):
                call(text)
    for source in (42, 3.5, object()):
        with pytest.raises(TypeError, match="path, bytes-like data or a binary file"):
            vorn.read(source)
    with open(tmp_path / "y.vorn", "w") as text:
        with pytest.raises(TypeError, match="target"):
            vorn.write(text, image)
    with pytest.raises(TypeError, match="target"):
        vorn.write(b"bytes are not a target", image)


def test_missing_files_and_failing_streams(tmp_path):
    missing = tmp_path / "missing.vorn"
    for call in (vorn.read, vorn.info, vorn.iter_rows):
        with pytest.raises(vorn.OpenError) as caught:
            call(missing)
        assert caught.value.errno == 2 and "missing.vorn" in str(caught.value)

    class Failing(io.RawIOBase):
        def readable(self):
            return True

        def readinto(self, buffer):
            raise ConnectionResetError("the peer went away")

    with pytest.raises(vorn.ReadError) as caught:
        vorn.read(Failing())
    assert isinstance(caught.value.__cause__, ConnectionResetError)

    class Interrupted(io.RawIOBase):
        def readable(self):
            return True

        def readinto(self, buffer):
            raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        vorn.read(Interrupted())


def test_a_failed_write_leaves_the_old_file_and_nothing_else(tmp_path):
    path = tmp_path / "keep.vorn"
    path.write_bytes(b"the user's file")
    os.chmod(path, 0o640)
    with pytest.raises(ValueError):
        vorn.write(path, np.zeros((2, 2, 2), bool))
    with pytest.raises(ValueError):
        vorn.write(path, np.zeros((2, 2), bool), orientation=3)
    assert path.read_bytes() == b"the user's file"
    with pytest.raises(FileNotFoundError):
        vorn.write(tmp_path / "no" / "such" / "folder.vorn", np.zeros((2, 2), bool))
    with pytest.raises(IsADirectoryError):
        vorn.write(tmp_path, np.zeros((2, 2), bool))
    assert sorted(p.name for p in tmp_path.iterdir()) == ["keep.vorn"]
    # A written file replaces the old one whole, keeping its mode, and a
    # link stays a link.
    image = random_image(4, 4)
    link = tmp_path / "link.vorn"
    link.symlink_to(path)
    vorn.write(link, image)
    assert link.is_symlink() and path.read_bytes() == vorn.write(None, image)
    assert os.stat(path).st_mode & 0o777 == 0o640
    assert sorted(p.name for p in tmp_path.iterdir()) == ["keep.vorn", "link.vorn"]
