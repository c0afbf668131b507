// mode_model.h - a mode model held in place, for the fast decoder.
//
// The decoder's next mode model follows from the mode it has just decoded
// (the context is the last two modes), and reaching that model's counts is
// the first step of the next symbol. Through a FastModel it takes two
// loads, the model's record and then its counts; a ModeModel holds the
// counts themselves, so it takes one. (Measured: decode 18.07 -> 17.31 ms
// on the fax set.)
//
// A ModeModel is a copy of one 9-symbol FrequencyModel of the coder record,
// updated exactly as updateModel updates the record (updateFastModel), but
// without symbolToIndex, which decoding never reads. storeModeModel puts it
// back and rebuilds symbolToIndex from the positions' symbols. Copying
// back after every row would cost more than the load saves (a row uses a
// few dozen contexts), so the fast decoder owns its copies while it lives
// and stores them when asked (fast_line_decoder.h).
#pragma once

#include <cstdint>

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

inline void loadModeModel(ModeModel& m, const FrequencyModel& model) {
  for (int32_t i = 0; i <= kModeSymbols; ++i) {
    m.cumulative[i] = model.cumulative[i];
    m.frequency[i] = model.frequency[i];
    m.indexToSymbol[i] = model.indexToSymbol[i];
  }
  refreshReciprocal(m);
}

inline void storeModeModel(const ModeModel& m, FrequencyModel& model) {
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
