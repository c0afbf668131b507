// header.cpp - writing the header on save and reading it on load.
#include "format/header.h"

#include <cstring>

namespace vorn {

void storeShortHeader(uint8_t out[kShortHeaderSize], const ShortHeader& h) {
  using namespace short_header;
  storeLE32(out + kMagic, h.magic);
  storeLE32(out + kFlags, h.flags);
  storeLE16(out + kBitsPerPixel, h.bitsPerPixel);
  storeLE16(out + kWidth, h.width);
  storeLE16(out + kHeight, h.height);
  storeLE16(out + kXResolution, h.xResolution);
  storeLE16(out + kYResolution, h.yResolution);
  storeLE16(out + kPaletteCount, h.paletteCount);
  std::memcpy(out + kPalette, h.palette, kPaletteTableSize);
}

void storeLongHeader(uint8_t out[kLongHeaderSize], const LongHeader& h) {
  using namespace long_header;
  storeLE32(out + kMagic, h.magic);
  storeLE32(out + kHeaderSize, h.headerSize);
  storeLE32(out + kFlags, h.flags);
  storeLE16(out + kBitsPerPixel, h.bitsPerPixel);
  storeLE32(out + kWidth, h.width);
  storeLE32(out + kHeight, h.height);
  storeLE32(out + kXResolution, h.xResolution);
  storeLE32(out + kYResolution, h.yResolution);
  storeLE32(out + kReserved, h.reserved);
  storeLE16(out + kPaletteCount, h.paletteCount);
  std::memcpy(out + kPalette, h.palette, kPaletteTableSize);
}

bool needsLongHeader(const BitmapDescriptor& bitmap) {
  return static_cast<uint32_t>(bitmap.width) > kShortHeaderLimit ||
         bitmap.height > kShortHeaderLimit;
}

uint32_t headerFlags(int32_t orientation) {
  return orientation == 1 ? kFlagsTopDown : kFlagsBottomUp;
}

uint32_t orientationFromFlags(uint32_t flags) {
  return (flags & 0xF0u) != 0 ? 4u : 1u;
}

void copyPaletteEntries(uint8_t to[kPaletteTableSize], const uint8_t* from) {
  for (uint32_t k = 0; k < 2; ++k) {
    to[4 * k + 0] = from[4 * k + 0];
    to[4 * k + 1] = from[4 * k + 1];
    to[4 * k + 2] = from[4 * k + 2];
    to[4 * k + 3] = 0;
  }
}

uint32_t writeHeader(uint8_t out[kLongHeaderSize],
                     const BitmapDescriptor& bitmap,
                     const uint8_t* paletteBlock) {
  // The host's palette block holds its entries from the ninth byte on.
  constexpr uint32_t kFirstEntry = 8;
  const uint32_t width = static_cast<uint32_t>(bitmap.width);
  const uint32_t flags = headerFlags(bitmap.orientation);

  if (needsLongHeader(bitmap)) {
    LongHeader h{};
    h.magic = kLongMagic;
    h.headerSize = kLongHeaderSizeField;
    h.flags = flags;
    h.bitsPerPixel = 1;
    h.width = width;
    h.height = bitmap.height;
    h.xResolution = bitmap.xResolution;
    h.yResolution = bitmap.yResolution;
    h.reserved = 0;
    h.paletteCount = 2;
    copyPaletteEntries(h.palette, paletteBlock + kFirstEntry);
    storeLongHeader(out, h);
    return kLongHeaderSize;
  }

  ShortHeader h{};
  h.magic = kShortMagic;
  h.flags = flags;
  h.bitsPerPixel = 1;
  h.width = static_cast<uint16_t>(width);
  h.height = static_cast<uint16_t>(bitmap.height);
  h.xResolution = static_cast<uint16_t>(bitmap.xResolution);
  h.yResolution = static_cast<uint16_t>(bitmap.yResolution);
  h.paletteCount = 2;
  copyPaletteEntries(h.palette, paletteBlock + kFirstEntry);
  storeShortHeader(out, h);
  return kShortHeaderSize;
}

namespace {

bool readAll(const HostServices& host, int32_t handle, uint8_t* to,
             uint32_t count) {
  return hostRead(host, handle, to, count) == static_cast<int32_t>(count);
}

}  // namespace

int32_t readHeader(const HostServices& host, int32_t handle,
                   uint8_t palette[kPaletteTableSize]) {
  uint8_t bytes[kLongHeaderSize];
  if (!readAll(host, handle, bytes, kShortHeaderSize)) {
    return VORN_ERR_SHORT_READ;
  }
  const uint32_t magic = loadLE32(bytes);
  if (magic == kLongMagic) {
    if (!readAll(host, handle, bytes + kShortHeaderSize,
                 kLongHeaderSize - kShortHeaderSize)) {
      return VORN_ERR_SHORT_READ;
    }
    // A size field beyond the one we write asks for a move relative to
    // the end of the header: size - 48 bytes, which is 0 for 48, +8 for 56
    // and negative for 41 to 47. The seek's result is not looked at.
    const uint32_t size = loadLE32(bytes + long_header::kHeaderSize);
    if (size > kLongHeaderSizeField) {
      hostSeek(host, handle, static_cast<int32_t>(size - 48u), kSeekCurrent);
    }
    copyPaletteEntries(palette, bytes + long_header::kPalette);
    return VORN_OK;
  }
  if (magic != kShortMagic) {
    // Not one of our files: nothing in it can be decoded, and "a read
    // delivered fewer bytes than asked / data not usable" is the status
    // hosts already know for a load that cannot go on.
    return VORN_ERR_SHORT_READ;
  }
  copyPaletteEntries(palette, bytes + short_header::kPalette);
  return VORN_OK;
}

}  // namespace vorn
