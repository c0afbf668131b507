// byte_output.h - the fast encoder's output in whole bytes, with the carry
// propagated back through the bytes already made.
//
// Carry form. The bit-at-a-time encoder defers a straddle of the middle as
// a pending bit. Here the interval's low end is kept as the window
// W = low + 0x10000 while bits are pending (low < 0x10000 between symbols,
// so bit 16 of W says whether any are), and every doubling shifts W's top
// bit out as it is: a straddle puts out 0 with no pending bits and 1 with
// some, so the k pending bits stand in the output as 0 followed by k - 1
// 1s. When the pending bits resolve to 1 (low reaches 0x10000), W reaches
// 0x20000 and its carry turns that 0 1..1 into 1 0..0, as the reference
// puts them out; when they resolve to 0, the bits written are the
// reference's. So k is 1 + the trailing 1s of the output whenever bit 16
// of W is set, and 0 otherwise.
//
// Staging. The bytes go into a staging area of the row encoder, not into
// the record's buffer: the reference keeps no pending byte, only the count
// (its buffer and bitByte hold settled bits alone), and writes a full
// buffer when its next settled byte needs room; both must stay so. After each
// row (and when the staging area fills) the settled bytes are appended to the
// record's buffer under the same rule (bit_io.h), the pending bits are taken
// out of the output again, and the record holds what the reference leaves in
// it: pendingBits, bitByte, bitMask, bufferPos. A carry never reaches past the
// staging area's start: it stops at the 0 that stands for the first pending
// bit, and that bit is always staged (a row starts by staging its pending bits
// again, and the staging area keeps the byte that holds it).
//
// A long run of pending bits is a run of 0xFF bytes with no bound; when
// the bytes after the first pending bit's would fill half of the staging
// area, they are kept as a count (`run`) between stage[0] and stage[1].
//
// The last staged byte. The output keeps a copy of the last staged byte
// above the bits it holds, and stores it again with them: a carry then
// runs into it with the same addition that appends the symbol's bits, and
// only a carry through it (it was 0xFF, a pending run of 8 bits and more)
// takes a branch. A branch on every carry would wait for the symbol's
// bits, and be missed at every carry (bench/README). Before the first
// staged byte the copy is 0 and is stored into a byte of scratch in front
// of the staging area; no carry reaches it there, as above.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "coder/always_inline.h"
#include "coder/coder_state.h"

namespace vorn {

// The staging area fills at kStageBytes; the 4-byte store may write up to
// 4 bytes past its end, and one byte before its start.
inline constexpr uint32_t kStageBytes = 4096;
inline constexpr uint32_t kStageSlack = 8;
// The most pending bits a row starts with on the whole-byte path: they are
// staged first and must leave half of the staging area free. A record with
// more codes its next row through FastEncoder (fast_encoder.h).
inline constexpr uint32_t kMostStagedPending = 8 * (kStageBytes / 2);

struct ByteStage {
  uint8_t bytes[1 + kStageBytes + kStageSlack];
  // The staging area, after the byte in front of it.
  uint8_t* area() { return bytes + 1; }
};

// What the output keeps out of the row loop's registers.
struct ByteOutputCold {
  CoderState* coder;
  uint32_t run;     // bytes of value runByte between stage[0] and stage[1]
  uint8_t runByte;  // 0xFF while pending, 0x00 after a carry through them
  int32_t status;   // of the last drain
};

// The output's registers, in the row loop's local variables: `acc` holds
// the `held` (0..7) bits not yet staged below a copy of the last staged
// byte (0 while none is), below a carry bit; `pos` bytes are staged.
struct ByteOutput {
  uint8_t* stage;
  uint32_t pos;
  uint32_t acc;
  uint32_t held;
  ByteOutputCold* cold;

  // Appends the d (0..16) bits of `out` below its bit d, the carry, which
  // is added to the output made so far. Returns false when the staging
  // area must be drained (drain()).
  [[nodiscard]] VORN_ALWAYS_INLINE bool put(uint32_t out, uint32_t d) {
    acc = (acc << d) + out;
    held += d;
    if ((acc >> held) > 0xFF) [[unlikely]]
      carryIntoStage();
    // The last staged byte and the held bits at the top of a word, stored
    // whole from the last staged byte's place: the bytes after the
    // complete ones are scratch, overwritten later. held <= 23 here.
    uint32_t top = acc << (24 - held);
    if constexpr (std::endian::native == std::endian::little) {
      top = __builtin_bswap32(top);
    }
    std::memcpy(stage + pos - 1, &top, sizeof top);
    pos += held >> 3;
    held &= 7;
    acc &= (uint32_t{1} << (held + 8)) - 1;
    return pos < kStageBytes;
  }

  // The held bits alone, without the last staged byte above them.
  [[nodiscard]] uint32_t heldBits() const {
    return acc & ((uint32_t{1} << held) - 1);
  }

  // The copy of the last staged byte made again from the stage, after the
  // staged bytes changed (drainStage).
  void recopyLastByte() {
    acc = heldBits() | (pos != 0 ? uint32_t{stage[pos - 1]} << held : 0);
  }

  // Adds a carry through the last staged byte (its copy is 0 now) to the
  // staged bytes before it: the 0xFF bytes at their end turn to 0 and the
  // byte before them gains 1. That byte holds the first pending bit's 0,
  // so it is staged; with a run it may be stage[0], and the run's bytes
  // turn to 0 with the others. The carry's bit in acc is shifted out of
  // the stored word, and masked off after it.
  VORN_ALWAYS_INLINE void carryIntoStage() {
    uint8_t* p = stage + pos - 1;
    while (*--p == 0xFF) *p = 0;
    *p = static_cast<uint8_t>(*p + 1);
    if (p == stage && cold->run != 0) [[unlikely]]
      cold->runByte = 0;
  }
};

// The output over `stage` and the window W at a row's start, staged from
// the record: the settled bits of bitByte, and its pendingBits (at most
// kMostStagedPending) as 0 1..1.
struct StagedStart {
  ByteOutput out;
  uint32_t window;
};
[[nodiscard]] StagedStart stageFromRecord(ByteOutputCold* cold, uint8_t* stage);

// Appends the settled staged bytes to the record's buffer and keeps the
// rest staged, from stage[0]; `pending` is bit 16 of W. Returns the new
// pos; cold->status is VORN_OK or the failed write's status.
[[nodiscard]] uint32_t drainStage(ByteOutputCold* cold, uint8_t* stage,
                                  uint32_t pos, uint32_t acc, uint32_t held,
                                  bool pending);

// At a row's end: appends every settled bit to the record (its buffer, and
// bitByte and bitMask for the last byte's), and sets pendingBits, low and
// high as the reference leaves them. VORN_OK or a failed write's status.
[[nodiscard]] int32_t storeStagedRecord(ByteOutputCold* cold,
                                        const uint8_t* stage, uint32_t pos,
                                        uint32_t acc, uint32_t held,
                                        uint32_t window, uint32_t fromTop);

}  // namespace vorn
