// cli_decode_order_test.cpp - what `vorn decode` writes for a bottom-up
// file (PBM and PNG the right way up, TIFF as stored with its Orientation
// tag, --stored-order as stored everywhere), and which output names decode
// and encode take: the format by --to or by the extension, and names that
// say another format refused.
#include <gtest/gtest.h>

#ifdef VORN_CLI_PATH

#if VORN_TEST_TIFF
#include <tiffio.h>
#endif

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/cli_scratch.h"
#include "tests/support/encode_notes.h"
#include "tests/support/image_files.h"

namespace {

using vorn::harness::CliRun;
using vorn::harness::Picture;

// The picture upside down: its rows last first.
Picture flipped(const Picture& picture) {
  Picture out = picture;
  for (uint32_t y = 0; y < picture.height; ++y) {
    std::copy_n(
        picture.pixels.begin() + (picture.height - 1 - y) * picture.width,
        picture.width, out.pixels.begin() + y * picture.width);
  }
  return out;
}

// Rows `from` to `to` - 1 of the picture made white.
Picture whitened(const Picture& picture, uint32_t from, uint32_t to) {
  Picture out = picture;
  std::fill(out.pixels.begin() + from * picture.width,
            out.pixels.begin() + to * picture.width,
            vorn::harness::kWhitePixel);
  return out;
}

size_t lineCount(const std::string& text) {
  return size_t(std::count(text.begin(), text.end(), '\n'));
}

class CliDecodeOrder : public vorn::harness::CliScratch {
 protected:
  // Runs `args`, expecting success and silence (but for the note on an
  // image without a resolution).
  void succeed(const Args& args) {
    const CliRun r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(vorn::harness::withoutResolutionNotes(r.err), "");
  }

  // The picture in the PBM, PNG or TIFF file `name` (TIFF rows as stored).
  Picture pictureOf(const std::string& name) {
    Picture picture;
    const std::string bytes = read(name);
    if (bytes.rfind("P4", 0) == 0) {
      EXPECT_TRUE(vorn::harness::pictureOfPbm(bytes, picture)) << name;
    }
#if VORN_TEST_PNG
    if (bytes.rfind("\x89PNG", 0) == 0) {
      vorn::harness::PngRead png = vorn::harness::readPng(path(name));
      EXPECT_TRUE(png.ok) << png.error;
      picture = png.picture;
    }
#endif
#if VORN_TEST_TIFF
    if (bytes.rfind("II*", 0) == 0 || bytes.rfind("MM", 0) == 0) {
      vorn::harness::TiffRead tiff = vorn::harness::readBilevelTiff(path(name));
      EXPECT_TRUE(tiff.ok) << tiff.error;
      picture = tiff.picture;
    }
#endif
    return picture;
  }

  // `upright` as a top-down file top.vorn, and as a bottom-up file
  // bottom.vorn, whose stored rows are the picture's from the bottom.
  void encodeBoth(const Picture& upright) {
    write("upright.pbm", vorn::harness::pbmOf(upright));
    write("stored.pbm", vorn::harness::pbmOf(flipped(upright)));
    succeed({"encode", "upright.pbm", "top.vorn"});
    succeed({"encode", "--orientation", "4", "stored.pbm", "bottom.vorn"});
  }

