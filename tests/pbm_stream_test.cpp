// pbm_stream_test.cpp - the netpbm reader of the vorn command beyond one
// PBM: greymaps and pixmaps read with a threshold, and streams of several
// images read one after another.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bilevel/row_width.h"
#include "tools/pbm.h"

namespace {

using vorn::cli::ByteSource;
using vorn::cli::PbmReader;
using vorn::cli::pbmRowBytes;
using Bytes = std::vector<uint8_t>;
using Content = PbmReader::Content;

// Delivers `data` at most `chunk` bytes per read.
class ChunkSource : public ByteSource {
 public:
  explicit ChunkSource(std::string data, size_t chunk = 1 << 20)
      : data_(std::move(data)), chunk_(chunk) {}
  // Returns the smallest of the space offered, the chunk limit and what is left, so short reads
  // are normal and 0 means the end of the data. It never reports a read error.
  long read(uint8_t* destination, size_t size) override {
    const size_t n = std::min({size, chunk_, data_.size() - position_});
    std::memcpy(destination, data_.data() + position_, n);
    position_ += n;
    return long(n);
  }

 private:
  std::string data_;
  size_t chunk_;
  // Never passes the size of data_, which keeps the subtraction in read from wrapping round.
  size_t position_ = 0;
};

// Every row of the current image, concatenated; false when one failed.
bool readRows(PbmReader& reader, Bytes& rows) {
  // Sized from the reader's width, so a header must have been read successfully first. When a row
  // fails, rows keeps the complete rows before it.
  Bytes row(pbmRowBytes(reader.width()));
  rows.clear();
  for (uint32_t y = 0; y < reader.height(); ++y) {
    if (!reader.readRow(row.data())) return false;
    rows.insert(rows.end(), row.begin(), row.end());
  }
  return true;
}

// Appends value by value, so zero bytes are kept; a string built from a plain literal would end at
// the first one.
std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += char(v);
  return s;
}

