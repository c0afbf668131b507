// loading_test.mjs - loading fetches nothing (the WebAssembly is embedded),
// and vorn.js works as plain script text in a worker: no document, no
// import.meta, no require, no fetch.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import vm from "node:vm";

import { importModule, sourceDir, wasmDir } from "./support.mjs";

const fetched = [];
globalThis.fetch = (url) => {
  fetched.push(String(url));
  throw new Error("fetch called: " + url);
};

test("vorn.mjs: load() fetches nothing, leaves the process's handlers alone, gives one codec", async () => {
  const handlers = () => ["uncaughtException", "unhandledRejection", "exit"].map(
    (event) => process.listenerCount(event));
  const before = handlers();
  const { load, VornError } = await importModule();
  const codec = await load();
  assert.deepEqual(handlers(), before);
  assert.equal(await load(), codec);
  assert.deepEqual(fetched, []);
  assert.equal(codec.version, "0.1.0");
  assert.equal(typeof VornError, "function");
});

test("vorn.js in a worker's global scope: VornCodec.load() works, fetches nothing", async () => {
  const text = readFileSync(path.join(wasmDir, "vorn.js"), "utf8");
  assert.doesNotMatch(text, /import\.meta/);
  assert.doesNotMatch(text, /^\s*(import|export)\s/m);
  const workerFetches = [];
  // What a dedicated worker made from a blob: URL has, and no more.
  const scope = {
    console,
    importScripts() {},
    location: { href: "blob:null/5a1f3c2e-0000-4000-8000-000000000000" },
    fetch(url) {
      workerFetches.push(String(url));
      return Promise.reject(new Error("fetch called"));
    },
    XMLHttpRequest: function () {
      throw new Error("XMLHttpRequest used");
    },
    setTimeout,
    clearTimeout,
  };
  scope.self = scope;
  const context = vm.createContext(scope);
  const before = vm.runInContext("Object.getOwnPropertyNames(this)", context);
  vm.runInContext(text, context, { filename: "vorn.js" });
  const VornCodec = vm.runInContext("VornCodec", context);
  assert.equal(typeof VornCodec.load, "function");
  const codec = await VornCodec.load();
  const sample = new Uint8Array(readFileSync(path.join(sourceDir, "samples/short-header.vorn")));
  const image = codec.decode(sample, { format: "index8" });
  assert.equal(image.width, 8);
  assert.equal(image.pixels.length, 8);
  let caught = null;
  try {
    codec.decode(new Uint8Array(8));
  } catch (error) {
    caught = error;
  }
  assert.ok(caught instanceof VornCodec.VornError);
  assert.equal(caught.code, "VORN_E_NOT_VORN");
  assert.deepEqual(workerFetches, []);
  // The script defines one global of its own.
  const globals = vm.runInContext("Object.getOwnPropertyNames(this)", context);
  assert.deepEqual(Array.from(globals).filter((k) => !before.includes(k)), ["VornCodec"]);
});
