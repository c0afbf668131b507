// byte_sink.h - where an encoder's bytes go.
//
// One record for the four kinds of sink (a growing memory buffer, a write
// callback, a FILE*, a file created by name). Writes are whole or fail;
// after a failure nothing more is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "libvorn/allocator.h"
#include "libvorn/vorn.h"

namespace vorn::api {

enum class SinkKind : uint8_t { kNone, kMemory, kCallback, kFile };

struct ByteSink {
  SinkKind kind = SinkKind::kNone;
  const Allocator* allocator = nullptr;
  uint8_t* buffer = nullptr;  // memory: the bytes so far
  size_t capacity = 0;
  vorn_write_fn write = nullptr;  // callback
  void* user = nullptr;
  FILE* file = nullptr;    // FILE* (a named file too)
  char* path = nullptr;    // a file opened by name: closed by closeSink
  bool removable = false;  // ... and a regular file, removed unless kept
  bool failed = false;
  bool memoryFailed = false;  // the buffer could not grow
  uint64_t written = 0;
};

// Writes `size` bytes: false (with `failed`) when the sink took fewer.
bool writeBytes(ByteSink& s, const void* from, size_t size);

// Creates or truncates the file at `path` and makes it the sink: false
// (errno set) when it cannot be created, or when its name cannot be kept
// (`memoryFailed`).
bool openSinkPath(ByteSink& s, const char* path);

// Closes a named file: kept when `keep` (false when its close fails),
// else removed if it is a regular file (a device or a FIFO stays). A FILE*
// handed over is left open.
bool closeSink(ByteSink& s, bool keep);

}  // namespace vorn::api
