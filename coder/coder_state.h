// coder_state.h - the record of one load or save.
#pragma once

#include <cstdint>

#include "coder/frequency_model.h"
#include "filter/host_services.h"

namespace vorn {

inline constexpr int kModeModelCount = 81;  // models 0..80: mode contexts
inline constexpr int kRunModel0 = 81;       // run lengths of value-0 pixels
inline constexpr int kRunModel1 = 82;       // run lengths of value-1 pixels
inline constexpr int kModelCount = 83;
inline constexpr int32_t kModeSymbols = 9;
inline constexpr int32_t kRunSymbols = 104;
inline constexpr uint32_t kSaveBufferCapacity = 32768;

struct CoderState {
  const HostServices* host;  // the services every operation on this record uses
  int32_t fileHandle;
  uint32_t bufferCapacity;
  uint8_t* referenceRowBlock;  // save: bytesPerRow + 1 bytes, first byte 0
  uint8_t* referenceRow;       // save: referenceRowBlock + 1
  int32_t* referenceList;      // load: transition list of the previous row
  int32_t* currentList;        // load: transition list being built
  uint32_t listCapacity;       // load: entries in each transition list
  uint8_t* buffer;
  uint32_t bufferPos;   // save: bytes held; load: next byte to take
  uint32_t bufferFill;  // load: bytes the last read delivered
  int32_t width;
  int32_t bytesPerRow;
  FrequencyModel models[kModelCount];
  int32_t prevMode1;
  int32_t prevMode2;
  uint32_t low;
  uint32_t high;
  uint32_t value;
  int32_t pendingBits;
  uint8_t bitByte;
  uint8_t bitMask;
};

// VORN_OK with *place set, or VORN_ERR_MEMORY with *place null and nothing
// left allocated.
[[nodiscard]] int32_t createCoder(const HostServices& host, CoderState** place,
                                  int32_t handle, int32_t width,
                                  uint32_t capacity);
// Releases the models, the buffer and the record; not the drivers' rows.
void destroyCoder(CoderState* coder);

}  // namespace vorn
