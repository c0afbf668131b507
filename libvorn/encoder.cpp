// encoder.cpp - vorn_encoder: an image's rows, pushed or all at once.
//
// Stages: a sink and the image are set; at the first row (or at the finish
// of an image without rows) the header is written and the codec set up in
// the context's arena (coder, an all-0 reference row, a packing row) and
// started; every row is coded with the fast row coder as it comes; the
// finish terminates the code and writes what is held. The bytes are those
// the filter writes for the same image, resolution, orientation and
// palette: the same header and the same coder.
#include "coder/encoder.h"

#include <cstring>
#include <new>

#include "bilevel/fast_line_encoder.h"
#include "bilevel/row_width.h"
#include "coder/coder_state.h"
#include "format/header.h"
#include "libvorn/allocator.h"
#include "libvorn/byte_sink.h"
#include "libvorn/codec_host.h"
#include "libvorn/row_formats.h"
#include "libvorn/vorn.h"

namespace {

using namespace vorn;
using namespace vorn::api;

enum class Stage : uint8_t {
  kSetting,   // sink and image being set
  kRows,      // header written, rows being coded
  kFinished,  // the file is complete
  kFailed,    // `failure` for every later call
};

}  // namespace

struct vorn_encoder {
  Allocator allocator{};
  ByteSink sink;
  CodecHost host;
  Stage stage = Stage::kSetting;
  int failure = VORN_SUCCESS;
  bool haveInfo = false;
  bool topDown = false;
  bool taken = false;
  vorn_info info{};

  CoderState* coder = nullptr;
  FastLineEncoder* rows = nullptr;  // in `rowsStorage` once built
  uint8_t* packing = nullptr;       // a byte-a-pixel row packed
  uint32_t rowsGiven = 0;
  // A bottom-up image given top-down: every row, packed, in stored order.
  uint8_t* held = nullptr;

  alignas(FastLineEncoder) unsigned char rowsStorage[sizeof(FastLineEncoder)];
};

