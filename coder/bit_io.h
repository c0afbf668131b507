// bit_io.h - buffered bit output (save) and input (load), MSB first.
#pragma once

#include <cstdint>

#include "coder/coder_state.h"

namespace vorn {

int32_t putBit(CoderState* coder, int32_t bit);             // 1 or -5
int32_t putBitPlusPending(CoderState* coder, int32_t bit);  // 1 or -5
int32_t flushOutput(CoderState* coder);                     // 1 or -5
int32_t getBit(CoderState* coder, int32_t* bit);            // 1 or -7

}  // namespace vorn
