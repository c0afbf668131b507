// fuzz_pbm.cpp - the CLI's PBM reader on arbitrary bytes.
//
// The input is the whole file. A small reference parser written from the
// grammar in tools/pbm.h says what the reader must find: whether the
// header is good, the width and height, and every row (or the row at which
// the data goes wrong). The rows read are then written with PbmWriter and
// read back, and must come back the same. The source hands the bytes out
// in pieces of 1, 7 or all at once, depending on the input's length, so
// the reader's refills fall everywhere.
#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tools/pbm.h"

using namespace vorn::cli;

namespace {

constexpr size_t kMaxRowBytes = size_t(1) << 20;

class MemorySource : public ByteSource {
 public:
  MemorySource(const uint8_t* data, size_t size, size_t piece)
      : data_(data), size_(size), piece_(piece) {}
  long read(uint8_t* destination, size_t size) override {
    const size_t n = std::min({size, size_ - at_, piece_});
    if (n > 0) std::memcpy(destination, data_ + at_, n);
    at_ += n;
    return long(n);
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t piece_;
  size_t at_ = 0;
};

class MemorySink : public ByteSink {
 public:
  bool write(const uint8_t* source, size_t size) override {
    bytes.insert(bytes.end(), source, source + size);
    return true;
  }
  std::vector<uint8_t> bytes;
};

// The reference parser.
struct Reference {
  const uint8_t* d;
  size_t size;
  size_t at = 0;

  int get() { return at < size ? d[at++] : -1; }
  int getSkippingComment() {
    int c = get();
    if (c != '#') return c;
    do {
      c = get();
    } while (c != '\n' && c != '\r' && c != -1);
    return c;
  }
  static bool space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
           c == '\f';
  }
  bool number(uint64_t limit, uint64_t& value) {
    int c;
    do {
      c = getSkippingComment();
    } while (space(c));
    if (c < '0' || c > '9') return false;
    value = 0;
    while (c >= '0' && c <= '9') {
      value = std::min<uint64_t>(value * 10 + uint64_t(c - '0'), limit + 1);
      c = getSkippingComment();
    }
    return space(c) && value >= 1 && value <= limit;
  }

  bool plain = false;
  uint64_t width = 0, height = 0;
  bool header() {
    if (get() != 'P') return false;
    const int digit = get();
    if (digit != '1' && digit != '4') return false;
    plain = digit == '1';
    if (!space(getSkippingComment())) return false;
    return number(kPbmMaxWidth, width) && number(kPbmMaxHeight, height) &&
           width * height <= kPbmMaxPixels;
  }
  bool row(std::vector<uint8_t>& out) {
    const size_t bytes = pbmRowBytes(uint32_t(width));
    out.assign(bytes, 0);
    if (!plain) {
      if (size - at < bytes) return false;
      std::memcpy(out.data(), d + at, bytes);
      at += bytes;
      if (width % 8 != 0) out[bytes - 1] &= uint8_t(0xFF << (8 - width % 8));
      return true;
    }
    for (uint64_t x = 0; x < width; ++x) {
      int c;
      do {
        c = getSkippingComment();
      } while (space(c));
      if (c == '1') {
        out[x / 8] |= uint8_t(0x80 >> (x % 8));
      } else if (c != '0') {
        return false;
      }
    }
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t pieces[] = {1, 7, size_t(-1)};
  MemorySource source(data, size, pieces[size % 3]);
  PbmReader reader(source);
  Reference ref{data, size};

  const bool good = reader.readHeader();
  FUZZ_CHECK(good == ref.header());
  if (!good) {
    FUZZ_CHECK(!reader.error().empty());
    std::vector<uint8_t> row(16);
    FUZZ_CHECK(!reader.readRow(row.data()));
    return 0;
  }
  FUZZ_CHECK(reader.width() == ref.width && reader.height() == ref.height);
  FUZZ_CHECK(reader.kind() ==
             (ref.plain ? PbmReader::Kind::kPlain : PbmReader::Kind::kBinary));
  FUZZ_CHECK(reader.error().empty());

  const size_t rowBytes = pbmRowBytes(reader.width());
  if (rowBytes > kMaxRowBytes) return 0;
  std::vector<uint8_t> row(rowBytes + 1), expected;
  std::vector<std::vector<uint8_t>> rows;
  for (uint32_t y = 0; y < reader.height(); ++y) {
    row.back() = 0x5A;  // nothing is written past the row
    const bool ok = reader.readRow(row.data());
    FUZZ_CHECK(row.back() == 0x5A);
    FUZZ_CHECK(ok == ref.row(expected));
    if (!ok) {
      FUZZ_CHECK(!reader.error().empty());
      FUZZ_CHECK(reader.rowsRead() == y);
      FUZZ_CHECK(!reader.readRow(row.data()));  // failed stays failed
      break;
    }
    FUZZ_CHECK(std::memcmp(row.data(), expected.data(), rowBytes) == 0);
    FUZZ_CHECK(reader.rowsRead() == y + 1);
    rows.emplace_back(row.begin(), row.end() - 1);
  }
  if (rows.size() == reader.height()) {
    FUZZ_CHECK(!reader.readRow(row.data()));  // no row past the last
  }
  if (rows.empty()) return 0;

  // What was read writes and reads back the same.
  MemorySink sink;
  PbmWriter writer(sink);
  FUZZ_CHECK(writer.writeHeader(reader.width(), uint32_t(rows.size())));
  for (const std::vector<uint8_t>& r : rows)
    FUZZ_CHECK(writer.writeRow(r.data()));
  FUZZ_CHECK(writer.flush());
  MemorySource again(sink.bytes.data(), sink.bytes.size(), size_t(-1));
  PbmReader back(again);
  FUZZ_CHECK(back.readHeader());
  FUZZ_CHECK(back.width() == reader.width() && back.height() == rows.size());
  for (const std::vector<uint8_t>& r : rows) {
    FUZZ_CHECK(back.readRow(row.data()));
    FUZZ_CHECK(std::memcmp(row.data(), r.data(), rowBytes) == 0);
  }
  return 0;
}
