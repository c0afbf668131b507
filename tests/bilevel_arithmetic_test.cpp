// bilevel_arithmetic_test.cpp - the line coding on the arithmetic coder:
// rows saved with encodeRow load back with decodeRow.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "bilevel/line_decoder.h"
#include "bilevel/line_encoder.h"
#include "bilevel/run_length_row.h"
#include "coder/decoder.h"
#include "coder/encoder.h"
#include "coder_test_util.h"

namespace vorn {
namespace {

using coder_test::CoderRig;

// Packed rows of assorted densities; every third row is the one above with
// a few pixels changed.
std::vector<std::vector<uint8_t>> assortedRows(int32_t width, int count,
                                               uint32_t seed) {
  std::mt19937 rng(seed);
  const size_t bytes = static_cast<size_t>((width + 7) / 8);
  std::vector<std::vector<uint8_t>> rows;
  std::vector<uint8_t> above(bytes, 0);
  for (int i = 0; i < count; ++i) {
    std::vector<uint8_t> row = above;
    // The four flips are XORs on positions that may repeat, so two hits on one pixel cancel out.
    // At width 1 all four land on pixel 0 and the row equals the one above.
    if (i % 3 == 2) {
      for (int k = 0; k < 4; ++k) {
        const uint32_t x = rng() % static_cast<uint32_t>(width);
        row[x / 8] ^= static_cast<uint8_t>(0x80 >> (x % 8));
      }
    } else {
      const uint32_t style = rng() % 4;
      for (uint8_t& b : row) {
        // Whole bytes are filled, so the bits past the width can be set too. At width 13 the low
        // three bits of the second byte are such padding.
        b = style == 0   ? 0x00
            : style == 1 ? 0xFF
            : style == 2 ? static_cast<uint8_t>(rng())
                         : static_cast<uint8_t>(rng() % 16 == 0 ? rng() : 0);
      }
    }
    rows.push_back(row);
    above = row;
  }
  return rows;
}

// Expands to one byte per pixel and stops at the width, so stray padding bits cannot make equal
// rows compare unequal.
std::vector<uint8_t> pixelsOf(const std::vector<uint8_t>& row, int32_t width) {
  std::vector<uint8_t> p(static_cast<size_t>(width));
  for (int32_t x = 0; x < width; ++x) p[x] = pixelAt(row.data(), x);
  return p;
}

// Runs alternate in value starting with 0, so 3, 2, 4 expands to 000110000. A row whose first
// pixel is 1 therefore needs a first run of length 0. The result is as long as the runs add up to,
// so comparing it with the packed row's pixels checks the total width as well.
std::vector<uint8_t> pixelsOf(RunLengthRow* row) {
  std::vector<uint8_t> p;
  const uint16_t* runs = vornRuns(row);
  for (int32_t i = 0; i < row->runCount; ++i) {
    p.insert(p.end(), runs[i], static_cast<uint8_t>(i % 2));
  }
  return p;
}

TEST(BilevelArithmetic, RowsSavedLoadBackRowForRow) {
  for (int32_t width : {1, 8, 13, 100, 2500, 40000}) {
    SCOPED_TRACE(testing::Message() << "width " << width);
    const auto rows = assortedRows(width, width > 10000 ? 8 : 40,
                                   static_cast<uint32_t>(width));

    CoderRig save(kSaveBufferCapacity, nullptr, width);
    ASSERT_EQ(save.createStatus, VORN_OK);
    // The row above the first one is all zeros. The extra byte in front keeps referenceRow[-1]
    // inside the allocation.
    std::vector<uint8_t> referenceBlock(rows[0].size() + 1, 0);
    save.coder->referenceRow = referenceBlock.data() + 1;
    startEncoding(save.coder);
    for (const auto& row : rows)
      ASSERT_EQ(encodeRow(save.coder, row.data()), VORN_OK);
    ASSERT_EQ(finishEncoding(save.coder), VORN_OK);
    const std::vector<uint8_t> coded = save.written();
    const std::pair<int32_t, int32_t> lastModes = {save.coder->prevMode1,
                                                   save.coder->prevMode2};

    CoderRig load(4096, &coded, width);
    ASSERT_EQ(load.createStatus, VORN_OK);
    const uint32_t entries = transitionListEntries(width);
    std::vector<int32_t> lists[2] = {std::vector<int32_t>(entries),
                                     std::vector<int32_t>(entries)};
    // A start marker followed directly by end sentinels is a row without transitions, the
    // decoder's counterpart of the encoder's zeroed reference row. Both sides must start from the
    // same reference.
    lists[0][0] = kListStartMarker;
    for (int k = 1; k <= 3; ++k) lists[0][k] = kListEndSentinel;
    load.coder->referenceList = lists[0].data();
    load.coder->currentList = lists[1].data();
    load.coder->listCapacity = entries;
    // Two bytes per pixel because runs are uint16_t, plus 8 more: width 100 gives 208 bytes.
    std::vector<uint8_t> block(2 * static_cast<size_t>(width) + 8);
    auto* runRow = reinterpret_cast<RunLengthRow*>(block.data());
    ASSERT_EQ(startDecoding(load.coder), VORN_OK);
    for (size_t i = 0; i < rows.size(); ++i) {
      ASSERT_EQ(decodeRow(load.coder), VORN_OK) << "row " << i;
      ASSERT_EQ(buildRunLengthRow(load.coder->currentList, runRow, width),
                VORN_OK);
      ASSERT_EQ(pixelsOf(runRow), pixelsOf(rows[i], width)) << "row " << i;
      // The row just decoded becomes the reference for the next. The swap has to follow
      // buildRunLengthRow, which still reads currentList.
      std::swap(load.coder->referenceList, load.coder->currentList);
    }
    // Both sides shifted the mode context through the same symbols.
    EXPECT_EQ(std::make_pair(load.coder->prevMode1, load.coder->prevMode2),
              lastModes);
  }
}

TEST(BilevelArithmetic, DataEndingInsideARowEndsItWithTheDecodersStatus) {
  const int32_t width = 300;
  const auto rows = assortedRows(width, 12, 5);
  CoderRig save(kSaveBufferCapacity, nullptr, width);
  std::vector<uint8_t> referenceBlock(rows[0].size() + 1, 0);
  save.coder->referenceRow = referenceBlock.data() + 1;
  startEncoding(save.coder);
  for (const auto& row : rows)
    ASSERT_EQ(encodeRow(save.coder, row.data()), VORN_OK);
  ASSERT_EQ(finishEncoding(save.coder), VORN_OK);
  std::vector<uint8_t> coded = save.written();
  // Keeps the first two thirds, so the data stops after some rows but before the last.
  coded.resize(coded.size() * 2 / 3);

  CoderRig load(64, &coded, width);
  std::vector<int32_t> lists[2] = {std::vector<int32_t>(32768),
                                   std::vector<int32_t>(32768)};
  lists[0][0] = kListStartMarker;
  for (int k = 1; k <= 3; ++k) lists[0][k] = kListEndSentinel;
  load.coder->referenceList = lists[0].data();
  load.coder->currentList = lists[1].data();
  load.coder->listCapacity = 32768;
  ASSERT_EQ(startDecoding(load.coder), VORN_OK);
  size_t decoded = 0;
  int32_t status = VORN_OK;
  // The bound is tested first, so decoding all rows would leave status at VORN_OK and fail the
  // check below. Only rows that succeed are counted and swapped in as reference.
  while (decoded < rows.size() && (status = decodeRow(load.coder)) == VORN_OK) {
    std::swap(load.coder->referenceList, load.coder->currentList);
    ++decoded;
  }
  EXPECT_EQ(status, VORN_ERR_SHORT_READ);
  // At least one row must come through before the data runs out, which shows that the failure
  // comes from the cut and not from the setup.
  EXPECT_GT(decoded, 0u);
  EXPECT_LT(decoded, rows.size());
}

TEST(BilevelArithmetic, RunLengthsDecodeUpToTheWidthOnly) {
  // Lengths sit around 64 and 2560, with 5184 = 2 * 2560 + 64 as a longer sum. The encoder's own
  // width of 8 does not limit what encodeRunLength accepts.
  const int32_t lengths[] = {0, 63, 64, 2559, 2560, 2624, 5184, 65535, 100000};
  CoderRig save(kSaveBufferCapacity, nullptr, 8);
  startEncoding(save.coder);
  for (int32_t n : lengths) {
    ASSERT_EQ(encodeRunLength(save.coder, &save.coder->models[kRunModel1], n),
              VORN_OK);
  }
  ASSERT_EQ(finishEncoding(save.coder), VORN_OK);
  const std::vector<uint8_t> coded = save.written();

  // A width of 100000 takes every length back.
  CoderRig wide(4096, &coded, 100000);
  ASSERT_EQ(startDecoding(wide.coder), VORN_OK);
  for (int32_t n : lengths) {
    // Starting at -1 makes a call that never stores a length show up, even for the expected 0.
    int32_t length = -1;
    ASSERT_EQ(
        decodeRunLength(wide.coder, &wide.coder->models[kRunModel1], &length),
        VORN_OK);
    EXPECT_EQ(length, n);
  }
  // A width of 65534 refuses the run of 65535 as damaged data.
  CoderRig narrow(4096, &coded, 65534);
  ASSERT_EQ(startDecoding(narrow.coder), VORN_OK);
  int32_t status = VORN_OK;
  size_t read = 0;
  for (int32_t length = 0; read < 9; ++read) {
    status = decodeRunLength(narrow.coder, &narrow.coder->models[kRunModel1],
                             &length);
    if (status != VORN_OK) break;
    EXPECT_EQ(length, lengths[read]);
  }
  EXPECT_EQ(status, kDamagedData);
  // The break skips the increment, so read is the index of the refused length: 0 through 5184 fill
  // indices 0 to 6, and 65535 is at index 7. The final 100000 is never tried.
  EXPECT_EQ(read, 7u);
}

}  // namespace
}  // namespace vorn
