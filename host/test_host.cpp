// test_host.cpp - in-memory host services for the tests.
#include "host/test_host.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vorn {
namespace {

// Keeps files, handles and memory blocks inside a TestHost, so a test can run the filter without a
// disk and see afterwards what it did. Each service gets the TestHost back from the context
// pointer and logs a HostCall; opens, closes, allocations and frees also move the counters that
// balanced() compares. Open appends a slot to handles; read, write, seek and close find it through
// lookup, which notes misuse in errors. File bytes stay in files after a close, so a later open
// sees what was written.
TestHost& self(void* context) { return *static_cast<TestHost*>(context); }

// Slots stay in place after a close, so a second close of the same handle is still recognised as
// misuse. With firstHandle 3, handle 5 is slot 2. The pointer is good only until the next open,
// which may move the vector.
TestHost::OpenFile* lookup(TestHost& h, int32_t handle) {
  int64_t i = int64_t(handle) - h.firstHandle;
  if (i < 0 || i >= int64_t(h.handles.size()) || !h.handles[size_t(i)].open) {
    h.errors.push_back("bad handle " + std::to_string(handle));
    return nullptr;
  }
  return &h.handles[size_t(i)];
}

int32_t testOpen(void* context, const char* name, int32_t flags,
                 int32_t permission) {
  TestHost& h = self(context);
  h.calls.push_back({"open", flags, permission, 0});
  // The override comes before the name check and makes no slot, so opens does not change and there
  // is nothing to close.
  if (h.openResult != 0) return h.openResult;
  if (name == nullptr) {
    h.errors.push_back("open with a null name");
    return kHostFailed;
  }
  auto it = h.files.find(name);
  if (it == h.files.end()) {
    if (!(flags & kOpenCreate)) return kHostFailed;
    it = h.files.emplace(name, std::vector<uint8_t>{}).first;
  } else if (flags & kOpenTruncate) {
    it->second.clear();
  }
  TestHost::OpenFile f;
  f.name = name;
  f.open = true;
  h.handles.push_back(f);
  ++h.opens;
  return h.firstHandle + int32_t(h.handles.size() - 1);
}

int32_t testClose(void* context, int32_t handle) {
  TestHost& h = self(context);
  h.calls.push_back({"close", handle, 0, 0});
  TestHost::OpenFile* f = lookup(h, handle);
  if (f == nullptr) return kHostFailed;
  f->open = false;
  ++h.closes;
  return 0;
}

int32_t testRead(void* context, int32_t handle, void* destination,
                 uint32_t count) {
  TestHost& h = self(context);
  // The index is taken before the handle is checked, so a read on a bad handle also uses up a
  // number that readFaultAt counts.
  int64_t index = h.readCalls++;
  TestHost::OpenFile* f = lookup(h, handle);
  int32_t result = kHostFailed;
  if (f != nullptr) {
    const std::vector<uint8_t>& data = h.files[f->name];
    uint64_t available =
        f->position < data.size() ? data.size() - f->position : 0;
    uint64_t n = std::min<uint64_t>(count, available);
    if (h.readChunk != 0) n = std::min<uint64_t>(n, h.readChunk);
    if (index == h.readFaultAt) {
      switch (h.readFault) {
        case ReadFault::Fewer:
          // With readFewerBy 30, a read of 100 bytes delivers 70, and one of 20 delivers 1.
          n = n > h.readFewerBy ? n - h.readFewerBy : (n > 0 ? 1 : 0);
          // A fault must fall short of the request: a full one-byte read, kept at 1 above, becomes
          // 0 here.
          if (n == count && n > 0) --n;
          break;
        case ReadFault::Zero: n = 0; break;
        case ReadFault::Failure: n = 0; break;
        case ReadFault::None: break;
      }
    }
    if (index == h.readFaultAt && h.readFault == ReadFault::Failure) {
      result = kHostFailed;
    } else {
      if (n > 0) std::memcpy(destination, data.data() + f->position, n);
      // Only the delivered bytes are passed over, so the next read continues with those held back.
      f->position += n;
      result = int32_t(n);
    }
  }
  h.calls.push_back({"read", handle, count, result});
  return result;
}

int32_t testWrite(void* context, int32_t handle, const void* source,
                  uint32_t count) {
  TestHost& h = self(context);
  int64_t index = h.writeCalls++;
  TestHost::OpenFile* f = lookup(h, handle);
  int32_t result = kHostFailed;
  if (f != nullptr) {
    uint32_t n = count;
    if (index == h.shortWriteAt && n > 0) --n;
    std::vector<uint8_t>& data = h.files[f->name];
    // A write past the end fills the gap with zeros: 4 bytes at position 14 of a 10-byte file make
    // it 18 long, with bytes 10 to 13 zero.
    if (data.size() < f->position + n) data.resize(f->position + n);
    if (n > 0) std::memcpy(data.data() + f->position, source, n);
    f->position += n;
    result = int32_t(n);
  }
  h.calls.push_back({"write", handle, count, result});
  return result;
}

int32_t testSeek(void* context, int32_t handle, int32_t offset,
                 int32_t origin) {
  TestHost& h = self(context);
  h.calls.push_back({"seek", handle, offset, origin});
  TestHost::OpenFile* f = lookup(h, handle);
  if (f == nullptr) return kHostFailed;
  int64_t base = origin == kSeekSet ? 0 : int64_t(f->position);
  int64_t target = base + offset;
  // Only a target before the start is refused, and the position then stays as it was. Past the end
  // is allowed; a read there delivers 0 bytes.
  if (target < 0) return kHostFailed;
  f->position = uint64_t(target);
  return int32_t(target);
}

void* testAlloc(void* context, uint32_t size) {
  TestHost& h = self(context);
  int64_t index = h.allocCalls++;
  void* block = nullptr;
  if (index != h.failAllocAt) {
    // Fill with a pattern: the filter must not rely on zeroed memory.
    block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr) {
      std::memset(block, 0xA5, std::min(size, h.patternBytes));
      // The index counts refused allocations too, so it matches the numbering of failAllocAt.
      h.liveBlocks[block] = {size, index};
      ++h.allocCount;
    }
  }
  h.calls.push_back({"alloc", size, index, block != nullptr ? 1 : 0});
  return block;
}

