// held_models.h - the models a fast row coder holds while it lives.
//
// The 81 mode models are copied into place (mode_model.h; Held is a
// ModeModel for the decoder, an EncoderModeModel for the encoder) and the
// two run models are viewed in the record (FastModel). The run models'
// counts are the record's own throughout; the mode models go back into the
// record only when storeHeldModels is called.
#pragma once

#include "coder/coder_state.h"
#include "coder/fast_model.h"
#include "coder/mode_model.h"

namespace vorn {

template <class Held>
struct HeldModels {
  Held modes[kModeModelCount];
  FastModel runs[2];  // kRunModel0 and kRunModel1
};

template <class Held>
inline void loadHeldModels(HeldModels<Held>& held, CoderState& coder) {
  for (int m = 0; m < kModeModelCount; ++m) {
    loadModeModel(held.modes[m], coder.models[m]);
  }
  held.runs[0] = fastModelOf(coder.models[kRunModel0]);
  held.runs[1] = fastModelOf(coder.models[kRunModel1]);
}

// loadHeldModels, but a mode model whose total is the one of the model
// before it takes that model's reciprocal instead of dividing again: a new
// coder's 81 mode models share one total, and their divisions were the
// largest part of setting a row coder up. The same models.
template <class Held>
inline void loadHeldModelsSharingReciprocals(HeldModels<Held>& held,
                                             CoderState& coder) {
  for (int m = 0; m < kModeModelCount; ++m) {
    const FrequencyModel& model = coder.models[m];
#if VORN_HAVE_RECIPROCAL
    if (m > 0 && model.cumulative[0] == held.modes[m - 1].cumulative[0]) {
      copyModeModelCounts(held.modes[m], model);
      held.modes[m].reciprocal = held.modes[m - 1].reciprocal;
      continue;
    }
#endif
    copyModeModelCounts(held.modes[m], model);
    refreshReciprocal(held.modes[m]);
  }
  held.runs[0] = fastModelOf(coder.models[kRunModel0]);
  held.runs[1] = fastModelOf(coder.models[kRunModel1]);
}

// Puts the mode models into the record as the reference leaves them after
// the same rows.
template <class Held>
inline void storeHeldModels(const HeldModels<Held>& held, CoderState& coder) {
  for (int m = 0; m < kModeModelCount; ++m) {
    storeModeModel(held.modes[m], coder.models[m]);
  }
}

}  // namespace vorn
