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

}  // namespace vorn
