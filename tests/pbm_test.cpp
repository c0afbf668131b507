// pbm_test.cpp - the streaming PBM reader and writer of the vorn command,
// over in-memory sources and sinks.
#include "tools/pbm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using vorn::cli::ByteSink;
using vorn::cli::ByteSource;
using vorn::cli::PbmReader;
using vorn::cli::pbmRowBytes;
using vorn::cli::PbmWriter;
using Bytes = std::vector<uint8_t>;

// Delivers `data` at most `chunk` bytes per read, then fails with `error`
// instead of ending when `error` is not 0.
class MemorySource : public ByteSource {
 public:
  // The default chunk of 1 MiB exceeds most of the data used here, so a test that passes none
  // usually gets everything in as many reads as the caller's sizes ask for.
  MemorySource(std::string data, size_t chunk = 1 << 20, int error = 0)
      : data_(std::move(data)), chunk_(chunk), error_(error) {}
  // Follows the convention of read(2): a positive count is progress, 0 is the end of the data, and
  // -1 is a failure with the reason in errno.
  long read(uint8_t* destination, size_t size) override {
    const size_t n = std::min({size, chunk_, data_.size() - position_});
    // The error waits until all of `data_` has been delivered, so a test can place the failure at
    // an exact byte by cutting the string there.
    if (n == 0 && error_ != 0) {
      errno = error_;
      return -1;
    }
    std::memcpy(destination, data_.data() + position_, n);
    position_ += n;
    return long(n);
  }

 private:
  std::string data_;
  size_t chunk_;
  int error_;
  size_t position_ = 0;
};

// Collects what is written; fails with `error` once `capacity` is passed.
class MemorySink : public ByteSink {
 public:
  explicit MemorySink(size_t capacity = SIZE_MAX, int error = ENOSPC)
      : capacity_(capacity), error_(error) {}
  bool write(const uint8_t* source, size_t size) override {
    // A write that does not fit is refused whole: nothing of it is appended, and `data` keeps only
    // the writes accepted before it.
    if (data.size() + size > capacity_) {
      errno = error_;
      return false;
    }
    data.append(reinterpret_cast<const char*>(source), size);
    // Counts accepted calls only, which lets a test see how the writer groups its output.
    ++writes;
    return true;
  }
  std::string data;
  int writes = 0;

 private:
  size_t capacity_;
  int error_;
};

// Every row of the image, concatenated.
struct Read {
  // While this is false, only `error` carries news; the other fields keep their defaults.
  bool headerOk = false;
  uint32_t width = 0, height = 0;
  PbmReader::Kind kind = PbmReader::Kind::kBinary;
  Bytes rows;
  uint32_t rowsRead = 0;
  std::string error;
};

// Drives a reader in the order it is used: header first, then a row buffer sized from the width,
// then rows until the height is reached or one fails.
Read readAll(ByteSource& source) {
  Read r;
  PbmReader reader(source);
  r.headerOk = reader.readHeader();
  // Taken here for the early return; it is taken again after the rows, because a raster can fail
  // although the header was good.
  r.error = reader.error();
  if (!r.headerOk) return r;
  r.width = reader.width();
  r.height = reader.height();
  r.kind = reader.kind();
  Bytes row(pbmRowBytes(r.width));
  for (uint32_t y = 0; y < r.height; ++y) {
    // A failed row is dropped, so `rows` holds whole rows only, and a truncated image shows up as
    // a shorter vector.
    if (!reader.readRow(row.data())) break;
    r.rows.insert(r.rows.end(), row.begin(), row.end());
  }
  r.rowsRead = reader.rowsRead();
  r.error = reader.error();
  return r;
}

Read readAll(const std::string& data, size_t chunk = 1 << 20) {
  MemorySource source(data, chunk);
  return readAll(source);
}

// The seed fixes the bytes, so a failing case repeats. Unused bits of each row's last byte are
// cleared, because the reader returns them as 0 and the results are compared byte for byte.
Bytes randomRows(uint32_t width, uint32_t height, uint32_t seed) {
  std::mt19937 random(seed);
  const size_t bytes = pbmRowBytes(width);
  Bytes rows(bytes * height);
  for (uint8_t& b : rows) b = uint8_t(random());
  if (width % 8 != 0) {
    // For width 13, 13 % 8 is 5 and the shift is 3, giving 0xF8: the five pixels in use are kept.
    // A multiple of 8 must not get here, as a shift of 8 would give mask 0 and wipe eight real
    // pixels.
    const uint8_t mask = uint8_t(0xFF << (8 - width % 8));
    for (uint32_t y = 0; y < height; ++y) rows[(y + 1) * bytes - 1] &= mask;
  }
  return rows;
}

