// tiff_io.cpp - libtiff handles with their own messages (see tiff_io.h).
#include "tools/tiff_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace vorn::cli {
namespace {

// The largest single allocation libtiff may make for one file: well above
// the strips and tiles of real pages, well below what a hostile header
// could ask for.
constexpr tmsize_t kMaxSingleAllocation = tmsize_t(1) << 30;

// Called by libtiff for each error on a handle; `user` is the TiffMessages passed to optionsFor().
// Only the first message is kept, cut to 511 characters. `tif` may be null, in which case there is
// no name to remove.
int keepError(TIFF* tif, void* user, const char*, const char* format,
              va_list args) {
  auto* messages = static_cast<TiffMessages*>(user);
  if (messages->error.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    std::string message = text;
    // Many messages start with the handle's name, which vorn puts in front
    // of the message itself.
    const std::string name =
        tif != nullptr ? std::string(TIFFFileName(tif)) + ": " : "";
    // For a handle named "output" the prefix is "output: ", so 8 characters are removed; a message
    // without that prefix stays whole.
    if (!name.empty() && message.compare(0, name.size(), name) == 0) {
      message.erase(0, name.size());
    }
    messages->error = message;
  }
  return 1;  // handled: the process-wide handler stays out of it
}

int dropWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Several threads may open their first handle at the same time, and call_once makes one of them do
// this while the others wait. The handlers are global to the process, so they are not touched
// again afterwards.
void silenceProcessHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  });
}

TiffInput* inputOf(thandle_t handle) { return static_cast<TiffInput*>(handle); }

// Serves both kinds of input: memory when `data` is set, otherwise the descriptor. Either way the
// position lives in TiffInput, so the descriptor's own offset is neither used nor moved.
tmsize_t readInput(thandle_t handle, void* buffer, tmsize_t size) {
  TiffInput* io = inputOf(handle);
  if (size <= 0) return 0;
  if (io->data != nullptr) {
    // Seeking past the end is allowed, so this test has to precede the unsigned subtraction below.
    if (io->position >= io->size) return 0;
    const uint64_t n =
        std::min<uint64_t>(uint64_t(size), io->size - io->position);
    std::memcpy(buffer, io->data + io->position, size_t(n));
    io->position += n;
    return tmsize_t(n);
  }
  auto* out = static_cast<uint8_t*>(buffer);
  tmsize_t done = 0;
  // pread() may deliver less than was asked for, so the loop goes on until the request is filled,
  // the file ends or an error occurs.
  while (done < size) {
    const ssize_t n =
        ::pread(io->fd, out + done, size_t(size - done), off_t(io->position));
    if (n < 0 && errno == EINTR) continue;
    // Bytes already read are reported as a short count; -1 is returned only when there are none.
    if (n < 0) return done > 0 ? done : -1;
    if (n == 0) break;
    done += n;
    io->position += uint64_t(n);
  }
  return done;
}

// A handle opened for reading has nothing to write, so a write is answered with an error and the
// input stays untouched.
tmsize_t refuseWrite(thandle_t, void*, tmsize_t) { return -1; }

// When fstat() fails the size is given as 0, the same as for an empty file.
uint64_t inputSize(thandle_t handle) {
  TiffInput* io = inputOf(handle);
  if (io->data != nullptr) return io->size;
  struct stat st;
  if (::fstat(io->fd, &st) != 0) return 0;
  return uint64_t(st.st_size);
}

// Only moves the stored position; no system call is made except the fstat() for SEEK_END on a
// descriptor.
toff_t seekInput(thandle_t handle, toff_t offset, int whence) {
  TiffInput* io = inputOf(handle);
  uint64_t base = 0;
  if (whence == SEEK_CUR) base = io->position;
  if (whence == SEEK_END) base = inputSize(handle);
  io->position = base + offset;
  return io->position;
}

TiffOutput* outputOf(thandle_t handle) {
  return static_cast<TiffOutput*>(handle);
}

