// cli_read_once_test.cpp - `vorn decode`, `vorn runs` and `vorn info` read
// standard input and pipes once, from the first byte to the last, with no
// copy in a temporary file: they work with $TMPDIR pointing nowhere, and
// give what they give for the same file by name.
#include <gtest/gtest.h>

#ifdef VORN_CLI_PATH

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/cli_scratch.h"
#include "tests/support/image_files.h"

namespace {

using vorn::harness::CliRun;

class CliReadOnce : public vorn::harness::CliScratch {
 protected:
  void SetUp() override {
    CliScratch::SetUp();
    const vorn::harness::Picture picture =
        vorn::harness::randomBilevel(300, 600, 0.3, 1);
    pbm_ = vorn::harness::pbmOf(picture);
    write("in.pbm", pbm_);
    const CliRun r = run({"encode", "in.pbm", "in.vorn"});
    ASSERT_EQ(r.status, 0) << r.err;
    vorn_ = read("in.vorn");
    write("cut.vorn", vorn_.substr(0, vorn_.size() / 2));
  }

  // `command` (a shell command line, with VORN for vorn) run in the
  // scratch directory with $TMPDIR a directory that does not exist.
  CliRun shell(const std::string& command) {
    std::string line = command;
    const std::string quoted = "'" + std::string(VORN_CLI_PATH) + "'";
    for (size_t at; (at = line.find("VORN")) != std::string::npos;) {
      line.replace(at, 4, quoted);
    }
    vorn::harness::CliOptions options;
    options.cwd = dir_;
    options.scratch = scratch_;
    options.tmpdir = path("no-such-directory");
    return vorn::harness::runProgram("/bin/sh", {"-c", line}, options);
  }

  std::string pbm_, vorn_;
};

TEST_F(CliReadOnce, StandardInputAndPipesNeedNoTemporaryFile) {
  const std::string infoTail = run({"info", "--verify", "in.vorn"})
                                   .out.substr(std::string("in.vorn").size());
  const std::string runs = run({"runs", "in.vorn"}).out;
  ASSERT_EQ(std::count(runs.begin(), runs.end(), '\n'), 600);
  const struct {
    std::string command;
    std::string out;   // on standard output
    std::string file;  // what out.pbm holds afterwards ("" for none)
  } cases[] = {
      {"VORN decode - out.pbm < in.vorn", "", pbm_},
      {"cat in.vorn | VORN decode - -", pbm_, ""},
      {"cat in.vorn | VORN decode /dev/stdin out.pbm", "", pbm_},
      {"mkfifo fifo && { cat in.vorn > fifo & } && VORN decode fifo out.pbm",
       "", pbm_},
      {"cat in.vorn | VORN runs -", runs, ""},
      {"VORN runs /dev/stdin < in.vorn", runs, ""},
      {"cat in.vorn | VORN info --verify -", "standard input" + infoTail, ""},
      {"cat in.vorn | VORN info --verify /dev/stdin", "/dev/stdin" + infoTail,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    std::error_code ignored;
    std::filesystem::remove(dir_ / "out.pbm", ignored);
    std::filesystem::remove(dir_ / "fifo", ignored);
    const CliRun r = shell(c.command);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out == c.out) << r.out.size() << " bytes";
    EXPECT_TRUE(read("out.pbm") == c.file);
  }
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(CliReadOnce, APipeCutShortGetsTheRowsBeforeTheDamage) {
  const CliRun named = run({"runs", "cut.vorn"});
  ASSERT_EQ(named.status, 1);
  const size_t rows =
      size_t(std::count(named.out.begin(), named.out.end(), '\n'));
  ASSERT_GT(rows, 100u);
  ASSERT_LT(rows, 600u);
  const std::string failure =
      "vorn: standard input: load failed with status -7 (coded data ended "
      "early or is damaged) after " +
      std::to_string(rows) + " of 600 rows\n";
  const CliRun decoded = shell("cat cut.vorn | VORN decode - -");
  EXPECT_EQ(decoded.status, 1);
  EXPECT_EQ(decoded.err, failure);
  const size_t header = std::string("P4\n300 600\n").size();
  EXPECT_EQ(decoded.out.size(), header + rows * 38);
  EXPECT_TRUE(decoded.out == pbm_.substr(0, decoded.out.size()));

  const CliRun printed = shell("cat cut.vorn | VORN runs -");
  EXPECT_EQ(printed.status, 1);
  EXPECT_EQ(printed.err, failure);
  EXPECT_TRUE(printed.out == named.out);

  const CliRun verified = shell("cat cut.vorn | VORN info --verify -");
  EXPECT_EQ(verified.status, 1);
  // The pipe's size is what came through it.
  EXPECT_NE(verified.out.find(", file size " +
                              std::to_string(vorn_.size() / 2) + ", "),
            std::string::npos)
      << verified.out;
  EXPECT_TRUE(verified.out.ends_with(
      ", damaged at row " + std::to_string(rows) +
      " of 600 (status -7 (coded data ended early or is damaged))\n"))
      << verified.out;
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

}  // namespace

#endif  // VORN_CLI_PATH
