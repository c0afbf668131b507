// coder_decoder_test.cpp - the arithmetic decoder.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "coder/decoder.h"
#include "coder/encoder.h"
#include "coder_test_util.h"

namespace vorn {
namespace {

using coder_test::CoderRig;
using coder_test::decodeStep;
using coder_test::encodeStep;
using coder_test::modelIsConsistent;
using coder_test::randomSteps;
using coder_test::Step;

// The value is the top 17 of the first 24 bits, so 0x780000 >> 7 gives 0xF000 and 0x000080 >> 7
// gives 1. Seven bits of the third byte are left over for the doublings that follow.
TEST(DecoderStart, TakesTheFirstSeventeenBits) {
  const struct {
    std::vector<uint8_t> data;
    uint32_t value;
  } cases[] = {
      {{0x40, 0x00, 0x00}, 0x8000},  // an image with no rows
      {{0x78, 0x00, 0x00}, 0xF000},
      {{0xFF, 0xFF, 0xFF}, 0x1FFFF},
      {{0x00, 0x00, 0x80, 0x12}, 0x00001},
  };
  for (const auto& c : cases) {
    // Buffers of one and two bytes have to be refilled within the first three bytes, while 4096
    // holds the whole input; the outcome must be the same.
    for (uint32_t capacity : {1u, 2u, 4096u}) {
      SCOPED_TRACE(testing::Message() << testing::PrintToString(c.data)
                                      << " capacity " << capacity);
      CoderRig rig(capacity, &c.data);
      ASSERT_EQ(rig.createStatus, VORN_OK);
      ASSERT_EQ(startDecoding(rig.coder), VORN_OK);
      EXPECT_EQ(rig.coder->value, c.value);
      // This counts bytes used, not bytes read ahead: the last case has a fourth byte, which a
      // large buffer can already hold.
      EXPECT_EQ(rig.bytesTaken(), 3);
      EXPECT_EQ(rig.coder->low, 0u);
      EXPECT_EQ(rig.coder->high, 0x20000u);
    }
  }
}

// Two bytes are 16 bits, one fewer than the value needs, so the start itself has to fail and not
// the first symbol.
TEST(DecoderStart, FewerThanThreeBytesFail) {
  for (size_t length : {0u, 1u, 2u}) {
    for (uint32_t capacity : {1u, 2u, 4096u}) {
      SCOPED_TRACE(testing::Message()
                   << length << " bytes, capacity " << capacity);
      const std::vector<uint8_t> data(length, 0xFF);
      CoderRig rig(capacity, &data);
      ASSERT_EQ(rig.createStatus, VORN_OK);
      EXPECT_EQ(startDecoding(rig.coder), VORN_ERR_SHORT_READ);
    }
  }
}

// Nine modes with a count of 1 each give symbol 4 the codes from four to five ninths of 0x20000,
// 0xE38E up to 0x11C71, and the starting value 0xF000 lies in there. Three doublings about the
// middle then widen the interval to the one checked below.
TEST(DecoderModeSymbol, FirstSymbolOfSeventyEightIsFour) {
  const std::vector<uint8_t> data = {0x78, 0x00, 0x00};
  CoderRig rig(4096, &data);
  ASSERT_EQ(rig.createStatus, VORN_OK);
  ASSERT_EQ(startDecoding(rig.coder), VORN_OK);
  int32_t m = -1;
  ASSERT_EQ(decodeModeSymbol(rig.coder, &m), VORN_OK);
  EXPECT_EQ(m, 4);
  EXPECT_EQ(rig.coder->prevMode1, 4);
  EXPECT_EQ(rig.coder->prevMode2, 4);
  // The interval is the encoder's after the same symbol.
  EXPECT_EQ(rig.coder->low, 0x1C70u);
  EXPECT_EQ(rig.coder->high, 0x1E388u);
  // Counting moves symbol 4 from position 5 to position 1 and raises the total of the model from 9
  // to 10.
  EXPECT_EQ(rig.coder->models[40].symbolToIndex[4], 1);
  EXPECT_EQ(rig.coder->models[40].cumulative[0], 10u);
  // The three doublings take bits 18 to 20, which the third byte still had to give.
  EXPECT_EQ(rig.bytesTaken(), 3);
}

// Encodes the steps and terminates; the coded bytes.
std::vector<uint8_t> encodeAll(const std::vector<Step>& steps) {
  // The ASSERT macros return without a value, so a helper that returns the bytes has to use EXPECT
  // and carries on after a failure.
  CoderRig rig(kSaveBufferCapacity);
  EXPECT_EQ(rig.createStatus, VORN_OK);
  startEncoding(rig.coder);
  for (const Step& s : steps) EXPECT_EQ(encodeStep(rig.coder, s), VORN_OK);
  EXPECT_EQ(finishEncoding(rig.coder), VORN_OK);
  return rig.written();
}

TEST(DecoderTruncated, CutStreamFailsAtTheSymbolNeedingTheMissingByte) {
  const std::vector<Step> steps = randomSteps(3000, 5, 0.6);
  const std::vector<uint8_t> full = encodeAll(steps);
  ASSERT_GT(full.size(), 100u);
  // Three bytes are the least that startDecoding accepts. Cutting three off the end must still
  // stop the decoder before the last step is done, because its 17-bit window reaches into the
  // bytes that the termination wrote.
  for (size_t cut :
       {size_t(3), size_t(4), size_t(50), full.size() / 2, full.size() - 3}) {
    for (uint32_t capacity : {1u, 16u, 4096u}) {
      SCOPED_TRACE(testing::Message()
                   << "cut at " << cut << " of " << full.size() << ", capacity "
                   << capacity);
      const std::vector<uint8_t> data(full.begin(), full.begin() + long(cut));
      CoderRig rig(capacity, &data);
      ASSERT_EQ(rig.createStatus, VORN_OK);
      ASSERT_EQ(startDecoding(rig.coder), VORN_OK);
      int32_t status = VORN_OK;
      size_t k = 0;
      for (; k < steps.size(); ++k) {
        // These two choose the model of a mode symbol and are replaced once it is decoded, so a
        // step that fails must leave both as they were.
        const int32_t prev1 = rig.coder->prevMode1;
        const int32_t prev2 = rig.coder->prevMode2;
        int32_t symbol = -1;
        status = decodeStep(rig.coder, steps[k].model, &symbol);
        if (status != VORN_OK) {
          EXPECT_EQ(rig.coder->prevMode1, prev1);
          EXPECT_EQ(rig.coder->prevMode2, prev2);
          break;
        }
        ASSERT_EQ(symbol, steps[k].symbol) << "symbol " << k;
      }
      EXPECT_EQ(status, VORN_ERR_SHORT_READ);
      EXPECT_LT(k, steps.size());
      // Every byte there was had been taken when the data ran out.
      int64_t delivered = 0;
      // A read that returns 0 at the end of the data, or a negative result, delivers nothing and
      // must not change the sum.
      for (int64_t r : rig.results("read")) delivered += r > 0 ? r : 0;
      EXPECT_EQ(delivered, int64_t(cut));
      EXPECT_EQ(rig.coder->bufferPos, rig.coder->bufferFill);
    }
  }
}

TEST(DecoderProperty, AnyBytesKeepTheWindowInsideTheInterval) {
  std::mt19937 random(2024);
  for (int trial = 0; trial < 300; ++trial) {
    // Random bytes, with some short streams of one repeated byte (all ones
    // decode into very many likely symbols).
    const int style = trial % 5;
    // With at least three bytes startDecoding succeeds, so the short read comes from a symbol.
    std::uniform_int_distribution<size_t> lengthOf(3, style < 2 ? 12 : 400);
    std::vector<uint8_t> data(lengthOf(random));
    for (uint8_t& b : data) {
      b = style == 0 ? 0x00 : style == 1 ? 0xFF : uint8_t(random());
    }
    const uint32_t capacities[] = {1, 3, 4096};
    // Since 5 and 3 share no factor, the 300 trials meet each of the 15 pairs of style and
    // capacity 20 times.
    const uint32_t capacity = capacities[trial % 3];
    SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << data.size()
                                    << " bytes, capacity " << capacity);
    CoderRig rig(capacity, &data);
    ASSERT_EQ(rig.createStatus, VORN_OK);
    ASSERT_EQ(startDecoding(rig.coder), VORN_OK);
    CoderState* coder = rig.coder;
    std::uniform_int_distribution<int> kind(0, 3);
    int32_t status = VORN_OK;
    while (status == VORN_OK) {
      const int which = kind(random);
      const int model = which < 2 ? -1 : (which == 2 ? kRunModel0 : kRunModel1);
      // Bound before the step, because decoding a mode replaces the previous modes and the same
      // expression could then name another model.
      FrequencyModel& m =
          coder->models[model < 0 ? coder->prevMode1 + 9 * coder->prevMode2
                                  : model];
      // A copy, since decoding counts the symbol and can move it; the checks below are on the
      // position it had when it was decoded.
      const std::vector<int32_t> positions(m.symbolToIndex,
                                           m.symbolToIndex + m.symbolCount);
      int32_t symbol = -1;
      status = decodeStep(coder, model, &symbol);
      if (status != VORN_OK) break;
      ASSERT_GE(symbol, 0);
      ASSERT_LT(symbol, m.symbolCount);
      const int32_t p = positions[size_t(symbol)];
      ASSERT_GE(p, 1);
      ASSERT_LE(p, m.symbolCount);
      ASSERT_LE(coder->low, coder->value);
      ASSERT_LT(coder->value, coder->high);
      ASSERT_LE(coder->high, 0x20000u);
      // The state between symbols that the encoder also reaches.
      ASSERT_GT(coder->high, 0x10000u);
      ASSERT_LT(coder->low, 0x10000u);
      // An interval inside the middle half would have been doubled again. Together with the two
      // checks above, this leaves 0x7FFF..0x10001 as one of the narrowest intervals possible,
      // 0x8002 codes wide.
      ASSERT_TRUE(coder->low < 0x8000u || coder->high > 0x18000u);
      ASSERT_TRUE(modelIsConsistent(m));
    }
    EXPECT_EQ(status, VORN_ERR_SHORT_READ);
    EXPECT_EQ(rig.bytesTaken(), int64_t(data.size()));
  }
}

}  // namespace
}  // namespace vorn
