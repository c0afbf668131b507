// bilevel_line_coding_test.cpp - the line encoder and decoder through their
// symbol seams: encodeRowTo with a recording sink, decodeRowFrom with a
// feeding source, so symbols are checked without any arithmetic coding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bilevel/line_decoder.h"
#include "bilevel/line_encoder.h"
#include "bilevel/run_length_row.h"
#include "bilevel/scan.h"

namespace vorn {
namespace {

// --- symbols, written as in "0, R0 4, R1 4" --------------------------------

struct Symbol {
  bool isMode;
  int32_t value;  // mode: the ModeSymbol; run: the pixel value of the run
  int32_t length;
};

std::string symbolText(const std::vector<Symbol>& symbols) {
  std::ostringstream out;
  for (size_t i = 0; i < symbols.size(); ++i) {
    if (i != 0) out << ", ";
    const Symbol& s = symbols[i];
    if (s.isMode) {
      out << s.value;
    } else {
      out << 'R' << s.value << ' ' << s.length;
    }
  }
  return out.str();
}

std::vector<Symbol> parseSymbols(const std::string& text) {
  std::vector<Symbol> symbols;
  std::istringstream in(text);
  std::string token;
  while (std::getline(in, token, ',')) {
    std::istringstream t(token);
    std::string word;
    t >> word;
    if (word[0] == 'R') {
      int32_t length = 0;
      t >> length;
      symbols.push_back({false, word[1] - '0', length});
    } else {
      symbols.push_back({true, std::stoi(word), 0});
    }
  }
  return symbols;
}

// Records what the line encoder codes; the call with index failAt answers
// VORN_ERR_SHORT_WRITE, as the arithmetic encoder would.
struct RecordingSink {
  std::vector<Symbol> symbols;
  int64_t failAt = -1;

  int32_t take(Symbol s) {
    symbols.push_back(s);
    return static_cast<int64_t>(symbols.size()) - 1 == failAt
               ? VORN_ERR_SHORT_WRITE
               : VORN_OK;
  }
  int32_t mode(int32_t m) { return take({true, m, 0}); }
  int32_t run(int32_t value, int32_t n) { return take({false, value, n}); }
};

// Hands a fixed symbol sequence to the line decoder. Asking for a mode when
// a run is next, or for a run of the other value, is a mismatch.
inline constexpr int32_t kFeedRanOut = -70;
inline constexpr int32_t kFeedMismatch = -71;

struct FeedingSource {
  FeedingSource() = default;
  explicit FeedingSource(std::vector<Symbol> s) : symbols(std::move(s)) {}

  std::vector<Symbol> symbols;
  size_t next = 0;
  std::string mismatch;

  int32_t mode(int32_t* m) {
    if (next == symbols.size()) return kFeedRanOut;
    const Symbol& s = symbols[next];
    if (!s.isMode) {
      mismatch = "mode asked at symbol " + std::to_string(next);
      return kFeedMismatch;
    }
    ++next;
    *m = s.value;
    return VORN_OK;
  }
  int32_t run(int32_t value, int32_t* n) {
    if (next == symbols.size()) return kFeedRanOut;
    const Symbol& s = symbols[next];
    if (s.isMode || s.value != value) {
      mismatch = "run of value " + std::to_string(value) + " asked at symbol " +
                 std::to_string(next);
      return kFeedMismatch;
    }
    ++next;
    *n = s.length;
    return VORN_OK;
  }
};

// --- rows and lists ----------------------------------------------------------

using Pixels = std::vector<uint8_t>;  // one entry per pixel, 0 or 1
using Pairs = std::vector<std::pair<int32_t, int32_t>>;

Pixels unpack(const uint8_t* row, int32_t width) {
  Pixels p(static_cast<size_t>(width));
  for (int32_t x = 0; x < width; ++x) p[x] = (row[x / 8] >> (7 - x % 8)) & 1;
  return p;
}

// The packed row, with the bits past the last pixel set to `padding`.
std::vector<uint8_t> pack(const Pixels& p, uint8_t padding = 0) {
  std::vector<uint8_t> row((p.size() + 7) / 8, 0);
  for (size_t x = 0; x < row.size() * 8; ++x) {
    const bool bit = x < p.size() ? p[x] != 0 : ((padding >> (7 - x % 8)) & 1);
    if (bit) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  }
  return row;
}

Pairs pairsOfPixels(const Pixels& p) {
  Pairs pairs;
  const int32_t w = static_cast<int32_t>(p.size());
  for (int32_t x = 0; x < w;) {
    if (p[x] == 0) {
      ++x;
      continue;
    }
    int32_t e = x;
    while (e < w && p[e] == 1) ++e;
    pairs.push_back({x, e});
    x = e;
  }
  return pairs;
}

Pairs pairsOfList(const int32_t* list) {
  Pairs pairs;
  for (size_t i = 1; list[i] < kListEndSentinel; i += 2) {
    pairs.push_back({list[i], list[i + 1]});
  }
  return pairs;
}

std::string pairText(const Pairs& pairs) {
  std::ostringstream out;
  for (size_t i = 0; i < pairs.size(); ++i) {
    out << (i ? ", (" : "(") << pairs[i].first << ", " << pairs[i].second
        << ')';
  }
  return out.str();
}

Pairs parsePairs(const std::string& text) {
  Pairs pairs;
  std::istringstream in(text);
  char open;
  while (in >> open) {
    int32_t a, b;
    char comma, close;
    in >> a >> comma >> b >> close;
    pairs.push_back({a, b});
    in >> comma;  // between pairs
  }
  return pairs;
}

Pixels pixelsOfList(const int32_t* list, int32_t width) {
  Pixels p(static_cast<size_t>(width), 0);
  for (const auto& [s, e] : pairsOfList(list)) {
    for (int32_t x = s; x < e; ++x) p[x] = 1;
  }
  return p;
}

// A finished list: start marker, positions non-decreasing within [0, W],
// closed by three sentinels inside the capacity. `strict` adds the promises
// of rows coded by the encoder: 0 <= start < end <= W, every start above the
// end before it, and (W, W) only as the last pair.
testing::AssertionResult listIsFinished(const std::vector<int32_t>& list,
                                        const int32_t* data, int32_t width,
                                        bool strict) {
  const size_t n = list.size();
  if (data != list.data()) return testing::AssertionFailure() << "wrong list";
  if (list[0] != kListStartMarker) {
    return testing::AssertionFailure() << "no start marker";
  }
  size_t i = 1;
  int32_t previous = 0;
  while (i < n && list[i] < kListEndSentinel) {
    if (i + 1 >= n) return testing::AssertionFailure() << "no end at " << i;
    const int32_t s = list[i];
    const int32_t e = list[i + 1];
    if (s < previous || e < s || e > width) {
      return testing::AssertionFailure()
             << "pair (" << s << ", " << e << ") after " << previous;
    }
    if (strict) {
      const bool emptyAtWidth = s == width && e == width;
      if ((s == e && !emptyAtWidth) || (i > 1 && s == previous)) {
        return testing::AssertionFailure()
               << "pair (" << s << ", " << e << ") after " << previous;
      }
      if (emptyAtWidth && i + 2 < n && list[i + 2] < kListEndSentinel) {
        return testing::AssertionFailure() << "(W, W) is not last";
      }
    }
    previous = e;
    i += 2;
  }
  if (i + 3 > n) return testing::AssertionFailure() << "sentinels cut off";
  for (size_t k = i; k < i + 3; ++k) {
    if (list[k] != kListEndSentinel) {
      return testing::AssertionFailure() << "entry " << k << " not a sentinel";
    }
  }
  return testing::AssertionSuccess();
}

// --- rigs: a CoderState with only what the line coding reads ---------------

inline constexpr size_t kGuardBytes = 8;
inline constexpr uint8_t kGuard = 0xA5;

struct EncoderRig {
  std::vector<uint8_t> referenceBlock;  // bytesPerRow, then guard bytes
  CoderState coder{};

