// api.js - the codec's JavaScript API (wasm/README.md): load() gives an
// object with probe, decode and encode over libvorn's C functions in the
// WebAssembly module, and every failure is a VornError.
//
// Each call copies its input into the module's heap once, runs libvorn on
// it, copies the result out into a typed array of its own and frees every
// block it made, whatever happens, so the heap serves any number of calls.
// The heap may grow (ALLOW_MEMORY_GROWTH): its views are taken afresh from
// the module after every call that may allocate.
//
// Appended by emcc after the module's factory, createVornModule, and after
// status_names.js (vornStatusNames: status number to name, from vorn.h).

const VORN_SUCCESS = 0;
const VORN_E_ARGUMENT = -1;
const VORN_E_MEMORY = -2;
const VORN_E_DAMAGED = -5;
const VORN_E_BUFFER = -12;
const VORN_E_FORMAT = -13;
const VORN_BOTTOM_UP = 4;
const UINT32_MAX = 0xffffffff;

// libvorn's row formats by the API's names.
const vornFormats = { packed: 1, index8: 2, rgba: 6 };

// vorn_info in the heap (wasm/glue.cpp checks these offsets).
const infoLayout = {
  size: 36,
  width: 0,
  height: 4,
  xResolution: 8,
  yResolution: 12,
  orientation: 16,
  palette: 20,
  header: 28,
};

class VornError extends Error {
  constructor(status, message, image) {
    super(message);
    this.name = "VornError";
    this.code = vornStatusNames.get(status) || "VORN_E_UNKNOWN";
    this.status = status;
    if (image !== undefined) this.image = image;
  }
}

// The bytes of `value` (a Uint8Array, any other typed array or DataView,
// or an ArrayBuffer) as a Uint8Array over the same memory.
function bytesOf(value, what) {
  if (value instanceof Uint8Array) return value;
  if (ArrayBuffer.isView(value)) {
    return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  }
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  throw new VornError(VORN_E_ARGUMENT,
                      "invalid argument: " + what + " is not a Uint8Array");
}

// `value`, or `fallback` when it is undefined, checked to be a whole
// number from `low` to `high`.
function wholeNumber(value, fallback, low, high, what) {
  if (value === undefined) return fallback;
  if (typeof value !== "number" || !Number.isInteger(value) || value < low ||
      value > high) {
    throw new VornError(VORN_E_ARGUMENT, "invalid argument: " + what +
                                             " must be a whole number from " +
                                             low + " to " + high);
  }
  return value;
}

function formatOf(name) {
  const format = name === undefined ? "rgba" : name;
  if (!Object.prototype.hasOwnProperty.call(vornFormats, format)) {
    throw new VornError(VORN_E_FORMAT,
                        "row format not supported here: " + String(format) +
                            " (rgba, packed or index8)");
  }
  return format;
}

// Grey of a palette colour as `vorn decode` weighs it; the lighter entry
// is the one of the higher, entry 0 on a tie.
function lighterEntry(palette) {
  const luma = (c) => 299 * c[0] + 587 * c[1] + 114 * c[2];
  return luma(palette[1]) > luma(palette[0]) ? 1 : 0;
}

