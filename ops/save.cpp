// save.cpp - the save driver: a host bitmap into a new file.
//
// Stages: request checked, file opened, host prepared, header written,
// coder created, rows coded one at a time against the row above, code
// terminated, coder released, file closed, host finished. Whatever happens
// after the file is opened, it is closed and finishCallback runs exactly
// once, after the close. Nothing is allocated per row: the host's row
// buffer and the reference row are the only rows held.
#include "ops/save.h"

#include <cstddef>
#include <cstring>

#include "bilevel/fast_line_encoder.h"
#include "bilevel/line_encoder.h"
#include "bilevel/row_width.h"
#include "coder/coder_state.h"
#include "coder/encoder.h"
#include "format/header.h"

namespace vorn {
namespace {

// The address of passThrough1 inside the host's (packed) record: the prepare
// callback may change the value through it, and every get-row call reads it
// afresh.
uintptr_t* passThrough1Place(SaveRequest* request) {
  return reinterpret_cast<uintptr_t*>(
      reinterpret_cast<unsigned char*>(request) +
      offsetof(SaveRequest, passThrough1));
}

// The row coders the driver runs on: encodeRow and finishEncoding as
// written (the reference), or the fast path, which produces the same bytes
// in the same writes.
struct ReferenceRows {
  CoderState* coder;
  explicit ReferenceRows(CoderState* c) : coder(c) {}
  [[nodiscard]] int32_t encode(const uint8_t* row) {
    return encodeRow(coder, row);
  }
  [[nodiscard]] int32_t finish() { return finishEncoding(coder); }
};

struct FastRows {
  FastLineEncoder encoder;
  explicit FastRows(CoderState* c) : encoder(c) {}
  [[nodiscard]] int32_t encode(const uint8_t* row) {
    return encoder.encodeRow(row);
  }
  // The code's end needs the registers only: the mode models the encoder
  // holds are not put back into a record about to be released.
  [[nodiscard]] int32_t finish() { return encoder.finish(); }
};

// Header, coder, rows and termination; releases what it takes. The context
// value and the row buffer address are read from their places for every
// row, as the host may keep their addresses from the prepare callback.
template <class Rows>
[[nodiscard]] int32_t writeImage(const HostServices& host, SaveRequest* request,
                                 int32_t handle, const uintptr_t* contextPlace,
                                 uint8_t* const* rowPlace,
                                 uint8_t* paletteBlock) {
  BitmapDescriptor* bitmap = request->bitmap;
  uint8_t header[kLongHeaderSize];
  uint32_t headerSize = writeHeader(header, *bitmap, paletteBlock);
  if (hostWrite(host, handle, header, headerSize) != int32_t(headerSize)) {
    return VORN_ERR_SHORT_WRITE;
  }

  CoderState* coder = nullptr;
  int32_t status =
      createCoder(host, &coder, handle, bitmap->width, kSaveBufferCapacity);
  if (status != VORN_OK) return status;

  uint32_t rowBytes = uint32_t(coder->bytesPerRow);
  auto* block = static_cast<uint8_t*>(hostAlloc(host, rowBytes + 1));
  if (block == nullptr) {
    destroyCoder(coder);
    return VORN_ERR_MEMORY;
  }
  // The first row is coded against an all-0 row.
  block[0] = 0;
  std::memset(block + 1, 0, rowBytes);
  coder->referenceRowBlock = block;
  coder->referenceRow = block + 1;
  startEncoding(coder);
  Rows rows(coder);

  GetRowCallback getRow = request->getRowCallback;
  for (uint32_t i = 0; i < bitmap->height; ++i) {
    status =
        getRow(bitmap, *contextPlace, *rowPlace, i, 1, request->passThrough1,
               request->passThrough2, request->passThrough3, paletteBlock);
    if (status != VORN_OK) break;
    if (*rowPlace == nullptr) {
      status = VORN_ERR_BAD_REQUEST;
      break;
    }
    status = rows.encode(*rowPlace);
    if (status != VORN_OK) break;
  }
  if (status == VORN_OK) status = rows.finish();

  hostFree(host, coder->referenceRowBlock);
  coder->referenceRowBlock = nullptr;
  coder->referenceRow = nullptr;
  destroyCoder(coder);
  return status;
}

// The status of a request that cannot be carried out, or VORN_OK, found
// before
// anything is opened: a wrong pixel depth, a record or callback missing, or
// a width beyond the widest row a load can decode (a width of 0 makes a
// file of empty rows).
[[nodiscard]] int32_t checkRequest(const SaveRequest* request) {
  if (request == nullptr) return VORN_ERR_BAD_REQUEST;
  if (request->bitsPerPixel != 1) return VORN_ERR_BITS_PER_PIXEL;
  if (request->bitmap == nullptr || request->prepareCallback == nullptr ||
      request->finishCallback == nullptr ||
      request->getRowCallback == nullptr) {
    return VORN_ERR_BAD_REQUEST;
  }
  const int32_t width = request->bitmap->width;
  if (width < 0 || width > kMaxRowWidth) return VORN_ERR_IMAGE_SIZE;
  return VORN_OK;
}

template <class Rows>
[[nodiscard]] int32_t save(const HostServices& host, SaveRequest* request) {
  int32_t status = checkRequest(request);
  if (status != VORN_OK) return status;
  BitmapDescriptor* bitmap = request->bitmap;

  int32_t handle =
      hostOpen(host, request->fileName,
               kOpenBinary | kOpenTruncate | kOpenCreate | kOpenReadWrite,
               kPermissionWrite);
  if (handle < 0) return VORN_ERR_CREATE;

  // The places the prepare callback fills start out zero, so a finish
  // callback after a failed prepare sees null addresses, not garbage.
  uintptr_t context = 0;
  uint8_t* rowBuffer = nullptr;
  uint8_t* paletteBlock = nullptr;
  uintptr_t* passThrough1 = passThrough1Place(request);

  status = request->prepareCallback(
      bitmap, &context, request->bitsPerPixel, passThrough1, &rowBuffer, 1,
      request->passThrough2, request->passThrough3, &paletteBlock);
  // The header's palette comes from the block the host handed out.
  if (status == VORN_OK && paletteBlock == nullptr) {
    status = VORN_ERR_BAD_REQUEST;
  }
  if (status == VORN_OK) {
    status = writeImage<Rows>(host, request, handle, &context, &rowBuffer,
                              paletteBlock);
  }

  hostClose(host, handle);
  request->finishCallback(bitmap, &context, passThrough1, &rowBuffer,
                          &paletteBlock);
  return status;
}

}  // namespace

int32_t saveImage(const HostServices& host, SaveRequest* request) {
  return save<FastRows>(host, request);
}

int32_t saveImageReference(const HostServices& host, SaveRequest* request) {
  return save<ReferenceRows>(host, request);
}

}  // namespace vorn
