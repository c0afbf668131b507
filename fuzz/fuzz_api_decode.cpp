// fuzz_api_decode.cpp - libvorn's decoder on arbitrary bytes, against the
// filter's load of the same bytes.
//
// The first bytes choose the run:
//
//   byte 0     bits 0-2  row format: PACKED, INDEX8, MASK8, GRAY8, RGB8,
//                        RGBA8, RUNS (vorn_decode_runs), RUNS
//              bit 3     top-down
//              bits 4-5  the row calls, vorn_decode_image, some rows and
//                        then vorn_decode_image, the row calls
//              bits 6-7  source: memory, a read callback of short reads,
//                        one of a byte a call, memory
//   byte 1     bits 0-1  limits: the defaults, lifted, from the input, or
//                        the header's own size with bits 2-4 taking one
//                        off the width, the height, the pixels
//              bits 5-6  file: the rest as it is, or behind a short
//                        header, a long header, or a long header with a
//                        chosen size field
//              bit 7     the filter reads through a small buffer
//   byte 2     the header's width class (fuzz_support.h takeWidth)
//   then       the limits (2 + 2 + 3 bytes), the header's width (1 to 3
//              bytes), height (2 bytes), size field (1 byte), palette (6
//              bytes), the callback's read size (1 byte), the rows pulled
//              before vorn_decode_image (2 bytes), the filter's read
//              buffer size (2 bytes)
//   the rest   the file, or the coded data after the header
//
// The decoder must end with one of the statuses a decode can have; refuse
// a header over its limits (the limits are bounded, so a forged header
// costs no time) and a width past VORN_MAX_WIDTH before anything else;
// read the header as vorn_probe does; deliver runs that add up to the
// width; never decode more rows than the height; and stop where the
// filter's load stops, with the same rows, although its transition lists
// are sized from the width (neededListEntries) where the filter's have at
// least 32768 entries (an image of no rows needs no coded data, where the
// filter's load asks for some). A whole image holds the rows decoded and
// value 0 after them. After a failure every call fails the same way.
#include <algorithm>
#include <cstring>
#include <vector>

#include "format/header.h"
#include "fuzz/fuzz_support.h"
#include "libvorn/vorn.h"
#include "tests/support/api_images.h"

using namespace vorn;
using namespace vorn::fuzz;
using namespace vorn::apitest;

namespace {

constexpr int32_t kEdgeWidths[] = {
    0, 1, 7, 8, 9, 63, 64, 65, 32764, 32765, 32766, 65535, 65536, 65537, 70000};
// The most pixels a run decodes: more is refused by the limits it sets.
constexpr uint64_t kMaxPixels = uint64_t(1) << 20;
constexpr uint32_t kMaxHeight = 65536 * 2;

struct ChunkReader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  size_t chunk;
  static ptrdiff_t read(void* user, void* to, size_t size) {
    auto& r = *static_cast<ChunkReader*>(user);
    const size_t n = std::min({size, r.size - r.at, r.chunk});
    if (n != 0) std::memcpy(to, r.data + r.at, n);
    r.at += n;
    return ptrdiff_t(n);
  }
};

bool isDecodeStatus(int status) {
  return status == VORN_SUCCESS || status == VORN_E_NOT_VORN ||
         status == VORN_E_TRUNCATED || status == VORN_E_DAMAGED ||
         status == VORN_E_LIMIT || status == VORN_E_SIZE;
}

Bytes fileFrom(ByteReader& in, int kind, int32_t width, uint32_t height,
               uint8_t sizeField, const uint8_t palette[6]) {
  Bytes file;
  if (kind != 0) {
    BitmapDescriptor shape{};
    shape.width = width;
    shape.height = kind == 1 ? height : 0x10000u + height;
    shape.orientation = (sizeField & 1) ? 4 : 1;
    shape.xResolution = 300;
    shape.yResolution = 200;
    uint8_t block[16] = {};
    std::memcpy(block + 8, palette, 3);
    std::memcpy(block + 12, palette + 3, 3);
    uint8_t header[kLongHeaderSize];
    const uint32_t size = writeHeader(header, shape, block);
    if (kind == 3) header[long_header::kHeaderSize] = sizeField;
    file.assign(header, header + size);
  }
  file.insert(file.end(), in.rest(), in.rest() + in.restSize());
  return file;
}

// A row in `format` of the filter's packed row; RUNS as uint32_t bytes.
Bytes expectedRow(const Bytes& packed, const vorn_info& info, int format) {
  if (format != VORN_FORMAT_RUNS) {
    return rowIn(packed, info.width, format, info);
  }
  const std::vector<uint32_t> runs = runsOf(packed, info.width);
  Bytes out(runs.size() * 4);
  std::memcpy(out.data(), runs.data(), out.size());
  return out;
}

