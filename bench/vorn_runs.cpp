// vorn_runs.cpp - saves and loads through the drivers, in memory.
#include "bench/vorn_runs.h"

#include <cstring>

namespace vorn::bench {
namespace {

constexpr uint32_t kReadBufferSize = 65536;  // what vorn asks for

struct SaveContext {
  const Bilevel* image;
  std::vector<uint8_t> row;
};

int32_t VORN_CALL prepareRows(BitmapDescriptor*, uintptr_t* contextPlace,
                              int32_t, uintptr_t*, uint8_t** rowBufferPlace,
                              int32_t, uintptr_t passThrough2, uintptr_t,
                              uint8_t** paletteBlockPlace) {
  // The host's palette block: 8 bytes the filter does not read, then one
  // 4-byte entry per pixel value (0 white, 1 black).
  static const uint8_t palette[16] = {0,    0,    0,    0, 0, 0, 0, 0,
                                      0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0};
  auto* s = reinterpret_cast<SaveContext*>(passThrough2);
  *contextPlace = passThrough2;
  *rowBufferPlace = s->row.data();
  *paletteBlockPlace = const_cast<uint8_t*>(palette);
  return 1;
}

int32_t VORN_CALL getRow(BitmapDescriptor*, uintptr_t context,
                         uint8_t* rowBuffer, uint32_t rowIndex, int32_t,
                         uintptr_t, uintptr_t, uintptr_t, uint8_t*) {
  auto* s = reinterpret_cast<SaveContext*>(context);
  const Bilevel& image = *s->image;
  std::memcpy(rowBuffer, image.bits.data() + size_t(rowIndex) * image.rowBytes,
              image.rowBytes);
  return 1;
}

int32_t VORN_CALL finishRows(BitmapDescriptor*, uintptr_t*, uintptr_t*,
                             uint8_t**, uint8_t**) {
  return 1;
}

struct LoadContext {
  RowSink sink;
  size_t rowBytes;
  uint8_t* pixels;
  uint64_t runTotal;
};

// Sets pixels [from, to) of a packed row to 1.
void paint(uint8_t* row, uint32_t from, uint32_t to) {
  if (from >= to) return;
  uint32_t first = from >> 3;
  uint32_t last = (to - 1) >> 3;
  uint8_t head = uint8_t(0xFF >> (from & 7));
  uint8_t tail = uint8_t(0xFF << (7 - ((to - 1) & 7)));
  if (first == last) {
    row[first] |= uint8_t(head & tail);
    return;
  }
  row[first] |= head;
  std::memset(row + first + 1, 0xFF, last - first - 1);
  row[last] |= tail;
}

int32_t VORN_CALL takeRow(ImageFileInfo*, BitmapDescriptor*, RunLengthRow* row,
                          uint32_t, uint32_t rowIndex, int32_t,
                          uintptr_t userData) {
  auto* l = reinterpret_cast<LoadContext*>(userData);
  l->runTotal += uint32_t(row->runCount);
  if (l->sink == RowSink::Runs) return 1;
  uint8_t* out = l->pixels + size_t(rowIndex) * l->rowBytes;
  std::memset(out, 0, l->rowBytes);
  const uint16_t* runs = vornRuns(row);
  uint32_t x = 0;
  for (int32_t i = 0; i + 1 < row->runCount; i += 2) {
    x += runs[i];
    paint(out, x, x + runs[i + 1]);
    x += runs[i + 1];
  }
  return 1;
}

}  // namespace

int32_t saveVorn(MemoryHost& host, SaveDriver save, const Bilevel& image) {
  SaveContext context{&image, std::vector<uint8_t>(image.rowBytes)};
  BitmapDescriptor bitmap{};
  bitmap.width = int32_t(image.width);
  bitmap.height = image.height;
  bitmap.orientation = 1;
  bitmap.xResolution = 300;
  bitmap.yResolution = 300;
  SaveRequest request{};
  request.fileName = "bench.vorn";
  request.bitmap = &bitmap;
  request.bitsPerPixel = 1;
  request.passThrough2 = reinterpret_cast<uintptr_t>(&context);
  request.prepareCallback = prepareRows;
  request.finishCallback = finishRows;
  request.getRowCallback = getRow;
  return save(host.services, &request);
}

int32_t loadVorn(MemoryHost& host, LoadDriver load, uint32_t width,
                 uint32_t height, RowSink sink, std::vector<uint8_t>& pixels) {
  size_t rowBytes = (size_t(width) + 7) / 8;
  if (sink == RowSink::Pixels) pixels.resize(rowBytes * height);
  LoadContext context{sink, rowBytes, pixels.data(), 0};
  BitmapDescriptor bitmap{};
  bitmap.width = int32_t(width);
  bitmap.height = height;
  ImageFileInfo info{};
  info.orientation = 1;
  LoadRequest request{};
  request.fileName = "bench.vorn";
  request.bitmap = &bitmap;
  request.rowCallback = takeRow;
  request.userData = reinterpret_cast<uintptr_t>(&context);
  request.readBufferSize = kReadBufferSize;
  request.info = &info;
  return load(host.services, &request);
}

}  // namespace vorn::bench
