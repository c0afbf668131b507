// api_images.cpp - images for the libvorn suites.
#include "tests/support/api_images.h"

#include <algorithm>
#include <cstring>

#include "tests/support/ops_harness.h"

namespace vorn::apitest {

// Works out headers, rows and runs from packed images one pixel at a time, and gets the filter's
// own files and rows from its save and load drivers. Pixels are read through valueAt, so rowIn,
// runsOf and inputRow share one bit order, highest bit first. The vorn_info that infoOf fills
// supplies the palette for rowIn and the settings for filterSave. filterSave and filterLoad each
// make their own host, so no state passes between calls.
vorn_info infoOf(const Image& image, int orientation, uint32_t xResolution,
                 uint32_t yResolution, uint32_t entry0, uint32_t entry1) {
  vorn_info info{};
  info.width = uint32_t(image.width);
  info.height = image.height;
  info.x_resolution = xResolution;
  info.y_resolution = yResolution;
  info.orientation = orientation;
  const uint32_t entries[2] = {entry0, entry1};
  for (int v = 0; v < 2; ++v) {
    for (int c = 0; c < 3; ++c) {
      // The shifts are 16, 8 and 0, so 0x123456 is stored as 0x12, 0x34, 0x56.
      info.palette[v][c] = uint8_t(entries[v] >> (16 - 8 * c));
    }
  }
  // One side over the 16-bit limit is enough: 65535 x 65535 is still short, 65536 x 1 is long.
  info.header = image.width > 0xFFFF || image.height > 0xFFFF
                    ? VORN_HEADER_LONG
                    : VORN_HEADER_SHORT;
  info.bits_per_pixel = 1;
  return info;
}

Image reversed(const Image& image) {
  Image out = image;
  std::reverse(out.rows.begin(), out.rows.end());
  return out;
}

int valueAt(const Bytes& packed, uint32_t x) {
  // Pixel 10 is in byte 1, shifted down by 5.
  return (packed[x / 8] >> (7 - x % 8)) & 1;
}

Bytes rowIn(const Bytes& packed, uint32_t width, int format,
            const vorn_info& info) {
  Bytes out;
  if (format == VORN_FORMAT_PACKED) {
    // Rounds up, so 10 pixels take 2 bytes. Setting bits on a zeroed row drops whatever the source
    // had in its spare bits.
    out.assign((size_t{width} + 7) / 8, 0);
    for (uint32_t x = 0; x < width; ++x) {
      if (valueAt(packed, x)) out[x / 8] |= uint8_t(0x80 >> (x % 8));
    }
    return out;
  }
  for (uint32_t x = 0; x < width; ++x) {
    const int v = valueAt(packed, x);
    const uint8_t* rgb = info.palette[v];
    switch (format) {
      case VORN_FORMAT_INDEX8:
        out.push_back(uint8_t(v));
        break;
      case VORN_FORMAT_MASK8:
        out.push_back(v ? 255 : 0);
        break;
      case VORN_FORMAT_GRAY8:
        // The weights add up to 256 and the 128 rounds to nearest, so white stays 255 and pure red
        // (255, 0, 0) gives 77.
        out.push_back(
            uint8_t((77 * rgb[0] + 150 * rgb[1] + 29 * rgb[2] + 128) / 256));
        break;
      case VORN_FORMAT_RGB8:
        out.insert(out.end(), rgb, rgb + 3);
        break;
      case VORN_FORMAT_RGBA8:
        out.insert(out.end(), rgb, rgb + 3);
        out.push_back(255);
        break;
      default:
        break;
    }
  }
  return out;
}

Rows rowsIn(const Image& image, int format, const vorn_info& info) {
  Rows rows;
  for (const Bytes& row : image.rows) {
    rows.push_back(rowIn(row, uint32_t(image.width), format, info));
  }
  return rows;
}

std::vector<uint32_t> runsOf(const Bytes& packed, uint32_t width) {
  // Runs alternate from value 0, so a row that starts with 1 keeps a leading zero run: pixels 1,
  // 1, 0 give {0, 2, 1}. A row of no pixels gives {0}.
  std::vector<uint32_t> runs{0};
  int value = 0;
  for (uint32_t x = 0; x < width; ++x) {
    const int v = valueAt(packed, x);
    if (v != value) {
      runs.push_back(0);
      value = v;
    }
    runs.back() += 1;
  }
  return runs;
}

Bytes inputRow(const Bytes& packed, uint32_t width, int format, uint8_t one,
               uint8_t spare) {
  if (format == VORN_FORMAT_PACKED) {
    Bytes out = rowIn(packed, width, VORN_FORMAT_PACKED, vorn_info{});
    // For width 10 the mask is 0x3F, the six bits after the last pixel, so spare can't change a
    // pixel.
    if (width % 8 != 0) out.back() |= uint8_t(spare & (0xFF >> (width % 8)));
    return out;
  }
  Bytes out(width, 0);
  for (uint32_t x = 0; x < width; ++x) {
    if (valueAt(packed, x)) out[x] = format == VORN_FORMAT_MASK8 ? 255 : one;
  }
  return out;
}

Bytes filterSave(const Image& image, const vorn_info& info) {
  TestHost host;
  harness::SaveRun save(host, image);
  save.bitmap.orientation = info.orientation;
  save.bitmap.xResolution = info.x_resolution;
  save.bitmap.yResolution = info.y_resolution;
  for (int v = 0; v < 2; ++v) {
    // Entries are 4 bytes apart from offset 8; the fourth byte of each is left as it was.
    std::memcpy(save.paletteBlock + 8 + 4 * v, info.palette[v], 3);
  }
  save.garbage = 0x5A;  // spare bits set: the filter ignores them too
  // A failed save shows up as an empty file, without its status.
  if (save.run() != VORN_OK) return {};
  return host.file("out.vorn");
}

FilterLoad filterLoad(const Bytes& file, uint32_t width, uint32_t height,
                      uint32_t readBufferSize) {
  TestHost host;
  host.files["out.vorn"] = file;
  harness::LoadRun load(host, int32_t(width), height, readBufferSize);
  FilterLoad out;
  out.status = load.run();
  for (const std::vector<uint16_t>& runs : load.rows) {
    Bytes packed((size_t{width} + 7) / 8, 0);
    uint32_t x = 0;
    for (size_t k = 0; k < runs.size(); ++k) {
      // x runs on across the row's runs, and odd-numbered runs are value 1. Runs that go past the
      // width are cut there, so packed is never overrun; runs that fall short leave the remaining
      // pixels 0.
      for (uint32_t n = 0; n < runs[k] && x < width; ++n, ++x) {
        if (k % 2 == 1) packed[x / 8] |= uint8_t(0x80 >> (x % 8));
      }
    }
    out.rows.push_back(packed);
  }
  return out;
}

Image randomPicture(uint32_t width, uint32_t height, uint32_t seed,
                    double density) {
  return harness::randomImage(int32_t(width), height, density, seed);
}

}  // namespace vorn::apitest
