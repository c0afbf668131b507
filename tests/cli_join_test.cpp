// cli_join_test.cpp - `vorn join`: VORN files into one PDF (checked by
// qpdf and poppler) or one multi-page TIFF (tiffinfo and libtiff), split
// again by `vorn encode --page all`, and the joins that must write nothing.
#include <gtest/gtest.h>

#if defined(VORN_CLI_PATH) && VORN_TEST_TIFF

#include <regex>
#include <string>
#include <vector>

#include "tests/support/document_files.h"
#include "tests/support/document_scratch.h"
#include "tests/support/image_files.h"

namespace {

using vorn::harness::CliRun;
using vorn::harness::Colour;
using vorn::harness::kBlackPixel;
using vorn::harness::kWhitePixel;
using vorn::harness::PageFixture;
using vorn::harness::Picture;

// Fixture for `vorn join`. writePages() stores the page fixtures as files and joinArgs() lists
// NAME.vorn for them in the same order, so element i of the vector is page i + 1 of the document.
// The tests rely on that order when they compare pages.
class CliJoin : public vorn::harness::DocumentScratch {
 protected:
  void writePages(const std::vector<PageFixture>& pages) {
    for (const PageFixture& page : pages) writePage(page);
  }
  // Options go between the subcommand and the input files.
  static Args joinArgs(const Args& head,
                       const std::vector<PageFixture>& pages) {
    Args args = {"join"};
    args.insert(args.end(), head.begin(), head.end());
    for (const PageFixture& page : pages) args.push_back(page.name + ".vorn");
    return args;
  }
};

// Neither colour is black or white, so a page in them cannot be stored as plain grey. Only the PDF
// test adds such a page; the TIFF test expects min-is-white throughout.
const Colour kCream{255, 255, 200};
const Colour kNavy{0, 0, 128};

// Pages of every kind a document takes, each its own size on paper.
std::vector<PageFixture> mixedPages() {
  // Each page brings an edge case: a width of 1729, one pixel past 216 whole bytes, with unequal
  // resolutions; rows stored from the bottom up; a palette whose first entry is black; and a
  // single pixel.
  return {
      {"fax", 1729, 40, 204, 196, VORN_TOP_DOWN, kWhitePixel, kBlackPixel, 21},
      {"up", 45, 31, 200, 100, VORN_BOTTOM_UP, kWhitePixel, kBlackPixel, 22},
      {"black-first", 64, 9, 600, 600, VORN_TOP_DOWN, kBlackPixel, kWhitePixel,
       23},
      {"dot", 1, 1, 72, 72, VORN_TOP_DOWN, kWhitePixel, kBlackPixel, 24},
  };
}

#if VORN_TEST_PDF && VORN_TEST_PNG
TEST_F(CliJoin, JoinsFilesIntoOnePdfAPageEachInTheOrderGiven) {
  if (!haveTools({"qpdf", "pdfimages", "pdfinfo", "pdftocairo"})) {
    GTEST_SKIP() << missing_ << " is not installed";
  }
  std::vector<PageFixture> pages = mixedPages();
  pages.push_back(
      {"coloured", 33, 17, 72, 96, VORN_BOTTOM_UP, kCream, kNavy, 25});
  writePages(pages);
  const CliRun r = run(joinArgs({"-v", "-o", "doc.pdf"}, pages));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = vorn::harness::linesOf(r.err);
  // -v reports one line per input. This has to be an ASSERT, since lines[0] and lines[4] are read
  // next.
  ASSERT_EQ(lines.size(), pages.size());
  EXPECT_EQ(lines[0], "fax.vorn -> doc.pdf (PDF page 1 of 5, 1729 x 40)");
  EXPECT_EQ(lines[4], "coloured.vorn -> doc.pdf (PDF page 5 of 5, 33 x 17)");

  const CliRun check = tool("qpdf", {"--check", "doc.pdf"});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  const auto images =
      vorn::harness::listedImages(tool("pdfimages", {"-list", "doc.pdf"}).out);
  const auto sizes = pageSizes("doc.pdf", int(pages.size()));
  ASSERT_EQ(images.size(), pages.size());
  ASSERT_EQ(sizes.size(), pages.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    const PageFixture& page = pages[i];
    SCOPED_TRACE(page.name);
    EXPECT_EQ(images[i].page, int(i + 1));
    EXPECT_EQ(images[i].width, page.width);
    EXPECT_EQ(images[i].height, page.height);
    EXPECT_EQ(images[i].encoding, "ccitt");
    // Only the cream and navy page needs a palette. The page with black first is still expected as
    // gray.
    EXPECT_EQ(images[i].colour, page.entry0 == kCream ? "index" : "gray");
    EXPECT_EQ(images[i].xPpi, int(page.xDpi));
    EXPECT_EQ(images[i].yPpi, int(page.yDpi));
    // Page sizes are in points, 72 to the inch: the fax page is 1729 x 72 / 204 = 610.24 wide and
    // 40 x 72 / 196 = 14.69 high. The tolerance leaves room for rounding in the reported sizes.
    EXPECT_NEAR(sizes[i].first, page.width * 72.0 / page.xDpi, 0.01);
    EXPECT_NEAR(sizes[i].second, page.height * 72.0 / page.yDpi, 0.01);
    EXPECT_TRUE(rendered("doc.pdf", page, false, int(i + 1)) ==
                vorn::harness::pagePicture(page));
  }
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}
#endif

TEST_F(CliJoin, JoinsFilesIntoOneMultiPageTiff) {
  if (!haveTools({"tiffinfo"})) GTEST_SKIP() << "tiffinfo is not installed";
  const std::vector<PageFixture> pages = mixedPages();
  writePages(pages);
  const CliRun r = run(joinArgs({"-o", "doc.tif"}, pages));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  // tiffinfo's lines, directory by directory.
  const CliRun info = tool("tiffinfo", {"doc.tif"});
  EXPECT_EQ(info.status, 0) << info.err;
  std::vector<std::string> directories;
  for (const std::string& line : vorn::harness::linesOf(info.out)) {
    // rfind(text, 0) == 0 tests for a prefix. Each such line opens a new block, and lines before
    // the first one are dropped because there is no block to add them to.
    if (line.rfind("TIFF Directory", 0) == 0) directories.emplace_back();
    if (!directories.empty()) directories.back() += line + "\n";
  }
  ASSERT_EQ(directories.size(), pages.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    const PageFixture& page = pages[i];
    SCOPED_TRACE(page.name);
    const std::string& d = directories[i];
    // Looks only in the block of page i, so a value printed for another page cannot satisfy the
    // check.
    const auto has = [&](const std::string& text) {
      EXPECT_NE(d.find(text), std::string::npos) << text << " in\n" << d;
    };
    has("Image Width: " + std::to_string(page.width) +
        " Image Length: " + std::to_string(page.height) + "\n");
    has("Compression Scheme: CCITT Group 4\n");
    // Expected of the page with black first as well. Since a set bit is black here, the pixel
    // check below only holds if that page's palette was taken into account.
    has("Photometric Interpretation: min-is-white\n");
    has("Resolution: " + std::to_string(page.xDpi) + ", " +
        std::to_string(page.yDpi) + " pixels/inch\n");
    // A bottom-up page keeps its rows in stored order and says so in this tag, which is why the
    // pixels are compared as stored further down.
    has(page.orientation == VORN_TOP_DOWN
            ? "Orientation: row 0 top, col 0 lhs\n"
            : "Orientation: row 0 bottom, col 0 lhs\n");
    // TIFF counts pages from 0, so the first of four reads "0-4".
    has("Page Number: " + std::to_string(i) + "-" +
        std::to_string(pages.size()) + "\n");
    has("Subfile Type: multi-page document");
    // The rows as stored, black where the palette is dark.
    const vorn::harness::TiffRead tiff =
        vorn::harness::readBilevelTiff(path("doc.tif"), int(i));
    ASSERT_TRUE(tiff.ok) << tiff.error;
    EXPECT_TRUE(tiff.picture == vorn::harness::pagePicture(page, true));
  }
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(CliJoin, ATiffSplitsBackIntoTheFilesJoined) {
  // Encoded from PBMs by vorn itself, with their resolution and
  // orientation.
  const struct {
    std::string name;
    Picture picture;
    Args options;
  } originals[] = {
      {"first",
       vorn::harness::randomBilevel(1729, 30, 0.2, 31),
       {"--dpi", "204x196"}},
      {"second",
       vorn::harness::randomBilevel(7, 13, 0.5, 32),
       {"--dpi", "600", "--orientation", "4"}},
      {"third",
       vorn::harness::randomBilevel(300, 200, 0.05, 33),
       {"--dpi", "150,75"}},
  };
  // The loop appends the files in the order of originals, so page i + 1 of the TIFF belongs to
  // originals[i].
  Args join = {"join", "-o", "doc.tif"};
  for (const auto& o : originals) {
    write(o.name + ".pbm", vorn::harness::pbmOf(o.picture));
    Args encode = {"encode", "-q"};
    encode.insert(encode.end(), o.options.begin(), o.options.end());
    encode.insert(encode.end(), {o.name + ".pbm", o.name + ".vorn"});
    ASSERT_EQ(run(encode).status, 0);
    join.push_back(o.name + ".vorn");
  }
  const CliRun joined = run(join);
  ASSERT_EQ(joined.status, 0) << joined.err;
  // Neither --dpi nor --orientation is given here. Both have to come back out of the TIFF's tags,
  // or the files could not match the originals byte for byte.
  const CliRun split =
      run({"encode", "-q", "--page", "all", "-o", "split", "doc.tif"});
  ASSERT_EQ(split.status, 0) << split.err;
  for (size_t i = 0; i < std::size(originals); ++i) {
    SCOPED_TRACE(originals[i].name);
    // Names under -o come from the input's name and the page number, counted from 1: the first is
    // split/doc-1.vorn.
    const std::string again = "split/doc-" + std::to_string(i + 1) + ".vorn";
    ASSERT_TRUE(exists(again));
    EXPECT_TRUE(read(again) == read(originals[i].name + ".vorn"));
  }
  EXPECT_FALSE(exists("split/doc-4.vorn"));
}

TEST_F(CliJoin, TheFormatIsToldByToOrByTheName) {
  const PageFixture page{"p",           9,           4,           300, 300,
                         VORN_TOP_DOWN, kWhitePixel, kBlackPixel, 41};
  writePage(page);
  // --to wins over the name, and letter case does not matter in either. With PDF built in, doc.tif
  // is written first as a PDF and later as a TIFF, so a run that left the old file in place would
  // fail on the signature. "II*" opens a little-endian TIFF.
  const struct {
    Args options;
    std::string out;
    std::string magic;
  } written[] = {
#if VORN_TEST_PDF
    {{}, "doc.PDF", "%PDF-"},
    {{"--to", "pdf"}, "doc.bin", "%PDF-"},
    {{"--to=PDF"}, "doc.tif", "%PDF-"},
#endif
    {{}, "doc.tif", "II*"},
    {{}, "doc.TIFF", "II*"},
    {{"--to", "tif"}, "doc.pdf", "II*"},
  };
  for (const auto& c : written) {
    SCOPED_TRACE(c.out + " " + testing::PrintToString(c.options));
    Args args = {"join"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"-o", c.out, "p.vorn"});
    const CliRun r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read(c.out).substr(0, c.magic.size()), c.magic);
  }
  // All are usage errors, hence status 2. doc.png, doc and new.pdf are names that no accepted run
  // above has used, so their absence at the end shows that a refusal creates nothing.
  const struct {
    Args args;
    std::string firstLine;
  } refused[] = {
      {{"join", "-o", "doc.png", "p.vorn"},
       "vorn: doc.png: cannot tell what to write from '.png': name it .pdf "
       "or .tif, or say --to pdf|tiff"},
      {{"join", "-o", "doc", "p.vorn"},
       "vorn: doc: cannot tell what to write from a name without an "
       "extension: name it .pdf or .tif, or say --to pdf|tiff"},
      {{"join", "--to", "png", "-o", "doc.pdf", "p.vorn"},
       "vorn: join: bad --to 'png': pdf or tiff"},
      {{"join", "p.vorn"}, "vorn: join: needs -o FILE"},
      {{"join", "-o", "new.pdf"}, "vorn: join: needs files to join"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const CliRun r = run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.firstLine);
  }
  EXPECT_FALSE(exists("doc.png"));
  EXPECT_FALSE(exists("doc"));
  EXPECT_FALSE(exists("new.pdf"));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(CliJoin, AnInputThatFailsFailsTheJoinAndWritesNothing) {
  const PageFixture good{"good",        120,         90,          300, 300,
                         VORN_TOP_DOWN, kWhitePixel, kBlackPixel, 51};
  writePage(good);
  const std::string file = vorn::harness::vornFileOf(good);
  // Half of a valid file. It is expected to fail with "load failed" and not with "not a VORN
  // file", so its beginning must still be recognised.
  write("damaged.vorn", file.substr(0, file.size() / 2));
  write("text.vorn", "this is not an image\n");
  // One input fails in each case, in various places of the list. In the last the file is good but
  // has 120 x 90 = 10800 pixels, over the 10000 allowed.
  const struct {
    Args inputs;  // after the options
    std::string failing;
    std::string reason;  // in its line
    Args options;
  } cases[] = {
      {{"good.vorn", "missing.vorn"},
       "missing.vorn",
       "No such file or directory",
       {}},
      {{"good.vorn", "text.vorn", "good.vorn"},
       "text.vorn",
       "not a VORN file",
       {}},
      {{"good.vorn", "damaged.vorn"}, "damaged.vorn", "load failed", {}},
      {{"good.vorn"},
       "good.vorn",
       "over the limit of 10000",
       {"--max-pixels", "10000"}},
  };
  std::vector<std::string> outs = {"doc.tif"};
#if VORN_TEST_PDF
  outs.push_back("doc.pdf");
#endif
  for (const std::string& out : outs) {
    for (const auto& c : cases) {
      for (const bool existing : {false, true}) {
        SCOPED_TRACE(out + " " + testing::PrintToString(c.inputs) +
                     (existing ? ", over an existing file" : ""));
        std::error_code ignored;
        // Each round starts without the output, because the round before may have left "precious"
        // there. The error code keeps a failed removal from throwing.
        std::filesystem::remove(dir_ / out, ignored);
        if (existing) write(out, "precious");
        Args args = {"join"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"-o", out});
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        const CliRun r = run(args);
        EXPECT_EQ(r.status, 1);
        // The line has to begin with the failing input's name, and the check below allows no other
        // line, so the good inputs are not reported.
        EXPECT_EQ(r.err.rfind("vorn: " + c.failing + ": ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(vorn::harness::linesOf(r.err).size(), 1u) << r.err;
        EXPECT_EQ(exists(out), existing);
        EXPECT_EQ(read(out), existing ? "precious" : "");
      }
    }
    // The output may not be one of the inputs, by any name.
    std::filesystem::create_symlink("good.vorn", dir_ / "link.vorn");
    // out.substr(4) drops "doc." and leaves tif or pdf for --to, which is needed because link.vorn
    // does not tell a format. The clash must be reported although text.vorn, which cannot be
    // joined, stands before good.vorn.
    const CliRun same = run({"join", "--to", out.substr(4), "-o", "link.vorn",
                             "text.vorn", "good.vorn"});
    EXPECT_EQ(same.status, 1);
    EXPECT_NE(same.err.find("are the same file"), std::string::npos)
        << same.err;
    // Writing through the link would have replaced the input's own contents.
    EXPECT_TRUE(read("good.vorn") == file);
    // create_symlink() throws if the name is taken, so the link has to go before the next format's
    // round.
    std::filesystem::remove(dir_ / "link.vorn");
  }
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

}  // namespace

#else

// A plain TEST, as the fixture class is not compiled in this branch. It makes the suite show up as
// skipped instead of vanishing from the results.
TEST(CliJoin, NeedsAVornThatWritesTiff) {
  GTEST_SKIP() << "this vorn is built without libtiff";
}

#endif
