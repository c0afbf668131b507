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

// A row is an aggregate filled by position, so the order of these members is part of the format of
// kCommands. Four of the five are string views: swapping two of them in a row, or a new string
// member put between them, still compiles and only shows as wrong text in the help. The views own
// nothing and only point at characters stored elsewhere. The string literals of the table live as
// long as the program, so the views stay valid; a view of a temporary string would dangle.
struct Command {
  // The key that findCommand compares, byte for byte, so it is spelled exactly as typed on the
  // command line and must be unique. With two rows of one name the first wins and the second can't
  // be reached through findCommand.
  std::string_view name;
  // Holds neither the command name nor a newline, so whoever prints it supplies both. Where a
  // command has two forms they share this one string, separated by " | ", as encode has "IN OUT"
  // and "-o DIR" forms. An option that changes how the command is called, such as -r, has to be
  // kept in step here and in the description.
  std::string_view synopsis;     // arguments after the name, for usage lines
  std::string_view summary;      // one line in the `vorn --help` list
  // Several lines of text in one view, each broken by hand with \n and the last one ended by \n
  // too, unlike the synopsis and the summary, which carry no newline. It can be printed as it
  // stands, without adding a line end.
  std::string_view description;  // `vorn help NAME`, after the usage line
  // A plain function pointer, which is what lets a row be a compile-time constant. `vorn encode -q
  // a.pbm b.vorn` arrives as {"-q", "a.pbm", "b.vorn"}, so args[0] is already the first argument
  // and args may be empty. The descriptions document the status as 0 for success, 1 for a failed
  // input or output and 2 for a usage error, and scripts may rely on that split. A row that leaves
  // this member out still compiles and holds a null pointer, which must not be called.
  int (*run)(const Args& args);  // returns the exit status
};

// Run functions, one per cmd_*.cpp.
int runInfo(const Args& args);
// Its help promises that a failed output is left as it was and that with -o the other files are
// still encoded, so one bad input gives status 1 without ending the batch. The default limit of
// 1000000000 pixels leaves room for A0 at 600 dpi: 841 x 1189 mm is about 19866 x 28087 pixels, or
// 558 million. The same default is written out in the descriptions of encode, decode and join, so
// a change to it must reach all three texts.
int runEncode(const Args& args);
// Unlike encode, OUT may be left out, and standard output gets PBM rows as they are decoded, so a
// reader of the pipe can have part of an image before status 1 comes. A named file is only
// replaced once complete, unless --partial asks for what was decoded. The 125 MB quoted for a
// bottom-up image follows from the default pixel limit, 1000000000 pixels / 8 per byte = 125000000
// bytes, and has to change with it.
int runDecode(const Args& args);
// The output starts with a value-0 run even when the row doesn't, so a reader can tell the value
// of a run from its position alone. For a row of 8 pixels, all of value 0 gives '1 8', while all
// of value 1 gives '2 0 8': an empty value-0 run, then the 8. The first number counts the runs,
// that empty one included, and is not part of the sum that makes up the width.
int runRuns(const Args& args);
// All or nothing, unlike the batches of encode and decode: one IN that fails means no document,
// since a page left out would shift those after it. Page sizes come from each file's own
// resolution, so one PDF can mix them: 2480 x 3508 pixels at 300 dpi is 2480 x 72 / 300 = 595.2 by
// 841.92 points, which is A4. The limit of 65535 pages fits the 16-bit values of TIFF's PageNumber
// tag.
int runJoin(const Args& args);
// The help promises that every FILE is checked before the page is written, so a single bad one
// gives status 1 and leaves nothing behind. The 256 MiB limit is for the files of a page taken
// together, not for each. Status 0 also depends on the browser having exited with 0, except where
// only the path is printed.
int runView(const Args& args);

