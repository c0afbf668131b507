// native_platform.cpp - the exported entry points run on the native layer.
#include "filter/host_services.h"
#include "host/native_host.h"

namespace vorn {

const HostServices& platformHost() { return nativeHost(); }

}  // namespace vorn
