// cmd_runs.cpp - `vorn runs FILE`: every row of a file as libvorn's
// VORN_FORMAT_RUNS gives it.
//
// One line per row: the run count, then the runs from the left end,
// alternately of value-0 and value-1 pixels and starting with a value-0
// run (the first may be 0, no other is), single spaces between. On a failed
// decode the rows decoded before the failure are printed, then the failure
// goes to stderr. A file of width 0, like one wider than the codec codes,
// is refused before decoding, as `vorn decode` refuses it.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "libvorn/vorn.h"
#include "tools/cli_common.h"
#include "tools/cli_options.h"
#include "tools/commands.h"
#include "tools/pending_file.h"
#include "tools/pixel_limit.h"
#include "tools/vorn_input.h"

namespace vorn::cli {
namespace {

void append(std::string& line, uint64_t value) {
  char text[24];
  auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  line.append(text, end);
}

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

  VornInput input;
  if (!input.open(files[0])) {
    reportFileError(inName, input.reason());
    return kExitFailure;
  }
  const uint32_t width = input.info().width;
  const uint32_t height = input.info().height;
  if (width == 0) {
    reportFileError(inName, cannotDecode(input.info()));
    return kExitFailure;
  }
  const Decoder decoder = input.openDecoder(kNoPixelLimit);
  if (decoder == nullptr) {
    reportFileError(inName, input.reason());
    return kExitFailure;
  }
  // A row has at most width + 1 runs; only as many as it has are touched.
  const size_t capacity = size_t(width) + 1;
  std::unique_ptr<uint32_t[]> runs;
  // new[] throws, rather than failing, for more than PTRDIFF_MAX bytes.
  if (capacity <= PTRDIFF_MAX / sizeof(uint32_t)) {
    runs.reset(new (std::nothrow) uint32_t[capacity]);
  }
  int status = runs != nullptr ? VORN_SUCCESS : VORN_E_MEMORY;
  uint32_t rows = 0;
  std::string line;
  for (; status == VORN_SUCCESS && rows < height; ++rows) {
    size_t count = 0;
    status = vorn_decode_runs(decoder.get(), runs.get(), capacity, &count);
    if (status != VORN_SUCCESS) break;
    line.clear();
    append(line, count);
    for (size_t i = 0; i < count; ++i) {
      line += ' ';
      append(line, runs[i]);
    }
    line += '\n';
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size()) {
      return kExitFailure;  // main reports the output
    }
  }
  if (status != VORN_SUCCESS) {
    // The rows printed so far come first.
    std::fflush(stdout);
    reportFileError(inName,
                    loadFailure(status, rows, height, input.readError()));
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace vorn::cli
