// fast_line_encoder.h - encodeRow and finishEncoding on the fast path.
//
// The same modes, symbols and models as line_encoder.h, in the same order,
// over a CarryEncoder (coder/carry_encoder.h) held in local variables for
// the whole row, its bytes in a staging area (coder/byte_output.h) that is
// appended to the record's buffer after the row, with the changing
// elements found a word at a time (row_changes.h). A row that starts with
// more pending bits than the staging area takes is coded over a
// FastEncoder (coder/fast_encoder.h) instead. After every row the coder record
// holds exactly what the reference leaves in it (registers, previous modes,
// buffer, reference row, the run models), so the two paths can be compared row
// by row; the 81 mode models are held in place (coder/mode_model.h) and put
// back only when storeModels is called.
#pragma once

#include <cstdint>

#include "coder/byte_output.h"
#include "coder/coder_state.h"
#include "coder/cpu_path.h"
#include "coder/held_models.h"
#include "coder/mode_model.h"

namespace vorn {

// The changing elements of the last row coded, kept as the next row's
// reference changes so that the reference row is not scanned a second
// time: at most kCachedChanges positions, closed by three copies of the
// width. A row with more leaves the cache invalid, and the next row scans
// its reference row instead.
inline constexpr uint32_t kCachedChanges = 1021;

struct ChangeCache {
  int32_t list[2][kCachedChanges + 3];
  uint32_t reference;  // the list that holds the reference row's changes
  bool valid;          // whether it does
};

class FastLineEncoder {
 public:
  // `coder` is a record after startEncoding with its reference row hung on;
  // `path` picks the build of the row loop (cpu_path.h), which the CPU
  // must be able to run. Every path codes the same bytes.
  explicit FastLineEncoder(CoderState* coder,
                           CpuPath path = cpuPathOfThisMachine());

  // encodeRow: VORN_OK, or VORN_ERR_SHORT_WRITE from a write (the record is
  // then only destroyed).
  [[nodiscard]] int32_t encodeRow(const uint8_t* row);
  // finishEncoding.
  [[nodiscard]] int32_t finish();

  // Puts the mode models into the record as the reference leaves them
  // after the same rows.
  void storeModels() const;

 private:
  CoderState* coder_;
  // Read only where there is more than one build (VORN_HAVE_BMI_PATH).
  [[maybe_unused]] CpuPath path_;
  HeldModels<EncoderModeModel> models_;
  ChangeCache changes_;
  ByteStage stage_;  // the row's output before it joins the record's buffer
};

}  // namespace vorn
