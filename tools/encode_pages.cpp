// encode_pages.cpp - every page into a file of its own (see encode_pages.h).
#include "tools/encode_pages.h"

#include "tools/cli_common.h"

namespace vorn::cli {

// Writes each page of an input to a numbered file. encodeEveryPage opens pages from 1 upwards and
// hands each to the caller's save, under the name pageOutputName builds. The loop ends when the
// input says it has no such page, so no count is needed beforehand. A failed page makes the result
// false but does not stop the loop.
std::string pageOutputName(const std::string& out, uint32_t page) {
  const size_t slash = out.rfind('/');
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = out.rfind('.');
  const std::string number = "-" + std::to_string(page);
  // A dot in a directory name or opening the file name starts no extension: "a.b/c" gives
  // "a.b/c-2", ".vorn" gives ".vorn-2".
  if (dot == std::string::npos || dot <= base) return out + number;
  return out.substr(0, dot) + number + out.substr(dot);
}

bool encodeEveryPage(ImagePages& pages, const std::string& inName,
                     const std::string& out, const SavePage& save,
                     std::string& summary) {
  bool allWritten = true;
  uint32_t written = 0;
  for (uint32_t page = 1; page != 0; ++page) {
    const std::string name = inName + ", page " + std::to_string(page);
    std::string reason;
    bool noSuchPage = false;
    const std::unique_ptr<ImageSource> source =
        pages.open(page, reason, noSuchPage);
    if (source == nullptr) {
      if (noSuchPage) break;
      reportFileError(name, reason);
      allWritten = false;
      continue;
    }
    // Dropped after the call; the caller's summary holds only the count.
    std::string said;
    if (save(*source, name, pageOutputName(out, page), said)) {
      ++written;
    } else {
      allWritten = false;
    }
  }
  summary = std::to_string(written) + (written == 1 ? " page" : " pages");
  return allWritten;
}

std::string resolutionNote(uint32_t dpi) {
  const std::string d = std::to_string(dpi);
  return "no resolution in the image; stored " + d + " x " + d +
         " dpi (--dpi X[xY] sets it)";
}

}  // namespace vorn::cli
