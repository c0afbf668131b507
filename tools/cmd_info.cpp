// cmd_info.cpp - `vorn info [--json] [--verify] FILE...`: describe files
// from their headers, and with --verify check that every row decodes.
//
// A file is described by vorn_probe of its first bytes (vorn_input.h) and
// its size in bytes: a regular file's own, standard input's and a pipe's
// counted as they are read to their end. The image size (rows padded to 4
// bytes, as a bitmap of the image would hold them) and the format name
// are the ones vorn has always printed. --verify decodes every row with a
// libvorn decoder on the same single pass through the file (verify_rows.h).
//
// With --json the output is one JSON document: an object for one FILE, an
// array of objects for several. A file that could not be described is an
// object with the keys file and error; its message also goes to stderr, so
// that it is seen when stdout is kept.
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "libvorn/vorn.h"
#include "tools/cli_common.h"
#include "tools/cli_options.h"
#include "tools/commands.h"
#include "tools/pending_file.h"
#include "tools/verify_rows.h"
#include "tools/vorn_input.h"

namespace vorn::cli {
namespace {

constexpr char kFormatName[] = "VORN Proprietary";

struct Described {
  bool ok = false;
  std::string reason;  // when not ok
  vorn_info info{};
  uint64_t fileSize = 0;
  std::optional<Verified> verified;  // with --verify
};

Described describe(const std::string& path, bool verify) {
  Described d;
  VornInput input;
  if (!input.open(path)) {
    d.reason = input.reason();
    return d;
  }
  d.info = input.info();
  if (verify) d.verified = verifyRows(input);
  if (!input.size(d.fileSize)) {
    d.reason = input.reason();
    return d;
  }
  d.ok = true;
  return d;
}

// Bytes of a bitmap of the image, its rows padded to a multiple of 4
// bytes; every product wraps at 32 bits.
uint32_t imageSize(const vorn_info& info) {
  const uint32_t rowBytes =
      ((info.bits_per_pixel * info.width + 31u) / 8u) & ~3u;
  return rowBytes * info.height;
}

// "#rrggbb" of palette entry `index`.
std::string colour(const Described& d, int index) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text = "#";
  for (int i = 0; i < 3; ++i) {
    const uint8_t b = d.info.palette[index][i];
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
  const vorn_info& info = d.info;
  std::string line =
      name + ": " + to_string(info.width) + " x " + to_string(info.height) +
      ", " + to_string(info.bits_per_pixel) + " bpp, " +
      to_string(info.x_resolution) + " x " + to_string(info.y_resolution) +
      " dpi, orientation " + to_string(info.orientation) + ", image size " +
      to_string(imageSize(info)) + ", " + kFormatName + ", " +
      (info.header == VORN_HEADER_LONG ? "long" : "short") +
      " header, file size " + to_string(d.fileSize) + ", ratio " +
      plainRatio(d) + ", palette " + colour(d, 0) + " " + colour(d, 1);
  if (d.verified) {
    const Verified& v = *d.verified;
    if (v.ok) {
      line += ", ok";
    } else if (v.damaged) {
      line += ", damaged at row " + to_string(v.rows) + " of " +
              to_string(info.height) + " (status " + statusText(v.status) + ")";
    } else {
      line += ", not verified: " + v.reason;
    }
  }
  return line + "\n";
}

std::string jsonObject(const std::string& path, const Described& d) {
  using std::to_string;
  const vorn_info& info = d.info;
  std::string text = "{\"file\":" + jsonString(path);
  if (!d.ok) return text + ",\"error\":" + jsonString(d.reason) + "}";
  const std::optional<double> ratio = ratioOf(d);
  text += ",\"width\":" + to_string(info.width) +
          ",\"height\":" + to_string(info.height) +
          ",\"bitsPerPixel\":" + to_string(info.bits_per_pixel) +
          ",\"xResolution\":" + to_string(info.x_resolution) +
          ",\"yResolution\":" + to_string(info.y_resolution) +
          ",\"orientation\":" + to_string(info.orientation) +
          ",\"imageSize\":" + to_string(imageSize(info)) +
          ",\"formatName\":" + jsonString(kFormatName) + ",\"header\":" +
          (info.header == VORN_HEADER_LONG ? "\"long\"" : "\"short\"") +
          ",\"fileSize\":" + to_string(d.fileSize) +
          ",\"ratio\":" + (ratio ? jsonNumber(*ratio) : "null") +
          ",\"palette\":[\"" + colour(d, 0) + "\",\"" + colour(d, 1) + "\"]";
  if (d.verified) {
    const Verified& v = *d.verified;
    text += std::string(",\"verified\":") + (v.ok ? "true" : "false");
    if (v.damaged) text += ",\"damagedAtRow\":" + to_string(v.rows);
    if (!v.ok && !v.damaged) {
      text += ",\"verifyError\":" + jsonString(v.reason);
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
