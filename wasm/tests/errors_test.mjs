// errors_test.mjs - vorn.mjs's failures: each a VornError with libvorn's
// status name and number; damaged data with the rows before the damage
// and the rest in the lighter colour, as vorn decode --partial keeps them;
// limits; bad arguments.
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

import {
  importModule, makeImage, readPbm, rowBytes, temporaryFolder, vorn, vornOk,
  writePalettePng, writePbm,
} from "./support.mjs";

const { load, VornError } = await importModule();
const codec = await load();
const dir = temporaryFolder();

// A file vorn encode makes of `image` (PBM, or a palette PNG).
function encoded(name, image, options = {}) {
  const file = path.join(dir, `${name}.vorn`);
  let input = path.join(dir, `${name}.pbm`);
  if (options.palette) {
    input = path.join(dir, `${name}.png`);
    writePalettePng(input, image, options.palette);
  } else {
    writePbm(input, image);
  }
  vornOk("encode", "-q", "--dpi", "300", ...(options.args || []), input, file);
  return new Uint8Array(readFileSync(file));
}

function throwsVorn(call, code) {
  let caught = null;
  try {
    call();
  } catch (error) {
    caught = error;
  }
  assert.ok(caught instanceof VornError, `a VornError, got ${caught}`);
  assert.ok(caught instanceof Error);
  assert.equal(caught.name, "VornError");
  assert.equal(caught.code, code, caught.message);
  return caught;
}

const statusOf = {
  VORN_E_ARGUMENT: -1, VORN_E_NOT_VORN: -3, VORN_E_TRUNCATED: -4,
  VORN_E_DAMAGED: -5, VORN_E_LIMIT: -6, VORN_E_SIZE: -7, VORN_E_BUFFER: -12,
  VORN_E_FORMAT: -13,
};

const page = encoded("page", makeImage(1729, 150, 11));
const upward = encoded("upward", makeImage(1729, 150, 12), { args: ["--orientation", "4"] });
const darkFirst = encoded("dark", makeImage(333, 90, 13),
                          { palette: [[10, 0, 40], [240, 250, 255]] });

// Cut short at a third and two thirds of the coded data, and just after
// the header.
const damaged = [];
for (const [name, bytes] of [["page", page], ["upward", upward], ["dark", darkFirst]]) {
  for (const keep of [bytes.length / 3, (2 * bytes.length) / 3, 29]) {
    damaged.push({ name: `${name} cut to ${Math.floor(keep)} of ${bytes.length} bytes`,
                   bytes: bytes.subarray(0, Math.floor(keep)) });
  }
}

for (const [i, c] of damaged.entries()) {
  for (const topDown of [true, false]) {
    test(`${c.name}, ${topDown ? "top-down" : "stored order"}: VORN_E_DAMAGED with vorn decode --partial's rows`, () => {
      const file = path.join(dir, `damaged-${i}.vorn`);
      writeFileSync(file, c.bytes);
      const out = path.join(dir, `damaged-${i}-${topDown}.pbm`);
      const run = vorn("decode", "-q", "--partial", ...(topDown ? [] : ["--stored-order"]), file, out);
      assert.equal(run.status, 1, run.stderr);
      const m = /after (\d+) of (\d+) rows/.exec(run.stderr);
      assert.ok(m, run.stderr);
      const nativeRows = Number(m[1]);
      const pbm = readPbm(out);

      const error = throwsVorn(() => codec.decode(c.bytes, { format: "packed", topDown }),
                               "VORN_E_DAMAGED");
      assert.equal(error.status, statusOf.VORN_E_DAMAGED);
      assert.match(error.message, /^coded data/);
      const image = error.image;
      assert.equal(image.rowsDecoded, nativeRows);
      assert.ok(nativeRows < image.height);
      assert.equal(image.format, "packed");
      const luma = (rgb) => 299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2];
      const black = luma(image.palette[1]) <= luma(image.palette[0]) ? 1 : 0;
      const spare = (0xff << ((8 - (image.width % 8)) % 8)) & 0xff;
      const expected = pbm.data.map((b, at) =>
        (black === 1 ? b : ~b & 0xff) & ((at + 1) % image.stride === 0 ? spare : 0xff));
      assert.deepEqual(image.pixels, expected);

      // The same rows in RGBA: the missing ones in the lighter colour.
      const rgba = throwsVorn(() => codec.decode(c.bytes, { topDown }), "VORN_E_DAMAGED").image;
      assert.equal(rgba.rowsDecoded, nativeRows);
      const lighter = image.palette[1 - black];
      const flipped = topDown && image.orientation === 4;
      const missingRow = flipped ? 0 : image.height - 1;
      const at = missingRow * rgba.stride;
      assert.deepEqual([...rgba.pixels.subarray(at, at + 4)], [...lighter, 255]);
      const index8 = throwsVorn(() => codec.decode(c.bytes, { format: "index8", topDown }),
                                "VORN_E_DAMAGED").image;
      assert.equal(index8.pixels[missingRow * index8.stride + image.width - 1], 1 - black);
    });
  }
}

