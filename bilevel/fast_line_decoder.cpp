// fast_line_decoder.cpp - the line decoder over the fast arithmetic decoder.
#include "bilevel/fast_line_decoder.h"

#include <cstring>

#include "bilevel/line_decoder.h"
#include "bilevel/paint_runs.h"
#include "bilevel/run_length_row.h"
#include "coder/cpu_path.h"
#include "coder/fast_decoder.h"
#include "coder/mode_model.h"

namespace vorn {
namespace {

// The run lengths of the host's row, written as the pairs come: the
// value-0 run before the pair at list index `at` is entry at - 1, the
// pair's value-1 run entry at, and the value-0 run after the last pair is
// written when the row is done. Entries from width + 2 on are not written;
// such a row is refused as the reference refuses it.
struct RunsOut {
  uint16_t* runLengths;  // null: the list only
  uint32_t runEntries;   // width + 2, or 0

  // A new pair after `last` (the start marker for the first pair).
  VORN_ALWAYS_INLINE void pairAdded(uint32_t at, int32_t last, int32_t start,
                                    int32_t length) {
    if (at < runEntries) {
      runLengths[at - 1] = static_cast<uint16_t>(start - positionOfEntry(last));
      runLengths[at] = static_cast<uint16_t>(length);
    }
  }
  // The last pair, ending at list index at - 1, grew by `length`.
  VORN_ALWAYS_INLINE void pairExtended(uint32_t at, int32_t, int32_t length) {
    if (at - 2 < runEntries) {
      runLengths[at - 2] = static_cast<uint16_t>(runLengths[at - 2] + length);
    }
  }
};

// The value-1 pixels of the row painted into zeroed words as the pairs
// come (paintOnes), while the row's stores overlap the decoder's chain of
// dependent steps. The row stays clean while every run begins at or after
// the end of the one before and ends within the width; a run that does not
// is left unpainted, and the row is then checked and painted again from
// its list (decodeRowPainted).
struct PaintOut {
  uint64_t* words;
  uint32_t width;
  uint32_t paintedTo;  // the end of the last run painted
  bool clean;

  VORN_ALWAYS_INLINE void paint(int32_t start, int32_t length) {
    // Unsigned, a negative start passes the width or wraps below `from`,
    // and so does the end of a negative length.
    const uint32_t from = static_cast<uint32_t>(start);
    const uint32_t to = from + static_cast<uint32_t>(length);
    if (from < paintedTo || to < from || to > width) [[unlikely]] {
      clean = false;
      return;
    }
    paintOnes(words, from, to);
    paintedTo = to;
  }
  VORN_ALWAYS_INLINE void pairAdded(uint32_t, int32_t, int32_t start,
                                    int32_t length) {
    paint(start, length);
  }
  VORN_ALWAYS_INLINE void pairExtended(uint32_t, int32_t start,
                                       int32_t length) {
    paint(start, length);
  }
};

// decodeModeSymbol and decodeRunLength over a FastDecoder, and each new
// pair handed on to `out`.
template <class Out>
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
  Out out;

  VORN_ALWAYS_INLINE void pairAdded(uint32_t at, int32_t last, int32_t start,
                                    int32_t length) {
    out.pairAdded(at, last, start, length);
  }
  VORN_ALWAYS_INLINE void pairExtended(uint32_t at, int32_t start,
                                       int32_t length) {
    out.pairExtended(at, start, length);
  }

  [[nodiscard]] VORN_ALWAYS_INLINE int32_t mode(int32_t* m) {
    int32_t s;
    const int32_t status = decoder.decode<kModeSymbols>(*next, &s);
    if (status != VORN_OK) return status;
    next = following + static_cast<uint32_t>(s);
    following = modes + kModeSymbols * static_cast<uint32_t>(s);
    *m = s;
    return VORN_OK;
  }