TEST(PbmStream, GreysAndColoursBecomeBlackAtOrBelowTheThreshold) {
  const struct {
    const char* name;
    std::string data;
    // A sample at the threshold is black: with 100, the samples 100, 101, 0, 255 give the bits
    // 1010, padded to 0xA0. The PBM case uses 255, which would turn every pixel black if it were
    // applied, yet 0x5A comes back unchanged.
    int threshold;
    Content content;
    // For a maxval of 65535 the high byte alone decides. 0x64FF has the high byte 100 and is black
    // at threshold 100, although scaling and rounding it to 255 would give 101. Maxval 1000 does
    // get scaled: 394 * 255 / 1000 is 100.47, so 100 and black.
    uint32_t maxval;
    Bytes rows;  // 1 is black
  } cases[] = {
      {"binary PGM: at, above and below the threshold",
       "P5\n4 1\n255\n" + bytes({100, 101, 0, 255}),
       100,
       Content::kGrey,
       255,
       {0xA0}},
      {"plain PGM with comments, two rows",
       "P2\n# grey\n3 2\n255\n0 100 #x\n255\n9 200 101\n",
       100,
       Content::kGrey,
       255,
       {0xC0, 0x80}},
      {"16-bit PGM: the high byte, most significant first",
       "P5 2 1 65535\n" + bytes({0x64, 0xFF, 0x65, 0x00}),
       100,
       Content::kGrey,
       65535,
       {0x80}},
      {"maxval 1000: scaled and rounded (392, 394 -> 100; 398 -> 101)",
       "P2 3 1 1000 392 394 398",
       100,
       Content::kGrey,
       1000,
       {0xC0}},
      {"maxval 1: 0 is black", "P2 2 1 1 0 1", 0, Content::kGrey, 1, {0x80}},
      // Luminances: red 76, green 150, blue 29, grey 128.
      {"binary PPM by luminance",
       "P6\n4 1\n255\n" +
           bytes({255, 0, 0, 0, 255, 0, 0, 0, 255, 128, 128, 128}),
       100,
       Content::kColour,
       255,
       {0xA0}},
      {"plain PPM, maxval 15",
       "P3 2 1 15  15 0 0  0 15 0",
       100,
       Content::kColour,
       15,
       {0x80}},
      {"a PBM is read as it is, whatever the threshold",
       "P4\n8 1\n\x5A",
       255,
       Content::kBit,
       1,
       {0x5A}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One-byte reads put a refill at every position in header and samples; the large chunk
    // delivers everything at once. Both must give the same rows.
    for (const size_t chunk : {size_t(1), size_t(1) << 20}) {
      ChunkSource source(c.data, chunk);
      PbmReader reader(source, c.threshold);
      ASSERT_TRUE(reader.readHeader()) << reader.error();
      EXPECT_EQ(reader.content(), c.content);
      EXPECT_EQ(reader.maxval(), c.maxval);
      Bytes rows;
      ASSERT_TRUE(readRows(reader, rows)) << reader.error();
      EXPECT_EQ(rows, c.rows);
    }
  }
  // Wide rows of two-byte samples cross the reader's buffer.
  const uint32_t width = 50001;
  std::string wide = "P5\n" + std::to_string(width) + " 1\n65535\n";
  Bytes expected(pbmRowBytes(width), 0);
  for (uint32_t x = 0; x < width; ++x) {
    const bool black = x % 3 == 0;
    // 0x10 is below the threshold of 128 and 0xF0 above it, so the low byte 0x77 cannot change the
    // outcome. A reader that slipped by one byte would see 0x77 as the high byte and find white
    // pixels black.
    wide += bytes({black ? 0x10 : 0xF0, 0x77});
    // The leftmost pixel is the top bit: x = 9 sets 0x80 >> 1 = 0x40 in byte 1.
    if (black) expected[x / 8] |= uint8_t(0x80 >> (x % 8));
  }
  // The chunk size is odd, so reads also end in the middle of a two-byte sample.
  ChunkSource source(wide, 4093);
  PbmReader reader(source, 128);
  ASSERT_TRUE(reader.readHeader());
  Bytes rows;
  ASSERT_TRUE(readRows(reader, rows)) << reader.error();
  EXPECT_EQ(rows, expected);
}

TEST(PbmStream, RefusesBadGreymapsAndPixmaps) {
  // A maxval above 255 means two bytes per sample, so the 2-pixel row with maxval 300 needs four
  // bytes and counts as truncated. The row counts in the messages are complete rows: three bytes
  // of a 2 x 2 image make 1 of 2.
  const struct {
    std::string data;
    std::string error;
  } cases[] = {
      {"P5\n2 1\n0\n\x01\x02",
       "bad PGM header: maxval 0 is out of range (1 to 65535)"},
      {"P6\n2 1\n65536\n",
       "bad PPM header: maxval 65536 is out of range (1 to 65535)"},
      {"P2\n2 1\n", "truncated PGM: the header ends before the maxval"},
      {"P5\n2 1\n255x", "bad PGM header: 'x' after the maxval"},
      {"P5\n2 2\n255\n\x01\x02\x03",
       "truncated PGM: the data ends after 1 of 2 rows"},
      {"P5\n2 1\n300\n\x01\x2C\x00",
       "truncated PGM: the data ends after 0 of 1 rows"},
      {"P5\n2 1\n100\n\x01\x65",
       "bad PGM data: sample 101 is more than the maxval 100 after 0 of 1 "
       "rows"},
      {"P2 2 1 255 7 256",
       "bad PGM data: sample 256 is more than the maxval 255 after 0 of 1 "
       "rows"},
      {"P2 1 1 65535 99999999",
       "bad PGM data: sample over 65535 is more than the maxval 65535 after "
       "0 of 1 rows"},
      {"P2 2 1 255 7 x",
       "bad character 'x' in the plain PGM data after 0 of 1 rows"},
      {"P3 1 1 255 7 8x 9",
       "bad character 'x' in the plain PPM data after 0 of 1 rows"},
      {"P3 1 1 255 7 8", "truncated PPM: the data ends after 0 of 1 rows"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.data));
    ChunkSource source(c.data);
    PbmReader reader(source, 128);
    Bytes rows;
    // Rows are read only if the header was accepted, so this one check covers header and data
    // failures alike, and the message tells which it was.
    EXPECT_FALSE(reader.readHeader() && readRows(reader, rows));
    EXPECT_EQ(reader.error(), c.error);
  }
  // Without a threshold they are refused as before.
  ChunkSource grey("P5\n2 1\n255\n\x01\x02");
  // Without the second argument the reader has no threshold, and greymaps are refused at the
  // header.
  PbmReader reader(grey);
  EXPECT_FALSE(reader.readHeader());
  EXPECT_EQ(reader.error(), "not a PBM file: a PGM (greyscale) image");
  // The digit remains available after the refusal, so a caller can still tell which format it met.
  EXPECT_EQ(reader.magicDigit(), '5');
}

