// test_host.h - in-memory host services with fault injection and accounting.
//
// Files live in a map from name to bytes. Every service call is recorded in
// order; allocations and handles are balanced against frees and closes so a
// test can assert that a path released everything exactly once. Faults are
// armed by call index (0 = the first call of that service).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "filter/host_services.h"

namespace vorn {

enum class ReadFault { None, Fewer, Zero, Failure };

struct HostCall {
  std::string service;  // "open", "close", "read", "write", "seek",
                        // "alloc", "free", "setPalette"
  int64_t a = 0, b = 0, c = 0;  // the arguments that matter, per service:
  // open: flags, permission, -; close: handle; read/write: handle, count,
  // result; seek: handle, offset, origin; alloc: size, index, ok(1/0);
  // free: index of the block's allocation; setPalette: parameter.
};

struct TestHost {
  TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;
  ~TestHost();

  HostServices services;  // context points at this record

  // --- files -------------------------------------------------------------
  std::map<std::string, std::vector<uint8_t>> files;
  struct OpenFile {
    std::string name;
    uint64_t position = 0;
    bool open = false;
  };
  std::vector<OpenFile> handles;  // index = handle - firstHandle
  int32_t firstHandle = 3;        // set to 0 to hand out handle 0
  int32_t openResult = 0;         // non-zero: hostOpen returns this instead

  // --- faults ------------------------------------------------------------
  int64_t failAllocAt = -1;      // the allocation with this index returns null
  int64_t shortWriteAt = -1;     // the write with this index writes one byte less
  int64_t readFaultAt = -1;      // the read with this index misbehaves:
  ReadFault readFault = ReadFault::None;
  uint32_t readFewerBy = 1;      //   Fewer: delivers this many bytes less (min 1 kept)
  uint32_t readChunk = 0;        // non-zero: every read delivers at most this
  // Bytes of each allocated block, from its start, that take the pattern;
  // the rest of a larger block is left untouched, as malloc gives it (for
  // blocks of gigabytes of which only the start is used).
  uint32_t patternBytes = 0xFFFFFFFFu;

  // --- accounting --------------------------------------------------------
  std::vector<HostCall> calls;
  struct Block {
    uint32_t size = 0;
    int64_t index = 0;
  };
  std::map<void*, Block> liveBlocks;
  int64_t allocCount = 0;  // successful allocations
  int64_t allocCalls = 0;  // all allocation calls
  int64_t freeCount = 0;
  int64_t opens = 0;   // successful opens
  int64_t closes = 0;  // closes of an open handle
  int64_t readCalls = 0;
  int64_t writeCalls = 0;
  std::vector<std::string> errors;  // misuse: double free, bad handle, ...
  BitmapDescriptor* paletteBitmap = nullptr;
  uint8_t palette[8] = {};
  int64_t paletteCalls = 0;

  // Everything released, every handle closed, no misuse seen.
  bool balanced() const;
  // The services called, in order, e.g. "open,read,alloc,...".
  std::string trace() const;
  // Number of calls of one service.
  int64_t count(const std::string& service) const;
  // Bytes of a file, or an empty vector.
  const std::vector<uint8_t>& file(const std::string& name) const;
};

}  // namespace vorn
