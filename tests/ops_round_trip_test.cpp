// ops_round_trip_test.cpp - every saved image loads back row for row.
#include <gtest/gtest.h>

#include <random>

#include "tests/support/ops_harness.h"

namespace vorn::harness {
namespace {

// Saves and loads through one TestHost, so the load reads the file just written; readBufferSize
// reaches only the load. A failed ASSERT leaves this helper, not the calling test, which goes on
// to its next image.
void expectRoundTrip(const Image& image, uint32_t readBufferSize = 4096) {
  TestHost host;
  SaveRun save(host, image);
  ASSERT_EQ(save.run(), VORN_OK);
  LoadRun load(host, image.width, image.height, readBufferSize);
  ASSERT_EQ(load.run(), VORN_OK);
  ASSERT_EQ(load.rows.size(), image.height);
  for (uint32_t y = 0; y < image.height; ++y) {
    ASSERT_EQ(withoutEmptyPair(load.rows[y]),
              expectedRuns(image.rows[y], image.width))
        << "row " << y;
    // Summed over the raw row, in 64 bits: a width above 65535 is spread over several 16-bit runs,
    // and their total must still be the width.
    uint64_t sum = 0;
    for (uint16_t r : load.rows[y]) sum += r;
    ASSERT_EQ(sum, uint64_t(image.width));
  }
  EXPECT_TRUE(host.balanced());
}

TEST(RoundTrip, RandomImagesOfManyWidthsAndDensities) {
  // The fixed seed repeats the same images on each run. Height and image seed are drawn in turn,
  // so a new width or density changes the images after it.
  std::mt19937 rng(2026);
  const int32_t widths[] = {1,  2,  3,  7,   8,   9,    15,   16,   17,   31,
                            63, 64, 65, 100, 255, 1000, 1728, 2560, 2624, 4000};
  const double densities[] = {0.0, 0.01, 0.1, 0.5, 1.0};
  for (int32_t width : widths) {
    for (double density : densities) {
      SCOPED_TRACE(::testing::Message() << width << " px, density " << density);
      uint32_t height = 1 + rng() % 12;
      expectRoundTrip(randomImage(width, height, density, rng()));
    }
  }
}

TEST(RoundTrip, HeightZeroAndSolidImages) {
  expectRoundTrip(makeImage(40, 0));
  expectRoundTrip(makeImage(40, 5, 0xFF));
  expectRoundTrip(makeImage(3200, 3, 0xFF));
  expectRoundTrip(makeImage(1, 4, 0x80));
}

// Rows wider than a minimal transition list holds, with a change at every
// pixel, and rows with runs longer than 16 bits.
TEST(RoundTrip, WideRows) {
  // 0xAA is 10101010 and 0x55 its inverse, so the middle row also differs from both neighbours at
  // each pixel.
  Image alternating = makeImage(40000, 3, 0xAA);
  alternating.rows[1].assign(alternating.rows[1].size(), 0x55);
  expectRoundTrip(alternating);
  expectRoundTrip(makeImage(65536, 2, 0xFF));
  // 131071 needs at least three 16-bit runs, as two reach only 131070.
  expectRoundTrip(makeImage(131071, 2, 0x00));
  expectRoundTrip(randomImage(70001, 4, 0.0001, 5));
  expectRoundTrip(randomImage(70001, 3, 0.5, 6));
}

TEST(RoundTrip, TinyReadBuffers) {
  expectRoundTrip(randomImage(300, 20, 0.05, 8), 1);
  expectRoundTrip(randomImage(300, 20, 0.05, 8), 3);
}

}  // namespace
}  // namespace vorn::harness
