// coder_state_test.cpp - creation and release of the coder record.
#include "coder/coder_state.h"

#include <gtest/gtest.h>

#include <vector>

#include "coder_test_util.h"
#include "host/test_host.h"

namespace vorn {
namespace {

using coder_test::modelIsConsistent;

constexpr uint32_t kCapacity = 4096;

// Allocation indices of a successful createCoder: the record, the buffer,
// then four arrays per model (symbolToIndex, indexToSymbol, frequency,
// cumulative) in creation order 0..80, 82, 81.
constexpr int64_t kRecordAlloc = 0;
constexpr int64_t kBufferAlloc = 1;
// With 83 models this comes to 2 + 4 * 83 = 334 allocations, indices 0 to 333.
constexpr int64_t kAllocations = 2 + 4 * kModelCount;

int creationOrder(int model) {
  if (model < kModeModelCount) return model;
  // The two run models are created in reverse: kRunModel1, index 82, comes 81st counting from 0,
  // and kRunModel0, index 81, comes last. Their first arrays are therefore allocations 326 and
  // 330.
  return model == kRunModel1 ? kModeModelCount : kModeModelCount + 1;
}
int64_t firstArrayAlloc(int model) { return 2 + 4 * creationOrder(model); }
// The order in which a model's arrays are released.
std::vector<int64_t> modelReleaseOrder(int model) {
  const int64_t base = firstArrayAlloc(model);
  // The same order destroyModel uses: frequency, indexToSymbol, symbolToIndex, cumulative. For
  // model 0 that is 4, 3, 2, 5.
  return {base + 2, base + 1, base + 0, base + 3};
}

std::vector<int64_t> freedAllocations(const TestHost& host) {
  std::vector<int64_t> freed;
  for (const HostCall& c : host.calls) {
    // For a free, the log entry holds the index of the allocation being released, so the result
    // can be compared directly with computed indices.
    if (c.service == "free") freed.push_back(c.a);
  }
  return freed;
}

TEST(CoderCreate, FreshRecord) {
  TestHost host;
  CoderState* coder = nullptr;
  ASSERT_EQ(createCoder(host.services, &coder, 7, 100, kCapacity), VORN_OK);
  ASSERT_NE(coder, nullptr);
  // The coder keeps the address of the services, not a copy, so the host has to outlive the coder.
  EXPECT_EQ(coder->host, &host.services);
  EXPECT_EQ(coder->fileHandle, 7);
  EXPECT_EQ(coder->width, 100);
  // One bit per pixel, rounded up to whole bytes: (100 + 7) / 8 = 13.
  EXPECT_EQ(coder->bytesPerRow, 13);
  EXPECT_EQ(coder->bufferCapacity, kCapacity);
  EXPECT_NE(coder->buffer, nullptr);
  EXPECT_EQ(coder->bufferPos, 0u);
  EXPECT_EQ(coder->bufferFill, 0u);
  EXPECT_EQ(coder->referenceRowBlock, nullptr);
  EXPECT_EQ(coder->referenceRow, nullptr);
  EXPECT_EQ(coder->referenceList, nullptr);
  EXPECT_EQ(coder->currentList, nullptr);
  EXPECT_EQ(coder->listCapacity, 0u);
  // Both contexts start at 4, so the first mode symbol is coded with model 4 + 9 * 4 = 40.
  EXPECT_EQ(coder->prevMode1, 4);
  EXPECT_EQ(coder->prevMode2, 4);
  EXPECT_EQ(coder->low, 0u);
  EXPECT_EQ(coder->high, 0x20000u);
  EXPECT_EQ(coder->value, 0u);
  EXPECT_EQ(coder->pendingBits, 0);
  EXPECT_EQ(coder->bitByte, 0);
  EXPECT_EQ(coder->bitMask, 0);
  for (int m = 0; m < kModelCount; ++m) {
    SCOPED_TRACE(m);
    const FrequencyModel& model = coder->models[m];
    EXPECT_EQ(model.symbolCount, m < kModeModelCount ? 9 : 104);
    EXPECT_TRUE(modelIsConsistent(model));
    EXPECT_EQ(model.cumulative[0], uint32_t(model.symbolCount));
    for (int32_t s = 0; s < model.symbolCount; ++s) {
      EXPECT_EQ(model.symbolToIndex[s], s + 1);
    }
  }
  destroyCoder(coder);
  EXPECT_TRUE(host.balanced());
}

TEST(CoderCreate, BytesPerRowRoundsUp) {
  const struct {
    int32_t width;
    int32_t bytes;
  } cases[] = {{0, 0}, {1, 1},  {2, 1},  {5, 1},      {7, 1},     {8, 1},
               {9, 2}, {16, 2}, {17, 3}, {2000, 250}, {2001, 251}};
  for (const auto& c : cases) {
    TestHost host;
    CoderState* coder = nullptr;
    ASSERT_EQ(createCoder(host.services, &coder, 3, c.width, 16), VORN_OK);
    EXPECT_EQ(coder->bytesPerRow, c.bytes) << "width " << c.width;
    destroyCoder(coder);
  }
}

TEST(CoderCreate, AllocatesRecordBufferThenModelsInCreationOrder) {
  TestHost host;
  CoderState* coder = nullptr;
  ASSERT_EQ(createCoder(host.services, &coder, 3, 8, kCapacity), VORN_OK);
  EXPECT_EQ(host.allocCalls, kAllocations);
  // Gives -1 for an address that is not a live block, so a wrong pointer shows up as a failed
  // comparison. sizeOf has no such fallback, since at() throws for an unknown block.
  auto indexOf = [&](const void* block) {
    auto it = host.liveBlocks.find(const_cast<void*>(block));
    return it == host.liveBlocks.end() ? int64_t(-1) : it->second.index;
  };
  auto sizeOf = [&](const void* block) {
    return host.liveBlocks.at(const_cast<void*>(block)).size;
  };
  EXPECT_EQ(indexOf(coder), kRecordAlloc);
  EXPECT_EQ(sizeOf(coder), sizeof(CoderState));
  EXPECT_EQ(indexOf(coder->buffer), kBufferAlloc);
  EXPECT_EQ(sizeOf(coder->buffer), kCapacity);
  for (int m = 0; m < kModelCount; ++m) {
    SCOPED_TRACE(m);
    const FrequencyModel& model = coder->models[m];
    const int64_t base = firstArrayAlloc(m);
    EXPECT_EQ(indexOf(model.symbolToIndex), base);
    EXPECT_EQ(indexOf(model.indexToSymbol), base + 1);
    EXPECT_EQ(indexOf(model.frequency), base + 2);
    EXPECT_EQ(indexOf(model.cumulative), base + 3);
    // cumulative has one entry more than the model has symbols: 4 * 10 = 40 bytes for a mode model
    // and 4 * 105 = 420 for a run model.
    EXPECT_EQ(sizeOf(model.cumulative), m < kModeModelCount ? 40u : 420u);
  }
  destroyCoder(coder);
}

TEST(CoderCreate, FailureAtEveryAllocationReleasesEverythingInOrder) {
  for (int64_t failAt = 0; failAt < kAllocations; ++failAt) {
    SCOPED_TRACE(failAt);
    TestHost host;
    host.failAllocAt = failAt;
    // Any non-null address will do, since it is only compared. It proves that createCoder itself
    // writes null to the output on failure.
    CoderState* coder = reinterpret_cast<CoderState*>(&host);  // not null
    EXPECT_EQ(createCoder(host.services, &coder, 3, 64, kCapacity),
              VORN_ERR_MEMORY);
    EXPECT_EQ(coder, nullptr);
    EXPECT_TRUE(host.balanced());
    EXPECT_EQ(host.allocCalls, failAt + 1) << "allocation after the failure";

    // Expected releases: the failed model's own arrays (latest first), then
    // the buffer, the finished models in index order, the record.
    std::vector<int64_t> expected;
    if (failAt >= 2) {
      // The lower bound is the first array of the failed model. For failAt 7 the failed model is
      // (7 - 2) / 4 = 1, its arrays start at 6, and only 6 is released. The full list is then 6,
      // 1, 4, 3, 2, 5, 0.
      for (int64_t k = failAt - 1; k >= 2 + (failAt - 2) / 4 * 4; --k) {
        expected.push_back(k);
      }
      expected.push_back(kBufferAlloc);
      const int failedModel = int((failAt - 2) / 4);  // in creation order
      for (int m = 0; m < kModelCount; ++m) {
        // Skips rather than stops, because index order and creation order differ at the end. When
        // kRunModel0 fails, the later index kRunModel1 is already finished and must still be
        // released.
        if (creationOrder(m) >= failedModel) continue;
        for (int64_t k : modelReleaseOrder(m)) expected.push_back(k);
      }
    }
    // If the record itself fails, nothing is held and the list stays empty. If the buffer fails,
    // only the record is released.
    if (failAt >= 1) expected.push_back(kRecordAlloc);
    EXPECT_EQ(freedAllocations(host), expected);
  }
}

TEST(CoderDestroy, ReleasesModelsInIndexOrderThenBufferThenRecord) {
  TestHost host;
  CoderState* coder = nullptr;
  ASSERT_EQ(createCoder(host.services, &coder, 3, 64, kCapacity), VORN_OK);
  // Blocks hung on the record by a driver are not the record's to release.
  uint8_t row[9] = {};
  int32_t lists[2][4] = {};
  // These point at stack arrays, and the expected list below has no release for them.
  coder->referenceRowBlock = row;
  coder->referenceRow = row + 1;
  coder->referenceList = lists[0];
  coder->currentList = lists[1];
  destroyCoder(coder);
  EXPECT_TRUE(host.balanced());
  std::vector<int64_t> expected;
  for (int m = 0; m < kModelCount; ++m) {
    for (int64_t k : modelReleaseOrder(m)) expected.push_back(k);
  }
  // The buffer comes after the models here, while after a failed creation it comes before the
  // finished ones. The record goes last in both, since it holds the pointers to everything else.
  expected.push_back(kBufferAlloc);
  expected.push_back(kRecordAlloc);
  EXPECT_EQ(freedAllocations(host), expected);
}

}  // namespace
}  // namespace vorn
