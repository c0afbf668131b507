// recorded_symbols.h - a line encoder sink that records the symbols it is
// handed, for tests that compare what two ways of coding a row code.
#pragma once

#include <cstdint>
#include <vector>

#include "filter/vornflt.h"

namespace vorn::harness {

struct Symbol {
  int32_t mode;    // -1 for a run
  int32_t value;   // run: pixel value
  int32_t length;  // run: length
  bool operator==(const Symbol&) const = default;
};

struct RecordingSink {
  std::vector<Symbol> symbols;
  int32_t mode(int32_t m) {
    symbols.push_back({m, 0, 0});
    return VORN_OK;
  }
  int32_t run(int32_t value, int32_t n) {
    symbols.push_back({-1, value, n});
    return VORN_OK;
  }
};

}  // namespace vorn::harness
