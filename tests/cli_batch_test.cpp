// cli_batch_test.cpp - `vorn encode -o DIR FILE...` and `vorn decode -o DIR
// FILE...`: every good file converted, every bad one reported on a line of
// its own, exit status 1 when any failed; and the progress line, which only
// a terminal gets.
#include <gtest/gtest.h>

#ifdef VORN_CLI_PATH

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#if VORN_TEST_PNG
#include <png.h>
#endif
#if VORN_TEST_TIFF
#include <tiffio.h>
#endif

#include "tests/support/cli_scratch.h"
#include "tests/support/encode_notes.h"
#include "tests/support/image_files.h"

namespace {

namespace fs = std::filesystem;
using vorn::harness::CliRun;
using vorn::harness::linesOf;
using vorn::harness::Picture;
using Args = std::vector<std::string>;

// Fixture for the batch tests. goodInputs() puts convertible files in the scratch directory and
// keeps the picture behind each, the tests run vorn on them, and decodedPbm() or a format reader
// turns an output back into pixels for comparison. Which inputs exist depends on the libraries
// compiled in, so tests take counts from good.size() instead of fixing a number.
class CliBatch : public vorn::harness::CliScratch {
 protected:
  // An input of each format vorn reads, each with its own picture.
  struct Input {
    std::string name;
    Picture picture;
  };
  // Stems must stay distinct (a, e, b, c), because a batch names its outputs by stem alone and two
  // equal stems would collide.
  std::vector<Input> goodInputs() {
    std::vector<Input> inputs;
    uint32_t seed = 1;
    // The seed also sets the size: the first picture is 31 x 11, the second 32 x 12. An output
    // written from the wrong input therefore cannot match.
    auto picture = [&] {
      const uint32_t s = seed++;
      return vorn::harness::randomBilevel(30 + s, 10 + s, 0.3, s);
    };
    // An input in a subdirectory shows that the output directory is flat: sub/e.pbm has to arrive
    // as out/e.vorn.
    fs::create_directory(dir_ / "sub");
    inputs.push_back({"a.pbm", picture()});
    write("a.pbm", vorn::harness::pbmOf(inputs.back().picture));
    inputs.push_back({"sub/e.pbm", picture()});
    write("sub/e.pbm", vorn::harness::pbmOf(inputs.back().picture));
#if VORN_TEST_PNG
    inputs.push_back({"b.png", picture()});
    EXPECT_TRUE(vorn::harness::writeBilevelPng(
        path("b.png"), inputs.back().picture,
        vorn::harness::pngSpec(PNG_COLOR_TYPE_GRAY, 1)));
#endif
#if VORN_TEST_TIFF
    inputs.push_back({"c.tiff", picture()});
    vorn::harness::TiffSpec spec;
    spec.compression = COMPRESSION_CCITTFAX4;
    EXPECT_TRUE(vorn::harness::writeBilevelTiff(path("c.tiff"),
                                                {inputs.back().picture}, spec));
#endif
    return inputs;
  }

  static std::string stem(const std::string& name) {
    return fs::path(name).stem().string();
  }

