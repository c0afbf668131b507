// fast_line_encoder.cpp - the line encoder over the fast arithmetic encoder.
#include "bilevel/fast_line_encoder.h"

#include <cstring>
#include <type_traits>

#include "bilevel/change_list.h"
#include "bilevel/change_list_avx512.h"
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

// The fast path's change sources for codeModes: the two rows' lists
// (ListCursor), or, for a row whose changes are not both listed, the two
// rows scanned a word at a time (RowChanges).
//
// ListCursor's colour is the parity of the entries taken less one, which in
// a list that starts at a 4-byte boundary is bit 1 of the cursor's address,
// flipped: the row loop keeps no colour of its own.
struct ListCursor {
  const uint16_t* at;
  VORN_ALWAYS_INLINE int32_t next() { return *at++; }
  VORN_ALWAYS_INLINE int32_t colour() const {
    return static_cast<int32_t>(((reinterpret_cast<uintptr_t>(at) >> 1) & 1) ^
                                1);
  }
};

// after(a, c) over the reference row's list through one cursor, at the
// first change right of the search point: the colour a change turns to is
// the parity of its index (the first turns to 1), which in a list that
// starts at a 4-byte boundary is bit 1 of its address. One register
// instead of three changes, their parity and a cursor: the row loop has
// more values than registers.
//
// The cursor moves past the changes at or left of the search point, most
// often none, one or two: the first three are counted without a branch
// (the list rises, so the count is how many to pass), and only a count of
// three walks on. A loop over them ends at a place the branch predictor
// cannot know: a simulated one missed it in a third of the modes.
// The three loads stay within the list: the cursor never passes the first
// of the three copies of the width at its end.
struct ListedReference {
  const uint16_t* at;
  VORN_ALWAYS_INLINE RefPair after(int32_t a, int32_t c) {
    const uint32_t n = (at[0] <= a ? 1u : 0u) + (at[1] <= a ? 1u : 0u) +
                       (at[2] <= a ? 1u : 0u);
    at += n;
    if (n == 3) [[unlikely]] {
      while (*at <= a) ++at;
    }
    const uintptr_t odd = reinterpret_cast<uintptr_t>(at) >> 1;
    const uintptr_t skip = (odd ^ static_cast<uintptr_t>(c)) & 1;
    return RefPair{at[skip], at[skip + 1]};
  }
};
using ListedChanges = TwoRowChanges<ListCursor, ListedReference>;
using WordScanChanges = TwoRowChanges<RowChanges, ReferenceWindow<RowChanges>>;

// codeModes over the fast path's encoder `e` and a change source; the
// previous modes are put back, the encoder's registers are the caller's.
template <class Encoder, class Changes>
[[nodiscard]] VORN_ALWAYS_INLINE int32_t codeRowWith(Encoder& e,
                                                     CoderState* coder,
                                                     EncoderModeModel* modes,
                                                     FastModel* runs,
                                                     Changes& changes) {
  FastSink<Encoder> sink{e, modes, runs, coder->prevMode1, coder->prevMode2};
  const int32_t status = codeModes(sink, changes, coder->width);
  if (status != VORN_OK) return status;
  e = sink.e;
  coder->prevMode1 = sink.prev1;
  coder->prevMode2 = sink.prev2;
  return VORN_OK;
}

// How a row's changes are listed (change_list.h): by listChanges, inlined
// in the row function, or on the kAvx512 path by listChangesAvx512, out of
// line, so that the row loop itself is the BMI build's.
struct ScalarListing {
  static VORN_ALWAYS_INLINE uint32_t list(const uint8_t* row, uint32_t bytes,
                                          uint32_t width, uint16_t* out,
                                          uint32_t most) {
    return listChanges(row, bytes, width, out, most);
  }
};
#if VORN_HAVE_AVX512_PATH
struct Avx512Listing {
  static VORN_ALWAYS_INLINE uint32_t list(const uint8_t* row, uint32_t bytes,
                                          uint32_t width, uint16_t* out,
                                          uint32_t most) {
    return listChangesAvx512(row, bytes, width, out, most);
  }
};
#endif

// Lists a row's changes into one of the lists; false when the row has
// more than it holds, or is too wide for its entries.
template <class Listing>
VORN_ALWAYS_INLINE bool listFits(const uint8_t* row, uint32_t bytes,
                                 uint32_t width, ChangeLists::List& list) {
  constexpr uint32_t kMost =
      std::extent_v<ChangeLists::List> - kChangeListSlack;
  return width <= kWidestListedRow &&
         Listing::list(row, bytes, width, list, kMost) <= kMost;
}

