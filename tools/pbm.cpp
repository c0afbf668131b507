// pbm.cpp - streaming PBM reader and writer (see pbm.h for the grammar and
// the limits).
#include "tools/pbm.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace vorn::cli {
namespace {

// Bytes read from the source at a time, and bytes gathered before a write.
constexpr size_t kBufferSize = 65536;

bool isPbmSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
         c == '\f';
}

bool isDigit(int c) { return c >= '0' && c <= '9'; }

// A byte as it reads in a message: 'x', or \xNN when not printable.
std::string shown(int c) {
  // The range starts above the space, so a space reads as \x20 and stays visible in the message.
  if (c >= 0x21 && c <= 0x7E) return std::string("'") + char(c) + "'";
  static constexpr char kHex[] = "0123456789ABCDEF";
  return std::string("\\x") + kHex[(c >> 4) & 0xF] + kHex[c & 0xF];
}

// The mask of the pixels of the last byte of a row of `width` pixels.
uint8_t lastByteMask(uint32_t width) {
  // For width 10, two pixels fall in the last byte and the mask is 0xC0; for width 16 the byte is
  // full and the mask is 0xFF.
  const uint32_t used = width % 8;
  return used == 0 ? 0xFF : uint8_t(0xFF << (8 - used));
}

}  // namespace

// A short count is returned as it is; callers loop until they have enough. Only an interrupted
// call is repeated.
long FdSource::read(uint8_t* destination, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd_, destination, size);
    if (n >= 0) return long(n);
    if (errno != EINTR) return -1;
  }
}

bool FdSink::write(const uint8_t* source, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd_, source, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write of 0 bytes sets no errno, yet PbmWriter::fail() turns errno into the message, so one
    // is supplied. Treating it as an error also keeps the loop from spinning.
    if (n == 0) {
      errno = EIO;
      return false;
    }
    source += n;
    size -= size_t(n);
  }
  return true;
}

// ---------------------------------------------------------------- reader

PbmReader::PbmReader(ByteSource& source, int threshold)
    : source_(source), threshold_(threshold) {}

const char* PbmReader::formatName() const {
  switch (content_) {
    case Content::kGrey:
      return "PGM";
    case Content::kColour:
      return "PPM";
    default:
      return "PBM";
  }
}

// Keeps the first reason: a read error that next() recorded stands, not
// what the caller makes of the end of data it caused.
bool PbmReader::fail(std::string reason) {
  if (error_.empty()) error_ = std::move(reason);
  return false;
}

// Every byte comes back as 0 to 255, so -1 cannot be mistaken for data. After a successful call
// position_ is at least 1, which lets callers give the byte back with --position_.
int PbmReader::next() {
  if (position_ == filled_) {
    // The end and an error are both remembered, so the source is not asked again after either.
    if (ended_ || !error_.empty()) return -1;
    if (buffer_.empty()) buffer_.resize(kBufferSize);
    const long n = source_.read(buffer_.data(), buffer_.size());
    if (n < 0) {
      fail("read error: " + std::string(std::strerror(errno)));
      return -1;
    }
    if (n == 0) {
      ended_ = true;
      return -1;
    }
    position_ = 0;
    filled_ = size_t(n);
  }
  return buffer_[position_++];
}

// A carriage return ends a comment as well as a newline does. A comment cut off by the end of the
// data gives -1.
int PbmReader::nextSkippingComment() {
  int c = next();
  if (c != '#') return c;
  do {
    c = next();
  } while (c != '\n' && c != '\r' && c != -1);
  return c;
}

