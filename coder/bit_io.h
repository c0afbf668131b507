// bit_io.h - buffered bit output (save) and input (load), MSB first.
#pragma once

#include <cstdint>

#include "coder/coder_state.h"

namespace vorn {

// VORN_OK, or VORN_ERR_SHORT_WRITE when the host wrote another count.
[[nodiscard]] int32_t putBit(CoderState* coder, int32_t bit);
[[nodiscard]] int32_t putBitPlusPending(CoderState* coder, int32_t bit);
[[nodiscard]] int32_t flushOutput(CoderState* coder);
// VORN_OK, or VORN_ERR_SHORT_READ at the end of the data or a failed read.
[[nodiscard]] int32_t getBit(CoderState* coder, int32_t* bit);

}  // namespace vorn
