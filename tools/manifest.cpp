// manifest.cpp - the JSON lines of a batch's manifest (see manifest.h).
#include "tools/manifest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "tools/cli_common.h"

namespace vorn::cli {
namespace {

// Turns the outcome of one input into a JSON line and appends it to a descriptor shared by
// parallel jobs. Manifest::open has to succeed before write can append anything. write formats the
// line with manifestLine before it takes the lock, so jobs wait for each other only during the
// system call.
const char* statusName(FileStatus status) {
  switch (status) {
    case FileStatus::kConverted:
      return "converted";
    case FileStatus::kSkipped:
      return "skipped";
    case FileStatus::kFailed:
      break;
  }
  return "failed";
}

}  // namespace

std::string manifestLine(const ManifestEntry& entry) {
  char seconds[32];
  // A negative or NaN time fails the comparison and is written as 0.000000, as JSON has no NaN.
  std::snprintf(seconds, sizeof seconds, "%.6f",
                entry.seconds > 0 ? entry.seconds : 0.0);
  std::string line = "{\"input\": " + jsonString(entry.input);
  line += ", \"output\": ";
  line += entry.output.empty() ? "null" : jsonString(entry.output);
  line += ", \"status\": \"";
  line += statusName(entry.status);
  line += "\", \"message\": " + jsonString(entry.message);
  line += ", \"pixels\": " + std::to_string(entry.pixels);
  line += ", \"bytes\": " + std::to_string(entry.bytes);
  line += ", \"seconds\": ";
  line += seconds;
  line += "}\n";
  return line;
}

Manifest::~Manifest() {
  if (fd_ >= 0) ::close(fd_);
}

bool Manifest::open(const std::string& path, std::string& reason) {
  do {
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) reason = errnoText(errno);
  return fd_ >= 0;
}

bool Manifest::write(const ManifestEntry& entry) {
  const std::string line = manifestLine(entry);
  const std::lock_guard<std::mutex> hold(lock_);
  if (fd_ < 0) return false;
  ssize_t n;
  do {
    n = ::write(fd_, line.data(), line.size());
  } while (n < 0 && errno == EINTR);
  // A short write sets no errno, so one is supplied for the caller to report.
  if (n >= 0 && size_t(n) != line.size()) errno = ENOSPC;
  return n >= 0 && size_t(n) == line.size();
}

}  // namespace vorn::cli
