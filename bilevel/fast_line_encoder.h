// fast_line_encoder.h - encodeRow and finishEncoding on the fast path.
//
// The same modes, symbols and models as line_encoder.h, in the same order,
// over a CarryEncoder (coder/carry_encoder.h) held in local variables for
// the whole row, its bytes in a staging area (coder/byte_output.h) that is
// appended to the record's buffer after the row, with the changing
// elements of both rows listed before the row is coded (change_list.h,
// ChangeLists below). A row that starts with more pending bits than the
// staging area takes is coded over a FastEncoder (coder/fast_encoder.h)
// instead. After every row the coder record holds exactly what the
// reference leaves in it (registers, previous modes, buffer, reference
// row, the run models), so the two paths can be compared row by row; the
// 81 mode models are held in place (coder/mode_model.h) and put back only
// when storeModels is called.
#pragma once

#include <cstdint>

#include "bilevel/change_list.h"
#include "coder/byte_output.h"
#include "coder/coder_state.h"
#include "coder/cpu_path.h"
#include "coder/held_models.h"
#include "coder/mode_model.h"

namespace vorn {

// The changing elements of the row being coded and of its reference row,
// listed before the row's modes are coded (change_list.h): at most
// kListedChanges positions a row. The row's list becomes the next row's
// reference list. A row with more is coded with its changes found as they
// are needed (row_changes.h), and the next row lists its reference row
// again. Rows wider than kWidestListedRow, whose positions do not fit the
// lists' 16-bit entries, are always scanned.
inline constexpr uint32_t kListedChanges = 4093;
inline constexpr uint32_t kWidestListedRow = 0xFFFF;

static_assert((kListedChanges + kChangeListSlack) % 2 == 0);

struct ChangeLists {
  using List = uint16_t[kListedChanges + kChangeListSlack];
  // Each list starts at a 4-byte boundary (ListedReference).
  alignas(4) List list[2];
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
  ChangeLists changes_;
  ByteStage stage_;  // the row's output before it joins the record's buffer
};

}  // namespace vorn
