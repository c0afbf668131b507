// fast_path_test.cpp - the fast save and load paths against the reference.
//
// Everything a host can see must be the same: the file's bytes, every host
// service call with its arguments and results (so every hostWrite's size and
// every hostRead's moment), every callback, the status, and on a load the
// rows delivered. Between rows the coder record must hold the same state.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>

#include "bilevel/change_list.h"
#include "bilevel/change_list_avx512.h"
#include "bilevel/fast_line_decoder.h"
#include "bilevel/fast_line_encoder.h"
#include "bilevel/line_decoder.h"
#include "bilevel/line_encoder.h"
#include "bilevel/row_changes.h"
#include "bilevel/scan.h"
#include "coder/decoder.h"
#include "coder/encoder.h"
#include "coder/fast_encoder.h"
#include "coder/fast_model.h"
#include "tests/support/cpu_paths.h"
#include "tests/support/host_trace.h"
#include "tests/support/ops_harness.h"

namespace vorn::harness {
namespace {

// The tests of the drivers and the row coders run once on every build of
// the row loops this build compiled (cpu_path.h), each chosen in turn for
// the fast drivers; a build this CPU cannot run is skipped, and says so.
class FastPathOnEachBuild : public ::testing::TestWithParam<CpuPath> {
 protected:
  void SetUp() override {
    if (!cpuRuns(GetParam())) {
      GTEST_SKIP() << "this CPU cannot run the " << nameOf(GetParam())
                   << " build of the row loops";
    }
    path_.emplace(GetParam());
    ASSERT_EQ(cpuPathOfThisMachine(), GetParam());
  }
  void TearDown() override { path_.reset(); }

 private:
  std::optional<UsingCpuPath> path_;
};

INSTANTIATE_TEST_SUITE_P(CpuPath, FastPathOnEachBuild,
                         ::testing::ValuesIn(compiledCpuPaths()),
                         [](const ::testing::TestParamInfo<CpuPath>& info) {
                           return std::string(nameOf(info.param));
                         });

struct Case {
  int32_t width;
  uint32_t height;
  double density;
};

// Widths around the word and byte sizes, fax and page widths, rows wider
// than a transition list's 32764 pixels and than 65535 (the long header),
// densities from blank to noise.
const Case kCases[] = {
    {1, 5, 0.5},      {7, 9, 0.3},      {8, 6, 0.9},      {9, 7, 0.5},
    {31, 8, 0.2},     {32, 8, 0.5},     {33, 9, 0.05},    {63, 5, 0.5},
    {64, 6, 0.4},     {65, 7, 0.6},     {127, 9, 0.1},    {200, 40, 0.02},
    {1728, 60, 0.0},  {1728, 60, 0.03}, {1728, 30, 0.5},  {2623, 6, 0.01},
    {4000, 12, 0.2},  {32765, 3, 0.5},  {65536, 2, 0.01}, {70001, 3, 0.3},
    {1728, 400, 0.5},  // several 32768-byte buffer-fulls
};

// One save with each driver, each on a host of its own.
struct SavePair {
  TestHost fastHost, referenceHost;
  int32_t fastStatus = 0, referenceStatus = 0;

  SavePair(const Image& image, int64_t shortWriteAt = -1) {
    fastHost.shortWriteAt = shortWriteAt;
    referenceHost.shortWriteAt = shortWriteAt;
    SaveRun fast(fastHost, image);
    SaveRun reference(referenceHost, image);
    fast.garbage = reference.garbage = 0x5A;  // spare bits must not matter
    fastStatus = fast.run();
    referenceStatus =
        saveImageReference(referenceHost.services, &reference.request);
  }
};

void expectSameSave(const SavePair& p) {
  EXPECT_EQ(p.fastStatus, p.referenceStatus);
  EXPECT_EQ(p.fastHost.file("out.vorn"), p.referenceHost.file("out.vorn"));
  EXPECT_EQ(traceOf(p.fastHost), traceOf(p.referenceHost));
  EXPECT_TRUE(p.fastHost.balanced());
}

TEST_P(FastPathOnEachBuild, SavesTheSameBytesInTheSameWrites) {
  std::mt19937 rng(9);
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message()
                 << c.width << " x " << c.height << ", density " << c.density);
    Image image = randomImage(c.width, c.height, c.density, rng());
    SavePair p(image);
    ASSERT_EQ(p.referenceStatus, VORN_OK);
    expectSameSave(p);
  }
}