  explicit EncoderRig(int32_t width, const std::vector<uint8_t>& ref = {}) {
    coder.width = width;
    coder.bytesPerRow = (width + 7) / 8;
    referenceBlock.assign(static_cast<size_t>(coder.bytesPerRow), 0);
    referenceBlock.insert(referenceBlock.end(), kGuardBytes, kGuard);
    const size_t bytes =
        std::min(ref.size(), static_cast<size_t>(coder.bytesPerRow));
    std::copy(ref.begin(), ref.begin() + bytes, referenceBlock.begin());
    coder.referenceRow = referenceBlock.data();
  }
  std::vector<Symbol> encode(const std::vector<uint8_t>& row,
                             int32_t* status = nullptr) {
    RecordingSink sink;
    const int32_t s = encodeRowTo(sink, &coder, row.data());
    if (status != nullptr) *status = s;
    return sink.symbols;
  }
  bool guardIntact() const {
    return std::all_of(referenceBlock.end() - kGuardBytes, referenceBlock.end(),
                       [](uint8_t b) { return b == kGuard; });
  }
};

void writeList(std::vector<int32_t>& list, const Pairs& pairs) {
  list[0] = kListStartMarker;
  size_t i = 1;
  for (const auto& [s, e] : pairs) {
    list[i++] = s;
    list[i++] = e;
  }
  for (int k = 0; k < 3; ++k) list[i++] = kListEndSentinel;
}

// Lists of exactly listCapacity entries, so that AddressSanitizer catches
// any access beyond them.
struct DecoderRig {
  std::vector<int32_t> lists[2];
  CoderState coder{};

