// tree_walk.cpp - the sorted walk of a folder tree (see tree_walk.h).
#include "tools/tree_walk.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "tools/cli_common.h"

namespace vorn::cli {
namespace {

namespace fs = std::filesystem;

// walkTree builds one Walk, whose folder() calls itself for each subfolder and carries two paths
// down: the one to open and the one below the root. Each call lists its whole folder, sorts the
// names, and only then hands out files and descends.
struct Walk {
  const struct stat* skip;
  const TreeFile& file;
  const TreeError& error;

  // Device and inode are compared rather than text, so another spelling of the same folder still
  // matches. When stat fails the folder is not skipped, and folder() goes on to try it.
  bool skipped(const std::string& path) const {
    struct stat st;
    return skip != nullptr && ::stat(path.c_str(), &st) == 0 &&
           st.st_dev == skip->st_dev && st.st_ino == skip->st_ino;
  }

  void folder(const std::string& path, const std::string& relative) {
    std::error_code ec;
    fs::directory_iterator it(path, ec);
    if (ec) {
      error(path, "cannot read the folder: " + errnoText(ec.value()));
      return;
    }
    // The names and whether each is a folder, read before any is entered.
    std::vector<std::pair<std::string, bool>> names;
    // On an error increment() sets ec and makes the iterator the end one, so the loop stops and
    // the check after it reports the folder without visiting any of its names.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.empty() || name[0] == '.') continue;
      std::error_code typeError;
      fs::file_status status = it->symlink_status(typeError);
      if (typeError) continue;  // gone since it was listed
      // A link is followed just to see whether it leads to a regular file; dropping links to
      // folders also keeps a link cycle from recursing forever.
      if (fs::is_symlink(status)) {
        status = it->status(typeError);
        if (typeError || !fs::is_regular_file(status)) continue;
      }
      if (fs::is_directory(status)) {
        names.emplace_back(name, true);
      } else if (fs::is_regular_file(status)) {
        names.emplace_back(name, false);
      }
    }
    if (ec) {
      error(path, "cannot read the folder: " + errnoText(ec.value()));
      return;
    }
    std::sort(names.begin(), names.end());
    for (const auto& [name, isFolder] : names) {
      const std::string below = joinPath(path, name);
      const std::string rel = relative.empty() ? name : relative + "/" + name;
      if (!isFolder) {
        file(below, rel);
      } else if (!skipped(below)) {
        folder(below, rel);
      }
    }
  }
};

}  // namespace

std::string joinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  return directory.back() == '/' ? directory + name : directory + "/" + name;
}

void walkTree(const std::string& root, const struct stat* skip,
              const TreeFile& file, const TreeError& error) {
  Walk walk{skip, file, error};
  walk.folder(root, "");
}

}  // namespace vorn::cli
