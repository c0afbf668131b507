// cmd_decode.cpp - `vorn decode [--partial] IN OUT`: a VORN file into a
// binary PBM.
//
// vorn is the host of the load (load_host.h): fltInfo sizes the bitmap,
// fltLoad delivers the rows, and the row callback expands each run-length
// row into one packed row and streams it to the PBM writer. Which pixel
// value is black comes from the palette the load gave the bitmap: the
// entry of lower luminance (0.299 R + 0.587 G + 0.114 B, the three colour
// bytes taken as red, green, blue) is black, and on a tie value 1 is. So a
// file written by `vorn encode` (entry 0 white, entry 1 black) decodes to
// the PBM it came from, and a file with the palette the other way round
// still shows black where its palette says dark.
//
// The PBM goes to a temporary file beside OUT that replaces OUT only when
// every row was decoded (pending_file.h). With --partial a failed load
// still produces OUT: the rows decoded, then white rows up to the height;
// the run still reports the failure and exits with 1.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "filter/vornflt.h"
#include "tools/cli_common.h"
#include "tools/commands.h"
#include "tools/load_host.h"
#include "tools/pbm.h"
#include "tools/pending_file.h"

namespace vorn::cli {
namespace {

uint32_t luminance(const uint8_t* entry) {
  return 299u * entry[0] + 587u * entry[1] + 114u * entry[2];
}

// The pixel value shown black: the darker palette entry, 1 on a tie.
int blackValue(const BitmapDescriptor& bitmap) {
  return luminance(bitmap.palette + 4) <= luminance(bitmap.palette) ? 1 : 0;
}

// Sets the bits of pixels [start, start + length) of a packed row.
void setPixels(uint8_t* row, uint32_t start, uint32_t length) {
  if (length == 0) return;
  const uint32_t last = start + length - 1;
  const size_t firstByte = start / 8, lastByte = last / 8;
  const uint8_t head = uint8_t(0xFF >> (start % 8));
  const uint8_t tail = uint8_t(0xFF << (7 - last % 8));
  if (firstByte == lastByte) {
    row[firstByte] |= head & tail;
    return;
  }
  row[firstByte] |= head;
  std::memset(row + firstByte + 1, 0xFF, lastByte - firstByte - 1);
  row[lastByte] |= tail;
}

class PbmRowSink : public RowSink {
 public:
  PbmRowSink(PbmWriter& writer, uint8_t* packed, uint32_t width)
      : writer_(writer), packed_(packed), width_(width) {}

  int32_t row(const BitmapDescriptor& bitmap, RunLengthRow& row,
              uint32_t index) override {
    if (index != rows_ || !runsAreSound(row, int32_t(width_))) {
      damaged_ = true;
      return VORN_ERR_SHORT_READ;
    }
    if (index == 0) black_ = blackValue(bitmap);
    std::memset(packed_, 0, pbmRowBytes(width_));
    const uint16_t* runs = vornRuns(&row);
    uint32_t x = 0;
    for (int32_t i = 0; i < row.runCount; ++i) {
      // Even entries are value-0 runs, odd ones value-1 runs.
      if (i % 2 == black_) setPixels(packed_, x, runs[i]);
      x += runs[i];
    }
    if (!writer_.writeRow(packed_)) {
      writeFailed_ = true;
      return kHostStopped;
    }
    ++rows_;
    return VORN_OK;
  }

  uint32_t rows() const { return rows_; }
  bool damaged() const { return damaged_; }
  bool writeFailed() const { return writeFailed_; }

 private:
  PbmWriter& writer_;
  uint8_t* packed_;
  uint32_t width_;
  uint32_t rows_ = 0;
  int black_ = 1;
  bool damaged_ = false;
  bool writeFailed_ = false;
};

struct Options {
  bool partial = false;
  std::string in, out;
};

int parseOptions(const Command& self, const Args& args, Options& options) {
  Args files;
  bool optionsEnded = false;
  for (const std::string& arg : args) {
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      files.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--partial") {
      options.partial = true;
    } else {
      return commandUsageError(self, "unknown option '" + arg + "'");
    }
  }
  if (files.size() != 2) {
    return commandUsageError(
        self, files.size() < 2 ? "needs IN and OUT" : "too many arguments");
  }
  options.in = files[0];
  options.out = files[1];
  return kExitOk;
}

int decode(const Options& options) {
  const std::string inName = displayName(options.in, false);
  const std::string outName = displayName(options.out, true);

  PendingFile spool;
  std::string fileName, reason;
  if (!resolveInput(options.in, spool, fileName, reason)) {
    reportFileError(inName, reason);
    return kExitFailure;
  }
  Probe probe = probeFile(fileName);
  if (!probe.ok) {
    reportFileError(inName, probe.reason);
    return kExitFailure;
  }
  const uint32_t width = probe.info.width, height = probe.info.height;
  // The limits of a PBM that vorn reads back; a height of 0 is written as
  // such.
  if (width == 0 || width > kPbmMaxWidth ||
      uint64_t(width) * height > kPbmMaxPixels) {
    reportFileError(inName, "cannot decode an image of " +
                                std::to_string(width) + " x " +
                                std::to_string(height) + " pixels");
    return kExitFailure;
  }

  std::vector<uint8_t> packed;
  try {
    packed.resize(pbmRowBytes(width));
  } catch (const std::bad_alloc&) {
    reportFileError(inName, "out of memory for a row of " +
                                std::to_string(width) + " pixels");
    return kExitFailure;
  }

  PendingFile output;
  if (!output.create(options.out)) {
    reportFileError(outName, output.error());
    return kExitFailure;
  }
  FdSink sink(output.descriptor());
  PbmWriter writer(sink);
  PbmRowSink rows(writer, packed.data(), width);
  Loaded loaded;
  if (writer.writeHeader(width, height)) {
    loaded = loadFile(fileName, probe.info, rows);
  }
  if (!writer.error().empty()) {
    reportFileError(outName, "cannot write: " + writer.error());
    return kExitFailure;
  }

  const bool complete = loaded.status == VORN_OK && rows.rows() == height;
  std::string failure;
  if (!complete) {
    const int32_t status =
        loaded.status == VORN_OK ? VORN_ERR_SHORT_READ : loaded.status;
    failure = "load failed with status " + statusText(status) + " after " +
              std::to_string(rows.rows()) + " of " + std::to_string(height) +
              " rows";
    if (rows.damaged()) {
      failure += " (row " + std::to_string(rows.rows()) +
                 " does not add up to the width)";
    }
    if (!options.partial) {
      reportFileError(inName, failure);
      return kExitFailure;
    }
    // Keep the rows decoded; the rest are white, PBM 0.
    std::memset(packed.data(), 0, packed.size());
    for (uint32_t i = rows.rows(); i < height && writer.error().empty(); ++i) {
      writer.writeRow(packed.data());
    }
    failure += "; kept the decoded rows and filled the other " +
               std::to_string(height - rows.rows()) + " with white";
  }
  if (!writer.flush()) {
    reportFileError(outName, "cannot write: " + writer.error());
    return kExitFailure;
  }
  if (!output.commit()) {
    reportFileError(outName, output.error());
    return kExitFailure;
  }
  if (!complete) {
    reportFileError(inName, failure);
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace

int runDecode(const Args& args) {
  Options options;
  const int status = parseOptions(*findCommand("decode"), args, options);
  if (status != kExitOk) return status;
  return decode(options);
}

}  // namespace vorn::cli
