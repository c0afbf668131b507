// memory_host.cpp - host services over memory buffers.
#include "bench/memory_host.h"

#include <cstdlib>
#include <cstring>

namespace vorn::bench {
namespace {

// Serves file and memory requests from one MemoryHost, which the callbacks that need state recover
// from the context pointer set by the constructor. Opening rewinds the input; reads and seeks then
// share readPosition, while writes append to output wherever that position stands. Allocation and
// release keep the byte counters in step through a header in front of each block.
constexpr int32_t kHandle = 5;
constexpr size_t kBlockHeader = 16;  // keeps the block's size, and alignment

MemoryHost& self(void* context) { return *static_cast<MemoryHost*>(context); }

int32_t memoryOpen(void* context, const char*, int32_t flags, int32_t) {
  MemoryHost& h = self(context);
  if (flags & kOpenTruncate) h.output.clear();
  h.readPosition = 0;
  return kHandle;
}

int32_t memoryClose(void*, int32_t) { return 0; }

int32_t memoryRead(void* context, int32_t, void* destination, uint32_t count) {
  MemoryHost& h = self(context);
  // Opening and seeking keep readPosition within inputSize, so this does not wrap; at the end it
  // is 0 and the read returns 0.
  size_t left = h.inputSize - h.readPosition;
  size_t n = count < left ? count : left;
  std::memcpy(destination, h.input + h.readPosition, n);
  h.readPosition += n;
  return int32_t(n);
}

int32_t memoryWrite(void* context, int32_t, const void* source,
                    uint32_t count) {
  MemoryHost& h = self(context);
  const auto* bytes = static_cast<const uint8_t*>(source);
  h.output.insert(h.output.end(), bytes, bytes + count);
  return int32_t(count);
}

int32_t memorySeek(void* context, int32_t, int32_t offset, int32_t origin) {
  MemoryHost& h = self(context);
  size_t base = origin == kSeekCurrent ? h.readPosition : 0;
  // A negative offset works through size_t wraparound: from position 10, -4 gives 6.
  h.readPosition = base + size_t(offset);
  if (h.readPosition > h.inputSize) h.readPosition = h.inputSize;
  return int32_t(h.readPosition);
}

void* memoryAlloc(void* context, uint32_t size) {
  MemoryHost& h = self(context);
  auto* block = static_cast<unsigned char*>(std::malloc(kBlockHeader + size));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &size, sizeof size);
  h.allocations += 1;
  h.allocatedBytes += size;
  h.liveBytes += size;
  if (h.liveBytes > h.peakBytes) h.peakBytes = h.liveBytes;
  return block + kBlockHeader;
}

// The block must come from memoryAlloc, since its size is read from 16 bytes before it. After
// allocating 100 and 50, freeing the 100 leaves liveBytes at 50 and peakBytes at 150.
void memoryFree(void* context, void* block) {
  MemoryHost& h = self(context);
  auto* start = static_cast<unsigned char*>(block) - kBlockHeader;
  uint32_t size = 0;
  std::memcpy(&size, start, sizeof size);
  h.liveBytes -= size;
  std::free(start);
}

int32_t memorySetPalette(void*, BitmapDescriptor*, const uint8_t*, uint32_t) {
  return 1;
}

}  // namespace

MemoryHost::MemoryHost()
    : services{this,        memoryOpen,  memoryClose,
               memoryRead,  memoryWrite, memorySeek,
               memoryAlloc, memoryFree,  memorySetPalette} {}

}  // namespace vorn::bench
