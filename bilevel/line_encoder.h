// line_encoder.h - codes one row against the row above it.
//
// A row is described by its changing elements with the pass, vertical and
// horizontal modes of two-dimensional facsimile coding. Each mode becomes a
// ModeSymbol; each run length of a horizontal mode becomes a few run-length
// symbols. The row ends when the coding position reaches the width: there is
// no end-of-line symbol.
//
// The mode logic is written once, as templates over where the symbols go:
//
//   encodeRowTo(sink, coder, row)    sink.mode(m) and sink.run(value, n),
//                                    each returning a status (VORN_OK =
//                                    go on);
//   emitRunLength(emit, n)           emit(symbol), returning a status.
//
// encodeRow and encodeRunLength instantiate them with the arithmetic
// encoder; tests instantiate them with recorders to see the symbols.
#pragma once

#include <cstdint>
#include <cstring>

#include "bilevel/scan.h"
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

template <class Sink>
[[nodiscard]] int32_t encodeRowTo(Sink& sink, CoderState* coder,
                                  const uint8_t* row) {
  uint8_t* ref = coder->referenceRow;
  const int32_t w = coder->width;

  // First mode: the pixel left of position 0 counts as 0 in both rows, so a
  // value-1 pixel at 0 is a changing element (a1 or b1 may be 0).
  //
  // Every scan stops where its answer can no longer change the mode, so a
  // row costs time in proportion to its width, whatever the two rows hold:
  // b1 matters only up to a1 + 3 (beyond, the mode is horizontal), b2 only
  // left of a1 (a pass), and a pass leaves a1 where it was. Scanning each
  // time to the end of the row would cost width x modes on a busy row
  // under a blank one, or the other way round.
  int32_t a0 = 0;
  int32_t c = 0;
  int32_t a1 = findChange(row, 0, w, 0);
  int32_t b1 = findChange(ref, 0, a1 < w - 4 ? a1 + 4 : w, 0);
  for (;;) {
    const int32_t b2 = b1 < a1 ? findChange(ref, b1, a1, 1 - c) : a1;
    const bool pass = b2 < a1;  // b2 == a1 is not a pass
    int32_t status;
    if (pass) {
      status = sink.mode(kModePass);
      a0 = b2;
    } else if (b1 - a1 >= -3 && b1 - a1 <= 3) {
      status = sink.mode(kModeVerticalZero + b1 - a1);
      a0 = a1;
    } else {
      const int32_t a2 = a1 >= w ? w : findChange(row, a1, w, 1 - c);
      status = sink.mode(kModeHorizontal);
      if (status == VORN_OK) status = sink.run(c, a1 - a0);
      if (status == VORN_OK) status = sink.run(1 - c, a2 - a1);
      a0 = a2;
    }
    if (status != VORN_OK) return status;
    if (a0 >= w) break;

    // Next mode. c is the value of pixel a0: a pass keeps it, a vertical mode
    // flips it, a horizontal mode restores it. b1 is the first reference
    // pixel right of a0 of value 1 - c whose left neighbour has value c, so
    // it is never a0 itself; a b1 past a1 + 3 is left at a1 + 4.
    c = pixelAt(row, a0);
    if (!pass) a1 = findChange(row, a0, w, c);
    const int32_t limit = a1 < w - 4 ? a1 + 4 : w;
    b1 = findChange(ref, findChange(ref, a0, limit, 1 - c), limit, c);
  }

  // Only now does the row become the reference of the next one.
  std::memcpy(ref, row, static_cast<size_t>(coder->bytesPerRow));
  return VORN_OK;
}

}  // namespace vorn
