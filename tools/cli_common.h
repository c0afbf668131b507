// cli_common.h - what every vorn subcommand shares: exit statuses, usage
// and help texts, error messages and JSON text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "tools/commands.h"

namespace vorn::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // some input could not be handled
inline constexpr int kExitUsage = 2;    // the command line itself is wrong

inline constexpr std::string_view kProgram = "vorn";

// "usage: vorn COMMAND [ARGS...]" and the other top-level forms.
void printUsage(std::FILE* to);
// The usage lines and the list of commands, for `vorn --help`.
void printHelp(std::FILE* to);
// "usage: vorn NAME SYNOPSIS".
void printCommandUsage(const Command& command, std::FILE* to);
// The usage line and the description, for `vorn help NAME`.
void printCommandHelp(const Command& command, std::FILE* to);

// "vorn: MESSAGE" on stderr.
void reportError(std::string_view message);
// "vorn: FILE: REASON" on stderr.
void reportFileError(std::string_view file, std::string_view reason);

// "vorn: MESSAGE" and the top-level usage on stderr; returns kExitUsage.
int usageError(std::string_view message);
// "vorn: NAME: MESSAGE" and the command's usage on stderr; returns
// kExitUsage.
int commandUsageError(const Command& command, std::string_view message);

// The text of an errno value.
std::string errnoText(int error);

// A libvorn status as vorn's messages name it. Damaged data, memory and a
// failed write keep the numbers these messages have always carried, so
// that what matches them still does: "-7 (coded data ended early or is
// damaged)", "-1 (memory exhausted)", "-5 (a write delivered fewer bytes
// than asked)"; any other status is its vorn_strerror text.
std::string statusText(int status);

// Why a decode stopped with `status` after `rows` of `height` rows: "load
// failed with status S after R of H rows" for a numbered status, "load
// failed (TEXT) after ..." for another, and for a failed read "read error
// after R of H rows: " and the text of errno `readError`.
std::string loadFailure(int status, uint32_t rows, uint32_t height,
                        int readError);

// Length of the valid UTF-8 sequence at the start of `s` (not empty): 1 to
// 4, or 0 when the bytes there are no valid sequence (overlong forms,
// surrogates and values past U+10FFFF are not).
size_t utf8SequenceLength(std::string_view s);

// A JSON string literal, quotes included. Control characters, '"' and '\'
// are escaped; valid UTF-8 is kept as it is. A byte B that is not part of
// valid UTF-8 (file names are bytes) becomes the lone surrogate escape
// \udcBB, as Python's surrogateescape decodes it, so the output is always
// valid JSON and the name's bytes can be had back (os.fsencode).
std::string jsonString(std::string_view text);

}  // namespace vorn::cli
