// load_host.h - vorn as the host of a load, in the order the filter
// expects: open the file, fltInfo on that descriptor, size the bitmap from
// the ImageFileInfo, then fltLoad, which opens the file again by name and
// hands every decoded row to the row callback.
#pragma once

#include <cstdint>
#include <string>

#include "filter/vornflt.h"
#include "tools/pending_file.h"

namespace vorn::cli {

// Bytes the filter asks of every read of the coded data: large enough that
// a page costs a handful of reads, small enough to be nothing next to the
// rows of a wide image.
inline constexpr uint32_t kReadBufferSize = 65536;

// The status a host callback of vorn returns when it stops an operation
// for a reason of its own; the reason is kept by whoever stopped it.
inline constexpr int32_t kHostStopped = 0;

// What fltInfo found, or why it found nothing.
struct Probe {
  bool ok = false;
  std::string reason;  // when not ok: an errno text or "not a VORN file"
  ImageFileInfo info{};
};

// Opens `path`, hands the descriptor to fltInfo and closes it.
Probe probeFile(const std::string& path);

// Why no row of an image the size of `info` can be loaded (a width of 0,
// or wider than the widest row the filter codes), in the words every
// command uses; empty when it can be.
std::string unloadableSize(const ImageFileInfo& info);

// The file the filter is to read for the command-line input `path` in
// `fileName`: `path` itself, or for "-" and for a FIFO a copy of what it
// delivers in the temporary file `spool` (the filter opens its input by
// name, twice, and a FIFO gives its bytes once). On failure `reason` says
// why.
bool resolveInput(const std::string& path, PendingFile& spool,
                  std::string& fileName, std::string& reason);

// Receives the rows of a load.
class RowSink {
 public:
  virtual ~RowSink() = default;
  // Row `index` as the filter delivered it, already checked to be the next
  // row and to add up to the width (runsAreSound); `bitmap` has its
  // palette. Returns 1 to go on, or another status to stop the load with it.
  // Must not throw (a throw is caught and stops the load with kHostStopped).
  virtual int32_t row(const BitmapDescriptor& bitmap, RunLengthRow& row,
                      uint32_t index) = 0;
};

struct Loaded {
  int32_t status = 0;  // of fltLoad
  uint32_t rows = 0;   // rows that reached the sink
  // A row came out of order or did not add up to the width: the load
  // stopped there with VORN_ERR_SHORT_READ, before the sink saw it.
  bool unsound = false;
  BitmapDescriptor bitmap{};
};

// fltLoad of `path` into a bitmap sized from `info` (which fltInfo filled
// for the same file), every sound row to `sink`.
Loaded loadFile(const std::string& path, ImageFileInfo& info, RowSink& sink);

// Checks a delivered row before anyone expands it: a count the block can
// hold, and runs that add up to exactly `width` pixels.
bool runsAreSound(const RunLengthRow& row, int32_t width);

}  // namespace vorn::cli
