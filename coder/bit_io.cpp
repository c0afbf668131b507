// bit_io.cpp - buffered bit output (save) and input (load), MSB first.
#include "coder/bit_io.h"

namespace vorn {
namespace {

// Writes the bufferPos bytes held; as writeHeldBytes.
[[nodiscard]] int32_t writeBuffer(CoderState* coder) {
  const int32_t status = writeHeldBytes(*coder->host, coder->fileHandle,
                                        coder->buffer, coder->bufferPos);
  if (status != VORN_OK) return status;
  // Reached only after a full write, so a failed one leaves the count of held bytes as it was.
  coder->bufferPos = 0;
  return VORN_OK;
}

}  // namespace

// bitMask marks the place of the next bit: from an empty byte, bits 1, 0, 1 leave bitByte 0xA0 and
// bitMask 0x10.
int32_t putBit(CoderState* coder, int32_t bit) {
  if (bit != 0) coder->bitByte |= coder->bitMask;
  coder->bitMask >>= 1;
  if (coder->bitMask != 0) return VORN_OK;

  // A byte is complete.
  if (mustWriteBeforeByte(coder->bufferPos, coder->bufferCapacity)) {
    const int32_t status = writeBuffer(coder);
    if (status != VORN_OK) return status;
  }
  coder->buffer[coder->bufferPos] = coder->bitByte;
  coder->bufferPos += 1;
  coder->bitByte = 0;
  coder->bitMask = 0x80;
  return VORN_OK;
}

// With 3 pending bits, a 1 goes out as 1000 and a 0 as 0111.
int32_t putBitPlusPending(CoderState* coder, int32_t bit) {
  int32_t status = putBit(coder, bit);
  if (status != VORN_OK) return status;
  const int32_t opposite = bit != 0 ? 0 : 1;
  while (coder->pendingBits > 0) {
    status = putBit(coder, opposite);
    if (status != VORN_OK) return status;
    coder->pendingBits -= 1;
  }
  return VORN_OK;
}

// Bits of an unfinished byte stay in bitByte and are not written here.
int32_t flushOutput(CoderState* coder) {
  if (coder->bufferPos != 0) return writeBuffer(coder);
  return VORN_OK;
}

// bitMask marks the bit last returned, so it moves first; a mask of 1 or 0 makes this call take a
// new byte.
int32_t getBit(CoderState* coder, int32_t* bit) {
  coder->bitMask >>= 1;
  if (coder->bitMask == 0) {
    if (coder->bufferPos >= coder->bufferFill) {
      const int32_t status = refillBuffer(coder);
      if (status != VORN_OK) return status;
    }
    coder->bitByte = coder->buffer[coder->bufferPos];
    coder->bufferPos += 1;
    coder->bitMask = 0x80;
  }
  *bit = (coder->bitByte & coder->bitMask) != 0 ? 1 : 0;
  return VORN_OK;
}

}  // namespace vorn
