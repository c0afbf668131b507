// fuzz_support.h - what the fuzz targets share: taking control values from
// the front of an input, and checks that stop the run on a broken promise.
//
// A target gets arbitrary bytes. It takes the parameters of its run (sizes,
// modes) from the first bytes with a ByteReader, which yields zeros once the
// input is used up, so every input, even an empty one, is a valid run.
#pragma once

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

// Every block released, every handle closed exactly once, no misuse.
inline void checkReleased(const TestHost& host) {
  FUZZ_CHECK(host.errors.empty());
  FUZZ_CHECK(host.liveBlocks.empty());
  FUZZ_CHECK(host.allocCount == host.freeCount);
  FUZZ_CHECK(host.opens == host.closes);
}

}  // namespace vorn::fuzz
