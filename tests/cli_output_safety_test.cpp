// cli_output_safety_test.cpp - what `vorn encode` and `vorn decode` do with
// their output besides filling it: an output that is the input is refused
// and the input left as it was; a device, FIFO or standard output is
// written through, never replaced; a symbolic link stays a link and an
// existing file keeps its mode; a directory is refused before any work; a
// terminal gets no binary data; -p keeps the input's times; and a failed
// write says why.
//
// The devices are reached through symbolic links in the test's directory,
// so that a vorn which replaced its output would replace the link, never
// the device itself.
#include <gtest/gtest.h>

#ifdef VORN_CLI_PATH

#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/cli_scratch.h"
#include "tests/support/encode_notes.h"

namespace {

namespace fs = std::filesystem;
using vorn::harness::CliRun;
using Args = std::vector<std::string>;

// A binary PBM of noisy rows: its VORN file is large, and a cut in it
// leaves many rows before the cut.
std::string noisyPbm(uint32_t width, uint32_t height, uint32_t seed) {
  std::string pbm =
      "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
  std::mt19937 rng(seed);
  const size_t bytes = size_t(height) * ((width + 7) / 8);
  for (size_t i = 0; i < bytes; ++i) pbm += char(rng() & 0xFF);
  return pbm;
}

size_t lineCount(const std::string& text) {
  return size_t(std::count(text.begin(), text.end(), '\n'));
}

struct stat statOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

class CliOutputSafety : public vorn::harness::CliScratch {
 protected:
  void SetUp() override {
    CliScratch::SetUp();
    pbm_ = noisyPbm(64, 40, 1);
    write("a.pbm", pbm_);
    ASSERT_EQ(run({"encode", "a.pbm", "a.vorn"}).status, 0);
    vorn_ = read("a.vorn");
  }
  void TearDown() override {
    if (!mounted_.empty()) ::umount2(mounted_.c_str(), MNT_DETACH);
    CliScratch::TearDown();
  }

  // Mounts a tmpfs of 256 KiB at `name`; false when the machine does not
  // allow it.
  bool mountSmallDisk(const std::string& name) {
    fs::create_directory(dir_ / name);
    if (::mount("tmpfs", path(name).c_str(), "tmpfs", 0, "size=256k") != 0) {
      return false;
    }
    mounted_ = dir_ / name;
    return true;
  }

