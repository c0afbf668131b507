// encoder.h - 17-bit integer arithmetic encoder.
#pragma once

#include <cstdint>

#include "coder/coder_state.h"

namespace vorn {

void startEncoding(CoderState* coder);
// Each returns VORN_OK, or VORN_ERR_SHORT_WRITE from a write.
[[nodiscard]] int32_t encodeSymbol(CoderState* coder, FrequencyModel* model,
                                   int32_t symbol);
// Codes m with models[prevMode1 + 9 * prevMode2], then shifts the context.
[[nodiscard]] int32_t encodeModeSymbol(CoderState* coder, int32_t m);
[[nodiscard]] int32_t finishEncoding(CoderState* coder);

}  // namespace vorn
