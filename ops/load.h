// load.h - the load driver: a file into host run-length rows.
#pragma once

#include <cstdint>

#include "filter/host_services.h"
#include "filter/vornflt.h"

namespace vorn {

// The load driver on the fast row decoder (bilevel/fast_line_decoder.h):
// what fltLoad runs.
[[nodiscard]] int32_t loadImage(const HostServices& host, LoadRequest* request);

// The same driver on the straightforward row decoder
// (bilevel/line_decoder.h over coder/decoder.h), kept as the reference the
// fast path must match in every row, read, status and callback.
[[nodiscard]] int32_t loadImageReference(const HostServices& host,
                                         LoadRequest* request);

}  // namespace vorn
