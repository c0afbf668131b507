// row_changes.h - the changing elements of a packed row, left to right.
//
// A changing element is a pixel whose value differs from its left
// neighbour's, the pixel left of position 0 counting as 0: the first one
// starts a run of 1s, the second ends it, and so on. RowChanges hands them
// out one at a time. The pixels of a packed row are bits in reading order
// once a machine word of it is loaded most significant byte first; such a
// word is XORed with itself shifted right by one pixel, the last
// pixel of the word before shifted in: the 1 bits are the word's changing
// elements, taken highest first with one leading-zero count each. Pixels
// from the width on are masked away, so whatever the row's last byte holds
// past the width changes nothing; when the row has no more changing
// elements, next() answers the width, as often as it is asked.
//
// Bytes of the row are read up to rowBytes and never beyond: the last,
// partial word is copied into a zeroed one.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "coder/always_inline.h"

namespace vorn {

#if UINTPTR_MAX > 0xFFFFFFFFu
using ScanWord = uint64_t;
#else
using ScanWord = uint32_t;
#endif
inline constexpr int32_t kScanWordBytes = sizeof(ScanWord);

// The word at p, most significant byte first: pixel k of it is bit
// (bits - 1 - k).
inline ScanWord loadReadingOrder(const uint8_t* p) {
  ScanWord w;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::little) {
    if constexpr (sizeof w == 8) {
      w = __builtin_bswap64(w);
    } else {
      w = __builtin_bswap32(w);
    }
  }
  return w;
}

// The bytes of a row's words that lie wholly within `width` pixels.
VORN_ALWAYS_INLINE uint32_t wholeWordBytes(uint32_t width) {
  return width / (8 * kScanWordBytes) * kScanWordBytes;
}

// The changing elements of the word w (reading order) of a row, after a
// word whose last pixel is bit 0 of `previous` (0 before the row): bit
// (bits - 1 - k) is set where pixel k of w differs from the one before.
VORN_ALWAYS_INLINE ScanWord wordChanges(ScanWord w, ScanWord previous) {
  constexpr uint32_t kBits = 8 * kScanWordBytes;
  return w ^ ((w >> 1) | (previous << (kBits - 1)));
}

// wordChanges of the word that holds a row's last pixels, which starts at
// byte `at` and ends inside the word (at * 8 < width < at * 8 + bits):
// the row's rowBytes - at bytes left, copied into a zeroed word, and the
// pixels from the width on masked away, whatever those bytes hold there.
// No byte at or past rowBytes is read.
inline ScanWord lastWordChanges(const uint8_t* row, uint32_t rowBytes,
                                uint32_t at, uint32_t width,
                                ScanWord previous) {
  uint8_t last[kScanWordBytes] = {};
  const uint32_t bytes = rowBytes - at;
  std::memcpy(last, row + at, bytes < kScanWordBytes ? bytes : kScanWordBytes);
  const ScanWord changes = wordChanges(loadReadingOrder(last), previous);
  return changes & ~(~ScanWord{0} >> (width - at * 8));
}

struct RowChanges {
  const uint8_t* row;
  uint32_t rowBytes;
  uint32_t width;
  uint32_t wholeBytes;  // bytes of the words that lie wholly within the width
  uint32_t nextByte;    // first byte of the word after `changes`
  ScanWord changes;     // changing elements of the current word not yet taken
  ScanWord previous;    // the current word, for the last pixel before the next
  uint32_t given;       // the parity of the calls of next()

  static RowChanges of(const uint8_t* row, int32_t rowBytes, int32_t width) {
    const uint32_t w = static_cast<uint32_t>(width);
    return RowChanges{
        row, static_cast<uint32_t>(rowBytes), w, wholeWordBytes(w), 0, 0, 0, 0};
  }

  // The colour left of the last position next() gave (once it has given
  // one): the parity of the calls less one.
  VORN_ALWAYS_INLINE int32_t colour() const {
    return static_cast<int32_t>(given ^ 1);
  }

  // The position of the next changing element, or the width. The words
  // wholly within the width take the short path; the last, partial one is
  // loaded once by lastWord.
  VORN_ALWAYS_INLINE int32_t next() {
    constexpr uint32_t kBits = 8 * kScanWordBytes;
    given ^= 1;
    while (changes == 0) {
      if (nextByte >= wholeBytes) [[unlikely]] {
        if (!lastWord()) return static_cast<int32_t>(width);
        continue;
      }
      const ScanWord w = loadReadingOrder(row + nextByte);
      changes = wordChanges(w, previous);
      previous = w;
      nextByte += kScanWordBytes;
    }
    const uint32_t skip = static_cast<uint32_t>(std::countl_zero(changes));
    changes &= ~((ScanWord{1} << (kBits - 1)) >> skip);
    return static_cast<int32_t>((nextByte - kScanWordBytes) * 8 + skip);
  }

  // Takes the word that holds the row's last pixels (lastWordChanges):
  // the words before it are the whole ones, so the row ends inside it;
  // false once the row is done.
  bool lastWord() {
    if (nextByte * 8 >= width) return false;
    changes = lastWordChanges(row, rowBytes, nextByte, width, previous);
    nextByte += kScanWordBytes;
    return true;
  }
};

}  // namespace vorn
