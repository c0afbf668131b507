// paint_runs.cpp - run lengths to a packed row.
#include "bilevel/paint_runs.h"

#include <bit>
#include <cstring>

namespace vorn {
namespace {

// The pixels of word k (the first at the top) into the row's bytes 8k..,
// as many as the row has. Word k may lie wholly past the row's end (after
// a run cut at the width); no pointer past the row is formed then.
void storeWord(uint8_t* packed, uint32_t bytes, uint32_t k, uint64_t word) {
  const size_t at = size_t{k} * 8;
  if (at + 8 <= bytes) {
    if constexpr (std::endian::native == std::endian::little) {
      word = __builtin_bswap64(word);
    }
    std::memcpy(packed + at, &word, sizeof word);
    return;
  }
  for (size_t b = at; b < bytes; ++b, word <<= 8) {
    packed[b] = static_cast<uint8_t>(word >> 56);
  }
}

// Pixels [from, from + count) of a word, 1 <= count <= 64 - from.
uint64_t pixelsOf(uint32_t from, uint32_t count) {
  return (~uint64_t{0} >> from) ^ ((~uint64_t{0} >> 1) >> (from + count - 1));
}

}  // namespace

void paintRuns(const uint16_t* runs, int32_t count, uint32_t width,
               uint8_t* packed) {
  // The row is cleared and only the value-1 runs are painted, into the
  // 64-pixel word k held here. The value-0 runs only move x, and the word
  // is stored after every pair whether or not it is finished, so no branch
  // asks where words end except in value-1 runs that cross one (measured
  // against finishing the word at each run, with its store: the fax pages'
  // runs painted in 1.29 instead of 1.94 ms).
  const uint32_t bytes = static_cast<uint32_t>((uint64_t{width} + 7) / 8);
  std::memset(packed, 0, bytes);
  uint64_t word = 0;  // the value-1 pixels of word k so far
  uint32_t k = 0;
  uint32_t x = 0;
  for (int32_t i = 1; i < count; i += 2) {
    if (runs[i - 1] >= width - x) break;  // x < width: no overflow
    x += runs[i - 1];
    const uint32_t end = runs[i] < width - x ? x + runs[i] : width;
    // Word k as it stands; a value-1 run in a later word starts afresh.
    storeWord(packed, bytes, k, word);
    word = x / 64 == k ? word : 0;
    k = x / 64;
    const uint32_t from = x % 64;
    uint32_t n = end - x;
    x = end;
    if (n == 0) continue;
    if (n <= 64 - from) {
      word |= pixelsOf(from, n);
      continue;
    }
    word |= ~uint64_t{0} >> from;
    n -= 64 - from;
    for (; n >= 64; n -= 64) {
      storeWord(packed, bytes, k++, word);
      word = ~uint64_t{0};
    }
    storeWord(packed, bytes, k++, word);
    word = n != 0 ? pixelsOf(0, n) : 0;
  }
  storeWord(packed, bytes, k, word);
}

}  // namespace vorn
