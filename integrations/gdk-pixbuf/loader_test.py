#!/usr/bin/env python3
"""loader_test.py - the gdk-pixbuf loader module in the real host programs.

    loader_test.py PART --module SO --libvorn SO --query-loaders TOOL
                   --source DIR --build DIR --module-dir REL --cmake CMAKE

PART is one of
  thumbnailer  the thumbnailer entry's command (gdk-pixbuf-thumbnailer) on
               files without an extension: the thumbnail's size and pixels;
  pixels       GdkPixbuf's new_from_file, new_from_file_at_size,
               new_from_stream, GdkPixbufLoader and get_file_info on a
               table of files: pixels, sizes, x-dpi and y-dpi;
  errors       damaged, cut and forged files: a GError naming what is
               wrong, the rows before damage kept, never a crash;
  install      `cmake --install` puts the module, the MIME type and the
               thumbnailer entry where their hosts look under the prefix.

Every part works in a temporary folder with a loaders cache of its own,
made by gdk-pixbuf's query tool from the built module, and a MIME database
of its own (XDG_DATA_HOME) made by update-mime-database from
integrations/mime/vorn.xml. Expected pixels come from libvorn (ctypes),
never from the module. Exit status 77: the tools are not there (skipped).
"""
import argparse
import ctypes
import gzip
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

SKIP = 77

VORN_FORMAT_PACKED = 1
VORN_FORMAT_RGB8 = 5
VORN_TOP_DOWN = 1
VORN_BOTTOM_UP = 4
VORN_E_DAMAGED = -5

WHITE_BLACK = ((255, 255, 255), (0, 0, 0))


class VornInfo(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_uint32),
        ("height", ctypes.c_uint32),
        ("x_resolution", ctypes.c_uint32),
        ("y_resolution", ctypes.c_uint32),
        ("orientation", ctypes.c_int),
        ("palette", (ctypes.c_uint8 * 3) * 2),
        ("header", ctypes.c_int),
        ("bits_per_pixel", ctypes.c_uint32),
    ]


class Libvorn:
    """Encoding fixtures and decoding the expected pixels, with libvorn."""

    def __init__(self, path):
        self.lib = ctypes.CDLL(path)
        # The process's own free, which a sanitizer runtime may have taken.
        self.free = ctypes.CDLL(None).free
        self.free.argtypes = [ctypes.c_void_p]
        lib = self.lib
        lib.vorn_info_init.argtypes = [
            ctypes.POINTER(VornInfo), ctypes.c_uint32, ctypes.c_uint32]
        lib.vorn_encode_memory.argtypes = [
            ctypes.POINTER(VornInfo), ctypes.c_int, ctypes.c_char_p,
            ctypes.c_size_t, ctypes.c_size_t,
            ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_size_t)]
        lib.vorn_decode_memory.argtypes = [
            ctypes.c_char_p, ctypes.c_size_t, ctypes.c_int,
            ctypes.POINTER(VornInfo), ctypes.POINTER(ctypes.c_void_p),
            ctypes.POINTER(ctypes.c_size_t)]
        lib.vorn_decoder_new.restype = ctypes.c_void_p
        lib.vorn_decoder_new.argtypes = [ctypes.c_void_p]
        lib.vorn_decoder_free.argtypes = [ctypes.c_void_p]
        lib.vorn_decoder_set_buffer.argtypes = [
            ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t]
        lib.vorn_decoder_read_info.argtypes = [
            ctypes.c_void_p, ctypes.POINTER(VornInfo)]
        lib.vorn_decode_image.argtypes = [
            ctypes.c_void_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_size_t,
            ctypes.c_size_t]
        lib.vorn_decoder_rows_decoded.restype = ctypes.c_uint32
        lib.vorn_decoder_rows_decoded.argtypes = [ctypes.c_void_p]
        lib.vorn_strerror.restype = ctypes.c_char_p

    def strerror(self, status):
        return self.lib.vorn_strerror(status).decode()

    def encode(self, image, palette=WHITE_BLACK, orientation=VORN_TOP_DOWN,
               dpi=(300, 300)):
        """The VORN file of `image` (width, height, packed rows top first)."""
        width, height, packed = image
        info = VornInfo()
        self.lib.vorn_info_init(ctypes.byref(info), width, height)
        info.x_resolution, info.y_resolution = dpi
        info.orientation = orientation
        for entry in range(2):
            for c in range(3):
                info.palette[entry][c] = palette[entry][c]
        data = ctypes.c_void_p()
        size = ctypes.c_size_t()
        status = self.lib.vorn_encode_memory(
            ctypes.byref(info), VORN_FORMAT_PACKED, packed, len(packed), 0,
            ctypes.byref(data), ctypes.byref(size))
        assert status == 0, self.strerror(status)
        try:
            return ctypes.string_at(data, size.value)
        finally:
            self.free(data)

    def decode_rgb(self, file_bytes):
        """(width, height, RGB rows top first) of a whole file."""
        info = VornInfo()
        pixels = ctypes.c_void_p()
        size = ctypes.c_size_t()
        status = self.lib.vorn_decode_memory(
            file_bytes, len(file_bytes), VORN_FORMAT_RGB8, ctypes.byref(info),
            ctypes.byref(pixels), ctypes.byref(size))
        assert status == 0, self.strerror(status)
        try:
            return info.width, info.height, ctypes.string_at(pixels, size.value)
        finally:
            self.free(pixels)

    def decode_damaged_rgb(self, file_bytes):
        """(status, rows decoded, RGB rows in stored order) of a file whose
        rows fail part way: the rows before in place, the rest value 0."""
        dec = self.lib.vorn_decoder_new(None)
        try:
            info = VornInfo()
            assert self.lib.vorn_decoder_set_buffer(
                dec, file_bytes, len(file_bytes)) == 0
            assert self.lib.vorn_decoder_read_info(dec, ctypes.byref(info)) == 0
            size = 3 * info.width * info.height
            out = ctypes.create_string_buffer(size)
            status = self.lib.vorn_decode_image(
                dec, VORN_FORMAT_RGB8, out, size, 0)
            return status, self.lib.vorn_decoder_rows_decoded(dec), out.raw
        finally:
            self.lib.vorn_decoder_free(dec)


