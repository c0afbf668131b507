// encoder.cpp - 17-bit integer arithmetic encoder.
//
// The interval [low, high) lives in a code space of 0x20000. After each
// symbol it is doubled until it is wider than half of the space; bits that
// are settled go out at once, and a straddle of the middle is deferred as a
// pending bit that comes out, inverted, after the next settled bit.
#include "coder/encoder.h"

#include "coder/bit_io.h"
#include "coder/code_space.h"

namespace vorn {

void startEncoding(CoderState* coder) { coder->bitMask = 0x80; }

int32_t encodeSymbol(CoderState* coder, FrequencyModel* model, int32_t symbol) {
  const int32_t p = model->symbolToIndex[symbol];
  const uint32_t total = model->cumulative[0];
  const uint32_t range = coder->high - coder->low;

  // Both ends from the old low; range * count stays below 2^32.
  const uint32_t low = coder->low;
  coder->high = low + (range * model->cumulative[p - 1]) / total;
  coder->low = low + (range * model->cumulative[p]) / total;

  for (;;) {
    if (coder->high <= kHalf) {
      const int32_t status = putBitPlusPending(coder, 0);
      if (status != VORN_OK) return status;
    } else if (coder->low >= kHalf) {
      const int32_t status = putBitPlusPending(coder, 1);
      if (status != VORN_OK) return status;
      coder->low -= kHalf;
      coder->high -= kHalf;
    } else if (coder->low >= kFirstQuarter && coder->high <= kThirdQuarter) {
      coder->pendingBits += 1;
      coder->low -= kFirstQuarter;
      coder->high -= kFirstQuarter;
    } else {
      break;
    }
    coder->low <<= 1;
    coder->high <<= 1;
  }

  updateModel(model, p);
  return VORN_OK;
}

int32_t encodeModeSymbol(CoderState* coder, int32_t m) {
  FrequencyModel* model =
      &coder->models[coder->prevMode1 + kModeSymbols * coder->prevMode2];
  const int32_t status = encodeSymbol(coder, model, m);
  if (status == VORN_OK) {
    coder->prevMode2 = coder->prevMode1;
    coder->prevMode1 = m;
  }
  return status;
}

int32_t finishEncoding(CoderState* coder) {
  // One more settled bit (plus what is pending) picks a value inside the
  // final interval; the zeros after it cover the decoder's look-ahead.
  coder->pendingBits += 1;
  int32_t status = putBitPlusPending(coder, coder->low < kFirstQuarter ? 0 : 1);
  if (status != VORN_OK) return status;
  for (int i = 0; i < kTrailingZeroBits; ++i) {
    status = putBit(coder, 0);
    if (status != VORN_OK) return status;
  }
  return flushOutput(coder);
}

}  // namespace vorn
