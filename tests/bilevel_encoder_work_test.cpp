// bilevel_encoder_work_test.cpp - the line encoder's scans stop where the
// mode is decided: the same symbols as scanning every run to its end, in
// time proportional to the width.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "bilevel/line_encoder.h"
#include "tests/support/recorded_symbols.h"

namespace vorn {
namespace {

using harness::RecordingSink;
using harness::Symbol;

// Counts instead of recording, for rows of millions of pixels.
struct CountingSink {
  int64_t modes = 0;
  int64_t pixels = 0;  // covered by horizontal runs
  int32_t mode(int32_t) {
    ++modes;
    return VORN_OK;
  }
  int32_t run(int32_t, int32_t n) {
    pixels += n;
    return VORN_OK;
  }
};

int px(const std::vector<uint8_t>& r, int32_t x) {
  return (r[size_t(x) / 8] >> (7 - x % 8)) & 1;
}

// First position at or after start whose pixel is not v, or w: one pixel at
// a time, to the end of the row.
int32_t naiveChange(const std::vector<uint8_t>& r, int32_t start, int32_t w,
                    int32_t v) {
  int32_t x = start;
  while (x < w && px(r, x) == v) ++x;
  return x < w ? x : w;
}

// The modes by their definitions, every changing element found in full.
std::vector<Symbol> referenceSymbols(const std::vector<uint8_t>& row,
                                     const std::vector<uint8_t>& ref,
                                     int32_t w) {
  std::vector<Symbol> out;
  int32_t a0 = 0, c = 0;
  int32_t a1 = naiveChange(row, 0, w, 0);
  int32_t b1 = naiveChange(ref, 0, w, 0);
  for (;;) {
    const int32_t b2 = b1 >= w ? w : naiveChange(ref, b1, w, 1 - c);
    if (b2 < a1) {
      out.push_back({kModePass, 0, 0});
      a0 = b2;
    } else if (b1 - a1 >= -3 && b1 - a1 <= 3) {
      out.push_back({kModeVerticalZero + b1 - a1, 0, 0});
      a0 = a1;
    } else {
      const int32_t a2 = a1 >= w ? w : naiveChange(row, a1, w, 1 - c);
      out.push_back({kModeHorizontal, 0, 0});
      out.push_back({-1, c, a1 - a0});
      out.push_back({-1, 1 - c, a2 - a1});
      a0 = a2;
    }
    if (a0 >= w) break;
    c = px(row, a0);
    a1 = naiveChange(row, a0, w, c);
    b1 = naiveChange(ref, naiveChange(ref, a0, w, 1 - c), w, c);
  }
  return out;
}

struct Rig {
  CoderState coder{};
  std::vector<uint8_t> reference;
  explicit Rig(int32_t width, const std::vector<uint8_t>& ref) {
    coder.width = width;
    coder.bytesPerRow = (width + 7) / 8;
    reference = ref;
    reference.resize(size_t(coder.bytesPerRow) + 1);
    coder.referenceRow = reference.data();
  }
};

std::vector<uint8_t> randomRow(int32_t width, double density,
                               std::mt19937& rng) {
  std::vector<uint8_t> r(size_t(width + 7) / 8 + 1, 0);
  std::bernoulli_distribution change(density);
  int v = int(rng() & 1);
  for (int32_t x = 0; x < width; ++x) {
    if (change(rng)) v ^= 1;
    if (v) r[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
  }
  return r;
}

TEST(LineEncoderScans, SymbolsAreThoseOfTheFullScans) {
  std::mt19937 rng(42);
  const double densities[] = {0.0, 0.002, 0.02, 0.1, 0.3, 0.5, 0.9, 1.0};
  int checked = 0;
  for (int32_t width : {1, 2, 3, 5, 8, 9, 13, 31, 64, 100, 257, 1000, 4099}) {
    for (double rowDensity : densities) {
      for (double refDensity : densities) {
        for (int trial = 0; trial < 3; ++trial) {
          const std::vector<uint8_t> row = randomRow(width, rowDensity, rng);
          const std::vector<uint8_t> ref = randomRow(width, refDensity, rng);
          Rig rig(width, ref);
          RecordingSink sink;
          ASSERT_EQ(encodeRowTo(sink, &rig.coder, row.data()), VORN_OK);
          ASSERT_EQ(sink.symbols, referenceSymbols(row, ref, width))
              << "width " << width << " densities " << rowDensity << ", "
              << refDensity << " trial " << trial;
          ++checked;
        }
      }
    }
  }
  EXPECT_EQ(checked, 13 * 8 * 8 * 3);
}

// A busy row under a blank one and the other way round: with every scan
// running to the end of the row these cost width x modes (hours at this
// width); stopping where the mode is decided, milliseconds. Each pattern
// takes one mode per two pixels, plus the same few at the ends as at a
// small width, where the full scans are affordable.
TEST(LineEncoderScans, BusyAndBlankRowsOfMillionsOfPixelsCodeInOnePass) {
  const int32_t width = 1 << 21;
  const int32_t small = 4096;
  const std::pair<uint8_t, uint8_t> patterns[] = {
      {0x55, 0x00}, {0x00, 0x55}, {0xFF, 0xAA}, {0xAA, 0xFF}};
  for (const auto& [rowByte, refByte] : patterns) {
    SCOPED_TRACE(testing::Message()
                 << std::hex << int(rowByte) << " under " << int(refByte));
    const std::vector<uint8_t> smallRow(small / 8 + 1, rowByte);
    const std::vector<uint8_t> smallRef(small / 8 + 1, refByte);
    int64_t smallModes = 0;
    for (const Symbol& s : referenceSymbols(smallRow, smallRef, small)) {
      smallModes += s.mode >= 0;
    }

    Rig rig(width, std::vector<uint8_t>(size_t(width) / 8, refByte));
    const std::vector<uint8_t> row(size_t(width) / 8, rowByte);
    CountingSink sink;
    ASSERT_EQ(encodeRowTo(sink, &rig.coder, row.data()), VORN_OK);
    EXPECT_EQ(sink.modes, smallModes + (width - small) / 2);
    EXPECT_LE(sink.pixels, width);
  }
}

}  // namespace
}  // namespace vorn
