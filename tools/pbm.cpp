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
  if (c >= 0x21 && c <= 0x7E) return std::string("'") + char(c) + "'";
  static constexpr char kHex[] = "0123456789ABCDEF";
  return std::string("\\x") + kHex[(c >> 4) & 0xF] + kHex[c & 0xF];
}

// The mask of the pixels of the last byte of a row of `width` pixels.
uint8_t lastByteMask(uint32_t width) {
  const uint32_t used = width % 8;
  return used == 0 ? 0xFF : uint8_t(0xFF << (8 - used));
}

}  // namespace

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

PbmReader::PbmReader(ByteSource& source) : source_(source) {}

// Keeps the first reason: a read error that next() recorded stands, not
// what the caller makes of the end of data it caused.
bool PbmReader::fail(std::string reason) {
  if (error_.empty()) error_ = std::move(reason);
  return false;
}

int PbmReader::next() {
  if (position_ == filled_) {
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

int PbmReader::nextSkippingComment() {
  int c = next();
  if (c != '#') return c;
  do {
    c = next();
  } while (c != '\n' && c != '\r' && c != -1);
  return c;
}

bool PbmReader::readNumber(const char* what, uint64_t limit, uint64_t& value) {
  int c;
  do {
    c = nextSkippingComment();
  } while (isPbmSpace(c));
  if (c == -1) {
    return fail("truncated PBM: the header ends before the " +
                std::string(what));
  }
  if (!isDigit(c)) {
    return fail("bad PBM header: expected the " + std::string(what) +
                ", found " + shown(c));
  }
  // Digits beyond the limit are still consumed, so the message can say how
  // the number was meant; anything over the limit is simply too large.
  std::string digits;
  value = 0;
  bool tooLarge = false;
  while (isDigit(c)) {
    if (digits.size() < 24) digits += char(c);
    value = value * 10 + uint64_t(c - '0');
    if (value > limit) {
      tooLarge = true;
      value = limit + 1;
    }
    c = nextSkippingComment();
  }
  if (c == -1) {
    return fail("truncated PBM: the header ends after the " +
                std::string(what));
  }
  if (!isPbmSpace(c)) {
    return fail("bad PBM header: " + shown(c) + " after the " +
                std::string(what));
  }
  if (value == 0 || tooLarge) {
    while (digits.size() > 1 && digits[0] == '0') digits.erase(0, 1);
    if (digits.size() > 20) digits = digits.substr(0, 20) + "...";
    return fail("bad PBM header: " + std::string(what) + " " + digits +
                " is out of range (1 to " + std::to_string(limit) + ")");
  }
  return true;
}

bool PbmReader::readHeader() {
  if (headerRead_ || !error_.empty()) return fail("PBM header read twice");
  const int p = next();
  if (p == -1) {
    return fail("not a PBM file: it is empty");
  }
  const int digit = next();
  if (p != 'P' || (digit != '1' && digit != '4')) {
    if (!error_.empty()) return false;
    if (p == 'P' && (digit == '2' || digit == '5')) {
      return fail("not a PBM file: a PGM (greyscale) image");
    }
    if (p == 'P' && (digit == '3' || digit == '6')) {
      return fail("not a PBM file: a PPM (colour) image");
    }
    if (p == 'P' && digit == '7') return fail("not a PBM file: a PAM image");
    return fail("not a PBM file");
  }
  kind_ = digit == '4' ? Kind::kBinary : Kind::kPlain;
  const int separator = nextSkippingComment();
  if (separator == -1) {
    return fail("truncated PBM: the header ends after the magic number");
  }
  if (!isPbmSpace(separator)) return fail("not a PBM file");

  uint64_t width = 0, height = 0;
  if (!readNumber("width", kPbmMaxWidth, width)) return false;
  if (!readNumber("height", kPbmMaxHeight, height)) return false;
  if (width * height > kPbmMaxPixels) {
    return fail("bad PBM header: " + std::to_string(width) + " x " +
                std::to_string(height) + " pixels is more than the limit of " +
                std::to_string(kPbmMaxPixels));
  }
  width_ = uint32_t(width);
  height_ = uint32_t(height);
  headerRead_ = true;
  return true;
}

std::string PbmReader::rowPlace() const {
  return "after " + std::to_string(rowsRead_) + " of " +
         std::to_string(height_) + " rows";
}

bool PbmReader::readBinaryRow(uint8_t* row) {
  const size_t bytes = pbmRowBytes(width_);
  size_t done = 0;
  while (done < bytes) {
    if (position_ == filled_) {
      // Refill; a row larger than the buffer goes straight into `row`.
      if (ended_) break;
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
  if (!error_.empty()) return false;
  if (done < bytes) return fail("truncated PBM: the data ends " + rowPlace());
  row[bytes - 1] &= lastByteMask(width_);
  return true;
}

bool PbmReader::readPlainRow(uint8_t* row) {
  std::memset(row, 0, pbmRowBytes(width_));
  for (uint32_t x = 0; x < width_; ++x) {
    int c;
    do {
      c = nextSkippingComment();
    } while (isPbmSpace(c));
    if (c == '1') {
      row[x / 8] |= uint8_t(0x80 >> (x % 8));
    } else if (c != '0') {
      if (!error_.empty()) return false;
      if (c == -1) return fail("truncated PBM: the data ends " + rowPlace());
      return fail("bad character " + shown(c) + " in the plain PBM data " +
                  rowPlace());
    }
  }
  return true;
}

bool PbmReader::readRow(uint8_t* row) {
  if (!error_.empty()) return false;
  if (!headerRead_) return fail("PBM row read before the header");
  if (rowsRead_ >= height_) return fail("PBM row read past the last row");
  const bool ok =
      kind_ == Kind::kBinary ? readBinaryRow(row) : readPlainRow(row);
  if (ok) ++rowsRead_;
  return ok;
}

// ---------------------------------------------------------------- writer

PbmWriter::PbmWriter(ByteSink& sink) : sink_(sink) {}

bool PbmWriter::fail() {
  if (error_.empty()) error_ = std::strerror(errno);
  return false;
}

bool PbmWriter::put(const uint8_t* bytes, size_t size) {
  if (!error_.empty()) return false;
  if (buffer_.empty()) buffer_.resize(kBufferSize);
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
  width_ = width;
  const std::string header =
      "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
  return put(reinterpret_cast<const uint8_t*>(header.data()), header.size());
}

bool PbmWriter::writeRow(const uint8_t* row) {
  const size_t bytes = pbmRowBytes(width_);
  if (bytes == 0) return error_.empty();
  const uint8_t mask = lastByteMask(width_);
  if ((row[bytes - 1] & mask) == row[bytes - 1]) return put(row, bytes);
  // Clear the bits after the last pixel on the way out.
  if (!put(row, bytes - 1)) return false;
  const uint8_t last = row[bytes - 1] & mask;
  return put(&last, 1);
}

bool PbmWriter::flush() {
  if (!error_.empty()) return false;
  if (used_ == 0) return true;
  const bool ok = sink_.write(buffer_.data(), used_);
  used_ = 0;
  return ok || fail();
}

}  // namespace vorn::cli
