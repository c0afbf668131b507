// cli_codec_test.cpp - `vorn encode`, `vorn decode` and `vorn runs`, run as
// child processes on small generated images: what they write, what they
// print, their exit statuses, and that a failure leaves no output behind.
#include <gtest/gtest.h>

#ifdef VORN_CLI_PATH

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "format/header.h"
#include "tests/support/cli_runner.h"
#include "tests/support/encode_notes.h"

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

using vorn::harness::CliRun;
using vorn::harness::slurp;

// A bilevel image as packed rows, bits after the last pixel 0.
struct Image {
  // Both dimensions must be nonzero for a picture vorn accepts. blank() and fromRows() set them,
  // and `rows` has to hold exactly rowBytes() * height bytes for the index arithmetic below to
  // stay inside it.
  uint32_t width = 0, height = 0;
  // Top row first with no gap between rows; the highest bit of a byte is its leftmost pixel and 1
  // means black, which is the layout of binary PBM data.
  std::string rows;

  // Rounds up to whole bytes, so 8 pixels take 1 byte and 9 take 2. Widening before adding 7 keeps
  // the sum from wrapping in 32 bits.
  size_t rowBytes() const { return (size_t(width) + 7) / 8; }
  bool pixel(uint32_t x, uint32_t y) const {
    // Pixel 10 of a row, for example, is in byte 1 and is reached by a shift of 7 - 2 = 5. There
    // is no bounds check, so x and y must lie inside the image.
    return (uint8_t(rows[y * rowBytes() + x / 8]) >> (7 - x % 8)) & 1;
  }
  void set(uint32_t x, uint32_t y) {
    // Only turns a pixel black. ORing the bit in makes a repeated call harmless, and since x is
    // below the width the padding bits stay 0.
    rows[y * rowBytes() + x / 8] |= char(0x80 >> (x % 8));
  }
};

// An all-white image, the starting point for the builders that blacken pixels with set().
Image blank(uint32_t width, uint32_t height) {
  Image image{width, height, {}};
  image.rows.assign(image.rowBytes() * height, '\0');
  return image;
}

// The height follows from the number of bytes: width 8 with three bytes gives 3 rows, width 9 with
// two bytes gives 1. The caller must pass whole rows, a nonzero width and zero padding bits,
// because results are compared byte for byte.
Image fromRows(uint32_t width, std::initializer_list<uint8_t> rows) {
  Image image{width, 0, {}};
  for (uint8_t b : rows) image.rows += char(b);
  image.height = uint32_t(image.rows.size() / image.rowBytes());
  return image;
}

// Each pixel black with probability `density`.
Image randomImage(uint32_t width, uint32_t height, double density,
                  uint32_t seed) {
  // The fixed seed repeats the same picture on every run with a given standard library. The
  // distribution's algorithm is left to the library, so no test should rely on which particular
  // pixels come out black.
  Image image = blank(width, height);
  std::mt19937 random(seed);
  std::bernoulli_distribution black(density);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      if (black(random)) image.set(x, y);
    }
  }
  return image;
}

// Black from `from` to `to` - 1 on every row.
Image band(uint32_t width, uint32_t height, uint32_t from, uint32_t to) {
  // `to` may equal the width, as in band(64, 5, 0, 64), which is wholly black, but must not exceed
  // it.
  Image image = blank(width, height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = from; x < to; ++x) image.set(x, y);
  }
  return image;
}

// What vorn decode writes: the binary PBM with the shortest header.
std::string p4(const Image& image) {
  // The packed rows can be appended unchanged because PBM pads each row to a byte as Image does.
  return "P4\n" + std::to_string(image.width) + " " +
         std::to_string(image.height) + "\n" + image.rows;
}

// The same image with a comment line, a tab and a carriage return where p4() has plain whitespace.
// One whitespace byte ends the header, so nothing may follow the carriage return before the pixel
// data.
std::string p4WithComment(const Image& image) {
  return "P4\n# a comment\n" + std::to_string(image.width) + "\t" +
         std::to_string(image.height) + "\r" + image.rows;
}

// Plain PBM, `perLine` pixels to a line, `separator` between pixels.
std::string p1(const Image& image, uint32_t perLine, const char* separator) {
  std::string out = "P1 # plain\n" + std::to_string(image.width) + " " +
                    std::to_string(image.height) + "\n";
  // Carried over from row to row, so line breaks need not fall at row ends. With 13 x 9 pixels and
  // 70 to a line, the first break comes after pixel 5 of the sixth row, which a reader has to
  // accept as mere whitespace.
  uint32_t onLine = 0;
  for (uint32_t y = 0; y < image.height; ++y) {
    for (uint32_t x = 0; x < image.width; ++x) {
      out += image.pixel(x, y) ? '1' : '0';
      // The newline takes the separator's place, so the digits stay apart there even when
      // `separator` is empty.
      if (++onLine == perLine) {
        out += '\n';
        onLine = 0;
      } else {
        out += separator;
      }
    }
  }
  return out;
}

