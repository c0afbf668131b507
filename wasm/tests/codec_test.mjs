// codec_test.mjs - vorn.mjs against the native vorn of the same build: on
// a table of files vorn encode made, decode gives the pixels vorn decode
// writes, probe the fields vorn info --json gives, and encode the same
// bytes as vorn encode.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import zlib from "node:zlib";

import {
  bitAt, flipRows, importModule, makeImage, readPbm, rowBytes, sourceDir,
  temporaryFolder, vornOk, writePalettePng, writePbm, writeRgbaPng,
} from "./support.mjs";

const { load } = await importModule();
const codec = await load();
const dir = temporaryFolder();

const samplePage = () => {
  const bytes = zlib.gunzipSync(readFileSync(path.join(sourceDir, "samples/page.pbm.gz")));
  const file = path.join(dir, "page.pbm");
  writePbm(file, readPbmBytes(bytes));
  return readPbm(file);
};

function readPbmBytes(bytes) {
  const m = /^P4\s+(\d+)\s+(\d+)\s/.exec(bytes.subarray(0, 64).toString("latin1"));
  return { width: Number(m[1]), height: Number(m[2]),
           data: new Uint8Array(bytes.subarray(m[0].length)) };
}

// Each case: an image vorn encode turns into a file (with its options),
// or a bundled sample file.
const cases = [
  { name: "width 1", image: makeImage(1, 5, 1) },
  { name: "width 7", image: makeImage(7, 9, 2) },
  { name: "width 13, 200 x 100 dpi", image: makeImage(13, 31, 3), dpi: [200, 100] },
  { name: "width 1729", image: makeImage(1729, 120, 4) },
  { name: "bottom-up", image: makeImage(1729, 80, 5), orientation: 4 },
  { name: "long header (70000 rows)", image: makeImage(3, 70000, 6) },
  { name: "wide page (10000 px), 600 dpi", image: makeImage(10000, 300, 7), dpi: [600, 600] },
  { name: "palette, light first", image: makeImage(100, 40, 8),
    palette: [[250, 240, 200], [20, 40, 120]] },
  { name: "palette, dark first", image: makeImage(61, 17, 9),
    palette: [[0, 0, 64], [255, 255, 0]] },
  { name: "sample page (300 dpi)", image: samplePage() },
  { name: "sample short-header.vorn", sample: "short-header.vorn" },
  { name: "sample long-header.vorn", sample: "long-header.vorn" },
];

for (const [i, c] of cases.entries()) {
  if (c.sample) {
    c.file = path.join(sourceDir, "samples", c.sample);
    continue;
  }
  c.file = path.join(dir, `case-${i}.vorn`);
  const args = ["encode", "-q"];
  if (c.dpi) args.push("--dpi", `${c.dpi[0]}x${c.dpi[1]}`);
  if (c.orientation) args.push("--orientation", String(c.orientation));
  let input;
  if (c.palette) {
    input = path.join(dir, `case-${i}.png`);
    writePalettePng(input, c.image, c.palette);
    if (!c.dpi) args.push("--dpi", "300");
  } else {
    input = path.join(dir, `case-${i}.pbm`);
    writePbm(input, c.image);
  }
  vornOk(...args, input, c.file);
  c.bytes = new Uint8Array(readFileSync(c.file));
}

// What the native vorn makes of a file: its info, and its rows as a PBM
// (upright, or as stored).
function native(c, storedOrder) {
  const info = JSON.parse(vornOk("info", "--json", c.file));
  const out = path.join(dir, `native-${cases.indexOf(c)}-${storedOrder ? "s" : "u"}.pbm`);
  vornOk("decode", "-q", ...(storedOrder ? ["--stored-order"] : []), c.file, out);
  return { info, pbm: readPbm(out) };
}

const hex = (rgb) => "#" + rgb.map((v) => v.toString(16).padStart(2, "0")).join("");
const luma = (rgb) => 299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2];

