// converter.js - a PNG or PBM image made into a VORN file's input: PBM
// rows packed as they are; a PNG decoded by the browser into RGBA, which
// the codec thresholds (luminance, alpha over white). An image whose
// pixels are all opaque black or white is bilevel: the threshold then
// makes no difference and is not offered.

function isPng(bytes) {
  const magic = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
  return bytes.length >= 8 && magic.every((b, i) => bytes[i] === b);
}

function rgbaIsBilevel(data) {
  for (let i = 0; i < data.length; i += 4) {
    const r = data[i];
    if (data[i + 3] !== 255 || (r !== 0 && r !== 255) || data[i + 1] !== r || data[i + 2] !== r) return false;
  }
  return true;
}

// The image in `bytes` (PBM or PNG): {kind, width, height, format, data,
// stride, bilevel}. Throws an Error saying what is wrong.
async function readConvertSource(bytes) {
  if (isPbm(bytes)) {
    const pbm = parsePbm(bytes);
    return {
      kind: bytes[1] === 0x34 ? "PBM (P4)" : "PBM (P1)",
      width: pbm.width, height: pbm.height,
      format: "packed", data: pbm.packed, stride: pbm.stride, bilevel: true,
    };
  }
  if (isPng(bytes)) {
    let bitmap;
    try {
      bitmap = await createImageBitmap(new Blob([bytes], { type: "image/png" }),
        { colorSpaceConversion: "none", premultiplyAlpha: "none" });
    } catch (error) {
      throw new Error("the browser cannot read this PNG");
    }
    const canvas = document.createElement("canvas");
    canvas.width = bitmap.width;
    canvas.height = bitmap.height;
    const context = canvas.getContext("2d", { willReadFrequently: true });
    context.drawImage(bitmap, 0, 0);
    bitmap.close();
    const pixels = context.getImageData(0, 0, canvas.width, canvas.height).data;
    return {
      kind: "PNG",
      width: canvas.width, height: canvas.height,
      format: "rgba", data: new Uint8Array(pixels.buffer), stride: canvas.width * 4,
      bilevel: rgbaIsBilevel(pixels),
    };
  }
  throw new Error("not a PNG or PBM image");
}

// The codec's encode request for `source` at `dpi` and `threshold`.
function encodeRequest(source, dpi, threshold) {
  return {
    width: source.width, height: source.height,
    data: source.data.slice(), format: source.format, stride: source.stride,
    threshold: source.bilevel ? 128 : threshold,
    dpiX: dpi, dpiY: dpi,
  };
}
