// run_length_row.h - a finished transition list as the host's run lengths.
//
// The RunLengthRow block (filter/vornflt.h) holds a count and width + 2
// 16-bit entries: run lengths alternately of value-0 and value-1 pixels from
// the left end of the row, beginning and ending with a value-0 run (either
// may be 0). A run longer than 65535 pixels is written as 65535, 0 (an empty
// run of the other value), and so on until the rest, 1 to 65535, is its last
// entry. A list ending with the empty pair (W, W) gives two more entries of
// length 0 at the end.
#pragma once

#include <cstdint>

#include "coder/always_inline.h"
#include "filter/vornflt.h"

namespace vorn {

// A list entry as a position: the start marker, before every position,
// stands for 0, where the row's first run begins. Every run of the host's
// row runs from the position of one entry to the next entry (the last one
// to the width): buildRunLengthRow takes them from a finished list, the
// fast decoder as each pair comes (bilevel/fast_line_decoder.cpp).
VORN_ALWAYS_INLINE int32_t positionOfEntry(int32_t entry) {
  return entry < 0 ? 0 : entry;
}

// Fills `row` from `list`, a transition list closed by its end sentinels,
// for a row of `width` pixels (0 or more), and returns VORN_OK. Returns
// kDamagedData (VORN_ERR_SHORT_READ), with runCount not updated, when the list
// would need more than width + 2 entries or gives a negative run (a position
// beyond the width or out of order): only damaged coded data leads to either,
// and no entry is written beyond the block. Entries after the last one written
// keep what an earlier row left there.
[[nodiscard]] int32_t buildRunLengthRow(const int32_t* list, RunLengthRow* row,
                                        int32_t width);

}  // namespace vorn
