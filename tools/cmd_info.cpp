// cmd_info.cpp - `vorn info [--json] FILE...`: describe files from their
// headers.
//
// This is what a host application does before a load: open the file itself,
// hand the descriptor to fltInfo and read the ImageFileInfo it filled. The
// filter's native layer takes handles to be file descriptors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "filter/vornflt.h"
#include "tools/cli_common.h"
#include "tools/cli_options.h"
#include "tools/commands.h"

namespace vorn::cli {
namespace {

struct Described {
  bool ok = false;
  std::string reason;  // when not ok
  ImageFileInfo info{};
};

Described describe(const std::string& path) {
  Described d;
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    d.reason = errnoText(errno);
    return d;
  }
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    d.reason = errnoText(EISDIR);
    return d;
  }
  InfoRequest request{};
  request.handle = fd;
  request.info = &d.info;
  const int32_t recognised = fltInfo(&request);
  ::close(fd);
  if (recognised != 1) {
    d.reason = "not a VORN file";
    return d;
  }
  d.ok = true;
  return d;
}

std::string formatName(const ImageFileInfo& info) {
  return std::string(info.formatName,
                     strnlen(info.formatName, sizeof info.formatName));
}

std::string plainLine(const std::string& path, const ImageFileInfo& info) {
  using std::to_string;
  return path + ": " + to_string(info.width) + " x " + to_string(info.height) +
         ", " + to_string(info.bitsPerPixel) + " bpp, " +
         to_string(info.xResolution) + " x " + to_string(info.yResolution) +
         " dpi, orientation " + to_string(info.orientation) + ", image size " +
         to_string(info.imageSize) + ", " + formatName(info) + "\n";
}

std::string jsonLine(const std::string& path, const ImageFileInfo& info) {
  using std::to_string;
  return "{\"file\":" + jsonString(path) +
         ",\"width\":" + to_string(info.width) +
         ",\"height\":" + to_string(info.height) +
         ",\"bitsPerPixel\":" + to_string(info.bitsPerPixel) +
         ",\"xResolution\":" + to_string(info.xResolution) +
         ",\"yResolution\":" + to_string(info.yResolution) +
         ",\"orientation\":" + to_string(info.orientation) +
         ",\"imageSize\":" + to_string(info.imageSize) +
         ",\"formatName\":" + jsonString(formatName(info)) + "}\n";
}

}  // namespace

int runInfo(const Args& args) {
  const Command& self = *findCommand("info");
  std::vector<GivenOption> given;
  Args files;
  const int split =
      splitCommandLine(self, args, {{"--json", 0, false}}, given, files);
  if (split != kExitOk) return split;
  const bool json = !given.empty();  // --json is the only option
  if (files.empty()) return commandUsageError(self, "no file given");

  int status = kExitOk;
  for (const std::string& path : files) {
    const Described d = describe(path);
    if (!d.ok) {
      // Keep what was already described ahead of the message.
      std::fflush(stdout);
      reportFileError(path, d.reason);
      status = kExitFailure;
      continue;
    }
    const std::string line =
        json ? jsonLine(path, d.info) : plainLine(path, d.info);
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  return status;
}

}  // namespace vorn::cli
