// cli_conventions_test.cpp - what vorn says about a batch (the summary
// line, -v), the progress line on a terminal of a given width, and the
// command-line conventions: bundled short options and -V.
#include <gtest/gtest.h>

#ifdef VORN_CLI_PATH

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/cli_scratch.h"
#include "tests/support/encode_notes.h"
#include "tests/support/image_files.h"

namespace {

using vorn::harness::CliRun;
using vorn::harness::linesOf;
using Args = std::vector<std::string>;

// The characters of `text` when it is valid UTF-8, else -1.
long utf8Characters(const std::string& text) {
  // The count goes up once per sequence while the index moves on by that sequence's length, so
  // "\xC3\xA9x" is three bytes but two characters. An empty text gives 0, which is distinct from
  // the -1 of malformed text.
  long count = 0;
  for (size_t i = 0; i < text.size(); ++count) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    // The top bits of the lead byte give the length: 0xC3 >> 5 is 0x06, hence 2. A stray
    // continuation byte such as 0xA9 fits none of the patterns and gets 0, which is refused below.
    const size_t length = b < 0x80           ? 1
                          : (b >> 5) == 0x06 ? 2
                          : (b >> 4) == 0x0E ? 3
                          : (b >> 3) == 0x1E ? 4
                                             : 0;
    // This bounds check has to come before the inner loop, which reads up to text[i + length - 1].
    // A text that ends in the middle of a character gives -1 here, and that is how the progress
    // test notices a name cut between two bytes.
    if (length == 0 || i + length > text.size()) return -1;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return -1;
    }
    i += length;
  }
  return count;
}

// The fixture gives the tests two good inputs and one broken one. Tests that need a terminal go
// through onTerminal() instead of run(), because the two are expected to show different things for
// the same arguments.
class CliConventions : public vorn::harness::CliScratch {
 protected:
  void SetUp() override {
    CliScratch::SetUp();
    write("a.pbm",
          vorn::harness::pbmOf(vorn::harness::randomBilevel(30, 11, 0.3, 1)));
    write("b.pbm",
          vorn::harness::pbmOf(vorn::harness::randomBilevel(12, 5, 0.3, 2)));
    // The header promises 8 x 4 pixels, which is one byte per row and four in all, but a single
    // byte follows. That is where the expected "ends after 1 of 4 rows" comes from, so changing
    // these bytes changes the messages in the tables below.
    write("bad.pbm", "P4\n8 4\nx");
  }

  // What the terminal shows when vorn runs with stderr on a
  // pseudo-terminal `columns` wide (0: one that does not say), stdin and
  // stdout on /dev/null. The terminal is raw: no newline translation.
  CliRun onTerminal(const Args& args, unsigned short columns) {
    CliRun r;
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
    // The other side can be opened only after grantpt and unlockpt have succeeded.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
      ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
      if (master >= 0) ::close(master);
      return r;
    }
    // ptsname returns a pointer to static storage, so the name is copied before another call can
    // overwrite it.
    const std::string slave = ::ptsname(master);
    struct winsize size {};
    size.ws_row = 24;
    size.ws_col = columns;
    // The size is set before the fork, so vorn finds it in place from its first look at the
    // terminal.
    EXPECT_EQ(::ioctl(master, TIOCSWINSZ, &size), 0);

