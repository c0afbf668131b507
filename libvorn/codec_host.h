// codec_host.h - the host services the codec runs on inside a context.
//
// The codec asks a host for every block and every byte (filter/
// host_services.h). Inside a context the host is this record: its reads
// come from the context's ByteSource, its writes go to its ByteSink, and
// its blocks are carved one after another out of a single arena, sized
// up front from the row width for everything the codec will ask, so a
// whole decode or encode costs one allocation where the filter's hosts
// see hundreds. Releasing a carved block does nothing; the arena goes at
// once when the context is done. Should the codec ever ask for more than
// was foreseen, the excess comes from the allocator block by block, and
// goes with the arena.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filter/host_services.h"
#include "libvorn/allocator.h"
#include "libvorn/byte_sink.h"
#include "libvorn/byte_source.h"

namespace vorn {
struct CoderState;
}

namespace vorn::api {

struct ExtraBlock;

struct CodecHost {
  HostServices services{};
  const Allocator* allocator = nullptr;
  ByteSource* source = nullptr;
  ByteSink* sink = nullptr;
  unsigned char* arena = nullptr;
  size_t arenaSize = 0;
  size_t arenaUsed = 0;
  ExtraBlock* extra = nullptr;
};

// Binds the services to `host`, its allocator and its source or sink.
void bindCodecHost(CodecHost& host, const Allocator* allocator,
                   ByteSource* source, ByteSink* sink);

// Bytes of arena for a coder of `width` pixels with a `capacity`-byte
// buffer, plus `more` bytes the context carves for its own rows; with
// `lists`, the decoder's two transition lists and run-length row too.
size_t coderArenaBytes(int32_t width, uint32_t capacity, bool lists,
                       size_t more);

// Allocates the arena: false when the allocator refuses it.
[[nodiscard]] bool openArena(CodecHost& host, size_t bytes);

// A block carved by the context itself (rows of its own), or null.
[[nodiscard]] void* carve(CodecHost& host, size_t bytes);

// createCoder inside a context: the same record, with the same models,
// but carved from the arena with the models' arrays in one block, filled
// from a copy made at compile time instead of model by model and block by
// block. VORN_OK, or VORN_ERR_MEMORY with *place null.
[[nodiscard]] int32_t createContextCoder(CodecHost& host, CoderState** place,
                                         int32_t width, uint32_t capacity);

// Releases the arena and every block that went beyond it.
void closeArena(CodecHost& host);

}  // namespace vorn::api
