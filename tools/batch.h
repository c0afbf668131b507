// batch.h - `-o DIR FILE...`: many files converted, each on its own.
//
// Every input gets the output DIR/STEM.EXT, STEM being its file name
// without the last extension. Inputs run on up to `jobs` threads at once;
// each is independent, so one that fails is reported (by the conversion
// itself, one whole line) and the others still run. Two inputs that would
// write the same output are refused before anything runs, as is an input
// whose output is another input, and standard input. DIR is created when
// it does not exist (its parent must).
//
// On a terminal, unless quiet, a progress line counts the files done. Each
// converted file gets a line "IN -> OUT (SUMMARY)" with what the conversion
// says about it: on a terminal unless quiet, and always when verbose (-v
// wins over -q for these lines). At the end one line sums the batch up,
// "vorn: 6 converted, 2 failed" ("vorn: 6 converted" when none failed):
// whenever a file failed, quiet or not, and otherwise on a terminal or when
// verbose, unless quiet. The counts are of the calls of ConvertOne, one per
// input, and of the inputs refused before any ran.
//
// With -r (recursive) each FILE that is a folder is walked (tree_walk.h)
// and every file found in it that is an input (tree_inputs.h) goes to the
// same path below DIR, its extension replaced: SRC/a/b/p.vorn to
// DIR/a/b/p.tif, the folders made as needed. A file that is not an input
// is reported ("vorn: FILE: not an image, skipped", unless quiet) and
// skipped; a folder that cannot be read is a failure. An output already
// up to date is skipped unless --force, and the stale temporaries of an
// earlier run beside the outputs are removed first (resume.h); a skipped
// file shows as "IN: skipped (up to date)" where a converted one would get
// its line. The summary then counts the skipped too: "vorn: 37 converted,
// 2 skipped, 1 failed"; skipping is no failure. --manifest FILE appends a
// JSON line per input (manifest.h), with -o alone too.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/cli_options.h"
#include "tools/commands.h"
#include "tools/tree_inputs.h"

namespace vorn::cli {

// Converts one file: true on success. Reports its own failures; on
// success `summary` may say what was written ("2480 x 3508, 300 dpi").
using ConvertOne = std::function<bool(
    const std::string& in, const std::string& out, std::string& summary)>;

struct BatchSettings {
  std::string directory;
  std::string extension;  // with the dot
  unsigned jobs = 0;      // 0: one per processor
  bool quiet = false;
  bool verbose = false;
  bool recursive = false;  // -r
  bool force = false;      // --force: also outputs up to date
  std::string manifest;    // --manifest FILE, "" for none
  TreeInputs treeInputs = TreeInputs::kVornFiles;  // what -r converts
};

// The output for `in`: DIRECTORY/STEM + extension.
std::string batchOutputName(const std::string& in, const std::string& directory,
                            const std::string& extension);

// "-j N": 1 to kMaxJobs.
bool parseJobs(const std::string& text, unsigned& jobs);
unsigned maxJobs();

// Takes -o DIR, -j N, -q, -v, -r, --force or --manifest FILE, the options
// of every command that converts batches, into `settings`: true when
// `option` is one of them, with `status` kExitOk, or the usage error
// (already reported) for a bad value.
bool takeBatchOption(const Command& command, const GivenOption& option,
                     BatchSettings& settings, int& status);

// kExitOk, or the usage error (reported) of options that need others: -r
// and --manifest need -o DIR, --force needs -r.
int checkBatchSettings(const Command& command, const BatchSettings& settings);

// "IN -> OUT (SUMMARY)" on stderr ("IN -> OUT" for an empty summary), the
// line of a converted file; "-" is named as standard input or output.
void reportConverted(const std::string& in, const std::string& out,
                     const std::string& summary);

// Returns the exit status: 0 when every file was converted or skipped,
// else 1. `files` are the FILE operands.
int runBatch(const std::vector<std::string>& files,
             const BatchSettings& settings, const ConvertOne& convert);

}  // namespace vorn::cli
