// cli_limits_runs_test.cpp - `vorn runs` and `vorn decode` of files whose
// width they cannot decode (0, or wider than the codec codes) name that
// reason before decoding, and the widest width gets its rows printed.
#include <gtest/gtest.h>

#ifdef VORN_CLI_PATH

#include <cstdint>
#include <string>
#include <vector>

#include "bilevel/row_width.h"
#include "filter/vornflt.h"
#include "format/header.h"
#include "tests/support/cli_scratch.h"
#include "tests/support/vorn_files.h"

namespace vorn::harness {
namespace {

// A file of `height` rows of `width` pixels: a header and the coded data of
// one all-0 row, which is the same for any width.
std::string vornFile(uint32_t width, uint32_t height) {
  return vorn::harness::vornFileOf(width, height,
                                   std::string("\x78\x00\x00", 3));
}

class CliLimitsRuns : public CliScratch {};

TEST_F(CliLimitsRuns, AWidthThatCannotBeDecodedIsNamedBeforeDecoding) {
  const std::string widest = std::to_string(kMaxRowWidth);
  const struct {
    uint32_t width;
    std::string reason;  // what `vorn runs` and `vorn decode` say after
                         // "vorn: in.vorn: "
  } cases[] = {
      {0, "cannot decode an image of 0 x 5 pixels"},
      {uint32_t(kMaxRowWidth) + 1,
       "cannot decode an image of 1073741817 x 5 pixels (at most " + widest +
           " wide)"},
      {0x7FFFFFFF, "cannot decode an image of 2147483647 x 5 pixels (at most " +
                       widest + " wide)"},
      {0x80000000u,
       "cannot decode an image of 2147483648 x 5 pixels (at most " + widest +
           " wide)"},
      {0xFFFFFFFFu,
       "cannot decode an image of 4294967295 x 5 pixels (at most " + widest +
           " wide)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    write("in.vorn", vornFile(c.width, 5));
    const CliRun runs = run({"runs", "in.vorn"});
    EXPECT_EQ(runs.status, 1);
    EXPECT_EQ(runs.out, "");
    EXPECT_EQ(runs.err, "vorn: in.vorn: " + c.reason + "\n");
    const CliRun decode = run({"decode", "in.vorn", "out.pbm"});
    EXPECT_EQ(decode.status, 1);
    EXPECT_EQ(decode.err, "vorn: in.vorn: " + c.reason + "\n");
    EXPECT_FALSE(exists("out.pbm"));
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
}

TEST_F(CliLimitsRuns, TheWidestRowIsPrinted) {
  write("in.vorn", vornFile(uint32_t(kMaxRowWidth), 1));
  const CliRun r = run({"runs", "in.vorn"});
  if (sizeof(void*) == 4 && r.status == 1) {
    // A 32-bit vorn has no room for the 4 GiB of a row of runs, nor for
    // the decoder's transition lists.
    EXPECT_EQ(r.err,
              "vorn: in.vorn: load failed with status -1 (memory exhausted) "
              "after 0 of 1 rows\n");
    GTEST_SKIP() << "a 32-bit vorn cannot load the widest row: " << r.err;
  }
  ASSERT_EQ(r.status, 0) << r.err;
  // One white run of the whole width.
  EXPECT_EQ(r.out, "1 " + std::to_string(kMaxRowWidth) + "\n");
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace vorn::harness

#endif  // VORN_CLI_PATH
