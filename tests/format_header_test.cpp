// format_header_test.cpp - the header bytes written on save and the header
// reading of the load, on the in-memory host.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "format/header.h"
#include "host/test_host.h"

namespace vorn {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds the descriptor that the write tests pass to written(). Width arrives unsigned so that a
// case can ask for 65536 or 0xFFFFFFFF with the same type as height; the cast stores the latter as
// -1.
BitmapDescriptor bitmapOf(uint32_t width, uint32_t height, int32_t orientation,
                          uint32_t xResolution, uint32_t yResolution) {
  BitmapDescriptor b;
  std::memset(&b, 0x5A, sizeof b);  // fields the writer must not use
  b.width = static_cast<int32_t>(width);
  b.height = height;
  b.orientation = orientation;
  b.xResolution = xResolution;
  b.yResolution = yResolution;
  return b;
}

// A host palette block: 8 leading bytes and two 4-byte entries, with the
// bytes the writer must not read set to 0xEE.
Bytes paletteBlock(const uint8_t entry0[3], const uint8_t entry1[3]) {
  // Bytes 11 and 15, the fourth of each entry, stay 0xEE as well. The headers must hold 0x00
  // there, so a writer copying four bytes per entry would put 0xEE into the output and fail the
  // byte comparisons.
  Bytes block(16, 0xEE);
  std::memcpy(block.data() + 8, entry0, 3);
  std::memcpy(block.data() + 12, entry1, 3);
  return block;
}

// Runs writeHeader into a buffer big enough for either layout and returns just the bytes it
// reports as written, so the size of the result tells the caller which layout was chosen.
Bytes written(const BitmapDescriptor& bitmap, const Bytes& block) {
  uint8_t out[kLongHeaderSize];
  // The fill makes a byte that writeHeader counts but does not set come out as 0xCC rather than as
  // a zero that could pass for a real field.
  std::memset(out, 0xCC, sizeof out);
  uint32_t size = writeHeader(out, bitmap, block.data());
  return Bytes(out, out + size);
}

const uint8_t kBlack[3] = {0x00, 0x00, 0x00};
const uint8_t kWhite[3] = {0xFF, 0xFF, 0xFF};

// --- writing -------------------------------------------------------------

struct ExactHeaderCase {
  const char* name;
  uint32_t width, height;
  int32_t orientation;
  uint32_t xResolution, yResolution;
  const uint8_t* entry0;
  const uint8_t* entry1;
  Bytes expected;
};

// Compares whole headers, so every offset is pinned at once. In the short one the resolution 300
// is 0x012C, stored as 2C 01 at bytes 14 and 16; in the long one the width 65536 is stored as 00
// 00 01 00 from byte 14, which is not a multiple of 4.
TEST(HeaderWrite, ExactBytesOfBothLayouts) {
  const ExactHeaderCase cases[] = {
      {"8x2 short, top-down, black/white",
       8,
       2,
       1,
       300,
       300,
       kBlack,
       kWhite,
       {0x51, 0x56, 0x52, 0x49, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00,
        0x08, 0x00, 0x02, 0x00, 0x2C, 0x01, 0x2C, 0x01, 0x02, 0x00,
        0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00}},
      {"65536x1 long, bottom-up, white/black",
       65536,
       1,
       4,
       300,
       300,
       kWhite,
       kBlack,
       {0x51, 0x56, 0x52, 0x69, 0x28, 0x00, 0x00, 0x00, 0x41, 0x00, 0x00,
        0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00,
        0x2C, 0x01, 0x00, 0x00, 0x2C, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x02, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00}},
  };
  for (const ExactHeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes got = written(bitmapOf(c.width, c.height, c.orientation,
                                 c.xResolution, c.yResolution),
                        paletteBlock(c.entry0, c.entry1));
    EXPECT_EQ(got, c.expected);
  }
}

struct ChoiceCase {
  uint32_t width, height;
  uint32_t xResolution, yResolution;
  uint32_t size;  // 28 or 44
};

// The limit is the largest value a 16-bit field holds: 65535 x 65535 still gets 28 bytes, and one
// more in either dimension gives 44. Zero sizes take the short layout too.
TEST(HeaderWrite, LongHeaderOnlyWhenWidthOrHeightExceeds16Bits) {
  const ChoiceCase cases[] = {
      {65535, 65535, 300, 300, 28},
      {65536, 1, 300, 300, 44},
      {8, 65536, 300, 300, 44},
      {0, 0, 300, 300, 28},
      {0xFFFFFFFFu, 1, 300, 300, 44},  // width -1 compares unsigned
      {1, 0xFFFFFFFFu, 300, 300, 44},
      {8, 2, 70000, 0xFFFFFFFFu, 28},  // resolutions play no part
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    BitmapDescriptor b =
        bitmapOf(c.width, c.height, 1, c.xResolution, c.yResolution);
    // Checks the predicate by itself, then the size writeHeader really produced, so that the two
    // cannot disagree about the layout.
    EXPECT_EQ(needsLongHeader(b), c.size == kLongHeaderSize);
    Bytes got = written(b, paletteBlock(kBlack, kWhite));
    ASSERT_EQ(got.size(), c.size);
    if (c.size == kShortHeaderSize) {
      EXPECT_EQ(loadLE32(got.data()), kShortMagic);
      EXPECT_EQ(loadLE16(got.data() + 10), uint16_t(c.width));
      EXPECT_EQ(loadLE16(got.data() + 12), uint16_t(c.height));
    } else {
      EXPECT_EQ(loadLE32(got.data()), kLongMagic);
      // The size field holds 40, the length of the 44-byte header without its 4 magic bytes.
      // readHeader does not seek for that value.
      EXPECT_EQ(loadLE32(got.data() + 4), 40u);
      EXPECT_EQ(loadLE32(got.data() + 14), c.width);
      EXPECT_EQ(loadLE32(got.data() + 18), c.height);
      // Bytes 30 to 33, between the y resolution and the palette count, must be written as zero;
      // without a store there the 0xCC fill of written() would show.
      EXPECT_EQ(loadLE32(got.data() + 30), 0u);
    }
  }
}

// A resolution too big for 16 bits does not switch the layout, it is cut: 70000 - 65536 = 4464 is
// stored, and 65536 becomes 0. The width of each case selects the layout, so 70000 appears both
// cut and whole.
TEST(HeaderWrite, ShortHeaderKeepsLow16BitsOfResolutionsLongKeepsAll) {
  struct Case {
    uint32_t width;
    uint32_t xResolution, yResolution;
    uint32_t storedX, storedY;
  };
  const Case cases[] = {
      {8, 70000, 300, 4464, 300},  // 70000 mod 65536
      {8, 65536, 0x12345678, 0, 0x5678},
      {65536, 70000, 0x12345678, 70000, 0x12345678},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xResolution);
    Bytes got = written(bitmapOf(c.width, 1, 1, c.xResolution, c.yResolution),
                        paletteBlock(kBlack, kWhite));
    if (got.size() == kShortHeaderSize) {
      EXPECT_EQ(loadLE16(got.data() + 14), c.storedX);
      EXPECT_EQ(loadLE16(got.data() + 16), c.storedY);
    } else {
      EXPECT_EQ(loadLE32(got.data() + 22), c.storedX);
      EXPECT_EQ(loadLE32(got.data() + 26), c.storedY);
    }
  }
}

