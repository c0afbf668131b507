// decoder.cpp - 17-bit integer arithmetic decoder.
//
// Keeps the encoder's interval [low, high) and a 17-bit window value of the
// code stream. low <= value < high holds after every symbol for any input
// bytes, so foreign data only decodes into other symbols.
#include "coder/decoder.h"

#include "coder/bit_io.h"
#include "coder/code_space.h"

namespace vorn {
namespace {

[[nodiscard]] int32_t shiftInBit(CoderState* coder) {
  int32_t bit = 0;
  const int32_t status = getBit(coder, &bit);
  if (status != VORN_OK) return status;
  coder->value = 2 * coder->value + static_cast<uint32_t>(bit);
  return VORN_OK;
}

}  // namespace

int32_t startDecoding(CoderState* coder) {
  for (uint32_t i = 0; i < kCodeBits; ++i) {
    const int32_t status = shiftInBit(coder);
    if (status != VORN_OK) return status;
  }
  return VORN_OK;
}

int32_t decodeSymbol(CoderState* coder, FrequencyModel* model,
                     int32_t* symbol) {
  const int32_t n = model->symbolCount;
  const uint32_t* cumulative = model->cumulative;
  const uint32_t total = cumulative[0];
  const uint32_t range = coder->high - coder->low;

  // The lowest position whose cumulative count is at most the target.
  int32_t p = 1;
  if (n > 1) {
    const uint32_t target =
        ((coder->value - coder->low + 1) * total - 1) / range;
    int32_t lo = 1;
    int32_t hi = n;
    while (lo < hi) {
      const int32_t mid = (lo + hi) / 2;
      if (cumulative[mid] <= target) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    p = lo;
  }

  const uint32_t low = coder->low;
  coder->high = low + (range * cumulative[p - 1]) / total;
  coder->low = low + (range * cumulative[p]) / total;

  // Same doublings as the encoder; the upper half is tested first here.
  for (;;) {
    if (coder->low >= kHalf) {
      coder->low -= kHalf;
      coder->value -= kHalf;
      coder->high -= kHalf;
    } else if (coder->low >= kFirstQuarter && coder->high <= kThirdQuarter) {
      coder->value -= kFirstQuarter;
      coder->low -= kFirstQuarter;
      coder->high -= kFirstQuarter;
    } else if (coder->high <= kHalf) {
      // Lower half: nothing to subtract.
    } else {
      break;
    }
    coder->low <<= 1;
    coder->high <<= 1;
    const int32_t status = shiftInBit(coder);
    if (status != VORN_OK) return status;
  }

  const int32_t s = model->indexToSymbol[p];
  updateModel(model, p);
  *symbol = s;
  return VORN_OK;
}

int32_t decodeModeSymbol(CoderState* coder, int32_t* m) {
  FrequencyModel* model =
      &coder->models[coder->prevMode1 + kModeSymbols * coder->prevMode2];
  int32_t s = 0;
  const int32_t status = decodeSymbol(coder, model, &s);
  if (status == VORN_OK) {
    coder->prevMode2 = coder->prevMode1;
    coder->prevMode1 = s;
    *m = s;
  }
  return status;
}

}  // namespace vorn
