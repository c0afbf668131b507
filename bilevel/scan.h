// scan.h - finding the ends of runs in packed 1-bit rows.
//
// A row of W pixels is held in (W + 7) / 8 bytes; pixel x is bit 7 - (x % 8)
// of byte x / 8, so the most significant bit of a byte is its leftmost pixel.
// Bits at positions W and beyond carry no pixel. Positions are signed 32-bit
// and end positions exclusive.
//
// Both scans count the pixels of one value that follow one another from a
// start position, a byte at a time through the two tables below, and stop at
// the first pixel of the other value or at the end position. They read only
// the bytes that hold pixels start .. end - 1: a run that reaches end exactly
// at a byte boundary never touches the byte after it.
#pragma once

#include <cstdint>

namespace vorn {

// Entry v: the number of consecutive 0 bits (zeroRunTable) or 1 bits
// (oneRunTable) in v, counted from bit 7 downwards.
extern const uint8_t zeroRunTable[256];
extern const uint8_t oneRunTable[256];

// The length of the run from start (0 <= start) to at most end whose pixels
// have the value of table (zeroRunTable or oneRunTable); 0 when end <= start.
// *cursor must address the byte that holds pixel start; it is left on the
// byte that holds pixel start + run length (which may be the byte after the
// row; that byte is not read).
int32_t countRun(const uint8_t** cursor, int32_t start, int32_t end,
                 const uint8_t* table);

// The first position at or after start (0 <= start) whose pixel differs from
// value (0, or any non-zero value for 1), or end if there is none before end;
// start when end <= start.
int32_t findChange(const uint8_t* row, int32_t start, int32_t end,
                   int32_t value);

// The value (0 or 1) of pixel x.
inline int32_t pixelAt(const uint8_t* row, int32_t x) {
  return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

}  // namespace vorn
