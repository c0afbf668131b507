// console.cpp - messages and the progress line on stderr (see console.h).
#include "tools/console.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace vorn::cli {
namespace {

std::mutex gLock;
std::string gProgress;  // what the progress line shows now

void writeAll(const std::string& text) {
  const char* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(2, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere else to report it
    data += n;
    left -= size_t(n);
  }
}

// Carriage return, then erase to the end of the line.
constexpr std::string_view kErase = "\r\033[K";

}  // namespace

bool stderrIsTerminal() {
  static const bool terminal = ::isatty(2) == 1;
  return terminal;
}

void consoleLine(std::string_view line) {
  std::lock_guard<std::mutex> lock(gLock);
  std::string text;
  if (!gProgress.empty()) text += kErase;
  text += line;
  text += '\n';
  text += gProgress;
  writeAll(text);
}

void consoleProgress(std::string_view text) {
  if (!stderrIsTerminal()) return;
  std::lock_guard<std::mutex> lock(gLock);
  if (text == gProgress) return;
  std::string out(kErase);
  out += text;
  gProgress = text;
  writeAll(out);
}

RowProgress::RowProgress(std::string name, uint64_t rows, bool enabled)
    : name_(std::move(name)),
      rows_(rows),
      shown_(enabled && rows >= kMinRows && stderrIsTerminal()) {}

RowProgress::~RowProgress() { done(); }

void RowProgress::update(uint64_t done) {
  if (!shown_) return;
  const int percent = int(done * 100 / rows_);
  if (percent == percent_) return;
  percent_ = percent;
  consoleProgress("vorn: " + name_ + ": " + std::to_string(percent) + "% (" +
                  std::to_string(done) + " of " + std::to_string(rows_) +
                  " rows)");
}

void RowProgress::done() {
  if (!shown_) return;
  shown_ = false;
  consoleProgress("");
}

}  // namespace vorn::cli
