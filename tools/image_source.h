// image_source.h - the images `vorn encode` reads, one row at a time.
//
// An ImageSource is an open image whose header has been read: its size,
// resolution, orientation and two palette colours are known, and its rows
// come one by one, packed as VORN_FORMAT_PACKED has them (pixel x in bit
// 7 - (x % 8) of byte x / 8, bits after the last pixel 0). A bit is the
// pixel's palette index: what the input calls black and white becomes the
// palette white for 0 and black for 1, and an input with colours of its
// own (a PNG or TIFF palette) keeps them with its own indexes.
//
// The format is told by the content, never by the name (image_kind.h):
// PNG and TIFF by their signatures, netpbm by its magic number, and the
// formats vorn does not read are named in the refusal. PNG and TIFF are
// there when vorn was built with libpng and libtiff (VORN_HAVE_PNG,
// VORN_HAVE_TIFF); without them such a file is refused by name.
//
// A file may hold several pages: a TIFF its directories, a netpbm stream
// its images one after another. ImagePages (image_pages.h) opens them one
// by one; the openers here give the one page ImageOptions::page names.
//
// Failures are results with a one-line reason in plain words; nothing is
// thrown but std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tools/image_kind.h"
#include "tools/pbm.h"

namespace vorn::cli {

struct ImageOptions {
  int threshold = -1;  // 0..255: luminance at or below it is black; -1: off
  uint32_t page = 1;   // the page of a multi-page file, from 1
  // The most bytes a reader holds for rows before it has seen their data:
  // a row as libpng or libtiff delivers it (a row of tiles for a tiled
  // TIFF, every row of an interlaced PNG). A header that asks for more is
  // refused, so a few bytes claiming a vast image cost no memory.
  uint64_t rowMemoryLimit = uint64_t(1) << 30;
};

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

inline constexpr Rgb kWhite{255, 255, 255};
inline constexpr Rgb kBlack{0, 0, 0};

struct ImageDescription {
  const char* format = "";  // "PBM", "PGM", "PPM", "PNG" or "TIFF"
  uint32_t width = 0;
  uint32_t height = 0;
  // Dots per inch, 1 to 65535, when the file says; 0 when it does not.
  uint32_t xResolution = 0;
  uint32_t yResolution = 0;
  int32_t orientation = 1;  // 1 top-down, 4 bottom-up, rows as stored
  Rgb palette[2] = {kWhite, kBlack};
  uint32_t page = 1;   // the page read
  uint32_t pages = 1;  // pages in the file; 0 when not known (a pipe)
};

class ImageSource {
 public:
  virtual ~ImageSource() = default;

  const ImageDescription& description() const { return description_; }
  // The next row, pbmRowBytes(width) bytes into `row`. On failure error()
  // says why; a failed source stays failed.
  virtual bool readRow(uint8_t* row) = 0;
  const std::string& error() const { return error_; }

 protected:
  bool fail(std::string reason) {
    if (error_.empty()) error_ = std::move(reason);
    return false;
  }

  ImageDescription description_;
  std::string error_;
};

// A ByteSource that hands out some bytes already read before the rest of
// another source: what detection peeked at is not lost on a pipe.
class PrefixedSource : public ByteSource {
 public:
  PrefixedSource(std::string prefix, ByteSource& rest)
      : prefix_(std::move(prefix)), rest_(rest) {}
  long read(uint8_t* destination, size_t size) override;

 private:
  std::string prefix_;
  size_t used_ = 0;
  ByteSource& rest_;
};

// Bytes in memory.
class MemorySource : public ByteSource {
 public:
  MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  long read(uint8_t* destination, size_t size) override;
  std::unique_ptr<ByteSource> reopen() const override;

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

// A seekable file descriptor read from offset 0 with pread, so reading
// never depends on where the descriptor stands (it is not closed).
class FileSource : public ByteSource {
 public:
  explicit FileSource(int fd) : fd_(fd) {}
  long read(uint8_t* destination, size_t size) override;
  std::unique_ptr<ByteSource> reopen() const override;

 private:
  int fd_;
  uint64_t offset_ = 0;
};

// Opens the image of a seekable file descriptor at offset 0 (it is not
// closed and must outlive the source).
std::unique_ptr<ImageSource> openImageFile(int fd, const ImageOptions& options,
                                           std::string& reason);

// Opens the image of a stream read from start to end (a pipe), which must
// outlive the source. A TIFF needs to seek and is refused here: the caller
// detects it first (detectImage) and copies the stream to a file.
std::unique_ptr<ImageSource> openImageStream(ByteSource& source,
                                             const ImageOptions& options,
                                             std::string& reason);

// Opens the image held in memory; the bytes must outlive the source. The
// entry for readers fed from a buffer (tests, fuzzing).
std::unique_ptr<ImageSource> openImageMemory(const uint8_t* data, size_t size,
                                             const ImageOptions& options,
                                             std::string& reason);

// The readers of each format, for those who know the kind already. A PNG
// palette of more than two entries is read twice from a source that can
// be reopened (ByteSource::reopen), else held whole.
std::unique_ptr<ImageSource> openPngSource(ByteSource& source,
                                           const ImageOptions& options,
                                           std::string& reason);
// A TIFF on a seekable descriptor (not closed), or in memory (data, size).
std::unique_ptr<ImageSource> openTiffFile(int fd, const ImageOptions& options,
                                          std::string& reason);
std::unique_ptr<ImageSource> openTiffMemory(const uint8_t* data, size_t size,
                                            const ImageOptions& options,
                                            std::string& reason);
// The pages of a TIFF (fd, or data and size when fd is -1); 0 with
// `reason` when it cannot be opened.
uint32_t tiffPageCount(int fd, const uint8_t* data, size_t size,
                       std::string& reason);

}  // namespace vorn::cli
