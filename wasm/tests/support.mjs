// support.mjs - what the tests of vorn.mjs share: the module and the
// native vorn command of the same build (from the environment CTest sets),
// a temporary folder, PBM and PNG files written and read here, and images
// made from a seed.
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
import zlib from "node:zlib";

export const wasmDir = process.env.VORN_WASM_DIR;
export const sourceDir = process.env.VORN_SOURCE_DIR;
const cli = process.env.VORN_CLI;

export function importModule() {
  return import(pathToFileURL(path.join(wasmDir, "vorn.mjs")).href);
}

// A new temporary folder, removed when the process ends.
export function temporaryFolder() {
  const dir = mkdtempSync(path.join(os.tmpdir(), "vorn-wasm-"));
  process.on("exit", () => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// Runs the native vorn with `args`: { status, stdout, stderr }.
export function vorn(...args) {
  const run = spawnSync(cli, args, { encoding: "utf8" });
  return { status: run.status, stdout: run.stdout, stderr: run.stderr };
}

// Runs vorn and fails unless it succeeds; its stdout.
export function vornOk(...args) {
  const run = vorn(...args);
  if (run.status !== 0) {
    throw new Error(`vorn ${args.join(" ")}: status ${run.status}: ${run.stderr}`);
  }
  return run.stdout;
}

export const rowBytes = (width) => Math.ceil(width / 8);

// A binary PBM of packed rows (bit 1 black).
export function writePbm(file, image) {
  const header = Buffer.from(`P4\n${image.width} ${image.height}\n`);
  writeFileSync(file, Buffer.concat([header, image.data]));
}

export function readPbm(file) {
  const bytes = readFileSync(file);
  const text = bytes.subarray(0, 64).toString("latin1");
  const m = /^P4\s+(\d+)\s+(\d+)\s/.exec(text);
  if (m === null) throw new Error(`${file} is not a binary PBM`);
  return {
    width: Number(m[1]),
    height: Number(m[2]),
    data: new Uint8Array(bytes.subarray(m[0].length)),
  };
}

// A page-like packed image: runs of random length, each row much like the
// one above, from `seed`.
export function makeImage(width, height, seed) {
  let state = seed >>> 0 || 1;
  const random = (n) => {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    return (state >>> 8) % n;
  };
  const stride = rowBytes(width);
  const data = new Uint8Array(stride * height);
  let row = new Uint8Array(width);
  for (let y = 0; y < height; ++y) {
    if (y === 0 || random(8) === 0) {
      let x = 0, value = random(2);
      while (x < width) {
        const run = 1 + random(Math.max(1, Math.min(width, 40)));
        row.fill(value, x, Math.min(width, x + run));
        x += run;
        value ^= 1;
      }
    } else {
      const next = Uint8Array.from(row);
      for (let i = random(4); i > 0; --i) next[random(width)] ^= 1;
      row = next;
    }
    for (let x = 0; x < width; ++x) {
      if (row[x]) data[y * stride + (x >> 3)] |= 0x80 >> (x & 7);
    }
  }
  return { width, height, data };
}

// Pixel value (0 or 1) at x of packed row `y`.
export function bitAt(image, x, y) {
  return (image.data[y * rowBytes(image.width) + (x >> 3)] >> (7 - (x & 7))) & 1;
}

// The image's packed rows in the other order.
export function flipRows(image) {
  const stride = rowBytes(image.width);
  const data = new Uint8Array(image.data.length);
  for (let y = 0; y < image.height; ++y) {
    data.set(image.data.subarray(y * stride, (y + 1) * stride),
             (image.height - 1 - y) * stride);
  }
  return { width: image.width, height: image.height, data };
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function pngChunk(type, body) {
  const out = Buffer.alloc(12 + body.length);
  out.writeUInt32BE(body.length, 0);
  out.write(type, 4, "latin1");
  Buffer.from(body).copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + body.length)), 8 + body.length);
  return out;
}

// A PNG of `rows` (each already in the PNG's own layout) with colour
// type `colourType` and `depth` bits, and a palette chunk when given.
function writePng(file, width, height, depth, colourType, rows, palette) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([depth, colourType, 0, 0, 0], 8);
  const raw = Buffer.concat(rows.map((r) => Buffer.concat([Buffer.from([0]), r])));
  const chunks = [pngChunk("IHDR", ihdr)];
  if (palette) chunks.push(pngChunk("PLTE", Buffer.from(palette.flat())));
  chunks.push(pngChunk("IDAT", zlib.deflateSync(raw)));
  chunks.push(pngChunk("IEND", Buffer.alloc(0)));
  writeFileSync(file, Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), ...chunks,
  ]));
}

// A 1-bit palette PNG of a packed image: the palette index is the value.
export function writePalettePng(file, image, palette) {
  const stride = rowBytes(image.width);
  const rows = [];
  for (let y = 0; y < image.height; ++y) {
    rows.push(Buffer.from(image.data.subarray(y * stride, (y + 1) * stride)));
  }
  writePng(file, image.width, image.height, 1, 3, rows, palette);
}

// An 8-bit RGBA PNG of `rgba` (4 * width bytes a row).
export function writeRgbaPng(file, width, height, rgba) {
  const rows = [];
  for (let y = 0; y < height; ++y) {
    rows.push(Buffer.from(rgba.subarray(y * 4 * width, (y + 1) * 4 * width)));
  }
  writePng(file, width, height, 8, 6, rows);
}
