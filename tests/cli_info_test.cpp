// cli_info_test.cpp - `vorn info` and the command dispatch, run as a child
// process on hand-made files: stdout, stderr and the exit status.
#include <gtest/gtest.h>

#ifdef VORN_CLI_PATH

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "format/header.h"
#include "tests/support/cli_runner.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Args = std::vector<std::string>;

using vorn::harness::CliRun;
using vorn::harness::slurp;

// Runs the built vorn in `cwd` with `args`; stdout goes to `stdoutPath`
// when given (e.g. /dev/full), else it is captured.
CliRun runVorn(const Args& args, const fs::path& cwd, const fs::path& scratch,
               const char* stdoutPath = nullptr) {
  vorn::harness::CliOptions options;
  options.cwd = cwd;
  options.scratch = scratch;
  // Left unset for a null pointer, so the default of capturing stdout stays in force.
  if (stdoutPath != nullptr) options.stdoutPath = stdoutPath;
  return vorn::harness::runProgram(VORN_CLI_PATH, args, options);
}

// A header for a bitmap of the given size, orientation and resolutions,
// followed by the coded data of a single all-0 row.
Bytes vornFile(uint32_t width, uint32_t height, int32_t orientation,
               uint32_t xResolution, uint32_t yResolution) {
  // Value-initialised, so the fields not set below are zero and not leftover stack contents.
  BitmapDescriptor bitmap{};
  bitmap.width = int32_t(width);
  bitmap.height = height;
  bitmap.orientation = orientation;
  bitmap.xResolution = xResolution;
  bitmap.yResolution = yResolution;
  const uint8_t block[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF};
  // Sized for the longer of the two headers, because the width decides which one is written. The
  // returned size tells how much is used: 28 bytes for page.vorn and 44 for wide.vorn, which with
  // 3 coded bytes gives files of 31 and 47.
  uint8_t header[vorn::kLongHeaderSize];
  uint32_t size = vorn::writeHeader(header, bitmap, block);
  Bytes file(header, header + size);
  file.insert(file.end(), {0x78, 0x00, 0x00});
  return file;
}

