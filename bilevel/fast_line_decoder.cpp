// fast_line_decoder.cpp - the line decoder over the fast arithmetic decoder.
#include "bilevel/fast_line_decoder.h"

#include "bilevel/line_decoder.h"
#include "bilevel/run_length_row.h"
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
  // `next` is the model of the next mode, whose context is the last two
  // modes, and `following` the nine models whose context ends with the
  // last mode (modes + 9 * prevMode1): the mode decoded next picks the
  // model after it from them with one add, instead of working it out from
  // the two modes.
  ModeModel* next;
  ModeModel* following;
  int32_t width;
  // The run lengths of the host's row, written as the pairs come: the
  // value-0 run before the pair at list index `at` is entry at - 1, the
  // pair's value-1 run entry at, and the value-0 run after the last pair is
  // written when the row is done. Entries from width + 2 on are not
  // written; such a row is refused as the reference refuses it.
  uint16_t* runLengths;  // null: the list only
  uint32_t runEntries;   // width + 2

  // A new pair after `last` (the start marker for the first pair).
  VORN_ALWAYS_INLINE void pairAdded(uint32_t at, int32_t last, int32_t start,
                                    int32_t length) {
    if (at < runEntries) {
      runLengths[at - 1] = static_cast<uint16_t>(start - positionOfEntry(last));
      runLengths[at] = static_cast<uint16_t>(length);
    }
  }
  // The last pair, ending at list index at - 1, grew by `length`.
  VORN_ALWAYS_INLINE void pairExtended(uint32_t at, int32_t length) {
    if (at - 2 < runEntries) {
      runLengths[at - 2] = static_cast<uint16_t>(runLengths[at - 2] + length);
    }
  }

  [[nodiscard]] int32_t mode(int32_t* m) {
    int32_t s;
    const int32_t status = decoder.decode<kModeSymbols>(*next, &s);
    if (status != VORN_OK) return status;
    next = following + static_cast<uint32_t>(s);
    following = modes + kModeSymbols * static_cast<uint32_t>(s);
    *m = s;
    return VORN_OK;
  }

  [[nodiscard]] int32_t run(int32_t value, int32_t* n) {
    FastModel& model = runs[value ? 1 : 0];
    return readRunLength(
        [ this, &model ](int32_t * s)
            __attribute__((always_inline)) { return decoder.decode(model, s); },
        width, n);
  }
};

// One row over the models, and with `row` its run lengths as
// buildRunLengthRow gives them for rows of up to 65535 pixels (no run needs
// to be cut in pieces); the body of both builds.
[[nodiscard]] VORN_ALWAYS_INLINE int32_t decodeRowWith(CoderState* coder,
                                                       ModeModel* modes,
                                                       FastModel* runs,
                                                       RunLengthRow* row) {
  FastSource source{FastDecoder::from(coder),
                    modes,
                    runs,
                    modes + coder->prevMode1 + kModeSymbols * coder->prevMode2,
                    modes + kModeSymbols * coder->prevMode1,
                    coder->width,
                    row != nullptr ? vornRuns(row) : nullptr,
                    row != nullptr ? uint32_t(coder->width) + 2 : 0};
  uint32_t written = 0;
  const int32_t status = decodeRowFrom(source, coder, &written);
  if (status != VORN_OK) return status;
  source.decoder.storeInto();
  const int32_t prevMode1 =
      static_cast<int32_t>(source.following - modes) / kModeSymbols;
  coder->prevMode1 = prevMode1;
  coder->prevMode2 =
      (static_cast<int32_t>(source.next - modes) - prevMode1) / kModeSymbols;
  if (row == nullptr) return VORN_OK;
  // As many run lengths as list entries: the value-0 run before the first
  // pair, then two for each pair. More than the block holds is damaged
  // data, as for buildRunLengthRow.
  if (written > source.runEntries) return kDamagedData;
  source.runLengths[written - 1] = static_cast<uint16_t>(
      coder->width - positionOfEntry(coder->currentList[written - 1]));
  row->runCount = static_cast<int32_t>(written);
  return VORN_OK;
}

[[nodiscard]] __attribute__((flatten)) int32_t decodeRowPortable(
    CoderState* coder, ModeModel* modes, FastModel* runs, RunLengthRow* row) {
  return decodeRowWith(coder, modes, runs, row);
}

#if VORN_HAVE_BMI_PATH
[[nodiscard]] __attribute__((flatten)) VORN_BMI_TARGET int32_t decodeRowBmi(
    CoderState* coder, ModeModel* modes, FastModel* runs, RunLengthRow* row) {
  return decodeRowWith(coder, modes, runs, row);
}
#endif

}  // namespace

FastLineDecoder::FastLineDecoder(CoderState* coder, CpuPath path)
    : coder_(coder), path_(path) {
  loadHeldModels(models_, *coder);
}

int32_t FastLineDecoder::decodeRow(RunLengthRow* row) {
  if (row != nullptr && coder_->width > 65535) {
    // A run may pass 65535 pixels: the row is built from the list, which
    // cuts such runs in pieces.
    const int32_t status = decodeRow(nullptr);
    return status == VORN_OK
               ? buildRunLengthRow(coder_->currentList, row, coder_->width)
               : status;
  }
#if VORN_HAVE_BMI_PATH
  if (path_ == CpuPath::kBmi) {
    return decodeRowBmi(coder_, models_.modes, models_.runs, row);
  }
#endif
  return decodeRowPortable(coder_, models_.modes, models_.runs, row);
}

void FastLineDecoder::storeModels() const { storeHeldModels(models_, *coder_); }

}  // namespace vorn
