"""The viewer page in headless Chromium, opened from file://: the pixels it
shows and saves against vorn's own decode, its encode against vorn
encode, a damaged file, `vorn view`, and that it made no network request
and logged no error or CSP violation."""

import io
import json
import os
import pathlib
import random
import re
import shutil
import stat
import subprocess
import time

import pytest

from conftest import CLI, OUTPUT_DIR, PAGE, SOURCE_DIR, vorn

# The packed bits (PBM rows, 1 for a dark pixel) of the image on the
# page's tiles, read back with getImageData: [width, height, base64].
READ_BITS = """
const stage = document.getElementById("stage");
const W = parseInt(stage.style.width), H = parseInt(stage.style.height);
const stride = (W + 7) >> 3, out = new Uint8Array(stride * H);
for (const c of stage.querySelectorAll("canvas")) {
  const x0 = +c.dataset.x, y0 = +c.dataset.y;
  const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
  for (let y = 0; y < c.height; y++) {
    for (let x = 0; x < c.width; x++) {
      if (d[(y * c.width + x) * 4] < 128) {
        const X = x0 + x, Y = y0 + y;
        out[Y * stride + (X >> 3)] |= 0x80 >> (X & 7);
      }
    }
  }
}
let s = "";
for (let i = 0; i < out.length; i += 0x8000) s += String.fromCharCode.apply(null, out.subarray(i, i + 0x8000));
return [W, H, btoa(s)];
"""


def wait_for(condition, what, timeout=60):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    pytest.fail("timed out waiting for " + what)


