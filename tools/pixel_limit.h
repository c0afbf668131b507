// pixel_limit.h - the most pixels an image may declare to be converted.
//
// A few hundred bytes of a VORN, PBM, PNG or TIFF header can declare an
// image of a trillion pixels, whose conversion would write for hours at
// disk speed. `vorn decode` and `vorn encode` therefore refuse an image
// whose width x height is over a limit, from its header, before any output
// is created. The default, 10^9 pixels, fits the largest real pages with
// room to spare (A0 at 600 dpi is 19866 x 28087, about 560 million) and
// keeps the PBM of a page at the limit to 125 MB; it is libvorn's
// VORN_DEFAULT_MAX_PIXELS, which `vorn decode` hands to the decoder's
// limits. `--max-pixels N` sets another limit and `--max-pixels none`
// lifts it. The limit is inclusive: an image of exactly N pixels is
// converted.
//
// The absolute limits of the readers and writers (kPbmMaxPixels and the
// like) stay what they are; this one only comes before them.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "tools/cli_options.h"
#include "tools/commands.h"

namespace vorn::cli {

// No limit: more than any 32-bit width times 32-bit height.
inline constexpr uint64_t kNoPixelLimit = std::numeric_limits<uint64_t>::max();

// "none", or a whole number from 1 to 2^64 - 1 in decimal digits.
bool parsePixelLimit(std::string_view text, uint64_t& limit);

// Takes --max-pixels into `limit`: true when `option` is it, with `status`
// kExitOk, or the usage error (already reported) for a bad value.
bool takePixelLimitOption(const Command& command, const GivenOption& option,
                          uint64_t& limit, int& status);

// Empty when an image of `width` x `height` is within `limit`, else the
// reason to report with the file's name: "declares W x H pixels (N), over
// the limit of L; --max-pixels N or none raises it".
std::string overPixelLimit(uint32_t width, uint32_t height, uint64_t limit);

}  // namespace vorn::cli
