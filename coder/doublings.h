// doublings.h - how many times a symbol's renormalisation doubles the
// interval, in one step.
//
// After a symbol the coders double the interval [low, high) of the 17-bit
// code space one bit at a time: while the top bits of low and high - 1
// agree, that bit is settled; once they differ, every further position at
// which low has a 1 and high - 1 a 0 is a straddle of the middle (a
// pending bit). Settling cannot follow a straddle, since the top bits still
// differ after it. So the s settled bits are the leading equal bits of
// low ^ (high - 1), and the k straddles the leading 1s of low & ~(high - 1)
// just below them: d = s + k doublings in all, at most 17.
//
// After them low is (low << d) & 0xFFFF: the settled bits leave at the top,
// each straddle removes the 1 below low's top bit, which stays 0. high - 1
// is (high - 1) << d with a 1 shifted in at each doubling, its top bit kept
// at 1: ((high << d) - 1) & 0xFFFF | 0x10000.
#pragma once

#include <bit>
#include <cstdint>

#include "coder/always_inline.h"
#include "coder/code_space.h"

namespace vorn {

// The count of leading equal bits of low and high - 1 (17-bit values), 0 to
// 17; the marker bit makes the count's argument non-zero.
VORN_ALWAYS_INLINE uint32_t settledBitsOf(uint32_t low, uint32_t high) {
  return static_cast<uint32_t>(
      std::countl_zero(((low ^ (high - 1)) << 15) | 0x4000));
}

// k, the straddles after the s settled bits of [low, high): the leading 1s
// of bits 15 .. 0 of (low & ~(high - 1)) << s; the low 16 bits of the word
// shifted are 0, so the count stops within it.
VORN_ALWAYS_INLINE uint32_t straddlesAfter(uint32_t low, uint32_t high,
                                           uint32_t s) {
  const uint32_t straddling = ((low & ~(high - 1)) & (kHalf - 1)) << 16;
  return static_cast<uint32_t>(std::countl_one(straddling << s));
}

// d = s + k for the interval [low, last], last = high - 1, in fewer steps
// one after the other (the decoder's chain): the marker bit below
// low ^ last gives s + 14 directly, and the straddles are counted as the
// leading zeros of their complement, placed so that the same count lines
// up and two 1s below it stop the count (s = 16, 17); the bits of the
// complement above the 17-bit interval leave the word in the shift. The
// caller gives ~low as well, which it may have sooner than low.
VORN_ALWAYS_INLINE uint32_t doublingsOf(uint32_t low, uint32_t notLow,
                                        uint32_t last) {
  // Both arguments are non-zero, so __builtin_clz is defined on them.
  const uint32_t s14 =
      static_cast<uint32_t>(__builtin_clz(((low ^ last) << 1) | 1));
  const uint32_t notStraddling = ((last | notLow) << 2) | 3;
  return s14 + static_cast<uint32_t>(__builtin_clz(notStraddling << s14)) - 14;
}

// The same counts with the interval's end kept as fromTop = 0x20000 - high
// (the fast encoder), so that last = high - 1 is ~fromTop in 17 bits: a
// bit is settled where low and fromTop differ, the first bit that is not
// has 0 in both (low < 0x10000 <= last), and a straddle has 1 in both.
// So s is the leading 1s of low ^ fromTop, and in
// (low ^ fromTop) | ((low & fromTop) << 1) each settled bit is 1, the
// first bit that is not is 1 when a straddle follows, and so is each
// straddle but the last: its leading 1s are d = s + k. The two counts are
// independent, not one after the other. Bits 14 .. 0 of the word shifted
// are 0, and s, d <= 16 (a symbol's interval is never empty), so the
// counts stop within the 17 bits.
VORN_ALWAYS_INLINE uint32_t settledBitsFromTop(uint32_t low, uint32_t fromTop) {
  return static_cast<uint32_t>(std::countl_one((low ^ fromTop) << 15));
}
VORN_ALWAYS_INLINE uint32_t doublingsFromTop(uint32_t low, uint32_t fromTop) {
  const uint32_t doubled = (low ^ fromTop) | ((low & fromTop) << 1);
  return static_cast<uint32_t>(std::countl_one(doubled << 15));
}

// The interval after d doublings, as the bit-at-a-time coders leave it;
// fromTop after them is lowAfter(fromTop, d).
VORN_ALWAYS_INLINE uint32_t lowAfter(uint32_t low, uint32_t d) {
  return (low << d) & (kHalf - 1);
}
VORN_ALWAYS_INLINE uint32_t highAfter(uint32_t high, uint32_t d) {
  return (((high << d) - 1) & (kHalf - 1)) + kHalf + 1;
}

}  // namespace vorn
