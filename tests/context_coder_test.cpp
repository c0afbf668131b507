// context_coder_test.cpp - libvorn's coder record, carved from a context's
// arena (createContextCoder), against createCoder's.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "coder/coder_state.h"
#include "libvorn/codec_host.h"
#include "tests/support/ops_harness.h"

namespace vorn::api {
namespace {

// Every field a coder starts from, and every model's arrays but entry 0
// of indexToSymbol, which no coder reads.
void expectSameCoder(const CoderState& a, const CoderState& b) {
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.bytesPerRow, b.bytesPerRow);
  EXPECT_EQ(a.bufferCapacity, b.bufferCapacity);
  EXPECT_EQ(a.fileHandle, b.fileHandle);
  EXPECT_EQ(a.low, b.low);
  EXPECT_EQ(a.high, b.high);
  EXPECT_EQ(a.value, b.value);
  EXPECT_EQ(a.pendingBits, b.pendingBits);
  EXPECT_EQ(a.bitByte, b.bitByte);
  EXPECT_EQ(a.bitMask, b.bitMask);
  EXPECT_EQ(a.bufferPos, b.bufferPos);
  EXPECT_EQ(a.bufferFill, b.bufferFill);
  EXPECT_EQ(a.prevMode1, b.prevMode1);
  EXPECT_EQ(a.prevMode2, b.prevMode2);
  EXPECT_EQ(a.referenceList, nullptr);
  EXPECT_EQ(a.currentList, nullptr);
  EXPECT_EQ(a.referenceRow, nullptr);
  EXPECT_EQ(a.listCapacity, 0u);
  for (int m = 0; m < kModelCount; ++m) {
    SCOPED_TRACE(::testing::Message() << "model " << m);
    const FrequencyModel& x = a.models[m];
    const FrequencyModel& y = b.models[m];
    ASSERT_EQ(x.symbolCount, y.symbolCount);
    const size_t n = size_t(x.symbolCount);
    EXPECT_TRUE(
        std::equal(x.symbolToIndex, x.symbolToIndex + n, y.symbolToIndex));
    EXPECT_TRUE(std::equal(x.indexToSymbol + 1, x.indexToSymbol + n + 1,
                           y.indexToSymbol + 1));
    EXPECT_TRUE(std::equal(x.frequency, x.frequency + n + 1, y.frequency));
    EXPECT_TRUE(std::equal(x.cumulative, x.cumulative + n + 1, y.cumulative));
  }
}

// The same record for a few widths, carved within the arena that
// coderArenaBytes sizes (nothing beyond it), its arrays apart from each
// other and inside the arena.
TEST(ContextCoder, IsTheRecordCreateCoderMakes) {
  for (const int32_t width : {1, 9, 1728, 70001}) {
    SCOPED_TRACE(::testing::Message() << width << " px");
    TestHost testHost;
    CoderState* made = nullptr;
    ASSERT_EQ(createCoder(testHost.services, &made, 0, width, 4096), VORN_OK);

    Allocator allocator{};
    ASSERT_TRUE(makeAllocator(nullptr, &allocator));
    CodecHost host;
    bindCodecHost(host, &allocator, nullptr, nullptr);
    ASSERT_TRUE(openArena(host, coderArenaBytes(width, 4096, false, 0)));
    CoderState* carved = nullptr;
    ASSERT_EQ(createContextCoder(host, &carved, width, 4096), VORN_OK);
    ASSERT_NE(carved, nullptr);
    EXPECT_EQ(carved->host, &host.services);
    EXPECT_EQ(host.extra, nullptr);
    EXPECT_EQ(host.arenaUsed, host.arenaSize);
    expectSameCoder(*carved, *made);

    // Every array filled with a tag of its own keeps it: no two overlap,
    // and all lie in the arena.
    const auto inArena = [&](const void* from, const void* to) {
      return static_cast<const unsigned char*>(from) >= host.arena &&
             static_cast<const unsigned char*>(to) <=
                 host.arena + host.arenaSize;
    };
    auto arrays = [](FrequencyModel& x, int k) {
      const size_t n = size_t(x.symbolCount);
      uint32_t* a[4] = {reinterpret_cast<uint32_t*>(x.symbolToIndex),
                        reinterpret_cast<uint32_t*>(x.indexToSymbol),
                        x.frequency, x.cumulative};
      return std::pair<uint32_t*, uint32_t*>(a[k], a[k] + n + (k == 0 ? 0 : 1));
    };
    for (int m = 0; m < kModelCount; ++m) {
      for (int k = 0; k < 4; ++k) {
        const auto [from, to] = arrays(carved->models[m], k);
        EXPECT_TRUE(inArena(from, to)) << "model " << m << " array " << k;
        std::fill(from, to, uint32_t(4 * m + k));
      }
    }
    for (int m = 0; m < kModelCount; ++m) {
      for (int k = 0; k < 4; ++k) {
        const auto [from, to] = arrays(carved->models[m], k);
        EXPECT_TRUE(std::all_of(
            from, to, [&](uint32_t e) { return e == uint32_t(4 * m + k); }))
            << "model " << m << " array " << k;
      }
    }
    closeArena(host);
    destroyCoder(made);
  }
}

}  // namespace
}  // namespace vorn::api