// Consumes the one whitespace character that ends the number and nothing after it. Binary data
// starts at the very next byte, so reading further would shift the raster.
bool PbmReader::readNumber(const char* what, uint64_t limit, uint64_t& value) {
  const std::string name = formatName();
  int c;
  do {
    c = nextSkippingComment();
  } while (isPbmSpace(c));
  if (c == -1) {
    return fail("truncated " + name + ": the header ends before the " +
                std::string(what));
  }
  if (!isDigit(c)) {
    return fail("bad " + name + " header: expected the " + std::string(what) +
                ", found " + shown(c));
  }
  // Digits beyond the limit are still consumed, so the message can say how
  // the number was meant; anything over the limit is simply too large.
  std::string digits;
  value = 0;
  bool tooLarge = false;
  while (isDigit(c)) {
    // The text kept for the message is capped, so an endless run of digits costs no memory.
    if (digits.size() < 24) digits += char(c);
    value = value * 10 + uint64_t(c - '0');
    // Pulling the value back to limit + 1 keeps the next multiplication by ten far from
    // overflowing 64 bits. With limit 65535, "70000" becomes 65536, and tooLarge remembers the
    // refusal whatever digits follow.
    if (value > limit) {
      tooLarge = true;
      value = limit + 1;
    }
    c = nextSkippingComment();
  }
  if (c == -1) {
    return fail("truncated " + name + ": the header ends after the " +
                std::string(what));
  }
  if (!isPbmSpace(c)) {
    return fail("bad " + name + " header: " + shown(c) + " after the " +
                std::string(what));
  }
  if (value == 0 || tooLarge) {
    while (digits.size() > 1 && digits[0] == '0') digits.erase(0, 1);
    if (digits.size() > 20) digits = digits.substr(0, 20) + "...";
    return fail("bad " + name + " header: " + std::string(what) + " " + digits +
                " is out of range (1 to " + std::to_string(limit) + ")");
  }
  return true;
}

bool PbmReader::readHeader() {
  // After an earlier failure, fail() keeps the first reason, so this message appears only when a
  // good header is read again.
  if (headerRead_ || !error_.empty()) return fail("PBM header read twice");
  const int p = next();
  if (p == -1) {
    return fail("not a PBM file: it is empty");
  }
  return readHeaderAfter(p);
}

// The header after its first byte `p`.
bool PbmReader::readHeaderAfter(int p) {
  const int digit = next();
  if (p == 'P' && digit >= '1' && digit <= '7') magicDigit_ = digit;
  // Data that does not begin with 'P' is sent to the default case whatever its second byte is.
  switch (p == 'P' ? digit : 0) {
    case '1':
    case '4':
      content_ = Content::kBit;
      break;
    case '2':
    case '5':
      content_ = Content::kGrey;
      break;
    case '3':
    case '6':
      content_ = Content::kColour;
      break;
    default:
      content_ = Content::kBit;
      if (!error_.empty()) return false;
      if (p == 'P' && digit == '7') return fail("not a PBM file: a PAM image");
      return fail("not a PBM file");
  }
  // Magic digits 1 to 3 are the plain formats and 4 to 6 the binary ones, in the same order of
  // bit, grey and colour.
  kind_ = digit >= '4' ? Kind::kBinary : Kind::kPlain;
  if (content_ != Content::kBit && threshold_ < 0) {
    const bool grey = content_ == Content::kGrey;
    // Set back so that formatName() says "PBM" after this refusal; magicDigit() still tells which
    // format was found.
    content_ = Content::kBit;
    return fail(grey ? "not a PBM file: a PGM (greyscale) image"
                     : "not a PBM file: a PPM (colour) image");
  }
  const std::string name = formatName();
  // A comment may follow the magic number directly: "P4#note" and a newline passes, as the comment
  // comes back as its newline.
  const int separator = nextSkippingComment();
  if (separator == -1) {
    return fail("truncated " + name +
                ": the header ends after the magic number");
  }
  if (!isPbmSpace(separator)) return fail("not a " + name + " file");

  uint64_t width = 0, height = 0, maxval = 1;
  if (!readNumber("width", kPbmMaxWidth, width)) return false;
  if (!readNumber("height", kPbmMaxHeight, height)) return false;
  if (content_ != Content::kBit &&
      !readNumber("maxval", kPbmMaxMaxval, maxval)) {
    return false;
  }
  // Both factors are already within their limits, so the product stays below 2^62 and cannot wrap.
  if (width * height > kPbmMaxPixels) {
    return fail("bad " + name + " header: " + std::to_string(width) + " x " +
                std::to_string(height) + " pixels is more than the limit of " +
                std::to_string(kPbmMaxPixels));
  }
  width_ = uint32_t(width);
  height_ = uint32_t(height);
  maxval_ = uint32_t(maxval);
  headerRead_ = true;
  return true;
}

