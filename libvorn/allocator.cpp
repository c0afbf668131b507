// allocator.cpp - a context's allocator.
#include "libvorn/allocator.h"

#include <cstdint>
#include <cstdlib>

namespace vorn::api {
namespace {

void* libcMalloc(void*, size_t size) { return std::malloc(size); }
void* libcRealloc(void*, void* block, size_t size) {
  return std::realloc(block, size);
}
void libcFree(void*, void* block) { std::free(block); }

}  // namespace

bool makeAllocator(const vorn_alloc* hooks, Allocator* out) {
  if (hooks == nullptr) {
    out->hooks = vorn_alloc{libcMalloc, libcRealloc, libcFree, nullptr};
    return true;
  }
  // A partial set of hooks is refused here because allocate, reallocate and release call these
  // pointers without checking them; `out` is left untouched.
  if (hooks->malloc == nullptr || hooks->realloc == nullptr ||
      hooks->free == nullptr) {
    return false;
  }
  out->hooks = *hooks;
  return true;
}

void* allocateAligned(const Allocator& a, size_t size, size_t alignment) {
  // One byte in front of the aligned address says how far back the block
  // starts (1 to alignment bytes).
  if (size > SIZE_MAX - alignment) return nullptr;
  auto* raw = static_cast<unsigned char*>(allocate(a, size + alignment));
  if (raw == nullptr) return nullptr;
  const uintptr_t at = reinterpret_cast<uintptr_t>(raw);
  // The shift runs from 1 to `alignment`, never 0, so a byte in front always belongs to the block.
  // With alignment 64, a block 16 bytes past a boundary moves up 48, and one already on a boundary
  // moves up 64.
  const size_t shift = alignment - (at & (alignment - 1));
  unsigned char* aligned = raw + shift;
  // Storing the shift less one lets the largest, 256, fit in a byte as 255; releaseAligned adds
  // the one back.
  aligned[-1] = static_cast<unsigned char>(shift - 1);
  return aligned;
}

void releaseAligned(const Allocator& a, void* block) {
  if (block == nullptr) return;
  auto* aligned = static_cast<unsigned char*>(block);
  release(a, aligned - (size_t{aligned[-1]} + 1));
}

}  // namespace vorn::api