  // The output extensions this vorn writes.
  static std::vector<std::string> extensions() {
    std::vector<std::string> out = {".pbm"};
#if VORN_TEST_PNG
    out.push_back(".png");
#endif
#if VORN_TEST_TIFF
    out.push_back(".tif");
#endif
    return out;
  }
};

// ------------------------------------------------------- orientation

TEST_F(CliDecodeOrder, ABottomUpFileIsWrittenUprightToPbmAndPng) {
  const Picture upright = vorn::harness::randomBilevel(21, 7, 0.4, 1);
  encodeBoth(upright);
  for (const std::string& extension : extensions()) {
    SCOPED_TRACE(extension);
    const bool tiff = extension == ".tif";
    succeed({"decode", "bottom.vorn", "a" + extension});
    succeed({"decode", "--stored-order", "bottom.vorn", "s" + extension});
    succeed({"decode", "top.vorn", "t" + extension});
    // A TIFF keeps the stored rows and says bottom-left; the others show
    // the picture as the top-down file does.
    EXPECT_TRUE(pictureOf("a" + extension) ==
                (tiff ? flipped(upright) : upright));
    EXPECT_TRUE(pictureOf("s" + extension) == flipped(upright));
    // As bytes: the top-down file's output, or for a TIFF the stored one.
    EXPECT_TRUE(read("a" + extension) == read((tiff ? "s" : "t") + extension));
#if VORN_TEST_TIFF
    if (tiff) {
      EXPECT_EQ(vorn::harness::readBilevelTiff(path("a.tif")).orientation,
                ORIENTATION_BOTLEFT);
    }
#endif
  }
  // Standard output and a batch are written the same way.
  const CliRun out = run({"decode", "bottom.vorn", "-"});
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_TRUE(out.out == read("a.pbm"));
  succeed({"decode", "-q", "-o", "batch", "bottom.vorn"});
  EXPECT_TRUE(read("batch/bottom.pbm") == read("a.pbm"));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(CliDecodeOrder, TheStoredOrderRoundTripsToTheSameFile) {
  // Wide enough for the long header.
  const Picture upright = vorn::harness::randomBilevel(70001, 9, 0.05, 2);
  encodeBoth(upright);
  const std::string bottom = read("bottom.vorn");
  for (const std::string& extension : extensions()) {
    SCOPED_TRACE(extension);
    const std::string stored = "stored-back" + extension;
    succeed({"decode", "--stored-order", "bottom.vorn", stored});
    succeed({"encode", "--orientation", "4", stored, "again.vorn"});
    EXPECT_TRUE(read("again.vorn") == bottom);
    // Upright, it encodes to the top-down file.
    const std::string up = "up" + extension;
    succeed({"decode", "bottom.vorn", up});
    succeed({"encode", up, "again.vorn"});
    EXPECT_TRUE(read("again.vorn") ==
                read(extension == ".tif" ? "bottom.vorn" : "top.vorn"));
  }
}

TEST_F(CliDecodeOrder, PartialPutsTheWhiteRowsWhereTheMissingStoredRowsAre) {
  const uint32_t height = 40;
  const Picture upright = vorn::harness::randomBilevel(16, height, 0.3, 3);
  encodeBoth(upright);
  const std::string full = read("bottom.vorn");
  write("cut.vorn", full.substr(0, full.size() / 2));
  const CliRun runs = run({"runs", "cut.vorn"});
  ASSERT_EQ(runs.status, 1);
  const uint32_t kept = uint32_t(lineCount(runs.out));
  ASSERT_GT(kept, 0u);
  ASSERT_LT(kept, height);
  // Stored rows 0 to kept - 1 are the picture's bottom rows; the missing
  // ones are its top.
  for (const std::string& extension : extensions()) {
    SCOPED_TRACE(extension);
    for (const bool stored : {false, true}) {
      SCOPED_TRACE(stored ? "--stored-order" : "upright");
      Args args = {"decode", "--partial"};
      if (stored) args.push_back("--stored-order");
      args.insert(args.end(), {"cut.vorn", "out" + extension});
      const CliRun r = run(args);
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find("; kept the decoded rows and filled the other " +
                           std::to_string(height - kept) + " with white\n"),
                std::string::npos)
          << r.err;
      const bool asStored = stored || extension == ".tif";
      const Picture expected = asStored
                                   ? whitened(flipped(upright), kept, height)
                                   : whitened(upright, 0, height - kept);
      EXPECT_TRUE(pictureOf("out" + extension) == expected);
    }
  }
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(CliDecodeOrder, TheBundledBottomUpSampleDecodesEitherWay) {
  const std::string sample = VORN_SOURCE_DIR "/samples/long-header.vorn";
  const Picture white = vorn::harness::bilevelPicture(
      65536, 1, [](uint32_t, uint32_t) { return false; });
  for (const std::string& extension : extensions()) {
    SCOPED_TRACE(extension);
    succeed({"decode", sample, "up" + extension});
    succeed({"decode", "--stored-order", sample, "stored" + extension});
    EXPECT_TRUE(pictureOf("up" + extension) == white);
    EXPECT_TRUE(read("up" + extension) == read("stored" + extension));
  }
  EXPECT_TRUE(read("up.pbm") == "P4\n65536 1\n" + std::string(65536 / 8, '\0'));
}

// ------------------------------------------------------ output names

TEST_F(CliDecodeOrder, DecodeTellsTheFormatByToOrTheExtension) {
  const Picture picture = vorn::harness::randomBilevel(12, 3, 0.4, 4);
  write("in.pbm", vorn::harness::pbmOf(picture));
  succeed({"encode", "in.pbm", "in.vorn"});
  std::filesystem::create_directory(dir_ / "out.d");
  const struct {
    Args options;
    std::string out;
    std::string magic;  // the first bytes of what is written
  } cases[] = {
    {{}, "a.pbm", "P4\n"},
    {{}, "b.PBM", "P4\n"},
    {{}, "plain", "P4\n"},
    {{}, "out.d/page", "P4\n"},  // the dot is the directory's
    {{}, ".hidden", "P4\n"},
    {{}, "page.", "P4\n"},
    {{"--to", "pbm"}, "c.jpg", "P4\n"},
    {{"--to=pbm"}, "d.png", "P4\n"},
#if VORN_TEST_PNG
    {{}, "e.png", "\x89PNG"},
    {{}, "f.Png", "\x89PNG"},
    {{"--to", "PNG"}, "g.tif.gz", "\x89PNG"},
#endif
#if VORN_TEST_TIFF
    {{}, "h.tif", "II*"},
    {{}, "i.TIFF", "II*"},
    {{"--to", "tiff"}, "j.pdf", "II*"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    Args args = {"decode"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"in.vorn", c.out});
    succeed(args);
    EXPECT_EQ(read(c.out).substr(0, c.magic.size()), c.magic);
    EXPECT_TRUE(pictureOf(c.out) == picture);
  }
}

TEST_F(CliDecodeOrder, DecodeRefusesAnOutputNamedForAnotherFormat) {
  const struct {
    std::string out;
    std::string extension;  // as named in the message
  } cases[] = {
      {"x.jpg", ".jpg"},     {"x.ps", ".ps"},          {"x.tif.gz", ".gz"},
      {"x.vorn", ".vorn"},   {"notes.txt", ".txt"},    {"SCAN.JPEG", ".JPEG"},
      {"a.b/c.gif", ".gif"}, {"page.pbm.bak", ".bak"},
  };
  std::filesystem::create_directory(dir_ / "a.b");
  for (const auto& c : cases) {
    for (const bool existing : {false, true}) {
      SCOPED_TRACE(c.out + (existing ? ", over an existing file" : ""));
      std::error_code ignored;
      std::filesystem::remove(dir_ / c.out, ignored);
      if (existing) write(c.out, "precious");
      // The input does not exist: the name is refused before it is read.
      const CliRun r = run({"decode", "missing.vorn", c.out});
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.err, "vorn: " + c.out + ": cannot tell what to write from '" +
                           c.extension +
                           "': name it .pbm, .png, .tif or .pdf, or say --to "
                           "pbm|png|tiff|pdf\n");
      EXPECT_EQ(read(c.out), existing ? "precious" : "");
      EXPECT_EQ(exists(c.out), existing);
    }
  }
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(CliDecodeOrder, EncodeRefusesAnOutputNamedForAnotherImageFormat) {
  write("in.pbm",
        vorn::harness::pbmOf(vorn::harness::randomBilevel(12, 3, 0.4, 5)));
  succeed({"encode", "in.pbm", "in.vorn"});
  std::filesystem::create_directory(dir_ / "x.d");
  const char* const refused[] = {
      "out.png",  "out.PDF", "out.jpeg", "out.tif",  "out.TIFF",     "out.pbm",
      "out.pgm",  "out.ppm", "out.pnm",  "out.pam",  "out.jpg",      "out.jp2",
      "out.gif",  "out.bmp", "out.webp", "out.ps",   "out.eps",      "out.svg",
      "out.jbig", "out.jbg", "out.jb2",  "out.djvu", "x.d/page.ico",
  };
  for (const std::string out : refused) {
    SCOPED_TRACE(out);
    const std::string extension = out.substr(out.rfind('.'));
    for (const bool existing : {false, true}) {
      std::error_code ignored;
      std::filesystem::remove(dir_ / out, ignored);
      if (existing) write(out, "precious");
      const CliRun r = run({"encode", "missing.pbm", out});
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.err, "vorn: " + out + ": '" + extension +
                           "' is the extension of another image format, not "
                           "VORN: name it .vorn, or say --to vorn\n");
      EXPECT_EQ(read(out), existing ? "precious" : "");
      EXPECT_EQ(exists(out), existing);
    }
    // --to vorn says VORN is meant.
    std::filesystem::remove(dir_ / out);
    succeed({"encode", "--to", "vorn", "in.pbm", out});
    EXPECT_TRUE(read(out) == read("in.vorn"));
  }
  // Other names are written as they are.
  for (const char* out :
       {"again.vorn", "plain", "out.dat", "out.png.vorn", "x.d/page", ".png"}) {
    SCOPED_TRACE(out);
    succeed({"encode", "in.pbm", out});
    EXPECT_TRUE(read(out) == read("in.vorn"));
  }
  const CliRun out = run({"encode", "--to=VORN", "in.pbm", "-"});
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_TRUE(out.out == read("in.vorn"));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(CliDecodeOrder, ABadToIsAUsageError) {
  const struct {
    Args args;
    std::string firstLine;
  } cases[] = {
      {{"encode", "--to", "png", "in.pbm", "out.png"},
       "vorn: encode: bad --to 'png': vorn, the only format encode writes"},
      {{"encode", "--to=", "in.pbm", "out"},
       "vorn: encode: bad --to '': vorn, the only format encode writes"},
      {{"encode", "in.pbm", "out", "--to"}, "vorn: encode: --to needs a value"},
      {{"decode", "--to", "vorn", "in.vorn", "out.pbm"},
       "vorn: decode: bad --to 'vorn': pbm, png, tiff or pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const CliRun r = run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.firstLine);
    EXPECT_NE(r.err.find("\nusage: vorn " + c.args[0] + " "),
              std::string::npos);
  }
}

}  // namespace

#endif  // VORN_CLI_PATH
