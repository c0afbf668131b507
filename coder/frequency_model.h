// frequency_model.h - adaptive frequency model of a small alphabet.
//
// Symbols are kept in order of falling count: position 1 holds the most
// frequent symbol, and counts are held per position. cumulative[i] is the
// sum of frequency[i+1..n], so cumulative[0] is the total and the symbol at
// position i owns [cumulative[i], cumulative[i-1]). The total never exceeds
// 32767 when a coder reads it.
#pragma once

#include <cstdint>

#include "filter/host_services.h"

namespace vorn {

inline constexpr uint32_t kModelRescaleTotal = 0x7FFF;

struct FrequencyModel {
  int32_t symbolCount;     // n; 0 when the arrays are not held
  int32_t* symbolToIndex;  // [n]: position (1..n) of symbol s
  int32_t* indexToSymbol;  // [n+1]: symbol at position i; entry 0 unused
  uint32_t* frequency;     // [n+1]: count at position i; entry 0 is 0
  uint32_t* cumulative;    // [n+1]: cumulative[i] = sum frequency[i+1..n]
};

// VORN_OK, or VORN_ERR_MEMORY with nothing held and symbolCount 0.
[[nodiscard]] int32_t createModel(const HostServices& host,
                                  FrequencyModel* model, int32_t n);
// Counts the symbol that stood at position p (1..n).
void updateModel(FrequencyModel* model, int32_t p);
// Releases the four arrays; returns VORN_OK.
[[nodiscard]] int32_t destroyModel(const HostServices& host,
                                   FrequencyModel* model);

}  // namespace vorn
