#!/usr/bin/env python3
"""assemble.py - writes the viewer as one self-contained HTML file.

    assemble.py WEB_DIR CODEC_JS OUTPUT

A page opened from file:// may not load a module script or start a worker
from a file, so everything goes into the page: the style sheet, the viewer's
scripts (in the fixed order of SCRIPTS, in one function scope) and, as a
string the viewer starts its worker from (a Blob), the codec's classic
script followed by worker.js. The Content-Security-Policy allows exactly
the inline style sheet and script by their SHA-256, WebAssembly, and a
worker from a blob: URL; nothing may be fetched.
"""

import base64
import hashlib
import json
import os
import sys

# One concept a file; each uses only what the files before it define.
SCRIPTS = ["pbm.js", "details.js", "canvas_view.js", "codec_client.js", "converter.js", "viewer.js"]
WORKER = "worker.js"


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def sha256_source(text):
    digest = hashlib.sha256(text.encode("utf-8")).digest()
    return "'sha256-" + base64.b64encode(digest).decode("ascii") + "'"


def js_string(text):
    # A JS string literal that cannot end the <script> element it sits in.
    return json.dumps(text, ensure_ascii=True).replace("<", "\\u003c")


def check_inline(name, text, closing):
    lowered = text.lower()
    for bad in (closing, "<!--"):
        if bad in lowered:
            sys.exit("assemble.py: %s contains %r and cannot be inlined" % (name, bad))


def assemble(web_dir, codec_js):
    template = read(os.path.join(web_dir, "index.html"))
    style = read(os.path.join(web_dir, "style.css"))
    check_inline("style.css", style, "</style")
    worker_source = read(codec_js) + "\n;\n" + read(os.path.join(web_dir, WORKER))
    parts = ['"use strict";', "(function () {", '"use strict";',
             "const VORN_WORKER_SOURCE = " + js_string(worker_source) + ";"]
    for name in SCRIPTS:
        text = read(os.path.join(web_dir, name))
        check_inline(name, text, "</script")
        parts.append("// ---- " + name + "\n" + text)
    parts.append("})();")
    script = "\n".join(parts) + "\n"
    csp = "; ".join([
        "default-src 'none'",
        "script-src " + sha256_source(script) + " 'wasm-unsafe-eval'",
        "worker-src blob:",
        "style-src " + sha256_source(style),
        "img-src blob: data:",
        "connect-src 'none'",
        "base-uri 'none'",
        "form-action 'none'",
    ])
    page = template
    for key, value in (("@VORN_CSP@", csp), ("@VORN_STYLE@", style), ("@VORN_SCRIPT@", script)):
        if page.count(key) != 1:
            sys.exit("assemble.py: index.html must hold %s once" % key)
        page = page.replace(key, value)
    return page


def main(argv):
    if len(argv) != 4:
        sys.exit("usage: assemble.py WEB_DIR CODEC_JS OUTPUT")
    page = assemble(argv[1], argv[2])
    temporary = argv[3] + ".tmp"
    with open(temporary, "w", encoding="utf-8", newline="\n") as f:
        f.write(page)
    os.replace(temporary, argv[3])


if __name__ == "__main__":
    main(sys.argv)
