// allocator.h - a context's allocator: the caller's hooks or the C library's.
//
// Every block a context holds comes from here. Blocks that must be aligned
// beyond what malloc promises (the row coders' models sit on cache lines)
// are carved out of a larger block; the offset is kept in front of the
// aligned address, so releasing needs nothing but that address.
#pragma once

#include <cstddef>

#include "libvorn/vorn.h"

namespace vorn::api {

struct Allocator {
  vorn_alloc hooks;
};

// The caller's hooks, or the C library's for null; false when a hook is
// missing.
[[nodiscard]] bool makeAllocator(const vorn_alloc* hooks, Allocator* out);

[[nodiscard]] inline void* allocate(const Allocator& a, size_t size) {
  return a.hooks.malloc(a.hooks.user, size == 0 ? 1 : size);
}
[[nodiscard]] inline void* reallocate(const Allocator& a, void* block,
                                      size_t size) {
  return a.hooks.realloc(a.hooks.user, block, size == 0 ? 1 : size);
}
inline void release(const Allocator& a, void* block) {
  if (block != nullptr) a.hooks.free(a.hooks.user, block);
}

// `size` bytes at a multiple of `alignment` (a power of two, at most 256),
// or null.
[[nodiscard]] void* allocateAligned(const Allocator& a, size_t size,
                                    size_t alignment);
void releaseAligned(const Allocator& a, void* block);

}  // namespace vorn::api
