// fuzz_probe.cpp - the probe behind fltInfo on arbitrary bytes.
//
// The input is the whole file. The probe must answer 0 or 1, leave the
// host's record untouched on 0, report on 1 exactly the fields that the
// header bytes hold, never allocate, and leave the handle open for the
// host to close.
#include <cstring>
#include <vector>

#include "format/header.h"
#include "format/probe.h"
#include "fuzz/fuzz_support.h"

using namespace vorn;
using namespace vorn::fuzz;

namespace {

// What a correct probe reports, taken from the bytes independently.
struct Expected {
  bool ours = false;
  uint32_t width = 0, height = 0, bitsPerPixel = 0;
  uint32_t xResolution = 0, yResolution = 0, orientation = 0;
  uint64_t position = 0;
};

Expected expectedFor(const uint8_t* d, size_t size) {
  Expected e;
  if (size < 18) return e;
  const uint32_t magic = loadLE32(d);
  if (magic == kShortMagic) {
    e.ours = true;
    e.width = loadLE16(d + 10);
    e.height = loadLE16(d + 12);
    e.bitsPerPixel = loadLE16(d + 8);
    e.xResolution = loadLE16(d + 14);
    e.yResolution = loadLE16(d + 16);
    e.orientation = (d[4] & 0xF0) != 0 ? 4 : 1;
    e.position = 18;
  } else if (magic == kLongMagic && size >= 34) {
    e.ours = true;
    e.width = loadLE32(d + 14);
    e.height = loadLE32(d + 18);
    e.bitsPerPixel = loadLE16(d + 12);
    e.xResolution = loadLE32(d + 22);
    e.yResolution = loadLE32(d + 26);
    e.orientation = (d[8] & 0xF0) != 0 ? 4 : 1;
    e.position = 34;
  }
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TestHost host;
  host.files["in"].assign(data, data + size);
  const int32_t handle =
      host.services.open(host.services.context, "in", kOpenBinary, 0);
  FUZZ_CHECK(handle >= 0);

  ImageFileInfo info;
  std::memset(&info, 0xC3, sizeof info);
  ImageFileInfo before = info;
  InfoRequest request{};
  request.handle = handle;
  request.info = &info;
  const int32_t result = probeFile(host.services, &request);

  const Expected e = expectedFor(data, size);
  FUZZ_CHECK(result == (e.ours ? 1 : 0));
  if (result == 0) {
    FUZZ_CHECK(std::memcmp(&info, &before, sizeof info) == 0);
  } else {
    FUZZ_CHECK(info.formatCode == 26);
    FUZZ_CHECK(info.width == e.width && info.height == e.height);
    FUZZ_CHECK(info.bitsPerPixel == e.bitsPerPixel);
    FUZZ_CHECK(info.xResolution == e.xResolution);
    FUZZ_CHECK(info.yResolution == e.yResolution);
    FUZZ_CHECK(info.orientation == e.orientation);
    FUZZ_CHECK(info.imageSize ==
               imageSizeOf(e.bitsPerPixel, e.width, e.height));
    FUZZ_CHECK(std::strcmp(info.formatName, "VORN Proprietary") == 0);
    FUZZ_CHECK(info.infoFlags == (before.infoFlags | 0x40u));
    FUZZ_CHECK(host.handles.at(0).position == e.position);
  }
  FUZZ_CHECK(host.allocCalls == 0);
  FUZZ_CHECK(host.errors.empty());
  FUZZ_CHECK(host.closes == 0 && host.handles.at(0).open);
  return 0;
}
