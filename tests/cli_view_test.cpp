// cli_view_test.cpp - `vorn view`: the page copy it writes, the files it
// carries, the browser it starts (a script that records its arguments)
// and what it refuses. The page itself in a browser is tested by
// web/tests.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/cli_scratch.h"

namespace vorn::harness {
namespace {

// A stand-in for the viewer page: the place for the files between two
// lines that must stay.
constexpr const char* kPage =
    "<html><body>\n<p>before</p>\n<!--vorn-preload-->\n<p>after</p>\n"
    "</body></html>\n";

// Collects bits from the left and emits six at a time; the last group is filled with zero bits and
// the text padded to a multiple of four. The single byte 0x4D gives 010011 = T, then 01 filled to
// 010000 = Q, so TQ==. Old high bits may overflow out of the accumulator, as the mask uses only
// the newest ones.
std::string base64(const std::string& bytes) {
  static const char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0, count = 0;
  for (unsigned char c : bytes) {
    bits = (bits << 8) | c;
    count += 8;
    while (count >= 6) {
      count -= 6;
      out += kDigits[(bits >> count) & 63];
    }
  }
  if (count > 0) out += kDigits[(bits << (6 - count)) & 63];
  while (out.size() % 4 != 0) out += '=';
  return out;
}

// Sets an environment variable for one test and puts it back after.
class ScopedEnv {
 public:
  // A null value unsets the variable. The old value is copied into a string because the pointer
  // from getenv() may not survive the setenv() that follows.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = ::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    // An empty variable and an unset one are different states, so had_ decides and not the length
    // of old_.
    if (had_) {
      ::setenv(name_, old_.c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // A copy would put the old value back a second time, possibly after a later change.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Only the pointer is kept, so the name has to outlive the object; the tests pass string
  // literals.
  const char* name_;
  bool had_ = false;
  std::string old_;
};

class CliView : public CliScratch {
 protected:
  void SetUp() override {
    CliScratch::SetUp();
    write("template.html", kPage);
    short_ = slurp(std::string(VORN_SOURCE_DIR) + "/samples/short-header.vorn");
    long_ = slurp(std::string(VORN_SOURCE_DIR) + "/samples/long-header.vorn");
    ASSERT_FALSE(short_.empty());
    write("a.vorn", short_);
    // The name holds characters with a meaning in HTML or JSON, so the page shows whether they are
    // escaped.
    write("b<\"&.vorn", long_);
    // The browser: records how many arguments it had and the first.
    write("browser.sh", "#!/bin/sh\nprintf '%s\\n%s\\n' \"$#\" \"$1\" > \"" +
                            path("record") + "\"\nexit ${BROWSER_STATUS:-0}\n");
    ::chmod(path("browser.sh").c_str(), 0755);
    // Held by pointer because the value depends on the scratch path, which is there only after the
    // base class's SetUp. setenv() copies the text, so the temporary string may go.
    page_ = std::make_unique<ScopedEnv>("VORN_VIEWER_PAGE",
                                        path("template.html").c_str());
    browser_ =
        std::make_unique<ScopedEnv>("BROWSER", path("browser.sh").c_str());
  }
  void TearDown() override {
    // The environment is restored before the scratch folder goes. After a SetUp that stopped early
    // the pointers may be null, and reset() accepts that.
    browser_.reset();
    page_.reset();
    CliScratch::TearDown();
  }

  // What the recording browser was given: its argument count and first
  // argument; empty when it did not run.
  std::vector<std::string> recorded() const { return linesOf(read("record")); }

  // Folders vorn view made under the test's TMPDIR.
  std::vector<std::filesystem::path> pageFolders() const {
    std::vector<std::filesystem::path> found;
    // Takes each entry directly under tmp_, files as well, so a stray file also makes the result
    // non-empty.
    for (const auto& e : std::filesystem::directory_iterator(tmp_)) {
      found.push_back(e.path());
    }
    return found;
  }

  std::string short_, long_;
  std::unique_ptr<ScopedEnv> page_, browser_;
};

TEST_F(CliView, WritesAPrivatePageWithTheFilesAndOpensIt) {
  const CliRun r = run({"view", "a.vorn", "b<\"&.vorn"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  const std::vector<std::string> args = recorded();
  ASSERT_EQ(args.size(), 2u);
  EXPECT_EQ(args[0], "1");  // the path alone, as one argument
  const std::filesystem::path page = args[1];
  ASSERT_TRUE(std::filesystem::is_regular_file(page)) << page;
  // The page lies in a folder of its own directly under the temporary folder.
  EXPECT_EQ(page.parent_path().parent_path(), tmp_);
  struct stat st {};
  ASSERT_EQ(::stat(page.parent_path().c_str(), &st), 0);
  // The mask includes the set-id and sticky bits, so the mode must be exactly 0700. For the page
  // only the bits of group and others are tested, and they must be clear.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(::stat(page.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);

  const std::string text = slurp(page);
  const std::string block =
      "<script type=\"application/json\" id=\"vorn-preload\">"
      "[{\"name\":\"a.vorn\",\"data\":\"" +
      base64(short_) +
      "\"},"
      "{\"name\":\"b\\u003c\\\"&.vorn\",\"data\":\"" +
      base64(long_) + "\"}]</script>";
  // Comparing the whole text shows that only the placeholder was replaced and that the lines
  // around it stayed.
  EXPECT_EQ(text, "<html><body>\n<p>before</p>\n" + block +
                      "\n<p>after</p>\n</body></html>\n");
}

// In the first case a working browser is set and must still not start; in the second there is none
// to be found. Both print the path of the page as the only line on standard output.
TEST_F(CliView, PrintsThePathWithPrintOrWithoutABrowser) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* browser;  // BROWSER, null: unset
    bool noteOnStderr;
  };
  const std::string emptyDir = path("no-programs");
  std::filesystem::create_directory(emptyDir);
  const Case cases[] = {
      {"--print", {"view", "--print", "a.vorn"}, "browser.sh", false},
      {"no browser", {"view", "a.vorn"}, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Gives each case an empty temporary folder, so a page left by the previous one plays no part.
    std::filesystem::remove_all(tmp_);
    std::filesystem::create_directory(tmp_);
    const std::string browser = c.browser ? path(c.browser) : "";
    // Covers the fixture's BROWSER for this round only. The destructors put both variables back at
    // the end of the loop body.
    ScopedEnv b("BROWSER", c.browser ? browser.c_str() : nullptr);
    ScopedEnv p("PATH", emptyDir.c_str());  // no xdg-open
    const CliRun r = run(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(recorded().empty());
    const std::vector<std::string> lines = linesOf(r.out);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::filesystem::is_regular_file(lines[0])) << lines[0];
    EXPECT_NE(slurp(lines[0]).find(base64(short_)), std::string::npos);
    // Compares two truth values: the note must be there without a browser and absent with --print.
    EXPECT_EQ(r.err.find("no browser found") != std::string::npos,
              c.noteOnStderr)
        << r.err;
  }
}

// Status 1 stands for a file that cannot be shown and 2 for wrong usage. In either case no browser
// starts and nothing is left in the temporary folder.
TEST_F(CliView, RefusesBeforeWritingAnything) {
  write("junk.vorn", "not an image at all, just text\n");
  write("cut.vorn", short_.substr(0, 20));
  std::filesystem::create_directory(path("folder.vorn"));
  // Over the 256 MiB a page may carry, without writing it: a sparse file.
  write("big.vorn", short_);
  // One byte over the limit, 268435457 in all. The cast comes first so that the shift is done in
  // off_t. The file starts as a valid sample, so its size is the reason for the refusal and not
  // its type.
  ASSERT_EQ(::truncate(path("big.vorn").c_str(), (off_t(256) << 20) + 1), 0);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  // In the first case a good file comes before the bad one, so all files have to be checked before
  // the page is written.
  const Case cases[] = {
      {{"view", "a.vorn", "junk.vorn"}, 1, "junk.vorn: not a VORN file"},
      {{"view", "cut.vorn"}, 1, "cut.vorn: "},
      {{"view", "missing.vorn"}, 1, "missing.vorn: No such file"},
      {{"view", "folder.vorn"}, 1, "folder.vorn: is a directory"},
      {{"view", "big.vorn"}, 1, "big.vorn: too large to view"},
      {{"view", "-"}, 1, "standard input cannot be viewed"},
      {{"view"}, 2, "no file given"},
      {{"view", "--wrong", "a.vorn"}, 2, "--wrong"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const CliRun r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(recorded().empty());
    EXPECT_TRUE(pageFolders().empty());
  }
}

TEST_F(CliView, ReportsAPageItCannotUseAndABrowserThatFails) {
  {
    // The braces end this setting before the last run below, which needs the fixture's page again.
    ScopedEnv p("VORN_VIEWER_PAGE", path("missing.html").c_str());
    const CliRun r = run({"view", "a.vorn"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("missing.html"), std::string::npos) << r.err;
  }
  {
    // An existing, readable page without the placeholder has nowhere to put the files and must be
    // refused.
    write("other.html", "<html>no place for files</html>");
    ScopedEnv p("VORN_VIEWER_PAGE", path("other.html").c_str());
    const CliRun r = run({"view", "a.vorn"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not the viewer page"), std::string::npos) << r.err;
  }
  // Checked before the failing browser runs, since that run does leave a record and a page.
  EXPECT_TRUE(recorded().empty());
  EXPECT_TRUE(pageFolders().empty());
  // A browser that fails: the page stays, and its path is said.
  ScopedEnv s("BROWSER_STATUS", "3");
  // The script writes its record before it exits with BROWSER_STATUS, so the arguments are known
  // although it fails.
  const CliRun r = run({"view", "a.vorn"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("failed with exit status 3"), std::string::npos)
      << r.err;
  ASSERT_EQ(recorded().size(), 2u);
  // The second recorded line is the path the browser was given; the error text must contain it, so
  // that the page can be opened by hand.
  EXPECT_NE(r.err.find(recorded()[1]), std::string::npos) << r.err;
}

}  // namespace
}  // namespace vorn::harness
