// load_host.cpp - the host side of a load (see load_host.h).
#include "tools/load_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "bilevel/row_width.h"
#include "tools/cli_common.h"

namespace vorn::cli {
namespace {

// Prepares an input for the filter, probes it and passes its decoded rows to a sink. resolveInput
// settles which file name to read, spooling standard input or a FIFO through copyInto; probeFile
// has fltInfo describe that file, unloadableSize rules on the width found, and loadFile runs the
// load. loadFile and deliverRow share one LoadContext, reached through userData while fltLoad
// runs; its rows field is both the count of accepted rows and the index the next row must have.
struct LoadContext {
  RowSink* sink;
  int32_t width;
  uint32_t rows;
  bool unsound;
};

int32_t VORN_CALL deliverRow(ImageFileInfo*, BitmapDescriptor* bitmap,
                             RunLengthRow* row, uint32_t, uint32_t rowIndex,
                             int32_t, uintptr_t userData) {
  auto* context = reinterpret_cast<LoadContext*>(userData);
  // No sink sees a row out of order or one that does not fill the width.
  if (rowIndex != context->rows || !runsAreSound(*row, context->width)) {
    context->unsound = true;
    return VORN_ERR_SHORT_READ;
  }
  int32_t status;
  try {
    status = context->sink->row(*bitmap, *row, rowIndex);
  } catch (...) {
    // Nothing may unwind through the filter.
    status = kHostStopped;
  }
  // The count moves only when the sink accepts the row: after rows 0 to 4 the next index must be
  // 5.
  if (status == VORN_OK) ++context->rows;
  return status;
}

}  // namespace

Probe probeFile(const std::string& path) {
  Probe probe;
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    probe.reason = errnoText(errno);
    return probe;
  }
  struct stat st;
  // open with O_RDONLY succeeds on a directory, so it is caught here to be reported as one rather
  // than as a file of the wrong format.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    probe.reason = errnoText(EISDIR);
    return probe;
  }
  InfoRequest request{};
  request.handle = fd;
  request.info = &probe.info;
  const int32_t recognised = fltInfo(&request);
  ::close(fd);
  if (recognised != 1) {
    probe.reason = "not a VORN file";
    return probe;
  }
  probe.ok = true;
  return probe;
}

std::string unloadableSize(const ImageFileInfo& info) {
  if (info.width != 0 && info.width <= uint32_t(kMaxRowWidth)) return "";
  std::string reason = "cannot decode an image of " +
                       std::to_string(info.width) + " x " +
                       std::to_string(info.height) + " pixels";
  // The limit is named only for a width above it; it would explain nothing about a width of 0.
  if (info.width != 0) {
    reason += " (at most " + std::to_string(kMaxRowWidth) + " wide)";
  }
  return reason;
}

namespace {

// Copies what is left to read of `fd` into the new temporary file `spool`.
bool copyInto(int fd, PendingFile& spool, std::string& reason) {
  if (!spool.create("-")) {
    reason = spool.error();
    return false;
  }
  std::vector<char> buffer(65536);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      reason = "read error: " + errnoText(errno);
      return false;
    }
    if (n == 0) break;
    const char* data = buffer.data();
    size_t left = size_t(n);
    // write may take less than it is given: if 40000 of 65536 bytes go out, the next turn sends
    // the other 25536 from where it stopped.
    while (left > 0) {
      const ssize_t w = ::write(spool.descriptor(), data, left);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        // A write that returns 0 sets no errno, so EIO stands in for it.
        reason = "cannot copy it to " + spool.tempPath() + ": " +
                 errnoText(w < 0 ? errno : EIO);
        return false;
      }
      data += w;
      left -= size_t(w);
    }
  }
  spool.closeDescriptor();
  return true;
}

}  // namespace

bool resolveInput(const std::string& path, PendingFile& spool,
                  std::string& fileName, std::string& reason) {
  int fd = 0;
  if (path != "-") {
    // Anything but a FIFO is read by name; the probe says what is wrong
    // with it, if anything.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) {
      fileName = path;
      return true;
    }
    // Opening a FIFO for reading waits for a writer, and a signal during that wait is no failure.
    do {
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      reason = errnoText(errno);
      return false;
    }
  }
  const bool copied = copyInto(fd, spool, reason);
  // Descriptor 0 is standard input, which was not opened here and stays open.
  if (fd != 0) ::close(fd);
  if (copied) fileName = spool.tempPath();
  return copied;
}

Loaded loadFile(const std::string& path, ImageFileInfo& info, RowSink& sink) {
  Loaded loaded;
  loaded.bitmap.width = int32_t(info.width);
  loaded.bitmap.height = info.height;
  // The context lives on this stack frame, so its address in userData is good only until fltLoad
  // returns.
  LoadContext context{&sink, int32_t(info.width), 0, false};
  LoadRequest request{};
  request.fileName = path.c_str();
  request.bitmap = &loaded.bitmap;
  request.rowCallback = deliverRow;
  request.userData = reinterpret_cast<uintptr_t>(&context);
  request.readBufferSize = kReadBufferSize;
  request.info = &info;
  loaded.status = fltLoad(&request);
  loaded.rows = context.rows;
  loaded.unsound = context.unsound;
  return loaded;
}

bool runsAreSound(const RunLengthRow& row, int32_t width) {
  // Runs alternate from a value-0 run to a value-0 run: an odd count.
  if (width <= 0 || row.runCount < 1 || row.runCount % 2 == 0 ||
      row.runCount > int64_t(width) + 2) {
    return false;
  }
  const uint16_t* runs = vornRuns(const_cast<RunLengthRow*>(&row));
  uint64_t sum = 0;
  for (int32_t i = 0; i < row.runCount; ++i) sum += runs[i];
  return sum == uint64_t(width);
}

}  // namespace vorn::cli