  explicit DecoderRig(int32_t width, uint32_t capacity = 0,
                      const Pairs& reference = {}) {
    if (capacity == 0) capacity = transitionListEntries(width);
    // A list too small for the empty reference is refused before use.
    const uint32_t size = std::max(capacity, 4u);
    lists[0].assign(size, 0x5A5A5A5A);
    lists[1].assign(size, 0x5A5A5A5A);
    writeList(lists[0], reference);
    coder.width = width;
    coder.listCapacity = capacity;
    coder.referenceList = lists[0].data();
    coder.currentList = lists[1].data();
  }
  const std::vector<int32_t>& current() const {
    return coder.currentList == lists[0].data() ? lists[0] : lists[1];
  }
  void swap() { std::swap(coder.referenceList, coder.currentList); }
};

// --- the example rows, coded and decoded -----------------------------------

struct RowExample {
  int32_t width;
  std::vector<uint8_t> row;
  std::vector<uint8_t> ref;  // empty: all 0
  const char* symbols;
};

std::vector<uint8_t> filled(int32_t width, uint8_t byte) {
  return std::vector<uint8_t>(static_cast<size_t>((width + 7) / 8), byte);
}

const std::vector<RowExample>& rowExamples() {
  static const std::vector<RowExample> examples = {
      {8, {0x00}, {}, "4"},  // a1 = b1 = W
      {8, {0xFF}, {}, "0, R0 0, R1 8"},
      {8, {0x80}, {}, "0, R0 0, R1 1, 4"},
      {8, {0x0F}, {}, "0, R0 4, R1 4"},
      {8, {0x0F}, {0x0F}, "4, 4"},
      {8, {0x0F}, {0x3F}, "2, 4"},
      {8, {0x80}, {0x80}, "4, 4, 4"},  // first vertical mode stays at 0
      {8, {0xF0}, {0xE0}, "4, 3, 4"},
      {8, {0x0F}, {0xF0}, "0, R0 4, R1 4"},
      {8, {0x08}, {0xF0}, "0, R0 4, R1 1, 4"},  // b2 == a1 is no pass
      {8, {0xFF}, {0xFF}, "4, 4"},
      {16, {0x00, 0x00}, {0x0F, 0x00}, "8, 4"},  // pass to b2 = 8
      {16, {0x00, 0x00}, {0x0F, 0xFF}, "0, R0 16, R1 0"},
      {16, {0x00, 0x00}, {0x08, 0x00}, "8, 4"},
      {16, {0x48, 0x00}, {0x08, 0x00}, "7, 7, 4, 4, 4"},
      {16, {0xFF, 0xFF}, {0xF0, 0xFF}, "4, 8, 4"},
      {1, {0x80}, {}, "5, 4"},
      {1, {0x00}, {0x80}, "3"},
      {1, {0x80}, {0x80}, "4, 4"},
      {3200, filled(3200, 0xFF), {}, "0, R0 0, R1 3200"},
      {0, {0x00}, {0x00}, "4"},
  };
  return examples;
}

TEST(LineEncoderExamples, EachRowCodesItsSymbols) {
  for (const RowExample& e : rowExamples()) {
    SCOPED_TRACE(testing::Message()
                 << "width " << e.width << " symbols " << e.symbols);
    EncoderRig rig(e.width, e.ref);
    int32_t status = 0;
    const auto symbols = rig.encode(e.row, &status);
    EXPECT_EQ(status, VORN_OK);
    EXPECT_EQ(symbolText(symbols), e.symbols);
    // The row is now the reference, byte for byte, and nothing beyond it
    // was written.
    EXPECT_TRUE(std::equal(e.row.begin(), e.row.begin() + rig.coder.bytesPerRow,
                           rig.referenceBlock.begin()));
    EXPECT_TRUE(rig.guardIntact());
  }
}

TEST(LineEncoderExamples, RowsOfAllZeroCodeOneSymbolEach) {
  EncoderRig rig(100);
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(symbolText(rig.encode(filled(100, 0))), "4");
  }
}

TEST(LineDecoderExamples, ExampleRowsDecodeToTheirPixels) {
  for (const RowExample& e : rowExamples()) {
    SCOPED_TRACE(testing::Message()
                 << "width " << e.width << " symbols " << e.symbols);
    const std::vector<uint8_t> ref = e.ref.empty() ? filled(e.width, 0) : e.ref;
    DecoderRig rig(e.width, 0, pairsOfPixels(unpack(ref.data(), e.width)));
    FeedingSource feed{parseSymbols(e.symbols)};
    ASSERT_EQ(decodeRowFrom(feed, &rig.coder), VORN_OK) << feed.mismatch;
    EXPECT_EQ(feed.next, feed.symbols.size());
    EXPECT_TRUE(
        listIsFinished(rig.current(), rig.coder.currentList, e.width, true));
    EXPECT_EQ(pixelsOfList(rig.coder.currentList, e.width),
              unpack(e.row.data(), e.width));
  }
}

struct ListExample {
  int32_t width;
  const char* reference;
  const char* symbols;
  int32_t status;
  const char* list;
};

TEST(LineDecoderExamples, SymbolSequencesGiveTheirLists) {
  const ListExample examples[] = {
      {8, "", "4", VORN_OK, ""},
      {8, "", "0, R0 0, R1 8", VORN_OK, "(0, 8)"},
      {8, "", "0, R0 4, R1 4", VORN_OK, "(4, 8)"},
      {8, "", "0, R0 0, R1 1, 4", VORN_OK, "(0, 1)"},
      {8, "(0, 3)", "4, 3, 4", VORN_OK, "(0, 4)"},
      {8, "(0, 1)", "4, 4, 4", VORN_OK, "(0, 1)"},
      {8, "(2, 8)", "2, 4", VORN_OK, "(4, 8)"},
      {16, "(4, 8)", "8, 4", VORN_OK, ""},
      {16, "(0, 4), (8, 16)", "4, 8, 4", VORN_OK, "(0, 16)"},      // merged
      {16, "(4, 5)", "7, 7, 4, 4, 4", VORN_OK, "(1, 2), (4, 5)"},  // walks back
      {16, "(4, 16)", "0, R0 16, R1 0", VORN_OK, "(16, 16)"},
      {1, "", "5, 4", VORN_OK, "(0, 1)"},
      {1, "(0, 1)", "3", VORN_OK, ""},
      {8, "(0, 8)", "4, 4", VORN_OK, "(0, 8)"},
      // Horizontal runs are cut at the width...
      {8, "", "0, R0 5, R1 4", VORN_OK, "(5, 8)"},
      {8, "", "0, R0 8, R1 8", VORN_OK, "(8, 8)"},
      {8, "(0, 3)", "4, 0, R1 3, R0 7", VORN_OK, "(0, 3)"},
      {8, "(0, 3)", "4, 0, R1 2, R0 1, 0, R1 6, R0 0", VORN_OK,
       "(0, 2), (3, 8)"},
      // ...but a run longer than the row is damage.
      {8, "", "0, R0 5, R1 9", kDamagedData, ""},
      {8, "", "0, R0 9, R1 0", kDamagedData, ""},
      // A vertical a1 left of 0, beyond W, or not right of a0.
      {8, "(0, 3)", "5", kDamagedData, ""},
      {8, "", "3", kDamagedData, ""},
      {8, "", "1", kDamagedData, ""},
      {8, "", "7, 4", VORN_OK, "(5, 8)"},
      {16, "(4, 5)", "7, 7, 5, 4, 4", VORN_OK, "(1, 2), (3, 5)"},
      {16, "(4, 5)", "7, 7, 6", kDamagedData, ""},
      {16, "(4, 5)", "7, 7, 7", kDamagedData, ""},
      // No such mode symbol.
      {8, "", "9", kDamagedData, ""},
      {8, "", "-1", kDamagedData, ""},
      // Rows of exactly W + 1 modes are valid; one more is not.
      {4, "(0, 1), (2, 3)", "4, 4, 4, 4, 4", VORN_OK, "(0, 1), (2, 3)"},
      {4, "",
       "0, R0 0, R1 0, 0, R0 0, R1 0, 0, R0 0, R1 0, "
       "0, R0 0, R1 0, 0, R0 0, R1 0, 0, R0 0, R1 0",
       kDamagedData, ""},
  };
  for (const ListExample& e : examples) {
    SCOPED_TRACE(testing::Message() << "width " << e.width << " reference "
                                    << e.reference << " symbols " << e.symbols);
    DecoderRig rig(e.width, 0, parsePairs(e.reference));
    FeedingSource feed{parseSymbols(e.symbols)};
    const int32_t status = decodeRowFrom(feed, &rig.coder);
    EXPECT_EQ(feed.mismatch, "");
    ASSERT_EQ(status, e.status);
    if (status == VORN_OK) {
      EXPECT_EQ(feed.next, feed.symbols.size());
      EXPECT_TRUE(
          listIsFinished(rig.current(), rig.coder.currentList, e.width, false));
      EXPECT_EQ(pairText(pairsOfList(rig.coder.currentList)), e.list);
    }
  }
}

TEST(LineDecoderBounds, AStallingRowEndsAfterWPlusOneModes) {
  // Horizontal modes of two empty runs never move a0 past 0.
  for (int32_t width : {1, 4, 50}) {
    DecoderRig rig(width);
    FeedingSource feed;
    for (int32_t k = 0; k < width + 5; ++k) {
      feed.symbols.push_back({true, 0, 0});
      feed.symbols.push_back({false, 0, 0});
      feed.symbols.push_back({false, 1, 0});
    }
    EXPECT_EQ(decodeRowFrom(feed, &rig.coder), kDamagedData);
    EXPECT_EQ(feed.next, 3u * static_cast<size_t>(width + 1));
  }
}

TEST(LineDecoderBounds, PairsBeyondTheCapacityEndTheRow) {
  // Each "0, R0 1, R1 0" records one more empty pair. A list of C entries
  // takes (C - 4) / 2 pairs; the next one is refused and nothing is
  // written past the list.
  struct Case {
    int32_t width;
    uint32_t capacity;
  };
  for (const Case c : {Case{100, 4}, Case{100, 5}, Case{100, 10},
                       Case{40000, transitionListEntries(40000)}}) {
    SCOPED_TRACE(testing::Message() << "capacity " << c.capacity);
    DecoderRig rig(c.width, c.capacity);
    FeedingSource feed;
    for (int32_t k = 0; k < c.width; ++k) {
      feed.symbols.push_back({true, 0, 0});
      feed.symbols.push_back({false, 0, 1});
      feed.symbols.push_back({false, 1, 0});
    }
    EXPECT_EQ(decodeRowFrom(feed, &rig.coder), kDamagedData);
    const size_t pairs = (c.capacity - 4) / 2;
    EXPECT_EQ(feed.next, 3 * (pairs + 1));
  }
}

TEST(LineDecoderBounds, AWidthOrListTheSentinelsCannotServeIsRefused) {
  struct Case {
    int32_t width;
    uint32_t capacity;
    int32_t status;
  };
  const Case cases[] = {{kMaxRowWidth, 32768, VORN_OK},
                        {kMaxRowWidth + 1, 32768, kDamagedData},
                        {-1, 32768, kDamagedData},
                        {8, 3, kDamagedData},
                        {8, 4, VORN_OK}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << c.width);
    DecoderRig rig(c.width, c.capacity);
    FeedingSource feed{parseSymbols("4")};
    EXPECT_EQ(decodeRowFrom(feed, &rig.coder), c.status);
    if (c.status == VORN_OK) {
      EXPECT_EQ(pairText(pairsOfList(rig.coder.currentList)), "");
    }
  }
}