  // Decodes to standard output, so no extra file lands in the scratch directory. The checks are
  // EXPECT because gtest's ASSERT macros need a function returning void; on failure the picture
  // comes back as far as it was filled and the caller's comparison reports it too.
  Picture decodedPbm(const std::string& vorn) {
    Picture p;
    const CliRun r = run({"decode", vorn, "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(vorn::harness::pictureOfPbm(r.out, p));
    return p;
  }
};

TEST_F(CliBatch, EncodeConvertsEveryGoodFileAndReportsEachBadOne) {
  const std::vector<Input> good = goodInputs();
  write("bad.png", "hello\n");
  // At 16 pixels a row takes 2 bytes, so the 2 bytes present make 1 of the 4 rows. The header is
  // good and the failure comes while rows are being read.
  write("cut.pbm", "P4\n16 4\n\x01\x02");
  // Kept in alphabetical order, since the lines from the run are sorted before they are compared.
  const std::vector<std::string> expectedErr = {
      "vorn: bad.png: not an image vorn reads (PBM, PGM, PPM, PNG, TIFF)",
      "vorn: cut.pbm: truncated PBM: the data ends after 1 of 4 rows",
      "vorn: missing.pbm: " + std::string(std::strerror(ENOENT)),
  };
  // The default, then the three spellings of the option: separate value, attached value and long
  // form. 64 is the highest count accepted.
  const std::vector<std::string> jobs[] = {
      {}, {"-j", "1"}, {"-j3"}, {"--jobs=64"}};
  for (const auto& j : jobs) {
    SCOPED_TRACE(testing::PrintToString(j));
    std::error_code ignored;
    // Outputs of the previous round must go, or they could pass for files this round failed to
    // write.
    fs::remove_all(dir_ / "out", ignored);
    Args args = {"encode", "-o", "out"};
    args.insert(args.end(), j.begin(), j.end());
    for (size_t i = 0; i < good.size(); ++i) {
      args.push_back(good[i].name);
      // Two bad files follow the first good one, so the remaining good inputs prove that a failure
      // does not end the batch.
      if (i == 0) args.insert(args.end(), {"bad.png", "missing.pbm"});
    }
    args.push_back("cut.pbm");
    const CliRun r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    std::vector<std::string> err =
        linesOf(vorn::harness::withoutResolutionNotes(r.err));
    ASSERT_FALSE(err.empty());
    // The summary has to be the last line. It is taken off before sorting, because the order of
    // the lines above it is not part of the check.
    EXPECT_EQ(err.back(),
              "vorn: " + std::to_string(good.size()) + " converted, 3 failed");
    err.pop_back();
    std::sort(err.begin(), err.end());
    EXPECT_EQ(err, expectedErr);
    std::set<std::string> written;
    for (const auto& e : fs::directory_iterator(dir_ / "out")) {
      written.insert(e.path().filename().string());
    }
    std::set<std::string> expected;
    for (const Input& in : good) expected.insert(stem(in.name) + ".vorn");
    // Comparing the whole listing also catches a partial cut.vorn left behind by the input that
    // failed midway.
    EXPECT_EQ(written, expected);
    for (const Input& in : good) {
      SCOPED_TRACE(in.name);
      EXPECT_TRUE(decodedPbm("out/" + stem(in.name) + ".vorn") == in.picture);
    }
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
}

TEST_F(CliBatch, DecodeWritesTheFormatToSaysForEveryGoodFile) {
  const std::vector<Input> good = goodInputs();
  Args vorns;
  for (const Input& in : good) {
    const std::string name = stem(in.name) + ".vorn";
    // Inputs for the decode batch are made one at a time with the two-name form of encode.
    ASSERT_EQ(run({"encode", in.name, name}).status, 0);
    vorns.push_back(name);
  }
  const std::string whole = read(vorns[0]);
  // Three bytes short: the file still starts as a VORN file, so it fails while loading, unlike
  // notes.vorn, which is not recognised at all.
  write("cut.vorn", whole.substr(0, whole.size() - 3));
  write("notes.vorn", "hello\n");
  // No --to means PBM. The extension is the one vorn chooses, so tiff gives .tif. All cases share
  // the directory "back", where differing extensions keep their outputs apart.
  const struct {
    Args to;
    std::string extension;
  } cases[] = {
    {{}, ".pbm"},
#if VORN_TEST_PNG
    {{"--to", "png"}, ".png"},
#endif
#if VORN_TEST_TIFF
    {{"--to=tiff"}, ".tif"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extension);
    Args args = {"decode", "-o", "back"};
    args.insert(args.end(), c.to.begin(), c.to.end());
    args.insert(args.end(), vorns.begin(), vorns.end());
    args.insert(args.end(), {"cut.vorn", "notes.vorn"});
    const CliRun r = run(args);
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> err = linesOf(r.err);
    // Fatal on a wrong count, because err[0] and err[1] are indexed below: two failures plus the
    // summary.
    ASSERT_EQ(err.size(), 3u) << r.err;
    EXPECT_EQ(err.back(),
              "vorn: " + std::to_string(good.size()) + " converted, 2 failed");
    err.pop_back();
    std::sort(err.begin(), err.end());
    EXPECT_TRUE(std::regex_match(
        err[0], std::regex("vorn: cut\\.vorn: load failed with status -7 .*")))
        << err[0];
    EXPECT_EQ(err[1], "vorn: notes.vorn: not a VORN file");
    EXPECT_FALSE(exists("back/cut" + c.extension));
    EXPECT_FALSE(exists("back/notes" + c.extension));
    for (const Input& in : good) {
      SCOPED_TRACE(in.name);
      const std::string out = "back/" + stem(in.name) + c.extension;
      // Stays empty if no branch below reads the output, so the comparison then fails instead of
      // passing unnoticed.
      Picture back;
      if (c.extension == ".pbm") {
        ASSERT_TRUE(vorn::harness::pictureOfPbm(read(out), back));
      }
#if VORN_TEST_PNG
      if (c.extension == ".png")
        back = vorn::harness::readPng(path(out)).picture;
#endif
#if VORN_TEST_TIFF
      if (c.extension == ".tif") {
        back = vorn::harness::readBilevelTiff(path(out)).picture;
      }
#endif
      EXPECT_TRUE(back == in.picture);
    }
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
}

TEST_F(CliBatch, InputsThatWouldShareAnOutputAreRefused) {
  const Picture picture = vorn::harness::randomBilevel(8, 2, 0.5, 20);
  fs::create_directory(dir_ / "sub");
  write("a.pbm", vorn::harness::pbmOf(picture));
  write("sub/a.pbm", vorn::harness::pbmOf(picture));
  write("sub/a", vorn::harness::pbmOf(picture));
  // Three inputs have the stem a. The first named keeps out/a.vorn and the later two are refused,
  // each message naming the owner. The text is compared unsorted, so the refusals must also come
  // in argument order.
  const CliRun r =
      run({"encode", "-o", "out", "a.pbm", "sub/a.pbm", "-", "sub/a"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(vorn::harness::withoutResolutionNotes(r.err),
            "vorn: sub/a.pbm: not converted: out/a.vorn is already the output "
            "of a.pbm\n"
            "vorn: standard input: cannot be converted in a batch\n"
            "vorn: sub/a: not converted: out/a.vorn is already the output of "
            "a.pbm\n"
            "vorn: 1 converted, 3 failed\n");
  EXPECT_TRUE(decodedPbm("out/a.vorn") == picture);
  // A file where the directory should be.
  write("plain", "x");
  // An unusable output directory ends the run with a single line and no summary, and with status
  // 1, not the 2 of a usage error.
  const CliRun notDir = run({"encode", "-o", "plain", "a.pbm"});
  EXPECT_EQ(notDir.status, 1);
  EXPECT_EQ(notDir.err,
            "vorn: plain: " + std::string(std::strerror(ENOTDIR)) + "\n");
}

TEST_F(CliBatch, ManyParallelFailuresStayWholeLines) {
  Args args = {"encode", "-j", "8", "-o", "out"};
  std::set<std::string> expected;
  // A row of 8 pixels is one byte, so the single 'x' is one row. Heights run from 2 to 41, which
  // keeps each file short of data and makes its message unique: bad0 reports 1 of 2 rows, bad39 1
  // of 41.
  for (int i = 0; i < 40; ++i) {
    const std::string name = "bad" + std::to_string(i) + ".pbm";
    // Each fails halfway, inside its save, with a message of its own.
    write(name, "P4\n8 " + std::to_string(i + 2) + "\n" + std::string(1, 'x'));
    args.push_back(name);
    expected.insert("vorn: " + name +
                    ": truncated PBM: the data ends after 1 of " +
                    std::to_string(i + 2) + " rows");
  }
  const CliRun r = run(args);
  EXPECT_EQ(r.status, 1);
  std::vector<std::string> lines = linesOf(r.err);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "vorn: 0 converted, 40 failed");
  lines.pop_back();
  EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), expected);
  // A set hides repeats, so the count is checked as well: a line printed twice would pass the
  // comparison above.
  EXPECT_EQ(lines.size(), expected.size());
  // The directory must exist even though nothing was converted; fs::is_empty throws when the path
  // is missing.
  EXPECT_TRUE(fs::is_empty(dir_ / "out"));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// The test writes no input, so each complaint has to come from the arguments alone, before any
// file is opened or the output directory is made.
TEST_F(CliBatch, UsageErrorsExitWithTwo) {
  const struct {
    Args args;
    std::string firstLine;
  } cases[] = {
      {{"encode", "-o", "out"}, "vorn: encode: -o DIR needs files"},
      {{"encode", "-o"}, "vorn: encode: -o needs a value"},
      {{"encode", "-j", "0", "-o", "out", "a"},
       "vorn: encode: bad -j '0': 1 to 64"},
      {{"encode", "-j65", "-o", "out", "a"},
       "vorn: encode: bad -j '65': 1 to 64"},
      {{"decode", "--jobs", "x", "-o", "out", "a"},
       "vorn: decode: bad -j 'x': 1 to 64"},
      {{"decode", "--to", "bmp", "a", "b"},
       "vorn: decode: bad --to 'bmp': pbm, png, tiff or pdf"},
      {{"decode", "-q=1", "a", "b"}, "vorn: decode: unknown option '-q=1'"},
      {{"decode", "--quiet=yes", "a", "b"},
       "vorn: decode: --quiet takes no value"},
      {{"encode", "--threshold", "256", "a", "b"},
       "vorn: encode: bad --threshold '256': 0 to 255"},
      {{"encode", "--page", "0", "a", "b"},
       "vorn: encode: bad --page '0': 1 to 65535, or all"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const CliRun r = run(c.args);
    EXPECT_EQ(r.status, 2);
    // Just the first line is compared; whatever follows it on stderr is left open.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.firstLine);
    EXPECT_FALSE(exists("out"));
  }
}

#if !VORN_TEST_PNG || !VORN_TEST_TIFF
// A build without libpng or libtiff says so, and writes nothing.
TEST_F(CliBatch, AFormatBuiltWithoutIsRefusedByName) {
  // PBM needs neither library, so this input can be encoded in any build that compiles the test.
  write("in.pbm",
        vorn::harness::pbmOf(vorn::harness::randomBilevel(8, 2, 0.5, 40)));
  ASSERT_EQ(run({"encode", "in.pbm", "in.vorn"}).status, 0);
  // The condition around the test guarantees at least one entry here.
  const struct {
    Args args;
    std::string err;
  } cases[] = {
#if !VORN_TEST_PNG
    {{"decode", "in.vorn", "out.png"},
     "vorn: out.png: cannot write PNG: this vorn was built without libpng\n"},
#endif
#if !VORN_TEST_TIFF
    {{"decode", "in.vorn", "out.tif"},
     "vorn: out.tif: cannot write TIFF: this vorn was built without "
     "libtiff\n"},
#endif
  };
  for (const auto& c : cases) {
    const CliRun r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    // args[2] is the output name, so entries must keep the order command, input, output.
    EXPECT_FALSE(exists(c.args[2]));
  }
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}
#endif

// --------------------------------------------------------------- progress

class CliProgress : public vorn::harness::CliScratch {
 protected:
  // Leaves an input for each direction: big.pbm to encode and big.vorn to decode. A failed ASSERT
  // here makes gtest skip the test body.
  void SetUp() override {
    CliScratch::SetUp();
    // Enough rows for a progress line.
    picture_ = vorn::harness::randomBilevel(64, 2000, 0.1, 30);
    write("big.pbm", vorn::harness::pbmOf(picture_));
    ASSERT_EQ(run({"encode", "big.pbm", "big.vorn"}).status, 0);
  }

  // vorn under a pseudo-terminal made by script(1): what the terminal
  // showed (stdout and stderr both).
  CliRun onTerminal(const Args& args) {
    // exec replaces the shell with vorn, so the status seen is vorn's own. Arguments are wrapped
    // in single quotes and must not contain one themselves.
    std::string command = "exec '" + std::string(VORN_CLI_PATH) + "'";
    for (const std::string& a : args) command += " '" + a + "'";
    vorn::harness::CliOptions options;
    options.cwd = dir_;
    options.scratch = scratch_;
    options.tmpdir = tmp_.string();
    // -q drops script's own start and end messages, which would otherwise break the check for
    // empty output; -e passes on the command's exit status; -f flushes as it goes; -c gives the
    // command. The recording itself goes to /dev/null.
    return vorn::harness::runProgram("/usr/bin/script",
                                     {"-qefc", command, "/dev/null"}, options);
  }

  Picture picture_;
};

// The command must come first and, for a batch, -o second: the terminal test recognises a batch by
// args[1] and inserts -q right after the command.
const Args kProgressRuns[] = {
    {"encode", "big.pbm", "out.vorn"},
    {"decode", "big.vorn", "out.pbm"},
#if VORN_TEST_TIFF
    {"decode", "--to", "tiff", "big.vorn", "out.tif"},
#endif
    {"encode", "-o", "dir", "big.pbm"},
};

TEST_F(CliProgress, NothingButResultsWhenStderrIsNotATerminal) {
  for (const Args& args : kProgressRuns) {
    SCOPED_TRACE(testing::PrintToString(args));
    const CliRun r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(vorn::harness::withoutResolutionNotes(r.err), "");
    EXPECT_EQ(r.out, "");
  }
  // out.pbm comes from the decode run in the loop and must equal the original PBM byte for byte.
  EXPECT_TRUE(read("out.pbm") == vorn::harness::pbmOf(picture_));
}

TEST_F(CliProgress, ATerminalSeesAProgressLineUnlessQuiet) {
  if (::access("/usr/bin/script", X_OK) != 0) {
    GTEST_SKIP() << "script(1) is not installed";
  }
  // Matches either input name, so one pattern serves both encode and decode. It is searched for,
  // not matched whole, as the terminal output holds other text around it.
  const std::regex rows(
      "vorn: big\\.(pbm|vorn): [0-9]+% \\([0-9]+ of 2000 rows\\)");
  for (const Args& args : kProgressRuns) {
    SCOPED_TRACE(testing::PrintToString(args));
    const CliRun shown = onTerminal(args);
    EXPECT_EQ(shown.status, 0) << shown.out;
    const bool batch = args[1] == "-o";
    // A batch counts files instead of rows, and on a terminal it also shows a result line for each
    // conversion. The text is checked up to the picture size, leaving the rest of the line free.
    if (batch) {
      EXPECT_NE(shown.out.find("vorn: 1 of 1 files"), std::string::npos)
          << shown.out;
      EXPECT_NE(shown.out.find("big.pbm -> dir/big.vorn (PBM 64 x 2000"),
                std::string::npos)
          << shown.out;
    } else {
      EXPECT_TRUE(std::regex_search(shown.out, rows)) << shown.out;
      // The final update must be shown, not just some step on the way.
      EXPECT_NE(shown.out.find("100% (2000 of 2000 rows)"), std::string::npos);
    }
    Args quiet = args;
    // The quiet run repeats the same command over the outputs just written, so it also relies on
    // vorn replacing existing files.
    quiet.insert(quiet.begin() + 1, "-q");
    const CliRun silent = onTerminal(quiet);
    EXPECT_EQ(silent.status, 0) << silent.out;
    // The terminal receives stdout and stderr together, so this demands silence on both,
    // resolution notes included.
    EXPECT_EQ(silent.out, "");
  }
}

}  // namespace

#endif  // VORN_CLI_PATH
