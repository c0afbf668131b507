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
// file gets (0666 less the umask; mkstemp makes it 0600), renames it onto
// OUT and syncs OUT's directory. The destructor removes a temporary file
// that was not committed, and while one exists SIGINT, SIGTERM, SIGHUP and
// SIGPIPE remove it before the process dies of them. PendingFiles of
// different threads are independent.
#pragma once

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
  // The open descriptor, or -1 after closeDescriptor().
  int descriptor() const { return fd_; }
  // Closes the descriptor, for writers that open the file by name.
  void closeDescriptor();

  // Moves the complete file onto the target (see above). On failure the
  // temporary file is removed and error() says why.
  bool commit();
  // Removes the temporary file, if any.
  void discard();

  const std::string& error() const { return error_; }

 private:
  bool fail(const std::string& what, int error);
  bool copyToStandardOutput();

  std::string target_;
  std::string tempPath_;
  int fd_ = -1;
  int slot_ = -1;  // in the signal handler's table
  std::string error_;
};

// The name of a command-line file in messages: "standard input" or
// "standard output" for "-", else the name as given.
std::string displayName(const std::string& path, bool output);

}  // namespace vorn::cli