inline constexpr Command kCommands[] = {
    {"info", "[--json] [--verify] FILE...",
     "describe VORN files from their headers",
     "Describes each FILE from its header: width x height in pixels, bits\n"
     "per pixel, horizontal x vertical resolution, orientation (1 top-down,\n"
     "4 bottom-up), image size in bytes (rows padded to 4 bytes), format\n"
     "name, header kind (short or long), file size in bytes, compression\n"
     "ratio (packed pixels, whole bytes per row, per byte of the file; '-'\n"
     "for an image without pixels) and the palette, entry 0 first, one line\n"
     "per file. FILE - reads standard input; it and a pipe are read once,\n"
     "to their end. A file that ends inside its header is not a VORN file.\n"
     "\n"
     "  --verify decode every row too, and add 'ok', 'damaged at row R of H'\n"
     "           (rows count from 0) where the data stops decoding, or 'not\n"
     "           verified: REASON' when decoding failed otherwise\n"
     "  --json   one JSON document: an object for one FILE, an array of\n"
     "           objects for several, with the keys file, width, height,\n"
     "           bitsPerPixel, xResolution, yResolution, orientation,\n"
     "           imageSize, formatName, header, fileSize, ratio (null\n"
     "           without pixels), palette (two \"#rrggbb\" strings) and\n"
     "           with --verify verified, damagedAtRow or verifyError; a\n"
     "           file that failed is {\"file\": ..., \"error\": ...}. A\n"
     "           byte of a file name that is not UTF-8 is the escape\n"
     "           \\udcXX, XX its value\n"
     "  --       the arguments that follow are file names\n"
     "\n"
     "A file that cannot be opened or is not a VORN file is reported on\n"
     "stderr (with --json also in the document) and the other files are\n"
     "still described. Exit status: 0 when every file was described (and\n"
     "with --verify decoded), 1 when any was not, 2 for a usage error.\n",
     runInfo},
    {"encode", "[OPTIONS] IN OUT | [OPTIONS] -o DIR [-r] FILE...",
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
     "  --to vorn            write VORN whatever OUT is called; without it an\n"
     "                       OUT named like another image format (.pbm .png\n"
     "                       .tif .jpg .pdf ...) is refused\n"
     "  --max-pixels N|none  refuse an image of more than N pixels (width x\n"
     "                       height) from its header; none lifts the limit\n"
     "                       (default 1000000000, over the 558 million of\n"
     "                       A0 at 600 dpi)\n"
     "  -o, --output-dir DIR encode every FILE into DIR (created if missing)\n"
     "  -j, --jobs N         with -o, encode N files at once (default: one\n"
     "                       per processor, at most 64)\n"
     "  -r, --recursive      with -o, encode the images in every FILE that is\n"
     "                       a folder into the same paths below DIR (see\n"
     "                       below)\n"
     "  --force              with -r, encode also what is up to date\n"
     "  --manifest FILE      with -o, append a JSON line per file to FILE\n"
     "  -q, --quiet          no progress line, no notes\n"
     "  -p, --preserve       give OUT the access and modification times of\n"
     "                       IN, as cp -p does\n"
     "  -v, --verbose        a line IN -> OUT (what was written) on stderr\n"
     "                       for every file encoded, terminal or not\n"
     "  --                   the arguments that follow are file names\n"
     "\n"
     "Short options combine: -qj4 is -q -j4. On a terminal a progress line\n"
     "shows on stderr; with -o, a line per file and a summary (\"vorn: 6\n"
     "converted, 2 failed\") too. The summary also comes whenever a file\n"
     "failed, with -q as well, and with -v. An image may be up to\n"
     "1073741816 pixels wide, with at most 2^40 pixels in all (10^9 unless\n"
     "--max-pixels says otherwise). OUT is written under a temporary name\n"
     "beside it (OUT.tmp-XXXXXX) and renamed when complete, keeping an\n"
     "existing file's mode; a symbolic link OUT stays a link and the file it\n"
     "points to is replaced. Standard output, a character device or a FIFO\n"
     "gets the file only once it is complete, never a terminal. OUT the same\n"
     "file as IN, or a directory, is refused before IN is read.\n"
     "Exit status: 0 when every output was written, 1 when an input or an\n"
     "output failed (each failure is reported and that output is left as it\n"
     "was; with -o the other files are still encoded), 2 for a usage error\n"
     "(an OUT named like another image format among them).\n"
     "\n"
     "With -r a folder is walked (symbolic links to folders are not\n"
     "followed; hidden names and DIR itself are left out) and SRC/a/p.png\n"
     "goes to DIR/a/p.vorn. A file found is encoded when its content is PBM,\n"
     "PGM, PPM, PNG or TIFF; any other is skipped and said so. An output at\n"
     "least as new as its input is up to date and skipped unless --force, so\n"
     "a run stopped (even by SIGKILL) resumes when run again, after removing\n"
     "the OUT.tmp-XXXXXX files it left beside planned outputs. The summary\n"
     "counts the skipped too (\"vorn: 37 converted, 2 skipped, 1 failed\");\n"
     "a skip is no failure. A manifest line has the keys input, output,\n"
     "status (converted, skipped, failed), message, pixels, bytes and\n"
     "seconds.\n",
     runEncode},
    {"decode", "[OPTIONS] IN [OUT] | [OPTIONS] -o DIR [-r] FILE...",
     "decode a VORN file into a PBM, PNG, TIFF or PDF",
     "Decodes the VORN file IN into the image OUT, or with -o each FILE into\n"
     "DIR/NAME.EXT. The format is --to's, else OUT's extension (.pbm, .png,\n"
     ".tif, .tiff, .pdf, any case); a name without one gets binary PBM (P4),\n"
     "and any other extension (.jpg, .gz, .vorn ...) is refused. A pixel is\n"
     "black when its palette entry is the darker of the two (on a tie, pixel\n"
     "value 1 is black), so what `vorn encode` wrote decodes to the image it\n"
     "came from. IN - reads standard input, decoded as it comes in, as is a\n"
     "pipe; OUT - or no OUT writes standard output (PBM unless --to says\n"
     "otherwise).\n"
     "\n"
     "PNG: 1-bit greyscale when the palette is white and black, else a\n"
     "two-colour palette PNG with the file's colours. TIFF: CCITT Group 4,\n"
     "MinIsWhite. Both carry the file's resolution; the TIFF also its\n"
     "orientation. A bottom-up file (orientation 4) is written to PBM and PNG\n"
     "top row first, the right way up, its rows held in memory until the\n"
     "last is decoded (width x height / 8 bytes, at most 125 MB at the\n"
     "default limit); a TIFF gets the rows as stored and says bottom-left.\n"
     "PDF: one page of the image's size on paper (width x 72 / x dpi by\n"
     "height x 72 / y dpi points; 300 dpi when the file says 0), the image a\n"
     "CCITT Group 4 stream, grey, or indexed with the file's two colours\n"
     "when the palette is not white and black; a bottom-up image is turned\n"
     "upright (with --stored-order, not).\n"
     "\n"
     "  --to FORMAT          the output format: pbm, png, tiff or pdf\n"
     "  --partial            when decoding fails, still write OUT: the rows\n"
     "                       decoded, then white rows up to the image's "
     "height\n"
     "                       (at the top of a bottom-up picture)\n"
     "  --stored-order       write the rows in the order stored to PBM and\n"
     "                       PNG too (encode --orientation 4 then gives back\n"
     "                       the same file)\n"
     "  --max-pixels N|none  refuse a file of more than N pixels (width x\n"
     "                       height) from its header; none lifts the limit\n"
     "                       (default 1000000000, over the 558 million of\n"
     "                       A0 at 600 dpi)\n"
     "  -o, --output-dir DIR decode every FILE into DIR (created if missing),\n"
     "                       as --to says (default pbm)\n"
     "  -j, --jobs N         with -o, decode N files at once (default: one\n"
     "                       per processor, at most 64)\n"
     "  -r, --recursive      with -o, decode the VORN files in every FILE "
     "that\n"
     "                       is a folder into the same paths below DIR (see\n"
     "                       below)\n"
     "  --force              with -r, decode also what is up to date\n"
     "  --manifest FILE      with -o, append a JSON line per file to FILE\n"
     "  -q, --quiet          no progress line\n"
     "  -p, --preserve       give OUT the access and modification times of\n"
     "                       IN, as cp -p does\n"
     "  -v, --verbose        a line IN -> OUT (what was written) on stderr\n"
     "                       for every file decoded, terminal or not\n"
     "  --                   the arguments that follow are file names\n"
     "\n"
     "Short options combine: -qj4 is -q -j4. With -o a summary line ends\n"
     "the batch (\"vorn: 6 converted, 2 failed\") on a terminal, whenever a\n"
     "file failed (with -q as well) and with -v.\n"
     "\n"
     "A failed decode is reported with its status and the number of rows\n"
     "decoded. OUT is written under a temporary name beside it and\n"
     "renamed when complete, keeping an existing file's mode; a symbolic\n"
     "link OUT stays a link and the file it points to is replaced. Standard\n"
     "output, a character device or a FIFO gets the rows as they are decoded\n"
     "(a TIFF or PDF once complete), so a failure ends it early; a terminal\n"
     "is refused. OUT the same file as IN, or a directory, is refused before\n"
     "IN is read. Exit status: 0 when every row was decoded, 1 when anything\n"
     "failed (without --partial a file OUT is then left as it was; with -o\n"
     "the other files are still decoded), 2 for a usage error (an OUT whose\n"
     "extension names no format decode writes among them).\n"
     "\n"
     "With -r a folder is walked (symbolic links to folders are not\n"
     "followed; hidden names and DIR itself are left out) and\n"
     "SRC/a/p.vorn goes to DIR/a/p.EXT. A file found is decoded when it\n"
     "starts like a VORN file, whatever its name; any other is skipped and\n"
     "said so. An output at least as new as its input is up to date and\n"
     "skipped unless --force, so a run stopped (even by SIGKILL) resumes\n"
     "when run again, after removing the OUT.tmp-XXXXXX files it left beside\n"
     "planned outputs. The summary counts the skipped too (\"vorn: 37\n"
     "converted, 2 skipped, 1 failed\"); a skip is no failure. A manifest\n"
     "line has the keys input, output, status (converted, skipped, failed),\n"
     "message, pixels, bytes and seconds.\n",
     runDecode},
    {"runs", "FILE", "print every row of a VORN file as run lengths",
     "Decodes FILE and prints every row as libvorn's VORN_FORMAT_RUNS gives\n"
     "it, one line per row: the run count, then the runs from the left end\n"
     "of the row, alternately of value-0 and value-1 pixels, starting with a\n"
     "value-0 run, which may be 0 (no other run is), and adding up to the\n"
     "width: a row of 8 pixels, the last 4 black, is '2 4 4'. FILE - reads\n"
     "standard input. A width vorn cannot decode (0, or over 1073741816\n"
     "pixels) is refused before decoding.\n"
     "\n"
     "When decoding fails, the rows decoded before the failure are printed,\n"
     "then the status goes to stderr. Exit status: 0 when every row was\n"
     "decoded, 1 when not, 2 for a usage error.\n",
     runRuns},
    {"join", "[OPTIONS] -o FILE IN...",
     "join VORN files into one PDF or multi-page TIFF, a page each",
     "Joins the VORN files IN, in the order given, into FILE, one page per\n"
     "file. The format is --to's, else FILE's extension (.pdf; .tif or\n"
     ".tiff; any case); any other name is a usage error.\n"
     "\n"
     "PDF: each page at its own file's size on paper (width x 72 / x dpi by\n"
     "height x 72 / y dpi points; 300 dpi when the file says 0), its image a\n"
     "CCITT Group 4 stream, grey, or indexed with the file's two colours\n"
     "when the palette is not white and black, turned upright when the file\n"
     "is bottom-up. TIFF: a CCITT Group 4 directory per page, MinIsWhite,\n"
     "with the file's resolution, its orientation (the rows as stored),\n"
     "PageNumber and SubfileType page; at most 65535 pages. Black is the\n"
     "darker palette entry, as for decode. `vorn encode --page all FILE`\n"
     "gives back the pages of a TIFF as VORN files.\n"
     "\n"
     "  -o, --output FILE    the document to write (required)\n"
     "  --to pdf|tiff        the format, whatever FILE is called\n"
     "  --max-pixels N|none  refuse an IN of more than N pixels (width x\n"
     "                       height) from its header; none lifts the limit\n"
     "                       (default 1000000000)\n"
     "  -q, --quiet          no progress line\n"
     "  -v, --verbose        a line IN -> FILE (its page) on stderr for\n"
     "                       every IN, once FILE is written\n"
     "  --                   the arguments that follow are file names\n"
     "\n"
     "IN - reads standard input. An IN that cannot be joined (missing, not\n"
     "a VORN file, damaged, over the limit) fails the whole join: it is\n"
     "named with what is wrong and FILE is not written (an existing FILE is\n"
     "left as it was). FILE is written under a temporary name beside it and\n"
     "renamed when complete, as every output of vorn; FILE - writes\n"
     "standard output once the document is complete, never a terminal. FILE\n"
     "the same file as an IN, or a directory, is refused before any IN is\n"
     "read. Exit status: 0 when FILE was written, 1 when an input or the\n"
     "output failed, 2 for a usage error.\n",
     runJoin},
    {"view", "[--print] FILE...", "show VORN files in the browser viewer",
     "Shows each FILE in the viewer page, a self-contained HTML page that\n"
     "decodes VORN files in the browser (zoom, pan, details, saving as\n"
     "PNG) with no network access. Every FILE is checked to be a VORN file,\n"
     "then a copy of the page carrying the files is written into a new\n"
     "folder of its own (mode 0700) under $TMPDIR (default /tmp) and opened\n"
     "with $BROWSER, a program given the page's path as its one argument\n"
     "(no shell), else with xdg-open. The files of one page may take at\n"
     "most 256 MiB.\n"
     "\n"
     "  --print  print the page's path instead of opening it (also done\n"
     "           when no browser is found)\n"
     "  --       the arguments that follow are file names\n"
     "\n"
     "The page is $VORN_VIEWER_PAGE when set, else the build tree's\n"
     "web/vorn-viewer.html, else the installed share/vorn/vorn-viewer.html.\n"
     "Exit status: 0 when the page was written (and the browser started\n"
     "and exited 0), 1 when a FILE is not a VORN file, cannot be read or\n"
     "is too large (nothing is written then), or the page cannot be\n"
     "found, written or opened, 2 for a usage error.\n",
     runView},
};

// The row of a command, or null.
inline const Command* findCommand(std::string_view name) {
  // Walks the rows from the front, taking the bound from the array itself, so a new row needs no
  // count or end marker. "runs" is compared with info, encode and decode before it matches the
  // fourth row. The loop variable must stay a reference: with a copy, the address returned below
  // would point at a local that is gone after the return.
  for (const Command& c : kCommands) {
    // Equality of string views compares length and bytes, so the match is exact and
    // case-sensitive: neither "enc" nor "Encode" finds encode. The pointer leads into kCommands,
    // stays valid for the whole run and is not the caller's to free. `name` is only read during
    // the call and needs no terminating zero.
    if (c.name == name) return &c;
  }
  // Reached for an unknown word, for an option such as "--help" and for an empty name, since no
  // row has one. Callers must test for null before they use the row's texts or its run pointer.
  return nullptr;
}

}  // namespace vorn::cli
