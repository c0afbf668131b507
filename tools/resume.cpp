// resume.cpp - up-to-date outputs, stale temporaries and output folders
// of a tree (see resume.h).
#include "tools/resume.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/cli_common.h"
#include "tools/tree_walk.h"

namespace vorn::cli {
namespace {

// Decides from modification times whether an output can be kept, and tidies the output tree around
// that decision. outputUpToDate and makeNoOlderThanInput share one comparison, so a time set by
// the second satisfies the first. removeStaleTemporaries relies on outputOfTemporary to map a file
// name back to its output before it deletes anything.
constexpr char kTemporaryMark[] = ".tmp-";
constexpr size_t kTemporaryLetters = 6;  // mkstemp's XXXXXX

bool olderThan(const struct timespec& a, const struct timespec& b) {
  // Strictly older: equal times give false, so an output with exactly its input's time counts as
  // up to date.
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

bool isLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9');
}

}  // namespace

bool outputUpToDate(const std::string& in, const std::string& out) {
  struct stat input, output;
  if (::stat(in.c_str(), &input) != 0 || ::stat(out.c_str(), &output) != 0) {
    return false;
  }
  return S_ISREG(output.st_mode) && !olderThan(output.st_mtim, input.st_mtim);
}

void makeNoOlderThanInput(const std::string& in, const std::string& out) {
  struct stat input, output;
  if (::stat(in.c_str(), &input) != 0 || ::stat(out.c_str(), &output) != 0 ||
      !olderThan(output.st_mtim, input.st_mtim)) {
    return;
  }
  struct timespec times[2];
  times[0].tv_sec = 0;
  // UTIME_OMIT leaves the access time as it is; only the modification time changes.
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = input.st_mtim;
  ::utimensat(AT_FDCWD, out.c_str(), times, 0);
}

std::string outputOfTemporary(const std::string& path) {
  const size_t mark = sizeof kTemporaryMark - 1;
  // The extra 1 demands at least one character before the mark, so path[at - 1] below is in range.
  // "a.png.tmp-Ab12Cd" has 16 characters, so at is 16 - 6 - 5 = 5 and the result is "a.png".
  if (path.size() < mark + kTemporaryLetters + 1) return "";
  const size_t at = path.size() - kTemporaryLetters - mark;
  if (path.compare(at, mark, kTemporaryMark) != 0) return "";
  for (size_t i = at + mark; i < path.size(); ++i) {
    if (!isLetterOrDigit(path[i])) return "";
  }
  if (path[at - 1] == '/') return "";
  return path.substr(0, at);
}

size_t removeStaleTemporaries(
    const std::string& directory,
    const std::function<bool(const std::string& output)>& planned) {
  DIR* folder = ::opendir(directory.c_str());
  if (folder == nullptr) return 0;
  size_t removed = 0;
  while (const struct dirent* entry = ::readdir(folder)) {
    const std::string path = joinPath(directory, entry->d_name);
    const std::string output = outputOfTemporary(path);
    if (output.empty() || !planned(output)) continue;
    struct stat st;
    // lstat does not follow links, so a symbolic link with a matching name is left alone.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::unlink(path.c_str()) == 0) {
      ++removed;
    }
  }
  ::closedir(folder);
  return removed;
}

bool makeParentFolders(const std::string& root, const std::string& path,
                       std::string& reason) {
  size_t at = root.size();
  while (at < path.size() && path[at] == '/') ++at;
  // Creates folders from the outermost inwards. For root "out" and path "out/a/b.tif" it makes
  // "out/a" and stops, since no slash follows "b.tif"; the root itself is not created.
  for (;;) {
    const size_t slash = path.find('/', at);
    if (slash == std::string::npos) return true;
    const std::string folder = path.substr(0, slash);
    at = slash + 1;
    if (::mkdir(folder.c_str(), 0777) == 0) continue;
    // Saved at once, because the stat below may overwrite errno. A folder that already exists is
    // fine; anything else of that name is reported as ENOTDIR.
    const int error = errno;
    struct stat st;
    if (error == EEXIST && ::stat(folder.c_str(), &st) == 0 &&
        S_ISDIR(st.st_mode)) {
      continue;
    }
    reason = "cannot create the folder " + folder + ": " +
             errnoText(error == EEXIST ? ENOTDIR : error);
    return false;
  }
}

}  // namespace vorn::cli
