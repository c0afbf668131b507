// codec_client.js - the page's side of the codec worker: starts the worker
// from a Blob of its source (the codec's classic script and worker.js,
// which the page carries as text: a page opened from file:// may not start
// a worker from a file) and turns each request into a Promise.

class CodecClient {
  constructor(source) {
    const url = URL.createObjectURL(new Blob([source], { type: "text/javascript" }));
    this.worker = new Worker(url);
    URL.revokeObjectURL(url);
    this.next = 1;
    this.pending = new Map();
    this.worker.onmessage = (event) => {
      const reply = event.data;
      const entry = this.pending.get(reply.id);
      if (!entry) return;
      this.pending.delete(reply.id);
      entry.resolve(reply);
    };
    this.worker.onerror = (event) => {
      event.preventDefault();
      const message = "the codec could not start: " + (event.message || "worker error");
      for (const entry of this.pending.values()) {
        entry.resolve({ ok: false, error: { name: "Error", code: "", status: 0, message } });
      }
      this.pending.clear();
      this.failure = message;
    };
  }

  // Sends `request` ({op, ...}); resolves to the worker's reply
  // ({ok, ...}), never rejects.
  call(request, transfer) {
    if (this.failure) {
      return Promise.resolve({ ok: false, error: { name: "Error", code: "", status: 0, message: this.failure } });
    }
    const id = this.next++;
    return new Promise((resolve) => {
      this.pending.set(id, { resolve });
      this.worker.postMessage(Object.assign({ id }, request), transfer || []);
    });
  }

  // The codec's decode of a copy of `bytes` (the caller keeps its own).
  decode(bytes, options) {
    const copy = bytes.slice();
    return this.call({ op: "decode", bytes: copy, options }, [copy.buffer]);
  }

  encode(image) {
    return this.call({ op: "encode", image }, [image.data.buffer]);
  }
}
