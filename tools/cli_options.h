// cli_options.h - the command line of a subcommand: options and operands.
//
// An argument that starts with '-' and is longer than "-" is an option,
// until "--"; everything else is an operand ("-" is one: standard input or
// output). A long option takes its value as "--name=value" or as the next
// argument; a short one as "-jVALUE" or as the next argument. Short
// options combine: "-qj4" is "-q -j4" and "-qvj 4" is "-q -v -j 4"; the
// first letter in a bundle that takes a value takes the rest of it, or the
// next argument when it is the last. An unknown letter in a bundle is a
// usage error naming it.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "tools/commands.h"

namespace vorn::cli {

struct OptionSpec {
  std::string_view name;  // "--dpi"
  char shortName = 0;     // 'j' for "-j", 0 for none
  bool takesValue = false;
};

struct GivenOption {
  std::string_view name;  // the spec's long name
  std::string value;
};

// Splits `args`; returns kExitOk, or reports a usage error and returns its
// status.
int splitCommandLine(const Command& command, const Args& args,
                     std::initializer_list<OptionSpec> specs,
                     std::vector<GivenOption>& options, Args& operands);

}  // namespace vorn::cli
