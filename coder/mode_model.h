// mode_model.h - the mode models held in place, for the fast coders.
//
// The next mode model follows from the last two modes, and reaching that
// model's counts is the first step of the next symbol. Through a FastModel
// it takes two loads, the model's record and then its counts; a model held
// in place holds the counts themselves, so it takes one, and every array
// is at a fixed offset from the model's address.
//
// A ModeModel is a copy of one 9-symbol FrequencyModel of the coder record,
// updated exactly as updateModel updates the record (updateFastModel), but
// without symbolToIndex, which decoding never reads; storeModeModel puts it
// back and rebuilds symbolToIndex from the positions' symbols. The encoder
// looks symbols up, so its EncoderModeModel keeps symbolToIndex as well,
// and holds the counts in 16 bits: two cache lines instead of three, and
// one vector for the update.
// Copying back after every row would cost more than the loads save (a row
// uses a few dozen contexts), so the fast coders own their copies while
// they live and store them when asked (fast_line_decoder.h,
// fast_line_encoder.h).
#pragma once

#include <cstdint>
#include <cstring>

#include "coder/coder_state.h"
#include "coder/fast_model.h"
#include "coder/frequency_model.h"

namespace vorn {

// Two cache lines: the next model's address is the context times 128.
struct alignas(64) ModeModel {
  static constexpr int32_t symbolCount = kModeSymbols;
  uint32_t cumulative[kModeSymbols + 1];
  uint32_t frequency[kModeSymbols + 1];
  int32_t indexToSymbol[kModeSymbols + 1];
#if VORN_HAVE_RECIPROCAL
  uint64_t reciprocal;  // as FastModel's
#endif
};
static_assert(sizeof(ModeModel) == 128);

// Two cache lines, the first holding the reciprocal and the counts. The
// counts fit 16 bits (a total never exceeds kModelRescaleTotal), so the
// first eight cumulative counts take one vector in the update
// (countModeModel). The symbols and positions stay 32 bits wide: the row
// loop indexes with the positions, and a narrower entry costs it a
// widening each; and narrowing them too, when a coder's 81 models are
// loaded, costs more than it saves.
struct alignas(64) EncoderModeModel {
  static constexpr int32_t symbolCount = kModeSymbols;
#if VORN_HAVE_RECIPROCAL
  uint64_t reciprocal;  // as FastModel's
#endif
  uint16_t cumulative[kModeSymbols + 1];
  uint16_t frequency[kModeSymbols + 1];
  int32_t symbolToIndex[kModeSymbols];
  int32_t indexToSymbol[kModeSymbols + 1];
};
static_assert(sizeof(EncoderModeModel) == 128);
static_assert(kModelRescaleTotal + 1 <= 0xFFFF);

// The N counts or symbols at `from` into `to`, whose entries may be
// narrower (EncoderModeModel): a copy whole when they are not, else eight
// at a time in vectors and the rest one by one. A new context loads 81
// models; entry by entry, GCC's -O2 does not vectorise the loop, and the
// narrowing took three times the rest of the row encoder's set-up.
template <class T, size_t N, class S>
VORN_ALWAYS_INLINE void copyEntries(T (&to)[N], const S* from) {
  if constexpr (sizeof(T) == sizeof(S)) {
    std::memcpy(to, from, sizeof to);
  } else {
    typedef S Wide __attribute__((vector_size(8 * sizeof(S))));
    typedef T Narrow __attribute__((vector_size(8 * sizeof(T))));
    size_t i = 0;
    for (; i + 8 <= N; i += 8) {
      Wide wide;
      std::memcpy(&wide, from + i, sizeof wide);
      const Narrow narrow = __builtin_convertvector(wide, Narrow);
      std::memcpy(to + i, &narrow, sizeof narrow);
    }
    for (; i < N; ++i) to[i] = static_cast<T>(from[i]);
  }
}

// Held is a ModeModel or an EncoderModeModel.
template <class Held>
inline void loadModeModel(Held& m, const FrequencyModel& model) {
  for (int32_t i = 0; i <= kModeSymbols; ++i) {
    m.cumulative[i] = model.cumulative[i];
    m.frequency[i] = model.frequency[i];
    m.indexToSymbol[i] = model.indexToSymbol[i];
  }
  if constexpr (requires { m.symbolToIndex; }) {
    for (int32_t s = 0; s < kModeSymbols; ++s) {
      m.symbolToIndex[s] = model.symbolToIndex[s];
    }
  }
  refreshReciprocal(m);
}

// loadModeModel without the reciprocal, which the caller sets: the arrays
// in fixed-size copies the compiler inlines.
template <class Held>
inline void copyModeModelCounts(Held& m, const FrequencyModel& model) {
  copyEntries(m.cumulative, model.cumulative);
  copyEntries(m.frequency, model.frequency);
  copyEntries(m.indexToSymbol, model.indexToSymbol);
  if constexpr (requires { m.symbolToIndex; }) {
    copyEntries(m.symbolToIndex, model.symbolToIndex);
  }
}

// symbolToIndex is rebuilt from the positions' symbols, whose inverse it is
// in either kind.
template <class Held>
inline void storeModeModel(const Held& m, FrequencyModel& model) {
  for (int32_t i = 0; i <= kModeSymbols; ++i) {
    model.cumulative[i] = m.cumulative[i];
    model.frequency[i] = m.frequency[i];
    model.indexToSymbol[i] = m.indexToSymbol[i];
  }
  for (int32_t i = 1; i <= kModeSymbols; ++i) {
    model.symbolToIndex[m.indexToSymbol[i]] = i;
  }
}

}  // namespace vorn
