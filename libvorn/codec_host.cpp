// codec_host.cpp - the host services the codec runs on inside a context.
#include "libvorn/codec_host.h"

#include <array>
#include <cstring>

#include "bilevel/line_decoder.h"
#include "coder/code_space.h"
#include "coder/coder_state.h"

namespace vorn::api {

// The head of a block beyond the arena, chained for release; the block's
// bytes follow it at the carving alignment.
struct ExtraBlock {
  ExtraBlock* next;
};

namespace {

constexpr size_t kCarveAlignment = 16;

constexpr size_t rounded(size_t bytes) {
  return (bytes + kCarveAlignment - 1) & ~(kCarveAlignment - 1);
}

// A model's four arrays as createModel carves them, each rounded up to the
// carving alignment: symbolToIndex[n], then indexToSymbol, frequency and
// cumulative[n + 1]; in 32-bit entries.
constexpr size_t modelEntries(size_t n) {
  return (rounded(4 * n) + 3 * rounded(4 * n + 4)) / 4;
}
constexpr size_t kModeEntries = modelEntries(kModeSymbols);
constexpr size_t kRunEntries = modelEntries(kRunSymbols);
constexpr size_t kModelBlockEntries =
    kModeModelCount * kModeEntries + 2 * kRunEntries;

// One model's arrays as createModel fills them: symbol s at position
// s + 1, every count 1 (entry 0 of indexToSymbol, unused, 0 here).
template <size_t kN>
constexpr std::array<uint32_t, modelEntries(kN)> freshModel() {
  std::array<uint32_t, modelEntries(kN)> m{};
  const size_t toSymbol = rounded(4 * kN) / 4;
  const size_t frequency = toSymbol + rounded(4 * kN + 4) / 4;
  const size_t cumulative = frequency + rounded(4 * kN + 4) / 4;
  for (size_t i = 1; i <= kN; ++i) {
    m[i - 1] = uint32_t(i);
    m[toSymbol + i] = uint32_t(i - 1);
    m[frequency + i] = 1;
    m[cumulative + i - 1] = uint32_t(kN - i + 1);
  }
  return m;
}

// The arrays of every model of a new coder: the 81 mode models, then the
// value-0 and the value-1 run model.
constexpr std::array<uint32_t, kModelBlockEntries> freshModels() {
  std::array<uint32_t, kModelBlockEntries> block{};
  const auto mode = freshModel<kModeSymbols>();
  const auto run = freshModel<kRunSymbols>();
  size_t at = 0;
  for (int m = 0; m < kModeModelCount; ++m) {
    for (uint32_t e : mode) block[at++] = e;
  }
  for (int m = 0; m < 2; ++m) {
    for (uint32_t e : run) block[at++] = e;
  }
  return block;
}

constexpr std::array<uint32_t, kModelBlockEntries> kFreshModels = freshModels();

// Points `model` at its arrays in `entries` (modelEntries(n) of them).
void placeModel(FrequencyModel& model, uint32_t* entries, int32_t n) {
  const size_t count = size_t(n);
  model.symbolCount = n;
  model.symbolToIndex = reinterpret_cast<int32_t*>(entries);
  model.indexToSymbol =
      reinterpret_cast<int32_t*>(entries + rounded(4 * count) / 4);
  model.frequency = reinterpret_cast<uint32_t*>(model.indexToSymbol) +
                    rounded(4 * count + 4) / 4;
  model.cumulative = model.frequency + rounded(4 * count + 4) / 4;
}

CodecHost& hostOf(void* context) { return *static_cast<CodecHost*>(context); }

int32_t openFile(void*, const char*, int32_t, int32_t) {
  return kHostFailed;  // the codec never opens inside a context
}
int32_t closeFile(void*, int32_t) { return 0; }
int32_t seekFile(void*, int32_t, int32_t, int32_t) { return kHostFailed; }

int32_t readFile(void* context, int32_t, void* to, uint32_t count) {
  ByteSource* source = hostOf(context).source;
  if (source == nullptr) return kHostFailed;
  // The codec takes a short read as the data's end, so fill what it asks.
  const size_t got = readFully(*source, to, count);
  if (got == 0 && source->failed) return kHostFailed;
  return static_cast<int32_t>(got);
}

int32_t writeFile(void* context, int32_t, const void* from, uint32_t count) {
  ByteSink* sink = hostOf(context).sink;
  if (sink == nullptr || !writeBytes(*sink, from, count)) return kHostFailed;
  return static_cast<int32_t>(count);
}

void* allocBlock(void* context, uint32_t size) {
  return carve(hostOf(context), size);
}
void freeBlock(void*, void*) {}
int32_t setPalette(void*, BitmapDescriptor*, const uint8_t*, uint32_t) {
  return 0;
}

}  // namespace

void bindCodecHost(CodecHost& host, const Allocator* allocator,
                   ByteSource* source, ByteSink* sink) {
  host.services =
      HostServices{&host,    openFile,   closeFile, readFile,  writeFile,
                   seekFile, allocBlock, freeBlock, setPalette};
  host.allocator = allocator;
  host.source = source;
  host.sink = sink;
}

size_t coderArenaBytes(int32_t width, uint32_t capacity, bool lists,
                       size_t more) {
  // What createContextCoder carves, as createCoder would ask it: the
  // record, the buffer, and four arrays for each model.
  size_t bytes = rounded(sizeof(CoderState)) + rounded(capacity);
  auto model = [](size_t n) { return 4 * modelEntries(n); };
  bytes += kModeModelCount * model(kModeSymbols) + 2 * model(kRunSymbols);
  if (lists) {
    const size_t entries = neededListEntries(width);
    bytes += 2 * rounded(4 * entries) + rounded(2 * size_t(width) + 8);
  }
  return bytes + rounded(more);
}

bool openArena(CodecHost& host, size_t bytes) {
  host.arena = static_cast<unsigned char*>(allocate(*host.allocator, bytes));
  if (host.arena == nullptr) return false;
  host.arenaSize = bytes;
  host.arenaUsed = 0;
  return true;
}

void* carve(CodecHost& host, size_t bytes) {
  const size_t need = rounded(bytes == 0 ? 1 : bytes);
  if (host.arena != nullptr && need <= host.arenaSize - host.arenaUsed) {
    void* block = host.arena + host.arenaUsed;
    host.arenaUsed += need;
    return block;
  }
  constexpr size_t kHead = rounded(sizeof(ExtraBlock));
  if (bytes > SIZE_MAX - kHead) return nullptr;
  auto* extra =
      static_cast<ExtraBlock*>(allocate(*host.allocator, kHead + bytes));
  if (extra == nullptr) return nullptr;
  extra->next = host.extra;
  host.extra = extra;
  return reinterpret_cast<unsigned char*>(extra) + kHead;
}

int32_t createContextCoder(CodecHost& host, CoderState** place, int32_t width,
                           uint32_t capacity) {
  *place = nullptr;
  auto* coder = static_cast<CoderState*>(carve(host, sizeof(CoderState)));
  auto* buffer = static_cast<uint8_t*>(carve(host, capacity));
  auto* models = static_cast<uint32_t*>(carve(host, sizeof kFreshModels));
  if (coder == nullptr || buffer == nullptr || models == nullptr) {
    return VORN_ERR_MEMORY;
  }
  std::memset(static_cast<void*>(coder), 0, sizeof(CoderState));
  coder->host = &host.services;
  coder->width = width;
  coder->bytesPerRow = (width + 7) / 8;
  coder->bufferCapacity = capacity;
  coder->buffer = buffer;
  std::memcpy(models, kFreshModels.data(), sizeof kFreshModels);
  for (int m = 0; m < kModeModelCount; ++m) {
    placeModel(coder->models[m], models + size_t(m) * kModeEntries,
               kModeSymbols);
  }
  uint32_t* runs = models + kModeModelCount * kModeEntries;
  placeModel(coder->models[kRunModel0], runs, kRunSymbols);
  placeModel(coder->models[kRunModel1], runs + kRunEntries, kRunSymbols);
  coder->high = kCodeSpace;
  coder->prevMode1 = 4;
  coder->prevMode2 = 4;
  *place = coder;
  return VORN_OK;
}

void closeArena(CodecHost& host) {
  while (host.extra != nullptr) {
    ExtraBlock* next = host.extra->next;
    release(*host.allocator, host.extra);
    host.extra = next;
  }
  release(*host.allocator, host.arena);
  host.arena = nullptr;
  host.arenaSize = host.arenaUsed = 0;
}

}  // namespace vorn::api