bool PbmReader::nextImage(bool& found) {
  found = false;
  if (!error_.empty()) return false;
  if (!headerRead_) return fail("PBM image left before its header");
  // The next header can be found only after this image's last row, so the rows left are read
  // through with a null destination.
  while (rowsRead_ < height_) {
    if (!readRowTo(nullptr)) return false;
  }
  int c;
  do {
    c = next();
  } while (isPbmSpace(c));
  // Other bytes or the end of the data are a normal stop, with `found` false. A read error also
  // ends the loop with -1, and error_ tells the two apart.
  if (c != 'P') return error_.empty();
  const int digit = next();
  if (digit < '1' || digit > '7') return error_.empty();
  // readHeaderAfter() reads the digit itself, so it is given back.
  --position_;  // the digit was the last byte next() returned
  found = true;
  headerRead_ = false;
  // Rows count from 0 again for the new image, and a header that fails leaves no sizes of the
  // previous one behind.
  width_ = height_ = rowsRead_ = 0;
  maxval_ = 1;
  return readHeaderAfter('P');
}

std::string PbmReader::rowPlace() const {
  return "after " + std::to_string(rowsRead_) + " of " +
         std::to_string(height_) + " rows";
}

bool PbmReader::skipBytes(uint64_t count) {
  while (count > 0) {
    if (position_ == filled_) {
      // next() is called here for its refill; the byte it takes is given back and then skipped
      // with the rest of the buffer.
      if (next() == -1) return false;
      --position_;
    }
    const size_t n = size_t(std::min<uint64_t>(count, filled_ - position_));
    position_ += n;
    count -= n;
  }
  return true;
}

bool PbmReader::readBinaryRow(uint8_t* row) {
  const size_t bytes = pbmRowBytes(width_);
  if (row == nullptr) {
    if (skipBytes(bytes)) return true;
    if (!error_.empty()) return false;
    return fail("truncated PBM: the data ends " + rowPlace());
  }
  size_t done = 0;
  while (done < bytes) {
    if (position_ == filled_) {
      // Refill; a row larger than the buffer goes straight into `row`.
      if (ended_) break;
      // This is reached only with the buffer empty, so reading past it keeps the bytes in order.
      // It takes a row of at least 65536 bytes, that is, more than 524280 pixels.
      if (bytes - done >= kBufferSize) {
        const long n = source_.read(row + done, bytes - done);
        if (n < 0) {
          return fail("read error: " + std::string(std::strerror(errno)));
        }
        if (n == 0) {
          ended_ = true;
          break;
        }
        done += size_t(n);
        continue;
      }
      const int c = next();
      if (c == -1) break;
      --position_;
    }
    const size_t n = std::min(bytes - done, filled_ - position_);
    std::memcpy(row + done, buffer_.data() + position_, n);
    position_ += n;
    done += n;
  }
  // next() returns -1 for an error and for the end alike, so a recorded error is checked before
  // the data is called truncated.
  if (!error_.empty()) return false;
  if (done < bytes) return fail("truncated PBM: the data ends " + rowPlace());
  // The header guarantees a width of at least 1, so there is a last byte to mask.
  row[bytes - 1] &= lastByteMask(width_);
  return true;
}

