// format_probe_test.cpp - the probe on hand-made files, on the in-memory
// host: what it reports, where it leaves the file, and that it leaves the
// host's record alone whenever it answers 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "format/header.h"
#include "format/probe.h"
#include "host/test_host.h"

namespace vorn {
namespace {

using Bytes = std::vector<uint8_t>;

// The defaults describe a valid 8 x 2 picture, so a test sets just the values it is about. All are
// 32 bits wide to serve both header forms.
struct Fields {
  uint32_t flags = 1;
  uint32_t bitsPerPixel = 1;
  uint32_t width = 8;
  uint32_t height = 2;
  uint32_t xResolution = 300;
  uint32_t yResolution = 300;
};

// The first `length` bytes of a header, padded with 0xD0 bytes beyond it.
Bytes cutOrPadded(const Bytes& header, size_t length) {
  // Everything starts as 0xD0 and the header is laid over it as far as it fits. A 28-byte header
  // asked for at 17 loses its end; at 40 it is followed by 12 filler bytes.
  Bytes out(length, 0xD0);
  std::copy_n(header.begin(), std::min(length, header.size()), out.begin());
  return out;
}

// A short header holding the low 16 bits of the fields, cut or padded with
// 0xD0 bytes to `length`.
Bytes shortHeaderFile(const Fields& f, size_t length = kShortHeaderSize) {
  Bytes b(kShortHeaderSize, 0);
  storeLE32(b.data(), kShortMagic);
  storeLE32(b.data() + 4, f.flags);
  storeLE16(b.data() + 8, uint16_t(f.bitsPerPixel));
  storeLE16(b.data() + 10, uint16_t(f.width));
  storeLE16(b.data() + 12, uint16_t(f.height));
  storeLE16(b.data() + 14, uint16_t(f.xResolution));
  storeLE16(b.data() + 16, uint16_t(f.yResolution));
  // The palette count lies directly behind the 18 bytes the probe needs. The palette itself, from
  // offset 20, stays zero.
  storeLE16(b.data() + 18, 2);
  return cutOrPadded(b, length);
}

// The long counterpart, with width, height and resolutions kept at 32 bits. The size field and
// palette count are parameters so that a test can give them unusual values and show that the probe
// does not care.
Bytes longHeaderFile(const Fields& f, size_t length = kLongHeaderSize,
                     uint32_t sizeField = 40, uint16_t paletteCount = 2) {
  Bytes b(kLongHeaderSize, 0);
  storeLE32(b.data(), kLongMagic);
  storeLE32(b.data() + 4, sizeField);
  storeLE32(b.data() + 8, f.flags);
  storeLE16(b.data() + 12, uint16_t(f.bitsPerPixel));
  // The 16-bit field before it puts this and the next three 32-bit fields at offsets that are not
  // multiples of four, so a naturally aligned struct would not reproduce this layout.
  storeLE32(b.data() + 14, f.width);
  storeLE32(b.data() + 18, f.height);
  storeLE32(b.data() + 22, f.xResolution);
  storeLE32(b.data() + 26, f.yResolution);
  storeLE16(b.data() + 34, paletteCount);
  return cutOrPadded(b, length);
}

ImageFileInfo patternRecord() {
  ImageFileInfo info;
  // memset reaches padding as well as fields, which is what makes the byte-wise comparison of
  // whole records meaningful.
  std::memset(&info, 0xA5, sizeof info);
  return info;
}

// The pattern record as a successful probe must leave it: only the fields
// the probe writes differ, the rest of formatName and the other bits of
// infoFlags included.
ImageFileInfo expectedRecord(uint32_t width, uint32_t height,
                             uint32_t bitsPerPixel, uint32_t imageSize,
                             uint32_t xResolution, uint32_t yResolution,
                             uint32_t orientation) {
  ImageFileInfo info = patternRecord();
  info.formatCode = 26;
  info.width = width;
  info.height = height;
  info.bitsPerPixel = bitsPerPixel;
  info.imageSize = imageSize;
  info.xResolution = xResolution;
  info.yResolution = yResolution;
  info.orientation = orientation;
  info.field68 = 0;
  // 17 bytes are the 16 characters and the terminating zero; the rest of the array keeps the
  // pattern.
  std::memcpy(info.formatName, "VORN Proprietary", 17);
  info.field72 = 1;
  info.infoFlags |= 0x40;
  return info;
}

// Compares every byte, padding included, so both records must have started as patternRecord(). A
// record cleared in some other way could differ here with all its fields equal.
bool sameRecord(const ImageFileInfo& a, const ImageFileInfo& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// What one probe left behind: its answer, the caller's record, the file position afterwards, and
// the names of the services it called, in order.
struct Probed {
  int32_t result;
  ImageFileInfo info;
  uint64_t position;
  std::string trace;
};

// Runs the probe on the bytes as file "f". A test passes its own host to set up a read fault or to
// count calls later; that host must not have opened a file before, because handle slot 0 is taken
// to be this one.
Probed probe(const Bytes& file, TestHost* hostIn = nullptr) {
  TestHost local;
  TestHost& host = hostIn != nullptr ? *hostIn : local;
  host.files["f"] = file;
  InfoRequest request;
  // The request's other fields hold junk, so a probe that relied on one of them would not get a
  // convenient zero.
  std::memset(&request, 0x5A, sizeof request);
  request.handle = hostOpen(host.services, "f", 0x8000, 0x100);
  // Cleared after the open and before the probe, so that the trace and the open count below cover
  // the probe's own calls alone.
  host.calls.clear();
  Probed p;
  p.info = patternRecord();
  request.info = &p.info;
  p.result = probeFile(host.services, &request);
  p.position = host.handles[0].position;
  p.trace = host.trace();
  EXPECT_EQ(host.closes, 0) << "the probe never closes the host's handle";
  EXPECT_EQ(host.count("open"), 0);
  return p;
}

TEST(ProbeFile, DescribesTheExampleFilesCompletely) {
  struct Case {
    const char* name;
    Bytes file;
    ImageFileInfo expected;
    uint64_t position;
    std::string trace;
  };
  // The bytes of the two header examples, each with coded data behind it.
  const Bytes shortExample = {
      0x51, 0x56, 0x52, 0x49, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x08,
      0x00, 0x02, 0x00, 0x2C, 0x01, 0x2C, 0x01, 0x02, 0x00, 0x00, 0x00,
      0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0xFE, 0xE4, 0xD8, 0x00, 0x00};
  const Bytes longExample = {
      0x51, 0x56, 0x52, 0x69, 0x28, 0x00, 0x00, 0x00, 0x41, 0x00, 0x00, 0x00,
      0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x2C, 0x01,
      0x00, 0x00, 0x2C, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00,
      0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x78, 0x00, 0x00};
  // The horizontal resolution does not fit in 16 bits, so a probe reading just the low half would
  // report 0x2345. The two resolutions differ, so a swap would show as well.
  Fields big;
  big.width = 2480;
  big.height = 3508;
  big.xResolution = 0x00012345;
  big.yResolution = 72;
  big.flags = 0x41;
  // The first 18 bytes are enough for the short form; the long form takes a second read, which
  // ends at 34. For 2480 x 3508, a row of 2480 bits takes 78 words of 32 bits, or 312 bytes, and
  // 312 x 3508 = 1094496.
  const Case cases[] = {
      {"8x2 short", shortExample, expectedRecord(8, 2, 1, 8, 300, 300, 1), 18,
       "seek,read"},
      {"65536x1 long", longExample,
       expectedRecord(65536, 1, 1, 8192, 300, 300, 4), 34, "seek,read,read"},
      {"2480x3508 long, 32-bit resolution", longHeaderFile(big),
       expectedRecord(2480, 3508, 1, 1094496, 0x12345, 72, 4), 34,
       "seek,read,read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Probed p = probe(c.file);
    EXPECT_EQ(p.result, 1);
    EXPECT_TRUE(sameRecord(p.info, c.expected));
    // The record comparison above already covers these fields. Checking them singly makes a
    // failure name the field and its value.
    EXPECT_EQ(p.info.width, c.expected.width);
    EXPECT_EQ(p.info.imageSize, c.expected.imageSize);
    EXPECT_EQ(p.info.orientation, c.expected.orientation);
    EXPECT_STREQ(p.info.formatName, "VORN Proprietary");
    EXPECT_EQ(p.position, c.position);
    EXPECT_EQ(p.trace, c.trace);
  }
}

TEST(ProbeFile, FirstSeeksToTheStartOfTheFile) {
  TestHost host;
  host.files["f"] = shortHeaderFile(Fields{}, 31);
  InfoRequest request{};
  request.handle = hostOpen(host.services, "f", 0x8000, 0x100);
  // Leaves the file at 20, with 11 of its 31 bytes ahead. A probe that read from there would get
  // too few bytes, so success depends on its own seek.
  hostSeek(host.services, request.handle, 20, kSeekSet);
  ImageFileInfo info = patternRecord();
  request.info = &info;
  host.calls.clear();
  ASSERT_EQ(probeFile(host.services, &request), 1);
  ASSERT_GE(host.calls.size(), 1u);
  EXPECT_EQ(host.calls[0].service, "seek");
  EXPECT_EQ(host.calls[0].b, 0);
  EXPECT_EQ(host.calls[0].c, kSeekSet);
  EXPECT_EQ(info.width, 8u);
  // 18 counts from the start of the file; a read continuing from 20 could not end there.
  EXPECT_EQ(host.handles[0].position, 18u);
}

// The answer is 4 when any of the upper four bits of the lowest byte is set, otherwise 1. So 0x0F
// gives 1 and 0x10 gives 4, while 0x100 and 0xFFFFFF0F give 1 because the higher bytes do not
// count.
TEST(ProbeFile, OrientationComesFromTheFlagsLowestByte) {
  const struct {
    uint32_t flags;
    uint32_t orientation;
  } cases[] = {
      {0x10, 4}, {0x0F, 1}, {0x100, 1}, {0x01, 1},       {0x41, 4},
      {0x00, 1}, {0xF0, 4}, {0x80, 4},  {0xFFFFFF0F, 1}, {0x0000FF10u, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags);
    Fields f;
    f.flags = c.flags;
    // The flags sit at offset 4 in the short header and at 8 in the long one, so both forms are
    // tried with each value.
    for (const Bytes& file : {shortHeaderFile(f), longHeaderFile(f)}) {
      Probed p = probe(file);
      ASSERT_EQ(p.result, 1);
      EXPECT_EQ(p.info.orientation, c.orientation);
    }
  }
}

// A round trip through writeHeader and the probe. Only 1 survives as 1; 0 and 2 come back as 4, so
// the header does not keep the exact orientation.
TEST(ProbeFile, SavedOrientationProbesBackAsOneOrFour) {
  const struct {
    int32_t orientation;
    uint32_t probed;
  } cases[] = {{1, 1}, {4, 4}, {0, 4}, {2, 4}};
  const Bytes block(16, 0);
  for (const auto& c : cases) {
    // The two widths make writeHeader choose the short and the long form in turn.
    for (uint32_t width : {8u, 65536u}) {
      SCOPED_TRACE(testing::Message()
                   << "orientation " << c.orientation << ", width " << width);
      BitmapDescriptor bitmap{};
      bitmap.width = int32_t(width);
      bitmap.height = 2;
      bitmap.orientation = c.orientation;
      bitmap.xResolution = 300;
      // Differs from the horizontal value, so that mixing up the two would be noticed.
      bitmap.yResolution = 200;
      uint8_t header[kLongHeaderSize];
      uint32_t size = writeHeader(header, bitmap, block.data());
      Probed p = probe(Bytes(header, header + size));
      ASSERT_EQ(p.result, 1);
      EXPECT_EQ(p.info.orientation, c.probed);
      EXPECT_EQ(p.info.width, width);
      EXPECT_EQ(p.info.yResolution, 200u);
    }
  }
}

TEST(ProbeFile, LengthAndMagicDecideAndZeroLeavesTheRecordUntouched) {
  struct Case {
    const char* name;
    Bytes file;
    int32_t result;
    uint64_t position;  // checked when the result is 1
  };
  Bytes foreign = longHeaderFile(Fields{});
  foreign[3] = 0x4A;  // "QVRJ"
  // The short magic with its four bytes reversed, followed by enough bytes to make 18. The length
  // is sufficient, so the magic alone causes the refusal.
  const Bytes bigEndian = {0x49, 0x52, 0x56, 0x51, 1, 0, 0, 0, 1,
                           0,    8,    0,    2,    0, 0, 0, 0, 0};
  // The limits are 18 bytes for the short magic and 34 for the long one, each tested with one byte
  // less. A long magic with 18 or 28 bytes must fail although a short header of that length would
  // pass. Palette and coded data may be absent.
  const Case cases[] = {
      {"empty", {}, 0, 0},
      {"short magic, 4 bytes", shortHeaderFile(Fields{}, 4), 0, 0},
      {"short magic, 17 bytes", shortHeaderFile(Fields{}, 17), 0, 0},
      {"short magic, 18 bytes, no palette, no data",
       shortHeaderFile(Fields{}, 18), 1, 18},
      {"short magic, 28 bytes, no coded data", shortHeaderFile(Fields{}), 1,
       18},
      {"short magic, 40 bytes", shortHeaderFile(Fields{}, 40), 1, 18},
      {"long magic, 18 bytes", longHeaderFile(Fields{}, 18), 0, 0},
      {"long magic, 28 bytes", longHeaderFile(Fields{}, 28), 0, 0},
      {"long magic, 33 bytes", longHeaderFile(Fields{}, 33), 0, 0},
      {"long magic, 34 bytes, no palette", longHeaderFile(Fields{}, 34), 1, 34},
      {"long magic, 44 bytes, no coded data", longHeaderFile(Fields{}), 1, 34},
      {"long magic, 60 bytes", longHeaderFile(Fields{}, 60), 1, 34},
      {"magic QVRJ", foreign, 0, 0},
      {"magic byte-swapped", bigEndian, 0, 0},
      {"18 zero bytes", Bytes(18, 0), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Probed p = probe(c.file);
    EXPECT_EQ(p.result, c.result);
    if (c.result == 1) {
      EXPECT_EQ(p.position, c.position);
      EXPECT_EQ(p.info.formatCode, 26u);
    } else {
      // A refusal has to leave even the fields the probe could already have read, such as the
      // magic's format code, unwritten.
      EXPECT_TRUE(sameRecord(p.info, patternRecord()));
    }
  }
}

// The record may be filled only after the last read has succeeded. With the fault on the second
// read the first 18 bytes have arrived in full, and still nothing of them may show.
TEST(ProbeFile, AFailedReadAnswersZeroAndLeavesTheRecordUntouched) {
  const struct {
    const char* name;
    int64_t at;
    ReadFault fault;
  } cases[] = {
      {"first read fails", 0, ReadFault::Failure},
      {"first read short", 0, ReadFault::Fewer},
      {"first read empty", 0, ReadFault::Zero},
      {"second read fails", 1, ReadFault::Failure},
      {"second read short", 1, ReadFault::Fewer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestHost host;
    host.readFaultAt = c.at;
    host.readFault = c.fault;
    // A long header is needed, because a short one never gets to a second read.
    Probed p = probe(longHeaderFile(Fields{}), &host);
    EXPECT_EQ(p.result, 0);
    EXPECT_TRUE(sameRecord(p.info, patternRecord()));
    // Reads are numbered from 0, so a fault at 1 means two reads. The equality also shows that the
    // probe does not try again after a failed one.
    EXPECT_EQ(host.count("read"), c.at + 1);
  }
}

TEST(ProbeFile, LooksAtNeitherSizeFieldNorPaletteNorValidatesValues) {
  Fields f;
  f.bitsPerPixel = 8;
  f.width = 10;
  f.height = 3;
  // Size field 56 would make a load skip 8 bytes; palette count 7.
  Probed p = probe(longHeaderFile(f, 60, 56, 7));
  ASSERT_EQ(p.result, 1);
  // No further seek or read appears, so the probe neither follows the size field nor fetches the
  // palette.
  EXPECT_EQ(p.trace, "seek,read,read");
  EXPECT_EQ(p.position, 34u);
  EXPECT_EQ(p.info.bitsPerPixel, 8u);
  EXPECT_EQ(p.info.imageSize, 36u);  // 10 bytes padded to 12, 3 rows
}

// Bits per row are rounded up to whole 32-bit words, then taken times 4 and times the height, all
// in 32-bit arithmetic. For 33 pixels at 1 bit, 33 + 31 = 64 makes 2 words, or 8 bytes. Sums and
// products that overflow wrap silently instead of failing the probe.
TEST(ProbeFile, ImageSizePadsRowsToFourBytesAndWraps) {
  const struct {
    uint32_t bitsPerPixel, width, height, imageSize;
  } cases[] = {
      {1, 8, 2, 8},
      {1, 65536, 1, 8192},
      {1, 2480, 3508, 1094496},
      {1, 33, 1, 8},
      {8, 10, 3, 36},
      {0, 100, 100, 0},
      {1, 64, 0x20000001, 8},             // 8 bytes times height wraps
      {3, 0x55555560, 1, 4},              // bits per row wrap to 32
      {1, 0xFFFFFFFF, 5, 0},              // + 31 wraps to 30
      {16, 0xFFFF, 0xFFFF, 0xFFFE0000u},  // 0x20000 * 0xFFFF wraps
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.bitsPerPixel << " bpp, " << c.width << " x " << c.height);
    // The calculation is checked directly and then through a probed file. That file uses the long
    // form because several of these widths and heights need more than 16 bits.
    EXPECT_EQ(imageSizeOf(c.bitsPerPixel, c.width, c.height), c.imageSize);
    Fields f;
    f.bitsPerPixel = c.bitsPerPixel;
    f.width = c.width;
    f.height = c.height;
    Probed p = probe(longHeaderFile(f));
    ASSERT_EQ(p.result, 1);
    EXPECT_EQ(p.info.imageSize, c.imageSize);
  }
}

// Nearly every value has the top bit of its 16 bits set. Read as signed, a height of 0x8000 would
// widen to 0xFFFF8000 instead of staying 32768.
TEST(ProbeFile, ShortHeaderFieldsWidenWithoutSign) {
  Fields f;
  f.width = 0xFFFF;
  f.height = 0x8000;
  f.bitsPerPixel = 0xFFFF;
  f.xResolution = 0x8001;
  f.yResolution = 0xFFFE;
  Probed p = probe(shortHeaderFile(f));
  ASSERT_EQ(p.result, 1);
  EXPECT_EQ(p.info.width, 0xFFFFu);
  EXPECT_EQ(p.info.height, 0x8000u);
  EXPECT_EQ(p.info.bitsPerPixel, 0xFFFFu);
  EXPECT_EQ(p.info.xResolution, 0x8001u);
  EXPECT_EQ(p.info.yResolution, 0xFFFEu);
}

TEST(ProbeFile, NoRecordToFillAnswersZeroWithoutTouchingTheFile) {
  TestHost host;
  InfoRequest request{};
  // No file was opened on this host. The missing record, or the missing request, must be noticed
  // before the first service call, as the empty call list confirms.
  request.handle = 3;
  request.info = nullptr;
  EXPECT_EQ(probeFile(host.services, &request), 0);
  EXPECT_EQ(probeFile(host.services, nullptr), 0);
  EXPECT_TRUE(host.calls.empty());
}

}  // namespace
}  // namespace vorn
