// bench_coded_symbols_test.cpp - the benchmark's count of coded symbols
// (bench/coded_symbols.h) against the symbols the reference encoder
// actually codes, seen in its adaptive models: every encodeSymbol counts
// its symbol once in the model it was coded with, so while no model has
// rescaled, a model's total less its starting total (one count a symbol)
// is the number of symbols it coded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/coded_symbols.h"
#include "bilevel/line_encoder.h"
#include "coder/coder_state.h"
#include "coder/encoder.h"
#include "host/test_host.h"

namespace vorn {
namespace {

struct Page {
  std::string name;
  uint32_t width = 0;
  uint32_t height = 0;
  size_t stride = 1;  // bytes a row: (width + 7) / 8, at least 1
  std::vector<uint8_t> bits;
  // Run-length symbols the case must code more of, to cover what it says
  // (-1: none needed).
  int64_t runLengthsOver = -1;

  Page(std::string n, uint32_t w, uint32_t h, int64_t over = -1)
      : name(std::move(n)),
        width(w),
        height(h),
        stride(std::max<size_t>(1, (w + 7) / 8)),
        bits(stride * h, 0),
        runLengthsOver(over) {}
  void set(uint32_t x, uint32_t y) {
    bits[y * stride + x / 8] |= uint8_t(0x80 >> (x % 8));
  }
  void fill(uint32_t from, uint32_t to, uint32_t y) {
    for (uint32_t x = from; x < to; ++x) set(x, y);
  }
};

// The symbols the reference row coder codes for `page`, read from its
// models after every row has been coded.
bench::SymbolCount countedByTheModels(const Page& page) {
  bench::SymbolCount count;
  TestHost host;
  const int32_t handle =
      hostOpen(host.services, "coded.bin", kOpenCreate, kPermissionWrite);
  CoderState* coder = nullptr;
  EXPECT_EQ(
      createCoder(host.services, &coder, handle, int32_t(page.width), 1 << 20),
      VORN_OK);
  if (coder == nullptr) return count;
  std::vector<uint8_t> reference(size_t(coder->bytesPerRow) + 1, 0);
  coder->referenceRow = reference.data();
  startEncoding(coder);
  for (uint32_t y = 0; y < page.height; ++y) {
    EXPECT_EQ(encodeRow(coder, page.bits.data() + y * page.stride), VORN_OK);
  }
  for (int m = 0; m < kModelCount; ++m) {
    const FrequencyModel& model = coder->models[m];
    const uint64_t coded = model.cumulative[0] - uint32_t(model.symbolCount);
    (m < kModeModelCount ? count.modes : count.runLengths) += coded;
  }
  EXPECT_EQ(finishEncoding(coder), VORN_OK);
  destroyCoder(coder);
  hostClose(host.services, handle);
  return count;
}

std::vector<Page> pages() {
  std::vector<Page> out;
  out.emplace_back("white", 40, 5);  // one vertical mode a row
  out.emplace_back("no pixels a row", 0, 3);
  {
    Page p("one black column", 1, 4);
    for (uint32_t y = 0; y < 4; ++y) p.set(0, y);
    out.push_back(std::move(p));
  }
  {
    // Runs of 2624 pixels and more: several make-up symbols each; the
    // second row's run shifted by 5 is a horizontal mode again. Two
    // horizontal modes of two runs code more than 4 run-length symbols
    // only when a long run takes several.
    Page p("long runs", 2700, 2, 4);
    p.fill(12, 2690, 0);
    p.fill(17, 2695, 1);
    out.push_back(std::move(p));
  }
  {
    // Width not a multiple of 8, every pixel drawn at random: every mode.
    Page p("noise", 61, 23, 0);
    std::mt19937 random(5);
    for (uint32_t y = 0; y < p.height; ++y)
      for (uint32_t x = 0; x < p.width; ++x)
        if (random() & 1) p.set(x, y);
    out.push_back(std::move(p));
  }
  {
    // Lines of short strokes, each row close to the one above.
    Page p("strokes", 203, 20, 0);
    std::mt19937 random(9);
    for (uint32_t y = 2; y < p.height; ++y)
      for (uint32_t x = 3; x + 9 < p.width; x += 7 + random() % 9)
        p.fill(x + y % 2, x + 3 + random() % 4, y);
    out.push_back(std::move(p));
  }
  return out;
}

TEST(BenchCodedSymbols, CountIsWhatTheReferenceEncoderCodes) {
  for (const Page& page : pages()) {
    SCOPED_TRACE(page.name);
    // A mode moves the coding position on by a pixel at least and codes at
    // most 5 symbols more per 2560 pixels, so a row codes at most 6 symbols
    // a pixel (one for a row of none). Below the rescale total no model
    // can have rescaled: its count is exact.
    ASSERT_LT(6u * page.height * std::max<uint32_t>(1, page.width),
              kModelRescaleTotal - uint32_t(kRunSymbols));
    const bench::SymbolCount expected = countedByTheModels(page);
    const bench::SymbolCount counted = bench::codedSymbols(
        page.bits.data(), page.width, page.height, page.stride);
    EXPECT_EQ(counted.modes, expected.modes);
    EXPECT_EQ(counted.runLengths, expected.runLengths);
    EXPECT_GE(expected.modes, page.height);  // a mode a row at least
    EXPECT_GT(int64_t(expected.runLengths), page.runLengthsOver);
  }
}

}  // namespace
}  // namespace vorn
