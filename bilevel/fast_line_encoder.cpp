// fast_line_encoder.cpp - the line encoder over the fast arithmetic encoder.
#include "bilevel/fast_line_encoder.h"

#include <cstring>

#include "bilevel/line_encoder.h"
#include "bilevel/row_changes.h"
#include "coder/byte_output.h"
#include "coder/carry_encoder.h"
#include "coder/cpu_path.h"
#include "coder/fast_encoder.h"
#include "coder/mode_model.h"

namespace vorn {
namespace {

// The fast path's sink for codeModes (line_encoder.h): mode symbols with
// the mode models held in place, the context (the last two modes) in
// registers; run lengths with the run models. Encoder is a CarryEncoder or
// a FastEncoder. The sink holds the encoder and the context itself, copied
// back once the row is coded: held through references they cost GCC 12
// more instructions in the row loop (bench/README).
template <class Encoder>
struct FastSink {
  Encoder e;
  EncoderModeModel* modes;
  FastModel* runs;
  int32_t prev1;
  int32_t prev2;

  [[nodiscard]] VORN_ALWAYS_INLINE int32_t mode(int32_t m) {
    const int32_t status =
        e.template encode<kModeSymbols>(modes[prev1 + kModeSymbols * prev2], m);
    prev2 = prev1;
    prev1 = m;
    return status;
  }
  [[nodiscard]] VORN_ALWAYS_INLINE int32_t run(int32_t value, int32_t n) {
    FastModel& model = runs[value ? 1 : 0];
    return emitRunLength(
        [&](int32_t s)
            __attribute__((always_inline)) { return e.encode(model, s); },
        n);
  }
};

// The fast path's change source for codeModes: the row's changes found a
// word at a time (row_changes.h) and listed as they are taken, for the
// next row; the reference row's from the list the row before left, when
// they fitted it, else scanned again the same way. Of the reference row
// it holds the three changes r0 < r1 < r2 at and after the search point,
// r0Odd telling whether r0 changes to 0.
struct KeptChanges {
  RowChanges rowChanges;
  RowChanges refChanges;
  const int32_t* refList;
  int32_t* rowList;
  uint32_t rowCount;
  bool cached;
  bool rowFits;
  int32_t width;
  int32_t r0, r1, r2;
  int32_t r0Odd;

  VORN_ALWAYS_INLINE KeptChanges(ChangeCache* cache, const uint8_t* row,
                                 const uint8_t* ref, int32_t bytes, int32_t w)
      : rowChanges(RowChanges::of(row, bytes, w)),
        refChanges(RowChanges::of(ref, bytes, w)),
        refList(cache->list[cache->reference]),
        rowList(cache->list[cache->reference ^ 1]),
        rowCount(0),
        cached(cache->valid),
        rowFits(true),
        width(w),
        r0Odd(0) {
    r0 = refNext();
    r1 = refNext();
    r2 = refNext();
  }

  VORN_ALWAYS_INLINE int32_t refNext() {
    return cached ? *refList++ : refChanges.next();
  }
  VORN_ALWAYS_INLINE int32_t rowNext() {
    const int32_t x = rowChanges.next();
    if (x < width) {
      if (rowCount < kCachedChanges) {
        rowList[rowCount++] = x;
      } else {
        rowFits = false;
      }
    }
    return x;
  }
  VORN_ALWAYS_INLINE RefPair refAfter(int32_t after, int32_t c) {
    while (r0 <= after) {
      r0 = r1;
      r1 = r2;
      r2 = refNext();
      r0Odd ^= 1;
    }
    const bool skip = r0Odd != c;
    return RefPair{skip ? r1 : r0, skip ? r2 : r1};
  }

