// cli_tiff_test.cpp - `vorn encode` and `vorn decode` with TIFF: inputs
// written by libtiff in the test with every compression it has, outputs
// read back by libtiff, pixels compared.
#include <gtest/gtest.h>

#if defined(VORN_CLI_PATH) && VORN_TEST_TIFF

#include <tiffio.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/support/cli_scratch.h"
#include "tests/support/encode_notes.h"
#include "tests/support/image_files.h"

namespace {

using vorn::harness::CliRun;
using vorn::harness::Colour;
using vorn::harness::kBlackPixel;
using vorn::harness::kWhitePixel;
using vorn::harness::Picture;
using vorn::harness::TiffSpec;

// Fixture for tests that share one path: write a TIFF from a known picture into the scratch
// directory, run `vorn encode` on it, then run `decode` or `info` on the result and compare with
// that picture. The helpers return what the run gave without checking it, so a test must look at
// the exit status before it trusts an output file.
class CliTiff : public vorn::harness::CliScratch {
 protected:
  CliRun encode(const std::string& in, const std::string& out,
                const Args& options = {}) {
    Args args = {"encode"};
    // Options go between the command and the two file names, so {"--page", "2"} becomes `encode
    // --page 2 in out`.
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {in, out});
    return run(args);
  }
  // What `vorn info` says of `file`.
  std::string info(const std::string& file) { return run({"info", file}).out; }
};

// MinIsWhite is the default, where a 0 bit is white. The fields not set here keep their TiffSpec
// defaults, and tests change them on the returned copy.
TiffSpec spec(uint16_t compression,
              uint16_t photometric = PHOTOMETRIC_MINISWHITE) {
  TiffSpec s;
  s.compression = compression;
  s.photometric = photometric;
  return s;
}

