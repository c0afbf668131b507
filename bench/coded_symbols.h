// coded_symbols.h - how many symbols the encoder codes for an image: every
// mode symbol and every run-length symbol (a row has no end-of-line
// symbol). The decoder decodes exactly the same symbols, so the count
// divides the encode and the decode times alike (ns per coded symbol).
//
// The count comes from the row logic itself: encodeRowTo over a sink that
// counts what it is handed, each run through emitRunLength as the encoder
// splits it, with no arithmetic coder behind it. The reference and the
// fast path code the same symbols (their files are byte-identical).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bilevel/line_encoder.h"
#include "coder/coder_state.h"

namespace vorn::bench {

struct SymbolCount {
  uint64_t modes = 0;       // mode symbols
  uint64_t runLengths = 0;  // run-length symbols of the horizontal modes
  uint64_t total() const { return modes + runLengths; }
};

// The sink of encodeRowTo: counts, never fails.
struct SymbolCountingSink {
  SymbolCount* count;
  int32_t mode(int32_t) {
    ++count->modes;
    return VORN_OK;
  }
  int32_t run(int32_t, int32_t n) {
    return emitRunLength(
        [this](int32_t) {
          ++count->runLengths;
          return VORN_OK;
        },
        n);
  }
};

// The symbols of `height` packed rows of `width` pixels (at most
// VORN_MAX_WIDTH), row y at bits + y * rowBytes, rowBytes at least
// (width + 7) / 8: the first row against an all-0 row, every later one
// against the row above, as a save codes them.
inline SymbolCount codedSymbols(const uint8_t* bits, uint32_t width,
                                uint32_t height, size_t rowBytes) {
  CoderState coder{};
  coder.width = int32_t(width);
  coder.bytesPerRow = int32_t((width + 7) / 8);
  // A byte over the row, so that even a row of no pixels has an address.
  std::vector<uint8_t> reference(size_t(coder.bytesPerRow) + 1, 0);
  coder.referenceRow = reference.data();
  SymbolCount count;
  SymbolCountingSink sink{&count};
  for (uint32_t y = 0; y < height; ++y) {
    // The sink never fails, so neither does the row.
    (void)encodeRowTo(sink, &coder, bits + size_t(y) * rowBytes);
  }
  return count;
}

}  // namespace vorn::bench
