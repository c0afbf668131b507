// scan.cpp - run scanning on packed 1-bit rows.
#include "bilevel/scan.h"

namespace vorn {

// Leading 0 bits of a byte: 0 -> 8, 1 -> 7, 2..3 -> 6, 4..7 -> 5, 8..15 -> 4,
// 16..31 -> 3, 32..63 -> 2, 64..127 -> 1, 128..255 -> 0.
const uint8_t zeroRunTable[256] = {
    8, 7, 6, 6, 5, 5, 5, 5, 4, 4, 4, 4, 4, 4, 4, 4,  // 0x00
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,  // 0x10
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 0x20
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 0x30
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x40
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x50
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x60
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x70
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x80
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x90
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xA0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xB0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xC0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xD0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xE0
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0xF0
};

// Leading 1 bits of a byte: oneRunTable[v] == zeroRunTable[255 - v].
const uint8_t oneRunTable[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x00
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x10
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x20
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x30
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x40
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x50
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x60
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x70
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x80
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x90
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0xA0
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0xB0
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 0xC0
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 0xD0
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,  // 0xE0
    4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 7, 8,  // 0xF0
};

int32_t countRun(const uint8_t** cursor, int32_t start, int32_t end,
                 const uint8_t* table) {
  int32_t remaining = end - start;
  if (remaining <= 0) return 0;
  const uint8_t* p = *cursor;
  int32_t count = 0;

  // A first byte entered in its middle: shift pixel start up to bit 7. The
  // zero bits shifted in from the right are no pixels, so a run of 0s is cut
  // at the byte's end.
  const int32_t bit = start & 7;
  if (bit != 0) {
    int32_t n = table[(*p << bit) & 0xFF];
    if (n > 8 - bit) n = 8 - bit;
    if (n > remaining) n = remaining;
    count = n;
    if (bit + n < 8) {
      *cursor = p;
      return count;
    }
    remaining -= n;
    ++p;
  }

  // Whole bytes.
  while (remaining >= 8) {
    const int32_t k = table[*p];
    count += k;
    remaining -= k;
    if (k < 8) {
      *cursor = p;
      return count;
    }
    ++p;
  }

  // A last byte that holds fewer than 8 pixels of the range.
  if (remaining > 0) {
    const int32_t k = table[*p];
    count += k < remaining ? k : remaining;
  }
  *cursor = p;
  return count;
}

int32_t findChange(const uint8_t* row, int32_t start, int32_t end,
                   int32_t value) {
  if (end <= start) return start;
  const uint8_t* cursor = row + (start >> 3);
  return start +
         countRun(&cursor, start, end, value ? oneRunTable : zeroRunTable);
}

}  // namespace vorn
