// memory_test.mjs - thousands of calls leave the module's heap as they
// found it: every block a call makes is freed, on success and on failure.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { importModule, makeImage, temporaryFolder, vornOk, writePbm } from "./support.mjs";

const { load } = await importModule();
const codec = await load();
const dir = temporaryFolder();

const pbm = path.join(dir, "page.pbm");
writePbm(pbm, makeImage(1729, 200, 21));
const file = path.join(dir, "page.vorn");
vornOk("encode", "-q", pbm, file);
const bytes = new Uint8Array(readFileSync(file));
const cut = bytes.subarray(0, Math.floor(bytes.length / 2));

function cycle(i) {
  const format = ["rgba", "packed", "index8"][i % 3];
  const image = codec.decode(bytes, { format, topDown: i % 2 === 0 });
  if (i % 10 === 0) {
    codec.encode({ width: image.width, height: image.height, format, data: image.pixels });
    codec.probe(bytes);
    try {
      codec.decode(cut);
    } catch (error) {
      assert.equal(error.code, "VORN_E_DAMAGED");
    }
    try {
      codec.decode(bytes, { maxWidth: 100 });
    } catch (error) {
      assert.equal(error.code, "VORN_E_LIMIT");
    }
  }
}

test("2000 decodes (and encodes, probes, failures) free what they take", () => {
  for (let i = 0; i < 30; ++i) cycle(i);
  const before = codec.heapStats();
  for (let i = 0; i < 2000; ++i) cycle(i);
  const after = codec.heapStats();
  assert.equal(after.inUse, before.inUse, "bytes still allocated");
  assert.equal(after.heapBytes, before.heapBytes, "the heap grew");
  // An RGBA page of 1729 x 200 is 1.4 MB: the heap holds about one.
  assert.ok(after.heapBytes < 64 * 1024 * 1024, `heap of ${after.heapBytes} bytes`);
});
