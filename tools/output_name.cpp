// output_name.cpp - output formats told by output names (see
// output_name.h).
#include "tools/output_name.h"

#include <cctype>

namespace vorn::cli {
namespace {

// Extensions of image and document formats other than VORN, lower case.
constexpr std::string_view kOtherFormats[] = {
    ".pbm", ".pgm",  ".ppm",  ".pnm", ".pam", ".png",  ".tif", ".tiff",
    ".jpg", ".jpeg", ".jp2",  ".gif", ".bmp", ".webp", ".pdf", ".ps",
    ".eps", ".svg",  ".jbig", ".jbg", ".jb2", ".djvu", ".ico"};

// The cast matters because std::tolower is undefined for negative values, which a plain char above
// 127 can be.
std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// The result is a view into `path` and lasts no longer than its characters. Cutting at the slash
// first keeps a dot in a directory name out of it: "a.d/page" has no extension, while
// "a.d/x.tif.gz" gives ".gz".
std::string_view nameExtension(std::string_view path) {
  const size_t slash = path.rfind('/');
  const std::string_view base =
      slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = base.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == base.size()) {
    return {};
  }
  return base.substr(dot);
}

bool decodeFormatOfName(std::string_view out, std::optional<OutputFormat> to,
                        OutputFormat& format, std::string& reason) {
  if (to) {
    format = *to;
    return true;
  }
  format = OutputFormat::kPbm;
  const std::string_view extension = out == "-" ? "" : nameExtension(out);
  if (extension.empty()) return true;
  // The dot is dropped before the lookup; the extension is known to be non-empty here, so
  // substr(1) is in range.
  const std::optional<OutputFormat> named =
      parseOutputFormat(extension.substr(1));
  if (named) {
    format = *named;
    return true;
  }
  reason = "cannot tell what to write from '" + std::string(extension) +
           "': name it .pbm, .png, .tif or .pdf, or say --to "
           "pbm|png|tiff|pdf";
  return false;
}

// The whole value has to match, so "VORN" passes and ".vorn" does not.
bool namesVorn(std::string_view name) { return lowered(name) == "vorn"; }

bool encodeMayWriteTo(std::string_view out, bool toVorn, std::string& reason) {
  if (toVorn || out == "-") return true;
  const std::string_view extension = nameExtension(out);
  const std::string lower = lowered(extension);
  // "scan.JPG" is compared as ".jpg" and refused, with the reason quoting ".JPG" as typed;
  // "x.tif.gz" passes, since ".gz" is not in the table.
  for (const std::string_view other : kOtherFormats) {
    if (lower == other) {
      reason = "'" + std::string(extension) +
               "' is the extension of another image format, not VORN: name "
               "it .vorn, or say --to vorn";
      return false;
    }
  }
  return true;
}

}  // namespace vorn::cli