TEST_F(CliTiff, EveryCompressionAndLayoutRoundTripsToTheSamePixels) {
  // 75 pixels are 9 whole bytes and 3 bits, so rows end in padding bits that must not leak into
  // the result. Neither 75 nor 50 is a multiple of the strip and tile sizes of 7, 16 and 32 used
  // below.
  const Picture picture = vorn::harness::randomBilevel(75, 50, 0.3, 1);
  struct Case {
    const char* name;
    TiffSpec spec;
  };
  std::vector<Case> cases = {
      {"none", spec(COMPRESSION_NONE)},
      {"PackBits", spec(COMPRESSION_PACKBITS)},
      {"CCITT RLE", spec(COMPRESSION_CCITTRLE)},
      {"CCITT Group 3", spec(COMPRESSION_CCITTFAX3)},
      {"CCITT Group 4", spec(COMPRESSION_CCITTFAX4)},
      {"LZW", spec(COMPRESSION_LZW)},
      {"Deflate", spec(COMPRESSION_ADOBE_DEFLATE)},
  };
  TiffSpec strips = spec(COMPRESSION_LZW);
  // 50 rows make 7 strips of 7 rows and an eighth with a single row, which tests a short last
  // strip.
  strips.rowsPerStrip = 7;
  cases.push_back({"LZW, strips of 7 rows", strips});
  TiffSpec oneStrip = spec(COMPRESSION_CCITTFAX4);
  oneStrip.rowsPerStrip = 50;
  cases.push_back({"Group 4, one strip", oneStrip});
  TiffSpec tiles = spec(COMPRESSION_ADOBE_DEFLATE);
  // Tiles of 16 cover 80 x 64 pixels in 5 columns and 4 rows, so those at the right and bottom
  // edges reach past the picture and must be cropped. Tiles of 32 below do the same with 3 x 2,
  // covering 96 x 64.
  tiles.tileSize = 16;
  cases.push_back({"Deflate, 16 x 16 tiles", tiles});
  TiffSpec rawTiles = spec(COMPRESSION_NONE);
  rawTiles.tileSize = 32;
  cases.push_back({"none, 32 x 32 tiles", rawTiles});
  TiffSpec reversed = spec(COMPRESSION_CCITTFAX4);
  reversed.fillOrder = FILLORDER_LSB2MSB;
  cases.push_back({"Group 4, least significant bit first", reversed});

  // VORN bytes of the first case, against which the later ones are compared; empty means that no
  // case has run yet.
  std::string first;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(
        vorn::harness::writeBilevelTiff(path("in.tif"), {picture}, c.spec));
    const CliRun r = encode("in.tif", "out.vorn");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(vorn::harness::withoutResolutionNotes(r.err), "");
    // The same pixels make the same VORN file, whatever the compression.
    if (first.empty()) first = read("out.vorn");
    // Comparing inside EXPECT_TRUE keeps gtest from printing two binary files when they differ.
    EXPECT_TRUE(read("out.vorn") == first);
    const CliRun decode = run({"decode", "out.vorn", "back.tif"});
    ASSERT_EQ(decode.status, 0) << decode.err;
    const vorn::harness::TiffRead back =
        vorn::harness::readBilevelTiff(path("back.tif"));
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_TRUE(back.picture == picture);
    // The TIFF written is expected to be one Group 4, MinIsWhite page whichever compression and
    // layout the input had.
    EXPECT_EQ(back.compression, COMPRESSION_CCITTFAX4);
    EXPECT_EQ(back.photometric, PHOTOMETRIC_MINISWHITE);
    EXPECT_EQ(back.pages, 1);
  }
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(CliTiff, MinIsBlackAndMinIsWhiteGiveTheSameBlackPixels) {
  const Picture picture = vorn::harness::randomBilevel(61, 17, 0.4, 2);
  for (const uint16_t compression :
       {COMPRESSION_NONE, COMPRESSION_CCITTFAX4, COMPRESSION_LZW}) {
    SCOPED_TRACE(compression);
    // Both files are made from the same colours, so the photometric value decides which bit stands
    // for black.
    ASSERT_TRUE(vorn::harness::writeBilevelTiff(
        path("white.tif"), {picture},
        spec(compression, PHOTOMETRIC_MINISWHITE)));
    ASSERT_TRUE(vorn::harness::writeBilevelTiff(
        path("black.tif"), {picture},
        spec(compression, PHOTOMETRIC_MINISBLACK)));
    // The files differ in their bits ...
    ASSERT_NE(read("white.tif"), read("black.tif"));
    ASSERT_EQ(encode("white.tif", "white.vorn").status, 0);
    ASSERT_EQ(encode("black.tif", "black.vorn").status, 0);
    // ... and not in what they show.
    EXPECT_TRUE(read("white.vorn") == read("black.vorn"));
    // Equal VORN files would also result if both inputs came out inverted. Comparing the decoded
    // pixels with the picture itself settles which colour is black.
    ASSERT_EQ(run({"decode", "black.vorn", "back.pbm"}).status, 0);
    EXPECT_TRUE(read("back.pbm") == vorn::harness::pbmOf(picture));
  }
}

