// win32_host.cpp - host services over the host kernel library.
//
// The filter DLL reaches the kernel only through these eight imports, bound
// by ordinal (host/win32_kernel.h). Nothing here calls the system: the file
// and memory behaviour is the kernel's.
#include "host/win32_host.h"

#include "host/win32_kernel.h"

namespace vorn {
namespace {

int32_t kernelOpen(void*, const char* fileName, int32_t flags,
                   int32_t permission) {
  return hostKernelOpen(fileName, flags, permission);
}

int32_t kernelClose(void*, int32_t handle) { return hostKernelClose(handle); }

int32_t kernelRead(void*, int32_t handle, void* destination, uint32_t count) {
  return hostKernelRead(handle, destination, count);
}

int32_t kernelWrite(void*, int32_t handle, const void* source, uint32_t count) {
  return hostKernelWrite(handle, source, count);
}

int32_t kernelSeek(void*, int32_t handle, int32_t offset, int32_t origin) {
  return hostKernelSeek(handle, offset, origin);
}

void* kernelAlloc(void*, uint32_t size) { return hostKernelAlloc(size); }

void kernelFree(void*, void* block) { hostKernelFree(block); }

int32_t kernelSetPalette(void*, BitmapDescriptor* bitmap,
                         const uint8_t* entries, uint32_t paletteParameter) {
  return hostKernelSetPalette(bitmap, entries, paletteParameter);
}

constexpr HostServices kWin32Host = {
    nullptr,    kernelOpen,  kernelClose, kernelRead,      kernelWrite,
    kernelSeek, kernelAlloc, kernelFree,  kernelSetPalette};

}  // namespace

const HostServices& win32Host() { return kWin32Host; }

}  // namespace vorn
