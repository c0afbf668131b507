// save.cpp - the save driver (not written yet: refuses every request).
#include "ops/save.h"

namespace vorn {

int32_t saveImage(const HostServices&, SaveRequest*) { return VORN_ERR_MEMORY; }

}  // namespace vorn
