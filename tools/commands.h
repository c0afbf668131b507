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
int runEncode(const Args& args);
int runDecode(const Args& args);
int runRuns(const Args& args);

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
    {"encode", "[--dpi X[,Y]] [--orientation 1|4] IN OUT",
     "encode a PBM image into a VORN file",
     "Encodes the PBM image IN, binary (P4) or plain (P1), told apart by\n"
     "its content, into the VORN file OUT. PBM black (1) is pixel value 1;\n"
     "the palette is white for 0 and black for 1. The image is read one row\n"
     "at a time. IN - reads standard input, OUT - writes standard output.\n"
     "\n"
     "  --dpi X[,Y]          resolution in dots per inch, both or X and Y\n"
     "                       apart, each 1 to 65535 (default 300)\n"
     "  --orientation 1|4    the orientation code stored in the file:\n"
     "                       1 top-down (default), 4 bottom-up; the rows are\n"
     "                       stored in the PBM's order either way\n"
     "  --                   the arguments that follow are file names\n"
     "\n"
     "A PBM may be up to 2147483640 pixels wide and 4294967295 high, with\n"
     "at most 2^40 pixels in all. OUT is written under a temporary name\n"
     "beside it (OUT.tmp-XXXXXX) and renamed when complete; standard output\n"
     "gets the file only once it is complete. Exit status: 0 when OUT was\n"
     "written, 1 when the input or the output failed (OUT is then left as\n"
     "it was), 2 for a usage error.\n",
     runEncode},
    {"decode", "[--partial] IN OUT", "decode a VORN file into a PBM image",
     "Decodes the VORN file IN into the binary PBM (P4) image OUT. A pixel\n"
     "is black when its palette entry is the darker of the two (on a tie,\n"
     "pixel value 1 is black), so what `vorn encode` wrote decodes to the\n"
     "image it came from. IN - reads standard input (copied to a temporary\n"
     "file first), OUT - writes standard output.\n"
     "\n"
     "  --partial   when the load fails, still write OUT: the rows decoded,\n"
     "              then white rows up to the image's height\n"
     "  --          the arguments that follow are file names\n"
     "\n"
     "A failed load is reported with the filter's status and the number of\n"
     "rows decoded. OUT is written under a temporary name beside it and\n"
     "renamed when complete. Exit status: 0 when every row was decoded, 1\n"
     "when anything failed (without --partial OUT is then left as it was),\n"
     "2 for a usage error.\n",
     runDecode},
    {"runs", "FILE", "print the run-length rows a host receives",
     "Loads FILE and prints every run-length row that the filter delivers,\n"
     "one line per row: the run count, then the runs from the left end of\n"
     "the row, alternately of value-0 and value-1 pixels, starting and\n"
     "ending with a value-0 run (either may be 0); a run over 65535 pixels\n"
     "comes as 65535, 0, rest. FILE - reads standard input.\n"
     "\n"
     "When the load fails, the rows delivered before the failure are\n"
     "printed, then the status goes to stderr. Exit status: 0 when every\n"
     "row was delivered, 1 when not, 2 for a usage error.\n",
     runRuns},
};

// The row of a command, or null.
inline const Command* findCommand(std::string_view name) {
  for (const Command& c : kCommands) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

}  // namespace vorn::cli
