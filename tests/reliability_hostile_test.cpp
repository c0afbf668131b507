// reliability_hostile_test.cpp - loads of damaged and random coded data end
// soon, with success or the damaged-data status, and every row they
// deliver is a well-formed row of the bitmap's width.
//
// Two kinds of input, for many widths around the byte, list and run-length
// limits: random bytes after a valid header, and valid files with a few
// bits of their coded data flipped. A load of random data with the largest
// height must run out of data rather than loop: no row can be decoded
// without taking code bits.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "format/header.h"
#include "tests/support/ops_harness.h"

namespace vorn::harness {
namespace {

constexpr int32_t kWidths[] = {1,     2,     7,     8,     9,     15,    16,
                               17,    31,    33,    64,    65,    100,   255,
                               257,   1000,  4096,  32763, 32764, 32765, 32766,
                               32767, 65535, 65536, 65537, 70000};

std::vector<uint8_t> headerFor(int32_t width, uint32_t height) {
  BitmapDescriptor bitmap{};
  bitmap.width = width;
  bitmap.height = height;
  bitmap.orientation = 1;
  const uint8_t paletteBlock[16] = {};
  uint8_t header[kLongHeaderSize];
  const uint32_t size = writeHeader(header, bitmap, paletteBlock);
  return {header, header + size};
}

// Loads `file` into a bitmap of width x height and checks what any load
// must do, whatever the data; returns the status.
int32_t loadChecked(const std::vector<uint8_t>& file, int32_t width,
                    uint32_t height, uint32_t readBufferSize) {
  TestHost host;
  host.files["out.vorn"] = file;
  LoadRun load(host, width, height, readBufferSize);
  const int32_t status = load.run();
  EXPECT_TRUE(status == VORN_OK || status == VORN_ERR_SHORT_READ)
      << "status " << status;
  if (status == VORN_OK) {
    EXPECT_EQ(load.rows.size(), size_t(height));
  } else {
    EXPECT_LT(load.rows.size(), size_t(height));
  }
  EXPECT_TRUE(host.balanced());
  EXPECT_EQ(host.closes, 1);
  for (size_t y = 0; y < load.rows.size(); ++y) {
    EXPECT_EQ(load.indexes[y], uint32_t(y));
    const std::vector<uint16_t>& runs = load.rows[y];
    // Value-0 runs first and last: an odd count, at most width + 2.
    EXPECT_EQ(runs.size() % 2, 1u);
    EXPECT_LE(runs.size(), size_t(width) + 2);
    int64_t sum = 0;
    for (uint16_t r : runs) sum += r;
    EXPECT_EQ(sum, width) << "row " << y;
  }
  return status;
}

TEST(HostileData, RandomBytesAfterAValidHeaderEndWithSuccessOrMinus7) {
  std::mt19937 rng(77);
  int runs = 0, damaged = 0;
  for (int32_t width : kWidths) {
    for (int trial = 0; trial < 6; ++trial) {
      SCOPED_TRACE(testing::Message()
                   << "width " << width << " trial " << trial);
      const uint32_t height = trial % 2 == 0 ? 40 : 0xFFFFFFFFu;
      std::vector<uint8_t> file =
          headerFor(width, trial % 3 == 0 ? 0x10000 : 1);
      const size_t length = 3 + rng() % 1500;
      for (size_t i = 0; i < length; ++i) file.push_back(uint8_t(rng()));
      const int32_t status = loadChecked(file, width, height, 1 + rng() % 4096);
      if (height == 0xFFFFFFFFu) {
        EXPECT_EQ(
            status,
            VORN_ERR_SHORT_READ);  // the data runs out; the load never loops
      }
      damaged += status == VORN_ERR_SHORT_READ;
      ++runs;
    }
  }
  EXPECT_EQ(runs, int(std::size(kWidths)) * 6);
  EXPECT_GT(damaged, runs / 2);
}

TEST(HostileData, BitFlipsInValidFilesEndWithSuccessOrMinus7) {
  std::mt19937 rng(78);
  int damaged = 0, runs = 0;
  for (int32_t width : kWidths) {
    const uint32_t height = uint32_t(std::min<int64_t>(60, 200000 / width + 1));
    const Image image = randomImage(width, height, 0.05, uint32_t(width));
    TestHost host;
    SaveRun save(host, image);
    ASSERT_EQ(save.run(), VORN_OK);
    const std::vector<uint8_t> valid = host.file("out.vorn");
    const size_t header = width > 0xFFFF ? kLongHeaderSize : kShortHeaderSize;
    ASSERT_GT(valid.size(), header);
    for (int trial = 0; trial < 6; ++trial) {
      SCOPED_TRACE(testing::Message()
                   << "width " << width << " trial " << trial);
      std::vector<uint8_t> file = valid;
      const int flips = 1 + trial % 4;
      for (int f = 0; f < flips; ++f) {
        const size_t at = header + rng() % (file.size() - header);
        file[at] ^= uint8_t(1u << (rng() % 8));
      }
      damaged += loadChecked(file, width, height, trial % 2 == 0 ? 4096 : 7) ==
                 VORN_ERR_SHORT_READ;
      ++runs;
    }
  }
  EXPECT_EQ(runs, int(std::size(kWidths)) * 6);
  EXPECT_GT(damaged, 0);  // the guards caught some of them
}

}  // namespace
}  // namespace vorn::harness
