// change_list.h - the changing elements of a packed row, listed in one pass.
//
// The same changes as RowChanges (row_changes.h) hands out one at a time,
// found the same way (a word at a time, highest bit first), written into
// an array before the row is coded: the row loop then reads the next
// change with one load instead of carrying a scanner's state. A list ends
// with three copies of the width, as many as the row coder reads past the
// last change (line_encoder.h: a vertical mode to the width reads one
// more, a horizontal mode to it two).
//
// A list holds 16-bit entries: rows up to 65535 pixels wide are listed. The
// count is checked once a word: a word adds at most one change a pixel, so the
// list needs room for `most` changes and one word's more, and the three copies
// of the width.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "bilevel/row_changes.h"
#include "coder/always_inline.h"

namespace vorn {

inline constexpr uint32_t kChangeListSlack = 8 * kScanWordBytes + 3;

// Appends the changes in `changes` (its highest bit is pixel `first`) to
// out[n...], left to right; returns the new count. They are written four
// at a time with no branch on each change, and only a word of more than
// four changes goes round again: a loop that ends with the word's last
// change ends where the branch predictor cannot know. The entries past
// the word's count are scratch, written up to three places past it (a
// place the next entries or the list's end overwrite). Past the word's
// last change, `changes | 1` keeps the count's argument non-zero.
VORN_ALWAYS_INLINE uint32_t listWordChanges(ScanWord changes, uint32_t first,
                                            uint16_t* out, uint32_t n) {
  constexpr ScanWord kTop = ScanWord{1} << (8 * kScanWordBytes - 1);
  const uint32_t count = static_cast<uint32_t>(std::popcount(changes));
  uint16_t* at = out + n;
  for (uint32_t left = count;; left -= 4) {
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
      const uint32_t skip =
          static_cast<uint32_t>(std::countl_zero(changes | 1));
      at[j] = static_cast<uint16_t>(first + skip);
      changes ^= kTop >> skip;
    }
    if (left <= 4) break;
    at += 4;
  }
  return n + count;
}

// The end of a listing whose words before byte `byte` (the row's whole
// words) left n entries: the changes of the row's last, partial word, if
// it has one, after a word whose last pixel is bit 0 of `previous`, then
// the three copies of the width. Returns the count, or a count above
// `most` with the list unfinished.
VORN_ALWAYS_INLINE uint32_t finishListing(const uint8_t* row, uint32_t rowBytes,
                                          uint32_t width, uint32_t byte,
                                          ScanWord previous, uint16_t* out,
                                          uint32_t n, uint32_t most) {
  if (byte * 8 < width) {
    n = listWordChanges(lastWordChanges(row, rowBytes, byte, width, previous),
                        byte * 8, out, n);
    if (n > most) return n;
  }
  out[n] = static_cast<uint16_t>(width);
  out[n + 1] = static_cast<uint16_t>(width);
  out[n + 2] = static_cast<uint16_t>(width);
  return n;
}

// Lists the changing elements of the row at `row` (rowBytes bytes, of
// which `width` pixels count) into `out`, which has room for
// most + kChangeListSlack entries, and closes the list with three copies
// of the width. Returns the count of changes; once it exceeds `most` the
// listing stops and returns a count above `most`, the list unfinished.
// Bytes are read up to rowBytes and never beyond. width <= 0xFFFF.
inline uint32_t listChanges(const uint8_t* row, uint32_t rowBytes,
                            uint32_t width, uint16_t* out, uint32_t most) {
  const uint32_t wholeBytes = wholeWordBytes(width);
  ScanWord previous = 0;
  uint32_t n = 0;
  uint32_t byte = 0;
  for (; byte < wholeBytes; byte += kScanWordBytes) {
    // A word of 0s after a 0 has no change (most words of a page): it is
    // told from its bytes as they are, and `previous` keeps its last 0.
    ScanWord raw;
    std::memcpy(&raw, row + byte, sizeof raw);
    if ((raw | (previous & 1)) == 0) continue;
    const ScanWord w = loadReadingOrder(row + byte);
    n = listWordChanges(wordChanges(w, previous), byte * 8, out, n);
    previous = w;
    if (n > most) return n;
  }
  return finishListing(row, rowBytes, width, byte, previous, out, n, most);
}

}  // namespace vorn
