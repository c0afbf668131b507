// images.h - the benchmark's images: read from a PBM file, made here, and
// compared with what a decoder gives back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/rivals.h"

namespace vorn::bench {

// A binary PBM (P4) file, as jbgtopbm, ghostscript and netpbm write it;
// false when it is not one or is cut short.
bool readPbm(const std::string& path, Bilevel& image);

// Every pixel drawn at random (half of them 1), from `seed`.
Bilevel noiseImage(uint32_t width, uint32_t height, uint32_t seed);

// A page-like image: bands of short runs on white.
Bilevel bandedImage(uint32_t width, uint32_t height, uint32_t seed);

// Whether `pixels` (packed rows of the image's stride) holds the image's
// pixels; the spare bits after the last pixel of a row are not compared,
// as a decoder may leave anything there.
bool sameImage(const Bilevel& image, const std::vector<uint8_t>& pixels);

}  // namespace vorn::bench