class CliInfo : public testing::Test {
 protected:
  // Creates every input that the tests share. The failure tests rely on the broken ones being
  // present, so that each is refused for its content and not for being absent.
  void SetUp() override {
    std::string pattern =
        (fs::temp_directory_path() / "vorn-cli-XXXXXX").string();
    // mkdtemp replaces the X characters in the string itself, so dir_ can only be taken from it
    // afterwards. On failure the assertion leaves SetUp with dir_ still empty.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // Lies inside dir_, so the single remove_all in TearDown clears it too.
    scratch_ = dir_ / ".scratch";
    fs::create_directory(scratch_);
    write("page.vorn", vornFile(2480, 3508, 1, 300, 300));
    write("wide.vorn", vornFile(70000, 2, 4, 600, 1200));
    // The leading dash makes the name look like an option, so a command line can reach it only
    // behind "--".
    write("-dash.vorn", vornFile(1, 1, 2, 72, 72));
    write("notes.txt", Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
    Bytes cut = vornFile(70000, 2, 4, 600, 1200);
    // 33 bytes are more than the short header's 28 but fewer than the long header's 44, so this
    // file ends inside the long header that its width calls for.
    cut.resize(33);
    write("cut.vorn", cut);
    write("empty.vorn", Bytes{});
    fs::create_directory(dir_ / "dir");
  }
  void TearDown() override {
    // With an error code remove_all does not throw for file system errors, so a cleanup problem
    // cannot turn a passed test into a failed one.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  void write(const std::string& name, const Bytes& bytes) {
    // Binary mode keeps a 0x0A in the image data from being translated on platforms that do so.
    std::ofstream out(dir_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              std::streamsize(bytes.size()));
  }
  CliRun run(const Args& args, const char* stdoutPath = nullptr) {
    return runVorn(args, dir_, scratch_, stdoutPath);
  }

  fs::path dir_, scratch_;
};

const std::string kPageLine =
    "page.vorn: 2480 x 3508, 1 bpp, 300 x 300 dpi, orientation 1, image size "
    "1094496, VORN Proprietary, short header, file size 31, ratio 35080.0:1, "
    "palette #ffffff #000000\n";
// Each row of 70000 pixels takes 8750 bytes, padded to 8752, hence an image size of 17504. The
// ratio is 17500 / 47, without the padding.
const std::string kWideLine =
    "wide.vorn: 70000 x 2, 1 bpp, 600 x 1200 dpi, orientation 4, image size "
    "17504, VORN Proprietary, long header, file size 47, ratio 372.3:1, "
    "palette #ffffff #000000\n";
// The JSON object of each file; one FILE prints its object, several an
// array of them.
const std::string kPageObject =
    "{\"file\":\"page.vorn\",\"width\":2480,\"height\":3508,\"bitsPerPixel\":1,"
    "\"xResolution\":300,\"yResolution\":300,\"orientation\":1,"
    "\"imageSize\":1094496,\"formatName\":\"VORN Proprietary\","
    "\"header\":\"short\",\"fileSize\":31,\"ratio\":35080,"
    "\"palette\":[\"#ffffff\",\"#000000\"]}";
const std::string kWideObject =
    "{\"file\":\"wide.vorn\",\"width\":70000,\"height\":2,\"bitsPerPixel\":1,"
    "\"xResolution\":600,\"yResolution\":1200,\"orientation\":4,"
    "\"imageSize\":17504,\"formatName\":\"VORN Proprietary\","
    "\"header\":\"long\",\"fileSize\":47,\"ratio\":372.3404255319149,"
    "\"palette\":[\"#ffffff\",\"#000000\"]}";
const std::string kWideJson = kWideObject + "\n";

TEST_F(CliInfo, DescribesEachFileOnOneLine) {
  // Output follows the order of the arguments, and --json counts even behind a file name. The file
  // -dash.vorn is written with orientation 2 but has to be described with 4.
  const struct {
    Args args;
    std::string out;
  } cases[] = {
      {{"info", "page.vorn"}, kPageLine},
      {{"info", "wide.vorn", "page.vorn"}, kWideLine + kPageLine},
      {{"info", "--json", "page.vorn", "wide.vorn"},
       "[\n" + kPageObject + ",\n" + kWideObject + "\n]\n"},
      {{"info", "wide.vorn", "--json"}, kWideJson},
      {{"info", "--", "-dash.vorn"},
       "-dash.vorn: 1 x 1, 1 bpp, 72 x 72 dpi, orientation 4, image size 4, "
       "VORN Proprietary, short header, file size 31, ratio 0.032:1, palette "
       "#ffffff #000000\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    CliRun r = run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(CliInfo, ReportsEveryFailedFileAndStillDescribesTheOthers) {
  // Taken from the C library at run time, since the wording differs between systems.
  const std::string noSuchFile = std::strerror(ENOENT);
  // Holds the messages in the order of the arguments; text and JSON runs must both print exactly
  // these on stderr.
  const std::string failures = "vorn: missing.vorn: " + noSuchFile + "\n" +
                               "vorn: notes.txt: not a VORN file\n"
                               "vorn: cut.vorn: not a VORN file\n"
                               "vorn: empty.vorn: not a VORN file\n"
                               "vorn: dir: " +
                               std::strerror(EISDIR) + "\n";
  // A good file stands last, behind all the failing ones, so a run that stopped at the first
  // failure would lose its line.
  const Args files = {"page.vorn",  "missing.vorn", "notes.txt", "cut.vorn",
                      "empty.vorn", "dir",          "wide.vorn"};
  // Takes the command words by value and appends the shared list, so each case gets its own copy.
  auto with = [&](Args head) {
    head.insert(head.end(), files.begin(), files.end());
    return head;
  };
  // In text form a failed file appears on stderr only; in JSON it also keeps its place in the
  // array as an object with an error. Behind "--" the word --help is a file name, so it fails as a
  // missing file and prints no usage.
  const struct {
    Args args;
    std::string out, err;
  } cases[] = {
      {with({"info"}), kPageLine + kWideLine, failures},
      {with({"info", "--json"}),
       "[\n" + kPageObject + ",\n" + "{\"file\":\"missing.vorn\",\"error\":\"" +
           noSuchFile +
           "\"},\n"
           "{\"file\":\"notes.txt\",\"error\":\"not a VORN file\"},\n"
           "{\"file\":\"cut.vorn\",\"error\":\"not a VORN file\"},\n"
           "{\"file\":\"empty.vorn\",\"error\":\"not a VORN file\"},\n"
           "{\"file\":\"dir\",\"error\":\"" +
           std::strerror(EISDIR) + "\"},\n" + kWideObject + "\n]\n",
       failures},
      {{"info", "missing.vorn"},
       "",
       "vorn: missing.vorn: " + noSuchFile + "\n"},
      {{"info", "--", "--help"}, "", "vorn: --help: " + noSuchFile + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    CliRun r = run(c.args);
    // One failed file is enough for status 1, even when others were described.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(CliInfo, EscapesFileNamesInJson) {
  const struct {
    std::string name;
    std::string json;  // the file name as a JSON string
  } cases[] = {
      {"quote\"back\\slash", "\"quote\\\"back\\\\slash\""},
      {"tab\tnew\nline\r", "\"tab\\tnew\\nline\\r\""},
      {"\x01\x1F"
       "ctl",
       "\"\\u0001\\u001fctl\""},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x84",
       "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x84\""},
      // A byte that is no part of valid UTF-8 as a lone surrogate.
      {"bad\xFF"
       "byte\xC3",
       "\"bad\\udcff"
       "byte\\udcc3\""},
      {"over\xC0\xAF"
       "long",
       "\"over\\udcc0\\udcaf"
       "long\""},
      {"surrogate\xED\xA0\x80", "\"surrogate\\udced\\udca0\\udc80\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // The name is used as a real file name, so the file system must accept control characters and
    // bytes that are not UTF-8.
    write(c.name, vornFile(8, 1, 1, 300, 300));
    CliRun r = run({"info", "--json", c.name});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "{\"file\":" + c.json +
                         ",\"width\":8,\"height\":1,\"bitsPerPixel\":1,"
                         "\"xResolution\":300,\"yResolution\":300,"
                         "\"orientation\":1,\"imageSize\":4,"
                         "\"formatName\":\"VORN Proprietary\","
                         "\"header\":\"short\",\"fileSize\":31,"
                         "\"ratio\":0.03225806451612903,"
                         "\"palette\":[\"#ffffff\",\"#000000\"]}\n");
  }
}

TEST_F(CliInfo, UsageErrorsExitWithTwo) {
  // An option does not count as a file, so "info --json" alone still lacks one. page.vorn exists,
  // so the cases that name it can fail only because of the wrong option or command.
  const struct {
    Args args;
    std::string firstLine;  // of stderr
    std::string usage;      // a usage line that stderr must hold
  } cases[] = {
      {{}, "vorn: no command given", "usage: vorn COMMAND [ARGS...]"},
      {{"info"},
       "vorn: info: no file given",
       "usage: vorn info [--json] [--verify] FILE..."},
      {{"info", "--bogus", "page.vorn"},
       "vorn: info: unknown option '--bogus'",
       "usage: vorn info [--json] [--verify] FILE..."},
      {{"info", "--json"},
       "vorn: info: no file given",
       "usage: vorn info [--json] [--verify] FILE..."},
      {{"bogus", "page.vorn"},
       "vorn: unknown command 'bogus'",
       "usage: vorn COMMAND [ARGS...]"},
      {{"--bogus"},
       "vorn: unknown option '--bogus'",
       "usage: vorn COMMAND [ARGS...]"},
      {{"help", "bogus"},
       "vorn: unknown command 'bogus'",
       "usage: vorn COMMAND [ARGS...]"},
      {{"help", "info", "more"},
       "vorn: help takes one command name",
       "usage: vorn COMMAND [ARGS...]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    CliRun r = run(c.args);
    // Status 2 keeps a wrong command line apart from a file that could not be described, which
    // gives 1.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.firstLine);
    // The newlines on both sides make the usage text match as a whole line and not as part of a
    // longer one.
    EXPECT_NE(r.err.find("\n" + c.usage + "\n"), std::string::npos) << r.err;
  }
}

TEST_F(CliInfo, HelpAndVersionGoToStdout) {
  const std::string infoUsage =
      "usage: vorn info [--json] [--verify] FILE...\n";
  // Asking for help wins over a file name: "info -h page.vorn" prints the usage and succeeds. The
  // text "\n  info " matches only an indented entry at the start of a line, so the general help
  // has to list the command.
  const struct {
    Args args;
    std::string prefix;    // stdout starts with it
    std::string contains;  // and holds it
  } cases[] = {
      {{"--help"}, "usage: vorn COMMAND [ARGS...]\n", "\n  info "},
      {{"-h"}, "usage: vorn COMMAND [ARGS...]\n", "\n  info "},
      {{"help"}, "usage: vorn COMMAND [ARGS...]\n", "\n  info "},
      {{"help", "info"}, infoUsage, "--json"},
      {{"info", "--help"}, infoUsage, "--json"},
      {{"info", "-h", "page.vorn"}, infoUsage, "--json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    CliRun r = run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, c.prefix.size()), c.prefix);
    EXPECT_NE(r.out.find(c.contains), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
  }
  CliRun version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  // regex_match must cover the whole output, so anything before or after the three numbers and the
  // final newline fails.
  EXPECT_TRUE(std::regex_match(version.out,
                               std::regex("vorn [0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << version.out;
  EXPECT_EQ(version.err, "");
}

TEST_F(CliInfo, AFailedWriteOfTheOutputFailsTheRun) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // Writes to /dev/full fail as if the disk had no space. A short line may sit in a buffer until
  // it is flushed, so the run can report this only if it checks the flush before choosing its exit
  // status.
  CliRun r = run({"info", "page.vorn"}, "/dev/full");
  EXPECT_EQ(r.status, 1);
  // Only the start is compared, which leaves the system's reason at the end of the message open.
  EXPECT_EQ(r.err.rfind("vorn: cannot write output: ", 0), 0u) << r.err;
}

TEST_F(CliInfo, DescribesTheBundledSamples) {
  const fs::path samples = fs::path(VORN_SOURCE_DIR) / "samples";
  // Runs inside the source tree so that the output shows bare file names, while the scratch
  // directory stays in the temporary one.
  CliRun r = runVorn({"info", "short-header.vorn", "long-header.vorn"}, samples,
                     scratch_);
  EXPECT_EQ(r.status, 0);
  // The second sample has one row of 65536 / 8 = 8192 bytes, already a multiple of 4, so image
  // size and ratio use the same number: 8192 / 47 is 174.3.
  EXPECT_EQ(r.out,
            "short-header.vorn: 8 x 1, 1 bpp, 300 x 300 dpi, orientation 1, "
            "image size 4, VORN Proprietary, short header, file size 31, "
            "ratio 0.032:1, palette #ffffff #000000\n"
            "long-header.vorn: 65536 x 1, 1 bpp, 200 x 200 dpi, orientation "
            "4, image size 8192, VORN Proprietary, long header, file size 47, "
            "ratio 174.3:1, palette #ffffff #000000\n");
  EXPECT_EQ(r.err, "");
}

}  // namespace

#endif  // VORN_CLI_PATH
