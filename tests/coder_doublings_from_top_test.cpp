// coder_doublings_from_top_test.cpp - the doublings of a symbol counted
// from low and 0x20000 - high (coder/doublings.h), against doubling the
// interval one bit at a time as the reference encoder does.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "coder/code_space.h"
#include "coder/doublings.h"

namespace vorn {
namespace {

struct Doublings {
  uint32_t settled = 0;
  uint32_t all = 0;
  uint32_t low = 0;
  uint32_t high = 0;
};

// The reference encoder's loop (coder/encoder.cpp), counting.
Doublings oneBitAtATime(uint32_t low, uint32_t high) {
  Doublings d;
  for (;;) {
    if (high <= kHalf) {
      ++d.settled;
    } else if (low >= kHalf) {
      ++d.settled;
      low -= kHalf;
      high -= kHalf;
    } else if (low >= kFirstQuarter && high <= kThirdQuarter) {
      low -= kFirstQuarter;
      high -= kFirstQuarter;
    } else {
      break;
    }
    low <<= 1;
    high <<= 1;
    ++d.all;
  }
  d.low = low;
  d.high = high;
  return d;
}

void expectSameDoublings(uint32_t low, uint32_t high) {
  const Doublings expected = oneBitAtATime(low, high);
  const uint32_t fromTop = kCodeSpace - high;
  const uint32_t d = doublingsFromTop(low, fromTop);
  ASSERT_EQ(settledBitsFromTop(low, fromTop), expected.settled)
      << std::hex << low << ".." << high;
  ASSERT_EQ(d, expected.all) << std::hex << low << ".." << high;
  ASSERT_EQ(lowAfter(low, d), expected.low) << std::hex << low << ".." << high;
  ASSERT_EQ(kCodeSpace - lowAfter(fromTop, d), expected.high)
      << std::hex << low << ".." << high;
}

// Every interval of 2 to 64 codes at every 7th start, the widest ones, and
// random ones of every width: all settle counts 0 to 16 and straddle runs
// of every length occur.
TEST(DoublingsFromTop, MatchTheBitAtATimeLoop) {
  for (uint32_t low = 0; low + 2 <= kCodeSpace; low += 7) {
    for (uint32_t width = 2; width <= 64 && low + width <= kCodeSpace;
         ++width) {
      expectSameDoublings(low, low + width);
    }
  }
  for (uint32_t low = 0; low < 64; ++low) {
    for (uint32_t high = kCodeSpace - 64; high <= kCodeSpace; ++high) {
      expectSameDoublings(low, high);
    }
  }
  std::mt19937 rng(17);
  for (int i = 0; i < 200000; ++i) {
    const uint32_t a = rng() % (kCodeSpace + 1);
    const uint32_t b = rng() % (kCodeSpace + 1);
    if (a == b || (a > b ? a - b : b - a) < 2) continue;
    expectSameDoublings(a < b ? a : b, a < b ? b : a);
  }
}

}  // namespace
}  // namespace vorn