namespace {

bool holdsRows(const vorn_encoder& e) {
  return e.topDown && e.info.orientation == VORN_BOTTOM_UP;
}

int fail(vorn_encoder* e, int status) {
  e->stage = Stage::kFailed;
  e->failure = status;
  closeSink(e->sink, false);
  return status;
}

int sinkFailure(vorn_encoder* e) {
  return fail(e, e->sink.memoryFailed ? VORN_E_MEMORY : VORN_E_WRITE);
}

int setSink(vorn_encoder* e) {
  if (e->stage != Stage::kSetting) return VORN_E_ORDER;
  if (e->sink.kind != SinkKind::kNone) return VORN_E_ORDER;
  return VORN_SUCCESS;
}

// The header, then the codec, started.
int begin(vorn_encoder* e) {
  if (e->stage != Stage::kSetting) {
    return e->stage == Stage::kFailed ? e->failure : VORN_E_ORDER;
  }
  if (!e->haveInfo || e->sink.kind == SinkKind::kNone) return VORN_E_ORDER;
  const vorn_info& i = e->info;

  BitmapDescriptor bitmap{};
  bitmap.width = int32_t(i.width);
  bitmap.height = i.height;
  bitmap.orientation = i.orientation;
  bitmap.xResolution = i.x_resolution;
  bitmap.yResolution = i.y_resolution;
  uint8_t paletteBlock[16] = {};  // entries from its ninth byte on
  for (int v = 0; v < 2; ++v) {
    std::memcpy(paletteBlock + 8 + 4 * v, i.palette[v], 3);
  }
  uint8_t header[kLongHeaderSize];
  const uint32_t headerSize = writeHeader(header, bitmap, paletteBlock);
  e->stage = Stage::kRows;
  if (!writeBytes(e->sink, header, headerSize)) return sinkFailure(e);

  const int32_t width = int32_t(i.width);
  const size_t rowBytes = codedRowBytes(i.width);
  if (!openArena(e->host, coderArenaBytes(width, kSaveBufferCapacity, false,
                                          2 * rowBytes + 1 + 16))) {
    return fail(e, VORN_E_MEMORY);
  }
  if (createContextCoder(e->host, &e->coder, width, kSaveBufferCapacity) !=
      VORN_OK) {
    return fail(e, VORN_E_MEMORY);
  }
  auto* block = static_cast<uint8_t*>(carve(e->host, rowBytes + 1));
  e->packing = static_cast<uint8_t*>(carve(e->host, rowBytes));
  if (block == nullptr || e->packing == nullptr) return fail(e, VORN_E_MEMORY);
  // The first row is coded against an all-0 row.
  std::memset(block, 0, rowBytes + 1);
  e->coder->referenceRowBlock = block;
  e->coder->referenceRow = block + 1;
  startEncoding(e->coder);
  e->rows = new (e->rowsStorage) FastLineEncoder(e->coder);
  return VORN_SUCCESS;
}

int codeRow(vorn_encoder* e, const uint8_t* packed) {
  if (e->rows->encodeRow(packed) != VORN_OK) return sinkFailure(e);
  return VORN_SUCCESS;
}

// A caller's row as a packed row: the row itself, or packed into
// `packing`.
const uint8_t* packedRow(vorn_encoder* e, int format, const uint8_t* row) {
  if (format == VORN_FORMAT_PACKED) return row;
  packBytes(row, e->info.width, e->packing);
  return e->packing;
}

// The next row, coded or held.
int takeRow(vorn_encoder* e, int format, const uint8_t* row) {
  const uint8_t* packed = packedRow(e, format, row);
  if (holdsRows(*e)) {
    const size_t stride = codedRowBytes(e->info.width);
    const uint32_t height = e->info.height;
    if (e->held == nullptr) {
      if (stride != 0 && height > SIZE_MAX / stride) {
        return fail(e, VORN_E_MEMORY);
      }
      e->held = static_cast<uint8_t*>(allocate(e->allocator, stride * height));
      if (e->held == nullptr) return fail(e, VORN_E_MEMORY);
    }
    if (stride != 0) {
      std::memcpy(e->held + size_t{height - 1 - e->rowsGiven} * stride, packed,
                  stride);
    }
  } else {
    const int status = codeRow(e, packed);
    if (status != VORN_SUCCESS) return status;
  }
  e->rowsGiven += 1;
  return VORN_SUCCESS;
}

// The checks every row call makes; a single row must also fit in `size`
// (`oneRow`), which vorn_encode_image checks for all of its rows instead.
int checkRowCall(vorn_encoder* e, int format, const void* row, size_t size,
                 bool oneRow, size_t* bytes) {
  if (row == nullptr) return VORN_E_ARGUMENT;
  if (!encodesFrom(format)) return VORN_E_FORMAT;
  if (e->stage == Stage::kFailed) return e->failure;
  if (e->stage == Stage::kFinished) return VORN_E_ORDER;
  if (!e->haveInfo || e->sink.kind == SinkKind::kNone) return VORN_E_ORDER;
  if (!rowBytesOf(e->info.width, format, bytes)) return VORN_E_BUFFER;
  if (oneRow && size < *bytes) return VORN_E_BUFFER;
  return VORN_SUCCESS;
}

int finish(vorn_encoder* e) {
  if (e->stage == Stage::kFinished) return VORN_SUCCESS;
  if (e->stage == Stage::kFailed) return e->failure;
  if (!e->haveInfo || e->sink.kind == SinkKind::kNone) return VORN_E_ORDER;
  if (e->rowsGiven < e->info.height) return VORN_E_ROWS;
  if (e->stage == Stage::kSetting) {
    const int status = begin(e);
    if (status != VORN_SUCCESS) return status;
  }
  if (e->held != nullptr) {
    const size_t stride = codedRowBytes(e->info.width);
    for (uint32_t i = 0; i < e->info.height; ++i) {
      const int status = codeRow(e, e->held + size_t{i} * stride);
      if (status != VORN_SUCCESS) return status;
    }
    release(e->allocator, e->held);
    e->held = nullptr;
  }
  // The mode models stay in the row coder: terminating the code reads
  // only the coder's registers.
  if (e->rows->finish() != VORN_OK) return sinkFailure(e);
  if (e->sink.path != nullptr && !closeSink(e->sink, true)) {
    return fail(e, VORN_E_WRITE);
  }
  e->stage = Stage::kFinished;
  return VORN_SUCCESS;
}

}  // namespace

