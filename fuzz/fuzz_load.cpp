// fuzz_load.cpp - the load driver on arbitrary bytes.
//
// The first bytes choose the run:
//
//   byte 0     bits 0-1  width class: 1..64, 1..4096, 1..70000, or one of
//                        the edge widths below (some the load must refuse)
//              bits 2-3  read buffer size class: 1..16, 1..65536, 32768, 0
//                        (which the load must refuse)
//              bits 4-5  file: the rest as it is, or behind a valid short
//                        header, a valid long header, or a long header with
//                        a chosen size field
//              bit 6     the host hands out handle 0
//              bit 7     the host delivers at most 1..256 bytes per read
//   then       the width (1, 2 or 3 bytes, or an index), the height (2
//              bytes, 0 up to a cap that keeps width x height bounded), the
//              read buffer size (2 bytes), the row at which the row
//              callback stops the load (1 byte: 240..255 stop at row 0..15),
//              the header's size field (1 byte), the host's read size
//              (1 byte)
//   the rest   the file, or the coded data after the header
//
// Whatever the bytes, the load must end with VORN_OK (every row delivered),
// VORN_ERR_SHORT_READ (damaged or short data), VORN_ERR_BAD_REQUEST (a read
// buffer size of 0) or VORN_ERR_IMAGE_SIZE (a width it refuses), both before
// any host call, or the row callback's status; deliver
// rows strictly in order, each a well-formed run-length row of exactly the
// width's pixels with the right flags; and release every block and close the
// file once. A second load with another read buffer size must deliver the same
// rows and end with the same status.
#include <algorithm>
#include <cstring>
#include <vector>

#include "filter/vornflt.h"
#include "format/header.h"
#include "fuzz/fuzz_support.h"
#include "ops/load.h"

using namespace vorn;
using namespace vorn::fuzz;

