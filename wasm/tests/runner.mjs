// runner.mjs - runs one test file of vorn.mjs with Node's test runner,
// or, when vorn.mjs was not built, says why and exits with 77, which CTest
// counts as skipped.
import { spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import path from "node:path";

const file = process.argv[2];
const dir = process.env.VORN_WASM_DIR || "";
if (!existsSync(path.join(dir, "vorn.mjs")) ||
    !existsSync(path.join(dir, "vorn.js"))) {
  const reason = process.env.VORN_WASM_SKIP_REASON || "vorn.mjs is missing";
  console.log(`skipped: vorn.mjs and vorn.js were not built (${reason}); ` +
              "cmake -DVORN_WITH_WEB=ON with emcc installed builds them");
  process.exit(77);
}
const run = spawnSync(process.execPath, ["--test", file], {stdio: "inherit"});
process.exit(run.status === null ? 1 : run.status);
