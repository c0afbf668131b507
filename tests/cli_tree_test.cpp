// cli_tree_test.cpp - `vorn decode -r` and `vorn encode -r`: folder trees
// converted into the same relative paths, what is not an input skipped,
// outputs up to date skipped unless --force, a run killed by SIGKILL
// resumed, and the --manifest lines read back by a real JSON parser.
#include <gtest/gtest.h>

#ifdef VORN_CLI_PATH

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#if VORN_TEST_PNG
#include <png.h>
#endif
#if VORN_TEST_TIFF
#include <tiffio.h>
#endif

#include "tests/support/cli_scratch.h"
#include "tests/support/image_files.h"

namespace {

namespace fs = std::filesystem;
using vorn::harness::CliRun;
using vorn::harness::linesOf;
using vorn::harness::Picture;
using Args = std::vector<std::string>;

// Tests that read a manifest back check this path with access() first and skip themselves when it
// cannot be executed, so a machine without Python passes without them.
constexpr char kPython[] = "/usr/bin/python3";

// Reads a manifest with Python's json module: every line one object with
// the keys in order and a float "seconds"; prints the other six fields of
// each, apart by the byte 0x1F (null as None).
constexpr char kReadManifest[] =
    "import json, sys\n"
    "keys = ['input', 'output', 'status', 'message', 'pixels', 'bytes',\n"
    "        'seconds']\n"
    "for line in open(sys.argv[1], encoding='utf-8', newline=''):\n"
    "    assert line.endswith('\\n'), repr(line)\n"
    "    row = json.loads(line)\n"
    "    assert list(row) == keys, list(row)\n"
    "    assert type(row['seconds']) is float and row['seconds'] >= 0\n"
    "    assert type(row['pixels']) is int and type(row['bytes']) is int\n"
    "    text = '\\x1f'.join(str(row[k]) for k in keys[:6]) + '\\n'\n"
    "    sys.stdout.buffer.write(text.encode('utf-8', 'surrogateescape'))\n";

// One manifest line as the script above prints it. A null arrives as the text None, which is how
// tests recognise a row without an output. The seconds are checked inside the script and dropped
// there.
struct Row {
  std::string input, output, status, message;
  uint64_t pixels = 0, bytes = 0;
};

// A small picture whose size also depends on the seed: seed 10 gives 20 + 10 = 30 by 9 + 3 = 12,
// seed 13 gives 20 by 15. Tests remember only the seed and call this again for the expected
// picture, so the result has to depend on nothing else.
Picture pictureOf(uint32_t seed) {
  return vorn::harness::randomBilevel(20 + seed % 13, 9 + seed % 7, 0.3, seed);
}

// Names passed to the helpers are relative to the scratch folder dir_. The same relative names
// appear in the command lines and in the messages and manifest rows that the tests compare.
class CliTree : public vorn::harness::CliScratch {
 protected:
  // A VORN file of `picture` at `name`, encoded by vorn.
  void putVorn(const std::string& name, const Picture& picture) {
    // The name may lie in folders that do not exist yet. For a plain name such as p.vorn the
    // parent is dir_ itself, where this does nothing.
    fs::create_directories((dir_ / name).parent_path());
    // One fixed intermediate file, overwritten by each call and kept outside src, so a walk of the
    // source tree does not meet it.
    write(".scratch/in.pbm", vorn::harness::pbmOf(picture));
    const CliRun r = run({"encode", "-q", ".scratch/in.pbm", name});
    // A failed ASSERT leaves only this helper, not the test that called it. The test then goes on
    // without the file and fails at its later checks.
    ASSERT_EQ(r.status, 0) << r.err;
  }
  void putFile(const std::string& name, const std::string& bytes) {
    fs::create_directories((dir_ / name).parent_path());
    write(name, bytes);
  }

