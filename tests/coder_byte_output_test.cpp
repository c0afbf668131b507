// coder_byte_output_test.cpp - the fast encoder's whole-byte output and its
// staging area against the bit-at-a-time output (bit_io.h).
//
// Each step is done twice: in carry form on the staging area (byte_output.h)
// and with putBit and the count of pending bits on a reference record. At
// each row's end the staged record must hold what the reference does, and
// the host must have seen the same writes.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <vector>

#include "bilevel/fast_line_encoder.h"
#include "bilevel/line_encoder.h"
#include "coder/bit_io.h"
#include "coder/byte_output.h"
#include "coder/code_space.h"
#include "coder/encoder.h"
#include "host/test_host.h"
#include "tests/support/ops_harness.h"

namespace vorn::harness {
namespace {

// The registers both outputs leave in the record, and the held bytes.
std::string outputOf(const CoderState& c) {
  std::ostringstream out;
  out << "low " << c.low << " high " << c.high << " pending " << c.pendingBits
      << " byte " << int(c.bitByte) << " mask " << int(c.bitMask) << " pos "
      << c.bufferPos << " bytes";
  for (uint32_t i = 0; i < c.bufferPos; ++i) out << ' ' << int(c.buffer[i]);
  return out.str();
}

// The two outputs side by side, each on a file of its own.
class OutputPair {
 public:
  OutputPair(uint32_t capacity) {
    for (int i = 0; i < 2; ++i) {
      files_[i] = hostOpen(host_.services, i ? "ref.bin" : "fast.bin",
                           kOpenCreate, kPermissionWrite);
      EXPECT_EQ(
          createCoder(host_.services, &coders_[i], files_[i], 64, capacity),
          VORN_OK);
      startEncoding(coders_[i]);
      coders_[i]->low = kLow;
      coders_[i]->high = kCodeSpace - kFromTop;
    }
    cold_ = ByteOutputCold{coders_[0], 0, 0xFF, VORN_OK};
    startRow();
  }
  ~OutputPair() {
    for (int i = 0; i < 2; ++i) {
      destroyCoder(coders_[i]);
      hostClose(host_.services, files_[i]);
    }
  }

  // A straddle: one more pending bit.
  void pend() {
    put(pending_ ? 1 : 0, 1);
    pending_ = true;
    coders_[1]->pendingBits += 1;
  }
  // Settles bit b and then the d - 1 bits of r.
  void settle(uint32_t b, uint32_t r, uint32_t d) {
    const uint32_t first = pending_ ? (b ? 2 : 1) : b;  // 2: a carry, then 0
    put((first << (d - 1)) | r, d);
    pending_ = false;
    ASSERT_EQ(putBitPlusPending(coders_[1], int32_t(b)), VORN_OK);
    for (uint32_t i = d - 1; i-- > 0;) {
      ASSERT_EQ(putBit(coders_[1], int32_t((r >> i) & 1)), VORN_OK);
    }
  }
  // A row's end: the staged record against the reference's; the next row
  // stages again from it.
  void endRow() {
    const uint32_t window = kLow | (pending_ ? kHalf : 0);
    ASSERT_EQ(storeStagedRecord(&cold_, out_.stage, out_.pos, out_.heldBits(),
                                out_.held, window, kFromTop),
              VORN_OK);
    ASSERT_EQ(outputOf(*coders_[0]), outputOf(*coders_[1]));
    ASSERT_LE(uint32_t(coders_[1]->pendingBits), kMostStagedPending);
    startRow();
  }
  // Both files once the held bytes are written.
  void expectSameFiles() {
    for (CoderState* c : coders_) ASSERT_EQ(flushOutput(c), VORN_OK);
    EXPECT_EQ(host_.file("fast.bin"), host_.file("ref.bin"));
    EXPECT_FALSE(host_.file("ref.bin").empty());
  }
  [[nodiscard]] bool pending() const { return pending_; }

 private:
  static constexpr uint32_t kLow = 0x1234;
  static constexpr uint32_t kFromTop = 0x2345;

  void startRow() {
    const StagedStart start = stageFromRecord(&cold_, stage_.area());
    out_ = start.out;
    pending_ = (start.window & kHalf) != 0;
    ASSERT_EQ(start.window & (kHalf - 1), kLow);
  }
  void put(uint32_t v, uint32_t d) {
    if (!out_.put(v, d)) {
      out_.pos = drainStage(&cold_, out_.stage, out_.pos, out_.heldBits(),
                            out_.held, pending_);
      out_.recopyLastByte();
      ASSERT_EQ(cold_.status, VORN_OK);
    }
  }

