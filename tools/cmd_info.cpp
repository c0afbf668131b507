// cmd_info.cpp - `vorn info [--json] [--verify] FILE...`: describe files
// from their headers, and with --verify check that every row decodes.
//
// This is what a host application does before a load: open the file itself,
// hand the descriptor to fltInfo and read the ImageFileInfo it filled
// (load_host.h). What the record does not carry is read from the file's
// own first bytes: its size, which header it starts with and the palette,
// whose entries stand at fixed offsets of either header (format/header.h).
// --verify is a load whose rows are only checked, never painted
// (verify_rows.h). Standard input and files that are not regular files
// (pipes) are copied to a temporary file first, since they are read more
// than once.
//
// With --json the output is one JSON document: an object for one FILE, an
// array of objects for several. A file that could not be described is an
// object with the keys file and error; its message also goes to stderr, so
// that it is seen when stdout is kept.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "filter/vornflt.h"
#include "format/header.h"
#include "tools/cli_common.h"
#include "tools/cli_options.h"
#include "tools/commands.h"
#include "tools/load_host.h"
#include "tools/pending_file.h"
#include "tools/verify_rows.h"

namespace vorn::cli {
namespace {

struct Described {
  bool ok = false;
  std::string reason;  // when not ok
  ImageFileInfo info{};
  uint64_t fileSize = 0;
  bool longHeader = false;
  bool paletteKnown = false;  // false when the file ends inside the palette
  uint8_t palette[kPaletteTableSize] = {};
  std::optional<Verified> verified;  // with --verify
};

// Reads what fltInfo does not report: the file's size, its header kind and
// its palette. False (with `reason`) when the file cannot be read.
bool readHeaderFacts(const std::string& fileName, Described& d,
                     std::string& reason) {
  int fd;
  do {
    fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    reason = errnoText(errno);
    return false;
  }
  uint8_t bytes[kLongHeaderSize];
  size_t got = 0;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0;
  while (ok && got < sizeof bytes) {
    const ssize_t n = ::read(fd, bytes + got, sizeof bytes - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    got += size_t(n);
  }
  if (!ok) reason = "read error: " + errnoText(errno);
  ::close(fd);
  if (!ok) return false;
  d.fileSize = uint64_t(st.st_size);
  // fltInfo took the file, so it starts with one of the two magics.
  d.longHeader = got >= 4 && loadLE32(bytes) == kLongMagic;
  const uint32_t palette =
      d.longHeader ? long_header::kPalette : short_header::kPalette;
  d.paletteKnown = got >= palette + kPaletteTableSize;
  if (d.paletteKnown) {
    std::memcpy(d.palette, bytes + palette, kPaletteTableSize);
  }
  return true;
}

Described describe(const std::string& path, bool verify) {
  Described d;
  PendingFile spool;
  std::string fileName;
  if (!resolveInput(path, spool, fileName, d.reason)) return d;
  Probe probe = probeFile(fileName);
  if (!probe.ok) {
    d.reason = probe.reason;
    return d;
  }
  d.info = probe.info;
  if (!readHeaderFacts(fileName, d, d.reason)) return d;
  if (verify) d.verified = verifyRows(fileName, probe.info);
  d.ok = true;
  return d;
}

std::string formatName(const ImageFileInfo& info) {
  return std::string(info.formatName,
                     strnlen(info.formatName, sizeof info.formatName));
}

// "#rrggbb" of palette entry `index` (three colour bytes, then a 0).
std::string colour(const Described& d, int index) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text = "#";
  for (int i = 0; i < 3; ++i) {
    const uint8_t b = d.palette[4 * index + i];
    text += kHex[b >> 4];
    text += kHex[b & 0x0F];
  }
  return text;
}

// Packed pixels (whole bytes per row) per byte of the file; none for an
// image without pixels.
std::optional<double> ratioOf(const Described& d) {
  if (d.info.width == 0 || d.info.height == 0 || d.fileSize == 0) {
    return std::nullopt;
  }
  const double packed =
      double((uint64_t(d.info.width) + 7) / 8) * double(d.info.height);
  return packed / double(d.fileSize);
}

std::string plainRatio(const Described& d) {
  const std::optional<double> ratio = ratioOf(d);
  if (!ratio) return "-";
  char text[48];
  std::snprintf(text, sizeof text, *ratio >= 1 ? "%.1f:1" : "%.3f:1", *ratio);
  return text;
}

std::string jsonNumber(double value) {
  char text[40];
  auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  return ec == std::errc() ? std::string(text, end) : "null";
}

std::string plainLine(const std::string& name, const Described& d) {
  using std::to_string;
  const ImageFileInfo& info = d.info;
  std::string line =
      name + ": " + to_string(info.width) + " x " + to_string(info.height) +
      ", " + to_string(info.bitsPerPixel) + " bpp, " +
      to_string(info.xResolution) + " x " + to_string(info.yResolution) +
      " dpi, orientation " + to_string(info.orientation) + ", image size " +
      to_string(info.imageSize) + ", " + formatName(info) + ", " +
      (d.longHeader ? "long" : "short") + " header, file size " +
      to_string(d.fileSize) + ", ratio " + plainRatio(d) + ", palette " +
      (d.paletteKnown ? colour(d, 0) + " " + colour(d, 1) : "-");
  if (d.verified) {
    const Verified& v = *d.verified;
    if (v.ok) {
      line += ", ok";
    } else if (v.damaged) {
      line += ", damaged at row " + to_string(v.rows) + " of " +
              to_string(info.height) + " (status " + statusText(v.status) + ")";
    } else {
      line += ", not verified: " + verifyFailure(v, info.height);
    }
  }
  return line + "\n";
}

std::string jsonObject(const std::string& path, const Described& d) {
  using std::to_string;
  const ImageFileInfo& info = d.info;
  std::string text = "{\"file\":" + jsonString(path);
  if (!d.ok) return text + ",\"error\":" + jsonString(d.reason) + "}";
  const std::optional<double> ratio = ratioOf(d);
  text +=
      ",\"width\":" + to_string(info.width) +
      ",\"height\":" + to_string(info.height) +
      ",\"bitsPerPixel\":" + to_string(info.bitsPerPixel) +
      ",\"xResolution\":" + to_string(info.xResolution) +
      ",\"yResolution\":" + to_string(info.yResolution) +
      ",\"orientation\":" + to_string(info.orientation) +
      ",\"imageSize\":" + to_string(info.imageSize) +
      ",\"formatName\":" + jsonString(formatName(info)) +
      ",\"header\":" + (d.longHeader ? "\"long\"" : "\"short\"") +
      ",\"fileSize\":" + to_string(d.fileSize) +
      ",\"ratio\":" + (ratio ? jsonNumber(*ratio) : "null") + ",\"palette\":" +
      (d.paletteKnown ? "[\"" + colour(d, 0) + "\",\"" + colour(d, 1) + "\"]"
                      : "null");
  if (d.verified) {
    const Verified& v = *d.verified;
    text += std::string(",\"verified\":") + (v.ok ? "true" : "false");
    if (v.damaged) text += ",\"damagedAtRow\":" + to_string(v.rows);
    if (!v.ok && !v.damaged) {
      text += ",\"verifyError\":" + jsonString(verifyFailure(v, info.height));
    }
  }
  return text + "}";
}

void put(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace

int runInfo(const Args& args) {
  const Command& self = *findCommand("info");
  std::vector<GivenOption> given;
  Args files;
  const int split = splitCommandLine(
      self, args, {{"--json", 0, false}, {"--verify", 0, false}}, given, files);
  if (split != kExitOk) return split;
  bool json = false, verify = false;
  for (const GivenOption& option : given) {
    if (option.name == "--json") json = true;
    if (option.name == "--verify") verify = true;
  }
  if (files.empty()) return commandUsageError(self, "no file given");

  const bool array = json && files.size() > 1;
  if (array) put("[\n");
  int status = kExitOk;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& path = files[i];
    const Described d = describe(path, verify);
    if (!d.ok || (d.verified && !d.verified->ok)) status = kExitFailure;
    if (!d.ok) {
      // Keep what was already described ahead of the message.
      std::fflush(stdout);
      reportFileError(displayName(path, false), d.reason);
    }
    if (json) {
      put(jsonObject(path, d) + (i + 1 < files.size() ? ",\n" : "\n"));
    } else if (d.ok) {
      put(plainLine(displayName(path, false), d));
    }
  }
  if (array) put("]\n");
  return status;
}

}  // namespace vorn::cli
