// vorn_files.h - VORN files made in a test from a header the filter's own
// writer lays out, for the CLI suites that need a file of a given size or
// palette without coding its rows.
#pragma once

#include <cstdint>
#include <string>

#include "filter/vornflt.h"
#include "format/header.h"

namespace vorn::harness {

// The header of a top-down 300 dpi image of width x height pixels, palette
// entry 0 `entry0` and entry 1 `entry1` (0xRRGGBB), followed by `coded`.
inline std::string vornFileOf(uint32_t width, uint32_t height,
                              const std::string& coded,
                              uint32_t entry0 = 0xFFFFFF,
                              uint32_t entry1 = 0x000000) {
  BitmapDescriptor bitmap{};
  bitmap.width = int32_t(width);
  bitmap.height = height;
  bitmap.orientation = 1;
  bitmap.xResolution = bitmap.yResolution = 300;
  uint8_t block[16] = {};
  for (int i = 0; i < 3; ++i) {
    block[8 + i] = uint8_t(entry0 >> (16 - 8 * i));
    block[12 + i] = uint8_t(entry1 >> (16 - 8 * i));
  }
  uint8_t header[kLongHeaderSize];
  const uint32_t size = writeHeader(header, bitmap, block);
  return std::string(reinterpret_cast<const char*>(header), size) + coded;
}

}  // namespace vorn::harness