  // The picture of the PBM at `name`.
  Picture pbmPicture(const std::string& name) {
    Picture p;
    // EXPECT and not ASSERT, because the function returns a value. After a failure the caller
    // still gets p and its comparison reports as well.
    EXPECT_TRUE(vorn::harness::pictureOfPbm(read(name), p)) << name;
    return p;
  }
  // The picture of the VORN file at `name`, decoded by vorn.
  Picture vornPicture(const std::string& name) {
    Picture p;
    // The output name "-" sends the PBM to standard output, so the check leaves no extra file in a
    // tree whose contents are compared.
    const CliRun r = run({"decode", name, "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(vorn::harness::pictureOfPbm(r.out, p)) << name;
    return p;
  }

  // Every regular file below `folder`, relative to it.
  std::set<std::string> filesBelow(const std::string& folder) const {
    std::set<std::string> found;
    // The iterator does not descend into symlinked folders, and it throws when the folder is
    // missing, which the test framework reports as a failure.
    for (const auto& e : fs::recursive_directory_iterator(dir_ / folder)) {
      if (e.is_regular_file()) {
        // Relative names let a test compare the whole output tree with a set literal, so a surplus
        // file fails as surely as a missing one.
        found.insert(fs::relative(e.path(), dir_ / folder).string());
      }
    }
    return found;
  }

  // The rows of the manifest `name`, as Python's json reads them.
  std::vector<Row> manifestRows(const std::string& name) {
    vorn::harness::CliOptions options;
    // The manifest name is relative, so Python has to start in the scratch folder to find it.
    options.cwd = dir_;
    options.scratch = scratch_;
    // With -c, sys.argv[1] in the script is the first word after the program text, here the
    // manifest's name. An assertion that fails in the script ends Python with a non-zero status,
    // and its traceback is shown through r.err.
    const CliRun r = vorn::harness::runProgram(
        kPython, {"-c", kReadManifest, name}, options);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<Row> rows;
    for (const std::string& line : linesOf(r.out)) {
      std::vector<std::string> f;
      std::stringstream in(line);
      // An empty message lies between two separators and is read as an empty field, so the fields
      // after it keep their places.
      for (std::string field; std::getline(in, field, '\x1f');) {
        f.push_back(field);
      }
      // A line with too few fields is filled up with empty ones, so the indexing below stays in
      // range and the test fails on its comparisons instead.
      f.resize(6);
      // The leading 0 makes an empty field parse as 0 where stoull would throw. The default base
      // is 10, so "0300" still gives 300 and is not taken as octal.
      rows.push_back({f[0], f[1], f[2], f[3], std::stoull("0" + f[4]),
                      std::stoull("0" + f[5])});
    }
    return rows;
  }

  // stat() follows symlinks, so for a link this is the time of the file it points to. The
  // nanoseconds are kept for the exact comparison after -p.
  struct timespec mtimeOf(const std::string& name) const {
    struct stat st {};
    EXPECT_EQ(::stat(path(name).c_str(), &st), 0) << name;
    return st.st_mtim;
  }
  void setMtime(const std::string& name, time_t seconds) {
    // The first entry is the access time and the second the modification time. Both get whole
    // seconds, which makes the comparisons in the tests independent of when the files were
    // written.
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path(name).c_str(), times, 0), 0);
  }
};

// Equal times count as not older. Nanoseconds decide only within the same second: 5 s 10 ns is not
// older than 5 s 9 ns, but 4 s 999 ns is older than 5 s 0 ns.
bool notOlder(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec > b.tv_sec ||
         (a.tv_sec == b.tv_sec && a.tv_nsec >= b.tv_nsec);
}

// The tree mixes files that must be converted, files that must be reported as skipped, and entries
// that must not be mentioned at all. The exact output set, the summary line and the manifest
// together tell these three groups apart.
TEST_F(CliTree, DecodeKeepsTheTreeAndSkipsWhatIsNoVornFile) {
  if (::access(kPython, X_OK) != 0) GTEST_SKIP() << "no python3";
  const std::map<std::string, uint32_t> vorns = {
      {"src/top.vorn", 1}, {"src/a/b/page.vorn", 2}, {"src/a/scan.vorn", 3}};
  for (const auto& [name, seed] : vorns) putVorn(name, pictureOf(seed));
  // A VORN file under a foreign extension: it must still be converted, since the content decides.
  // The output replaces the extension and becomes a/scan.pbm.
  fs::rename(dir_ / "src/a/scan.vorn", dir_ / "src/a/scan.png");
  putFile("src/a/notes.vorn", "hello\n");  // named like one, is none
  putFile("src/empty", "");
  // Hidden files and whatever lies in hidden folders are passed over silently. They appear neither
  // in the output nor in the count of skipped files.
  putVorn("src/.hidden.vorn", pictureOf(4));
  putVorn("src/.cache/x.vorn", pictureOf(5));
  putVorn("elsewhere/e.vorn", pictureOf(6));
  // The target of the link is relative to the link's own folder, so src/away leads to elsewhere. A
  // linked folder is not entered, or away/e.pbm would appear in the output.
  fs::create_directory_symlink("../elsewhere", dir_ / "src/away");
  // A link to a file, in contrast, is converted like the file it points to, under the link's own
  // name.
  fs::create_symlink("top.vorn", dir_ / "src/same.vorn");

  // One job makes the order of the manifest lines predictable, which the comparison further down
  // relies on.
  const CliRun r = run({"decode", "-r", "-v", "-j", "1", "-o", "out",
                        "--manifest", "m.jsonl", "src"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::set<std::string> expected = {"top.pbm", "a/b/page.pbm",
                                          "a/scan.pbm", "same.pbm"};
  EXPECT_EQ(filesBelow("out"), expected);
  EXPECT_TRUE(pbmPicture("out/top.pbm") == pictureOf(1));
  EXPECT_TRUE(pbmPicture("out/a/b/page.pbm") == pictureOf(2));
  EXPECT_TRUE(pbmPicture("out/a/scan.pbm") == pictureOf(3));
  EXPECT_TRUE(pbmPicture("out/same.pbm") == pictureOf(1));
  const std::vector<std::string> err = linesOf(r.err);
  for (const char* skipped : {"src/a/notes.vorn", "src/empty"}) {
    EXPECT_NE(
        std::find(err.begin(), err.end(),
                  "vorn: " + std::string(skipped) + ": not an image, skipped"),
        err.end())
        << r.err;
  }
  ASSERT_FALSE(err.empty());
  // Four converted are top, page, scan and same; two skipped are notes.vorn and empty. Hidden
  // entries or the linked folder would raise one of the counts.
  EXPECT_EQ(err.back(), "vorn: 4 converted, 2 skipped");

  // One job: the manifest is in the walk's order, each folder sorted.
  const std::vector<Row> rows = manifestRows("m.jsonl");
  std::vector<std::string> order;
  for (const Row& row : rows) order.push_back(row.input + " " + row.status);
  // Files and folders are sorted together by name: a, empty, same, top in src, and b, notes, scan
  // inside a. The contents of a folder come at the place of its name, not after the files beside
  // it.
  EXPECT_EQ(order,
            (std::vector<std::string>{
                "src/a/b/page.vorn converted", "src/a/notes.vorn skipped",
                "src/a/scan.png converted", "src/empty skipped",
                "src/same.vorn converted", "src/top.vorn converted"}));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    if (row.status == "skipped") {
      // The output is null in the manifest, which the script prints as None.
      EXPECT_EQ(row.output, "None");
      EXPECT_EQ(row.message, "not an image");
      EXPECT_EQ(row.bytes, 0u);
      continue;
    }
    EXPECT_EQ(row.message, "");
    EXPECT_EQ(row.bytes, fs::file_size(dir_ / row.output));
    const Picture p = pbmPicture(row.output);
    // Pixels are the area of the picture, for top.vorn 21 * 10 = 210. The cast makes the product
    // 64 bits wide, as the field is.
    EXPECT_EQ(row.pixels, uint64_t(p.width) * p.height);
  }
}

// The first round creates src/out, and the second starts with that folder already inside the
// source.
TEST_F(CliTree, AnOutputTreeInsideTheSourceIsNotWalked) {
  putVorn("src/p.vorn", pictureOf(7));
  // The first round only repeats -v, which changes nothing. The second needs --force, because
  // p.pbm is up to date by then and would be skipped instead of converted.
  for (const char* force : {"-v", "--force"}) {
    SCOPED_TRACE(force);
    const CliRun r = run({"decode", "-r", "-v", force, "-o", "src/out", "src"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(filesBelow("src"),
              (std::set<std::string>{"p.vorn", "out/p.pbm"}));
    // No skipped count may follow. Had src/out been walked in the second round, its p.pbm would
    // have been met as a file that is no VORN input.
    EXPECT_EQ(linesOf(r.err).back(), "vorn: 1 converted") << r.err;
  }
}

TEST_F(CliTree, EncodeTakesTheImagesItReads) {
  putFile("src/a.pbm", vorn::harness::pbmOf(pictureOf(8)));
  // A VORN file is an input for decode only, so encode must report it as no image.
  putVorn("src/d/already.vorn", pictureOf(9));
  putFile("src/d/t.txt", "text\n");
  std::set<std::string> expected = {"a.vorn"};
  // The expected set and count grow with the formats built in: one file without PNG support, two
  // with it. The two skipped files stay the same.
  size_t converted = 1;
#if VORN_TEST_PNG
  fs::create_directories(dir_ / "src/d/e");
  ASSERT_TRUE(vorn::harness::writeBilevelPng(
      path("src/d/e/b.png"), pictureOf(10),
      vorn::harness::pngSpec(PNG_COLOR_TYPE_GRAY, 1)));
  expected.insert("d/e/b.vorn");
  ++converted;
#endif
  const CliRun r = run({"encode", "-r", "-v", "-o", "out", "src"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(filesBelow("out"), expected);
  EXPECT_TRUE(vornPicture("out/a.vorn") == pictureOf(8));
#if VORN_TEST_PNG
  EXPECT_TRUE(vornPicture("out/d/e/b.vorn") == pictureOf(10));
#endif
  const std::vector<std::string> err = linesOf(r.err);
  EXPECT_NE(std::find(err.begin(), err.end(),
                      "vorn: src/d/already.vorn: not an image, skipped"),
            err.end());
  EXPECT_EQ(err.back(),
            "vorn: " + std::to_string(converted) + " converted, 2 skipped");
}

// Each case must end with status 2, name the missing or misplaced option on its first line, and
// leave no output behind.
TEST_F(CliTree, OptionsThatNeedOthersAreUsageErrors) {
  putVorn("p.vorn", pictureOf(11));
  // x.pbm does not exist, yet the second case expects the message about -r. Options are therefore
  // judged before inputs are opened.
  const struct {
    Args args;
    std::string error;
  } cases[] = {
      {{"decode", "-r", "p.vorn", "p.pbm"}, "vorn: decode: -r needs -o DIR"},
      {{"encode", "-r", "x.pbm", "x.vorn"}, "vorn: encode: -r needs -o DIR"},
      {{"decode", "--manifest", "m.jsonl", "p.vorn", "p.pbm"},
       "vorn: decode: --manifest needs -o DIR"},
      {{"decode", "--force", "-o", "out", "p.vorn"},
       "vorn: decode: --force goes with -r"},
      {{"decode", "-r", "-o", "out", "--manifest=", "p.vorn"},
       "vorn: decode: --manifest needs a file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const CliRun r = run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(linesOf(r.err).at(0), c.error);
    // The names cover each output the cases could have made: the folder, the single picture and
    // the manifest.
    EXPECT_FALSE(exists("out") || exists("p.pbm") || exists("m.jsonl"));
  }
}

TEST_F(CliTree, AnOutputFolderThatCannotBeMadeFailsItsFilesOnly) {
  putVorn("src/a/p.vorn", pictureOf(19));
  putVorn("src/q.vorn", pictureOf(20));
  // out/a is a regular file, so the folder needed for out/a/p.pbm cannot be made, while out/q.pbm
  // needs only out, which exists.
  putFile("out/a", "a file where a folder would go");
  const CliRun r = run({"decode", "-r", "-o", "out", "src"});
  EXPECT_EQ(r.status, 1);
  // Without -v the failure and the summary are the only lines. The reason is taken from strerror()
  // so that the test follows the wording of the C library in use.
  EXPECT_EQ(linesOf(r.err),
            (std::vector<std::string>{
                "vorn: out/a/p.pbm: cannot create the folder out/a: " +
                    std::string(std::strerror(ENOTDIR)),
                "vorn: 1 converted, 1 failed"}));
  EXPECT_EQ(read("out/a"), "a file where a folder would go");
  EXPECT_TRUE(pbmPicture("out/q.pbm") == pictureOf(20));
}

// The steps build on each other: each one changes the times left by the step before and runs the
// same command again, so their order matters.
TEST_F(CliTree, OutputsUpToDateAreSkippedUnlessForced) {
  putVorn("src/p.vorn", pictureOf(12));
  putVorn("src/q.vorn", pictureOf(13));
  // -v makes the skipped files appear on stderr, and a single job fixes the order of those lines.
  const Args tree = {"decode", "-r", "-v", "-j1", "-o", "out", "src"};
  // Inserts the extra options right after the command word, giving decode --force -p -r and so on,
  // ahead of the source.
  auto withOptions = [&](const Args& more) {
    Args args = tree;
    args.insert(args.begin() + 1, more.begin(), more.end());
    return args;
  };
  CliRun r = run(tree);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string firstQ = read("out/q.pbm");

  // Nothing newer: nothing converted, the outputs left as they were.
  write("out/q.pbm", "kept\n");
  // The marker text would be lost if q were converted again. Dating it five seconds after its
  // input makes it up to date whatever the clock says.
  setMtime("out/q.pbm", mtimeOf("src/q.vorn").tv_sec + 5);
  r = run(tree);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(linesOf(r.err),
            (std::vector<std::string>{"src/p.vorn: skipped (up to date)",
                                      "src/q.vorn: skipped (up to date)",
                                      "vorn: 0 converted, 2 skipped"}));
  EXPECT_EQ(read("out/q.pbm"), "kept\n");

  // An input newer than its output is converted again.
  setMtime("src/q.vorn", mtimeOf("out/q.pbm").tv_sec + 5);
  r = run(tree);
  EXPECT_EQ(linesOf(r.err).back(), "vorn: 1 converted, 1 skipped");
  // The marker is gone and the bytes equal those of the first conversion, which shows that the
  // file was replaced as a whole.
  EXPECT_EQ(read("out/q.pbm"), firstQ);

  // --force converts all; -p gives the input's time, which is up to date.
  r = run(withOptions({"--force", "-p"}));
  EXPECT_EQ(linesOf(r.err).back(), "vorn: 2 converted");
  // Both parts of the time are compared, because a copy cut to whole seconds could be older than
  // its input and be converted again on the next run.
  EXPECT_EQ(mtimeOf("out/p.pbm").tv_sec, mtimeOf("src/p.vorn").tv_sec);
  EXPECT_EQ(mtimeOf("out/p.pbm").tv_nsec, mtimeOf("src/p.vorn").tv_nsec);
  r = run(tree);
  EXPECT_EQ(linesOf(r.err).back(), "vorn: 0 converted, 2 skipped");

  // An input dated in the future still leaves an output up to date.
  setMtime("src/p.vorn", ::time(nullptr) + 3600);
  // Only p has a changed input. Its new output is written now, an hour before the input's date, so
  // by the plain time of writing it would be out of date at once and converted on each run.
  r = run(tree);
  EXPECT_EQ(linesOf(r.err).back(), "vorn: 1 converted, 1 skipped");
  EXPECT_TRUE(notOlder(mtimeOf("out/p.pbm"), mtimeOf("src/p.vorn")));
  r = run(tree);
  EXPECT_EQ(linesOf(r.err).back(), "vorn: 0 converted, 2 skipped");
}

// A temporary is removed only if its name is a planned output of this run, then .tmp- and six
// letters or digits. Each name in the second list breaks one part of that rule.
TEST_F(CliTree, OnlyOurTemporariesOfPlannedOutputsAreRemoved) {
  putVorn("src/a/p.vorn", pictureOf(14));
  const std::vector<std::string> ours = {"out/a/p.pbm.tmp-Ab12Cd",
                                         "out/a/p.pbm.tmp-000000"};
  const std::vector<std::string> others = {
      "out/a/other.pbm.tmp-Ab12Cd",  // no output of this run
      "out/a/p.pbm.tmp-Ab12C",       // not mkstemp's six
      "out/a/p.pbm.tmp-Ab12C_",      // nor its letters
      "out/p.pbm.tmp-Ab12Cd",        // beside no planned output
      "out/a/p.pbm.tmp-Ab12Cd.x",
      "src/a/p.pbm.tmp-Ab12Cd",  // not in the output tree
  };
  // These files exist before the run and create out/a with them, so the cleanup has to work in an
  // output folder that is already there.
  for (const std::string& name : ours) putFile(name, "stale");
  for (const std::string& name : others) putFile(name, "keep");
  const CliRun r = run({"decode", "-r", "-v", "-o", "out", "src"});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const std::string& name : ours) EXPECT_FALSE(exists(name)) << name;
  for (const std::string& name : others) EXPECT_TRUE(exists(name)) << name;
  const std::vector<std::string> err = linesOf(r.err);
  // The count has to match the two names in the first list; a higher one would mean that a file of
  // somebody else was taken.
  EXPECT_NE(std::find(err.begin(), err.end(),
                      "vorn: out: removed 2 temporary files of an earlier run"),
            err.end())
      << r.err;
  EXPECT_TRUE(pbmPicture("out/a/p.pbm") == pictureOf(14));
}

// Six inputs cover the outcomes: three conversions, one skipped text file, one damaged file and
// one clash of output names.
TEST_F(CliTree, TheManifestGetsALinePerFileAndIsAppendedTo) {
  if (::access(kPython, X_OK) != 0) GTEST_SKIP() << "no python3";
  putVorn("src/good.vorn", pictureOf(15));
  putVorn("src/x.vorn", pictureOf(16));
  // Named directly on the command line, this file maps to out/x.pbm, the same output as x.vorn in
  // the src tree.
  putVorn("other/x.vorn", pictureOf(17));
  // Larger than the other pictures, so that half of the file still holds the header with the size
  // but not all of the data.
  putVorn("src/bad.vorn", vorn::harness::randomBilevel(300, 200, 0.3, 18));
  const std::string whole = read("src/bad.vorn");
  putFile("src/bad.vorn", whole.substr(0, whole.size() / 2));
  putFile("src/n.txt", "notes\n");
  // Quotes, a tab and a two-byte UTF-8 letter have to survive the escaping in the manifest. The
  // hex escape ends at the dot, which is no hex digit.
  putFile("src/odd \"name\"\t\xC3\xA9.vorn", read("src/good.vorn"));

  const Args args = {"decode", "-r",         "-j",      "3",   "-o",
                     "out",    "--manifest", "m.jsonl", "src", "other/x.vorn"};
  CliRun r = run(args);
  EXPECT_EQ(r.status, 1);
  std::vector<std::string> err = linesOf(r.err);
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err.back(), "vorn: 3 converted, 1 skipped, 2 failed");
  std::vector<Row> rows = manifestRows("m.jsonl");
  ASSERT_EQ(rows.size(), 6u);
  std::map<std::string, Row> byInput;
  // Three jobs may finish in any order, so rows are looked up by input. The size check after the
  // loop shows that no input has two rows.
  for (const Row& row : rows) byInput[row.input] = row;
  ASSERT_EQ(byInput.size(), 6u);

  // Looking up a missing key adds an empty row, which then fails the comparisons. References into
  // a std::map stay valid while later lookups add others.
  const Row& good = byInput["src/good.vorn"];
  EXPECT_EQ(good.output, "out/good.pbm");
  EXPECT_EQ(good.status, "converted");
  EXPECT_EQ(good.pixels, uint64_t(pictureOf(15).width) * pictureOf(15).height);
  EXPECT_EQ(good.bytes, fs::file_size(dir_ / "out/good.pbm"));
  EXPECT_EQ(byInput["src/odd \"name\"\t\xC3\xA9.vorn"].output,
            "out/odd \"name\"\t\xC3\xA9.pbm");

  // A failure's message is its line on stderr without "vorn: ".
  const Row& bad = byInput["src/bad.vorn"];
  EXPECT_EQ(bad.status, "failed");
  EXPECT_EQ(bad.output, "out/bad.pbm");
  // The header gave the size before the data ran out, so a failed row still has its 60000 pixels.
  // The bytes stay 0.
  EXPECT_EQ(bad.pixels, 300u * 200u);
  EXPECT_EQ(bad.bytes, 0u);
  EXPECT_NE(std::find(err.begin(), err.end(), "vorn: " + bad.message),
            err.end())
      << bad.message;
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(bad.message.rfind("src/bad.vorn: ", 0), 0u) << bad.message;
  // The source named first on the command line keeps the output; the later one fails without
  // replacing it.
  const Row& twice = byInput["other/x.vorn"];
  EXPECT_EQ(twice.status, "failed");
  EXPECT_EQ(twice.message,
            "other/x.vorn: not converted: out/x.pbm is already the output of "
            "src/x.vorn");
  EXPECT_EQ(byInput["src/n.txt"].status, "skipped");
  EXPECT_EQ(byInput["src/n.txt"].output, "None");

  // A second run appends: what is done is up to date, the rest as before.
  r = run(args);
  EXPECT_EQ(r.status, 1);
  // The four skipped are the three outputs already made and n.txt. Both failures are tried again,
  // since they left nothing that counts as up to date.
  EXPECT_EQ(linesOf(r.err).back(), "vorn: 0 converted, 4 skipped, 2 failed");
  const std::vector<Row> again = manifestRows("m.jsonl");
  ASSERT_EQ(again.size(), 12u);
  // The first six lines must be those of the first run, untouched. The order within the second run
  // is free, so its rows are collected by input instead.
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(again[i].input, rows[i].input);
  std::map<std::string, std::string> second;
  for (size_t i = 6; i < 12; ++i) {
    second[again[i].input] = again[i].status + ": " + again[i].message;
  }
  EXPECT_EQ(second["src/good.vorn"], "skipped: up to date");
  EXPECT_EQ(second["src/x.vorn"], "skipped: up to date");
  EXPECT_EQ(second["src/n.txt"], "skipped: not an image");
  EXPECT_EQ(second["src/bad.vorn"], "failed: " + bad.message);
}

// A tree of 40 pages decoded with two jobs, killed with SIGKILL once a few
// are done, then decoded again: the second run finishes the rest.
TEST_F(CliTree, ARunKilledIsResumedWithoutConvertingAnythingTwice) {
  if (::access(kPython, X_OK) != 0) GTEST_SKIP() << "no python3";
  constexpr uint32_t kFiles = 40;
  constexpr uint32_t kSide = 1200;  // a few tens of milliseconds a page
  // Seed and height both differ per page, from 1200 rows for page 0 down to 1161 for page 39, so a
  // page written under the wrong name is noticed.
  auto page = [](uint32_t i) {
    return vorn::harness::randomBilevel(kSide, kSide - i, 0.3, 100 + i);
  };
  // Spreads the pages over two folders: page 3 is odd/p3 and page 4 is even/p4.
  auto name = [](uint32_t i) {
    return std::string(i % 2 ? "odd/" : "even/") + "p" + std::to_string(i);
  };
  for (uint32_t i = 0; i < kFiles; ++i) {
    putFile("pbm/" + name(i) + ".pbm", vorn::harness::pbmOf(page(i)));
  }
  CliRun r = run({"encode", "-q", "-r", "-o", "src", "pbm"});
  ASSERT_EQ(r.status, 0) << r.err;
#if VORN_TEST_TIFF
  const std::string format = "tiff", extension = ".tif";
#else
  const std::string format = "pbm", extension = ".pbm";
#endif
  const Args args = {"decode", "-r",  "-j",         "2",       "--to", format,
                     "-o",     "out", "--manifest", "m.jsonl", "src"};

  // Started by hand because the test has to act while the program is still running.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    // _exit() leaves without running the parent's exit handlers or flushing its copied stdio
    // buffers. The codes 126 and 127 are normal exits, so a failed start is caught by the
    // WIFSIGNALED check below.
    if (null < 0 || ::chdir(dir_.c_str()) != 0) ::_exit(126);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::vector<std::string> words{VORN_CLI_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers refer to the strings in words, so that vector must be complete before this
    // loop; adding to it later could move them.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // Kill once three files have their lines.
  int wstatus = 0;
  pid_t ended = 0;
  for (;;) {
    const std::string lines = read("m.jsonl");
    // Counting newlines counts only finished lines, so a line still being written does not trigger
    // the kill.
    if (std::count(lines.begin(), lines.end(), '\n') >= 3) break;
    // With WNOHANG the result is 0 while the child runs. Anything else ends the loop, so it cannot
    // wait forever for lines that a dead child will not write.
    ended = ::waitpid(child, &wstatus, WNOHANG);
    if (ended != 0) break;
    ::usleep(1000);
  }
  // A child already collected by the loop must not be signalled or waited for again, since its
  // process number may be in use by another process.
  if (ended == 0) {
    ::kill(child, SIGKILL);
    ASSERT_EQ(::waitpid(child, &wstatus, 0), child);
  }
  ASSERT_TRUE(WIFSIGNALED(wstatus)) << "the first run ended on its own";
  // The script insists on a newline after each line, the last included, so a line cut off by the
  // kill would fail here.
  const std::vector<Row> first = manifestRows("m.jsonl");
  ASSERT_GE(first.size(), 3u);
  // The kill has to fall in the middle of the work. With all 40 lines present there would be
  // nothing left to resume.
  ASSERT_LT(first.size(), kFiles);

  r = run(args);
  EXPECT_EQ(r.status, 0) << r.err;
  // A job killed while writing can leave its temporary file behind; the second run must have
  // cleared it.
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  std::vector<Row> all = manifestRows("m.jsonl");
  // The second run adds one line per input, done or not. With three lines from the first run the
  // total is 43.
  ASSERT_EQ(all.size(), first.size() + kFiles);
  std::map<std::string, int> convertedTimes;
  std::set<std::string> convertedFirst;
  for (size_t i = 0; i < all.size(); ++i) {
    const Row& row = all[i];
    EXPECT_NE(row.status, "failed") << row.input << ": " << row.message;
    if (row.status == "converted") ++convertedTimes[row.input];
    // Rows before this index belong to the killed run, which started without any outputs and so
    // could only convert.
    if (i < first.size()) {
      EXPECT_EQ(row.status, "converted");
      convertedFirst.insert(row.input);
    } else if (convertedFirst.count(row.input) != 0) {
      EXPECT_EQ(row.status + ": " + row.message, "skipped: up to date");
    }
  }
  // A file renamed into place just before the kill but not yet in the
  // manifest is up to date in the second run, and so never "converted":
  // at most one per job.
  size_t unrecorded = 0;
  for (uint32_t i = 0; i < kFiles; ++i) {
    const std::string input = "src/" + name(i) + ".vorn";
    SCOPED_TRACE(input);
    EXPECT_LE(convertedTimes[input], 1);
    if (convertedTimes[input] == 0) ++unrecorded;
    const std::string out = "out/" + name(i) + extension;
#if VORN_TEST_TIFF
    const vorn::harness::TiffRead tiff =
        vorn::harness::readBilevelTiff(path(out));
    ASSERT_TRUE(tiff.ok) << tiff.error;
    EXPECT_TRUE(tiff.picture == page(i));
#else
    EXPECT_TRUE(pbmPicture(out) == page(i));
#endif
  }
  // The limit is the number of jobs, as each can have at most one finished file whose line is
  // still unwritten.
  EXPECT_LE(unrecorded, 2u);
}

}  // namespace

#endif  // VORN_CLI_PATH