// Expects rows already padded to whole bytes with clear unused bits. The single newline after the
// height is the one separator the format allows before the raster.
std::string binaryPbm(uint32_t width, uint32_t height, const Bytes& rows) {
  return "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n" +
         std::string(rows.begin(), rows.end());
}

// The same image as plain PBM, `perLine` pixels to a line.
std::string plainPbm(uint32_t width, uint32_t height, const Bytes& rows,
                     uint32_t perLine) {
  std::string out = "P1\n# plain\n" + std::to_string(width) + " " +
                    std::to_string(height) + "\n";
  const size_t bytes = pbmRowBytes(width);
  // Not reset at the end of a row, so line breaks fall inside rows: at 63 pixels wide and 70 to a
  // line, the first break comes after 7 pixels of the second row.
  uint32_t onLine = 0;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // The leftmost pixel is the highest bit: x = 10 is in byte 1, shifted right by 7 - 2 = 5.
      out += (rows[y * bytes + x / 8] >> (7 - x % 8)) & 1 ? '1' : '0';
      if (++onLine == perLine) {
        out += '\n';
        onLine = 0;
      }
    }
  }
  return out;
}

TEST(Pbm, ReadsHeadersAsNetpbmDoes) {
  using Kind = PbmReader::Kind;
  const struct {
    // Built from a C literal, which ends at the first zero byte, so the raster bytes in this table
    // are all nonzero.
    std::string data;
    uint32_t width, height;
    Kind kind;
    Bytes rows;
  } cases[] = {
      {"P4\n8 1\n\xAA", 8, 1, Kind::kBinary, {0xAA}},
      {"P4 8 1 \xAA", 8, 1, Kind::kBinary, {0xAA}},
      {"P4\t8\r1\f\x55", 8, 1, Kind::kBinary, {0x55}},
      {"P4\n# made by hand\n#\n8 2\n\x01\x80", 8, 2, Kind::kBinary, {1, 0x80}},
      // A comment is whitespace anywhere in the header, also the one that
      // ends the height.
      {"P4#c\n8#c\n1#c\n\xF0", 8, 1, Kind::kBinary, {0xF0}},
      {"P4\n00016 1\n\x12\x34", 16, 1, Kind::kBinary, {0x12, 0x34}},
      // Exactly one whitespace character ends the header: the raster may
      // begin with bytes that look like whitespace or a comment.
      {"P4\n8 2\n \n", 8, 2, Kind::kBinary, {0x20, 0x0A}},
      {"P4\n8 1\n#", 8, 1, Kind::kBinary, {0x23}},
      // Bits after the last pixel are cleared.
      {"P4\n3 2\n\xFF\x3F", 3, 2, Kind::kBinary, {0xE0, 0x20}},
      {"P1\n8 1\n10101010", 8, 1, Kind::kPlain, {0xAA}},
      {"P1 8 1 1 0 1 0 1 0 1 0", 8, 1, Kind::kPlain, {0xAA}},
      {"P1\n4 2\n10#one\n01\n\n1 1 1\t1", 4, 2, Kind::kPlain, {0x90, 0xF0}},
      {"P1\n10 1\n1111111111", 10, 1, Kind::kPlain, {0xFF, 0xC0}},
      // What follows the image is not read.
      {"P1\n1 1\n1 trailing words", 1, 1, Kind::kPlain, {0x80}},
      {"P4\n1 1\n\x80P4\n1 1\n\x80", 1, 1, Kind::kBinary, {0x80}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.data));
    const Read r = readAll(c.data);
    ASSERT_TRUE(r.headerOk) << r.error;
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.width, c.width);
    EXPECT_EQ(r.height, c.height);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.rows, c.rows);
  }
}

