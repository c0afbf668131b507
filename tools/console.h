// console.h - what vorn writes on stderr besides its results: messages,
// one whole line each, and a progress line that only a terminal sees.
//
// Every line goes out with one write under one lock, so lines from the
// threads of a batch never interleave. The progress line is drawn with a
// carriage return and erased before any message, so messages stand on
// lines of their own and the progress line is redrawn below them. When
// stderr is not a terminal no progress line is ever written. The progress
// line is cut to one column less than the terminal is wide, asked at
// every drawing (80 when the terminal does not say), so it never wraps and
// the carriage return always reaches its start. It is cut by characters,
// never inside a UTF-8 sequence, and control characters in it (of a file
// name, say) show as '?'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::cli {

// Whether stderr is a terminal (asked once).
bool stderrIsTerminal();

// Writes `line` (a newline is added) on stderr, erasing and redrawing the
// progress line around it.
void consoleLine(std::string_view line);

// Sets the progress line ("" erases it). Does nothing when stderr is not a
// terminal. When the line must be cut, the last `keptTail` bytes of `text`
// are kept whole if they fit, and what comes before them is shortened and
// marked "..."; else the line is cut at its end.
void consoleProgress(std::string_view text, size_t keptTail = 0);

// Progress through the rows of one image: "vorn: NAME: 42% (1470 of 3500
// rows)", redrawn when the percentage changes; a name too long for the
// terminal is cut so that the rest still shows. Shown only for images of at
// least kMinRows rows, when enabled and stderr is a terminal; erased when
// done or destroyed.
class RowProgress {
 public:
  static constexpr uint32_t kMinRows = 512;

  RowProgress(std::string name, uint64_t rows, bool enabled);
  ~RowProgress();
  RowProgress(const RowProgress&) = delete;
  RowProgress& operator=(const RowProgress&) = delete;

  void update(uint64_t done);
  void done();

 private:
  std::string name_;
  uint64_t rows_;
  bool shown_;
  int percent_ = -1;
};

}  // namespace vorn::cli
