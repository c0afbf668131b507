// win32_host.h - host services over the host kernel library (Windows DLL).
#pragma once

#include "filter/host_services.h"

namespace vorn {

// Every service goes straight to the kernel ordinal of the same role; the
// layer keeps no state and adds no behaviour of its own.
const HostServices& win32Host();

}  // namespace vorn