  std::string pbm_, vorn_;
  fs::path mounted_;
};

// -------------------------------------------------------- the same file

TEST_F(CliOutputSafety, AnOutputThatIsAnInputIsRefusedAndTheInputKept) {
  // A damaged file, whose only copy --partial must not destroy.
  write("dm.vorn", vorn_.substr(0, vorn_.size() / 2));
  const struct {
    Args args;
    std::string stdinName;
    std::string err;
    std::vector<std::string> converted;  // batch outputs still made
  } cases[] = {
      {{"encode", "--to", "vorn", "a.pbm", "a.pbm"},
       "",
       "'a.pbm' and 'a.pbm'",
       {}},
      {{"encode", "--to", "vorn", "a.pbm", "hard.pbm"},
       "",
       "'a.pbm' and 'hard.pbm'",
       {}},
      {{"encode", "--to", "vorn", "a.pbm", "link.pbm"},
       "",
       "'a.pbm' and 'link.pbm'",
       {}},
      {{"encode", "--to", "vorn", "link.pbm", "a.pbm"},
       "",
       "'link.pbm' and 'a.pbm'",
       {}},
      {{"encode", "--to", "vorn", "-", "a.pbm"},
       "a.pbm",
       "'standard input' and 'a.pbm'",
       {}},
      {{"decode", "--to", "pbm", "a.vorn", "a.vorn"},
       "",
       "'a.vorn' and 'a.vorn'",
       {}},
      {{"decode", "--to", "png", "a.vorn", "hard.vorn"},
       "",
       "'a.vorn' and 'hard.vorn'",
       {}},
      {{"decode", "--to", "pbm", "--partial", "dm.vorn", "dm.vorn"},
       "",
       "'dm.vorn' and 'dm.vorn'",
       {}},
      {{"encode", "-o", "d", "d/x.vorn", "a.pbm"},
       "",
       "'d/x.vorn' and 'd/x.vorn'",
       {"d/a.vorn"}},
      {{"decode", "--partial", "-o", "d", "a.vorn", "d/x.pbm"},
       "",
       "'d/x.pbm' and 'd/x.pbm'",
       {"d/a.pbm"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::error_code ignored;
    for (const char* name :
         {"a.pbm", "hard.pbm", "link.pbm", "a.vorn", "hard.vorn", "d"}) {
      fs::remove_all(dir_ / name, ignored);
    }
    write("a.pbm", pbm_);
    write("a.vorn", vorn_);
    fs::create_hard_link(dir_ / "a.pbm", dir_ / "hard.pbm");
    fs::create_hard_link(dir_ / "a.vorn", dir_ / "hard.vorn");
    fs::create_symlink("a.pbm", dir_ / "link.pbm");
    fs::create_directory(dir_ / "d");
    write("d/x.vorn", vorn_);
    write("d/x.pbm", vorn_);  // a VORN file by content
    const std::string damaged = read("dm.vorn");

    const CliRun r = run(c.args, c.stdinName);
    EXPECT_EQ(r.status, 1);
    // A batch ends with its summary.
    EXPECT_EQ(vorn::harness::withoutResolutionNotes(r.err),
              "vorn: " + c.err + " are the same file\n" +
                  (c.converted.empty() ? "" : "vorn: 1 converted, 1 failed\n"));
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(read("a.pbm") == pbm_);
    EXPECT_TRUE(read("a.vorn") == vorn_);
    EXPECT_TRUE(read("d/x.vorn") == vorn_);
    EXPECT_TRUE(read("d/x.pbm") == vorn_);
    EXPECT_TRUE(read("dm.vorn") == damaged);
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.pbm"));
    for (const std::string& out : c.converted) {
      EXPECT_FALSE(read(out).empty()) << out;
    }
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
}

TEST_F(CliOutputSafety, ABatchOutputThatIsAnotherInputIsRefused) {
  // d/a.pbm is a VORN file by content and an input; a.vorn would write it.
  fs::create_directory(dir_ / "d");
  write("d/a.pbm", vorn_);
  const CliRun refused = run({"decode", "-o", "d", "a.vorn", "d/a.pbm"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "vorn: a.vorn: not converted: 'd/a.pbm' and 'd/a.pbm' are the "
            "same file\n"
            "vorn: 'd/a.pbm' and 'd/a.pbm' are the same file\n"
            "vorn: 0 converted, 2 failed\n");
  EXPECT_TRUE(read("d/a.pbm") == vorn_);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// ------------------------------------------- devices, FIFOs, symbolic links

TEST_F(CliOutputSafety, ADeviceIsWrittenThroughAndNeverReplaced) {
  if (!fs::is_character_file("/dev/null") ||
      !fs::is_character_file("/dev/full")) {
    GTEST_SKIP() << "no /dev/null or /dev/full here";
  }
  fs::create_symlink("/dev/null", dir_ / "null");
  fs::create_symlink("/dev/full", dir_ / "full");
  const std::string noSpace = std::strerror(ENOSPC);
  std::vector<Args> runs = {{"encode", "a.pbm"},
                            {"decode", "--to", "pbm", "a.vorn"}};
#if VORN_TEST_PNG
  runs.push_back({"decode", "--to", "png", "a.vorn"});
#endif
#if VORN_TEST_TIFF
  runs.push_back({"decode", "--to", "tiff", "a.vorn"});
#endif
  for (const Args& base : runs) {
    for (const std::string device : {"null", "full"}) {
      Args args = base;
      args.push_back(device);
      SCOPED_TRACE(testing::PrintToString(args));
      const CliRun r = run(args);
      if (device == "null") {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(vorn::harness::withoutResolutionNotes(r.err), "");
      } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.starts_with("vorn: full: ")) << r.err;
        EXPECT_NE(r.err.find(noSpace), std::string::npos) << r.err;
        EXPECT_EQ(lineCount(r.err), 1u) << r.err;
      }
      EXPECT_TRUE(fs::is_symlink(dir_ / device));
      EXPECT_TRUE(fs::is_character_file(dir_ / device));
      EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
  }
}

// Reads a FIFO from before its writer comes until the writer leaves, on a
// thread of its own. Opened without waiting, it never blocks the test: if
// no writer ever comes, finish() plays one.
class FifoReader {
 public:
  explicit FifoReader(const fs::path& fifo)
      : fd_(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)),
        thread_([this] { readAll(); }) {}
  ~FifoReader() {
    if (thread_.joinable()) finish();
  }

  bool opened() const { return fd_ >= 0; }

  // What was read, once the writer is gone.
  std::string finish() {
    // A writer that comes and goes ends the wait of a reader that never
    // saw one; after a real writer it changes nothing.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    const int writer = ::open(self.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
    thread_.join();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return bytes_;
  }

 private:
  void readAll() {
    if (fd_ < 0) return;
    char buffer[65536];
    for (;;) {
      // A FIFO polls as hung up only after a writer came and left.
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, -1) < 0 && errno != EINTR) return;
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n > 0) bytes_.append(buffer, size_t(n));
      if (n == 0) return;
      if (n < 0 && errno != EAGAIN && errno != EINTR) return;
    }
  }

  int fd_;
  std::string bytes_;
  std::thread thread_;
};

TEST_F(CliOutputSafety, AFifoGetsTheSameBytesAsAFileAndStaysAFifo) {
  std::vector<Args> runs = {{"encode", "a.pbm"},
                            {"decode", "--to", "pbm", "a.vorn"}};
#if VORN_TEST_PNG
  runs.push_back({"decode", "--to", "png", "a.vorn"});
#endif
#if VORN_TEST_TIFF
  runs.push_back({"decode", "--to", "tiff", "a.vorn"});
#endif
  for (const Args& base : runs) {
    SCOPED_TRACE(testing::PrintToString(base));
    Args toFile = base;
    toFile.push_back("file.out");
    ASSERT_EQ(run(toFile).status, 0);
    const std::string expected = read("file.out");

    fs::remove(dir_ / "fifo");
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    FifoReader reader(dir_ / "fifo");
    ASSERT_TRUE(reader.opened());
    Args toFifo = base;
    toFifo.push_back("fifo");
    const CliRun r = run(toFifo);
    const std::string got = reader.finish();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(vorn::harness::withoutResolutionNotes(r.err), "");
    EXPECT_TRUE(got == expected)
        << got.size() << " bytes, expected " << expected.size();
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir_ / "fifo")));
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
}

