// row_formats.h - rows in the caller's formats, from and to the codec's.
//
// The codec decodes a row as run lengths (16-bit, long runs split by empty
// ones: bilevel/run_length_row.h) and encodes packed rows. Every other
// format is made from runs, a run at a time: a memset for one byte a
// pixel, a pattern for three or four. Rows held packed (a bottom-up image
// turned upright) are turned back into runs through their changing
// elements.
#pragma once

#include <cstddef>
#include <cstdint>

#include "libvorn/vorn.h"

namespace vorn::api {

// The two palette colours as every byte format shows them.
struct RowColours {
  uint8_t pixel[2][4];  // GRAY8: grey; RGB8: R G B; RGBA8: R G B 255
  uint8_t mask[2];      // INDEX8 and MASK8 keep their own bytes
};

RowColours rowColoursOf(const vorn_info& info, int format);

bool decodesTo(int format);    // a pixel format vorn_decode_row takes
bool encodesFrom(int format);  // PACKED, INDEX8 or MASK8

// Bytes a pixel in a byte format (INDEX8 .. RGBA8); 0 for PACKED.
size_t bytesPerPixel(int format);

// The bytes of a packed row of `width` pixels; wider than 32 bits, so that
// no width wraps it.
inline uint64_t packedRowBytes(uint32_t width) {
  return (uint64_t{width} + 7) / 8;
}
// The same for an image the codec takes (at most VORN_MAX_WIDTH wide),
// whose packed rows always fit in a size_t.
inline size_t codedRowBytes(uint32_t width) {
  return static_cast<size_t>(packedRowBytes(width));
}

// The bytes of a row of `width` pixels in a pixel format: false when the
// count does not fit in a size_t.
bool rowBytesOf(uint32_t width, int format, size_t* bytes);

// A row in a byte format from run lengths alternately of value 0 and 1
// (either run width), cut at `width`; pixels after the last run are 0.
void fillFromRuns(const uint16_t* runs, size_t count, uint32_t width,
                  int format, const RowColours& colours, uint8_t* out);
void fillFromRuns(const uint32_t* runs, size_t count, uint32_t width,
                  int format, const RowColours& colours, uint8_t* out);

// VORN_FORMAT_RUNS from the codec's runs: split runs joined, empty runs
// dropped but a first one, cut at and filled up to `width`. At most
// width + 1 entries; returns the count.
size_t joinRuns(const uint16_t* runs, size_t count, uint32_t width,
                uint32_t* out);

// VORN_FORMAT_RUNS of a packed row.
size_t runsOfPacked(const uint8_t* packed, uint32_t width, uint32_t* out);

// A packed row from a byte-a-pixel row (INDEX8, MASK8): any non-zero byte
// is value 1; the spare bits are 0.
void packBytes(const uint8_t* bytes, uint32_t width, uint8_t* packed);

}  // namespace vorn::api
