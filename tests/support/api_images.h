// api_images.h - images for the libvorn suites: what a header says about
// them, their rows in every row format as the API must give them (worked
// out pixel by pixel, not by the library's own conversions), and the same
// images saved and loaded through the filter's drivers on the in-memory
// test host, for comparing the two byte for byte and row for row.
#pragma once

#include <cstdint>
#include <vector>

#include "libvorn/vorn.h"
#include "tests/support/ops_harness.h"

namespace vorn::apitest {

using harness::Image;
using Bytes = std::vector<uint8_t>;
using Rows = std::vector<Bytes>;

// The info an encoder is given for `image`; palette entries as 0xRRGGBB.
vorn_info infoOf(const Image& image, int orientation = VORN_TOP_DOWN,
                 uint32_t xResolution = 300, uint32_t yResolution = 300,
                 uint32_t entry0 = 0xFFFFFF, uint32_t entry1 = 0x000000);

// The image with its rows in the other order.
Image reversed(const Image& image);

// Pixel value (0 or 1) at x of a packed row.
int valueAt(const Bytes& packed, uint32_t x);

// Row `packed` of `width` pixels in a pixel format (not RUNS), as a decoder
// gives it for the palette of `info`: PACKED with its spare bits 0.
Bytes rowIn(const Bytes& packed, uint32_t width, int format,
            const vorn_info& info);
// Every row of `image` so.
Rows rowsIn(const Image& image, int format, const vorn_info& info);

// Row `packed` as VORN_FORMAT_RUNS.
std::vector<uint32_t> runsOf(const Bytes& packed, uint32_t width);

// Row `packed` as an encoder takes it in PACKED, INDEX8 or MASK8, with
// `one` as every value-1 byte of the byte formats (any non-zero byte is 1)
// and `spare` in the spare bits of PACKED (which the encoder ignores).
Bytes inputRow(const Bytes& packed, uint32_t width, int format, uint8_t one = 1,
               uint8_t spare = 0);

// The file fltSave's driver writes for `image` (rows in stored order) with
// the resolution, orientation and palette of `info`.
Bytes filterSave(const Image& image, const vorn_info& info);

// fltLoad's driver on `file` for a bitmap of width x height, with a read
// buffer of `readBufferSize` bytes: its status and the rows it delivered,
// packed.
struct FilterLoad {
  int32_t status = 0;
  Rows rows;
};
FilterLoad filterLoad(const Bytes& file, uint32_t width, uint32_t height,
                      uint32_t readBufferSize = 4096);

// A random image: runs that mostly follow the row above, a colour change
// at `density` of the other pixels.
Image randomPicture(uint32_t width, uint32_t height, uint32_t seed,
                    double density = 0.05);

}  // namespace vorn::apitest
