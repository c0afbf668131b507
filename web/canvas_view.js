// canvas_view.js - one image at its own size on canvases, shown in the
// viewport through a CSS transform: fitted to the window, at 100 % or any
// zoom, panned by dragging. A canvas has at most 65535 pixels a side and
// 2^28 in all, so the image is laid out in tiles of at most TILE x TILE
// pixels, each a canvas placed at its offset (data-x, data-y) in the
// stage. Reading the tiles' pixels back gives the image whatever the zoom.

const ZOOM_MIN = 1 / 64;
const ZOOM_MAX = 64;
const ZOOM_STEP = 1.25;
const TILE = 8192;

class CanvasView {
  constructor(viewport, stage, onChange) {
    this.viewport = viewport;
    this.stage = stage;
    this.width = 0;
    this.height = 0;
    this.onChange = onChange;
    this.zoom = 1;
    this.x = 0;
    this.y = 0;
    this.fitted = true;
    this.hasImage = false;
    this.listen();
  }

  // Shows `imageData` (an ImageData) in place of what was shown, fitted.
  show(imageData) {
    const tiles = [];
    for (let y = 0; y < imageData.height; y += TILE) {
      for (let x = 0; x < imageData.width; x += TILE) {
        const canvas = document.createElement("canvas");
        canvas.width = Math.min(TILE, imageData.width - x);
        canvas.height = Math.min(TILE, imageData.height - y);
        canvas.dataset.x = x;
        canvas.dataset.y = y;
        canvas.style.left = x + "px";
        canvas.style.top = y + "px";
        canvas.getContext("2d").putImageData(imageData, -x, -y, x, y, canvas.width, canvas.height);
        tiles.push(canvas);
      }
    }
    this.stage.replaceChildren(...tiles);
    this.width = imageData.width;
    this.height = imageData.height;
    this.stage.style.width = this.width + "px";
    this.stage.style.height = this.height + "px";
    this.stage.hidden = false;
    this.hasImage = true;
    this.fit();
  }

  clear() {
    this.stage.replaceChildren();
    this.stage.hidden = true;
    this.width = 0;
    this.height = 0;
    this.hasImage = false;
    this.apply();
  }

  fit() {
    this.fitted = true;
    const w = this.width;
    const h = this.height;
    const vw = this.viewport.clientWidth;
    const vh = this.viewport.clientHeight;
    if (w === 0 || h === 0 || vw === 0 || vh === 0) {
      this.zoom = 1;
    } else {
      this.zoom = Math.min(vw / w, vh / h, ZOOM_MAX);
    }
    this.x = (vw - w * this.zoom) / 2;
    this.y = (vh - h * this.zoom) / 2;
    this.apply();
  }

  // Zoom `zoom` with the viewport point (px, py) staying where it is
  // (default: the viewport's centre).
  zoomTo(zoom, px, py) {
    zoom = Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, zoom));
    if (px === undefined) {
      px = this.viewport.clientWidth / 2;
      py = this.viewport.clientHeight / 2;
    }
    const ix = (px - this.x) / this.zoom;
    const iy = (py - this.y) / this.zoom;
    this.zoom = zoom;
    this.x = px - ix * zoom;
    this.y = py - iy * zoom;
    this.fitted = false;
    this.apply();
  }

  // 100 %: one image pixel a CSS pixel, the top left corner in view.
  actualSize() {
    this.zoom = 1;
    const vw = this.viewport.clientWidth;
    const vh = this.viewport.clientHeight;
    this.x = Math.max(0, (vw - this.width) / 2);
    this.y = Math.max(0, (vh - this.height) / 2);
    this.fitted = false;
    this.apply();
  }

  zoomIn() { this.zoomTo(this.zoom * ZOOM_STEP); }
  zoomOut() { this.zoomTo(this.zoom / ZOOM_STEP); }

  panBy(dx, dy) {
    this.x += dx;
    this.y += dy;
    this.fitted = false;
    this.apply();
  }

  apply() {
    this.stage.style.transform = "translate(" + this.x + "px, " + this.y + "px) scale(" + this.zoom + ")";
    // Smooth when reduced, sharp pixels when enlarged.
    this.stage.classList.toggle("enlarged", this.zoom >= 1);
    if (this.onChange) this.onChange(this);
  }

  listen() {
    const vp = this.viewport;
    vp.addEventListener("wheel", (event) => {
      if (!this.hasImage) return;
      event.preventDefault();
      const rect = vp.getBoundingClientRect();
      const factor = event.deltaY < 0 ? ZOOM_STEP : 1 / ZOOM_STEP;
      this.zoomTo(this.zoom * factor, event.clientX - rect.left, event.clientY - rect.top);
    }, { passive: false });
    let drag = null;
    vp.addEventListener("pointerdown", (event) => {
      if (!this.hasImage || event.button !== 0) return;
      drag = { x: event.clientX, y: event.clientY };
      vp.setPointerCapture(event.pointerId);
      vp.classList.add("dragging");
      vp.focus();
    });
    vp.addEventListener("pointermove", (event) => {
      if (!drag) return;
      this.panBy(event.clientX - drag.x, event.clientY - drag.y);
      drag = { x: event.clientX, y: event.clientY };
    });
    const end = (event) => {
      if (!drag) return;
      drag = null;
      vp.classList.remove("dragging");
      if (vp.hasPointerCapture(event.pointerId)) vp.releasePointerCapture(event.pointerId);
    };
    vp.addEventListener("pointerup", end);
    vp.addEventListener("pointercancel", end);
    window.addEventListener("resize", () => {
      if (this.hasImage && this.fitted) this.fit();
    });
  }
}
