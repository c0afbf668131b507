// fuzz_round_trip.cpp - save, then load, an image made from the input.
//
// The first bytes choose the run:
//
//   byte 0     bits 0-1  width class: 1..64, 1..1024, 1..70000, edge widths
//              bits 2-3  how the rows are made from the data: packed rows
//                        taken in turn, run lengths (for sparse wide rows),
//                        or the row above with a few pixels flipped
//              bits 4-5  read buffer size class: 1..16, 1..4096, 32768, 3
//              bit 6     bitmap orientation 4 instead of 1
//   then       the width, the height (2 bytes, 0 up to a cap), the read
//              buffer size (2 bytes) and the byte that fills whatever the
//              row buffer holds past the row's pixels
//   the rest   the data the rows are made from
//
// The load must give back exactly the rows that the save fetched, the probe
// must report the size, and both operations must release everything.
#include <algorithm>
#include <cstring>
#include <vector>

#include "format/probe.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/ops_harness.h"

using namespace vorn;
using namespace vorn::fuzz;
using namespace vorn::harness;

namespace {

constexpr int32_t kEdgeWidths[] = {
    1, 2, 7, 8, 9, 15, 16, 17, 32764, 32765, 32766, 65535, 65536, 65537, 70000};
constexpr uint64_t kMaxPixels = uint64_t(1) << 16;
constexpr uint32_t kMaxHeight = 1024;

void setPixel(std::vector<uint8_t>& row, int64_t x, int value) {
  const uint8_t bit = uint8_t(0x80 >> (x % 8));
  if (value) {
    row[size_t(x / 8)] |= bit;
  } else {
    row[size_t(x / 8)] &= uint8_t(~bit);
  }
}

// The data as an endless stream of bytes (zeros when there is none).
struct Cycle {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t next() {
    if (size == 0) return 0;
    const uint8_t b = data[at];
    at = (at + 1) % size;
    return b;
  }
};

Image imageFrom(int32_t width, uint32_t height, int kind, Cycle& data) {
  Image image = makeImage(width, height);
  for (uint32_t y = 0; y < height; ++y) {
    std::vector<uint8_t>& row = image.rows[y];
    if (kind == 0) {
      for (uint8_t& b : row) b = data.next();
    } else if (kind == 1) {
      // Alternating runs; a length byte of 0 makes a long run.
      int value = data.next() & 1;
      for (int64_t x = 0; x < width;) {
        const uint8_t n = data.next();
        const int64_t length = n == 0 ? 4000 + 97 * int64_t(data.next()) : n;
        for (int64_t end = std::min<int64_t>(width, x + length); x < end; ++x) {
          setPixel(row, x, value);
        }
        value ^= 1;
      }
    } else {
      if (y > 0) row = image.rows[y - 1];
      const int flips = data.next() % 8;
      for (int f = 0; f < flips; ++f) {
        const int64_t x = (int64_t(data.next()) << 8 | data.next()) % width;
        setPixel(row, x, !pixel(row, int32_t(x)));
      }
    }
    // The spare bits of the last byte are not part of the image.
    if (width % 8 != 0) row.back() &= uint8_t(0xFF << (8 - width % 8));
  }
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  const uint8_t mode = in.u8();
  const int32_t width = takeWidth(in, mode, 1024, kEdgeWidths);
  const uint32_t heightCap = heightCapFor(width, kMaxPixels, kMaxHeight);
  const uint32_t height = in.u16() % (heightCap + 1);
  const uint16_t bufferChoice = in.u16();
  uint32_t readBufferSize = 3;
  switch ((mode >> 4) & 3) {
    case 0:
      readBufferSize = 1 + bufferChoice % 16;
      break;
    case 1:
      readBufferSize = 1 + bufferChoice % 4096;
      break;
    case 2:
      readBufferSize = 32768;
      break;
    default:
      break;
  }
  const uint8_t garbage = in.u8();
  int kind = (mode >> 2) & 3;
  if (kind == 3) kind = 0;
  Cycle cycle{in.rest(), in.restSize()};
  const Image image = imageFrom(width, height, kind, cycle);

  TestHost host;
  SaveRun save(host, image);
  save.garbage = garbage;
  save.bitmap.orientation = (mode & 0x40) ? 4 : 1;
  const int32_t saved = save.run();
  FUZZ_CHECK(saved == VORN_OK);
  FUZZ_CHECK(save.finishCalls == 1);
  FUZZ_CHECK(save.rowsAsked.size() == height);
  for (uint32_t y = 0; y < height; ++y) FUZZ_CHECK(save.rowsAsked[y] == y);
  checkReleased(host);

  // The probe describes what was saved.
  {
    const int32_t handle =
        host.services.open(host.services.context, "out.vorn", kOpenBinary, 0);
    ImageFileInfo info{};
    InfoRequest request{};
    request.handle = handle;
    request.info = &info;
    FUZZ_CHECK(probeFile(host.services, &request) == 1);
    FUZZ_CHECK(info.width == uint32_t(width) && info.height == height);
    FUZZ_CHECK(info.bitsPerPixel == 1);
    FUZZ_CHECK(info.orientation == ((mode & 0x40) ? 4u : 1u));
    host.services.close(host.services.context, handle);
  }

  LoadRun load(host, width, height, readBufferSize);
  FUZZ_CHECK(load.run() == VORN_OK);
  FUZZ_CHECK(load.problems.empty());
  FUZZ_CHECK(load.rows.size() == height);
  for (uint32_t y = 0; y < height; ++y) {
    FUZZ_CHECK(load.indexes[y] == y);
    if (withoutEmptyPair(load.rows[y]) != expectedRuns(image.rows[y], width)) {
      std::fprintf(stderr, "row %u of %d x %u differs\n", y, width, height);
      FUZZ_CHECK(!"the loaded row is the saved row");
    }
  }
  checkReleased(host);
  return 0;
}
