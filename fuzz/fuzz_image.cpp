// fuzz_image.cpp - the images `vorn encode` reads (PNG, TIFF, and netpbm
// by detection) on arbitrary bytes, through openImageMemory, or page after
// page through openImagePagesMemory as `--page all` reads them.
//
// The first two bytes are the run's options, the rest is the file:
//
//   byte 0  bit 0: threshold on; bits 1-2: page 1 + (value % 3); bit 3:
//           leave the PNG chunk CRCs as they are (otherwise each chunk's
//           CRC is made right first, so that mutations inside a chunk
//           reach libpng's decoding rather than stopping at its CRC check);
//           bit 4: every page in turn instead of one; bit 5: with bit 4,
//           read only half the rows of each page before the next
//   byte 1  the threshold, 0..255
//
// A source that opens must describe a sane image and give every row with
// the bits past the last pixel 0, writing nothing past the row; a failure
// (at opening or at a row) must say why, and a failed source stays failed.
// No row is read past the last. Pages come numbered in order, up to the
// count the pages say (when they know it). Images of more than kMaxPixels
// pixels are only opened, and the readers may hold kRowMemory bytes of
// rows rather than vorn's 1 GiB, so that one input stays fast and small.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tools/image_pages.h"
#include "tools/image_source.h"

using namespace vorn::cli;

namespace {

constexpr uint64_t kMaxPixels = uint64_t(1) << 22;
constexpr uint64_t kRowMemory = uint64_t(64) << 20;
constexpr size_t kGuard = 8;
constexpr uint8_t kGuardByte = 0xA5;

uint32_t crc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & -(crc & 1));
  }
  return ~crc;
}

uint32_t bigEndian32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 |
         p[3];
}

// Puts the right CRC after every whole chunk of a PNG.
void fixPngCrcs(std::vector<uint8_t>& png) {
  size_t at = 8;
  while (png.size() - at >= 12) {
    const uint64_t length = bigEndian32(&png[at]);
    if (length > png.size() - at - 12) break;
    const uint32_t crc = crc32(&png[at + 4], size_t(length) + 4);
    uint8_t* out = &png[at + 8 + size_t(length)];
    out[0] = uint8_t(crc >> 24), out[1] = uint8_t(crc >> 16);
    out[2] = uint8_t(crc >> 8), out[3] = uint8_t(crc);
    at += 12 + size_t(length);
  }
}

bool isNetpbm(const char* format) {
  return std::strcmp(format, "PBM") == 0 || std::strcmp(format, "PGM") == 0 ||
         std::strcmp(format, "PPM") == 0;
}

bool known(const char* format) {
  return isNetpbm(format) || std::strcmp(format, "PNG") == 0 ||
         std::strcmp(format, "TIFF") == 0;
}

// What the source says about its image.
void checkDescription(const ImageDescription& d, ImageKind kind,
                      const ImageOptions& options) {
  FUZZ_CHECK(known(d.format));
  FUZZ_CHECK((kind == ImageKind::kNetpbm) == isNetpbm(d.format));
  FUZZ_CHECK(d.width >= 1 && d.width <= kPbmMaxWidth);
  FUZZ_CHECK(d.height >= 1);
  FUZZ_CHECK(uint64_t(d.width) * d.height <= kPbmMaxPixels);
  FUZZ_CHECK(d.page == options.page && d.page <= d.pages);
  FUZZ_CHECK(kind != ImageKind::kPng || d.pages == 1);
  FUZZ_CHECK(d.orientation == 1 || d.orientation == 4);
  FUZZ_CHECK((d.xResolution == 0) == (d.yResolution == 0));
  FUZZ_CHECK(d.xResolution <= 65535 && d.yResolution <= 65535);
}

