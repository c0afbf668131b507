// bit_io.h - buffered bit output (save) and input (load), MSB first.
//
// The buffer rules below are shared by the bit-at-a-time coders and the
// fast ones (fast_encoder.h, fast_decoder.h), so that both write and read
// the same sizes at the same symbols.
#pragma once

#include <cstdint>

#include "coder/always_inline.h"
#include "coder/coder_state.h"

namespace vorn {

// VORN_OK, or VORN_ERR_SHORT_WRITE when the host wrote another count.
[[nodiscard]] int32_t putBit(CoderState* coder, int32_t bit);
[[nodiscard]] int32_t putBitPlusPending(CoderState* coder, int32_t bit);
[[nodiscard]] int32_t flushOutput(CoderState* coder);
// VORN_OK, or VORN_ERR_SHORT_READ at the end of the data or a failed read.
[[nodiscard]] int32_t getBit(CoderState* coder, int32_t* bit);

// Whether the `held` bytes must be written before one more is stored: a
// full buffer goes out only when the next byte needs room, so every write
// while coding is a whole buffer-full.
VORN_ALWAYS_INLINE bool mustWriteBeforeByte(uint32_t held, uint32_t capacity) {
  return held >= capacity && held != 0;
}

// Writes the `held` bytes of `buffer`: VORN_OK, or VORN_ERR_SHORT_WRITE
// when the host wrote another count. The caller then holds 0 bytes.
[[nodiscard]] VORN_ALWAYS_INLINE int32_t
writeHeldBytes(const HostServices& host, int32_t handle, const uint8_t* buffer,
               uint32_t held) {
  const int32_t written = hostWrite(host, handle, buffer, held);
  if (written < 0 || static_cast<uint32_t>(written) != held) {
    return VORN_ERR_SHORT_WRITE;
  }
  return VORN_OK;
}

// Reads the next buffer-full into the record's buffer, asked for only once
// every byte before it is taken: VORN_OK with bufferFill bytes from
// bufferPos 0, or VORN_ERR_SHORT_READ, as the end of the data and a failed
// read both end the stream.
[[nodiscard]] VORN_ALWAYS_INLINE int32_t refillBuffer(CoderState* coder) {
  const int32_t delivered = hostRead(*coder->host, coder->fileHandle,
                                     coder->buffer, coder->bufferCapacity);
  if (delivered <= 0) return VORN_ERR_SHORT_READ;
  coder->bufferFill = static_cast<uint32_t>(delivered);
  coder->bufferPos = 0;
  return VORN_OK;
}

}  // namespace vorn
