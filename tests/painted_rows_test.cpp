// painted_rows_test.cpp - rows painted into packed pixels as they are
// decoded (FastLineDecoder::decodeRowPainted, paintOnes) against the
// reference: decodeRow, buildRunLengthRow, then paintRuns.
//
// On valid and on damaged coded data, every row must end with the same
// status; a decoded row must have the same pixels, and the coder the same
// registers and models, row after row.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <sstream>

#include "bilevel/fast_line_decoder.h"
#include "bilevel/line_decoder.h"
#include "bilevel/line_encoder.h"
#include "bilevel/paint_runs.h"
#include "bilevel/run_length_row.h"
#include "coder/decoder.h"
#include "coder/encoder.h"
#include "tests/support/cpu_paths.h"
#include "tests/support/host_trace.h"
#include "tests/support/ops_harness.h"

namespace vorn::harness {
namespace {

// Pixel x of a row of words, as paintOnes sets it.
int bitOf(const std::vector<uint64_t>& words, uint32_t x) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(words.data());
  return (bytes[x / 8] >> (7 - x % 8)) & 1;
}

// Runs within a word, from and to a word's edges, across one edge, across
// several words, and empty ones, each into a row that holds pixels already
// on both sides of it.
TEST(PaintedRows, PaintOnesSetsExactlyItsPixels) {
  const uint32_t width = 320;
  const uint32_t runs[][2] = {{0, 0},     {0, 1},     {5, 9},     {0, 64},
                              {63, 64},   {63, 65},   {64, 128},  {10, 300},
                              {64, 64},   {127, 129}, {1, 320},   {319, 320},
                              {200, 256}, {256, 257}, {100, 100}, {0, 320}};
  for (const auto& run : runs) {
    SCOPED_TRACE(::testing::Message()
                 << "[" << run[0] << ", " << run[1] << ")");
    std::vector<uint64_t> words(paintedRowWords(width), 0);
    std::vector<int> expected(width, 0);
    // Pixels before and after the run, one apart from it.
    const uint32_t marks[] = {run[0] >= 2 ? run[0] - 2 : width,
                              run[1] + 1 < width ? run[1] + 1 : width};
    for (uint32_t m : marks) {
      if (m == width) continue;
      paintOnes(words.data(), m, m + 1);
      expected[m] = 1;
    }
    paintOnes(words.data(), run[0], run[1]);
    for (uint32_t x = run[0]; x < run[1]; ++x) expected[x] = 1;
    for (uint32_t x = 0; x < width; ++x) {
      ASSERT_EQ(bitOf(words, x), expected[x]) << "pixel " << x;
    }
  }
  EXPECT_EQ(paintedRowWords(0), 1u);
  EXPECT_EQ(paintedRowWords(64), 1u);
  EXPECT_EQ(paintedRowWords(65), 2u);
}

class PaintedRowsOnEachBuild : public ::testing::TestWithParam<CpuPath> {
 protected:
  void SetUp() override {
    if (!cpuRuns(GetParam())) {
      GTEST_SKIP() << "this CPU cannot run the " << nameOf(GetParam())
                   << " build of the row loops";
    }
  }
};

INSTANTIATE_TEST_SUITE_P(CpuPath, PaintedRowsOnEachBuild,
                         ::testing::ValuesIn(compiledCpuPaths()),
                         [](const ::testing::TestParamInfo<CpuPath>& info) {
                           return std::string(nameOf(info.param));
                         });

// The coded data of `image`, from the reference encoder.
std::vector<uint8_t> codedRows(const Image& image) {
  TestHost host;
  const int32_t file =
      hostOpen(host.services, "coded.bin", kOpenCreate, kPermissionWrite);
  CoderState* coder = nullptr;
  EXPECT_EQ(createCoder(host.services, &coder, file, image.width, 1 << 16),
            VORN_OK);
  std::vector<uint8_t> reference(size_t(coder->bytesPerRow));
  coder->referenceRow = reference.data();
  startEncoding(coder);
  for (const auto& row : image.rows) EXPECT_EQ(encodeRow(coder, row.data()), 1);
  EXPECT_EQ(finishEncoding(coder), VORN_OK);
  destroyCoder(coder);
  hostClose(host.services, file);
  return host.file("coded.bin");
}

// A coder decoding `coded`, held in its buffer (no read ever delivers
// more), with lists of `entries` entries.
struct Decoding {
  TestHost host;
  CoderState* coder = nullptr;
  std::vector<int32_t> lists[2];

