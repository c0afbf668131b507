// load.h - the load driver: a file into host run-length rows.
#pragma once

#include <cstdint>

#include "filter/host_services.h"
#include "filter/vornflt.h"

namespace vorn {

int32_t loadImage(const HostServices& host, LoadRequest* request);

}  // namespace vorn
