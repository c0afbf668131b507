// fast_line_decoder.cpp - the line decoder over the fast arithmetic decoder.
#include "bilevel/fast_line_decoder.h"

#include "bilevel/line_decoder.h"
#include "coder/fast_decoder.h"

namespace vorn {
namespace {

// decodeModeSymbol and decodeRunLength over a FastDecoder.
struct FastSource {
  FastDecoder decoder;
  FastModel* models;
  int32_t prevMode1;
  int32_t prevMode2;
  int32_t width;

  int32_t mode(int32_t* m) {
    int32_t s;
    const int32_t status =
        decoder.decode(models[prevMode1 + kModeSymbols * prevMode2], &s);
    if (status != 1) return status;
    prevMode2 = prevMode1;
    prevMode1 = s;
    *m = s;
    return 1;
  }

  int32_t run(int32_t value, int32_t* n) {
    FastModel& model = models[value ? kRunModel1 : kRunModel0];
    return readRunLength(
        [this, &model](int32_t* s) { return decoder.decode(model, s); }, width,
        n);
  }
};

}  // namespace

FastLineDecoder::FastLineDecoder(CoderState* coder) : coder_(coder) {
  for (int m = 0; m < kModelCount; ++m) {
    models_[m] = fastModelOf(coder->models[m]);
  }
}

__attribute__((flatten)) int32_t FastLineDecoder::decodeRow() {
  CoderState* coder = coder_;
  FastSource source{FastDecoder::from(coder), models_, coder->prevMode1,
                    coder->prevMode2, coder->width};
  const int32_t status = decodeRowFrom(source, coder);
  if (status == 1) {
    source.decoder.storeInto(coder);
    coder->prevMode1 = source.prevMode1;
    coder->prevMode2 = source.prevMode2;
  }
  return status;
}

}  // namespace vorn
