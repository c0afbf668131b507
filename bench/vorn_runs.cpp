// vorn_runs.cpp - saves and loads through the drivers, in memory.
#include "bench/vorn_runs.h"

#include <cstring>

#include "bilevel/paint_runs.h"

namespace vorn::bench {
namespace {

// Runs a save or a load by filling a request record and passing it to the driver with the host's
// services. Each direction keeps its state in a context on the stack, whose address travels
// through the request as an integer and comes back to the callbacks. On a save, rows are copied
// out of the packed image; on a load, each row's runs are counted and, if asked, painted into the
// pixel buffer. The contexts live only until the driver returns.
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
  // The request's passThrough2 carries the SaveContext here; storing it in contextPlace is what
  // lets getRow receive it as its context.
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
  // Finds the row by index, so rows may be asked for in any order: with 216 bytes a row, row 3
  // starts at byte 648. The buffer must hold rowBytes, the size saveVorn gives context.row.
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
  uint32_t width;
  size_t rowBytes;
  uint8_t* pixels;
  uint64_t runTotal;
};

int32_t VORN_CALL takeRow(ImageFileInfo*, BitmapDescriptor*, RunLengthRow* row,
                          uint32_t, uint32_t rowIndex, int32_t,
                          uintptr_t userData) {
  auto* l = reinterpret_cast<LoadContext*>(userData);
  l->runTotal += uint32_t(row->runCount);
  // Leaves before pixels is touched, because loadVorn sizes that buffer only for RowSink::Pixels.
  if (l->sink == RowSink::Runs) return 1;
  paintRuns(vornRuns(row), row->runCount, l->width,
            l->pixels + size_t(rowIndex) * l->rowBytes);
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

// The caller sets host.input and host.inputSize beforehand; width and height must be those of the
// image, as they size the buffer that takeRow paints into.
int32_t loadVorn(MemoryHost& host, LoadDriver load, uint32_t width,
                 uint32_t height, RowSink sink, std::vector<uint8_t>& pixels) {
  // Widening before the addition avoids 32-bit overflow. A width of 1729 gives 1736 / 8 = 217
  // bytes, the last holding a single pixel.
  size_t rowBytes = (size_t(width) + 7) / 8;
  if (sink == RowSink::Pixels) pixels.resize(rowBytes * height);
  // The pointer is taken after the resize, which may move the storage.
  LoadContext context{sink, width, rowBytes, pixels.data(), 0};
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
