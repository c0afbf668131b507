// fuzz_support.h - what the fuzz targets share: taking control values from
// the front of an input, and checks that stop the run on a broken promise.
//
// A target gets arbitrary bytes. It takes the parameters of its run (sizes,
// modes) from the first bytes with a ByteReader, which yields zeros once the
// input is used up, so every input, even an empty one, is a valid run.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "host/test_host.h"

// The entry point that libFuzzer, or the replay program, calls.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace vorn::fuzz {

// Aborts with a message when a promise of the code under test is broken:
// the fuzzer records the input as a crash.
[[noreturn]] inline void fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  std::abort();
}

#define FUZZ_CHECK(condition) \
  ((condition) ? (void)0 : ::vorn::fuzz::fail(#condition, __FILE__, __LINE__))

class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t u16() { return uint16_t(u8() | u8() << 8); }
  uint32_t u24() { return uint32_t(u16()) | uint32_t(u8()) << 16; }
  uint32_t u32() { return uint32_t(u16()) | uint32_t(u16()) << 16; }

  // What is left, for the part of the input that is data.
  const uint8_t* rest() const { return data_ + (at_ < size_ ? at_ : size_); }
  size_t restSize() const { return at_ < size_ ? size_ - at_ : 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// A width taken from the front of the input as `mode & 3` picks: 1..64,
// 1..middle, 1..70000, or one of `edges` (which may hold widths a target
// expects refused).
template <size_t N>
int32_t takeWidth(ByteReader& in, uint8_t mode, uint32_t middle,
                  const int32_t (&edges)[N]) {
  switch (mode & 3) {
    case 0:
      return 1 + in.u8() % 64;
    case 1:
      return 1 + int32_t(in.u16() % middle);
    case 2:
      return 1 + int32_t(in.u24() % 70000);
    default:
      return edges[in.u8() % N];
  }
}

// The most rows an image `width` wide may have: maxPixels / width, at least
// 1 and at most maxHeight; a width below 1 counts as 1.
inline uint32_t heightCapFor(int32_t width, uint64_t maxPixels,
                             uint32_t maxHeight) {
  const uint64_t w = width > 0 ? uint64_t(width) : 1;
  return uint32_t(
      std::max<uint64_t>(1, std::min<uint64_t>(maxHeight, maxPixels / w)));
}

// Every block released, every handle closed exactly once, no misuse.
inline void checkReleased(const TestHost& host) {
  FUZZ_CHECK(host.errors.empty());
  FUZZ_CHECK(host.liveBlocks.empty());
  FUZZ_CHECK(host.allocCount == host.freeCount);
  FUZZ_CHECK(host.opens == host.closes);
}

}  // namespace vorn::fuzz
