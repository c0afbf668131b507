// cli_png_test.cpp - `vorn encode` and `vorn decode` with PNG: inputs made
// by libpng in the test, outputs read back by libpng, pixels compared.
#include <gtest/gtest.h>

#if defined(VORN_CLI_PATH) && VORN_TEST_PNG

#include <png.h>
#include <zlib.h>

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
using vorn::harness::pngSpec;
using vorn::harness::PngSpec;

// Feeds PNGs to encode, turns the VORN files back with decode and compares the pixels with the
// picture the test started from. Most tests follow that one path through in.png and out.vorn,
// overwriting both from case to case, so each case must write its input before running anything.
// The failing inputs are checked by status 1, by the message and by the output path, which must
// stay missing or keep its old content. Valid inputs come from the libpng writers, while pngHeader
// assembles by hand headers that claim sizes far beyond their data.
constexpr Colour kRed{200, 0, 0}, kPaleBlue{160, 200, 255};

class CliPng : public vorn::harness::CliScratch {
 protected:
  // encode IN OUT with `options`, expecting success and silence.
  void encode(const std::string& in, const std::string& out,
              const Args& options = {}) {
    Args args = {"encode"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {in, out});
    const CliRun r = run(args);
    // A failed ASSERT leaves only this helper, not the test that called it; the caller goes on
    // with whatever out holds.
    ASSERT_EQ(r.status, 0) << r.err;
    // Notes about the resolution are allowed, since an input may not carry one. Anything else on
    // standard error fails.
    ASSERT_EQ(vorn::harness::withoutResolutionNotes(r.err), "");
  }
};

// A picture in two given colours: `ink` where the random picture is black.
Picture inColours(const Picture& bilevel, Colour paper, Colour ink) {
  // Works on a copy, so one random picture can serve several palettes. Every pixel that is not
  // exactly black becomes paper.
  Picture p = bilevel;
  for (Colour& c : p.pixels) c = c == kBlackPixel ? ink : paper;
  return p;
}

