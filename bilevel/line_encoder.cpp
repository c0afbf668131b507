// line_encoder.cpp - the line encoder on top of the arithmetic encoder.
#include "bilevel/line_encoder.h"

#include "coder/encoder.h"

namespace vorn {

namespace {

// Mode symbols go through the context models, run lengths through the model
// of their pixel value.
struct ArithmeticSink {
  CoderState* coder;
  [[nodiscard]] int32_t mode(int32_t m) { return encodeModeSymbol(coder, m); }
  [[nodiscard]] int32_t run(int32_t value, int32_t n) {
    return encodeRunLength(coder,
                           &coder->models[value ? kRunModel1 : kRunModel0], n);
  }
};

}  // namespace

int32_t encodeRow(CoderState* coder, const uint8_t* row) {
  ArithmeticSink sink{coder};
  return encodeRowTo(sink, coder, row);
}

int32_t encodeRunLength(CoderState* coder, FrequencyModel* model, int32_t n) {
  return emitRunLength(
      [coder, model](int32_t s) { return encodeSymbol(coder, model, s); }, n);
}

}  // namespace vorn