bool sameInfo(const vorn_info& a, const vorn_info& b) {
  return a.width == b.width && a.height == b.height &&
         a.x_resolution == b.x_resolution && a.y_resolution == b.y_resolution &&
         a.orientation == b.orientation &&
         std::memcmp(a.palette, b.palette, sizeof a.palette) == 0 &&
         a.header == b.header && a.bits_per_pixel == b.bits_per_pixel;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  const uint8_t run = in.u8();
  const uint8_t setup = in.u8();
  const uint8_t widthClass = in.u8();
  int format = 1 + (run & 7);
  if (format > VORN_FORMAT_RUNS) format = VORN_FORMAT_RUNS;
  const bool topDown = run & 8;
  const int way = (run >> 4) & 3;  // 0, 3 rows; 1 image; 2 rows then image
  const bool wholeImage = (way == 1 || way == 2) && format != VORN_FORMAT_RUNS;
  const int sourceKind = run >> 6;
  uint32_t maxWidth = in.u16();
  uint32_t maxHeight = in.u16();
  uint64_t maxPixels = in.u24();
  const int32_t width = takeWidth(in, widthClass, 4096, kEdgeWidths);
  const uint32_t height =
      in.u16() % (heightCapFor(width, kMaxPixels, kMaxHeight) + 1);
  const uint8_t sizeField = in.u8();
  uint8_t palette[6];
  for (uint8_t& p : palette) p = in.u8();
  const size_t chunk = sourceKind == 2 ? 1 : 1 + in.u8();
  const uint32_t pullFirst = in.u16();
  const uint32_t filterBuffer = (setup & 0x80) ? 1 + in.u16() % 64 : 4096;
  const Bytes file =
      fileFrom(in, (setup >> 5) & 3, width, height, sizeField, palette);

  // The header as the probe reads it decides the limits a run may set.
  static const uint8_t kNothing = 0;
  vorn_info probed{};
  const int probeStatus =
      vorn_probe(file.empty() ? &kNothing : file.data(), file.size(), &probed);
  FUZZ_CHECK(probeStatus == VORN_SUCCESS || probeStatus == VORN_E_NOT_VORN ||
             probeStatus == VORN_E_TRUNCATED);
  bool setLimits = true;
  switch (setup & 3) {
    case 0:
      setLimits = false;
      maxWidth = UINT32_MAX;
      maxHeight = UINT32_MAX;
      maxPixels = VORN_DEFAULT_MAX_PIXELS;
      break;
    case 1:
      maxWidth = UINT32_MAX;
      maxHeight = UINT32_MAX;
      maxPixels = UINT64_MAX;
      break;
    case 2:
      break;
    default:
      maxWidth = probed.width - ((setup >> 2) & 1);
      maxHeight = probed.height - ((setup >> 3) & 1);
      maxPixels = uint64_t{probed.width} * probed.height - ((setup >> 4) & 1);
      break;
  }
  // No run decodes a large image: what the limits would let through is
  // refused by smaller ones.
  if (probed.width > kMaxPixels && probed.width <= maxWidth) {
    maxWidth = kMaxPixels;
    setLimits = true;
  }
  if (probed.height > kMaxHeight && probed.height <= maxHeight) {
    maxHeight = kMaxHeight;
    setLimits = true;
  }
  if (maxPixels > kMaxPixels &&
      uint64_t{probed.width} * probed.height <= maxPixels) {
    maxPixels = kMaxPixels;
    setLimits = true;
  }

  vorn_decoder* dec = vorn_decoder_new(nullptr);
  FUZZ_CHECK(dec != nullptr);
  ChunkReader reader{file.data(), file.size(), 0, chunk};
  int status = sourceKind == 1 || sourceKind == 2
                   ? vorn_decoder_set_stream(dec, ChunkReader::read, &reader)
                   : vorn_decoder_set_buffer(dec, file.data(), file.size());
  FUZZ_CHECK(status == VORN_SUCCESS);
  if (setLimits) {
    FUZZ_CHECK(vorn_decoder_set_limits(dec, maxWidth, maxHeight, maxPixels) ==
               VORN_SUCCESS);
  }
  FUZZ_CHECK(vorn_decoder_set_top_down(dec, topDown) == VORN_SUCCESS);

  vorn_info info{};
  status = vorn_decoder_read_info(dec, &info);
  FUZZ_CHECK(isDecodeStatus(status));
  if (probeStatus != VORN_SUCCESS) {
    FUZZ_CHECK(status == probeStatus);
  } else if (probed.width > VORN_MAX_WIDTH) {
    FUZZ_CHECK(status == VORN_E_SIZE);
  } else {
    const bool over = probed.width > maxWidth || probed.height > maxHeight ||
                      uint64_t{probed.width} * probed.height > maxPixels;
    FUZZ_CHECK(status == (over ? VORN_E_LIMIT : VORN_SUCCESS));
  }
  if (status != VORN_SUCCESS) {
    uint8_t row[8];
    FUZZ_CHECK(vorn_decode_row(dec, VORN_FORMAT_PACKED, row, 8) == status);
    FUZZ_CHECK(vorn_decoder_rows_decoded(dec) == 0);
    vorn_decoder_free(dec);
    return 0;
  }
  FUZZ_CHECK(sameInfo(info, probed));

  const uint32_t w = info.width;
  const uint32_t h = info.height;
  const bool upright = topDown && info.orientation == VORN_BOTTOM_UP;
  size_t rowBytes = 0;
  if (format != VORN_FORMAT_RUNS) {
    FUZZ_CHECK(vorn_row_bytes(w, format, &rowBytes) == VORN_SUCCESS);
  }
  // The rows delivered, in delivery order, and a whole image's.
  std::vector<Bytes> delivered;
  std::vector<uint32_t> runs(size_t{w} + 1);
  Bytes row(rowBytes + 1);
  const uint32_t rowCalls = !wholeImage ? h
                            : way == 2  ? pullFirst % (h + 1)
                                        : 0;
  for (uint32_t i = 0; i <= rowCalls && status == VORN_SUCCESS; ++i) {
    if (format == VORN_FORMAT_RUNS) {
      size_t count = 0;
      status = vorn_decode_runs(dec, runs.data(), runs.size(), &count);
      if (status == VORN_SUCCESS) {
        FUZZ_CHECK(count >= 1 && count <= size_t{w} + 1);
        uint64_t sum = runs[0];
        for (size_t k = 1; k < count; ++k) {
          FUZZ_CHECK(runs[k] > 0);
          sum += runs[k];
        }
        FUZZ_CHECK(sum == w);
        Bytes bytes(count * 4);
        std::memcpy(bytes.data(), runs.data(), bytes.size());
        delivered.push_back(bytes);
      }
    } else if (i < rowCalls || !wholeImage) {
      std::fill(row.begin(), row.end(), 0xA7);
      status = vorn_decode_row(dec, format, row.data(), rowBytes);
      if (status == VORN_SUCCESS) {
        FUZZ_CHECK(row[rowBytes] == 0xA7);  // nothing past the row
        delivered.emplace_back(row.begin(), row.end() - 1);
      }
    } else {
      break;
    }
    if (i == h) FUZZ_CHECK(status == VORN_END);
  }
  if (status == VORN_END) status = VORN_SUCCESS;
  Bytes image;
  if (wholeImage && status == VORN_SUCCESS) {
    image.assign(rowBytes * h + 1, 0xA7);
    status = vorn_decode_image(dec, format, image.data(), image.size() - 1, 0);
    FUZZ_CHECK(image.back() == 0xA7);
  }
  FUZZ_CHECK(status == VORN_SUCCESS || status == VORN_E_DAMAGED);
  const uint32_t stop = vorn_decoder_rows_decoded(dec);
  FUZZ_CHECK(stop <= h);
  FUZZ_CHECK((status == VORN_SUCCESS) == (stop == h));
  if (status != VORN_SUCCESS) {
    uint8_t one[8];
    FUZZ_CHECK(vorn_decode_row(dec, VORN_FORMAT_PACKED, one, 8) == status);
    FUZZ_CHECK(vorn_decoder_read_info(dec, nullptr) == status);
  }
  vorn_decoder_free(dec);

  // The filter's load of the same bytes: the same stored rows, stopping at
  // the same row. It takes no rows of width 0.
  if (w == 0) return 0;
  const FilterLoad filter = filterLoad(file, w, h, filterBuffer);
  // An image of no rows needs no coded data; the filter's load starts its
  // decoder all the same, and fails when the file ends at the header.
  if (h == 0) {
    FUZZ_CHECK(status == VORN_SUCCESS && filter.rows.empty());
    return 0;
  }
  FUZZ_CHECK(filter.status ==
             (status == VORN_SUCCESS ? VORN_OK : VORN_ERR_SHORT_READ));
  FUZZ_CHECK(filter.rows.size() == stop);
  // Stored row s is delivered as row s, or as row h - 1 - s upright.
  const auto storedRow = [&](uint32_t i) {
    const uint32_t s = upright ? h - 1 - i : i;
    FUZZ_CHECK(s < filter.rows.size());
    return expectedRow(filter.rows[s], info, format);
  };
  // Upright row calls decode the whole image first: all rows or none. In
  // stored order a row is delivered once it is decoded.
  if (upright && status != VORN_SUCCESS && rowCalls > 0) {
    FUZZ_CHECK(delivered.empty());
  }
  if (!upright && !wholeImage) FUZZ_CHECK(delivered.size() == stop);
  for (uint32_t i = 0; i < delivered.size(); ++i) {
    FUZZ_CHECK(delivered[i] == storedRow(i));
  }
  if (!image.empty()) {
    const Bytes blank = expectedRow(Bytes((w + 7) / 8, 0), info, format);
    for (uint32_t i = 0; i < h; ++i) {
      const Bytes got(image.begin() + ptrdiff_t(i * rowBytes),
                      image.begin() + ptrdiff_t((i + 1) * rowBytes));
      if (i < delivered.size()) {
        FUZZ_CHECK(got == Bytes(rowBytes, 0xA7));  // pulled: left alone
        continue;
      }
      // The stored row this place holds, and whether it was decoded.
      const uint32_t s = upright ? h - 1 - i : i;
      FUZZ_CHECK(got == (s < stop ? storedRow(i) : blank));
    }
  }
  return 0;
}
