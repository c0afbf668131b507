// coder_encoder_test.cpp - the arithmetic encoder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coder/decoder.h"
#include "coder/encoder.h"
#include "coder_test_util.h"

namespace vorn {
namespace {

using coder_test::CoderRig;
using coder_test::encodeStep;
using coder_test::randomSteps;
using coder_test::Step;

// Symbol 4 narrows 0..0x20000 to 0xE38E..0x11C71. Each straddle takes 0x8000 off both ends and
// doubles them: 0xC71C..0x138E2, 0x8E38..0x171C4, then 0x1C70..0x1E388, which reaches outside the
// middle half and ends the loop. None of these steps settles a bit, so all three stay pending.
TEST(EncoderModeSymbol, FirstSymbolFourNarrowsAndDefersThreeBits) {
  CoderRig rig(kSaveBufferCapacity);
  ASSERT_EQ(rig.createStatus, VORN_OK);
  startEncoding(rig.coder);
  ASSERT_EQ(encodeModeSymbol(rig.coder, 4), VORN_OK);
  EXPECT_EQ(rig.coder->low, 0x1C70u);
  EXPECT_EQ(rig.coder->high, 0x1E388u);
  EXPECT_EQ(rig.coder->pendingBits, 3);
  // Nothing emitted yet.
  EXPECT_EQ(rig.coder->bufferPos, 0u);
  EXPECT_EQ(rig.coder->bitMask, 0x80);
  EXPECT_EQ(rig.coder->bitByte, 0);
  // Model 40 counted symbol 4, which moved to position 1.
  const FrequencyModel& m = rig.coder->models[40];
  EXPECT_EQ(m.symbolToIndex[4], 1);
  // Frequencies are indexed by position, not by symbol, so the new count of 2 is found at position
  // 1.
  EXPECT_EQ(m.frequency[1], 2u);
  EXPECT_EQ(rig.coder->prevMode1, 4);
  EXPECT_EQ(rig.coder->prevMode2, 4);
  for (int k = 0; k < kModelCount; ++k) {
    if (k == 40) continue;
    // Each symbol starts with a count of 1, so the total of a model that coded nothing equals its
    // number of symbols.
    EXPECT_EQ(rig.coder->models[k].cumulative[0],
              uint32_t(rig.coder->models[k].symbolCount));
  }
}

// For the modes 3, 5, 0, 0 the models are 4 + 9 * 4 = 40, 3 + 9 * 4 = 39, 5 + 9 * 3 = 32 and 0 + 9
// * 5 = 45. Swapping the two previous modes would give 31 for the second, so the uneven cases pin
// down their order.
TEST(EncoderModeSymbol, ContextIsTheTwoPreviousModes) {
  // Mode symbols and the model each of them is coded with:
  // models[prevMode1 + 9 * prevMode2], both previous modes 4 at the start.
  const struct {
    std::vector<int32_t> modes;
    std::vector<int> models;
  } cases[] = {
      {{4, 4, 4}, {40, 40, 40}},
      {{4, 2, 7}, {40, 40, 38}},
      {{0, 8, 8, 1}, {40, 36, 8, 80}},
      {{3, 5, 0, 0}, {40, 39, 32, 45}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.modes));
    CoderRig rig(kSaveBufferCapacity);
    ASSERT_EQ(rig.createStatus, VORN_OK);
    startEncoding(rig.coder);
    std::vector<uint32_t> expectedTotals(kModelCount);
    for (int k = 0; k < kModelCount; ++k) {
      expectedTotals[size_t(k)] = uint32_t(rig.coder->models[k].symbolCount);
    }
    for (size_t i = 0; i < c.modes.size(); ++i) {
      ASSERT_EQ(encodeModeSymbol(rig.coder, c.modes[i]), VORN_OK);
      ++expectedTotals[size_t(c.models[i])];
      EXPECT_EQ(rig.coder->prevMode1, c.modes[i]);
      EXPECT_EQ(rig.coder->prevMode2, i == 0 ? 4 : c.modes[i - 1]);
    }
    // Going through all the models also catches a symbol that was counted in a second model or in
    // the wrong one.
    for (int k = 0; k < kModelCount; ++k) {
      EXPECT_EQ(rig.coder->models[k].cumulative[0], expectedTotals[size_t(k)])
          << "model " << k;
    }
  }
}

// With low below 0x8000 the termination puts a 0, then the pending bits and one more as 1s, then
// 22 zeros. After symbol 4 three bits are pending, so the output starts 0111 1000, which is 0x78.
// That makes 27 bits, and the last three zeros fill no byte and do not appear in the output.
TEST(EncoderCodedData, TerminationOfShortImages) {
  const struct {
    std::vector<int32_t> modes;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {{}, {0x40, 0x00, 0x00}},   // no rows: 0, 1, 22 zeros
      {{4}, {0x78, 0x00, 0x00}},  // 0, four 1s, 22 zeros
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.modes));
    CoderRig rig(kSaveBufferCapacity);
    ASSERT_EQ(rig.createStatus, VORN_OK);
    startEncoding(rig.coder);
    for (int32_t m : c.modes)
      ASSERT_EQ(encodeModeSymbol(rig.coder, m), VORN_OK);
    ASSERT_EQ(finishEncoding(rig.coder), VORN_OK);
    EXPECT_EQ(rig.written(), c.bytes);
    // The buffer is larger than the three bytes, so they leave it together in the final flush.
    EXPECT_EQ(rig.host.writeCalls, 1);
    rig.release();
    EXPECT_TRUE(rig.host.balanced());
  }
}

