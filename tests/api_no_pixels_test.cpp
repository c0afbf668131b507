// api_no_pixels_test.cpp - libvorn's whole-image calls on images of no
// pixels (a width or a height of 0, which vorn.h allows): they make and
// read such files, the default stride of 0 included.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "libvorn/vorn.h"

namespace {

TEST(ApiNoPixels, WholeImageCallsMakeAndReadImagesOfNoPixels) {
  const struct { uint32_t width, height; } sizes[] = {{0, 3}, {5, 0}, {0, 0}};
  const int formats[] = {VORN_FORMAT_PACKED, VORN_FORMAT_INDEX8,
                         VORN_FORMAT_RGBA8};
  for (const auto& s : sizes) {
    for (int format : formats) {
      SCOPED_TRACE(testing::Message()
                   << s.width << " x " << s.height << ", format " << format);
      vorn_info info;
      vorn_info_init(&info, s.width, s.height);
      // Room for a row of 5 pixels, though no row is read.
      const unsigned char none[8] = {0};
      void* file = nullptr;
      size_t fileSize = 0;
      const int encodeFormat =
          format == VORN_FORMAT_RGBA8 ? VORN_FORMAT_MASK8 : format;
      ASSERT_EQ(vorn_encode_memory(&info, encodeFormat, none, sizeof none, 0,
                                   &file, &fileSize),
                VORN_SUCCESS);
      ASSERT_NE(file, nullptr);

      vorn_info read{};
      void* pixels = nullptr;
      size_t pixelsSize = 1;
      EXPECT_EQ(vorn_decode_memory(file, fileSize, format, &read, &pixels,
                                   &pixelsSize),
                VORN_SUCCESS);
      EXPECT_EQ(read.width, s.width);
      EXPECT_EQ(read.height, s.height);
      EXPECT_EQ(pixelsSize, 0u);
      std::free(pixels);

      // The context calls with stride 0, into a buffer of 0 bytes.
      vorn_decoder* dec = vorn_decoder_new(nullptr);
      ASSERT_NE(dec, nullptr);
      unsigned char out[1] = {0xAB};
      EXPECT_EQ(vorn_decoder_set_buffer(dec, file, fileSize), VORN_SUCCESS);
      EXPECT_EQ(vorn_decode_image(dec, format, out, 0, 0), VORN_SUCCESS);
      EXPECT_EQ(vorn_decoder_rows_decoded(dec), s.height);
      EXPECT_EQ(out[0], 0xAB);
      vorn_decoder_free(dec);
      std::free(file);
    }
  }
}

}  // namespace
