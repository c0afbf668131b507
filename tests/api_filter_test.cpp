// api_filter_test.cpp - libvorn and the filter write and read the same
// files: for a table of images (sizes, resolutions, orientations,
// palettes, a long header, a bottom-up one) the bytes written through the
// API are those fltSave's driver writes, and both decoders give the same
// rows, the image's.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/api_images.h"
#include "tests/support/api_io.h"

namespace vorn::apitest {
namespace {

// kCases fills these by position, so a field added or moved here means changing the entries too;
// two neighbouring uint32_t values swapped by mistake still compile.
struct Case {
  const char* name;
  uint32_t width, height;
  double density;
  int orientation;
  uint32_t xResolution, yResolution;
  uint32_t entry0, entry1;
};

constexpr Case kCases[] = {
    {"one pixel", 1, 1, 0.5, VORN_TOP_DOWN, 300, 300, 0xFFFFFF, 0},
    {"fax page strip", 1728, 64, 0.03, VORN_TOP_DOWN, 204, 196, 0xFFFFFF, 0},
    {"letter page strip", 2550, 40, 0.05, VORN_TOP_DOWN, 300, 300, 0xFFFFFF, 0},
    {"bottom-up", 333, 77, 0.1, VORN_BOTTOM_UP, 600, 600, 0xFFFFFF, 0},
    {"inverted palette", 64, 30, 0.2, VORN_TOP_DOWN, 72, 72, 0, 0xFFFFFF},
    {"colour palette, bottom-up", 100, 12, 0.3, VORN_BOTTOM_UP, 96, 48,
     0x12AB34, 0xFE0080},
    {"noise", 257, 33, 0.5, VORN_TOP_DOWN, 300, 300, 0xFFFFFF, 0},
    {"resolutions over 16 bits, short header", 16, 4, 0.2, VORN_TOP_DOWN, 70000,
     65537, 0xFFFFFF, 0},
    {"long header by width", 70000, 3, 0.001, VORN_TOP_DOWN, 70000, 300,
     0xFFFFFF, 0},
    {"long header by height, bottom-up", 5, 65600, 0.1, VORN_BOTTOM_UP, 300,
     100000, 0xFFFFFF, 0x0000FF},
    {"empty rows", 0, 4, 0, VORN_TOP_DOWN, 300, 300, 0xFFFFFF, 0},
};

TEST(ApiFilter, SameBytesAndRowsAsTheFilter) {
  uint32_t seed = 1;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case gets a seed of its own, counted from 1, so a case inserted in the middle of the
    // table shifts the seeds of those after it.
    const Image image = randomPicture(c.width, c.height, seed++, c.density);
    const vorn_info info = infoOf(image, c.orientation, c.xResolution,
                                  c.yResolution, c.entry0, c.entry1);
    const Bytes expected = filterSave(image, info);
    // Everything below compares with these bytes or decodes them, and two empty files would pass
    // as equal, so the test stops here without them.
    ASSERT_FALSE(expected.empty());
    const Encoded pushed = encodeTo(Sink::kBuffer, image, info);
    EXPECT_EQ(pushed.status, VORN_SUCCESS);
    EXPECT_EQ(pushed.bytes, expected);
    const Encoded whole =
        encodeTo(Sink::kBuffer, image, info, {VORN_FORMAT_MASK8, false, true});
    EXPECT_EQ(whole.bytes, expected);

    // Reads the filter's bytes rather than pushed.bytes, so a difference in the API's encoder
    // shows in the checks above and leaves the decoder's checks alone.
    SourcedDecoder dec(expected, Source::kBuffer);
    const Decoded got = pullRows(dec.get(), VORN_FORMAT_PACKED);
    EXPECT_EQ(got.status, VORN_SUCCESS);
    EXPECT_EQ(got.rows, image.rows);
    EXPECT_EQ(got.info.width, c.width);
    EXPECT_EQ(got.info.height, c.height);
    EXPECT_EQ(got.info.orientation, c.orientation);
    const bool isLong = c.width > 0xFFFF || c.height > 0xFFFF;
    // A short header keeps the low 16 bits of a resolution: 70000 comes back as 70000 - 65536 =
    // 4464 and 65537 as 1, while the image 70000 pixels wide has a long header and gets its 70000
    // back whole.
    EXPECT_EQ(got.info.x_resolution,
              isLong ? c.xResolution : c.xResolution & 0xFFFF);
    EXPECT_EQ(got.info.y_resolution,
              isLong ? c.yResolution : c.yResolution & 0xFFFF);
    EXPECT_EQ(got.info.header, isLong ? VORN_HEADER_LONG : VORN_HEADER_SHORT);
    EXPECT_EQ(got.info.bits_per_pixel, 1u);
    // The palettes are compared by content, as EXPECT_EQ on two arrays would compare their
    // addresses.
    EXPECT_EQ(0,
              std::memcmp(got.info.palette, info.palette, sizeof info.palette));
    if (c.width != 0) {  // the filter's load takes no rows of width 0
      const FilterLoad filter = filterLoad(expected, c.width, c.height);
      EXPECT_EQ(filter.status, VORN_OK);
      EXPECT_EQ(filter.rows, got.rows);
    }
  }
}

}  // namespace
}  // namespace vorn::apitest
