// pending_file.h - output that appears under its name only when complete.
//
// A PendingFile is a temporary file made with mkstemp, so its name is new
// and its own: for an output path OUT it is "OUT.tmp-XXXXXX" in OUT's
// directory, so that the final rename is atomic and OUT is either its old
// self or the complete new file, never a half-written one. For "-"
// (standard output) it is "vorn-XXXXXX" in $TMPDIR (/tmp when unset); the
// finished file is copied to standard output and removed, so a run that
// fails writes nothing there.
//
// commit() makes the data durable (fsync), gives the file the mode a new
// file gets (0666 less the umask; mkstemp makes it 0600) or the one of the
// file it replaces, renames it onto OUT and syncs OUT's directory. The
// destructor removes a temporary file that was not committed, and while one
// exists SIGINT, SIGTERM, SIGHUP and SIGPIPE remove it before the process dies
// of them. PendingFiles of different threads are independent.
#pragma once

#include <sys/stat.h>

#include <string>

namespace vorn::cli {

// The most temporary files a run keeps at once (a batch's parallel jobs
// are capped by it); the signal handler knows all of them.
inline constexpr int kMaxPendingPerRun = 64;

class PendingFile {
 public:
  PendingFile() = default;
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Creates the temporary file for `target` (a path, or "-"), open for
  // reading and writing. On failure error() says why.
  bool create(const std::string& target);

  const std::string& tempPath() const { return tempPath_; }
  // The open descriptor, from create() to commit() or discard().
  int descriptor() const { return fd_; }

  // What commit() gives the file besides its data: the permission bits
  // of `existing` (not set-user-ID, set-group-ID or sticky), and its owner
  // and group as far as the process may set them, instead of a new file's
  // mode and owner.
  void keepModeAndOwnerOf(const struct stat& existing);
  // The access and modification times commit() sets, instead of now.
  void keepTimes(const struct timespec& accessed,
                 const struct timespec& modified);

  // Moves the complete file onto the target (see above). On failure the
  // temporary file is removed and error() says why.
  bool commit();
  // Copies the file's content to the descriptor `fd` with write(2), for a
  // file that is spooled rather than renamed. On failure error() says why.
  bool copyTo(int fd);
  // Removes the temporary file, if any.
  void discard();

  const std::string& error() const { return error_; }

 private:
  bool fail(const std::string& what, int error);
  bool finishAttributes(int fd);
  void closeDescriptor();

  std::string target_;
  std::string tempPath_;
  int fd_ = -1;
  int slot_ = -1;  // in the signal handler's table
  bool keepMode_ = false;
  struct stat existing_ {};
  bool keepTimes_ = false;
  struct timespec times_[2] = {};
  std::string error_;
};

// The name of a command-line file in messages: "standard input" or
// "standard output" for "-", else the name as given.
std::string displayName(const std::string& path, bool output);

}  // namespace vorn::cli