test("limits give VORN_E_LIMIT; an image at a limit decodes", () => {
  const width = 1729, height = 150;
  const over = [
    { maxPixels: width * height - 1 },
    { maxWidth: width - 1 },
    { maxHeight: height - 1 },
    { maxPixels: 0 },
  ];
  for (const limits of over) {
    const error = throwsVorn(() => codec.decode(page, limits), "VORN_E_LIMIT");
    assert.equal(error.status, statusOf.VORN_E_LIMIT);
    assert.equal(error.image, undefined);
  }
  const at = [
    { maxPixels: width * height, maxWidth: width, maxHeight: height },
    { maxPixels: Infinity },
    { maxPixels: 2 ** 40 },
  ];
  for (const limits of at) assert.equal(codec.decode(page, limits).rowsDecoded, height);
  // The default limit is 10^9 pixels: a header of 40000 x 40000 is refused.
  const huge = encoded("huge-header", makeImage(8, 1, 1));
  const forged = Uint8Array.from(huge);
  const view = new DataView(forged.buffer);
  assert.equal(codec.probe(forged).headerKind, "short");
  view.setUint16(10, 40000, true);
  view.setUint16(12, 40000, true);
  assert.deepEqual([codec.probe(forged).width, codec.probe(forged).height], [40000, 40000]);
  throwsVorn(() => codec.decode(forged), "VORN_E_LIMIT");
});

test("bytes that are not a VORN file, or end inside the header", () => {
  throwsVorn(() => codec.decode(new Uint8Array(0)), "VORN_E_NOT_VORN");
  throwsVorn(() => codec.probe(new TextEncoder().encode("P4\n1 1\n\0")), "VORN_E_NOT_VORN");
  const e = throwsVorn(() => codec.decode(new Uint8Array(100).fill(0x51)), "VORN_E_NOT_VORN");
  assert.equal(e.status, statusOf.VORN_E_NOT_VORN);
  assert.equal(e.message, "not a VORN file");
  throwsVorn(() => codec.probe(page.subarray(0, 20)), "VORN_E_TRUNCATED");
  throwsVorn(() => codec.decode(page.subarray(0, 27)), "VORN_E_TRUNCATED");
});

test("bad arguments: VORN_E_ARGUMENT, VORN_E_FORMAT, VORN_E_BUFFER", () => {
  throwsVorn(() => codec.decode("not bytes"), "VORN_E_ARGUMENT");
  throwsVorn(() => codec.probe(null), "VORN_E_ARGUMENT");
  throwsVorn(() => codec.decode(page, { format: "gray" }), "VORN_E_FORMAT");
  throwsVorn(() => codec.decode(page, { maxWidth: -1 }), "VORN_E_ARGUMENT");
  throwsVorn(() => codec.decode(page, { maxPixels: 1.5 }), "VORN_E_ARGUMENT");
  const image = { width: 9, height: 2, format: "packed", data: new Uint8Array(4) };
  throwsVorn(() => codec.encode({ ...image, format: "runs" }), "VORN_E_FORMAT");
  throwsVorn(() => codec.encode({ ...image, data: new Uint8Array(3) }), "VORN_E_BUFFER");
  throwsVorn(() => codec.encode({ ...image, stride: 1 }), "VORN_E_BUFFER");
  throwsVorn(() => codec.encode({ ...image, format: "rgba", data: new Uint8Array(71) }),
             "VORN_E_BUFFER");
  throwsVorn(() => codec.encode({ ...image, orientation: 2 }), "VORN_E_ARGUMENT");
  throwsVorn(() => codec.encode({ ...image, threshold: 256 }), "VORN_E_ARGUMENT");
  throwsVorn(() => codec.encode({ ...image, palette: [[0, 0, 0]] }), "VORN_E_ARGUMENT");
  throwsVorn(() => codec.encode({ ...image, palette: [[0, 0, 0], [0, 0, 300]] }),
             "VORN_E_ARGUMENT");
  throwsVorn(() => codec.encode({ ...image, width: undefined }), "VORN_E_ARGUMENT");
  throwsVorn(() => codec.encode({ ...image, width: 2 ** 30, height: 0 }), "VORN_E_SIZE");
  throwsVorn(() => codec.encode(), "VORN_E_ARGUMENT");
  // After all of them the codec still works.
  assert.equal(codec.decode(page, { format: "packed" }).pixels.length, rowBytes(1729) * 150);
});
