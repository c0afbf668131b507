// cmd_decode.cpp - `vorn decode`: VORN files into PBM, PNG or TIFF images
// or one-page PDFs, one (IN OUT) or many (-o DIR FILE...).
//
// The input is read once, from its first byte to its last, by a libvorn
// decoder (vorn_input.h): a file, standard input or a FIFO alike. Each row
// comes as VORN_FORMAT_PACKED, one bit per pixel that is the pixel's value,
// and is streamed to the image sink of the chosen format (image_sink.h),
// which starts at the first row decoded. Which pixel value is black comes
// from the palette: the entry of lower luminance (0.299 R + 0.587 G +
// 0.114 B) is black, and on a tie value 1 is. So a file written by `vorn
// encode` (entry 0 white, entry 1 black) decodes to the image it came
// from, and a file with the palette the other way round still shows black
// where its palette says dark.
//
// A bottom-up file (orientation 4) is decoded in stored order and goes to
// PBM and PNG top row first through a sink that holds its rows
// (makeUprightSink, image_sink.h), so that the rows decoded before damage
// are still there for --partial and the progress line moves as rows are
// decoded; --stored-order, and TIFF, which says bottom-left in its
// Orientation tag, get the rows as stored. An image over the pixel limit
// (pixel_limit.h) is refused by the decoder's limits from its header,
// before OUT is created.
//
// OUT is looked at before the input is read (output_target.h): the input
// itself, a directory or a terminal is refused. A file OUT gets the image
// in a temporary file beside it that replaces OUT only when every row was
// decoded (pending_file.h). Standard output, a character device, a FIFO or
// a socket gets the rows as they are decoded, so a failure midway ends it
// where the failure is; a TIFF, which libtiff writes seeking, goes there
// through a temporary file in $TMPDIR, copied once complete. With
// --partial a failed decode still produces OUT: the rows decoded, then
// white rows up to the height; the run still reports the failure and exits
// with 1. The white rows stand where the missing stored rows would: at the
// bottom of a top-down picture, at the top of a bottom-up one.
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "libvorn/vorn.h"
#include "tools/batch.h"
#include "tools/cli_common.h"
#include "tools/cli_options.h"
#include "tools/commands.h"
#include "tools/console.h"
#include "tools/file_record.h"
#include "tools/image_sink.h"
#include "tools/output_image.h"
#include "tools/output_name.h"
#include "tools/output_target.h"
#include "tools/pbm.h"
#include "tools/pending_file.h"
#include "tools/pixel_limit.h"
#include "tools/vorn_input.h"

