// cli_inputs_test.cpp - `vorn encode` on the inputs people have: the note
// for an image without a resolution, --dpi XxY, PGM and PPM with
// --threshold, netpbm streams of several images with --page N, --page all,
// palette PNGs of many entries and two colours, and files of other formats
// named in the refusal.
#include <gtest/gtest.h>

#ifdef VORN_CLI_PATH

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#if VORN_TEST_PNG
#include <png.h>
#endif
#if VORN_TEST_TIFF
#include <tiffio.h>
#endif

#include "bilevel/row_width.h"
#include "tests/support/cli_scratch.h"
#include "tests/support/image_files.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using vorn::harness::CliRun;
using vorn::harness::Colour;
using vorn::harness::Picture;

// The tail of the resolution note. Tests put "vorn: " and the input's name in front and compare
// the result with the whole of stderr, so wording, spacing and the closing newline all count.
const std::string kNote =
    ": no resolution in the image; stored 300 x 300 dpi (--dpi X[xY] sets "
    "it)\n";

// The plain PBM of a picture.
std::string plainPbmOf(const Picture& p) {
  std::string out =
      "P1\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n";
  // Row by row, a digit and a space per pixel. In PBM a 1 is black, so a row of black, white,
  // black becomes "1 0 1 " and a newline.
  for (uint32_t y = 0; y < p.height; ++y) {
    for (uint32_t x = 0; x < p.width; ++x) {
      out += p.at(x, y) == vorn::harness::kBlackPixel ? "1 " : "0 ";
    }
    out += "\n";
  }
  return out;
}

// Fixture for running `vorn encode` in a scratch directory and looking at what it made. encode()
// starts the program, decoded() turns an output back into pixels so that a test can compare
// pictures instead of stored bytes, and info() gives the text form. pages_ is filled by
// writeStream(), which therefore has to run before a test reads it.
class CliInputs : public vorn::harness::CliScratch {
 protected:
  // Puts the subcommand in front of the arguments and hands everything to run(). A test that
  // passes "-" as the input names in stdinName the scratch file to feed through standard input.
  CliRun encode(const Args& args, const std::string& stdinName = "") {
    Args all = {"encode"};
    all.insert(all.end(), args.begin(), args.end());
    return run(all, stdinName);
  }
  // The picture `vorn decode` makes of `file` (its "P4\nW H\n" header is
  // parsed by position: a raster may start with bytes that scanf takes for
  // whitespace).
  Picture decoded(const std::string& file) {
    const CliRun r = run({"decode", file, "-"});
    EXPECT_EQ(r.status, 0) << file << ": " << r.err;
    // The search starts behind "P4\n", so it finds the newline that ends the size line. In "P4\n40
    // 10\n" that is index 8, and the raster begins at 9. Output shorter than three characters
    // gives npos.
    const size_t end = r.out.find('\n', 3);
    Picture p;
    // The order of the conditions matters: c_str() + 3 is only formed once the first three
    // characters are known to be there.
    if (r.out.compare(0, 3, "P4\n") != 0 || end == std::string::npos ||
        std::sscanf(r.out.c_str() + 3, "%u %u", &p.width, &p.height) != 2) {
      ADD_FAILURE() << file << ": not a binary PBM";
      return p;
    }
    // A binary PBM pads each row to whole bytes: a width of 17 takes (17 + 7) / 8 = 3 bytes.
    const size_t rowBytes = (size_t(p.width) + 7) / 8;
    EXPECT_EQ(r.out.size(), end + 1 + rowBytes * p.height) << file;
    // EXPECT_EQ records the mismatch but lets the function go on. Without this return the lambda
    // below could index past the end of a short output.
    if (r.out.size() != end + 1 + rowBytes * p.height) return p;
    return vorn::harness::bilevelPicture(
        p.width, p.height, [&](uint32_t x, uint32_t y) {
          const uint8_t b = uint8_t(r.out[end + 1 + y * rowBytes + x / 8]);
          // The leftmost pixel is the highest bit of its byte. Pixel 10 is in byte 1 and is
          // shifted down by 7 - 2 = 5. A set bit is black.
          return ((b >> (7 - x % 8)) & 1) != 0;
        });
  }
  // What `vorn info` says of `file`.
  std::string info(const std::string& file) { return run({"info", file}).out; }

