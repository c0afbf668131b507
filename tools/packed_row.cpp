// packed_row.cpp - run lengths to a packed row, a word at a time.
#include "tools/packed_row.h"

#include <bit>
#include <cstring>

namespace vorn::cli {
namespace {

// Stores the 64 pixels of `word` (the first at the top) as 8 bytes.
void storeWord(uint8_t* out, uint64_t word) {
  if constexpr (std::endian::native == std::endian::little) {
    word = __builtin_bswap64(word);
  }
  std::memcpy(out, &word, sizeof word);
}

}  // namespace

void paintRuns(const uint16_t* runs, int32_t count, uint32_t width,
               uint8_t* packed) {
  uint8_t* out = packed;
  uint8_t* const end = packed + (uint64_t{width} + 7) / 8;
  uint64_t word = 0;    // the pixels gathered, the first at the top
  uint32_t filled = 0;  // how many: 0 .. 63
  uint32_t left = width;
  for (int32_t i = 0; i < count && left != 0; ++i) {
    uint32_t n = runs[i] < left ? runs[i] : left;
    left -= n;
    const uint64_t ones = (i & 1) != 0 ? ~uint64_t{0} : 0;
    if (n >= 64 - filled) {
      // The run completes the word, then fills whole words. At most
      // `width` pixels are taken, so every whole word lies in the row.
      storeWord(out, word | (ones >> filled));
      out += 8;
      n -= 64 - filled;
      for (; n >= 64; n -= 64) {
        storeWord(out, ones);
        out += 8;
      }
      word = 0;
      filled = 0;
    }
    // Pixels [filled, filled + n) of the word, filled + n < 64.
    word |= (ones >> filled) ^ (ones >> (filled + n));
    filled += n;
  }
  for (; filled > 0 && out != end; word <<= 8) {
    *out++ = static_cast<uint8_t>(word >> 56);
    filled = filled > 8 ? filled - 8 : 0;
  }
  std::memset(out, 0, static_cast<size_t>(end - out));
}

}  // namespace vorn::cli
