// api_limits_test.cpp - a decoder's limits: the default refuses a forged
// header of more than 10^9 pixels before allocating anything big, limits
// set by the caller are inclusive and can be lifted, and a width the codec
// cannot code is a size error whatever the limits.
#include <gtest/gtest.h>

#include "tests/support/api_alloc.h"
#include "tests/support/api_images.h"
#include "tests/support/api_io.h"
#include "tests/support/vorn_files.h"

namespace vorn::apitest {
namespace {

// The header of a width x height image and a few bytes of coded data.
Bytes forged(uint32_t width, uint32_t height) {
  const std::string file =
      harness::vornFileOf(width, height, std::string(8, '\x55'));
  return Bytes(file.begin(), file.end());
}

// Every image call of a decoder that has failed with `status`.
void expectEveryCallFails(vorn_decoder* dec, int status) {
  EXPECT_EQ(vorn_decoder_read_info(dec, nullptr), status);
  uint8_t row[16];
  EXPECT_EQ(vorn_decode_row(dec, VORN_FORMAT_PACKED, row, sizeof row), status);
  uint32_t runs[16];
  size_t count = 0;
  EXPECT_EQ(vorn_decode_runs(dec, runs, 16, &count), status);
  EXPECT_EQ(vorn_decode_image(dec, VORN_FORMAT_PACKED, row, sizeof row, 0),
            status);
  EXPECT_EQ(vorn_decoder_rows_decoded(dec), 0u);
}

TEST(ApiLimits, DefaultRefusesOverABillionPixelsBeforeAllocating) {
  const struct {
    uint32_t width, height;
    int status;
  } cases[] = {
      {40000, 25000, VORN_SUCCESS},  // 10^9 exactly
      {40000, 25001, VORN_E_LIMIT},   {1000000, 1001, VORN_E_LIMIT},
      {1, 0xFFFFFFFFu, VORN_E_LIMIT}, {VORN_MAX_WIDTH, 1, VORN_E_LIMIT},
      {65535, 65535, VORN_E_LIMIT},  // the largest short header
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    const Bytes file = forged(c.width, c.height);
    vorn_info probed{};
    EXPECT_EQ(vorn_probe(file.data(), file.size(), &probed), VORN_SUCCESS);
    EXPECT_EQ(probed.height, c.height);  // the probe applies no limit
    CountingAllocator allocator;
    const vorn_alloc hooks = allocator.hooks();
    SourcedDecoder dec(file, Source::kBuffer, &hooks);
    vorn_info info{};
    EXPECT_EQ(vorn_decoder_read_info(dec.get(), &info), c.status);
    if (c.status != VORN_SUCCESS) {
      expectEveryCallFails(dec.get(), c.status);
    }
    EXPECT_EQ(allocator.requests, 1);  // the decoder itself
    EXPECT_LT(allocator.largest, size_t{32} << 10);
  }
}

TEST(ApiLimits, LimitsSetAreInclusive) {
  const Image image = randomPicture(100, 50, 1);
  const Bytes file = filterSave(image, infoOf(image));
  const struct {
    uint32_t maxWidth, maxHeight;
    uint64_t maxPixels;
    int status;
  } cases[] = {
      {100, 50, 5000, VORN_SUCCESS},
      {99, 50, 5000, VORN_E_LIMIT},
      {100, 49, 5000, VORN_E_LIMIT},
      {100, 50, 4999, VORN_E_LIMIT},
      {UINT32_MAX, UINT32_MAX, 5000, VORN_SUCCESS},
      {0, 0, 0, VORN_E_LIMIT},
      {UINT32_MAX, UINT32_MAX, UINT64_MAX, VORN_SUCCESS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.maxWidth << ", " << c.maxHeight << ", " << c.maxPixels);
    for (Source source : {Source::kBuffer, Source::kStream}) {
      SourcedDecoder dec(file, source);
      ASSERT_EQ(vorn_decoder_set_limits(dec.get(), c.maxWidth, c.maxHeight,
                                        c.maxPixels),
                VORN_SUCCESS);
      const Decoded got = pullRows(dec.get(), VORN_FORMAT_PACKED);
      EXPECT_EQ(got.status, c.status);
      EXPECT_EQ(got.rows, c.status == VORN_SUCCESS ? image.rows : Rows{});
    }
  }
  // Limits may be set before the source too, and not after the header.
  vorn_decoder* dec = vorn_decoder_new(nullptr);
  ASSERT_EQ(vorn_decoder_set_limits(dec, 100, 50, 4999), VORN_SUCCESS);
  ASSERT_EQ(vorn_decoder_set_buffer(dec, file.data(), file.size()),
            VORN_SUCCESS);
  EXPECT_EQ(vorn_decoder_read_info(dec, nullptr), VORN_E_LIMIT);
  EXPECT_EQ(vorn_decoder_set_limits(dec, 100, 50, 5000), VORN_E_ORDER);
  vorn_decoder_free(dec);
  dec = vorn_decoder_new(nullptr);
  ASSERT_EQ(vorn_decoder_set_buffer(dec, file.data(), file.size()),
            VORN_SUCCESS);
  ASSERT_EQ(vorn_decoder_read_info(dec, nullptr), VORN_SUCCESS);
  EXPECT_EQ(vorn_decoder_set_limits(dec, 1, 1, 1), VORN_E_ORDER);
  EXPECT_EQ(pullRows(dec, VORN_FORMAT_PACKED).rows, image.rows);
  vorn_decoder_free(dec);
}

TEST(ApiLimits, LiftedLimitsTakeAnySize) {
  for (const auto& size : {std::pair<uint32_t, uint32_t>{40000, 30000},
                           {VORN_MAX_WIDTH, 0xFFFFFFFFu}}) {
    const Bytes file = forged(size.first, size.second);
    SourcedDecoder dec(file, Source::kBuffer);
    ASSERT_EQ(
        vorn_decoder_set_limits(dec.get(), UINT32_MAX, UINT32_MAX, UINT64_MAX),
        VORN_SUCCESS);
    vorn_info info{};
    EXPECT_EQ(vorn_decoder_read_info(dec.get(), &info), VORN_SUCCESS);
    EXPECT_EQ(info.width, size.first);
    EXPECT_EQ(info.height, size.second);
  }
}

// Wider than VORN_MAX_WIDTH: a size error, not a limit, even when the
// limits are lifted; and an encoder refuses such an image up front.
TEST(ApiLimits, WidthPastTheCodecIsASizeError) {
  for (uint32_t width : {VORN_MAX_WIDTH + 1, 0xFFFFFFFFu}) {
    SCOPED_TRACE(width);
    const Bytes file = forged(width, 1);
    for (bool lifted : {false, true}) {
      SourcedDecoder dec(file, Source::kBuffer);
      if (lifted) {
        ASSERT_EQ(vorn_decoder_set_limits(dec.get(), UINT32_MAX, UINT32_MAX,
                                          UINT64_MAX),
                  VORN_SUCCESS);
      }
      EXPECT_EQ(vorn_decoder_read_info(dec.get(), nullptr), VORN_E_SIZE);
      expectEveryCallFails(dec.get(), VORN_E_SIZE);
    }
    vorn_encoder* enc = vorn_encoder_new(nullptr);
    vorn_info info;
    vorn_info_init(&info, width, 1);
    EXPECT_EQ(vorn_encoder_set_info(enc, &info), VORN_E_SIZE);
    vorn_info_init(&info, VORN_MAX_WIDTH, 1);
    EXPECT_EQ(vorn_encoder_set_info(enc, &info), VORN_SUCCESS);
    vorn_encoder_free(enc);
  }
}

}  // namespace
}  // namespace vorn::apitest
