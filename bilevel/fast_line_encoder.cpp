// fast_line_encoder.cpp - the line encoder over the fast arithmetic encoder.
#include "bilevel/fast_line_encoder.h"

#include <cstring>

#include "bilevel/line_encoder.h"
#include "bilevel/row_changes.h"
#include "coder/cpu_path.h"
#include "coder/fast_encoder.h"
#include "coder/mode_model.h"

namespace vorn {
namespace {

// encodeRowTo (line_encoder.h): the same modes and symbols in the same
// order, the changing elements found another way; the body of both builds.
[[nodiscard]] VORN_ALWAYS_INLINE int32_t encodeRowWith(CoderState* coder,
                                                       EncoderModeModel* modes,
                                                       FastModel* runs,
                                                       ChangeCache* cache,
                                                       const uint8_t* row) {
  FastEncoder e = FastEncoder::from(coder);
  int32_t prev1 = coder->prevMode1;
  int32_t prev2 = coder->prevMode2;
  const uint8_t* ref = coder->referenceRow;
  const int32_t w = coder->width;
  const int32_t bytes = coder->bytesPerRow;

  auto mode = [&](int32_t m) __attribute__((always_inline)) {
    const int32_t status =
        e.encode<kModeSymbols>(modes[prev1 + kModeSymbols * prev2], m);
    prev2 = prev1;
    prev1 = m;
    return status;
  };
  auto run = [&](int32_t value, int32_t n) __attribute__((always_inline)) {
    FastModel& model = runs[value ? 1 : 0];
    return emitRunLength(
        [&](int32_t s)
            __attribute__((always_inline)) { return e.encode(model, s); },
        n);
  };

  // The changing elements of both rows are taken once each, left to right:
  // a1 and a2 from the row (row_changes.h), b1 and b2 from the reference
  // row's changes, kept from the row before when they fitted the cache and
  // scanned again otherwise. Of those the loop holds the three r0 < r1 < r2
  // at and after the search point, r0 being a change to 1 when r0Odd is 0.
  // The modes are those of encodeRowTo: b1 is the first change right of a0
  // to the colour 1 - c (right of -1 in the row's first mode, where a
  // change at 0 counts), b2 the change after it, a1 the first change of the
  // row right of a0, and c, the colour at a0, flips with each vertical
  // mode. The row's own changes go into the other list as they are taken.
  RowChanges rowChanges = RowChanges::of(row, bytes, w);
  RowChanges refChanges = RowChanges::of(ref, bytes, w);
  const bool cached = cache->valid;
  const int32_t* refList = cache->list[cache->reference];
  int32_t* rowList = cache->list[cache->reference ^ 1];
  uint32_t rowCount = 0;
  bool rowFits = true;
  auto refNext = [&]() __attribute__((always_inline)) {
    return cached ? *refList++ : refChanges.next();
  };
  auto rowNext = [&]() __attribute__((always_inline)) {
    const int32_t x = rowChanges.next();
    if (x < w) {
      if (rowCount < kCachedChanges) {
        rowList[rowCount++] = x;
      } else {
        rowFits = false;
      }
    }
    return x;
  };
  int32_t r0 = refNext();
  int32_t r1 = refNext();
  int32_t r2 = refNext();
  int32_t r0Odd = 0;
  int32_t a0 = 0;
  int32_t after = -1;  // b1 lies right of this
  int32_t c = 0;
  int32_t a1 = rowNext();
  for (;;) {
    while (r0 <= after) {
      r0 = r1;
      r1 = r2;
      r2 = refNext();
      r0Odd ^= 1;
    }
    const bool skip = r0Odd != c;
    const int32_t b1 = skip ? r1 : r0;
    const int32_t b2 = skip ? r2 : r1;
    int32_t status;
    if (b2 < a1) {
      status = mode(kModePass);
      a0 = b2;
    } else if (b1 - a1 >= -3 && b1 - a1 <= 3) {
      status = mode(kModeVerticalZero + b1 - a1);
      a0 = a1;
      c ^= 1;
      a1 = rowNext();
    } else {
      const int32_t a2 = rowNext();
      status = mode(kModeHorizontal);
      if (status == VORN_OK) status = run(c, a1 - a0);
      if (status == VORN_OK) status = run(1 - c, a2 - a1);
      a0 = a2;
      a1 = rowNext();
    }
    if (status != VORN_OK) return status;
    if (a0 >= w) break;
    after = a0;
  }

  if (rowFits) {
    rowList[rowCount] = w;
    rowList[rowCount + 1] = w;
    rowList[rowCount + 2] = w;
    cache->reference ^= 1;
  }
  cache->valid = rowFits;

  e.storeInto(coder);
  coder->prevMode1 = prev1;
  coder->prevMode2 = prev2;
  std::memcpy(coder->referenceRow, row, static_cast<size_t>(bytes));
  return VORN_OK;
}

[[nodiscard]] __attribute__((flatten)) int32_t encodeRowPortable(
    CoderState* coder, EncoderModeModel* modes, FastModel* runs,
    ChangeCache* cache, const uint8_t* row) {
  return encodeRowWith(coder, modes, runs, cache, row);
}

#if VORN_HAVE_BMI_PATH
[[nodiscard]] __attribute__((flatten)) VORN_BMI_TARGET int32_t
encodeRowBmi(CoderState* coder, EncoderModeModel* modes, FastModel* runs,
             ChangeCache* cache, const uint8_t* row) {
  return encodeRowWith(coder, modes, runs, cache, row);
}
#endif

}  // namespace

FastLineEncoder::FastLineEncoder(CoderState* coder, CpuPath path)
    : coder_(coder), path_(path) {
  loadHeldModels(models_, *coder);
  changes_.reference = 0;
  changes_.valid = false;  // the first row scans its (blank) reference row
}

int32_t FastLineEncoder::encodeRow(const uint8_t* row) {
#if VORN_HAVE_BMI_PATH
  if (path_ == CpuPath::kBmi) {
    return encodeRowBmi(coder_, models_.modes, models_.runs, &changes_, row);
  }
#endif
  return encodeRowPortable(coder_, models_.modes, models_.runs, &changes_, row);
}

void FastLineEncoder::storeModels() const { storeHeldModels(models_, *coder_); }

int32_t FastLineEncoder::finish() {
  FastEncoder e = FastEncoder::from(coder_);
  const int32_t status = e.finish();
  if (status == VORN_OK) e.storeInto(coder_);
  return status;
}

}  // namespace vorn
