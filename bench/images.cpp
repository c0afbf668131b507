// images.cpp - the benchmark's images.
#include "bench/images.h"

#include <cstring>
#include <fstream>
#include <random>

namespace vorn::bench {
namespace {

// Spare bits after the last pixel are cleared, as the decoders give them.
void clearSpareBits(Bilevel& image) {
  // Also returns for width 0, where rowBytes is 0 and the index below would wrap.
  if (image.width % 8 == 0) return;
  // Width 13 leaves 5 pixels in the last byte: 0xFF << 3, cut to a byte, is 0xF8, which keeps the
  // five leftmost.
  const uint8_t keep = uint8_t(0xFF << (8 - image.width % 8));
  for (uint32_t y = 0; y < image.height; ++y) {
    image.bits[(y + 1) * image.rowBytes - 1] &= keep;
  }
}

}  // namespace

bool readPbm(const std::string& path, Bilevel& image) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  in >> magic;
  if (magic != "P4") return false;
  // Skips white space and comment lines before a number, and fails if no number follows.
  auto number = [&in](uint32_t& v) {
    in >> std::ws;
    while (in.peek() == '#') {
      std::string comment;
      std::getline(in, comment);
      in >> std::ws;
    }
    return bool(in >> v);
  };
  if (!number(image.width) || !number(image.height)) return false;
  // Takes just the one byte that ends the header; skipping more white space could swallow pixel
  // bytes of the same value.
  in.get();
  image.rowBytes = (size_t(image.width) + 7) / 8;
  image.bits.resize(image.rowBytes * image.height);
  in.read(reinterpret_cast<char*>(image.bits.data()),
          std::streamsize(image.bits.size()));
  if (!in) return false;
  clearSpareBits(image);
  return true;
}

Bilevel noiseImage(uint32_t width, uint32_t height, uint32_t seed) {
  Bilevel image;
  image.width = width;
  image.height = height;
  image.rowBytes = (size_t(width) + 7) / 8;
  image.bits.resize(image.rowBytes * height);
  std::mt19937 rng(seed);
  // Keeps the low eight bits of each draw; the same seed gives the same image.
  for (auto& b : image.bits) b = uint8_t(rng());
  clearSpareBits(image);
  return image;
}

Bilevel bandedImage(uint32_t width, uint32_t height, uint32_t seed) {
  Bilevel image = noiseImage(width, height, seed);
  for (size_t i = 0; i < image.bits.size(); ++i) {
    if ((i / image.rowBytes) % 9 > 4) image.bits[i] = 0;
  }
  return image;
}

bool sameImage(const Bilevel& image, const std::vector<uint8_t>& pixels) {
  if (pixels.size() < image.bits.size()) return false;
  // Without pixels in a row there is nothing to compare, and rowBytes - 1 would wrap.
  if (image.rowBytes == 0) return true;
  // The outer % 8 turns a shift of 8 into 0, so width 16 gives 0xFF and the last byte is compared
  // whole.
  const uint8_t keep = uint8_t(0xFF << ((8 - image.width % 8) % 8));
  for (uint32_t y = 0; y < image.height; ++y) {
    const uint8_t* a = pixels.data() + y * image.rowBytes;
    const uint8_t* b = image.bits.data() + y * image.rowBytes;
    if (std::memcmp(a, b, image.rowBytes - 1) != 0) return false;
    if (((a[image.rowBytes - 1] ^ b[image.rowBytes - 1]) & keep) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace vorn::bench
