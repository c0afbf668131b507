// run_node.mjs - the speed figure's decodes in Node.js: loads vorn.mjs,
// times each VORN file named with timing.js and prints one line a file
// and format: file name, format, milliseconds a decode, decodes of the
// best round (tab-separated).
//
//   node run_node.mjs VORN_MJS [--reps N] FILE...
import { readFileSync } from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";
import vm from "node:vm";

const args = process.argv.slice(2);
const modulePath = args.shift();
let reps = 5;
const names = [];
while (args.length > 0) {
  const arg = args.shift();
  if (arg === "--reps") reps = Number(args.shift());
  else names.push(arg);
}
if (!modulePath || names.length === 0 || !(reps >= 1)) {
  console.error("usage: node run_node.mjs VORN_MJS [--reps N] FILE...");
  process.exit(2);
}
const here = path.dirname(new URL(import.meta.url).pathname);
vm.runInThisContext(readFileSync(path.join(here, "timing.js"), "utf8"));
const { load } = await import(pathToFileURL(path.resolve(modulePath)).href);
const codec = await load();
const files = names.map((name) => ({ name, bytes: new Uint8Array(readFileSync(name)) }));
for (const r of globalThis.vornTimeDecodes(codec, files, reps)) {
  console.log([r.name, r.format, r.ms.toFixed(4), r.calls].join("\t"));
}
