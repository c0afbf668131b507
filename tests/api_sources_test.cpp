// api_sources_test.cpp - a decoder's sources: memory, a read callback
// (whole reads, a byte a call, one that fails), a FILE* and a named file
// give the same image; a source that fails is a read error, with the rows
// before it delivered.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>

#include "tests/support/api_images.h"
#include "tests/support/api_io.h"

namespace vorn::apitest {
namespace {

struct Picture {
  const char* name;
  Image image;
  vorn_info info;
};

std::vector<Picture> pictures() {
  std::vector<Picture> out;
  Image page = randomPicture(333, 41, 5);
  out.push_back({"page", page, infoOf(page)});
  Image wide = randomPicture(70001, 3, 6, 0.001);
  out.push_back({"long header", wide, infoOf(wide, VORN_BOTTOM_UP)});
  return out;
}

TEST(ApiSources, EverySourceGivesTheSameImage) {
  for (const Picture& p : pictures()) {
    const Bytes file = filterSave(p.image, p.info);
    for (Source source : kSources) {
      SCOPED_TRACE(testing::Message() << p.name << ", " << nameOf(source));
      SourcedDecoder rows(file, source);
      ASSERT_EQ(rows.setStatus(), VORN_SUCCESS);
      const Decoded pulled = pullRows(rows.get(), VORN_FORMAT_PACKED);
      EXPECT_EQ(pulled.status, VORN_SUCCESS);
      EXPECT_EQ(pulled.rows, p.image.rows);
      EXPECT_EQ(pulled.info.width, p.info.width);
      EXPECT_EQ(pulled.info.orientation, p.info.orientation);
      SourcedDecoder whole(file, source);
      const Decoded all = decodeWhole(whole.get(), VORN_FORMAT_PACKED);
      EXPECT_EQ(all.status, VORN_SUCCESS);
      EXPECT_EQ(all.rows, p.image.rows);
    }
  }
}

// The decoder reads a FILE* from where it stands, and leaves it open.
TEST(ApiSources, FileIsReadFromWhereItStands) {
  const Image image = randomPicture(50, 9, 2);
  const Bytes file = filterSave(image, infoOf(image));
  FILE* stdio = std::tmpfile();
  ASSERT_NE(stdio, nullptr);
  std::fputs("leading bytes", stdio);
  const long start = std::ftell(stdio);
  std::fwrite(file.data(), 1, file.size(), stdio);
  std::fseek(stdio, start, SEEK_SET);
  vorn_decoder* dec = vorn_decoder_new(nullptr);
  ASSERT_EQ(vorn_decoder_set_file(dec, stdio), VORN_SUCCESS);
  const Decoded got = pullRows(dec, VORN_FORMAT_PACKED);
  EXPECT_EQ(got.status, VORN_SUCCESS);
  EXPECT_EQ(got.rows, image.rows);
  vorn_decoder_free(dec);
  EXPECT_EQ(std::fseek(stdio, 0, SEEK_SET), 0);  // still open
  std::fclose(stdio);
}

TEST(ApiSources, AMissingFileCannotBeOpened) {
  Scratch scratch;
  vorn_decoder* dec = vorn_decoder_new(nullptr);
  errno = 0;
  EXPECT_EQ(vorn_decoder_set_path(dec, scratch.path("none/x.vorn").c_str()),
            VORN_E_OPEN);
  EXPECT_EQ(errno, ENOENT);
  // Nothing was set: another source may still be.
  const Image image = randomPicture(8, 2, 1);
  const Bytes file = filterSave(image, infoOf(image));
  EXPECT_EQ(vorn_decoder_set_buffer(dec, file.data(), file.size()),
            VORN_SUCCESS);
  EXPECT_EQ(pullRows(dec, VORN_FORMAT_PACKED).rows, image.rows);
  vorn_decoder_free(dec);
}

// A read callback that fails after n bytes: in the header, right after it,
// inside the coded data, at its last byte. Every call after gives the same
// failure; no row after it is delivered, and those before are the image's.
TEST(ApiSources, AFailingReadIsAReadError) {
  const Image image = randomPicture(400, 60, 9, 0.08);
  const Bytes file = filterSave(image, infoOf(image));
  const size_t cuts[] = {0, 3, 20, 28, 29, file.size() / 3, file.size() - 1};
  for (size_t cut : cuts) {
    SCOPED_TRACE(testing::Message() << "fails after " << cut << " bytes");
    SourcedDecoder rows(file, Source::kStream, nullptr, cut);
    const Decoded got = pullRows(rows.get(), VORN_FORMAT_PACKED);
    EXPECT_EQ(got.status, VORN_E_READ);
    EXPECT_EQ(got.rows.size(), got.rowsDecoded);
    for (size_t y = 0; y < got.rows.size(); ++y) {
      EXPECT_EQ(got.rows[y], image.rows[y]) << "row " << y;
    }
    uint8_t row[64];
    EXPECT_EQ(vorn_decode_row(rows.get(), VORN_FORMAT_PACKED, row, sizeof row),
              VORN_E_READ);
    EXPECT_EQ(vorn_decoder_read_info(rows.get(), nullptr), VORN_E_READ);

    SourcedDecoder whole(file, Source::kStream, nullptr, cut);
    const Decoded all = decodeWhole(whole.get(), VORN_FORMAT_INDEX8);
    EXPECT_EQ(all.status, VORN_E_READ);
    if (cut >= 28) {
      const Rows expected = rowsIn(image, VORN_FORMAT_INDEX8, all.info);
      for (uint32_t y = 0; y < image.height; ++y) {
        EXPECT_EQ(all.rows[y],
                  y < all.rowsDecoded ? expected[y] : Bytes(image.width, 0))
            << "row " << y;
      }
    }
  }
}

// A callback that claims more bytes than it was asked for is a failed
// read, not a licence to overrun.
TEST(ApiSources, AReadOfMoreThanAskedIsAFailure) {
  vorn_decoder* dec = vorn_decoder_new(nullptr);
  ASSERT_EQ(
      vorn_decoder_set_stream(
          dec, [](void*, void*, size_t size) { return ptrdiff_t(size + 1); },
          nullptr),
      VORN_SUCCESS);
  EXPECT_EQ(vorn_decoder_read_info(dec, nullptr), VORN_E_READ);
  vorn_decoder_free(dec);
}

}  // namespace
}  // namespace vorn::apitest