def pbm_bytes(width, height, rows):
    """A binary PBM of `rows` (lists of 0/1, 1 black)."""
    stride = (width + 7) // 8
    data = bytearray(stride * height)
    for y, row in enumerate(rows):
        for x, v in enumerate(row):
            if v:
                data[y * stride + x // 8] |= 0x80 >> (x % 8)
    return b"P4\n%d %d\n" % (width, height) + bytes(data)


def pattern(width, height, seed):
    """Rows with runs of random lengths, a frame and a diagonal: odd edges
    are where a row's last byte is easy to get wrong."""
    rng = random.Random(seed)
    rows = []
    for y in range(height):
        row, x, v = [], 0, rng.randrange(2)
        while x < width:
            n = min(width - x, rng.choice((1, 2, 3, 5, 8, 13, 40)))
            row += [v] * n
            x, v = x + n, 1 - v
        row[width - 1] = 1
        row[(y * 7) % width] = 1
        rows.append(row)
    return rows


def read_pbm(data):
    """(width, height, packed rows) of a binary PBM written by vorn."""
    m = re.match(rb"P4\s+(\d+)\s+(\d+)\s", data)
    width, height = int(m.group(1)), int(m.group(2))
    stride = (width + 7) // 8
    packed = data[m.end(): m.end() + stride * height]
    return width, height, packed


def native_bits(path, work):
    out = work / (path.name + ".native.pbm")
    vorn("decode", path, out)
    return read_pbm(out.read_bytes())


def page_bits(driver):
    import base64

    width, height, text = driver.execute_script(READ_BITS)
    return width, height, base64.b64decode(text)


def open_page(browser, url=None):
    browser.open(url or pathlib.Path(PAGE).as_uri())
    wait_for(lambda: browser.driver.execute_script("return document.body.dataset.state") is not None,
             "the page's script")


def state(driver):
    return driver.execute_script("return document.body.dataset.state")


def load(browser, paths, expect_state=("shown", "error")):
    """Gives `paths` to the page's file input; waits until the first VORN
    file among them is shown (or its failure), or the state expected."""
    d = browser.driver
    d.execute_script("document.body.dataset.state = 'sent'; document.body.dataset.shown = '';")
    d.find_element("id", "open-input").send_keys("\n".join(str(p) for p in paths))
    wait_for(lambda: state(d) in expect_state, "the page to show " + str(paths[0]))


def wait_download(folder, name, timeout=60):
    path = folder / name

    def done():
        partial = list(folder.glob("*.crdownload"))
        return path.exists() and not partial and path.stat().st_size > 0

    wait_for(done, "the download " + name, timeout)
    return path


@pytest.fixture(scope="module")
def cases(work):
    """VORN files made by vorn encode: name -> (path, what the test
    expects of its header)."""
    folder = work / "cases"
    folder.mkdir()
    table = {
        "width1": (1, 37, []),
        "width7": (7, 19, []),
        "width1729": (1729, 64, []),
        "bottomup": (203, 41, ["--orientation", "4"]),
        "longheader": (3, 70000, []),
        "wide": (10007, 23, []),
    }
    made = {}
    for i, (name, (w, h, options)) in enumerate(table.items()):
        pbm = folder / (name + ".pbm")
        pbm.write_bytes(pbm_bytes(w, h, pattern(w, h, i)))
        out = folder / (name + ".vorn")
        vorn("encode", "-q", "--dpi", "200", *options, pbm, out)
        made[name] = out
    info = vorn("info", made["longheader"]).stdout.decode()
    assert "long header" in info
    assert "orientation 4" in vorn("info", made["bottomup"]).stdout.decode()
    return made


def test_page_is_one_file_under_a_strict_policy():
    page = pathlib.Path(PAGE).read_text(encoding="utf-8")
    policy = re.search(r'<meta http-equiv="Content-Security-Policy" content="([^"]*)">', page).group(1)
    directives = dict(d.strip().split(" ", 1) for d in policy.split(";"))
    assert directives["default-src"] == "'none'"
    assert directives["connect-src"] == "'none'"
    assert directives["worker-src"] == "blob:"
    assert re.fullmatch(r"'sha256-[A-Za-z0-9+/=]+' 'wasm-unsafe-eval'", directives["script-src"])
    assert re.fullmatch(r"'sha256-[A-Za-z0-9+/=]+'", directives["style-src"])
    assert "unsafe-inline" not in policy and "unsafe-eval'" not in policy.replace("wasm-unsafe-eval'", "")
    # Nothing is loaded from elsewhere: no src= or href= but the empty icon.
    assert re.findall(r'\s(?:src|href)="([^"]*)"', page) == ["data:,"]
    print("viewer page: %d bytes" % len(page.encode("utf-8")))


@pytest.mark.parametrize("name", ["width1", "width7", "width1729", "bottomup", "longheader", "wide"])
def test_shown_pixels_are_vorn_decode(browser, work, cases, name):
    open_page(browser)
    load(browser, [cases[name]])
    d = browser.driver
    assert state(d) == "shown", d.find_element("id", "message").text
    d.find_element("id", "zoom-actual").click()
    assert d.find_element("id", "zoom-level").text == "100 %"
    assert page_bits(d) == native_bits(cases[name], work)
    details = d.find_element("id", "details-list").text
    width, height, _ = native_bits(cases[name], work)
    assert "%d × %d pixels" % (width, height) in details
    assert "200 dpi" in details
    assert ("long" if name == "longheader" else "short") in details
    assert ("bottom-up" in details) == (name == "bottomup")


def test_navigation_between_files(browser, cases):
    open_page(browser)
    load(browser, [cases["width7"], cases["width1729"], cases["wide"]])
    d = browser.driver
    assert d.find_element("id", "position").text == "1 of 3"
    assert d.find_element("id", "file-name").text == "width7.vorn"
    d.find_element("id", "viewport").send_keys("\ue014")  # the Right arrow
    wait_for(lambda: d.execute_script("return document.body.dataset.shown") == "width1729.vorn"
             and state(d) == "shown", "the second file")
    assert d.find_element("id", "position").text == "2 of 3"
    d.find_element("id", "next").click()
    wait_for(lambda: d.find_element("id", "position").text == "3 of 3" and state(d) == "shown", "the third")
    assert d.find_element("id", "next").get_property("disabled")
    # Zoom by button, key and wheel; pan by dragging.
    from selenium.webdriver.common.action_chains import ActionChains

    level = lambda: d.find_element("id", "zoom-level").text  # noqa: E731
    transform = lambda: d.find_element("id", "stage").value_of_css_property("transform")  # noqa: E731
    d.find_element("id", "zoom-actual").click()
    assert level() == "100 %"
    d.find_element("id", "zoom-in").click()
    assert level() == "125 %"
    d.find_element("id", "viewport").send_keys("-")
    assert level() == "100 %"
    d.execute_script("arguments[0].dispatchEvent(new WheelEvent('wheel', "
                     "{deltaY: -100, clientX: 300, clientY: 300, cancelable: true}))",
                     d.find_element("id", "viewport"))
    assert level() == "125 %"
    before = transform()
    ActionChains(d).move_to_element(d.find_element("id", "viewport")).click_and_hold() \
        .move_by_offset(-120, 40).release().perform()
    assert transform() != before
    d.find_element("id", "zoom-fit").click()
    assert level() != "125 %"


def test_dropped_files_are_opened(browser, work, cases):
    import base64

    open_page(browser)
    d = browser.driver
    data = base64.b64encode(cases["width7"].read_bytes()).decode()
    d.execute_script("""
        const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
        const files = new DataTransfer();
        files.items.add(new File([bytes], "dropped.vorn"));
        document.body.dataset.state = "sent";
        document.dispatchEvent(new DragEvent("drop", {dataTransfer: files, cancelable: true}));
    """, data)
    wait_for(lambda: state(d) in ("shown", "error"), "the dropped file")
    assert d.find_element("id", "file-name").text == "dropped.vorn"
    assert page_bits(d) == native_bits(cases["width7"], work)


def test_saved_png_is_the_pixels(browser, work, cases):
    from PIL import Image

    open_page(browser)
    load(browser, [cases["width1729"], cases["bottomup"]])
    d = browser.driver
    d.find_element("id", "save-png").click()
    png = wait_download(browser.downloads, "width1729.png")

    def packed(path):
        image = Image.open(path).convert("L")
        w, h = image.size
        bits = Image.eval(image, lambda v: 255 if v < 128 else 0).convert("1")
        return w, h, bits.tobytes()

    assert packed(png) == native_bits(cases["width1729"], work)
    # Every file, one PNG each.
    browser.new_downloads()
    d.find_element("id", "save-all").click()
    wait_for(lambda: state(d) == "saved", "save all")
    for name in ("width1729", "bottomup"):
        assert packed(wait_download(browser.downloads, name + ".png")) == native_bits(cases[name], work)
    assert sorted(p.name for p in browser.downloads.iterdir()) == ["bottomup.png", "width1729.png"]


def encode_in_page(browser, source, dpi, threshold=None):
    d = browser.driver
    load(browser, [source], expect_state=("convert", "error"))
    assert state(d) == "convert", d.find_element("id", "message").text
    slider = d.find_element("id", "threshold")
    assert slider.get_property("disabled") == (threshold is None)
    if threshold is not None:
        d.execute_script("arguments[0].value = arguments[1];"
                         "arguments[0].dispatchEvent(new Event('input'));", slider, threshold)
        assert d.find_element("id", "threshold-value").text == str(threshold)
    field = d.find_element("id", "dpi")
    field.clear()
    field.send_keys(str(dpi))
    d.find_element("id", "convert-save").click()
    wait_for(lambda: state(d) in ("encoded", "error"), "the encode")
    assert state(d) == "encoded", d.find_element("id", "message").text
    return wait_download(browser.downloads, source.stem + ".vorn")


def test_encode_is_vorn_encode(browser, work):
    from PIL import Image

    folder = work / "encode"
    folder.mkdir()
    rows = pattern(1001, 77, 42)
    sources = []
    p4 = folder / "binary.pbm"
    p4.write_bytes(pbm_bytes(1001, 77, rows))
    p1 = folder / "plain.pbm"
    p1.write_bytes(b"P1\n# a comment\n13 5\n" + b"\n".join(
        b" ".join(b"%d" % v for v in row[:13]) for row in rows[:5]) + b"\n")
    png = folder / "bilevel.png"
    Image.frombytes("1", (1001, 77), pbm_bytes(1001, 77, rows)[len(b"P4\n1001 77\n"):]).point(
        lambda v: 255 - v).convert("1").save(png)
    # A grey ramp with a ragged edge, thresholded.
    grey = folder / "grey.png"
    Image.frombytes("L", (301, 40), bytes((x * 255 // 300 + y * 3) % 256
                                          for y in range(40) for x in range(301))).save(grey)
    sources = [(p4, None), (p1, None), (png, None), (grey, 100)]
    open_page(browser)
    for source, threshold in sources:
        downloaded = encode_in_page(browser, source, 600, threshold)
        expected = folder / (source.stem + ".expected.vorn")
        options = ["--threshold", str(threshold)] if threshold is not None else []
        vorn("encode", "-q", "--dpi", "600", *options, source, expected)
        assert downloaded.read_bytes() == expected.read_bytes(), source.name
        # The made file is shown too.
        assert browser.driver.execute_script("return document.body.dataset.shown") == source.stem + ".vorn"


def test_damaged_file_shows_its_rows_and_message(browser, work, cases):
    whole = cases["width1729"].read_bytes()
    damaged = work / "damaged.vorn"
    damaged.write_bytes(whole[: len(whole) // 2])
    partial = work / "damaged.pbm"
    run = subprocess.run([CLI, "decode", "--partial", damaged, partial], capture_output=True)
    assert run.returncode == 1
    rows = int(re.search(rb"after (\d+) of 64 rows", run.stderr).group(1))
    assert 0 < rows < 64
    open_page(browser)
    load(browser, [damaged])
    d = browser.driver
    assert state(d) == "error"
    message = d.find_element("id", "message").text
    assert "damaged.vorn: coded data damaged or cut short" in message
    assert "VORN_E_DAMAGED" in message
    assert " %d of 64 rows" % rows in message
    width, height, shown = page_bits(d)
    _, _, native = read_pbm(partial.read_bytes())
    stride = (width + 7) // 8
    assert (width, height) == (1729, 64)
    assert shown[: rows * stride] == native[: rows * stride]
    assert shown[(rows + 1) * stride:] == bytes(len(shown) - (rows + 1) * stride)  # white below
    # Not a VORN file at all: a message, no image.
    junk = work / "junk.vorn"
    junk.write_bytes(b"this is not an image\n" * 4)
    load(browser, [junk])
    assert "junk.vorn: " in d.find_element("id", "message").text
    assert d.find_element("id", "details").get_property("hidden")


def test_vorn_view_opens_the_files(browser, work, cases):
    record = work / "browser-argument"
    script = work / "record-browser"
    script.write_text('#!/bin/sh\nprintf %s "$1" > "' + str(record) + '"\n')
    script.chmod(0o755)
    env = dict(os.environ, BROWSER=str(script), TMPDIR=str(work))
    env.pop("VORN_VIEWER_PAGE", None)  # the build tree's page, beside vorn's folder
    subprocess.run([CLI, "view", cases["width7"], cases["bottomup"]], check=True, env=env)
    page = pathlib.Path(record.read_text())
    assert page.is_file() and page.parent.parent == work
    assert stat.S_IMODE(page.parent.stat().st_mode) == 0o700
    open_page(browser, page.as_uri())
    d = browser.driver
    wait_for(lambda: state(d) in ("shown", "error"), "the embedded files")
    assert d.find_element("id", "position").text == "1 of 2"
    assert page_bits(d) == native_bits(cases["width7"], work)
    d.find_element("id", "next").click()
    wait_for(lambda: d.execute_script("return document.body.dataset.shown") == "bottomup.vorn"
             and state(d) == "shown", "the second embedded file")
    assert page_bits(d) == native_bits(cases["bottomup"], work)


def test_screenshot(browser, work):
    import gzip

    sample = work / "page.pbm"
    sample.write_bytes(gzip.decompress((SOURCE_DIR / "samples" / "page.pbm.gz").read_bytes()))
    page = work / "page.vorn"
    vorn("encode", "-q", "--dpi", "300", sample, page)
    open_page(browser)
    load(browser, [page])
    d = browser.driver
    assert state(d) == "shown"
    d.find_element("id", "zoom-fit").click()
    time.sleep(0.3)  # the frame after the layout
    out = OUTPUT_DIR / "screenshot.png"
    assert d.save_screenshot(str(out))
    from PIL import Image

    assert Image.open(out).size[0] >= 1000


def test_no_network_request_no_console_error(browser):
    """Last: every page this session opened asked for nothing but itself,
    its blob: worker and data: URLs, and logged no error."""
    performance, console = browser.logs()
    urls = []
    for entry in performance:
        message = json.loads(entry["message"])["message"]
        if message["method"] == "Network.requestWillBeSent":
            urls.append(message["params"]["request"]["url"])
    assert urls, "the performance log recorded no request at all"
    foreign = [u for u in urls if not u.startswith(("file://", "blob:", "data:"))]
    assert foreign == []
    problems = [e for e in console if e["level"] in ("SEVERE", "WARNING")
                or "Content Security Policy" in e["message"]]
    assert problems == []
