// output_target.h - where the output of one conversion goes, decided
// before any input is read, and how it is written.
//
// planOutput() looks at OUT first and refuses, with one line, what would
// lose data or cannot work:
//   - OUT the same file as the input (same device and inode after
//     following symbolic links, so a hard link or a symbolic link counts;
//     a name that does not exist yet never is): "'IN' and 'OUT' are the
//     same file", as cp says;
//   - OUT an existing directory, or a block device;
//   - OUT a symbolic link that points nowhere ("not writing through a
//     dangling symbolic link", as cp says);
//   - OUT "-" when standard output is a terminal (the data is binary).
// What is left is one of three kinds of output:
//   - a regular file, existing or new: written to a PendingFile beside it
//     and renamed onto it when complete. A symbolic link is followed: the
//     file it points to is replaced, beside itself, and the link stays a
//     link. An existing file's permission bits carry over, and its owner
//     and group where the process may set them (else the new file is the
//     process's, as any new file);
//   - a stream: a character device, FIFO or socket, opened for writing
//     (never created, truncated, renamed or removed) and written straight
//     through; a socket cannot be opened by name, and says so;
//   - standard output, written straight through.
// An output that must be whole before it is of use (a VORN file), or whose
// writer seeks (TIFF), goes to a stream or standard output through a
// temporary file in $TMPDIR whose complete content is copied there at the
// end. Otherwise a stream or standard output gets every byte as it is
// produced, and a failure midway leaves what was written so far.
#pragma once

#include <sys/stat.h>

#include <string>

#include "tools/pending_file.h"

namespace vorn::cli {

enum class OutputKind { kFile, kStream, kStandardOutput };

struct OutputPlan {
  std::string name;  // OUT as given
  OutputKind kind = OutputKind::kFile;
  // kFile: the file written (a symbolic link's target); kStream: OUT.
  std::string path;
  bool replaces = false;     // kFile: an existing file is replaced
  struct stat existing {};   // of that file
  bool inputIsFile = false;  // the input is a regular file (for its times)
  struct stat input {};      // of the input
};

// Plans the output `out` of a conversion of `in` ("-" for either stands
// for the standard stream). On a refusal reports one line and returns
// false; nothing has been read or written then.
bool planOutput(const std::string& in, const std::string& out,
                OutputPlan& plan);

// Whether two stat results are one file.
bool sameFile(const struct stat& a, const struct stat& b);
// "'A' and 'B' are the same file", the standard streams named as such.
std::string sameFileMessage(const std::string& in, const std::string& out);

// How a stream or standard output gets what the writer writes.
enum class OutputAccess {
  kSequential,  // as it is written, in order
  kWhole,       // once complete; the writer may seek and read back
};

class OutputTarget {
 public:
  OutputTarget() = default;
  ~OutputTarget();
  OutputTarget(const OutputTarget&) = delete;
  OutputTarget& operator=(const OutputTarget&) = delete;

  // Opens the planned output for a writer that needs `access`. On failure
  // error() says why.
  bool open(const OutputPlan& plan, OutputAccess access);

  // Where the writer writes: a descriptor, open for reading and writing
  // unless the output is written straight through.
  int descriptor() const;

  // Completes the output: renames the file into place (with the input's
  // access and modification times when `keepInputTimes` and the input is
  // a regular file), or copies it to the stream. Nothing for an output
  // written straight through. On failure error() says why.
  bool commit(bool keepInputTimes);

  const std::string& error() const { return error_; }

 private:
  bool fail(const std::string& reason);

  OutputPlan plan_;
  PendingFile pending_;
  int destination_ = -1;  // the stream or standard output
  bool ownsDestination_ = false;
  bool direct_ = false;  // written straight to destination_
  std::string error_;
};

}  // namespace vorn::cli