  TestHost host_;
  int32_t files_[2] = {-1, -1};
  CoderState* coders_[2] = {nullptr, nullptr};
  ByteStage stage_;
  ByteOutputCold cold_;
  ByteOutput out_;
  bool pending_ = false;
};

enum class Step { kRandom, kPend, kCarry, kSettleZero, kEndRow };
struct Phase {
  Step step;
  uint32_t times;
};

// Runs of pending bits far longer than the staging area (kept as a count)
// resolved by a carry and without one, runs staged again at a row's start
// up to the most it takes, rows whose output is many staging areas, each
// on a host buffer that fills every few bytes and on one that fills once
// in a while.
TEST(ByteOutput, StagesWhatTheBitOutputWrites) {
  const uint32_t most = kMostStagedPending;
  const struct {
    const char* name;
    std::vector<Phase> phases;
  } cases[] = {
      {"a carry through a long run of 0xFF",
       {{Step::kRandom, 100},
        {Step::kPend, 100000},
        {Step::kCarry, 1},
        {Step::kRandom, 200},
        {Step::kEndRow, 1}}},
      {"a long run settled as 0 1..1",
       {{Step::kPend, 100000}, {Step::kSettleZero, 1}, {Step::kEndRow, 1}}},
      {"a run staged again at the row's start and carried",
       {{Step::kRandom, 50},
        {Step::kPend, 3000},
        {Step::kEndRow, 1},
        {Step::kPend, 100},
        {Step::kCarry, 1},
        {Step::kEndRow, 1}}},
      {"the most pending bits a row starts with, then a run",
       {{Step::kRandom, 7},
        {Step::kSettleZero, 1},
        {Step::kPend, most},
        {Step::kEndRow, 1},
        {Step::kPend, 20000},
        {Step::kCarry, 1},
        {Step::kRandom, 100},
        {Step::kEndRow, 1}}},
      {"a carry into the staged run at a row's start",
       {{Step::kPend, most},
        {Step::kEndRow, 1},
        {Step::kCarry, 1},
        {Step::kEndRow, 1}}},
      {"rows of many staging areas",
       {{Step::kRandom, 100000},
        {Step::kEndRow, 1},
        {Step::kRandom, 30000},
        {Step::kEndRow, 1}}},
  };
  for (const uint32_t capacity : {16u, 4096u}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message()
                   << c.name << ", buffer of " << capacity);
      std::mt19937 rng(capacity);
      OutputPair p(capacity);
      for (const Phase& phase : c.phases) {
        for (uint32_t i = 0; i < phase.times; ++i) {
          const uint32_t d = 1 + rng() % 16;
          const uint32_t r = rng() & ((1u << (d - 1)) - 1);
          switch (phase.step) {
            case Step::kRandom:
              if (rng() % 3 == 0) {
                p.pend();
              } else {
                p.settle(rng() & 1, r, d);
              }
              break;
            case Step::kPend:
              p.pend();
              break;
            case Step::kCarry:
              ASSERT_TRUE(p.pending());
              p.settle(1, r, d);
              break;
            case Step::kSettleZero:
              p.settle(0, r, d);
              break;
            case Step::kEndRow:
              p.endRow();
              break;
          }
          if (::testing::Test::HasFatalFailure()) return;
        }
      }
      p.expectSameFiles();
    }
  }
}

// The row encoder from records with many pending bits: up to
// kMostStagedPending they are staged, beyond it the row is coded with
// their count; on a host buffer that fills mid-row and on a large one.
TEST(ByteOutput, RowsFromManyPendingBitsCodeAsTheReference) {
  const struct {
    uint32_t low, high, pending;
  } starts[] = {
      {0x7FFF, 0x18001, 5000},
      {0x0000, 0x10001, kMostStagedPending},
      {0x4000, 0x1C000, kMostStagedPending + 1},
      {0xFFFF, 0x20000, 100000},
  };
  const int32_t width = 1728;
  const Image image = randomImage(width, 12, 0.3, 21);
  for (const uint32_t capacity : {16u, 32768u}) {
    for (const auto& s : starts) {
      SCOPED_TRACE(::testing::Message()
                   << "pending " << s.pending << ", buffer of " << capacity);
      TestHost host;
      CoderState* coders[2] = {nullptr, nullptr};
      int32_t files[2];
      std::vector<uint8_t> refs[2];
      for (int i = 0; i < 2; ++i) {
        files[i] = hostOpen(host.services, i ? "ref.bin" : "fast.bin",
                            kOpenCreate, kPermissionWrite);
        ASSERT_EQ(
            createCoder(host.services, &coders[i], files[i], width, capacity),
            VORN_OK);
        refs[i].assign(size_t(coders[i]->bytesPerRow), 0);
        coders[i]->referenceRow = refs[i].data();
        startEncoding(coders[i]);
        coders[i]->low = s.low;
        coders[i]->high = s.high;
        coders[i]->pendingBits = int32_t(s.pending);
        coders[i]->bitByte = 0xA0;  // three bits made: 101
        coders[i]->bitMask = 0x10;
      }
      {
        FastLineEncoder encoder(coders[0]);
        for (uint32_t y = 0; y < image.height; ++y) {
          ASSERT_EQ(encoder.encodeRow(image.rows[y].data()), VORN_OK);
          ASSERT_EQ(encodeRow(coders[1], image.rows[y].data()), VORN_OK);
          ASSERT_EQ(outputOf(*coders[0]), outputOf(*coders[1])) << "row " << y;
        }
        ASSERT_EQ(encoder.finish(), VORN_OK);
      }
      ASSERT_EQ(finishEncoding(coders[1]), VORN_OK);
      EXPECT_EQ(host.file("fast.bin"), host.file("ref.bin"));
      for (int i = 0; i < 2; ++i) {
        destroyCoder(coders[i]);
        hostClose(host.services, files[i]);
      }
    }
  }
}

}  // namespace
}  // namespace vorn::harness
