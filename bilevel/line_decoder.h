// line_decoder.h - rebuilds one row as a transition list.
//
// A TransitionList holds a row as the ascending positions at which runs of
// value-1 pixels begin and end:
//
//   entry 0               start marker 0xF0000000 (below every position)
//   odd entries 1, 3, ..  starts: first pixel of a value-1 run
//   even entries 2, 4, .. ends: the position just after that run
//   three entries after   end sentinel 0x40000000 (above every position)
//   the last end
//
// An entry's index parity is its kind, which is how the searches for b1 and
// b2 pick changing elements. The decoder never looks at pixels: b1 and b2
// come from walking the reference list with a cursor that continues from
// where the previous search of the row stopped.
//
// Damaged or hostile coded data decodes into arbitrary symbols. The decoder
// applies them as they come, but refuses a row with kDamagedData
// (VORN_ERR_SHORT_READ) as soon as it would break the list's invariants,
// instead of repairing it:
//
//   - a run length whose sum passes the width while its symbols accumulate
//     (no valid run is longer than the row), or any run outside 0..W;
//   - more than W + 1 modes in one row (every valid mode but a first
//     vertical mode at position 0 moves a0 right, so this also ends any
//     stream that stalls);
//   - a vertical mode whose a1 lies at or left of a0 (a0 >= 0), below 0 or
//     beyond W;
//   - a new pair that would leave fewer than three entries of the list for
//     the end sentinels;
//   - a symbol that is no ModeSymbol, a width outside 0 .. kMaxRowWidth
//     (bilevel/row_width.h), or a list too small for an empty row.
//
// Against a reference list that decodeRow finished (or the empty list), a0
// therefore never moves backwards, every finished list holds non-decreasing
// positions within [0, W] again, and no write or search ever leaves a list. The
// only corrections, as for valid data, are the cut of horizontal runs at W and
// a0 raised from -1 to 0 before a run is recorded.
//
// The mode logic is a template over where the symbols come from:
//
//   decodeRowFrom(source, coder)     source.mode(&m), source.run(value, &n),
//                                    each returning a status (VORN_OK =
//                                    go on);
//   readRunLength(next, limit, &n)   next(&symbol), returning a status.
//
// decodeRow and decodeRunLength instantiate them with the arithmetic
// decoder; tests feed symbols directly. A source may also take each pair
// as it is written (pairAdded, pairExtended: see appendRunOf), which the
// fast path uses to write the host's run lengths during the row instead of
// in a pass over the finished list.
#pragma once

#include <cstdint>

#include "bilevel/line_encoder.h"
#include "bilevel/row_width.h"
#include "coder/always_inline.h"
#include "coder/coder_state.h"
#include "coder/frequency_model.h"