// The messages are compared in full, so any change of wording in the reader must be made here too.
// A number too long to hold is quoted by its first 20 digits and an ellipsis.
TEST(Pbm, RefusesWhatIsNotAPbmOrOutsideTheLimits) {
  const struct {
    std::string data;
    std::string error;
  } cases[] = {
      {"", "not a PBM file: it is empty"},
      {"P", "not a PBM file"},
      {"hello\n", "not a PBM file"},
      {"P5\n8 1\n255\n\x00", "not a PBM file: a PGM (greyscale) image"},
      {"P6\n1 1\n255\n\x00\x00\x00", "not a PBM file: a PPM (colour) image"},
      {"P7\nWIDTH 1\n", "not a PBM file: a PAM image"},
      {"P48 1\n\x00", "not a PBM file"},
      {"P4", "truncated PBM: the header ends after the magic number"},
      {"P4\n", "truncated PBM: the header ends before the width"},
      {"P4\n8", "truncated PBM: the header ends after the width"},
      {"P4\n8 # a comment, no height",
       "truncated PBM: the header ends "
       "before the height"},
      {"P4\n8 1", "truncated PBM: the header ends after the height"},
      {"P4\nx 1\n", "bad PBM header: expected the width, found 'x'"},
      {"P4\n8 -1\n", "bad PBM header: expected the height, found '-'"},
      {"P4\n8x 1\n", "bad PBM header: 'x' after the width"},
      {"P4\n8 1\x01", "bad PBM header: \\x01 after the height"},
      {"P4\n0 1\n",
       "bad PBM header: width 0 is out of range (1 to "
       "1073741816)"},
      {"P1\n1 000\n",
       "bad PBM header: height 0 is out of range (1 to "
       "4294967295)"},
      {"P4\n1073741817 1\n",
       "bad PBM header: width 1073741817 is out of "
       "range (1 to 1073741816)"},
      {"P4\n8 4294967296\n",
       "bad PBM header: height 4294967296 is out of "
       "range (1 to 4294967295)"},
      {"P4\n123456789012345678901234567890 1\n",
       "bad PBM header: width 12345678901234567890... is out of range (1 "
       "to 1073741816)"},
      {"P4\n1073741816 1025\n",
       "bad PBM header: 1073741816 x 1025 pixels is "
       "more than the limit of 1099511627776"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.data));
    const Read r = readAll(c.data);
    EXPECT_FALSE(r.headerOk);
    EXPECT_EQ(r.error, c.error);
  }
  // The largest image within every limit is accepted, without anything
  // being allocated for its rows.
  MemorySource largest("P4\n1073741816 1024\n");
  // 1073741816 x 1024 is 1099511619584 pixels, 8192 below the limit; one row more, as in the last
  // case above, passes it.
  PbmReader reader(largest);
  EXPECT_TRUE(reader.readHeader()) << reader.error();
  EXPECT_EQ(reader.width(), 1073741816u);
  EXPECT_EQ(reader.height(), 1024u);
}

TEST(Pbm, RefusesBadRasters) {
  const struct {
    std::string data;
    // Counts complete rows only: at 16 pixels a row takes 2 bytes, so 3 bytes of raster make 1 row
    // and the odd byte is not counted.
    uint32_t rowsRead;
    std::string error;
  } cases[] = {
      {"P4\n8 3\n\x01\x02", 2,
       "truncated PBM: the data ends after 2 of 3 "
       "rows"},
      {"P4\n16 2\n\x01\x02\x03", 1,
       "truncated PBM: the data ends after 1 "
       "of 2 rows"},
      {"P4\n8 1\n", 0, "truncated PBM: the data ends after 0 of 1 rows"},
      {"P1\n3 2\n010 01", 1,
       "truncated PBM: the data ends after 1 of 2 "
       "rows"},
      {"P1\n3 2\n010 0#1 1 1", 1,
       "truncated PBM: the data ends after 1 of 2 "
       "rows"},
      {"P1\n3 1\n0 2 1", 0,
       "bad character '2' in the plain PBM data after "
       "0 of 1 rows"},
      {"P1\n2 2\n11\n1\xFF", 1,
       "bad character \\xFF in the plain PBM data "
       "after 1 of 2 rows"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.data));
    const Read r = readAll(c.data);
    // Each of these headers is good, which shows that the error comes from the raster.
    EXPECT_TRUE(r.headerOk);
    EXPECT_EQ(r.rowsRead, c.rowsRead);
    EXPECT_EQ(r.error, c.error);
  }
}

TEST(Pbm, ReportsReadErrorsAndStaysFailed) {
  for (const std::string& data :
       {std::string(""), std::string("P4\n8"), std::string("P4\n8 2\n\x01"),
        std::string("P1\n8 1\n0101")}) {
    SCOPED_TRACE(testing::PrintToString(data));
    // Three bytes at a time spreads even these short inputs over several reads, with the error
    // arriving only after the last byte.
    MemorySource source(data, 3, EIO);
    PbmReader reader(source);
    // One byte is enough, since the inputs that get as far as a row are 8 pixels wide.
    Bytes row(1);
    // The chain stops at the first failure: in the header for the first two inputs, in the second
    // row for the P4 raster, and in the first row for the half-finished plain one.
    const bool ok = reader.readHeader() && reader.readRow(row.data()) &&
                    reader.readRow(row.data());
    EXPECT_FALSE(ok);
    EXPECT_EQ(reader.error(), "read error: " + std::string(strerror(EIO)));
    // Another call after the failure, even when no header was ever read, must fail again and leave
    // the first message in place.
    EXPECT_FALSE(reader.readRow(row.data()));
    EXPECT_EQ(reader.error(), "read error: " + std::string(strerror(EIO)));
  }
}