  [[nodiscard]] VORN_ALWAYS_INLINE int32_t run(int32_t value, int32_t* n) {
    FastModel& model = runs[value ? 1 : 0];
    return readRunLength(
        [ this, &model ](int32_t * s)
            __attribute__((always_inline)) { return decoder.decode(model, s); },
        width, n);
  }
};

// One row over the models, each pair handed to *out as it comes; *written
// as decodeRowFrom gives it. The body of every build.
template <class Out>
[[nodiscard]] VORN_ALWAYS_INLINE int32_t decodeRowWith(CoderState* coder,
                                                       ModeModel* modes,
                                                       FastModel* runs,
                                                       Out* out,
                                                       uint32_t* written) {
  FastSource<Out> source{
      FastDecoder::from(coder),
      modes,
      runs,
      modes + coder->prevMode1 + kModeSymbols * coder->prevMode2,
      modes + kModeSymbols * coder->prevMode1,
      coder->width,
      *out};
  const int32_t status = decodeRowFrom(source, coder, written);
  if (status != VORN_OK) return status;
  source.decoder.storeInto();
  const int32_t prevMode1 =
      static_cast<int32_t>(source.following - modes) / kModeSymbols;
  coder->prevMode1 = prevMode1;
  coder->prevMode2 =
      (static_cast<int32_t>(source.next - modes) - prevMode1) / kModeSymbols;
  *out = source.out;
  return VORN_OK;
}

// The row with `row` its run lengths as buildRunLengthRow gives them for
// rows of up to 65535 pixels (no run needs to be cut in pieces).
[[nodiscard]] VORN_ALWAYS_INLINE int32_t decodeRunsWith(CoderState* coder,
                                                        ModeModel* modes,
                                                        FastModel* runs,
                                                        RunLengthRow* row) {
  RunsOut out{row != nullptr ? vornRuns(row) : nullptr,
              row != nullptr ? uint32_t(coder->width) + 2 : 0};
  uint32_t written = 0;
  const int32_t status = decodeRowWith(coder, modes, runs, &out, &written);
  if (status != VORN_OK || row == nullptr) return status;
  // As many run lengths as list entries: the value-0 run before the first
  // pair, then two for each pair. More than the block holds is damaged
  // data, as for buildRunLengthRow.
  if (written > out.runEntries) return kDamagedData;
  out.runLengths[written - 1] = static_cast<uint16_t>(
      coder->width - positionOfEntry(coder->currentList[written - 1]));
  row->runCount = static_cast<int32_t>(written);
  return VORN_OK;
}

// The row painted into `words`, zeroed first; *clean false when a run was
// left unpainted, and *written the list's entries.
[[nodiscard]] VORN_ALWAYS_INLINE int32_t
decodePaintWith(CoderState* coder, ModeModel* modes, FastModel* runs,
                uint64_t* words, bool* clean, uint32_t* written) {
  const uint32_t width = static_cast<uint32_t>(coder->width);
  std::memset(words, 0, size_t{paintedRowWords(width)} * 8);
  PaintOut out{words, width, 0, true};
  const int32_t status = decodeRowWith(coder, modes, runs, &out, written);
  *clean = out.clean;
  return status;
}

[[nodiscard]] __attribute__((flatten)) int32_t decodeRowPortable(
    CoderState* coder, ModeModel* modes, FastModel* runs, RunLengthRow* row) {
  return decodeRunsWith(coder, modes, runs, row);
}

[[nodiscard]] __attribute__((flatten)) int32_t paintRowPortable(
    CoderState* coder, ModeModel* modes, FastModel* runs, uint64_t* words,
    bool* clean, uint32_t* written) {
  return decodePaintWith(coder, modes, runs, words, clean, written);
}

#if VORN_HAVE_BMI_PATH
[[nodiscard]] __attribute__((flatten)) VORN_BMI_TARGET int32_t decodeRowBmi(
    CoderState* coder, ModeModel* modes, FastModel* runs, RunLengthRow* row) {
  return decodeRunsWith(coder, modes, runs, row);
}

[[nodiscard]] __attribute__((flatten)) VORN_BMI_TARGET int32_t
paintRowBmi(CoderState* coder, ModeModel* modes, FastModel* runs,
            uint64_t* words, bool* clean, uint32_t* written) {
  return decodePaintWith(coder, modes, runs, words, clean, written);
}
#endif

}  // namespace

FastLineDecoder::FastLineDecoder(CoderState* coder, CpuPath path)
    : coder_(coder), path_(path) {
  loadHeldModelsSharingReciprocals(models_, *coder);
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
  if (usesBmiBuild(path_)) {
    return decodeRowBmi(coder_, models_.modes, models_.runs, row);
  }
#endif
  return decodeRowPortable(coder_, models_.modes, models_.runs, row);
}

int32_t FastLineDecoder::decodeRowPainted(uint64_t* words,
                                          RunLengthRow* spare) {
  const uint32_t width = static_cast<uint32_t>(coder_->width);
  if (width > 65535) {
    // Runs past 65535 pixels are cut in pieces in a run-length row, which
    // may then be refused for its length: the row goes through one.
    const int32_t status = decodeRow(spare);
    if (status == VORN_OK) {
      paintRuns(vornRuns(spare), spare->runCount, width,
                reinterpret_cast<uint8_t*>(words));
    }
    return status;
  }
  bool clean = true;
  uint32_t written = 0;
  int32_t status;
#if VORN_HAVE_BMI_PATH
  if (usesBmiBuild(path_)) {
    status = paintRowBmi(coder_, models_.modes, models_.runs, words, &clean,
                         &written);
  } else
#endif
  {
    status = paintRowPortable(coder_, models_.modes, models_.runs, words,
                              &clean, &written);
  }
  if (status != VORN_OK) return status;
  // A clean row of at most width + 2 entries is the row the run lengths
  // give; any other is refused as they refuse it, or painted from them.
  if (clean && written <= width + 2) return VORN_OK;
  status = buildRunLengthRow(coder_->currentList, spare, coder_->width);
  if (status != VORN_OK) return status;
  paintRuns(vornRuns(spare), spare->runCount, width,
            reinterpret_cast<uint8_t*>(words));
  return VORN_OK;
}

void FastLineDecoder::storeModels() const { storeHeldModels(models_, *coder_); }

}  // namespace vorn
