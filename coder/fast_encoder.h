// fast_encoder.h - the arithmetic encoder of encoder.cpp with its registers
// in local variables and its renormalisation done in one step.
//
// The interval, the pending-bit count and the bit accumulator are copied
// out of the coder record into a FastEncoder that lives in the caller's
// row loop (nothing takes its address, so the compiler keeps it in
// registers), and copied back after the row.
//
// Renormalisation. encodeSymbol doubles the interval one bit at a time;
// doublings.h counts the s settled bits and the k straddles (pending bits)
// of a symbol at once, and all s + k doublings are done with shifts. The
// bits come out in the order the bit-at-a-time encoder puts them: the first
// settled bit, the pending bits (its opposite), the other settled bits.
//
// Output. Bits gather in a 64-bit accumulator and leave it a whole byte at
// a time, as soon as the byte is complete, through the same buffer rule as
// putBit: a full buffer is written only when the next byte needs room. So
// every hostWrite has the size, the bytes and the moment (the symbol) it
// has on the reference path.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "coder/bit_io.h"
#include "coder/code_space.h"
#include "coder/coder_state.h"
#include "coder/doublings.h"
#include "coder/fast_model.h"

namespace vorn {

struct FastEncoder {
  uint32_t low;
  // kCodeSpace - high: the distance of the interval's end from the end of
  // the space. A doubling maps high - 1 to 2 (high - 1) + 1 and so this to
  // twice itself, as it maps low: both ends renormalise alike.
  uint32_t fromTop;
  uint32_t pending;   // pendingBits
  uint64_t bits;      // the low `bitCount` bits are the byte being made
  uint32_t bitCount;  // 0..7 between symbols
  uint8_t* buffer;
  uint32_t bufferPos;
  uint32_t bufferCapacity;
  uint32_t wideEnd;  // bufferPos below this leaves 8 bytes of room
  const HostServices* host;
  int32_t fileHandle;

  // The state of a started encoder record (startEncoding called).
  static FastEncoder from(const CoderState* coder) {
    // Bits of bitByte already made: those above bitMask.
    const uint32_t used =
        static_cast<uint32_t>(std::countl_zero(uint8_t{coder->bitMask}));
    return FastEncoder{
        coder->low,
        kCodeSpace - coder->high,
        static_cast<uint32_t>(coder->pendingBits),
        uint64_t{coder->bitByte} >> (8 - used),
        used,
        coder->buffer,
        coder->bufferPos,
        coder->bufferCapacity,
        coder->bufferCapacity >= 8 ? coder->bufferCapacity - 7 : 0,
        coder->host,
        coder->fileHandle};
  }

  // Puts the state back into the record, as the reference leaves it.
  void storeInto(CoderState* coder) const {
    coder->low = low;
    coder->high = kCodeSpace - fromTop;
    coder->pendingBits = static_cast<int32_t>(pending);
    coder->bitByte =
        static_cast<uint8_t>((bits & ((1u << bitCount) - 1)) << (8 - bitCount));
    coder->bitMask = static_cast<uint8_t>(0x80u >> bitCount);
    coder->bufferPos = bufferPos;
  }

  [[nodiscard]] VORN_ALWAYS_INLINE int32_t storeByte(uint32_t byte) {
    if (mustWriteBeforeByte(bufferPos, bufferCapacity)) {
      const int32_t status =
          writeHeldBytes(*host, fileHandle, buffer, bufferPos);
      if (status != VORN_OK) return status;
      bufferPos = 0;
    }
    buffer[bufferPos++] = static_cast<uint8_t>(byte);
    return VORN_OK;
  }

  // Appends the n (0..24) low bits of v, first bit first.
  [[nodiscard]] VORN_ALWAYS_INLINE int32_t emit(uint32_t v, uint32_t n) {
    bits = (bits << n) | v;
    bitCount += n;
    while (bitCount >= 8) {
      bitCount -= 8;
      const int32_t status = storeByte(static_cast<uint32_t>(bits >> bitCount));
      if (status != VORN_OK) return status;
    }
    return VORN_OK;
  }

  // Appends n copies of bit b (0 or 1).
  [[nodiscard]] VORN_ALWAYS_INLINE int32_t emitRepeated(uint32_t b,
                                                        uint32_t n) {
    const uint32_t ones = b ? 0xFFFFFFu : 0;
    while (n > 24) {
      const int32_t status = emit(ones, 24);
      if (status != VORN_OK) return status;
      n -= 24;
    }
    return emit(ones & ((1u << n) - 1), n);
  }