void testFree(void* context, void* block) {
  TestHost& h = self(context);
  auto it = h.liveBlocks.find(block);
  // Null is never a key of liveBlocks, so this one test catches null, foreign and already freed
  // pointers, and none of them reaches std::free.
  if (it == h.liveBlocks.end()) {
    h.errors.push_back(block == nullptr ? "free of null"
                                        : "free of an unknown block");
    h.calls.push_back({"free", -1, 0, 0});
    return;
  }
  h.calls.push_back({"free", it->second.index, it->second.size, 0});
  h.liveBlocks.erase(it);
  ++h.freeCount;
  std::free(block);
}

int32_t testSetPalette(void* context, BitmapDescriptor* bitmap,
                       const uint8_t* entries, uint32_t parameter) {
  TestHost& h = self(context);
  h.calls.push_back({"setPalette", parameter, 0, 0});
  h.paletteBitmap = bitmap;
  std::memcpy(h.palette, entries, 8);
  ++h.paletteCalls;
  return VORN_OK;  // not looked at by the filter
}

}  // namespace

TestHost::TestHost()
    : services{this,     testOpen,  testClose, testRead,      testWrite,
               testSeek, testAlloc, testFree,  testSetPalette} {}

TestHost::~TestHost() {
  // Blocks the filter did not release are freed here without touching the counters.
  for (auto& [block, info] : liveBlocks) std::free(block);
}

bool TestHost::balanced() const {
  // A free of an unknown block or a use of a bad handle changes no counter; it shows only in
  // errors.
  return liveBlocks.empty() && allocCount == freeCount && opens == closes &&
         errors.empty();
}

std::string TestHost::trace() const {
  std::string out;
  for (const HostCall& c : calls) {
    if (!out.empty()) out += ',';
    out += c.service;
  }
  return out;
}

int64_t TestHost::count(const std::string& service) const {
  return std::count_if(calls.begin(), calls.end(), [&](const HostCall& c) {
    return c.service == service;
  });
}

const std::vector<uint8_t>& TestHost::file(const std::string& name) const {
  // The result is a reference, so the empty vector for an unknown name has to outlive the call.
  static const std::vector<uint8_t> empty;
  auto it = files.find(name);
  return it == files.end() ? empty : it->second;
}

}  // namespace vorn