TEST(LineDecoderBounds, ListsAreSizedFromTheWidth) {
  const std::pair<int32_t, uint32_t> cases[] = {
      {0, 32768},     {1, 32768},     {32764, 32768}, {32765, 32770},
      {32766, 32770}, {65536, 65540}, {70001, 70006}, {0x7FFFFFFF, 0x80000004u},
      {-5, 32768}};
  for (const auto& [width, entries] : cases) {
    EXPECT_EQ(transitionListEntries(width), entries) << "width " << width;
  }
}

TEST(LineDecoderStatus, AFailingSourceEndsTheRowWithItsStatus) {
  // Cut the feed of a row after every symbol: the row ends with exactly
  // the source's status and asks for nothing more.
  const auto symbols = parseSymbols("0, R0 0, R1 1, 4");
  for (size_t cut = 0; cut < symbols.size(); ++cut) {
    DecoderRig rig(8);
    FeedingSource feed{{symbols.begin(), symbols.begin() + cut}};
    EXPECT_EQ(decodeRowFrom(feed, &rig.coder), kFeedRanOut) << cut;
    EXPECT_EQ(feed.next, cut);
  }
}

// --- the search and the list operations ------------------------------------

TEST(LineDecoderSearch, B1AndB2FromTheCursorEitherWay) {
  struct Case {
    const char* reference;
    uint32_t cursor;
    int32_t a0;
    int32_t wanted;
    int32_t width;
    int32_t b1;
    uint32_t b1Entry;
    int32_t b2;
    uint32_t b2Entry;
  };
  const Case cases[] = {
      {"", 1, -1, 1, 8, 8, 1, 8, 2},  // empty reference: W
      {"", 1, -1, 0, 8, 8, 2, 8, 3},
      {"(0, 3)", 1, -1, 1, 8, 0, 1, 3, 2},         // position 0 counts
      {"(0, 3)", 1, 0, 0, 8, 3, 2, 8, 3},          // first end right of 0
      {"(0, 3)", 1, 0, 1, 8, 8, 3, 8, 4},          // no start right of 0
      {"(4, 5)", 2, 2, 1, 16, 4, 1, 5, 2},         // walks back from entry 2
      {"(4, 5)", 5, 2, 1, 16, 4, 1, 5, 2},         // from the third sentinel
      {"(2, 4), (6, 8)", 1, 4, 1, 8, 6, 3, 8, 4},  // equal to a0 is not right
      {"(2, 4), (6, 8)", 1, 5, 0, 8, 8, 4, 8, 5},  // end == W
      {"(2, 4), (6, 8)", 5, 1, 0, 8, 4, 2, 6, 3},
      {"(16, 16)", 1, 5, 1, 16, 16, 1, 16, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.reference << " from entry " << c.cursor
                                    << " a0 " << c.a0);
    std::vector<int32_t> ref(32, 0);
    writeList(ref, parsePairs(c.reference));
    uint32_t cursor = c.cursor;
    EXPECT_EQ(findB1(ref.data(), &cursor, c.a0, c.width, c.wanted), c.b1);
    EXPECT_EQ(cursor, c.b1Entry);
    cursor = c.cursor;
    EXPECT_EQ(findB2(ref.data(), &cursor, c.a0, c.width, c.wanted), c.b2);
    EXPECT_EQ(cursor, c.b2Entry);
  }
}

