// image_kind.cpp - signatures of the files vorn reads and of those it
// names when it refuses them (see image_kind.h).
#include "tools/image_kind.h"

#include <cstring>

namespace vorn::cli {
namespace {

bool startsWith(const uint8_t* head, size_t size, const char* magic,
                size_t length, size_t at = 0) {
  return size >= at + length && std::memcmp(head + at, magic, length) == 0;
}

uint32_t bigEndian32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 |
         p[3];
}

// A JBIG bi-level image entity has no signature: its 20-byte header is
// recognised by the values it must hold (planes 1 to 255, a zero fill
// byte, sizes not 0, no vertical adaptive offset, no undefined order or
// option bits).
bool isJbigHeader(const uint8_t* h, size_t size) {
  return size >= 20 && h[0] <= h[1] && h[1] <= 31 && h[2] >= 1 && h[3] == 0 &&
         bigEndian32(h + 4) != 0 && bigEndian32(h + 8) != 0 &&
         bigEndian32(h + 12) != 0 && h[16] <= 127 && h[17] == 0 &&
         (h[18] & 0xF0) == 0 && (h[19] & 0x80) == 0;
}

// The name of a format vorn does not read, or null.
const char* otherFormat(const uint8_t* h, size_t size) {
  auto is = [&](const char* magic, size_t length, size_t at = 0) {
    return startsWith(h, size, magic, length, at);
  };
  if (is("\xFF\xD8\xFF", 3)) return "a JPEG image";
  if (is("GIF87a", 6) || is("GIF89a", 6)) return "a GIF image";
  if (is("BM", 2) && size >= 14 && bigEndian32(h + 6) == 0) {
    return "a BMP image";
  }
  if (is("RIFF", 4) && is("WEBP", 4, 8)) return "a WebP image";
  if (is("%PDF-", 5)) return "a PDF document";
  if (is("%!", 2) || is("\xC5\xD0\xD3\xC6", 4)) return "a PostScript document";
  if (is("\0\0\0\x0CjP  \r\n\x87\n", 12) || is("\xFF\x4F\xFF\x51", 4)) {
    return "a JPEG 2000 image";
  }
  if (is("\x97JB2\r\n\x1A\n", 8)) return "a JBIG2 image";
  if (is("AT&TFORM", 8) &&
      (is("DJVU", 4, 12) || is("DJVM", 4, 12) || is("DJVI", 4, 12))) {
    return "a DjVu document";
  }
  if (is("\x1F\x8B", 2)) return "gzip-compressed data";
  if (is("PK\x03\x04", 4) || is("PK\x05\x06", 4)) return "a zip archive";
  if (is("\xFD"
         "7zXZ\0",
         6))
    return "xz-compressed data";
  if (is("BZh", 3) && size >= 4 && h[3] >= '1' && h[3] <= '9') {
    return "bzip2-compressed data";
  }
  if (is("\x28\xB5\x2F\xFD", 4)) return "zstd-compressed data";
  if (isJbigHeader(h, size)) return "a JBIG image (BIE)";
  return nullptr;
}

constexpr uint8_t kPngSignature[8] = {0x89, 'P',  'N',  'G',
                                      0x0D, 0x0A, 0x1A, 0x0A};

}  // namespace

const char kFormatsRead[] =
    "PBM (P1, P4), PGM and PPM with --threshold, PNG and TIFF";

ImageKind detectImage(const uint8_t* head, size_t size) {
  if (size >= 8 && std::memcmp(head, kPngSignature, 8) == 0) {
    return ImageKind::kPng;
  }
  // Classic TIFF (42) and BigTIFF (43), either byte order.
  if (size >= 4 && ((head[0] == 'I' && head[1] == 'I' &&
                     (head[2] == 42 || head[2] == 43) && head[3] == 0) ||
                    (head[0] == 'M' && head[1] == 'M' && head[2] == 0 &&
                     (head[3] == 42 || head[3] == 43)))) {
    return ImageKind::kTiff;
  }
  if (size == 0 ||
      (size >= 2 && head[0] == 'P' && head[1] >= '1' && head[1] <= '7')) {
    return ImageKind::kNetpbm;
  }
  return ImageKind::kUnknown;
}

std::string unreadableReason(const uint8_t* head, size_t size) {
  // The magics of the short and the long header.
  if (startsWith(head, size, "QVRI", 4) || startsWith(head, size, "QVRi", 4)) {
    return "a VORN file already; vorn decode reads it";
  }
  const char* name = otherFormat(head, size);
  if (name == nullptr)
    return "not an image vorn reads (PBM, PGM, PPM, PNG, TIFF)";
  return std::string(name) + "; vorn encode reads " + kFormatsRead;
}

}  // namespace vorn::cli
