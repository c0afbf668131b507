// bilevel_scan_test.cpp - run scanning on packed 1-bit rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bilevel/scan.h"

namespace vorn {
namespace {

// The rule the tables stand for, bit by bit.
int32_t leadingBits(uint32_t v, uint32_t bit) {
  int32_t n = 0;
  for (int32_t b = 7; b >= 0 && ((v >> b) & 1) == bit; --b) ++n;
  return n;
}

TEST(ScanTables, EveryEntryIsTheLeadingRunOfItsByte) {
  for (uint32_t v = 0; v < 256; ++v) {
    EXPECT_EQ(zeroRunTable[v], leadingBits(v, 0)) << "v=" << v;
    EXPECT_EQ(oneRunTable[v], leadingBits(v, 1)) << "v=" << v;
    EXPECT_EQ(oneRunTable[v], zeroRunTable[255 - v]) << "v=" << v;
  }
  // The telling entries, written out.
  EXPECT_EQ(zeroRunTable[0x00], 8);
  EXPECT_EQ(zeroRunTable[0x01], 7);
  EXPECT_EQ(zeroRunTable[0x03], 6);
  EXPECT_EQ(zeroRunTable[0x40], 1);
  EXPECT_EQ(zeroRunTable[0x7F], 1);
  EXPECT_EQ(zeroRunTable[0x80], 0);
  EXPECT_EQ(oneRunTable[0x7F], 0);
  EXPECT_EQ(oneRunTable[0xBF], 1);
  EXPECT_EQ(oneRunTable[0xFE], 7);
  EXPECT_EQ(oneRunTable[0xFF], 8);
}

struct ScanCase {
  std::vector<uint8_t> row;
  int32_t start;
  int32_t end;
  int32_t value;
  int32_t change;      // findChange
  int32_t cursorByte;  // countRun's cursor afterwards, from the row's start
};

TEST(ScanExamples, FindChangeAndCountRunAgree) {
  const ScanCase cases[] = {
      {{0x0F}, 0, 8, 0, 4, 0},
      {{0x0F}, 4, 8, 1, 8, 1},
      {{0x0F}, 0, 8, 1, 0, 0},
      {{0xF0, 0x00, 0x80}, 4, 24, 0, 16, 2},
      {{0xF0, 0xFF}, 4, 16, 0, 8, 1},  // shifted-in zero bits are cut
      {{0x00, 0x00}, 3, 11, 0, 11, 1},
      {{0x07}, 0, 5, 0, 5, 0},  // ones beyond the end are not seen
      {{0xFF, 0xFF}, 0, 16, 1, 16, 2},
      {{0x0F}, 4, 8, 5, 8, 1},  // any non-zero value means 1
      {{0x0F}, 3, 3, 0, 3, 0},  // empty range
      {{0x0F}, 6, 2, 1, 6, 0},  // end before start
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "start=" << c.start << " end=" << c.end
                                    << " value=" << c.value);
    EXPECT_EQ(findChange(c.row.data(), c.start, c.end, c.value), c.change);
    const uint8_t* cursor = c.row.data() + c.start / 8;
    const int32_t run =
        countRun(&cursor, c.start, c.end, c.value ? oneRunTable : zeroRunTable);
    EXPECT_EQ(run, c.change - c.start);
    EXPECT_EQ(cursor - c.row.data(), c.cursorByte);
  }
}

// For every start and end over a few random rows: countRun, given a block
// of exactly the bytes that hold pixels start .. end - 1 (so AddressSanitizer
// sees any other read), matches a pixel-by-pixel count and leaves its cursor
// on the byte of pixel start + run.
TEST(ScanBounds, CountRunReadsOnlyTheBytesOfItsRange) {
  std::mt19937 rng(7);
  for (int round = 0; round < 12; ++round) {
    std::vector<uint8_t> row(5);
    for (uint8_t& b : row) b = static_cast<uint8_t>(rng());
    if (round % 3 == 0) row[2] = 0x00;
    if (round % 3 == 1) row[2] = 0xFF;
    for (int32_t start = 0; start < 40; ++start) {
      for (int32_t end = start + 1; end <= 40; ++end) {
        const int32_t first = start / 8;
        const int32_t last = (end - 1) / 8;
        std::vector<uint8_t> block(row.begin() + first, row.begin() + last + 1);
        for (int32_t value = 0; value < 2; ++value) {
          int32_t expected = 0;
          while (start + expected < end &&
                 pixelAt(row.data(), start + expected) == value) {
            ++expected;
          }
          const uint8_t* cursor = block.data();
          const int32_t run =
              countRun(&cursor, start, end, value ? oneRunTable : zeroRunTable);
          ASSERT_EQ(run, expected)
              << "start=" << start << " end=" << end << " value=" << value;
          ASSERT_EQ(cursor - block.data(), (start + run) / 8 - first);
        }
      }
    }
  }
}

TEST(ScanBounds, AnEmptyRangeReadsNothing) {
  const uint8_t* cursor = nullptr;  // any read would fault
  EXPECT_EQ(countRun(&cursor, 5, 5, zeroRunTable), 0);
  EXPECT_EQ(countRun(&cursor, 9, 2, oneRunTable), 0);
  EXPECT_EQ(cursor, nullptr);
  EXPECT_EQ(findChange(nullptr, 12, 12, 1), 12);
}

}  // namespace
}  // namespace vorn