bool PbmReader::readPlainRow(uint8_t* row) {
  // The loop sets bits for black pixels and leaves white ones alone, so the row has to start at
  // zero.
  if (row != nullptr) std::memset(row, 0, pbmRowBytes(width_));
  for (uint32_t x = 0; x < width_; ++x) {
    int c;
    do {
      // One character is one pixel and needs no separator: "0110" is four pixels.
      c = nextSkippingComment();
    } while (isPbmSpace(c));
    if (c == '1') {
      if (row != nullptr) row[x / 8] |= uint8_t(0x80 >> (x % 8));
    } else if (c != '0') {
      if (!error_.empty()) return false;
      if (c == -1) return fail("truncated PBM: the data ends " + rowPlace());
      return fail("bad character " + shown(c) + " in the plain PBM data " +
                  rowPlace());
    }
  }
  return true;
}

// One sample of a PGM or PPM raster, checked against the maxval.
bool PbmReader::readSample(uint32_t& value) {
  const std::string name = formatName();
  if (kind_ == Kind::kBinary) {
    int c = next();
    int low = 0;
    if (c != -1 && maxval_ > 255) {
      low = next();
      // A two-byte sample cut in half counts as truncated, just as a missing one does.
      if (low == -1) c = -1;
    }
    if (c == -1) {
      if (!error_.empty()) return false;
      return fail("truncated " + name + ": the data ends " + rowPlace());
    }
    // The first byte is the high one: 0x12 then 0x34 gives 0x1234, or 4660.
    value = maxval_ > 255 ? uint32_t(c) << 8 | uint32_t(low) : uint32_t(c);
  } else {
    int c;
    do {
      c = nextSkippingComment();
    } while (isPbmSpace(c));
    if (!isDigit(c)) {
      if (!error_.empty()) return false;
      if (c == -1) {
        return fail("truncated " + name + ": the data ends " + rowPlace());
      }
      return fail("bad character " + shown(c) + " in the plain " + name +
                  " data " + rowPlace());
    }
    uint64_t v = 0;
    while (isDigit(c)) {
      // Stopping at 65536 prevents overflow for any number of digits, and the value still exceeds
      // every possible maxval, so the check below refuses it.
      v = std::min<uint64_t>(v * 10 + uint64_t(c - '0'), kPbmMaxMaxval + 1);
      c = nextSkippingComment();
    }
    // The last sample may end with the data instead of whitespace. A read error gives -1 too,
    // which is why error_ is tested next.
    if (c != -1 && !isPbmSpace(c)) {
      return fail("bad character " + shown(c) + " in the plain " + name +
                  " data " + rowPlace());
    }
    if (!error_.empty()) return false;
    value = uint32_t(v);
  }
  if (value > maxval_) {
    return fail("bad " + name + " data: sample " +
                (value > kPbmMaxMaxval ? std::string("over 65535")
                                       : std::to_string(value)) +
                " is more than the maxval " + std::to_string(maxval_) + " " +
                rowPlace());
  }
  return true;
}

bool PbmReader::readSampleRow(uint8_t* row) {
  const bool colour = content_ == Content::kColour;
  // Computed in 64 bits because three samples a pixel at two bytes each can pass 2^32 bytes in the
  // widest rows.
  const uint64_t samples = uint64_t(width_) * (colour ? 3 : 1);
  // Binary samples have a fixed size, so a row can be skipped by count, without checking its
  // samples against the maxval. A plain row has no known length and must be parsed even when
  // skipped.
  if (row == nullptr && kind_ == Kind::kBinary) {
    if (skipBytes(samples * (maxval_ > 255 ? 2 : 1))) return true;
    if (!error_.empty()) return false;
    return fail("truncated " + std::string(formatName()) + ": the data ends " +
                rowPlace());
  }
  if (row != nullptr) std::memset(row, 0, pbmRowBytes(width_));
  // 0..255 from 0..maxval.
  auto scaled = [this](uint32_t v) -> unsigned {
    if (maxval_ == 255) return v;
    if (maxval_ == kPbmMaxMaxval) return v >> 8;
    // Adding half the maxval rounds to nearest: with maxval 15, sample 7 gives (1785 + 7) / 15 =
    // 119.
    return unsigned((uint64_t(v) * 255 + maxval_ / 2) / maxval_);
  };
  for (uint32_t x = 0; x < width_; ++x) {
    uint32_t r = 0, g = 0, b = 0;
    if (!readSample(r)) return false;
    if (colour && !(readSample(g) && readSample(b))) return false;
    if (row == nullptr) continue;
    unsigned luma = scaled(r);
    if (colour) {
      // The weights add up to 1000, so white stays 255. Pure red gives (299 * 255 + 500) / 1000 =
      // 76.
      luma = (299 * luma + 587 * scaled(g) + 114 * scaled(b) + 500) / 1000;
    }
    // The threshold cannot be negative here, since readHeaderAfter() refuses grey and colour
    // images without one; the cast keeps its value.
    if (luma <= unsigned(threshold_)) row[x / 8] |= uint8_t(0x80 >> (x % 8));
  }
  return true;
}

