"""The VORN format for Pillow, registered when the vorn package is imported.

Image.open reads only the header (by its magic, whatever the file's name):
mode "1" for a file whose palette is white and black (either way round),
else mode "P" with its two colours; info["dpi"] (when the file has one)
and info["orientation"] (1 or 4: rows come top row first either way).
load() decodes. Damaged data raises vorn.DamagedDataError (an OSError), or
with ImageFile.LOAD_TRUNCATED_IMAGES keeps the rows before the damage, the
rest value 0. Pillow's Image.MAX_IMAGE_PIXELS check applies at open, in
place of libvorn's pixel limit. Image.save writes mode "1" images, and mode
"P" ones whose pixels use only palette entries 0 and 1, with dpi= (default
300) and orientation= (1 or 4) honoured.
"""

import numpy as np
from PIL import Image, ImageFile, ImagePalette

from . import _library as _c
from . import image_info
from ._decoder import Decoder
from .writing import encode

FORMAT = "VORN"
MIME = "image/x-vorn"
EXTENSION = ".vorn"
_MAGICS = (b"QVRI", b"QVRi")
_WHITE = (255, 255, 255)
_BLACK = (0, 0, 0)


def _accept(prefix):
    return prefix[:4] in _MAGICS


def _rawmode_and_mode(palette):
    if palette == (_WHITE, _BLACK):
        return "1;I", "1"  # a set bit (value 1) is black
    if palette == (_BLACK, _WHITE):
        return "1", "1"
    return "P;1", "P"


def _set_mode(image, mode):
    # Pillow 9 takes the attribute; later releases keep it in _mode.
    if isinstance(getattr(type(image), "mode", None), property):
        image._mode = mode
    else:
        image.mode = mode


class VornImageFile(ImageFile.ImageFile):
    """A VORN file opened by Image.open."""

    format = FORMAT
    format_description = "VORN bilevel image"

    def _open(self):
        head = self.fp.read(_c.PROBE_BYTES)
        status, found = image_info.probe(head)
        if status != _c.SUCCESS:
            raise SyntaxError(f"not a VORN file: {_c.strerror(status)}")
        self._size = found.size
        rawmode, mode = _rawmode_and_mode(found.palette)
        _set_mode(self, mode)
        if mode == "P":
            self.palette = ImagePalette.raw("RGB", bytes(found.palette[0] + found.palette[1]))
        if found.dpi[0] and found.dpi[1]:
            self.info["dpi"] = found.dpi
        self.info["orientation"] = found.orientation
        self.vorn_info = found
        self.tile = [("vorn", (0, 0) + found.size, 0, (rawmode,))]

    def verify(self):
        """Decodes every row, without keeping them, to check the data: raises
        vorn.DamagedDataError when it is damaged. As for Pillow's own
        formats, call it right after open; the file is closed after it."""
        if self.fp is None:
            raise RuntimeError("verify must be called directly after open")
        self.fp.seek(0)
        with Decoder(self.fp.read(), max_pixels=None, top_down=False) as decoder:
            decoder.read_info()
            width = self.size[0]
            block = np.empty((max(1, (1 << 20) // max(1, width)), (width + 7) // 8), np.uint8)
            while True:
                status, _ = decoder.handle.decode_rows(_c.FORMAT_PACKED, block)
                if status != _c.SUCCESS:
                    break
            if status != _c.END:
                decoder.check(status, row=decoder.rows_decoded(), info=self.vorn_info)
        super().verify()


class VornDecoder(ImageFile.PyDecoder):
    """Decodes a whole VORN stream into the image, top row first."""

    _pulls_fd = True

    def decode(self, buffer):
        """Reads the file to its end and sets the image from it."""
        with Decoder(self.fd.read(), max_pixels=None, top_down=True) as decoder:
            found = decoder.read_info()
            status, packed = decoder.handle.decode_image(_c.FORMAT_PACKED, False)
            if status != _c.SUCCESS and not (
                status == _c.E_DAMAGED and ImageFile.LOAD_TRUNCATED_IMAGES
            ):
                decoder.check(status, row=decoder.rows_decoded(), info=found)
        self.set_as_raw(packed.tobytes(), self.args[0])
        return -1, 0


def _bilevel_bytes(im):
    """(packed or index rows, pixel format, palette) of a mode "1" image or
    a mode "P" one using only entries 0 and 1; None for anything else."""
    if im.mode == "1":
        return im.tobytes("raw", "1;I"), _c.FORMAT_PACKED, None
    if im.mode == "P" and im.getextrema()[1] <= 1:
        colours = list(im.getpalette("RGB") or []) + [0] * 6
        palette = (tuple(colours[0:3]), tuple(colours[3:6]))
        return im.tobytes(), _c.FORMAT_INDEX8, palette
    return None


def _save(im, fp, filename):
    width, height = im.size
    found = _bilevel_bytes(im)
    if found is None:
        raise OSError(
            f"cannot write mode {im.mode} as VORN: it holds bilevel images only; "
            'convert it to mode "1" first: im.convert("1") dithers, '
            'im.convert("L").point(lambda v: 255 if v >= 128 else 0, "1") thresholds at 128'
        )
    data, pixel_format, palette = found
    row_bytes = width if pixel_format == _c.FORMAT_INDEX8 else (width + 7) // 8
    pixels = np.frombuffer(data, dtype=np.uint8).reshape(height, row_bytes)
    info = im.encoderinfo
    out = encode(
        pixels,
        0,
        dpi=info.get("dpi", (300, 300)),
        orientation=info.get("orientation", _c.TOP_DOWN),
        palette=palette,
        top_down=True,
        pixel_format=pixel_format,
        width=width,
    )
    fp.write(out)


def register():
    """Registers the format with Pillow (done when vorn is imported)."""
    Image.register_open(FORMAT, VornImageFile, _accept)
    Image.register_save(FORMAT, _save)
    Image.register_extension(FORMAT, EXTENSION)
    Image.register_mime(FORMAT, MIME)
    Image.register_decoder("vorn", VornDecoder)
