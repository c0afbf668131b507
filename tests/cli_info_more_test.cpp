// cli_info_more_test.cpp - `vorn info`: file size, ratio, header kind and
// palette; --verify on good and damaged files; standard input; --json as
// one document, checked by a JSON parser.
#include <gtest/gtest.h>

#ifdef VORN_CLI_PATH

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "format/header.h"
#include "tests/support/cli_scratch.h"
#include "tests/support/image_files.h"
#include "tests/support/vorn_files.h"

namespace {

using vorn::harness::CliRun;
using vorn::harness::vornFileOf;
using Args = std::vector<std::string>;

// Runs vorn info as a child process on files made for each case and checks its stdout, stderr and
// exit status. The files come from two sources: vornFileOf puts one coded row behind a chosen
// header, and vorn encode turns noise into real data that can be decoded or damaged. The row where
// damage starts is taken from the runs command, and JSON is read by a separate Python process, so
// neither expectation is copied from info's own output. The steps share the fixture's directory,
// so a file has to be written there before a command names it.
constexpr char kPython[] = "/usr/bin/python3";

// The coded data of a single all-0 row.
const std::string kOneWhiteRow("\x78\x00\x00", 3);

// The helpers check with EXPECT, not ASSERT: a failed encode or runs is recorded, and the test
// goes on with whatever the helper returns.
class CliInfoMore : public vorn::harness::CliScratch {
 protected:
  // A real file of `height` rows of noise, as vorn encode writes it.
  std::string encoded(const std::string& name, uint32_t width,
                      uint32_t height) {
    // The picture lands beside the result, so good.vorn is made from good.vorn.pbm. The last
    // argument depends on the size alone, 1000 for 300 x 700, so calls with one size pass the same
    // inputs.
    write(name + ".pbm", vorn::harness::pbmOf(vorn::harness::randomBilevel(
                             width, height, 0.3, width + height)));
    EXPECT_EQ(run({"encode", name + ".pbm", name}).status, 0);
    return read(name);
  }

  // The rows `vorn runs` prints of `name` before its load fails.
  size_t rowsBeforeDamage(const std::string& name) {
    // The load must fail: on an undamaged file the count below would simply be the image's height.
    const CliRun r = run({"runs", name});
    EXPECT_EQ(r.status, 1) << r.err;
    size_t rows = 0;
    // One line is printed per decoded row, so the newlines are the rows; each comparison adds 0 or
    // 1.
    for (const char ch : r.out) rows += ch == '\n';
    return rows;
  }

  // Python's reading of the JSON document in the file `name`: one line per
  // object, "KIND BYTES-OF-FILE-IN-HEX KEY=VALUE..." (sorted keys, values
  // as Python prints them), or what it said when the document is not JSON.
  std::string parsedJson(const std::string& name) {
    static const char kScript[] =
        "import json, sys\n"
        "doc = json.load(sys.stdin)\n"
        "kind = type(doc).__name__\n"
        "for o in doc if isinstance(doc, list) else [doc]:\n"
        "    f = o['file'].encode('utf-8', 'surrogateescape').hex()\n"
        "    rest = ' '.join('%s=%r' % (k, o[k]) for k in sorted(o) "
        "if k != 'file')\n"
        "    print(kind, f, rest)\n";
    vorn::harness::CliOptions options;
    options.cwd = dir_;
    options.scratch = scratch_;
    options.stdinPath = path(name);
    const CliRun r =
        vorn::harness::runProgram(kPython, {"-c", kScript}, options);
    // Python's error text is returned in place of the parsed lines, so a document that is not JSON
    // shows its reason in the failed comparison.
    return r.status == 0 ? r.out : "python: " + r.err;
  }