// Orientation 1 is the sole value that gives 0x01; 0, 2 and -1 get the same 0x41 as 4. The flags
// are at byte 4 of the short header but byte 8 of the long one, where the size field comes first.
TEST(HeaderWrite, FlagsAreOneForOrientationOneElse0x41) {
  const struct {
    int32_t orientation;
    uint32_t flags;
  } cases[] = {{1, 0x01}, {4, 0x41}, {0, 0x41}, {2, 0x41}, {-1, 0x41}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.orientation);
    EXPECT_EQ(headerFlags(c.orientation), c.flags);
    Bytes shortHeader = written(bitmapOf(8, 2, c.orientation, 300, 300),
                                paletteBlock(kBlack, kWhite));
    EXPECT_EQ(loadLE32(shortHeader.data() + 4), c.flags);
    Bytes longHeader = written(bitmapOf(65536, 2, c.orientation, 300, 300),
                               paletteBlock(kBlack, kWhite));
    EXPECT_EQ(loadLE32(longHeader.data() + 8), c.flags);
  }
}

TEST(HeaderWrite, PaletteTakesThreeBytesOfEntriesAtBlockBytes8And12) {
  // Every byte of the block distinct, so a shifted copy shows.
  Bytes block(16);
  // Byte i holds 0x10 + i, so the entries at 8 and 12 begin with 0x18 and 0x1C. The bytes 0x1B and
  // 0x1F must not reach the header, which has 0x00 in their places.
  for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(0x10 + i);
  const Bytes entries = {0x18, 0x19, 0x1A, 0x00, 0x1C, 0x1D, 0x1E, 0x00};
  for (uint32_t width : {8u, 65536u}) {
    SCOPED_TRACE(width);
    Bytes got = written(bitmapOf(width, 1, 1, 300, 300), block);
    // The palette starts at byte 20 or 36 and runs to the end of the header; the 16-bit entry
    // count sits in the two bytes just before it, at 18 or 34.
    uint32_t at = got.size() == kShortHeaderSize ? 20 : 36;
    EXPECT_EQ(Bytes(got.begin() + at, got.begin() + at + 8), entries);
    EXPECT_EQ(loadLE16(got.data() + at - 2), 2u);  // palette count
    EXPECT_EQ(loadLE16(got.data() + (width == 8 ? 8 : 12)), 1u);  // bpp
  }
}

