// cli_safety_test.cpp - vorn encode and decode never lose data: a run
// killed with SIGKILL at any moment leaves no file under the output's name
// and an existing file of that name as it was; a full disk and a directory
// that cannot be written give one clear message and exit status 1, and
// leave the output (and any old file of its name) alone.
//
// The full disk is a tmpfs of 256 KiB mounted for the test; the unwritable
// directory is written as user nobody when the tests run as root (root
// writes anywhere). Either is skipped, with a message, when the machine
// does not allow it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "filter/vornflt.h"
#include "tests/support/cli_runner.h"

namespace vorn::harness {
namespace {

namespace fs = std::filesystem;

#ifdef VORN_CLI_PATH
const std::string kVorn = VORN_CLI_PATH;
#else
const std::string kVorn;
#endif

const std::string kOldContent = "an older file of the same name\n";

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A binary PBM of noisy rows: compresses badly, so its VORN file is large.
std::string noisyPbm(uint32_t width, uint32_t height, uint32_t seed) {
  std::string pbm =
      "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
  std::mt19937 rng(seed);
  const size_t bytes = size_t(height) * ((width + 7) / 8);
  for (size_t i = 0; i < bytes; ++i) pbm += char(rng());
  return pbm;
}

// Saves a blank image of width x height with fltSave: tiny as a VORN file,
// large as the PBM that decoding it writes.
struct BlankSource {
  std::vector<uint8_t> row;
  uint8_t palette[16] = {0,    0,    0,    0, 0, 0, 0, 0,
                         0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0};
};
int32_t VORN_CALL blankPrepare(BitmapDescriptor*, uintptr_t* context, int32_t,
                               uintptr_t*, uint8_t** rowPlace, int32_t,
                               uintptr_t source, uintptr_t,
                               uint8_t** palettePlace) {
  auto* s = reinterpret_cast<BlankSource*>(source);
  *context = 0;
  *rowPlace = s->row.data();
  *palettePlace = s->palette;
  return VORN_OK;
}
int32_t VORN_CALL blankRow(BitmapDescriptor*, uintptr_t, uint8_t*, uint32_t,
                           int32_t, uintptr_t, uintptr_t, uintptr_t, uint8_t*) {
  return VORN_OK;
}
int32_t VORN_CALL blankFinish(BitmapDescriptor*, uintptr_t*, uintptr_t*,
                              uint8_t**, uint8_t**) {
  return VORN_OK;
}
bool saveBlank(const fs::path& path, int32_t width, uint32_t height) {
  BlankSource source;
  source.row.assign(size_t(width + 7) / 8, 0);
  BitmapDescriptor bitmap{};
  bitmap.width = width;
  bitmap.height = height;
  bitmap.orientation = 1;
  bitmap.xResolution = bitmap.yResolution = 300;
  SaveRequest request{};
  const std::string name = path.string();
  request.fileName = name.c_str();
  request.bitmap = &bitmap;
  request.bitsPerPixel = 1;
  request.passThrough2 = reinterpret_cast<uintptr_t>(&source);
  request.prepareCallback = blankPrepare;
  request.getRowCallback = blankRow;
  request.finishCallback = blankFinish;
  return fltSave(&request) == VORN_OK;
}

// Starts vorn with `args` in `cwd`, standard input from `stdinFd`, output
// and errors into files of `cwd`.
pid_t start(const fs::path& cwd, const std::vector<std::string>& args,
            int stdinFd) {
  std::vector<std::string> words{kVorn};
  words.insert(words.end(), args.begin(), args.end());
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const int out = ::open((cwd / "stdout").c_str(), O_WRONLY | O_CREAT, 0600);
    const int err = ::open((cwd / "stderr").c_str(), O_WRONLY | O_CREAT, 0600);
    if (out < 0 || err < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::dup2(stdinFd, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

// The temporary file beside `target` and its size, or -1 when there is none.
int64_t pendingSize(const fs::path& target) {
  const std::string prefix = target.filename().string() + ".tmp-";
  for (const auto& entry : fs::directory_iterator(target.parent_path())) {
    if (entry.path().filename().string().starts_with(prefix)) {
      std::error_code error;
      const auto size = fs::file_size(entry.path(), error);
      return error ? 0 : int64_t(size);
    }
  }
  return -1;
}

// Waits until `ready` holds or the child ends; true when it holds.
template <class Ready>
bool waitUntil(pid_t pid, Ready ready) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready()) return true;
    int status;
    if (::waitpid(pid, &status, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

// Kills the child and reaps it; true when it died of the SIGKILL.
bool killAndReap(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

class CliSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kVorn.empty()) GTEST_SKIP() << "the vorn command is not built";
    std::string pattern =
        (fs::temp_directory_path() / "vorn-safety-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    if (!mounted_.empty()) ::umount2(mounted_.c_str(), MNT_DETACH);
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }

  // The output after the run: absent, or the old file unchanged.
  void expectOutputUntouched(const fs::path& out, bool hadOld) {
    if (hadOld) {
      EXPECT_EQ(slurp(out), kOldContent);
    } else {
      EXPECT_FALSE(fs::exists(out));
    }
  }

  fs::path dir_;
  fs::path mounted_;
};

TEST_F(CliSafety, EncodeKilledMidwayLeavesNoOutputAndTheOldFileIntact) {
  for (bool hadOld : {false, true}) {
    SCOPED_TRACE(hadOld ? "over an existing file" : "new file");
    const fs::path out = dir_ / "out.vorn";
    fs::remove(out);
    if (hadOld) writeFile(out, kOldContent);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t pid = start(dir_, {"encode", "-", "out.vorn"}, pipeFds[0]);
    ::close(pipeFds[0]);
    ASSERT_GT(pid, 0);
    // A header that promises many rows, then some of them, slowly: the
    // encoder is in the middle of the image when it is killed.
    const std::string head = "P4\n4096 100000\n";
    ASSERT_EQ(::write(pipeFds[1], head.data(), head.size()),
              ssize_t(head.size()));
    const std::string rows =
        noisyPbm(4096, 200, 1).substr(std::string("P4\n4096 200\n").size());
    ASSERT_EQ(::write(pipeFds[1], rows.data(), rows.size() / 2),
              ssize_t(rows.size() / 2));
    const bool pending = waitUntil(pid, [&] { return pendingSize(out) >= 0; });
    ASSERT_TRUE(killAndReap(pid));
    ::close(pipeFds[1]);
    EXPECT_TRUE(pending) << "the encoder never started its output";
    expectOutputUntouched(out, hadOld);
  }
}

TEST_F(CliSafety, DecodeKilledMidwayLeavesNoOutputAndTheOldFileIntact) {
  // 80000 x 20000 blank pixels: a small file, a 200 MB PBM, over the
  // default pixel limit.
  ASSERT_TRUE(saveBlank(dir_ / "in.vorn", 80000, 20000));
  for (bool hadOld : {false, true}) {
    SCOPED_TRACE(hadOld ? "over an existing file" : "new file");
    const fs::path out = dir_ / "out.pbm";
    fs::remove(out);
    if (hadOld) writeFile(out, kOldContent);
    const int devNull = ::open("/dev/null", O_RDONLY);
    const pid_t pid =
        start(dir_, {"decode", "--max-pixels", "none", "in.vorn", "out.pbm"},
              devNull);
    ::close(devNull);
    ASSERT_GT(pid, 0);
    // Killed once a megabyte of rows is written, far from the end.
    const bool midway =
        waitUntil(pid, [&] { return pendingSize(out) >= (1 << 20); });
    ASSERT_TRUE(killAndReap(pid)) << "the decoder finished before the kill";
    EXPECT_TRUE(midway);
    expectOutputUntouched(out, hadOld);
  }
}

TEST_F(CliSafety, AFullDiskFailsWithOneMessageAndLeavesTheOutputAlone) {
  const fs::path full = dir_ / "full";
  fs::create_directory(full);
  if (::mount("tmpfs", full.c_str(), "tmpfs", 0, "size=256k") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                 << "), so no full disk to write to";
  }
  mounted_ = full;
  // Both outputs need more than the 256 KiB there are.
  writeFile(dir_ / "noisy.pbm", noisyPbm(2048, 1200, 2));
  ASSERT_TRUE(saveBlank(dir_ / "blank.vorn", 4096, 1000));
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"encode", "noisy.pbm", "full/out.vorn"}, "full/out.vorn"},
      {{"decode", "blank.vorn", "full/out.pbm"}, "full/out.pbm"},
  };
  const std::string noSpace = std::strerror(ENOSPC);
  for (const Case& c : cases) {
    for (bool hadOld : {false, true}) {
      SCOPED_TRACE(c.args[0] + (hadOld ? " over an existing file" : ""));
      const fs::path out = dir_ / c.out;
      fs::remove(out);
      if (hadOld) writeFile(out, kOldContent);
      CliOptions options;
      options.cwd = options.scratch = dir_;
      const CliRun r = runProgram(kVorn, c.args, options);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      // One line, naming the output and the reason.
      EXPECT_TRUE(r.err.starts_with("vorn: " + c.out + ": ")) << r.err;
      EXPECT_NE(r.err.find(noSpace), std::string::npos) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      expectOutputUntouched(out, hadOld);
      // No temporary file is left to fill the disk.
      std::vector<std::string> others;
      for (const auto& entry : fs::directory_iterator(full)) {
        if (entry.path() != out) others.push_back(entry.path().string());
      }
      EXPECT_EQ(others, std::vector<std::string>{});
      fs::remove(out);
    }
  }
}

TEST_F(CliSafety, AnUnwritableDirectoryFailsWithOneMessage) {
  writeFile(dir_ / "in.pbm", noisyPbm(64, 16, 3));
  ASSERT_TRUE(saveBlank(dir_ / "in.vorn", 64, 16));
  const fs::path locked = dir_ / "locked";
  fs::create_directory(locked);
  writeFile(locked / "old.vorn", kOldContent);
  writeFile(locked / "old.pbm", kOldContent);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec |
                              fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  // Root writes anywhere: run as nobody then, who may read the inputs.
  std::string program = kVorn;
  std::vector<std::string> prefix;
  if (::geteuid() == 0) {
    if (::access("/usr/bin/setpriv", X_OK) != 0) {
      GTEST_SKIP() << "running as root without setpriv to drop to nobody";
    }
    fs::permissions(dir_, fs::perms::all & ~fs::perms::group_write &
                              ~fs::perms::others_write);
    for (const char* f : {"in.pbm", "in.vorn"}) {
      fs::permissions(dir_ / f, fs::perms::owner_read | fs::perms::owner_write |
                                    fs::perms::group_read |
                                    fs::perms::others_read);
    }
    program = "/usr/bin/setpriv";
    prefix = {"--reuid=65534", "--regid=65534", "--clear-groups", kVorn};
  }
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"encode", "in.pbm", "locked/new.vorn"}, "locked/new.vorn"},
      {{"encode", "in.pbm", "locked/old.vorn"}, "locked/old.vorn"},
      {{"decode", "in.vorn", "locked/new.pbm"}, "locked/new.pbm"},
      {{"decode", "in.vorn", "locked/old.pbm"}, "locked/old.pbm"},
  };
  const std::string denied = std::strerror(EACCES);
  const fs::path scratch = dir_ / "scratch";
  fs::create_directory(scratch);
  fs::permissions(scratch, fs::perms::all);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    std::vector<std::string> args = prefix;
    args.insert(args.end(), c.args.begin(), c.args.end());
    CliOptions options;
    options.cwd = dir_;
    options.scratch = scratch;
    const CliRun r = runProgram(program, args, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("vorn: " + c.out + ": ")) << r.err;
    EXPECT_NE(r.err.find(denied), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    const bool old = c.out.find("old") != std::string::npos;
    expectOutputUntouched(dir_ / c.out, old);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(locked), {}), 2);
}

}  // namespace
}  // namespace vorn::harness