extern "C" {

VORN_API vorn_encoder* vorn_encoder_new(const vorn_alloc* alloc) {
  Allocator allocator;
  if (!makeAllocator(alloc, &allocator)) return nullptr;
  void* block =
      allocateAligned(allocator, sizeof(vorn_encoder), alignof(vorn_encoder));
  if (block == nullptr) return nullptr;
  auto* e = new (block) vorn_encoder;  // the row coder's room left as is
  e->allocator = allocator;
  e->sink.allocator = &e->allocator;
  bindCodecHost(e->host, &e->allocator, nullptr, &e->sink);
  return e;
}

VORN_API void vorn_encoder_free(vorn_encoder* e) {
  if (e == nullptr) return;
  closeSink(e->sink, e->stage == Stage::kFinished);
  closeArena(e->host);
  release(e->allocator, e->held);
  if (!e->taken) release(e->allocator, e->sink.buffer);
  const Allocator allocator = e->allocator;
  e->~vorn_encoder();
  releaseAligned(allocator, e);
}

VORN_API int vorn_encoder_set_buffer(vorn_encoder* e) {
  if (e == nullptr) return VORN_E_ARGUMENT;
  const int status = setSink(e);
  if (status != VORN_SUCCESS) return status;
  e->sink.kind = SinkKind::kMemory;
  return VORN_SUCCESS;
}

VORN_API int vorn_encoder_set_stream(vorn_encoder* e, vorn_write_fn write,
                                     void* user) {
  if (e == nullptr || write == nullptr) return VORN_E_ARGUMENT;
  const int status = setSink(e);
  if (status != VORN_SUCCESS) return status;
  e->sink.kind = SinkKind::kCallback;
  e->sink.write = write;
  e->sink.user = user;
  return VORN_SUCCESS;
}

VORN_API int vorn_encoder_set_file(vorn_encoder* e, FILE* file) {
  if (e == nullptr || file == nullptr) return VORN_E_ARGUMENT;
  const int status = setSink(e);
  if (status != VORN_SUCCESS) return status;
  e->sink.kind = SinkKind::kFile;
  e->sink.file = file;
  return VORN_SUCCESS;
}

VORN_API int vorn_encoder_set_path(vorn_encoder* e, const char* path) {
  if (e == nullptr || path == nullptr) return VORN_E_ARGUMENT;
  const int status = setSink(e);
  if (status != VORN_SUCCESS) return status;
  if (!openSinkPath(e->sink, path)) {
    if (e->sink.memoryFailed) {
      e->sink.memoryFailed = false;
      return VORN_E_MEMORY;
    }
    return VORN_E_OPEN;
  }
  return VORN_SUCCESS;
}

VORN_API int vorn_encoder_set_info(vorn_encoder* e, const vorn_info* info) {
  if (e == nullptr || info == nullptr) return VORN_E_ARGUMENT;
  if (e->stage != Stage::kSetting) return VORN_E_ORDER;
  if (info->orientation != VORN_TOP_DOWN &&
      info->orientation != VORN_BOTTOM_UP) {
    return VORN_E_ARGUMENT;
  }
  if (info->width > VORN_MAX_WIDTH) return VORN_E_SIZE;
  e->info = *info;
  e->info.bits_per_pixel = 1;
  e->info.header =
      info->width > kShortHeaderLimit || info->height > kShortHeaderLimit
          ? VORN_HEADER_LONG
          : VORN_HEADER_SHORT;
  e->haveInfo = true;
  return VORN_SUCCESS;
}

VORN_API int vorn_encoder_set_top_down(vorn_encoder* e, int top_down) {
  if (e == nullptr) return VORN_E_ARGUMENT;
  if (e->stage != Stage::kSetting) return VORN_E_ORDER;
  e->topDown = top_down != 0;
  return VORN_SUCCESS;
}

VORN_API int vorn_encode_row(vorn_encoder* e, int format, const void* row,
                             size_t size) {
  if (e == nullptr) return VORN_E_ARGUMENT;
  size_t bytes = 0;
  int status = checkRowCall(e, format, row, size, true, &bytes);
  if (status != VORN_SUCCESS) return status;
  if (e->rowsGiven >= e->info.height) return VORN_E_ROWS;
  if (e->stage == Stage::kSetting && (status = begin(e)) != VORN_SUCCESS) {
    return status;
  }
  return takeRow(e, format, static_cast<const uint8_t*>(row));
}

VORN_API int vorn_encode_image(vorn_encoder* e, int format, const void* pixels,
                               size_t size, size_t stride) {
  if (e == nullptr) return VORN_E_ARGUMENT;
  size_t bytes = 0;
  int status = checkRowCall(e, format, pixels, size, false, &bytes);
  if (status != VORN_SUCCESS) return status;
  if (stride == 0) stride = bytes;
  if (stride < bytes) return VORN_E_ARGUMENT;
  const uint32_t height = e->info.height;
  const uint32_t left = height - e->rowsGiven;
  // Rows of 0 bytes (a width of 0) need no room at all.
  if (left != 0 && stride != 0 &&
      (left - 1 > (SIZE_MAX - bytes) / stride ||
       size < size_t{left - 1} * stride + bytes)) {
    return VORN_E_BUFFER;
  }
  if (e->stage == Stage::kSetting && (status = begin(e)) != VORN_SUCCESS) {
    return status;
  }
  const auto* in = static_cast<const uint8_t*>(pixels);
  if (holdsRows(*e) && e->rowsGiven == 0) {
    // Top row first into a bottom-up file: the last row is stored first.
    for (uint32_t i = 0; i < height; ++i) {
      const uint8_t* row = in + size_t{height - 1 - i} * stride;
      status = codeRow(e, packedRow(e, format, row));
      if (status != VORN_SUCCESS) return status;
      e->rowsGiven += 1;
    }
  } else {
    for (uint32_t k = 0; k < left; ++k) {
      status = takeRow(e, format, in + size_t{k} * stride);
      if (status != VORN_SUCCESS) return status;
    }
  }
  return finish(e);
}

VORN_API int vorn_encode_finish(vorn_encoder* e) {
  if (e == nullptr) return VORN_E_ARGUMENT;
  return finish(e);
}

VORN_API int vorn_encoder_take_buffer(vorn_encoder* e, void** data,
                                      size_t* size) {
  if (e == nullptr || data == nullptr || size == nullptr) {
    return VORN_E_ARGUMENT;
  }
  if (e->stage != Stage::kFinished || e->sink.kind != SinkKind::kMemory ||
      e->taken) {
    return VORN_E_ORDER;
  }
  *data = e->sink.buffer;
  *size = size_t(e->sink.written);
  e->taken = true;
  e->sink.buffer = nullptr;
  return VORN_SUCCESS;
}

VORN_API uint64_t vorn_encoder_bytes_written(const vorn_encoder* e) {
  return e == nullptr ? 0 : e->sink.written;
}

}  // extern "C"