  // The row's changes become the reference changes of the next row when
  // they fitted the list, closed by three copies of the width.
  VORN_ALWAYS_INLINE void keepFor(ChangeCache* cache) const {
    if (rowFits) {
      rowList[rowCount] = width;
      rowList[rowCount + 1] = width;
      rowList[rowCount + 2] = width;
      cache->reference ^= 1;
    }
    cache->valid = rowFits;
  }
};

// codeModes over the fast path's encoder `e` and change source; the
// previous modes and the reference changes are put back, the encoder's
// registers are the caller's.
template <class Encoder>
[[nodiscard]] VORN_ALWAYS_INLINE int32_t
codeRowWith(Encoder& e, CoderState* coder, EncoderModeModel* modes,
            FastModel* runs, ChangeCache* cache, const uint8_t* row) {
  FastSink<Encoder> sink{e, modes, runs, coder->prevMode1, coder->prevMode2};
  KeptChanges changes(cache, row, coder->referenceRow, coder->bytesPerRow,
                      coder->width);
  const int32_t status = codeModes(sink, changes, coder->width);
  if (status != VORN_OK) return status;
  changes.keepFor(cache);
  e = sink.e;
  coder->prevMode1 = sink.prev1;
  coder->prevMode2 = sink.prev2;
  return VORN_OK;
}

// A row that starts with more pending bits than the staging area takes,
// over the FastEncoder and its count of them.
[[nodiscard]] __attribute__((flatten, noinline)) int32_t encodeRowCounting(
    CoderState* coder, EncoderModeModel* modes, FastModel* runs,
    ChangeCache* cache, const uint8_t* row) {
  FastEncoder e = FastEncoder::from(coder);
  const int32_t status = codeRowWith(e, coder, modes, runs, cache, row);
  if (status != VORN_OK) return status;
  e.storeInto(coder);
  std::memcpy(coder->referenceRow, row,
              static_cast<size_t>(coder->bytesPerRow));
  return VORN_OK;
}

// encodeRow over the CarryEncoder and the staging area; the body of both
// builds.
[[nodiscard]] VORN_ALWAYS_INLINE int32_t
encodeRowWith(CoderState* coder, EncoderModeModel* modes, FastModel* runs,
              ChangeCache* cache, ByteStage* stage, const uint8_t* row) {
  if (static_cast<uint32_t>(coder->pendingBits) > kMostStagedPending)
      [[unlikely]] {
    return encodeRowCounting(coder, modes, runs, cache, row);
  }
  ByteOutputCold cold{coder, 0, 0xFF, VORN_OK};
  const StagedStart start = stageFromRecord(&cold, stage->bytes);
  CarryEncoder e{start.window, kCodeSpace - coder->high, start.out};
  int32_t status = codeRowWith(e, coder, modes, runs, cache, row);
  if (status != VORN_OK) return status;
  status = storeStagedRecord(&cold, e.out.stage, e.out.pos, e.out.acc,
                             e.out.held, e.window, e.fromTop);
  if (status != VORN_OK) return status;
  std::memcpy(coder->referenceRow, row,
              static_cast<size_t>(coder->bytesPerRow));
  return VORN_OK;
}

[[nodiscard]] __attribute__((flatten)) int32_t encodeRowPortable(
    CoderState* coder, EncoderModeModel* modes, FastModel* runs,
    ChangeCache* cache, ByteStage* stage, const uint8_t* row) {
  return encodeRowWith(coder, modes, runs, cache, stage, row);
}

#if VORN_HAVE_BMI_PATH
[[nodiscard]] __attribute__((flatten)) VORN_BMI_TARGET int32_t
encodeRowBmi(CoderState* coder, EncoderModeModel* modes, FastModel* runs,
             ChangeCache* cache, ByteStage* stage, const uint8_t* row) {
  return encodeRowWith(coder, modes, runs, cache, stage, row);
}
#endif

}  // namespace

FastLineEncoder::FastLineEncoder(CoderState* coder, CpuPath path)
    : coder_(coder), path_(path) {
  loadHeldModelsSharingReciprocals(models_, *coder);
  changes_.reference = 0;
  changes_.valid = false;  // the first row scans its (blank) reference row
}

int32_t FastLineEncoder::encodeRow(const uint8_t* row) {
#if VORN_HAVE_BMI_PATH
  if (path_ == CpuPath::kBmi) {
    return encodeRowBmi(coder_, models_.modes, models_.runs, &changes_, &stage_,
                        row);
  }
#endif
  return encodeRowPortable(coder_, models_.modes, models_.runs, &changes_,
                           &stage_, row);
}

void FastLineEncoder::storeModels() const { storeHeldModels(models_, *coder_); }

int32_t FastLineEncoder::finish() {
  FastEncoder e = FastEncoder::from(coder_);
  const int32_t status = e.finish();
  if (status == VORN_OK) e.storeInto(coder_);
  return status;
}

}  // namespace vorn
