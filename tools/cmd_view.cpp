// cmd_view.cpp - `vorn view FILE...`: the VORN files in the browser viewer.
//
// The viewer is one self-contained HTML page (web/, assembled by the
// build). `vorn view` checks that every FILE is a VORN file, writes a copy
// of the page that carries the files (base64, in a JSON data block the
// page reads at start) into a new private folder under $TMPDIR, and opens
// it with $BROWSER, else xdg-open: started without a shell, the page's
// path its one argument. With --print, or when neither is found, the
// page's path is printed instead.
//
// The page is the one named by $VORN_VIEWER_PAGE, else the build tree's
// (web/vorn-viewer.html beside the folder of the vorn binary), else the
// installed one (share/vorn/vorn-viewer.html beside the binary's bin/, then
// the data folder the build was configured for).
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "libvorn/vorn.h"
#include "tools/cli_common.h"
#include "tools/cli_options.h"
#include "tools/commands.h"
#include "tools/pending_file.h"

extern char** environ;

namespace vorn::cli {
namespace {

// The most bytes of files one page carries: a browser holds them three
// times over (base64 text, bytes, decoded pixels).
constexpr uint64_t kMaxViewBytes = uint64_t(256) << 20;
// Where the page lets `vorn view` put its files.
constexpr std::string_view kPreloadMarker = "<!--vorn-preload-->";

struct ViewFile {
  std::string name;  // the file name shown by the page
  std::string bytes;
};

// The whole content of the file at `path`, at most `limit` bytes; false
// with `reason` when it cannot be read or is larger.
bool readFile(const std::string& path, uint64_t limit, std::string& bytes,
              std::string& reason) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    reason = errnoText(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    reason = S_ISDIR(st.st_mode) ? "is a directory" : errnoText(errno);
    ::close(fd);
    return false;
  }
  if (S_ISREG(st.st_mode) && uint64_t(st.st_size) > limit) {
    ::close(fd);
    reason = "too large to view";
    return false;
  }
  bytes.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      reason = errnoText(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    if (bytes.size() + size_t(n) > limit) {
      reason = "too large to view";
      ::close(fd);
      return false;
    }
    bytes.append(buffer, size_t(n));
  }
  ::close(fd);
  return true;
}

std::string base64(std::string_view bytes) {
  static const char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 |
                       uint32_t(uint8_t(bytes[i + 1])) << 8 |
                       uint8_t(bytes[i + 2]);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += kDigits[v & 63];
  }
  if (i < bytes.size()) {
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
    if (i + 1 < bytes.size()) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// The data block the page reads its files from. '<' is escaped so that no
// file name can end the element.
std::string preloadBlock(const std::vector<ViewFile>& files) {
  std::string json = "[";
  for (size_t i = 0; i < files.size(); ++i) {
    if (i > 0) json += ",";
    json += "{\"name\":" + jsonString(files[i].name) + ",\"data\":\"" +
            base64(files[i].bytes) + "\"}";
  }
  json += "]";
  std::string escaped;
  escaped.reserve(json.size());
  for (char c : json) {
    if (c == '<') {
      escaped += "\\u003c";
    } else {
      escaped += c;
    }
  }
  return "<script type=\"application/json\" id=\"vorn-preload\">" + escaped +
         "</script>";
}

std::filesystem::path binaryFolder() {
  std::error_code ec;
  const std::filesystem::path self =
      std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : self.parent_path();
}

// The viewer page to copy, or "" when none is found.
std::string findPage() {
  const char* named = std::getenv("VORN_VIEWER_PAGE");
  if (named != nullptr && *named != '\0') return named;
  std::vector<std::filesystem::path> candidates;
  const std::filesystem::path bin = binaryFolder();
  if (!bin.empty()) {
    candidates.push_back(bin.parent_path() / "web" / "vorn-viewer.html");
    candidates.push_back(bin.parent_path() / "share" / "vorn" /
                         "vorn-viewer.html");
  }
#ifdef VORN_VIEWER_DATA_DIR
  candidates.push_back(std::filesystem::path(VORN_VIEWER_DATA_DIR) /
                       "vorn-viewer.html");
#endif
  for (const auto& candidate : candidates) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) {
      return candidate.string();
    }
  }
  return "";
}

