// rivals.h - the codecs the benchmark compares with, on packed 1-bit
// images held in memory: libtiff's CCITT Group 4 (one strip, written and
// read through TIFFClientOpen on a memory stream) and JBIG-KIT's libjbig
// (one plane, a single resolution layer). Both take pixel value 1 as black,
// the same packing as a PBM raster.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorn::bench {

struct Bilevel {
  uint32_t width = 0;
  uint32_t height = 0;
  size_t rowBytes = 0;        // (width + 7) / 8
  std::vector<uint8_t> bits;  // height rows of rowBytes, spare bits 0
};

// A TIFF file with one G4 strip; false on a libtiff failure.
bool encodeG4(const Bilevel& image, std::vector<uint8_t>& tiff);
// The strip's coded bytes inside such a file.
size_t g4StripBytes(const std::vector<uint8_t>& tiff);
// Decodes the strip into `pixels` (resized to the image); false on failure.
bool decodeG4(const std::vector<uint8_t>& tiff, std::vector<uint8_t>& pixels);

// A JBIG1 bi-level image entity.
bool encodeJbig(const Bilevel& image, std::vector<uint8_t>& jbig);
bool decodeJbig(const std::vector<uint8_t>& jbig, std::vector<uint8_t>& pixels);

}  // namespace vorn::bench
