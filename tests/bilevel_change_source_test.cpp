// bilevel_change_source_test.cpp - codeModes (bilevel/line_encoder.h) over
// any change source that keeps its contract codes the same symbols as
// encodeRowTo over plain scans.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bilevel/line_encoder.h"
#include "bilevel/scan.h"
#include "tests/support/recorded_symbols.h"

namespace vorn {
namespace {

using harness::RecordingSink;
using harness::Symbol;

// The changing elements of a row, listed first.
std::vector<int32_t> changesOf(const std::vector<uint8_t>& row, int32_t w) {
  std::vector<int32_t> out;
  for (int32_t x = 0, value = 0; (x = findChange(row.data(), x, w, value)) < w;
       value ^= 1) {
    out.push_back(x);
  }
  return out;
}

// A source over listed changes: the reference row's searched from the
// front at every call (no state carried between calls but the row's
// cursor), so that only the contract is shared with the sources of the
// coders.
struct ListSource {
  std::vector<int32_t> row;
  std::vector<int32_t> ref;
  int32_t width;
  size_t next = 0;

  int32_t at(const std::vector<int32_t>& list, size_t i) const {
    return i < list.size() ? list[i] : width;
  }
  int32_t rowNext() { return at(row, next++); }
  int32_t colour() const { return int32_t((next + 1) % 2); }
  RefPair refAfter(int32_t after, int32_t c) {
    size_t i = 0;
    // Even entries change to 1: b1 changes to 1 - c.
    while (i < ref.size() && (ref[i] <= after || int32_t(i % 2) != c)) ++i;
    return RefPair{at(ref, i), at(ref, i + 1)};
  }
};

std::vector<uint8_t> randomRow(int32_t width, double density,
                               std::mt19937& rng) {
  std::vector<uint8_t> r(size_t(width + 7) / 8, 0);
  std::bernoulli_distribution change(density);
  int v = int(rng() & 1);
  for (int32_t x = 0; x < width; ++x) {
    if (change(rng)) v ^= 1;
    if (v) r[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
  }
  return r;
}

TEST(ChangeSource, ListedChangesCodeAsThePlainScans) {
  std::mt19937 rng(23);
  const double densities[] = {0.0, 0.01, 0.1, 0.5, 1.0};
  for (int32_t width : {1, 2, 5, 8, 9, 64, 200, 1728}) {
    for (double rowDensity : densities) {
      for (double refDensity : densities) {
        SCOPED_TRACE(testing::Message() << "width " << width << " densities "
                                        << rowDensity << ", " << refDensity);
        const std::vector<uint8_t> row = randomRow(width, rowDensity, rng);
        std::vector<uint8_t> ref = randomRow(width, refDensity, rng);
        ListSource listed{changesOf(row, width), changesOf(ref, width), width};
        RecordingSink fromList;
        ASSERT_EQ(codeModes(fromList, listed, width), VORN_OK);

        CoderState coder{};
        coder.width = width;
        coder.bytesPerRow = (width + 7) / 8;
        coder.referenceRow = ref.data();
        RecordingSink fromScans;
        ASSERT_EQ(encodeRowTo(fromScans, &coder, row.data()), VORN_OK);
        ASSERT_FALSE(fromScans.symbols.empty());
        EXPECT_EQ(fromList.symbols, fromScans.symbols);
        EXPECT_EQ(ref, row);  // the row became the reference row
      }
    }
  }
}

}  // namespace
}  // namespace vorn
