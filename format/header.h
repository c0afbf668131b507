// header.h - the two file headers: layouts, writing on save, reading on load.
//
// Every file starts with one of two headers and the coded data follows at
// the next byte. The short header (28 bytes) holds sizes and resolutions in
// 16 bits, the long one (44 bytes) in 32 bits; the long header is written
// only when the width or the height does not fit in 16 bits. All integers
// are little-endian.
//
//   ShortHeader                      LongHeader
//   0   4  magic "QVRI"              0   4  magic "QVRi"
//   4   4  flags: 1 or 0x41          4   4  header size: 40
//   8   2  bits per pixel: 1         8   4  flags: 1 or 0x41
//   10  2  width                     12  2  bits per pixel: 1
//   12  2  height                    14  4  width
//   14  2  horizontal resolution     18  4  height
//   16  2  vertical resolution       22  4  horizontal resolution
//   18  2  palette count: 2          26  4  vertical resolution
//   20  4  palette entry 0           30  4  0
//   24  4  palette entry 1           34  2  palette count: 2
//                                    36  4  palette entry 0
//                                    40  4  palette entry 1
//
// A palette entry is three colour bytes in the host's order and a 0 byte.
#pragma once

#include <cstdint>

#include "filter/host_services.h"
#include "filter/vornflt.h"

namespace vorn {

inline constexpr uint32_t kShortMagic = 0x49525651;  // "QVRI"
inline constexpr uint32_t kLongMagic = 0x69525651;   // "QVRi"
inline constexpr uint32_t kShortHeaderSize = 28;
inline constexpr uint32_t kLongHeaderSize = 44;
inline constexpr uint32_t kLongHeaderSizeField = 40;
inline constexpr uint32_t kPaletteTableSize = 8;  // two 4-byte entries
// Largest width or height the short header can hold.
inline constexpr uint32_t kShortHeaderLimit = 0xFFFF;

// Flags as written: top-down bitmaps (orientation 1) and all others.
inline constexpr uint32_t kFlagsTopDown = 0x01;
inline constexpr uint32_t kFlagsBottomUp = 0x41;

// Byte offsets inside the two layouts.
namespace short_header {
inline constexpr uint32_t kMagic = 0;
inline constexpr uint32_t kFlags = 4;
inline constexpr uint32_t kBitsPerPixel = 8;
inline constexpr uint32_t kWidth = 10;
inline constexpr uint32_t kHeight = 12;
inline constexpr uint32_t kXResolution = 14;
inline constexpr uint32_t kYResolution = 16;
inline constexpr uint32_t kPaletteCount = 18;
inline constexpr uint32_t kPalette = 20;
}  // namespace short_header

namespace long_header {
inline constexpr uint32_t kMagic = 0;
inline constexpr uint32_t kHeaderSize = 4;
inline constexpr uint32_t kFlags = 8;
inline constexpr uint32_t kBitsPerPixel = 12;
inline constexpr uint32_t kWidth = 14;
inline constexpr uint32_t kHeight = 18;
inline constexpr uint32_t kXResolution = 22;
inline constexpr uint32_t kYResolution = 26;
inline constexpr uint32_t kReserved = 30;
inline constexpr uint32_t kPaletteCount = 34;
inline constexpr uint32_t kPalette = 36;
}  // namespace long_header

// The fields of a short header, as values.
struct ShortHeader {
  uint32_t magic;
  uint32_t flags;
  uint16_t bitsPerPixel;
  uint16_t width;
  uint16_t height;
  uint16_t xResolution;
  uint16_t yResolution;
  uint16_t paletteCount;
  uint8_t palette[kPaletteTableSize];
};

// The fields of a long header, as values.
struct LongHeader {
  uint32_t magic;
  uint32_t headerSize;
  uint32_t flags;
  uint16_t bitsPerPixel;
  uint32_t width;
  uint32_t height;
  uint32_t xResolution;
  uint32_t yResolution;
  uint32_t reserved;
  uint16_t paletteCount;
  uint8_t palette[kPaletteTableSize];
};

// Little-endian access to header bytes.
inline uint16_t loadLE16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t loadLE32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
         (uint32_t(p[3]) << 24);
}
inline void storeLE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void storeLE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// The layouts, field by field.
void storeShortHeader(uint8_t out[kShortHeaderSize], const ShortHeader& h);
void storeLongHeader(uint8_t out[kLongHeaderSize], const LongHeader& h);

// True when the bitmap's width or height, as unsigned 32-bit values, does
// not fit in the short header. The resolutions play no part.
bool needsLongHeader(const BitmapDescriptor& bitmap);

// The flags written for a bitmap orientation: 1 for 1, 0x41 for any other.
uint32_t headerFlags(int32_t orientation);

// The orientation a reader takes from the flags: 4 when the lowest byte has
// any of the bits 0xF0, else 1.
uint32_t orientationFromFlags(uint32_t flags);

// Copies entries 0 and 1 of a palette: the first three bytes of each 4-byte
// entry of `from`, with a 0 as fourth byte.
void copyPaletteEntries(uint8_t to[kPaletteTableSize], const uint8_t* from);

// Fills `out` with the header for the bitmap and returns its size, 28 or 44.
// The palette entries come from bytes 8 + 4k of the host's palette block
// (k = 0, 1); the block's first 8 bytes and each entry's fourth byte are not
// read. Short headers keep the low 16 bits of the sizes and resolutions.
uint32_t writeHeader(uint8_t out[kLongHeaderSize],
                     const BitmapDescriptor& bitmap,
                     const uint8_t* paletteBlock);

// Reads the header from the current position of `handle` (the start of the
// file) and fills `palette` with its two entries, fourth bytes 0. A long
// header whose size field exceeds 40 makes the position move by
// (size - 48) bytes, as a signed offset, from where the header ended.
// Returns VORN_OK, with the position at the coded data, or
// VORN_ERR_SHORT_READ when a read
// delivers fewer bytes than the header needs or the magic is neither of
// ours; `palette` is then untouched. The handle stays open either way:
// closing it is the caller's affair.
[[nodiscard]] int32_t readHeader(const HostServices& host, int32_t handle,
                                 uint8_t palette[kPaletteTableSize]);

}  // namespace vorn