# ---- Images ------------------------------------------------------------


def make_image(width, height, black):
    """(width, height, packed rows) with black(x, y) giving value 1."""
    stride = (width + 7) // 8
    rows = bytearray(stride * height)
    for y in range(height):
        for x in range(width):
            if black(x, y):
                rows[y * stride + x // 8] |= 0x80 >> (x % 8)
    return width, height, bytes(rows)


def figure(width, height, seed):
    """A picture nothing symmetric would match: a block in the top-left
    corner, a slanted band, a frame on two sides only, and sparse noise."""
    rng = random.Random(seed)
    noise = {(rng.randrange(width), rng.randrange(height))
             for _ in range(width * height // 40)}
    return make_image(width, height, lambda x, y: (
        (x < width // 3 and y < height // 4)
        or (x + 2 * y) % max(9, width // 5) < 3
        or x == width - 1 or y == height - 1
        or (x, y) in noise))


def sample_page(source):
    """The bundled typeset page (samples/page.pbm.gz), 2479 x 3508."""
    with gzip.open(os.path.join(source, "samples", "page.pbm.gz")) as f:
        data = f.read()
    fields = data.split(b"\n", 2)
    assert fields[0] == b"P4"
    width, height = (int(v) for v in fields[1].split())
    return width, height, fields[2]


def long_header(file_bytes):
    """The same file with a long (44-byte) header instead of a short one."""
    (magic, flags, bpp, width, height, xres, yres,
     count) = struct.unpack_from("<4sIHHHHHH", file_bytes)
    assert magic == b"QVRI"
    palette = file_bytes[20:28]
    return (struct.pack("<4sIIHIIIIIH", b"QVRi", 40, flags, bpp, width,
                        height, xres, yres, 0, count)
            + palette + file_bytes[28:])


def forged_header(width, height):
    """A long header claiming width x height, with a few bytes of data."""
    return (struct.pack("<4sIIHIIIIIH", b"QVRi", 40, 1, 1, width, height,
                        300, 300, 0, 2)
            + b"\xff\xff\xff\x00\x00\x00\x00\x00" + b"\x5a\xa5" * 32)


# ---- Pixels ------------------------------------------------------------


class Failures:
    def __init__(self):
        self.count = 0

    def check(self, ok, what):
        if not ok:
            self.count += 1
            print("FAIL: " + what)
        return ok


def pixbuf_rgb(pixbuf):
    """The pixbuf's RGB rows, packed (no row padding)."""
    assert pixbuf.get_n_channels() == 3 and not pixbuf.get_has_alpha()
    data = pixbuf.read_pixel_bytes().get_data()
    stride = pixbuf.get_rowstride()
    row = 3 * pixbuf.get_width()
    return b"".join(data[y * stride:y * stride + row]
                    for y in range(pixbuf.get_height()))


def reference_scale(width, height, rgb, to_width, to_height):
    """`rgb` reduced to to_width x to_height by gdk-pixbuf's own box
    filter (TILES averages every source pixel a destination pixel
    covers): a reduction computed without the module."""
    from gi.repository import GdkPixbuf, GLib
    full = GdkPixbuf.Pixbuf.new_from_bytes(
        GLib.Bytes.new(rgb), GdkPixbuf.Colorspace.RGB, False, 8, width,
        height, 3 * width)
    return pixbuf_rgb(full.scale_simple(to_width, to_height,
                                        GdkPixbuf.InterpType.TILES))


def box_reduce(width, height, rgb, to_width, to_height):
    """`rgb` reduced by the box rule: source pixel (x, y) falls in
    destination pixel (x * to_width // width, y * to_height // height),
    and each destination channel is the rounded mean of the source
    channels that fall in it. Computed from the decoded RGB, where the
    module mixes the palette's two colours by counts of pixel values."""
    column = [x * to_width // width for x in range(width)]
    sums = [0] * (3 * to_width * to_height)
    counts = [0] * (to_width * to_height)
    for y in range(height):
        row = y * to_height // height
        base = row * to_width
        for x in range(width):
            d = base + column[x]
            counts[d] += 1
            p = 3 * (y * width + x)
            sums[3 * d] += rgb[p]
            sums[3 * d + 1] += rgb[p + 1]
            sums[3 * d + 2] += rgb[p + 2]
    return bytes((sums[i] + counts[i // 3] // 2) // counts[i // 3]
                 for i in range(len(sums)))


def scale_tolerance(width, height, to_width, to_height):
    """Per-channel tolerance of a reduced pixel against the reference.
    The module gives each destination pixel the whole source pixels whose
    left and top edges fall in it; an exact area average also takes the
    fractions of the pixels cut by its edges. On each side that is at most
    one source column (row) of the box's width (height) columns, so the
    two averages differ by at most 255 * (2 / box width + 2 / box height),
    and a level for rounding."""
    box_w = width / to_width
    box_h = height / to_height
    return 255 * (2 / box_w + 2 / box_h) + 1


def compare_scaled(failures, what, got, expected, tolerance):
    """Every channel within `tolerance`, and the mean difference within
    2 levels: what a flipped, shifted or miscoloured picture fails."""
    if not failures.check(len(got) == len(expected),
                          f"{what}: {len(got)} bytes, expected "
                          f"{len(expected)}"):
        return
    diffs = [abs(a - b) for a, b in zip(got, expected)]
    worst = max(diffs)
    mean = sum(diffs) / len(diffs)
    failures.check(worst <= tolerance and mean <= 2.0,
                   f"{what}: largest difference {worst} (tolerance "
                   f"{tolerance:.0f}), mean {mean:.2f} (at most 2)")


# ---- The private loaders cache and MIME database -----------------------


def prepare_hosts(args, work):
    """The environment in which the hosts find the module and the type."""
    cache = os.path.join(work, "loaders.cache")
    with open(cache, "w") as out:
        subprocess.run([args.query_loaders, args.module], stdout=out,
                       check=True)
    with open(cache) as f:
        text = f.read()
    if '"image/x-vorn"' not in text:
        sys.exit("the query tool did not list the module:\n" + text)
    mime = os.path.join(work, "xdg", "mime")
    os.makedirs(os.path.join(mime, "packages"))
    shutil.copy(os.path.join(args.source, "integrations", "mime", "vorn.xml"),
                os.path.join(mime, "packages"))
    os.environ.update({
        "GDK_PIXBUF_MODULE_FILE": cache,
        "XDG_DATA_HOME": os.path.join(work, "xdg"),
        "GIO_USE_VFS": "local",
    })
    subprocess.run(["update-mime-database", mime], check=True)


def write(work, name, data):
    path = os.path.join(work, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


# ---- Parts -------------------------------------------------------------


def part_thumbnailer(args, vorn, work, failures):
    from gi.repository import GdkPixbuf, Gio, GLib
    entry = GLib.KeyFile()
    entry.load_from_file(os.path.join(args.source, "integrations",
                                      "thumbnailer", "vorn.thumbnailer"),
                         GLib.KeyFileFlags.NONE)
    group = "Thumbnailer Entry"
    try_exec = entry.get_string(group, "TryExec")
    command = entry.get_string(group, "Exec").split()
    failures.check("image/x-vorn" in entry.get_string_list(group, "MimeType"),
                   "the entry does not name image/x-vorn")
    if not failures.check(shutil.which(try_exec) is not None,
                          f"{try_exec} is not on PATH"):
        return

    page = sample_page(args.source)
    cases = [
        # name, file, the size the thumbnail must have
        ("page", vorn.encode(page), (90, 128)),
        ("bottom-up coloured", vorn.encode(
            figure(900, 700, 1), ((255, 248, 220), (30, 60, 150)),
            VORN_BOTTOM_UP, (200, 200)), (128, 100)),
        # Decoded whole; the thumbnailer's loader scales it up itself.
        ("smaller than asked", vorn.encode(figure(40, 30, 2)), (128, 96)),
    ]
    for name, data, size in cases:
        path = write(work, name.replace(" ", "-"), data)  # no extension
        kind = Gio.File.new_for_path(path).query_info(
            "standard::content-type", Gio.FileQueryInfoFlags.NONE,
            None).get_content_type()
        failures.check(kind == "image/x-vorn",
                       f"{name}: the MIME database says {kind}")
        out = path + ".png"
        argv = [{"%s": "128", "%u": Gio.File.new_for_path(path).get_uri(),
                 "%o": out}.get(word, word) for word in command]
        run = subprocess.run(argv, capture_output=True, text=True)
        if not failures.check(run.returncode == 0 and os.path.exists(out),
                              f"{name}: {' '.join(argv)} exited "
                              f"{run.returncode}: {run.stderr.strip()}"):
            continue
        thumb = GdkPixbuf.Pixbuf.new_from_file(out)
        got_size = (thumb.get_width(), thumb.get_height())
        if not failures.check(got_size == size,
                              f"{name}: thumbnail {got_size}, not {size}"):
            continue
        width, height, rgb = vorn.decode_rgb(data)
        got = strip_alpha(thumb) if thumb.get_has_alpha() else \
            pixbuf_rgb(thumb)
        if size[0] > width:
            # GdkPixbufLoader's own enlargement of the whole image.
            full = GdkPixbuf.Pixbuf.new_from_bytes(
                GLib.Bytes.new(rgb), GdkPixbuf.Colorspace.RGB, False, 8,
                width, height, 3 * width)
            failures.check(got == pixbuf_rgb(full.scale_simple(
                size[0], size[1], GdkPixbuf.InterpType.BILINEAR)),
                f"{name}: thumbnail pixels differ")
        else:
            compare_scaled(failures, name, got,
                           reference_scale(width, height, rgb, *size),
                           scale_tolerance(width, height, *size))


def strip_alpha(pixbuf):
    data = pixbuf.read_pixel_bytes().get_data()
    stride = pixbuf.get_rowstride()
    out = bytearray()
    for y in range(pixbuf.get_height()):
        row = data[y * stride:y * stride + 4 * pixbuf.get_width()]
        for x in range(pixbuf.get_width()):
            out += row[4 * x:4 * x + 3]
    return bytes(out)


def pixel_fixtures(vorn):
    """name, file bytes, resolution: the table every load is checked on."""
    wide = make_image(70000, 2, lambda x, y: (x // 1000 + y) % 2 == 0)
    return [
        ("white and black", vorn.encode(figure(61, 40, 3)), (300, 300)),
        ("palette swapped", vorn.encode(
            figure(64, 48, 4), ((0, 0, 0), (255, 255, 255)),
            dpi=(150, 75)), (150, 75)),
        ("coloured", vorn.encode(
            figure(50, 50, 5), ((250, 235, 200), (30, 60, 150)),
            dpi=(0, 0)), (0, 0)),
        ("bottom-up", vorn.encode(
            figure(45, 60, 6), ((255, 255, 255), (200, 0, 0)),
            VORN_BOTTOM_UP, (600, 600)), (600, 600)),
        ("odd width", vorn.encode(figure(37, 23, 7), dpi=(200, 100)),
         (200, 100)),
        ("long header", long_header(vorn.encode(
            figure(33, 41, 8), ((10, 20, 30), (240, 230, 220)), VORN_BOTTOM_UP,
            (72, 96))), (72, 96)),
        ("wide, long header", vorn.encode(wide), (300, 300)),
    ]


def check_dpi(failures, what, pixbuf, dpi):
    for key, value in zip(("x-dpi", "y-dpi"), dpi):
        expected = str(value) if value else None
        got = pixbuf.get_option(key)
        failures.check(got == expected,
                       f"{what}: {key} is {got!r}, not {expected!r}")


def part_pixels(args, vorn, work, failures):
    from gi.repository import GdkPixbuf, Gio, GLib
    for name, data, dpi in pixel_fixtures(vorn):
        width, height, rgb = vorn.decode_rgb(data)
        path = write(work, name.replace(" ", "-").replace(",", ""), data)
        named = write(work, "named.vorn", data)
        loads = [
            ("new_from_file", lambda: GdkPixbuf.Pixbuf.new_from_file(path)),
            ("new_from_file (.vorn)",
             lambda: GdkPixbuf.Pixbuf.new_from_file(named)),
            ("new_from_stream", lambda: GdkPixbuf.Pixbuf.new_from_stream(
                Gio.MemoryInputStream.new_from_bytes(GLib.Bytes.new(data)),
                None)),
        ]
        for how, load in loads:
            what = f"{name}, {how}"
            pixbuf = load()
            if failures.check(
                    (pixbuf.get_width(), pixbuf.get_height()) ==
                    (width, height), f"{what}: size "
                    f"{pixbuf.get_width()} x {pixbuf.get_height()}"):
                failures.check(pixbuf_rgb(pixbuf) == rgb,
                               f"{what}: pixels differ")
            check_dpi(failures, what, pixbuf, dpi)

        # At a third of the size, aspect kept: reduced while decoding.
        what = f"{name}, new_from_file_at_size"
        small = GdkPixbuf.Pixbuf.new_from_file_at_size(
            path, max(1, width // 3), max(1, height // 3))
        to_width, to_height = small.get_width(), small.get_height()
        failures.check(to_width <= max(1, width // 3) and
                       to_height <= max(1, height // 3) and
                       (to_width == max(1, width // 3) or
                        to_height == max(1, height // 3)),
                       f"{what}: size {to_width} x {to_height}")
        failures.check(pixbuf_rgb(small) == box_reduce(
            width, height, rgb, to_width, to_height),
            f"{what}: pixels differ from the box reduction")
        check_dpi(failures, what, small, dpi)
        # Larger than the image: GdkPixbufLoader scales what it is given.
        large = GdkPixbuf.Pixbuf.new_from_file_at_scale(
            path, 2 * width, 2 * height, False)
        failures.check((large.get_width(), large.get_height()) ==
                       (2 * width, 2 * height),
                       f"{name}, at twice the size: {large.get_width()} x "
                       f"{large.get_height()}")

        # The info alone: the loader asks for no pixels once it has it.
        info = GdkPixbuf.Pixbuf.get_file_info(path)
        failures.check(info is not None and info[0] is not None and
                       info[0].get_name() == "vorn" and
                       (info[1], info[2]) == (width, height),
                       f"{name}, get_file_info: {info}")

    check_pieces(vorn, failures)


def check_pieces(vorn, failures):
    """A file handed over a few bytes at a time: the pixbuf is prepared,
    at its size, as soon as the header is in, and the rows told as done
    cover the whole image by the end."""
    from gi.repository import GdkPixbuf
    data = vorn.encode(figure(300, 200, 9), ((255, 255, 255), (0, 0, 128)),
                       VORN_BOTTOM_UP)
    width, height, rgb = vorn.decode_rgb(data)
    for header in (28, 44):
        file_bytes = data if header == 28 else long_header(data)
        loader = GdkPixbuf.PixbufLoader.new_with_type("vorn")
        sizes = []
        rows = set()
        loader.connect("size-prepared",
                       lambda _l, w, h: sizes.append((w, h)))
        loader.connect("area-updated", lambda _l, x, y, w, h: rows.update(
            range(y, y + h)) if (x, w) == (0, width) else None)
        for start in range(0, header, 5):
            loader.write(file_bytes[start:min(start + 5, header)])
            whole = start + 5 >= header
            failures.check((loader.get_pixbuf() is not None) == whole,
                           f"pieces, {header}-byte header: prepared "
                           f"{loader.get_pixbuf() is not None} after "
                           f"{min(start + 5, header)} bytes")
        failures.check(sizes == [(width, height)],
                       f"pieces: size-prepared {sizes}")
        for start in range(header, len(file_bytes), 7):
            loader.write(file_bytes[start:start + 7])
        loader.close()
        failures.check(pixbuf_rgb(loader.get_pixbuf()) == rgb,
                       f"pieces, {header}-byte header: pixels differ")
        failures.check(rows == set(range(height)),
                       f"pieces: {len(rows)} of {height} rows told as done")

    # A smaller size asked for from the size-prepared handler: the pixbuf
    # the module makes is that size from the header on, not the image's.
    loader = GdkPixbuf.PixbufLoader.new_with_type("vorn")
    loader.connect("size-prepared",
                   lambda l, w, h: l.set_size(w // 4, h // 4))
    loader.write(data[:28])
    pixbuf = loader.get_pixbuf()
    failures.check(pixbuf is not None and
                   (pixbuf.get_width(), pixbuf.get_height()) ==
                   (width // 4, height // 4),
                   "pieces, a quarter of the size: prepared at "
                   + (f"{pixbuf.get_width()} x {pixbuf.get_height()}"
                      if pixbuf else "no size"))
    loader.write(data[28:])
    loader.close()
    failures.check(pixbuf_rgb(loader.get_pixbuf()) == box_reduce(
        width, height, rgb, width // 4, height // 4),
        "pieces, a quarter of the size: pixels differ")


def load_error(load):
    """The GError a load raises (None when it succeeds)."""
    from gi.repository import GLib
    try:
        load()
    except GLib.Error as e:
        return e
    return None


def part_errors(args, vorn, work, failures):
    from gi.repository import GdkPixbuf, Gio, GLib
    good = vorn.encode(figure(120, 90, 10), ((255, 250, 240), (20, 20, 90)))
    status, rows, partial = vorn.decode_damaged_rgb(good[:len(good) // 2])
    failures.check(status == VORN_E_DAMAGED and 0 < rows < 90,
                   f"the fixture cut in half decodes with {status} after "
                   f"{rows} rows; the test needs damage part way")
    damaged = vorn.strerror(VORN_E_DAMAGED)
    cases = [
        # name, file, what the message must say
        ("cut in half", good[:len(good) // 2],
         f"{damaged} at row {rows} of 90"),
        ("cut in the header", good[:20], "file ends inside its header"),
        ("cut in the long header", long_header(good)[:36],
         "file ends inside its header"),
        ("forged 100000 x 100000", forged_header(100000, 100000),
         "image over the size limit"),
        ("forged 2^31 x 1", forged_header(1 << 31, 1), "VORN image: "),
        ("forged 40000 x 25000, noise", forged_header(40000, 25000),
         damaged),
        ("no pixels", vorn.encode(make_image(0, 5, lambda x, y: False)),
         "nothing to show"),
    ]
    for name, data, message in cases:
        path = write(work, name.replace(" ", "-"), data)
        loads = [
            ("new_from_file_at_size",
             lambda: GdkPixbuf.Pixbuf.new_from_file_at_size(path, 128, 128)),
            ("new_from_stream_at_scale",
             lambda: GdkPixbuf.Pixbuf.new_from_stream_at_scale(
                 Gio.MemoryInputStream.new_from_bytes(GLib.Bytes.new(data)),
                 128, 128, True, None)),
        ]
        if not name.startswith("forged 40000"):  # 3 GB at full size
            loads += [
                ("new_from_file",
                 lambda: GdkPixbuf.Pixbuf.new_from_file(path)),
                ("new_from_stream", lambda: GdkPixbuf.Pixbuf.new_from_stream(
                    Gio.MemoryInputStream.new_from_bytes(
                        GLib.Bytes.new(data)), None)),
            ]
        for how, load in loads:
            error = load_error(load)
            failures.check(error is not None and message in error.message,
                           f"{name}, {how}: "
                           + (error.message if error else "no error")
                           + f" (expected {message!r})")
        out = path + ".png"
        run = subprocess.run(["gdk-pixbuf-thumbnailer", "-s", "128", path,
                              out], capture_output=True, text=True)
        failures.check(run.returncode > 0 and not os.path.exists(out),
                       f"{name}, gdk-pixbuf-thumbnailer: exit "
                       f"{run.returncode}, output "
                       f"{'written' if os.path.exists(out) else 'none'}")

    # A file that is not VORN, handed to the module by name.
    loader = GdkPixbuf.PixbufLoader.new_with_type("vorn")
    error = load_error(lambda: (loader.write(b"P4\n8 1\n\x00" * 8),
                                loader.close()))
    failures.check(error is not None and "not a VORN file" in error.message,
                   f"not VORN: {error.message if error else 'no error'}")

    # Damage: the rows before it are in the loader's pixbuf, the rest
    # value 0, as libvorn gives them.
    loader = GdkPixbuf.PixbufLoader.new_with_type("vorn")
    error = load_error(lambda: (loader.write(good[:len(good) // 2]),
                                loader.close()))
    pixbuf = loader.get_pixbuf()
    failures.check(error is not None and pixbuf is not None and
                   pixbuf_rgb(pixbuf) == partial,
                   "damaged: the loader's pixbuf is not the rows before "
                   "the damage")


def part_install(args, vorn, work, failures):
    prefix = os.path.join(work, "prefix")
    run = subprocess.run([args.cmake, "--install", args.build, "--prefix",
                          prefix], capture_output=True, text=True)
    if not failures.check(run.returncode == 0,
                          "cmake --install failed: " + run.stderr):
        return
    module = os.path.join(prefix, args.module_dir,
                          os.path.basename(args.module))
    for path, source in [
            (module, None),
            (os.path.join(prefix, "share", "mime", "packages", "vorn.xml"),
             os.path.join("integrations", "mime", "vorn.xml")),
            (os.path.join(prefix, "share", "thumbnailers",
                          "vorn.thumbnailer"),
             os.path.join("integrations", "thumbnailer",
                          "vorn.thumbnailer"))]:
        if not failures.check(os.path.isfile(path),
                              f"not installed: {os.path.relpath(path, prefix)}"):
            continue
        if source is not None:
            with open(path, "rb") as a, \
                    open(os.path.join(args.source, source), "rb") as b:
                failures.check(a.read() == b.read(),
                               f"{os.path.relpath(path, prefix)} is not "
                               f"{source}")
    if os.path.isfile(module):
        # The installed module finds the installed libvorn by itself.
        env = dict(os.environ)
        env.pop("LD_LIBRARY_PATH", None)
        run = subprocess.run([args.query_loaders, module], env=env,
                             capture_output=True, text=True)
        failures.check('"image/x-vorn"' in run.stdout,
                       "the installed module does not load: "
                       + run.stdout + run.stderr)


PARTS = {
    "thumbnailer": part_thumbnailer,
    "pixels": part_pixels,
    "errors": part_errors,
    "install": part_install,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("part", choices=sorted(PARTS))
    for option in ("module", "libvorn", "query-loaders", "source", "build",
                   "module-dir", "cmake"):
        parser.add_argument("--" + option, required=True)
    args = parser.parse_args()

    for tool in ("update-mime-database", "gdk-pixbuf-thumbnailer",
                 args.query_loaders):
        if shutil.which(tool) is None:
            print(f"skipped: {tool} is not installed")
            return SKIP
    try:
        import gi
        gi.require_version("GdkPixbuf", "2.0")
    except (ImportError, ValueError) as e:
        print(f"skipped: no GdkPixbuf for Python ({e})")
        return SKIP

    vorn = Libvorn(args.libvorn)
    failures = Failures()
    with tempfile.TemporaryDirectory(prefix="vorn-gdk-") as work:
        prepare_hosts(args, work)  # before GdkPixbuf reads its cache
        PARTS[args.part](args, vorn, work, failures)
    if failures.count:
        print(f"{failures.count} failed")
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
