// image_files.h - PNG and TIFF files for the CLI tests, written and read
// back with libpng and libtiff themselves, so the tests check vorn against
// the libraries rather than against their own idea of the formats.
//
// An image is a grid of colours; a bilevel image uses two of them. Readers
// give every pixel its colour as the file shows it (palette looked up,
// MinIsWhite and MinIsBlack resolved), rows in the order stored, so two
// files compare equal exactly when they show the same pixels.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vorn::harness {

struct Colour {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Colour&) const = default;
};

inline constexpr Colour kWhitePixel{255, 255, 255};
inline constexpr Colour kBlackPixel{0, 0, 0};

struct Picture {
  uint32_t width = 0, height = 0;
  std::vector<Colour> pixels;  // row by row

  Colour at(uint32_t x, uint32_t y) const { return pixels[y * width + x]; }
  bool operator==(const Picture&) const = default;
};

// A bilevel picture: black where `black(x, y)`.
Picture bilevelPicture(uint32_t width, uint32_t height,
                       const std::function<bool(uint32_t, uint32_t)>& black);
// Black pixels at random with probability `density`.
Picture randomBilevel(uint32_t width, uint32_t height, double density,
                      uint32_t seed);
// The same picture mirrored left to right.
Picture mirrored(const Picture& picture);
// Binary PBM of a black-and-white picture.
std::string pbmOf(const Picture& picture);
// The picture of a binary PBM ("" when it is not one).
bool pictureOfPbm(const std::string& pbm, Picture& picture);

// ------------------------------------------------------------------ PNG

struct PngSpec {
  int colourType = 0;  // PNG_COLOR_TYPE_*
  int bitDepth = 1;
  std::vector<Colour> palette;  // for palette images
  bool interlaced = false;
  uint32_t xPixelsPerMetre = 0, yPixelsPerMetre = 0;  // 0: no pHYs
};

inline PngSpec pngSpec(int colourType, int bitDepth,
                       std::vector<Colour> palette = {},
                       bool interlaced = false) {
  PngSpec spec;
  spec.colourType = colourType;
  spec.bitDepth = bitDepth;
  spec.palette = std::move(palette);
  spec.interlaced = interlaced;
  return spec;
}

// Writes a PNG of `spec`; `sample(x, y, channel)` gives each sample (an
// index for palette images; channels in PNG order).
bool writePng(const std::string& path, uint32_t width, uint32_t height,
              const PngSpec& spec,
              const std::function<unsigned(uint32_t, uint32_t, int)>& sample);
// A bilevel picture as 1-bit greyscale, or with `palette` (two colours) as
// a palette image of `bitDepth` whose index 1 is where the picture is not
// palette[0].
bool writeBilevelPng(const std::string& path, const Picture& picture,
                     const PngSpec& spec);

struct PngRead {
  bool ok = false;
  std::string error;
  Picture picture;
  int colourType = -1, bitDepth = 0;
  std::vector<Colour> palette;
  uint32_t xPixelsPerMetre = 0, yPixelsPerMetre = 0;
};
PngRead readPng(const std::string& path);

// ----------------------------------------------------------------- TIFF

struct TiffSpec {
  uint16_t compression = 1;   // COMPRESSION_*
  uint16_t photometric = 0;   // PHOTOMETRIC_MINISWHITE
  uint32_t rowsPerStrip = 0;  // 0: libtiff's default
  uint32_t tileSize = 0;      // square tiles of this size instead of strips
  uint16_t orientation = 0;   // 0: no tag
  float xResolution = 0, yResolution = 0;  // 0: no tags
  uint16_t resolutionUnit = 2;
  std::vector<Colour> palette;  // PHOTOMETRIC_PALETTE: two colours
  uint16_t fillOrder = 1;
};

// Writes each picture as a page, 1 bit per pixel as `spec` says (for
// MinIsWhite and MinIsBlack, black is the picture's black; for a palette,
// index 1 is where the picture is not palette[0]).
bool writeBilevelTiff(const std::string& path,
                      const std::vector<Picture>& pages, const TiffSpec& spec);
// An 8-bit greyscale TIFF (MinIsBlack), `grey(x, y)` per pixel.
bool writeGreyTiff(const std::string& path, uint32_t width, uint32_t height,
                   const std::function<uint8_t(uint32_t, uint32_t)>& grey);

struct TiffRead {
  bool ok = false;
  std::string error;
  Picture picture;
  int pages = 0;
  uint16_t compression = 0, photometric = 0, orientation = 0, unit = 0;
  float xResolution = 0, yResolution = 0;
};
// Reads page `page` (from 0) of a bilevel TIFF.
TiffRead readBilevelTiff(const std::string& path, int page = 0);

}  // namespace vorn::harness
