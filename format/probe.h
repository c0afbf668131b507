// probe.h - recognising a file and describing it to the host.
#pragma once

#include <cstdint>

#include "filter/host_services.h"
#include "filter/vornflt.h"

namespace vorn {

// 1 when the file behind request->handle carries either magic and the reads
// succeed, with request->info filled; 0 otherwise, the record untouched.
int32_t probeFile(const HostServices& host, InfoRequest* request);

}  // namespace vorn
