// held_models_test.cpp - the mode models a fast row coder holds, loaded
// with their reciprocals shared (loadHeldModelsSharingReciprocals) against
// loadHeldModels.
#include "coder/held_models.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "host/test_host.h"

namespace vorn {
namespace {

template <class Held>
void expectSameHeldModels(const HeldModels<Held>& a,
                          const HeldModels<Held>& b) {
  for (int m = 0; m < kModeModelCount; ++m) {
    const Held& x = a.modes[m];
    const Held& y = b.modes[m];
    EXPECT_EQ(std::memcmp(x.cumulative, y.cumulative, sizeof x.cumulative), 0)
        << "model " << m;
    EXPECT_EQ(std::memcmp(x.frequency, y.frequency, sizeof x.frequency), 0)
        << "model " << m;
    EXPECT_EQ(
        std::memcmp(x.indexToSymbol, y.indexToSymbol, sizeof x.indexToSymbol),
        0)
        << "model " << m;
    if constexpr (requires { x.symbolToIndex; }) {
      EXPECT_EQ(
          std::memcmp(x.symbolToIndex, y.symbolToIndex, sizeof x.symbolToIndex),
          0)
          << "model " << m;
    }
#if VORN_HAVE_RECIPROCAL
    EXPECT_EQ(x.reciprocal, y.reciprocal) << "model " << m;
#endif
  }
  for (int r = 0; r < 2; ++r) {
    EXPECT_EQ(a.runs[r].cumulative, b.runs[r].cumulative);
#if VORN_HAVE_RECIPROCAL
    EXPECT_EQ(a.runs[r].reciprocal, b.runs[r].reciprocal);
#endif
  }
}

// A new coder's models (one total for all), and models counted apart, in
// runs of equal totals and single ones, for both kinds of held model.
TEST(HeldModels, SharedReciprocalsLoadTheSameModels) {
  TestHost host;
  CoderState* coder = nullptr;
  ASSERT_EQ(createCoder(host.services, &coder, 0, 64, 16), VORN_OK);
  std::mt19937 rng(31);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    auto decoderModels = std::make_unique<HeldModels<ModeModel>>();
    auto decoderShared = std::make_unique<HeldModels<ModeModel>>();
    loadHeldModels(*decoderModels, *coder);
    loadHeldModelsSharingReciprocals(*decoderShared, *coder);
    expectSameHeldModels(*decoderShared, *decoderModels);
    auto encoderModels = std::make_unique<HeldModels<EncoderModeModel>>();
    auto encoderShared = std::make_unique<HeldModels<EncoderModeModel>>();
    loadHeldModels(*encoderModels, *coder);
    loadHeldModelsSharingReciprocals(*encoderShared, *coder);
    expectSameHeldModels(*encoderShared, *encoderModels);
    // Counts for the next round: every third model left as it is, so
    // that equal totals stand side by side.
    for (int m = 0; m < kModeModelCount; ++m) {
      if (m % 3 == 0) continue;
      const int n = 1 + int(rng() % 40);
      for (int k = 0; k < n; ++k) {
        updateModel(&coder->models[m], 1 + int32_t(rng() % kModeSymbols));
      }
    }
  }
  destroyCoder(coder);
}

}  // namespace
}  // namespace vorn
