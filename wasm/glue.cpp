// glue.cpp - what the JavaScript wrapper (api.js) needs of the module
// besides libvorn's own functions: the layout of vorn_info it reads and
// writes in the heap, held here so that a change to the record fails the
// build, and the allocator's bytes in use, which the tests watch. Also
// that the row coders take their portable build here (cpu_path.h).
#include <malloc.h>

#include <cstddef>

#include "coder/cpu_path.h"
#include "libvorn/vorn.h"

static_assert(!VORN_HAVE_BMI_PATH, "WebAssembly has no BMI build");

// api.js reads and writes vorn_info at these offsets (its infoLayout).
static_assert(offsetof(vorn_info, width) == 0);
static_assert(offsetof(vorn_info, height) == 4);
static_assert(offsetof(vorn_info, x_resolution) == 8);
static_assert(offsetof(vorn_info, y_resolution) == 12);
static_assert(offsetof(vorn_info, orientation) == 16);
static_assert(offsetof(vorn_info, palette) == 20);
static_assert(offsetof(vorn_info, header) == 28);
static_assert(offsetof(vorn_info, bits_per_pixel) == 32);
static_assert(sizeof(vorn_info) == 36);
static_assert(sizeof(size_t) == 4 && sizeof(void*) == 4);

// Bytes of the heap handed out by malloc and not yet freed.
extern "C" size_t vorn_wasm_heap_in_use(void) {
  return static_cast<size_t>(mallinfo().uordblks);
}
