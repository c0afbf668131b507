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
    {"encode", "[OPTIONS] IN OUT | [OPTIONS] -o DIR FILE...",
     "encode a PBM, PNG or TIFF image into a VORN file",
     "Encodes the bilevel image IN into the VORN file OUT, or with -o each\n"
     "FILE into DIR/NAME.vorn. The format is told by the content: PBM\n"
     "(binary P4 or plain P1), PGM and PPM (P5, P2, P6, P3) with\n"
     "--threshold, PNG or TIFF; another kind of file is refused, by its\n"
     "name when vorn knows it (JPEG, PDF, ...). The image is read one row at\n"
     "a time. IN - reads standard input, OUT - writes standard output.\n"
     "\n"
     "Black is pixel value 1 and the palette white for 0, black for 1; a\n"
     "PNG palette of two entries, or a TIFF one, is kept with its indexes\n"
     "instead. PNG: 1-bit greyscale, a palette of at most two entries, or\n"
     "a palette of more whose pixels use at most two colours (the lighter\n"
     "becomes 0, the darker 1); anything else needs --threshold. TIFF: 1 bit\n"
     "per pixel with any compression libtiff reads, MinIsWhite or\n"
     "MinIsBlack; anything else needs --threshold. Its resolution and\n"
     "orientation tags are used. A netpbm stream may hold several images.\n"
     "\n"
     "  --dpi X[,Y]          resolution in dots per inch, both or X and Y\n"
     "                       apart as X,Y or XxY, each 1 to 65535 (default:\n"
     "                       the image's, else 300, and a note says so)\n"
     "  --orientation 1|4    the orientation code stored in the file:\n"
     "                       1 top-down, 4 bottom-up; the rows are stored in\n"
     "                       the image's order either way (default: the\n"
     "                       TIFF's orientation, else 1)\n"
     "  --threshold N        read a greyscale or colour image: a pixel whose\n"
     "                       luminance (0 to 255, over white where it has\n"
     "                       alpha) is N or less is black\n"
     "  --page N|all         the page of a multi-page TIFF or the image of a\n"
     "                       netpbm stream, from 1 (default 1, and a note\n"
     "                       says so when there are more); all: every page,\n"
     "                       page K into OUT with -K before its extension\n"
     "                       (out-1.vorn, ...; with -o DIR/NAME-K.vorn)\n"
     "  -o, --output-dir DIR encode every FILE into DIR (created if missing)\n"
     "  -j, --jobs N         with -o, encode N files at once (default: one\n"
     "                       per processor, at most 64)\n"
     "  -q, --quiet          no progress line, no notes\n"
     "  --                   the arguments that follow are file names\n"
     "\n"
     "On a terminal a progress line shows on stderr. An image may be up to\n"
     "2147483640 pixels wide, with at most 2^40 pixels in all. OUT is\n"
     "written under a temporary name beside it (OUT.tmp-XXXXXX) and renamed\n"
     "when complete; standard output gets the file only once it is complete.\n"
     "Exit status: 0 when every output was written, 1 when an input or an\n"
     "output failed (each failure is reported and that output is left as it\n"
     "was; with -o the other files are still encoded), 2 for a usage error.\n",
     runEncode},
    {"decode", "[OPTIONS] IN OUT | [OPTIONS] -o DIR FILE...",
     "decode a VORN file into a PBM, PNG or TIFF image",
     "Decodes the VORN file IN into the image OUT, or with -o each FILE into\n"
     "DIR/NAME.EXT. The format is --to's, else OUT's extension (.pbm, .png,\n"
     ".tif, .tiff), else binary PBM (P4). A pixel is black when its palette\n"
     "entry is the darker of the two (on a tie, pixel value 1 is black), so\n"
     "what `vorn encode` wrote decodes to the image it came from. IN - reads\n"
     "standard input (copied to a temporary file first), OUT - writes\n"
     "standard output (PBM unless --to says otherwise).\n"
     "\n"
     "PNG: 1-bit greyscale when the palette is white and black, else a\n"
     "two-colour palette PNG with the file's colours. TIFF: CCITT Group 4,\n"
     "MinIsWhite. Both carry the file's resolution; the TIFF also its\n"
     "orientation. Rows are written in the order stored.\n"
     "\n"
     "  --to pbm|png|tiff    the output format\n"
     "  --partial            when the load fails, still write OUT: the rows\n"
     "                       decoded, then white rows up to the image's "
     "height\n"
     "  -o, --output-dir DIR decode every FILE into DIR (created if missing),\n"
     "                       as --to says (default pbm)\n"
     "  -j, --jobs N         with -o, decode N files at once (default: one\n"
     "                       per processor, at most 64)\n"
     "  -q, --quiet          no progress line\n"
     "  --                   the arguments that follow are file names\n"
     "\n"
     "A failed load is reported with the filter's status and the number of\n"
     "rows decoded. OUT is written under a temporary name beside it and\n"
     "renamed when complete. Exit status: 0 when every row was decoded, 1\n"
     "when anything failed (without --partial OUT is then left as it was;\n"
     "with -o the other files are still decoded), 2 for a usage error.\n",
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
