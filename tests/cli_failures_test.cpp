// cli_failures_test.cpp - what vorn says and writes when decoding or
// encoding cannot go on: a width `info --verify` cannot decode is not
// damage, --partial before the first row still has the file's palette
// (the header is read before any row), and a write that fails halfway
// through an encode names the status and errno and leaves nothing.
#include <gtest/gtest.h>

#ifdef VORN_CLI_PATH

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/support/cli_scratch.h"
#include "tests/support/image_files.h"
#include "tests/support/vorn_files.h"

namespace {

using vorn::harness::CliRun;
using vorn::harness::vornFileOf;

// The coded data of a single all-0 row, the same for any width.
const std::string kOneWhiteRow("\x78\x00\x00", 3);

class CliFailures : public vorn::harness::CliScratch {
 protected:
  void TearDown() override {
    if (!mounted_.empty()) ::umount2(mounted_.c_str(), MNT_DETACH);
    CliScratch::TearDown();
  }

  // Mounts a tmpfs of 256 KiB at `name`; false when the machine does not
  // allow it.
  bool mountSmallDisk(const std::string& name) {
    std::filesystem::create_directory(dir_ / name);
    if (::mount("tmpfs", path(name).c_str(), "tmpfs", 0, "size=256k") != 0) {
      return false;
    }
    mounted_ = dir_ / name;
    return true;
  }

  std::filesystem::path mounted_;
};

TEST_F(CliFailures, VerifyTellsAWidthItCannotDecodeFromDamage) {
  write("zero.vorn", vornFileOf(0, 5, kOneWhiteRow));
  write("wide.vorn", vornFileOf(1073741817, 5, kOneWhiteRow));
  // Rows of no pixels decode: there is nothing to be damaged.
  const CliRun zero = run({"info", "--verify", "zero.vorn"});
  EXPECT_EQ(zero.status, 0) << zero.err;
  EXPECT_TRUE(zero.out.ends_with(", ok\n")) << zero.out;
  EXPECT_EQ(zero.err, "");

  const std::string reason =
      "cannot decode an image of 1073741817 x 5 pixels (at most 1073741816 "
      "wide)";
  const CliRun wide = run({"info", "--verify", "wide.vorn"});
  EXPECT_EQ(wide.status, 1);
  EXPECT_TRUE(wide.out.ends_with(", not verified: " + reason + "\n"))
      << wide.out;
  EXPECT_EQ(wide.err, "");
  const CliRun json = run({"info", "--verify", "--json", "wide.vorn"});
  EXPECT_EQ(json.status, 1);
  EXPECT_TRUE(json.out.ends_with(",\"verified\":false,\"verifyError\":\"" +
                                 reason + "\"}\n"))
      << json.out;
  // Without --verify the header is described, and that is fine.
  EXPECT_EQ(run({"info", "wide.vorn"}).status, 0);
}

#if VORN_TEST_PNG
TEST_F(CliFailures, PartialBeforeTheFirstRowKeepsTheFilesColours) {
  // Red for value 0, the darker blue for value 1, and no coded data.
  write("in.vorn", vornFileOf(16, 4, "", 0xFF0000, 0x0000FF));
  const CliRun r = run({"decode", "--partial", "in.vorn", "out.png"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "vorn: in.vorn: load failed with status -7 (coded data ended "
            "early or is damaged) after 0 of 4 rows; kept the decoded rows "
            "and filled the other 4 with white\n");
  const vorn::harness::PngRead png = vorn::harness::readPng(path("out.png"));
  ASSERT_TRUE(png.ok) << png.error;
  const vorn::harness::Colour red{255, 0, 0}, blue{0, 0, 255};
  EXPECT_EQ(png.palette, (std::vector<vorn::harness::Colour>{red, blue}));
  // "White" is the value that is not black: red here.
  EXPECT_EQ(png.picture.pixels,
            std::vector<vorn::harness::Colour>(16 * 4, red));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}
#endif

TEST_F(CliFailures, AFullDiskFailsTheEncodeWithTheStatusAndWhy) {
  if (!mountSmallDisk("small")) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                 << ")";
  }
  // Noise does not compress: its VORN file needs more than 256 KiB.
  std::mt19937 random(1);
  std::string pbm = "P4\n2048 1200\n";
  for (size_t i = 0; i < 2048 / 8 * 1200; ++i) pbm += char(random() & 0xFF);
  write("noise.pbm", pbm);
  const CliRun r =
      run({"encode", "--dpi", "300", "noise.pbm", "small/out.vorn"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "vorn: small/out.vorn: cannot save: status -5 (a write delivered "
            "fewer bytes than asked): " +
                std::string(std::strerror(ENOSPC)) + "\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "small"));
}

}  // namespace

#endif  // VORN_CLI_PATH
