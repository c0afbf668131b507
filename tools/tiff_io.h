// tiff_io.h - libtiff handles whose messages stay with them.
//
// libtiff reports problems through handlers; vorn gives every handle its
// own (TIFFOpenOptions), keeps the first error message of that handle and
// drops warnings, so that threads converting different files never share
// a message. The process-wide handlers are silenced once.
#pragma once

#include <tiffio.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/image_sink.h"

namespace vorn::cli {

// The messages of one handle.
struct TiffMessages {
  std::string error;  // the first error libtiff reported, "" when none
};

// Opens a TIFF for reading on a seekable descriptor (not closed, read with
// pread) or on bytes in memory (data != nullptr). Returns null on failure
// with the reason in `messages.error`. `io` must outlive the handle.
struct TiffInput {
  int fd = -1;
  const uint8_t* data = nullptr;
  size_t size = 0;
  uint64_t position = 0;
};
TIFF* openTiffForReading(TiffInput& io, TiffMessages& messages);

// Opens a new TIFF for writing on the seekable descriptor `io.fd` (not
// closed). A write that fails leaves its errno in `io.writeError`, since
// libtiff's own message does not say why. `io` must outlive the handle.
struct TiffOutput {
  int fd = -1;
  int writeError = 0;  // of the first failed write, 0 when none
};
TIFF* openTiffForWriting(TiffOutput& io, const std::string& name,
                         TiffMessages& messages);

// Sets the tags of one CCITT Group 4 page of `image` on the current
// directory of `tif`: its size, one bit a pixel, MinIsWhite, its
// orientation (the rows as stored) and resolution in dots per inch.
// False when libtiff refuses one.
bool setGroup4PageTags(TIFF* tif, const OutputImage& image);

// Writes the packed pixel values of row `row` through `buffer`, which has
// the row's bytes, inverted first when `invert`: false when libtiff fails.
bool writeBilevelRow(TIFF* tif, std::vector<uint8_t>& buffer,
                     const uint8_t* values, bool invert, uint32_t row);

// "cannot write the TIFF " + `what`, then libtiff's message ("Write error
// at scanline 12"), then why the write failed.
std::string tiffWriteFailure(const std::string& what,
                             const TiffMessages& messages,
                             const TiffOutput& io);

}  // namespace vorn::cli
