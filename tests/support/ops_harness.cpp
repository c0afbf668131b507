// ops_harness.cpp - a host application for driving saves and loads in tests.
#include "tests/support/ops_harness.h"

#include <random>

namespace vorn::harness {

// Plays the host application around saveImage and loadImage: it makes images, supplies the
// callbacks and records what they are called with. The SaveRun and LoadRun constructors fill in a
// request and store their own address in it, as passThrough2 or userData, from which the callbacks
// find their run again; a run must therefore stay where it was built until run() returns. On a
// save, prepare hands out the buffers and getRow fills them from the image; on a load, deliverRow
// keeps the runs it is given. expectedRuns works out the same kind of runs straight from pixels,
// for comparison.
Image makeImage(int32_t width, uint32_t height, uint8_t fill) {
  Image image;
  image.width = width;
  image.height = height;
  image.rows.assign(height, std::vector<uint8_t>(size_t(width + 7) / 8, fill));
  return image;
}

// Each pixel below the first row copies the one above with probability 0.7. Otherwise it continues
// the current colour, which flips with probability `density`, so neighbouring rows resemble each
// other.
Image randomImage(int32_t width, uint32_t height, double density,
                  uint32_t seed) {
  Image image = makeImage(width, height);
  std::mt19937 rng(seed);
  std::bernoulli_distribution change(density);
  std::bernoulli_distribution keepAbove(0.7);
  for (uint32_t y = 0; y < height; ++y) {
    int value = 0;
    for (int32_t x = 0; x < width; ++x) {
      // The first row draws nothing from keepAbove. The order and number of draws decide the
      // image, so altering them changes what every seed gives.
      if (y > 0 && keepAbove(rng)) {
        // The copied pixel also becomes the current colour, from which the next pixels carry on.
        value = pixel(image.rows[y - 1], x);
      } else if (change(rng)) {
        value ^= 1;
      }
      if (value) image.rows[y][size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
    }
  }
  return image;
}

// The leftmost pixel is the high bit: x = 10 is byte 1 shifted right by 5.
int pixel(const std::vector<uint8_t>& row, int32_t x) {
  return (row[size_t(x / 8)] >> (7 - x % 8)) & 1;
}

namespace {

int32_t VORN_CALL prepare(BitmapDescriptor*, uintptr_t* contextPlace,
                          int32_t bitsPerPixel, uintptr_t* passThrough1,
                          uint8_t** rowBufferPlace, int32_t one,
                          uintptr_t passThrough2, uintptr_t,
                          uint8_t** paletteBlockPlace) {
  auto* s = reinterpret_cast<SaveRun*>(passThrough2);
  s->host->calls.push_back({"prepare", bitsPerPixel, one, 0});
  ++s->prepareCalls;
  // A failure set by the test is returned after the call is logged and counted, but before any
  // output is filled in.
  if (s->prepareStatus != VORN_OK) return s->prepareStatus;
  *contextPlace = 0xC0;
  *rowBufferPlace = s->rowBuffer.data();
  *paletteBlockPlace = s->paletteBlock;
  // 0 keeps the request's own value; another one replaces it, and getRow notes what it then
  // receives.
  if (s->newPassThrough1 != 0) *passThrough1 = s->newPassThrough1;
  return VORN_OK;
}

int32_t VORN_CALL getRow(BitmapDescriptor*, uintptr_t context,
                         uint8_t* rowBuffer, uint32_t rowIndex, int32_t one,
                         uintptr_t passThrough1, uintptr_t passThrough2,
                         uintptr_t passThrough3, uint8_t* paletteBlock) {
  auto* s = reinterpret_cast<SaveRun*>(passThrough2);
  s->host->calls.push_back({"getRow", rowIndex, one, int64_t(context)});
  s->rowsAsked.push_back(rowIndex);
  s->passThrough1Seen.push_back(passThrough1);
  // The row is already recorded, so a refused one still shows in rowsAsked. A negative failRowAt
  // matches no row.
  if (int64_t(rowIndex) == s->failRowAt) return s->failRowStatus;
  // The buffers and the context must be those prepare handed out, and passThrough3 the
  // constructor's value.
  if (rowBuffer != s->rowBuffer.data() || paletteBlock != s->paletteBlock ||
      passThrough3 != 0x33 || context != 0xC0 || one != 1) {
    return -1000;  // the test sees an unexpected status
  }
  const std::vector<uint8_t>& row = s->image->rows.at(rowIndex);
  // Fills the whole buffer, including the bytes past the row, so that a save which uses more than
  // the row picks up garbage.
  std::memset(s->rowBuffer.data(), s->garbage, s->rowBuffer.size());
  if (!row.empty()) std::memcpy(s->rowBuffer.data(), row.data(), row.size());
  // Spare bits of the last byte take the garbage too.
  int32_t spare = (8 - s->image->width % 8) % 8;
  if (spare != 0 && !row.empty()) {
    // Width 13 leaves 3 spare bits and a mask of 0x07: the upper five bits come from the image,
    // the lower three from the garbage.
    uint8_t mask = uint8_t((1u << spare) - 1);
    s->rowBuffer[row.size() - 1] =
        uint8_t((row.back() & ~mask) | (s->garbage & mask));
  }
  return VORN_OK;
}

// This callback is not handed passThrough2, so it steps back from passThrough1 to the request
// around it. That works only if the pointer is to the field in the request itself and not to a
// copy.
int32_t VORN_CALL finish(BitmapDescriptor*, uintptr_t* contextPlace,
                         uintptr_t* passThrough1, uint8_t** rowBufferPlace,
                         uint8_t** paletteBlockPlace) {
  // passThrough2 sits right after passThrough1 in the request.
  auto* request = reinterpret_cast<SaveRequest*>(
      reinterpret_cast<unsigned char*>(passThrough1) -
      offsetof(SaveRequest, passThrough1));
  auto* s = reinterpret_cast<SaveRun*>(request->passThrough2);
  // The pointers are logged as 1 or 0, since addresses would differ between runs.
  s->host->calls.push_back({"finish", int64_t(*contextPlace),
                            *rowBufferPlace != nullptr,
                            *paletteBlockPlace != nullptr});
  ++s->finishCalls;
  return VORN_OK;
}

int32_t VORN_CALL deliverRow(ImageFileInfo* info, BitmapDescriptor* bitmap,
                             RunLengthRow* row, uint32_t flags,
                             uint32_t rowIndex, int32_t one,
                             uintptr_t userData) {
  auto* l = reinterpret_cast<LoadRun*>(userData);
  l->host->calls.push_back({"row", rowIndex, flags, row->runCount});
  // Wrong arguments are collected in `problems` and do not stop the load.
  if (info != &l->info) l->problems.push_back("info");
  if (bitmap != &l->bitmap) l->problems.push_back("bitmap");
  if (one != 1) l->problems.push_back("constant");
  const uint16_t* runs = vornRuns(row);
  // Copies the runs, so they can be examined after the callback has returned.
  l->rows.emplace_back(runs, runs + row->runCount);
  l->flags.push_back(flags);
  l->indexes.push_back(rowIndex);
  // Checked last, so the row that fails is among those stored.
  if (int64_t(rowIndex) == l->failRowAt) return l->failRowStatus;
  return VORN_OK;
}

}  // namespace

SaveRun::SaveRun(TestHost& h, const Image& img, const char* name)
    : host(&h), image(&img) {
  bitmap.width = img.width;
  bitmap.height = img.height;
  bitmap.orientation = 1;
  bitmap.xResolution = 300;
  bitmap.yResolution = 300;
  // Five bytes more than a row needs: width 13 gives 2 + 5 = 7.
  rowBuffer.assign(size_t(img.width + 7) / 8 + 5, 0);
  request.fileName = name;
  request.bitmap = &bitmap;
  request.bitsPerPixel = 1;
  // passThrough1 and passThrough3 get different values, so a mix-up shows in the callbacks.
  request.passThrough1 = 0x11;
  request.passThrough2 = reinterpret_cast<uintptr_t>(this);
  request.passThrough3 = 0x33;
  request.prepareCallback = prepare;
  request.finishCallback = finish;
  request.getRowCallback = getRow;
}

int32_t SaveRun::run() { return saveImage(host->services, &request); }

LoadRun::LoadRun(TestHost& h, int32_t width, uint32_t height,
                 uint32_t readBufferSize, const char* name)
    : host(&h) {
  bitmap.width = width;
  bitmap.height = height;
  bitmap.paletteParameter = 0x77;
  bitmap.orientation = -5;
  info.orientation = 4;
  info.xResolution = 200;
  info.yResolution = 100;
  request.fileName = name;
  request.bitmap = &bitmap;
  request.rowCallback = deliverRow;
  request.userData = reinterpret_cast<uintptr_t>(this);
  request.readBufferSize = readBufferSize;
  request.info = &info;
}

int32_t LoadRun::run() { return loadImage(host->services, &request); }

// Lengths alternate between 0 and 1 pixels, beginning with 0, and their count is always odd.
// Pixels 001110 give 2, 3, 1, while 111 gives 0, 3, 0: an empty run at the start and another at
// the end.
std::vector<uint16_t> expectedRuns(const std::vector<uint8_t>& row,
                                   int32_t width) {
  std::vector<uint16_t> runs;
  int value = 0;
  int64_t length = 0;
  auto emit = [&](int64_t n) {
    // A run too long for 16 bits is split by an empty run of the other colour, which keeps the
    // alternation: 70000 becomes 65535, 0, 4465. Exactly 65535 stays whole.
    while (n > 65535) {
      runs.push_back(65535);
      runs.push_back(0);
      n -= 65535;
    }
    runs.push_back(uint16_t(n));
  };
  for (int32_t x = 0; x < width; ++x) {
    int p = pixel(row, x);
    if (p != value) {
      emit(length);
      length = 0;
      value = p;
    }
    ++length;
  }
  emit(length);
  // A row that ends in 1 pixels is closed with an empty run of 0.
  if (value == 1) runs.push_back(0);
  return runs;
}

std::vector<uint16_t> withoutEmptyPair(std::vector<uint16_t> runs) {
  // Drops one trailing pair of zeros, so 2, 0, 0 becomes 2. The size test leaves at least one run,
  // and dropping two keeps the count odd if it was.
  if (runs.size() >= 3 && runs[runs.size() - 1] == 0 &&
      runs[runs.size() - 2] == 0) {
    runs.resize(runs.size() - 2);
  }
  return runs;
}

}  // namespace vorn::harness
