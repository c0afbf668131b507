// api_alloc.h - an allocator for libvorn contexts that counts what it is
// asked, keeps every block it handed out until it is given back, and can
// refuse the k-th request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "libvorn/vorn.h"

namespace vorn::apitest {

struct CountingAllocator {
  int64_t failAt = -1;   // the request (malloc or realloc) with this index
                         // returns null
  int64_t requests = 0;  // malloc and realloc calls, refused ones included
  int64_t refused = 0;
  int64_t reallocs = 0;  // realloc calls among the requests
  int64_t frees = 0;     // of a block, not of null
  size_t largest = 0;    // the largest size asked
  size_t liveBytes = 0;
  size_t peakBytes = 0;
  std::map<void*, size_t> live;
  int64_t strays = 0;  // frees or reallocs of a block not handed out

  // The hooks, with this record as their user pointer.
  vorn_alloc hooks();
  bool balanced() const { return live.empty() && strays == 0; }
};

}  // namespace vorn::apitest