  static std::string hex(const std::string& bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    // The bytes are read as unsigned: with a signed char, 0xC3 would be negative and so would the
    // table index. Here it gives "c3".
    for (const unsigned char b : bytes) {
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    }
    return out;
  }
};

TEST_F(CliInfoMore, ShowsFileSizeRatioHeaderAndPalette) {
  // Image size counts rows padded to a multiple of 4 bytes, while the ratio uses the unpadded
  // ones. For page.vorn that is 312 * 3508 = 1094496 against 310 * 3508 / 31 = 35080.
  write("page.vorn", vornFileOf(2480, 3508, kOneWhiteRow, 0xFFFFFF, 0x000000));
  write("wide.vorn", vornFileOf(70000, 2, kOneWhiteRow, 0x123456, 0xABCDEF));
  write("tiny.vorn", vornFileOf(9, 1, kOneWhiteRow, 0xFF0000, 0x00FF00));
  write("none.vorn", vornFileOf(100, 0, kOneWhiteRow, 0xFFFFFF, 0x000000));
  const std::string common = ", 1 bpp, 300 x 300 dpi, orientation 1, ";
  // No rows means nothing to divide, so none.vorn expects "-" as its ratio. A ratio below 1, as
  // for tiny.vorn, keeps more decimals.
  const struct {
    std::string name, line;
  } cases[] = {
      // 310 bytes a row, 3508 rows, 31 bytes.
      {"page.vorn", "page.vorn: 2480 x 3508" + common +
                        "image size 1094496, VORN Proprietary, short header, "
                        "file size 31, ratio 35080.0:1, palette #ffffff "
                        "#000000\n"},
      // 8750 bytes a row, 2 rows, 47 bytes.
      {"wide.vorn", "wide.vorn: 70000 x 2" + common +
                        "image size 17504, VORN Proprietary, long header, file "
                        "size 47, ratio 372.3:1, palette #123456 #abcdef\n"},
      // 2 bytes in 31.
      {"tiny.vorn", "tiny.vorn: 9 x 1" + common +
                        "image size 4, VORN Proprietary, short header, file "
                        "size 31, ratio 0.065:1, palette #ff0000 #00ff00\n"},
      {"none.vorn", "none.vorn: 100 x 0" + common +
                        "image size 0, VORN Proprietary, short header, file "
                        "size 31, ratio -, palette #ffffff #000000\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CliRun r = run({"info", c.name});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.line);
    EXPECT_EQ(r.err, "");
  }
  // A header cut before the end of its palette is no whole header.
  write("cut.vorn", vornFileOf(8, 1, "", 0xFFFFFF, 0).substr(0, 24));
  const CliRun cut = run({"info", "cut.vorn"});
  EXPECT_EQ(cut.status, 1);
  EXPECT_EQ(cut.out, "");
  EXPECT_EQ(cut.err, "vorn: cut.vorn: not a VORN file\n");
}

TEST_F(CliInfoMore, VerifySaysOkOrTheRowWhereTheDataIsDamaged) {
  // The intact bytes are kept because the damaged variants below are all cut or patched from them.
  const std::string whole = encoded("good.vorn", 300, 700);
  encoded("small.vorn", 5, 3);
  write("empty.vorn", vornFileOf(100, 0, kOneWhiteRow, 0xFFFFFF, 0x000000));
  // Damage near the end, in the middle, and right behind the header.
  write("end.vorn", whole.substr(0, whole.size() - 40));
  std::string middle = whole;
  // Overwrites 64 bytes and keeps the length, so this failure comes from wrong data and not from
  // an early end as in end.vorn.
  for (size_t i = whole.size() / 2; i < whole.size() / 2 + 64; ++i) {
    middle[i] = char(0xFF);
  }
  write("middle.vorn", middle);
  write("header.vorn", whole.substr(0, vorn::kShortHeaderSize + 1));
  write("page.vorn", vornFileOf(2480, 3508, kOneWhiteRow, 0xFFFFFF, 0x000000));

  for (const std::string name : {"good.vorn", "small.vorn", "empty.vorn"}) {
    SCOPED_TRACE(name);
    const CliRun r = run({"info", "--verify", name});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, name.size() + 2), name + ": ");
    EXPECT_EQ(r.out.substr(r.out.size() - 5), ", ok\n") << r.out;
    EXPECT_EQ(r.err, "");
  }
  // The heights are those in the headers, which stay whole in every variant; info still reports
  // them as the total after "of".
  const struct {
    std::string name;
    uint32_t height;
  } damaged[] = {
      {"end.vorn", 700},
      {"middle.vorn", 700},
      {"header.vorn", 700},
      {"page.vorn", 3508},
  };
  for (const auto& d : damaged) {
    SCOPED_TRACE(d.name);
    // Two commands have to agree: the row that info names must equal the number of rows runs
    // printed before it failed.
    const size_t row = rowsBeforeDamage(d.name);
    EXPECT_LT(row, d.height);
    const CliRun r = run({"info", "--verify", d.name});
    EXPECT_EQ(r.status, 1);
    const std::string tail =
        ", damaged at row " + std::to_string(row) + " of " +
        std::to_string(d.height) +
        " (status -7 (coded data ended early or is damaged))\n";
    // This has to stop the test when the output is too short, since the subtraction below would
    // wrap around and substr would throw.
    ASSERT_GT(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
    EXPECT_EQ(r.err, "");
    // Without --verify the header alone is described, and that is fine.
    EXPECT_EQ(run({"info", d.name}).status, 0);
  }
  // The damage is found where it is: the whole file is decoded.
  EXPECT_GT(rowsBeforeDamage("end.vorn"), 600u);
  // Half of the bytes lie near half of the 700 rows, so the failure is expected around row 350;
  // the bounds leave room for rows that compress unevenly.
  const size_t middleRow = rowsBeforeDamage("middle.vorn");
  EXPECT_GT(middleRow, 250u);
  EXPECT_LT(middleRow, 600u);
  EXPECT_EQ(rowsBeforeDamage("header.vorn"), 0u);
}

TEST_F(CliInfoMore, ReadsStandardInput) {
  encoded("in.vorn", 40, 20);
  write("notes.txt", "hello\n");
  const CliRun named = run({"info", "--verify", "in.vorn"});
  ASSERT_EQ(named.status, 0);
  // Everything behind the name, from ": " to ", ok\n". The checks below put other names in front
  // of it, so only the name may change with the way the file is read.
  const std::string description = named.out.substr(std::strlen("in.vorn"));

  // The second argument names the file that becomes the child's standard input.
  const CliRun plain = run({"info", "--verify", "-"}, "in.vorn");
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.out, "standard input" + description);
  EXPECT_EQ(plain.err, "");
  const CliRun json = run({"info", "--json", "-"}, "in.vorn");
  EXPECT_EQ(json.status, 0);
  // JSON keeps the "-" that was given, whereas the text form says "standard input". rfind from
  // position 0 is a test for a prefix.
  EXPECT_EQ(json.out.rfind("{\"file\":\"-\",\"width\":40,", 0), 0u) << json.out;
  // The failed input must not stop the named file from being described. Without --verify the line
  // lacks ", ok", so the last 5 characters are dropped and the newline is put back.
  const CliRun bad = run({"info", "-", "in.vorn"}, "notes.txt");
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, named.out.substr(0, named.out.size() - 5) + "\n");
  EXPECT_EQ(bad.err, "vorn: standard input: not a VORN file\n");

  // A pipe by name is read once, like standard input, and then verified.
  vorn::harness::CliOptions options;
  options.cwd = dir_;
  options.scratch = scratch_;
  options.tmpdir = tmp_.string();
  // A pipe cannot be rewound, so the header and the rows must come from a single pass. The shell
  // returns the status of the last command in the pipeline, which is vorn and not cat.
  const CliRun piped = vorn::harness::runProgram(
      "/bin/sh",
      {"-c", "cat in.vorn | '" + std::string(VORN_CLI_PATH) +
                 "' info --verify /dev/stdin"},
      options);
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, "/dev/stdin" + description);
  // So is it by runs and decode.
  for (const std::string command : {"runs", "decode"}) {
    SCOPED_TRACE(command);
    const CliRun direct = run({command, "in.vorn"});
    ASSERT_EQ(direct.status, 0) << direct.err;
    const CliRun throughPipe = vorn::harness::runProgram(
        "/bin/sh",
        {"-c", "cat in.vorn | '" + std::string(VORN_CLI_PATH) + "' " + command +
                   " /dev/stdin"},
        options);
    EXPECT_EQ(throughPipe.status, 0) << throughPipe.err;
    // Compared inside EXPECT_TRUE so that a mismatch does not print both outputs, which for decode
    // can be image data.
    EXPECT_TRUE(throughPipe.out == direct.out);
  }
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(CliInfoMore, JsonIsOneDocumentThatAParserReads) {
  if (::access(kPython, X_OK) != 0) GTEST_SKIP() << "no python3";
  write("page.vorn", vornFileOf(2480, 3508, kOneWhiteRow, 0xFFFFFF, 0x000000));
  write("wide.vorn", vornFileOf(70000, 2, kOneWhiteRow, 0x123456, 0xABCDEF));
  write("none.vorn", vornFileOf(100, 0, kOneWhiteRow, 0xFFFFFF, 0x000000));
  write("notes.txt", "hello\n");
  // Mixes bytes that are not UTF-8 (FF and a C3 with nothing after it) with a valid two-byte
  // character, quotes, a backslash and a tab.
  const std::string odd = "bad\xFF name \xC3\xA9 \"q\" \\ \t\xC3";
  write(odd, vornFileOf(8, 1, kOneWhiteRow, 0xFFFFFF, 0x000000));
  const std::string missing = std::strerror(ENOENT);
  // Measured with runs before the table is built, because the expected damagedAtRow is part of a
  // string there.
  const size_t pageRow = rowsBeforeDamage("page.vorn");

  const std::string wide =
      "bitsPerPixel=1 fileSize=47 formatName='VORN Proprietary' header='long' "
      "height=2 "
      "imageSize=17504 orientation=1 palette=['#123456', '#abcdef'] "
      "ratio=372.3404255319149 width=70000 xResolution=300 yResolution=300";
  // A ratio that cannot be computed is null in JSON, which Python prints as None.
  const std::string none =
      "bitsPerPixel=1 fileSize=31 formatName='VORN Proprietary' header='short' "
      "height=0 "
      "imageSize=0 orientation=1 palette=['#ffffff', '#000000'] ratio=None "
      "width=100 xResolution=300 yResolution=300";
  // The ratio is written without a decimal point, so Python reads an integer and prints 35080; the
  // text form of info shows 35080.0.
  const std::string page =
      "bitsPerPixel=1 fileSize=31 formatName='VORN Proprietary' header='short' "
      "height=3508 "
      "imageSize=1094496 orientation=1 palette=['#ffffff', '#000000'] "
      "ratio=35080 width=2480 xResolution=300 yResolution=300";
  const std::string oddFields =
      "bitsPerPixel=1 fileSize=31 formatName='VORN Proprietary' header='short' "
      "height=1 "
      "imageSize=4 orientation=1 palette=['#ffffff', '#000000'] "
      "ratio=0.03225806451612903 width=8 xResolution=300 yResolution=300";
  // The fields with the key `verified` in its place among sorted keys.
  auto verifiedAs = [](const std::string& fields, const std::string& key) {
    // "verified" sorts between "ratio" and "width", so it goes in front of " width=". The strings
    // passed in must hold that key, or find returns npos and the second substr throws.
    const size_t width = fields.find(" width=");
    return fields.substr(0, width) + " " + key + fields.substr(width);
  };
  // One file gives a single object and several give an array, even when some fail. damagedAtRow
  // sorts right after bitsPerPixel, so the last case splices it in there.
  const struct {
    Args args;
    int status;
    std::string parsed;  // see parsedJson
    std::string err;
  } cases[] = {
      {{"info", "--json", "wide.vorn"},
       0,
       "dict " + hex("wide.vorn") + " " + wide + "\n",
       ""},
      {{"info", "--json", odd},
       0,
       "dict " + hex(odd) + " " + oddFields + "\n",
       ""},
      {{"info", "--json", "wide.vorn", "missing.vorn", "none.vorn",
        "notes.txt"},
       1,
       "list " + hex("wide.vorn") + " " + wide + "\n" + "list " +
           hex("missing.vorn") + " error='" + missing + "'\n" + "list " +
           hex("none.vorn") + " " + none + "\n" + "list " + hex("notes.txt") +
           " error='not a VORN file'\n",
       "vorn: missing.vorn: " + missing +
           "\nvorn: notes.txt: not a VORN file\n"},
      {{"info", "--json", "missing.vorn"},
       1,
       "dict " + hex("missing.vorn") + " error='" + missing + "'\n",
       "vorn: missing.vorn: " + missing + "\n"},
      {{"info", "--json", "--verify", "none.vorn", "page.vorn"},
       1,
       "list " + hex("none.vorn") + " " + verifiedAs(none, "verified=True") +
           "\nlist " + hex("page.vorn") + " " +
           verifiedAs("bitsPerPixel=1 damagedAtRow=" + std::to_string(pageRow) +
                          page.substr(std::strlen("bitsPerPixel=1")),
                      "verified=False") +
           "\n",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // Stdout goes to a file because parsedJson feeds the document to Python as its standard input.
    const CliRun r = run(c.args, "", "out.json");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(parsedJson("out.json"), c.parsed);
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace

#endif  // VORN_CLI_PATH
