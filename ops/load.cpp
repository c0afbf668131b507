// load.cpp - the load driver: a file into host run-length rows.
//
// Stages: request checked, file opened, header read, coder created, the two
// transition lists allocated, decoder started, run-length row allocated, bitmap
// given its resolutions, orientation and palette, rows decoded and delivered
// one at a time, everything released, file closed. The image's size is the
// bitmap's (the host sized it from fltInfo's record of the same file); the
// header's own width and height are not compared with it. A bitmap of another
// size decodes other rows or runs out of data, but every buffer is sized from
// the bitmap's width, so nothing is overrun.
#include "ops/load.h"

#include "bilevel/fast_line_decoder.h"
#include "bilevel/line_decoder.h"
#include "bilevel/row_width.h"
#include "bilevel/run_length_row.h"
#include "coder/coder_state.h"
#include "coder/decoder.h"
#include "format/header.h"

namespace vorn {
namespace {

// Releases the lists (each only if held) and the coder.
void releaseCoder(const HostServices& host, CoderState* coder) {
  if (coder->referenceList != nullptr) hostFree(host, coder->referenceList);
  if (coder->currentList != nullptr) hostFree(host, coder->currentList);
  coder->referenceList = nullptr;
  coder->currentList = nullptr;
  destroyCoder(coder);
}

// The row decoders the driver runs on: decodeRow and buildRunLengthRow as
// written (the reference), or the fast path, which decodes the same rows
// into the same run lengths and stops with the same status at the same
// row. The record is released after the last row, so the fast path's mode
// models are not put back into it.
struct ReferenceRows {
  CoderState* coder;
  explicit ReferenceRows(CoderState* c) : coder(c) {}
  [[nodiscard]] int32_t decode(RunLengthRow* row) {
    const int32_t status = decodeRow(coder);
    if (status != VORN_OK) return status;
    return buildRunLengthRow(coder->currentList, row, coder->width);
  }
};

struct FastRows {
  FastLineDecoder decoder;
  explicit FastRows(CoderState* c) : decoder(c) {}
  [[nodiscard]] int32_t decode(RunLengthRow* row) {
    return decoder.decodeRow(row);
  }
};

// Decodes every row of the bitmap and hands it to the host.
template <class Rows>
[[nodiscard]] int32_t deliverRows(const HostServices& host,
                                  LoadRequest* request, CoderState* coder,
                                  const uint8_t* palette) {
  BitmapDescriptor* bitmap = request->bitmap;
  int32_t width = coder->width;
  auto* row =
      static_cast<RunLengthRow*>(hostAlloc(host, 2 * uint32_t(width) + 8));
  if (row == nullptr) return VORN_ERR_MEMORY;

  ImageFileInfo* info = request->info;
  bitmap->xResolution = info->xResolution;
  bitmap->yResolution = info->yResolution;
  bitmap->orientation = int32_t(info->orientation);
  hostSetPalette(host, bitmap, palette, bitmap->paletteParameter);

  Rows rows(coder);
  int32_t status = VORN_OK;
  for (uint32_t i = 0; i < bitmap->height; ++i) {
    status = rows.decode(row);
    if (status != VORN_OK) break;
    int32_t* done = coder->currentList;
    coder->currentList = coder->referenceList;
    coder->referenceList = done;

    uint32_t flags = VORN_ROW_ALWAYS;
    if (i == 0) flags |= VORN_ROW_FIRST;
    if (i == bitmap->height - 1) flags |= VORN_ROW_LAST;
    status =
        request->rowCallback(info, bitmap, row, flags, i, 1, request->userData);
    if (status != VORN_OK) break;
  }
  hostFree(host, row);
  return status;
}

// The status of a request that cannot be carried out, or VORN_OK. A record or a
// field the load needs that is missing or out of range, and a width no row
// can be decoded at (not positive, or beyond the widest row, whose lists
// fit in the host's 32-bit allocation size), are refused before anything
// is opened or allocated.
[[nodiscard]] int32_t checkRequest(const LoadRequest* request) {
  if (request == nullptr) return VORN_ERR_BAD_REQUEST;
  if (request->fileName == nullptr) return VORN_ERR_NO_FILE_NAME;
  if (request->bitmap == nullptr || request->rowCallback == nullptr ||
      request->info == nullptr || request->readBufferSize == 0) {
    return VORN_ERR_BAD_REQUEST;
  }
  const int32_t width = request->bitmap->width;
  if (width < 1 || width > kMaxRowWidth) return VORN_ERR_IMAGE_SIZE;
  return VORN_OK;
}

template <class Rows>
[[nodiscard]] int32_t load(const HostServices& host, LoadRequest* request) {
  int32_t status = checkRequest(request);
  if (status != VORN_OK) return status;
  const int32_t width = request->bitmap->width;

  int32_t handle =
      hostOpen(host, request->fileName, kOpenBinary, kPermissionRead);
  if (handle < 0) return VORN_ERR_OPEN;

  uint8_t palette[8];
  status = readHeader(host, handle, palette);
  if (status != VORN_OK) {
    hostClose(host, handle);
    return status;
  }

  CoderState* coder = nullptr;
  status = createCoder(host, &coder, handle, width, request->readBufferSize);
  if (status != VORN_OK) {
    hostClose(host, handle);
    return status;
  }

  uint32_t entries = transitionListEntries(width);
  coder->listCapacity = entries;
  status = VORN_ERR_MEMORY;
  coder->referenceList = static_cast<int32_t*>(hostAlloc(host, entries * 4));
  if (coder->referenceList != nullptr) {
    coder->currentList = static_cast<int32_t*>(hostAlloc(host, entries * 4));
  }
  if (coder->currentList != nullptr) {
    // The first row is decoded against an all-0 row.
    int32_t* ref = coder->referenceList;
    ref[0] = kListStartMarker;
    ref[1] = ref[2] = ref[3] = kListEndSentinel;
    status = startDecoding(coder);
    if (status == VORN_OK) {
      status = deliverRows<Rows>(host, request, coder, palette);
    }
  }

  releaseCoder(host, coder);
  hostClose(host, handle);
  return status;
}

}  // namespace

int32_t loadImage(const HostServices& host, LoadRequest* request) {
  return load<FastRows>(host, request);
}

int32_t loadImageReference(const HostServices& host, LoadRequest* request) {
  return load<ReferenceRows>(host, request);
}

}  // namespace vorn
