// save.h - the save driver: a host bitmap into a new file.
#pragma once

#include <cstdint>

#include "filter/host_services.h"
#include "filter/vornflt.h"

namespace vorn {

// The save driver on the fast row coder (bilevel/fast_line_encoder.h):
// what fltSave runs.
[[nodiscard]] int32_t saveImage(const HostServices& host, SaveRequest* request);

// The same driver on the straightforward row coder (bilevel/line_encoder.h
// over coder/encoder.h), kept as the reference the fast path must match in
// every byte, write, status and callback.
[[nodiscard]] int32_t saveImageReference(const HostServices& host,
                                         SaveRequest* request);

}  // namespace vorn
