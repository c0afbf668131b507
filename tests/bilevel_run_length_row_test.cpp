// bilevel_run_length_row_test.cpp - transition lists as host run lengths.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "bilevel/line_decoder.h"
#include "bilevel/run_length_row.h"

namespace vorn {
namespace {

// A finished list from "(s, e), (s, e)", sized as the load driver sizes it.
std::vector<int32_t> listOf(const std::string& pairs, int32_t width) {
  std::vector<int32_t> list(transitionListEntries(width));
  list[0] = kListStartMarker;
  size_t i = 1;
  std::istringstream in(pairs);
  char open, comma, close;
  int32_t s, e;
  while (in >> open >> s >> comma >> e >> close) {
    list[i++] = s;
    list[i++] = e;
    in >> comma;
  }
  for (int k = 0; k < 3; ++k) list[i++] = kListEndSentinel;
  return list;
}

inline constexpr uint8_t kFill = 0xEE;
inline constexpr int32_t kUntouchedCount = -12345;

// The row block exactly as the load driver allocates it, 2 * width + 8
// bytes, filled with a marker so that untouched entries show.
struct RowBlock {
  std::vector<uint8_t> bytes;
  explicit RowBlock(int32_t width)
      : bytes(2 * static_cast<size_t>(width) + 8, kFill) {
    row()->runCount = kUntouchedCount;
  }
  RunLengthRow* row() { return reinterpret_cast<RunLengthRow*>(bytes.data()); }
  std::vector<uint16_t> runs() {
    const uint16_t* r = vornRuns(row());
    return {r, r + row()->runCount};
  }
  // Entries from `from` to the end of the block still hold the fill.
  bool untouchedFrom(size_t from) {
    const size_t entries = (bytes.size() - 4) / 2;
    for (size_t i = from; i < entries; ++i) {
      uint16_t v;
      std::memcpy(&v, bytes.data() + 4 + 2 * i, 2);
      if (v != (kFill << 8 | kFill)) return false;
    }
    return true;
  }
};

struct Case {
  int32_t width;
  const char* pairs;
  std::vector<uint16_t> runs;
};

TEST(RunLengthRowExamples, ListsBecomeAlternatingRuns) {
  const Case cases[] = {
      {8, "", {8}},
      {8, "(0, 8)", {0, 8, 0}},
      {8, "(4, 8)", {4, 4, 0}},
      {8, "(0, 1)", {0, 1, 7}},
      {8, "(0, 4)", {0, 4, 4}},
      {8, "(0, 1), (2, 3), (4, 5), (6, 7)", {0, 1, 1, 1, 1, 1, 1, 1, 1}},
      {16, "(1, 2), (4, 5)", {1, 1, 2, 1, 11}},
      {16, "(16, 16)", {16, 0, 0}},
      {8, "(1, 2), (8, 8)", {1, 1, 6, 0, 0}},
      {1, "(0, 1)", {0, 1, 0}},
      {1, "", {1}},
      {0, "", {0}},
      {3, "(0, 1), (2, 3)", {0, 1, 1, 1, 0}},  // width + 2 entries: full
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << c.width << " " << c.pairs);
    const auto list = listOf(c.pairs, c.width);
    RowBlock block(c.width);
    ASSERT_EQ(buildRunLengthRow(list.data(), block.row(), c.width), VORN_OK);
    EXPECT_EQ(block.runs(), c.runs);
    EXPECT_TRUE(block.untouchedFrom(c.runs.size()));
  }
}

TEST(RunLengthRowExamples, RunsOver65535AreSplitWithEmptyRuns) {
  const Case cases[] = {
      {65535, "", {65535}},
      {65536, "", {65535, 0, 1}},
      {70000, "", {65535, 0, 4465}},
      {131070, "", {65535, 0, 65535}},
      {200000, "", {65535, 0, 65535, 0, 65535, 0, 3395}},
      {70000, "(10, 69990)", {10, 65535, 0, 4445, 10}},
      {70000, "(0, 70000)", {0, 65535, 0, 4465, 0}},
      {65536, "(1, 65536)", {1, 65535, 0}},
      {131071, "(0, 131071)", {0, 65535, 0, 65535, 0, 1, 0}},
      {140000, "(65536, 65536)", {65535, 0, 1, 0, 65535, 0, 8929}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << c.width << " " << c.pairs);
    const auto list = listOf(c.pairs, c.width);
    RowBlock block(c.width);
    ASSERT_EQ(buildRunLengthRow(list.data(), block.row(), c.width), VORN_OK);
    EXPECT_EQ(block.runs(), c.runs);
  }
}

TEST(RunLengthRowDamage, ListsThatDoNotFitOrRunBackwardsAreRefused) {
  // Only damaged coded data gives such lists; the block (exactly 2W + 8
  // bytes) is never written beyond, and runCount is left alone.
  const std::pair<int32_t, const char*> cases[] = {
      {2, "(0, 1), (2, 2)"},  // 5 entries, the block holds 4
      {1, "(0, 0), (1, 1)"},  // 5 entries, the block holds 3
      {8, "(5, 3)"},          // a pair that ends before its start
      {8, "(3, 4), (2, 6)"},  // a start before the previous end
      {8, "(0, 10)"},         // an end beyond the width
      {8, "(9, 9)"},          // a start beyond the width
  };
  for (const auto& [width, pairs] : cases) {
    SCOPED_TRACE(testing::Message() << "width " << width << " " << pairs);
    const auto list = listOf(pairs, width);
    RowBlock block(width);
    EXPECT_EQ(buildRunLengthRow(list.data(), block.row(), width), kDamagedData);
    EXPECT_EQ(block.row()->runCount, kUntouchedCount);
  }
}

TEST(RunLengthRowDamage, AnEmptyPairAtEveryPixelStopsAtTheBlock) {
  // Damaged data can record (0, 0), (1, 1), ... up to the list's capacity:
  // 2W + 1 entries for a row whose block holds W + 2.
  const int32_t width = 1000;
  std::string pairs;
  for (int32_t x = 0; x < width; ++x) {
    pairs += "(" + std::to_string(x) + ", " + std::to_string(x) + "), ";
  }
  const auto list = listOf(pairs, width);
  RowBlock block(width);
  EXPECT_EQ(buildRunLengthRow(list.data(), block.row(), width), kDamagedData);
  EXPECT_EQ(block.row()->runCount, kUntouchedCount);
}

}  // namespace
}  // namespace vorn
