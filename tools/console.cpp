// console.cpp - messages and the progress line on stderr (see console.h).
#include "tools/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "tools/cli_common.h"

namespace vorn::cli {
namespace {

std::mutex gLock;
std::string gProgress;     // what the progress line shows now
size_t gProgressTail = 0;  // its bytes kept whole when it is cut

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

// The width taken for a terminal that does not tell its own.
constexpr size_t kUnknownTerminalColumns = 80;

// The columns of the terminal on stderr now, so that a resize is
// honoured at the next drawing.
size_t terminalColumns() {
  struct winsize size {};
  if (::ioctl(2, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  return kUnknownTerminalColumns;
}

// Appends one character of `text` at `i` to `out` and moves `i` past it: a
// UTF-8 sequence whole, or a byte that is no part of valid UTF-8. A
// control character, C0 or C1, shows as '?', since it would move the
// cursor.
void appendCharacter(std::string_view text, size_t& i, std::string& out) {
  const unsigned char b = static_cast<unsigned char>(text[i]);
  const size_t length = std::max<size_t>(1, utf8SequenceLength(text.substr(i)));
  const bool control =
      b < 0x20 || b == 0x7F ||
      (length == 2 && b == 0xC2 &&
       static_cast<unsigned char>(text[i + 1]) < 0xA0);  // U+0080 to U+009F
  if (control) {
    out += '?';
  } else {
    out.append(text.substr(i, length));
  }
  i += length;
}

// Characters in `text`, counted as appendCharacter takes them.
size_t characters(std::string_view text) {
  size_t count = 0;
  std::string ignored;
  for (size_t i = 0; i < text.size(); ++count) {
    appendCharacter(text, i, ignored);
  }
  return count;
}

// The first `count` characters of `text` (all of them when it has fewer).
std::string firstCharacters(std::string_view text, size_t count) {
  std::string out;
  for (size_t i = 0; i < text.size() && count > 0; --count) {
    appendCharacter(text, i, out);
  }
  return out;
}

constexpr std::string_view kCutMark = "...";

// `text` as the progress line of a terminal `columns` wide: at most
// columns - 1 characters, cut between characters, never inside a UTF-8
// sequence. The last `keptTail` bytes of `text` stay whole when they fit
// with room to spare; what comes before them is cut and marked "...".
std::string fitProgressLine(std::string_view text, size_t keptTail,
                            size_t columns) {
  const size_t room = columns > 1 ? columns - 1 : 0;
  if (characters(text) <= room) return firstCharacters(text, room);
  keptTail = std::min(keptTail, text.size());
  const std::string_view head = text.substr(0, text.size() - keptTail);
  const std::string_view tail = text.substr(text.size() - keptTail);
  const size_t tailCharacters = characters(tail);
  if (keptTail == 0 || tailCharacters + kCutMark.size() >= room) {
    return firstCharacters(text, room);
  }
  return firstCharacters(head, room - tailCharacters - kCutMark.size()) +
         std::string(kCutMark) + firstCharacters(tail, tailCharacters);
}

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
  if (!gProgress.empty()) {
    text += fitProgressLine(gProgress, gProgressTail, terminalColumns());
  }
  writeAll(text);
}

void consoleProgress(std::string_view text, size_t keptTail) {
  if (!stderrIsTerminal()) return;
  std::lock_guard<std::mutex> lock(gLock);
  if (text == gProgress) return;
  std::string out(kErase);
  out += fitProgressLine(text, keptTail, terminalColumns());
  gProgress = text;
  gProgressTail = keptTail;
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
  // The name gives way when the line must be cut.
  const std::string tail = ": " + std::to_string(percent) + "% (" +
                           std::to_string(done) + " of " +
                           std::to_string(rows_) + " rows)";
  consoleProgress("vorn: " + name_ + tail, tail.size());
}

void RowProgress::done() {
  if (!shown_) return;
  shown_ = false;
  consoleProgress("");
}

}  // namespace vorn::cli
