// probe.h - recognising a file and describing it to the host.
#pragma once

#include <cstdint>

#include "filter/host_services.h"
#include "filter/vornflt.h"

namespace vorn {

// fltInfo's answer when the file is not one of ours (or cannot be read).
inline constexpr int32_t kNotVornFile = 0;

// VORN_OK when the file behind request->handle carries either magic and the
// reads succeed, with request->info filled; kNotVornFile otherwise, the
// record untouched.
// The position is moved to the start first and left behind the bytes read:
// at 18 for a short header, at 34 for a long one. The handle stays open.
[[nodiscard]] int32_t probeFile(const HostServices& host, InfoRequest* request);

// The image size reported to the host: rows of bitsPerPixel * width bits
// padded to a multiple of 4 bytes, times height, in wrapping 32-bit
// arithmetic.
uint32_t imageSizeOf(uint32_t bitsPerPixel, uint32_t width, uint32_t height);

}  // namespace vorn
