// cli_common.cpp - usage texts, error messages and JSON text for vorn.
#include "tools/cli_common.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "libvorn/vorn.h"
#include "tools/console.h"
#include "tools/file_record.h"

namespace vorn::cli {
namespace {

// Writes by length, since a string_view need not end in a null byte.
void put(std::FILE* to, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), to);
}

}  // namespace

// The lead byte alone picks the candidate length, and the bytes after it then confirm or reject
// it. Byte 0 is read without a bounds check, so callers must pass at least one byte; jsonString
// does so by calling only while i is below the size.
size_t utf8SequenceLength(std::string_view s) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  // The bounds test comes first, so a sequence cut off by the end of the text counts as invalid
  // instead of reading past it.
  auto continuation = [&](size_t i) {
    return i < s.size() && (byte(i) & 0xC0) == 0x80;
  };
  const unsigned char b = byte(0);
  if (b < 0x80) return 1;
  // C0 and C1 are left out because they could only begin overlong forms of ASCII. They, lone
  // continuation bytes 80 to BF, and F5 to FF match no branch and reach the final return 0.
  if (b >= 0xC2 && b <= 0xDF) return continuation(1) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    // The second byte is read directly below, not through continuation(), so its presence has to
    // be checked here.
    if (s.size() < 2) return 0;
    // No overlong forms (E0 80..9F) and no surrogates (ED A0..BF).
    const unsigned char lo = b == 0xE0 ? 0xA0 : 0x80;
    // ED A0 80 would be the surrogate U+D800: its second byte A0 is above 9F, so the result is 0.
    const unsigned char hi = b == 0xED ? 0x9F : 0xBF;
    if (byte(1) < lo || byte(1) > hi) return 0;
    return continuation(2) ? 3 : 0;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    if (s.size() < 2) return 0;
    // No overlong forms (F0 80..8F) and nothing beyond U+10FFFF.
    const unsigned char lo = b == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = b == 0xF4 ? 0x8F : 0xBF;
    if (byte(1) < lo || byte(1) > hi) return 0;
    return continuation(2) && continuation(3) ? 4 : 0;
  }
  return 0;
}

void printUsage(std::FILE* to) {
  put(to,
      "usage: vorn COMMAND [ARGS...]\n"
      "       vorn help [COMMAND]\n"
      "       vorn --help | --version | -V\n");
}

void printHelp(std::FILE* to) {
  printUsage(to);
  put(to, "\ncommands:\n");
  size_t width = 0;
  // A first pass finds the longest name, so that the second can line up the summaries in one
  // column.
  for (const Command& c : kCommands) width = std::max(width, c.name.size());
  for (const Command& c : kCommands) {
    put(to, "  ");
    put(to, c.name);
    // With a longest name of 6 letters, a name of 4 gets 6 - 4 + 3 = 5 spaces. The subtraction
    // cannot wrap below zero, as width is the maximum over the same list.
    put(to, std::string(width - c.name.size() + 3, ' '));
    put(to, c.summary);
    put(to, "\n");
  }
  put(to,
      "\n'vorn help COMMAND' or 'vorn COMMAND --help' describes a command.\n");
}

void printCommandUsage(const Command& command, std::FILE* to) {
  put(to, "usage: vorn ");
  put(to, command.name);
  put(to, " ");
  put(to, command.synopsis);
  put(to, "\n");
}

void printCommandHelp(const Command& command, std::FILE* to) {
  printCommandUsage(command, to);
  put(to, "\n");
  put(to, command.description);
}

void reportError(std::string_view message) {
  // The recorder gets the bare message; the program name is added only to the console line.
  recordMessage(message);
  std::string line(kProgram);
  line += ": ";
  line += message;
  consoleLine(line);
}

// Goes through reportError, so file errors are recorded as well as shown.
void reportFileError(std::string_view file, std::string_view reason) {
  std::string message(file);
  message += ": ";
  message += reason;
  reportError(message);
}

// Returns the exit status so that a caller can report and leave in a single return statement.
int usageError(std::string_view message) {
  reportError(message);
  printUsage(stderr);
  return kExitUsage;
}

int commandUsageError(const Command& command, std::string_view message) {
  std::string text(command.name);
  text += ": ";
  text += message;
  reportError(text);
  printCommandUsage(command, stderr);
  return kExitUsage;
}

std::string errnoText(int error) { return std::strerror(error); }

namespace {

// The number and words of the statuses vorn's messages have always named
// by number; null for the others.
const char* numberedStatus(int status) {
  switch (status) {
    case VORN_E_DAMAGED:
      return "-7 (coded data ended early or is damaged)";
    case VORN_E_MEMORY:
      return "-1 (memory exhausted)";
    case VORN_E_WRITE:
      return "-5 (a write delivered fewer bytes than asked)";
    default:
      return nullptr;
  }
}

}  // namespace

// The numbered wording takes precedence; vorn_strerror is asked only when numberedStatus gives
// null.
std::string statusText(int status) {
  const char* numbered = numberedStatus(status);
  return numbered != nullptr ? numbered : vorn_strerror(status);
}

std::string loadFailure(int status, uint32_t rows, uint32_t height,
                        int readError) {
  const std::string place = " after " + std::to_string(rows) + " of " +
                            std::to_string(height) + " rows";
  // Handled before the other statuses because here the errno says more than the status does, and
  // readError has a meaning only in this case.
  if (status == VORN_E_READ) {
    return "read error" + place + ": " + errnoText(readError);
  }
  if (numberedStatus(status) == nullptr) {
    return "load failed (" + std::string(vorn_strerror(status)) + ")" + place;
  }
  return "load failed with status " + statusText(status) + place;
}

std::string jsonString(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    // Taking substr of a string_view copies nothing, so testing at each position stays cheap.
    const size_t length = utf8SequenceLength(text.substr(i));
    if (length == 0) {
      // The byte as the lone surrogate U+DC00 + byte.
      out += "\\udc";
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
      ++i;
      continue;
    }
    if (length > 1) {
      out.append(text.substr(i, length));
      i += length;
      continue;
    }
    switch (b) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (b < 0x20) {
          out += "\\u00";
          out += kHex[b >> 4];
          out += kHex[b & 0x0F];
        } else {
          out += static_cast<char>(b);
        }
    }
    ++i;
  }
  out += '"';
  return out;
}

}  // namespace vorn::cli