    std::vector<std::string> words{VORN_CLI_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers refer to the strings in `words`, which must therefore be complete before this
    // loop and stay unchanged until execv.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // putenv keeps the pointer it is given instead of copying the text, so `tmp` has to stay alive
    // in the child until execv replaces the process.
    const std::string cwd = dir_.string(), tmp = "TMPDIR=" + tmp_.string();
    const pid_t pid = ::fork();
    // The child leaves through _exit, so it neither runs the test program's exit handlers nor
    // flushes its copied stdio buffers. Status 126 means the setup failed and 127 that vorn could
    // not be started; both reach the caller as r.status. The parent never opens the terminal side
    // itself, since its own descriptor would keep the terminal open after the child is gone.
    if (pid == 0) {
      const int terminal = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
      const int null = ::open("/dev/null", O_RDWR);
      struct termios mode;
      if (terminal < 0 || null < 0 || ::tcgetattr(terminal, &mode) != 0 ||
          ::chdir(cwd.c_str()) != 0) {
        ::_exit(126);
      }
      ::cfmakeraw(&mode);
      ::tcsetattr(terminal, TCSANOW, &mode);
      ::putenv(const_cast<char*>(tmp.c_str()));
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(terminal, 2);
      ::close(master);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    if (pid < 0) {
      ::close(master);
      return r;
    }
    // Read while the child writes (a terminal holds only so much) until
    // the terminal is closed, which it is once the child is gone.
    char buffer[4096];
    int wstatus = 0;
    bool reaped = false;
    for (;;) {
      struct pollfd ready = {master, POLLIN, 0};
      // The timeout of 100 ms lets the loop look now and then whether the child has exited, even
      // if the terminal never reports that it was closed.
      const int polled = ::poll(&ready, 1, 100);
      if (polled < 0 && errno == EINTR) continue;
      if (polled > 0) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0) {
          r.err.append(buffer, size_t(n));
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;  // EIO: no one holds the terminal any more
      }
      // WNOHANG makes this a mere check: a child that is still running but silent sends the loop
      // back to poll. Output may have arrived between the poll and the exit, so what is left is
      // drained, with O_NONBLOCK set so that the last read returns instead of waiting.
      if (polled == 0 && ::waitpid(pid, &wstatus, WNOHANG) == pid) {
        reaped = true;
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) {
          r.err.append(buffer, size_t(n));
        }
        break;
      }
    }
    // A child already collected in the loop must not be waited for again, hence `reaped`.
    // Otherwise this blocks until the child exits, starting over when a signal interrupts it.
    while (!reaped && ::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    ::close(master);
    // A child killed by a signal has no exit code, so r.status then keeps the value CliRun starts
    // with. r.out is not filled in either, as stdout went to /dev/null.
    if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
    return r;
  }
};