  // Appends the n (0..56 - bitCount) low bits of v, first bit first. While
  // the buffer has 8 bytes of room, the finished bytes are stored with one
  // 8-byte store (bytes past them are scratch, overwritten later) and no
  // write can be due; otherwise they go through storeByte one by one.
  [[nodiscard]] VORN_ALWAYS_INLINE int32_t emitWide(uint64_t v, uint32_t n) {
    bits = (bits << n) | v;
    bitCount += n;
    if (bufferPos < wideEnd) {
      // The bits not yet stored, at the top; (x << 1) << (63 - c) is
      // x << (64 - c) without the undefined shift by 64 when c = 0.
      uint64_t top = (bits << 1) << (63 - bitCount);
      if constexpr (std::endian::native == std::endian::little) {
        top = __builtin_bswap64(top);
      }
      std::memcpy(buffer + bufferPos, &top, sizeof top);
      bufferPos += bitCount >> 3;
      bitCount &= 7;
      return VORN_OK;
    }
    while (bitCount >= 8) {
      bitCount -= 8;
      const int32_t status = storeByte(static_cast<uint32_t>(bits >> bitCount));
      if (status != VORN_OK) return status;
    }
    return VORN_OK;
  }

  // The common case without branches on the interval: fewer than 32
  // pending bits. s = 0 settles nothing (no output, pending kept), s > 0
  // emits the first settled bit, the pending bits and the other s - 1
  // settled bits in one go, faster than settling and straddling in two
  // steps with a select on the first bit (bench/README).
  [[nodiscard]] VORN_ALWAYS_INLINE int32_t renormalise() {
    if (pending >= 32) [[unlikely]]
      return renormaliseLong();
    const uint32_t s = settledBitsFromTop(low, fromTop);
    const uint32_t d = doublingsFromTop(low, fromTop);
    // With top the s settled bits (b, then the rest), b followed by
    // `pending` copies of 1 - b and the rest is the number
    // top + (2^pending - 1) * 2^(s - 1), whatever b is: for b = 1 the sum
    // carries b's 1 up past `pending` zeros, for b = 0 it fills in 1s.
    const uint64_t top = low >> (kCodeBits - s);
    const uint64_t owed = ((uint64_t{1} << pending) - 1) << s >> 1;
    // All ones when s > 0, else 0, with arithmetic only: s = 0 is common
    // and unpredictable, and a branch on it costs more than the masks.
    const uint32_t settles = 0 - ((s + 31) >> 5);
    const uint32_t n = (s + pending) & settles;
    const uint64_t out = (top + owed) & (0 - uint64_t{settles & 1});
    const int32_t status = emitWide(out, n);
    if (status != VORN_OK) [[unlikely]]
      return status;
    pending = (pending & ~settles) + (d - s);
    low = lowAfter(low, d);
    fromTop = lowAfter(fromTop, d);
    return VORN_OK;
  }

  // Renormalisation with any number of pending bits.
  [[nodiscard]] int32_t renormaliseLong() {
    uint32_t last = kCodeSpace - 1 - fromTop;  // the interval's top, inclusive
    const uint32_t same = low ^ last;
    if (same < kHalf) {
      const uint32_t s =
          static_cast<uint32_t>(std::countl_zero(same)) - (32 - kCodeBits);
      const uint32_t settled = low >> (kCodeBits - s);
      int32_t status;
      if (pending != 0) {
        const uint32_t first = settled >> (s - 1);
        status = emit(first, 1);
        if (status == VORN_OK) status = emitRepeated(first ^ 1, pending);
        if (status == VORN_OK)
          status = emit(settled & ((1u << (s - 1)) - 1), s - 1);
        pending = 0;
      } else {
        status = emit(settled, s);
      }
      if (status != VORN_OK) return status;
      low = (low << s) & (kCodeSpace - 1);
      last = ((last << s) | ((1u << s) - 1)) & (kCodeSpace - 1);
    }
    const uint32_t straddles = (low & ~last & (kHalf - 1)) << 16;
    const uint32_t k = static_cast<uint32_t>(std::countl_one(straddles));
    if (k != 0) {
      pending += k;
      low = (low << k) & (kHalf - 1);
      last = kHalf | (((last << k) | ((1u << k) - 1)) & (kHalf - 1));
    }
    fromTop = kCodeSpace - 1 - last;
    return VORN_OK;
  }

  // encodeSymbol; kSymbols as for updateFastModel.
  template <int32_t kSymbols = 0, class Model>
  [[nodiscard]] VORN_ALWAYS_INLINE int32_t encode(Model& m, int32_t symbol) {
    const int32_t p = m.symbolToIndex[symbol];
    const uint32_t base = low;
    const uint32_t range = kCodeSpace - fromTop - base;
    fromTop = kCodeSpace - base - widthOf(m, range, m.cumulative[p - 1]);
    low = base + widthOf(m, range, m.cumulative[p]);
    const int32_t status = renormalise();
    if (status != VORN_OK) return status;
    updateFastModel<kSymbols>(m, p);
    return VORN_OK;
  }

  // finishEncoding.
  [[nodiscard]] int32_t finish() {
    pending += 1;
    const uint32_t b = low < kFirstQuarter ? 0 : 1;
    int32_t status = emit(b, 1);
    if (status == VORN_OK) status = emitRepeated(b ^ 1, pending);
    pending = 0;
    if (status == VORN_OK) status = emitRepeated(0, kTrailingZeroBits);
    if (status != VORN_OK) return status;
    if (bufferPos != 0) {
      status = writeHeldBytes(*host, fileHandle, buffer, bufferPos);
      if (status != VORN_OK) return status;
      bufferPos = 0;
    }
    return VORN_OK;
  }
};

}  // namespace vorn
