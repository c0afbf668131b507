return { load: load, VornError: VornError };
})();
// Node.js's require() of vorn.js gets VornCodec too.
if (typeof module === "object" && module !== null) module.exports = VornCodec;
