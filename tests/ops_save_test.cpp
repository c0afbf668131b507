// ops_save_test.cpp - the save driver: calls, coded bytes and every failure.
#include <gtest/gtest.h>

#include "tests/support/ops_harness.h"

namespace vorn::harness {
namespace {

// Copies what follows the header. A file shorter than the header gives an empty vector, so a
// failed save shows up as a mismatch and no iterator runs past the end.
std::vector<uint8_t> codedData(const TestHost& host, size_t headerSize = 28) {
  const std::vector<uint8_t>& f = host.file("out.vorn");
  if (f.size() < headerSize) return {};
  return {f.begin() + std::ptrdiff_t(headerSize), f.end()};
}

// The height is taken from rows before they are moved away; reading it afterwards would not give a
// dependable count. The width is not checked against the row sizes, so the caller must supply
// enough bytes per row.
Image imageOf(int32_t width, std::vector<std::vector<uint8_t>> rows) {
  Image image;
  image.width = width;
  image.height = uint32_t(rows.size());
  image.rows = std::move(rows);
  return image;
}

struct CodedCase {
  const char* name;
  Image image;
  std::vector<uint8_t> coded;
};

TEST(SaveDriver, WritesTheKnownCodedData) {
  // One all-0 row gives the same three bytes at widths 1, 8 and 1000: the width does not show in
  // the coded data. An image without rows still produces three bytes, because coding is finished
  // even when no row was asked for.
  const CodedCase cases[] = {
      {"no rows", makeImage(8, 0), {0x40, 0x00, 0x00}},
      {"one white pixel", makeImage(1, 1), {0x78, 0x00, 0x00}},
      {"one all-0 row of 8", makeImage(8, 1), {0x78, 0x00, 0x00}},
      {"one all-0 row of 1000", makeImage(1000, 1), {0x78, 0x00, 0x00}},
      {"one pixel of value 1", imageOf(1, {{0x80}}), {0x62, 0x00, 0x00}},
      {"one row 0xFF", imageOf(8, {{0xFF}}), {0xFF, 0xFA, 0x00, 0x00}},
      {"two rows 0x0F",
       imageOf(8, {{0x0F}, {0x0F}}),
       {0xFE, 0xE4, 0xD8, 0x00, 0x00}},
      {"three all-0 rows of 16", makeImage(16, 3), {0x8D, 0x00, 0x00}},
  };
  for (const CodedCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost host;
    SaveRun save(host, c.image);
    ASSERT_EQ(save.run(), VORN_OK);
    EXPECT_EQ(codedData(host), c.coded);
    EXPECT_TRUE(host.balanced());
    EXPECT_EQ(save.finishCalls, 1);
  }
}

TEST(SaveDriver, CallsHostAndCallbacksInOrder) {
  TestHost host;
  Image image = makeImage(8, 2);
  SaveRun save(host, image);
  ASSERT_EQ(save.run(), VORN_OK);
  // open, prepare, header, coder (record, buffer, 332 model arrays),
  // reference row, rows, the final write, releases, close, finish.
  std::string trace = host.trace();
  // The 30 characters compared are exactly the first five calls. The header is written before the
  // first allocation, which is why later failures leave a file of header size.
  EXPECT_EQ(trace.substr(0, 30), "open,prepare,write,alloc,alloc");
  // Only the last allocation is followed directly by getRow. The two rows stay in the output
  // buffer, so no write comes between them and the single data write precedes the first free.
  EXPECT_NE(trace.find("alloc,getRow,getRow,write,free"), std::string::npos);
  EXPECT_TRUE(trace.ends_with(",free,close,finish"));
  // Record, output buffer, 83 models with 4 arrays each, and reference row: 335 allocations.
  EXPECT_EQ(host.count("alloc"), 1 + 1 + 83 * 4 + 1);
  EXPECT_EQ(host.calls[0].a, 0x8302);
  EXPECT_EQ(host.calls[0].b, 0x80);
  EXPECT_EQ(host.calls[2].b, 28);           // header size
  EXPECT_EQ(host.calls[4].a, 32768);        // output buffer
  // Calls 0 to 2 are open, prepare and write, 3 and 4 the record and buffer, 5 to 336 the model
  // arrays, so index 337 is the reference row. At width 8 a row takes 1 byte, plus 1.
  EXPECT_EQ(host.calls[3 + 2 + 332].a, 2);  // reference row: bytesPerRow + 1
  EXPECT_EQ(save.rowsAsked, (std::vector<uint32_t>{0, 1}));
  EXPECT_TRUE(host.balanced());
}

// Either dimension alone is enough to switch: 65535 still fits the 28-byte header, 65536 needs the
// 44-byte one. Byte 3 of the file changes with the size, so both are checked together.
TEST(SaveDriver, ChoosesTheLongHeaderBeyond16Bits) {
  struct Case {
    int32_t width;
    uint32_t height;
    size_t header;
  } cases[] = {{65535, 1, 28}, {65536, 1, 44}, {8, 65536, 44}, {8, 65535, 28}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
    TestHost host;
    Image image = makeImage(c.width, c.height);
    SaveRun save(host, image);
    ASSERT_EQ(save.run(), VORN_OK);
    EXPECT_EQ(host.calls[2].b, int64_t(c.header));
    const std::vector<uint8_t>& f = host.file("out.vorn");
    EXPECT_EQ(f[3], c.header == 44 ? 0x69 : 0x49);
  }
}

TEST(SaveDriver, RefusesBitsPerPixelOtherThanOneBeforeAnything) {
  for (int32_t bpp : {0, 8, 24, -1}) {
    TestHost host;
    Image image = makeImage(8, 1);
    SaveRun save(host, image);
    save.request.bitsPerPixel = bpp;
    EXPECT_EQ(save.run(), VORN_ERR_BITS_PER_PIXEL);
    // An empty trace means the file was not even opened, and so there is nothing to close and no
    // finish callback.
    EXPECT_EQ(host.trace(), "");
    EXPECT_EQ(save.finishCalls, 0);
  }
}

TEST(SaveDriver, RefusesAWidthNoRowCanBeSizedFor) {
  // Rounding up to whole bytes adds 7, and 2147483641 + 7 is the first sum that no longer fits a
  // signed 32-bit integer; 2147483640 would still fit.
  for (int32_t width : {-1, -8, 2147483641, 2147483647}) {
    TestHost host;
    Image image = makeImage(8, 1);
    SaveRun save(host, image);
    // Only the bitmap's width is replaced. The image behind it stays 8 pixels wide, so the refusal
    // has to come before any row is fetched.
    save.bitmap.width = width;
    EXPECT_EQ(save.run(), VORN_ERR_IMAGE_SIZE);
    EXPECT_EQ(host.trace(), "");
  }
}

TEST(SaveDriver, UncreatableFileGives14WithoutCallbacks) {
  TestHost host;
  host.openResult = -3;
  Image image = makeImage(8, 1);
  SaveRun save(host, image);
  EXPECT_EQ(save.run(), VORN_ERR_CREATE);
  // With no open file there is no close, and since prepare was not called, finish is not called
  // either.
  EXPECT_EQ(host.trace(), "open");
  EXPECT_EQ(save.finishCalls, 0);
  EXPECT_EQ(save.prepareCalls, 0);
}

TEST(SaveDriver, HandleZeroIsValid) {
  TestHost host;
  // Zero is a usable handle, so success of an open cannot be tested by comparing the handle with
  // zero for truth; only the negative result in the test above means failure here.
  host.firstHandle = 0;
  Image image = makeImage(8, 1);
  SaveRun save(host, image);
  ASSERT_EQ(save.run(), VORN_OK);
  EXPECT_EQ(codedData(host), (std::vector<uint8_t>{0x78, 0, 0}));
  EXPECT_TRUE(host.balanced());
}

TEST(SaveDriver, PrepareStatusIsReturnedAndTheFileLeftEmpty) {
  // A status of 0 or 2 stops the save just as the negative ones do, so the driver may not treat
  // every non-negative status as permission to go on.
  for (int32_t status : {0, 2, -3, -99}) {
    TestHost host;
    Image image = makeImage(8, 1);
    SaveRun save(host, image);
    save.prepareStatus = status;
    EXPECT_EQ(save.run(), status);
    EXPECT_EQ(host.trace(), "open,prepare,close,finish");
    EXPECT_TRUE(host.file("out.vorn").empty());
    EXPECT_TRUE(host.balanced());
    // The places were never written: the finish callback sees them empty.
    EXPECT_EQ(host.calls.back().a, 0);
    EXPECT_EQ(host.calls.back().b, 0);
  }
}

TEST(SaveDriver, PassThrough1IsReadAfreshForEveryRow) {
  TestHost host;
  Image image = makeImage(8, 3);
  SaveRun save(host, image);
  save.newPassThrough1 = 0x4242;
  ASSERT_EQ(save.run(), VORN_OK);
  EXPECT_EQ(save.passThrough1Seen,
            (std::vector<uintptr_t>{0x4242, 0x4242, 0x4242}));
}

TEST(SaveDriver, GetRowFailureStopsTheSave) {
  TestHost host;
  Image image = makeImage(8, 3);
  SaveRun save(host, image);
  save.failRowAt = 1;
  save.failRowStatus = -99;
  EXPECT_EQ(save.run(), -99);
  // Row 2 is not asked for once row 1 has failed.
  EXPECT_EQ(save.rowsAsked, (std::vector<uint32_t>{0, 1}));
  // The error path also skips the final write, so the buffered row never reaches the file and only
  // the header remains.
  EXPECT_EQ(host.file("out.vorn").size(), 28u);  // row 0 was still buffered
  EXPECT_TRUE(host.balanced());
  EXPECT_EQ(save.finishCalls, 1);
  std::string trace = host.trace();
  EXPECT_TRUE(trace.ends_with(",close,finish"));
}

// One fault of each kind the host can give a save; the whole sweep, every
// allocation and every write with each fault, is the reliability sweep's
// (reliability_sweep_test.cpp).
TEST(SaveDriver, AShortWriteInTheRowsGivesMinus5) {
  // Coded data of about 3 buffers: the second write is the first buffer-full,
  // written while a row is coded.
  Image image = randomImage(1024, 400, 0.3, 7);
  TestHost host;
  // Writes are counted from 0: write 0 is the header, write 1 the first full output buffer.
  host.shortWriteAt = 1;
  SaveRun save(host, image);
  EXPECT_EQ(save.run(), VORN_ERR_SHORT_WRITE);
  EXPECT_EQ(host.writeCalls, 2);  // nothing written after the failure
  // Fewer rows asked than the image has shows that the failure ended the row loop, not just the
  // final write.
  EXPECT_LT(save.rowsAsked.size(), image.height);
  EXPECT_TRUE(host.balanced());
  EXPECT_EQ(save.finishCalls, 1);
  EXPECT_TRUE(host.trace().ends_with(",close,finish"));
}

TEST(SaveDriver, AFailedAllocationGivesMinus1) {
  // The last of the 335: the reference row, after the whole coder.
  Image image = randomImage(40, 6, 0.2, 3);
  TestHost host;
  // Counted from 0, so 334 is the 335th allocation. The 334 before it succeeded and must all be
  // released for the host to balance.
  host.failAllocAt = 334;
  SaveRun save(host, image);
  EXPECT_EQ(save.run(), VORN_ERR_MEMORY);
  EXPECT_EQ(host.allocCalls, 335);
  EXPECT_TRUE(host.balanced());
  EXPECT_EQ(save.finishCalls, 1);
  EXPECT_EQ(host.closes, 1);
  EXPECT_TRUE(save.rowsAsked.empty());
  EXPECT_EQ(host.file("out.vorn").size(), 28u);
}

TEST(SaveDriver, BytesBeyondTheRowNeverChangeTheOutput) {
  // Widths 1, 7, 13 and 100 leave 7, 1, 3 and 4 unused bits in the last byte, while 8 leaves none.
  for (int32_t width : {1, 7, 8, 13, 100}) {
    SCOPED_TRACE(width);
    Image image = randomImage(width, 20, 0.3, uint32_t(width));
    TestHost clean, dirty;
    SaveRun a(clean, image), b(dirty, image);
    b.garbage = 0xFF;
    ASSERT_EQ(a.run(), VORN_OK);
    ASSERT_EQ(b.run(), VORN_OK);
    // The two saves differ only in garbage, and whole files are compared, so the header must not
    // depend on it either.
    EXPECT_EQ(clean.file("out.vorn"), dirty.file("out.vorn"));
  }
}

}  // namespace
}  // namespace vorn::harness
