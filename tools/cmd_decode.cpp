// cmd_decode.cpp - `vorn decode`: VORN files into PBM, PNG or TIFF images,
// one (IN OUT) or many (-o DIR FILE...).
//
// vorn is the host of the load (load_host.h): fltInfo sizes the bitmap,
// fltLoad delivers the rows, and the row callback expands each run-length
// row into one packed row of pixel values and streams it to the image
// sink of the chosen format (image_sink.h). The sink starts at the first
// row, when the load has given the bitmap its palette. Which pixel value
// is black comes from that palette: the entry of lower luminance (0.299 R
// + 0.587 G + 0.114 B, the three colour bytes taken as red, green, blue)
// is black, and on a tie value 1 is. So a file written by `vorn encode`
// (entry 0 white, entry 1 black) decodes to the image it came from, and a
// file with the palette the other way round still shows black where its
// palette says dark.
//
// A bottom-up file (orientation 4) goes to PBM and PNG top row first,
// through a sink that holds its rows (makeUprightSink, image_sink.h);
// --stored-order, and TIFF, which says bottom-left in its Orientation tag,
// get the rows as stored. An image over the pixel limit (pixel_limit.h)
// is refused from its header, before OUT is created.
//
// OUT is looked at before the input is read (output_target.h): the input
// itself, a directory or a terminal is refused. A file OUT gets the image
// in a temporary file beside it that replaces OUT only when every row was
// decoded (pending_file.h). Standard output, a character device, a FIFO or
// a socket gets the rows as they are decoded, so a failure midway ends it
// where the failure is; a TIFF, which libtiff writes seeking, goes there
// through a temporary file in $TMPDIR, copied once complete. With
// --partial a failed load still produces OUT: the rows decoded, then white
// rows up to the height; the run still reports the failure and exits
// with 1. The white rows stand where the missing stored rows would: at the
// bottom of a top-down picture, at the top of a bottom-up one.
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "filter/vornflt.h"
#include "tools/batch.h"
#include "tools/cli_common.h"
#include "tools/cli_options.h"
#include "tools/commands.h"
#include "tools/console.h"
#include "tools/image_sink.h"
#include "tools/load_host.h"
#include "tools/output_name.h"
#include "tools/output_target.h"
#include "bilevel/paint_runs.h"
#include "tools/pbm.h"
#include "tools/pending_file.h"
#include "tools/pixel_limit.h"

namespace vorn::cli {
namespace {

uint32_t luminance(const uint8_t* entry) {
  return 299u * entry[0] + 587u * entry[1] + 114u * entry[2];
}

// The pixel value shown black: the darker palette entry, 1 on a tie.
int blackValue(const uint8_t* palette) {
  return luminance(palette + 4) <= luminance(palette) ? 1 : 0;
}

// The rows of a load into an image sink.
class SinkRows : public RowSink {
 public:
  SinkRows(ImageSink& sink, uint8_t* packed, const ImageFileInfo& info,
           RowProgress& progress)
      : sink_(sink), packed_(packed), info_(info), progress_(progress) {}

  int32_t row(const BitmapDescriptor& bitmap, RunLengthRow& row,
              uint32_t) override {
    if (!started_ && !start(bitmap.palette)) return kHostStopped;
    paintRuns(vornRuns(&row), row.runCount, info_.width, packed_);
    if (!sink_.writeRow(packed_)) return kHostStopped;
    ++rows_;
    progress_.update(rows_);
    return VORN_OK;
  }

  // Starts the sink with `palette` (the bitmap's two 4-byte entries), or
  // with white and black when null.
  bool start(const uint8_t* palette) {
    static constexpr uint8_t kWhiteBlack[8] = {255, 255, 255, 0, 0, 0, 0, 0};
    if (palette == nullptr) palette = kWhiteBlack;
    OutputImage image;
    image.width = info_.width;
    image.height = info_.height;
    image.xResolution = info_.xResolution;
    image.yResolution = info_.yResolution;
    image.orientation = info_.orientation == 1 ? 1 : 4;
    for (int i = 0; i < 2; ++i) {
      image.palette[i] = {palette[4 * i], palette[4 * i + 1],
                          palette[4 * i + 2]};
    }
    image.blackValue = blackValue(palette);
    black_ = image.blackValue;
    started_ = true;
    return sink_.start(image);
  }