namespace {

constexpr int32_t kEdgeWidths[] = {
    1,     7,     8,     9,     31,    32,    33, 32763, 32764, 32765,
    32766, 65535, 65536, 65537, 69999, 70000, 0,  -1,    -70000};
constexpr uint64_t kMaxPixels = uint64_t(1) << 20;
constexpr uint32_t kMaxHeight = 65536;
constexpr int32_t kStopStatus = 77;

struct Run {
  LoadRequest request{};
  BitmapDescriptor bitmap{};
  ImageFileInfo info{};
  uint32_t nextRow = 0;
  int64_t stopAt = -1;
  std::vector<std::vector<uint16_t>> rows;
};

int32_t VORN_CALL onRow(ImageFileInfo* info, BitmapDescriptor* bitmap,
                        RunLengthRow* row, uint32_t flags, uint32_t rowIndex,
                        int32_t one, uintptr_t userData) {
  Run& run = *reinterpret_cast<Run*>(userData);
  FUZZ_CHECK(info == &run.info && bitmap == &run.bitmap && one == 1);
  FUZZ_CHECK(rowIndex == run.nextRow);
  FUZZ_CHECK(rowIndex < bitmap->height);
  uint32_t expectedFlags = VORN_ROW_ALWAYS;
  if (rowIndex == 0) expectedFlags |= VORN_ROW_FIRST;
  if (rowIndex == bitmap->height - 1) expectedFlags |= VORN_ROW_LAST;
  FUZZ_CHECK(flags == expectedFlags);
  // Runs alternate from a value-0 run and end with one: an odd count.
  const int64_t width = bitmap->width;
  FUZZ_CHECK(row->runCount >= 1 && row->runCount <= width + 2);
  FUZZ_CHECK(row->runCount % 2 == 1);
  const uint16_t* runs = vornRuns(row);
  int64_t sum = 0;
  for (int32_t k = 0; k < row->runCount; ++k) sum += runs[k];
  FUZZ_CHECK(sum == width);
  run.rows.emplace_back(runs, runs + row->runCount);
  ++run.nextRow;
  if (int64_t(rowIndex) == run.stopAt) return kStopStatus;
  return VORN_OK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  const uint8_t mode = in.u8();
  const int32_t width = takeWidth(in, mode, 4096, kEdgeWidths);
  const uint32_t heightCap = heightCapFor(width, kMaxPixels, kMaxHeight);
  const uint32_t height = in.u16() % (heightCap + 1);
  const uint16_t bufferChoice = in.u16();
  uint32_t readBufferSize = 0;
  switch ((mode >> 2) & 3) {
    case 0:
      readBufferSize = 1 + bufferChoice % 16;
      break;
    case 1:
      readBufferSize = 1 + uint32_t(bufferChoice);
      break;
    case 2:
      readBufferSize = 32768;
      break;
    default:
      readBufferSize = 0;
      break;
  }
  const uint8_t stop = in.u8();
  const uint8_t sizeField = in.u8();
  const uint8_t chunk = in.u8();

  const auto prepare = [&](Run& run) {
    run.stopAt = stop >= 240 ? stop - 240 : -1;
    run.bitmap.width = width;
    run.bitmap.height = height;
    run.bitmap.paletteParameter = 5;
    run.info.orientation = 4;
    run.info.xResolution = 300;
    run.info.yResolution = 200;
    run.request.fileName = "in.vorn";
    run.request.bitmap = &run.bitmap;
    run.request.rowCallback = onRow;
    run.request.userData = reinterpret_cast<uintptr_t>(&run);
    run.request.readBufferSize = readBufferSize;
    run.request.info = &run.info;
  };
  Run run;
  prepare(run);

  TestHost host;
  if (mode & 0x40) host.firstHandle = 0;
  if (mode & 0x80) host.readChunk = 1 + uint32_t(chunk);
  std::vector<uint8_t>& file = host.files["in.vorn"];
  const int headerKind = (mode >> 4) & 3;
  if (headerKind != 0) {
    uint8_t header[kLongHeaderSize];
    const uint8_t paletteBlock[16] = {0, 0, 0, 0, 0, 0, 0, 0,
                                      1, 2, 3, 0, 4, 5, 6, 0};
    BitmapDescriptor shape{};
    shape.width = width;
    shape.height = headerKind == 1 ? height : 0x10000u + height;
    shape.orientation = 1;
    const uint32_t headerSize = writeHeader(header, shape, paletteBlock);
    if (headerKind == 3) header[long_header::kHeaderSize] = sizeField;
    file.assign(header, header + headerSize);
  }
  file.insert(file.end(), in.rest(), in.rest() + in.restSize());

  const int32_t status = loadImage(host.services, &run.request);

  if (readBufferSize == 0 || width <= 0) {
    FUZZ_CHECK(status == (readBufferSize == 0 ? VORN_ERR_BAD_REQUEST
                                              : VORN_ERR_IMAGE_SIZE));
    FUZZ_CHECK(host.calls.empty());
    return 0;
  }
  FUZZ_CHECK(status == VORN_OK || status == VORN_ERR_SHORT_READ ||
             status == kStopStatus);
  if (status == VORN_OK) FUZZ_CHECK(run.nextRow == height);
  // Short data stops before the last row (or before the first of none).
  if (status == VORN_ERR_SHORT_READ) {
    FUZZ_CHECK(run.nextRow < height || (height == 0 && run.nextRow == 0));
  }
  if (status == kStopStatus) FUZZ_CHECK(run.nextRow == run.stopAt + 1);
  // The bitmap gets its palette once the decoder has started, and only then
  // are rows delivered.
  FUZZ_CHECK(host.paletteCalls <= 1);
  if (run.nextRow > 0 || status == VORN_OK) FUZZ_CHECK(host.paletteCalls == 1);
  checkReleased(host);
  FUZZ_CHECK(host.opens == 1 && host.closes == 1);

  // Any read buffer size decodes the same rows and ends the same way.
  if (host.readChunk == 0) {
    TestHost again;
    again.files = host.files;
    Run other;
    prepare(other);
    other.request.readBufferSize = readBufferSize == 4096 ? 7 : 4096;
    FUZZ_CHECK(loadImage(again.services, &other.request) == status);
    FUZZ_CHECK(other.rows == run.rows);
    checkReleased(again);
  }
  return 0;
}
