// line_encoder.h - codes one row against the row above it.
//
// A row is described by its changing elements with the pass, vertical and
// horizontal modes of two-dimensional facsimile coding. Each mode becomes a
// ModeSymbol; each run length of a horizontal mode becomes a few run-length
// symbols. The row ends when the coding position reaches the width: there is
// no end-of-line symbol.
//
// The mode logic is written once, as templates over where the changing
// elements come from and where the symbols go:
//
//   codeModes(sink, changes, width)  the modes of one row; changes gives
//                                    the changing elements (below), sink
//                                    takes sink.mode(m) and
//                                    sink.run(value, n), each returning a
//                                    status (VORN_OK = go on);
//   encodeRowTo(sink, coder, row)    codeModes over plain scans of the
//                                    two rows (ScanChanges), then the row
//                                    becomes the reference row;
//   emitRunLength(emit, n)           emit(symbol), returning a status.
//
// encodeRow and encodeRunLength instantiate them with the arithmetic
// encoder, the fast path (fast_line_encoder.h) with its own encoder and
// the changes it keeps from row to row; tests instantiate them with
// recorders to see the symbols.
#pragma once

#include <cstdint>
#include <cstring>

#include "bilevel/scan.h"
#include "coder/always_inline.h"
#include "coder/coder_state.h"
#include "coder/frequency_model.h"

namespace vorn {

// ModeSymbol: 0 horizontal, 1..7 vertical with a1 = b1 + 4 - symbol, 8 pass.
inline constexpr int32_t kModeHorizontal = 0;
inline constexpr int32_t kModeVerticalZero = 4;
inline constexpr int32_t kModePass = 8;

// Run-length symbols: 0..63 terminating (worth themselves), 64..103 make-up
// (worth 64 * (symbol - 63)).
inline constexpr int32_t kFirstMakeUpSymbol = 64;
inline constexpr int32_t kLongestMakeUpSymbol = 103;  // worth 2560

// Codes the row at `row` (at least bytesPerRow bytes) against
// coder->referenceRow over coder->width pixels and, once the row's last mode
// has been coded, copies bytesPerRow bytes of it into the reference row.
// Returns VORN_OK, or the first failure status the encoder returned (the
// reference row is then left as it was).
[[nodiscard]] int32_t encodeRow(CoderState* coder, const uint8_t* row);

// Codes run length n (0 or more) with `model`: zero or more symbols 103, at
// most one other make-up symbol, one terminating symbol. Returns VORN_OK or
// the first failure status from encodeSymbol, at which it stops.
[[nodiscard]] int32_t encodeRunLength(CoderState* coder, FrequencyModel* model,
                                      int32_t n);

// --- the mode logic ----------------------------------------------------------

template <class Emit>
[[nodiscard]] int32_t emitRunLength(Emit&& emit, int32_t n) {
  int32_t status;
  while (n >= 2624) {  // leaves at least 64, so a make-up symbol follows
    if ((status = emit(kLongestMakeUpSymbol)) != VORN_OK) return status;
    n -= 2560;
  }
  if (n >= 64) {
    if ((status = emit(63 + n / 64)) != VORN_OK) return status;
    n %= 64;
  }
  return emit(n);
}

// The changing elements b1 and b2 of the reference row for a coding
// position (RefPair below).
struct RefPair {
  int32_t b1;
  int32_t b2;
};

// A change source for codeModes gives
//
//   rowNext()            the coding row's changing elements, left to right,
//                        one a call, then the width at every call;
//   colour()             once rowNext has been called, the colour left of
//                        the last change it gave: the parity of the calls
//                        so far less one, which a source may know from
//                        where it stands, with no count of its own;
//   refAfter(after, c)   b1, the first changing element of the reference
//                        row right of `after` that changes to 1 - c, and
//                        b2, the one after it (the width when there is
//                        none). `after` never decreases from call to call,
//                        so a source walks each list once.
//
// A changing element is a pixel whose value differs from its left
// neighbour's, the pixel left of position 0 counting as 0: the first one of
// a row changes to 1, the next to 0, and so on.
//
// The modes. a0 is the coding position and c the colour there; a1 is the
// first change of the row right of a0, b1 and b2 as above for a0 (for the
// row's first mode, the changes right of -1: a change at 0 counts). A pass
// (b2 left of a1) moves a0 to b2 and keeps c; a vertical mode (b1 within
// 3 of a1) moves a0 to a1 and flips c; otherwise a horizontal mode codes
// the runs a0..a1 and a1..a2 and moves a0 to a2, c kept. The row ends once
// a0 reaches the width. A mode takes one change of the row (c flips), two
// or none (c kept), so c is the source's colour() at the top of each mode.
// Each change of the row is taken once, when a0 passes it, and the
// reference changes only move forwards: a row costs time in proportion to
// its changes and width, whatever the two rows hold.
template <class Sink, class Changes>
[[nodiscard]] VORN_ALWAYS_INLINE int32_t codeModes(Sink& sink, Changes& changes,
                                                   int32_t w) {
  int32_t a0 = 0;
  int32_t after = -1;  // b1 lies right of this
  int32_t a1 = changes.rowNext();
  for (;;) {
    const int32_t c = changes.colour();
    const RefPair b = changes.refAfter(after, c);
    int32_t status;
    if (b.b2 < a1) {  // b2 == a1 is not a pass
      status = sink.mode(kModePass);
      a0 = b.b2;
    } else if (b.b1 - a1 >= -3 && b.b1 - a1 <= 3) {
      status = sink.mode(kModeVerticalZero + b.b1 - a1);
      a0 = a1;
      a1 = changes.rowNext();
    } else {
      const int32_t a2 = changes.rowNext();
      status = sink.mode(kModeHorizontal);
      if (status == VORN_OK) status = sink.run(c, a1 - a0);
      if (status == VORN_OK) status = sink.run(1 - c, a2 - a1);
      a0 = a2;
      a1 = changes.rowNext();
    }
    if (status != VORN_OK) return status;
    if (a0 >= w) return VORN_OK;
    after = a0;
  }
}

// The changing elements of one row by plain scans (findChange), from the
// last one found: each call scans only the run it ends.
struct ScannedChanges {
  const uint8_t* row;
  int32_t width;
  int32_t at = 0;     // the last change found, or 0
  int32_t value = 0;  // the colour from `at` on

