// ops_harness.h - a host application for driving saves and loads in tests.
//
// The callbacks record themselves into the test host's call list ("prepare",
// "getRow", "finish", "row"), so a trace shows host services and callbacks
// in the order they happened.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "filter/vornflt.h"
#include "host/test_host.h"
#include "ops/load.h"
#include "ops/save.h"

namespace vorn::harness {

// A packed 1-bit image: rows of (width + 7) / 8 bytes.
struct Image {
  int32_t width = 0;
  uint32_t height = 0;
  std::vector<std::vector<uint8_t>> rows;
};

Image makeImage(int32_t width, uint32_t height, uint8_t fill = 0);
// Random pixels: each row changes colour with probability `density` per pixel.
Image randomImage(int32_t width, uint32_t height, double density,
                  uint32_t seed);
int pixel(const std::vector<uint8_t>& row, int32_t x);

struct SaveRun {
  TestHost* host = nullptr;
  const Image* image = nullptr;
  BitmapDescriptor bitmap{};
  SaveRequest request{};
  std::vector<uint8_t> rowBuffer;  // what prepare hands out
  uint8_t paletteBlock[16] = {0,    0,    0,    0, 0, 0, 0, 0,
                              0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0};
  int32_t prepareStatus = VORN_OK;
  int64_t failRowAt = -1;  // get-row returns failRowStatus for this row
  int32_t failRowStatus = -99;
  uintptr_t newPassThrough1 =
      0;                // non-zero: prepare writes it through the address
  uint8_t garbage = 0;  // fills bytes past bytesPerRow and spare bits
  std::vector<uint32_t> rowsAsked;
  std::vector<uintptr_t> passThrough1Seen;
  int finishCalls = 0;
  int prepareCalls = 0;

  SaveRun(TestHost& host, const Image& image, const char* name = "out.vorn");
  int32_t run();
};

struct LoadRun {
  TestHost* host = nullptr;
  BitmapDescriptor bitmap{};
  ImageFileInfo info{};
  LoadRequest request{};
  int64_t failRowAt = -1;
  int32_t failRowStatus = 0;
  std::vector<std::vector<uint16_t>> rows;  // runs as delivered
  std::vector<uint32_t> flags;
  std::vector<uint32_t> indexes;
  std::vector<std::string> problems;  // wrong info/bitmap/userData/constant

  LoadRun(TestHost& host, int32_t width, uint32_t height,
          uint32_t readBufferSize = 4096, const char* name = "out.vorn");
  int32_t run();
};

// The runs a row of pixels should be delivered as (without the empty pair
// that a row coded with a final horizontal mode may carry).
std::vector<uint16_t> expectedRuns(const std::vector<uint8_t>& row,
                                   int32_t width);
// Delivered runs with a trailing 0, 0 (the empty pair at the width) removed.
std::vector<uint16_t> withoutEmptyPair(std::vector<uint16_t> runs);

}  // namespace vorn::harness
