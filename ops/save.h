// save.h - the save driver: a host bitmap into a new file.
#pragma once

#include <cstdint>

#include "filter/host_services.h"
#include "filter/vornflt.h"

namespace vorn {

int32_t saveImage(const HostServices& host, SaveRequest* request);

}  // namespace vorn
