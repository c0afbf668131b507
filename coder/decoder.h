// decoder.h - 17-bit integer arithmetic decoder.
#pragma once

#include <cstdint>

#include "coder/coder_state.h"

namespace vorn {

int32_t startDecoding(CoderState* coder);
int32_t decodeSymbol(CoderState* coder, FrequencyModel* model, int32_t* symbol);
int32_t decodeModeSymbol(CoderState* coder, int32_t* m);

}  // namespace vorn
