// fuzz_api_round_trip.cpp - an image made from the input, encoded through
// libvorn and decoded back.
//
// The first bytes choose the run:
//
//   byte 0     bits 0-1  width class: 1..64, 1..1024, 1..70000, edge widths
//                        (0 among them)
//              bits 2-3  sink: a growing buffer, a write callback, a FILE*,
//                        a buffer
//              bit 4     orientation bottom-up
//              bit 5     top-down: the rows given and taken top row first
//              bit 6     encoded whole (vorn_encode_image), else row by row
//              bit 7     decoded whole (vorn_decode_image), else row by row
//   byte 1     bits 0-1  input format: PACKED, INDEX8, MASK8, PACKED
//              bits 2-4  decode format: PACKED .. RGBA8, RUNS
//              bits 5-7  bytes between rows beyond their own (a stride)
//   then       the width, the height (3 bytes, at most 2048 rows and
//              2^16 pixels: the long header comes with the edge widths),
//              the palette (6 bytes), the resolutions (4 bytes each), the
//              byte that fills spare bits and stands for value 1 in the
//              byte formats
//   the rest   the packed rows, taken in turn (cycled; zeros when none)
//
// The encode must succeed and write exactly the bytes the filter's save
// writes for the same image, resolution, orientation and palette (through
// the in-memory test host); the decode must give back every pixel, in the
// order given, and release everything (the sanitizers see any leak).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "libvorn/vorn.h"
#include "tests/support/api_images.h"

using namespace vorn;
using namespace vorn::fuzz;
using namespace vorn::apitest;

