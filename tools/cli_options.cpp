// cli_options.cpp - options and operands of a subcommand (see
// cli_options.h).
#include "tools/cli_options.h"

#include "tools/cli_common.h"

namespace vorn::cli {
namespace {

// The result points into the caller's list and is valid only as long as that list is.
const OptionSpec* findLong(std::initializer_list<OptionSpec> specs,
                           std::string_view name) {
  for (const OptionSpec& s : specs) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

const OptionSpec* findShort(std::initializer_list<OptionSpec> specs,
                            char letter) {
  for (const OptionSpec& s : specs) {
    // Zero marks an option without a short form, so it must not match even a letter whose value is
    // zero.
    if (s.shortName != 0 && s.shortName == letter) return &s;
  }
  return nullptr;
}

}  // namespace

// Options are appended in the order given, repeats included, so a caller that applies them in turn
// lets the last one win. On an error, what was gathered before it stays in both vectors.
int splitCommandLine(const Command& command, const Args& args,
                     std::initializer_list<OptionSpec> specs,
                     std::vector<GivenOption>& options, Args& operands) {
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Operands may stand between options. An empty argument is also an operand, and so is a second
    // "--" once the first has ended the options.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg[1] == '-') {
      const size_t equals = arg.find('=');
      // Without '=' the position is npos and substr takes the whole argument as the name.
      const std::string name = arg.substr(0, equals);
      const OptionSpec* spec = findLong(specs, name);
      if (spec == nullptr) {
        return commandUsageError(command, "unknown option '" + arg + "'");
      }
      std::string value;
      if (equals != std::string::npos) {
        if (!spec->takesValue) {
          return commandUsageError(command, name + " takes no value");
        }
        // "--to=" counts as a value given, an empty one; judging it is left to the caller.
        value = arg.substr(equals + 1);
      } else if (spec->takesValue) {
        if (i + 1 == args.size()) {
          return commandUsageError(command, name + " needs a value");
        }
        // The next argument is taken whatever it looks like, even if it starts with '-', and
        // advancing i keeps it from being parsed again.
        value = args[++i];
      }
      options.push_back({spec->name, value});
      continue;
    }
    // A bundle of short options: flags, then at most one that takes a
    // value, which is the rest of the bundle or else the next argument.
    for (size_t at = 1; at < arg.size(); ++at) {
      const char letter = arg[at];
      const OptionSpec* spec = findShort(specs, letter);
      if (spec == nullptr) {
        // "-q=1" is no bundle but a value given the long way.
        if (letter == '=' || arg.size() == 2) {
          return commandUsageError(command, "unknown option '" + arg + "'");
        }
        return commandUsageError(command, "unknown option '-" +
                                              std::string(1, letter) +
                                              "' in '" + arg + "'");
      }
      if (!spec->takesValue) {
        options.push_back({spec->name, ""});
        continue;
      }
      std::string value;
      // For "-qvj4", q and v are stored as flags, then j at index 3 takes "4".
      if (at + 1 < arg.size()) {
        value = arg.substr(at + 1);
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        return commandUsageError(
            command, "-" + std::string(1, letter) + " needs a value");
      }
      options.push_back({spec->name, value});
      // The value used up the rest of the bundle, so its characters must not be read as letters.
      break;
    }
  }
  return kExitOk;
}

}  // namespace vorn::cli
