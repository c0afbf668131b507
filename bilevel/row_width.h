// row_width.h - the widest row the codec saves and loads.
//
// The load holds each row as a transition list (bilevel/line_decoder.h) of
// 4-byte entries, asked of the host in one allocation whose size is 32-bit:
// for the widest row that is 4 * (2^30 - 4) = 2^32 - 16 bytes. Every
// position of such a row, at most the width, also stays below the list's
// end sentinel, 2^30, and the sum of two positions stays below 2^31. The
// save refuses the same widths, so every file it writes can be loaded,
// memory permitting.
#pragma once

#include <cstdint>

namespace vorn {

inline constexpr int32_t kMaxRowWidth = 1073741816;  // 2^30 - 8

}  // namespace vorn
