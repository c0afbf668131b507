// decoder.h - 17-bit integer arithmetic decoder.
#pragma once

#include <cstdint>

#include "coder/coder_state.h"

namespace vorn {

// Each returns VORN_OK, or VORN_ERR_SHORT_READ when the data ends early.
[[nodiscard]] int32_t startDecoding(CoderState* coder);
[[nodiscard]] int32_t decodeSymbol(CoderState* coder, FrequencyModel* model,
                                   int32_t* symbol);
[[nodiscard]] int32_t decodeModeSymbol(CoderState* coder, int32_t* m);

}  // namespace vorn
