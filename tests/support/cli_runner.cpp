// cli_runner.cpp - runs the built vorn as a child process for the CLI tests.
#include "tests/support/cli_runner.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace vorn::harness {

// Runs a program in a forked child with its standard streams on files, waits for it, and returns
// its exit status with the captured text. Because output goes to files, the child can't stall on a
// full pipe while the parent waits. The capture files have fixed names, so runs that share a
// scratch directory must not overlap.
std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A final newline adds no empty line: "a\nb" and "a\nb\n" both give two.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

CliRun runProgram(const std::string& program,
                  const std::vector<std::string>& args,
                  const CliOptions& options) {
  const std::filesystem::path outPath = options.scratch / "stdout";
  const std::filesystem::path errPath = options.scratch / "stderr";
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These point into words, which must not change before execv.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid == 0) {
    const std::string out =
        options.stdoutPath.empty() ? outPath.string() : options.stdoutPath;
    // Opened before the chdir, so relative paths are taken from the parent's directory.
    int i = ::open(options.stdinPath.c_str(), O_RDONLY);
    int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (i < 0 || o < 0 || e < 0 || ::chdir(options.cwd.c_str()) != 0) {
      ::_exit(126);
    }
    if (!options.tmpdir.empty()) ::setenv("TMPDIR", options.tmpdir.c_str(), 1);
    ::dup2(i, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  CliRun r;
  if (pid < 0) return r;
  int wstatus = 0;
  // A signal can interrupt the wait; the child is still running then, so wait again.
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  // A child killed by a signal keeps status -1.
  if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
  if (options.stdoutPath.empty()) r.out = slurp(outPath);
  r.err = slurp(errPath);
  return r;
}

}  // namespace vorn::harness
