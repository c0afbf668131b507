// api_formats_test.cpp - libvorn's row formats: every pixel of every decode
// format against the image that was encoded, worked out pixel by pixel;
// every encode format writes the same file; rows of every kind of end,
// images without pixels, spare bits ignored on the way in and 0 on the way
// out.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/api_images.h"
#include "tests/support/api_io.h"

namespace vorn::apitest {
namespace {

// Formats that give a row as bytes. Runs come back as lists of uint32_t and take no format, so
// they are checked apart from this list.
constexpr int kPixelFormats[] = {VORN_FORMAT_PACKED, VORN_FORMAT_INDEX8,
                                 VORN_FORMAT_MASK8,  VORN_FORMAT_GRAY8,
                                 VORN_FORMAT_RGB8,   VORN_FORMAT_RGBA8};

// Widths ending at every kind of byte and word boundary, and one past the
// short header's.
constexpr uint32_t kWidths[] = {1, 7, 9, 63, 65, 65537};

// Keeps the widest image small: 3 rows of 65537 pixels are 196611 pixels, where 17 rows would be
// over a million, decoded again for every format.
uint32_t heightFor(uint32_t width) { return width > 1000 ? 3 : 17; }

// A palette of neither white nor black, whose greys differ from both.
vorn_info colourInfo(const Image& image) {
  // The three bytes within each entry differ from one another, so colour channels in the wrong
  // order show up as well as swapped entries.
  return infoOf(image, VORN_TOP_DOWN, 300, 300, 0x3080F0, 0xF0E010);
}

TEST(ApiFormats, EveryDecodeFormatGivesEveryPixel) {
  for (uint32_t width : kWidths) {
    const Image image = randomPicture(width, heightFor(width), width, 0.1);
    const vorn_info info = colourInfo(image);
    const Bytes file = apiFile(image, info);
    for (int format : kPixelFormats) {
      SCOPED_TRACE(testing::Message() << width << " px, format " << format);
      const Rows expected = rowsIn(image, format, info);
      SourcedDecoder rows(file, Source::kBuffer);
      const Decoded pulled = pullRows(rows.get(), format);
      EXPECT_EQ(pulled.status, VORN_SUCCESS);
      EXPECT_EQ(pulled.rows, expected);
      // A decoder hands out its rows once and then reports the end, so the whole-image call needs
      // a fresh one.
      SourcedDecoder whole(file, Source::kBuffer);
      const Decoded all = decodeWhole(whole.get(), format, 3);
      EXPECT_EQ(all.status, VORN_SUCCESS);
      EXPECT_EQ(all.rows, expected);
    }
    SourcedDecoder runs(file, Source::kBuffer);
    const DecodedRuns got = pullRuns(runs.get());
    EXPECT_EQ(got.status, VORN_SUCCESS);
    ASSERT_EQ(got.rows.size(), image.height);
    for (uint32_t y = 0; y < image.height; ++y) {
      // runsOf needs the width because a packed row doesn't tell where its pixels stop: 9 pixels
      // take 2 bytes, and the last 7 bits are spare.
      EXPECT_EQ(got.rows[y], runsOf(image.rows[y], width)) << "row " << y;
    }
  }
}

// The greys of a few palettes, including the formula's extremes.
TEST(ApiFormats, GreyIsTheLuminanceOfEachPaletteColour) {
  // Black and white in both orders, then full red, green and blue alone, so that exchanged channel
  // weights change a grey; 0x808080 has equal channels, and the last pair sits just inside the
  // extremes.
  const uint32_t palettes[][2] = {{0xFFFFFF, 0x000000},
                                  {0x000000, 0xFFFFFF},
                                  {0xFF0000, 0x00FF00},
                                  {0x0000FF, 0x808080},
                                  {0x010203, 0xFEFDFC}};
  Image image = randomPicture(2, 1, 1);
  // The first pixel is the top bit: 0x40 is 01000000, so the two pixels use one palette entry each
  // and the six spare bits stay 0. One row therefore shows both greys.
  image.rows[0] = {0x40};  // values 0, 1
  for (const auto& p : palettes) {
    const vorn_info info = infoOf(image, VORN_TOP_DOWN, 300, 300, p[0], p[1]);
    SourcedDecoder dec(apiFile(image, info), Source::kBuffer);
    const Decoded got = pullRows(dec.get(), VORN_FORMAT_GRAY8);
    ASSERT_EQ(got.status, VORN_SUCCESS);
    EXPECT_EQ(got.rows, rowsIn(image, VORN_FORMAT_GRAY8, info));
  }
}

TEST(ApiFormats, EveryEncodeFormatWritesTheSameFile) {
  struct Way {
    const char* name;
    EncodeWay way;
  };
  // After the format come top-down, whole image, the byte that stands for a 1, and the pattern for
  // the spare bits. With 0x80 for 1, a coder that looked only at the lowest bit of an index byte
  // would read 0 and write another file.
  const Way ways[] = {
      {"packed, spare bits set", {VORN_FORMAT_PACKED, false, false, 1, 0xFF}},
      {"packed whole, spare bits set",
       {VORN_FORMAT_PACKED, false, true, 1, 0x55}},
      {"index8", {VORN_FORMAT_INDEX8, false, false, 1, 0}},
      {"index8, 0x80 for 1", {VORN_FORMAT_INDEX8, false, true, 0x80, 0}},
      {"mask8", {VORN_FORMAT_MASK8, false, false, 1, 0}},
      {"mask8 whole", {VORN_FORMAT_MASK8, false, true, 1, 0}},
  };
  for (uint32_t width : kWidths) {
    const Image image = randomPicture(width, heightFor(width), 7 * width);
    const vorn_info info = infoOf(image);
    // The reference comes from the filter, not from one of the ways, so an error common to all of
    // them would still show.
    const Bytes expected = filterSave(image, info);
    ASSERT_FALSE(expected.empty());
    for (const Way& w : ways) {
      SCOPED_TRACE(testing::Message() << width << " px, " << w.name);
      const Encoded got = encodeTo(Sink::kBuffer, image, info, w.way);
      EXPECT_EQ(got.status, VORN_SUCCESS);
      EXPECT_EQ(got.bytes, expected);
    }
  }
}

// A long header when the width or the height needs 32 bits, and the info
// a decoder reads back says which.
TEST(ApiFormats, HeaderKindFollowsTheSize) {
  // 65535 is the largest value 16 bits hold and 65536 the first that needs more; each side is
  // tried at both values while the other stays small, so that side alone decides.
  const struct {
    uint32_t width, height;
    int header;
  } cases[] = {{65535, 2, VORN_HEADER_SHORT},
               {65536, 2, VORN_HEADER_LONG},
               {3, 65535, VORN_HEADER_SHORT},
               {3, 65536, VORN_HEADER_LONG}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    const Image image = randomPicture(c.width, c.height, c.height, 0.01);
    const vorn_info info = infoOf(image);
    const Bytes file = apiFile(image, info);
    ASSERT_EQ(file, filterSave(image, info));
    vorn_info probed{};
    ASSERT_EQ(vorn_probe(file.data(), file.size(), &probed), VORN_SUCCESS);
    EXPECT_EQ(probed.header, c.header);
    SourcedDecoder dec(file, Source::kBuffer);
    const Decoded got = pullRows(dec.get(), VORN_FORMAT_PACKED);
    EXPECT_EQ(got.status, VORN_SUCCESS);
    EXPECT_EQ(got.info.header, c.header);
    EXPECT_EQ(got.rows, image.rows);
  }
}

// Width 0 or height 0: a header and no pixels, whichever way the image is
// encoded and decoded; rows of width 0 still come, one per row of the
// height, each of no bytes and one empty run.
TEST(ApiFormats, ImagesWithoutPixels) {
  const struct {
    uint32_t width, height;
  } sizes[] = {{0, 0}, {0, 1}, {0, 5}, {5, 0}, {70000, 0}, {0, 70000}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(testing::Message() << s.width << " x " << s.height);
    const Image image = randomPicture(s.width, s.height, 1);
    for (int orientation : {VORN_TOP_DOWN, VORN_BOTTOM_UP}) {
      const vorn_info info = infoOf(image, orientation);
      const Bytes expected = filterSave(image, info);
      for (bool whole : {false, true}) {
        // Turning rows without pixels over changes no byte, so all four ways have to match the one
        // expected file.
        for (bool topDown : {false, true}) {
          const Encoded got = encodeTo(Sink::kBuffer, image, info,
                                       {VORN_FORMAT_INDEX8, topDown, whole});
          EXPECT_EQ(got.status, VORN_SUCCESS);
          EXPECT_EQ(got.bytes, expected);
        }
      }
      for (bool topDown : {false, true}) {
        SourcedDecoder rows(expected, Source::kBuffer);
        ASSERT_EQ(vorn_decoder_set_top_down(rows.get(), topDown), VORN_SUCCESS);
        const Decoded pulled = pullRows(rows.get(), VORN_FORMAT_RGB8);
        EXPECT_EQ(pulled.status, VORN_SUCCESS);
        // With width 0 this is s.height rows of no bytes; with height 0 it is no rows at all,
        // whatever the width. The size_t makes the multiplication by 3 run in size_t rather than
        // in 32 bits.
        EXPECT_EQ(pulled.rows, Rows(s.height, Bytes(size_t{s.width} * 3)));
        SourcedDecoder whole(expected, Source::kBuffer);
        ASSERT_EQ(vorn_decoder_set_top_down(whole.get(), topDown),
                  VORN_SUCCESS);
        const Decoded all = decodeWhole(whole.get(), VORN_FORMAT_GRAY8);
        EXPECT_EQ(all.status, VORN_SUCCESS);
        // The 255 never reaches a comparison: each size here has either no bytes in a row or no
        // rows.
        EXPECT_EQ(all.rows, Rows(s.height, Bytes(s.width, 255)));
        EXPECT_EQ(all.rowsDecoded, s.height);
        SourcedDecoder runs(expected, Source::kBuffer);
        ASSERT_EQ(vorn_decoder_set_top_down(runs.get(), topDown), VORN_SUCCESS);
        const DecodedRuns got = pullRuns(runs.get());
        EXPECT_EQ(got.status, VORN_SUCCESS);
        // Only {0} is ever compared. The other branch is taken when the width is not 0, and then
        // the height is 0 and the vector below holds no copies of it.
        const std::vector<uint32_t> empty =
            s.width == 0 ? std::vector<uint32_t>{0}
                         : std::vector<uint32_t>{s.width};
        EXPECT_EQ(got.rows,
                  std::vector<std::vector<uint32_t>>(s.height, empty));
      }
    }
  }
}

// The one-call functions agree with the context calls, for an image with
// pixels and for images without.
TEST(ApiFormats, OneCallFunctions) {
  const struct { uint32_t width, height; } sizes[] = {{61, 9}, {0, 3}, {4, 0}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(testing::Message() << s.width << " x " << s.height);
    const Image picture = randomPicture(s.width, s.height, 3, 0.2);
    const vorn_info info =
        infoOf(picture, VORN_BOTTOM_UP, 600, 600, 0x102030, 0xC0B0A0);
    const Bytes pixels = [&] {
      Bytes all;
      for (const Bytes& row : picture.rows) {
        const Bytes in = inputRow(row, s.width, VORN_FORMAT_MASK8);
        all.insert(all.end(), in.begin(), in.end());
      }
      // One byte too many, so that data() has storage to point to even when the image has no
      // pixels. The call below is given size() - 1, which for 61 x 9 is 549 of the 550 bytes.
      all.push_back(0);
      return all;
    }();
    void* data = nullptr;
    size_t size = 0;
    ASSERT_EQ(vorn_encode_memory(&info, VORN_FORMAT_MASK8, pixels.data(),
                                 pixels.size() - 1, 0, &data, &size),
              VORN_SUCCESS);
    const Bytes file(static_cast<uint8_t*>(data),
                     static_cast<uint8_t*>(data) + size);
    // The caller owns the buffer and releases it with free, here once its bytes have been copied
    // into file.
    std::free(data);
    // The pixels went in top row first, yet the file equals the filter's for the reversed rows:
    // the call itself turns the picture over for a bottom-up info.
    EXPECT_EQ(file, filterSave(reversed(picture), info));

    void* decoded = nullptr;
    size_t decodedSize = 0;
    vorn_info got{};
    ASSERT_EQ(vorn_decode_memory(file.data(), file.size(), VORN_FORMAT_RGBA8,
                                 &got, &decoded, &decodedSize),
              VORN_SUCCESS);
    Bytes expected;
    // Expects the picture's own order, not the stored one, so the rows come back upright although
    // the orientation reported below is still the file's, VORN_BOTTOM_UP.
    for (const Bytes& row : rowsIn(picture, VORN_FORMAT_RGBA8, info)) {
      expected.insert(expected.end(), row.begin(), row.end());
    }
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(decoded),
                    static_cast<uint8_t*>(decoded) + decodedSize),
              expected);
    std::free(decoded);
    EXPECT_EQ(got.width, s.width);
    EXPECT_EQ(got.height, s.height);
    EXPECT_EQ(got.orientation, VORN_BOTTOM_UP);
  }
}

}  // namespace
}  // namespace vorn::apitest
