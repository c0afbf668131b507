// coder_state.cpp - creation and release of the coder record.
#include "coder/coder_state.h"

#include <cstring>

#include "coder/code_space.h"

namespace vorn {
namespace {

// Releases what a failed createCoder holds: the buffer, then the arrays of
// every model that was made, in index order, then the record.
[[nodiscard]] int32_t abandonCoder(CoderState* coder, int32_t status) {
  const HostServices& host = *coder->host;
  if (coder->buffer != nullptr) hostFree(host, coder->buffer);
  for (int m = 0; m < kModelCount; ++m) {
    if (coder->models[m].symbolCount != 0) {
      (void)destroyModel(host, &coder->models[m]);  // releasing cannot fail
    }
  }
  hostFree(host, coder);
  return status;
}

}  // namespace

int32_t createCoder(const HostServices& host, CoderState** place,
                    int32_t handle, int32_t width, uint32_t capacity) {
  *place = nullptr;
  CoderState* coder =
      static_cast<CoderState*>(hostAlloc(host, sizeof(CoderState)));
  if (coder == nullptr) return VORN_ERR_MEMORY;
  std::memset(static_cast<void*>(coder), 0, sizeof(CoderState));

  coder->host = &host;
  coder->width = width;
  coder->fileHandle = handle;
  coder->bytesPerRow = (width + 7) / 8;
  coder->bufferCapacity = capacity;

  coder->buffer = static_cast<uint8_t*>(hostAlloc(host, capacity));
  if (coder->buffer == nullptr) return abandonCoder(coder, VORN_ERR_MEMORY);

  for (int m = 0; m < kModeModelCount; ++m) {
    const int32_t status = createModel(host, &coder->models[m], kModeSymbols);
    if (status != VORN_OK) return abandonCoder(coder, status);
  }
  // The value-1 run model is made before the value-0 one.
  int32_t status = createModel(host, &coder->models[kRunModel1], kRunSymbols);
  if (status != VORN_OK) return abandonCoder(coder, status);
  status = createModel(host, &coder->models[kRunModel0], kRunSymbols);
  if (status != VORN_OK) return abandonCoder(coder, status);

  coder->high = kCodeSpace;
  coder->prevMode1 = 4;
  coder->prevMode2 = 4;
  *place = coder;
  return VORN_OK;
}

void destroyCoder(CoderState* coder) {
  const HostServices& host = *coder->host;
  for (int m = 0; m < kModelCount; ++m) {
    (void)destroyModel(host, &coder->models[m]);  // releasing cannot fail
  }
  hostFree(host, coder->buffer);
  hostFree(host, coder);
}

}  // namespace vorn
