// pixel_limit.cpp - the pixel limit of decode and encode (see
// pixel_limit.h).
#include "tools/pixel_limit.h"

#include <charconv>

#include "tools/cli_common.h"

namespace vorn::cli {

// Reads a limit for overPixelLimit to compare with; `limit` is written only on success, so refused
// text leaves the caller's value as it was.
bool parsePixelLimit(std::string_view text, uint64_t& limit) {
  if (text == "none") {
    limit = kNoPixelLimit;
    return true;
  }
  // from_chars takes no sign and no space; a leading '-' is refused.
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  // Text must be used up whole: "12x" stops before `end`, and 18446744073709551616 (2^64) comes
  // back as out of range.
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || value == 0) return false;
  limit = value;
  return true;
}

// True means only that the option was recognised, even with a bad value, so the caller must check
// `status` too.
bool takePixelLimitOption(const Command& command, const GivenOption& option,
                          uint64_t& limit, int& status) {
  if (option.name != "--max-pixels") return false;
  status = kExitOk;
  if (!parsePixelLimit(option.value, limit)) {
    status = commandUsageError(command, "bad --max-pixels '" + option.value +
                                            "': a whole number from 1 to " +
                                            std::to_string(kNoPixelLimit) +
                                            ", or none");
  }
  return true;
}

std::string overPixelLimit(uint32_t width, uint32_t height, uint64_t limit) {
  // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits. The largest product
  // still fits 64 bits, below kNoPixelLimit.
  const uint64_t pixels = uint64_t(width) * height;
  if (pixels <= limit) return {};
  return "declares " + std::to_string(width) + " x " + std::to_string(height) +
         " pixels (" + std::to_string(pixels) + "), over the limit of " +
         std::to_string(limit) + "; --max-pixels N or none raises it";
}

}  // namespace vorn::cli
