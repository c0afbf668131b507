// api_threads_test.cpp - libvorn contexts on many threads at once: each
// thread encodes and decodes images of its own through sinks and sources
// of its own, and gets what one thread alone gets. Run under
// ThreadSanitizer by the tsan preset: the library keeps no state between
// contexts, so they must not touch each other's memory.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/support/api_images.h"
#include "tests/support/api_io.h"

namespace vorn::apitest {
namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 3;

struct Work {
  Image picture;
  vorn_info info;
  Sink sink;
  Source source;
};

Work workFor(int t) {
  Work w;
  w.picture = randomPicture(uint32_t(50 + 97 * t), uint32_t(20 + 9 * t),
                            uint32_t(t), 0.03 + 0.02 * t);
  w.info = infoOf(w.picture, t % 2 ? VORN_BOTTOM_UP : VORN_TOP_DOWN);
  w.sink = kSinks[t % std::size(kSinks)];
  w.source = kSources[t % std::size(kSources)];
  return w;
}

struct Result {
  int encodeStatus = -100;
  Bytes file;
  int decodeStatus = -100;
  Rows rows;  // top row first
};

Result run(const Work& w) {
  Result r;
  const Encoded encoded =
      encodeTo(w.sink, w.picture, w.info, {VORN_FORMAT_INDEX8, true, false});
  r.encodeStatus = encoded.status;
  r.file = encoded.bytes;
  SourcedDecoder dec(r.file, w.source);
  vorn_decoder_set_top_down(dec.get(), 1);
  const Decoded decoded = pullRows(dec.get(), VORN_FORMAT_RGB8);
  r.decodeStatus = decoded.status;
  r.rows = decoded.rows;
  return r;
}

TEST(ApiThreads, ContextsOnManyThreadsAtOnce) {
  std::vector<Work> work;
  std::vector<Result> alone;
  for (int t = 0; t < kThreads; ++t) {
    work.push_back(workFor(t));
    alone.push_back(run(work.back()));
    ASSERT_EQ(alone.back().encodeStatus, VORN_SUCCESS);
    ASSERT_EQ(alone.back().decodeStatus, VORN_SUCCESS);
    ASSERT_EQ(alone.back().rows,
              rowsIn(work[t].picture, VORN_FORMAT_RGB8, work[t].info));
  }
  std::vector<std::vector<Result>> together(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        together[t].push_back(run(work[t]));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    for (const Result& r : together[t]) {
      EXPECT_EQ(r.encodeStatus, VORN_SUCCESS) << "thread " << t;
      EXPECT_EQ(r.file, alone[t].file) << "thread " << t;
      EXPECT_EQ(r.decodeStatus, VORN_SUCCESS) << "thread " << t;
      EXPECT_EQ(r.rows, alone[t].rows) << "thread " << t;
    }
  }
}

}  // namespace
}  // namespace vorn::apitest
