// cli_options.cpp - options and operands of a subcommand (see
// cli_options.h).
#include "tools/cli_options.h"

#include "tools/cli_common.h"

namespace vorn::cli {

int splitCommandLine(const Command& command, const Args& args,
                     std::initializer_list<OptionSpec> specs,
                     std::vector<GivenOption>& options, Args& operands) {
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const OptionSpec* spec = nullptr;
    std::string value, shown;
    bool inlineValue = false;
    if (arg[1] == '-') {
      const size_t equals = arg.find('=');
      const std::string name = arg.substr(0, equals);
      for (const OptionSpec& s : specs) {
        if (s.name == name) spec = &s;
      }
      if (spec != nullptr && equals != std::string::npos) {
        inlineValue = true;
        value = arg.substr(equals + 1);
      }
      shown = name;
    } else {
      for (const OptionSpec& s : specs) {
        if (s.shortName == arg[1]) spec = &s;
      }
      if (spec != nullptr && arg.size() > 2) {
        if (!spec->takesValue) spec = nullptr;  // "-qx": not ours
        inlineValue = true;
        value = arg.substr(2);
      }
      shown = arg.substr(0, 2);
    }
    if (spec == nullptr) {
      return commandUsageError(command, "unknown option '" + arg + "'");
    }
    if (!spec->takesValue && inlineValue) {
      return commandUsageError(command, shown + " takes no value");
    }
    if (spec->takesValue && !inlineValue) {
      if (i + 1 == args.size()) {
        return commandUsageError(command, shown + " needs a value");
      }
      value = args[++i];
    }
    options.push_back({spec->name, value});
  }
  return kExitOk;
}

}  // namespace vorn::cli
