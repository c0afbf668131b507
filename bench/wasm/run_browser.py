#!/usr/bin/python3
"""run_browser.py - the speed figure's decodes in headless Chromium.

    run_browser.py VORN_JS [--reps N] FILE...

Writes one page that holds vorn.js, timing.js and the VORN files (base64)
inline, under a Content-Security-Policy that allows inline scripts,
WebAssembly ('wasm-unsafe-eval') and workers from blob: URLs and nothing
else (no fetch of any URL), opens it from file:// in headless Chromium
through Debian's chromedriver, and prints what the page measured, one line
a file, format and place: file name, format, milliseconds a decode, decodes
of the best round and "page" (the page's own thread) or "worker" (a worker
made from a blob: URL holding the same scripts), tab-separated.
"""
import base64
import json
import os
import shutil
import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; script-src 'unsafe-inline' 'wasm-unsafe-eval'; worker-src blob:">
<title>vorn.js decode timing</title></head>
<body><pre id="result"></pre>
<script id="vorn-js" type="text/plain">%(vorn)s</script>
<script id="timing-js" type="text/plain">%(timing)s</script>
<script>%(vorn)s</script>
<script>%(timing)s</script>
<script>
var files = %(files)s.map(function (f) {
  var text = atob(f.base64), bytes = new Uint8Array(text.length);
  for (var i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
  return { name: f.name, bytes: bytes };
});
var reps = %(reps)d;
function show(result) {
  var out = document.getElementById("result");
  out.textContent = JSON.stringify(result);
  out.setAttribute("data-done", "1");
}
var fetched = [];
window.fetch = function (url) { fetched.push(String(url)); return Promise.reject(new Error("fetch")); };
VornCodec.load().then(function (codec) {
  var page = vornTimeDecodes(codec, files, reps);
  var source = document.getElementById("vorn-js").textContent + "\\n" +
      document.getElementById("timing-js").textContent + "\\n" +
      "self.onmessage = function (e) {" +
      "  var fetched = []; self.fetch = function (u) { fetched.push(String(u)); return Promise.reject(new Error('fetch')); };" +
      "  VornCodec.load().then(function (codec) {" +
      "    postMessage({ results: vornTimeDecodes(codec, e.data.files, e.data.reps), fetched: fetched });" +
      "  }, function (error) { postMessage({ error: String(error) }); });" +
      "};";
  var worker = new Worker(URL.createObjectURL(new Blob([source], { type: "text/javascript" })));
  worker.onmessage = function (e) {
    show({ page: page, worker: e.data.results || [], workerError: e.data.error || null,
           fetched: fetched.concat(e.data.fetched || []) });
  };
  worker.onerror = function (e) { show({ page: page, worker: [], workerError: String(e.message), fetched: fetched }); };
  worker.postMessage({ files: files, reps: reps });
}, function (error) { show({ error: String(error), fetched: fetched }); });
</script></body></html>
"""


def main(argv):
    args = argv[1:]
    if not args:
        sys.exit("usage: run_browser.py VORN_JS [--reps N] FILE...")
    vorn_js = args.pop(0)
    reps, names = 5, []
    while args:
        arg = args.pop(0)
        if arg == "--reps" and args:
            reps = int(args.pop(0))
        else:
            names.append(arg)
    if not names or reps < 1:
        sys.exit("usage: run_browser.py VORN_JS [--reps N] FILE...")
    here = os.path.dirname(os.path.abspath(__file__))
    with open(vorn_js, encoding="utf-8") as f:
        vorn = f.read()
    with open(os.path.join(here, "timing.js"), encoding="utf-8") as f:
        timing = f.read()
    for text in (vorn, timing):
        if "</script" in text.lower():
            sys.exit("run_browser.py: a script holds </script and cannot be inlined")
    files = []
    for name in names:
        with open(name, "rb") as f:
            files.append({"name": name, "base64": base64.b64encode(f.read()).decode()})

    work = tempfile.mkdtemp(prefix="vorn-bench-wasm-")
    try:
        page = os.path.join(work, "timing.html")
        with open(page, "w", encoding="utf-8") as f:
            f.write(PAGE % {"vorn": vorn, "timing": timing, "files": json.dumps(files), "reps": reps})
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--user-data-dir=" + os.path.join(work, "profile")):
            options.add_argument(flag)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        try:
            driver.get("file://" + page)
            WebDriverWait(driver, 600).until(
                lambda d: d.find_element(By.ID, "result").get_attribute("data-done") == "1")
            result = json.loads(driver.find_element(By.ID, "result").text)
            version = driver.capabilities.get("browserVersion", "?")
        finally:
            driver.quit()
    finally:
        shutil.rmtree(work, ignore_errors=True)

    if result.get("error"):
        sys.exit("run_browser.py: the page failed: " + result["error"])
    if result.get("workerError"):
        sys.exit("run_browser.py: the worker failed: " + result["workerError"])
    if result["fetched"]:
        sys.exit("run_browser.py: the module fetched " + ", ".join(result["fetched"]))
    print("# chromium " + version, file=sys.stderr)
    for place in ("page", "worker"):
        for r in result[place]:
            print("\t".join([r["name"], r["format"], "%.4f" % r["ms"], str(r["calls"]), place]))


if __name__ == "__main__":
    main(sys.argv)