TEST_F(CliOutputSafety, AnExistingFileKeepsItsModeAndALinkStaysALink) {
  fs::create_directory(dir_ / "sub");
  const bool root = ::geteuid() == 0;
  const struct {
    Args args;
    std::string expected;
  } runs[] = {
      {{"encode", "a.pbm"}, vorn_},
      {{"decode", "--to", "pbm", "a.vorn"}, pbm_},
  };
  for (const auto& c : runs) {
    for (const bool throughLink : {false, true}) {
      SCOPED_TRACE(testing::PrintToString(c.args) +
                   (throughLink ? " through a link" : ""));
      std::error_code ignored;
      fs::remove(dir_ / "link.out", ignored);
      write("sub/old.out", "an older file\n");
      ASSERT_EQ(::chmod(path("sub/old.out").c_str(), 0640), 0);
      // Root keeps the owner and group too.
      if (root) {
        ASSERT_EQ(::chown(path("sub/old.out").c_str(), 65534, 65534), 0);
      }
      if (throughLink) fs::create_symlink("sub/old.out", dir_ / "link.out");
      Args args = c.args;
      args.push_back(throughLink ? "link.out" : "sub/old.out");
      const CliRun r = run(args);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(read("sub/old.out") == c.expected);
      const struct stat st = statOf(dir_ / "sub/old.out");
      EXPECT_EQ(st.st_mode & 07777, 0640u);
      if (root) {
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
      }
      if (throughLink) {
        EXPECT_TRUE(fs::is_symlink(dir_ / "link.out"));
        EXPECT_EQ(fs::read_symlink(dir_ / "link.out"), "sub/old.out");
      }
      EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
  }
  // A link to nothing is not written through.
  fs::create_symlink("sub/nothing", dir_ / "dangling");
  const CliRun r = run({"decode", "a.vorn", "dangling"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "vorn: dangling: not writing through a dangling symbolic link\n");
  EXPECT_FALSE(fs::exists(dir_ / "sub/nothing"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "dangling"));
}

// ------------------------------------------------------------ directories

TEST_F(CliOutputSafety, ADirectoryIsRefusedBeforeTheInputIsRead) {
  fs::create_directory(dir_ / "adir");
  write("notes.txt", "not an image\n");
  const std::string isDirectory = std::strerror(EISDIR);
  // Inputs that would fail on their own: the output's refusal comes first.
  const Args runs[] = {
      {"encode", "missing.pbm", "adir"},
      {"encode", "notes.txt", "adir"},
      {"decode", "notes.txt", "adir"},
      {"decode", "--partial", "a.vorn", "adir"},
  };
  for (const Args& args : runs) {
    SCOPED_TRACE(testing::PrintToString(args));
    const CliRun r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vorn: adir: " + isDirectory + "\n");
    EXPECT_TRUE(fs::is_empty(dir_ / "adir"));
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
  // In a batch that file fails and the others are converted.
  fs::create_directory(dir_ / "out");
  fs::create_directory(dir_ / "out/a.vorn");
  write("b.pbm", pbm_);
  const CliRun r = run({"encode", "-o", "out", "a.pbm", "b.pbm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(
      vorn::harness::withoutResolutionNotes(r.err),
      "vorn: out/a.vorn: " + isDirectory + "\nvorn: 1 converted, 1 failed\n");
  EXPECT_TRUE(read("out/b.vorn") == vorn_);
  EXPECT_TRUE(fs::is_empty(dir_ / "out/a.vorn"));
}

// -------------------------------------------------------- standard output

TEST_F(CliOutputSafety, StandardOutputGetsTheRowsAsTheyAreDecoded) {
  // Without OUT, decode writes standard output.
  const CliRun whole = run({"decode", "a.vorn"});
  EXPECT_EQ(whole.status, 0) << whole.err;
  EXPECT_TRUE(whole.out == pbm_);

  // 2048 x 600 noise: cut in the middle, far more rows decode before the
  // cut than a write buffer holds.
  const std::string big = noisyPbm(2048, 600, 2);
  write("big.pbm", big);
  ASSERT_EQ(run({"encode", "big.pbm", "big.vorn"}).status, 0);
  const std::string coded = read("big.vorn");
  write("cut.vorn", coded.substr(0, coded.size() / 2));
  const CliRun r = run({"decode", "cut.vorn", "-"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("vorn: cut.vorn: load failed")) << r.err;
  // Every row decoded before the cut reached stdout, none past it.
  const size_t after = r.err.find(" after ");
  ASSERT_NE(after, std::string::npos) << r.err;
  const size_t rows = std::stoul(r.err.substr(after + 7));
  const size_t header = std::string("P4\n2048 600\n").size();
  EXPECT_GT(rows, 100u);
  EXPECT_EQ(r.out.size(), header + rows * 256) << r.err;
  EXPECT_LT(r.out.size(), big.size());
  EXPECT_TRUE(r.out == big.substr(0, r.out.size()));
  // Nothing went through the temporary directory.
  EXPECT_TRUE(fs::is_empty(tmp_));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(CliOutputSafety, ATerminalGetsNoBinaryData) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    if (master >= 0) ::close(master);
    GTEST_SKIP() << "no pseudo-terminal here";
  }
  const std::string terminal = ::ptsname(master);
  // Held open, so that the master does not poll as hung up between runs.
  const int slave = ::open(terminal.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  const Args runs[] = {
      {"decode", "a.vorn", "-"},
      {"decode", "a.vorn"},
      {"decode", "--to", "png", "a.vorn", "-"},
      {"encode", "a.pbm", "-"},
  };
  for (const Args& args : runs) {
    SCOPED_TRACE(testing::PrintToString(args));
    vorn::harness::CliOptions options;
    options.cwd = dir_;
    options.scratch = scratch_;
    options.stdoutPath = terminal;
    options.tmpdir = tmp_.string();
    const CliRun r = vorn::harness::runProgram(VORN_CLI_PATH, args, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "vorn: refusing to write binary data to a terminal; redirect it "
              "or use -o\n");
    // Nothing reached the terminal.
    pollfd p{master, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0) << p.revents;
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
  ::close(slave);
  ::close(master);
}

// --------------------------------------------------------------- -p

TEST_F(CliOutputSafety, PreserveKeepsTheInputsModificationTime) {
  write("b.pbm", pbm_);
  ASSERT_EQ(run({"encode", "b.pbm", "b.vorn"}).status, 0);
  // 2001-09-09 01:46:40.5 UTC and an hour later.
  const timespec times[2] = {{1000000000, 500000000}, {1000003600, 250000000}};
  write("old.vorn", "an older file\n");
  const struct {
    Args args;
    std::vector<std::string> outputs;
  } cases[] = {
    {{"encode", "-p", "a.pbm", "new.vorn"}, {"new.vorn"}},
    {{"encode", "--preserve", "a.pbm", "old.vorn"}, {"old.vorn"}},
    {{"decode", "-p", "a.vorn", "a.out.pbm"}, {"a.out.pbm"}},
#if VORN_TEST_TIFF
    {{"decode", "--preserve", "--to", "tiff", "a.vorn", "a.tif"}, {"a.tif"}},
#endif
    {{"encode", "-p", "-o", "e", "a.pbm", "b.pbm"}, {"e/a.vorn", "e/b.vorn"}},
    {{"decode", "-p", "-j", "2", "-o", "f", "a.vorn", "b.vorn"},
     {"f/a.pbm", "f/b.pbm"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // Set afresh: reading an input may have moved its access time.
    for (const char* name : {"a.pbm", "b.pbm", "a.vorn", "b.vorn"}) {
      ASSERT_EQ(::utimensat(AT_FDCWD, path(name).c_str(), times, 0), 0);
    }
    const CliRun r = run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    for (const std::string& out : c.outputs) {
      const struct stat st = statOf(dir_ / out);
      EXPECT_EQ(st.st_mtim.tv_sec, times[1].tv_sec) << out;
      EXPECT_EQ(st.st_mtim.tv_nsec, times[1].tv_nsec) << out;
      EXPECT_EQ(st.st_atim.tv_sec, times[0].tv_sec) << out;
    }
  }
  // Without it the output is as new as it is.
  ASSERT_EQ(run({"decode", "a.vorn", "plain.pbm"}).status, 0);
  EXPECT_GT(statOf(dir_ / "plain.pbm").st_mtim.tv_sec, times[1].tv_sec);
}

// ------------------------------------------------------------ write errors

#if VORN_TEST_TIFF
TEST_F(CliOutputSafety, ATiffWriteErrorSaysWhy) {
  if (!mountSmallDisk("small")) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                 << ")";
  }
  // Noise as Group 4 takes more than the 256 KiB there are.
  write("noise.pbm", noisyPbm(2048, 1200, 3));
  ASSERT_EQ(run({"encode", "noise.pbm", "noise.vorn"}).status, 0);
  const CliRun r = run({"decode", "noise.vorn", "small/out.tif"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("vorn: small/out.tif: cannot write the TIFF "))
      << r.err;
  EXPECT_TRUE(r.err.ends_with(": " + std::string(std::strerror(ENOSPC)) + "\n"))
      << r.err;
  EXPECT_EQ(lineCount(r.err), 1u);
  EXPECT_TRUE(fs::is_empty(dir_ / "small"));
}
#endif

}  // namespace

#endif  // VORN_CLI_PATH