TEST(Pbm, ReadsTheSameRowsWhateverTheSourceDelivers) {
  // Widths around a byte and a row wider than the reader's buffer.
  const struct {
    uint32_t width, height;
  } sizes[] = {{1, 5}, {7, 3}, {8, 4}, {9, 3}, {63, 2}, {600001, 3}};
  for (const auto& s : sizes) {
    const Bytes rows = randomRows(s.width, s.height, s.width);
    const std::string binary = binaryPbm(s.width, s.height, rows);
    const std::string plain = plainPbm(s.width, s.height, rows, 70);
    for (const std::string* data : {&binary, &plain}) {
      // One byte per read splits every number and row; 4093 keeps read boundaries out of step with
      // the rows; 1 << 24 is larger than any of the files, so only the reader's own request limits
      // a read.
      for (size_t chunk : {size_t(1), size_t(4093), size_t(1) << 24}) {
        if (chunk == 1 && data->size() > 200000) continue;  // slow, no news
        SCOPED_TRACE(std::to_string(s.width) + " x " +
                     std::to_string(s.height) + ", chunk " +
                     std::to_string(chunk) + ", " + data->substr(0, 2));
        const Read r = readAll(*data, chunk);
        ASSERT_TRUE(r.headerOk) << r.error;
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.rowsRead, s.height);
        EXPECT_TRUE(r.rows == rows);
      }
    }
  }
}

TEST(Pbm, WritesBinaryPbmThatReadsBack) {
  const struct {
    uint32_t width, height;
  } sizes[] = {{1, 1}, {5, 3}, {8, 2}, {13, 7}, {70001, 2}, {600001, 1}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
    const Bytes rows = randomRows(s.width, s.height, s.height);
    const size_t bytes = pbmRowBytes(s.width);
    MemorySink sink;
    PbmWriter writer(sink);
    ASSERT_TRUE(writer.writeHeader(s.width, s.height));
    for (uint32_t y = 0; y < s.height; ++y) {
      // Garbage after the last pixel never reaches the file.
      Bytes row(rows.begin() + y * bytes, rows.begin() + (y + 1) * bytes);
      // Sets the bits the writer has to clear: for width 13, 0xFF >> 5 is 0x07, the low three. For
      // a multiple of 8 the shift of 8 gives 0 and the row stays as it is.
      row.back() |= uint8_t(0xFF >> (s.width % 8 == 0 ? 8 : s.width % 8));
      ASSERT_TRUE(writer.writeRow(row.data()));
    }
    // The writer gathers its output, so the sink is complete only after this.
    ASSERT_TRUE(writer.flush());
    // `rows` has clear unused bits, so equality also proves that the garbage was removed; reading
    // back alone would not, as the reader clears those bits itself.
    EXPECT_EQ(sink.data, binaryPbm(s.width, s.height, rows));
    const Read r = readAll(sink.data);
    EXPECT_TRUE(r.rows == rows);
  }
}

TEST(Pbm, WriterBuffersAndReportsTheFirstWriteError) {
  // Small rows are gathered: a thousand rows of 100 bytes in two writes.
  MemorySink sink;
  PbmWriter writer(sink);
  const Bytes row(100, 0x5A);
  ASSERT_TRUE(writer.writeHeader(800, 1000));
  for (int y = 0; y < 1000; ++y) ASSERT_TRUE(writer.writeRow(row.data()));
  ASSERT_TRUE(writer.flush());
  // The 12 bytes are the header, "P4\n800 1000\n".
  EXPECT_EQ(sink.data.size(), 12 + 100000u);
  EXPECT_EQ(sink.writes, 2);

  // The whole output is 100012 bytes, so a sink of 50000 must refuse a write however the writer
  // divides it.
  MemorySink full(50000, ENOSPC);
  PbmWriter failing(full);
  bool ok = failing.writeHeader(800, 1000);
  // Because of the buffering, the failure may surface rows after the one that caused it, or only
  // in the flush; `ok` carries it through whichever call reports it.
  for (int y = 0; y < 1000 && ok; ++y) ok = failing.writeRow(row.data());
  ok = ok && failing.flush();
  EXPECT_FALSE(ok);
  EXPECT_EQ(failing.error(), strerror(ENOSPC));
  // The failure is final: later calls fail too, so a caller may check once at the end without
  // missing it.
  EXPECT_FALSE(failing.writeRow(row.data()));
  EXPECT_FALSE(failing.flush());
}

}  // namespace
