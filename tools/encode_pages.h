// encode_pages.h - `vorn encode --page all`: every page of an input into a
// file of its own, and the notes encode gives about pages and resolution.
//
// Page K of an input goes to pageOutputName(OUT, K): OUT's name with "-K"
// before its extension ("out.vorn" -> "out-1.vorn", "out-2.vorn", ...;
// with -o DIR, "DIR/STEM-K.vorn"). Every page gets its number, also the
// only page of a single-page input, so that one naming rule holds. Each
// page is written as a single output is (a temporary file renamed when
// complete); a page that fails is reported, naming the input and the page,
// and the pages after it are still written where the input allows (a TIFF
// does; a netpbm stream cannot be followed past an image it cannot read).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "tools/image_pages.h"

namespace vorn::cli {

// Encodes one page into `out`: true on success. Reports its own failures
// under `name` (the input and the page); on success `summary` may say what
// was written.
using SavePage =
    std::function<bool(ImageSource& source, const std::string& name,
                       const std::string& out, std::string& summary)>;

// OUT's name with "-K" before its extension.
std::string pageOutputName(const std::string& out, uint32_t page);

// Every page of `pages` through `save`, into pageOutputName(out, K);
// true when every page was written. `summary` says how many were.
bool encodeEveryPage(ImagePages& pages, const std::string& inName,
                     const std::string& out, const SavePage& save,
                     std::string& summary);

// The note for an image without a resolution of its own, stored with
// `dpi` x `dpi`.
std::string resolutionNote(uint32_t dpi);

// The note when a netpbm stream read from a pipe holds more images after
// the one encoded (a file's images are counted: "encoding page 1 of N").
inline constexpr const char* kMorePagesNote =
    "encoded the first of several images; --page N chooses another, --page "
    "all encodes each";

// The usage error for --page all with OUT "-".
inline constexpr const char* kAllPagesToStandardOutput =
    "--page all writes a file per page: OUT cannot be - (standard output)";

}  // namespace vorn::cli