// The fast encoder lists a row's changing elements, for the row and the
// next one, only up to kListedChanges of them; rows just under, at and over
// that count, in every order, must code as the reference does, whether they
// and their reference rows are listed or scanned.
TEST_P(FastPathOnEachBuild, SavesTheSameAcrossTheListedChangesLimit) {
  const int32_t n = int32_t(kListedChanges);
  const int32_t width = 2 * n + 200;
  const int32_t all = -1;  // a change at every pixel: more than both lists
  const int32_t counts[] = {n - 1, n,    n + 1, 0, n + 1, n + 1, 7,    all,
                            n,     1500, n - 1, n, all,   3,     n + 1};
  Image image = makeImage(width, uint32_t(std::size(counts)));
  for (size_t y = 0; y < std::size(counts); ++y) {
    // Changes at 1, 3, 5, ...: the first `count` of them, shifted by the
    // row's index so that no row repeats the one above.
    for (int32_t x = 0; x < width; ++x) {
      if (counts[y] == all) {
        if (x % 2 == 0)
          image.rows[y][size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
        continue;
      }
      const int32_t at = x - int32_t(y % 2);
      const int32_t before = at < 0 ? 0 : std::min(counts[y], (at + 1) / 2);
      if (before & 1) image.rows[y][size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
    }
  }
  SavePair p(image);
  ASSERT_EQ(p.referenceStatus, VORN_OK);
  expectSameSave(p);
}

TEST_P(FastPathOnEachBuild, FailsEveryWriteTheSameWay) {
  Image image = randomImage(1728, 400, 0.5, 77);
  SavePair whole(image);
  const int64_t writes = whole.referenceHost.writeCalls;
  ASSERT_GE(writes, 3);  // header, buffer-fulls, the rest
  for (int64_t k = 0; k < writes; ++k) {
    SCOPED_TRACE(::testing::Message() << "short write " << k);
    SavePair p(image, k);
    EXPECT_EQ(p.referenceStatus, VORN_ERR_SHORT_WRITE);
    expectSameSave(p);
  }
}

// One load of `file` with each driver.
struct LoadPair {
  TestHost fastHost, referenceHost;
  int32_t fastStatus = 0, referenceStatus = 0;
  std::vector<std::vector<uint16_t>> fastRows, referenceRows;
  std::vector<uint32_t> fastFlags, referenceFlags;

  LoadPair(const std::vector<uint8_t>& file, int32_t width, uint32_t height,
           uint32_t readBufferSize) {
    fastHost.files["in.vorn"] = file;
    referenceHost.files["in.vorn"] = file;
    LoadRun fast(fastHost, width, height, readBufferSize, "in.vorn");
    LoadRun reference(referenceHost, width, height, readBufferSize, "in.vorn");
    fastStatus = fast.run();
    referenceStatus =
        loadImageReference(referenceHost.services, &reference.request);
    fastRows = fast.rows;
    referenceRows = reference.rows;
    fastFlags = fast.flags;
    referenceFlags = reference.flags;
  }
};

void expectSameLoad(const LoadPair& p) {
  EXPECT_EQ(p.fastStatus, p.referenceStatus);
  ASSERT_EQ(p.fastRows.size(), p.referenceRows.size());
  for (size_t y = 0; y < p.fastRows.size(); ++y) {
    ASSERT_EQ(p.fastRows[y], p.referenceRows[y]) << "row " << y;
  }
  EXPECT_EQ(p.fastFlags, p.referenceFlags);
  EXPECT_EQ(traceOf(p.fastHost), traceOf(p.referenceHost));
  EXPECT_TRUE(p.fastHost.balanced());
}

std::vector<uint8_t> savedFile(const Image& image) {
  TestHost host;
  SaveRun save(host, image);
  EXPECT_EQ(saveImageReference(host.services, &save.request), VORN_OK);
  return host.file("out.vorn");
}

TEST_P(FastPathOnEachBuild, LoadsTheSameRowsWithTheSameReads) {
  std::mt19937 rng(10);
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message()
                 << c.width << " x " << c.height << ", density " << c.density);
    Image image = randomImage(c.width, c.height, c.density, rng());
    std::vector<uint8_t> file = savedFile(image);
    for (uint32_t readBufferSize : {1u, 3u, 13u, 4096u, 65536u}) {
      SCOPED_TRACE(::testing::Message() << "read buffer " << readBufferSize);
      LoadPair p(file, c.width, c.height, readBufferSize);
      EXPECT_EQ(p.referenceStatus, VORN_OK);
      expectSameLoad(p);
    }
  }
}