namespace {

constexpr int32_t kEdgeWidths[] = {0,     1,     2,     7,     8,     9,
                                   63,    64,    65,    32764, 32765, 32766,
                                   65535, 65536, 65537, 70000};
constexpr uint64_t kMaxPixels = uint64_t(1) << 16;
constexpr uint32_t kMaxHeight = 2048;

struct Collector {
  Bytes bytes;
  static int write(void* user, const void* data, size_t size) {
    auto& c = *static_cast<Collector*>(user);
    const auto* b = static_cast<const uint8_t*>(data);
    c.bytes.insert(c.bytes.end(), b, b + size);
    return 0;
  }
};

Bytes readAll(FILE* file) {
  Bytes bytes;
  std::rewind(file);
  uint8_t block[4096];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
    bytes.insert(bytes.end(), block, block + got);
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  const uint8_t mode = in.u8();
  const uint8_t formats = in.u8();
  const int32_t width = takeWidth(in, mode, 1024, kEdgeWidths);
  const uint32_t w = uint32_t(width);
  const uint32_t h =
      in.u24() % (heightCapFor(width, kMaxPixels, kMaxHeight) + 1);
  uint32_t entries[2] = {in.u24(), in.u24()};
  const uint32_t xResolution = in.u32();
  const uint32_t yResolution = in.u32();
  const uint8_t filler = in.u8();
  const int sink = (mode >> 2) & 3;
  const int orientation = (mode & 0x10) ? VORN_BOTTOM_UP : VORN_TOP_DOWN;
  const bool topDown = mode & 0x20;
  const bool encodeWhole = mode & 0x40;
  const bool decodeWhole = mode & 0x80;
  int inFormat = 1 + (formats & 3);
  if (inFormat > VORN_FORMAT_MASK8) inFormat = VORN_FORMAT_PACKED;
  const int outFormat = 1 + ((formats >> 2) & 7) % 7;
  const size_t pad = formats >> 5;

  // The picture, in the order the encoder is given its rows.
  Image given = harness::makeImage(width, h);
  const uint8_t* rest = in.rest();
  const size_t restSize = in.restSize();
  size_t at = 0;
  for (Bytes& row : given.rows) {
    for (uint8_t& b : row) b = restSize == 0 ? 0 : rest[at++ % restSize];
    if (w % 8 != 0) row.back() &= uint8_t(0xFF << (8 - w % 8));
  }
  const vorn_info info = infoOf(given, orientation, xResolution, yResolution,
                                entries[0], entries[1]);
  // The rows as the file stores them.
  const Image stored =
      topDown && orientation == VORN_BOTTOM_UP ? reversed(given) : given;

  vorn_encoder* enc = vorn_encoder_new(nullptr);
  FUZZ_CHECK(enc != nullptr);
  Collector collector;
  FILE* stdio = nullptr;
  int status = VORN_SUCCESS;
  if (sink == 1) {
    status = vorn_encoder_set_stream(enc, Collector::write, &collector);
  } else if (sink == 2) {
    stdio = std::tmpfile();
    FUZZ_CHECK(stdio != nullptr);
    status = vorn_encoder_set_file(enc, stdio);
  } else {
    status = vorn_encoder_set_buffer(enc);
  }
  FUZZ_CHECK(status == VORN_SUCCESS);
  FUZZ_CHECK(vorn_encoder_set_info(enc, &info) == VORN_SUCCESS);
  FUZZ_CHECK(vorn_encoder_set_top_down(enc, topDown) == VORN_SUCCESS);
  size_t inBytes = 0;
  FUZZ_CHECK(vorn_row_bytes(w, inFormat, &inBytes) == VORN_SUCCESS);
  const size_t inStride = inBytes + pad;
  Bytes pixels(inStride * h + 1, filler);
  for (uint32_t y = 0; y < h; ++y) {
    const Bytes row =
        inputRow(given.rows[y], w, inFormat, filler == 0 ? 1 : filler, filler);
    std::copy(row.begin(), row.end(), pixels.begin() + ptrdiff_t(y * inStride));
  }
  if (encodeWhole) {
    status = vorn_encode_image(enc, inFormat, pixels.data(), inStride * h,
                               pad == 0 ? 0 : inStride);
    FUZZ_CHECK(status == VORN_SUCCESS);
  } else {
    for (uint32_t y = 0; y < h; ++y) {
      FUZZ_CHECK(vorn_encode_row(enc, inFormat, pixels.data() + y * inStride,
                                 inBytes) == VORN_SUCCESS);
    }
    FUZZ_CHECK(vorn_encode_row(enc, inFormat, pixels.data(), inBytes) ==
               VORN_E_ROWS);
    FUZZ_CHECK(vorn_encode_finish(enc) == VORN_SUCCESS);
  }
  FUZZ_CHECK(vorn_encode_finish(enc) == VORN_SUCCESS);
  Bytes file;
  if (sink == 1) {
    file = collector.bytes;
  } else if (sink == 2) {
    file = readAll(stdio);
    std::fclose(stdio);
  } else {
    void* block = nullptr;
    size_t blockSize = 0;
    FUZZ_CHECK(vorn_encoder_take_buffer(enc, &block, &blockSize) ==
               VORN_SUCCESS);
    file.assign(static_cast<uint8_t*>(block),
                static_cast<uint8_t*>(block) + blockSize);
    std::free(block);
  }
  FUZZ_CHECK(vorn_encoder_bytes_written(enc) == file.size());
  vorn_encoder_free(enc);
  FUZZ_CHECK(file == filterSave(stored, info));

  // Back, in the order given.
  vorn_decoder* dec = vorn_decoder_new(nullptr);
  FUZZ_CHECK(dec != nullptr);
  FUZZ_CHECK(vorn_decoder_set_buffer(dec, file.data(), file.size()) ==
             VORN_SUCCESS);
  FUZZ_CHECK(vorn_decoder_set_top_down(dec, topDown) == VORN_SUCCESS);
  vorn_info got{};
  FUZZ_CHECK(vorn_decoder_read_info(dec, &got) == VORN_SUCCESS);
  FUZZ_CHECK(got.width == w && got.height == h &&
             got.orientation == orientation);
  FUZZ_CHECK(std::memcmp(got.palette, info.palette, sizeof got.palette) == 0);
  if (outFormat == VORN_FORMAT_RUNS) {
    std::vector<uint32_t> runs(size_t{w} + 1);
    for (uint32_t y = 0; y < h; ++y) {
      size_t count = 0;
      FUZZ_CHECK(vorn_decode_runs(dec, runs.data(), runs.size(), &count) ==
                 VORN_SUCCESS);
      runs.resize(count);
      FUZZ_CHECK(runs == runsOf(given.rows[y], w));
      runs.resize(size_t{w} + 1);
    }
    size_t count = 0;
    FUZZ_CHECK(vorn_decode_runs(dec, runs.data(), runs.size(), &count) ==
               VORN_END);
  } else {
    size_t outBytes = 0;
    FUZZ_CHECK(vorn_row_bytes(w, outFormat, &outBytes) == VORN_SUCCESS);
    const size_t outStride = outBytes + pad;
    Bytes out(outStride * h + 1, 0xA7);
    if (decodeWhole) {
      FUZZ_CHECK(vorn_decode_image(dec, outFormat, out.data(), out.size() - 1,
                                   pad == 0 ? 0 : outStride) == VORN_SUCCESS);
    } else {
      for (uint32_t y = 0; y < h; ++y) {
        FUZZ_CHECK(vorn_decode_row(dec, outFormat, out.data() + y * outStride,
                                   outBytes) == VORN_SUCCESS);
      }
    }
    for (uint32_t y = 0; y < h; ++y) {
      const Bytes expected = rowIn(given.rows[y], w, outFormat, info);
      FUZZ_CHECK(std::equal(expected.begin(), expected.end(),
                            out.begin() + ptrdiff_t(y * outStride)));
      // Nothing written between the rows or after the last.
      for (size_t k = outBytes; k < outStride; ++k) {
        FUZZ_CHECK(out[y * outStride + k] == 0xA7);
      }
    }
    FUZZ_CHECK(out.back() == 0xA7);
    uint8_t row[8];
    FUZZ_CHECK(vorn_decode_row(dec, VORN_FORMAT_PACKED, row, 8) == VORN_END);
  }
  FUZZ_CHECK(vorn_decoder_rows_decoded(dec) == h);
  vorn_decoder_free(dec);
  return 0;
}