// Reads `rows` rows (all when more); false when a row failed.
bool readRows(ImageSource& image, uint32_t rows) {
  const ImageDescription& d = image.description();
  const size_t rowBytes = pbmRowBytes(d.width);
  FUZZ_CHECK(rowBytes == (size_t(d.width) + 7) / 8);
  const uint8_t lastMask =
      d.width % 8 == 0 ? 0 : uint8_t(0xFF >> (d.width % 8));
  std::vector<uint8_t> row(rowBytes + kGuard);
  for (uint32_t y = 0; y < d.height && y < rows; ++y) {
    std::memset(row.data(), 0x5A, rowBytes);  // bits a reader must clear
    std::memset(row.data() + rowBytes, kGuardByte, kGuard);
    const bool ok = image.readRow(row.data());
    for (size_t i = rowBytes; i < row.size(); ++i) {
      FUZZ_CHECK(row[i] == kGuardByte);
    }
    if (!ok) {
      FUZZ_CHECK(!image.error().empty());
      const std::string first = image.error();
      FUZZ_CHECK(!image.readRow(row.data()));
      FUZZ_CHECK(image.error() == first);
      return false;
    }
    FUZZ_CHECK(image.error().empty());
    FUZZ_CHECK((row[rowBytes - 1] & lastMask) == 0);
  }
  if (rows >= d.height) {
    FUZZ_CHECK(!image.readRow(row.data()));  // none past the last
    FUZZ_CHECK(!image.error().empty());
  }
  return true;
}

// Every page in turn, as `--page all` reads them.
void readEveryPage(const std::vector<uint8_t>& file, ImageKind kind,
                   ImageOptions options, bool half) {
  std::string reason;
  std::unique_ptr<ImagePages> pages =
      openImagePagesMemory(file.data(), file.size(), options, reason);
  if (pages == nullptr) {
    FUZZ_CHECK(!reason.empty());
    return;
  }
  FUZZ_CHECK(kind != ImageKind::kUnknown);
  uint64_t pixels = 0;
  for (uint32_t page = 1; page <= 64; ++page) {
    bool noSuchPage = false;
    reason.clear();
    std::unique_ptr<ImageSource> image = pages->open(page, reason, noSuchPage);
    if (image == nullptr) {
      FUZZ_CHECK(!reason.empty());
      if (noSuchPage) {
        // A netpbm stream also ends at an image it cannot read through.
        FUZZ_CHECK(kind == ImageKind::kNetpbm || page > pages->count());
        return;
      }
      continue;
    }
    FUZZ_CHECK(pages->count() != 0 && page <= pages->count());
    options.page = page;
    const ImageDescription& d = image->description();
    checkDescription(d, kind, options);
    FUZZ_CHECK(image->error().empty());
    pixels += uint64_t(d.width) * d.height;
    if (pixels > kMaxPixels) return;
    readRows(*image, half ? d.height / 2 : d.height);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vorn::fuzz::ByteReader control(data, size);
  const uint8_t flags = control.u8();
  ImageOptions options;
  options.rowMemoryLimit = kRowMemory;
  options.page = 1 + ((flags >> 1) & 3) % 3;
  const uint8_t threshold = control.u8();
  if ((flags & 1) != 0) options.threshold = threshold;

  std::vector<uint8_t> file(control.rest(),
                            control.rest() + control.restSize());
  const ImageKind kind = detectImage(file.data(), file.size());
  if (kind == ImageKind::kPng && (flags & 8) == 0) fixPngCrcs(file);

  if ((flags & 16) != 0) {
    readEveryPage(file, kind, options, (flags & 32) != 0);
    return 0;
  }
  std::string reason;
  std::unique_ptr<ImageSource> image =
      openImageMemory(file.data(), file.size(), options, reason);
  if (image == nullptr) {
    FUZZ_CHECK(!reason.empty());
    return 0;
  }
  FUZZ_CHECK(kind != ImageKind::kUnknown);

  const ImageDescription& d = image->description();
  checkDescription(d, kind, options);
  FUZZ_CHECK(image->error().empty());

  if (uint64_t(d.width) * d.height > kMaxPixels) return 0;
  readRows(*image, d.height);
  return 0;
}