// libtiff may read back parts of a file it is writing, such as a directory it has to link to the
// next. Unlike readInput(), this uses the descriptor's own offset, which seekOutput() sets.
tmsize_t readOutput(thandle_t handle, void* buffer, tmsize_t size) {
  auto* out = static_cast<uint8_t*>(buffer);
  tmsize_t done = 0;
  while (done < size) {
    const ssize_t n =
        ::read(outputOf(handle)->fd, out + done, size_t(size - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return done > 0 ? done : -1;
    if (n == 0) break;
    done += n;
  }
  return done;
}

tmsize_t writeOutput(thandle_t handle, void* buffer, tmsize_t size) {
  TiffOutput* io = outputOf(handle);
  const auto* data = static_cast<const uint8_t*>(buffer);
  tmsize_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(io->fd, data + done, size_t(size - done));
    if (n < 0 && errno == EINTR) continue;
    // A write that takes 0 bytes is treated as an error, since repeating it could loop forever. It
    // sets no errno, so EIO stands in for one.
    if (n <= 0) {
      // Keeps the cause of the first failure; tiffWriteFailure() turns it into text later, when
      // errno itself may have changed.
      if (io->writeError == 0) io->writeError = n < 0 ? errno : EIO;
      return done > 0 ? done : -1;
    }
    done += n;
  }
  return done;
}

toff_t seekOutput(thandle_t handle, toff_t offset, int whence) {
  const off_t at = ::lseek(outputOf(handle)->fd, off_t(offset), whence);
  // lseek() reports failure as -1, which becomes the all-ones toff_t, the error value of this
  // callback.
  return at < 0 ? toff_t(-1) : toff_t(at);
}

uint64_t outputSize(thandle_t handle) {
  struct stat st;
  if (::fstat(outputOf(handle)->fd, &st) != 0) return 0;
  return uint64_t(st.st_size);
}

// The descriptor or the memory belongs to the caller and stays usable after TIFFClose().
int closeNothing(thandle_t) { return 0; }
// Returning 0 says that there is no mapping, so data goes through the read procedures.
int mapNothing(thandle_t, void**, toff_t*) { return 0; }
void unmapNothing(thandle_t, void*, toff_t) {}

// Builds the options shared by reading and writing. The caller frees them after the open call. The
// handle keeps the address of `messages`, which therefore has to outlive it. Null means out of
// memory.
TIFFOpenOptions* optionsFor(TiffMessages& messages) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options, keepError, &messages);
  TIFFOpenOptionsSetWarningHandlerExtR(options, dropWarning, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxSingleAllocation);
  return options;
}

}  // namespace

// The process-wide handlers are silenced first, because opening already parses the header and can
// report errors.
TIFF* openTiffForReading(TiffInput& io, TiffMessages& messages) {
  silenceProcessHandlers();
  TIFFOpenOptions* options = optionsFor(messages);
  if (options == nullptr) {
    messages.error = "out of memory";
    return nullptr;
  }
  // "m": read with the procedures above, never a mapping.
  TIFF* tif = TIFFClientOpenExt("input", "rm", &io, readInput, refuseWrite,
                                seekInput, closeNothing, inputSize, mapNothing,
                                unmapNothing, options);
  TIFFOpenOptionsFree(options);
  // A failure without a message from libtiff still gets a reason, so a null result comes with text
  // in messages.error.
  if (tif == nullptr && messages.error.empty()) {
    messages.error = "cannot read the TIFF header";
  }
  return tif;
}

// `name` only labels the handle: output goes to io.fd, and keepError() strips the name from the
// messages.
TIFF* openTiffForWriting(TiffOutput& io, const std::string& name,
                         TiffMessages& messages) {
  silenceProcessHandlers();
  TIFFOpenOptions* options = optionsFor(messages);
  if (options == nullptr) {
    messages.error = "out of memory";
    return nullptr;
  }
  TIFF* tif = TIFFClientOpenExt(name.c_str(), "w", &io, readOutput, writeOutput,
                                seekOutput, closeNothing, outputSize,
                                mapNothing, unmapNothing, options);
  TIFFOpenOptionsFree(options);
  if (tif == nullptr && messages.error.empty()) {
    messages.error = "cannot start the TIFF";
  }
  return tif;
}

// Stops at the first tag refused. RowsPerStrip is left to the caller, which should set it after
// these tags, because TIFFDefaultStripSize() works from the row size they determine. Any
// orientation other than 1 is written as bottom-left.
bool setGroup4PageTags(TIFF* tif, const OutputImage& image) {
  return TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, image.width) &&
         TIFFSetField(tif, TIFFTAG_IMAGELENGTH, image.height) &&
         TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1) &&
         TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1) &&
         TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4) &&
         TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE) &&
         TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB) &&
         TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
         TIFFSetField(tif, TIFFTAG_ORIENTATION,
                      image.orientation == 1 ? ORIENTATION_TOPLEFT
                                             : ORIENTATION_BOTLEFT) &&
         TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(image.xResolution)) &&
         TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(image.yResolution)) &&
         TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
}

// `values` must hold buffer.size() bytes. The copy leaves the caller's row unchanged even if
// libtiff alters what it is given. Inverting turns 0xF0 into 0x0F and also flips the padding bits
// after the last pixel, which lie outside the image width.
bool writeBilevelRow(TIFF* tif, std::vector<uint8_t>& buffer,
                     const uint8_t* values, bool invert, uint32_t row) {
  const size_t bytes = buffer.size();
  for (size_t i = 0; i < bytes; ++i) {
    buffer[i] = invert ? uint8_t(~values[i]) : values[i];
  }
  return TIFFWriteScanline(tif, buffer.data(), row, 0) >= 0;
}

// With `what` as "data" and a full disk, the result is "cannot write the TIFF data: ", then
// libtiff's message, then ": " and the system's text for the errno. Either part is left out when
// there is none.
std::string tiffWriteFailure(const std::string& what,
                             const TiffMessages& messages,
                             const TiffOutput& io) {
  std::string reason = "cannot write the TIFF " + what;
  if (!messages.error.empty()) reason += ": " + messages.error;
  if (io.writeError != 0)
    reason += ": " + std::string(std::strerror(io.writeError));
  return reason;
}

}  // namespace vorn::cli
