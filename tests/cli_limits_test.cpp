// cli_limits_test.cpp - the pixel limit of `vorn decode` and `vorn encode`:
// an image whose header declares more than --max-pixels pixels (10^9 by
// default) is refused with one line naming the size and the option, exit
// status 1 and nothing written; one of exactly the limit is converted.
#include <gtest/gtest.h>

#ifdef VORN_CLI_PATH

#include <string>
#include <vector>

#include "filter/vornflt.h"
#include "format/header.h"
#include "tests/support/cli_scratch.h"
#include "tests/support/encode_notes.h"
#include "tests/support/image_files.h"
#include "tests/support/vorn_files.h"

namespace {

using vorn::harness::CliRun;
using vorn::harness::Picture;

// The header of a VORN file of `width` x `height` pixels and no coded
// data. With the three bytes of the bundled samples after it, a header of
// 262144 x 4000000 decodes to 131 GB of white PBM; without them the load
// fails at its first row, so that a vorn which let such a header through
// would fail these tests without filling the disk.
std::string vornDeclaring(uint32_t width, uint32_t height) {
  return vorn::harness::vornFileOf(width, height, "");
}

std::string over(const std::string& file, uint32_t width, uint32_t height,
                 const std::string& limit) {
  return "vorn: " + file + ": declares " + std::to_string(width) + " x " +
         std::to_string(height) + " pixels (" +
         std::to_string(uint64_t(width) * height) + "), over the limit of " +
         limit + "; --max-pixels N or none raises it\n";
}

class CliLimits : public vorn::harness::CliScratch {
 protected:
  // Runs `args` and expects the refusal `message`: status 1, nothing on
  // standard output, "out.*" as it was (absent or "precious").
  void expectRefused(const Args& args, const std::string& message,
                     const std::string& out,
                     const std::string& stdinName = "") {
    for (const bool existing : {false, true}) {
      SCOPED_TRACE(testing::PrintToString(args) +
                   (existing ? ", over an existing file" : ""));
      std::error_code ignored;
      std::filesystem::remove(dir_ / out, ignored);
      if (existing) write(out, "precious");
      const CliRun r = run(args, stdinName);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, message);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(exists(out), existing);
      EXPECT_EQ(read(out), existing ? "precious" : "");
      EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
  }
};

TEST_F(CliLimits, DecodeRefusesAFileDeclaringMoreThanTheLimit) {
  write("bomb.vorn", vornDeclaring(262144, 4000000));
  write("just-over.vorn", vornDeclaring(40000, 25001));
  expectRefused({"decode", "bomb.vorn", "out.pbm"},
                over("bomb.vorn", 262144, 4000000, "1000000000"), "out.pbm");
  expectRefused({"decode", "--to", "png", "just-over.vorn", "out.pbm"},
                over("just-over.vorn", 40000, 25001, "1000000000"), "out.pbm");
  expectRefused({"decode", "--max-pixels", "999999999", "bomb.vorn", "-"},
                over("bomb.vorn", 262144, 4000000, "999999999"), "out.pbm");
  expectRefused({"decode", "--partial", "-", "out.tif"},
                over("standard input", 40000, 25001, "1000000000"), "out.tif",
                "just-over.vorn");
}

TEST_F(CliLimits, DecodeUpToTheLimitGoesOnToTheLoad) {
  // A file that passes the limit gets as far as the load and fails there
  // for want of coded data, writing nothing.
  write("at-default.vorn", vornDeclaring(40000, 25000));
  write("just-over.vorn", vornDeclaring(40000, 25001));
  write("bomb.vorn", vornDeclaring(262144, 4000000));
  const struct {
    Args options;
    std::string in;
  } cases[] = {
      {{}, "at-default.vorn"},
      {{"--max-pixels", "1000000000"}, "at-default.vorn"},
      {{"--max-pixels", "none"}, "just-over.vorn"},
      {{"--max-pixels=1000040000"}, "just-over.vorn"},
      {{"--max-pixels", "18446744073709551615"}, "bomb.vorn"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options) + " " + c.in);
    Args args = {"decode"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {c.in, "out.pbm"});
    const CliRun r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("vorn: " + c.in + ": load failed with status", 0), 0u)
        << r.err;
    EXPECT_FALSE(exists("out.pbm"));
  }
}