function wrapModule(mod) {
  const versionText = mod.UTF8ToString(mod._vorn_version_string());

  // A block of `size` bytes (at least 1) in the heap, or a VornError.
  function allocate(size) {
    const pointer = mod._malloc(Math.max(size, 1));
    if (pointer === 0) {
      throw new VornError(VORN_E_MEMORY, mod.UTF8ToString(mod._vorn_strerror(
                                             VORN_E_MEMORY)) +
                                             " (" + size + " bytes)");
    }
    return pointer;
  }

  function copyIn(bytes) {
    const pointer = allocate(bytes.length);
    mod.HEAPU8.set(bytes, pointer);
    return pointer;
  }

  function failure(status, context, image) {
    const text = mod.UTF8ToString(mod._vorn_strerror(status));
    return new VornError(status, context ? text + ": " + context : text,
                         image);
  }

  function check(status, context) {
    if (status < 0) throw failure(status, context);
    return status;
  }

  function readInfo(pointer) {
    const u32 = (offset) => mod.HEAPU32[(pointer + offset) >>> 2];
    const u8 = mod.HEAPU8;
    const p = pointer + infoLayout.palette;
    const header = u32(infoLayout.header);
    return {
      width: u32(infoLayout.width),
      height: u32(infoLayout.height),
      dpiX: u32(infoLayout.xResolution),
      dpiY: u32(infoLayout.yResolution),
      orientation: mod.HEAP32[(pointer + infoLayout.orientation) >>> 2],
      palette: [
        [u8[p], u8[p + 1], u8[p + 2]],
        [u8[p + 3], u8[p + 4], u8[p + 5]],
      ],
      headerKind: header === 44 ? "long" : "short",
      headerBytes: header,
    };
  }

  function probe(bytes) {
    const data = bytesOf(bytes, "bytes");
    const start = data.subarray(0, 64);
    const input = copyIn(start);
    let infoPointer = 0;
    try {
      infoPointer = allocate(infoLayout.size);
      check(mod._vorn_probe(input, start.length, infoPointer));
      return readInfo(infoPointer);
    } finally {
      mod._free(infoPointer);
      mod._free(input);
    }
  }

  // Paints packed rows [first, end) with pixel value `value` (the spare
  // bits after the last pixel stay 0).
  function paintRows(packed, width, stride, first, end, value) {
    if (first >= end) return;
    const rows = packed.subarray(first * stride, end * stride);
    rows.fill(value === 0 ? 0 : 0xff);
    const spare = width % 8;
    if (value !== 0 && spare !== 0) {
      const last = (0xff << (8 - spare)) & 0xff;
      for (let y = 0; y < end - first; ++y) rows[y * stride + stride - 1] = last;
    }
  }

  // Packed rows (`stride` bytes each) as one byte a pixel, its value,
  // into `out`, which is all 0.
  function expandIndex8(packed, width, height, stride, out) {
    const whole = width >>> 3;
    for (let y = 0; y < height; ++y) {
      let i = y * stride, o = y * width;
      for (let k = 0; k < whole; ++k, o += 8) {
        const b = packed[i++];
        if (b === 0) continue;  // `out` is new, all 0
        out[o] = b >>> 7;
        out[o + 1] = (b >>> 6) & 1;
        out[o + 2] = (b >>> 5) & 1;
        out[o + 3] = (b >>> 4) & 1;
        out[o + 4] = (b >>> 3) & 1;
        out[o + 5] = (b >>> 2) & 1;
        out[o + 6] = (b >>> 1) & 1;
        out[o + 7] = b & 1;
      }
      for (let x = whole * 8; x < width; ++x) {
        out[y * width + x] = (packed[y * stride + (x >>> 3)] >>> (7 - (x & 7))) & 1;
      }
    }
  }

  // The 8 pixels of each byte value as RGBA words, for the last palette.
  let rgbaTableKey = null, rgbaTableWords = null;
  function rgbaTable(c0, c1) {
    const key = c0 + "," + c1;
    if (key !== rgbaTableKey) {
      rgbaTableWords = new Int32Array(256 * 8);
      for (let b = 0; b < 256; ++b) {
        for (let j = 0; j < 8; ++j) {
          rgbaTableWords[b * 8 + j] = (b >>> (7 - j)) & 1 ? c1 : c0;
        }
      }
      rgbaTableKey = key;
    }
    return rgbaTableWords;
  }

  // Packed rows as RGBA, each pixel its palette colour and 255, written a
  // pixel at a time as one 32-bit word (in the byte order of the
  // platform's typed arrays): every pixel first in the colour of value 0,
  // then the bytes holding a value 1 from a table of their 8 pixels.
  function expandRgba(packed, width, height, stride, palette, out) {
    const little = new Uint8Array(new Uint32Array([0x01020304]).buffer)[0] === 4;
    const word = (c) => little ? (255 << 24) | (c[2] << 16) | (c[1] << 8) | c[0]
                               : (c[0] << 24) | (c[1] << 16) | (c[2] << 8) | 255;
    const c0 = word(palette[0]), c1 = word(palette[1]);
    const table = rgbaTable(c0, c1);
    const words = new Int32Array(out.buffer, out.byteOffset, width * height);
    words.fill(c0);
    const whole = width >>> 3;
    for (let y = 0; y < height; ++y) {
      let i = y * stride, o = y * width;
      for (let k = 0; k < whole; ++k, o += 8) {
        const b = packed[i++];
        if (b === 0) continue;
        const t = b << 3;
        words[o] = table[t];
        words[o + 1] = table[t + 1];
        words[o + 2] = table[t + 2];
        words[o + 3] = table[t + 3];
        words[o + 4] = table[t + 4];
        words[o + 5] = table[t + 5];
        words[o + 6] = table[t + 6];
        words[o + 7] = table[t + 7];
      }
      for (let x = whole * 8; x < width; ++x) {
        if ((packed[y * stride + (x >>> 3)] >>> (7 - (x & 7))) & 1) words[y * width + x] = c1;
      }
    }
  }

  function decode(bytes, options) {
    const o = options || {};
    const data = bytesOf(bytes, "bytes");
    const topDown = o.topDown === undefined ? true : Boolean(o.topDown);
    const format = formatOf(o.format);
    const maxWidth = wholeNumber(o.maxWidth, 0, 0, UINT32_MAX, "maxWidth");
    const maxHeight = wholeNumber(o.maxHeight, 0, 0, UINT32_MAX, "maxHeight");
    let maxPixels = o.maxPixels === undefined ? 1e9 : o.maxPixels;
    if (maxPixels !== Infinity) {
      maxPixels = wholeNumber(maxPixels, 1e9, 0, Number.MAX_SAFE_INTEGER,
                              "maxPixels");
    }

    let dec = 0, input = 0, infoPointer = 0, sizes = 0, pixelsPointer = 0;
    try {
      dec = mod._vorn_decoder_new(0);
      if (dec === 0) throw failure(VORN_E_MEMORY);
      input = copyIn(data);
      infoPointer = allocate(infoLayout.size);
      sizes = allocate(8);
      check(mod._vorn_decoder_set_buffer(dec, input, data.length));
      // The 64-bit pixel limit goes as its low and high 32 bits.
      const pixelsLow = maxPixels === Infinity ? UINT32_MAX : maxPixels % 4294967296;
      const pixelsHigh = maxPixels === Infinity ? UINT32_MAX
                                                : Math.floor(maxPixels / 4294967296);
      check(mod._vorn_decoder_set_limits(
          dec, maxWidth === 0 ? UINT32_MAX : maxWidth,
          maxHeight === 0 ? UINT32_MAX : maxHeight, pixelsLow, pixelsHigh));
      check(mod._vorn_decoder_set_top_down(dec, topDown ? 1 : 0));
      check(mod._vorn_decoder_read_info(dec, infoPointer));
      const info = readInfo(infoPointer);
      // The rows are decoded packed, into the heap, and laid out in the
      // format asked for straight into the result: the heap holds an
      // eighth of a byte a pixel, whatever the format.
      check(mod._vorn_image_size(infoPointer, vornFormats.packed, sizes,
                                 sizes + 4));
      const packedStride = mod.HEAPU32[sizes >>> 2];
      const packedSize = mod.HEAPU32[(sizes + 4) >>> 2];
      const stride = format === "rgba" ? 4 * info.width
                     : format === "index8" ? info.width : packedStride;
      const size = stride * info.height;
      pixelsPointer = allocate(packedSize);
      const status = mod._vorn_decode_image(dec, vornFormats.packed,
                                            pixelsPointer, packedSize, 0);
      const rowsDecoded = mod._vorn_decoder_rows_decoded(dec) >>> 0;
      const packed = mod.HEAPU8.subarray(pixelsPointer,
                                         pixelsPointer + packedSize);
      if (status === VORN_E_DAMAGED) {
        // The rows not decoded take the lighter colour, where the stored
        // rows after the damage stand in the picture.
        const missing = info.height - rowsDecoded;
        const flipped = topDown && info.orientation === VORN_BOTTOM_UP;
        paintRows(packed, info.width, packedStride, flipped ? 0 : rowsDecoded,
                  flipped ? missing : info.height, lighterEntry(info.palette));
      }
      let pixels;
      try {
        pixels = format === "rgba" ? new Uint8ClampedArray(size)
                                   : new Uint8Array(size);
      } catch (error) {
        throw failure(VORN_E_MEMORY, size + " bytes of pixels");
      }
      if (format === "rgba") {
        expandRgba(packed, info.width, info.height, packedStride,
                   info.palette, pixels);
      } else if (format === "index8") {
        expandIndex8(packed, info.width, info.height, packedStride, pixels);
      } else {
        pixels.set(packed);
      }
      const image = {
        width: info.width,
        height: info.height,
        dpiX: info.dpiX,
        dpiY: info.dpiY,
        orientation: info.orientation,
        palette: info.palette,
        headerKind: info.headerKind,
        format: format,
        stride: stride,
        pixels: pixels,
        rowsDecoded: rowsDecoded,
      };
      if (status === VORN_SUCCESS) return image;
      if (status === VORN_E_DAMAGED) {
        throw failure(status, rowsDecoded + " of " + info.height +
                                  " rows decoded", image);
      }
      throw failure(status, "after " + rowsDecoded + " of " + info.height +
                                " rows");
    } finally {
      mod._free(pixelsPointer);
      mod._free(sizes);
      mod._free(infoPointer);
      mod._free(input);
      mod._vorn_decoder_free(dec);
    }
  }

  function paletteOf(palette) {
    if (palette === undefined) return [[255, 255, 255], [0, 0, 0]];
    const bad = () => new VornError(
        VORN_E_ARGUMENT,
        "invalid argument: palette must be two [r, g, b] of 0 to 255");
    if (!Array.isArray(palette) || palette.length !== 2) throw bad();
    for (const c of palette) {
      if (!Array.isArray(c) && !ArrayBuffer.isView(c)) throw bad();
      if (c.length !== 3) throw bad();
      for (const v of c) {
        if (!Number.isInteger(v) || v < 0 || v > 255) throw bad();
      }
    }
    return palette;
  }

  // The packed rows (top row first) of an RGBA image: each pixel laid
  // over white by its alpha, value 1 (black) when its luminance is
  // `threshold` or less, as `vorn encode --threshold` does. `out` is zero.
  function packRgba(rgba, width, height, stride, threshold, out) {
    const outStride = (width + 7) >>> 3;
    for (let y = 0; y < height; ++y) {
      let p = y * stride;
      const row = y * outStride;
      for (let x = 0; x < width; ++x, p += 4) {
        const a = rgba[p + 3], under = 255 * (255 - a);
        const r = Math.floor((rgba[p] * a + under + 127) / 255);
        const g = Math.floor((rgba[p + 1] * a + under + 127) / 255);
        const b = Math.floor((rgba[p + 2] * a + under + 127) / 255);
        const luma = Math.floor((299 * r + 587 * g + 114 * b + 500) / 1000);
        if (luma <= threshold) out[row + (x >>> 3)] |= 0x80 >>> (x & 7);
      }
    }
  }

  function encode(image) {
    if (image === null || typeof image !== "object") {
      throw new VornError(VORN_E_ARGUMENT,
                          "invalid argument: encode takes an image object");
    }
    const width = wholeNumber(image.width, undefined, 0, UINT32_MAX, "width");
    const height = wholeNumber(image.height, undefined, 0, UINT32_MAX, "height");
    if (width === undefined || height === undefined) {
      throw new VornError(VORN_E_ARGUMENT,
                          "invalid argument: width and height are needed");
    }
    const data = bytesOf(image.data, "data");
    const format = formatOf(image.format);
    const threshold = wholeNumber(image.threshold, 128, 0, 255, "threshold");
    const dpiX = wholeNumber(image.dpiX, 300, 0, UINT32_MAX, "dpiX");
    const dpiY = wholeNumber(image.dpiY, dpiX, 0, UINT32_MAX, "dpiY");
    const orientation = wholeNumber(image.orientation, 1, 0, 0x7fffffff,
                                    "orientation");
    const palette = paletteOf(image.palette);
    const topDown = image.topDown === undefined ? true : Boolean(image.topDown);
    const rowBytes = format === "rgba" ? 4 * width
                     : format === "index8" ? width : Math.ceil(width / 8);
    const stride = wholeNumber(image.stride, rowBytes, 0, UINT32_MAX, "stride");
    if (stride < rowBytes) {
      throw failure(VORN_E_BUFFER, "stride " + stride + " under the row's " +
                                       rowBytes + " bytes");
    }
    const needed = height === 0 ? 0 : (height - 1) * stride + rowBytes;
    if (data.length < needed) {
      throw failure(VORN_E_BUFFER, "data holds " + data.length +
                                       " bytes, the image needs " + needed);
    }

    let enc = 0, infoPointer = 0, pixelsPointer = 0, out = 0, outSize = 0;
    try {
      enc = mod._vorn_encoder_new(0);
      if (enc === 0) throw failure(VORN_E_MEMORY);
      infoPointer = allocate(infoLayout.size);
      mod._vorn_info_init(infoPointer, width, height);
      const u32 = mod.HEAPU32;
      u32[(infoPointer + infoLayout.xResolution) >>> 2] = dpiX;
      u32[(infoPointer + infoLayout.yResolution) >>> 2] = dpiY;
      mod.HEAP32[(infoPointer + infoLayout.orientation) >>> 2] = orientation;
      mod.HEAPU8.set(
          [...palette[0], ...palette[1]], infoPointer + infoLayout.palette);
      check(mod._vorn_encoder_set_buffer(enc));
      check(mod._vorn_encoder_set_info(enc, infoPointer));
      check(mod._vorn_encoder_set_top_down(enc, topDown ? 1 : 0));
      let rowFormat = vornFormats[format], size = needed, rowStride = stride;
      if (format === "rgba") {
        rowStride = (width + 7) >>> 3;
        size = rowStride * height;
        rowFormat = vornFormats.packed;
        pixelsPointer = allocate(size);
        const packed = mod.HEAPU8.subarray(pixelsPointer, pixelsPointer + size);
        packed.fill(0);
        packRgba(data, width, height, stride, threshold, packed);
      } else {
        pixelsPointer = copyIn(data.subarray(0, needed));
      }
      check(mod._vorn_encode_image(enc, rowFormat, pixelsPointer, size,
                                   rowStride));
      const taken = allocate(8);
      try {
        check(mod._vorn_encoder_take_buffer(enc, taken, taken + 4));
        out = mod.HEAPU32[taken >>> 2];
        outSize = mod.HEAPU32[(taken + 4) >>> 2];
      } finally {
        mod._free(taken);
      }
      return mod.HEAPU8.slice(out, out + outSize);
    } finally {
      mod._free(out);
      mod._free(pixelsPointer);
      mod._free(infoPointer);
      mod._vorn_encoder_free(enc);
    }
  }

  return {
    version: versionText,
    probe: probe,
    decode: decode,
    encode: encode,
    // The heap's size and the bytes malloc has handed out and not had back
    // (for tests and diagnostics).
    heapStats: () => ({
      heapBytes: mod.HEAP8.length,
      inUse: mod._vorn_wasm_heap_in_use() >>> 0,
    }),
  };
}

let vornLoading = null;

// The codec, ready: one WebAssembly instance, made by the first call.
function load() {
  if (vornLoading === null) {
    vornLoading = createVornModule({}).then(wrapModule);
    vornLoading.catch(() => {
      vornLoading = null;
    });
  }
  return vornLoading;
}
