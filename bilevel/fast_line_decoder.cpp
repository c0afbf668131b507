// fast_line_decoder.cpp - the line decoder over the fast arithmetic decoder.
#include "bilevel/fast_line_decoder.h"

#include "bilevel/line_decoder.h"
#include "coder/cpu_path.h"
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
    const int32_t status = decoder.decode<kModeSymbols>(
        models[prevMode1 + kModeSymbols * prevMode2], &s);
    if (status != 1) return status;
    prevMode2 = prevMode1;
    prevMode1 = s;
    *m = s;
    return 1;
  }

  int32_t run(int32_t value, int32_t* n) {
    FastModel& model = models[value ? kRunModel1 : kRunModel0];
    return readRunLength(
        [ this, &model ](int32_t * s)
            __attribute__((always_inline)) { return decoder.decode(model, s); },
        width, n);
  }
};

// One row over the models; the body of both builds.
VORN_ALWAYS_INLINE int32_t decodeRowWith(CoderState* coder, FastModel* models) {
  FastSource source{FastDecoder::from(coder), models, coder->prevMode1,
                    coder->prevMode2, coder->width};
  const int32_t status = decodeRowFrom(source, coder);
  if (status == 1) {
    source.decoder.storeInto();
    coder->prevMode1 = source.prevMode1;
    coder->prevMode2 = source.prevMode2;
  }
  return status;
}

__attribute__((flatten)) int32_t decodeRowPortable(CoderState* coder,
                                                   FastModel* models) {
  return decodeRowWith(coder, models);
}

#if VORN_HAVE_BMI_PATH
__attribute__((flatten)) VORN_BMI_TARGET int32_t
decodeRowBmi(CoderState* coder, FastModel* models) {
  return decodeRowWith(coder, models);
}
#endif

}  // namespace

FastLineDecoder::FastLineDecoder(CoderState* coder, CpuPath path)
    : coder_(coder), path_(path) {
  for (int m = 0; m < kModelCount; ++m) {
    models_[m] = fastModelOf(coder->models[m]);
  }
}

int32_t FastLineDecoder::decodeRow() {
#if VORN_HAVE_BMI_PATH
  if (path_ == CpuPath::kBmi) return decodeRowBmi(coder_, models_);
#endif
  return decodeRowPortable(coder_, models_);
}

}  // namespace vorn
