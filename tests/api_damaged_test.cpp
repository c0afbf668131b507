// api_damaged_test.cpp - data a decoder cannot take whole: files cut short
// and files with bytes damaged stop at a row, with every row before it
// delivered as it was encoded and as the filter's load delivers it; data
// that is not VORN, or ends inside its header; and long headers whose size
// field moves the start of the coded data, read as the filter reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "format/header.h"
#include "tests/support/api_images.h"
#include "tests/support/api_io.h"

namespace vorn::apitest {
namespace {

Bytes cut(const Bytes& file, size_t size) {
  return Bytes(file.begin(), file.begin() + ptrdiff_t(size));
}

Rows firstRows(const Rows& rows, size_t count) {
  return Rows(rows.begin(), rows.begin() + ptrdiff_t(count));
}

// `file` decodes up to a damaged row, whose index is returned: every way
// of decoding gives the same rows before it (in a whole image, the rows
// not decoded are value 0), the filter's load stops at the same row with
// the same rows, and every later call fails the same way. The first
// `trusted` rows (all for a file cut short) are those of `image`.
uint32_t expectDamagedAt(const Bytes& file, const Image& image,
                         const vorn_info& info, uint32_t trusted = UINT32_MAX) {
  const uint32_t height = image.height;
  const uint32_t width = uint32_t(image.width);
  SourcedDecoder rows(file, Source::kBuffer);
  const Decoded pulled = pullRows(rows.get(), VORN_FORMAT_PACKED);
  EXPECT_EQ(pulled.status, VORN_E_DAMAGED);
  const uint32_t stop = pulled.rowsDecoded;
  EXPECT_LT(stop, height);
  EXPECT_EQ(pulled.rows.size(), stop);
  trusted = std::min(trusted, stop);
  EXPECT_EQ(firstRows(pulled.rows, trusted), firstRows(image.rows, trusted));

  uint8_t row[4096];
  EXPECT_EQ(vorn_decode_row(rows.get(), VORN_FORMAT_PACKED, row, sizeof row),
            VORN_E_DAMAGED);
  uint32_t runs[4096];
  size_t count = 0;
  EXPECT_EQ(vorn_decode_runs(rows.get(), runs, 4096, &count), VORN_E_DAMAGED);
  EXPECT_EQ(vorn_decoder_rows_decoded(rows.get()), stop);

  const FilterLoad filter = filterLoad(file, width, height);
  EXPECT_EQ(filter.status, VORN_ERR_SHORT_READ);
  EXPECT_EQ(filter.rows, pulled.rows);

  SourcedDecoder runsDec(file, Source::kStreamByteAtATime);
  const DecodedRuns gotRuns = pullRuns(runsDec.get());
  EXPECT_EQ(gotRuns.status, VORN_E_DAMAGED);
  EXPECT_EQ(gotRuns.rowsDecoded, stop);
  EXPECT_EQ(gotRuns.rows.size(), stop);

  SourcedDecoder whole(file, Source::kStream);
  const Decoded all = decodeWhole(whole.get(), VORN_FORMAT_GRAY8);
  EXPECT_EQ(all.status, VORN_E_DAMAGED);
  EXPECT_EQ(all.rowsDecoded, stop);
  Image delivered = image;
  delivered.rows = pulled.rows;
  const Rows grey = rowsIn(delivered, VORN_FORMAT_GRAY8, info);
  const uint8_t blank = rowIn(Bytes{0}, 1, VORN_FORMAT_GRAY8, info)[0];
  for (uint32_t y = 0; y < height; ++y) {
    EXPECT_EQ(all.rows[y], y < stop ? grey[y] : Bytes(width, blank))
        << "row " << y;
  }
  Bytes again(size_t{width} * height, 0);
  EXPECT_EQ(vorn_decode_image(whole.get(), VORN_FORMAT_GRAY8, again.data(),
                              again.size(), 0),
            VORN_E_DAMAGED);
  return stop;
}

TEST(ApiDamaged, FilesCutShort) {
  const Image image = randomPicture(300, 80, 11, 0.1);
  const vorn_info info = infoOf(image, VORN_TOP_DOWN, 300, 300, 0xFFFFFF, 0);
  const Bytes file = filterSave(image, info);
  uint32_t last = 0;
  for (size_t size :
       {size_t{28}, size_t{29}, size_t{31}, size_t{40}, file.size() / 4,
        file.size() / 2, file.size() * 3 / 4, file.size() * 9 / 10}) {
    SCOPED_TRACE(testing::Message() << size << " of " << file.size());
    const uint32_t stop = expectDamagedAt(cut(file, size), image, info);
    EXPECT_GE(stop, last);  // more data, no fewer rows
    last = stop;
  }
  EXPECT_GT(last, 40u);
}

// A bottom-up file read top-down: the rows decoded before the damage are
// the bottom ones, in place in a whole image, and the rest are value 0,
// also when the data ends before the decoder can start; the row calls can
// give none.
TEST(ApiDamaged, CutShortBottomUpFileUpright) {
  const Image picture = randomPicture(90, 30, 12, 0.1);
  const vorn_info info = infoOf(picture, VORN_BOTTOM_UP);
  const Bytes file = filterSave(reversed(picture), info);
  for (size_t size : {size_t{28}, size_t{29}, file.size() / 2}) {
    SCOPED_TRACE(testing::Message() << size << " of " << file.size());
    const Bytes part = cut(file, size);
    SourcedDecoder whole(part, Source::kBuffer);
    ASSERT_EQ(vorn_decoder_set_top_down(whole.get(), 1), VORN_SUCCESS);
    const Decoded all = decodeWhole(whole.get(), VORN_FORMAT_INDEX8);
    EXPECT_EQ(all.status, VORN_E_DAMAGED);
    const uint32_t stop = all.rowsDecoded;
    EXPECT_LT(stop, 30u);
    if (size > 29) {
      EXPECT_GT(stop, 0u);
    }
    const Rows expected = rowsIn(picture, VORN_FORMAT_INDEX8, info);
    for (uint32_t y = 0; y < 30; ++y) {
      EXPECT_EQ(all.rows[y], y >= 30 - stop ? expected[y] : Bytes(90, 0))
          << "row " << y;
    }
    SourcedDecoder rows(part, Source::kBuffer);
    ASSERT_EQ(vorn_decoder_set_top_down(rows.get(), 1), VORN_SUCCESS);
    const Decoded pulled = pullRows(rows.get(), VORN_FORMAT_PACKED);
    EXPECT_EQ(pulled.status, VORN_E_DAMAGED);
    EXPECT_EQ(pulled.rows, Rows{});
    EXPECT_EQ(pulled.rowsDecoded, stop);
  }
}

// The coded data overwritten from a point on with bytes no encoder writes
// there: decoding stops. The rows decoded from the bytes before that point
// alone (those a file cut there gives) are the image's; rows decoded from
// damaged bytes before the damage shows cannot be, but they are the
// filter's too.
TEST(ApiDamaged, DamagedBytes) {
  const Image image = randomPicture(500, 60, 13, 0.05);
  const vorn_info info = infoOf(image);
  const Bytes file = filterSave(image, info);
  for (size_t at : {size_t{28}, size_t{40}, file.size() / 3, file.size() / 2,
                    file.size() * 4 / 5}) {
    SCOPED_TRACE(testing::Message() << "damaged from " << at);
    Bytes damaged = file;
    std::fill(damaged.begin() + ptrdiff_t(at), damaged.end(), 0xFF);
    SourcedDecoder before(cut(file, at), Source::kBuffer);
    const uint32_t trusted =
        pullRows(before.get(), VORN_FORMAT_PACKED).rowsDecoded;
    EXPECT_GE(expectDamagedAt(damaged, image, info, trusted), trusted);
  }
}

TEST(ApiDamaged, NotVornOrCutInsideTheHeader) {
  const Image image = randomPicture(20, 3, 1);
  const Bytes shortFile = filterSave(image, infoOf(image));
  const Image wide = randomPicture(70000, 1, 1, 0);
  const Bytes longFile = filterSave(wide, infoOf(wide));
  const struct {
    const char* name;
    Bytes bytes;
    int status;
  } cases[] = {
      {"nothing", {}, VORN_E_NOT_VORN},
      {"three bytes of the magic", cut(shortFile, 3), VORN_E_NOT_VORN},
      {"a PBM", Bytes{'P', '4', '\n', '1', ' ', '1', '\n', 0x80},
       VORN_E_NOT_VORN},
      {"magic in the wrong case", Bytes{'q', 'v', 'r', 'i', 0, 0, 0, 0},
       VORN_E_NOT_VORN},
      {"magic only", cut(shortFile, 4), VORN_E_TRUNCATED},
      {"short header less a byte", cut(shortFile, 27), VORN_E_TRUNCATED},
      {"long header cut at 28", cut(longFile, 28), VORN_E_TRUNCATED},
      {"long header less a byte", cut(longFile, 43), VORN_E_TRUNCATED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vorn_info info{};
    info.width = 12345;
    EXPECT_EQ(vorn_probe(c.bytes.empty() ? static_cast<const void*>("")
                                         : c.bytes.data(),
                         c.bytes.size(), &info),
              c.status);
    EXPECT_EQ(info.width, 12345u);  // written only on success
    for (Source source : {Source::kBuffer, Source::kStreamByteAtATime}) {
      SourcedDecoder dec(c.bytes, source);
      EXPECT_EQ(pullRows(dec.get(), VORN_FORMAT_PACKED).status, c.status);
      EXPECT_EQ(decodeWhole(dec.get(), VORN_FORMAT_PACKED).status, c.status);
    }
  }
}

// A long header whose size field asks the coded data to start before the
// header's end (41 to 47), after a gap (56), or not at all moved: libvorn
// starts where fltLoad's driver does, and decodes what it decodes.
TEST(ApiDamaged, LongHeaderSizeFieldMovesTheCodedData) {
  const Image image = randomPicture(60, 20, 14, 0.1);
  const Bytes shortFile = filterSave(image, infoOf(image));
  const Bytes coded(shortFile.begin() + kShortHeaderSize, shortFile.end());
  for (uint32_t field : {40u, 41u, 43u, 47u, 48u, 56u, 0u, 39u, 200u,
                         0x7FFFFFFFu, 0xFFFFFFFFu}) {
    SCOPED_TRACE(testing::Message() << "size field " << field);
    LongHeader h{};
    h.magic = kLongMagic;
    h.headerSize = field;
    h.flags = kFlagsTopDown;
    h.bitsPerPixel = 1;
    h.width = 60;
    h.height = 20;
    h.xResolution = h.yResolution = 300;
    h.paletteCount = 2;
    Bytes file(kLongHeaderSize);
    storeLongHeader(file.data(), h);
    // A move by (field - 48) bytes, signed, from the header's end; none
    // before the file's start.
    int64_t start = kLongHeaderSize;
    if (field > 40) start += int32_t(field - 48u);
    if (start < 0) start = kLongHeaderSize;
    // The coded data where the field says it starts: over the header's
    // last bytes, or after a gap of other bytes.
    if (start < 44) file.resize(size_t(start));
    while (int64_t(file.size()) < start && start < 100) file.push_back(0x99);
    file.insert(file.end(), coded.begin(), coded.end());

    SourcedDecoder dec(file, Source::kStream);
    const Decoded got = pullRows(dec.get(), VORN_FORMAT_PACKED);
    EXPECT_EQ(got.info.header, VORN_HEADER_LONG);
    const FilterLoad filter = filterLoad(file, 60, 20);
    EXPECT_EQ(got.status == VORN_SUCCESS, filter.status == VORN_OK);
    EXPECT_EQ(got.rows, filter.rows);
    if (start < 100) {
      EXPECT_EQ(got.rows, image.rows);
    }
  }
}

}  // namespace
}  // namespace vorn::apitest
