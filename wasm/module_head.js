// vorn.mjs: Node.js gives an ES module no __dirname, which the runtime's
// Node.js set-up reads; the module reads no file, so an empty one does.
var __dirname = "";
