// bilevel_paint_runs_test.cpp - the painter of run-length rows,
// against painting pixel by pixel.
#include "bilevel/paint_runs.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using vorn::paintRuns;

// The row painted one pixel at a time, runs past the width cut.
std::vector<uint8_t> paintedByPixel(const std::vector<uint16_t>& runs,
                                    uint32_t width) {
  std::vector<uint8_t> row((width + 7) / 8, 0);
  uint64_t x = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    for (uint32_t k = 0; k < runs[i] && x < width; ++k, ++x) {
      if (i % 2 == 1) row[x / 8] |= uint8_t(0x80 >> (x % 8));
    }
  }
  return row;
}

// Paints into a buffer filled with 0xA5 around and inside the row, so that
// a byte left unwritten or written outside the row shows.
void expectPaintedAsByPixel(const std::vector<uint16_t>& runs, uint32_t width) {
  const size_t bytes = (width + 7) / 8;
  std::vector<uint8_t> buffer(bytes + 16, 0xA5);
  paintRuns(runs.data(), int32_t(runs.size()), width, buffer.data() + 8);
  const std::vector<uint8_t> expected = paintedByPixel(runs, width);
  ASSERT_EQ(
      std::vector<uint8_t>(buffer.begin() + 8, buffer.begin() + 8 + bytes),
      expected)
      << "width " << width << ", " << runs.size() << " runs";
  for (size_t i = 0; i < 8; ++i) {
    ASSERT_EQ(buffer[i], 0xA5) << "before the row, width " << width;
    ASSERT_EQ(buffer[8 + bytes + i], 0xA5) << "after the row, width " << width;
  }
}

TEST(PackedRow, PaintsRunsAsPixelByPixel) {
  // Whole rows of one value, runs that end on and around word boundaries,
  // empty runs, and the 65535, 0, rest pieces of a long run.
  const std::vector<std::pair<std::vector<uint16_t>, uint32_t>> cases = {
      {{64}, 64},
      {{0, 64, 0}, 64},
      {{0, 65, 0}, 65},
      {{1, 62, 1}, 64},
      {{63, 1, 0}, 64},
      {{64, 64, 0}, 128},
      {{0, 0, 5, 3, 0}, 8},
      {{3, 0, 0, 2, 3}, 8},
      {{0, 7, 0}, 7},
      {{0, 200, 0}, 200},
      {{1, 1727, 0}, 1728},
      {{65535, 0, 65535, 0, 10, 5, 0}, 131085},
      {{0, 65535, 0, 65535, 0, 7, 3}, 131080},
  };
  for (const auto& [runs, width] : cases) expectPaintedAsByPixel(runs, width);
}

TEST(PackedRow, PaintsRandomRows) {
  std::mt19937 rng(11);
  for (uint32_t width :
       {1u, 5u, 8u, 9u, 63u, 64u, 65u, 127u, 129u, 1728u, 4097u}) {
    for (int round = 0; round < 200; ++round) {
      // Short runs, long runs or a mix, summing to exactly the width.
      const uint32_t longest = round % 3 == 0 ? 4 : round % 3 == 1 ? 300 : 80;
      std::vector<uint16_t> runs;
      uint32_t left = width;
      while (left > 0) {
        const uint32_t n = std::min<uint32_t>(left, rng() % (longest + 1));
        runs.push_back(uint16_t(n));
        left -= n;
      }
      if (runs.size() % 2 == 0) runs.push_back(0);
      expectPaintedAsByPixel(runs, width);
    }
  }
}

TEST(PackedRow, CutsRunsAtTheWidthAndClearsWhatTheyDoNotReach) {
  expectPaintedAsByPixel({0, 100, 0}, 70);  // past the width
  expectPaintedAsByPixel({10, 100, 5, 9, 3}, 64);
  expectPaintedAsByPixel({0, 200, 0}, 70);  // whole words past the end
  expectPaintedAsByPixel({200, 0, 0}, 70);
  // A run past the width that completes the word after the row's end.
  expectPaintedAsByPixel({0, 60, 0, 10, 58, 0}, 70);
  expectPaintedAsByPixel({0, 60, 0, 10, 0, 58}, 70);
  expectPaintedAsByPixel({2, 5}, 100);   // ends early: the rest is 0
  expectPaintedAsByPixel({}, 20);        // no runs at all
  expectPaintedAsByPixel({0, 3, 1}, 0);  // no pixels, no bytes
}

}  // namespace
