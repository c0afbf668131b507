// memory_host.h - host services over memory buffers, for timing the drivers.
//
// One file to read (the coded bytes a load decodes) and one to write (the
// bytes a save produces), both in memory; allocations come from malloc with
// a small header that keeps their size, so the host knows how many bytes
// the filter holds at any moment and the most it ever held, and counts the
// blocks asked for and their bytes. Nothing more is recorded per call:
// this host costs what a real one costs, not more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "filter/host_services.h"

namespace vorn::bench {

struct MemoryHost {
  MemoryHost();
  MemoryHost(const MemoryHost&) = delete;
  MemoryHost& operator=(const MemoryHost&) = delete;

  HostServices services;  // context points at this record

  const uint8_t* input = nullptr;  // the file a load reads
  size_t inputSize = 0;
  size_t readPosition = 0;
  std::vector<uint8_t> output;  // the file a save writes; keep it reserved

  size_t liveBytes = 0;       // bytes the filter holds from hostAlloc now
  size_t peakBytes = 0;       // the most it held since the last resetPeak
  size_t allocations = 0;     // hostAlloc calls since resetCounts
  size_t allocatedBytes = 0;  // bytes those calls asked for
  void resetPeak() { peakBytes = liveBytes; }
  void resetCounts() { allocations = allocatedBytes = 0; }
};

}  // namespace vorn::bench