TEST_F(CliTiff, PageChoosesAPageOfAMultiPageFile) {
  // The pages differ in size as well as in pixels, so choosing the wrong one cannot go unnoticed.
  const std::vector<Picture> pages = {
      vorn::harness::randomBilevel(40, 10, 0.2, 3),
      vorn::harness::randomBilevel(24, 30, 0.5, 4),
      vorn::harness::randomBilevel(9, 3, 0.7, 5),
  };
  ASSERT_TRUE(vorn::harness::writeBilevelTiff(path("fax.tif"), pages,
                                              spec(COMPRESSION_CCITTFAX3)));
  // Makes sure that the input really has three pages, since the messages below quote that number.
  ASSERT_EQ(vorn::harness::readBilevelTiff(path("fax.tif")).pages, 3);
  // The note about the chosen page is expected only when neither -q nor --page is given. The
  // option counts from 1 and `page` from 0, so `--page 2` goes with pages[1].
  const struct {
    Args options;
    size_t page;  // from 0
    std::string err;
  } cases[] = {
      {{},
       0,
       "vorn: fax.tif: encoding page 1 of 3; --page N chooses another\n"},
      {{"-q"}, 0, ""},
      {{"--page", "1"}, 0, ""},
      {{"--page", "2"}, 1, ""},
      {{"--page=3"}, 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    const CliRun r = encode("fax.tif", "out.vorn", c.options);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(vorn::harness::withoutResolutionNotes(r.err), c.err);
    ASSERT_EQ(run({"decode", "out.vorn", "back.pbm"}).status, 0);
    EXPECT_TRUE(read("back.pbm") == vorn::harness::pbmOf(pages[c.page]));
  }
  // The loop leaves its last output here; without removing it, the check that the refused run made
  // no file would fail.
  std::remove(path("out.vorn").c_str());
  const CliRun beyond = encode("fax.tif", "out.vorn", {"--page", "4"});
  EXPECT_EQ(beyond.status, 1);
  EXPECT_EQ(beyond.err,
            "vorn: fax.tif: page 4 asked for, but the file has 3 pages\n");
  EXPECT_FALSE(exists("out.vorn"));
  // A single-page format has only page 1.
  write("in.pbm", vorn::harness::pbmOf(pages[2]));
  // A page past the end is refused for PBM too, with a message that counts images instead of
  // pages.
  const CliRun pbm = encode("in.pbm", "out.vorn", {"--page", "2"});
  EXPECT_EQ(pbm.status, 1);
  EXPECT_EQ(pbm.err,
            "vorn: in.pbm: page 2 asked for, but the file has 1 image\n");
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(CliTiff, ResolutionTagsReachTheFileAndComeBack) {
  const Picture picture = vorn::harness::randomBilevel(16, 8, 0.5, 6);
  // Centimetre values are multiplied by 2.54 and must be rounded: 118.11 gives 299.9994 and 78.74
  // gives 199.9996, which have to appear as 300 and 200. Without a usable unit or tags the result
  // is 300 x 300, and --dpi wins over the tags.
  const struct {
    float x, y;
    uint16_t unit;
    Args options;
    std::string dpi;  // in `vorn info`
  } cases[] = {
      {200, 100, RESUNIT_INCH, {}, "200 x 100 dpi"},
      {118.11f, 78.74f, RESUNIT_CENTIMETER, {}, "300 x 200 dpi"},
      {72, 72, RESUNIT_NONE, {}, "300 x 300 dpi"},  // an aspect ratio only
      {0, 0, RESUNIT_INCH, {}, "300 x 300 dpi"},    // no tags
      {200, 200, RESUNIT_INCH, {"--dpi", "600,1200"}, "600 x 1200 dpi"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dpi);
    TiffSpec s = spec(COMPRESSION_CCITTFAX4);
    s.xResolution = c.x;
    s.yResolution = c.y;
    s.resolutionUnit = c.unit;
    ASSERT_TRUE(vorn::harness::writeBilevelTiff(path("in.tif"), {picture}, s));
    ASSERT_EQ(encode("in.tif", "out.vorn", c.options).status, 0);
    // The comma and space in front keep the text from matching the tail of a longer number, such
    // as 1300 x 300 dpi.
    EXPECT_NE(info("out.vorn").find(", " + c.dpi + ","), std::string::npos)
        << info("out.vorn");
    ASSERT_EQ(run({"decode", "out.vorn", "back.tiff"}).status, 0);
    const vorn::harness::TiffRead back =
        vorn::harness::readBilevelTiff(path("back.tiff"));
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_EQ(back.unit, RESUNIT_INCH);
    // The casts cut off fractions, so a resolution that came back as 299.99 would read 299 and
    // fail.
    EXPECT_EQ(std::to_string(int(back.xResolution)) + " x " +
                  std::to_string(int(back.yResolution)) + " dpi",
              c.dpi);
  }
}

TEST_F(CliTiff, OrientationIsKeptOrMirroredIntoTopOrBottomLeft) {
  // 21 pixels leave 3 padding bits in the third byte, so mirroring a row takes more than reversing
  // its bytes and bits: the padding has to end up on the right again.
  const Picture picture = vorn::harness::randomBilevel(21, 5, 0.4, 7);
  // A right-hand origin is turned into a left-hand one by mirroring the rows, while top or bottom
  // is kept in the stored code. Bottom right thus becomes 4 with mirrored rows, not 1 with the
  // rows in reverse order.
  const struct {
    uint16_t tag;
    int stored;     // orientation in the VORN file
    bool mirrored;  // the rows come out mirrored
  } cases[] = {
      {0, 1, false},
      {ORIENTATION_TOPLEFT, 1, false},
      {ORIENTATION_TOPRIGHT, 1, true},
      {ORIENTATION_BOTRIGHT, 4, true},
      {ORIENTATION_BOTLEFT, 4, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    TiffSpec s = spec(COMPRESSION_PACKBITS);
    s.orientation = c.tag;
    ASSERT_TRUE(vorn::harness::writeBilevelTiff(path("in.tif"), {picture}, s));
    ASSERT_EQ(encode("in.tif", "out.vorn").status, 0);
    EXPECT_NE(info("out.vorn")
                  .find(", orientation " + std::to_string(c.stored) + ","),
              std::string::npos);
    ASSERT_EQ(run({"decode", "out.vorn", "back.tif"}).status, 0);
    const vorn::harness::TiffRead back =
        vorn::harness::readBilevelTiff(path("back.tif"));
    EXPECT_TRUE(back.picture ==
                (c.mirrored ? vorn::harness::mirrored(picture) : picture));
    EXPECT_EQ(back.orientation,
              c.stored == 1 ? ORIENTATION_TOPLEFT : ORIENTATION_BOTLEFT);
    // --orientation overrides the tag's code, not the pixels.
    ASSERT_EQ(encode("in.tif", "out.vorn", {"--orientation", "1"}).status, 0);
    // The bottom cases are the telling ones here, since their stored code changes from 4 to 1.
    EXPECT_NE(info("out.vorn").find(", orientation 1,"), std::string::npos);
  }
  TiffSpec s = spec(COMPRESSION_NONE);
  s.orientation = ORIENTATION_LEFTTOP;
  ASSERT_TRUE(vorn::harness::writeBilevelTiff(path("in.tif"), {picture}, s));
  // A new output name is needed because out.vorn still exists from the loop, and the last check
  // wants to see no file.
  const CliRun r = encode("in.tif", "out2.vorn");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "vorn: in.tif: orientation 5 (rows and columns exchanged) is not "
            "supported\n");
  EXPECT_FALSE(exists("out2.vorn"));
}

#if VORN_TEST_PNG
TEST_F(CliTiff, APaletteKeepsItsColours) {
  // Two colours that are neither black nor white, with ink clearly the darker, so that the PBM
  // check at the end has a definite answer.
  const Colour paper{250, 240, 200}, ink{0, 0, 128};
  const Picture bilevel = vorn::harness::randomBilevel(30, 6, 0.3, 8);
  Picture coloured = bilevel;
  // Ink takes the place of black, which makes `bilevel` the expected picture once the colours are
  // dropped.
  for (Colour& c : coloured.pixels) c = c == kBlackPixel ? ink : paper;
  TiffSpec s = spec(COMPRESSION_LZW, PHOTOMETRIC_PALETTE);
  s.palette = {paper, ink};
  ASSERT_TRUE(vorn::harness::writeBilevelTiff(path("in.tif"), {coloured}, s));
  ASSERT_EQ(encode("in.tif", "out.vorn").status, 0);
  ASSERT_EQ(run({"decode", "out.vorn", "back.png"}).status, 0);
  const vorn::harness::PngRead back = vorn::harness::readPng(path("back.png"));
  ASSERT_TRUE(back.ok) << back.error;
  EXPECT_TRUE(back.picture == coloured);
  // The pixel comparison would pass with the two entries swapped along with the bits; this one
  // also fixes their order.
  EXPECT_EQ(back.palette, (std::vector<Colour>{paper, ink}));
  // As PBM and TIFF the darker colour is black.
  ASSERT_EQ(run({"decode", "out.vorn", "back.pbm"}).status, 0);
  EXPECT_TRUE(read("back.pbm") == vorn::harness::pbmOf(bilevel));
}
#endif

TEST_F(CliTiff, GreyscaleNeedsAThreshold) {
  // Columns 0 to 63 give greys 0 to 252, so the product fits in a byte without wrapping.
  ASSERT_TRUE(vorn::harness::writeGreyTiff(
      path("grey.tif"), 64, 9,
      [](uint32_t x, uint32_t) { return uint8_t(x * 4); }));
  const CliRun refused = encode("grey.tif", "out.vorn");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "vorn: grey.tif: not a bilevel image (1 sample of 8 bits per "
            "pixel); --threshold N makes pixels of luminance N or less "
            "black\n");
  EXPECT_FALSE(exists("out.vorn"));
  // The threshold itself counts as black: column 25 has grey 100 and turns black, column 26 has
  // 104 and stays white.
  ASSERT_EQ(encode("grey.tif", "out.vorn", {"--threshold", "100"}).status, 0);
  ASSERT_EQ(run({"decode", "out.vorn", "back.pbm"}).status, 0);
  // Grey x * 4 is at most 100 for x up to 25.
  EXPECT_TRUE(read("back.pbm") ==
              vorn::harness::pbmOf(vorn::harness::bilevelPicture(
                  64, 9, [](uint32_t x, uint32_t) { return x <= 25; })));
}

// A little-endian TIFF of one 8-bit greyscale page (MinIsBlack) whose
// directory says `width` x `height`, in one strip or in square tiles of
// `tile`, over 16 bytes of data its rows never get to.
std::string greyTiffHeader(uint32_t width, uint32_t height, uint32_t tile) {
  // One directory entry holding a single value, which is stored in the entry itself.
  struct Entry {
    uint16_t tag, type;
    uint32_t value;
  };
  const uint16_t kShort = 3, kLong = 4;
  // TIFF wants the entries in ascending order of tag, so a new one must go in its place. The 0 for
  // tag 273, like that for 324 in the tiled list, is replaced by the data offset when written.
  std::vector<Entry> entries = {
      {256, kLong, width}, {257, kLong, height}, {258, kShort, 8},
      {259, kShort, 1},    {262, kShort, 1},     {273, kLong, 0},
      {277, kShort, 1},    {278, kLong, height}, {279, kLong, 16},
  };
  // Tiles replace the whole list, because the strip entries 273, 278 and 279 must not stand beside
  // the tile entries.
  if (tile != 0) {
    entries = {{256, kLong, width}, {257, kLong, height}, {258, kShort, 8},
               {259, kShort, 1},    {262, kShort, 1},     {277, kShort, 1},
               {322, kLong, tile},  {323, kLong, tile},   {324, kLong, 0},
               {325, kLong, 16}};
  }
  // Header, entry count, 12 bytes per entry and the link to the next directory come before the
  // data: 122 bytes with the 9 strip entries, 134 with the 10 tile entries. The list must be final
  // by now.
  const uint32_t dataAt = uint32_t(8 + 2 + entries.size() * 12 + 4);
  // The length is passed because the text contains zero bytes, at the first of which the string
  // would otherwise end. The directory offset in it is 8, right behind this header.
  std::string out("II*\0\x08\0\0\0", 8);
  // Appends the low `bytes` bytes of v, lowest first: 300 in 2 bytes gives 2C 01.
  const auto le = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += char(v >> (8 * i));
  };
  le(uint32_t(entries.size()), 2);
  for (const Entry& e : entries) {
    le(e.tag, 2);
    le(e.type, 2);
    le(1, 4);
    const bool offset = e.tag == 273 || e.tag == 324;
    // The value field is 4 bytes wide. A short fills the first two and the next line pads the
    // rest, which keeps each entry at 12 bytes.
    le(offset ? dataAt : e.value, e.type == kShort ? 2 : 4);
    if (e.type == kShort) le(0, 2);
  }
  le(0, 4);  // no next directory
  return out + std::string(16, '\x80');
}