  Decoding(const std::vector<uint8_t>& coded, int32_t width, uint32_t entries) {
    const uint32_t capacity = std::max<uint32_t>(uint32_t(coded.size()), 1);
    EXPECT_EQ(createCoder(host.services, &coder, 3, width, capacity), VORN_OK);
    std::copy(coded.begin(), coded.end(), coder->buffer);
    coder->bufferFill = uint32_t(coded.size());
    for (auto& l : lists) l.assign(entries, 0);
    coder->listCapacity = entries;
    coder->referenceList = lists[0].data();
    coder->currentList = lists[1].data();
    coder->referenceList[0] = kListStartMarker;
    coder->referenceList[1] = coder->referenceList[2] =
        coder->referenceList[3] = kListEndSentinel;
  }
  ~Decoding() { destroyCoder(coder); }
  void nextRow() { std::swap(coder->referenceList, coder->currentList); }
};

std::string registersOf(const CoderState& c) {
  std::ostringstream out;
  out << c.low << ' ' << c.high << ' ' << c.value << ' ' << int(c.bitByte)
      << ' ' << int(c.bitMask) << ' ' << c.bufferPos << ' ' << c.prevMode1
      << ' ' << c.prevMode2;
  return out.str();
}

bool sameModels(const CoderState& a, const CoderState& b) {
  for (int m = 0; m < kModelCount; ++m) {
    const FrequencyModel& x = a.models[m];
    const FrequencyModel& y = b.models[m];
    const size_t n = size_t(x.symbolCount);
    if (!std::equal(x.cumulative, x.cumulative + n + 1, y.cumulative) ||
        !std::equal(x.frequency, x.frequency + n + 1, y.frequency) ||
        !std::equal(x.indexToSymbol + 1, x.indexToSymbol + n + 1,
                    y.indexToSymbol + 1)) {
      return false;
    }
  }
  return true;
}

// Decodes up to `height` rows of `coded` both ways and compares them; the
// number of rows both decoded, and in *status the status they stopped on.
uint32_t comparePaintedRows(CpuPath path, const std::vector<uint8_t>& coded,
                            int32_t width, uint32_t height, uint32_t entries,
                            int32_t* status) {
  Decoding fast(coded, width, entries);
  Decoding reference(coded, width, entries);
  const int32_t started = startDecoding(fast.coder);
  EXPECT_EQ(startDecoding(reference.coder), started);
  *status = started;
  if (started != VORN_OK) return 0;
  FastLineDecoder decoder(fast.coder, path);
  const uint32_t bytes = (uint32_t(width) + 7) / 8;
  std::vector<uint64_t> words(paintedRowWords(uint32_t(width)), ~uint64_t{0});
  std::vector<uint16_t> spare(size_t(width) + 4), runs(size_t(width) + 4);
  std::vector<uint8_t> expected(bytes);
  for (uint32_t y = 0; y < height; ++y) {
    const int32_t got = decoder.decodeRowPainted(
        words.data(), reinterpret_cast<RunLengthRow*>(spare.data()));
    int32_t want = decodeRow(reference.coder);
    auto* row = reinterpret_cast<RunLengthRow*>(runs.data());
    if (want == VORN_OK) {
      want = buildRunLengthRow(reference.coder->currentList, row, width);
    }
    EXPECT_EQ(got, want) << "row " << y;
    *status = want;
    if (got != want || want != VORN_OK) return y;
    paintRuns(vornRuns(row), row->runCount, uint32_t(width), expected.data());
    const auto* painted = reinterpret_cast<const uint8_t*>(words.data());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), painted))
        << "row " << y;
    decoder.storeModels();
    EXPECT_EQ(registersOf(*fast.coder), registersOf(*reference.coder))
        << "row " << y;
    EXPECT_TRUE(sameModels(*fast.coder, *reference.coder)) << "row " << y;
    if (::testing::Test::HasFailure()) return y;
    fast.nextRow();
    reference.nextRow();
  }
  return height;
}

struct Case {
  int32_t width;
  uint32_t height;
  double density;
};

// Widths around the word sizes, fax widths, and rows wider than 65535
// pixels (whose runs are cut in pieces): from blank to noise.
const Case kCases[] = {
    {1, 5, 0.5},      {7, 9, 0.3},     {63, 5, 0.5},    {64, 6, 0.4},
    {65, 7, 0.6},     {127, 9, 0.1},   {200, 40, 0.02}, {1728, 40, 0.0},
    {1728, 60, 0.03}, {1728, 30, 0.5}, {4000, 12, 0.2}, {65535, 2, 0.3},
    {70001, 3, 0.3},
};

