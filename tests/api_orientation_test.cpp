// api_orientation_test.cpp - rows in stored order or top row first: a
// bottom-up file pulled as stored and turned upright (rows, runs, the whole
// image), a picture given top row first to a bottom-up encoder (pushed and
// whole), row calls and whole-image calls mixed on one context.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/api_images.h"
#include "tests/support/api_io.h"

namespace vorn::apitest {
namespace {

constexpr int kFormats[] = {VORN_FORMAT_PACKED, VORN_FORMAT_GRAY8,
                            VORN_FORMAT_RGBA8};

std::vector<std::vector<uint32_t>> runsOfRows(const Image& image) {
  std::vector<std::vector<uint32_t>> runs;
  for (const Bytes& row : image.rows) {
    runs.push_back(runsOf(row, uint32_t(image.width)));
  }
  return runs;
}

// A bottom-up file's rows come as stored by default and top row first with
// top-down set; a top-down file's come the same either way.
TEST(ApiOrientation, DecoderRowsAsStoredOrUpright) {
  const Image picture = randomPicture(37, 23, 4, 0.2);
  for (int orientation : {VORN_BOTTOM_UP, VORN_TOP_DOWN}) {
    const vorn_info info =
        infoOf(picture, orientation, 300, 300, 0xFFFFFF, 0x2040C0);
    const Image stored =
        orientation == VORN_BOTTOM_UP ? reversed(picture) : picture;
    const Bytes file = filterSave(stored, info);
    for (bool topDown : {false, true}) {
      SCOPED_TRACE(testing::Message() << "orientation " << orientation
                                      << (topDown ? ", top-down" : ""));
      const Image& expected = topDown ? picture : stored;
      for (int format : kFormats) {
        SourcedDecoder rows(file, Source::kBuffer);
        ASSERT_EQ(vorn_decoder_set_top_down(rows.get(), topDown), VORN_SUCCESS);
        const Decoded pulled = pullRows(rows.get(), format);
        EXPECT_EQ(pulled.status, VORN_SUCCESS);
        EXPECT_EQ(pulled.rows, rowsIn(expected, format, info));
        SourcedDecoder whole(file, Source::kStreamByteAtATime);
        ASSERT_EQ(vorn_decoder_set_top_down(whole.get(), topDown),
                  VORN_SUCCESS);
        const Decoded all = decodeWhole(whole.get(), format, 5);
        EXPECT_EQ(all.status, VORN_SUCCESS);
        EXPECT_EQ(all.rows, rowsIn(expected, format, info));
        EXPECT_EQ(all.rowsDecoded, picture.height);
      }
      SourcedDecoder runs(file, Source::kBuffer);
      ASSERT_EQ(vorn_decoder_set_top_down(runs.get(), topDown), VORN_SUCCESS);
      const DecodedRuns got = pullRuns(runs.get());
      EXPECT_EQ(got.status, VORN_SUCCESS);
      EXPECT_EQ(got.rows, runsOfRows(expected));
    }
  }
}

// Rows wide enough for runs past 16 bits, and changes at every pixel,
// turned upright through the held image.
TEST(ApiOrientation, UprightRowsOfLongRunsAndEveryPixelChanging) {
  Image picture = randomPicture(70001, 4, 1, 0.0);
  picture.rows[0].assign(picture.rows[0].size(), 0xFF);
  picture.rows[1].assign(picture.rows[1].size(), 0xAA);
  picture.rows[3] = randomPicture(70001, 1, 2, 0.5).rows[0];
  const vorn_info info = infoOf(picture, VORN_BOTTOM_UP);
  const Bytes file = filterSave(reversed(picture), info);
  SourcedDecoder runs(file, Source::kBuffer);
  ASSERT_EQ(vorn_decoder_set_top_down(runs.get(), 1), VORN_SUCCESS);
  const DecodedRuns got = pullRuns(runs.get());
  EXPECT_EQ(got.status, VORN_SUCCESS);
  EXPECT_EQ(got.rows, runsOfRows(picture));
  SourcedDecoder rows(file, Source::kBuffer);
  ASSERT_EQ(vorn_decoder_set_top_down(rows.get(), 1), VORN_SUCCESS);
  EXPECT_EQ(pullRows(rows.get(), VORN_FORMAT_MASK8).rows,
            rowsIn(picture, VORN_FORMAT_MASK8, info));
}

// A picture handed over top row first into a bottom-up file, row by row
// (held until the finish) or whole (coded from the last row up), writes
// the file of its rows stored bottom first, and reads back upright.
TEST(ApiOrientation, EncoderTakesThePictureTopRowFirst) {
  const Image picture = randomPicture(45, 19, 8, 0.15);
  const vorn_info info = infoOf(picture, VORN_BOTTOM_UP, 150, 75);
  const Bytes expected = filterSave(reversed(picture), info);
  for (int format : {VORN_FORMAT_PACKED, VORN_FORMAT_INDEX8}) {
    for (bool whole : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << "format " << format << (whole ? ", whole" : ", rows"));
      const Encoded upright =
          encodeTo(Sink::kStream, picture, info, {format, true, whole, 9, 0xF});
      EXPECT_EQ(upright.status, VORN_SUCCESS);
      EXPECT_EQ(upright.bytes, expected);
      // Without top-down the rows are taken as stored.
      const Encoded stored = encodeTo(Sink::kStream, reversed(picture), info,
                                      {format, false, whole});
      EXPECT_EQ(stored.bytes, expected);
    }
  }
  SourcedDecoder dec(expected, Source::kBuffer);
  ASSERT_EQ(vorn_decoder_set_top_down(dec.get(), 1), VORN_SUCCESS);
  EXPECT_EQ(pullRows(dec.get(), VORN_FORMAT_PACKED).rows, picture.rows);
  // Top-down on a top-down image changes nothing.
  const vorn_info down = infoOf(picture);
  EXPECT_EQ(
      encodeTo(Sink::kBuffer, picture, down, {VORN_FORMAT_PACKED, true}).bytes,
      filterSave(picture, down));
}

// Rows pulled first keep their places in the block vorn_decode_image
// fills with the rest, unwritten; rows pushed first are followed by the
// rest from vorn_encode_image.
TEST(ApiOrientation, RowCallsThenTheWholeImage) {
  const Image picture = randomPicture(29, 11, 3, 0.2);
  for (int orientation : {VORN_TOP_DOWN, VORN_BOTTOM_UP}) {
    const vorn_info info = infoOf(picture, orientation);
    const Image stored =
        orientation == VORN_BOTTOM_UP ? reversed(picture) : picture;
    const Bytes file = filterSave(stored, info);
    for (bool topDown : {false, true}) {
      SCOPED_TRACE(testing::Message() << "orientation " << orientation
                                      << (topDown ? ", top-down" : ""));
      const Image& order = topDown ? picture : stored;
      const Rows expected = rowsIn(order, VORN_FORMAT_INDEX8, info);
      for (uint32_t pulled : {1u, 4u, 11u}) {
        SourcedDecoder dec(file, Source::kBuffer);
        ASSERT_EQ(vorn_decoder_set_top_down(dec.get(), topDown), VORN_SUCCESS);
        uint8_t row[29];
        for (uint32_t y = 0; y < pulled; ++y) {
          ASSERT_EQ(vorn_decode_row(dec.get(), VORN_FORMAT_INDEX8, row, 29),
                    VORN_SUCCESS);
          EXPECT_EQ(Bytes(row, row + 29), expected[y]);
        }
        Bytes block(29 * 11, 0xA7);
        ASSERT_EQ(vorn_decode_image(dec.get(), VORN_FORMAT_INDEX8, block.data(),
                                    block.size(), 0),
                  VORN_SUCCESS);
        for (uint32_t y = 0; y < 11; ++y) {
          const Bytes got(block.begin() + 29 * y, block.begin() + 29 * (y + 1));
          EXPECT_EQ(got, y < pulled ? Bytes(29, 0xA7) : expected[y])
              << "row " << y;
        }
        EXPECT_EQ(vorn_decode_row(dec.get(), VORN_FORMAT_INDEX8, row, 29),
                  VORN_END);
      }
      for (uint32_t pushed : {1u, 6u, 11u}) {
        vorn_encoder* enc = vorn_encoder_new(nullptr);
        ASSERT_EQ(vorn_encoder_set_buffer(enc), VORN_SUCCESS);
        ASSERT_EQ(vorn_encoder_set_info(enc, &info), VORN_SUCCESS);
        ASSERT_EQ(vorn_encoder_set_top_down(enc, topDown), VORN_SUCCESS);
        Bytes rest;
        for (uint32_t y = 0; y < 11; ++y) {
          const Bytes& r = order.rows[y];
          if (y < pushed) {
            ASSERT_EQ(vorn_encode_row(enc, VORN_FORMAT_PACKED, r.data(), 4),
                      VORN_SUCCESS);
          } else {
            rest.insert(rest.end(), r.begin(), r.end());
          }
        }
        rest.push_back(0);
        EXPECT_EQ(vorn_encode_image(enc, VORN_FORMAT_PACKED, rest.data(),
                                    rest.size() - 1, 0),
                  VORN_SUCCESS);
        void* data = nullptr;
        size_t size = 0;
        ASSERT_EQ(vorn_encoder_take_buffer(enc, &data, &size), VORN_SUCCESS);
        EXPECT_EQ(Bytes(static_cast<uint8_t*>(data),
                        static_cast<uint8_t*>(data) + size),
                  file)
            << pushed << " rows pushed";
        std::free(data);
        vorn_encoder_free(enc);
      }
    }
  }
}

}  // namespace
}  // namespace vorn::apitest
