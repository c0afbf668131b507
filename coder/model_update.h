// model_update.h - the steps of a model update that the reference and the
// fast coders share.
//
// updateModel (frequency_model.cpp) and updateFastModel (fast_model.h)
// both rescale, then move the symbol to the front of its equal-count
// class, then count it; only the count added to the cumulative counts is
// written twice (a loop there, vectors in the fast form). Model is a
// FrequencyModel, a FastModel or a mode model held in place
// (mode_model.h); symbolToIndex is kept where the model has one.
#pragma once

#include <cstdint>

#include "coder/always_inline.h"
#include "coder/frequency_model.h"

namespace vorn {

// Halves every count, rounding up, once the total has reached
// kModelRescaleTotal; returns the total, halved or not.
template <class Model>
VORN_ALWAYS_INLINE uint32_t rescaleWhenFull(Model& m) {
  auto* frequency = m.frequency;
  auto* cumulative = m.cumulative;
  uint32_t total = cumulative[0];
  if (total >= kModelRescaleTotal) {
    uint32_t sum = 0;
    for (int32_t i = m.symbolCount; i >= 1; --i) {
      cumulative[i] = sum;
      frequency[i] = (frequency[i] + 1) >> 1;
      sum += frequency[i];
    }
    cumulative[0] = sum;
    total = sum;
  }
  return total;
}

// Moves the symbol at position p (1..n) to the first position of its run of
// equal counts and returns that position. The walk is skipped when the
// neighbour's count differs (no tie, the common case); frequency[0] is 0,
// so it ends at position 1 at the latest.
template <class Model>
VORN_ALWAYS_INLINE int32_t moveToFrontOfItsCount(Model& m, int32_t p) {
  const auto* frequency = m.frequency;
  int32_t i = p;
  if (frequency[p - 1] == frequency[p]) {
    do {
      --i;
    } while (frequency[i - 1] == frequency[i]);
    const int32_t a = m.indexToSymbol[p];
    const int32_t b = m.indexToSymbol[i];
    m.indexToSymbol[i] = a;
    m.indexToSymbol[p] = b;
    if constexpr (requires { m.symbolToIndex; }) {
      m.symbolToIndex[a] = i;
      m.symbolToIndex[b] = p;
    }
  }
  return i;
}

}  // namespace vorn
