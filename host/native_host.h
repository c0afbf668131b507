// native_host.h - host services over POSIX file descriptors and malloc.
#pragma once

#include <cstdint>

#include "filter/host_services.h"

namespace vorn {

// The native layer: handles are file descriptors, blocks come from malloc,
// and hostSetPalette stores the two entries in the bitmap's palette field.
const HostServices& nativeHost();

// The open(2) flags and mode for a hostOpen flags/permission pair.
struct NativeOpenMode {
  int flags;
  unsigned mode;
};
NativeOpenMode nativeOpenMode(int32_t flags, int32_t permission);

}  // namespace vorn