// The pieces of what a terminal showed between carriage returns and
// newlines, with the erase-line sequence taken out.
std::vector<std::string> shownPieces(const std::string& shown) {
  std::string text = shown;
  // Only this one sequence is removed. Any other escape stays in its piece and makes a comparison
  // with the expected text fail.
  for (size_t at; (at = text.find("\033[K")) != std::string::npos;) {
    text.erase(at, 3);
  }
  std::vector<std::string> pieces;
  std::string piece;
  for (const char c : text) {
    if (c == '\r' || c == '\n') {
      // Empty pieces are dropped, so "\r\033[Kone\r\033[Ktwo\n" gives just "one" and "two".
      if (!piece.empty()) pieces.push_back(piece);
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.empty()) pieces.push_back(piece);
  return pieces;
}

// ------------------------------------------------------------------ batch

TEST_F(CliConventions, ABatchEndsWithASummaryWhenAFileFailedOrWhenVerbose) {
  // The decode cases read this a.vorn, so it has to exist before the table is run.
  ASSERT_EQ(run({"encode", "a.pbm", "a.vorn"}).status, 0);
  const std::string badLine =
      "vorn: bad.pbm: truncated PBM: the data ends after 1 of 4 rows";
  const std::string aLine = "a.pbm -> out/a.vorn (PBM 30 x 11, 300 x 300 dpi)";
  const std::string bLine = "b.pbm -> out/b.vorn (PBM 12 x 5, 300 x 300 dpi)";
  const struct {
    Args args;
    int status;
    std::vector<std::string> lines;  // of stderr but the last, in any order
    std::string last;                // the summary, if any
  } cases[] = {
      {{"encode", "-o", "out", "a.pbm", "b.pbm"}, 0, {}, ""},
      {{"encode", "-o", "out", "a.pbm", "bad.pbm", "b.pbm"},
       1,
       {badLine},
       "vorn: 2 converted, 1 failed"},
      {{"encode", "-q", "-o", "out", "a.pbm", "bad.pbm", "b.pbm"},
       1,
       {badLine},
       "vorn: 2 converted, 1 failed"},
      {{"encode", "-o", "out", "bad.pbm", "-", "missing.pbm"},
       1,
       {badLine, "vorn: missing.pbm: " + std::string(std::strerror(ENOENT)),
        "vorn: standard input: cannot be converted in a batch"},
       "vorn: 0 converted, 3 failed"},
      {{"encode", "-v", "-o", "out", "a.pbm", "b.pbm"},
       0,
       {aLine, bLine},
       "vorn: 2 converted"},
      {{"encode", "--verbose", "-o", "out", "bad.pbm", "b.pbm"},
       1,
       {bLine, badLine},
       "vorn: 1 converted, 1 failed"},
      // -q takes the summary away when nothing failed, not the lines -v
      // asks for.
      {{"encode", "-q", "-v", "-o", "out", "a.pbm", "b.pbm"},
       0,
       {aLine, bLine},
       ""},
      {{"decode", "-v", "-o", "back", "a.vorn"},
       0,
       {"a.vorn -> back/a.pbm (PBM 30 x 11)"},
       "vorn: 1 converted"},
      // One IN OUT: the line with -v, never a summary.
      {{"encode", "-v", "a.pbm", "one.vorn"},
       0,
       {"a.pbm -> one.vorn (PBM 30 x 11, 300 x 300 dpi)"},
       ""},
      {{"decode", "-v", "a.vorn", "-"},
       0,
       {"a.vorn -> standard output (PBM 30 x 11)"},
       ""},
      {{"encode", "-v", "bad.pbm", "bad.vorn"}, 1, {badLine}, ""},
      {{"encode", "a.pbm", "two.vorn"}, 0, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const CliRun r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    std::vector<std::string> lines =
        linesOf(vorn::harness::withoutResolutionNotes(r.err));
    // The summary is checked by position before the sort below loses the order. When no summary is
    // expected nothing is removed, so an unexpected one shows up as an extra line in the
    // comparison.
    if (!c.last.empty()) {
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.back(), c.last) << r.err;
      lines.pop_back();
    }
    std::vector<std::string> expected = c.lines;
    // Both sides are sorted because the order in which the files of a batch report is not part of
    // what is tested.
    std::sort(lines.begin(), lines.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected) << r.err;
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
}

// The first case is the same command as the first one of the batch test, which expects no summary
// through run(); here the terminal must show "vorn: 2 converted".
TEST_F(CliConventions, ATerminalSeesTheSummaryUnlessQuietAndAllWentWell) {
  const struct {
    Args args;
    int status;
    std::vector<std::string> contains;  // pieces the terminal showed
    std::string absent;                 // a piece it did not show
  } cases[] = {
      {{"encode", "-o", "out", "a.pbm", "b.pbm"},
       0,
       {"vorn: 2 of 2 files", "vorn: 2 converted"},
       "vorn: 2 converted, 0 failed"},
      {{"encode", "-o", "out", "a.pbm", "bad.pbm"},
       1,
       {"vorn: bad.pbm: truncated PBM: the data ends after 1 of 4 rows",
        "vorn: 1 converted, 1 failed"},
       ""},
      {{"encode", "-qj2", "-o", "out", "a.pbm", "bad.pbm"},
       1,
       {"vorn: bad.pbm: truncated PBM: the data ends after 1 of 4 rows",
        "vorn: 1 converted, 1 failed"},
       "vorn: 2 of 2 files"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const CliRun r = onTerminal(c.args, 80);
    EXPECT_EQ(r.status, c.status);
    const std::vector<std::string> pieces = shownPieces(r.err);
    for (const std::string& piece : c.contains) {
      // Whole pieces are compared, not substrings, so "vorn: 2 converted, 0 failed" would not pass
      // for "vorn: 2 converted".
      EXPECT_NE(std::find(pieces.begin(), pieces.end(), piece), pieces.end())
          << piece << " in " << r.err;
    }
    if (!c.absent.empty()) {
      EXPECT_EQ(std::find(pieces.begin(), pieces.end(), c.absent), pieces.end())
          << r.err;
    }
  }
  // Quiet and nothing failed: the terminal shows nothing at all.
  const CliRun quiet = onTerminal({"encode", "-qj2", "-o", "q", "a.pbm"}, 80);
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  EXPECT_TRUE(exists("q/a.vorn"));
}

// --------------------------------------------------------------- progress

TEST_F(CliConventions, TheProgressLineIsCutToTheTerminalsWidth) {
  std::string stem;
  // The stem is 100 characters but 200 bytes, so a width counted in bytes would not give the
  // expected cuts.
  for (int i = 0; i < 100; ++i) stem += "\xC3\xA9";  // U+00E9, 2 bytes
  const std::string oddName = "line\nbreak\033[31m\x7F\xC2\x9B.pbm";
  const std::string big =
      vorn::harness::pbmOf(vorn::harness::randomBilevel(64, 1200, 0.2, 3));
  write(stem + ".pbm", big);
  write(oddName, big);
  ASSERT_EQ(run({"encode", stem + ".pbm", stem + ".vorn"}).status, 0);
  const std::regex rows(": [0-9]+% \\([0-9]+ of 1200 rows\\)$");
  const std::string cutStart = "vorn: \xC3\xA9\xC3\xA9";
  // The width is one less than the columns, and a terminal that does not say counts as 80. At 40
  // columns the last line is "vorn: " (6), four letters of the name, "..." (3) and ": 100% (1200
  // of 1200 rows)" (26), 39 in all. At 250 the whole decode line needs 137, so nothing is cut.
  const struct {
    Args args;
    unsigned short columns;  // of the terminal; 0: it does not say
    long width;              // the most characters a piece may have
    std::string start;       // of every progress piece
    bool cut;                // whether the name must be cut
  } cases[] = {
      {{"encode", "--dpi", "300", stem + ".pbm", "out.vorn"},
       40,
       39,
       cutStart,
       true},
      {{"encode", "--dpi", "300", stem + ".pbm", "out.vorn"},
       0,
       79,
       cutStart,
       true},
      {{"decode", stem + ".vorn", "out.pbm"}, 57, 56, cutStart, true},
      {{"decode", stem + ".vorn", "out.pbm"}, 250, 249, cutStart, false},
      {{"encode", "--dpi", "300", oddName, "odd.vorn"},
       80,
       79,
       "vorn: line?break?[31m??.pbm: ",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + " on " +
                 std::to_string(c.columns) + " columns");
    const CliRun r = onTerminal(c.args, c.columns);
    EXPECT_EQ(r.status, 0) << r.err;
    size_t progress = 0;
    bool last = false;  // the piece of the last row was shown
    for (const std::string& piece : shownPieces(r.err)) {
      const long characters = utf8Characters(piece);
      EXPECT_GE(characters, 0) << "a cut UTF-8 sequence: " << piece;
      EXPECT_LE(characters, c.width) << piece;
      EXPECT_EQ(piece.rfind(c.start, 0), 0u) << piece;
      EXPECT_TRUE(std::regex_search(piece, rows)) << piece;
      // A cut line fills the width exactly and marks where the name was
      // cut.
      EXPECT_EQ(characters == c.width, c.cut) << piece;
      EXPECT_EQ(piece.find("\xC3\xA9...: ") != std::string::npos, c.cut)
          << piece;
      ++progress;
      last = last || piece.find("100% (1200 of 1200 rows)") != piece.npos;
    }
    // The checks above run once per piece and would pass on empty output, so the number of pieces
    // is checked too.
    EXPECT_GT(progress, 2u) << r.err;
    EXPECT_TRUE(last) << r.err;
  }
}

// ---------------------------------------------------------------- options

TEST_F(CliConventions, ShortOptionsCombine) {
  const std::string aLine = "a.pbm -> out/a.vorn (PBM 30 x 11, 300 x 300 dpi)";
  const struct {
    Args args;
    std::string err;
  } cases[] = {
      // -v shows; -q keeps the summary away; -j takes the next argument,
      // or the rest of the bundle.
      {{"encode", "-qvj", "2", "-o", "out", "a.pbm"}, aLine + "\n"},
      {{"encode", "-qvj2", "-o", "out", "a.pbm"}, aLine + "\n"},
      {{"encode", "-vqo", "out", "a.pbm"}, aLine + "\n"},
      {{"encode", "-vqoout", "a.pbm"}, aLine + "\n"},
      {{"encode", "-qj4", "-o", "out", "a.pbm"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::error_code ignored;
    // The directory is removed before each case, so that finding out/a.vorn afterwards proves this
    // run wrote it. The error code overload does not throw if removal fails.
    std::filesystem::remove_all(dir_ / "out", ignored);
    const CliRun r = run(c.args);
    EXPECT_EQ(r.status, 0);
    // Stderr is compared whole here, without the filter for resolution notes that the batch test
    // uses; each of these bundles contains -q.
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(exists("out/a.vorn"));
  }
}

TEST_F(CliConventions, AWrongBundleIsAUsageErrorNamingTheLetter) {
  // An unknown letter inside a bundle is reported together with the bundle, a lone one by itself.
  // Since -j takes the rest of its bundle, '4q' is a bad value and the q is not read as an option.
  // -V is refused after a command name.
  const struct {
    Args args;
    std::string firstLine;  // of stderr
  } cases[] = {
      {{"encode", "-qx", "a.pbm", "x.vorn"},
       "vorn: encode: unknown option '-x' in '-qx'"},
      {{"decode", "-vqZ", "a", "b"},
       "vorn: decode: unknown option '-Z' in '-vqZ'"},
      {{"encode", "-x", "a.pbm", "x.vorn"},
       "vorn: encode: unknown option '-x'"},
      {{"encode", "-qvj", "0", "-o", "out", "a.pbm"},
       "vorn: encode: bad -j '0': 1 to 64"},
      {{"encode", "-vj4q", "-o", "out", "a.pbm"},
       "vorn: encode: bad -j '4q': 1 to 64"},
      {{"encode", "-o", "out", "a.pbm", "-qj"},
       "vorn: encode: -j needs a value"},
      {{"encode", "-V", "a.pbm", "x.vorn"},
       "vorn: encode: unknown option '-V'"},
      {{"info", "-V", "x.vorn"}, "vorn: info: unknown option '-V'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const CliRun r = run(c.args);
    // Usage errors exit with 2, unlike the 1 of a failed conversion, and must leave no output
    // behind.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.firstLine) << r.err;
    EXPECT_FALSE(exists("out"));
    EXPECT_FALSE(exists("x.vorn"));
  }
}

TEST_F(CliConventions, CapitalVIsTheVersion) {
  const CliRun longForm = run({"--version"});
  const CliRun shortForm = run({"-V"});
  EXPECT_EQ(shortForm.status, 0);
  EXPECT_EQ(shortForm.err, "");
  // regex_match has to cover the whole output, so extra text or a missing final newline fails.
  EXPECT_TRUE(std::regex_match(shortForm.out,
                               std::regex("vorn [0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << shortForm.out;
  EXPECT_EQ(shortForm.out, longForm.out);
  const CliRun help = run({"--help"});
  EXPECT_NE(help.out.find("-V"), std::string::npos) << help.out;
}

}  // namespace

#endif  // VORN_CLI_PATH
