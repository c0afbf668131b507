// header_fields.cpp - a file's header read from its bytes.
#include "libvorn/header_fields.h"

#include "format/header.h"

namespace vorn::api {
namespace {

// Entries are four bytes apart, and only the first three of each are copied, in stored order:
// entry 1 comes from bytes 4 to 6, and byte 7 is skipped.
void paletteOf(const uint8_t* entries, vorn_info* info) {
  for (int v = 0; v < 2; ++v) {
    for (int c = 0; c < 3; ++c) info->palette[v][c] = entries[4 * v + c];
  }
}

}  // namespace

int readHeaderFields(const uint8_t* bytes, size_t size, vorn_info* info,
                     uint64_t* dataStart) {
  // The magic needs four bytes, so shorter input is reported as a foreign file, not as a truncated
  // one.
  if (size < 4) return VORN_E_NOT_VORN;
  const uint32_t magic = loadLE32(bytes);
  if (magic != kShortMagic && magic != kLongMagic) return VORN_E_NOT_VORN;
  // Fields gather in a local and are copied out at the end, so a failed call leaves the caller's
  // struct untouched.
  vorn_info out{};
  if (magic == kShortMagic) {
    if (size < kShortHeaderSize) return VORN_E_TRUNCATED;
    using namespace short_header;
    out.width = loadLE16(bytes + kWidth);
    out.height = loadLE16(bytes + kHeight);
    out.x_resolution = loadLE16(bytes + kXResolution);
    out.y_resolution = loadLE16(bytes + kYResolution);
    out.bits_per_pixel = loadLE16(bytes + kBitsPerPixel);
    out.orientation = int(orientationFromFlags(loadLE32(bytes + kFlags)));
    out.header = VORN_HEADER_SHORT;
    paletteOf(bytes + kPalette, &out);
    *dataStart = kShortHeaderSize;
  } else {
    if (size < kLongHeaderSize) return VORN_E_TRUNCATED;
    using namespace long_header;
    out.width = loadLE32(bytes + kWidth);
    out.height = loadLE32(bytes + kHeight);
    out.x_resolution = loadLE32(bytes + kXResolution);
    out.y_resolution = loadLE32(bytes + kYResolution);
    out.bits_per_pixel = loadLE16(bytes + kBitsPerPixel);
    out.orientation = int(orientationFromFlags(loadLE32(bytes + kFlags)));
    out.header = VORN_HEADER_LONG;
    paletteOf(bytes + kPalette, &out);
    const uint32_t field = loadLE32(bytes + kHeaderSize);
    int64_t start = kLongHeaderSize;
    // The subtraction wraps as unsigned and is then read as signed: a field of 60 moves the start
    // 12 bytes forward, one of 44 moves it 4 bytes back. The sum is 64-bit, so a large field
    // cannot overflow it.
    if (field > kLongHeaderSizeField) {
      const int64_t moved = start + static_cast<int32_t>(field - 48u);
      if (moved >= 0) start = moved;
    }
    *dataStart = static_cast<uint64_t>(start);
  }
  *info = out;
  return VORN_SUCCESS;
}

}  // namespace vorn::api

extern "C" VORN_API int vorn_probe(const void* data, size_t size,
                                   vorn_info* info) {
  if (data == nullptr || info == nullptr) return VORN_E_ARGUMENT;
  // The data offset is required by the reader but dropped here.
  uint64_t start = 0;
  return vorn::api::readHeaderFields(static_cast<const uint8_t*>(data), size,
                                     info, &start);
}
