// api_alloc.cpp - a counting allocator for libvorn contexts.
#include "tests/support/api_alloc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vorn::apitest {
namespace {

// Passes each request on to the C heap and records it in the struct behind the user pointer.
// Requests for memory go through admit, which numbers them and may refuse one; a granted block is
// entered in the live map, where realloc and free look it up before they touch the heap. Nothing
// is locked, so one record must not be used from two threads at once.
CountingAllocator& self(void* user) {
  return *static_cast<CountingAllocator*>(user);
}

// A request: false when it is the one to refuse.
bool admit(CountingAllocator& a, size_t size) {
  const int64_t index = a.requests++;
  a.largest = std::max(a.largest, size);
  // Indexes start at 0, so failAt 0 refuses the first request and the default -1 refuses none.
  if (index == a.failAt) {
    ++a.refused;
    return false;
  }
  return true;
}

void track(CountingAllocator& a, void* block, size_t size) {
  a.live[block] = size;
  a.liveBytes += size;
  a.peakBytes = std::max(a.peakBytes, a.liveBytes);
}

void* countingMalloc(void* user, size_t size) {
  CountingAllocator& a = self(user);
  if (!admit(a, size)) return nullptr;
  void* block = std::malloc(size);
  // Never zeroed: the library must not count on it.
  if (block != nullptr) {
    std::memset(block, 0xA5, size);
    track(a, block, size);
  }
  return block;
}

void* countingRealloc(void* user, void* block, size_t size) {
  CountingAllocator& a = self(user);
  if (block != nullptr && a.live.count(block) == 0) {
    ++a.strays;
    return nullptr;
  }
  ++a.reallocs;
  if (!admit(a, size)) return nullptr;
  void* grown = std::realloc(block, size);
  // When std::realloc fails the old block is still allocated, so its entry stays in live.
  if (grown == nullptr) return nullptr;
  if (block != nullptr) {
    // The old size goes out before track adds the new one: a lone block grown from 100 to 150
    // bytes peaks at 150, not 250.
    a.liveBytes -= a.live[block];
    a.live.erase(block);
  }
  track(a, grown, size);
  return grown;
}

void countingFree(void* user, void* block) {
  if (block == nullptr) return;
  CountingAllocator& a = self(user);
  const auto at = a.live.find(block);
  if (at == a.live.end()) {
    ++a.strays;
    return;
  }
  a.liveBytes -= at->second;
  a.live.erase(at);
  ++a.frees;
  std::free(block);
}

}  // namespace

vorn_alloc CountingAllocator::hooks() {
  return vorn_alloc{countingMalloc, countingRealloc, countingFree, this};
}

}  // namespace vorn::apitest
