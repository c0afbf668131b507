// load.cpp - the load driver (not written yet: refuses every request).
#include "ops/load.h"

namespace vorn {

int32_t loadImage(const HostServices&, LoadRequest*) { return VORN_ERR_MEMORY; }

}  // namespace vorn
