// carry_encoder.h - the fast arithmetic encoder in carry form: the bits of
// each symbol go out as they are, in whole bytes (byte_output.h), and the
// pending bits need no count.
//
// The interval is FastEncoder's (fast_encoder.h): low and fromTop =
// 0x20000 - high, doubled d times after a symbol, d counted as there. Its
// low end is kept as the window W = low + 0x10000 while bits are pending
// (byte_output.h): the narrowing adds the same width to W, which carries
// into bit 17 when the pending bits resolve to 1, and the d doublings put
// out W's top d bits below that carry.
#pragma once

#include <cstdint>

#include "coder/byte_output.h"
#include "coder/code_space.h"
#include "coder/doublings.h"
#include "coder/fast_model.h"

namespace vorn {

struct CarryEncoder {
  uint32_t window;   // W: low, plus 0x10000 while bits are pending
  uint32_t fromTop;  // kCodeSpace - high
  ByteOutput out;

  // encodeSymbol; kSymbols as for updateFastModel.
  template <int32_t kSymbols = 0, class Model>
  [[nodiscard]] VORN_ALWAYS_INLINE int32_t encode(Model& m, int32_t symbol) {
    const int32_t p = m.symbolToIndex[symbol];
    const uint32_t low = window & (kHalf - 1);
    const uint32_t range = kCodeSpace - fromTop - low;
    const uint32_t toEnd = widthOf(m, range, m.cumulative[p - 1]);
    const uint32_t toStart = widthOf(m, range, m.cumulative[p]);
    const uint32_t top = kCodeSpace - low - toEnd;
    const uint32_t d = doublingsFromTop(low + toStart, top);
    const uint32_t w = window + toStart;  // below 0x30000
    window = (w << d) & (kCodeSpace - 1);
    fromTop = lowAfter(top, d);
    updateFastModel<kSymbols>(m, p);
    if (!out.put(w >> (kCodeBits - d), d)) [[unlikely]] {
      out.pos = drainStage(out.cold, out.stage, out.pos, out.heldBits(),
                           out.held, (window & kHalf) != 0);
      out.recopyLastByte();
      return out.cold->status;
    }
    return VORN_OK;
  }
};

}  // namespace vorn
