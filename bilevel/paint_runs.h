// paint_runs.h - a run-length row painted into a packed row of pixels.
//
// Packed rows hold 8 pixels a byte, the first in the top bit, a set bit for
// pixel value 1, as PBM, PNG and TIFF rows and the hosts' 1-bit bitmaps
// do. Painting is the last step of every decode to pixels, so it is done a
// 64-pixel word at a time, with as few branches as the runs allow.
#pragma once

#include <bit>
#include <cstdint>

#include "coder/always_inline.h"

namespace vorn {

// The 64-bit words of a packed row of `width` pixels painted a pair at a
// time (paintOnes): (width + 63) / 64, at least 1. The row's bytes are the
// words' bytes in memory order, so the first (width + 7) / 8 of them are
// the packed row and the rest are spare.
inline uint32_t paintedRowWords(uint32_t width) {
  return width == 0 ? 1 : static_cast<uint32_t>((uint64_t{width} + 63) / 64);
}

// Word bits in memory order: the first pixel of a word is the top bit of
// its first byte.
VORN_ALWAYS_INLINE uint64_t rowOrder(uint64_t pixels) {
  if constexpr (std::endian::native == std::endian::little) {
    return __builtin_bswap64(pixels);
  }
  return pixels;
}

// Sets pixels [from, to) of a row of words (see paintedRowWords), from <=
// to <= the width; an empty run writes nothing. The words of the run are
// OR-ed into, those it covers whole are stored.
VORN_ALWAYS_INLINE void paintOnes(uint64_t* words, uint32_t from, uint32_t to) {
  if (from == to) return;
  const uint32_t first = from / 64;
  const uint32_t last = (to - 1) / 64;
  const uint64_t head = ~uint64_t{0} >> (from % 64);
  const uint64_t tail = ~uint64_t{0} << (63 - (to - 1) % 64);
  if (first == last) {
    words[first] |= rowOrder(head & tail);
    return;
  }
  words[first] |= rowOrder(head);
  for (uint32_t k = first + 1; k < last; ++k) words[k] = ~uint64_t{0};
  words[last] |= rowOrder(tail);
}

// Writes the (width + 7) / 8 bytes of `packed` from `count` run lengths,
// alternately of value-0 and value-1 pixels from the left end. Runs past
// the width are cut at it; if the runs end before it the rest is 0, and so
// are the spare bits after the last pixel.
void paintRuns(const uint16_t* runs, int32_t count, uint32_t width,
               uint8_t* packed);

}  // namespace vorn
