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
// On a terminal, unless quiet, a progress line counts the files done and
// each converted file gets a line "IN -> OUT" with what the conversion
// says about it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/cli_options.h"
#include "tools/commands.h"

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
};

// The output for `in`: DIRECTORY/STEM + extension.
std::string batchOutputName(const std::string& in, const std::string& directory,
                            const std::string& extension);

// "-j N": 1 to kMaxJobs.
bool parseJobs(const std::string& text, unsigned& jobs);
unsigned maxJobs();

// Takes -o DIR, -j N or -q, the options of every command that converts
// batches, into `settings`: true when `option` is one of them, with
// `status` kExitOk, or the usage error (already reported) for a bad value.
bool takeBatchOption(const Command& command, const GivenOption& option,
                     BatchSettings& settings, int& status);

// Returns the exit status: 0 when every file was converted, else 1.
int runBatch(const std::vector<std::string>& inputs,
             const BatchSettings& settings, const ConvertOne& convert);

}  // namespace vorn::cli