bool PbmReader::readRowTo(uint8_t* row) {
  if (!error_.empty()) return false;
  if (!headerRead_) return fail("PBM row read before the header");
  if (rowsRead_ >= height_) return fail("PBM row read past the last row");
  bool ok;
  if (content_ != Content::kBit) {
    ok = readSampleRow(row);
  } else {
    ok = kind_ == Kind::kBinary ? readBinaryRow(row) : readPlainRow(row);
  }
  // Only complete rows count, so rowPlace() names the rows delivered or skipped before a failure,
  // and nextImage() knows how many remain.
  if (ok) ++rowsRead_;
  return ok;
}

bool PbmReader::readRow(uint8_t* row) { return readRowTo(row); }

// ---------------------------------------------------------------- writer

PbmWriter::PbmWriter(ByteSink& sink) : sink_(sink) {}

bool PbmWriter::fail() {
  // errno is turned into text right after the failed write, before another call can change it, and
  // the first reason stands.
  if (error_.empty()) error_ = std::strerror(errno);
  return false;
}

bool PbmWriter::put(const uint8_t* bytes, size_t size) {
  if (!error_.empty()) return false;
  if (buffer_.empty()) buffer_.resize(kBufferSize);
  // What is buffered goes out first, so the order of bytes holds when a block as large as the
  // buffer is then written directly.
  if (used_ + size > buffer_.size()) {
    if (!flush()) return false;
    if (size >= buffer_.size()) {
      return sink_.write(bytes, size) || fail();
    }
  }
  std::memcpy(buffer_.data() + used_, bytes, size);
  used_ += size;
  return true;
}

bool PbmWriter::writeHeader(uint32_t width, uint32_t height) {
  // Kept because writeRow() derives the row's size and mask from it; the header must therefore
  // come first.
  width_ = width;
  const std::string header =
      "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
  return put(reinterpret_cast<const uint8_t*>(header.data()), header.size());
}

bool PbmWriter::writeRow(const uint8_t* row) {
  const size_t bytes = pbmRowBytes(width_);
  if (bytes == 0) return error_.empty();
  const uint8_t mask = lastByteMask(width_);
  // With no stray bits the row goes out in one piece. Otherwise, since the caller's row is const,
  // its last byte is masked in a copy: at width 10, 0xFF is written as 0xC0.
  if ((row[bytes - 1] & mask) == row[bytes - 1]) return put(row, bytes);
  // Clear the bits after the last pixel on the way out.
  if (!put(row, bytes - 1)) return false;
  const uint8_t last = row[bytes - 1] & mask;
  return put(&last, 1);
}

// The destructor does not flush, so the caller must do it after the last row and check the result,
// or the end of the image may be lost.
bool PbmWriter::flush() {
  if (!error_.empty()) return false;
  if (used_ == 0) return true;
  const bool ok = sink_.write(buffer_.data(), used_);
  // The buffer counts as empty even after a failed write; the recorded error then stops later
  // calls, so a gap in the output is not written past.
  used_ = 0;
  return ok || fail();
}

}  // namespace vorn::cli
