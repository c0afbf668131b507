// tree_walk.h - the files of a folder tree, for `-r`.
//
// walkTree visits every regular file under a folder, depth first, the
// names of each folder in byte order, so that a tree is always gone
// through in the same order. It never leaves the folder: a symbolic link
// to a folder is not followed (a symbolic link to a file is a file), and
// nothing but the names found below the folder is opened. Hidden names
// (starting with '.') are left out, files and folders alike, as is the
// folder `skip` (the output tree, when it lies inside). FIFOs, sockets and
// devices are no files to convert and are passed over. A folder that
// cannot be read is reported through `error` and the walk goes on.
//
// Only one folder's names are held at a time at each depth, so the walk
// costs memory for the depth of the tree, not for its size.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>

namespace vorn::cli {

// `path`: the root joined with `relative`, the path below the root.
using TreeFile =
    std::function<void(const std::string& path, const std::string& relative)>;
using TreeError =
    std::function<void(const std::string& path, const std::string& reason)>;

// Walks the folder `root`; `skip` (may be null) is a folder not entered.
void walkTree(const std::string& root, const struct stat* skip,
              const TreeFile& file, const TreeError& error);

// `directory` joined with `name` by one '/'.
std::string joinPath(const std::string& directory, const std::string& name);

}  // namespace vorn::cli
