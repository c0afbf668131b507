// The module's WebAssembly is in this file as a base64 data: URL
// (SINGLE_FILE). It is instantiated from there, so that loading fetches
// nothing, not even that URL, which the runtime would otherwise fetch in a
// page or a worker.
Module["instantiateWasm"] = function (imports, receiveInstance) {
  WebAssembly.instantiate(tryParseAsDataURI(wasmBinaryFile), imports).then(
    function (output) {
      receiveInstance(output["instance"]);
    },
    function (reason) {
      readyPromiseReject(reason);
    });
  return {};
};