// --- reading ------------------------------------------------------------

// Header bytes with a chosen magic, size field and palette, followed by
// `tail` bytes of data (0xD0, 0xD1, ...).
Bytes shortFile(size_t tail) {
  // The fourth palette bytes, 0x77 and 0x88, are deliberately not zero: the table readHeader
  // returns must have 0x00 there whatever the file holds.
  Bytes f = {0x51, 0x56, 0x52, 0x49, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00,
             0x08, 0x00, 0x02, 0x00, 0x2C, 0x01, 0x2C, 0x01, 0x02, 0x00,
             0x11, 0x22, 0x33, 0x77, 0x44, 0x55, 0x66, 0x88};
  for (size_t i = 0; i < tail; ++i) f.push_back(uint8_t(0xD0 + i));
  return f;
}

// The header built here is 44 bytes long whatever sizeField says, which lets the tests set the
// field apart from the real length. Bytes not stored below, the resolutions among them, stay zero.
Bytes longFile(uint32_t sizeField, size_t tail) {
  Bytes f(kLongHeaderSize, 0);
  storeLE32(f.data(), kLongMagic);
  storeLE32(f.data() + 4, sizeField);
  storeLE32(f.data() + 8, 1);
  storeLE16(f.data() + 12, 1);
  storeLE32(f.data() + 14, 65536);
  storeLE32(f.data() + 18, 1);
  storeLE16(f.data() + 34, 2);
  const uint8_t palette[8] = {0xA1, 0xA2, 0xA3, 0x99, 0xB1, 0xB2, 0xB3, 0x98};
  std::memcpy(f.data() + 36, palette, 8);
  for (size_t i = 0; i < tail; ++i) f.push_back(uint8_t(0xD0 + i));
  return f;
}

// The caller must keep n within bytes.size(), since the end iterator is formed without a check.
Bytes prefix(const Bytes& bytes, size_t n) {
  return Bytes(bytes.begin(), bytes.begin() + n);
}

struct ReadCase {
  const char* name;
  Bytes file;
  int32_t status;
  Bytes palette;       // expected table on success
  std::string trace;   // host services called by readHeader
  // Compared only when exactly one seek was made, so the 0 in rows without a seek is not an
  // expectation.
  int64_t seekOffset;  // when a seek is expected
  uint64_t position;   // file position afterwards
};

// A first read of 28 bytes covers the whole short header; the long magic leads to a second read of
// 16 more. Size fields up to 40 cause no seek, larger ones a relative seek of size - 48: 56 gives
// 8 and ends at 44 + 8 = 52, while 41 gives -7 and ends at 37.
TEST(HeaderRead, ReadsBothLayoutsAndSkipsAsTheSizeFieldAsks) {
  const Bytes shortPalette = {0x11, 0x22, 0x33, 0x00, 0x44, 0x55, 0x66, 0x00};
  const Bytes longPalette = {0xA1, 0xA2, 0xA3, 0x00, 0xB1, 0xB2, 0xB3, 0x00};
  const ReadCase cases[] = {
      {"short", shortFile(3), VORN_OK, shortPalette, "read", 0, 28},
      {"short, no coded data", shortFile(0), VORN_OK, shortPalette, "read", 0,
       28},
      {"long, size 40", longFile(40, 3), VORN_OK, longPalette, "read,read", 0,
       44},
      {"long, size 0", longFile(0, 3), VORN_OK, longPalette, "read,read", 0,
       44},
      {"long, size 39", longFile(39, 3), VORN_OK, longPalette, "read,read", 0,
       44},
      {"long, size 56 skips 8", longFile(56, 12), VORN_OK, longPalette,
       "read,read,seek", 8, 52},
      {"long, size 44 moves back 4", longFile(44, 3), VORN_OK, longPalette,
       "read,read,seek", -4, 40},
      {"long, size 48 moves nothing", longFile(48, 3), VORN_OK, longPalette,
       "read,read,seek", 0, 44},
      {"long, size 41 moves back 7", longFile(41, 3), VORN_OK, longPalette,
       "read,read,seek", -7, 37},
      // 0xFFFFFFFF - 48 taken as signed: -49, before the start of the
      // file; the seek fails, and its result is not looked at.
      {"long, size 0xFFFFFFFF", longFile(0xFFFFFFFFu, 3), VORN_OK, longPalette,
       "read,read,seek", -49, 44},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost host;
    host.files["f"] = c.file;
    int32_t h = hostOpen(host.services, "f", 0x8000, 0x100);
    // Drops the record of the open, so that the trace compared below holds the calls of readHeader
    // alone.
    host.calls.clear();
    uint8_t palette[8];
    std::memset(palette, 0xEE, sizeof palette);
    EXPECT_EQ(readHeader(host.services, h, palette), c.status);
    EXPECT_EQ(Bytes(palette, palette + 8), c.palette);
    EXPECT_EQ(host.trace(), c.trace);
    if (host.count("seek") == 1) {
      EXPECT_EQ(host.calls.back().b, c.seekOffset);
      EXPECT_EQ(host.calls.back().c, kSeekCurrent);
    }
    EXPECT_EQ(host.handles[0].position, c.position);
    EXPECT_TRUE(host.handles[0].open);  // the caller closes
  }
}