// Every search answers as a plain upper bound would, from any entry a row's
// searches can start at (the first entry up to the third sentinel), on
// lists held in exactly their entries so that AddressSanitizer sees any read
// past the sentinels. Lists hold empty pairs and pairs that touch, as the
// decoder writes them.
TEST(LineDecoderSearch, AnswersTheUpperBoundFromEveryCursor) {
  std::mt19937 random(7);
  for (int trial = 0; trial < 400; ++trial) {
    const int32_t width = 1 + static_cast<int32_t>(random() % 40);
    Pairs pairs;
    int32_t x = 0;
    while (x < width && pairs.size() < 12) {
      const int32_t start = x + static_cast<int32_t>(random() % 4);
      if (start > width) break;
      const int32_t end =
          std::min(width, start + static_cast<int32_t>(random() % 5));
      pairs.push_back({start, end});
      x = end;
    }
    std::vector<int32_t> ref(1 + 2 * pairs.size() + 3);
    writeList(ref, pairs);
    const uint32_t lastSentinel = static_cast<uint32_t>(ref.size() - 1);
    for (int32_t a0 = -1; a0 < width; ++a0) {
      const uint32_t above = static_cast<uint32_t>(
          std::upper_bound(ref.begin() + 1, ref.end(), a0) - ref.begin());
      for (int32_t wanted = 0; wanted <= 1; ++wanted) {
        const uint32_t entry = above + ((above ^ wanted) & 1);
        for (uint32_t from = 1; from <= lastSentinel; ++from) {
          uint32_t b1Entry = from;
          uint32_t b2Entry = from;
          const int32_t b1 = findB1(ref.data(), &b1Entry, a0, width, wanted);
          const int32_t b2 = findB2(ref.data(), &b2Entry, a0, width, wanted);
          if (b1 != std::min(ref[entry], width) || b1Entry != entry ||
              b2 != std::min(ref[entry + 1], width) || b2Entry != entry + 1) {
            ADD_FAILURE() << pairText(pairs) << " from entry " << from << " a0 "
                          << a0 << " wanted " << wanted << ": b1 " << b1
                          << " at " << b1Entry << ", b2 " << b2 << " at "
                          << b2Entry << ", expected entry " << entry;
          }
        }
      }
    }
  }
}

TEST(LineDecoderAppend, RunsMergeOrOpenPairsWithinTheCapacity) {
  struct Case {
    const char* before;
    uint32_t capacity;
    int32_t start;
    int32_t length;
    int32_t status;
    const char* after;
  };
  const Case cases[] = {
      {"", 16, 0, 3, VORN_OK, "(0, 3)"},  // the start marker never matches
      {"", 16, 2, 0, VORN_OK, "(2, 2)"},
      {"(0, 4)", 16, 4, 3, VORN_OK, "(0, 7)"},
      {"(0, 4)", 16, 4, 0, VORN_OK, "(0, 4)"},
      {"(0, 4)", 16, 6, 0, VORN_OK, "(0, 4), (6, 6)"},
      {"(0, 4)", 8, 6, 1, VORN_OK, "(0, 4), (6, 7)"},  // 8 = 2 pairs + 4
      {"(0, 4)", 7, 6, 1, kDamagedData, "(0, 4)"},
      {"(0, 4)", 7, 4, 2, VORN_OK, "(0, 6)"},  // merging needs no room
      {"", 4, 1, 1, kDamagedData, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.before << " + " << c.start << ", "
                                    << c.length << " in " << c.capacity);
    const Pairs before = parsePairs(c.before);
    std::vector<int32_t> list(c.capacity);
    writeList(list, before);
    uint32_t cursor = static_cast<uint32_t>(1 + 2 * before.size());
    EXPECT_EQ(appendRun(list.data(), c.capacity, &cursor, c.start, c.length),
              c.status);
    // Close the list where the cursor stands (the sentinels fit).
    for (uint32_t k = cursor; k < cursor + 3; ++k) list[k] = kListEndSentinel;
    EXPECT_EQ(pairText(pairsOfList(list.data())), c.after);
  }
}

// --- run lengths
// --------------------------------------------------------------

TEST(LineEncoderRunLength, SymbolsOfARunLength) {
  const std::pair<int32_t, std::vector<int32_t>> cases[] = {
      {0, {0}},
      {63, {63}},
      {64, {64, 0}},
      {127, {64, 63}},
      {2559, {102, 63}},
      {2560, {103, 0}},
      {2623, {103, 63}},
      {2624, {103, 64, 0}},
      {5120, {103, 103, 0}},
      {5184, {103, 103, 64, 0}},
  };
  for (const auto& [n, expected] : cases) {
    std::vector<int32_t> symbols;
    EXPECT_EQ(emitRunLength(
                  [&](int32_t s) {
                    symbols.push_back(s);
                    return VORN_OK;
                  },
                  n),
              VORN_OK);
    EXPECT_EQ(symbols, expected) << "n=" << n;
  }
  std::vector<int32_t> symbols;
  EXPECT_EQ(emitRunLength(
                [&](int32_t s) {
                  symbols.push_back(s);
                  return VORN_OK;
                },
                65535),
            VORN_OK);
  std::vector<int32_t> expected(25, 103);
  expected.push_back(86);
  expected.push_back(63);
  EXPECT_EQ(symbols, expected);
}