TEST(PbmStream, NextImageReadsTheImagesOfAStreamInTurn) {
  // P4, P1 and P5 after one another, with and without whitespace between.
  const std::string stream =
      "P4\n8 2\n\xAA\x55"
      "P1\n3 1\n101\n\n\t P5 2 1 255 " +
      bytes({0, 255}) + "\nP4 8 1 \x0F  \n";
  // The packed rows of each image. P1's 101 becomes 0xA0, and the greys 0 and 255 at threshold 128
  // become black then white, 0x80.
  const Bytes images[] = {{0xAA, 0x55}, {0xA0}, {0x80}, {0x0F}};
  // Every image read, or only the first row of each (the rest skipped),
  // or none (every raster skipped).
  for (const uint32_t rowsToRead : {2u, 1u, 0u}) {
    for (const size_t chunk : {size_t(1), size_t(5), size_t(1) << 20}) {
      SCOPED_TRACE("rows read " + std::to_string(rowsToRead) + ", chunk " +
                   std::to_string(chunk));
      ChunkSource source(stream, chunk);
      PbmReader reader(source, 128);
      ASSERT_TRUE(reader.readHeader());
      for (size_t i = 0; i < std::size(images); ++i) {
        SCOPED_TRACE(i);
        // readHeader opened the first image; nextImage opens the later ones. It has to pass over
        // any rows left unread, or raster bytes would be taken for the next header.
        if (i > 0) {
          bool found = false;
          ASSERT_TRUE(reader.nextImage(found)) << reader.error();
          ASSERT_TRUE(found);
        }
        // Made anew for each image because the width changes along the stream.
        Bytes row(pbmRowBytes(reader.width()));
        for (uint32_t y = 0; y < rowsToRead && y < reader.height(); ++y) {
          ASSERT_TRUE(reader.readRow(row.data())) << reader.error();
          EXPECT_EQ(row[0], images[i][y]);
        }
      }
      // Starts as true so that the check below proves nextImage set it to false.
      bool found = true;
      EXPECT_TRUE(reader.nextImage(found));
      EXPECT_FALSE(found);
      // The end of the stream is a successful result and leaves no message.
      EXPECT_EQ(reader.error(), "");
    }
  }
}

TEST(PbmStream, NextImageSaysWhereAStreamEndsOrBreaks) {
  const struct {
    const char* name;
    std::string data;
    // The pair separates the outcomes: true and false is the end of the images, false and true a
    // following image whose header is refused, false and false a fault in the current image.
    // Trailing bytes that do not start with 'P' and a digit count as the end, not as an error.
    bool ok, found;
    std::string error;
  } cases[] = {
      {"the end of the data", "P4\n8 1\n\x01", true, false, ""},
      {"whitespace, then the end", "P4\n8 1\n\x01 \n\n", true, false, ""},
      {"what follows is not an image", "P4\n8 1\n\x01trailing words", true,
       false, ""},
      {"a 'P' without a digit", "P4\n8 1\n\x01PX", true, false, ""},
      {"a 'P' at the very end", "P4\n8 1\n\x01P", true, false, ""},
      {"a bad header follows", "P4\n8 1\n\x01P4\n0 1\n", false, true,
       "bad PBM header: width 0 is out of range (1 to " +
           std::to_string(vorn::kMaxRowWidth) + ")"},
      {"a PGM without a threshold follows", "P4\n8 1\n\x01P5 1 1 255 \x01",
       false, true, "not a PBM file: a PGM (greyscale) image"},
      {"this image is cut short", "P4\n8 3\n\x01", false, false,
       "truncated PBM: the data ends after 1 of 3 rows"},
      {"this plain image has a bad character", "P1\n2 2\n01 0x", false, false,
       "bad character 'x' in the plain PBM data after 1 of 2 rows"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChunkSource source(c.data);
    PbmReader reader(source);
    ASSERT_TRUE(reader.readHeader());
    // Set to the opposite of the expected value, so a call that left it untouched would fail.
    bool found = !c.found;
    // No row has been read yet, so nextImage skips the whole raster itself and must report its
    // faults: one byte of an 8 x 3 image is 1 of 3 rows.
    EXPECT_EQ(reader.nextImage(found), c.ok);
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(reader.error(), c.error);
  }
}

}  // namespace
