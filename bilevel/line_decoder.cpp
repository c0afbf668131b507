// line_decoder.cpp - the line decoder on top of the arithmetic decoder.
#include "bilevel/line_decoder.h"

#include "coder/decoder.h"

namespace vorn {

namespace {

// Has no pairAdded or pairExtended, so appendRunOf falls back to plain appendRun for rows decoded
// here.
struct ArithmeticSource {
  CoderState* coder;
  [[nodiscard]] int32_t mode(int32_t* m) { return decodeModeSymbol(coder, m); }
  [[nodiscard]] int32_t run(int32_t value, int32_t* n) {
    return decodeRunLength(coder,
                           &coder->models[value ? kRunModel1 : kRunModel0], n);
  }
};

}  // namespace

uint32_t neededListEntries(int32_t width) {
  const uint32_t w = width > 0 ? static_cast<uint32_t>(width) : 0;
  // Width 5 gives 6 + 1 + 3 = 10; width 0, or a negative one, gives 4, the least capacity
  // decodeRowFrom accepts.
  return (w + 1) / 2 * 2 + 1 + kListEndSentinels;
}

uint32_t transitionListEntries(int32_t width) {
  const uint32_t needed = neededListEntries(width);
  // Width 32764 needs exactly 32768 entries; 32765 is the first to need more, 32770.
  return needed > kMinListEntries ? needed : kMinListEntries;
}

int32_t decodeRow(CoderState* coder) {
  ArithmeticSource source{coder};
  return decodeRowFrom(source, coder);
}

int32_t decodeRunLength(CoderState* coder, FrequencyModel* model,
                        int32_t* length) {
  // With width 50, a first symbol 64 (worth 64) ends in kDamagedData before another is read.
  return readRunLength(
      [coder, model](int32_t* s) { return decodeSymbol(coder, model, s); },
      coder->width, length);
}

}  // namespace vorn