TEST(LineDecoderRunLength, MakeUpSymbolsInAnyOrderAddUp) {
  struct Case {
    std::vector<int32_t> symbols;
    int32_t limit;
    int32_t status;
    int32_t length;
  };
  const Case cases[] = {
      {{0}, 8, VORN_OK, 0},
      {{64, 0}, 64, VORN_OK, 64},
      {{103, 73, 0}, 3200, VORN_OK, 3200},
      {{103, 103, 64, 0}, 5184, VORN_OK, 5184},
      {{64, 103, 64, 5}, 10000, VORN_OK, 2693},  // any order, any number
      {{103, 73, 0}, 3199, kDamagedData, 0},     // the sum passes the width...
      {{103, 73}, 3199, kDamagedData, 0},        // ...found before the end
      {{9}, 8, kDamagedData, 0},
      {{8}, 8, VORN_OK, 8},
  };
  for (const Case& c : cases) {
    size_t next = 0;
    int32_t length = -1;
    const int32_t status = readRunLength(
        [&](int32_t* s) -> int32_t {
          if (next == c.symbols.size()) return kFeedRanOut;
          *s = c.symbols[next++];
          return VORN_OK;
        },
        c.limit, &length);
    EXPECT_EQ(status, c.status) << "limit " << c.limit;
    if (status == VORN_OK) {
      EXPECT_EQ(length, c.length);
      EXPECT_EQ(next, c.symbols.size());
    } else {
      EXPECT_EQ(length, -1);  // nothing stored
    }
  }
}

TEST(LineDecoderRunLength, AnEndlessMakeUpStreamStopsPastTheWidth) {
  // Damaged data of nothing but 103s: the sum stops at the first symbol
  // that would pass the limit, long before it could wrap.
  for (int32_t limit : {0, 2559, 2560, 1 << 20, 0x7FFFFFFF}) {
    int64_t taken = 0;
    int32_t length = -1;
    EXPECT_EQ(readRunLength(
                  [&](int32_t* s) {
                    ++taken;
                    *s = 103;
                    return VORN_OK;
                  },
                  limit, &length),
              kDamagedData);
    EXPECT_EQ(taken, limit / 2560 + 1) << "limit " << limit;
  }
}

TEST(BilevelRunLength, EveryLengthReadsBackAtItsOwnLimitOnly) {
  std::vector<int32_t> lengths;
  for (int32_t n = 0; n <= 6000; ++n) lengths.push_back(n);
  for (int32_t n : {65535, 65536, 100000, 1 << 27, 0x7FFFFFFF}) {
    lengths.push_back(n);
  }
  for (int32_t n : lengths) {
    std::vector<int32_t> symbols;
    EXPECT_EQ(emitRunLength(
                  [&](int32_t s) {
                    symbols.push_back(s);
                    return VORN_OK;
                  },
                  n),
              VORN_OK);
    // At most one make-up symbol other than 103, and it comes last.
    for (size_t i = 0; i + 2 < symbols.size(); ++i) {
      ASSERT_EQ(symbols[i], 103) << "n=" << n;
    }
    ASSERT_LT(symbols.back(), 64);
    for (int32_t limit : {n, n - 1}) {
      size_t next = 0;
      int32_t length = -1;
      const int32_t status = readRunLength(
          [&](int32_t* s) {
            *s = symbols[next++];
            return VORN_OK;
          },
          limit, &length);
      if (limit == n) {
        ASSERT_EQ(status, VORN_OK) << "n=" << n;
        ASSERT_EQ(length, n);
        ASSERT_EQ(next, symbols.size());
      } else {
        ASSERT_EQ(status, kDamagedData) << "n=" << n;
      }
    }
  }
}

// --- the encoder's failure path and what it never looks at -----------------

// Mode symbols and the single symbols of every run length, one call each,
// so that a failure can be placed at any symbol of the row.
struct SymbolLevelSink {
  std::vector<int32_t> symbols;
  int64_t failAt = -1;
  int32_t take(int32_t s) {
    symbols.push_back(s);
    return static_cast<int64_t>(symbols.size()) - 1 == failAt
               ? VORN_ERR_SHORT_WRITE
               : VORN_OK;
  }
  int32_t mode(int32_t m) { return take(m); }
  int32_t run(int32_t, int32_t n) {
    return emitRunLength([this](int32_t s) { return take(s); }, n);
  }
};

TEST(LineEncoderFailure, AFailingSymbolStopsTheRowAndKeepsTheReference) {
  // Width 3200, all 1, against all 0: modes and run symbols
  // 0 | 0 | 103, 73, 0 — then the row is complete.
  const std::vector<int32_t> all = {0, 0, 103, 73, 0};
  const std::vector<uint8_t> row = filled(3200, 0xFF);
  for (int64_t failAt = 0; failAt < static_cast<int64_t>(all.size());
       ++failAt) {
    SCOPED_TRACE(testing::Message() << "failing symbol " << failAt);
    EncoderRig rig(3200);
    SymbolLevelSink sink;
    sink.failAt = failAt;
    EXPECT_EQ(encodeRowTo(sink, &rig.coder, row.data()), VORN_ERR_SHORT_WRITE);
    EXPECT_EQ(sink.symbols,
              std::vector<int32_t>(all.begin(), all.begin() + failAt + 1));
    EXPECT_TRUE(std::all_of(rig.referenceBlock.begin(),
                            rig.referenceBlock.end() - kGuardBytes,
                            [](uint8_t b) { return b == 0; }));
  }
}

