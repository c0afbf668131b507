// probe.cpp - placeholder until the header reader lands.
#include "format/probe.h"

namespace vorn {

int32_t probeFile(const HostServices&, InfoRequest*) { return 0; }

}  // namespace vorn
