// coder_round_trip_test.cpp - encoder and decoder together.
#include <gtest/gtest.h>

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

std::vector<Step> repeated(size_t count, Step step) {
  return std::vector<Step>(count, step);
}

TEST(CoderRoundTrip, DecoderTakesExactlyTheBytesWrittenAndNoMore) {
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"empty", {}},
      {"one mode", {{-1, 4}}},
      {"one run", {{kRunModel1, 103}}},
      {"short uniform", randomSteps(40, 1, 0.0)},
      {"uniform", randomSteps(60000, 2, 0.0)},
      {"skewed", randomSteps(150000, 3, 0.9)},
      {"very skewed", randomSteps(150000, 4, 0.995)},
      {"one symbol", repeated(100000, {-1, 0})},
      {"rare run symbol", repeated(50000, {kRunModel0, 103})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The output buffer's capacity changes how the bytes are written, not
    // which bytes.
    std::vector<uint8_t> coded;
    // The full capacity has to come first: its output fills coded, and the runs with 5 and 1 are
    // compared against it.
    for (uint32_t capacity : {kSaveBufferCapacity, 5u, 1u}) {
      CoderRig enc(capacity);
      ASSERT_EQ(enc.createStatus, VORN_OK);
      startEncoding(enc.coder);
      for (const Step& step : c.steps) {
        ASSERT_EQ(encodeStep(enc.coder, step), VORN_OK);
      }
      ASSERT_EQ(finishEncoding(enc.coder), VORN_OK);
      if (capacity == kSaveBufferCapacity) {
        coded = enc.written();
      } else {
        EXPECT_EQ(enc.written(), coded) << "capacity " << capacity;
      }
      for (int m = 0; m < kModelCount; ++m) {
        // The models belong to the coder, so they must be checked before release() destroys it.
        ASSERT_TRUE(modelIsConsistent(enc.coder->models[m]));
      }
      // Released by hand because balance can only be checked once the coder is gone and the file
      // closed. The destructor calls release() again, which then finds a null coder and a handle
      // of -1 and does nothing.
      enc.release();
      EXPECT_TRUE(enc.host.balanced());
    }
    // Holds for the empty case as well: finishing alone must write at least 3 bytes.
    ASSERT_GE(coded.size(), 3u);

    // The same symbols and the same final state whatever the input
    // capacity, and every byte taken with no read beyond the last.
    std::vector<uint32_t> finalState;
    for (uint32_t capacity : {1u, 7u, 4096u, 32768u}) {
      SCOPED_TRACE(testing::Message() << "input capacity " << capacity);
      CoderRig dec(capacity, &coded);
      ASSERT_EQ(dec.createStatus, VORN_OK);
      ASSERT_EQ(startDecoding(dec.coder), VORN_OK);
      for (size_t k = 0; k < c.steps.size(); ++k) {
        // No symbol is negative, so a decoder that reports success without storing a symbol fails
        // the comparison.
        int32_t symbol = -1;
        ASSERT_EQ(decodeStep(dec.coder, c.steps[k].model, &symbol), VORN_OK)
            << "symbol " << k;
        ASSERT_EQ(symbol, c.steps[k].symbol) << "symbol " << k;
      }
      // bytesTaken subtracts what still lies unread in the buffer from what the reads delivered.
      // Equality means the whole file was consumed with nothing left over. It reads the coder's
      // buffer fields, so it must run before release().
      EXPECT_EQ(dec.bytesTaken(), int64_t(coded.size()));
      // A read at the end of the file would return 0, so a positive result for each read shows
      // that the decoder stopped asking in time.
      for (int64_t r : dec.results("read")) EXPECT_GT(r, 0) << "read at end";
      const std::vector<uint32_t> state = {
          dec.coder->low, dec.coder->high, dec.coder->value,
          uint32_t(dec.coder->prevMode1), uint32_t(dec.coder->prevMode2)};
      // The first input capacity sets the reference. The state has five entries, so an empty
      // finalState can only mean that none is stored yet.
      if (finalState.empty()) {
        finalState = state;
      } else {
        EXPECT_EQ(state, finalState);
      }
      dec.release();
      EXPECT_TRUE(dec.host.balanced());
    }
  }
}

TEST(CoderRoundTrip, ModelsAgreeAfterEverySymbol) {
  // Both sides hold identical models, interval and contexts at every
  // symbol boundary, also across the halving of the counts.
  const std::vector<Step> steps = randomSteps(40000, 9, 0.97);
  CoderRig enc(kSaveBufferCapacity);
  ASSERT_EQ(enc.createStatus, VORN_OK);
  startEncoding(enc.coder);
  std::vector<std::vector<uint32_t>> states;
  // A mode symbol's model is picked by the two previous modes: the starting contexts 4 and 4 give
  // 4 + 9 * 4 = 40. Coding can change these contexts, so the snapshot has to be taken before the
  // step.
  auto snapshot = [](const CoderState* coder, const Step& step) {
    const int m =
        step.model >= 0 ? step.model : coder->prevMode1 + 9 * coder->prevMode2;
    const FrequencyModel& model = coder->models[m];
    std::vector<uint32_t> s = {coder->low, coder->high,
                               uint32_t(coder->prevMode1),
                               uint32_t(coder->prevMode2), uint32_t(m)};
    // cumulative has one entry more than there are symbols. The frequencies need no copy of their
    // own, being the differences between neighbouring cumulative entries.
    s.insert(s.end(), model.cumulative,
             model.cumulative + model.symbolCount + 1);
    s.insert(s.end(), model.symbolToIndex,
             model.symbolToIndex + model.symbolCount);
    return s;
  };
  for (const Step& step : steps) {
    states.push_back(snapshot(enc.coder, step));
    ASSERT_EQ(encodeStep(enc.coder, step), VORN_OK);
  }
  ASSERT_EQ(finishEncoding(enc.coder), VORN_OK);
  int rescaled = 0;
  for (int m : {kRunModel0, kRunModel1}) {
    rescaled += enc.coder->models[m].cumulative[0] < 40000 / 4 ? 1 : 0;
  }
  EXPECT_GT(rescaled, 0) << "no run model was halved";

  const std::vector<uint8_t> coded = enc.written();
  CoderRig dec(4096, &coded);
  ASSERT_EQ(dec.createStatus, VORN_OK);
  ASSERT_EQ(startDecoding(dec.coder), VORN_OK);
  for (size_t k = 0; k < steps.size(); ++k) {
    // Compared before decoding, at the same point where the encoder's snapshot was taken, so a
    // model that drifts apart is reported even if the symbol would still decode correctly.
    ASSERT_EQ(snapshot(dec.coder, steps[k]), states[k]) << "symbol " << k;
    int32_t symbol = -1;
    ASSERT_EQ(decodeStep(dec.coder, steps[k].model, &symbol), VORN_OK);
    ASSERT_EQ(symbol, steps[k].symbol);
  }
}

}  // namespace
}  // namespace vorn
