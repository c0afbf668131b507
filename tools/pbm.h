// pbm.h - streaming netpbm reading and PBM writing for vorn.
//
// The reader takes binary (P4) and plain (P1) PBM, told apart by the magic
// number at the start of the data, never by the file name; given a
// threshold it also takes PGM (P5, P2) and PPM (P6, P3), whose pixels come
// out bilevel. It parses the header, then hands out one packed row at a
// time, so an image of any height costs one row of memory. Rows are packed
// as VORN_FORMAT_PACKED has them: pixel x is bit 7 - (x % 8) of byte x / 8, and
// a PBM 1 (black) is pixel value 1. Bits after the last pixel of a row are
// always cleared.
//
// Header grammar (as netpbm reads it): the magic "P1" or "P4", then the
// width and the height as decimal numbers (PGM and PPM: "P2", "P5", "P3" or
// "P6", then the width, the height and the maxval, 1 to 65535). Before each
// number any amount of whitespace (space, tab, CR, LF, VT, FF) and comments
// may stand; a comment runs from '#' to the end of its line. A single
// whitespace character ends the last number (a comment there counts as
// one, ending with its newline); in a binary file the raster starts right
// after it. A plain PBM raster is a sequence of '0' and '1' characters,
// whitespace and comments between them ignored; a plain PGM or PPM raster
// is decimal samples, each ended by whitespace or the end of the data. A
// binary PGM or PPM sample is one byte, or two (most significant first)
// when the maxval is over 255; a sample over the maxval is refused.
//
// Greys and colours become bilevel by luminance: each sample is scaled to
// 0..255 (value * 255 / maxval, rounded; with maxval 65535 its high byte,
// as for a 16-bit PNG or TIFF), a colour's luminance is (299 R + 587 G +
// 114 B + 500) / 1000, and a pixel whose luminance is the threshold or less
// is black.
//
// A stream may hold several images one after another, as netpbm writes
// them (whitespace may stand between them). readHeader reads the first;
// nextImage moves to the next, skipping the rows not read. What follows the
// last image without starting like one ('P' and a digit from 1 to 7) is
// ignored.
//
// Limits: 1 <= width <= kPbmMaxWidth (the widest row the codec codes),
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
#include <memory>
#include <string>
#include <vector>

#include "libvorn/vorn.h"

namespace vorn::cli {

inline constexpr uint32_t kPbmMaxWidth = VORN_MAX_WIDTH;  // 2^30 - 8
inline constexpr uint32_t kPbmMaxHeight = 4294967295;     // 2^32 - 1
inline constexpr uint64_t kPbmMaxPixels = uint64_t(1) << 40;
inline constexpr uint32_t kPbmMaxMaxval = 65535;

// Bytes of one packed row of `width` pixels.
inline size_t pbmRowBytes(uint32_t width) { return (size_t(width) + 7) / 8; }

// Where the reader gets its bytes.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `size` bytes into `destination`: the count delivered, 0 at the
  // end of the data, or -1 on an error with errno set.
  virtual long read(uint8_t* destination, size_t size) = 0;
  // A new source of the same bytes from the first one, independent of this
  // one; null when the bytes cannot be had again (a pipe).
  virtual std::unique_ptr<ByteSource> reopen() const { return nullptr; }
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
  // What a pixel is made of: one bit (PBM), a grey (PGM) or a colour (PPM).
  enum class Content { kBit, kGrey, kColour };

  // `threshold` 0 to 255 reads PGM and PPM too, as described above; -1
  // refuses them.
  explicit PbmReader(ByteSource& source, int threshold = -1);

  // Reads the header. On failure error() says what is wrong.
  bool readHeader();
  // The next row, pbmRowBytes(width()) bytes into `row`. On failure
  // error() says what is wrong; a failed reader stays failed.
  bool readRow(uint8_t* row);
  // Moves on to the next image of the stream: skips the rows of this one
  // not yet read and the whitespace after them, then reads the next
  // header. `found` false (and true returned): the data ends there, or
  // what follows is not an image. `found` true: the next image's header
  // was read, or (false returned) error() says why not. False returned
  // with `found` false: this image could not be read to its end.
  bool nextImage(bool& found);

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  Kind kind() const { return kind_; }
  Content content() const { return content_; }
  uint32_t maxval() const { return maxval_; }
  // "PBM", "PGM" or "PPM", as the magic number says.
  const char* formatName() const;
  // The digit of the magic number read last ('1' to '7'), 0 before one.
  int magicDigit() const { return magicDigit_; }
  uint32_t rowsRead() const { return rowsRead_; }
  const std::string& error() const { return error_; }

 private:
  // The next byte, or -1 at the end of the data or on an error (then
  // error_ is set).
  int next();
  // Like next(), but a comment comes back as the newline that ends it.
  int nextSkippingComment();
  bool readHeaderAfter(int p);
  bool readNumber(const char* what, uint64_t limit, uint64_t& value);
  bool fail(std::string reason);
  // Row readers; a null `row` skips the row.
  bool readRowTo(uint8_t* row);
  bool readBinaryRow(uint8_t* row);
  bool readPlainRow(uint8_t* row);
  bool readSampleRow(uint8_t* row);
  bool readSample(uint32_t& value);
  bool skipBytes(uint64_t count);
  std::string rowPlace() const;

  ByteSource& source_;
  int threshold_;
  std::vector<uint8_t> buffer_;
  size_t position_ = 0;
  size_t filled_ = 0;
  bool ended_ = false;
  Kind kind_ = Kind::kBinary;
  Content content_ = Content::kBit;
  int magicDigit_ = 0;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t maxval_ = 1;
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
