// ops_load_test.cpp - the load driver: calls, rows, flags and every failure.
#include <gtest/gtest.h>

#include <algorithm>

#include "bilevel/row_width.h"
#include "tests/support/ops_harness.h"

namespace vorn::harness {
namespace {

// The file a save of the image writes.
std::vector<uint8_t> savedFile(const Image& image) {
  TestHost host;
  SaveRun s(host, image);
  // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning a
  // vector cannot do.
  EXPECT_EQ(s.run(), VORN_OK);
  return host.file("out.vorn");
}

// Puts the saved image into host's "out.vorn".
void save(TestHost& host, const Image& image) {
  host.files["out.vorn"] = savedFile(image);
}

// Builds a file by hand, so that a test can choose the coded bytes and damage the header. The
// short header is 28 bytes and the long one 44; both end in two palette entries of four bytes. The
// fourth byte of an entry is 0x99, so a load that copied it instead of writing 0 would show in the
// palette checks.
std::vector<uint8_t> fileWith(std::vector<uint8_t> coded, bool longHeader) {
  std::vector<uint8_t> f;
  if (longHeader) {
    f = {0x51, 0x56, 0x52, 0x69, 40,   0,    0,    0,    1,    0,    0,
         0,    1,    0,    8,    0,    0,    0,    1,    0,    0,    0,
         0x2C, 1,    0,    0,    0x2C, 1,    0,    0,    0,    0,    0,
         0,    2,    0,    0x10, 0x20, 0x30, 0x99, 0x40, 0x50, 0x60, 0x99};
  } else {
    f = {0x51, 0x56, 0x52, 0x49, 1,    0,    0,    0,   1, 0,
         8,    0,    1,    0,    0x2C, 1,    0x2C, 1,   2, 0,
         0x10, 0x20, 0x30, 0x99, 0x40, 0x50, 0x60, 0x99};
  }
  f.insert(f.end(), coded.begin(), coded.end());
  return f;
}

// Runs alternate from value 0, so 0x0F gives 4, 4 and an empty closing run, 0xF0 opens with an
// empty run, and 0x00 is a single run of 8.
TEST(LoadDriver, DeliversRowsWithFlagsAndFields) {
  TestHost host;
  Image image = makeImage(8, 3);
  image.rows = {{0x0F}, {0xF0}, {0x00}};
  save(host, image);
  LoadRun load(host, 8, 3);
  ASSERT_EQ(load.run(), VORN_OK);
  EXPECT_EQ(load.rows,
            (std::vector<std::vector<uint16_t>>{{4, 4, 0}, {0, 4, 4}, {8}}));
  // The rows share 0x13; the first adds 0x04 and the last 0x08. A row that is both gets 0x1F, as
  // CallsHostInOrder expects for its one-row image.
  EXPECT_EQ(load.flags, (std::vector<uint32_t>{0x17, 0x13, 0x1B}));
  EXPECT_EQ(load.indexes, (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_TRUE(load.problems.empty());
  EXPECT_EQ(load.bitmap.orientation, 4);
  EXPECT_EQ(load.bitmap.xResolution, 200u);
  EXPECT_EQ(load.bitmap.yResolution, 100u);
  EXPECT_EQ(host.paletteCalls, 1);
  EXPECT_EQ(host.paletteBitmap, &load.bitmap);
  const uint8_t palette[8] = {0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(host.palette, palette, 8));
  EXPECT_TRUE(host.balanced());
  EXPECT_EQ(host.closes, 1);
}

// Pins the order that callers can observe: header, allocations, first coded bytes, the run-length
// row, the palette, then the rows. The palette is set after the last allocation, so a load that
// runs out of memory leaves it alone.
TEST(LoadDriver, CallsHostInOrder) {
  TestHost host;
  host.files["out.vorn"] = fileWith({0x78, 0, 0}, false);
  LoadRun load(host, 8, 1);
  ASSERT_EQ(load.run(), VORN_OK);
  std::string trace = host.trace();
  // 26 characters, which cuts the third alloc short.
  EXPECT_EQ(trace.substr(0, 26), "open,read,alloc,alloc,allo");
  EXPECT_NE(trace.find("alloc,alloc,read,alloc,setPalette,row,free,free,free"),
            std::string::npos);
  EXPECT_TRUE(trace.ends_with("free,close"));
  EXPECT_EQ(host.calls[0].a, 0x8000);
  EXPECT_EQ(host.calls[0].b, 0x100);
  // The whole short header is fetched in one read.
  EXPECT_EQ(host.calls[1].b, 28);
  EXPECT_EQ(host.calls[3].a, 4096);  // the input buffer
  ASSERT_EQ(host.count("setPalette"), 1);
  EXPECT_EQ(load.rows, (std::vector<std::vector<uint16_t>>{{8}}));
  EXPECT_EQ(load.flags, (std::vector<uint32_t>{0x1F}));
  // The palette comes from the header: three bytes of each entry, then 0.
  const uint8_t palette[8] = {0x10, 0x20, 0x30, 0, 0x40, 0x50, 0x60, 0};
  EXPECT_EQ(0, std::memcmp(host.palette, palette, 8));
  for (const HostCall& call : host.calls) {
    if (call.service == "setPalette") {
      EXPECT_EQ(call.a, 0x77);
    }
  }
}

TEST(LoadDriver, LongHeaderSizeFieldSkips) {
  // The size field moves the start of the coded data by size - 48 when it
  // exceeds 40; 44 moves it back into the header's last palette entry.
  struct Case {
    // The low byte of the size field; the three above it stay 0 from fileWith.
    uint8_t size;
    // How many seeks are expected, and by how much. Size 48 still seeks, by 0, while 40 and 32 do
    // not seek at all.
    int seeks;
    int64_t offset;
  } cases[] = {{40, 0, 0}, {32, 0, 0}, {48, 1, 0}, {56, 1, 8}, {44, 1, -4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.size));
    TestHost host;
    std::vector<uint8_t> f = fileWith({}, true);
    f[4] = c.size;
    uint8_t entry1[3] = {0x40, 0x50, 0x60};
    // The header ends at byte 44, so a seek of -4 starts the decoding at byte 40, where the second
    // palette entry lies. The coded bytes are put there and therefore turn up as that entry's
    // colour too.
    if (c.offset < 0) {
      f[40] = 0x78, f[41] = 0, f[42] = 0, f[43] = 0;
      entry1[0] = 0x78, entry1[1] = 0, entry1[2] = 0;
    } else {
      // Filler that the seek has to pass: 8 bytes for size 56, none for the sizes that start right
      // after the header.
      f.insert(f.end(), size_t(c.offset), 0xEE);
      f.insert(f.end(), {0x78, 0, 0});
    }
    host.files["out.vorn"] = f;
    LoadRun load(host, 8, 1);
    ASSERT_EQ(load.run(), VORN_OK);
    EXPECT_EQ(load.rows, (std::vector<std::vector<uint16_t>>{{8}}));
    ASSERT_EQ(host.count("seek"), c.seeks);
    for (const HostCall& call : host.calls) {
      if (call.service == "seek") {
        EXPECT_EQ(call.b, c.offset);
        EXPECT_EQ(call.c, 1);
      }
    }
    const uint8_t palette[8] = {0x10,      0x20,      0x30,      0,
                                entry1[0], entry1[1], entry1[2], 0};
    EXPECT_EQ(0, std::memcmp(host.palette, palette, 8));
  }
}

// The file describes one row and the request asks for none; the request's height decides. The
// orientation and the palette are still set, as they are before the first row.
TEST(LoadDriver, HeightZeroPreparesTheBitmapButDeliversNothing) {
  TestHost host;
  host.files["out.vorn"] = fileWith({0x40, 0, 0}, false);
  LoadRun load(host, 8, 0);
  ASSERT_EQ(load.run(), VORN_OK);
  EXPECT_TRUE(load.rows.empty());
  EXPECT_EQ(load.bitmap.orientation, 4);
  EXPECT_EQ(host.paletteCalls, 1);
  EXPECT_TRUE(host.balanced());
}

// These loads fail before the bitmap is filled in, so neither its fields nor the palette may
// change. The trace is null where allocations come into it and the exact list of calls is not the
// point.
TEST(LoadDriver, EarlyFailures) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    int32_t status;
    const char* trace;
  } cases[] = {
      {"27-byte file",
       [] {
         // 27 bytes are one short of the short header, so the first read already fails.
         std::vector<uint8_t> f = fileWith({}, false);
         f.pop_back();
         return f;
       }(),
       VORN_ERR_SHORT_READ, "open,read,close"},
      {"cut long header",
       [] {
         // 40 bytes satisfy the first read of 28 but not the second, which wants the remaining 16
         // of the long header and finds 12. Hence two reads in the trace.
         std::vector<uint8_t> f = fileWith({}, true);
         f.resize(40);
         return f;
       }(),
       VORN_ERR_SHORT_READ, "open,read,read,close"},
      {"2 bytes of coded data", fileWith({0x78, 0}, false), VORN_ERR_SHORT_READ,
       nullptr},
      {"unknown magic",
       [] {
         // An unknown magic gives the same status as a short file, but after a single read.
         std::vector<uint8_t> f = fileWith({0x78, 0, 0}, false);
         f[3] = 'X';
         return f;
       }(),
       VORN_ERR_SHORT_READ, "open,read,close"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost host;
    host.files["out.vorn"] = c.file;
    LoadRun load(host, 8, 1);
    // A marker value: finding it unchanged shows that the load did not write to the bitmap.
    load.bitmap.xResolution = 12345;
    EXPECT_EQ(load.run(), c.status);
    if (c.trace != nullptr) {
      EXPECT_EQ(host.trace(), c.trace);
    }
    EXPECT_TRUE(load.rows.empty());
    EXPECT_EQ(load.bitmap.xResolution, 12345u);  // bitmap untouched
    EXPECT_EQ(host.paletteCalls, 0);
    EXPECT_TRUE(host.balanced());
    EXPECT_EQ(host.closes, 1);
  }
}

// The missing name and the bad widths share one host, whose trace has to stay empty throughout;
// the check for the missing file at the end relies on that when it expects exactly one open.
TEST(LoadDriver, RefusalsBeforeOpening) {
  TestHost host;
  host.files["out.vorn"] = fileWith({0x78, 0, 0}, false);
  LoadRun noName(host, 8, 1);
  noName.request.fileName = nullptr;
  EXPECT_EQ(noName.run(), VORN_ERR_NO_FILE_NAME);
  EXPECT_EQ(host.trace(), "");

  for (int32_t width :
       {0, -1, int32_t(0x80000000u), kMaxRowWidth + 1, 0x7FFFFFFF}) {
    LoadRun load(host, width, 1);
    EXPECT_EQ(load.run(), VORN_ERR_IMAGE_SIZE);
    EXPECT_EQ(host.trace(), "");
  }

  // The widest width accepted gets as far as its lists, sized from it.
  TestHost widest;
  widest.files["out.vorn"] = fileWith({0x78, 0, 0}, false);
  // Allocations are numbered from 0. Failing this one lets the test read the size asked for
  // without the host having to provide a block that large.
  widest.failAllocAt = 1 + 1 + 332;  // the first transition list
  LoadRun wide(widest, kMaxRowWidth, 1);
  EXPECT_EQ(wide.run(), VORN_ERR_MEMORY);
  const auto list = std::find_if(
      widest.calls.begin(), widest.calls.end(), [](const HostCall& c) {
        return c.service == "alloc" && c.b == 1 + 1 + 332;
      });
  ASSERT_NE(list, widest.calls.end());
  // Four bytes for each of width + 4 entries. The product is taken in 64 bits because it does not
  // fit in 32 at this width.
  EXPECT_EQ(list->a, 4 * int64_t(kMaxRowWidth + 4));
  EXPECT_EQ(widest.calls.at(0).service, "open");
  EXPECT_EQ(widest.calls.at(widest.calls.size() - 1).service, "close");
  EXPECT_TRUE(widest.balanced());

  LoadRun missing(host, 8, 1, 4096, "missing.vorn");
  EXPECT_EQ(missing.run(), VORN_ERR_OPEN);
  EXPECT_EQ(host.trace(), "open");
  EXPECT_TRUE(host.balanced());
}

// 0 is a usable handle, so a driver that took it for "no file open" would leave out the close at
// the end.
TEST(LoadDriver, HandleZeroIsValid) {
  TestHost host;
  host.firstHandle = 0;
  host.files["out.vorn"] = fileWith({0x78, 0, 0}, false);
  LoadRun load(host, 8, 1);
  ASSERT_EQ(load.run(), VORN_OK);
  EXPECT_EQ(host.calls.back().service, "close");
  EXPECT_EQ(host.calls.back().a, 0);
  EXPECT_TRUE(host.balanced());
}

// A status other than VORN_OK ends the load and is returned unchanged, be it zero, negative or
// positive. The refused row is among those recorded, hence row + 1 rows.
TEST(LoadDriver, RowCallbackStatusStopsTheLoad) {
  struct Case {
    int64_t row;
    int32_t status;
  } cases[] = {{1, 0}, {2, -3}, {0, 2}};
  for (const Case& c : cases) {
    TestHost host;
    save(host, randomImage(30, 3, 0.2, 5));
    LoadRun load(host, 30, 3);
    load.failRowAt = c.row;
    load.failRowStatus = c.status;
    EXPECT_EQ(load.run(), c.status);
    EXPECT_EQ(load.rows.size(), size_t(c.row + 1));
    EXPECT_TRUE(host.balanced());
    EXPECT_EQ(host.closes, 1);
  }
}

// A buffer of 1 byte forces a refill for every coded byte, and the largest takes the file in one
// go; where a refill falls must not show in the rows.
TEST(LoadDriver, AnyReadBufferSizeDecodesTheSameRows) {
  TestHost host;
  Image image = randomImage(200, 50, 0.1, 9);
  save(host, image);
  std::vector<std::vector<uint16_t>> first;
  for (uint32_t size : {1u, 2u, 3u, 7u, 4096u, 1u << 20}) {
    SCOPED_TRACE(size);
    host.calls.clear();
    LoadRun load(host, 200, 50, size);
    ASSERT_EQ(load.run(), VORN_OK);
    for (uint32_t y = 0; y < 50; ++y) {
      EXPECT_EQ(withoutEmptyPair(load.rows[y]),
                expectedRuns(image.rows[y], 200));
    }
    // The rows of the first size are kept as delivered. Comparing with them is stricter than the
    // check above, which strips an empty pair and so would miss a difference there.
    if (first.empty()) first = load.rows;
    EXPECT_EQ(load.rows, first);
  }
}

TEST(LoadDriver, DataThatEndsEarlyGivesMinus7AfterTheRowsBefore) {
  Image image = randomImage(64, 40, 0.2, 11);
  std::vector<uint8_t> whole = savedFile(image);
  // Cutting only the last byte already loses the last row.
  size_t previous = 41;
  // The bound keeps the 28 header bytes and at least one coded byte, so the failure comes from the
  // coded data and not from the header. previous starts at 41, above the 40 rows possible, so the
  // first cut passes its comparison.
  for (size_t cut = 1; cut < whole.size() - 28; cut += 7) {
    SCOPED_TRACE(cut);
    TestHost host;
    host.files["out.vorn"].assign(whole.begin(),
                                  whole.end() - std::ptrdiff_t(cut));
    LoadRun load(host, 64, 40, 16);
    EXPECT_EQ(load.run(), VORN_ERR_SHORT_READ);
    EXPECT_LT(load.rows.size(), 40u);
    EXPECT_LE(load.rows.size(), previous);  // fewer bytes, no more rows
    previous = load.rows.size();
    for (size_t y = 0; y < load.rows.size(); ++y) {
      EXPECT_EQ(withoutEmptyPair(load.rows[y]),
                expectedRuns(image.rows[y], 64));
    }
    EXPECT_TRUE(host.balanced());
    EXPECT_EQ(host.closes, 1);
  }
}

// One fault of each kind the host can give a load; the whole sweep, every
// allocation and every read with each fault, is the reliability sweep's
// (reliability_sweep_test.cpp).
TEST(LoadDriver, AFailedAllocationGivesMinus1) {
  TestHost host;
  Image image = randomImage(40, 5, 0.2, 3);
  save(host, image);
  // The last of the 337: the run-length row, after the coder and the lists.
  TestHost failing;
  failing.files = host.files;
  // Counted from 0, so number 336 is the 337th call, which allocCalls confirms below: nothing is
  // allocated after the failure.
  failing.failAllocAt = 336;
  LoadRun load(failing, 40, 5);
  // The bitmap is filled in after the last allocation, so this marker has to survive.
  load.bitmap.xResolution = 4321;
  EXPECT_EQ(load.run(), VORN_ERR_MEMORY);
  EXPECT_EQ(failing.allocCalls, 337);
  EXPECT_TRUE(load.rows.empty());
  EXPECT_EQ(load.bitmap.xResolution, 4321u);
  EXPECT_TRUE(failing.balanced());
  EXPECT_EQ(failing.closes, 1);
}

// A read that returns nothing and one that fails end the load alike, after some rows but not all.
// The rows delivered before the fault must still be right, and the file is closed once in either
// case.
TEST(LoadDriver, AReadFaultInTheCodedDataEndsTheLoadCleanly) {
  TestHost host;
  Image image = randomImage(64, 30, 0.2, 13);
  save(host, image);
  struct Case {
    ReadFault fault;
    int32_t status;
  } cases[] = {
      // A short refill is no error: the next read comes when it is used up.
      {ReadFault::Fewer, VORN_OK},
      {ReadFault::Zero, VORN_ERR_SHORT_READ},
      {ReadFault::Failure, VORN_ERR_SHORT_READ},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.fault));
    TestHost failing;
    failing.files = host.files;
    failing.readFaultAt = 5;  // a refill of 8 bytes some rows in
    failing.readFault = c.fault;
    LoadRun load(failing, 64, 30, 8);
    EXPECT_EQ(load.run(), c.status);
    if (c.status == VORN_OK) {
      EXPECT_EQ(load.rows.size(), 30u);
    } else {
      EXPECT_GT(load.rows.size(), 0u);
      EXPECT_LT(load.rows.size(), 30u);
    }
    for (size_t y = 0; y < load.rows.size(); ++y) {
      EXPECT_EQ(withoutEmptyPair(load.rows[y]),
                expectedRuns(image.rows[y], 64));
    }
    EXPECT_TRUE(failing.balanced());
    EXPECT_EQ(failing.closes, 1);
  }
}

}  // namespace
}  // namespace vorn::harness
