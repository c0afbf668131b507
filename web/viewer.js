// viewer.js - the page: the list of opened files, the toolbar, keys,
// drag and drop, the details, saving, and the conversion of PNG and PBM
// images into VORN files. Decoding and encoding go to the worker, so the
// page stays responsive while a large file decodes.

// The largest image shown: its RGBA pixels take 4 bytes each, in the
// worker and again on the page (an A0 page at 300 dpi is 139 million).
const MAX_PIXELS = 150000000;
// The largest canvas Chromium draws, for a PNG saved: a side, and in all.
const CANVAS_MAX_SIDE = 65535;
const CANVAS_MAX_PIXELS = 268435456;

const ui = {};
for (const id of ["open-input", "prev", "next", "position", "zoom-out", "zoom-in", "zoom-fit", "zoom-actual",
  "zoom-level", "save-png", "save-all", "file-name", "viewport", "stage", "placeholder", "status", "message",
  "details", "details-list", "convert", "convert-source", "threshold-row", "threshold", "threshold-value",
  "threshold-note", "dpi", "convert-save", "drop-cue"]) {
  ui[id.replace(/-(\w)/g, (_, c) => c.toUpperCase())] = document.getElementById(id);
}

const codec = new CodecClient(VORN_WORKER_SOURCE);
const files = [];  // {name, bytes}
let current = -1;
let shownToken = 0;
let converting = null;  // {name, source}
let shownImage = null;  // the decoded image of files[current]

const view = new CanvasView(ui.viewport, ui.stage, (v) => {
  ui.zoomLevel.textContent = v.hasImage ? Math.round(v.zoom * 100) + " %" : "–";
});

function setState(state) {
  document.body.dataset.state = state;
}

function setStatus(text, busy) {
  ui.status.textContent = text;
  ui.status.classList.toggle("busy", !!busy);
}

function showMessage(text) {
  ui.message.textContent = text;
  ui.message.hidden = !text;
}

function errorText(error) {
  return error.message + (error.code ? " (" + error.code + ")" : "");
}

function baseName(name) {
  return name.replace(/\.(vorn|png|pbm)$/i, "");
}

function download(blob, name) {
  const a = document.createElement("a");
  a.href = URL.createObjectURL(blob);
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 60000);
}

function decodeOptions() {
  return { topDown: true, format: "rgba", maxPixels: MAX_PIXELS };
}

function updateToolbar() {
  const any = files.length > 0;
  ui.position.textContent = any ? current + 1 + " of " + files.length : "no file";
  ui.fileName.textContent = any ? files[current].name : "";
  ui.prev.disabled = !any || current === 0;
  ui.next.disabled = !any || current === files.length - 1;
  for (const b of [ui.zoomOut, ui.zoomIn, ui.zoomFit, ui.zoomActual, ui.savePng]) b.disabled = !view.hasImage;
  ui.saveAll.disabled = !any;
  ui.placeholder.hidden = view.hasImage || any;
}

async function showFile(index) {
  if (index < 0 || index >= files.length) return;
  current = index;
  const file = files[index];
  const token = ++shownToken;
  showMessage("");
  setStatus("Decoding " + file.name + "…", true);
  setState("decoding");
  updateToolbar();
  const reply = await codec.decode(file.bytes, decodeOptions());
  if (token !== shownToken) return;  // another file was asked for meanwhile
  const image = reply.image;
  shownImage = image;
  if (image) {
    view.show(new ImageData(image.pixels, image.width, image.height));
    showDetails(ui.detailsList, detailRows(image, file.bytes.length));
    ui.details.hidden = false;
  } else {
    view.clear();
    ui.details.hidden = true;
  }
  if (reply.ok) {
    setStatus("");
    setState("shown");
  } else {
    let text = file.name + ": " + errorText(reply.error);
    if (reply.error.code === "VORN_E_LIMIT") {
      text += "\nThe viewer shows images of at most " + MAX_PIXELS / 1e6 + " million pixels; vorn decode converts any.";
    }
    if (image) {
      text += "\nThe " + image.rowsDecoded + " of " + image.height + " rows before the damage are shown" +
        (image.orientation === 4 ? " (at the bottom: the file stores the bottom row first)" : "") +
        "; the rest are left in the lighter colour.";
    }
    showMessage(text);
    setStatus("");
    setState("error");
  }
  document.body.dataset.shown = file.name;
  updateToolbar();
}

// The PNG of a decoded image, as a Blob; throws when it is larger than
// a canvas can be.
function canvasBlob(image) {
  if (image.width > CANVAS_MAX_SIDE || image.height > CANVAS_MAX_SIDE || image.width * image.height > CANVAS_MAX_PIXELS) {
    throw new Error("too large for a PNG made by the browser (at most " + CANVAS_MAX_SIDE +
      " pixels a side); vorn decode makes one");
  }
  const canvas = document.createElement("canvas");
  canvas.width = image.width;
  canvas.height = image.height;
  canvas.getContext("2d").putImageData(new ImageData(image.pixels, image.width, image.height), 0, 0);
  return new Promise((resolve) => canvas.toBlob(resolve, "image/png"));
}

// Saves the shown page as NAME.png.
async function savePng() {
  if (!shownImage || current < 0) return;
  const name = baseName(files[current].name) + ".png";
  try {
    download(await canvasBlob(shownImage), name);
    setStatus("Saved " + name);
    setState("saved");
  } catch (error) {
    showMessage(files[current].name + ": " + error.message);
  }
}

