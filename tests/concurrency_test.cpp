// concurrency_test.cpp - many threads saving, probing and loading different
// files at once through the exported entry points of libvornflt, on the
// native host, each result checked. Run under ThreadSanitizer by the tsan
// preset: the filter keeps no state between calls but constant tables, so
// calls on different files must not touch each other's memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "filter/vornflt.h"
#include "tests/support/ops_harness.h"

namespace vorn::harness {
namespace {

namespace fs = std::filesystem;

constexpr int kThreads = 16;
constexpr int kRounds = 4;

struct TempDir {
  fs::path path;
  TempDir() {
    std::string pattern =
        (fs::temp_directory_path() / "vorn-concurrency-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
};

// The image thread t saves in round r: every thread its own size, the last
// one wide enough for the long header.
Image imageFor(int t, int r) {
  if (t == kThreads - 1) return randomImage(70000, 3, 0.001, uint32_t(r));
  return randomImage(40 + 53 * t, uint32_t(20 + 7 * t + r), 0.05 + 0.02 * t,
                     uint32_t(1000 * t + r));
}

// One save, probe and load of a file of its own; the problems it saw.
std::vector<std::string> roundTrip(const fs::path& dir, int t, int r) {
  std::vector<std::string> problems;
  auto expect = [&](bool ok, const std::string& what) {
    if (!ok) problems.push_back(what);
  };
  const Image image = imageFor(t, r);
  const std::string name =
      (dir / ("t" + std::to_string(t) + "-r" + std::to_string(r) + ".vorn"))
          .string();

  TestHost recorder;  // records the callbacks of this thread only
  SaveRun save(recorder, image, name.c_str());
  expect(fltSave(&save.request) == VORN_OK, "save status");
  expect(save.finishCalls == 1, "finish callback once");
  expect(save.rowsAsked.size() == image.height, "every row asked for");

  const int fd = ::open(name.c_str(), O_RDONLY);
  expect(fd >= 0, "saved file opens");
  ImageFileInfo info{};
  InfoRequest infoRequest{};
  infoRequest.handle = fd;
  infoRequest.info = &info;
  expect(fltInfo(&infoRequest) == 1, "probe recognises the file");
  if (fd >= 0) ::close(fd);
  expect(info.width == uint32_t(image.width) && info.height == image.height,
         "probe reports the size");

  LoadRun load(recorder, int32_t(info.width), info.height, 1024 + 512 * t,
               name.c_str());
  load.info = info;
  expect(fltLoad(&load.request) == VORN_OK, "load status");
  expect(load.problems.empty(), "callback arguments");
  expect(load.rows.size() == image.height, "every row delivered");
  for (size_t y = 0; y < load.rows.size() && y < image.height; ++y) {
    if (load.indexes[y] != y || withoutEmptyPair(load.rows[y]) !=
                                    expectedRuns(image.rows[y], image.width)) {
      problems.push_back("row " + std::to_string(y) + " differs");
      break;
    }
  }

  // A failing load at the same time: the file is not there.
  LoadRun missing(recorder, 8, 1, 4096, (name + ".missing").c_str());
  expect(fltLoad(&missing.request) == VORN_ERR_OPEN, "missing file gives -10");
  return problems;
}

TEST(Concurrency, ThreadsSaveProbeAndLoadDifferentFilesAtOnce) {
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  std::vector<std::vector<std::string>> problems(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Start together, so the calls overlap.
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int r = 0; r < kRounds; ++r) {
        for (std::string& p : roundTrip(dir.path, t, r)) {
          problems[size_t(t)].push_back("round " + std::to_string(r) + ": " +
                                        p);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_TRUE(problems[size_t(t)].empty())
        << "thread " << t << ": " << problems[size_t(t)].front();
  }
  // Every file is there, each written by its own thread.
  int files = 0;
  for (const auto& entry : fs::directory_iterator(dir.path)) {
    files += entry.is_regular_file();
  }
  EXPECT_EQ(files, kThreads * kRounds);
}

}  // namespace
}  // namespace vorn::harness