// The row's changes listed for it and the next row, its reference row's
// too when the list the row before left does not hold them; then codeModes
// over the lists when both fit, else over the two rows scanned. A row the
// same as its reference row (a quarter of the rows of fax pages, two
// thirds of those of documents) has the reference list for its own, and
// nothing is listed.
template <class Listing, class Encoder>
[[nodiscard]] VORN_ALWAYS_INLINE int32_t
codeRowWith(Encoder& e, CoderState* coder, EncoderModeModel* modes,
            FastModel* runs, ChangeLists* lists, const uint8_t* row) {
  const uint32_t width = static_cast<uint32_t>(coder->width);
  const uint32_t bytes = static_cast<uint32_t>(coder->bytesPerRow);
  const uint16_t* refList = lists->list[lists->reference];
  ChangeLists::List& other = lists->list[lists->reference ^ 1];
  const bool same =
      lists->valid && std::memcmp(row, coder->referenceRow, bytes) == 0;
  const uint16_t* rowList = same ? refList : other;
  const bool rowFits = same || listFits<Listing>(row, bytes, width, other);
  if (!lists->valid && rowFits) {
    lists->valid = listFits<Listing>(coder->referenceRow, bytes, width,
                                     lists->list[lists->reference]);
  }
  int32_t status;
  if (rowFits && lists->valid) [[likely]] {
    ListedChanges changes(ListCursor{rowList}, ListedReference{refList});
    status = codeRowWith(e, coder, modes, runs, changes);
  } else {
    WordScanChanges changes(
        RowChanges::of(row, coder->bytesPerRow, coder->width),
        ReferenceWindow<RowChanges>(RowChanges::of(
            coder->referenceRow, coder->bytesPerRow, coder->width)));
    status = codeRowWith(e, coder, modes, runs, changes);
  }
  if (status != VORN_OK) return status;
  if (rowFits && !same) lists->reference ^= 1;
  lists->valid = rowFits;
  return VORN_OK;
}

// A row that starts with more pending bits than the staging area takes,
// over the FastEncoder and its count of them.
template <class Listing>
[[nodiscard]] __attribute__((flatten, noinline)) int32_t encodeRowCounting(
    CoderState* coder, EncoderModeModel* modes, FastModel* runs,
    ChangeLists* lists, const uint8_t* row) {
  FastEncoder e = FastEncoder::from(coder);
  const int32_t status =
      codeRowWith<Listing>(e, coder, modes, runs, lists, row);
  if (status != VORN_OK) return status;
  e.storeInto(coder);
  std::memcpy(coder->referenceRow, row,
              static_cast<size_t>(coder->bytesPerRow));
  return VORN_OK;
}

// encodeRow over the CarryEncoder and the staging area; the body of every
// build.
template <class Listing>
[[nodiscard]] VORN_ALWAYS_INLINE int32_t
encodeRowWith(CoderState* coder, EncoderModeModel* modes, FastModel* runs,
              ChangeLists* lists, ByteStage* stage, const uint8_t* row) {
  if (static_cast<uint32_t>(coder->pendingBits) > kMostStagedPending)
      [[unlikely]] {
    return encodeRowCounting<Listing>(coder, modes, runs, lists, row);
  }
  ByteOutputCold cold{coder, 0, 0xFF, VORN_OK};
  const StagedStart start = stageFromRecord(&cold, stage->area());
  CarryEncoder e{start.window, kCodeSpace - coder->high, start.out};
  int32_t status = codeRowWith<Listing>(e, coder, modes, runs, lists, row);
  if (status != VORN_OK) return status;
  status = storeStagedRecord(&cold, e.out.stage, e.out.pos, e.out.heldBits(),
                             e.out.held, e.window, e.fromTop);
  if (status != VORN_OK) return status;
  std::memcpy(coder->referenceRow, row,
              static_cast<size_t>(coder->bytesPerRow));
  return VORN_OK;
}

[[nodiscard]] __attribute__((flatten)) int32_t encodeRowPortable(
    CoderState* coder, EncoderModeModel* modes, FastModel* runs,
    ChangeLists* lists, ByteStage* stage, const uint8_t* row) {
  return encodeRowWith<ScalarListing>(coder, modes, runs, lists, stage, row);
}

#if VORN_HAVE_BMI_PATH
[[nodiscard]] __attribute__((flatten)) VORN_BMI_TARGET int32_t
encodeRowBmi(CoderState* coder, EncoderModeModel* modes, FastModel* runs,
             ChangeLists* lists, ByteStage* stage, const uint8_t* row) {
  return encodeRowWith<ScalarListing>(coder, modes, runs, lists, stage, row);
}
#endif

#if VORN_HAVE_AVX512_PATH
// The BMI build's row loop, its changes listed with AVX-512.
[[nodiscard]] __attribute__((flatten)) VORN_BMI_TARGET int32_t
encodeRowAvx512(CoderState* coder, EncoderModeModel* modes, FastModel* runs,
                ChangeLists* lists, ByteStage* stage, const uint8_t* row) {
  return encodeRowWith<Avx512Listing>(coder, modes, runs, lists, stage, row);
}
#endif

}  // namespace

FastLineEncoder::FastLineEncoder(CoderState* coder, CpuPath path)
    : coder_(coder), path_(path) {
  loadHeldModelsSharingReciprocals(models_, *coder);
  changes_.reference = 0;
  changes_.valid = false;  // the first row lists its (blank) reference row
}

int32_t FastLineEncoder::encodeRow(const uint8_t* row) {
#if VORN_HAVE_AVX512_PATH
  if (path_ == CpuPath::kAvx512) {
    return encodeRowAvx512(coder_, models_.modes, models_.runs, &changes_,
                           &stage_, row);
  }
#endif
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
