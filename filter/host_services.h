// host_services.h - the eight host kernel services the filter runs on.
//
// The filter does no file access and no memory management of its own: every
// operation receives a HostServices and goes through it. A layer (native
// POSIX, the Win32 kernel imported by ordinal, or the in-memory test host)
// fills the table; context is handed back to every service unread.
//
// Service          kernel ordinal   result the filter relies on
// hostOpen         189              a handle; negative is failure, 0 is valid
// hostClose        188              not looked at
// hostRead         190              bytes delivered (0 = end of file), -1 failure
// hostWrite        192              bytes written; anything but count is failure
// hostSeek         191              not looked at; origin 0 start, 1 current
// hostAlloc        282              a block, or null; contents undefined
// hostFree         283              nothing; only blocks from hostAlloc, once
// hostSetPalette   126              not looked at
#pragma once

#include <cstdint>

#include "filter/vornflt.h"

namespace vorn {

// hostOpen flags and permissions.
inline constexpr int32_t kOpenReadWrite = 0x0002;
inline constexpr int32_t kOpenCreate = 0x0100;
inline constexpr int32_t kOpenTruncate = 0x0200;
inline constexpr int32_t kOpenBinary = 0x8000;
inline constexpr int32_t kPermissionWrite = 0x0080;
inline constexpr int32_t kPermissionRead = 0x0100;

// What hostOpen, hostRead, hostWrite and hostSeek return on failure.
inline constexpr int32_t kHostFailed = -1;

inline constexpr int32_t kSeekSet = 0;
inline constexpr int32_t kSeekCurrent = 1;

struct HostServices {
  void* context;
  int32_t (*open)(void* context, const char* fileName, int32_t flags,
                  int32_t permission);
  int32_t (*close)(void* context, int32_t handle);
  int32_t (*read)(void* context, int32_t handle, void* destination,
                  uint32_t count);
  int32_t (*write)(void* context, int32_t handle, const void* source,
                   uint32_t count);
  int32_t (*seek)(void* context, int32_t handle, int32_t offset,
                  int32_t origin);
  void* (*alloc)(void* context, uint32_t size);
  void (*free)(void* context, void* block);
  int32_t (*setPalette)(void* context, BitmapDescriptor* bitmap,
                        const uint8_t* entries, uint32_t paletteParameter);
};

inline int32_t hostOpen(const HostServices& h, const char* name, int32_t flags,
                        int32_t permission) {
  return h.open(h.context, name, flags, permission);
}
inline int32_t hostClose(const HostServices& h, int32_t handle) {
  return h.close(h.context, handle);
}
inline int32_t hostRead(const HostServices& h, int32_t handle, void* dst,
                        uint32_t count) {
  return h.read(h.context, handle, dst, count);
}
inline int32_t hostWrite(const HostServices& h, int32_t handle,
                         const void* src, uint32_t count) {
  return h.write(h.context, handle, src, count);
}
inline int32_t hostSeek(const HostServices& h, int32_t handle, int32_t offset,
                        int32_t origin) {
  return h.seek(h.context, handle, offset, origin);
}
inline void* hostAlloc(const HostServices& h, uint32_t size) {
  return h.alloc(h.context, size);
}
inline void hostFree(const HostServices& h, void* block) {
  h.free(h.context, block);
}
inline int32_t hostSetPalette(const HostServices& h, BitmapDescriptor* bitmap,
                              const uint8_t* entries, uint32_t parameter) {
  return h.setPalette(h.context, bitmap, entries, parameter);
}

// The layer the exported entry points run on: native POSIX on Linux, the
// host kernel's ordinal imports in the Windows DLL. Defined by exactly one
// file of host/ per build.
const HostServices& platformHost();

}  // namespace vorn