for (const c of cases) {
  test(`${c.name}: probe and decode give vorn info's fields`, () => {
    const bytes = c.bytes || new Uint8Array(readFileSync(c.file));
    const { info } = native(c, false);
    const probed = codec.probe(bytes);
    assert.deepEqual(probed, {
      width: info.width, height: info.height,
      dpiX: info.xResolution, dpiY: info.yResolution,
      orientation: info.orientation,
      palette: probed.palette, headerKind: info.header,
      headerBytes: info.header === "long" ? 44 : 28,
    });
    assert.deepEqual(probed.palette.map(hex), info.palette);
    assert.deepEqual(codec.probe(bytes.subarray(0, 44)), probed);
    const decoded = codec.decode(bytes, { format: "packed" });
    for (const key of ["width", "height", "dpiX", "dpiY", "orientation", "palette", "headerKind"]) {
      assert.deepEqual(decoded[key], probed[key], key);
    }
    assert.equal(decoded.rowsDecoded, info.height);
  });

  for (const topDown of [true, false]) {
    test(`${c.name}: decode ${topDown ? "top-down" : "stored order"} gives vorn decode's pixels`, () => {
      const bytes = c.bytes || new Uint8Array(readFileSync(c.file));
      const { pbm } = native(c, !topDown);
      const packed = codec.decode(bytes, { format: "packed", topDown });
      const { width, height, palette } = packed;
      assert.equal(packed.stride, rowBytes(width));
      assert.ok(packed.pixels instanceof Uint8Array);
      // vorn decode writes black where the darker palette entry is.
      const black = luma(palette[1]) <= luma(palette[0]) ? 1 : 0;
      const spare = width % 8 === 0 ? 0xff : (0xff << (8 - (width % 8))) & 0xff;
      const expected = pbm.data.map((b, i) =>
        (black === 1 ? b : ~b & 0xff) & ((i + 1) % packed.stride === 0 ? spare : 0xff));
      assert.deepEqual(packed.pixels, expected);

      const index8 = codec.decode(bytes, { format: "index8", topDown });
      const rgba = codec.decode(bytes, { format: "rgba", topDown });
      assert.equal(index8.stride, width);
      assert.equal(rgba.stride, 4 * width);
      assert.ok(rgba.pixels instanceof Uint8ClampedArray);
      const image = { width, height, data: packed.pixels };
      for (let y = 0; y < height; ++y) {
        for (let x = 0; x < width; ++x) {
          const v = bitAt(image, x, y);
          const at = y * width + x;
          if (index8.pixels[at] !== v ||
              rgba.pixels[4 * at] !== palette[v][0] ||
              rgba.pixels[4 * at + 1] !== palette[v][1] ||
              rgba.pixels[4 * at + 2] !== palette[v][2] ||
              rgba.pixels[4 * at + 3] !== 255) {
            assert.fail(`pixel (${x}, ${y}): index8 ${index8.pixels[at]}, ` +
                        `rgba ${rgba.pixels.subarray(4 * at, 4 * at + 4)}, value ${v}`);
          }
        }
      }
    });
  }

  test(`${c.name}: encode gives vorn encode's bytes`, () => {
    const bytes = c.bytes || new Uint8Array(readFileSync(c.file));
    const decoded = codec.decode(bytes, { format: "packed" });
    const settings = {
      width: decoded.width, height: decoded.height,
      dpiX: decoded.dpiX, dpiY: decoded.dpiY,
      orientation: decoded.orientation, palette: decoded.palette,
    };
    // The picture, top row first, as decode gives it, in each format.
    for (const format of ["packed", "index8", "rgba"]) {
      const { pixels } = codec.decode(bytes, { format });
      const data = format === "rgba" ? rgbaAsGrey(pixels, decoded.palette) : pixels;
      assert.deepEqual(codec.encode({ ...settings, format, data }), bytes, format);
    }
    if (c.image) {
      // The image vorn encode was given, in the order the file stores it.
      const stored = { ...settings, format: "packed", data: c.image.data };
      if (c.orientation === 4) {
        assert.deepEqual(codec.encode({ ...stored, topDown: false }), bytes);
        assert.deepEqual(codec.encode({ ...stored, data: flipRows(c.image).data }), bytes);
      } else {
        assert.deepEqual(codec.encode(stored), bytes);
      }
      // Rows wider than the image: the stride says where each starts.
      const stride = rowBytes(c.image.width) + 3;
      const padded = new Uint8Array(stride * c.image.height).fill(0x5a);
      for (let y = 0; y < c.image.height; ++y) {
        padded.set(c.image.data.subarray(y * (stride - 3), (y + 1) * (stride - 3)), y * stride);
      }
      assert.deepEqual(codec.encode({ ...stored, data: padded, stride, topDown: c.orientation !== 4 }),
                       bytes, "stride");
    }
  });
}

// RGBA of the pixel values (value 1 black, value 0 white), for an encode
// by threshold of any palette's pixels.
function rgbaAsGrey(rgba, palette) {
  const out = new Uint8ClampedArray(rgba.length);
  for (let i = 0; i < rgba.length; i += 4) {
    const v = rgba[i] === palette[1][0] && rgba[i + 1] === palette[1][1] &&
              rgba[i + 2] === palette[1][2] ? 1 : 0;
    out.fill(v ? 0 : 255, i, i + 3);
    out[i + 3] = 255;
  }
  return out;
}

test("encode of RGBA by threshold, over white by alpha, gives vorn encode --threshold's bytes", () => {
  const width = 37, height = 23;
  const rgba = new Uint8Array(4 * width * height);
  let state = 7;
  for (let i = 0; i < rgba.length; ++i) {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    rgba[i] = state >>> 24;
  }
  // Some pixels opaque and some clear, the rest in between.
  for (let p = 0; p < width * height; p += 5) rgba[4 * p + 3] = p % 2 ? 255 : 0;
  const png = path.join(dir, "rgba.png");
  writeRgbaPng(png, width, height, rgba);
  for (const threshold of [0, 100, 128, 255]) {
    const file = path.join(dir, `rgba-${threshold}.vorn`);
    vornOk("encode", "-q", "--dpi", "300", "--threshold", String(threshold), png, file);
    const made = codec.encode({ width, height, data: rgba, threshold });
    assert.deepEqual(made, new Uint8Array(readFileSync(file)), `threshold ${threshold}`);
  }
  // The default threshold is 128; padding after each row is skipped.
  const stride = 4 * width + 8;
  const padded = new Uint8Array(stride * height);
  for (let y = 0; y < height; ++y) {
    padded.set(rgba.subarray(y * 4 * width, (y + 1) * 4 * width), y * stride);
  }
  assert.deepEqual(codec.encode({ width, height, data: padded, stride }),
                   new Uint8Array(readFileSync(path.join(dir, "rgba-128.vorn"))));
});

test("version is libvorn's", () => {
  assert.equal(codec.version, "0.1.0");
});

test("images without pixels: encode makes the file, decode gives its size and no pixels", () => {
  for (const [width, height] of [[0, 0], [5, 0], [0, 3]]) {
    for (const format of ["packed", "index8", "rgba"]) {
      const file = codec.encode({ width, height, format, data: new Uint8Array(0) });
      assert.equal(file.length, codec.probe(file).headerBytes + 3);
      const image = codec.decode(file, { format });
      assert.deepEqual([image.width, image.height, image.pixels.length, image.rowsDecoded],
                       [width, height, 0, height]);
    }
  }
});