TEST(LineEncoderFailure, AFailingModeSymbolStopsTheRow) {
  // "4, 3, 4" fails at its second mode: nothing after it, no update.
  EncoderRig rig(8, {0xE0});
  RecordingSink sink;
  sink.failAt = 1;
  EXPECT_EQ(encodeRowTo(sink, &rig.coder, std::vector<uint8_t>{0xF0}.data()),
            VORN_ERR_SHORT_WRITE);
  EXPECT_EQ(symbolText(sink.symbols), "4, 3");
  EXPECT_EQ(rig.referenceBlock[0], 0xE0);
}

TEST(LineEncoderPadding, BitsAndBytesPastTheRowNeverChangeTheSymbols) {
  std::mt19937 rng(11);
  for (int32_t width : {1, 3, 7, 9, 13, 30, 61}) {
    for (int trial = 0; trial < 40; ++trial) {
      SCOPED_TRACE(testing::Message()
                   << "width " << width << " trial " << trial);
      Pixels ref(static_cast<size_t>(width)), row(ref.size()), next(ref.size());
      const uint32_t density = rng() % 4;
      for (size_t x = 0; x < ref.size(); ++x) {
        ref[x] = (rng() % 4) < density;
        row[x] = (rng() % 4) < density;
        next[x] = (rng() % 4) < density;
      }
      // Clean: zero padding, exact buffers.
      EncoderRig clean(width, pack(ref));
      const auto rowSymbols = clean.encode(pack(row));
      const auto nextSymbols = clean.encode(pack(next));

      // Dirty: random padding bits in all three rows and random bytes after
      // the caller's buffer.
      const uint8_t pad = static_cast<uint8_t>(rng());
      EncoderRig dirty(width, pack(ref, static_cast<uint8_t>(~pad)));
      std::vector<uint8_t> dirtyRow = pack(row, pad);
      const size_t bytes = dirtyRow.size();
      for (int k = 0; k < 4; ++k) {
        dirtyRow.push_back(static_cast<uint8_t>(rng()));
      }
      EXPECT_EQ(symbolText(dirty.encode(dirtyRow)), symbolText(rowSymbols));
      // The reference took the row's bytes as they were, padding included,
      // and nothing past them.
      EXPECT_TRUE(std::equal(dirtyRow.begin(), dirtyRow.begin() + bytes,
                             dirty.referenceBlock.begin()));
      EXPECT_TRUE(dirty.guardIntact());
      EXPECT_EQ(symbolText(dirty.encode(pack(next, pad))),
                symbolText(nextSymbols));
    }
  }
}

// --- round trips through the seam -------------------------------------------

// A row of random runs: at every pixel the value changes with probability
// `rate` (0: one value throughout, 1: a change at every pixel).
Pixels randomRow(std::mt19937& rng, int32_t width, double rate) {
  Pixels p(static_cast<size_t>(width));
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  uint8_t v = rng() & 1;
  for (int32_t x = 0; x < width; ++x) {
    if (x > 0 && rate > 0 && uniform(rng) < rate) v ^= 1;
    p[x] = v;
  }
  return p;
}

// The row above with a few edges moved or short runs toggled, so that
// vertical and pass modes get their share.
Pixels nearbyRow(std::mt19937& rng, const Pixels& above) {
  Pixels p = above;
  const int32_t width = static_cast<int32_t>(p.size());
  const int32_t edits =
      1 + static_cast<int32_t>(rng() % std::min(64, 1 + width / 16));
  for (int32_t k = 0; k < edits; ++k) {
    const int32_t at = static_cast<int32_t>(rng() % width);
    const int32_t len = 1 + static_cast<int32_t>(rng() % 4);
    for (int32_t x = at; x < std::min(width, at + len); ++x) p[x] ^= 1;
  }
  return p;
}

// The pixels that a run-length row stands for, or a failure message.
testing::AssertionResult runsDescribe(RunLengthRow* row, const Pixels& p) {
  const uint16_t* runs = vornRuns(row);
  if (row->runCount < 1 || row->runCount % 2 != 1) {
    return testing::AssertionFailure() << "runCount " << row->runCount;
  }
  if (static_cast<size_t>(row->runCount) > p.size() + 2) {
    return testing::AssertionFailure() << "runCount " << row->runCount;
  }
  size_t x = 0;
  for (int32_t i = 0; i < row->runCount; ++i) {
    const uint8_t value = i % 2;
    for (uint32_t k = 0; k < runs[i]; ++k, ++x) {
      if (x >= p.size() || p[x] != value) {
        return testing::AssertionFailure() << "run " << i << " at " << x;
      }
    }
  }
  if (x != p.size()) return testing::AssertionFailure() << "sum " << x;
  return testing::AssertionSuccess();
}

// Rows of one density, each coded against the one before; the first against
// an all-0 row or, with randomReference, against a random row of the same
// density (which both sides start from).
void roundTrip(int32_t width, double rate, bool randomReference, int rows,
               uint32_t seed) {
  SCOPED_TRACE(testing::Message() << "width " << width << " rate " << rate
                                  << " random reference " << randomReference);
  std::mt19937 rng(seed);
  const Pixels start = randomReference ? randomRow(rng, width, rate)
                                       : Pixels(static_cast<size_t>(width), 0);
  EncoderRig encoder(width, pack(start));
  DecoderRig decoder(width, 0, pairsOfPixels(start));
  std::vector<uint8_t> block(2 * static_cast<size_t>(width) + 8);
  auto* runRow = reinterpret_cast<RunLengthRow*>(block.data());
  Pixels above = start;
  for (int i = 0; i < rows; ++i) {
    const Pixels p = (i % 3 == 2 && width > 0) ? nearbyRow(rng, above)
                                               : randomRow(rng, width, rate);
    std::vector<uint8_t> packed = pack(p, static_cast<uint8_t>(rng()));
    if (packed.empty()) packed.push_back(0);  // width 0: still a buffer

    int32_t status = 0;
    FeedingSource feed{encoder.encode(packed, &status)};
    ASSERT_EQ(status, VORN_OK);
    ASSERT_EQ(decodeRowFrom(feed, &decoder.coder), VORN_OK)
        << "row " << i << ": " << feed.mismatch;
    ASSERT_EQ(feed.next, feed.symbols.size()) << "row " << i;
    ASSERT_TRUE(listIsFinished(decoder.current(), decoder.coder.currentList,
                               width, true))
        << "row " << i;
    ASSERT_EQ(pixelsOfList(decoder.coder.currentList, width), p) << "row " << i;
    ASSERT_EQ(buildRunLengthRow(decoder.coder.currentList, runRow, width),
              VORN_OK);
    ASSERT_TRUE(runsDescribe(runRow, p)) << "row " << i;
    decoder.swap();
    above = p;
  }
}

