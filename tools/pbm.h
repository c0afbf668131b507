// pbm.h - streaming PBM (portable bitmap) reading and writing for vorn.
//
// The reader takes binary (P4) and plain (P1) PBM, told apart by the magic
// number at the start of the data, never by the file name. It parses the
// header, then hands out one packed row at a time, so an image of any
// height costs one row of memory. Rows are packed as the filter wants them:
// pixel x is bit 7 - (x % 8) of byte x / 8, and a PBM 1 (black) is pixel
// value 1. Bits after the last pixel of a row are always cleared.
//
// Header grammar (as netpbm reads it): the magic "P1" or "P4", then the
// width and the height as decimal numbers. Before each number any amount of
// whitespace (space, tab, CR, LF, VT, FF) and comments may stand; a comment
// runs from '#' to the end of its line. A single whitespace character ends
// the height (a comment there counts as one, ending with its newline); in a
// P4 file the raster starts right after it. A plain raster is a sequence of
// '0' and '1' characters, whitespace and comments between them ignored.
// Only the first image of a file is read; anything after it is ignored.
//
// Limits: 1 <= width <= kPbmMaxWidth (the widest row the filter codes),
// 1 <= height <= kPbmMaxHeight (the bitmap's 32-bit height), and
// width * height <= kPbmMaxPixels. A header beyond any of them is refused
// before anything is allocated for it.
//
// The writer produces binary PBM: "P4\nW H\n" and then the packed rows,
// bits after the last pixel written as 0, through a fixed-size buffer.
//
// Failures are results, with a one-line reason; the only exception either
// class lets through is std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bilevel/row_width.h"

namespace vorn::cli {

inline constexpr uint32_t kPbmMaxWidth = kMaxRowWidth;  // 2^30 - 8
inline constexpr uint32_t kPbmMaxHeight = 4294967295;   // 2^32 - 1
inline constexpr uint64_t kPbmMaxPixels = uint64_t(1) << 40;

// Bytes of one packed row of `width` pixels.
inline size_t pbmRowBytes(uint32_t width) { return (size_t(width) + 7) / 8; }

// Where the reader gets its bytes.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `size` bytes into `destination`: the count delivered, 0 at the
  // end of the data, or -1 on an error with errno set.
  virtual long read(uint8_t* destination, size_t size) = 0;
};

// Where the writer puts its bytes.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // All `size` bytes, or false on an error with errno set.
  virtual bool write(const uint8_t* source, size_t size) = 0;
};

// A file descriptor, read or written with read(2)/write(2) and EINTR
// retried. The descriptor is not closed.
class FdSource : public ByteSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  long read(uint8_t* destination, size_t size) override;

 private:
  int fd_;
};

class FdSink : public ByteSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  bool write(const uint8_t* source, size_t size) override;

 private:
  int fd_;
};

class PbmReader {
 public:
  enum class Kind { kBinary, kPlain };

  explicit PbmReader(ByteSource& source);

  // Reads the header. On failure error() says what is wrong.
  bool readHeader();
  // The next row, pbmRowBytes(width()) bytes into `row`. On failure
  // error() says what is wrong; a failed reader stays failed.
  bool readRow(uint8_t* row);

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  Kind kind() const { return kind_; }
  uint32_t rowsRead() const { return rowsRead_; }
  const std::string& error() const { return error_; }

 private:
  // The next byte, or -1 at the end of the data or on an error (then
  // error_ is set).
  int next();
  // Like next(), but a comment comes back as the newline that ends it.
  int nextSkippingComment();
  bool readNumber(const char* what, uint64_t limit, uint64_t& value);
  bool fail(std::string reason);
  bool readBinaryRow(uint8_t* row);
  bool readPlainRow(uint8_t* row);
  std::string rowPlace() const;

  ByteSource& source_;
  std::vector<uint8_t> buffer_;
  size_t position_ = 0;
  size_t filled_ = 0;
  bool ended_ = false;
  Kind kind_ = Kind::kBinary;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t rowsRead_ = 0;
  bool headerRead_ = false;
  std::string error_;
};

class PbmWriter {
 public:
  explicit PbmWriter(ByteSink& sink);

  bool writeHeader(uint32_t width, uint32_t height);
  // One packed row of the width given to writeHeader; bits after the last
  // pixel are written as 0 whatever `row` holds there.
  bool writeRow(const uint8_t* row);
  // Writes what is buffered.
  bool flush();
  const std::string& error() const { return error_; }

 private:
  bool put(const uint8_t* bytes, size_t size);
  bool fail();

  ByteSink& sink_;
  std::vector<uint8_t> buffer_;
  size_t used_ = 0;
  uint32_t width_ = 0;
  std::string error_;
};

}  // namespace vorn::cli
