// fast_model.h - the frequency models as the fast coders use them.
//
// A FastModel is a view of one FrequencyModel of the coder record: the same
// four arrays, updated exactly as updateModel updates them, plus what the
// fast coders keep beside them:
//
//   - the reciprocal of the total, so that the two divisions by the total
//     that narrowing takes become multiplications. For x < 2^32 and a total
//     T <= 32767, reciprocal = floor((2^64 - 1) / T) + 1 gives
//     floor(x / T) = (x * reciprocal) >> 64 exactly: the product exceeds
//     x * 2^64 / T by less than x < 2^32, so the quotient gains less than
//     2^-32, and x / T's fraction is at most 1 - 1/T <= 1 - 2^-15. It is
//     refreshed at every update, one division per symbol instead of two.
//     Builds without a 128-bit product divide by the total instead.
//   - an update that skips the walk over equal counts when the position's
//     neighbour has a different count (no tie: the common case).
#pragma once

#include <cstdint>

#include "coder/frequency_model.h"

namespace vorn {

// The fast paths' small steps are inlined into their row loops whatever
// the compiler's own estimate, so the registers stay in local variables.
#define VORN_ALWAYS_INLINE inline __attribute__((always_inline))

#if defined(__SIZEOF_INT128__)
#define VORN_HAVE_RECIPROCAL 1
#else
#define VORN_HAVE_RECIPROCAL 0
#endif

struct FastModel {
  uint32_t* cumulative;
  uint32_t* frequency;
  int32_t* symbolToIndex;
  int32_t* indexToSymbol;
  int32_t symbolCount;
#if VORN_HAVE_RECIPROCAL
  uint64_t reciprocal;  // floor((2^64 - 1) / total) + 1
#endif
};

VORN_ALWAYS_INLINE void refreshReciprocal(FastModel& m) {
#if VORN_HAVE_RECIPROCAL
  m.reciprocal = UINT64_MAX / m.cumulative[0] + 1;
#else
  (void)m;
#endif
}

inline FastModel fastModelOf(FrequencyModel& model) {
  FastModel m {
    model.cumulative, model.frequency, model.symbolToIndex, model.indexToSymbol,
        model.symbolCount
#if VORN_HAVE_RECIPROCAL
        ,
        0
#endif
  };
  refreshReciprocal(m);
  return m;
}

// floor(x / total) for x < 2^32.
VORN_ALWAYS_INLINE uint32_t divideByTotal(const FastModel& m, uint32_t x) {
#if VORN_HAVE_RECIPROCAL
  return uint32_t((static_cast<unsigned __int128>(x) * m.reciprocal) >> 64);
#else
  return x / m.cumulative[0];
#endif
}

// updateModel(model, p), step for step.
VORN_ALWAYS_INLINE void updateFastModel(FastModel& m, int32_t p) {
  uint32_t* frequency = m.frequency;
  uint32_t* cumulative = m.cumulative;

  if (cumulative[0] >= kModelRescaleTotal) {
    uint32_t sum = 0;
    for (int32_t i = m.symbolCount; i >= 1; --i) {
      cumulative[i] = sum;
      frequency[i] = (frequency[i] + 1) >> 1;
      sum += frequency[i];
    }
    cumulative[0] = sum;
  }

  int32_t i = p;
  if (frequency[p - 1] == frequency[p]) {  // a tie: move to its first place
    do {
      --i;
    } while (frequency[i - 1] == frequency[i]);
    const int32_t a = m.indexToSymbol[p];
    const int32_t b = m.indexToSymbol[i];
    m.indexToSymbol[i] = a;
    m.indexToSymbol[p] = b;
    m.symbolToIndex[a] = i;
    m.symbolToIndex[b] = p;
  }

  frequency[i] += 1;
  for (int32_t k = i - 1; k >= 0; --k) cumulative[k] += 1;
  refreshReciprocal(m);
}

}  // namespace vorn