// Damaged coded data: the header kept, the coded bytes replaced by random
// bytes, a few bits flipped, or cut short. The decoders must stop at the
// same row with the same status (the damage guards of line_decoder.h, or
// data running out) and deliver the same rows before it.
TEST_P(FastPathOnEachBuild, DamagedDataStopsTheSameWay) {
  std::mt19937 rng(11);
  for (const Case& c : kCases) {
    if (c.height > 100) continue;
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
    Image image = randomImage(c.width, c.height, c.density, rng());
    const std::vector<uint8_t> file = savedFile(image);
    const size_t header = c.width > 0xFFFF ? 44 : 28;
    for (int trial = 0; trial < 12; ++trial) {
      std::vector<uint8_t> damaged = file;
      if (trial < 4) {  // random coded data of random length
        damaged.resize(header + rng() % (2 * (file.size() - header) + 8));
        for (size_t i = header; i < damaged.size(); ++i) {
          damaged[i] = uint8_t(rng());
        }
      } else if (trial < 10) {  // 1 to 3 flipped bits
        for (int flips = 1 + int(rng() % 3); flips > 0; --flips) {
          size_t i = header + rng() % (file.size() - header);
          damaged[i] ^= uint8_t(1u << (rng() % 8));
        }
      } else {  // cut short
        damaged.resize(header + rng() % (file.size() - header));
      }
      SCOPED_TRACE(::testing::Message() << "trial " << trial);
      LoadPair p(damaged, c.width, c.height, trial % 2 ? 5 : 4096);
      expectSameLoad(p);
    }
  }
}

// A file of `width` x 1 whose coded data are the given symbols: modes (a
// horizontal mode followed by its two run lengths), coded with the models
// the decoder will use for them.
struct HorizontalMode {
  int32_t zeros;  // the value-0 run, then the value-1 run (colour 0 at a0)
  int32_t ones;
};
std::vector<uint8_t> fileOfHorizontalModes(
    int32_t width, const std::vector<HorizontalMode>& modes) {
  std::vector<uint8_t> file = savedFile(makeImage(width, 1));
  file.resize(width > 0xFFFF ? 44 : 28);  // the header alone
  TestHost host;
  const int32_t handle =
      hostOpen(host.services, "coded.bin", kOpenCreate, kPermissionWrite);
  CoderState* coder = nullptr;
  EXPECT_EQ(createCoder(host.services, &coder, handle, width, 1 << 16),
            VORN_OK);
  startEncoding(coder);
  auto run = [coder](int model, int32_t n) {
    return emitRunLength(
        [coder, model](int32_t s) {
          return encodeSymbol(coder, &coder->models[model], s);
        },
        n);
  };
  for (const HorizontalMode& m : modes) {
    EXPECT_EQ(encodeModeSymbol(coder, kModeHorizontal), VORN_OK);
    EXPECT_EQ(run(kRunModel0, m.zeros), VORN_OK);
    EXPECT_EQ(run(kRunModel1, m.ones), VORN_OK);
  }
  EXPECT_EQ(finishEncoding(coder), VORN_OK);
  destroyCoder(coder);
  hostClose(host.services, handle);
  const std::vector<uint8_t> coded = host.file("coded.bin");
  file.insert(file.end(), coded.begin(), coded.end());
  return file;
}

