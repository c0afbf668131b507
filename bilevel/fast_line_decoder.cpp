// fast_line_decoder.cpp - the line decoder over the fast arithmetic decoder.
#include "bilevel/fast_line_decoder.h"

#include "bilevel/line_decoder.h"
#include "coder/cpu_path.h"
#include "coder/fast_decoder.h"
#include "coder/mode_model.h"

namespace vorn {
namespace {

// decodeModeSymbol and decodeRunLength over a FastDecoder.
struct FastSource {
  FastDecoder decoder;
  ModeModel* modes;
  FastModel* runs;  // kRunModel0, kRunModel1
  // Unsigned, so that the next model's address takes no sign extension: it
  // follows from the mode just decoded (measured: decode 1 % faster).
  uint32_t prevMode1;
  uint32_t prevMode2;
  int32_t width;

  int32_t mode(int32_t* m) {
    int32_t s;
    const int32_t status = decoder.decode<kModeSymbols>(
        modes[prevMode1 + kModeSymbols * prevMode2], &s);
    if (status != 1) return status;
    prevMode2 = prevMode1;
    prevMode1 = static_cast<uint32_t>(s);
    *m = s;
    return 1;
  }

  int32_t run(int32_t value, int32_t* n) {
    FastModel& model = runs[value ? 1 : 0];
    return readRunLength(
        [ this, &model ](int32_t * s)
            __attribute__((always_inline)) { return decoder.decode(model, s); },
        width, n);
  }
};

// One row over the models; the body of both builds.
VORN_ALWAYS_INLINE int32_t decodeRowWith(CoderState* coder, ModeModel* modes,
                                         FastModel* runs) {
  FastSource source{FastDecoder::from(coder),
                    modes,
                    runs,
                    static_cast<uint32_t>(coder->prevMode1),
                    static_cast<uint32_t>(coder->prevMode2),
                    coder->width};
  const int32_t status = decodeRowFrom(source, coder);
  if (status == 1) {
    source.decoder.storeInto();
    coder->prevMode1 = static_cast<int32_t>(source.prevMode1);
    coder->prevMode2 = static_cast<int32_t>(source.prevMode2);
  }
  return status;
}

__attribute__((flatten)) int32_t decodeRowPortable(CoderState* coder,
                                                   ModeModel* modes,
                                                   FastModel* runs) {
  return decodeRowWith(coder, modes, runs);
}

#if VORN_HAVE_BMI_PATH
__attribute__((flatten)) VORN_BMI_TARGET int32_t decodeRowBmi(CoderState* coder,
                                                              ModeModel* modes,
                                                              FastModel* runs) {
  return decodeRowWith(coder, modes, runs);
}
#endif

}  // namespace

FastLineDecoder::FastLineDecoder(CoderState* coder, CpuPath path)
    : coder_(coder), path_(path) {
  for (int m = 0; m < kModeModelCount; ++m) {
    loadModeModel(modes_[m], coder->models[m]);
  }
  runs_[0] = fastModelOf(coder->models[kRunModel0]);
  runs_[1] = fastModelOf(coder->models[kRunModel1]);
}

int32_t FastLineDecoder::decodeRow() {
#if VORN_HAVE_BMI_PATH
  if (path_ == CpuPath::kBmi) return decodeRowBmi(coder_, modes_, runs_);
#endif
  return decodeRowPortable(coder_, modes_, runs_);
}

void FastLineDecoder::storeModels() const {
  for (int m = 0; m < kModeModelCount; ++m) {
    storeModeModel(modes_[m], coder_->models[m]);
  }
}

}  // namespace vorn
