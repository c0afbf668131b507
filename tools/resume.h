// resume.h - a tree converted again picks up where the last run stopped.
//
// With -r an output whose modification time is at or after its input's
// is up to date and its input is skipped, unless --force. An output is
// renamed into place only when complete (pending_file.h), so a run that
// was killed, even by SIGKILL, left complete outputs and temporary files
// "OUT.tmp-XXXXXX" beside the outputs it was writing. Every complete output
// is given a modification time no older than its input's (an input dated
// in the future would otherwise make it stale at once); with -p it gets
// the input's own, which counts as up to date.
//
// Before converting, the batch removes the stale temporaries of the run
// before: files in the output tree named exactly like the temporary of
// an output this run plans (that output's name, ".tmp-" and six letters
// or digits, as mkstemp makes them), and nothing else. Two runs into the
// same output tree at once are not supported: each would remove the
// other's temporaries.
#pragma once

#include <functional>
#include <string>

namespace vorn::cli {

// Whether `out` is a file at least as new as the file `in`.
bool outputUpToDate(const std::string& in, const std::string& out);

// Gives `out` the modification time of `in` when it is older than that.
void makeNoOlderThanInput(const std::string& in, const std::string& out);

// The output a temporary of ours is for, when `path` is named like one
// (OUT.tmp-XXXXXX); else "".
std::string outputOfTemporary(const std::string& path);

// Removes, in the folder `directory`, every regular file named like a
// temporary of an output that `planned` knows; returns how many went.
size_t removeStaleTemporaries(
    const std::string& directory,
    const std::function<bool(const std::string& output)>& planned);

// Creates the folders of `path` below `root` (`path` being under it) that
// do not exist yet; false with `reason` when one cannot be.
bool makeParentFolders(const std::string& root, const std::string& path,
                       std::string& reason);

}  // namespace vorn::cli