  bool started() const { return started_; }
  int black() const { return black_; }
  uint32_t rows() const { return rows_; }

 private:
  ImageSink& sink_;
  uint8_t* packed_;
  const ImageFileInfo& info_;
  RowProgress& progress_;
  uint32_t rows_ = 0;
  int black_ = 1;
  bool started_ = false;
};

struct Settings {
  bool partial = false;
  bool storedOrder = false;
  uint64_t maxPixels = kDefaultMaxPixels;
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

  PendingFile spool;
  std::string fileName, reason;
  if (!resolveInput(in, spool, fileName, reason)) {
    reportFileError(inName, reason);
    return false;
  }
  Probe probe = probeFile(fileName);
  if (!probe.ok) {
    reportFileError(inName, probe.reason);
    return false;
  }
  const uint32_t width = probe.info.width, height = probe.info.height;
  // The widths the filter loads, and the limits of a PBM that vorn reads
  // back; a height of 0 is written as such.
  std::string unloadable = unloadableSize(probe.info);
  if (unloadable.empty() && uint64_t(width) * height > kPbmMaxPixels) {
    unloadable = "cannot decode an image of " + std::to_string(width) + " x " +
                 std::to_string(height) + " pixels";
  }
  if (!unloadable.empty()) {
    reportFileError(inName, unloadable);
    return false;
  }
  const std::string over = overPixelLimit(width, height, settings.maxPixels);
  if (!over.empty()) {
    reportFileError(inName, over);
    return false;
  }

  std::vector<uint8_t> packed;
  try {
    packed.resize(pbmRowBytes(width));
  } catch (const std::bad_alloc&) {
    reportFileError(inName, "out of memory for a row of " +
                                std::to_string(width) + " pixels");
    return false;
  }

  OutputTarget output;
  if (!output.open(plan, format == OutputFormat::kTiff
                             ? OutputAccess::kSeekable
                             : OutputAccess::kSequential)) {
    reportFileError(outName, output.error());
    return false;
  }
  std::unique_ptr<ImageSink> sink = makeImageSink(format, output.descriptor());
  if (sink == nullptr) {
    reportFileError(outName,
                    std::string("cannot write ") + outputFormatName(format) +
                        ": this vorn was built without " +
                        (format == OutputFormat::kPng ? "libpng" : "libtiff"));
    return false;
  }
  if (probe.info.orientation != 1 && !settings.storedOrder &&
      format != OutputFormat::kTiff) {
    sink = makeUprightSink(std::move(sink));
  }
  RowProgress progress(inName, height, showProgress);
  SinkRows rows(*sink, packed.data(), probe.info, progress);
  const Loaded loaded = loadFile(fileName, probe.info, rows);
  progress.done();
  if (!sink->error().empty()) {
    reportFileError(outName, sink->error());
    return false;
  }

  const bool complete = loaded.status == VORN_OK && rows.rows() == height;
  std::string failure;
  if (!complete) {
    const int32_t status =
        loaded.status == VORN_OK ? VORN_ERR_SHORT_READ : loaded.status;
    failure = "load failed with status " + statusText(status) + " after " +
              std::to_string(rows.rows()) + " of " + std::to_string(height) +
              " rows";
    if (loaded.unsound) {
      failure += " (row " + std::to_string(rows.rows()) +
                 " does not add up to the width)";
    }
    if (!settings.partial) {
      sink->deliverTaken();
      reportFileError(inName, failure);
      return false;
    }
  }
  // A load that delivered no row (height 0, or --partial after an early
  // failure) has not started the sink yet.
  if (!rows.started()) {
    rows.start(loaded.status == VORN_OK ? loaded.bitmap.palette : nullptr);
  }
  if (!complete) {
    // Keep the rows decoded; the rest are white.
    std::memset(packed.data(), rows.black() == 1 ? 0x00 : 0xFF, packed.size());
    for (uint32_t i = rows.rows(); i < height && sink->error().empty(); ++i) {
      sink->writeRow(packed.data());
    }
    failure += "; kept the decoded rows and filled the other " +
               std::to_string(height - rows.rows()) + " with white";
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
            self, "bad --to '" + option.value + "': pbm, png or tiff");
      }
    }
  }
  settings.quiet = batch.quiet;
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
