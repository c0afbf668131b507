// pending_file.cpp - temporary output files renamed into place when
// complete (see pending_file.h).
#include "tools/pending_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "tools/cli_common.h"

namespace vorn::cli {
namespace {

// Temporary files the signal handler removes: one output per file a batch
// converts at once, and for a single file the spooled standard input
// besides. A slot is free (0), being filled (2) or in use (1); the handler
// only looks at slots in use, and a thread claims a free slot by compare
// and exchange, so threads never share one.
constexpr int kSlots = 2 * kMaxPendingPerRun;
constexpr size_t kSlotPathSize = 4096;
char gSlotPath[kSlots][kSlotPathSize];
std::atomic<int> gSlotState[kSlots];
static_assert(std::atomic<int>::is_always_lock_free,
              "the signal handler reads the slots");

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

extern "C" void removePendingAndDie(int signal) {
  for (int i = 0; i < kSlots; ++i) {
    if (gSlotState[i].load() == 1) ::unlink(gSlotPath[i]);
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void installHandlers() {
  for (int s : kCleanupSignals) {
    struct sigaction action {};
    action.sa_handler = removePendingAndDie;
    sigemptyset(&action.sa_mask);
    for (int t : kCleanupSignals) sigaddset(&action.sa_mask, t);
    struct sigaction previous {};
    // A signal the caller ignores (nohup, SIG_IGN for SIGPIPE) stays
    // ignored.
    if (::sigaction(s, nullptr, &previous) == 0 &&
        previous.sa_handler == SIG_IGN) {
      continue;
    }
    ::sigaction(s, &action, nullptr);
  }
}

int claimSlot(const std::string& path) {
  if (path.size() >= kSlotPathSize) return -1;
  static std::once_flag installed;
  std::call_once(installed, installHandlers);
  for (int i = 0; i < kSlots; ++i) {
    int expected = 0;
    if (gSlotState[i].compare_exchange_strong(expected, 2)) {
      std::memcpy(gSlotPath[i], path.c_str(), path.size() + 1);
      gSlotState[i].store(1);
      return i;
    }
  }
  return -1;
}

void releaseSlot(int slot) {
  if (slot >= 0) gSlotState[slot].store(0);
}

// Read once: umask can only be read by setting it, which threads must not
// race on.
mode_t newFileMode() {
  static const mode_t mode = [] {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mode_t(0666 & ~mask);
  }();
  return mode;
}

std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= size_t(n);
  }
  return true;
}

}  // namespace

std::string displayName(const std::string& path, bool output) {
  if (path == "-") return output ? "standard output" : "standard input";
  return path;
}

PendingFile::~PendingFile() { discard(); }

bool PendingFile::fail(const std::string& what, int error) {
  error_ = what + ": " + errnoText(error);
  return false;
}

bool PendingFile::create(const std::string& target) {
  discard();
  target_ = target;
  keepMode_ = keepTimes_ = false;
  std::string pattern;
  if (target == "-") {
    const char* dir = std::getenv("TMPDIR");
    pattern = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") +
              "/vorn-XXXXXX";
  } else {
    pattern = target + ".tmp-XXXXXX";
  }
  // The cleanup signals wait while the file is made and recorded, so none
  // can leave it behind unrecorded.
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  for (int s : kCleanupSignals) sigaddset(&blocked, s);
  ::pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  int fd;
  do {
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  const int error = errno;
  if (fd >= 0) slot_ = claimSlot(pattern);
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (fd < 0) {
    return fail(target == "-" ? "cannot create a temporary file in " +
                                    directoryOf(pattern)
                              : "cannot create a temporary file beside it",
                error);
  }
  tempPath_ = pattern;
  fd_ = fd;
  return true;
}

void PendingFile::closeDescriptor() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void PendingFile::discard() {
  closeDescriptor();
  if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
  tempPath_.clear();
  releaseSlot(slot_);
  slot_ = -1;
}

void PendingFile::keepModeAndOwnerOf(const struct stat& existing) {
  keepMode_ = true;
  existing_ = existing;
}

void PendingFile::keepTimes(const struct timespec& accessed,
                            const struct timespec& modified) {
  keepTimes_ = true;
  times_[0] = accessed;
  times_[1] = modified;
}

bool PendingFile::copyTo(int out) {
  const int fd = fd_;
  if (::lseek(fd, 0, SEEK_SET) < 0) {
    return fail("cannot rewind " + tempPath_, errno);
  }
  // Written with write(2): nothing else of this run goes to the
  // descriptor, and stdio's buffer is not involved.
  std::vector<char> buffer(65536);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("cannot read " + tempPath_, errno);
    }
    if (n == 0) break;
    if (!writeAll(out, buffer.data(), size_t(n))) {
      return fail("cannot write", errno);
    }
  }
  return true;
}

// Owner and group first: changing them may clear mode bits.
bool PendingFile::finishAttributes(int fd) {
  mode_t mode = newFileMode();
  if (keepMode_) {
    mode = existing_.st_mode & 0777;
    struct stat now;
    if (::fstat(fd, &now) == 0 &&
        (now.st_uid != existing_.st_uid || now.st_gid != existing_.st_gid)) {
      // Only a privileged process gives a file away; the group alone may
      // be set to one the process is in.
      if (::fchown(fd, existing_.st_uid, existing_.st_gid) != 0 &&
          ::fchown(fd, uid_t(-1), existing_.st_gid) != 0) {
        // Neither: the process's own, like a new file.
      }
    }
  }
  if (::fchmod(fd, mode) != 0) {
    return fail("cannot set the mode of " + tempPath_, errno);
  }
  if (keepTimes_ && ::futimens(fd, times_) != 0) {
    return fail("cannot set the times of " + tempPath_, errno);
  }
  return true;
}

bool PendingFile::commit() {
  if (tempPath_.empty()) {
    error_ = "nothing to commit";
    return false;
  }
  bool ok;
  if (target_ == "-") {
    ok = copyTo(1);
  } else {
    ok = ::fsync(fd_) == 0 || fail("cannot sync " + tempPath_, errno);
    if (ok) ok = finishAttributes(fd_);
    closeDescriptor();
    if (ok && ::rename(tempPath_.c_str(), target_.c_str()) != 0) {
      ok = fail("cannot rename " + tempPath_ + " to it", errno);
    }
    if (ok) {
      tempPath_.clear();
      releaseSlot(slot_);
      slot_ = -1;
      // Make the rename itself durable; a directory that cannot be synced
      // does not undo a complete file.
      const int dir =
          ::open(directoryOf(target_).c_str(), O_RDONLY | O_CLOEXEC);
      if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
      }
    }
  }
  discard();
  return ok;
}

}  // namespace vorn::cli
