// worker.js - the codec's side of the viewer: runs in a Web Worker started
// from a Blob of this text after the codec's classic script (vorn.js,
// which defines VornCodec). Each message {id, op, ...} gets one answer
// {id, ok, ...}; decoded pixels and encoded bytes are transferred, not
// copied.
"use strict";

const codecReady = VornCodec.load();

// The fields of a VornError a page can show: structured cloning keeps an
// Error's message but not its own properties.
function errorRecord(error) {
  return {
    name: error && error.name ? String(error.name) : "Error",
    code: error && error.code ? String(error.code) : "",
    status: error && typeof error.status === "number" ? error.status : 0,
    message: error && error.message ? String(error.message) : String(error),
  };
}

function buffersOf(image) {
  return image && image.pixels ? [image.pixels.buffer] : [];
}

async function handle(request) {
  const vorn = await codecReady;
  if (request.op === "decode") {
    try {
      const image = vorn.decode(request.bytes, request.options || {});
      return { reply: { ok: true, image }, transfer: buffersOf(image) };
    } catch (error) {
      const image = error && error.image ? error.image : null;
      return {
        reply: { ok: false, error: errorRecord(error), image },
        transfer: buffersOf(image),
      };
    }
  }
  if (request.op === "probe") {
    try {
      return { reply: { ok: true, info: vorn.probe(request.bytes) }, transfer: [] };
    } catch (error) {
      return { reply: { ok: false, error: errorRecord(error) }, transfer: [] };
    }
  }
  if (request.op === "encode") {
    try {
      const bytes = vorn.encode(request.image);
      return { reply: { ok: true, bytes }, transfer: [bytes.buffer] };
    } catch (error) {
      return { reply: { ok: false, error: errorRecord(error) }, transfer: [] };
    }
  }
  return {
    reply: { ok: false, error: { name: "Error", code: "", status: 0, message: "unknown request " + request.op } },
    transfer: [],
  };
}

self.onmessage = (event) => {
  const request = event.data;
  handle(request).then(
    ({ reply, transfer }) => {
      reply.id = request.id;
      self.postMessage(reply, transfer);
    },
    (error) => {
      self.postMessage({ id: request.id, ok: false, error: errorRecord(error) });
    });
};
