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
  uint32_t filled = 0;  // how many: 0 .. 63, or 64 once the row is full
  // The runs are not cut one by one: only a word that would be stored past
  // the row's end stops the painting, so runs that sum to the width (as
  // every decoded row does) cost no test of their own.
  for (int32_t i = 0; i < count; ++i) {
    uint32_t n = runs[i];
    const uint64_t ones = (i & 1) != 0 ? ~uint64_t{0} : 0;
    if (n >= 64 - filled) {
      // The run completes the word, then fills whole words.
      word |= ones >> filled;
      if (end - out < 8) {  // past the width: the bytes left come from word
        filled = 64;
        break;
      }
      storeWord(out, word);
      out += 8;
      n -= 64 - filled;
      word = 0;
      filled = 0;
      for (; n >= 64; n -= 64) {
        if (end - out < 8) {
          word = ones;
          filled = 64;
          break;
        }
        storeWord(out, ones);
        out += 8;
      }
      if (filled == 64) break;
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
  if (width % 8 != 0) {  // spare bits, which runs past the width may have set
    end[-1] &= static_cast<uint8_t>(0xFF << (8 - width % 8));
  }
}

}  // namespace vorn::cli
