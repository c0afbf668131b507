// cmd_join.cpp - `vorn join`: VORN files, one page each, into one PDF or
// one multi-page TIFF (page_document.h).
//
// The format is --to's, else the extension of -o's FILE (.pdf; .tif or
// .tiff), in any case; anything else is a usage error. FILE is planned as
// every output of vorn is (output_target.h), against every input: one of
// them as the output, a directory or a terminal is refused before anything
// is read. The inputs are then decoded one after the other, in the order
// given, each through its own libvorn decoder under the pixel limit
// (pixel_limit.h), its rows going to its page as they are decoded. An
// input that cannot be joined (missing, not VORN, damaged, over the limit)
// fails the whole join: it is named with what is wrong, the exit status is
// 1 and FILE is not written (a file FILE is left as it was; the document
// goes to a temporary file beside it, renamed only when complete).
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libvorn/vorn.h"
#include "tools/batch.h"
#include "tools/cli_common.h"
#include "tools/cli_options.h"
#include "tools/commands.h"
#include "tools/console.h"
#include "tools/output_image.h"
#include "tools/output_name.h"
#include "tools/output_target.h"
#include "tools/page_document.h"
#include "tools/pbm.h"
#include "tools/pending_file.h"
#include "tools/pixel_limit.h"
#include "tools/vorn_input.h"

namespace vorn::cli {
namespace {

// The most pages of a TIFF: its PageNumber tag counts in 16 bits.
constexpr size_t kMaxTiffPages = 65535;

struct Settings {
  std::string output;
  std::optional<OutputFormat> to;
  uint64_t maxPixels = VORN_DEFAULT_MAX_PIXELS;
  bool quiet = false;
  bool verbose = false;
};

// A document format, or nothing.
std::optional<OutputFormat> documentFormat(std::string_view name) {
  const std::optional<OutputFormat> format = parseOutputFormat(name);
  if (format == OutputFormat::kPdf || format == OutputFormat::kTiff) {
    return format;
  }
  return std::nullopt;
}

// Adds the page of `in` to `document`; reports what failed.
bool joinPage(const std::string& in, PageDocument& document,
              const Settings& settings, std::string& summary) {
  const std::string inName = displayName(in, false);
  VornInput input;
  if (!input.open(in)) {
    reportFileError(inName, input.reason());
    return false;
  }
  const vorn_info& info = input.info();
  const uint32_t width = info.width, height = info.height;
  if (!decodesToImage(info)) {
    reportFileError(inName, cannotDecode(info));
    return false;
  }
  std::vector<uint8_t> packed;
  const Decoder decoder = input.openRowDecoder(settings.maxPixels, packed);
  if (decoder == nullptr) {
    reportFileError(inName, input.reason());
    return false;
  }
  if (!document.startPage(outputImageOfInfo(info))) {
    reportFileError(inName, document.error());
    return false;
  }
  RowProgress progress(inName, height, !settings.quiet);
  int status = VORN_SUCCESS;
  uint32_t rows = 0;
  while (rows < height) {
    status = vorn_decode_row(decoder.get(), VORN_FORMAT_PACKED, packed.data(),
                             packed.size());
    if (status != VORN_SUCCESS) break;
    if (!document.writeRow(packed.data())) break;
    progress.update(++rows);
  }
  progress.done();
  if (!document.error().empty()) {
    reportFileError(inName, document.error());
    return false;
  }
  if (rows < height) {
    reportFileError(inName,
                    loadFailure(status, rows, height, input.readError()));
    return false;
  }
  if (!document.endPage()) {
    reportFileError(inName, document.error());
    return false;
  }
  summary = std::to_string(width) + " x " + std::to_string(height);
  return true;
}

}  // namespace

int runJoin(const Args& args) {
  const Command& self = *findCommand("join");
  std::vector<GivenOption> given;
  Args files;
  int status = splitCommandLine(self, args,
                                {{"--output", 'o', true},
                                 {"--to", 0, true},
                                 {"--max-pixels", 0, true},
                                 {"--quiet", 'q', false},
                                 {"--verbose", 'v', false}},
                                given, files);
  if (status != kExitOk) return status;
  Settings settings;
  for (const GivenOption& option : given) {
    int optionStatus = kExitOk;
    if (takePixelLimitOption(self, option, settings.maxPixels, optionStatus)) {
      if (optionStatus != kExitOk) return optionStatus;
      continue;
    }
    if (option.name == "--output") {
      if (option.value.empty()) {
        return commandUsageError(self, "-o needs a file");
      }
      settings.output = option.value;
    } else if (option.name == "--to") {
      settings.to = documentFormat(option.value);
      if (!settings.to) {
        return commandUsageError(
            self, "bad --to '" + option.value + "': pdf or tiff");
      }
    } else if (option.name == "--quiet") {
      settings.quiet = true;
    } else if (option.name == "--verbose") {
      settings.verbose = true;
    }
  }
  if (settings.output.empty()) return commandUsageError(self, "needs -o FILE");
  if (files.empty()) return commandUsageError(self, "needs files to join");
  const std::string& out = settings.output;
  const std::string outName = displayName(out, true);
  OutputFormat format = OutputFormat::kPdf;
  if (settings.to) {
    format = *settings.to;
  } else {
    const std::string_view extension = out == "-" ? "" : nameExtension(out);
    const std::optional<OutputFormat> named =
        extension.empty() ? std::nullopt : documentFormat(extension.substr(1));
    if (!named) {
      reportFileError(
          outName,
          "cannot tell what to write from " +
              (extension.empty() ? std::string("a name without an extension")
                                 : "'" + std::string(extension) + "'") +
              ": name it .pdf or .tif, or say --to pdf|tiff");
      return kExitUsage;
    }
    format = *named;
  }
  if (format == OutputFormat::kTiff && files.size() > kMaxTiffPages) {
    return commandUsageError(
        self, std::to_string(files.size()) + " files: a TIFF holds at most " +
                  std::to_string(kMaxTiffPages) + " pages");
  }

  // Every input against the output, before anything is read.
  OutputPlan plan;
  for (const std::string& in : files) {
    if (!planOutput(in, out, plan)) return kExitFailure;
  }
  OutputTarget output;
  if (!output.open(plan, format == OutputFormat::kTiff
                             ? OutputAccess::kWhole
                             : OutputAccess::kSequential)) {
    reportFileError(outName, output.error());
    return kExitFailure;
  }
  std::unique_ptr<PageDocument> document =
      format == OutputFormat::kPdf
          ? makePdfDocument(output.descriptor())
          : makeTiffDocument(output.descriptor(), uint32_t(files.size()));
  if (document == nullptr) {
    reportFileError(outName, std::string("cannot write ") +
                                 outputFormatName(format) +
                                 ": this vorn was built without " +
                                 outputLibraryName(format));
    return kExitFailure;
  }
  std::vector<std::string> summaries(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    if (!joinPage(files[i], *document, settings, summaries[i])) {
      return kExitFailure;
    }
  }
  if (!document->finish()) {
    reportFileError(outName, document->error());
    return kExitFailure;
  }
  if (!output.commit(false)) {
    reportFileError(outName, output.error());
    return kExitFailure;
  }
  if (settings.verbose) {
    for (size_t i = 0; i < files.size(); ++i) {
      reportConverted(files[i], out,
                      std::string(outputFormatName(format)) + " page " +
                          std::to_string(i + 1) + " of " +
                          std::to_string(files.size()) + ", " + summaries[i]);
    }
  }
  return kExitOk;
}

}  // namespace vorn::cli
