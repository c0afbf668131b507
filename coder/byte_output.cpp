// byte_output.cpp - the staging area's slow steps: staging a row's start,
// draining settled bytes into the record's buffer, and the record at a
// row's end.
#include "coder/byte_output.h"

#include <algorithm>

#include "coder/bit_io.h"
#include "coder/code_space.h"

namespace vorn {
namespace {

// The staged bytes in order: stage[0], the run's bytes, stage[1..pos);
// without a run, stage[0..pos).
struct Staged {
  const uint8_t* stage;
  uint32_t pos;
  uint32_t run;
  uint8_t runByte;

  [[nodiscard]] uint64_t count() const { return uint64_t{pos} + run; }
  [[nodiscard]] uint8_t at(uint64_t i) const {
    if (run == 0 || i == 0) return stage[i];
    if (i <= run) return runByte;
    return stage[i - run];
  }
};

// Appends n bytes (from `bytes`, or n copies of `fill` when it is null)
// to the record's buffer under putBit's rule: a full buffer is written
// when the next byte needs room.
[[nodiscard]] int32_t appendToRecord(CoderState* c, const uint8_t* bytes,
                                     uint8_t fill, uint64_t n) {
  while (n != 0) {
    if (mustWriteBeforeByte(c->bufferPos, c->bufferCapacity)) {
      const int32_t status =
          writeHeldBytes(*c->host, c->fileHandle, c->buffer, c->bufferPos);
      if (status != VORN_OK) return status;
      c->bufferPos = 0;
    }
    const uint32_t room =
        c->bufferCapacity > c->bufferPos ? c->bufferCapacity - c->bufferPos : 1;
    const uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(room, n));
    if (bytes != nullptr) {
      std::memcpy(c->buffer + c->bufferPos, bytes, chunk);
      bytes += chunk;
    } else {
      std::memset(c->buffer + c->bufferPos, fill, chunk);
    }
    c->bufferPos += chunk;
    n -= chunk;
  }
  return VORN_OK;
}

// Appends the first n staged bytes to the record's buffer.
[[nodiscard]] int32_t appendStaged(CoderState* c, const Staged& s, uint64_t n) {
  if (s.run == 0) return appendToRecord(c, s.stage, 0, n);
  if (n == 0) return VORN_OK;
  int32_t status = appendToRecord(c, s.stage, 0, 1);
  const uint64_t ofRun = std::min<uint64_t>(n - 1, s.run);
  if (status == VORN_OK) status = appendToRecord(c, nullptr, s.runByte, ofRun);
  if (status == VORN_OK) {
    status = appendToRecord(c, s.stage + 1, 0, n - 1 - ofRun);
  }
  return status;
}

// The trailing 1s of the output: the `held` bits of acc after the staged
// bytes. They stop at the first pending bit's 0, which is staged.
[[nodiscard]] uint64_t trailingOnes(const Staged& s, uint32_t acc,
                                    uint32_t held) {
  const uint32_t inAcc = static_cast<uint32_t>(std::countr_one(acc));
  if (inAcc < held) return inAcc;
  uint64_t ones = held;
  uint64_t i = s.count();
  while (i != 0) {
    i -= 1;
    if (s.run != 0 && i >= 1 && i <= s.run && s.runByte == 0xFF) {
      ones += 8 * uint64_t{s.run};
      i = 1;
      continue;
    }
    const uint8_t b = s.at(i);
    if (b != 0xFF) return ones + static_cast<uint32_t>(std::countr_one(b));
    ones += 8;
  }
  return ones;
}

// The pending bits of the output: 1 + its trailing 1s while bit 16 of the
// window is set, else none.
[[nodiscard]] uint64_t pendingOf(const Staged& s, uint32_t acc, uint32_t held,
                                 bool pending) {
  return pending ? 1 + trailingOnes(s, acc, held) : 0;
}

}  // namespace

StagedStart stageFromRecord(ByteOutputCold* cold, uint8_t* stage) {
  const CoderState* c = cold->coder;
  const uint32_t used =
      static_cast<uint32_t>(std::countl_zero(uint8_t{c->bitMask}));
  cold->run = 0;
  cold->runByte = 0xFF;
  cold->status = VORN_OK;
  StagedStart start{
      ByteOutput{stage, 0, static_cast<uint32_t>(c->bitByte) >> (8 - used),
                 used, cold},
      c->low};
  ByteOutput* out = &start.out;
  uint32_t k = static_cast<uint32_t>(c->pendingBits);
  if (k == 0) return start;
  // k <= kMostStagedPending: the stage has room, and neither a carry nor
  // a drain can be due.
  (void)out->put(0, 1);
  for (k -= 1; k != 0;) {
    const uint32_t n = std::min<uint32_t>(k, 16);
    (void)out->put((uint32_t{1} << n) - 1, n);
    k -= n;
  }
  start.window |= kHalf;
  return start;
}

uint32_t drainStage(ByteOutputCold* cold, uint8_t* stage, uint32_t pos,
                    uint32_t acc, uint32_t held, bool pending) {
  const Staged s{stage, pos, cold->run, cold->runByte};
  const uint64_t n = s.count();
  // The byte that holds the first pending bit and those after it stay.
  const uint64_t keepFrom =
      (8 * n + held - pendingOf(s, acc, held, pending)) / 8;
  cold->status = appendStaged(cold->coder, s, keepFrom);
  if (cold->status != VORN_OK) return pos;
  const uint64_t tail = n - keepFrom;
  if (tail <= kStageBytes / 2) {
    uint8_t kept[kStageBytes / 2];
    for (uint64_t i = 0; i < tail; ++i) kept[i] = s.at(keepFrom + i);
    std::memcpy(stage, kept, static_cast<size_t>(tail));
    cold->run = 0;
    return static_cast<uint32_t>(tail);
  }
  // Every byte after the first pending bit's is 0xFF: they become a run,
  // all but the last, which stays staged (the output's last staged byte).
  stage[0] = s.at(keepFrom);
  stage[1] = 0xFF;
  cold->run = static_cast<uint32_t>(tail - 2);
  cold->runByte = 0xFF;
  return 2;
}

int32_t storeStagedRecord(ByteOutputCold* cold, const uint8_t* stage,
                          uint32_t pos, uint32_t acc, uint32_t held,
                          uint32_t window, uint32_t fromTop) {
  CoderState* c = cold->coder;
  const Staged s{stage, pos, cold->run, cold->runByte};
  const uint64_t n = s.count();
  const uint64_t k = pendingOf(s, acc, held, (window & kHalf) != 0);
  const uint64_t settled = 8 * n + held - k;
  const uint64_t full = settled / 8;
  const uint32_t rest = static_cast<uint32_t>(settled % 8);
  const int32_t status = appendStaged(c, s, full);
  if (status != VORN_OK) return status;
  const uint32_t last =
      full < n ? uint32_t{s.at(full)} >> (8 - rest) : acc >> (held - rest);
  c->bitByte = static_cast<uint8_t>(last << (8 - rest));
  c->bitMask = static_cast<uint8_t>(0x80u >> rest);
  c->pendingBits = static_cast<int32_t>(k);
  c->low = window & (kHalf - 1);
  c->high = kCodeSpace - fromTop;
  return VORN_OK;
}

}  // namespace vorn
