// code_space.h - the code space of the 17-bit arithmetic coders.
//
// Both coders keep an interval [low, high) within [0, kCodeSpace). After a
// symbol it is doubled until it is wider than half of the space: an
// interval within one half settles a bit, one within the middle half
// [kFirstQuarter, kThirdQuarter) straddles the middle (a pending bit). The
// decoder looks kCodeBits bits ahead; the kTrailingZeroBits zeros after
// the encoder's last settled bit cover that look-ahead.
#pragma once

#include <cstdint>

namespace vorn {

inline constexpr uint32_t kCodeBits = 17;
inline constexpr uint32_t kCodeSpace = uint32_t{1} << kCodeBits;  // 0x20000
inline constexpr uint32_t kHalf = kCodeSpace / 2;                 // 0x10000
inline constexpr uint32_t kFirstQuarter = kCodeSpace / 4;         // 0x8000
inline constexpr uint32_t kThirdQuarter = 3 * kFirstQuarter;      // 0x18000
inline constexpr int kTrailingZeroBits = 22;

}  // namespace vorn
