// probe.cpp - recognising a file by its magic and describing it to the host.
//
// The probe reads the fields it reports and nothing more: 18 bytes of a
// short header, 34 of a long one, so the file position is left at 18 or 34.
// It looks at neither the palette nor the long header's size field and
// validates no value. Everything is read into local buffers first; the
// host's record is written only once the file is known to be ours.
#include "format/probe.h"

#include <cstring>

#include "format/header.h"

namespace vorn {
namespace {

constexpr uint32_t kFormatCode = 26;
constexpr char kFormatName[] = "VORN Proprietary";
static_assert(sizeof kFormatName == 17);
static_assert(sizeof kFormatName <= sizeof(ImageFileInfo::formatName));

// Bytes of each header that hold everything the probe reports.
constexpr uint32_t kShortProbeBytes = short_header::kPaletteCount;  // 18
constexpr uint32_t kLongProbeBytes = long_header::kPaletteCount;    // 34

struct ProbedFields {
  uint32_t flags;
  uint32_t bitsPerPixel;
  uint32_t width;
  uint32_t height;
  uint32_t xResolution;
  uint32_t yResolution;
};

bool readAll(const HostServices& host, int32_t handle, uint8_t* to,
             uint32_t count) {
  return hostRead(host, handle, to, count) == static_cast<int32_t>(count);
}

// Reads the header fields from the start of the file; false when the file
// is not ours or a read comes up short.
bool readFields(const HostServices& host, int32_t handle, ProbedFields* f) {
  hostSeek(host, handle, 0, kSeekSet);
  uint8_t bytes[kLongProbeBytes];
  if (!readAll(host, handle, bytes, kShortProbeBytes)) return false;
  const uint32_t magic = loadLE32(bytes);
  if (magic == kShortMagic) {
    using namespace short_header;
    f->width = loadLE16(bytes + kWidth);
    f->height = loadLE16(bytes + kHeight);
    f->bitsPerPixel = loadLE16(bytes + kBitsPerPixel);
    f->xResolution = loadLE16(bytes + kXResolution);
    f->yResolution = loadLE16(bytes + kYResolution);
    f->flags = loadLE32(bytes + kFlags);
    return true;
  }
  if (magic == kLongMagic) {
    if (!readAll(host, handle, bytes + kShortProbeBytes,
                 kLongProbeBytes - kShortProbeBytes)) {
      return false;
    }
    using namespace long_header;
    f->width = loadLE32(bytes + kWidth);
    f->height = loadLE32(bytes + kHeight);
    f->bitsPerPixel = loadLE16(bytes + kBitsPerPixel);
    f->xResolution = loadLE32(bytes + kXResolution);
    f->yResolution = loadLE32(bytes + kYResolution);
    f->flags = loadLE32(bytes + kFlags);
    return true;
  }
  return false;
}

}  // namespace

uint32_t imageSizeOf(uint32_t bitsPerPixel, uint32_t width, uint32_t height) {
  // Rows padded to a multiple of 4 bytes; every product wraps at 32 bits.
  const uint32_t rowBytes = ((bitsPerPixel * width + 31u) / 8u) & ~3u;
  return rowBytes * height;
}

int32_t probeFile(const HostServices& host, InfoRequest* request) {
  if (request == nullptr || request->info == nullptr) return kNotVornFile;
  ProbedFields f;
  if (!readFields(host, request->handle, &f)) return kNotVornFile;

  // The host's record, in the order the host expects it filled.
  ImageFileInfo* info = request->info;
  info->formatCode = kFormatCode;
  info->width = f.width;
  info->height = f.height;
  info->bitsPerPixel = f.bitsPerPixel;
  info->imageSize = imageSizeOf(info->bitsPerPixel, info->width, info->height);
  info->xResolution = f.xResolution;
  info->yResolution = f.yResolution;
  info->orientation = orientationFromFlags(f.flags);
  info->field68 = 0;
  // The name and its NUL only; the rest of the field keeps what it held.
  std::memcpy(info->formatName, kFormatName, sizeof kFormatName);
  info->field72 = 1;
  info->infoFlags |= 0x40u;
  return VORN_OK;
}

}  // namespace vorn