// Every opened file as its own PNG download, one after the other; a file
// that does not decode whole is named and left out.
async function saveAll() {
  const failed = [];
  let saved = 0;
  setState("saving");
  for (let i = 0; i < files.length; i++) {
    setStatus("Saving " + (i + 1) + " of " + files.length + "…", true);
    const reply = await codec.decode(files[i].bytes, decodeOptions());
    if (!reply.ok) {
      failed.push(files[i].name + ": " + errorText(reply.error));
      continue;
    }
    try {
      download(await canvasBlob(reply.image), baseName(files[i].name) + ".png");
      saved++;
    } catch (error) {
      failed.push(files[i].name + ": " + error.message);
    }
  }
  setStatus("Saved " + saved + " PNG file" + (saved === 1 ? "" : "s"));
  showMessage(failed.length ? "Not saved:\n" + failed.join("\n") : "");
  setState("saved");
}

async function startConversion(name, bytes) {
  showMessage("");
  try {
    const source = await readConvertSource(bytes);
    converting = { name, source };
  } catch (error) {
    converting = null;
    ui.convert.hidden = true;
    showMessage(name + ": " + error.message);
    setState("error");
    return;
  }
  const s = converting.source;
  ui.convertSource.textContent = name + ": " + s.kind + ", " + s.width + " × " + s.height +
    (s.bilevel ? ", black and white" : ", greyscale or colour");
  ui.threshold.disabled = s.bilevel;
  ui.thresholdNote.textContent = s.bilevel
    ? "Black pixels become pixel value 1, white 0."
    : "A pixel whose luminance is the threshold or less (over white where transparent) becomes black.";
  ui.convert.hidden = false;
  setState("convert");
}

async function saveConversion() {
  if (!converting) return;
  const dpi = Number(ui.dpi.value);
  if (!Number.isInteger(dpi) || dpi < 1 || dpi > 65535) {
    showMessage("The resolution must be a whole number of dpi from 1 to 65535.");
    return;
  }
  const { name, source } = converting;
  setStatus("Encoding " + name + "…", true);
  setState("encoding");
  const reply = await codec.encode(encodeRequest(source, dpi, Number(ui.threshold.value)));
  if (!reply.ok) {
    setStatus("");
    showMessage(name + ": " + errorText(reply.error));
    setState("error");
    return;
  }
  const outName = baseName(name) + ".vorn";
  download(new Blob([reply.bytes], { type: "image/x-vorn" }), outName);
  // The new file joins the list, so it can be looked at.
  files.push({ name: outName, bytes: reply.bytes });
  await showFile(files.length - 1);
  setStatus("Saved " + outName);
  setState("encoded");
}

// Files from the input or a drop: VORN files join the list, the first
// of them shown; a PNG or PBM goes to the conversion panel.
async function openFiles(list) {
  const before = files.length;
  for (const item of list) {
    const bytes = item.bytes || new Uint8Array(await item.file.arrayBuffer());
    if (isPng(bytes) || isPbm(bytes)) {
      await startConversion(item.name, bytes);
    } else {
      files.push({ name: item.name, bytes });
    }
  }
  if (files.length > before) await showFile(before);
  updateToolbar();
}

function fromFileList(fileList) {
  return Array.from(fileList, (file) => ({ name: file.name, file }));
}

ui.openInput.addEventListener("change", () => {
  const list = fromFileList(ui.openInput.files);
  ui.openInput.value = "";
  openFiles(list);
});
ui.prev.addEventListener("click", () => showFile(current - 1));
ui.next.addEventListener("click", () => showFile(current + 1));
ui.zoomIn.addEventListener("click", () => view.zoomIn());
ui.zoomOut.addEventListener("click", () => view.zoomOut());
ui.zoomFit.addEventListener("click", () => view.fit());
ui.zoomActual.addEventListener("click", () => view.actualSize());
ui.savePng.addEventListener("click", savePng);
ui.saveAll.addEventListener("click", saveAll);
ui.convertSave.addEventListener("click", saveConversion);
ui.threshold.addEventListener("input", () => {
  ui.thresholdValue.textContent = ui.threshold.value;
});

document.addEventListener("keydown", (event) => {
  if (event.target instanceof HTMLInputElement || event.ctrlKey || event.metaKey || event.altKey) return;
  const actions = {
    ArrowLeft: () => showFile(current - 1), PageUp: () => showFile(current - 1),
    ArrowRight: () => showFile(current + 1), PageDown: () => showFile(current + 1),
    "+": () => view.zoomIn(), "=": () => view.zoomIn(), "-": () => view.zoomOut(),
    "1": () => view.actualSize(), "0": () => view.actualSize(), f: () => view.fit(), F: () => view.fit(),
  };
  const action = actions[event.key];
  if (!action) return;
  event.preventDefault();
  if (view.hasImage || event.key.startsWith("Arrow") || event.key.startsWith("Page")) action();
});

let dragDepth = 0;
document.addEventListener("dragenter", (event) => {
  event.preventDefault();
  dragDepth++;
  ui.dropCue.hidden = false;
});
document.addEventListener("dragleave", () => {
  dragDepth = Math.max(0, dragDepth - 1);
  if (dragDepth === 0) ui.dropCue.hidden = true;
});
document.addEventListener("dragover", (event) => event.preventDefault());
document.addEventListener("drop", (event) => {
  event.preventDefault();
  dragDepth = 0;
  ui.dropCue.hidden = true;
  if (event.dataTransfer && event.dataTransfer.files.length) openFiles(fromFileList(event.dataTransfer.files));
});

// Files `vorn view` put in the page: a JSON list of {name, data (base64)}.
function preloaded() {
  const element = document.getElementById("vorn-preload");
  if (!element) return [];
  return JSON.parse(element.textContent).map((entry) => {
    const text = atob(entry.data);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
    return { name: entry.name, bytes };
  });
}

setState("idle");
updateToolbar();
try {
  const list = preloaded();
  if (list.length) openFiles(list);
} catch (error) {
  showMessage("The files embedded in this page cannot be read: " + error.message);
}
