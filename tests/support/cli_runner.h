// cli_runner.h - runs the built vorn as a child process for the CLI tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vorn::harness {

struct CliRun {
  int status = -1;  // exit status, -1 when the child did not exit normally
  std::string out;
  std::string err;
};

struct CliOptions {
  std::filesystem::path cwd;      // the child's working directory
  std::filesystem::path scratch;  // where its stdout and stderr are captured
  std::string stdinPath = "/dev/null";
  std::string stdoutPath;  // non-empty: stdout goes there (e.g. /dev/full)
  std::string tmpdir;      // non-empty: the child's $TMPDIR
};

// Runs `program` (argv[0]) with `args` and waits for it.
CliRun runProgram(const std::string& program,
                  const std::vector<std::string>& args,
                  const CliOptions& options);

// The whole content of a file ("" when it cannot be read).
std::string slurp(const std::filesystem::path& path);

// The lines of `text` (what a run printed), without their newlines.
std::vector<std::string> linesOf(const std::string& text);

}  // namespace vorn::harness
