// run_length_row.cpp - transition list to run-length row.
#include "bilevel/run_length_row.h"

#include "bilevel/line_decoder.h"

namespace vorn {

namespace {

inline constexpr int32_t kLongestRun = 65535;

// The entries of one row being written, bounded by the block.
struct RunWriter {
  uint16_t* runs;
  uint32_t count;
  uint32_t limit;

  [[nodiscard]] int32_t put(int64_t n) {
    if (count == limit) return kDamagedData;
    runs[count++] = static_cast<uint16_t>(n);
    return VORN_OK;
  }

  // A run of n pixels, split into 65535, 0, 65535, 0, ..., rest.
  [[nodiscard]] int32_t run(int64_t n) {
    if (n < 0) return kDamagedData;
    int32_t status;
    while (n > kLongestRun) {
      if ((status = put(kLongestRun)) != VORN_OK) return status;
      if ((status = put(0)) != VORN_OK) return status;
      n -= kLongestRun;
    }
    return put(n);
  }
};

int32_t capped(int32_t position, int32_t width) {
  return position < width ? position : width;
}

}  // namespace

// Reading stops at the list's first end sentinel, writing at the block's
// width + 2 entries, whichever comes first.
int32_t buildRunLengthRow(const int32_t* list, RunLengthRow* row,
                          int32_t width) {
  RunWriter out{vornRuns(row), 0, static_cast<uint32_t>(width) + 2};
  // The value-0 pixels before the first pair, or the whole row; then start
  // to end (value 1), end to next start (value 0), ..., the last end to the
  // sentinel, which the cap makes the width. Only the following entry is
  // capped, never the entry itself.
  int32_t status = VORN_OK;
  for (uint32_t i = 0; status == VORN_OK && list[i] < kListEndSentinel; ++i) {
    status =
        out.run(int64_t{capped(list[i + 1], width)} - positionOfEntry(list[i]));
  }
  if (status != VORN_OK) return status;
  row->runCount = static_cast<int32_t>(out.count);
  return VORN_OK;
}

}  // namespace vorn
