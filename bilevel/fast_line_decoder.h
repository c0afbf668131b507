// fast_line_decoder.h - decodeRow on the fast path.
//
// The mode logic is line_decoder.h's own decodeRowFrom, with every guard
// against damaged data, instantiated over a FastDecoder
// (coder/fast_decoder.h) and flattened into one function, so that the
// decoder's registers stay in local variables for the whole row. After
// every row the coder record holds exactly what the reference leaves in it.
#pragma once

#include <cstdint>

#include "coder/coder_state.h"
#include "coder/cpu_path.h"
#include "coder/fast_model.h"

namespace vorn {

class FastLineDecoder {
 public:
  // `coder` is a record after startDecoding with its two lists hung on;
  // `path` picks the build of the row loop (cpu_path.h), which the CPU
  // must be able to run. Every path decodes the same rows.
  explicit FastLineDecoder(CoderState* coder,
                           CpuPath path = cpuPathOfThisMachine());

  // decodeRow: 1 with coder->currentList finished, the decoder's status
  // other than 1, or kDamagedData, exactly as the reference returns them.
  int32_t decodeRow();

 private:
  CoderState* coder_;
  CpuPath path_;
  FastModel models_[kModelCount];
};

}  // namespace vorn
