// ops_limits_test.cpp - what the load and save drivers refuse before doing
// anything (bad request records, widths outside the codec's range), and
// the widest row saved and loaded back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "bilevel/row_width.h"
#include "format/header.h"
#include "tests/support/ops_harness.h"

namespace vorn::harness {
namespace {

// Each case starts from a complete request and spoils one field, so the refusal can be put down to
// that field. The file is present on the host, which rules out a failed open as the cause, and the
// empty trace shows that nothing was opened or allocated.
TEST(RequestChecks, TheLoadRefusesABadRequestBeforeAnyHostCall) {
  const struct {
    const char* name;
    std::function<void(LoadRun&)> spoil;
  } cases[] = {
      {"no bitmap", [](LoadRun& l) { l.request.bitmap = nullptr; }},
      {"no row callback", [](LoadRun& l) { l.request.rowCallback = nullptr; }},
      {"no info", [](LoadRun& l) { l.request.info = nullptr; }},
      {"a read buffer of 0 bytes",
       [](LoadRun& l) { l.request.readBufferSize = 0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost host;
    host.files["out.vorn"] = {0x51, 0x56, 0x52, 0x49};  // never read
    LoadRun load(host, 8, 1);
    c.spoil(load);
    EXPECT_EQ(load.run(), VORN_ERR_BAD_REQUEST);
    EXPECT_EQ(host.trace(), "");
    EXPECT_TRUE(load.rows.empty());
  }
  // A null record cannot be made by spoiling a field, so both drivers are called directly, on a
  // host whose trace starts empty.
  TestHost host;
  EXPECT_EQ(loadImage(host.services, nullptr), VORN_ERR_BAD_REQUEST);
  EXPECT_EQ(loadImageReference(host.services, nullptr), VORN_ERR_BAD_REQUEST);
  EXPECT_EQ(host.trace(), "");
}

// Besides the empty trace, the file must be absent and neither prepare nor finish may have run: a
// refused save owes the caller no finish call.
TEST(RequestChecks, TheSaveRefusesABadRequestBeforeCreatingTheFile) {
  const struct {
    const char* name;
    std::function<void(SaveRun&)> spoil;
  } cases[] = {
      {"no bitmap", [](SaveRun& s) { s.request.bitmap = nullptr; }},
      {"no prepare callback",
       [](SaveRun& s) { s.request.prepareCallback = nullptr; }},
      {"no finish callback",
       [](SaveRun& s) { s.request.finishCallback = nullptr; }},
      {"no get-row callback",
       [](SaveRun& s) { s.request.getRowCallback = nullptr; }},
  };
  const Image image = makeImage(8, 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost host;
    SaveRun save(host, image);
    c.spoil(save);
    EXPECT_EQ(save.run(), VORN_ERR_BAD_REQUEST);
    EXPECT_EQ(host.trace(), "");
    EXPECT_EQ(host.files.count("out.vorn"), 0u);
    EXPECT_EQ(save.prepareCalls + save.finishCalls, 0);
  }
  TestHost host;
  EXPECT_EQ(saveImage(host.services, nullptr), VORN_ERR_BAD_REQUEST);
  EXPECT_EQ(saveImageReference(host.services, nullptr), VORN_ERR_BAD_REQUEST);
  EXPECT_EQ(host.trace(), "");
}

// fltInfo reports failure as 0, not as an error code like the other two. The second probe is a
// record that exists but has a null info pointer.
TEST(RequestChecks, TheEntryPointsAnswerANullRecord) {
  EXPECT_EQ(fltLoad(nullptr), VORN_ERR_BAD_REQUEST);
  EXPECT_EQ(fltSave(nullptr), VORN_ERR_BAD_REQUEST);
  EXPECT_EQ(fltInfo(nullptr), 0);
  InfoRequest noInfo{};
  noInfo.handle = -1;
  EXPECT_EQ(fltInfo(&noInfo), 0);
}

// What a prepare callback hands out, through passThrough3.
struct Handout {
  // Either pointer may be null; that is what the cases below vary.
  uint8_t* rowBuffer;
  uint8_t* paletteBlock;
};

// The callback has no other route to the test's data than the pass-through values, so passThrough3
// carries the address of a Handout. It answers VORN_OK even when a place is null, so the driver
// itself has to notice the null instead of seeing a failed callback.
int32_t VORN_CALL handOut(BitmapDescriptor*, uintptr_t*, int32_t, uintptr_t*,
                          uint8_t** rowBufferPlace, int32_t, uintptr_t,
                          uintptr_t passThrough3, uint8_t** paletteBlockPlace) {
  const auto* handout = reinterpret_cast<const Handout*>(passThrough3);
  *rowBufferPlace = handout->rowBuffer;
  *paletteBlockPlace = handout->paletteBlock;
  return VORN_OK;
}

// Reports success without touching the buffer, for tests in which the pixels do not matter or a
// row has no bytes.
int32_t VORN_CALL leaveTheRow(BitmapDescriptor*, uintptr_t, uint8_t*, uint32_t,
                              int32_t, uintptr_t, uintptr_t, uintptr_t,
                              uint8_t*) {
  return VORN_OK;
}

// Unlike the refusals above, this one comes after the file was opened, so the save has to clean
// up: one close, one finish call, and finish as the last call of all, after the close.
TEST(RequestChecks, APlaceThePrepareCallbackLeftNullFailsTheOpenedSave) {
  uint8_t row[2] = {};
  uint8_t paletteBlock[16] = {};
  const struct {
    const char* name;
    Handout handout;
    int64_t writes;  // the header is written once the palette is there
  } cases[] = {
      {"no palette block", {row, nullptr}, 0},
      {"no row buffer", {nullptr, paletteBlock}, 1},
  };
  const Image image = makeImage(8, 2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost host;
    SaveRun save(host, image);
    save.request.prepareCallback = handOut;
    save.request.getRowCallback = leaveTheRow;
    // The handout lives in the cases array, which outlasts the run, so the address stays valid.
    save.request.passThrough3 = reinterpret_cast<uintptr_t>(&c.handout);
    EXPECT_EQ(save.run(), VORN_ERR_BAD_REQUEST);
    EXPECT_EQ(host.count("write"), c.writes);
    EXPECT_EQ(host.closes, 1);
    EXPECT_EQ(save.finishCalls, 1);
    EXPECT_EQ(host.calls.back().service, "finish");
    EXPECT_TRUE(host.balanced());
  }
}

// The widths run from the first one above the limit to the ends of int32_t. Adding 7 to round up
// to whole bytes still fits at 2147483640 and overflows at 0x7FFFFFFF, so the range check has to
// come before such sums.
TEST(WidthChecks, WidthsOutsideTheRangeAreRefusedBeforeAnyHostCall) {
  const Image image = makeImage(8, 1);
  for (int32_t width :
       {kMaxRowWidth + 1, 2147483640, 0x7FFFFFFF, -1, INT32_MIN, 0}) {
    SCOPED_TRACE(width);
    TestHost host;
    host.files["out.vorn"] = {0x51, 0x56, 0x52, 0x49};
    LoadRun load(host, width, 1);
    EXPECT_EQ(load.run(), VORN_ERR_IMAGE_SIZE);
    EXPECT_EQ(host.trace(), "");
    if (width == 0) continue;  // the save writes empty rows, as it always has
    SaveRun save(host, image);
    // Set after the run is built, since the image itself is 8 pixels wide. The refusal comes
    // before a row is asked for, so the mismatch does no harm.
    save.bitmap.width = width;
    EXPECT_EQ(save.run(), VORN_ERR_IMAGE_SIZE);
    EXPECT_EQ(host.trace(), "");
    EXPECT_EQ(save.prepareCalls + save.finishCalls, 0);
  }
  TestHost host;
  const Image empty = makeImage(0, 2);
  SaveRun save(host, empty);
  save.request.getRowCallback = leaveTheRow;  // rows of no bytes
  EXPECT_EQ(save.run(), VORN_OK);
  EXPECT_TRUE(host.balanced());
}

// Row y of the wide images: its last y pixels are of value 1, the rest 0.
int32_t VORN_CALL rightEndRow(BitmapDescriptor* bitmap, uintptr_t,
                              uint8_t* rowBuffer, uint32_t rowIndex, int32_t,
                              uintptr_t, uintptr_t, uintptr_t, uint8_t*) {
  // Row 0 leaves the loop at once and stays blank. At width 2^28, row 2 sets pixels 268435454 and
  // 268435455, which makes the last byte 0x03.
  const int32_t width = bitmap->width;
  // The bits are ORed in below, so the buffer must be cleared first. The cast comes before the + 7
  // to keep the sum out of int32_t.
  std::memset(rowBuffer, 0, (size_t(width) + 7) / 8);
  for (int32_t x = width - int32_t(rowIndex); x < width; ++x) {
    rowBuffer[x / 8] |= uint8_t(0x80 >> (x % 8));
  }
  return VORN_OK;
}

// A run holds at most 65535 pixels, so a longer one is split by an empty run of the other value,
// which keeps the values alternating. 70000 zeros and 2 ones give 65535, 0, 4465, 2, 0. At width
// 2^28 a blank row is 4096 such pairs and then a run of 4096.
std::vector<uint16_t> rightEndRuns(int32_t width, int32_t ones) {
  std::vector<uint16_t> runs;
  int32_t zeros = width - ones;
  for (; zeros > 65535; zeros -= 65535) runs.insert(runs.end(), {65535, 0});
  runs.push_back(uint16_t(zeros));
  if (ones > 0) runs.insert(runs.end(), {uint16_t(ones), 0});
  return runs;
}

TEST(WidthChecks, TheWidestRowsSaveAndLoadBack) {
  // 2^28 is the first width the load refused before its lists' end
  // sentinel moved up. The host's blocks are patterned only at their
  // start: the two transition lists of the widest row take 4 GiB each, of
  // which rows like these use a few entries.
  constexpr uint32_t kRows = 3;
  std::vector<int32_t> unloaded;
  for (const int32_t width : {int32_t(1) << 28, kMaxRowWidth}) {
    SCOPED_TRACE(width);
    Image shape;  // the rows come from rightEndRow
    shape.width = width;
    shape.height = kRows;
    TestHost saver;
    saver.patternBytes = 1 << 20;
    SaveRun save(saver, shape);
    save.request.getRowCallback = rightEndRow;
    ASSERT_EQ(save.run(), VORN_OK);
    EXPECT_TRUE(saver.balanced());
    const std::vector<uint8_t>& file = saver.file("out.vorn");
    // Asserted first, so that the read of the width field stays inside the file.
    ASSERT_GT(file.size(), kLongHeaderSize);
    EXPECT_EQ(loadLE32(file.data() + long_header::kWidth), uint32_t(width));

    for (const auto driver : {loadImage, loadImageReference}) {
      TestHost loader;
      loader.patternBytes = 1 << 20;
      loader.files["out.vorn"] = file;
      LoadRun load(loader, width, kRows);
      const int32_t status = driver(loader.services, &load.request);
      EXPECT_TRUE(loader.balanced());
      // Running out of memory is accepted where pointers are 4 bytes; elsewhere it fails the
      // assertion below. The balance check above has already run, so a load that gave up must have
      // released what it took.
      if (sizeof(void*) == 4 && status == VORN_ERR_MEMORY) {
        unloaded.push_back(width);
        continue;
      }
      ASSERT_EQ(status, VORN_OK);
      ASSERT_EQ(load.rows.size(), size_t(kRows));
      for (uint32_t y = 0; y < kRows; ++y) {
        EXPECT_EQ(withoutEmptyPair(load.rows[y]),
                  rightEndRuns(width, int32_t(y)))
            << "row " << y;
      }
    }
  }
  // Skipped here and not inside the loop, so the saves and the loads that did fit have been
  // checked by now. The 4 is two widths times two drivers.
  if (!unloaded.empty()) {
    GTEST_SKIP() << "a 32-bit process has no room for the transition lists "
                    "of the widest rows: their loads gave -1 ("
                 << unloaded.size() << " of 4)";
  }
}

}  // namespace
}  // namespace vorn::harness
