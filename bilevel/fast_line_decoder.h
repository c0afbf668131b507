// fast_line_decoder.h - decodeRow on the fast path.
//
// The mode logic is line_decoder.h's own decodeRowFrom, with every guard
// against damaged data, instantiated over a FastDecoder
// (coder/fast_decoder.h) and flattened into one function, so that the
// decoder's registers stay in local variables for the whole row. After
// every row the coder record holds exactly what the reference leaves in
// it, but for the 81 mode models: the decoder holds them in place
// (coder/mode_model.h) and puts them back only when storeModels is called.
#pragma once

#include <cstdint>

#include "coder/coder_state.h"
#include "coder/cpu_path.h"
#include "coder/held_models.h"
#include "coder/mode_model.h"
#include "filter/vornflt.h"

namespace vorn {

class FastLineDecoder {
 public:
  // `coder` is a record after startDecoding with its two lists hung on;
  // `path` picks the build of the row loop (cpu_path.h), which the CPU
  // must be able to run. Every path decodes the same rows.
  explicit FastLineDecoder(CoderState* coder,
                           CpuPath path = cpuPathOfThisMachine());

  // decodeRow: VORN_OK with coder->currentList finished, the decoder's
  // failure status, or kDamagedData, exactly as the reference returns them.
  // With `row` (a block of width + 2 entries), also buildRunLengthRow of
  // the finished list into it, with its status: the same runs, the same
  // refusals.
  [[nodiscard]] int32_t decodeRow(RunLengthRow* row = nullptr);

  // decodeRow(spare), with the row's packed pixels in `words` (zeroed
  // here, paintedRowWords(width) of them, bilevel/paint_runs.h) as
  // paintRuns gives them from its runs: the same status, the same pixels.
  // Rows wider than 65535 pixels, and rows whose list is not plainly valid,
  // go through `spare` (a block of width + 2 entries), which is otherwise
  // left as it was.
  [[nodiscard]] int32_t decodeRowPainted(uint64_t* words, RunLengthRow* spare);

  // Puts the mode models into the record as the reference leaves them
  // after the same rows.
  void storeModels() const;

 private:
  CoderState* coder_;
  // Read only where there is more than one build (VORN_HAVE_BMI_PATH).
  [[maybe_unused]] CpuPath path_;
  HeldModels<ModeModel> models_;
};

}  // namespace vorn