// The image with black and white exchanged.
std::string invertedP4(const Image& image) {
  // Flips pixel by pixel instead of complementing whole bytes, so that the padding after the last
  // pixel stays 0 and the result is still a valid comparison value for any width.
  Image inverted = image;
  for (uint32_t y = 0; y < image.height; ++y) {
    for (uint32_t x = 0; x < image.width; ++x) {
      const size_t i = y * image.rowBytes() + x / 8;
      inverted.rows[i] ^= char(0x80 >> (x % 8));
    }
  }
  return p4(inverted);
}

// Counts newline characters, so a last line without one is not counted. The tests use it both for
// the number of messages and for the number of rows `vorn runs` printed.
size_t lineCount(const std::string& text) {
  return size_t(std::count(text.begin(), text.end(), '\n'));
}

// A usage error: the arguments and the first line of the message.
struct UsageCase {
  // The first argument must be the subcommand, since expectUsageErrors() builds the expected usage
  // line from it.
  Args args;
  std::string firstLine;
};

// A run whose standard output, or the file it names, must hold `expected`.
struct StreamCase {
  Args args;
  // A name in the test's directory; empty leaves standard input at /dev/null.
  std::string stdinName;
  std::string outputFile;  // empty: standard output
  std::string expected;
};

// A run whose output cannot be written: the message (a regular
// expression) and where standard output goes.
struct OutputFailure {
  Args args;
  // Has to match all of standard error including the final newline. Literal text from strerror()
  // therefore goes through quoted() first.
  std::string err;
  // Null captures standard output. A case whose path does not exist on this machine is skipped.
  const char* stdoutPath = nullptr;
};

// The tests' base: a scratch directory for the files and one for
// $TMPDIR, where vorn puts what goes to standard output until it is done.
class CliCodecTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (fs::temp_directory_path() / "vorn-codec-XXXXXX").string();
    // mkdtemp() overwrites the X's in `pattern` with the name it created, so dir_ can be set only
    // after this call. Each test gets a directory of its own, and tests can run side by side.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    scratch_ = dir_ / ".scratch";
    // Kept apart from scratch_ because leftovers() reports everything found directly in here,
    // whatever its name.
    tmp_ = dir_ / ".tmp";
    fs::create_directory(scratch_);
    fs::create_directory(tmp_);
  }
  void TearDown() override {
    std::error_code ignored;
    // Some tests take permissions away, from the "ro" directory and from in.pbm. Without owner
    // write permission on a directory its entries could not be deleted, so the rights are given
    // back before remove_all().
    for (const auto& e : fs::recursive_directory_iterator(dir_, ignored)) {
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add,
                      ignored);
    }
    fs::remove_all(dir_, ignored);
  }

  // Binary mode and an explicit length keep NUL bytes and line ends as given. An existing file is
  // replaced whole.
  void write(const std::string& name, const std::string& bytes) {
    std::ofstream out(dir_ / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
  }
  // Tests that expect no output file compare this with an empty string, so a file that is missing
  // must read as empty.
  std::string read(const std::string& name) { return slurp(dir_ / name); }
  bool exists(const std::string& name) { return fs::exists(dir_ / name); }

  // Runs vorn in the scratch directory with `args`; standard input from
  // the file `stdinName` there when given (else /dev/null), standard
  // output to `stdoutPath` when given (else captured).
  CliRun run(const Args& args, const std::string& stdinName = "",
             const char* stdoutPath = nullptr) {
    vorn::harness::CliOptions options;
    // Running in dir_ lets the tests pass bare names, which vorn then repeats in its messages; the
    // expected texts need not contain the random directory name.
    options.cwd = dir_;
    options.scratch = scratch_;
    if (!stdinName.empty()) options.stdinPath = (dir_ / stdinName).string();
    // Used as given, unlike stdinName, so that it can name a device such as /dev/full.
    if (stdoutPath != nullptr) options.stdoutPath = stdoutPath;
    options.tmpdir = tmp_.string();
    return vorn::harness::runProgram(VORN_CLI_PATH, args, options);
  }

  // Temporary files left anywhere in the test's directories.
  std::vector<std::string> leftovers() {
    std::vector<std::string> found;
    std::error_code ignored;
    for (const auto& e : fs::recursive_directory_iterator(dir_, ignored)) {
      // Two signs of a leftover: ".tmp-" in the name, wherever the file is, or a place directly
      // inside tmp_. The directory ".tmp" itself shows neither, so an undisturbed test directory
      // gives an empty list.
      const std::string name = e.path().filename().string();
      if (name.find(".tmp-") != std::string::npos ||
          e.path().parent_path() == tmp_) {
        found.push_back(e.path().string());
      }
    }
    return found;
  }

  // Encodes `pbm` into `out` (through "in.pbm"); expects success.
  void encode(const std::string& pbm, const std::string& out,
              const Args& options = {}) {
    // Every call overwrites in.pbm, so a test that keeps its own input there must write it again
    // afterwards. The options go ahead of the two file names.
    write("in.pbm", pbm);
    Args args = {"encode"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"in.pbm", out});
    const CliRun r = run(args);
    // A fatal assertion leaves only this helper, not the test that called it. After a failed
    // encode the test goes on, and its later checks may fail as a consequence.
    ASSERT_EQ(r.status, 0) << r.err;
    // Standard error need not be empty: what withoutResolutionNotes() strips is allowed, and
    // anything that remains is a failure.
    ASSERT_EQ(vorn::harness::withoutResolutionNotes(r.err), "");
  }

  void expectUsageErrors(const std::vector<UsageCase>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::PrintToString(c.args));
      const CliRun r = run(c.args);
      // Status 2 is for a wrong command line; failures while reading, decoding or writing give 1.
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.firstLine);
      // The leading newline demands that the usage text start a line of its own after the message,
      // and args[0] that it be the one for the subcommand run.
      EXPECT_NE(r.err.find("\nusage: vorn " + c.args[0] + " "),
                std::string::npos)
          << r.err;
    }
  }

  void expectStreams(const std::vector<StreamCase>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::PrintToString(c.args));
      const CliRun r = run(c.args, c.stdinName);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(vorn::harness::withoutResolutionNotes(r.err), "");
      const std::string got = c.outputFile.empty() ? r.out : read(c.outputFile);
      // Compared inside EXPECT_TRUE so that a mismatch reports the two sizes instead of dumping
      // binary data into the log.
      EXPECT_TRUE(got == c.expected)
          << got.size() << " bytes, expected " << c.expected.size();
    }
    // Checked once after all the runs, which is enough because a leftover from any of them would
    // still be there.
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }

  // Exit status 1, a one-line message, nothing left behind.
  void expectOutputFailures(const std::vector<OutputFailure>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::PrintToString(c.args));
      // /dev/full does not exist on every system. Without the device the failure cannot be
      // provoked, so the case is passed over instead of failing.
      if (c.stdoutPath != nullptr && !fs::exists(c.stdoutPath)) continue;
      const CliRun r = run(c.args, "", c.stdoutPath);
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(std::regex_match(r.err, std::regex(c.err))) << r.err;
      EXPECT_EQ(lineCount(r.err), 1u);
      // Checked after each case, so that the trace names the run that left something behind.
      EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
  }

  // The other two directories lie inside dir_, so removing dir_ clears them as well.
  fs::path dir_, scratch_, tmp_;
};

