// fast_decoder.h - the arithmetic decoder of decoder.cpp with its registers
// in local variables, the renormalisation in one step and without
// branches, the bits taken several at a time and a search without division.
//
// Registers. The decoder keeps low as the encoder does (see
// fast_encoder.h), the width range = high - low instead of high, and,
// instead of the 17-bit window value, the offset value - low. Every case of
// the bit-at-a-time renormalisation subtracts the same amount from value and
// low, so the offset only doubles and takes in the next bit, and every case
// doubles high - low, so after d doublings the width is the narrowed width
// shifted by d: the next symbol's range is one shift after the count, where
// high would take four more steps. (The reference's two sides test the
// halves in another order and so subtract different amounts in the middle
// of a renormalisation, but they double the same number of times and agree
// again at every symbol boundary.) The doublings are counted in few steps
// (doublings.h), the target's multiplication comes first and each model's
// next reciprocal is divided out as soon as its total is read
// (fast_model.h): all of it shortens the chain from one symbol to the next.
//
// Search. The reference finds the lowest position p with
// cumulative[p] <= t, t = ((offset + 1) * total - 1) / range. For integers
// c <= floor(x / r) holds exactly when c * r <= x, so the fast search
// compares cumulative[p] * range with (offset + 1) * total - 1 and needs no
// division (both products stay below 2^32). Since cumulative falls, p - 1
// is the number of positions q < p whose product exceeds the target: for
// positions 1 to 5, where most symbols stand, the five comparisons are
// added up without branches, and only a count of 5 goes on to the three
// comparisons of positions 6 to 8; in a run model a count of 8 goes on to
// one comparison at every eighth position and seven in the block they pick.
// Five comparisons first, then three, is the split that measured fastest
// (bench/README).
//
// Input. The offset and the bits of the stream after it share one 64-bit
// word: the offset in its top 17 bits, below them the next `bitCount` bits
// of the stream (at most 47), then zeros. Doubling the offset and taking in
// the next bits is then one shift, and the pair takes one register in the
// hot loop instead of two. Bits are taken from the record's buffer
// ahead of need, but the host is asked for the next buffer-full only when a
// bit of it is needed and every byte before it is taken, exactly when
// getBit would ask: reads happen at the same symbol, in the same sizes.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "coder/bit_io.h"
#include "coder/code_space.h"
#include "coder/coder_state.h"
#include "coder/doublings.h"
#include "coder/fast_model.h"
#include "coder/mode_model.h"

namespace vorn {

struct FastDecoder {
  static constexpr uint32_t kOffsetShift = 64 - kCodeBits;  // offset's low bit

  uint32_t low;
  uint32_t range;          // high - low
  uint64_t offsetAndBits;  // offset = value - low, then the next bits
  uint32_t bitCount;       // stream bits below the offset
  // The buffer and its positions stay in the record, where only the
  // refill looks at them, so that they take no registers from the hot
  // loop: while a row is decoded, coder->bufferPos is the next byte to
  // take in.
  CoderState* coder;

  // The state of a record after startDecoding (or any later symbol).
  static FastDecoder from(CoderState* coder) {
    // Bits of the current byte not yet taken: those below bitMask.
    const uint32_t left =
        coder->bitMask != 0
            ? static_cast<uint32_t>(std::countr_zero(uint32_t{coder->bitMask}))
            : 0;
    const uint64_t rest = uint64_t{coder->bitByte} & ((1u << left) - 1);
    return FastDecoder{coder->low, coder->high - coder->low,
                       (uint64_t{coder->value - coder->low} << kOffsetShift) |
                           (rest << (kOffsetShift - left)),
                       left, coder};
  }

  uint32_t offset() const {
    return static_cast<uint32_t>(offsetAndBits >> kOffsetShift);
  }

  // Puts the state back into the record, as the reference leaves it at a
  // symbol boundary: the bits taken in and not used are given back to the
  // buffer (they all came from the current buffer-full, see doubleOffset).
  void storeInto() const {
    coder->low = low;
    coder->high = low + range;
    coder->value = low + offset();
    const uint32_t whole = bitCount / 8;
    const uint32_t partial = bitCount % 8;
    coder->bufferPos -= whole;
    if (coder->bufferPos != 0) {
      coder->bitByte = coder->buffer[coder->bufferPos - 1];
    }
    coder->bitMask = static_cast<uint8_t>(1u << partial);
  }

