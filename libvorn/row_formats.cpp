// row_formats.cpp - rows in the caller's formats.
#include "libvorn/row_formats.h"

#include <cstring>

#include "bilevel/row_changes.h"

namespace vorn::api {
namespace {

// Turns rows of run lengths or packed bits into the forms a caller asks for, and byte-a-pixel rows
// into packed ones. A format selects a pixel size and one pixel pattern for each value; both
// fillFromRuns overloads then share a template that paints the runs from left to right. In the
// runs, the parity of an index is the pixel value, which is why empty runs matter. Output capacity
// is not checked here, so callers must size their buffers beforehand.
uint8_t greyOf(const uint8_t* rgb) {
  // The weights add up to 256, so white gives (65280 + 128) >> 8 = 255 and the result fits a byte;
  // the 128 rounds to nearest.
  return static_cast<uint8_t>(
      (77u * rgb[0] + 150u * rgb[1] + 29u * rgb[2] + 128u) >> 8);
}

// n pixels of one value from `out` on.
void fillPixels(uint8_t* out, size_t n, size_t size, const uint8_t* pixel) {
  if (size == 1) {
    std::memset(out, pixel[0], n);
    return;
  }
  for (size_t i = 0; i < n; ++i, out += size) std::memcpy(out, pixel, size);
}

template <class Run>
void fill(const Run* runs, size_t count, uint32_t width, int format,
          const RowColours& colours, uint8_t* out) {
  const size_t size = bytesPerPixel(format);
  const bool indexed =
      format == VORN_FORMAT_INDEX8 || format == VORN_FORMAT_MASK8;
  uint8_t pixel[2][4];
  if (indexed) {
    pixel[0][0] = colours.mask[0];
    pixel[1][0] = colours.mask[1];
  } else {
    std::memcpy(pixel, colours.pixel, sizeof pixel);
  }
  uint32_t x = 0;
  for (size_t i = 0; i < count && x < width; ++i) {
    // Cut to what is left, so x never passes width: at x = 6 of 10, a run of 7 paints 4 pixels.
    const uint32_t n = runs[i] < width - x ? uint32_t(runs[i]) : width - x;
    fillPixels(out + size_t{x} * size, n, size, pixel[i & 1]);
    x += n;
  }
  fillPixels(out + size_t{x} * size, width - x, size, pixel[0]);
}

}  // namespace

RowColours rowColoursOf(const vorn_info& info, int format) {
  RowColours c{};
  for (int v = 0; v < 2; ++v) {
    const uint8_t* rgb = info.palette[v];
    if (format == VORN_FORMAT_GRAY8) {
      c.pixel[v][0] = greyOf(rgb);
    } else {
      std::memcpy(c.pixel[v], rgb, 3);
      c.pixel[v][3] = 255;
    }
  }
  c.mask[0] = 0;
  c.mask[1] = format == VORN_FORMAT_MASK8 ? 255 : 1;
  return c;
}

bool decodesTo(int format) {
  return format >= VORN_FORMAT_PACKED && format <= VORN_FORMAT_RGBA8;
}

bool encodesFrom(int format) {
  return format == VORN_FORMAT_PACKED || format == VORN_FORMAT_INDEX8 ||
         format == VORN_FORMAT_MASK8;
}

size_t bytesPerPixel(int format) {
  switch (format) {
    case VORN_FORMAT_INDEX8:
    case VORN_FORMAT_MASK8:
    case VORN_FORMAT_GRAY8:
      return 1;
    case VORN_FORMAT_RGB8:
      return 3;
    case VORN_FORMAT_RGBA8:
      return 4;
    default:
      return 0;
  }
}

bool rowBytesOf(uint32_t width, int format, size_t* bytes) {
  if (format == VORN_FORMAT_PACKED) {
    // In 64 bits: width + 7 would wrap in a 32-bit size_t.
    *bytes = static_cast<size_t>(packedRowBytes(width));
    return true;
  }
  const size_t size = bytesPerPixel(format);
  // Tested by division so that the product cannot wrap first; a format without a pixel size must
  // skip it, as it would divide by zero, and comes out as 0 bytes.
  if (size != 0 && width > SIZE_MAX / size) return false;
  *bytes = size_t{width} * size;
  return true;
}

void fillFromRuns(const uint16_t* runs, size_t count, uint32_t width,
                  int format, const RowColours& colours, uint8_t* out) {
  fill(runs, count, width, format, colours, out);
}

void fillFromRuns(const uint32_t* runs, size_t count, uint32_t width,
                  int format, const RowColours& colours, uint8_t* out) {
  fill(runs, count, width, format, colours, out);
}

size_t joinRuns(const uint16_t* runs, size_t count, uint32_t width,
                uint32_t* out) {
  // out[k] holds pixels of value k % 2.
  size_t k = 0;
  out[0] = 0;
  uint32_t x = 0;
  for (size_t i = 0; i < count && x < width; ++i) {
    const uint32_t n = runs[i] < width - x ? uint32_t(runs[i]) : width - x;
    if (n == 0) continue;
    // An empty run leaves k alone, so its neighbours of equal value meet in one entry: runs 5, 0,
    // 3, 2 at width 10 give 8, 2. Each entry opened here receives n > 0, which keeps the count
    // within width + 1.
    if ((k & 1) != (i & 1)) out[++k] = 0;
    out[k] += n;
    x += n;
  }
  if (x < width) {
    if ((k & 1) != 0) out[++k] = 0;
    out[k] += width - x;
  }
  return k + 1;
}

size_t runsOfPacked(const uint8_t* packed, uint32_t width, uint32_t* out) {
  const uint32_t bytes = static_cast<uint32_t>(packedRowBytes(width));
  RowChanges changes = RowChanges::of(packed, int32_t(bytes), int32_t(width));
  size_t k = 0;
  uint32_t x = 0;
  for (;;) {
    const uint32_t next = static_cast<uint32_t>(changes.next());
    out[k++] = next - x;
    x = next;
    if (next >= width) return k;
  }
}

void packBytes(const uint8_t* bytes, uint32_t width, uint8_t* packed) {
  const uint32_t whole = width / 8;
  for (uint32_t b = 0; b < whole; ++b, bytes += 8) {
    uint32_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 1) | (bytes[i] != 0 ? 1u : 0u);
    packed[b] = static_cast<uint8_t>(v);
  }
  const uint32_t rest = width % 8;
  // A width divisible by 8 has no further byte to write. At width 10, two non-zero bytes remain
  // and give 0xC0, leftmost pixel in the top bit.
  if (rest != 0) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < rest; ++i) v |= (bytes[i] != 0 ? 0x80u : 0u) >> i;
    packed[whole] = static_cast<uint8_t>(v);
  }
}

}  // namespace vorn::api