TEST(EncoderNarrowInterval, CountOfOneStillGetsAnInterval) {
  // A model at the largest total, 32767, and intervals of the smallest
  // width allowed between symbols, 0x8002. Each symbol must leave a
  // non-empty interval and decode back from the same starting interval.
  const struct {
    uint32_t low, high;
  } intervals[] = {{0x7FFF, 0x10001}, {0xFFFF, 0x18001}, {0, 0x20000}};
  // Both sets add up to 32767. The narrowest interval has 0x8002 = 32770 codes, just over one for
  // each count, so even a count of 1 keeps a code after rounding down.
  const std::vector<uint32_t> countSets[] = {{32766, 1}, {16384, 16383}};
  for (const auto& interval : intervals) {
    for (const auto& counts : countSets) {
      for (int32_t symbol : {0, 1}) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << interval.low << ".." << interval.high
                     << " count " << std::dec << counts[size_t(symbol)]);
        CoderRig enc(kSaveBufferCapacity);
        ASSERT_EQ(enc.createStatus, VORN_OK);
        FrequencyModel model{};
        ASSERT_EQ(createModel(enc.host.services, &model, 2), VORN_OK);
        coder_test::setModelCounts(model, counts);
        startEncoding(enc.coder);
        // Set after startEncoding, which would otherwise put the full interval back.
        enc.coder->low = interval.low;
        enc.coder->high = interval.high;
        ASSERT_EQ(encodeSymbol(enc.coder, &model, symbol), VORN_OK);
        EXPECT_LT(enc.coder->low, enc.coder->high);
        EXPECT_LE(enc.coder->high, 0x20000u);
        // The doublings must bring the interval back to the smallest width allowed, or the next
        // symbol could be left without a code.
        EXPECT_GE(enc.coder->high - enc.coder->low, 0x8002u);
        ASSERT_EQ(finishEncoding(enc.coder), VORN_OK);
        EXPECT_EQ(destroyModel(enc.host.services, &model), VORN_OK);

        const std::vector<uint8_t> data = enc.written();
        CoderRig dec(kSaveBufferCapacity, &data);
        ASSERT_EQ(dec.createStatus, VORN_OK);
        ASSERT_EQ(createModel(dec.host.services, &model, 2), VORN_OK);
        // Encoding has counted the symbol, so the decoder's model is built afresh with the counts
        // the encoder started from.
        coder_test::setModelCounts(model, counts);
        ASSERT_EQ(startDecoding(dec.coder), VORN_OK);
        // The value read by startDecoding stays valid, because it is a position in the whole code
        // space and the encoder's bits point into this narrower interval.
        dec.coder->low = interval.low;
        dec.coder->high = interval.high;
        int32_t decoded = -1;
        ASSERT_EQ(decodeSymbol(dec.coder, &model, &decoded), VORN_OK);
        EXPECT_EQ(decoded, symbol);
        // The encoder's ends are read after finishEncoding, so this comparison also relies on the
        // termination leaving low and high alone.
        EXPECT_EQ(dec.coder->low, enc.coder->low);
        EXPECT_EQ(dec.coder->high, enc.coder->high);
        EXPECT_EQ(destroyModel(dec.host.services, &model), VORN_OK);
      }
    }
  }
}