namespace vorn {

inline constexpr int32_t kListStartMarker = static_cast<int32_t>(0xF0000000u);
inline constexpr int32_t kListEndSentinel = 0x40000000;
inline constexpr uint32_t kListEndSentinels = 3;
inline constexpr uint32_t kMinListEntries = 32768;

// Every position of the widest row stays below the end sentinel, and its
// lists fit in the host's 32-bit allocation size (see
// transitionListEntries).
static_assert(kMaxRowWidth < kListEndSentinel);
static_assert((uint64_t{kMaxRowWidth} + 1) / 2 * 2 + 1 + kListEndSentinels <=
              UINT32_MAX / 4);

// The status of a row that damaged coded data would take outside what a
// list can represent; the host knows it as "data ended early or damaged".
inline constexpr int32_t kDamagedData = VORN_ERR_SHORT_READ;

// Entries each transition list needs for rows of `width` pixels:
// max(32768, 2 * ceil(width / 2) + 4). A row has at most ceil(W / 2) pairs,
// the empty pair (W, W) included, plus the start marker and three
// sentinels; sizing from the width lets rows wider than 32764 pixels with a
// change at every pixel decode. The load driver allocates 4 * this many
// bytes per list and sets coder->listCapacity to it; that product stays
// within 32 bits up to kMaxRowWidth, the widest row decodeRow takes.
uint32_t transitionListEntries(int32_t width);

// The entries a row of `width` pixels can fill: 2 * ceil(width / 2) + 4,
// without the minimum above. A driver whose allocations nobody watches may
// size its lists so; decoding stops with kDamagedData at the same rows,
// since no row can be decoded that fills more (positions only grow and
// never pass the width).
uint32_t neededListEntries(int32_t width);

// Decodes one row into coder->currentList against coder->referenceList (both
// of coder->listCapacity entries) over coder->width pixels. Returns VORN_OK
// with the list closed by its three sentinels, the decoder's failure status,
// or kDamagedData (see above); on failure the list is unterminated.
[[nodiscard]] int32_t decodeRow(CoderState* coder);

// Reads one run length with `model` into *length: make-up symbols in any
// number and order, then one terminating symbol. Returns VORN_OK, the
// decoder's failure status (nothing stored), or kDamagedData as soon as the
// sum passes coder->width, so the sum never wraps.
[[nodiscard]] int32_t decodeRunLength(CoderState* coder, FrequencyModel* model,
                                      int32_t* length);

// Records the value-1 run [start, start + length) at the write cursor of
// `list` (capacity entries). A run that begins where the last pair ends
// extends that pair; otherwise a new pair is written and the cursor moves on
// by two. Returns VORN_OK, or kDamagedData (nothing written) when a new pair
// would leave fewer than three entries for the end sentinels.
[[nodiscard]] inline int32_t appendRun(int32_t* list, uint32_t capacity,
                                       uint32_t* cursor, int32_t start,
                                       int32_t length) {
  const uint32_t at = *cursor;
  if (list[at - 1] == start) {  // never the start marker: start >= 0
    list[at - 1] += length;
    return VORN_OK;
  }
  // The cursor always leaves room for the sentinels, so capacity >= at + 3.
  if (capacity - at < 2 + kListEndSentinels) return kDamagedData;
  list[at] = start;
  list[at + 1] = start + length;
  *cursor = at + 2;
  return VORN_OK;
}

// appendRun, and then, if the source takes them, the news of it:
// source.pairAdded(at, last, start, length) for a new pair at list index at
// (last being the entry before it, the start marker for the first pair), or
// source.pairExtended(at, start, length) when the pair that ends at at - 1
// grew by [start, start + length), start being its old end.
template <class Source>
[[nodiscard]] VORN_ALWAYS_INLINE int32_t
appendRunOf(Source& source, int32_t* list, uint32_t capacity, uint32_t* cursor,
            int32_t start, int32_t length) {
  if constexpr (requires { source.pairAdded(1u, 0, 0, 0); }) {
    const uint32_t at = *cursor;
    const int32_t last = list[at - 1];
    const int32_t status = appendRun(list, capacity, cursor, start, length);
    if (status == VORN_OK) {
      if (*cursor == at) {
        source.pairExtended(at, start, length);
      } else {
        source.pairAdded(at, last, start, length);
      }
    }
    return status;
  } else {
    return appendRun(list, capacity, cursor, start, length);
  }
}

// The index of the first entry of ref greater than a0, searched from q, then
// moved on by one if its kind is not the wanted one. The start marker stops
// the backward walk and the end sentinels the forward walk.
//
// A list is never decreasing (every run starts at or after the end of the
// one before it), so the answer is the same from any q; from the last
// search's entry it is nearly always q or q + 1 (on the fax pages 24 % and
// 75 % of searches). That one step is taken without a branch on the data,
// as is the parity step, and only the rest walks: a branch there missed
// about one search in four. One step before the walk measured best
// (bench/README).
// The step reads ref[q] only where ref[q - 1] <= a0, which no sentinel is.
inline uint32_t findWanted(const int32_t* ref, uint32_t q, int32_t a0,
                           int32_t wanted) {
  q += ref[q] <= a0 ? 1u : 0u;
  if (ref[q] <= a0 || ref[q - 1] > a0) [[unlikely]] {
    if (ref[q] > a0) {
      while (ref[q - 1] > a0) --q;
    } else {
      do {
        ++q;
      } while (ref[q] <= a0);
    }
  }
  return q + ((q ^ static_cast<uint32_t>(wanted)) & 1);
}

// b1: the first changing element of the finished list `ref` right of a0 of
// the wanted kind (1: a start, 0: an end), capped at width. The search
// starts at *cursor, walks back or forward to the first entry greater than
// a0, steps once more if its parity is not the wanted one, and leaves
// *cursor there. Requires a0 < kListEndSentinel.
inline int32_t findB1(const int32_t* ref, uint32_t* cursor, int32_t a0,
                      int32_t width, int32_t wanted) {
  const uint32_t q = findWanted(ref, *cursor, a0, wanted);
  *cursor = q;
  return ref[q] < width ? ref[q] : width;
}

// b2: as findB1, then one entry further (the changing element after b1).
inline int32_t findB2(const int32_t* ref, uint32_t* cursor, int32_t a0,
                      int32_t width, int32_t wanted) {
  const uint32_t q = findWanted(ref, *cursor, a0, wanted) + 1;
  *cursor = q;
  return ref[q] < width ? ref[q] : width;
}

// --- the mode logic ----------------------------------------------------------

template <class Next>
[[nodiscard]] VORN_ALWAYS_INLINE int32_t readRunLength(Next&& next,
                                                       int32_t limit,
                                                       int32_t* length) {
  int32_t sum = 0;  // never above limit, so limit - sum cannot overflow
  for (;;) {
    int32_t symbol;
    const int32_t status = next(&symbol);
    if (status != VORN_OK) return status;
    const bool terminating = symbol < kFirstMakeUpSymbol;
    const int32_t worth = terminating ? symbol : 64 * (symbol - 63);
    if (worth > limit - sum) return kDamagedData;
    sum += worth;
    if (terminating) {
      *length = sum;
      return VORN_OK;
    }
  }
}

// *written, when asked for, is the list's entries before the end sentinels
// (the start marker included). Always inlined: the fast path's decoder
// stays in registers only when this loop is compiled into the fast row
// function itself, and GCC's flatten alone does not inline it for a source
// that takes pairs.
template <class Source>
[[nodiscard]] VORN_ALWAYS_INLINE int32_t
decodeRowFrom(Source& source, CoderState* coder, uint32_t* written = nullptr) {
  const int32_t w = coder->width;
  const int32_t* ref = coder->referenceList;
  int32_t* cur = coder->currentList;
  const uint32_t capacity = coder->listCapacity;
  // Every position must stay below the end sentinel for the searches to
  // stop on it, and a0 + r below 2^31 (both are at most the width).
  if (w < 0 || w > kMaxRowWidth || capacity < 1 + kListEndSentinels) {
    return kDamagedData;
  }

  cur[0] = kListStartMarker;
  uint32_t write = 1;
  uint32_t search = 1;
  int32_t a0 = -1;  // left of pixel 0
  int32_t c = 0;
  int32_t modesLeft = w + 1;
  int32_t status;
  // The value-1 run from a0 to `end`, which a vertical or pass mode from
  // colour 1 ends; a0 starts at pixel 0 in the row's first mode.
  auto appendFromA0 = [&](int32_t end) __attribute__((always_inline)) {
    if (a0 < 0) a0 = 0;
    return appendRunOf(source, cur, capacity, &write, a0, end - a0);
  };
  do {
    if (modesLeft-- == 0) return kDamagedData;
    int32_t m;
    if ((status = source.mode(&m)) != VORN_OK) return status;

    // Vertical modes first: nearly nine modes in ten are vertical, and
    // with the hint the compiler makes them the straight path.
    if (m > kModeHorizontal && m < kModePass) [[likely]] {
      const int32_t a1 =
          findB1(ref, &search, a0, w, 1 - c) + kModeVerticalZero - m;
      if (a1 < 0 || a1 > w || (a0 >= 0 && a1 <= a0)) return kDamagedData;
      if (c == 1 && (status = appendFromA0(a1)) != VORN_OK) return status;
      a0 = a1;
      c = 1 - c;
    } else if (m == kModeHorizontal) {
      int32_t r;
      int32_t s;
      if ((status = source.run(c, &r)) != VORN_OK) return status;
      if ((status = source.run(1 - c, &s)) != VORN_OK) return status;
      if (r < 0 || r > w || s < 0 || s > w) return kDamagedData;
      if (a0 < 0) a0 = 0;
      if (a0 + r > w) r = w - a0;
      if (c == 1 && (status = appendRunOf(source, cur, capacity, &write, a0,
                                          r)) != VORN_OK) {
        return status;
      }
      a0 += r;
      if (a0 + s > w) s = w - a0;
      if (c == 0 && (status = appendRunOf(source, cur, capacity, &write, a0,
                                          s)) != VORN_OK) {
        return status;
      }
      a0 += s;
    } else if (m == kModePass) {
      const int32_t b2 = findB2(ref, &search, a0, w, 1 - c);
      if (c == 1 && (status = appendFromA0(b2)) != VORN_OK) return status;
      a0 = b2;
    } else {
      return kDamagedData;
    }
  } while (a0 < w);

  cur[write] = kListEndSentinel;
  cur[write + 1] = kListEndSentinel;
  cur[write + 2] = kListEndSentinel;
  if (written != nullptr) *written = write;
  return VORN_OK;
}

}  // namespace vorn
