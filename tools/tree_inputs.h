// tree_inputs.h - which files found in a tree a batch converts.
//
// A file named on the command line is always converted (and fails there
// if it cannot be). A file found by walking a folder (-r) is converted
// only when its first bytes say it is something the command reads: for
// decode a VORN file (the magic vorn_probe knows, a cut-short header
// included, so a damaged VORN file fails rather than being passed over);
// for encode a PNG, a TIFF or netpbm, told as encode tells them
// (image_kind.h). Anything else, an empty file too, is "not an image" and
// skipped. A file that cannot be opened or read counts as an input, so
// that its conversion reports why.
#pragma once

#include <string>

namespace vorn::cli {

enum class TreeInputs { kVornFiles, kImages };

// Whether the file at `path` is an input of the kind `kind`.
bool isTreeInput(const std::string& path, TreeInputs kind);

}  // namespace vorn::cli
