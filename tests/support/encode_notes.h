// encode_notes.h - the note `vorn encode` writes on stderr for an image
// without a resolution of its own, taken out for the suites that are about
// something else (its own suite, cli_inputs_test.cpp, checks it).
#pragma once

#include <regex>
#include <string>

namespace vorn::harness {

// `err` without the lines "vorn: FILE: no resolution in the image; stored
// 300 x 300 dpi (--dpi X[xY] sets it)".
inline std::string withoutResolutionNotes(const std::string& err) {
  static const std::regex note(
      "vorn: [^\n]*: no resolution in the image; stored 300 x 300 dpi "
      "\\(--dpi X\\[xY\\] sets it\\)\n");
  return std::regex_replace(err, note, "");
}

}  // namespace vorn::harness