// Empty subclasses give the tests separate suite names, which can be filtered on, while sharing
// one fixture.
class CliEncode : public CliCodecTest {};
class CliDecode : public CliCodecTest {};
class CliRuns : public CliCodecTest {};

// The part of the message that `decode` and `runs` have in common; the tests append " after N of M
// rows".
const std::string kDamaged =
    "load failed with status -7 (coded data ended early or is damaged)";

// ------------------------------------------------------------- encode

TEST_F(CliEncode, RoundTripsEveryPbmFormBackToTheSamePixels) {
  // Widths such as 1, 3, 13 and 1001 leave padding bits in the last byte of a row, and 70001 is
  // beyond what 16 bits can hold.
  const struct {
    const char* name;
    Image image;
  } images[] = {
      {"1 x 1 black", fromRows(1, {0x80})},
      {"3 x 2", fromRows(3, {0xA0, 0x40})},
      {"8 x 3", fromRows(8, {0x0F, 0xF0, 0x00})},
      {"13 x 9 half black", randomImage(13, 9, 0.5, 1)},
      {"100 x 40 sparse", randomImage(100, 40, 0.03, 2)},
      {"64 x 5 black", band(64, 5, 0, 64)},
      {"1001 x 2 every pixel a change", randomImage(1001, 2, 0.5, 3)},
      {"70001 x 3 wide", band(70001, 3, 10, 69990)},
      {"70001 x 2 wide, random", randomImage(70001, 2, 0.01, 4)},
  };
  for (const auto& c : images) {
    SCOPED_TRACE(c.name);
    const std::string expected = p4(c.image);
    // Four spellings of one picture. All must decode to the bytes of p4(), whatever whitespace or
    // comments the input had. The last form breaks its lines exactly at the row ends.
    const std::string forms[] = {p4(c.image), p4WithComment(c.image),
                                 p1(c.image, 70, ""),
                                 p1(c.image, c.image.width, " ")};
    for (const std::string& form : forms) {
      SCOPED_TRACE(form.substr(0, 2));
      encode(form, "out.vorn");
      const CliRun info = run({"info", "out.vorn"});
      EXPECT_EQ(info.status, 0);
      // The colon before the width and the comma after the height anchor the numbers: without them
      // "1 x 1" would also be found in "11 x 13".
      EXPECT_NE(info.out.find(": " + std::to_string(c.image.width) + " x " +
                              std::to_string(c.image.height) + ", 1 bpp"),
                std::string::npos)
          << info.out;
      const CliRun decode = run({"decode", "out.vorn", "back.pbm"});
      EXPECT_EQ(decode.status, 0) << decode.err;
      // Nothing is filtered out here, unlike after an encode: a successful decode must be silent.
      EXPECT_EQ(decode.err, "");
      EXPECT_TRUE(read("back.pbm") == expected);
    }
  }
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(CliEncode, StoresTheResolutionsAndOrientationGiven) {
  const Image small = fromRows(8, {0x0F, 0xF0, 0x00});
  const Image wide = randomImage(70000, 2, 0.01, 5);  // the long header
  // Without options the file says 300 dpi both ways and orientation 1. A single --dpi value
  // applies to both axes, and a pair is horizontal then vertical. The commas around each expected
  // text stop 300 from matching inside a longer number.
  const struct {
    const Image* image;
    Args options;
    std::string info;  // in the `vorn info` line
  } cases[] = {
      {&small, {}, ", 300 x 300 dpi, orientation 1,"},
      {&small, {"--dpi", "600"}, ", 600 x 600 dpi, orientation 1,"},
      {&small, {"--dpi", "200,100"}, ", 200 x 100 dpi, orientation 1,"},
      {&small, {"--dpi=72,144"}, ", 72 x 144 dpi, orientation 1,"},
      {&small, {"--dpi", "65535,1"}, ", 65535 x 1 dpi, orientation 1,"},
      {&small, {"--orientation", "4"}, ", 300 x 300 dpi, orientation 4,"},
      {&small,
       {"--orientation=1", "--dpi", "1200"},
       ", 1200 x 1200 dpi, orientation 1,"},
      {&wide, {}, ", 300 x 300 dpi, orientation 1,"},
      {&wide,
       {"--dpi", "96,192", "--orientation", "4"},
       ", 96 x 192 dpi, orientation 4,"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    encode(p4(*c.image), "out.vorn", c.options);
    const CliRun info = run({"info", "out.vorn"});
    EXPECT_EQ(info.status, 0);
    EXPECT_NE(info.out.find(c.info), std::string::npos) << info.out;
    // The rows come back in the order stored, whatever the orientation.
    const CliRun decode =
        run({"decode", "--stored-order", "out.vorn", "back.pbm"});
    EXPECT_EQ(decode.status, 0) << decode.err;
    EXPECT_TRUE(read("back.pbm") == p4(*c.image));
  }
}

TEST_F(CliEncode, ReadsStandardInputAndWritesStandardOutput) {
  const Image image = randomImage(300, 20, 0.2, 6);
  write("p4.pbm", p4(image));
  write("p1.pbm", p1(image, 60, " "));
  // The file-to-file run supplies the reference; every other combination of files, standard
  // streams and PBM forms must produce the same bytes.
  ASSERT_EQ(run({"encode", "p4.pbm", "ref.vorn"}).status, 0);
  const std::string reference = read("ref.vorn");
  // 28 bytes are just the header of a small image, so this makes sure that the reference holds
  // coded data too.
  ASSERT_GT(reference.size(), 28u);
  // The last case spells out --dpi 300 and must still equal the reference, because that is the
  // default.
  expectStreams({
      {{"encode", "-", "a.vorn"}, "p4.pbm", "a.vorn", reference},
      {{"encode", "-", "b.vorn"}, "p1.pbm", "b.vorn", reference},
      {{"encode", "p4.pbm", "-"}, "", "", reference},
      {{"encode", "--dpi", "300", "-", "-"}, "p1.pbm", "", reference},
  });
}

// What stands under the input's name.
enum class Input { kFile, kMissing, kDirectory, kUnreadable };

TEST_F(CliEncode, BadInputFailsWithOneLineAndLeavesTheOutputAlone) {
  // One byte per row, so dropping the last byte of the file below leaves 2 complete rows of 3.
  const Image row = randomImage(8, 3, 0.5, 7);
  const std::string rows = p4(row);
  // A row of 70001 pixels takes 8751 bytes. Cutting three rows and 5 bytes off the five leaves one
  // complete row and part of a second, hence "1 of 5 rows".
  const std::string wide = p4(randomImage(70001, 5, 0.01, 8));
  const bool root = ::geteuid() == 0;
  // The numeric cases step just past each limit. In 1000000000 x 2000 both sides are within their
  // own ranges, and only the product, 2000000000000, exceeds the 1099511627776 pixels allowed.
  const struct {
    std::string content;  // of in.pbm
    std::string reason;   // after "vorn: in.pbm: "
    Input kind = Input::kFile;
  } cases[] = {
      {"hello\n", "not an image vorn reads (PBM, PGM, PPM, PNG, TIFF)"},
      {"P5\n8 1\n255\n\x01",
       "not a bilevel image (PGM, greyscale); --threshold N makes pixels of "
       "luminance N or less black"},
      {"", "not a PBM file: it is empty"},
      {"P4\n8", "truncated PBM: the header ends after the width"},
      {"P4\n0 3\n",
       "bad PBM header: width 0 is out of range (1 to "
       "1073741816)"},
      {"P1\n8 0\n",
       "bad PBM header: height 0 is out of range (1 to "
       "4294967295)"},
      {"P4\n1073741817 1\n",
       "bad PBM header: width 1073741817 is out of "
       "range (1 to 1073741816)"},
      {"P4\n8 99999999999\n",
       "bad PBM header: height 99999999999 is out of "
       "range (1 to 4294967295)"},
      {"P4\n1000000000 2000\n",
       "bad PBM header: 1000000000 x 2000 pixels is "
       "more than the limit of 1099511627776"},
      // These fail halfway, inside the save, through the get-row callback.
      {rows.substr(0, rows.size() - 1),
       "truncated PBM: the data ends after 2 of 3 rows"},
      {wide.substr(0, wide.size() - 8751 * 3 - 5),
       "truncated PBM: the data ends after 1 of 5 rows"},
      {"P1\n8 3\n01010101\n1111",
       "truncated PBM: the data ends after 1 of 3 "
       "rows"},
      {"P1\n4 3\n0101\n1111\n01x1",
       "bad character 'x' in the plain PBM data "
       "after 2 of 3 rows"},
      {"", std::strerror(ENOENT), Input::kMissing},
      {"", std::strerror(EISDIR), Input::kDirectory},
      {rows, std::strerror(EACCES), Input::kUnreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    if (c.kind == Input::kUnreadable && root) continue;  // root reads it anyway
    std::error_code ignored;
    // The previous case may have left a file or a directory under this name; remove_all() clears
    // either, so each case starts from nothing.
    fs::remove_all(dir_ / "in.pbm", ignored);
    if (c.kind == Input::kFile || c.kind == Input::kUnreadable)
      write("in.pbm", c.content);
    if (c.kind == Input::kDirectory) fs::create_directory(dir_ / "in.pbm");
    if (c.kind == Input::kUnreadable)
      fs::permissions(dir_ / "in.pbm", fs::perms::none);
    // Run both ways because a failure has two duties: not to create OUT when it was absent, and
    // not to touch its contents when it was there.
    for (const bool existing : {false, true}) {
      SCOPED_TRACE(existing ? "OUT exists" : "no OUT");
      fs::remove(dir_ / "out.vorn", ignored);
      if (existing) write("out.vorn", "precious");
      const CliRun r = run({"encode", "in.pbm", "out.vorn"});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "vorn: in.pbm: " + c.reason + "\n");
      EXPECT_EQ(exists("out.vorn"), existing);
      EXPECT_EQ(read("out.vorn"), existing ? "precious" : "");
      EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
  }
  // Standard input is named as such.
  write("bad.pbm", "P4\n8 2\n\x01");
  const CliRun r = run({"encode", "-", "-"}, "bad.pbm");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "vorn: standard input: truncated PBM: the data ends after 1 of 2 "
            "rows\n");
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// Puts a backslash before every character special to a regular expression, so that system messages
// match literally: in the replacement `$&` stands for the character found, and "." becomes "\.".
std::string quoted(const std::string& text) {
  return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"),
                            R"(\$&)");
}

TEST_F(CliEncode, AnUnwritableOutputFailsAndLeavesNothing) {
  write("in.pbm", p4(randomImage(20, 4, 0.3, 9)));
  // Used as if it were a directory in "notes.txt/out.vorn", which gives ENOTDIR, where the absent
  // "nodir" gives ENOENT.
  write("notes.txt", "a file, not a directory");
  fs::create_directory(dir_ / "adir");
  // On Linux /dev/full can be opened, but writes to it fail with ENOSPC, so that case gets past
  // opening the output and fails on writing.
  std::vector<OutputFailure> cases = {
      {{"encode", "in.pbm", "nodir/out.vorn"},
       "vorn: nodir/out\\.vorn: cannot create a temporary file beside it: " +
           quoted(std::strerror(ENOENT)) + "\n"},
      {{"encode", "in.pbm", "notes.txt/out.vorn"},
       "vorn: notes\\.txt/out\\.vorn: cannot create a temporary file beside "
       "it: " +
           quoted(std::strerror(ENOTDIR)) + "\n"},
      {{"encode", "in.pbm", "adir"},
       "vorn: adir: " + quoted(std::strerror(EISDIR)) + "\n"},
      {{"encode", "in.pbm", "-"},
       "vorn: standard output: cannot write: " + quoted(std::strerror(ENOSPC)) +
           "\n",
       "/dev/full"},
  };
  // Root may write regardless of the permission bits, so for root this case would succeed and is
  // left out.
  if (::geteuid() != 0) {
    fs::create_directory(dir_ / "ro");
    // Read and search permission without write: the path can be looked up but no file can be
    // created in it. TearDown() restores the right.
    fs::permissions(dir_ / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    cases.push_back({{"encode", "in.pbm", "ro/out.vorn"},
                     "vorn: ro/out\\.vorn: cannot create a temporary file "
                     "beside it: " +
                         quoted(std::strerror(EACCES)) + "\n"});
  }
  expectOutputFailures(cases);
  // The refused directory must not have received a file under some other name either.
  EXPECT_TRUE(fs::is_empty(dir_ / "adir"));
}

TEST_F(CliEncode, UsageErrorsExitWithTwo) {
  // A valid input, so that the errors below can come from the arguments alone.
  write("in.pbm", p4(fromRows(8, {0x01})));
  expectUsageErrors({
      {{"encode"}, "vorn: encode: needs IN and OUT"},
      {{"encode", "in.pbm"}, "vorn: encode: needs IN and OUT"},
      {{"encode", "in.pbm", "a", "b"}, "vorn: encode: too many arguments"},
      {{"encode", "--bogus", "in.pbm", "a"},
       "vorn: encode: unknown option '--bogus'"},
      {{"encode", "in.pbm", "a", "--dpi"}, "vorn: encode: --dpi needs a value"},
      {{"encode", "--orientation"},
       "vorn: encode: --orientation needs a value"},
      {{"encode", "--orientation", "2", "in.pbm", "a"},
       "vorn: encode: bad --orientation '2': 1 or 4"},
      {{"encode", "--orientation=x", "in.pbm", "a"},
       "vorn: encode: bad --orientation 'x': 1 or 4"},
  });
  std::vector<UsageCase> dpi;
  // 0 and 65536 lie just outside the range; the others are not numbers, lack half of a pair, have
  // one value too many or carry trailing text.
  for (const char* value :
       {"0", "65536", "abc", "300,", ",300", "1,2,3", "-5", "300x", ""}) {
    dpi.push_back({{"encode", "--dpi", value, "in.pbm", "a"},
                   std::string("vorn: encode: bad --dpi '") + value +
                       "': X, X,Y or XxY, each 1 to 65535"});
  }
  expectUsageErrors(dpi);
  // "a" is the output name in the cases above, so none of the rejected command lines may have
  // created it.
  EXPECT_FALSE(exists("a"));
}

// ------------------------------------------------------------- decode

TEST_F(CliDecode, ReadsStandardInputAndWritesStandardOutput) {
  const Image image = randomImage(300, 20, 0.2, 10);
  encode(p4(image), "ref.vorn");
  const CliRun runs = run({"runs", "ref.vorn"});
  ASSERT_EQ(runs.status, 0);
  // One line per row. This keeps an empty or short listing from serving as the reference for `runs
  // -` below.
  ASSERT_EQ(lineCount(runs.out), 20u);
  expectStreams({
      {{"decode", "-", "a.pbm"}, "ref.vorn", "a.pbm", p4(image)},
      {{"decode", "ref.vorn", "-"}, "", "", p4(image)},
      {{"decode", "-", "-"}, "ref.vorn", "", p4(image)},
      {{"runs", "-"}, "ref.vorn", "", runs.out},
  });
}

TEST_F(CliDecode, ACutFileReportsStatusAndRowsAndLeavesNoOutput) {
  // 16 pixels make exactly 2 bytes per row, which the `rows * 2` further down depends on.
  const Image image = randomImage(16, 40, 0.3, 11);
  encode(p4(image), "full.vorn");
  const std::string full = read("full.vorn");
  // A cut inside the header (20 bytes) is not a VORN file at all:
  // RefusesWhatItCannotDecode.
  const size_t cuts[] = {full.size() - 1, full.size() / 2, 31, 30, 28};
  for (const size_t cut : cuts) {
    SCOPED_TRACE("cut to " + std::to_string(cut) + " of " +
                 std::to_string(full.size()) + " bytes");
    write("cut.vorn", full.substr(0, cut));
    // `vorn runs` shows which rows decode.
    const CliRun runs = run({"runs", "cut.vorn"});
    ASSERT_EQ(runs.status, 1);
    // How many rows survive a cut depends on the coded data, so the number is taken from `vorn
    // runs` and `decode` is then required to report the same one.
    const size_t rows = lineCount(runs.out);
    EXPECT_LT(rows, 40u);
    EXPECT_TRUE(cut > 30 || rows == 0) << rows;  // no coded data to start on
    // No newline yet: plain decode ends the line here, while --partial continues it.
    const std::string message = "vorn: cut.vorn: " + kDamaged + " after " +
                                std::to_string(rows) + " of 40 rows";

    for (const bool existing : {false, true}) {
      SCOPED_TRACE(existing ? "OUT exists" : "no OUT");
      std::error_code ignored;
      fs::remove(dir_ / "out.pbm", ignored);
      if (existing) write("out.pbm", "precious");
      const CliRun r = run({"decode", "cut.vorn", "out.pbm"});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, message + "\n");
      EXPECT_EQ(exists("out.pbm"), existing);
      EXPECT_EQ(read("out.pbm"), existing ? "precious" : "");
      EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }

    // --partial keeps the rows decoded and pads with white.
    const CliRun r = run({"decode", "--partial", "cut.vorn", "out.pbm"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, message + "; kept the decoded rows and filled the other " +
                         std::to_string(40 - rows) + " with white\n");
    Image kept = blank(16, 40);
    // With 10 rows decoded, the first 20 of the 80 bytes come from the original and the other 60
    // stay 0, which is white.
    kept.rows.replace(0, rows * 2, image.rows.substr(0, rows * 2));
    EXPECT_TRUE(read("out.pbm") == p4(kept));
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
}

TEST_F(CliDecode, RefusesWhatItCannotDecode) {
  write("notes.txt", "hello\n");
  fs::create_directory(dir_ / "adir");
  // A header for a bitmap 0 pixels wide, then one row's coded data.
  BitmapDescriptor bitmap{};
  // The width keeps the 0 from the initializer; the remaining fields are filled with ordinary
  // values so that it is the width that gets refused.
  bitmap.height = 1;
  bitmap.orientation = 1;
  bitmap.xResolution = bitmap.yResolution = 300;
  const uint8_t block[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF};
  // Room for the longer kind of header; writeHeader() returns how many bytes it really used.
  uint8_t header[vorn::kLongHeaderSize];
  const uint32_t size = vorn::writeHeader(header, bitmap, block);
  // Both lengths are given explicitly because the bytes contain NULs, at which a plain C string
  // would end.
  write("zero.vorn", std::string(reinterpret_cast<char*>(header), size) +
                         std::string("\x78\0\0", 3));
  // The magic and most of a header, cut before the palette.
  write("header-cut.vorn", std::string(reinterpret_cast<char*>(header), 20));
  const struct {
    std::string in;
    std::string reason;
  } cases[] = {
      {"notes.txt", "not a VORN file"},
      {"missing.vorn", std::strerror(ENOENT)},
      {"adir", std::strerror(EISDIR)},
      {"zero.vorn", "cannot decode an image of 0 x 1 pixels"},
      {"header-cut.vorn", "not a VORN file"},
  };
  for (const auto& c : cases) {
    // "--" merely ends the options, so it stands for an ordinary decode. --partial must fail in
    // the same way and write nothing, as there are no rows to keep.
    for (const char* option : {"--", "--partial"}) {
      SCOPED_TRACE(c.in + " " + option);
      const CliRun r = run({"decode", option, c.in, "out.pbm"});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "vorn: " + c.in + ": " + c.reason + "\n");
      EXPECT_FALSE(exists("out.pbm"));
      EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
  }
}

TEST_F(CliDecode, BlackIsTheDarkerPaletteEntry) {
  const Image image = fromRows(8, {0x0F, 0xF0, 0x3C});
  encode(p4(image), "white-black.vorn");
  const std::string file = read("white-black.vorn");
  // The colour pairs tell a weighted luminance from a plain sum of the channels. Red and blue have
  // equal sums, so a sum would treat blue then red as a tie and not invert; magenta has the larger
  // sum but is expected to count as darker than green.
  const struct {
    const char* entries;  // entry 0 then entry 1, three bytes each
    bool inverted;        // value 0 shown black
  } cases[] = {
      {"\xff\xff\xff\x00\x00\x00", false}, {"\x00\x00\x00\xff\xff\xff", true},
      {"\x80\x80\x80\x80\x80\x80", false},  // a tie: value 1 is black
      {"\xff\x00\x00\x00\x00\xff", false},  // red, then the darker blue
      {"\x00\x00\xff\xff\x00\x00", true},   // blue, then the lighter red
      {"\x00\xff\x00\xff\x00\xff", false},  // green, then the darker magenta
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.entries, 6)));
    // Patches a fresh copy each time. Only the palette changes, never the coded rows, so any
    // difference in the output comes from the choice of black.
    std::string patched = file;
    // Entry 0 starts at byte 20 and entry 1 at byte 24. The three colour bytes of each are
    // replaced and the fourth is left as encoded.
    patched.replace(20, 3, c.entries, 3);
    patched.replace(24, 3, c.entries + 3, 3);
    write("in.vorn", patched);
    const CliRun r = run({"decode", "in.vorn", "out.pbm"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read("out.pbm") ==
                (c.inverted ? invertedP4(image) : p4(image)));
  }
}

TEST_F(CliDecode, AnUnwritableOutputFailsAndLeavesNothing) {
  encode(p4(randomImage(20, 4, 0.3, 12)), "in.vorn");
  fs::create_directory(dir_ / "adir");
  expectOutputFailures({
      {{"decode", "in.vorn", "nodir/out.pbm"},
       "vorn: nodir/out\\.pbm: cannot create a temporary file beside it: " +
           quoted(std::strerror(ENOENT)) + "\n"},
      {{"decode", "in.vorn", "adir"},
       "vorn: adir: " + quoted(std::strerror(EISDIR)) + "\n"},
      {{"decode", "in.vorn", "-"},
       "vorn: standard output: cannot write: " + quoted(std::strerror(ENOSPC)) +
           "\n",
       "/dev/full"},
  });
  EXPECT_TRUE(fs::is_empty(dir_ / "adir"));
}

TEST_F(CliDecode, UsageErrorsExitWithTwo) {
  // None of the files named here exists, so the arguments must be rejected before any file is
  // opened. The `runs` cases can share the call because the usage line is chosen by each case's
  // first argument.
  expectUsageErrors({
      {{"decode"}, "vorn: decode: needs IN"},
      {{"decode", "a", "b", "c"}, "vorn: decode: too many arguments"},
      {{"decode", "--full", "a", "b"}, "vorn: decode: unknown option '--full'"},
      {{"runs"}, "vorn: runs: no file given"},
      {{"runs", "a", "b"}, "vorn: runs: takes one FILE"},
      {{"runs", "--all", "a"}, "vorn: runs: unknown option '--all'"},
  });
}

// --------------------------------------------------------------- runs

// Runs as VORN_FORMAT_RUNS has them: from a value-0 run, which may be 0,
// no other run empty, runs of any length whole.
TEST_F(CliRuns, PrintsEveryRowAsItsRunLengths) {
  // A line gives the number of runs, then their lengths, which add up to the width. 0xF0 starts
  // with black and becomes "3 0 4 4"; 0x48 0x00 is one white, one black, two white, one black and
  // eleven white, "5 1 1 2 1 11". The last cases have runs around and beyond 65535, which must not
  // be split.
  const struct {
    Image image;
    std::string out;
  } cases[] = {
      {fromRows(8, {0x0F, 0xF0, 0x00}), "2 4 4\n3 0 4 4\n1 8\n"},
      {fromRows(1, {0x80}), "2 0 1\n"},
      {fromRows(1, {0x00, 0x80}), "1 1\n2 0 1\n"},
      {fromRows(8, {0xAA}), "9 0 1 1 1 1 1 1 1 1\n"},
      {fromRows(9, {0x55, 0x00}), "9 1 1 1 1 1 1 1 1 1\n"},
      {fromRows(16, {0x48, 0x00}), "5 1 1 2 1 11\n"},
      {blank(70000, 1), "1 70000\n"},
      {band(70000, 1, 0, 70000), "2 0 70000\n"},
      {band(70000, 2, 10, 69990), "3 10 69980 10\n3 10 69980 10\n"},
      {band(131071, 1, 65535, 131071), "2 65535 65536\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    encode(p4(c.image), "in.vorn");
    const CliRun r = run({"runs", "in.vorn"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(CliRuns, ACutFilePrintsTheDeliveredRowsThenFails) {
  encode(p4(fromRows(8, {0x0F, 0xF0, 0x00})), "full.vorn");
  const std::string full = read("full.vorn");
  const std::string allRows = "2 4 4\n3 0 4 4\n1 8\n";
  write("notes.txt", "hello\n");
  // Losing one byte costs only the last row; the two before it are still printed.
  write("cut.vorn", full.substr(0, full.size() - 1));
  // The complete header with no coded data is recognised as a VORN file and fails at row 0,
  // whereas the 20-byte cut below is not recognised at all.
  write("header.vorn", full.substr(0, 28));
  write("header-cut.vorn", full.substr(0, 20));
  const struct {
    std::string file;
    size_t rows;  // printed before the failure
    std::string reason;
  } cases[] = {
      {"cut.vorn", 2, kDamaged + " after 2 of 3 rows"},
      {"header.vorn", 0, kDamaged + " after 0 of 3 rows"},
      {"header-cut.vorn", 0, "not a VORN file"},
      {"notes.txt", 0, "not a VORN file"},
      {"missing.vorn", 0, std::strerror(ENOENT)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const CliRun r = run({"runs", c.file});
    EXPECT_EQ(r.status, 1);
    size_t end = 0;
    // Moves `end` just past the newline of each expected row. For 2 rows it goes to 6 and then 14,
    // so the prefix is "2 4 4\n3 0 4 4\n"; for 0 rows it stays 0 and nothing may be printed.
    for (size_t i = 0; i < c.rows; ++i) end = allRows.find('\n', end) + 1;
    EXPECT_EQ(r.out, allRows.substr(0, end));
    EXPECT_EQ(r.err, "vorn: " + c.file + ": " + c.reason + "\n");
  }
}

}  // namespace

#endif  // VORN_CLI_PATH