namespace vorn::cli {
namespace {

struct Settings {
  bool partial = false;
  bool storedOrder = false;
  uint64_t maxPixels = VORN_DEFAULT_MAX_PIXELS;
  std::optional<OutputFormat> to;
  bool quiet = false;
  bool preserve = false;  // the input's times on the output
};

bool decodeFile(const std::string& in, const std::string& out,
                OutputFormat format, const Settings& settings,
                bool showProgress, std::string& summary) {
  const std::string inName = displayName(in, false);
  const std::string outName = displayName(out, true);
  OutputPlan plan;
  if (!planOutput(in, out, plan)) return false;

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
  recordPixels(width, height);
  std::vector<uint8_t> packed;
  const Decoder decoder = input.openRowDecoder(settings.maxPixels, packed);
  if (decoder == nullptr) {
    reportFileError(inName, input.reason());
    return false;
  }

  OutputTarget output;
  if (!output.open(plan, format == OutputFormat::kTiff
                             ? OutputAccess::kWhole
                             : OutputAccess::kSequential)) {
    reportFileError(outName, output.error());
    return false;
  }
  std::unique_ptr<ImageSink> sink = makeImageSink(format, output.descriptor());
  if (sink == nullptr) {
    reportFileError(outName, std::string("cannot write ") +
                                 outputFormatName(format) +
                                 ": this vorn was built without " +
                                 outputLibraryName(format));
    return false;
  }
  // A PDF page turns a bottom-up image upright itself, from the rows it
  // holds; --stored-order gives it them as an image stored top-down.
  const bool upright = format == OutputFormat::kPdf;
  if (info.orientation != VORN_TOP_DOWN && !settings.storedOrder &&
      format != OutputFormat::kTiff && !upright) {
    sink = makeUprightSink(std::move(sink));
  }
  OutputImage image = outputImageOfInfo(info);
  if (upright && settings.storedOrder) image.orientation = VORN_TOP_DOWN;
  RowProgress progress(inName, height, showProgress);
  int status = VORN_SUCCESS;
  uint32_t rows = 0;
  // The sink starts with the first row decoded, so that a stream gets
  // nothing from a file that has no row to give.
  bool started = false;
  while (rows < height) {
    status = vorn_decode_row(decoder.get(), VORN_FORMAT_PACKED, packed.data(),
                             packed.size());
    if (status != VORN_SUCCESS) break;
    if (!started) {
      started = true;
      if (!sink->start(image)) break;
    }
    if (!sink->writeRow(packed.data())) break;
    progress.update(++rows);
  }
  progress.done();
  if (!sink->error().empty()) {
    reportFileError(outName, sink->error());
    return false;
  }

  const bool complete = rows == height;
  std::string failure;
  if (!complete) {
    failure = loadFailure(status, rows, height, input.readError());
    if (!settings.partial) {
      sink->deliverTaken();
      reportFileError(inName, failure);
      return false;
    }
  }
  // A decode that delivered no row (height 0, or --partial after an early
  // failure) has not started the sink yet.
  if (!started) sink->start(image);
  if (!complete) {
    // Keep the rows decoded; the rest are white.
    std::memset(packed.data(), image.blackValue == 1 ? 0x00 : 0xFF,
                packed.size());
    for (uint32_t i = rows; i < height && sink->error().empty(); ++i) {
      sink->writeRow(packed.data());
    }
    failure += "; kept the decoded rows and filled the other " +
               std::to_string(height - rows) + " with white";
  }
  if (!sink->finish()) {
    reportFileError(outName, sink->error());
    return false;
  }
  if (!output.commit(settings.preserve)) {
    reportFileError(outName, output.error());
    return false;
  }
  if (!complete) {
    reportFileError(inName, failure);
    return false;
  }
  summary = std::string(outputFormatName(format)) + " " +
            std::to_string(width) + " x " + std::to_string(height);
  return true;
}

}  // namespace

int runDecode(const Args& args) {
  const Command& self = *findCommand("decode");
  std::vector<GivenOption> given;
  Args files;
  int status = splitCommandLine(self, args,
                                {{"--partial", 0, false},
                                 {"--stored-order", 0, false},
                                 {"--max-pixels", 0, true},
                                 {"--to", 0, true},
                                 {"--output-dir", 'o', true},
                                 {"--jobs", 'j', true},
                                 {"--recursive", 'r', false},
                                 {"--force", 0, false},
                                 {"--manifest", 0, true},
                                 {"--quiet", 'q', false},
                                 {"--preserve", 'p', false},
                                 {"--verbose", 'v', false}},
                                given, files);
  if (status != kExitOk) return status;
  Settings settings;
  BatchSettings batch;
  for (const GivenOption& option : given) {
    int optionStatus = kExitOk;
    if (takeBatchOption(self, option, batch, optionStatus)) {
      if (optionStatus != kExitOk) return optionStatus;
      continue;
    }
    if (takePixelLimitOption(self, option, settings.maxPixels, optionStatus)) {
      if (optionStatus != kExitOk) return optionStatus;
      continue;
    }
    if (option.name == "--partial") {
      settings.partial = true;
    } else if (option.name == "--preserve") {
      settings.preserve = true;
    } else if (option.name == "--stored-order") {
      settings.storedOrder = true;
    } else if (option.name == "--to") {
      settings.to = parseOutputFormat(option.value);
      if (!settings.to) {
        return commandUsageError(
            self, "bad --to '" + option.value + "': pbm, png, tiff or pdf");
      }
    }
  }
  settings.quiet = batch.quiet;
  status = checkBatchSettings(self, batch);
  if (status != kExitOk) return status;
  batch.treeInputs = TreeInputs::kVornFiles;
  const bool batchMode = !batch.directory.empty();
  if (batchMode) {
    if (files.empty()) return commandUsageError(self, "-o DIR needs files");
    const OutputFormat format = settings.to.value_or(OutputFormat::kPbm);
    batch.extension = outputExtension(format);
    return runBatch(files, batch,
                    [&](const std::string& in, const std::string& out,
                        std::string& summary) {
                      return decodeFile(in, out, format, settings, false,
                                        summary);
                    });
  }
  if (files.empty() || files.size() > 2) {
    return commandUsageError(self,
                             files.empty() ? "needs IN" : "too many arguments");
  }
  // Without OUT, standard output.
  const std::string out = files.size() == 2 ? files[1] : "-";
  // By --to, else by OUT's extension (output_name.h); a name that says
  // another format is a wrong command line.
  OutputFormat format;
  std::string reason;
  if (!decodeFormatOfName(out, settings.to, format, reason)) {
    reportFileError(displayName(out, true), reason);
    return kExitUsage;
  }
  std::string summary;
  if (!decodeFile(files[0], out, format, settings, !settings.quiet, summary)) {
    return kExitFailure;
  }
  if (batch.verbose) reportConverted(files[0], out, summary);
  return kExitOk;
}

}  // namespace vorn::cli