TEST_F(CliTiff, AHeaderAskingForMoreRowMemoryThanTheLimitIsRefused) {
  // Both images stay below the pixel limit, with 2000000000 and 400000000 pixels, so the first is
  // refused for its width and the second for memory: 1.2 GB is more than 1024 MiB, or 1073741824
  // bytes.
  const struct {
    std::string content;
    std::string reason;
  } cases[] = {
      // One row of 2 GB: wider than any row vorn encodes (an 8-bit row of
      // the widest stays within the limit), refused before the row size.
      {greyTiffHeader(2000000000, 1, 0),
       "cannot encode an image of 2000000000 x 1 pixels (at most 1073741816 "
       "wide and 1099511627776 pixels)"},
      // One tile of 400 MB, held with the row of tiles made from it and
      // the row read from that: 1.2 GB.
      {greyTiffHeader(20000, 20000, 20000),
       "a TIFF of 20000 x 20000 pixels is too large to read: its rows "
       "would take more than 1024 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    write("in.tif", c.content);
    // Without a threshold the 8-bit samples could be refused as not bilevel, and the size checks
    // would go untested.
    const CliRun r = encode("in.tif", "out.vorn", {"--threshold", "128"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vorn: in.tif: " + c.reason + "\n");
    EXPECT_FALSE(exists("out.vorn"));
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
}

TEST_F(CliTiff, StandardInputIsCopiedToAFileFirst) {
  const Picture picture = vorn::harness::randomBilevel(50, 12, 0.3, 9);
  ASSERT_TRUE(vorn::harness::writeBilevelTiff(path("in.tif"), {picture},
                                              spec(COMPRESSION_CCITTFAX4)));
  // Encoding the same file by name gives the bytes that the run through standard input and output
  // has to match.
  ASSERT_EQ(encode("in.tif", "ref.vorn").status, 0);
  const CliRun r = run({"encode", "-", "-"}, "in.tif");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out == read("ref.vorn"));
  // With `-` as output there is no file name extension to tell the format, so --to names it. The
  // last two arguments of run are the files for standard input and standard output.
  const CliRun back =
      run({"decode", "--to", "tiff", "-", "-"}, "ref.vorn", "back.tif");
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_TRUE(vorn::harness::readBilevelTiff(path("back.tif")).picture ==
              picture);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(CliTiff, ABrokenTiffFailsWithOneLineAndLeavesNothing) {
  const Picture picture = vorn::harness::randomBilevel(200, 100, 0.5, 10);
  TiffSpec s = spec(COMPRESSION_NONE);
  // All 100 rows go into one strip, 25 bytes each, so the raster is a single block of 2500 bytes.
  s.rowsPerStrip = 100;
  ASSERT_TRUE(vorn::harness::writeBilevelTiff(path("good.tif"), {picture}, s));
  const std::string good = read("good.tif");
  // The raster comes right after the 8-byte header; the directory last.
  std::string holed = good;
  // The cut at byte 2508 removes what follows the raster, so the directory offset in the header
  // leads to nothing.
  holed.resize(8 + 25 * 100);  // half the rows, and no directory
  // Here the header's offset still leads into the file, but the last 20 bytes are gone.
  std::string cutDirectory = good.substr(0, good.size() - 20);
  // The first case ends inside the 8-byte header. The last has a whole header whose directory, at
  // offset 8, claims no entries; its length is given because of the zero bytes.
  const struct {
    std::string content;
    std::string reason;  // a regular expression
  } cases[] = {
      {good.substr(0, 6), "bad TIFF: .+"},
      {holed, "bad TIFF: .+"},
      {cutDirectory, "bad TIFF: .+"},
      {std::string("II*\0\x08\0\0\0\0\0", 10), "bad TIFF: .+"},
  };
  for (const auto& c : cases) {
    // Each broken input runs without and with an older output, which a failed run must leave as it
    // was.
    for (const bool existing : {false, true}) {
      SCOPED_TRACE(std::to_string(c.content.size()) + " bytes");
      write("in.tif", c.content);
      if (existing) write("out.vorn", "precious");
      const CliRun r = encode("in.tif", "out.vorn");
      EXPECT_EQ(r.status, 1);
      // regex_match has to cover the whole text and `.` does not match a line break, so this also
      // proves that the error is a single line.
      EXPECT_TRUE(std::regex_match(
          r.err, std::regex("vorn: in\\.tif: " + c.reason + "\n")))
          << r.err;
      EXPECT_EQ(read("out.vorn"), existing ? "precious" : "");
      EXPECT_EQ(leftovers(), std::vector<std::string>{});
      // Clears the older output so that the next case starts without one.
      std::remove(path("out.vorn").c_str());
    }
  }
}

}  // namespace

#endif  // VORN_CLI_PATH && VORN_TEST_TIFF
