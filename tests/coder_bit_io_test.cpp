// coder_bit_io_test.cpp - buffered bit output and input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coder/bit_io.h"
#include "coder/encoder.h"
#include "coder_test_util.h"

namespace vorn {
namespace {

using coder_test::CoderRig;

// Puts the bits of a string of '0' and '1' (other characters skipped).
int32_t putBits(CoderState* coder, const std::string& bits) {
  // Stops at the first failing bit and returns its status, so bits after a failed write are not
  // put.
  for (char c : bits) {
    if (c != '0' && c != '1') continue;
    const int32_t status = putBit(coder, c == '1');
    if (status != VORN_OK) return status;
  }
  return VORN_OK;
}

// Adding i >> 8 keeps blocks of 256 bytes from repeating: byte 0 is 1 while byte 256 is 2. A
// buffer written twice or out of place therefore shows up in the comparison.
std::vector<uint8_t> patternBytes(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t(i * 37 + (i >> 8) + 1);
  return bytes;
}

int32_t putBytes(CoderState* coder, const std::vector<uint8_t>& bytes) {
  for (uint8_t b : bytes) {
    for (int k = 7; k >= 0; --k) {
      const int32_t status = putBit(coder, (b >> k) & 1);
      if (status != VORN_OK) return status;
    }
  }
  return VORN_OK;
}

// Spaces only group the bits for reading. In the fifth case 19 bits give 0xB1 and 0x42, and the
// last three are lost, because flushing writes whole bytes only.
TEST(BitIoOutput, PacksMostSignificantBitFirstAndDropsAPartialByte) {
  const struct {
    std::string bits;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"", {}},
      {"1", {}},
      {"1000 0000", {0x80}},
      {"0000 0001", {0x01}},
      {"1011 0001  0100 0010  111", {0xB1, 0x42}},
      {"1111 1111  0000 0000  1010 1010", {0xFF, 0x00, 0xAA}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    CoderRig rig(16);
    ASSERT_EQ(rig.createStatus, VORN_OK);
    startEncoding(rig.coder);
    ASSERT_EQ(putBits(rig.coder, c.bits), VORN_OK);
    ASSERT_EQ(flushOutput(rig.coder), VORN_OK);
    EXPECT_EQ(rig.written(), c.bytes);
  }
}

TEST(BitIoOutput, AnyNonZeroBitCountsAsOne) {
  CoderRig rig(16);
  ASSERT_EQ(rig.createStatus, VORN_OK);
  startEncoding(rig.coder);
  // The values read as 1010 1001, which is 0xA9. 0x100 has an empty low byte and 2 an empty lowest
  // bit, so code that merely masks the argument would fail here.
  for (int32_t bit : {5, 0, -1, 0, 0x100, 0, 0, 2}) {
    ASSERT_EQ(putBit(rig.coder, bit), VORN_OK);
  }
  ASSERT_EQ(flushOutput(rig.coder), VORN_OK);
  EXPECT_EQ(rig.written(), (std::vector<uint8_t>{0xA9}));
}

// A buffer that has just become full is kept until another byte is complete. With 7 bytes and
// capacity 3, the fourth and the seventh byte each cause a write of 3, and the flush writes the
// last 1. With 6 bytes only the fourth does, and the flush writes 3.
TEST(BitIoOutput, FullBufferIsWrittenWhenTheNextByteArrives) {
  // Stream length, capacity, the sizes of the writes made while bits were
  // put, and of the write that flushOutput makes.
  const struct {
    size_t length;
    uint32_t capacity;
    std::vector<int64_t> duringBits;
    std::vector<int64_t> byFlush;
  } cases[] = {
      {32768, 32768, {}, {32768}}, {32769, 32768, {32768}, {1}},
      {1, 32768, {}, {1}},         {0, 32768, {}, {}},
      {7, 3, {3, 3}, {1}},         {6, 3, {3}, {3}},
      {3, 1, {1, 1}, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.length << " bytes, capacity " << c.capacity);
    CoderRig rig(c.capacity);
    ASSERT_EQ(rig.createStatus, VORN_OK);
    startEncoding(rig.coder);
    const std::vector<uint8_t> bytes = patternBytes(c.length);
    ASSERT_EQ(putBytes(rig.coder, bytes), VORN_OK);
    // Checked before the flush, so a write made too early is told apart from the one the flush
    // makes.
    EXPECT_EQ(rig.results("write"), c.duringBits);
    ASSERT_EQ(flushOutput(rig.coder), VORN_OK);
    std::vector<int64_t> all = c.duringBits;
    all.insert(all.end(), c.byFlush.begin(), c.byFlush.end());
    EXPECT_EQ(rig.results("write"), all);
    EXPECT_EQ(rig.written(), bytes);
    // A second flush finds nothing to write.
    EXPECT_EQ(flushOutput(rig.coder), VORN_OK);
    EXPECT_EQ(rig.results("write"), all);
  }
}

// The bit is followed by as many opposite bits as are pending: bit 0 with 3 pending gives 0111.
// One coder gets the written-out bits one by one and the other the combined call, and their bytes
// must agree.
TEST(BitIoOutput, PutBitPlusPendingAppendsTheOppositeBits) {
  const struct {
    int32_t bit;
    int32_t pending;
    std::string bits;
  } cases[] = {
      {0, 0, "0"},
      {1, 0, "1"},
      {0, 3, "0111"},
      {1, 4, "10000"},
      {0, 10, "0111 1111 111"},
      {7, 2, "100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    CoderRig expected(16), actual(16);
    ASSERT_EQ(expected.createStatus, VORN_OK);
    ASSERT_EQ(actual.createStatus, VORN_OK);
    startEncoding(expected.coder);
    startEncoding(actual.coder);
    // Bits after the run fill the last byte so that it is written.
    ASSERT_EQ(putBits(expected.coder, c.bits + "1111 1111 1111"), VORN_OK);
    // Sets the pending count directly, since the test has no arithmetic coding that would build it
    // up.
    actual.coder->pendingBits = c.pending;
    ASSERT_EQ(putBitPlusPending(actual.coder, c.bit), VORN_OK);
    // The run must be used up, or the next call would append it again.
    EXPECT_EQ(actual.coder->pendingBits, 0);
    ASSERT_EQ(putBits(actual.coder, "1111 1111 1111"), VORN_OK);
    ASSERT_EQ(flushOutput(expected.coder), VORN_OK);
    ASSERT_EQ(flushOutput(actual.coder), VORN_OK);
    EXPECT_EQ(actual.written(), expected.written());
  }
}

// After the 8 plain bits come a 1 and the pending zeros. With capacity 1 the first write is due
// when 8 of those are put, so it fails with part of the run still pending. With capacity 4096 the
// 29 bits make 3 whole bytes, and only the flush tries to write them.
TEST(BitIoOutput, ShortWriteFailsAtOnceAndWritesNothingMore) {
  // capacity 1: the write of byte k happens when byte k + 1 is completed.
  const struct {
    uint32_t capacity;
    int64_t shortWriteAt;
    int pendingBits;  // put with putBitPlusPending(1) after 8 plain bits
    bool failsInFlush;
    int64_t shortResult;  // what the failing write wrote
  } cases[] = {
      {1, 0, 20, false, 0},  // fails inside the pending run
      {1, 1, 20, false, 0},
      {2, 0, 30, false, 1},
      {4096, 0, 20, true, 2},  // 3 bytes held; nothing written before
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "capacity " << c.capacity
                                    << " short write " << c.shortWriteAt);
    CoderRig rig(c.capacity);
    ASSERT_EQ(rig.createStatus, VORN_OK);
    rig.host.shortWriteAt = c.shortWriteAt;
    startEncoding(rig.coder);
    ASSERT_EQ(putBits(rig.coder, "0101 0101"), VORN_OK);
    rig.coder->pendingBits = c.pendingBits;
    const int32_t status = putBitPlusPending(rig.coder, 1);
    if (c.failsInFlush) {
      ASSERT_EQ(status, VORN_OK);
      EXPECT_EQ(rig.host.writeCalls, 0);
      EXPECT_EQ(flushOutput(rig.coder), VORN_ERR_SHORT_WRITE);
    } else {
      EXPECT_EQ(status, VORN_ERR_SHORT_WRITE);
      // Stopped inside the run: some opposite bits were never put.
      EXPECT_GT(rig.coder->pendingBits, 0);
    }
    // The failing write is number shortWriteAt counted from 0, so one more call would mean that
    // the coder tried again.
    EXPECT_EQ(rig.host.writeCalls, c.shortWriteAt + 1);
    const std::vector<int64_t> results = rig.results("write");
    ASSERT_FALSE(results.empty());
    // The failing write reports one byte fewer than it was asked for: 0 of 1, 1 of 2 or 2 of 3.
    EXPECT_EQ(results.back(), c.shortResult);
  }
}

// Takes bits until getBit fails or limit bits were taken.
struct BitsRead {
  // The bits delivered before the end, with the status of the last getBit. It is VORN_OK when the
  // limit was reached first.
  std::vector<int32_t> bits;
  int32_t status = VORN_OK;
};
BitsRead getBits(CoderState* coder, size_t limit) {
  BitsRead out;
  while (out.bits.size() < limit) {
    // Starts as neither 0 nor 1, so a getBit that succeeds without storing a bit is noticed by the
    // comparison.
    int32_t bit = -1;
    out.status = getBit(coder, &bit);
    if (out.status != VORN_OK) break;
    out.bits.push_back(bit);
  }
  return out;
}

std::vector<int32_t> bitsOf(const std::vector<uint8_t>& bytes) {
  std::vector<int32_t> bits;
  for (uint8_t b : bytes) {
    for (int k = 7; k >= 0; --k) bits.push_back((b >> k) & 1);
  }
  return bits;
}

TEST(BitIoInput, FirstBitReadsABufferFullAndIsBitSevenOfTheFirstByte) {
  // In each of these bytes the highest bit differs from the lowest, so reading from the wrong end
  // gives the wrong value.
  for (uint8_t first : {0x80, 0x7F, 0x01, 0xFE}) {
    const std::vector<uint8_t> data = {first, 0x55, 0xAA};
    CoderRig rig(64, &data);
    ASSERT_EQ(rig.createStatus, VORN_OK);
    int32_t bit = -1;
    ASSERT_EQ(getBit(rig.coder, &bit), VORN_OK);
    EXPECT_EQ(bit, first >> 7);
    ASSERT_EQ(rig.host.count("read"), 1);
    // The coder asks for all 64 bytes although only 3 exist, and the fill must record what came
    // and not what was asked for.
    EXPECT_EQ(rig.host.calls.back().b, 64) << "asked for the capacity";
    EXPECT_EQ(rig.coder->bufferFill, 3u);
  }
}

TEST(BitIoInput, DataRunningOutFailsWhateverTheCapacity) {
  // Every bit of the data comes out MSB first, then VORN_ERR_SHORT_READ,
  // for any capacity and any pattern of short reads; a failing read (-1)
  // is the end too.
  const struct {
    size_t length;
    uint32_t capacity;
    uint32_t readChunk;
    int64_t readFaultAt;
    ReadFault fault;
    // Counts the bytes that arrive before the read that ends the input. With capacity 16 and a
    // zero result at read 2, reads 0 and 1 bring 32 of the 40 bytes. A read that merely returns
    // fewer bytes is not an end, so all 40 arrive there.
    size_t bytesBeforeEnd;
  } cases[] = {
      {0, 1, 0, -1, ReadFault::None, 0},
      {0, 4096, 0, -1, ReadFault::None, 0},
      {5, 1, 0, -1, ReadFault::None, 5},
      {5, 2, 0, -1, ReadFault::None, 5},
      {5, 5, 0, -1, ReadFault::None, 5},
      {5, 4096, 0, -1, ReadFault::None, 5},
      {40, 16, 3, -1, ReadFault::None, 40},
      {40, 16, 0, 1, ReadFault::Fewer, 40},
      {40, 1, 0, 7, ReadFault::Failure, 7},
      {40, 16, 0, 1, ReadFault::Failure, 16},
      {40, 16, 0, 0, ReadFault::Failure, 0},
      {40, 16, 0, 2, ReadFault::Zero, 32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.length << " bytes, capacity " << c.capacity << " chunk "
                 << c.readChunk << " fault at " << c.readFaultAt);
    const std::vector<uint8_t> data = [&] {
      std::vector<uint8_t> d(c.length);
      for (size_t i = 0; i < d.size(); ++i) d[i] = uint8_t(i * 73 + 0x35);
      return d;
    }();
    CoderRig rig(c.capacity, &data);
    ASSERT_EQ(rig.createStatus, VORN_OK);
    rig.host.readChunk = c.readChunk;
    rig.host.readFaultAt = c.readFaultAt;
    rig.host.readFault = c.fault;
    // The limit lies 100 bits past the data, so bits made up after the end would be seen, yet the
    // loop still stops.
    const BitsRead got = getBits(rig.coder, 8 * c.length + 100);
    EXPECT_EQ(got.status, VORN_ERR_SHORT_READ);
    const std::vector<int32_t> all = bitsOf(data);
    EXPECT_EQ(got.bits,
              std::vector<int32_t>(all.begin(),
                                   all.begin() + long(8 * c.bytesBeforeEnd)));
    // The failing read was the last one made.
    const std::vector<int64_t> reads = rig.results("read");
    ASSERT_FALSE(reads.empty());
    // Only the last read may bring nothing. An earlier result of 0 or -1 would mean that the coder
    // read on after the end.
    EXPECT_LE(reads.back(), 0);
    for (size_t k = 0; k + 1 < reads.size(); ++k) EXPECT_GT(reads[k], 0);
  }
}

TEST(BitIoInput, ShortReadIsFollowedByAReadOnlyWhenItsBytesAreUsed) {
  const std::vector<uint8_t> data = patternBytes(20);
  // The chunks are all below the capacity of 8, so the chunk alone limits each read and the
  // formula below holds.
  for (uint32_t chunk : {1u, 3u, 7u}) {
    SCOPED_TRACE(chunk);
    CoderRig rig(8, &data);
    ASSERT_EQ(rig.createStatus, VORN_OK);
    rig.host.readChunk = chunk;
    const std::vector<int32_t> all = bitsOf(data);
    for (size_t k = 0; k < all.size(); ++k) {
      int32_t bit = -1;
      ASSERT_EQ(getBit(rig.coder, &bit), VORN_OK);
      ASSERT_EQ(bit, all[k]) << "bit " << k;
      // Bit k lies in byte k / 8, so k / 8 + 1 bytes are needed. Rounded up to chunks of 3, bits 0
      // to 23 take one read, and bit 24, in the fourth byte, takes the second: (4 + 2) / 3 = 2.
      const int64_t bytesNeeded = int64_t(k / 8 + 1);
      ASSERT_EQ(rig.host.readCalls, (bytesNeeded + chunk - 1) / chunk)
          << "bit " << k;
    }
    int64_t delivered = 0;
    // The last read may be shorter, as in 7 + 7 + 6 = 20, so the sum is compared and not the
    // number of reads times the chunk.
    for (int64_t r : rig.results("read")) delivered += r;
    EXPECT_EQ(delivered, int64_t(data.size()));
  }
}

}  // namespace
}  // namespace vorn
