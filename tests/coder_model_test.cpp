// coder_model_test.cpp - the adaptive frequency model.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "coder/frequency_model.h"
#include "coder_test_util.h"
#include "host/test_host.h"

namespace vorn {
namespace {

using coder_test::cumulativeOf;
using coder_test::frequencyOf;
using coder_test::modelIsConsistent;
using coder_test::symbolsByPosition;

// A model on a test host, destroyed at the end of the test.
struct ModelRig {
  TestHost host;
  FrequencyModel model{};
  int32_t status = 0;
  // The host is declared before the model, so it is built first and outlives it, and the
  // destructor body can still hand the arrays back through it. The constructor only stores the
  // status; each test has to assert it before touching the arrays.
  explicit ModelRig(int32_t n) {
    status = createModel(host.services, &model, n);
  }
  ~ModelRig() {
    // A nonzero symbolCount is the sign that the model holds arrays. A failed createModel leaves
    // it at 0, so nothing is released after a failure.
    if (model.symbolCount != 0) (void)destroyModel(host.services, &model);
  }
  void setCounts(const std::vector<uint32_t>& counts) {
    // A fatal assertion leaves only this function, not the test that called it. On a size mismatch
    // the counts stay as they were and the test runs on.
    ASSERT_EQ(counts.size(), size_t(model.symbolCount));
    coder_test::setModelCounts(model, counts);
  }
};

TEST(ModelCreate, FreshModelHasUnitCountsInSymbolOrder) {
  for (int32_t n : {1, 2, 9, 104}) {
    SCOPED_TRACE(n);
    ModelRig rig(n);
    ASSERT_EQ(rig.status, VORN_OK);
    const FrequencyModel& m = rig.model;
    EXPECT_EQ(m.symbolCount, n);
    EXPECT_TRUE(modelIsConsistent(m));
    // Positions start at 1 while symbols start at 0, so symbol 0 stands at position 1 and symbol n
    // - 1 at position n. Position 0 belongs to no symbol, which is why its frequency is expected
    // to be 0.
    for (int32_t s = 0; s < n; ++s) EXPECT_EQ(m.symbolToIndex[s], s + 1);
    for (int32_t i = 0; i <= n; ++i) {
      // cumulative[i] is the sum of the counts at positions above i. With n = 9 and unit counts,
      // cumulative[0] is the total 9 and cumulative[9] is 0.
      EXPECT_EQ(m.cumulative[i], uint32_t(n - i));
      EXPECT_EQ(m.frequency[i], i == 0 ? 0u : 1u);
    }
  }
}

TEST(ModelCreate, FreshNineSymbolModel) {
  ModelRig rig(9);
  ASSERT_EQ(rig.status, VORN_OK);
  EXPECT_EQ(cumulativeOf(rig.model),
            (std::vector<uint32_t>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
  // Symbol 4 stands at position 5 and owns the counts 4 to 5.
  const int32_t p = rig.model.symbolToIndex[4];
  EXPECT_EQ(p, 5);
  EXPECT_EQ(rig.model.cumulative[p], 4u);
  EXPECT_EQ(rig.model.cumulative[p - 1], 5u);
}

TEST(ModelCreate, AllocatesFourArraysOfTheStatedSizes) {
  for (int32_t n : {9, 104}) {
    ModelRig rig(n);
    ASSERT_EQ(rig.status, VORN_OK);
    // symbolToIndex is indexed by symbol and needs n entries of 4 bytes. The other three are
    // indexed by position 0 to n and need one entry more: 36 and 40 bytes for n = 9, 416 and 420
    // for n = 104.
    const uint32_t small = 4 * uint32_t(n), large = small + 4;
    EXPECT_EQ(rig.host.trace(), "alloc,alloc,alloc,alloc");
    std::vector<std::pair<const void*, uint32_t>> expected = {
        {rig.model.symbolToIndex, small},
        {rig.model.indexToSymbol, large},
        {rig.model.frequency, large},
        {rig.model.cumulative, large}};
    for (size_t k = 0; k < expected.size(); ++k) {
      auto it = rig.host.liveBlocks.find(const_cast<void*>(expected[k].first));
      ASSERT_NE(it, rig.host.liveBlocks.end());
      // The host numbers allocations from 0, so the row in the expected table is also the
      // allocation index: symbolToIndex must come first and cumulative last.
      EXPECT_EQ(it->second.index, int64_t(k));
      EXPECT_EQ(it->second.size, expected[k].second);
    }
  }
}

TEST(ModelCreate, FailedAllocationReleasesLatestFirstAndHoldsNothing) {
  // Each failing allocation index, with the allocation indices released.
  const struct {
    int64_t failAt;
    std::vector<int64_t> freed;
  } cases[] = {{0, {}}, {1, {0}}, {2, {1, 0}}, {3, {2, 1, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failAt);
    TestHost host;
    host.failAllocAt = c.failAt;
    FrequencyModel model{};
    // A stale nonzero count makes the later check for 0 meaningful: createModel itself must clear
    // it, because callers take 0 to mean that no arrays are held.
    model.symbolCount = 77;
    EXPECT_EQ(createModel(host.services, &model, 9), VORN_ERR_MEMORY);
    EXPECT_EQ(model.symbolCount, 0);
    EXPECT_TRUE(host.balanced());
    std::vector<int64_t> freed;
    for (const HostCall& call : host.calls) {
      if (call.service == "free") freed.push_back(call.a);
    }
    EXPECT_EQ(freed, c.freed);
    // Allocation indices start at 0, so a failure at index 2 means three calls. One more would
    // show that creation went on after the failure.
    EXPECT_EQ(host.allocCalls, c.failAt + 1);
  }
}

TEST(ModelDestroy, ReleasesFrequencyIndexToSymbolSymbolToIndexCumulative) {
  TestHost host;
  FrequencyModel model{};
  ASSERT_EQ(createModel(host.services, &model, 104), VORN_OK);
  EXPECT_EQ(destroyModel(host.services, &model), VORN_OK);
  EXPECT_TRUE(host.balanced());
  std::vector<int64_t> freed;
  for (const HostCall& call : host.calls) {
    if (call.service == "free") freed.push_back(call.a);
  }
  // Allocation order was symbolToIndex, indexToSymbol, frequency,
  // cumulative.
  EXPECT_EQ(freed, (std::vector<int64_t>{2, 1, 0, 3}));
}

TEST(ModelUpdate, SwapAtPositionFiveOfAFreshModel) {
  ModelRig rig(9);
  ASSERT_EQ(rig.status, VORN_OK);
  // All nine counts are 1, so the class of equal counts starts at position 1. Symbol 4 trades
  // places with symbol 0 and is counted there. Counting it at position 5 would give 2 after a run
  // of 1s and break the rule that counts do not rise with position.
  updateModel(&rig.model, 5);
  EXPECT_EQ(symbolsByPosition(rig.model),
            (std::vector<int32_t>{4, 1, 2, 3, 0, 5, 6, 7, 8}));
  EXPECT_EQ(rig.model.symbolToIndex[4], 1);
  EXPECT_EQ(rig.model.symbolToIndex[0], 5);
  EXPECT_EQ(rig.model.frequency[1], 2u);
  EXPECT_EQ(cumulativeOf(rig.model),
            (std::vector<uint32_t>{10, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
  EXPECT_TRUE(modelIsConsistent(rig.model));
}

TEST(ModelUpdate, AtPositionOneOnlyCountsAndRaisesTheTotal) {
  ModelRig rig(9);
  ASSERT_EQ(rig.status, VORN_OK);
  updateModel(&rig.model, 1);
  EXPECT_EQ(symbolsByPosition(rig.model),
            (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(rig.model.frequency[1], 2u);
  // Only cumulative[0] grows, since a cumulative entry covers the positions above its own index
  // and position 1 lies above index 0 alone.
  EXPECT_EQ(cumulativeOf(rig.model),
            (std::vector<uint32_t>{10, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
}

TEST(ModelUpdate, SymbolMovesToTheFrontOfItsClassOfEqualCounts) {
  // Counts per position before the update, the position updated, and the
  // symbols by position and counts afterwards.
  const struct {
    std::vector<uint32_t> counts;
    int32_t p;
    std::vector<int32_t> symbols;
    std::vector<uint32_t> after;
  } cases[] = {
      // Equal to every count above it: moves to position 1.
      {{1, 1, 1, 1, 1}, 5, {4, 1, 2, 3, 0}, {2, 1, 1, 1, 1}},
      {{1, 1, 1, 1, 1}, 3, {2, 1, 0, 3, 4}, {2, 1, 1, 1, 1}},
      // A class in the middle: the front of the class is position 2.
      {{5, 3, 3, 3, 1}, 4, {0, 3, 2, 1, 4}, {5, 4, 3, 3, 1}},
      // Alone in its class: stays.
      {{5, 3, 3, 2, 1}, 4, {0, 1, 2, 3, 4}, {5, 3, 3, 3, 1}},
      {{5, 3, 3, 2, 1}, 5, {0, 1, 2, 3, 4}, {5, 3, 3, 2, 2}},
      // Already first of its class.
      {{4, 4, 2, 2, 2}, 3, {0, 1, 2, 3, 4}, {4, 4, 3, 2, 2}},
      {{4, 4, 2, 2, 2}, 2, {1, 0, 2, 3, 4}, {5, 4, 2, 2, 2}},
  };
  // In the case {5, 3, 3, 3, 1} at 4, the count 3 fills positions 2 to 4. Symbol 3 swaps with
  // symbol 1 at position 2, then that count becomes 4, giving symbols 0, 3, 2, 1, 4. It is a swap,
  // not a shift: symbol 2 in between stays put.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.counts) + " at " +
                 std::to_string(c.p));
    ModelRig rig(5);
    ASSERT_EQ(rig.status, VORN_OK);
    // setCounts keeps the fresh symbol order, so before the update symbol k stands at position k +
    // 1. The expected symbol lists rely on that.
    rig.setCounts(c.counts);
    ASSERT_TRUE(modelIsConsistent(rig.model));
    updateModel(&rig.model, c.p);
    EXPECT_EQ(symbolsByPosition(rig.model), c.symbols);
    EXPECT_EQ(
        std::vector<uint32_t>(rig.model.frequency + 1, rig.model.frequency + 6),
        c.after);
    EXPECT_TRUE(modelIsConsistent(rig.model));
  }
}

TEST(ModelRescale, HalvesAtTheLimitBeforeCounting) {
  ModelRig rig(2);
  ASSERT_EQ(rig.status, VORN_OK);
  rig.setCounts({32766, 1});
  ASSERT_EQ(rig.model.cumulative[0], 32767u);
  // The total is 32766 + 1 = 32767, so the counts are halved first, to 16383 and 1. Position 2 is
  // then counted and becomes 2, for a total of 16385. Counting before halving would leave it at 1.
  updateModel(&rig.model, 2);
  EXPECT_EQ(frequencyOf(rig.model), (std::vector<uint32_t>{0, 16383, 2}));
  EXPECT_EQ(cumulativeOf(rig.model), (std::vector<uint32_t>{16385, 2, 0}));
  EXPECT_EQ(symbolsByPosition(rig.model), (std::vector<int32_t>{0, 1}));
}

TEST(ModelRescale, HalvingRoundsUpAndNeverGivesZero) {
  // Counts reaching the limit, updated at position 1: every count is halved
  // rounding up, then position 1 is counted.
  const struct {
    std::vector<uint32_t> counts;
    std::vector<uint32_t> after;
  } cases[] = {
      {{32764, 2, 1}, {16383, 1, 1}},
      {{32763, 3, 1}, {16383, 2, 1}},
      {{32765, 1, 1}, {16384, 1, 1}},
      {{10923, 10922, 10922}, {5463, 5461, 5461}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.counts));
    ModelRig rig(3);
    ASSERT_EQ(rig.status, VORN_OK);
    rig.setCounts(c.counts);
    ASSERT_EQ(rig.model.cumulative[0], 32767u);
    // For {10923, 10922, 10922} halving gives 5462, 5461, 5461 and the update makes the first
    // 5463. A count of 1 becomes (1 + 1) / 2 = 1; rounding down would give 0 and leave the symbol
    // an empty share of the cumulative range.
    updateModel(&rig.model, 1);
    EXPECT_EQ(
        std::vector<uint32_t>(rig.model.frequency + 1, rig.model.frequency + 4),
        c.after);
    EXPECT_TRUE(modelIsConsistent(rig.model));
  }
}

TEST(ModelRescale, BelowTheLimitNothingIsHalved) {
  ModelRig rig(2);
  ASSERT_EQ(rig.status, VORN_OK);
  rig.setCounts({32765, 1});
  updateModel(&rig.model, 1);
  // The total reaches the limit and is used once more at that total.
  EXPECT_EQ(cumulativeOf(rig.model), (std::vector<uint32_t>{32767, 1, 0}));
  // The counts are now 32766 and 1. Halving gives 16383 and 1, and counting position 1 makes
  // 16384, so the total is 16385.
  updateModel(&rig.model, 1);
  EXPECT_EQ(cumulativeOf(rig.model), (std::vector<uint32_t>{16385, 1, 0}));
}

TEST(ModelProperty, RandomUpdatesKeepTheModelConsistent) {
  // Skewed and uniform symbol choices; long enough to rescale many times.
  for (int32_t n : {2, 9, 104}) {
    for (double skew : {0.0, 0.5, 0.97}) {
      SCOPED_TRACE(testing::Message() << "n " << n << " skew " << skew);
      ModelRig rig(n);
      ASSERT_EQ(rig.status, VORN_OK);
      // The seed depends only on n and the skew, 9050 for n = 9 and skew 0.5, so a failing update
      // number can be reproduced.
      std::mt19937 random(uint32_t(n * 1000 + int(skew * 100)));
      std::geometric_distribution<int32_t> geometric(1.0 - skew);
      std::uniform_int_distribution<int32_t> uniform(0, n - 1);
      int rescales = 0;
      for (int k = 0; k < 120000; ++k) {
        // The geometric draw has no upper bound, so values past the alphabet are clamped to the
        // last symbol, n - 1.
        int32_t s =
            skew == 0.0 ? uniform(random) : std::min(geometric(random), n - 1);
        // Total, counts and position are taken before the update, because it may halve the counts
        // and move the symbol. frequencyOf returns a copy, so the old counts survive.
        const uint32_t total = rig.model.cumulative[0];
        const std::vector<uint32_t> counts = frequencyOf(rig.model);
        const int32_t p = rig.model.symbolToIndex[s];
        updateModel(&rig.model, p);
        // The symbol keeps its count (halved or not) plus one.
        uint32_t expectedTotal = total + 1;
        uint32_t expectedCount = counts[size_t(p)] + 1;
        if (total >= kModelRescaleTotal) {
          ++rescales;
          // Starts at 1 for the update's own count, then adds each old count halved and rounded
          // up. Each count is rounded separately, so the sum can exceed half the old total.
          expectedTotal = 1;
          for (int32_t i = 1; i <= n; ++i)
            expectedTotal += (counts[size_t(i)] + 1) / 2;
          expectedCount = (counts[size_t(p)] + 1) / 2 + 1;
        }
        ASSERT_EQ(rig.model.cumulative[0], expectedTotal) << "update " << k;
        ASSERT_EQ(rig.model.frequency[rig.model.symbolToIndex[s]],
                  expectedCount);
        // An update may only move the coded symbol towards position 1 or leave it where it is.
        ASSERT_LE(rig.model.symbolToIndex[s], p);
        ASSERT_TRUE(modelIsConsistent(rig.model)) << "update " << k;
      }
      // From a total of 9 the limit of 32767 is reached after 32758 updates, and each halving
      // brings the total back to about half. 120000 updates therefore pass the limit several
      // times.
      EXPECT_GT(rescales, 2);
    }
  }
}

}  // namespace
}  // namespace vorn