TEST_F(CliLimits, EncodeRefusesAnImageDeclaringMoreThanTheLimit) {
  write("bomb.pbm", "P4\n262144 4000000\n");
  write("just-over.pbm", "P1\n40000 25001\n");
  expectRefused({"encode", "bomb.pbm", "out.vorn"},
                over("bomb.pbm", 262144, 4000000, "1000000000"), "out.vorn");
  expectRefused({"encode", "-", "out.vorn"},
                over("standard input", 40000, 25001, "1000000000"), "out.vorn",
                "just-over.pbm");
  expectRefused({"encode", "--max-pixels", "100", "just-over.pbm", "-"},
                over("just-over.pbm", 40000, 25001, "100"), "out.vorn");
  // Lifted, the same header gets as far as its missing rows.
  std::filesystem::remove(dir_ / "out.vorn");
  for (const char* limit : {"none", "1000040000"}) {
    SCOPED_TRACE(limit);
    const CliRun r =
        run({"encode", "--max-pixels", limit, "just-over.pbm", "out.vorn"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "vorn: just-over.pbm: truncated PBM: the data ends after 0 of "
              "25001 rows\n");
    EXPECT_FALSE(exists("out.vorn"));
  }
}

// An image of 30 x 20 = 600 pixels in every input and output format: a
// limit of 600 converts it, 599 refuses it.
TEST_F(CliLimits, ExactlyTheLimitIsConverted) {
  const Picture picture = vorn::harness::randomBilevel(30, 20, 0.3, 1);
  write("in.pbm", vorn::harness::pbmOf(picture));
  std::vector<std::string> inputs = {"in.pbm"};
#if VORN_TEST_PNG
  ASSERT_TRUE(vorn::harness::writeBilevelPng(path("in.png"), picture, {}));
  inputs.push_back("in.png");
#endif
#if VORN_TEST_TIFF
  ASSERT_TRUE(vorn::harness::writeBilevelTiff(path("in.tif"), {picture}, {}));
  inputs.push_back("in.tif");
#endif
  for (const std::string& in : inputs) {
    SCOPED_TRACE(in);
    expectRefused({"encode", "--max-pixels", "599", in, "out.vorn"},
                  over(in, 30, 20, "599"), "out.vorn");
    const CliRun r = run({"encode", "--max-pixels", "600", in, "out.vorn"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(vorn::harness::withoutResolutionNotes(r.err), "");
  }
  std::vector<std::string> outputs = {"out.pbm"};
#if VORN_TEST_PNG
  outputs.push_back("out.png");
#endif
#if VORN_TEST_TIFF
  outputs.push_back("out.tif");
#endif
  for (const std::string& out : outputs) {
    SCOPED_TRACE(out);
    expectRefused({"decode", "--max-pixels=599", "out.vorn", out},
                  over("out.vorn", 30, 20, "599"), out);
    const CliRun r = run({"decode", "--max-pixels=600", "out.vorn", out});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(exists(out));
  }
  Picture back;
  ASSERT_TRUE(vorn::harness::pictureOfPbm(read("out.pbm"), back));
  EXPECT_TRUE(back == picture);
}

TEST_F(CliLimits, ABatchFailsOnlyTheFileOverTheLimit) {
  const Picture picture = vorn::harness::randomBilevel(30, 20, 0.3, 2);
  write("small.pbm", vorn::harness::pbmOf(picture));
  write("bomb.pbm", "P4\n262144 4000000\n");
  CliRun r = run({"encode", "-q", "-o", "enc", "small.pbm", "bomb.pbm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, over("bomb.pbm", 262144, 4000000, "1000000000") +
                       "vorn: 1 converted, 1 failed\n");
  EXPECT_TRUE(exists("enc/small.vorn"));
  EXPECT_FALSE(exists("enc/bomb.vorn"));

  write("enc/bomb.vorn", vornDeclaring(262144, 4000000));
  r = run({"decode", "-q", "--max-pixels", "600", "-o", "dec", "enc/small.vorn",
           "enc/bomb.vorn"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, over("enc/bomb.vorn", 262144, 4000000, "600") +
                       "vorn: 1 converted, 1 failed\n");
  EXPECT_TRUE(read("dec/small.pbm") == vorn::harness::pbmOf(picture));
  EXPECT_FALSE(exists("dec/bomb.pbm"));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(CliLimits, ABadLimitIsAUsageError) {
  write("in.pbm", "P4\n8 1\n\xF0");
  for (const char* command : {"encode", "decode"}) {
    for (const char* value : {"0", "-1", "+5", " 5", "5 ", "", "1e9", "0x10",
                              "NONE", "unlimited", "18446744073709551616"}) {
      SCOPED_TRACE(std::string(command) + " '" + value + "'");
      const CliRun r = run({command, "--max-pixels", value, "in.pbm", "out"});
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
                "vorn: " + std::string(command) + ": bad --max-pixels '" +
                    value +
                    "': a whole number from 1 to 18446744073709551615, or "
                    "none");
      EXPECT_FALSE(exists("out"));
    }
    const CliRun r = run({command, "in.pbm", "out", "--max-pixels"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
              "vorn: " + std::string(command) + ": --max-pixels needs a value");
  }
}

}  // namespace

#endif  // VORN_CLI_PATH
