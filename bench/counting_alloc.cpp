// counting_alloc.cpp - a libvorn allocator that counts.
#include "bench/counting_alloc.h"

#include <cstdlib>
#include <cstring>

namespace vorn::bench {
namespace {

// Each block is a 16-byte header followed by the caller's bytes, and the caller holds only the
// address past the header. The size kept there lets realloc and free, which are given no old size,
// take the right amount off liveBytes. The constructor hands out the three hooks with the record
// itself as user, so a call finds its own counters.
constexpr size_t kBlockHeader = 16;  // keeps the block's size, and alignment

CountingAlloc& self(void* user) { return *static_cast<CountingAlloc*>(user); }

size_t sizeOf(const unsigned char* start) {
  size_t size = 0;
  std::memcpy(&size, start, sizeof size);
  return size;
}

void* placed(CountingAlloc& a, unsigned char* start, size_t size) {
  std::memcpy(start, &size, sizeof size);
  a.liveBytes += size;
  if (a.liveBytes > a.peakBytes) a.peakBytes = a.liveBytes;
  return start + kBlockHeader;
}

void* countingMalloc(void* user, size_t size) {
  CountingAlloc& a = self(user);
  a.calls += 1;
  a.bytes += size;
  auto* start = static_cast<unsigned char*>(std::malloc(kBlockHeader + size));
  return start == nullptr ? nullptr : placed(a, start, size);
}

void* countingRealloc(void* user, void* block, size_t size) {
  CountingAlloc& a = self(user);
  a.calls += 1;
  a.bytes += size;
  unsigned char* old = nullptr;
  size_t oldSize = 0;
  if (block != nullptr) {
    old = static_cast<unsigned char*>(block) - kBlockHeader;
    oldSize = sizeOf(old);
  }
  auto* start =
      static_cast<unsigned char*>(std::realloc(old, kBlockHeader + size));
  if (start == nullptr) return nullptr;  // the old block is still held
  // Read before the realloc, which may have moved the old header, and taken off only once it has
  // succeeded: growing 100 bytes to 150 adds 50 to liveBytes.
  a.liveBytes -= oldSize;
  return placed(a, start, size);
}

void countingFree(void* user, void* block) {
  if (block == nullptr) return;
  CountingAlloc& a = self(user);
  auto* start = static_cast<unsigned char*>(block) - kBlockHeader;
  a.liveBytes -= sizeOf(start);
  std::free(start);
}

}  // namespace

CountingAlloc::CountingAlloc()
    : hooks{countingMalloc, countingRealloc, countingFree, this} {}

}  // namespace vorn::bench