// The fast path writes a row's run lengths as its pairs are decoded; the
// reference builds them from the finished list. Empty pairs at distinct
// positions (damaged data: an encoder writes none) make more run lengths
// than the width + 2 the host's block holds, which both refuse with
// VORN_ERR_SHORT_READ and nothing delivered; a row of exactly width + 2 is
// delivered alike.
TEST_P(FastPathOnEachBuild,
       RowsOfMoreRunLengthsThanTheBlockHoldsAreRefusedAlike) {
  struct Case {
    int32_t width;
    std::vector<HorizontalMode> modes;
    int32_t status;
    std::vector<uint16_t> runs;  // of the row, when delivered
  };
  const Case cases[] = {
      // Pairs (0, 0), (1, 2): 5 run lengths for 2 pixels, one too many.
      {2, {{0, 0}, {1, 0}, {0, 1}}, VORN_ERR_SHORT_READ, {}},
      // Pairs (0, 0), (1, 1), (2, 2): 7 run lengths for 2 pixels.
      {2, {{0, 0}, {1, 0}, {1, 0}}, VORN_ERR_SHORT_READ, {}},
      // Pairs (0, 0), (1, 1), (2, 2), (3, 3): 9 for 4 pixels.
      {4, {{0, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}}, VORN_ERR_SHORT_READ, {}},
      // Pairs (0, 0), (1, 3): exactly width + 2 = 5.
      {3, {{0, 0}, {1, 2}}, VORN_OK, {0, 0, 1, 2, 0}},
      // A run that begins where the last one ended extends its pair
      // (1, 3) to (1, 4); the empty run at 5 is a pair of its own.
      {5, {{1, 2}, {0, 1}, {1, 0}}, VORN_OK, {1, 3, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "width " << c.width);
    const std::vector<uint8_t> file = fileOfHorizontalModes(c.width, c.modes);
    LoadPair p(file, c.width, 1, 4096);
    EXPECT_EQ(p.fastStatus, c.status);
    expectSameLoad(p);
    if (c.status == VORN_OK) {
      ASSERT_EQ(p.fastRows.size(), 1u);
      EXPECT_EQ(p.fastRows[0], c.runs);
    } else {
      EXPECT_TRUE(p.fastRows.empty());
    }
  }
}

bool sameModels(const CoderState& a, const CoderState& b) {
  for (int m = 0; m < kModelCount; ++m) {
    const FrequencyModel& x = a.models[m];
    const FrequencyModel& y = b.models[m];
    const size_t n = size_t(x.symbolCount);
    if (x.symbolCount != y.symbolCount ||
        !std::equal(x.cumulative, x.cumulative + n + 1, y.cumulative) ||
        !std::equal(x.frequency, x.frequency + n + 1, y.frequency) ||
        !std::equal(x.indexToSymbol + 1, x.indexToSymbol + n + 1,
                    y.indexToSymbol + 1) ||
        !std::equal(x.symbolToIndex, x.symbolToIndex + n, y.symbolToIndex)) {
      return false;
    }
  }
  return true;
}

// Narrowing by a model's scale gives floor(count * width / total) for every
// total a model can reach (9 to 32767), widths from the smallest a symbol
// starts with to the largest, and the counts nearest 0 and the total, where
// the scale's error is largest or the quotient is whole.
TEST(FastPath, NarrowingWidthsAreExactForEveryTotal) {
  std::mt19937 rng(11);
  for (uint32_t total = 9; total <= kModelRescaleTotal; ++total) {
    FastModel m{};
    m.cumulative = &total;
    refreshReciprocal(m);
    const uint32_t widths[] = {0x8001,  0xFFFF,
                               0x10000, 0x1FFFF,
                               0x20000, uint32_t(0x8001 + rng() % 0x18000)};
    for (const uint32_t width : widths) {
      for (uint32_t k = 0; k <= 40 && k <= total; ++k) {
        for (const uint32_t count : {k, total - k}) {
          ASSERT_EQ(widthOf(m, width, count), width * count / total)
              << "total " << total << " width " << width << " count " << count;
        }
      }
    }
  }
}

// The registers as both paths leave them between rows.
std::string registersOf(const CoderState& c) {
  std::ostringstream out;
  out << "low " << c.low << " high " << c.high << " value " << c.value
      << " pending " << c.pendingBits << " byte " << int(c.bitByte) << " mask "
      << int(c.bitMask) << " pos " << c.bufferPos << " fill " << c.bufferFill
      << " modes " << c.prevMode1 << ' ' << c.prevMode2;
  return out.str();
}

// RowChanges and listChanges (and listChangesAvx512 where the CPU runs it)
// against findChange, on rows held in exactly their bytes (so that a read
// past them is caught under AddressSanitizer), with garbage in the spare
// bits: widths around the word and byte sizes, sparse to dense rows (half
// of the words of density 0.5 have more than 32 changes), every changing
// element in order and then the width, twice (RowChanges) or three times
// (the list); a list allowed one change fewer than the row has reports
// more.
struct Lister {
  const char* name;
  uint32_t (*list)(const uint8_t*, uint32_t, uint32_t, uint16_t*, uint32_t);
};
std::vector<Lister> listers() {
  std::vector<Lister> all{{"listChanges", listChanges}};
#if VORN_HAVE_AVX512_PATH
  if (cpuRuns(CpuPath::kAvx512)) {
    all.push_back({"listChangesAvx512", listChangesAvx512});
  }
#endif
  return all;
}

TEST(FastPath, RowChangesAndListsFindWhatFindChangeFinds) {
  std::mt19937 rng(3);
  for (const int32_t width :
       {1, 7, 8, 9, 15, 31, 32, 33, 63, 64, 65, 127, 128, 130, 200, 1728}) {
    // Density -1: a black run that ends each even 64-pixel word, so that
    // a word of 0s follows a word whose last pixel is 1.
    for (const double density : {0.0, 0.02, 0.5, 0.95, -1.0}) {
      SCOPED_TRACE(::testing::Message() << width << " px, density " << density);
      std::vector<uint8_t> row =
          randomImage(width, 1, density < 0 ? 0.0 : density, rng()).rows[0];
      for (int32_t x = 0; density < 0 && x < width; ++x) {
        if ((x / 64) % 2 == 0 && x % 64 >= 56) {
          row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
        }
      }
      const int32_t bytes = int32_t(row.size());
      ASSERT_EQ(bytes, (width + 7) / 8);
      if (width % 8 != 0) {
        row[size_t(bytes) - 1] |= uint8_t(0xFF >> (width % 8)) & 0x5A;
      }
      RowChanges changes = RowChanges::of(row.data(), bytes, width);
      std::vector<uint16_t> expectedList;
      int32_t at = 0;
      int32_t value = 0;  // left of pixel 0
      for (;;) {
        const int32_t expected = findChange(row.data(), at, width, value);
        ASSERT_EQ(changes.next(), expected) << "after " << at;
        if (expected == width) break;
        expectedList.push_back(uint16_t(expected));
        at = expected;
        value ^= 1;
      }
      EXPECT_EQ(changes.next(), width);

      const uint32_t count = uint32_t(expectedList.size());
      expectedList.insert(expectedList.end(), 3, uint16_t(width));
      for (const Lister& lister : listers()) {
        SCOPED_TRACE(lister.name);
        std::vector<uint16_t> list(count + kChangeListSlack, 0xABCD);
        EXPECT_EQ(lister.list(row.data(), uint32_t(bytes), uint32_t(width),
                              list.data(), count),
                  count);
        list.resize(count + 3);
        EXPECT_EQ(list, expectedList);
        if (count > 0) {
          std::vector<uint16_t> shortList(count - 1 + kChangeListSlack);
          EXPECT_GT(lister.list(row.data(), uint32_t(bytes), uint32_t(width),
                                shortList.data(), count - 1),
                    count - 1);
        }
      }
    }
  }
}

// The fast encoder from registers that images rarely reach: many pending
// bits (the branch-free renormalisation takes fewer than 32, the general
// one the rest) and a buffer close to full, so that bytes go out both
// with the 8-byte store and one at a time through the buffer-full rule.
TEST(FastPath, EncodesFromAnyPendingCountAndBufferFill) {
  struct Start {
    uint32_t low, high;
    int32_t pending;
    uint32_t bufferPos;
  };
  const Start starts[] = {
      {0x7000, 0x19000, 0, 0},    {0x7FFF, 0x18001, 31, 3},
      {0x0000, 0x10001, 32, 10},  {0x7000, 0x10800, 40, 13},
      {0xFFFF, 0x20000, 100, 15}, {0x4000, 0x1C000, 200, 16},
  };
  std::mt19937 rng(5);
  for (const Start& s : starts) {
    SCOPED_TRACE(::testing::Message()
                 << "pending " << s.pending << ", pos " << s.bufferPos);
    TestHost host;
    CoderState* coders[2] = {nullptr, nullptr};
    for (int i = 0; i < 2; ++i) {
      const int32_t file = hostOpen(host.services, i ? "ref.bin" : "fast.bin",
                                    kOpenCreate, kPermissionWrite);
      ASSERT_EQ(createCoder(host.services, &coders[i], file, 64, 16), VORN_OK);
      startEncoding(coders[i]);
      coders[i]->low = s.low;
      coders[i]->high = s.high;
      coders[i]->pendingBits = s.pending;
      coders[i]->bufferPos = s.bufferPos;
    }
    CoderState* fast = coders[0];
    CoderState* reference = coders[1];
    FastModel model = fastModelOf(fast->models[kRunModel0]);
    for (int n = 0; n < 300; ++n) {
      // Mostly the likeliest symbols, now and then a rare one.
      const int32_t symbol = rng() % 8 == 0 ? int32_t(rng() % 104) : 0;
      FastEncoder e = FastEncoder::from(fast);
      ASSERT_EQ(e.encode(model, symbol), VORN_OK);
      e.storeInto(fast);
      ASSERT_EQ(encodeSymbol(reference, &reference->models[kRunModel0], symbol),
                1);
      ASSERT_EQ(registersOf(*fast), registersOf(*reference)) << "symbol " << n;
      ASSERT_TRUE(std::equal(fast->buffer, fast->buffer + fast->bufferPos,
                             reference->buffer))
          << "symbol " << n;
    }
    ASSERT_TRUE(sameModels(*fast, *reference));
    EXPECT_EQ(host.file("fast.bin"), host.file("ref.bin"));
    EXPECT_FALSE(host.file("ref.bin").empty());
    for (CoderState* coder : coders) {
      hostClose(host.services, coder->fileHandle);
      destroyCoder(coder);
    }
  }
}

// Row by row, the fast line encoder and decoder leave the coder record as
// encodeRow and decodeRow do; a long run of dense rows keeps the models
// rescaling and the pending-bit count varied.
TEST_P(FastPathOnEachBuild, LeavesTheCoderRecordAsTheReferenceDoes) {
  const CpuPath path = GetParam();
  for (int32_t width : {13, 1728}) {
    SCOPED_TRACE(::testing::Message() << width << " px");
    Image image = randomImage(width, 150, 0.3, uint32_t(width));
    TestHost host;
    CoderState* fast = nullptr;
    CoderState* reference = nullptr;
    const int32_t fastFile =
        hostOpen(host.services, "fast.bin", kOpenCreate, kPermissionWrite);
    const int32_t referenceFile =
        hostOpen(host.services, "ref.bin", kOpenCreate, kPermissionWrite);
    ASSERT_EQ(createCoder(host.services, &fast, fastFile, width, 1 << 20),
              VORN_OK);
    ASSERT_EQ(
        createCoder(host.services, &reference, referenceFile, width, 1 << 20),
        1);
    std::vector<uint8_t> fastRef(size_t(fast->bytesPerRow));
    std::vector<uint8_t> referenceRef(fastRef.size());
    fast->referenceRow = fastRef.data();
    reference->referenceRow = referenceRef.data();
    startEncoding(fast);
    startEncoding(reference);
    FastLineEncoder encoder(fast, path);
    for (uint32_t y = 0; y < image.height; ++y) {
      ASSERT_EQ(encoder.encodeRow(image.rows[y].data()), VORN_OK);
      ASSERT_EQ(encodeRow(reference, image.rows[y].data()), VORN_OK);
      encoder.storeModels();
      ASSERT_EQ(registersOf(*fast), registersOf(*reference)) << "row " << y;
      ASSERT_TRUE(sameModels(*fast, *reference)) << "row " << y;
      ASSERT_EQ(fastRef, referenceRef);
    }
    ASSERT_EQ(encoder.finish(), VORN_OK);
    ASSERT_EQ(finishEncoding(reference), VORN_OK);
    ASSERT_EQ(registersOf(*fast), registersOf(*reference));
    destroyCoder(fast);
    destroyCoder(reference);
    hostClose(host.services, fastFile);
    hostClose(host.services, referenceFile);
    const std::vector<uint8_t> coded = host.file("ref.bin");
    ASSERT_EQ(host.file("fast.bin"), coded);

    // Decoding the coded data (held in the buffer, never read again).
    const uint32_t entries = transitionListEntries(width);
    std::vector<int32_t> lists[4];
    for (auto& l : lists) l.assign(entries, 0);
    for (CoderState** c : {&fast, &reference}) {
      ASSERT_EQ(createCoder(host.services, c, 3, width, 1 << 20), VORN_OK);
      std::copy(coded.begin(), coded.end(), (*c)->buffer);
      (*c)->bufferFill = uint32_t(coded.size());
      (*c)->bufferPos = 0;
      (*c)->listCapacity = entries;
    }
    fast->referenceList = lists[0].data();
    fast->currentList = lists[1].data();
    reference->referenceList = lists[2].data();
    reference->currentList = lists[3].data();
    for (CoderState* c : {fast, reference}) {
      c->referenceList[0] = kListStartMarker;
      c->referenceList[1] = c->referenceList[2] = c->referenceList[3] =
          kListEndSentinel;
      ASSERT_EQ(startDecoding(c), VORN_OK);
    }
    FastLineDecoder decoder(fast, path);
    for (uint32_t y = 0; y < image.height; ++y) {
      ASSERT_EQ(decoder.decodeRow(), VORN_OK);
      ASSERT_EQ(decodeRow(reference), VORN_OK);
      decoder.storeModels();
      ASSERT_EQ(registersOf(*fast), registersOf(*reference)) << "row " << y;
      ASSERT_TRUE(sameModels(*fast, *reference)) << "row " << y;
      for (CoderState* c : {fast, reference}) {
        std::swap(c->referenceList, c->currentList);
      }
      ASSERT_TRUE(
          std::equal(lists[0].begin(), lists[0].end(), lists[2].begin()) &&
          std::equal(lists[1].begin(), lists[1].end(), lists[3].begin()))
          << "row " << y;
    }
    destroyCoder(fast);
    destroyCoder(reference);
  }
}

}  // namespace
}  // namespace vorn::harness
