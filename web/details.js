// details.js - what the side panel says about a decoded VORN file: size,
// resolution, physical size, orientation, palette, file size and ratio.

function hexColour(rgb) {
  return "#" + rgb.map((c) => c.toString(16).padStart(2, "0")).join("");
}

function groupDigits(n) {
  return String(n).replace(/\B(?=(\d{3})+(?!\d))/g, " ");
}

// The rows of the details list, [term, text or Node] pairs, for `image`
// (what the codec's decode or probe gives) of a file of `fileSize` bytes.
function detailRows(image, fileSize) {
  const rows = [];
  rows.push(["Size", image.width + " × " + image.height + " pixels"]);
  const dpi = image.dpiX === image.dpiY ? image.dpiX + " dpi" : image.dpiX + " × " + image.dpiY + " dpi";
  rows.push(["Resolution", dpi]);
  if (image.dpiX > 0 && image.dpiY > 0) {
    const inchW = image.width / image.dpiX;
    const inchH = image.height / image.dpiY;
    rows.push(["Physical size", (inchW * 25.4).toFixed(1) + " × " + (inchH * 25.4).toFixed(1) + " mm"]);
    rows.push(["", inchW.toFixed(2) + " × " + inchH.toFixed(2) + " in"]);
  } else {
    rows.push(["Physical size", "unknown (no resolution)"]);
  }
  const orientation = image.orientation === 4 ? "4, bottom-up (shown upright)" : image.orientation === 1 ? "1, top-down" : String(image.orientation);
  rows.push(["Orientation", orientation]);
  const palette = document.createElement("span");
  image.palette.forEach((rgb, index) => {
    const entry = document.createElement("span");
    entry.className = "palette-entry";
    const swatch = document.createElement("span");
    swatch.className = "swatch";
    swatch.style.backgroundColor = hexColour(rgb);
    entry.append(swatch, index + ": " + hexColour(rgb));
    palette.append(entry);
  });
  rows.push(["Palette", palette]);
  rows.push(["Header", image.headerKind]);
  const packed = Math.ceil((image.width * image.height) / 8);
  rows.push(["File size", groupDigits(fileSize) + " bytes"]);
  const ratio = fileSize > 0 && packed > 0 ? (packed / fileSize).toFixed(1) + " : 1" : "–";
  rows.push(["Ratio", ratio + " (packed " + groupDigits(packed) + " bytes)"]);
  return rows;
}

// Fills the <dl> `list` with the rows.
function showDetails(list, rows) {
  list.replaceChildren();
  for (const [term, value] of rows) {
    const dt = document.createElement("dt");
    dt.textContent = term;
    const dd = document.createElement("dd");
    dd.append(value);
    list.append(dt, dd);
  }
}
