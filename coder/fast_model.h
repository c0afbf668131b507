// fast_model.h - the frequency models as the fast coders use them.
//
// A FastModel is a view of one FrequencyModel of the coder record: the same
// four arrays, updated exactly as updateModel updates them, plus what the
// fast coders keep beside them:
//
//   - the reciprocal of the total, so that the two divisions by the total
//     that narrowing takes become multiplications, and the one that
//     follows the symbol's position a short one. With R = floor(2^48 / T)
//     + 1 for the total T (9 <= T <= 32767) and a width r <= 2^17, the
//     scale U = floor(r * R / 2^16) + 1 lies in (E, E + 3] for
//     E = r * 2^32 / T (r * R / 2^16 exceeds E by at most r / 2^16 <= 2).
//     Then for a count c <= T, floor(c * U / 2^32) = floor(c * r / T)
//     exactly: the error c * (U - E) / 2^32 is at most 3c / 2^32, below 1
//     for c = T (where c * r / T is whole) and below 1 / T for c < T
//     (c * T < 2^30), while the fraction of c * r / T is at most 1 - 1 / T.
//     Both products stay below 2^62. U is worked out from the width while
//     the position is searched; after it, a count takes one multiplication
//     and a shift instead of two multiplications (or one 128-bit product
//     with a reciprocal of 2^64, which encodes slower). R is refreshed at
//     every update, one division per symbol instead of two. 32-bit builds
//     divide by the total instead.
//   - for the 9-symbol mode models, the count added to cumulative[0..i-1]
//     as one add to each of the first nine entries of 1 or 0 (k < i), in
//     two vectors of four (one of eight for the encoder's 16-bit counts)
//     and one scalar: no loop whose length depends on the position, so no
//     mispredicted loop exit. cumulative[9] is 0 and never touched.
#pragma once

#include <cstdint>
#include <cstring>

#include "coder/always_inline.h"
#include "coder/coder_state.h"
#include "coder/frequency_model.h"
#include "coder/model_update.h"