// The program that opens the page: $BROWSER, else xdg-open on PATH; ""
// when there is none.
std::string findBrowser() {
  const char* browser = std::getenv("BROWSER");
  if (browser != nullptr && *browser != '\0') return browser;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/bin:/bin";
  while (!dirs.empty()) {
    const size_t colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    const std::string candidate =
        std::string(dir.empty() ? "." : dir) + "/xdg-open";
    if (::access(candidate.c_str(), X_OK) == 0) return "xdg-open";
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return "";
}

// Runs `program` with the one argument `page` and waits for it: true
// when it ran and exited 0, else false with `reason`.
bool openWith(const std::string& program, const std::string& page,
              std::string& reason) {
  std::string arg0 = program, arg1 = page;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  pid_t pid = 0;
  const int error =
      ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (error != 0) {
    reason = "cannot run " + program + ": " + errnoText(error);
    return false;
  }
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0) {
    if (errno != EINTR) {
      reason = "cannot wait for " + program + ": " + errnoText(errno);
      return false;
    }
  }
  if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) {
    reason = program + " failed" +
             (WIFEXITED(wstatus)
                  ? " with exit status " + std::to_string(WEXITSTATUS(wstatus))
                  : std::string(" (killed by a signal)"));
    return false;
  }
  return true;
}

// Writes `text` into the new file `path` (mode 0600); false with `reason`.
bool writeNewFile(const std::string& path, const std::string& text,
                  std::string& reason) {
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    reason = errnoText(errno);
    return false;
  }
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      reason = errnoText(n < 0 ? errno : ENOSPC);
      ::close(fd);
      ::unlink(path.c_str());
      return false;
    }
    done += size_t(n);
  }
  if (::close(fd) != 0) {
    reason = errnoText(errno);
    ::unlink(path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int runView(const Args& args) {
  const Command& self = *findCommand("view");
  std::vector<GivenOption> given;
  Args operands;
  const int split =
      splitCommandLine(self, args, {{"--print", 0, false}}, given, operands);
  if (split != kExitOk) return split;
  const bool printOnly = !given.empty();
  if (operands.empty()) return commandUsageError(self, "no file given");

  // Every file read and probed before anything is written.
  std::vector<ViewFile> files;
  uint64_t total = 0;
  bool failed = false;
  for (const std::string& path : operands) {
    const std::string shown = displayName(path, false);
    if (path == "-") {
      reportFileError(shown, "standard input cannot be viewed; name a file");
      failed = true;
      continue;
    }
    ViewFile file;
    std::string reason;
    if (!readFile(path, kMaxViewBytes - std::min(total, kMaxViewBytes),
                  file.bytes, reason)) {
      if (reason == "too large to view") {
        reason = "too large to view: the files of one page may take at most " +
                 std::to_string(kMaxViewBytes >> 20) + " MiB";
      }
      reportFileError(shown, reason);
      failed = true;
      continue;
    }
    vorn_info info{};
    const int status = vorn_probe(file.bytes.data(), file.bytes.size(), &info);
    if (status != VORN_SUCCESS) {
      reportFileError(shown, vorn_strerror(status));
      failed = true;
      continue;
    }
    total += file.bytes.size();
    file.name = std::filesystem::path(path).filename().string();
    files.push_back(std::move(file));
  }
  if (failed) return kExitFailure;

  const std::string pagePath = findPage();
  if (pagePath.empty()) {
    reportError(
        "cannot find the viewer page vorn-viewer.html (set VORN_VIEWER_PAGE "
        "to its path)");
    return kExitFailure;
  }
  std::string page, reason;
  if (!readFile(pagePath, uint64_t(64) << 20, page, reason)) {
    reportFileError(pagePath, reason);
    return kExitFailure;
  }
  const size_t marker = page.find(kPreloadMarker);
  if (marker == std::string::npos) {
    reportFileError(pagePath, "not the viewer page (no place for the files)");
    return kExitFailure;
  }
  page.replace(marker, kPreloadMarker.size(), preloadBlock(files));

  const char* tmp = std::getenv("TMPDIR");
  std::string folder =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
      "/vorn-view-XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) {
    reportError("cannot create a folder for the page: " + errnoText(errno));
    return kExitFailure;
  }
  const std::string out = folder + "/vorn-viewer.html";
  if (!writeNewFile(out, page, reason)) {
    ::rmdir(folder.c_str());
    reportFileError(out, reason);
    return kExitFailure;
  }

  if (!printOnly) {
    const std::string browser = findBrowser();
    if (!browser.empty()) {
      if (openWith(browser, out, reason)) return kExitOk;
      reportError(reason + "; the page is " + out);
      return kExitFailure;
    }
    reportError("no browser found (set BROWSER, or install xdg-utils); open:");
  }
  std::printf("%s\n", out.c_str());
  return kExitOk;
}

}  // namespace vorn::cli