TEST_P(PaintedRowsOnEachBuild, PaintsTheReferenceRowsOfValidData) {
  std::mt19937 rng(21);
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message()
                 << c.width << " x " << c.height << ", density " << c.density);
    const Image image = randomImage(c.width, c.height, c.density, rng());
    int32_t status = 0;
    EXPECT_EQ(comparePaintedRows(GetParam(), codedRows(image), c.width,
                                 c.height, neededListEntries(c.width), &status),
              c.height);
    EXPECT_EQ(status, VORN_OK);
  }
}

// Damaged data: valid rows with bytes changed from some point on, and
// bytes that were never coded rows, with lists sized as libvorn sizes them
// and as the filter's load does (32768 entries at least, so that a narrow
// row can fill more entries than its run lengths may have). Both must stop
// at the same row with the same status, and some runs must stop early.
TEST_P(PaintedRowsOnEachBuild, StopsWhereTheReferenceStopsOnDamagedData) {
  std::mt19937 rng(22);
  int stoppedEarly = 0;
  int refusedAsDamaged = 0;
  for (int round = 0; round < 120; ++round) {
    const int32_t widths[] = {3, 9, 64, 100, 1728, 70001};
    const int32_t width = widths[round % 6];
    const uint32_t height = width > 2000 ? 3 : 40;
    std::vector<uint8_t> coded;
    if (round % 2 == 0) {
      coded = codedRows(randomImage(width, height, 0.2, rng()));
      for (size_t i = rng() % (coded.size() + 1); i < coded.size(); i += 3) {
        coded[i] = uint8_t(rng());
      }
    } else {
      coded.resize(200 + rng() % 2000);
      for (auto& b : coded) b = uint8_t(rng());
    }
    for (bool wide : {false, true}) {
      SCOPED_TRACE(::testing::Message()
                   << "round " << round << ", width " << width
                   << (wide ? ", wide lists" : ""));
      const uint32_t entries =
          wide ? transitionListEntries(width) : neededListEntries(width);
      int32_t status = 0;
      if (comparePaintedRows(GetParam(), coded, width, height, entries,
                             &status) < height) {
        ++stoppedEarly;
      }
      if (status == kDamagedData) ++refusedAsDamaged;
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(stoppedEarly, 40);
  EXPECT_GT(refusedAsDamaged, 20);
}

// A row of empty value-1 runs, one at every pixel and one at the width
// (horizontal modes of a value-0 run of 0 or 1 and a value-1 run of 0):
// valid for a list of the filter's size, but more entries than a row's
// run lengths may have, so refused as damaged. With libvorn's lists the
// pairs do not fit and the row is refused by the list.
TEST_P(PaintedRowsOnEachBuild, RefusesARowOfMoreRunsThanTheWidthAllows) {
  const int32_t width = 3;
  TestHost host;
  const int32_t file =
      hostOpen(host.services, "coded.bin", kOpenCreate, kPermissionWrite);
  CoderState* coder = nullptr;
  ASSERT_EQ(createCoder(host.services, &coder, file, width, 1 << 10), VORN_OK);
  startEncoding(coder);
  for (int32_t k = 0; k <= width; ++k) {
    ASSERT_EQ(encodeModeSymbol(coder, kModeHorizontal), VORN_OK);
    ASSERT_EQ(encodeSymbol(coder, &coder->models[kRunModel0], k == 0 ? 0 : 1),
              VORN_OK);
    ASSERT_EQ(encodeSymbol(coder, &coder->models[kRunModel1], 0), VORN_OK);
  }
  ASSERT_EQ(finishEncoding(coder), VORN_OK);
  destroyCoder(coder);
  hostClose(host.services, file);
  const std::vector<uint8_t> coded = host.file("coded.bin");
  for (const uint32_t entries :
       {transitionListEntries(width), neededListEntries(width)}) {
    SCOPED_TRACE(::testing::Message() << entries << " list entries");
    int32_t status = 0;
    EXPECT_EQ(comparePaintedRows(GetParam(), coded, width, 1, entries, &status),
              0u);
    EXPECT_EQ(status, kDamagedData);
  }
}

}  // namespace
}  // namespace vorn::harness