TEST(BilevelRoundTrip, SmallWidthsAtEveryDensity) {
  uint32_t seed = 1;
  for (int32_t width : {0, 1, 2, 3, 5, 7, 8, 9, 15, 16, 17, 31, 33, 64, 100}) {
    for (double rate : {0.0, 0.05, 0.3, 0.7, 1.0}) {
      roundTrip(width, rate, false, 30, seed++);
      roundTrip(width, rate, true, 30, seed++);
    }
  }
}

TEST(BilevelRoundTrip, WideRowsAroundTheListAndRunLimits) {
  // 32764/32765: the fixed list size; 65535/65536/65537 and beyond: runs
  // that need splitting; a change at every pixel fills the list. Every row
  // of one round trip has the same density; a busy row under a blank one
  // and the reverse cost the encoder time linear in the width too, and
  // bilevel_encoder_work_test.cpp codes them at two million pixels.
  uint32_t seed = 100;
  for (int32_t width :
       {4099, 32764, 32765, 32766, 65535, 65536, 65537, 70001, 140001}) {
    for (double rate : {0.0, 0.00002, 0.01, 1.0}) {
      roundTrip(width, rate, true, 4, seed++);
    }
  }
}

// --- hostile symbol streams --------------------------------------------------

// Any symbols, in any order: modes mostly valid, sometimes not; runs short,
// up to the width, beyond it, negative or huge; now and then the data ends.
struct HostileSource {
  std::mt19937& rng;
  int32_t width;
  uint32_t style;
  int64_t calls = 0;

  int32_t pick(int32_t n) { return static_cast<int32_t>(rng() % n); }
  int32_t mode(int32_t* m) {
    ++calls;
    if (pick(2000) == 0) return VORN_ERR_SHORT_READ;
    const int32_t r = pick(100);
    if (r == 0) {
      *m = pick(2) ? 9 + pick(1000) : -1 - pick(1000);
    } else if (style == 0) {
      *m = pick(9);
    } else if (style == 1) {
      *m = r < 60 ? 0 : pick(9);  // mostly horizontal
    } else {
      *m = r < 50 ? 4 : 1 + pick(7);  // mostly vertical
    }
    return VORN_OK;
  }
  int32_t run(int32_t, int32_t* n) {
    ++calls;
    if (pick(2000) == 0) return VORN_ERR_SHORT_READ;
    const int32_t r = pick(100);
    if (r < 60) {
      *n = pick(3);
    } else if (r < 90) {
      *n = pick(width + 1);
    } else if (r < 97) {
      *n = width + 1 + pick(width + 5);
    } else if (r < 99) {
      *n = -1 - pick(5);
    } else {
      *n = 0x7FFFFFFF - pick(5);
    }
    return VORN_OK;
  }
};

TEST(LineDecoderHostile, AnySymbolsEndEachRowSafelyAndSoon) {
  struct Case {
    int32_t width;
    uint32_t capacity;  // 0: sized from the width
    int rows;
  };
  const Case cases[] = {{0, 0, 200},    {1, 0, 400},    {2, 0, 400},
                        {8, 0, 400},    {17, 0, 400},   {100, 0, 300},
                        {1000, 0, 100}, {100, 4, 300},  {100, 5, 300},
                        {100, 9, 300},  {100, 33, 300}, {32765, 0, 20},
                        {70001, 0, 10}};
  uint32_t seed = 500;
  for (const Case& c : cases) {
    for (uint32_t style = 0; style < 3; ++style) {
      SCOPED_TRACE(testing::Message() << "width " << c.width << " capacity "
                                      << c.capacity << " style " << style);
      std::mt19937 rng(seed++);
      DecoderRig rig(c.width, c.capacity);
      std::vector<uint8_t> block(2 * static_cast<size_t>(c.width) + 8);
      auto* runRow = reinterpret_cast<RunLengthRow*>(block.data());
      HostileSource source{rng, c.width, style};
      int finished = 0;
      for (int i = 0; i < c.rows; ++i) {
        const int64_t before = source.calls;
        const int32_t status = decodeRowFrom(source, &rig.coder);
        ASSERT_TRUE(status == VORN_OK || status == VORN_ERR_SHORT_READ)
            << status;
        // At most W + 1 modes, each with at most two runs.
        ASSERT_LE(source.calls - before, 3 * (int64_t{c.width} + 1));
        if (status != VORN_OK) continue;  // the reference stays as it was
        ++finished;
        ASSERT_TRUE(listIsFinished(rig.current(), rig.coder.currentList,
                                   c.width, false));
        const int32_t built =
            buildRunLengthRow(rig.coder.currentList, runRow, c.width);
        ASSERT_TRUE(built == VORN_OK || built == kDamagedData);
        if (built == VORN_OK) {
          ASSERT_TRUE(runsDescribe(
              runRow, pixelsOfList(rig.coder.currentList, c.width)));
        }
        rig.swap();
      }
      if (c.width > 0) {
        EXPECT_GT(finished, 0);  // the streams got somewhere
      }
    }
  }
}

}  // namespace
}  // namespace vorn
