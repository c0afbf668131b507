// main.cpp - the vorn command: finds the subcommand in the table of
// tools/commands.h and runs it.
#include <cerrno>
#include <cstdio>
#include <string>

#include "tools/cli_common.h"
#include "tools/commands.h"

namespace {

using namespace vorn::cli;

// `--help` or `-h` among a command's options (before any "--").
bool asksForHelp(const Args& args) {
  for (const std::string& arg : args) {
    if (arg == "--") return false;
    if (arg == "--help" || arg == "-h") return true;
  }
  return false;
}

// Makes sure everything printed reached stdout; a failed write fails the run.
int finish(int status) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    reportError("cannot write output: " + errnoText(errno));
    if (status == kExitOk) status = kExitFailure;
  }
  return status;
}

int run(const Args& args) {
  if (args.empty()) return usageError("no command given");
  const std::string& first = args[0];
  if (first == "--help" || first == "-h") {
    printHelp(stdout);
    return kExitOk;
  }
  if (first == "--version" || first == "-V") {
    std::fputs("vorn " VORN_CLI_VERSION "\n", stdout);
    return kExitOk;
  }
  if (first == "help") {
    if (args.size() == 1) {
      printHelp(stdout);
      return kExitOk;
    }
    if (args.size() > 2) return usageError("help takes one command name");
    const Command* command = findCommand(args[1]);
    if (command == nullptr) {
      return usageError("unknown command '" + args[1] + "'");
    }
    printCommandHelp(*command, stdout);
    return kExitOk;
  }
  if (!first.empty() && first[0] == '-') {
    return usageError("unknown option '" + first + "'");
  }
  const Command* command = findCommand(first);
  if (command == nullptr) return usageError("unknown command '" + first + "'");
  const Args rest(args.begin() + 1, args.end());
  if (asksForHelp(rest)) {
    printCommandHelp(*command, stdout);
    return kExitOk;
  }
  return command->run(rest);
}

}  // namespace

int main(int argc, char** argv) {
  return finish(run(Args(argv + 1, argv + argc)));
}
