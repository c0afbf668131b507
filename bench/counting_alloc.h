// counting_alloc.h - a libvorn allocator (vorn_alloc) that counts.
//
// Blocks come from malloc with a small header that keeps their size, as
// the filter's memory host does for its own (memory_host.h), so the
// figures of the two sides are taken the same way: the calls made, the
// bytes they asked for, the bytes held now and the most held at once.
// A realloc counts as one call asking for its new size.
#pragma once

#include <cstddef>

#include "vorn.h"

namespace vorn::bench {

struct CountingAlloc {
  CountingAlloc();
  CountingAlloc(const CountingAlloc&) = delete;
  CountingAlloc& operator=(const CountingAlloc&) = delete;

  vorn_alloc hooks;  // user points at this record

  size_t calls = 0;      // malloc and realloc calls since resetCounts
  size_t bytes = 0;      // bytes those calls asked for
  size_t liveBytes = 0;  // bytes held now
  size_t peakBytes = 0;  // the most held since resetPeak
  void resetCounts() { calls = bytes = 0; }
  void resetPeak() { peakBytes = liveBytes; }
};

}  // namespace vorn::bench
