// win32_platform.cpp - the entry points of the Windows DLL run on the host
// kernel library.
#include "filter/host_services.h"
#include "host/win32_host.h"

namespace vorn {

const HostServices& platformHost() { return win32Host(); }

}  // namespace vorn
