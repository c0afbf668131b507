// cli_pdf_test.cpp - `vorn decode` to PDF: the one-page PDF checked by
// qpdf, its image listed and extracted by poppler's pdfimages and its page
// rendered by pdftocairo, pixels compared with what the VORN file shows.
#include <gtest/gtest.h>

#if defined(VORN_CLI_PATH) && VORN_TEST_PDF && VORN_TEST_PNG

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
using vorn::harness::ListedImage;
using vorn::harness::PageFixture;
using vorn::harness::Picture;

// Runs the program on VORN files built from small page descriptions and lets outside tools judge
// the PDFs. Each test first checks that the tools are installed, then writes its inputs into the
// scratch directory, runs decode and compares the result with pagePicture, which builds the
// expected pixels from the same description. The failure test turns this round: it damages the
// input or the destination and checks the exit status, the message and what is left at the output
// path. Outputs are reused between cases in places, so the status of a run is asserted before its
// file is read.
class CliPdf : public vorn::harness::DocumentScratch {};

// Neither colour is black or white, so a page using them needs a palette in the PDF. The first
// test also uses kCream as the mark of such a page.
const Colour kCream{255, 255, 200};
const Colour kNavy{0, 0, 128};

TEST_F(CliPdf, APageHoldsTheImageAsGroup4AtItsSizeOnPaper) {
  if (!haveTools({"qpdf", "pdfimages", "pdfinfo", "pdftocairo"})) {
    GTEST_SKIP() << missing_ << " is not installed";
  }
  // The widths cover rows that end inside a byte and one that does not: 1729 is 216 bytes and one
  // bit, while 64 fills eight bytes exactly. Unequal resolutions would expose swapped axes.
  const PageFixture pages[] = {
      {"one-pixel", 1, 1, 300, 300, VORN_TOP_DOWN, kWhitePixel, kBlackPixel, 1},
      {"seven", 7, 5, 300, 150, VORN_TOP_DOWN, kWhitePixel, kBlackPixel, 2},
      {"fax-row", 1729, 40, 204, 196, VORN_TOP_DOWN, kWhitePixel, kBlackPixel,
       3},
      {"bottom-up", 45, 31, 200, 100, VORN_BOTTOM_UP, kWhitePixel, kBlackPixel,
       4},
      {"black-first", 64, 9, 600, 600, VORN_TOP_DOWN, kBlackPixel, kWhitePixel,
       5},
      {"coloured", 33, 17, 72, 96, VORN_BOTTOM_UP, kCream, kNavy, 6},
      {"no-resolution", 10, 12, 0, 0, VORN_TOP_DOWN, kWhitePixel, kBlackPixel,
       7},
  };
  for (const PageFixture& page : pages) {
    SCOPED_TRACE(page.name);
    writePage(page);
    const std::string pdf = page.name + ".pdf";
    const CliRun r = run({"decode", page.name + ".vorn", pdf});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const CliRun check = tool("qpdf", {"--check", pdf});
    EXPECT_EQ(check.status, 0) << check.out << check.err;

    const std::vector<ListedImage> images =
        vorn::harness::listedImages(tool("pdfimages", {"-list", pdf}).out);
    ASSERT_EQ(images.size(), 1u);
    // A page stored with resolution 0 is expected at 300 dpi, so "no-resolution", 10 x 12 pixels,
    // must measure 2.4 x 2.88 points.
    const uint32_t xDpi = page.xDpi == 0 ? 300 : page.xDpi;
    const uint32_t yDpi = page.yDpi == 0 ? 300 : page.yDpi;
    // Only the cream page is expected as an indexed image. "black-first" reverses the palette but
    // still counts as gray, because both its colours are plain black and white.
    const bool indexed = page.entry0 == kCream;
    EXPECT_EQ(images[0].width, page.width);
    EXPECT_EQ(images[0].height, page.height);
    EXPECT_EQ(images[0].encoding, "ccitt");
    EXPECT_EQ(images[0].bitsPerComponent, 1);
    EXPECT_EQ(images[0].colour, indexed ? "index" : "gray");
    EXPECT_EQ(images[0].xPpi, int(xDpi));
    EXPECT_EQ(images[0].yPpi, int(yDpi));

    const auto sizes = pageSizes(pdf, 1);
    ASSERT_EQ(sizes.size(), 1u);
    // A point is 1/72 inch: "seven" is 7 * 72 / 300 = 1.68 points wide and 5 * 72 / 150 = 2.4
    // high. The tolerance is for sizes such as 1729 * 72 / 204 = 610.235..., which have no short
    // decimal form.
    EXPECT_NEAR(sizes[0].first, page.width * 72.0 / xDpi, 0.01);
    EXPECT_NEAR(sizes[0].second, page.height * 72.0 / yDpi, 0.01);

    // The image itself is upright (pdfimages gives a 1-bit image in black
    // and white, whatever its colours), and the page shows it in the
    // palette's colours.
    const Picture picture = vorn::harness::pagePicture(page);
    if (!indexed) {
      EXPECT_TRUE(extracted(pdf) == picture);
    }
    EXPECT_TRUE(rendered(pdf, page, false) == picture);
  }
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(CliPdf, ABottomUpPageRendersTheRightWayUp) {
  if (!haveTools({"qpdf", "pdfimages", "pdfinfo", "pdftocairo"})) {
    GTEST_SKIP() << missing_ << " is not installed";
  }
  const PageFixture page{"up",           40,          24,          150, 100,
                         VORN_BOTTOM_UP, kWhitePixel, kBlackPixel, 9};
  writePage(page);
  // Both cases decode the same bottom-up file. The stored flag goes to pagePicture as well, so the
  // expected picture changes along with the option.
  const struct {
    Args options;
    bool stored;
  } cases[] = {{{}, false}, {{"--stored-order"}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored ? "stored order" : "upright");
    Args args = {"decode"};
    // Options go between the command and the file names, giving decode --stored-order up.vorn
    // up.pdf in the second case.
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"up.vorn", "up.pdf"});
    const CliRun r = run(args);
    // Both cases write up.pdf, so a failed second run must stop here, or the first case's page
    // could be compared instead.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(rendered("up.pdf", page, true) ==
                vorn::harness::pagePicture(page, c.stored));
  }
}

