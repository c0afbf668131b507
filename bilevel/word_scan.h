// word_scan.h - findChange a machine word at a time.
//
// The pixels of a packed row are bits in reading order once a word of it
// is loaded most significant byte first. XOR with all ones or all zeros
// turns the pixels equal to the run's value into 0 bits, so the run's end
// is the first 1 bit: one leading-zero count per word. The result is
// findChange's (scan.h) for every start and end; bytes of the row after the
// end, up to rowBytes, may be read (the row buffer holds them), never a
// byte beyond.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "coder/fast_model.h"

namespace vorn {

#if UINTPTR_MAX > 0xFFFFFFFFu
using ScanWord = uint64_t;
#else
using ScanWord = uint32_t;
#endif
inline constexpr int32_t kScanWordBytes = sizeof(ScanWord);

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

// The first position at or after start whose pixel differs from value (0 or
// 1), or end if there is none before end; start when end <= start. The row
// holds rowBytes bytes and 0 <= start.
VORN_ALWAYS_INLINE int32_t nextChange(const uint8_t* row, int32_t rowBytes,
                                      int32_t start, int32_t end,
                                      int32_t value) {
  if (end <= start) return start;
  const ScanWord flip = value ? ~ScanWord{0} : 0;
  const uint32_t limit = static_cast<uint32_t>(end);
  uint32_t byte = static_cast<uint32_t>(start) >> 3;
  uint32_t bit = static_cast<uint32_t>(start) & 7;
  const uint32_t bytes = static_cast<uint32_t>(rowBytes);
  while (byte + kScanWordBytes <= bytes) {
    const ScanWord w = (loadReadingOrder(row + byte) ^ flip) << bit;
    if (w != 0) {
      const uint32_t at =
          byte * 8 + bit + static_cast<uint32_t>(std::countl_zero(w));
      return static_cast<int32_t>(at < limit ? at : limit);
    }
    byte += kScanWordBytes;
    bit = 0;
    if (byte * 8 >= limit) return end;
  }
  while (byte < bytes) {
    const uint32_t b =
        ((row[byte] ^ static_cast<uint32_t>(flip)) << bit) & 0xFF;
    if (b != 0) {
      const uint32_t at =
          byte * 8 + bit + static_cast<uint32_t>(std::countl_zero(b)) - 24;
      return static_cast<int32_t>(at < limit ? at : limit);
    }
    ++byte;
    bit = 0;
    if (byte * 8 >= limit) return end;
  }
  return end;
}

// nextChange(row, rowBytes, nextChange(row, rowBytes, start, end, 1 - value),
// end, value) in one pass: the first change to a pixel of 1 - value after a
// run of value pixels at or after start, or end; start when end <= start.
// With x the pixels XOR value, that is the first rising edge (a 1 after a
// 0) of x right of start, the pixel before start taken as a 1. The same
// bytes are read as by nextChange; the last, partial word is copied into
// a zeroed one, and whatever an edge beyond the row's width there is, it
// lies at or beyond end and is capped.
VORN_ALWAYS_INLINE int32_t nextEdge(const uint8_t* row, int32_t rowBytes,
                                    int32_t start, int32_t end, int32_t value) {
  if (end <= start) return start;
  constexpr uint32_t kBits = 8 * kScanWordBytes;
  const ScanWord flip = value ? ~ScanWord{0} : 0;
  const uint32_t limit = static_cast<uint32_t>(end);
  const uint32_t bytes = static_cast<uint32_t>(rowBytes);
  uint32_t byte = static_cast<uint32_t>(start) >> 3;
  const uint32_t bit = static_cast<uint32_t>(start) & 7;
  // The pixels left of start count as 1s, the one before them too.
  ScanWord before = ~(~ScanWord{0} >> bit);
  ScanWord carry = 1;
  for (;;) {
    ScanWord w;
    if (byte + kScanWordBytes <= bytes) {
      w = loadReadingOrder(row + byte);
    } else {
      uint8_t last[kScanWordBytes] = {};
      std::memcpy(last, row + byte, bytes - byte);
      w = loadReadingOrder(last);
    }
    const ScanWord x = (w ^ flip) | before;
    const ScanWord rising = x & ~((x >> 1) | (carry << (kBits - 1)));
    if (rising != 0) {
      const uint32_t at =
          byte * 8 + static_cast<uint32_t>(std::countl_zero(rising));
      return static_cast<int32_t>(at < limit ? at : limit);
    }
    carry = x & 1;
    before = 0;
    byte += kScanWordBytes;
    if (byte * 8 >= limit || byte >= bytes) return end;
  }
}

}  // namespace vorn
