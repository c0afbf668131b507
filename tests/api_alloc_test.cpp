// api_alloc_test.cpp - libvorn's allocations: every block a context takes
// comes from its allocator and goes back to it; a decode or an encode costs
// a handful of blocks whatever the image's height; and the failure of any
// one of them, for every source and sink and way of coding, ends in
// VORN_E_MEMORY (or no context), with nothing leaked and no file left.
#include "tests/support/api_alloc.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/api_images.h"
#include "tests/support/api_io.h"

namespace vorn::apitest {
namespace {

enum class Way { kRows, kRuns, kWhole, kUprightRows, kUprightWhole };
constexpr Way kWays[] = {Way::kRows, Way::kRuns, Way::kWhole, Way::kUprightRows,
                         Way::kUprightWhole};

const char* nameOf(Way way) {
  switch (way) {
    case Way::kRows:
      return "rows";
    case Way::kRuns:
      return "runs";
    case Way::kWhole:
      return "whole";
    case Way::kUprightRows:
      return "rows top-down";
    case Way::kUprightWhole:
      return "whole top-down";
  }
  return "?";
}

// A decode of `file` (bottom-up) through `hooks`: its status, and the rows
// when it succeeds.
int decodeWith(const Bytes& file, Source source, Way way,
               const vorn_alloc* hooks, Rows* rows = nullptr) {
  SourcedDecoder dec(file, source, hooks);
  if (dec.get() == nullptr) return VORN_E_MEMORY;
  if (dec.setStatus() != VORN_SUCCESS) return dec.setStatus();
  const bool upright = way == Way::kUprightRows || way == Way::kUprightWhole;
  if (upright && vorn_decoder_set_top_down(dec.get(), 1) != VORN_SUCCESS) {
    return -100;
  }
  if (way == Way::kRuns) return pullRuns(dec.get()).status;
  const Decoded got = way == Way::kWhole || way == Way::kUprightWhole
                          ? decodeWhole(dec.get(), VORN_FORMAT_PACKED)
                          : pullRows(dec.get(), VORN_FORMAT_PACKED);
  if (rows != nullptr) *rows = got.rows;
  return got.status;
}

// Blocks per decode of a page strip, whatever its height: the decoder and
// the codec's block, and the image held packed only when a bottom-up file
// is pulled top row first by row calls. The codec's block is as vorn.h
// says: about 23 KiB, 10 bytes per pixel of width (4 more turned
// upright), the read buffer (no more than the data in memory).
TEST(ApiAlloc, ADecodeTakesAFewBlocksWhateverTheHeight) {
  for (uint32_t height : {8u, 400u}) {
    const Image picture = randomPicture(2480, height, height, 0.02);
    const Bytes file =
        filterSave(reversed(picture), infoOf(picture, VORN_BOTTOM_UP));
    for (Source source : kSources) {
      for (Way way : kWays) {
        SCOPED_TRACE(testing::Message() << height << " rows, " << nameOf(source)
                                        << ", " << nameOf(way));
        CountingAllocator allocator;
        const vorn_alloc hooks = allocator.hooks();
        Rows rows;
        ASSERT_EQ(decodeWith(file, source, way, &hooks, &rows), VORN_SUCCESS);
        EXPECT_TRUE(allocator.balanced());
        EXPECT_EQ(allocator.requests, way == Way::kUprightRows ? 3 : 2);
        if (way != Way::kRuns) {
          EXPECT_EQ(rows, way == Way::kUprightRows || way == Way::kUprightWhole
                              ? picture.rows
                              : reversed(picture).rows);
        }
        const size_t readBuffer =
            source == Source::kBuffer
                ? std::min<size_t>(file.size() - 28, 65536)
                : 65536;
        // Turned upright, room for one row's runs too.
        const bool upright =
            way == Way::kUprightRows || way == Way::kUprightWhole;
        const size_t codec =
            23 * 1024 + (upright ? 14 : 10) * 2480 + readBuffer;
        if (way != Way::kUprightRows) {  // else the image may be larger
          EXPECT_LE(allocator.largest, codec + codec / 8);
          EXPECT_GE(allocator.largest, codec - codec / 8);
        }
      }
    }
  }
}

// Blocks per encode: the encoder and the codec's block, the copy of a
// path's name, the rows held for a bottom-up image given top row first,
// and a memory sink's buffer, which grows by doubling.
TEST(ApiAlloc, AnEncodeTakesAFewBlocksWhateverTheHeight) {
  for (uint32_t height : {8u, 400u}) {
    const Image picture = randomPicture(2480, height, height, 0.02);
    const vorn_info info = infoOf(picture, VORN_BOTTOM_UP);
    for (Sink sink : kSinks) {
      for (bool upright : {false, true}) {
        for (bool whole : {false, true}) {
          SCOPED_TRACE(testing::Message() << height << " rows, " << nameOf(sink)
                                          << (upright ? ", top-down" : "")
                                          << (whole ? ", whole" : ""));
          CountingAllocator allocator;
          const vorn_alloc hooks = allocator.hooks();
          const Encoded got =
              encodeTo(sink, picture, info,
                       {VORN_FORMAT_PACKED, upright, whole}, &hooks);
          ASSERT_EQ(got.status, VORN_SUCCESS);
          EXPECT_TRUE(allocator.balanced());
          int64_t expected = 2;
          if (sink == Sink::kPath) expected += 1;
          if (upright && !whole) expected += 1;
          EXPECT_EQ(allocator.requests - allocator.reallocs, expected);
          // The buffer starts at 4 KiB and at least doubles when it grows.
          int64_t growths = sink == Sink::kBuffer ? 1 : 0;
          for (size_t room = 4096; room < got.bytes.size(); room *= 2) {
            growths += sink == Sink::kBuffer ? 1 : 0;
          }
          EXPECT_LE(allocator.reallocs, growths);
          EXPECT_GE(allocator.reallocs, sink == Sink::kBuffer ? 1 : 0);
          const size_t codec = 23 * 1024 + 32 * 1024 + 2480 / 4;
          if (sink != Sink::kBuffer && !(upright && !whole)) {
            EXPECT_LE(allocator.largest, codec + codec / 8);
            EXPECT_GE(allocator.largest, codec - codec / 8);
          }
        }
      }
    }
  }
}

// The codec's block holds everything the codec asks for at every width:
// no block beyond it, for the narrowest rows, rows past a minimal
// transition list, rows past 16 bits.
TEST(ApiAlloc, TheCodecsBlockFitsEveryWidth) {
  for (uint32_t width : {1u, 9u, 32765u, 70001u}) {
    SCOPED_TRACE(testing::Message() << width << " px");
    const Image image = randomPicture(width, 4, width, 0.3);
    const vorn_info info = infoOf(image);
    CountingAllocator encoding;
    const vorn_alloc encodeHooks = encoding.hooks();
    const Encoded file = encodeTo(Sink::kStream, image, info, {}, &encodeHooks);
    ASSERT_EQ(file.status, VORN_SUCCESS);
    EXPECT_EQ(encoding.requests, 2);
    EXPECT_TRUE(encoding.balanced());
    CountingAllocator decoding;
    const vorn_alloc decodeHooks = decoding.hooks();
    Rows rows;
    EXPECT_EQ(decodeWith(file.bytes, Source::kStream, Way::kRows, &decodeHooks,
                         &rows),
              VORN_SUCCESS);
    EXPECT_EQ(rows, image.rows);
    EXPECT_EQ(decoding.requests, 2);
    EXPECT_TRUE(decoding.balanced());
  }
}

// Every request refused in turn, for every way of decoding from every
// source: no decoder, or VORN_E_MEMORY; never a leak. One more than the
// requests of a good run succeeds.
TEST(ApiAlloc, DecodeSurvivesEveryRefusedBlock) {
  const Image picture = randomPicture(300, 20, 2, 0.1);
  const Bytes file =
      filterSave(reversed(picture), infoOf(picture, VORN_BOTTOM_UP));
  for (Source source : kSources) {
    for (Way way : kWays) {
      SCOPED_TRACE(testing::Message() << nameOf(source) << ", " << nameOf(way));
      CountingAllocator good;
      const vorn_alloc goodHooks = good.hooks();
      ASSERT_EQ(decodeWith(file, source, way, &goodHooks), VORN_SUCCESS);
      for (int64_t k = 0; k <= good.requests; ++k) {
        CountingAllocator allocator;
        allocator.failAt = k;
        const vorn_alloc hooks = allocator.hooks();
        const int status = decodeWith(file, source, way, &hooks);
        EXPECT_EQ(status, k < good.requests ? VORN_E_MEMORY : VORN_SUCCESS)
            << "request " << k << " refused";
        EXPECT_TRUE(allocator.balanced()) << "request " << k << " refused";
      }
    }
  }
}

// The same for every way of encoding into every sink; a named file is not
// left behind.
TEST(ApiAlloc, EncodeSurvivesEveryRefusedBlock) {
  const Image picture = randomPicture(1200, 60, 3, 0.5);  // > 4 KiB coded
  const vorn_info info = infoOf(picture, VORN_BOTTOM_UP);
  const Bytes expected = filterSave(reversed(picture), info);
  for (Sink sink : kSinks) {
    for (bool upright : {false, true}) {
      for (bool whole : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << nameOf(sink) << (upright ? ", top-down" : "")
                     << (whole ? ", whole" : ""));
        const EncodeWay way{VORN_FORMAT_INDEX8, upright, whole};
        const Image& given = upright ? picture : reversed(picture);
        CountingAllocator good;
        const vorn_alloc goodHooks = good.hooks();
        const Encoded done = encodeTo(sink, given, info, way, &goodHooks);
        ASSERT_EQ(done.status, VORN_SUCCESS);
        ASSERT_EQ(done.bytes, expected);
        for (int64_t k = 0; k <= good.requests; ++k) {
          CountingAllocator allocator;
          allocator.failAt = k;
          const vorn_alloc hooks = allocator.hooks();
          const Encoded got = encodeTo(sink, given, info, way, &hooks);
          EXPECT_EQ(got.status,
                    k < good.requests ? VORN_E_MEMORY : VORN_SUCCESS)
              << "request " << k << " refused";
          EXPECT_TRUE(allocator.balanced()) << "request " << k << " refused";
          if (sink == Sink::kPath && k < good.requests) {
            EXPECT_FALSE(got.fileLeft) << "request " << k << " refused";
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace vorn::apitest