TEST_F(CliPdf, PdfIsToldByTheNameOrByTo) {
  if (!haveTools({"qpdf", "pdfimages", "pdfinfo", "pdftocairo"})) {
    GTEST_SKIP() << missing_ << " is not installed";
  }
  const PageFixture a{"a",           19,          7,           300, 300,
                      VORN_TOP_DOWN, kWhitePixel, kBlackPixel, 11};
  const PageFixture b{"b",           8,           3,           100, 100,
                      VORN_TOP_DOWN, kWhitePixel, kBlackPixel, 12};
  writePage(a);
  writePage(b);
  // The upper-case extension must count as PDF too. In the next run --to has to decide, since .bin
  // says nothing about the format.
  ASSERT_EQ(run({"decode", "a.vorn", "named.PDF"}).status, 0);
  ASSERT_EQ(run({"decode", "--to", "pdf", "a.vorn", "out.bin"}).status, 0);
  const CliRun stdoutRun = run({"decode", "--to=pdf", "a.vorn"});
  ASSERT_EQ(stdoutRun.status, 0) << stdoutRun.err;
  // With -o and several inputs, each output takes its input's name with the extension changed:
  // d/a.pdf and d/b.pdf.
  const CliRun batch =
      run({"decode", "--to", "pdf", "-o", "d", "a.vorn", "b.vorn"});
  ASSERT_EQ(batch.status, 0) << batch.err;
  write("stdout.pdf", stdoutRun.out);

  EXPECT_EQ(read("named.PDF").substr(0, 5), "%PDF-");
  // The same page makes the same file, whatever it is called.
  EXPECT_TRUE(read("out.bin") == read("named.PDF"));
  // The copies come from separate runs, so byte equality also rules out a creation time or a
  // random identifier that differs from run to run.
  EXPECT_TRUE(read("stdout.pdf") == read("named.PDF"));
  EXPECT_TRUE(read("d/a.pdf") == read("named.PDF"));
  EXPECT_TRUE(extracted("d/b.pdf") == vorn::harness::pagePicture(b));
  EXPECT_EQ(tool("qpdf", {"--check", "d/b.pdf"}).status, 0);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(CliPdf, AFailedDecodeLeavesTheOutputAsItWas) {
  if (!haveTools({"qpdf", "pdfimages", "pdfinfo", "pdftocairo"})) {
    GTEST_SKIP() << missing_ << " is not installed";
  }
  const PageFixture page{"good",        120,         90,          300, 300,
                         VORN_TOP_DOWN, kWhitePixel, kBlackPixel, 13};
  const std::string good = vorn::harness::vornFileOf(page);
  // Half of the file is used as damaged input below; this keeps that half at 30 bytes or more.
  ASSERT_GT(good.size(), 60u);
  write("damaged.vorn", good.substr(0, good.size() / 2));
  write("text.vorn", "this is not an image\n");
  const struct {
    std::string in;
    std::string message;  // in the line naming the input
  } cases[] = {
      {"damaged.vorn", "load failed"},
      {"text.vorn", "not a VORN file"},
      {"missing.vorn", "No such file or directory"},
  };
  for (const auto& c : cases) {
    for (const bool existing : {false, true}) {
      SCOPED_TRACE(c.in + (existing ? ", over an existing file" : ""));
      std::error_code ignored;
      // The error_code form does not throw. The previous pass leaves out.pdf behind, and without
      // this removal the case with no existing file would start with one.
      std::filesystem::remove(dir_ / "out.pdf", ignored);
      if (existing) write("out.pdf", "precious");
      const CliRun r = run({"decode", c.in, "out.pdf"});
      EXPECT_EQ(r.status, 1);
      // Searching backwards from position 0 can only match at the start, so this tests that the
      // message begins with the program and input names.
      EXPECT_EQ(r.err.rfind("vorn: " + c.in + ": ", 0), 0u) << r.err;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      EXPECT_EQ(exists("out.pdf"), existing);
      EXPECT_EQ(read("out.pdf"), existing ? "precious" : "");
    }
  }
  // --partial still writes the page, white below the damage.
  const CliRun partial = run({"decode", "--partial", "damaged.vorn", "p.pdf"});
  // A partial page still counts as a failure in the exit status, even though the file is written
  // and valid.
  EXPECT_EQ(partial.status, 1);
  EXPECT_EQ(tool("qpdf", {"--check", "p.pdf"}).status, 0);
  const Picture shown = extracted("p.pdf");
  const Picture whole = vorn::harness::pagePicture(page);
  // Equal sizes must be established first: the comparison below reads 120 pixels from both
  // pictures without checking bounds.
  ASSERT_EQ(shown.pixels.size(), whole.pixels.size());
  // 120 is the page width, so this compares the top row, which lies before the damage. The last
  // pixel, index 10799 of 120 x 90, lies below it and must be white.
  EXPECT_TRUE(std::equal(shown.pixels.begin(), shown.pixels.begin() + 120,
                         whole.pixels.begin()));
  EXPECT_EQ(shown.pixels.back(), kWhitePixel);
  // A write that fails (a full disk) is one line, from decode and join.
  if (std::filesystem::exists("/dev/full")) {
    write("good.vorn", good);
    vorn::harness::CliOptions options;
    options.cwd = dir_;
    options.scratch = scratch_;
    options.stdoutPath = "/dev/full";
    // decode without an output name and join with -o - both write to standard output, so the same
    // message is expected from both.
    for (const Args& args :
         {Args{"decode", "--to", "pdf", "good.vorn"},
          Args{"join", "--to", "pdf", "-o", "-", "good.vorn", "good.vorn"}}) {
      SCOPED_TRACE(args[0]);
      const CliRun full =
          vorn::harness::runProgram(VORN_CLI_PATH, args, options);
      EXPECT_EQ(full.status, 1);
      EXPECT_EQ(full.err,
                "vorn: standard output: cannot write the PDF: No space left "
                "on device\n");
    }
  }
  // An image without rows makes no page.
  write("empty.vorn",
        vorn::harness::vornFileOf({"empty", 5, 0, 300, 300, VORN_TOP_DOWN,
                                   kWhitePixel, kBlackPixel, 1}));
  const CliRun empty = run({"decode", "empty.vorn", "empty.pdf"});
  EXPECT_EQ(empty.status, 1);
  // This message names the output, unlike the load failures above, which name the input: the file
  // loads, and it is the page that cannot be made.
  EXPECT_EQ(empty.err,
            "vorn: empty.pdf: cannot write a PDF page of 5 x 0 pixels\n");
  EXPECT_FALSE(exists("empty.pdf"));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

}  // namespace

#else

// A plain TEST may reuse the fixture's name only because the two branches are never compiled
// together; GoogleTest rejects TEST and TEST_F under one suite name. The skip keeps the absence
// visible in the results.
TEST(CliPdf, NeedsAVornThatWritesPdf) {
  GTEST_SKIP() << "this vorn is built without PDF output (VORN_WITH_PDF off, "
                  "or without libpng for the test's reader)";
}

#endif
