// vorn.js: libvorn in WebAssembly, as a classic script; defines VornCodec
// ({ load, VornError }) and nothing else.
var VornCodec = (function () {