  int32_t next() {
    at = findChange(row, at, width, value);
    value ^= 1;
    return at;
  }
  int32_t colour() const { return value ^ 1; }
};

// refAfter over the reference row's changes, taken one at a time from
// `source` (next(), as ScannedChanges). It holds the three changes
// r0 < r1 < r2 at and after the search point, r0Odd telling whether r0
// changes to 0.
template <class Source>
struct ReferenceWindow {
  Source source;
  int32_t r0, r1, r2;
  int32_t r0Odd = 0;

  VORN_ALWAYS_INLINE explicit ReferenceWindow(Source s) : source(s) {
    r0 = source.next();
    r1 = source.next();
    r2 = source.next();
  }
  VORN_ALWAYS_INLINE RefPair after(int32_t a, int32_t c) {
    while (r0 <= a) {
      r0 = r1;
      r1 = r2;
      r2 = source.next();
      r0Odd ^= 1;
    }
    const bool skip = r0Odd != c;
    return RefPair{skip ? r1 : r0, skip ? r2 : r1};
  }
};

// A change source for codeModes from the coding row's changes (next()) and
// the reference row's (after(a, c), as ReferenceWindow).
template <class RowSource, class Reference>
struct TwoRowChanges {
  RowSource row;
  Reference ref;

  VORN_ALWAYS_INLINE TwoRowChanges(RowSource coding, Reference reference)
      : row(coding), ref(reference) {}
  VORN_ALWAYS_INLINE int32_t rowNext() { return row.next(); }
  VORN_ALWAYS_INLINE int32_t colour() const { return row.colour(); }
  VORN_ALWAYS_INLINE RefPair refAfter(int32_t after, int32_t c) {
    return ref.after(after, c);
  }
};

// The change source of the reference coder: the coding row and the
// reference row scanned as they are needed.
using ScanChanges =
    TwoRowChanges<ScannedChanges, ReferenceWindow<ScannedChanges>>;

template <class Sink>
[[nodiscard]] int32_t encodeRowTo(Sink& sink, CoderState* coder,
                                  const uint8_t* row) {
  ScanChanges changes(ScannedChanges{row, coder->width},
                      ReferenceWindow<ScannedChanges>(
                          ScannedChanges{coder->referenceRow, coder->width}));
  const int32_t status = codeModes(sink, changes, coder->width);
  if (status != VORN_OK) return status;
  // Only now does the row become the reference of the next one.
  std::memcpy(coder->referenceRow, row,
              static_cast<size_t>(coder->bytesPerRow));
  return VORN_OK;
}

}  // namespace vorn
