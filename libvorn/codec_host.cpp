// codec_host.cpp - the host services the codec runs on inside a context.
#include "libvorn/codec_host.h"

#include "bilevel/line_decoder.h"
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
  // What createCoder asks: the record, the buffer, and four arrays for
  // each model (frequency_model.cpp).
  size_t bytes = rounded(sizeof(CoderState)) + rounded(capacity);
  auto model = [](size_t n) { return rounded(4 * n) + 3 * rounded(4 * n + 4); };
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
