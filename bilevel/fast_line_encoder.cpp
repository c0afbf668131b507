// fast_line_encoder.cpp - the line encoder over the fast arithmetic encoder.
#include "bilevel/fast_line_encoder.h"

#include <cstring>

#include "bilevel/line_encoder.h"
#include "bilevel/word_scan.h"
#include "coder/cpu_path.h"
#include "coder/fast_encoder.h"

namespace vorn {
namespace {

// encodeRowTo (line_encoder.h), step for step; the body of both builds.
VORN_ALWAYS_INLINE int32_t encodeRowWith(CoderState* coder, FastModel* models,
                                         const uint8_t* row) {
  FastEncoder e = FastEncoder::from(coder);
  int32_t prev1 = coder->prevMode1;
  int32_t prev2 = coder->prevMode2;
  const uint8_t* ref = coder->referenceRow;
  const int32_t w = coder->width;
  const int32_t bytes = coder->bytesPerRow;

  auto mode = [&](int32_t m) __attribute__((always_inline)) {
    const int32_t status =
        e.encode<kModeSymbols>(models[prev1 + kModeSymbols * prev2], m);
    prev2 = prev1;
    prev1 = m;
    return status;
  };
  auto run = [&](int32_t value, int32_t n) __attribute__((always_inline)) {
    FastModel& model = models[value ? kRunModel1 : kRunModel0];
    return emitRunLength(
        [&](int32_t s)
            __attribute__((always_inline)) { return e.encode(model, s); },
        n);
  };

  // Every scan stops where its answer can no longer change the mode, as
  // in encodeRowTo: b1 matters only up to a1 + 3, b2 only left of a1, and
  // a pass keeps a1.
  int32_t a0 = 0;
  int32_t c = 0;
  int32_t a1 = nextChange(row, bytes, 0, w, 0);
  int32_t b1 = nextChange(ref, bytes, 0, a1 < w - 4 ? a1 + 4 : w, 0);
  for (;;) {
    const int32_t b2 = b1 < a1 ? nextChange(ref, bytes, b1, a1, 1 - c) : a1;
    const bool pass = b2 < a1;
    int32_t status;
    if (pass) {
      status = mode(kModePass);
      a0 = b2;
    } else if (b1 - a1 >= -3 && b1 - a1 <= 3) {
      status = mode(kModeVerticalZero + b1 - a1);
      a0 = a1;
    } else {
      const int32_t a2 = a1 >= w ? w : nextChange(row, bytes, a1, w, 1 - c);
      status = mode(kModeHorizontal);
      if (status == 1) status = run(c, a1 - a0);
      if (status == 1) status = run(1 - c, a2 - a1);
      a0 = a2;
    }
    if (status != 1) return status;
    if (a0 >= w) break;

    c = pixelAt(row, a0);
    if (!pass) a1 = nextChange(row, bytes, a0, w, c);
    const int32_t limit = a1 < w - 4 ? a1 + 4 : w;
    b1 = nextEdge(ref, bytes, a0, limit, c);
  }

  e.storeInto(coder);
  coder->prevMode1 = prev1;
  coder->prevMode2 = prev2;
  std::memcpy(coder->referenceRow, row, static_cast<size_t>(bytes));
  return 1;
}

__attribute__((flatten)) int32_t encodeRowPortable(CoderState* coder,
                                                   FastModel* models,
                                                   const uint8_t* row) {
  return encodeRowWith(coder, models, row);
}

#if VORN_HAVE_BMI_PATH
__attribute__((flatten)) VORN_BMI_TARGET int32_t
encodeRowBmi(CoderState* coder, FastModel* models, const uint8_t* row) {
  return encodeRowWith(coder, models, row);
}
#endif

}  // namespace

FastLineEncoder::FastLineEncoder(CoderState* coder, CpuPath path)
    : coder_(coder), path_(path) {
  for (int m = 0; m < kModelCount; ++m) {
    models_[m] = fastModelOf(coder->models[m]);
  }
}

int32_t FastLineEncoder::encodeRow(const uint8_t* row) {
#if VORN_HAVE_BMI_PATH
  if (path_ == CpuPath::kBmi) return encodeRowBmi(coder_, models_, row);
#endif
  return encodeRowPortable(coder_, models_, row);
}

int32_t FastLineEncoder::finish() {
  FastEncoder e = FastEncoder::from(coder_);
  const int32_t status = e.finish();
  if (status == 1) e.storeInto(coder_);
  return status;
}

}  // namespace vorn
