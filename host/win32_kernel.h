// win32_kernel.h - the eight services of the host kernel library, as the
// Windows DLL imports them.
//
// The kernel exports them by ordinal only; the import library is made from
// host/win32_kernel.def.in, which gives each ordinal a local symbol name.
// The calling convention is the build's VORN_CALL, like the entry points and
// the host callbacks. Every argument and result is 32 bits wide.
//
// A build of the kernel itself (the stand-in used by the tests) defines
// VORN_KERNEL_IMPLEMENTATION before including this header.
#pragma once

#include <stdint.h>

#include "filter/vornflt.h"

#if defined(VORN_KERNEL_IMPLEMENTATION)
#define VORN_KERNEL_API
#else
#define VORN_KERNEL_API __declspec(dllimport)
#endif

extern "C" {

// Ordinal 189: a handle, negative on failure (0 is a valid handle).
VORN_KERNEL_API int32_t VORN_CALL hostKernelOpen(const char* fileName,
                                                 int32_t flags,
                                                 int32_t permission);
// Ordinal 188.
VORN_KERNEL_API int32_t VORN_CALL hostKernelClose(int32_t handle);
// Ordinal 190: bytes delivered, 0 at the end of the file, -1 on failure.
VORN_KERNEL_API int32_t VORN_CALL hostKernelRead(int32_t handle,
                                                 void* destination,
                                                 uint32_t count);
// Ordinal 191: origin 0 = from the start, 1 = from the current position.
VORN_KERNEL_API int32_t VORN_CALL hostKernelSeek(int32_t handle, int32_t offset,
                                                 int32_t origin);
// Ordinal 192: bytes written.
VORN_KERNEL_API int32_t VORN_CALL hostKernelWrite(int32_t handle,
                                                  const void* source,
                                                  uint32_t count);
// Ordinal 282: a block of size bytes, or null.
VORN_KERNEL_API void* VORN_CALL hostKernelAlloc(uint32_t size);
// Ordinal 283: releases a block of hostKernelAlloc.
VORN_KERNEL_API void VORN_CALL hostKernelFree(void* block);
// Ordinal 126: gives a bitmap its two 4-byte palette entries.
VORN_KERNEL_API int32_t VORN_CALL
hostKernelSetPalette(BitmapDescriptor* bitmap, const uint8_t* entries,
                     uint32_t paletteParameter);

}  // extern "C"
