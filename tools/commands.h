// commands.h - the table of vorn subcommands.
//
// A subcommand lives in its own file, tools/cmd_NAME.cpp, which defines its
// run function. To add one: write that file, declare its run function
// below and add one row to kCommands. Nothing else changes: main.cpp finds
// the row by name, answers `vorn help NAME` and `vorn NAME --help` (or -h
// before any "--") from it, lists it in `vorn --help`, and otherwise hands
// the run function every argument after the command name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorn::cli {

using Args = std::vector<std::string>;

struct Command {
  std::string_view name;
  std::string_view synopsis;     // arguments after the name, for usage lines
  std::string_view summary;      // one line in the `vorn --help` list
  std::string_view description;  // `vorn help NAME`, after the usage line
  int (*run)(const Args& args);  // returns the exit status
};

// Run functions, one per cmd_*.cpp.
int runInfo(const Args& args);

inline constexpr Command kCommands[] = {
    {"info", "[--json] FILE...", "describe VORN files from their headers",
     "Describes each FILE from its header: width x height in pixels, bits\n"
     "per pixel, horizontal x vertical resolution, orientation (1 top-down,\n"
     "4 bottom-up), image size in bytes (rows padded to 4 bytes) and format\n"
     "name, one line per file.\n"
     "\n"
     "  --json   one JSON object per line per file, with the keys file,\n"
     "           width, height, bitsPerPixel, xResolution, yResolution,\n"
     "           orientation, imageSize and formatName\n"
     "  --       the arguments that follow are file names\n"
     "\n"
     "A file that cannot be opened or is not a VORN file is reported on\n"
     "stderr and the other files are still described. Exit status: 0 when\n"
     "every file was described, 1 when any was not, 2 for a usage error.\n",
     runInfo},
};

// The row of a command, or null.
inline const Command* findCommand(std::string_view name) {
  for (const Command& c : kCommands) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

}  // namespace vorn::cli
