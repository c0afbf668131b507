// output_name.h - what the name of a single output says about the format
// to write, and the names that are refused because they say otherwise.
//
// decode: the format is --to's when given, whatever the name. Else the
// extension of OUT decides, in any case: .pbm PBM, .png PNG, .tif and
// .tiff TIFF, .pdf PDF; a name without an extension, and standard output,
// get PBM. Any other extension (.jpg, the .gz of x.tif.gz, .vorn, .txt...)
// is refused, since the file written would not be what its name says.
//
// encode: writes VORN whatever the name, but a name whose extension names
// another image or document format (out.png, page.pdf) is refused unless
// --to vorn says that is meant; any other name is taken as it is.
//
// The extension is what follows the last dot of the last path component,
// when that dot is neither its first character (".profile" has none) nor
// its last ("page." has none). Both checks come before any input is read;
// a batch (-o DIR) names its outputs itself and is not checked.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tools/image_sink.h"

namespace vorn::cli {

// The extension of `path` with its dot (".jpg"), or empty.
std::string_view nameExtension(std::string_view path);

// The format `vorn decode` writes to `out` ("-" for standard output), or
// false with the reason to report with the name.
bool decodeFormatOfName(std::string_view out, std::optional<OutputFormat> to,
                        OutputFormat& format, std::string& reason);

// Whether `name` is "vorn", in any case: the one value of encode's --to.
bool namesVorn(std::string_view name);

// Whether `vorn encode` may write VORN data to `out`; when not, the reason
// to report with the name. `toVorn`: --to vorn was given.
bool encodeMayWriteTo(std::string_view out, bool toVorn, std::string& reason);

}  // namespace vorn::cli