namespace vorn {

#if UINTPTR_MAX > 0xFFFFFFFFu  // 64-bit products are single instructions
#define VORN_HAVE_RECIPROCAL 1
#else
#define VORN_HAVE_RECIPROCAL 0
#endif

// A cache line each: a model's pointers and reciprocal come with one line.
struct alignas(64) FastModel {
  uint32_t* cumulative;
  uint32_t* frequency;
  int32_t* symbolToIndex;
  int32_t* indexToSymbol;
  int32_t symbolCount;
#if VORN_HAVE_RECIPROCAL
  uint64_t reciprocal;  // floor(2^48 / total) + 1
#endif
};

#if VORN_HAVE_RECIPROCAL
VORN_ALWAYS_INLINE uint64_t reciprocalOf(uint32_t total) {
  return (uint64_t{1} << 48) / total + 1;
}
#endif

template <class Model>
VORN_ALWAYS_INLINE void refreshReciprocal(Model& m) {
#if VORN_HAVE_RECIPROCAL
  m.reciprocal = reciprocalOf(m.cumulative[0]);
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

// floor(count * range / total) for count <= total and range <= 2^17, by
// the scale of range (see above); the compiler shares the scale between
// the two counts of a symbol. Model is a FastModel or a mode model held in
// place (mode_model.h).
template <class Model>
VORN_ALWAYS_INLINE uint32_t widthOf(const Model& m, uint32_t range,
                                    uint32_t count) {
#if VORN_HAVE_RECIPROCAL
  const uint64_t scale = ((uint64_t{range} * m.reciprocal) >> 16) + 1;
  return static_cast<uint32_t>((count * scale) >> 32);
#else
  return range * count / m.cumulative[0];
#endif
}

typedef uint32_t Lanes __attribute__((vector_size(16)));
typedef int32_t Mask __attribute__((vector_size(16)));

// cumulative[k] += 1 for every k < min(i, 8) (i >= 1), in two groups of
// four with the lanes at and beyond i adding 0.
VORN_ALWAYS_INLINE void countFirstEight(uint32_t* cumulative, int32_t i) {
  const Mask first = {0, 1, 2, 3};
  const Mask second = {4, 5, 6, 7};
  const Mask at = first * 0 + i;
  Lanes low;
  Lanes high;
  std::memcpy(&low, cumulative, sizeof low);
  std::memcpy(&high, cumulative + 4, sizeof high);
  low -= reinterpret_cast<Lanes>(first < at);  // a true lane is all ones
  high -= reinterpret_cast<Lanes>(second < at);
  std::memcpy(cumulative, &low, sizeof low);
  std::memcpy(cumulative + 4, &high, sizeof high);
}

// cumulative[k] += 1 for every k < i (1 <= i <= 9) of a 9-symbol model.
// Entry 8 changes only when the symbol stays at the last position after
// its move to the front (on the fax pages one mode in 280): behind a
// branch it costs no load and store at each update.
VORN_ALWAYS_INLINE void countModeModel(uint32_t* cumulative, int32_t i) {
  countFirstEight(cumulative, i);
  if (i > 8) [[unlikely]]
    cumulative[8] += 1;
}

typedef uint16_t Lanes16 __attribute__((vector_size(16)));
typedef int16_t Mask16 __attribute__((vector_size(16)));

// The same for a model whose counts are 16 bits wide (EncoderModeModel):
// the first eight in one vector.
VORN_ALWAYS_INLINE void countModeModel(uint16_t* cumulative, int32_t i) {
  const Mask16 lanes = {0, 1, 2, 3, 4, 5, 6, 7};
  const Mask16 at = lanes * 0 + static_cast<int16_t>(i);
  Lanes16 first;
  std::memcpy(&first, cumulative, sizeof first);
  first -= reinterpret_cast<Lanes16>(lanes < at);  // a true lane is all ones
  std::memcpy(cumulative, &first, sizeof first);
  if (i > 8) [[unlikely]]
    cumulative[8] = static_cast<uint16_t>(cumulative[8] + 1);
}

// cumulative[k] += 1 for every k < i (1 <= i <= n, n >= 8). Up to 8 (most
// run symbols) the first eight as above, so that no loop's end depends on
// i; beyond, whole groups of four from i - 1 down, then the 0 to 3 entries
// left at the front in one group with the lanes at and beyond them adding
// 0.
VORN_ALWAYS_INLINE void countModel(uint32_t* cumulative, int32_t i) {
  if (i <= 8) {
    countFirstEight(cumulative, i);
    return;
  }
  const Lanes ones = {1, 1, 1, 1};
  int32_t k = i - 4;
  for (; k >= 0; k -= 4) {
    Lanes group;
    std::memcpy(&group, cumulative + k, sizeof group);
    group += ones;
    std::memcpy(cumulative + k, &group, sizeof group);
  }
  const Mask lanes = {0, 1, 2, 3};
  Lanes front;
  std::memcpy(&front, cumulative, sizeof front);
  front -= reinterpret_cast<Lanes>(lanes < lanes * 0 + (k + 4));
  std::memcpy(cumulative, &front, sizeof front);
}

// updateModel(model, p), step for step. kSymbols is the model's symbol
// count when the caller knows it (kModeSymbols), else 0 for a model of 8 or
// more symbols (the run models). Model is a FastModel or a model held in
// place (mode_model.h); symbolToIndex is kept where the model has one.
template <int32_t kSymbols = 0, class Model>
VORN_ALWAYS_INLINE void updateFastModel(Model& m, int32_t p) {
  // Taken once: read through m after the steps below, a FastModel's
  // pointers are loaded again in the row loops.
  auto* frequency = m.frequency;
  auto* cumulative = m.cumulative;

  // The total after this update is known before it: the total before it
  // (or after the rescale) plus one. Dividing by that at once keeps the
  // division off the path from the position to the next symbol of this
  // model, which waits for the new counts otherwise.
  [[maybe_unused]] const uint32_t total = rescaleWhenFull(m);
#if VORN_HAVE_RECIPROCAL
  m.reciprocal = reciprocalOf(total + 1);
#endif

  const int32_t i = moveToFrontOfItsCount(m, p);
  frequency[i] += 1;
  // The count added above position i, in vectors; the loop of the
  // reference is in updateModel (frequency_model.cpp).
  if constexpr (kSymbols == kModeSymbols) {
    countModeModel(cumulative, i);
  } else {
    countModel(cumulative, i);
  }
}

}  // namespace vorn