  // Doubles the offset n (0..17) times, taking in the next n bits; no read
  // for n = 0. When too few bits are in, the bytes left in the buffer go
  // in; only when they are all in and still too few is the next buffer-full
  // read, and then the n bits taken include every bit that came before it.
  [[nodiscard]] VORN_ALWAYS_INLINE int32_t doubleOffset(uint32_t n) {
    if (bitCount < n) {
      CoderState* c = coder;
      if (c->bufferFill - c->bufferPos >= 8) {
        // One load of 8 bytes, of which the whole ones that fit are
        // taken; the bits of the next one below them are the stream's, and
        // the next refill puts the same bits there again. Every bit below
        // the count comes from a byte of this buffer-full that is taken
        // before the next read. One load instead of eight takes the
        // byte-at-a-time loop below off the common path.
        uint64_t next;
        std::memcpy(&next, c->buffer + c->bufferPos, sizeof next);
        if constexpr (std::endian::native == std::endian::little) {
          next = __builtin_bswap64(next);
        }
        offsetAndBits |= (next >> kCodeBits) >> bitCount;
        const uint32_t whole = (kOffsetShift - bitCount) / 8;
        c->bufferPos += whole;
        bitCount += 8 * whole;
      }
      for (;;) {
        while (bitCount <= kOffsetShift - 8 && c->bufferPos < c->bufferFill) {
          offsetAndBits |= uint64_t{c->buffer[c->bufferPos++]}
                           << (kOffsetShift - 8 - bitCount);
          bitCount += 8;
        }
        if (bitCount >= n) break;
        const int32_t status = refillBuffer(c);
        if (status != VORN_OK) return status;
      }
    }
    // The offset stays below 2^17 (it is below the doubled interval's
    // width), so no bit leaves at the top.
    offsetAndBits <<= n;
    bitCount -= n;
    return VORN_OK;
  }

  // The position of a run model's symbol when it is 9 or more: the block
  // of eight positions from every eighth count, then the position in the
  // block, all counted without branches (cumulative[104] is 0, so the
  // position is at most 104 and the last block reads up to
  // cumulative[103]). Counting in blocks of eight measured faster than
  // bisecting and than blocks of 16 (bench/README).
  VORN_ALWAYS_INLINE static int32_t runPositionFrom9(const uint32_t* cumulative,
                                                     uint32_t range,
                                                     uint32_t target) {
    int32_t block = 0;
    for (int32_t k = 8; k < kRunSymbols; k += 8) {
      block += cumulative[k] * range > target ? 8 : 0;
    }
    int32_t within = 1;
    for (int32_t j = 1; j < 8; ++j) {
      within += cumulative[block + j] * range > target ? 1 : 0;
    }
    return block + within;
  }

  // decodeSymbol, for a mode model (a ModeModel, kSymbols = kModeSymbols)
  // or a run model (a FastModel of kRunSymbols, kSymbols = 0): the coder's
  // only two kinds.
  template <int32_t kSymbols = 0, class Model>
  [[nodiscard]] VORN_ALWAYS_INLINE int32_t decode(Model& m, int32_t* symbol) {
    const uint32_t* cumulative = m.cumulative;
    // (offset + 1) * total - 1 with the multiplication first: total - 1 is
    // ready before the offset, so the target is one step sooner after it.
    // The empty asm keeps the compiler from folding the sum back.
    const uint32_t total = cumulative[0];
    uint32_t totalLess1 = total - 1;
    __asm__("" : "+r"(totalLess1));
    const uint32_t target = offset() * total + totalLess1;

    int32_t p = 1 + (cumulative[1] * range > target ? 1 : 0) +
                (cumulative[2] * range > target ? 1 : 0) +
                (cumulative[3] * range > target ? 1 : 0) +
                (cumulative[4] * range > target ? 1 : 0) +
                (cumulative[5] * range > target ? 1 : 0);
    if (p == 6) {
      p += (cumulative[6] * range > target ? 1 : 0) +
           (cumulative[7] * range > target ? 1 : 0) +
           (cumulative[8] * range > target ? 1 : 0);
    }
    // A mode model ends at 9. The hint keeps this block out of the hot
    // path, where the compiler puts it otherwise.
    if (kSymbols != kModeSymbols && p == 9) [[unlikely]] {
      p = runPositionFrom9(cumulative, range, target);
    }

    const uint32_t below = widthOf(m, range, cumulative[p]);
    const uint32_t above = widthOf(m, range, cumulative[p - 1]);
    const uint32_t narrowLow = low + below;
    const uint32_t narrowLast = (low - 1) + above;  // the new high - 1
    offsetAndBits -= uint64_t{below} << kOffsetShift;
    const uint32_t doublings = doublingsOf(narrowLow, ~low - below, narrowLast);
    low = lowAfter(narrowLow, doublings);
    range = (above - below) << doublings;
    const int32_t status = doubleOffset(doublings);
    if (status != VORN_OK) return status;

    *symbol = m.indexToSymbol[p];
    updateFastModel<kSymbols>(m, p);
    return VORN_OK;
  }
};

}  // namespace vorn