TEST(EncoderShortWrite, FailsAtOnceAndLeavesModesAndModel) {
  // Where the short write happens: in the middle of the symbols, in the
  // bit output of the termination, or in its final flush.
  enum class Stage { Symbols, Termination };
  const struct {
    uint32_t capacity;
    // Writes are numbered from 0. With a capacity of 1 and no symbols, writes 0 and 1 happen while
    // the termination is still putting bits; with 4096 the first write is the final flush.
    int64_t shortWriteAt;
    size_t symbols;
    Stage stage;
  } cases[] = {
      {1, 0, 2000, Stage::Symbols},        {1, 5, 2000, Stage::Symbols},
      {64, 2, 5000, Stage::Symbols},       {1, 0, 0, Stage::Termination},
      {1, 1, 0, Stage::Termination},       {4096, 0, 0, Stage::Termination},
      {4096, 0, 2000, Stage::Termination},
  };
  const std::vector<Step> steps = randomSteps(5000, 77, 0.0);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "capacity " << c.capacity << " short write "
                 << c.shortWriteAt << " symbols " << c.symbols);
    CoderRig rig(c.capacity);
    ASSERT_EQ(rig.createStatus, VORN_OK);
    rig.host.shortWriteAt = c.shortWriteAt;
    startEncoding(rig.coder);
    int32_t status = VORN_OK;
    size_t k = 0;
    for (; k < c.symbols && status == VORN_OK; ++k) {
      const Step& step = steps[k];
      CoderState* coder = rig.coder;
      const int32_t prev1 = coder->prevMode1, prev2 = coder->prevMode2;
      // Chosen from the saved modes; the reference keeps naming this model whatever the step does
      // to the modes.
      const FrequencyModel& model =
          coder->models[step.model < 0 ? prev1 + 9 * prev2 : step.model];
      // The total and the position are copied because the model is only referenced and a
      // successful step changes them.
      const uint32_t total = model.cumulative[0];
      const int32_t position = model.symbolToIndex[step.symbol];
      status = encodeStep(coder, step);
      if (status != VORN_OK) {
        EXPECT_EQ(coder->prevMode1, prev1);
        EXPECT_EQ(coder->prevMode2, prev2);
        EXPECT_EQ(model.cumulative[0], total) << "model counted";
        EXPECT_EQ(model.symbolToIndex[step.symbol], position);
      }
    }
    if (c.stage == Stage::Symbols) {
      EXPECT_EQ(status, VORN_ERR_SHORT_WRITE);
      // The loop adds 1 to k after the failing step too, so this asks for the failure to come
      // before the last symbol.
      EXPECT_LT(k, c.symbols);
    } else {
      // The symbols have to fit in the buffer here, otherwise the short write would hit them and
      // not the termination.
      ASSERT_EQ(status, VORN_OK);
      EXPECT_EQ(finishEncoding(rig.coder), VORN_ERR_SHORT_WRITE);
    }
    // The failing write was the last write.
    EXPECT_EQ(rig.host.writeCalls, c.shortWriteAt + 1);
    // The short write reports one byte fewer than it was asked for. This has to be checked before
    // release(), while the failing write is still the last host call recorded.
    EXPECT_EQ(rig.results("write").back(),
              int64_t(rig.host.calls.back().b) - 1);
    rig.release();
    EXPECT_TRUE(rig.host.balanced());
  }
}

}  // namespace
}  // namespace vorn
