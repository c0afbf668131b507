// document_files.h - VORN pages made in a test through libvorn, what they
// should show, and the programs of poppler, qpdf and libtiff that look at
// the PDFs and TIFFs vorn writes of them (cli_pdf_test, cli_join_test).
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "libvorn/vorn.h"
#include "tests/support/image_files.h"

namespace vorn::harness {

// A page: its size, resolution, orientation and palette, and the seed of
// its random pixels.
struct PageFixture {
  std::string name;
  uint32_t width = 0, height = 0;
  uint32_t xDpi = 300, yDpi = 300;
  int orientation = VORN_TOP_DOWN;
  Colour entry0 = kWhitePixel, entry1 = kBlackPixel;
  uint32_t seed = 1;
};

// The pixel values of the page, top row of the picture first, 0 or 1 a
// byte.
inline std::vector<uint8_t> pageValues(const PageFixture& page) {
  std::mt19937 random(page.seed);
  std::bernoulli_distribution one(0.35);
  std::vector<uint8_t> values(size_t(page.width) * page.height);
  for (uint8_t& v : values) v = one(random) ? 1 : 0;
  return values;
}

// The VORN file of the page, encoded by libvorn ("" on failure).
inline std::string vornFileOf(const PageFixture& page) {
  vorn_info info;
  vorn_info_init(&info, page.width, page.height);
  info.x_resolution = page.xDpi;
  info.y_resolution = page.yDpi;
  info.orientation = page.orientation;
  const Colour entries[2] = {page.entry0, page.entry1};
  for (int i = 0; i < 2; ++i) {
    info.palette[i][0] = entries[i].r;
    info.palette[i][1] = entries[i].g;
    info.palette[i][2] = entries[i].b;
  }
  const std::vector<uint8_t> values = pageValues(page);
  const uint8_t none = 0;  // the pixels of an image of none
  void* data = nullptr;
  size_t size = 0;
  if (vorn_encode_memory(&info, VORN_FORMAT_INDEX8,
                         values.empty() ? &none : values.data(), values.size(),
                         0, &data, &size) != VORN_SUCCESS) {
    return "";
  }
  std::string file(static_cast<const char*>(data), size);
  std::free(data);
  return file;
}

// What the page shows, each pixel its palette colour: the picture the
// right way up, or with `stored` its rows in the order the file stores
// them (bottom row first for a bottom-up page).
inline Picture pagePicture(const PageFixture& page, bool stored = false) {
  const std::vector<uint8_t> values = pageValues(page);
  Picture picture{page.width, page.height, {}};
  const bool flip = stored && page.orientation == VORN_BOTTOM_UP;
  for (uint32_t y = 0; y < page.height; ++y) {
    const uint32_t row = flip ? page.height - 1 - y : y;
    for (uint32_t x = 0; x < page.width; ++x) {
      picture.pixels.push_back(
          values[size_t(row) * page.width + x] ? page.entry1 : page.entry0);
    }
  }
  return picture;
}

// The program `name` on PATH, or "".
inline std::string programOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// A line of `pdfimages -list`.
struct ListedImage {
  int page = 0;
  uint32_t width = 0, height = 0;
  std::string colour, encoding;
  int bitsPerComponent = 0;
  int xPpi = 0, yPpi = 0;
};

// The images `pdfimages -list` printed in `text`.
inline std::vector<ListedImage> listedImages(const std::string& text) {
  std::vector<ListedImage> images;
  std::istringstream lines(text);
  std::string line;
  int skip = 2;  // the heading and its rule
  while (std::getline(lines, line)) {
    if (skip > 0) {
      --skip;
      continue;
    }
    std::istringstream fields(line);
    ListedImage image;
    std::string num, type, components, interpolate, object, generation;
    fields >> image.page >> num >> type >> image.width >> image.height >>
        image.colour >> components >> image.bitsPerComponent >>
        image.encoding >> interpolate >> object >> generation >> image.xPpi >>
        image.yPpi;
    if (fields) images.push_back(image);
  }
  return images;
}

}  // namespace vorn::harness