TEST_F(CliPng, BilevelPngsRoundTripToTheSamePixels) {
  // 37 pixels are four bytes and five bits, so each row ends inside a byte. The wide picture below
  // exceeds 65535, the largest width a 16-bit field could hold.
  const Picture random = vorn::harness::randomBilevel(37, 21, 0.4, 1);
  const Picture wide = vorn::harness::randomBilevel(70001, 3, 0.01, 2);
  // Colours, bit depth and interlacing vary while the pixels stay comparable. For the palette of
  // one colour, paper and ink are both kRed, so the whole picture is red whatever the bilevel
  // source says.
  const struct {
    const char* name;
    Picture picture;
    PngSpec spec;
    // Black and white come back as grey in either palette order, while any other pair, and the
    // single red, needs a palette.
    int outputType;  // what decode writes
  } cases[] = {
      {"1-bit grey", random, pngSpec(PNG_COLOR_TYPE_GRAY, 1),
       PNG_COLOR_TYPE_GRAY},
      {"1-bit grey, 70001 wide", wide, pngSpec(PNG_COLOR_TYPE_GRAY, 1),
       PNG_COLOR_TYPE_GRAY},
      {"1-bit grey, interlaced", random,
       pngSpec(PNG_COLOR_TYPE_GRAY, 1, {}, true), PNG_COLOR_TYPE_GRAY},
      {"1-bit palette, white then black", random,
       pngSpec(PNG_COLOR_TYPE_PALETTE, 1, {kWhitePixel, kBlackPixel}),
       PNG_COLOR_TYPE_GRAY},
      {"1-bit palette, black then white", random,
       pngSpec(PNG_COLOR_TYPE_PALETTE, 1, {kBlackPixel, kWhitePixel}),
       PNG_COLOR_TYPE_GRAY},
      {"1-bit palette, blue and red", inColours(random, kPaleBlue, kRed),
       pngSpec(PNG_COLOR_TYPE_PALETTE, 1, {kPaleBlue, kRed}),
       PNG_COLOR_TYPE_PALETTE},
      {"8-bit palette of two colours", inColours(random, kRed, kPaleBlue),
       pngSpec(PNG_COLOR_TYPE_PALETTE, 8, {kRed, kPaleBlue}),
       PNG_COLOR_TYPE_PALETTE},
      {"4-bit palette of two colours, interlaced",
       inColours(random, kWhitePixel, kRed),
       pngSpec(PNG_COLOR_TYPE_PALETTE, 4, {kWhitePixel, kRed}, true),
       PNG_COLOR_TYPE_PALETTE},
      {"palette of one colour",
       inColours(vorn::harness::bilevelPicture(
                     9, 4, [](uint32_t, uint32_t) { return false; }),
                 kRed, kRed),
       pngSpec(PNG_COLOR_TYPE_PALETTE, 1, {kRed}), PNG_COLOR_TYPE_PALETTE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(
        vorn::harness::writeBilevelPng(path("in.png"), c.picture, c.spec));
    // Reading the input back first separates a mistake in the test's own writer from one in
    // encode.
    const vorn::harness::PngRead in = vorn::harness::readPng(path("in.png"));
    ASSERT_TRUE(in.ok) << in.error;
    ASSERT_TRUE(in.picture == c.picture);

    encode("in.png", "out.vorn");
    const CliRun info = run({"info", "out.vorn"});
    // The leading colon and the ending pin the whole size: the first case looks for ": 37 x 21, 1
    // bpp".
    EXPECT_NE(info.out.find(": " + std::to_string(c.picture.width) + " x " +
                            std::to_string(c.picture.height) + ", 1 bpp"),
              std::string::npos)
        << info.out;
    const CliRun decode = run({"decode", "out.vorn", "back.png"});
    ASSERT_EQ(decode.status, 0) << decode.err;
    const vorn::harness::PngRead back =
        vorn::harness::readPng(path("back.png"));
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_TRUE(back.picture == c.picture);
    EXPECT_EQ(back.colourType, c.outputType);
    // Inputs of 4 and 8 bits come back at depth 1 as well, because the VORN file between them has
    // one bit per pixel.
    EXPECT_EQ(back.bitDepth, 1);
  }
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(CliPng, AGreyPngAndItsPbmGiveTheSameVornFile) {
  const Picture picture = vorn::harness::randomBilevel(100, 30, 0.2, 3);
  write("in.pbm", vorn::harness::pbmOf(picture));
  ASSERT_TRUE(vorn::harness::writeBilevelPng(path("in.png"), picture,
                                             pngSpec(PNG_COLOR_TYPE_GRAY, 1)));
  encode("in.pbm", "pbm.vorn");
  encode("in.png", "png.vorn");
  // Whole files are compared, not only pixels, so nothing about the input format or its name may
  // reach the VORN file.
  EXPECT_TRUE(read("pbm.vorn") == read("png.vorn"));
  // And standard input, told by its content alone.
  const CliRun piped = run({"encode", "-", "-"}, "in.png");
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_TRUE(piped.out == read("png.vorn"));
  // decode to PBM shows the same black pixels.
  ASSERT_EQ(run({"decode", "png.vorn", "back.pbm"}).status, 0);
  Picture back;
  ASSERT_TRUE(vorn::harness::pictureOfPbm(read("back.pbm"), back));
  EXPECT_TRUE(back == picture);
}

// A sample of an image that is not bilevel: grey levels from the position,
// a colour or an alpha by channel.
unsigned busySample(uint32_t x, uint32_t y, int channel, int depth) {
  const unsigned max = (1u << depth) - 1;
  // The remainder keeps the sample within the depth. At x 1, y 0, channel 1 and depth 8 it is 37 *
  // 2 = 74; at channel 0 and depth 2 it is 37 % 4 = 1.
  const unsigned v = ((x * 37 + y * 91) * (channel + 1)) % (max + 1);
  return v;
}

TEST_F(CliPng, OtherPngsNeedAThreshold) {
  // The text is what the error message puts in brackets, so it must match the program's wording
  // exactly.
  const struct {
    PngSpec spec;
    std::string what;
  } cases[] = {
      {pngSpec(PNG_COLOR_TYPE_GRAY, 8), "8-bit greyscale"},
      {pngSpec(PNG_COLOR_TYPE_GRAY, 2), "2-bit greyscale"},
      {pngSpec(PNG_COLOR_TYPE_GRAY, 16), "16-bit greyscale"},
      {pngSpec(PNG_COLOR_TYPE_GRAY_ALPHA, 8), "8-bit greyscale with alpha"},
      {pngSpec(PNG_COLOR_TYPE_RGB, 8), "8-bit colour"},
      {pngSpec(PNG_COLOR_TYPE_RGB_ALPHA, 8), "8-bit colour with alpha"},
      {pngSpec(PNG_COLOR_TYPE_PALETTE, 2, {kWhitePixel, kRed, kBlackPixel}),
       "a palette of 3 colours"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int depth = c.spec.bitDepth;
    const bool palette = c.spec.colourType == PNG_COLOR_TYPE_PALETTE;
    ASSERT_TRUE(vorn::harness::writePng(
        path("in.png"), 40, 12, c.spec,
        [&](uint32_t x, uint32_t y, int channel) {
          // The palette has three entries, so the index is taken modulo 3, which also uses all of
          // them. busySample at depth 2 can return 3, past the last entry.
          return palette ? (x + y) % 3 : busySample(x, y, channel, depth);
        }));
    // The order matters: the first pass needs out.vorn to be missing, and the second leaves
    // "precious" there for the threshold run below.
    for (const bool existing : {false, true}) {
      if (existing) write("out.vorn", "precious");
      const CliRun r = run({"encode", "in.png", "out.vorn"});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "vorn: in.png: not a bilevel image (" + c.what +
                           "); --threshold N makes pixels of luminance N or "
                           "less black\n");
      EXPECT_EQ(exists("out.vorn"), existing);
      EXPECT_EQ(read("out.vorn"), existing ? "precious" : "");
    }
    const CliRun r =
        run({"encode", "--threshold", "128", "in.png", "out.vorn"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The old content was still in place before this run, so its absence shows that a successful
    // encode replaces an existing file.
    EXPECT_NE(read("out.vorn"), "precious");
    // Clears the output so that the next case again starts without one.
    std::remove(path("out.vorn").c_str());
  }
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(CliPng, TheThresholdIsOnLuminanceOverWhite) {
  // One pixel per case; black when its luminance is at most 100.
  const struct {
    // The luminances fit weights of 0.299, 0.587 and 0.114: full green gives 149.7 and stays
    // white, full red 76.2 and turns black. Alpha mixes with white first, so black at alpha 128
    // becomes 127, above the threshold, and at alpha 200 becomes 55, below it.
    unsigned r, g, b, a;
    bool black;
  } pixels[] = {
      {100, 100, 100, 255, true},   // exactly the threshold
      {101, 101, 101, 255, false},  // just above
      {0, 0, 0, 255, true},        {255, 255, 255, 255, false},
      {255, 0, 0, 255, true},   // red: luminance 76
      {0, 255, 0, 255, false},  // green: 150
      {0, 0, 255, 255, true},   // blue: 29
      {0, 0, 0, 0, false},      // transparent black shows white
      {0, 0, 0, 128, false},    // half over white: 127
      {0, 0, 0, 200, true},     // mostly black over white: 55
  };
  std::vector<bool> expected;
  for (const auto& p : pixels) expected.push_back(p.black);
  // The table becomes one row of pixels, so x is the index into both pixels and expected.
  const uint32_t width = uint32_t(std::size(pixels));
  ASSERT_TRUE(vorn::harness::writePng(path("in.png"), width, 1,
                                      pngSpec(PNG_COLOR_TYPE_RGB_ALPHA, 8),
                                      [&](uint32_t x, uint32_t, int channel) {
                                        const auto& p = pixels[x];
                                        return channel == 0   ? p.r
                                               : channel == 1 ? p.g
                                               : channel == 2 ? p.b
                                                              : p.a;
                                      }));
  encode("in.png", "out.vorn", {"--threshold=100"});
  ASSERT_EQ(run({"decode", "out.vorn", "back.pbm"}).status, 0);
  Picture back;
  ASSERT_TRUE(vorn::harness::pictureOfPbm(read("back.pbm"), back));
  for (uint32_t x = 0; x < width; ++x) {
    SCOPED_TRACE(x);
    EXPECT_EQ(back.at(x, 0) == kBlackPixel, expected[x]);
  }
}

TEST_F(CliPng, TheResolutionComesFromPhysUnlessDpiIsGiven) {
  const Picture picture = vorn::harness::randomBilevel(16, 4, 0.5, 4);
  const struct {
    // pHYs counts pixels per metre, and an inch is 0.0254 m: 11811 * 0.0254 = 299.9994, which must
    // round to 300 dpi. Going back, 600 / 0.0254 = 23622.05 is written as 23622. The last case
    // shows that --dpi wins over a pHYs of 200 dpi.
    uint32_t xPpm, yPpm;
    Args options;
    std::string dpi;    // in `vorn info`
    uint32_t backXPpm;  // in the PNG decode writes
  } cases[] = {
      {11811, 11811, {}, "300 x 300 dpi", 11811},
      {7874, 3937, {}, "200 x 100 dpi", 7874},
      {0, 0, {}, "300 x 300 dpi", 11811},  // no pHYs
      {7874, 7874, {"--dpi", "600"}, "600 x 600 dpi", 23622},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dpi);
    PngSpec spec = pngSpec(PNG_COLOR_TYPE_GRAY, 1);
    spec.xPixelsPerMetre = c.xPpm;
    spec.yPixelsPerMetre = c.yPpm;
    ASSERT_TRUE(vorn::harness::writeBilevelPng(path("in.png"), picture, spec));
    encode("in.png", "out.vorn", c.options);
    const CliRun info = run({"info", "out.vorn"});
    // The commas on both sides keep the match exact; without the first one, 1300 x 300 would also
    // pass.
    EXPECT_NE(info.out.find(", " + c.dpi + ","), std::string::npos) << info.out;
    ASSERT_EQ(run({"decode", "out.vorn", "back.png"}).status, 0);
    EXPECT_EQ(vorn::harness::readPng(path("back.png")).xPixelsPerMetre,
              c.backXPpm);
  }
}

TEST_F(CliPng, ABrokenPngFailsWithOneLineAndLeavesNothing) {
  const Picture picture = vorn::harness::randomBilevel(300, 200, 0.5, 5);
  ASSERT_TRUE(vorn::harness::writeBilevelPng(path("good.png"), picture,
                                             pngSpec(PNG_COLOR_TYPE_GRAY, 1)));
  const std::string good = read("good.png");
  std::string badCrc = good;
  // The signature takes 8 bytes, the chunk length 4, the type 4 and the IHDR data 13, so offset 29
  // is the first CRC byte. Flipping one bit leaves the header itself intact.
  badCrc[29] ^= 0x01;  // IHDR's CRC
  // One bit can hold index 1 although the palette has only entry 0. The single bad pixel is at x
  // 5, y 1, the position the message has to give.
  ASSERT_TRUE(vorn::harness::writePng(
      path("index.png"), 8, 2, pngSpec(PNG_COLOR_TYPE_PALETTE, 1, {kRed}),
      [](uint32_t x, uint32_t y, int) { return x == 5 && y == 1 ? 1u : 0u; }));
  // The cuts fall in different places: half of the file ends among the rows, 20 bytes end inside
  // the IHDR data just after the width, and 8 bytes are the signature alone.
  const struct {
    std::string content;
    std::string reason;  // a regular expression, after "vorn: in.png: "
  } cases[] = {
      {good.substr(0, good.size() / 2),
       "truncated PNG: the data ends after [0-9]+ of 200 rows"},
      {good.substr(0, 20), "truncated PNG: the data ends in the header"},
      {badCrc, "bad PNG: IHDR: CRC error"},
      {read("index.png"),
       "bad PNG: palette index 1 at pixel 5 of row 1, the palette has 1 "
       "colour"},
      {good.substr(0, 8), "truncated PNG: the data ends in the header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    write("in.png", c.content);
    for (const char* out : {"out.vorn", "-"}) {
      const CliRun r = run({"encode", "in.png", out});
      EXPECT_EQ(r.status, 1);
      // For the output "-" this means that no bytes reach standard output, even for the half file,
      // whose fault shows only after some rows have been read.
      EXPECT_EQ(r.out, "");
      // regex_match has to cover the whole of standard error, so a second line would fail. Reasons
      // are inserted as patterns, and special characters in a new one need escaping.
      EXPECT_TRUE(std::regex_match(
          r.err, std::regex("vorn: in\\.png: " + c.reason + "\n")))
          << r.err;
      EXPECT_FALSE(exists("out.vorn"));
      EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
  }
}

// A PNG whose header says `width` x `height` of `colourType` and `depth`,
// with a scrap of image data its rows never get to.
std::string pngHeader(uint32_t width, uint32_t height, int depth,
                      int colourType, bool interlaced) {
  // PNG stores integers with the highest byte first. 300000000 is 0x11E1A300 and becomes the bytes
  // 11 E1 A3 00; the zero byte is kept because the string is built from a list, not from a C
  // string.
  const auto be32 = [](uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  const auto chunk = [&](const std::string& type, const std::string& data) {
    // The CRC covers the type and the data but not the length, and the length counts the data
    // alone. A mistake in either would bring a CRC or truncation error instead of the size refusal
    // under test.
    const std::string body = type + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                            uInt(body.size()));
    return be32(uint32_t(data.size())) + body + be32(uint32_t(crc));
  };
  // IHDR is 13 bytes: two sizes of 4, then depth, colour type, compression, filter and
  // interlacing. Compression and filter have 0 as their only standard value.
  const std::string ihdr = be32(width) + be32(height) +
                           std::string{char(depth), char(colourType), 0, 0,
                                       char(interlaced ? 1 : 0)};
  // The two bytes in IDAT are just the header of a zlib stream, so the file is well formed up to
  // its rows but holds no pixel.
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) +
         chunk("IDAT", std::string("\x78\x9c", 2)) + chunk("IEND", "");
}

// Since the files hold no rows, a message about row memory shows that the size is judged from the
// header before any row is read. Otherwise the data would run out first and the error would be
// truncation.
TEST_F(CliPng, AHeaderAskingForMoreRowMemoryThanTheLimitIsRefused) {
  // The limit of 1024 MiB is 1073741824 bytes, which both cases exceed. The first does so with one
  // row, the second only because interlacing keeps all rows in memory: each takes just 12500
  // bytes.
  const struct {
    std::string content;
    Args options;
    std::string reason;
  } cases[] = {
      // 4 bytes a pixel once expanded for the threshold: 1.2 GB for one row.
      {pngHeader(300000000, 1, 8, PNG_COLOR_TYPE_RGB, false),
       {"--threshold", "128"},
       "a PNG of 300000000 x 1 pixels is too large to read: its rows would "
       "take more than 1024 MiB"},
      // Bilevel, but interlaced, so held whole: 1.25 GB.
      {pngHeader(100000, 100000, 1, PNG_COLOR_TYPE_GRAY, true),
       {},
       "an interlaced PNG of 100000 x 100000 pixels is too large to read: "
       "its rows would take more than 1024 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    write("in.png", c.content);
    Args args = {"encode"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"in.png", "out.vorn"});
    const CliRun r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vorn: in.png: " + c.reason + "\n");
    EXPECT_FALSE(exists("out.vorn"));
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
}

TEST_F(CliPng, DecodeChoosesPngByExtensionOrTo) {
  const Picture picture = vorn::harness::randomBilevel(20, 6, 0.3, 6);
  write("in.pbm", vorn::harness::pbmOf(picture));
  encode("in.pbm", "in.vorn");
  // An extension decides whatever its case, and --to wins over it: d.pbm must hold a PNG despite
  // its name.
  const struct {
    Args args;
    std::string file;  // where the PNG is
  } cases[] = {
      {{"decode", "in.vorn", "a.png"}, "a.png"},
      {{"decode", "in.vorn", "b.PNG"}, "b.PNG"},
      {{"decode", "--to", "png", "in.vorn", "c.img"}, "c.img"},
      {{"decode", "--to=png", "in.vorn", "d.pbm"}, "d.pbm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const CliRun r = run(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    const vorn::harness::PngRead back = vorn::harness::readPng(path(c.file));
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_TRUE(back.picture == picture);
  }
  // Standard output: PBM unless --to says otherwise.
  EXPECT_TRUE(run({"decode", "in.vorn", "-"}).out ==
              vorn::harness::pbmOf(picture));
  // Standard output goes to s.png here because readPng opens a file by its path.
  const CliRun png =
      run({"decode", "--to", "png", "in.vorn", "-"}, "", "s.png");
  ASSERT_EQ(png.status, 0) << png.err;
  EXPECT_TRUE(vorn::harness::readPng(path("s.png")).picture == picture);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

}  // namespace

#endif  // VORN_CLI_PATH && VORN_TEST_PNG
