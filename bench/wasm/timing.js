// timing.js - the WebAssembly side of the speed figure
// (scripts/bench-wasm.sh), the same in a page (run_browser.py inlines it)
// and in Node.js (run_node.mjs): vornTimeDecodes(codec, files, reps) times
// codec.decode of each file to RGBA and to packed pixels as
// native_decode.cpp times libvorn: the best of `reps` rounds, a round
// being as many decodes as fill 20 ms (at least one), in milliseconds a
// decode. `files` is a list of { name, bytes }; the result a list of
// { name, format, ms, calls }. performance.now() is coarse in a page
// (100 us in Chromium), hence rounds of many decodes.
function vornTimeDecodes(codec, files, reps) {
  var results = [];
  for (var f = 0; f < files.length; ++f) {
    var formats = ["rgba", "packed"];
    for (var k = 0; k < formats.length; ++k) {
      var options = { format: formats[k] };
      codec.decode(files[f].bytes, options);
      var best = 0, bestCalls = 0;
      for (var r = 0; r < reps; ++r) {
        var calls = 0, start = performance.now(), elapsed = 0;
        do {
          codec.decode(files[f].bytes, options);
          ++calls;
          elapsed = performance.now() - start;
        } while (elapsed < 20);
        var each = elapsed / calls;
        if (r === 0 || each < best) {
          best = each;
          bestCalls = calls;
        }
      }
      results.push({ name: files[f].name, format: formats[k], ms: best, calls: bestCalls });
    }
  }
  return results;
}
