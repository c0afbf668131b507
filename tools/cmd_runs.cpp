// cmd_runs.cpp - `vorn runs FILE`: every run-length row the load delivers,
// as a host receives it.
//
// One line per row: the run count, then the runs, single spaces between.
// On a failed load the rows delivered before the failure are printed,
// then the failure goes to stderr. A file whose width the filter cannot
// load is refused before loading.
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "filter/vornflt.h"
#include "tools/cli_common.h"
#include "tools/cli_options.h"
#include "tools/commands.h"
#include "tools/load_host.h"
#include "tools/pending_file.h"

namespace vorn::cli {
namespace {

class PrintingSink : public RowSink {
 public:
  int32_t row(const BitmapDescriptor&, RunLengthRow& row, uint32_t) override {
    line_.clear();
    append(row.runCount);
    const uint16_t* runs = vornRuns(&row);
    for (int32_t i = 0; i < row.runCount; ++i) {
      line_ += ' ';
      append(runs[i]);
    }
    line_ += '\n';
    if (std::fwrite(line_.data(), 1, line_.size(), stdout) != line_.size()) {
      writeFailed_ = true;
      return kHostStopped;
    }
    return VORN_OK;
  }

  bool writeFailed() const { return writeFailed_; }

 private:
  void append(int64_t value) {
    char text[24];
    auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    line_.append(text, end);
  }

  bool writeFailed_ = false;
  std::string line_;
};

}  // namespace

int runRuns(const Args& args) {
  const Command& self = *findCommand("runs");
  std::vector<GivenOption> given;
  Args files;
  const int split = splitCommandLine(self, args, {}, given, files);
  if (split != kExitOk) return split;
  if (files.size() != 1) {
    return commandUsageError(
        self, files.empty() ? "no file given" : "takes one FILE");
  }
  const std::string inName = displayName(files[0], false);

  PendingFile spool;
  std::string fileName, reason;
  if (!resolveInput(files[0], spool, fileName, reason)) {
    reportFileError(inName, reason);
    return kExitFailure;
  }
  Probe probe = probeFile(fileName);
  if (!probe.ok) {
    reportFileError(inName, probe.reason);
    return kExitFailure;
  }
  // A width the filter cannot load is named as `vorn decode` names it,
  // before anything is loaded.
  const std::string unloadable = unloadableSize(probe.info);
  if (!unloadable.empty()) {
    reportFileError(inName, unloadable);
    return kExitFailure;
  }
  PrintingSink sink;
  const Loaded loaded = loadFile(fileName, probe.info, sink);
  if (sink.writeFailed()) return kExitFailure;  // main reports the output
  if (loaded.status != VORN_OK) {
    // The rows printed so far come first.
    std::fflush(stdout);
    std::string message = "load failed with status " +
                          statusText(loaded.status) + " after " +
                          std::to_string(loaded.rows) + " of " +
                          std::to_string(probe.info.height) + " rows";
    if (loaded.unsound) {
      message += " (row " + std::to_string(loaded.rows) +
                 " does not add up to the width)";
    }
    reportFileError(inName, message);
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace vorn::cli
