// pbm.js - reading a PBM image (binary P4 or plain P1) into packed rows,
// the layout the codec encodes from: (width + 7) / 8 bytes a row, the
// leftmost pixel in the top bit, 1 for black.

// Skips whitespace and '#' comments from `pos`; returns the new position.
function pbmSkip(bytes, pos) {
  while (pos < bytes.length) {
    const c = bytes[pos];
    if (c === 0x23) {
      while (pos < bytes.length && bytes[pos] !== 0x0a && bytes[pos] !== 0x0d) pos++;
    } else if (c === 0x20 || (c >= 0x09 && c <= 0x0d)) {
      pos++;
    } else {
      break;
    }
  }
  return pos;
}

// A decimal header field at `pos`: {value, pos}, or throws.
function pbmNumber(bytes, pos, what) {
  pos = pbmSkip(bytes, pos);
  let value = 0;
  const start = pos;
  while (pos < bytes.length && bytes[pos] >= 0x30 && bytes[pos] <= 0x39) {
    value = value * 10 + (bytes[pos] - 0x30);
    if (value > 0xffffffff) throw new Error("PBM " + what + " is too large");
    pos++;
  }
  if (pos === start) throw new Error("PBM header lacks its " + what);
  return { value, pos };
}

// True when `bytes` start like a PBM ("P1" or "P4").
function isPbm(bytes) {
  return bytes.length >= 2 && bytes[0] === 0x50 && (bytes[1] === 0x31 || bytes[1] === 0x34);
}

// The first image of a PBM: {width, height, stride, packed}. Throws an
// Error naming what is wrong with a file that is not a whole PBM image.
function parsePbm(bytes) {
  if (!isPbm(bytes)) throw new Error("not a PBM image (P1 or P4)");
  const binary = bytes[1] === 0x34;
  const w = pbmNumber(bytes, 2, "width");
  const h = pbmNumber(bytes, w.pos, "height");
  const width = w.value;
  const height = h.value;
  if (width === 0 || height === 0) throw new Error("PBM image has no pixels");
  if (width * height > 1e9) throw new Error("PBM image of over 10^9 pixels");
  const stride = (width + 7) >> 3;
  const packed = new Uint8Array(stride * height);
  let pos = h.pos;
  if (binary) {
    // One whitespace byte ends the header, then the rows.
    if (pos >= bytes.length || !(bytes[pos] === 0x20 || (bytes[pos] >= 0x09 && bytes[pos] <= 0x0d))) {
      throw new Error("PBM header does not end with whitespace");
    }
    pos++;
    if (bytes.length - pos < packed.length) throw new Error("PBM image is cut short");
    packed.set(bytes.subarray(pos, pos + packed.length));
    // The spare bits after the last pixel of a row carry no pixels.
    const spare = stride * 8 - width;
    if (spare > 0) {
      const mask = (0xff << spare) & 0xff;
      for (let y = 0; y < height; y++) packed[y * stride + stride - 1] &= mask;
    }
  } else {
    for (let y = 0; y < height; y++) {
      for (let x = 0; x < width; x++) {
        pos = pbmSkip(bytes, pos);
        if (pos >= bytes.length) throw new Error("PBM image is cut short");
        const c = bytes[pos++];
        if (c === 0x31) packed[y * stride + (x >> 3)] |= 0x80 >> (x & 7);
        else if (c !== 0x30) throw new Error("plain PBM pixel is neither 0 nor 1");
      }
    }
  }
  return { width, height, stride, packed };
}