// A file that ends early and a magic that is not known give the same status. The trace tells how
// far the reading went: a foreign magic stops after the first read, and a long header cut at 43
// bytes fails in its second read, before its size field of 56 can cause a seek.
TEST(HeaderRead, RefusesCutHeadersAndForeignMagicWithMinus7) {
  struct Case {
    const char* name;
    Bytes file;
    std::string trace;
  };
  Bytes foreign = shortFile(3);
  foreign[3] = 'J';  // "QVRJ"
  Bytes lowerShort = shortFile(0);
  // The two accepted magics differ only in the case of their last letter, 0x49 or 0x69, so the
  // comparison has to be case-sensitive; a lower-case first letter must be refused.
  lowerShort[0] = 'q';
  const Case cases[] = {
      {"empty", {}, "read"},
      {"17 bytes", prefix(shortFile(0), 17), "read"},
      {"27 bytes of a short header", prefix(shortFile(0), 27), "read"},
      {"long magic, 28 bytes", prefix(longFile(40, 0), 28), "read,read"},
      {"long magic, 43 bytes", prefix(longFile(40, 0), 43), "read,read"},
      {"long magic, size 56, 43 bytes: no seek", prefix(longFile(56, 0), 43),
       "read,read"},
      {"magic QVRJ", foreign, "read"},
      {"magic qVRI", lowerShort, "read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost host;
    host.files["f"] = c.file;
    int32_t h = hostOpen(host.services, "f", 0x8000, 0x100);
    host.calls.clear();
    uint8_t palette[8];
    std::memset(palette, 0xEE, sizeof palette);
    EXPECT_EQ(readHeader(host.services, h, palette), VORN_ERR_SHORT_READ);
    // On failure the caller's table keeps its 0xEE fill, so readHeader may store palette bytes
    // only once the whole header has been read and accepted.
    EXPECT_EQ(Bytes(palette, palette + 8), Bytes(8, 0xEE));
    EXPECT_EQ(host.trace(), c.trace);
    EXPECT_EQ(host.closes, 0);
  }
}

// The file is complete, so the status can come only from the injected fault. Faults count from 0:
// with the fault at read 0 one read is made, at read 1 two, and neither is tried again.
TEST(HeaderRead, AFailingReadIsAShortRead) {
  for (int64_t failing : {0, 1}) {
    SCOPED_TRACE(failing);
    TestHost host;
    host.files["f"] = longFile(40, 3);
    host.readFaultAt = failing;
    host.readFault = ReadFault::Failure;
    int32_t h = hostOpen(host.services, "f", 0x8000, 0x100);
    uint8_t palette[8] = {};
    EXPECT_EQ(readHeader(host.services, h, palette), VORN_ERR_SHORT_READ);
    EXPECT_EQ(host.count("read"), failing + 1);
  }
}

TEST(HeaderRead, WrittenHeadersReadBackWithTheirPalette) {
  const Bytes block = paletteBlock(kWhite, kBlack);
  for (uint32_t width : {8u, 65535u, 65536u}) {
    SCOPED_TRACE(width);
    TestHost host;
    host.files["f"] = written(bitmapOf(width, 3, 4, 300, 300), block);
    // Taken before the data bytes are appended, because the position after reading must be the end
    // of the header, 28 or 44, and not the end of the file.
    const size_t headerSize = host.files["f"].size();
    host.files["f"].insert(host.files["f"].end(), {0x78, 0x00, 0x00});
    int32_t h = hostOpen(host.services, "f", 0x8000, 0x100);
    uint8_t palette[8] = {};
    ASSERT_EQ(readHeader(host.services, h, palette), VORN_OK);
    EXPECT_EQ(Bytes(palette, palette + 8),
              (Bytes{0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(host.handles[0].position, headerSize);
    // The size field that the writer stores in the long header must not make the reader move; the
    // short layout has no such field.
    EXPECT_EQ(host.count("seek"), 0);
  }
}

}  // namespace
}  // namespace vorn
