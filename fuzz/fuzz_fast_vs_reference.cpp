// fuzz_fast_vs_reference.cpp - the fast save and load against the reference
// drivers on the same input.
//
// The first bytes choose the run:
//
//   byte 0     bit 0     load (1) or save (0)
//              bits 1-2  width class: 1..64, 1..2048, 1..70000, edge widths
//              bits 3-4  read buffer size: 1, 7, 4096, or from the input
//   then       the width (3 bytes), the height (2 bytes, capped), the read
//              buffer size (2 bytes)
//   the rest   save: the packed rows, taken in turn (zeros when it runs
//              out); load: the coded data after a header for the size
//
// Both drivers run on hosts of their own. Everything must agree: status,
// file bytes, the whole trace of host calls and callbacks (every write's
// size, every read's moment), the rows delivered, and both must release
// everything.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "format/header.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/host_trace.h"
#include "tests/support/ops_harness.h"

using namespace vorn;
using namespace vorn::fuzz;
using namespace vorn::harness;

namespace {

constexpr int32_t kEdgeWidths[] = {1,     7,     8,     9,     63,
                                   64,    65,    32764, 32765, 65535,
                                   65536, 65537, 70000, 1728,  2560};
constexpr uint64_t kMaxPixels = uint64_t(1) << 18;

int32_t widthFrom(uint32_t widthClass, uint32_t raw) {
  switch (widthClass) {
    case 0:
      return int32_t(1 + raw % 64);
    case 1:
      return int32_t(1 + raw % 2048);
    case 2:
      return int32_t(1 + raw % 70000);
    default:
      return kEdgeWidths[raw % (sizeof kEdgeWidths / sizeof kEdgeWidths[0])];
  }
}

void compareSaves(int32_t width, uint32_t height, const uint8_t* data,
                  size_t size) {
  Image image = makeImage(width, height);
  size_t at = 0;
  for (auto& row : image.rows) {
    for (auto& b : row) b = at < size ? data[at++] : 0;
  }
  TestHost fastHost;
  TestHost referenceHost;
  SaveRun fast(fastHost, image);
  SaveRun reference(referenceHost, image);
  const int32_t fastStatus = fast.run();
  const int32_t referenceStatus =
      saveImageReference(referenceHost.services, &reference.request);
  FUZZ_CHECK(fastStatus == referenceStatus);
  FUZZ_CHECK(fastHost.file("out.vorn") == referenceHost.file("out.vorn"));
  FUZZ_CHECK(traceOf(fastHost) == traceOf(referenceHost));
  checkReleased(fastHost);
}

void compareLoads(int32_t width, uint32_t height, uint32_t readBufferSize,
                  const uint8_t* data, size_t size) {
  BitmapDescriptor bitmap{};
  bitmap.width = width;
  bitmap.height = height;
  // The host's palette block: entry 0 at byte 0, entry 1 at byte 8.
  const uint8_t palette[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF};
  uint8_t header[kLongHeaderSize];
  const uint32_t headerSize = writeHeader(header, bitmap, palette);
  std::vector<uint8_t> file(header, header + headerSize);
  file.insert(file.end(), data, data + size);

  TestHost fastHost;
  TestHost referenceHost;
  fastHost.files["in.vorn"] = file;
  referenceHost.files["in.vorn"] = file;
  LoadRun fast(fastHost, width, height, readBufferSize, "in.vorn");
  LoadRun reference(referenceHost, width, height, readBufferSize, "in.vorn");
  const int32_t fastStatus = fast.run();
  const int32_t referenceStatus =
      loadImageReference(referenceHost.services, &reference.request);
  FUZZ_CHECK(fastStatus == referenceStatus);
  FUZZ_CHECK(fast.rows == reference.rows);
  FUZZ_CHECK(fast.flags == reference.flags);
  FUZZ_CHECK(traceOf(fastHost) == traceOf(referenceHost));
  checkReleased(fastHost);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  const uint8_t control = in.u8();
  const int32_t width = widthFrom((control >> 1) & 3, in.u24());
  const uint32_t cap = uint32_t(std::max<uint64_t>(1, kMaxPixels / width));
  const uint32_t height = in.u16() % (std::min<uint32_t>(cap, 512) + 1);
  const uint32_t rawBuffer = in.u16();
  const uint32_t buffers[] = {1, 7, 4096, 1 + rawBuffer};
  const uint32_t readBufferSize = buffers[(control >> 3) & 3];
  if (control & 1) {
    compareLoads(width, height, readBufferSize, in.rest(), in.restSize());
  } else {
    compareSaves(width, height, in.rest(), in.restSize());
  }
  return 0;
}