  // Three pictures, and a stream of them: binary, plain, binary.
  void writeStream(const std::string& name) {
    // The three sizes differ, so a page taken for another one cannot compare equal. The plain
    // image sits in the middle, which makes the reader go from binary to text and back within one
    // stream.
    pages_ = {vorn::harness::randomBilevel(40, 10, 0.2, 1),
              vorn::harness::randomBilevel(17, 5, 0.5, 2),
              vorn::harness::randomBilevel(64, 3, 0.7, 3)};
    // plainPbmOf() already ends in a newline. The additional one leaves an empty line that has to
    // be skipped before the third header.
    write(name, vorn::harness::pbmOf(pages_[0]) + plainPbmOf(pages_[1]) + "\n" +
                    vorn::harness::pbmOf(pages_[2]));
  }
  std::vector<Picture> pages_;
};

// ------------------------------------------------------------ resolution

TEST_F(CliInputs, AnImageWithoutResolutionGetsANoteOncePerFile) {
  const Picture picture = vorn::harness::randomBilevel(20, 6, 0.4, 4);
  write("a.pbm", vorn::harness::pbmOf(picture));
  write("b.pbm", vorn::harness::pbmOf(picture));
  writeStream("three.pbm");
  // Eight pixels make one byte per row, so the single byte after the header is one complete row of
  // the three announced.
  write("cut.pbm", "P4\n8 3\n\x01");
  // The note is due when nothing gives the resolution: --dpi supplies one and -q silences the
  // note. The three-page stream still gets a single note, since it is one file.
  const struct {
    Args args;
    std::string stdinName;
    int status;
    std::string err;
  } cases[] = {
      {{"a.pbm", "out.vorn"}, "", 0, "vorn: a.pbm" + kNote},
      {{"-", "out.vorn"}, "a.pbm", 0, "vorn: standard input" + kNote},
      {{"--dpi", "300", "a.pbm", "out.vorn"}, "", 0, ""},
      {{"-q", "a.pbm", "out.vorn"}, "", 0, ""},
      {{"-o", "dir", "a.pbm", "b.pbm"},
       "",
       0,
       "vorn: a.pbm" + kNote + "vorn: b.pbm" + kNote},
      {{"--page", "all", "three.pbm", "out.vorn"},
       "",
       0,
       "vorn: three.pbm" + kNote},
      // Nothing was stored: only the error.
      {{"cut.pbm", "out.vorn"},
       "",
       1,
       "vorn: cut.pbm: truncated PBM: the data ends after 1 of 3 rows\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const CliRun r = encode(c.args, c.stdinName);
    EXPECT_EQ(r.status, c.status);
    if (c.args[0] == "-o") {
      // The batch's lines come in any order.
      EXPECT_EQ(r.err.size(), c.err.size()) << r.err;
      // The total length is already known to match, so finding both lines leaves no room for a
      // third message, whichever order the two came in.
      EXPECT_NE(r.err.find("vorn: a.pbm" + kNote), std::string::npos);
      EXPECT_NE(r.err.find("vorn: b.pbm" + kNote), std::string::npos);
    } else {
      EXPECT_EQ(r.err, c.err);
    }
  }
  // Checked after the loop, so that it covers the failing run on cut.pbm as well as the successful
  // ones.
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(CliInputs, DpiTakesXXTimesYAsWellAsACommaPair) {
  write("in.pbm",
        vorn::harness::pbmOf(vorn::harness::randomBilevel(8, 2, 0.5, 5)));
  // Accepted forms: either case of x, a comma, a single number used for both axes, and the two
  // ends of the range, 1 and 65535. X comes first throughout, which the unequal pairs would show
  // if it were swapped.
  const struct {
    std::string value;
    std::string dpi;  // in `vorn info`
  } good[] = {
      {"600x300", "600 x 300 dpi"}, {"600X300", "600 x 300 dpi"},
      {"72,144", "72 x 144 dpi"},   {"1x65535", "1 x 65535 dpi"},
      {"1200", "1200 x 1200 dpi"},
  };
  for (const auto& c : good) {
    SCOPED_TRACE(c.value);
    const CliRun r = encode({"--dpi", c.value, "in.pbm", "out.vorn"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The commas on both sides tie the match to the whole field. Without the leading ", " the text
    // "1 x 65535 dpi" would also be found inside "11 x 65535 dpi".
    EXPECT_NE(info("out.vorn").find(", " + c.dpi + ","), std::string::npos);
  }
  // The accepted runs left out.vorn behind. It has to go, or the check below that a refused value
  // writes nothing would fail at once.
  std::remove(path("out.vorn").c_str());
  // A missing side, a third number, both separators mixed, a zero, 65536 as one past the maximum,
  // blanks around the x, and a separator that is not known.
  for (const char* value : {"600x", "x600", "1x2x3", "600x300,2", "0x5",
                            "5x65536", "600 x 300", "600*300"}) {
    SCOPED_TRACE(value);
    const CliRun r = encode({"--dpi", value, "in.pbm", "out.vorn"});
    // A bad command line ends with status 2, while an input that cannot be encoded ends with 1 in
    // the tests below.
    EXPECT_EQ(r.status, 2);
    // Only the first line is compared, so further lines may follow it. If there is no newline,
    // find() returns npos and substr() takes the whole text.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
              std::string("vorn: encode: bad --dpi '") + value +
                  "': X, X,Y or XxY, each 1 to 65535");
    EXPECT_FALSE(exists("out.vorn"));
  }
}

// ------------------------------------------------------- PGM and PPM

TEST_F(CliInputs, PgmAndPpmAreReadWithAThreshold) {
  // Four pixels each: luminance 100 (black at 100), 101, 0 and 255.
  const Picture expected = vorn::harness::bilevelPicture(
      4, 1, [](uint32_t x, uint32_t) { return x == 0 || x == 2; });
  // Builds a string of exactly one byte, zero included. A zero written into an ordinary literal
  // would end the text when it is converted to std::string.
  auto byte = [](int v) { return std::string(1, char(v)); };
  // Every case describes the same four pixels, so one expected picture serves all. The 16-bit
  // samples are two bytes, high byte first: 100, 200 is 25800 and must come out black, 101, 0 is
  // 25856 and must stay white. The PPM pixels have three equal channels, which makes their
  // luminance that same value.
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"binary PGM",
       "P5\n4 1\n255\n" + byte(100) + byte(101) + byte(0) + byte(255)},
      {"plain PGM", "P2\n4 1\n255\n100 101 0 255\n"},
      {"16-bit PGM", "P5 4 1 65535\n" + byte(100) + byte(200) + byte(101) +
                         byte(0) + byte(0) + byte(0) + byte(255) + byte(255)},
      {"binary PPM", "P6\n4 1\n255\n" + std::string(3, char(100)) +
                         std::string(3, char(101)) + std::string(3, char(0)) +
                         std::string(3, char(255))},
      {"plain PPM", "P3 4 1 255 100 100 100 101 101 101 0 0 0 255 255 255"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write("in.pnm", c.content);
    const CliRun r = encode({"--threshold", "100", "in.pnm", "out.vorn"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "vorn: in.pnm" + kNote);
    EXPECT_TRUE(decoded("out.vorn") == expected);
    // Through a pipe too.
    const CliRun piped =
        encode({"--threshold", "100", "-", "piped.vorn"}, "in.pnm");
    ASSERT_EQ(piped.status, 0) << piped.err;
    // The decoded picture was checked above, so equal bytes are enough to show that the pipe gives
    // the same pixels, and the same stored resolution too.
    EXPECT_TRUE(read("piped.vorn") == read("out.vorn"));
    // Without a threshold: refused, saying what reads it.
    const bool grey = c.content[1] == '2' || c.content[1] == '5';
    // The digit after the P picks the wording: 2 and 5 are greyscale, 3 and 6 colour. The output
    // has a name of its own because out.vorn already exists from the accepted run and could not
    // show that a refusal writes nothing.
    const CliRun refused = encode({"in.pnm", "refused.vorn"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              std::string("vorn: in.pnm: not a bilevel image (") +
                  (grey ? "PGM, greyscale" : "PPM, colour") +
                  "); --threshold N makes pixels of luminance N or less "
                  "black\n");
    EXPECT_FALSE(exists("refused.vorn"));
  }
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// ------------------------------------------------ netpbm streams, pages

TEST_F(CliInputs, PageChoosesAnImageOfANetpbmStream) {
  writeStream("three.pbm");
  // Both ways in are run, as they differ in what can be known beforehand: the file's message can
  // say "page 1 of 3" while the pipe's only says that there are several.
  for (const bool piped : {false, true}) {
    SCOPED_TRACE(piped ? "standard input" : "file");
    const std::string in = piped ? "-" : "three.pbm";
    const std::string name = piped ? "standard input" : "three.pbm";
    const std::string stdinName = piped ? "three.pbm" : "";
    for (uint32_t page = 1; page <= 3; ++page) {
      SCOPED_TRACE(page);
      const CliRun r = encode(
          {"-q", "--page", std::to_string(page), in, "out.vorn"}, stdinName);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      // --page counts from 1 and pages_ from 0.
      EXPECT_TRUE(decoded("out.vorn") == pages_[page - 1]);
    }
    // Without --page: the first, and a note that there are more (a file's
    // images are counted; a pipe's are seen when the first is done).
    const CliRun first = encode({"--dpi", "200", in, "out.vorn"}, stdinName);
    ASSERT_EQ(first.status, 0) << first.err;
    // With --dpi given, the resolution note is not due, so the note about further images has to be
    // the whole of stderr.
    EXPECT_EQ(first.err,
              "vorn: " + name +
                  (piped ? ": encoded the first of several images; --page N "
                           "chooses another, --page all encodes each\n"
                         : ": encoding page 1 of 3; --page N chooses "
                           "another\n"));
    EXPECT_TRUE(decoded("out.vorn") == pages_[0]);
    // Clears the output of the run before, so that its absence after --page 4 shows that the
    // failed run wrote nothing.
    std::remove(path("out.vorn").c_str());
    const CliRun beyond = encode({"--page", "4", in, "out.vorn"}, stdinName);
    EXPECT_EQ(beyond.status, 1);
    EXPECT_EQ(
        beyond.err,
        "vorn: " + name + ": page 4 asked for, but the file has 3 images\n");
    EXPECT_FALSE(exists("out.vorn"));
  }
  // One image, or one with bytes after it that are not an image: no note,
  // and no page 2.
  const Picture one = vorn::harness::randomBilevel(9, 4, 0.5, 6);
  for (const std::string& tail :
       {std::string(""), std::string("\n\n"), std::string("trailing words")}) {
    SCOPED_TRACE(tail);
    write("one.pbm", vorn::harness::pbmOf(one) + tail);
    for (const bool piped : {false, true}) {
      const CliRun r =
          encode({"--dpi", "300", piped ? "-" : "one.pbm", "out.vorn"},
                 piped ? "one.pbm" : "");
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(decoded("out.vorn") == one);
    }
    // Run without -q or --dpi, yet only the error is expected: the resolution note belongs to a
    // file that was stored. The count has to stay at 1 whichever tail follows the image.
    const CliRun two = encode({"--page", "2", "one.pbm", "two.vorn"});
    EXPECT_EQ(two.status, 1);
    EXPECT_EQ(two.err,
              "vorn: one.pbm: page 2 asked for, but the file has 1 image\n");
  }
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// The page number goes in front of the extension of the last path component: sub/x.y.vorn becomes
// sub/x.y-1.vorn, while the dot in sub.d is no extension and gives sub.d/noext-1. With -o the name
// is built from the input's, so three.pbm becomes dir/three-1.vorn.
TEST_F(CliInputs, PageAllWritesEveryPageUnderItsNumber) {
  writeStream("three.pbm");
  const Picture one = vorn::harness::randomBilevel(12, 7, 0.3, 7);
  write("one.pbm", vorn::harness::pbmOf(one));
  const struct {
    Args args;
    std::string stdinName;
    std::vector<std::string> outputs;  // pages 1, 2, ...
  } cases[] = {
      {{"three.pbm", "out.vorn"},
       "",
       {"out-1.vorn", "out-2.vorn", "out-3.vorn"}},
      {{"-", "sub/x.y.vorn"},
       "three.pbm",
       {"sub/x.y-1.vorn", "sub/x.y-2.vorn", "sub/x.y-3.vorn"}},
      {{"three.pbm", "sub.d/noext"},
       "",
       {"sub.d/noext-1", "sub.d/noext-2", "sub.d/noext-3"}},
      // A single page gets its number too.
      {{"one.pbm", "single.vorn"}, "", {"single-1.vorn"}},
      {{"-o", "dir", "three.pbm", "one.pbm"},
       "",
       {"dir/three-1.vorn", "dir/three-2.vorn", "dir/three-3.vorn",
        "dir/one-1.vorn"}},
  };
  fs::create_directory(dir_ / "sub");
  fs::create_directory(dir_ / "sub.d");
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // The common options come first and the case's own arguments after them, which keeps the input
    // and output names last.
    Args args = {"-q", "--page", "all"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliRun r = encode(args, c.stdinName);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (size_t i = 0; i < c.outputs.size(); ++i) {
      SCOPED_TRACE(c.outputs[i]);
      // Which picture an output holds: a case with one output encodes one.pbm, and in the -o case
      // index 3 is one.pbm too, after the three pages of the stream. pages_ has no element 3, so
      // that index must not reach it.
      const Picture& expected =
          c.outputs.size() == 1 || (c.args[0] == "-o" && i == 3) ? one
                                                                 : pages_[i];
      EXPECT_TRUE(decoded(c.outputs[i]) == expected);
    }
  }
  // The name without a number must not be written beside the numbered ones, nor may there be a
  // number past the last page.
  EXPECT_FALSE(exists("out.vorn"));
  EXPECT_FALSE(exists("out-4.vorn"));
  EXPECT_FALSE(exists("dir/three.vorn"));
  // Standard output cannot take several files.
  const CliRun r = encode({"--page", "all", "three.pbm", "-"});
  // Refused as a usage error. The empty r.out shows that no page went to standard output before
  // the refusal.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
            "vorn: encode: --page all writes a file per page: OUT cannot be - "
            "(standard output)");
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(CliInputs, PageAllReportsAFailingPageAndKeepsTheOthers) {
  const Picture a = vorn::harness::randomBilevel(16, 4, 0.4, 8);
  const Picture b = vorn::harness::randomBilevel(8, 3, 0.4, 9);
  const std::string bad = "P1\n2 2\n01 0x\n";  // bad in its second row
  // A stream cannot be followed past an image it cannot read.
  write("cut.pbm", vorn::harness::pbmOf(a) + bad + vorn::harness::pbmOf(b));
  // The second header alone is enough to fail, so no raster follows it. Its expected message takes
  // the upper limit from kMaxRowWidth and so follows a change of that constant.
  write("badheader.pbm", vorn::harness::pbmOf(a) + "P4\n0 3\n");
  // Each text is the complete stderr. For cut.pbm this also means that the good image behind the
  // bad one is not mentioned at all.
  const struct {
    std::string in;
    std::string err;
  } cases[] = {
      {"cut.pbm",
       "vorn: cut.pbm, page 2: bad character 'x' in the plain PBM data after "
       "1 of 2 rows\n"},
      {"badheader.pbm",
       "vorn: badheader.pbm, page 2: bad PBM header: width 0 is out of range "
       "(1 to " +
           std::to_string(vorn::kMaxRowWidth) + ")\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    const CliRun r = encode({"-q", "--page", "all", c.in, "out.vorn"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    // The status is 1 but page 1 was finished before the failure and stays. Page 3 of cut.pbm is a
    // valid image, and still must not appear, since reading ends at page 2.
    EXPECT_TRUE(decoded("out-1.vorn") == a);
    EXPECT_FALSE(exists("out-2.vorn"));
    EXPECT_FALSE(exists("out-3.vorn"));
    // Keeps a file of the first case from satisfying the check of the second, and frees the name
    // for the directory made further down.
    std::remove(path("out-1.vorn").c_str());
  }
  // A page whose output cannot be written fails alone; the stream goes on.
  write("two.pbm", vorn::harness::pbmOf(a) + vorn::harness::pbmOf(b));
  // A directory under the name of the first output makes writing that page fail with EISDIR,
  // although the image itself is good. The expected text comes from strerror(), so it follows the
  // platform's wording.
  fs::create_directory(dir_ / "out-1.vorn");
  const CliRun r = encode({"-q", "--page", "all", "two.pbm", "out.vorn"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "vorn: out-1.vorn: " + std::string(std::strerror(EISDIR)) + "\n");
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
  EXPECT_TRUE(decoded("out-2.vorn") == b);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

#if VORN_TEST_TIFF
// A TIFF of three pages: bilevel, 8-bit greyscale, bilevel.
bool writeMixedTiff(const std::string& path, const Picture& first,
                    const Picture& third) {
  // libtiff returns null when it cannot create the file. After that, failures only clear ok, which
  // ends both loops, so TIFFClose() is reached on each of those paths.
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (tif == nullptr) return false;
  bool ok = true;
  for (int page = 0; page < 3 && ok; ++page) {
    // The greyscale page has the same pixels as the last one, so its refusal comes from its sample
    // format and not from its content.
    const Picture& p = page == 0 ? first : third;
    const bool grey = page == 1;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, grey ? 8 : 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    // The photometric has to agree with how the rows are filled below: in the bilevel pages a set
    // bit is black, in the greyscale page 0 is black and 255 white.
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                 grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // 200 dpi is neither the 300 of fax.tif nor the 300 that vorn stores by default, so the later
    // check with info() can only pass on the resolution read from this file.
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 200.0f);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 200.0f);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    // One byte per pixel in greyscale, otherwise eight pixels to a byte, rounded up: 11 pixels
    // need (11 + 7) / 8 = 2 bytes.
    std::vector<uint8_t> row(grey ? p.width : (p.width + 7) / 8);
    for (uint32_t y = 0; y < p.height && ok; ++y) {
      // The bilevel branch only sets bits, so without this the black pixels of the row above would
      // remain.
      std::fill(row.begin(), row.end(), 0);
      for (uint32_t x = 0; x < p.width; ++x) {
        const bool black = p.at(x, y) == vorn::harness::kBlackPixel;
        if (grey) {
          row[x] = black ? 0 : 255;
        } else if (black) {
          // The leftmost pixel is the top bit: x = 10 sets 0x80 >> 2 = 0x20 in byte 1.
          row[x / 8] |= uint8_t(0x80 >> (x % 8));
        }
      }
      ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
    }
    // Ends the current page and starts an empty directory, which is why the tags are set again on
    // each pass.
    ok = ok && TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
  return ok;
}

TEST_F(CliInputs, PageAllGoesThroughEveryTiffPagePastABadOne) {
  const std::vector<Picture> pages = {
      vorn::harness::randomBilevel(30, 8, 0.3, 10),
      vorn::harness::randomBilevel(11, 5, 0.6, 11)};
  vorn::harness::TiffSpec spec;
  spec.compression = COMPRESSION_CCITTFAX4;
  spec.xResolution = spec.yResolution = 300;
  ASSERT_TRUE(vorn::harness::writeBilevelTiff(path("fax.tif"), pages, spec));
  CliRun r = encode({"--page", "all", "fax.tif", "fax.vorn"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");  // the pages have their resolution
  EXPECT_TRUE(decoded("fax-1.vorn") == pages[0]);
  EXPECT_TRUE(decoded("fax-2.vorn") == pages[1]);
  EXPECT_FALSE(exists("fax-3.vorn"));

  ASSERT_TRUE(writeMixedTiff(path("mixed.tif"), pages[0], pages[1]));
  // Unlike a netpbm stream, a TIFF links its directories, so the page after a bad one can be found
  // without reading the bad one's pixels. Page 3 is therefore expected, under its own number,
  // though the status is 1.
  r = encode({"--page", "all", "mixed.tif", "mixed.vorn"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "vorn: mixed.tif, page 2: not a bilevel image (1 sample of 8 bits "
            "per pixel); --threshold N makes pixels of luminance N or less "
            "black\n");
  EXPECT_TRUE(decoded("mixed-1.vorn") == pages[0]);
  EXPECT_FALSE(exists("mixed-2.vorn"));
  EXPECT_TRUE(decoded("mixed-3.vorn") == pages[1]);
  EXPECT_NE(info("mixed-3.vorn").find(", 200 x 200 dpi,"), std::string::npos);
  // From standard input, copied to a file first.
  r = encode({"-q", "--page", "all", "-", "piped.vorn"}, "fax.tif");
  ASSERT_EQ(r.status, 0) << r.err;
  // fax-1 and fax-2 were decoded and checked above, so equal bytes carry that result over to the
  // pipe.
  EXPECT_TRUE(read("piped-1.vorn") == read("fax-1.vorn"));
  EXPECT_TRUE(read("piped-2.vorn") == read("fax-2.vorn"));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}
#endif  // VORN_TEST_TIFF

// ------------------------------------------------ palette PNGs

#if VORN_TEST_PNG
constexpr Colour kRed{200, 0, 0}, kPaleBlue{160, 200, 255};
constexpr Colour kWhite = vorn::harness::kWhitePixel;
constexpr Colour kBlack = vorn::harness::kBlackPixel;

TEST_F(CliInputs, APaletteOfManyEntriesUsingTwoColoursIsBilevel) {
  const Picture shape = vorn::harness::randomBilevel(45, 13, 0.4, 12);
  auto black = [&](uint32_t x, uint32_t y) { return shape.at(x, y) == kBlack; };
  // The cases use only a few of these: index 0 is white, 1 and 14 are the same red, 5 is pale
  // blue. Black at 9 is not used by any pixel, so it must not be taken for one of the two colours.
  const std::vector<Colour> sixteen = {
      kWhite,       kRed,         {1, 2, 3},    {4, 5, 6},
      {7, 8, 9},    kPaleBlue,    {9, 9, 9},    {10, 10, 10},
      {11, 11, 11}, kBlack,       {12, 12, 12}, {13, 13, 13},
      {14, 14, 14}, {15, 15, 15}, kRed,         {16, 16, 16}};
  // Luminance ties: the entry of the lower index is pixel value 0.
  constexpr Colour kGreenish{0, 31, 0}, kBluish{1, 0, 157};
  // The tie can be worked out with the weights 299, 587 and 114 for red, green and blue: kGreenish
  // gives 31 x 587 = 18197, and kBluish 299 + 157 x 114 = 18197. In the tie case kBluish has the
  // lower index, so it becomes 0 and kGreenish 1.
  const struct {
    const char* name;
    std::vector<Colour> palette;
    int depth;
    // The index of a pixel: ink where the shape is black, else paper.
    std::function<unsigned(uint32_t, uint32_t)> index;
    std::vector<Colour> twoEntries;  // the equivalent two-entry palette
    std::function<bool(uint32_t, uint32_t)> darker;  // where it is index 1
  } cases[] = {
      {"16 entries, pale blue and red",
       sixteen,
       4,
       [&](uint32_t x, uint32_t y) { return black(x, y) ? 1u : 5u; },
       {kPaleBlue, kRed},
       black},
      {"16 entries, red first: still the darker is 1",
       sixteen,
       4,
       [&](uint32_t x, uint32_t y) { return black(x, y) ? 5u : 1u; },
       {kPaleBlue, kRed},
       [&](uint32_t x, uint32_t y) { return !black(x, y); }},
      {"the same colour under two entries is one colour",
       sixteen,
       8,
       [&](uint32_t x, uint32_t y) {
         // Black pixels alternate between entries 14 and 1, which are both red. Counting entries
         // instead of colours would find three here.
         return black(x, y) ? (x % 2 ? 1u : 14u) : 0u;
       },
       {kWhite, kRed},
       black},
      {"4 entries at 2 bits, white and black",
       {kRed, kBlack, kWhite, kRed},
       2,
       [&](uint32_t x, uint32_t y) { return black(x, y) ? 1u : 2u; },
       {kWhite, kBlack},
       black},
      {"a tie in luminance",
       {kRed, kBluish, kGreenish},
       2,
       [&](uint32_t x, uint32_t y) { return black(x, y) ? 1u : 2u; },
       {kBluish, kGreenish},
       [&](uint32_t x, uint32_t y) { return !black(x, y); }},
      {"one colour used",
       {kWhite, kBlack, kRed},
       2,
       [](uint32_t, uint32_t) { return 2u; },
       {kRed},
       [](uint32_t, uint32_t) { return false; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(vorn::harness::writePng(
        path("two.png"), shape.width, shape.height,
        vorn::harness::pngSpec(PNG_COLOR_TYPE_PALETTE, 1, c.twoEntries),
        [&](uint32_t x, uint32_t y, int) { return c.darker(x, y) ? 1u : 0u; }));
    // This file is the reference for both layouts of the case. It is made from a one-bit PNG whose
    // palette holds just the colours in use, lighter first.
    ASSERT_EQ(encode({"-q", "two.png", "two.vorn"}).status, 0);
    // Interlacing stores the pixels in seven passes instead of row after row. The order in the
    // file changes, the result must not.
    for (const bool interlaced : {false, true}) {
      SCOPED_TRACE(interlaced ? "interlaced" : "not interlaced");
      ASSERT_TRUE(vorn::harness::writePng(
          path("many.png"), shape.width, shape.height,
          vorn::harness::pngSpec(PNG_COLOR_TYPE_PALETTE, c.depth, c.palette,
                                 interlaced),
          [&](uint32_t x, uint32_t y, int) { return c.index(x, y); }));
      // Read twice from a file, held whole from a pipe: the same file as
      // the two-entry palette makes.
      const CliRun r = encode({"many.png", "many.vorn"});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "vorn: many.png" + kNote);
      // Comparing bytes covers the palette and its order as well as the pixels, which a comparison
      // of decoded bilevel pictures would not show.
      EXPECT_TRUE(read("many.vorn") == read("two.vorn"));
      const CliRun piped = encode({"-q", "-", "piped.vorn"}, "many.png");
      ASSERT_EQ(piped.status, 0) << piped.err;
      EXPECT_TRUE(read("piped.vorn") == read("two.vorn"));
    }
  }
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(CliInputs, APaletteUsingMoreThanTwoColoursNeedsAThreshold) {
  // Each image uses entries 0, 1 and 2. The message counts entries and colours separately when
  // they differ, 4 against 3, and has a shorter form when each entry is a colour in use.
  const struct {
    std::vector<Colour> palette;
    std::string what;
  } cases[] = {
      {{kWhite, kRed, kBlack, kPaleBlue},
       "a palette of 4 entries, 3 colours used"},
      {{kWhite, kRed, kBlack, kRed}, "a palette of 4 entries, 3 colours used"},
      {{kWhite, kRed, kBlack}, "a palette of 3 colours"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Indices run 0, 1, 2, 1, 1, 2, 0, 1 and so on: x % 3, except that each fourth pixel is 1.
    // Index 3 never occurs, so the fourth entry stays unused.
    ASSERT_TRUE(vorn::harness::writePng(
        path("in.png"), 30, 4,
        vorn::harness::pngSpec(PNG_COLOR_TYPE_PALETTE, 2, c.palette),
        [](uint32_t x, uint32_t, int) { return x % 4 == 3 ? 1u : x % 3; }));
    for (const bool piped : {false, true}) {
      const CliRun r =
          encode({piped ? "-" : "in.png", "out.vorn"}, piped ? "in.png" : "");
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, std::string("vorn: ") +
                           (piped ? "standard input" : "in.png") +
                           ": not a bilevel image (" + c.what +
                           "); --threshold N makes pixels of luminance N or "
                           "less black\n");
      EXPECT_FALSE(exists("out.vorn"));
    }
    EXPECT_EQ(encode({"-q", "--threshold", "128", "in.png", "out.vorn"}).status,
              0);
    // The run with a threshold succeeded and left a file, which would break the next case's check
    // that a refusal writes none.
    std::remove(path("out.vorn").c_str());
  }
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}
#endif  // VORN_TEST_PNG

// ------------------------------------------------ other formats

TEST_F(CliInputs, OtherFormatsAreNamed) {
  const std::string reads =
      "; vorn encode reads PBM (P1, P4), PGM and PPM with --threshold, PNG "
      "and TIFF";
  // Gives n zero bytes. Together with the s suffix on the literals below it keeps zeros inside the
  // contents, where a plain literal would be cut at the first one.
  auto z = [](size_t n) { return std::string(n, '\0'); };
  // The xz signature is split after \xFD because the 7 that follows would be read as a further hex
  // digit. JPEG 2000 appears twice, as a boxed file and as a bare codestream. JBIG has no
  // signature, so its entry is a full 20-byte header with plausible fields, such as 0x06C0 = 1728.
  // The last two reasons name the formats themselves and so go without the shared ending.
  const struct {
    std::string content;
    std::string reason;
  } cases[] = {
      {"\xFF\xD8\xFF\xE0\0\x10JFIF"s, "a JPEG image"s + reads},
      {"GIF89a\x01\0\x01\0"s, "a GIF image"s + reads},
      {"BM\x3E\0\0\0"s + z(4) + "\x3E\0\0\0"s, "a BMP image"s + reads},
      {"RIFF\x24\0\0\0WEBPVP8 "s, "a WebP image"s + reads},
      {"%PDF-1.7\n%\xE2\xE3"s, "a PDF document"s + reads},
      {"%!PS-Adobe-3.0\n"s, "a PostScript document"s + reads},
      {z(3) + "\x0CjP  \r\n\x87\n"s + z(8), "a JPEG 2000 image"s + reads},
      {"\xFF\x4F\xFF\x51"s + z(8), "a JPEG 2000 image"s + reads},
      {"\x97JB2\r\n\x1A\n\x01"s, "a JBIG2 image"s + reads},
      // DL 0, D 0, one plane, 1728 x 2376, L0 128, MX 8, MY 0, order 3,
      // options 0x1C.
      {"\0\0\x01\0"s + "\0\0\x06\xC0"s + "\0\0\x09\x48"s + "\0\0\0\x80"s +
           "\x08\0\x03\x1C"s,
       "a JBIG image (BIE)"s + reads},
      {"AT&TFORM\0\0\x10\0DJVUINFO"s, "a DjVu document"s + reads},
      {"\x1F\x8B\x08\0"s + z(6), "gzip-compressed data"s + reads},
      {"PK\x03\x04\x14\0"s, "a zip archive"s + reads},
      {"\xFD"s + "7zXZ"s + z(7), "xz-compressed data"s + reads},
      {"BZh91AY&SY"s, "bzip2-compressed data"s + reads},
      {"\x28\xB5\x2F\xFD\x24\0"s, "zstd-compressed data"s + reads},
      {"P7\nWIDTH 1\nHEIGHT 1\n"s, "a PAM image"s + reads},
      {"hello\n"s, "not an image vorn reads (PBM, PGM, PPM, PNG, TIFF)"s},
      {"P9 1 1\n"s, "not an image vorn reads (PBM, PGM, PPM, PNG, TIFF)"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    write("in.x", c.content);
    for (const bool piped : {false, true}) {
      const CliRun r =
          encode({piped ? "-" : "in.x", "out.vorn"}, piped ? "in.x" : "");
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, std::string("vorn: ") +
                           (piped ? "standard input" : "in.x") + ": " +
                           c.reason + "\n");
    }
    // With a threshold too: none of them is read.
    EXPECT_EQ(encode({"--threshold", "9", "in.x", "out.vorn"}).status, 1);
    // Covers all three runs of the case: from the file, from the pipe and with a threshold.
    EXPECT_FALSE(exists("out.vorn"));
  }
  // A VORN file is pointed to decode.
  write("in.pbm",
        vorn::harness::pbmOf(vorn::harness::randomBilevel(8, 2, 0.5, 13)));
  // Uses an output of vorn itself as the next input, so the refusal is tested on a complete, valid
  // file.
  ASSERT_EQ(encode({"-q", "in.pbm", "in.vorn"}).status, 0);
  const CliRun r = encode({"in.vorn", "again.vorn"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "vorn: in.vorn: a VORN file already; vorn decode reads it\n");
  EXPECT_FALSE(exists("again.vorn"));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

}  // namespace

#endif  // VORN_CLI_PATH
