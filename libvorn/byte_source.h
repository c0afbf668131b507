// byte_source.h - where a decoder's bytes come from.
//
// One record for the four kinds of source (memory, read callback, FILE*,
// file opened by name), read from start to end: the header first, then the
// coded data from where the header says it starts. A long header may place
// that start a few bytes before its own end, or further on; the bytes
// before are replayed from the header already read, the bytes after are
// read and dropped, so no source ever needs to seek.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "libvorn/vorn.h"

namespace vorn::api {

enum class SourceKind : uint8_t { kNone, kMemory, kCallback, kFile };

inline constexpr size_t kHeaderBytesHeld = VORN_PROBE_BYTES;

struct ByteSource {
  SourceKind kind = SourceKind::kNone;
  const uint8_t* data = nullptr;  // memory
  size_t size = 0;
  size_t position = 0;
  vorn_read_fn read = nullptr;  // callback
  void* user = nullptr;
  FILE* file = nullptr;  // FILE* (a named file too)
  bool ownsFile = false;
  bool failed = false;  // a read failed: an I/O error, not the data's end
  // The header bytes read, and the part of them still to be handed out
  // again as coded data.
  uint8_t header[kHeaderBytesHeld] = {};
  size_t replayFrom = 0;
  size_t replayEnd = 0;
};

// Up to `size` bytes into `to`: the count, 0 at the end of the data or
// after a failure (with `failed` set). Never more than asked.
size_t readSome(ByteSource& s, void* to, size_t size);

// Exactly `size` bytes, unless the data ends or a read fails first: the
// count read.
size_t readFully(ByteSource& s, void* to, size_t size);

// Drops `count` bytes: false when the data ends or a read fails first.
bool skipBytes(ByteSource& s, uint64_t count);

// Closes the file the source opened itself.
void closeSource(ByteSource& s);

}  // namespace vorn::api
