// win32_test_kernel.cpp - stand-in host kernel DLL for the Windows tests.
//
// Files are real Win32 files, blocks come from the process heap and are
// filled with a pattern (the filter must not rely on zeroed memory). Every
// call is logged and balanced; faults are armed through the control
// functions of host/win32_test_kernel.h.
#define VORN_KERNEL_IMPLEMENTATION
#include "host/win32_test_kernel.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "filter/host_services.h"
#include "host/win32_kernel.h"

namespace {

// Serves the kernel ordinals from real Win32 files and the process heap, while one shared Kernel
// record logs calls, counts them and injects faults. The hostKernel functions are what the filter
// calls; the testKernel functions let a test arm faults and read the results. Handles are numbers
// that lookup turns into Win32 handles, and blocks are tracked by address, so misuse is recorded
// instead of reaching the system. A test calls testKernelReset first, then testKernelSetFaults,
// then runs the filter, and reads the stats and calls last. Nothing here takes a lock, so calls
// must not overlap.
struct Kernel {
  TestKernelFaults faults{};
  std::vector<TestKernelCall> calls;
  std::vector<HANDLE> handles;  // index = handle - faults.firstHandle
  // The size and allocation index are kept so that the log entry of a free can name the allocation
  // it ends.
  struct Block {
    uint32_t size;
    int32_t index;
  };
  std::map<void*, Block> blocks;
  TestKernelStats stats{};
  std::string firstError;
};

// The record is built on first use and lives as long as the DLL, so state carries over from one
// test to the next until testKernelReset.
Kernel& kernel() {
  static Kernel k;
  return k;
}

// Call indexes start at 0, so zeroed fields would arm the first call of a service; -1 matches no
// call.
void noFaults(TestKernelFaults& f) {
  f = TestKernelFaults{};
  f.failAllocAt = -1;
  f.shortWriteAt = -1;
  f.readFaultAt = -1;
  f.readFault = TEST_KERNEL_READ_NORMAL;
  f.readFewerBy = 1;
  f.openResult = 0;
  f.firstHandle = 3;
}

void log(const char* service, int32_t a, int32_t b, int32_t c) {
  TestKernelCall call{};
  // The call is zeroed and the copy stops one byte short of the array, so the name always ends in
  // a zero byte.
  std::strncpy(call.service, service, sizeof call.service - 1);
  call.a = a;
  call.b = b;
  call.c = c;
  kernel().calls.push_back(call);
  ++kernel().stats.calls;
}

void misuse(const std::string& what) {
  Kernel& k = kernel();
  ++k.stats.errors;
  // Only the first message is kept, since later errors often follow from it; stats.errors still
  // counts them all.
  if (k.firstError.empty()) k.firstError = what;
}

// With firstHandle 3, handle 4 is slot 1. A closed slot holds INVALID_HANDLE_VALUE and counts as
// misuse, like a number never given out.
HANDLE lookup(int32_t handle) {
  Kernel& k = kernel();
  int64_t i = int64_t(handle) - k.faults.firstHandle;
  if (i < 0 || i >= int64_t(k.handles.size()) ||
      k.handles[size_t(i)] == INVALID_HANDLE_VALUE) {
    misuse("bad handle " + std::to_string(handle));
    return INVALID_HANDLE_VALUE;
  }
  return k.handles[size_t(i)];
}

// Reads until count bytes or the end of the file; kHostFailed if nothing could
// be read because of an error.
int32_t readFully(HANDLE file, void* destination, uint32_t count) {
  uint32_t done = 0;
  while (done < count) {
    DWORD got = 0;
    if (!ReadFile(file, static_cast<char*>(destination) + done, count - done,
                  &got, nullptr)) {
      // Bytes already read win over the error: if 4096 arrived before a failure, the result is
      // 4096, and only a failure with nothing read gives kHostFailed.
      return done > 0 ? int32_t(done) : vorn::kHostFailed;
    }
    if (got == 0) break;
    done += got;
  }
  return int32_t(done);
}

}  // namespace

extern "C" {

int32_t VORN_CALL hostKernelOpen(const char* fileName, int32_t flags,
                                 int32_t permission) {
  Kernel& k = kernel();
  // A forced result opens no file and adds no slot, so stats.opens stays balanced with
  // stats.closes.
  if (k.faults.openResult != 0) {
    log("open", flags, permission, k.faults.openResult);
    return k.faults.openResult;
  }
  if (fileName == nullptr) {
    misuse("open with a null name");
    log("open", flags, permission, vorn::kHostFailed);
    return vorn::kHostFailed;
  }
  DWORD access = GENERIC_READ;
  if (flags & vorn::kOpenReadWrite) access |= GENERIC_WRITE;
  DWORD disposition = OPEN_EXISTING;
  bool create = (flags & vorn::kOpenCreate) != 0;
  bool truncate = (flags & vorn::kOpenTruncate) != 0;
  // The four create and truncate combinations each need their own disposition: both flags make or
  // empty the file, create alone keeps existing content, truncate alone needs an existing file,
  // and neither just opens one.
  if (create && truncate) {
    disposition = CREATE_ALWAYS;
  } else if (create) {
    disposition = OPEN_ALWAYS;
  } else if (truncate) {
    disposition = TRUNCATE_EXISTING;
  }
  // Writable implies readable on this platform; readable alone makes a new
  // file read-only.
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
  // The attribute matters to a file made by this call; opening an existing one leaves its
  // attributes alone. The new handle can still write if access asked for it.
  if (!(permission & vorn::kPermissionWrite) &&
      (permission & vorn::kPermissionRead)) {
    attributes = FILE_ATTRIBUTE_READONLY;
  }
  HANDLE file =
      CreateFileA(fileName, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  disposition, attributes, nullptr);
  int32_t result = vorn::kHostFailed;
  if (file != INVALID_HANDLE_VALUE) {
    // The handle number is the slot's position plus firstHandle, so slots are only ever appended:
    // the second open after a reset gives 4 when firstHandle is 3.
    k.handles.push_back(file);
    ++k.stats.opens;
    result = k.faults.firstHandle + int32_t(k.handles.size() - 1);
  }
  log("open", flags, permission, result);
  return result;
}

int32_t VORN_CALL hostKernelClose(int32_t handle) {
  HANDLE file = lookup(handle);
  int32_t result = vorn::kHostFailed;
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    Kernel& k = kernel();
    // The slot is marked, not erased, because erasing would shift the numbers of later handles and
    // hide a second close.
    k.handles[size_t(int64_t(handle) - k.faults.firstHandle)] =
        INVALID_HANDLE_VALUE;
    ++k.stats.closes;
    result = 0;
  }
  log("close", handle, result, 0);
  return result;
}

int32_t VORN_CALL hostKernelRead(int32_t handle, void* destination,
                                 uint32_t count) {
  Kernel& k = kernel();
  // A read on a bad handle also takes an index, so readFaultAt counts every call of this service.
  int32_t index = k.stats.readCalls++;
  HANDLE file = lookup(handle);
  int32_t result = vorn::kHostFailed;
  bool faulty = index == k.faults.readFaultAt;
  if (file == INVALID_HANDLE_VALUE) {
    result = vorn::kHostFailed;
  } else if (faulty && k.faults.readFault == TEST_KERNEL_READ_FAILURE) {
    result = vorn::kHostFailed;
  } else if (faulty && k.faults.readFault == TEST_KERNEL_READ_ZERO) {
    result = 0;
  } else {
    result = readFully(file, destination, count);
    if (faulty && k.faults.readFault == TEST_KERNEL_READ_FEWER && result > 0) {
      uint32_t n = uint32_t(result);
      // At least one byte is kept: with readFewerBy 50, a result of 80 becomes 30 and a result of
      // 40 becomes 1.
      uint32_t fewer = n > k.faults.readFewerBy ? n - k.faults.readFewerBy : 1;
      // When the result would still equal the request, one more byte is dropped: a full read of 1
      // byte becomes 0.
      if (fewer == count && fewer > 0) --fewer;
      // Give the bytes not delivered back to the file.
      SetFilePointer(file, -LONG(n - fewer), nullptr, FILE_CURRENT);
      result = int32_t(fewer);
    }
  }
  log("read", handle, int32_t(count), result);
  return result;
}

int32_t VORN_CALL hostKernelSeek(int32_t handle, int32_t offset,
                                 int32_t origin) {
  HANDLE file = lookup(handle);
  int32_t result = vorn::kHostFailed;
  if (file != INVALID_HANDLE_VALUE) {
    // With no high part passed, SetFilePointer takes the offset as a signed 32-bit value, so a
    // negative one moves back from the current position.
    DWORD moved = SetFilePointer(
        file, offset, nullptr,
        origin == vorn::kSeekCurrent ? FILE_CURRENT : FILE_BEGIN);
    result =
        moved == INVALID_SET_FILE_POINTER ? vorn::kHostFailed : int32_t(moved);
  }
  log("seek", handle, offset, origin);
  return result;
}

int32_t VORN_CALL hostKernelWrite(int32_t handle, const void* source,
                                  uint32_t count) {
  Kernel& k = kernel();
  int32_t index = k.stats.writeCalls++;
  HANDLE file = lookup(handle);
  int32_t result = vorn::kHostFailed;
  if (file != INVALID_HANDLE_VALUE) {
    uint32_t n = count;
    if (index == k.faults.shortWriteAt && n > 0) --n;
    DWORD written = 0;
    // WriteFile is skipped for n of 0, so a one-byte write that is armed to fall short returns 0,
    // not a failure.
    if (n == 0 || WriteFile(file, source, n, &written, nullptr)) {
      result = int32_t(written);
    }
  }
  log("write", handle, int32_t(count), result);
  return result;
}

void* VORN_CALL hostKernelAlloc(uint32_t size) {
  Kernel& k = kernel();
  int32_t index = k.stats.allocCalls++;
  void* block = nullptr;
  if (index != k.faults.failAllocAt) {
    // A size of 0 still gets a block with its own address, which blocks needs as a key.
    block = HeapAlloc(GetProcessHeap(), 0, size == 0 ? 1 : size);
    if (block != nullptr) {
      std::memset(block, 0xA5, size);
      k.blocks[block] = {size, index};
      ++k.stats.allocCount;
    }
  }
  log("alloc", int32_t(size), index, block != nullptr ? 1 : 0);
  return block;
}

void VORN_CALL hostKernelFree(void* block) {
  Kernel& k = kernel();
  auto it = k.blocks.find(block);
  if (it == k.blocks.end()) {
    misuse(block == nullptr ? "free of null" : "free of an unknown block");
    log("free", -1, 0, 0);
    return;
  }
  // The log call reads the entry, so it comes before the erase that would invalidate it.
  log("free", it->second.index, int32_t(it->second.size), 0);
  k.blocks.erase(it);
  ++k.stats.freeCount;
  HeapFree(GetProcessHeap(), 0, block);
}

int32_t VORN_CALL hostKernelSetPalette(BitmapDescriptor* bitmap,
                                       const uint8_t* entries,
                                       uint32_t paletteParameter) {
  Kernel& k = kernel();
  ++k.stats.paletteCalls;
  k.stats.paletteBitmap = bitmap;
  k.stats.paletteParameter = paletteParameter;
  // The entries are copied for a test to look at later, while the bitmap is kept only as a pointer
  // to compare.
  std::memcpy(k.stats.palette, entries, sizeof k.stats.palette);
  log("setPalette", int32_t(paletteParameter), 0, 0);
  return VORN_OK;  // not looked at by the filter
}

void testKernelNoFaults(TestKernelFaults* faults) { noFaults(*faults); }

// Closes files and frees blocks left by the last test before dropping the lists that name them.
// Clearing the stats also restarts the call indexes, so faults armed next count from 0 again.
void testKernelReset(void) {
  Kernel& k = kernel();
  for (HANDLE file : k.handles) {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
  for (auto& [block, info] : k.blocks) HeapFree(GetProcessHeap(), 0, block);
  k.handles.clear();
  k.blocks.clear();
  k.calls.clear();
  k.stats = TestKernelStats{};
  k.firstError.clear();
  noFaults(k.faults);
}

// Indexes count from the last reset, not from this call: after two reads, readFaultAt 2 hits the
// next one. A new firstHandle takes effect only while no file has been opened since the reset;
// closed slots count too, because lookup applies one base to all of them.
void testKernelSetFaults(const TestKernelFaults* faults) {
  Kernel& k = kernel();
  // Handles already given keep their numbers.
  int32_t first =
      k.handles.empty() ? faults->firstHandle : k.faults.firstHandle;
  k.faults = *faults;
  k.faults.firstHandle = first;
}

void testKernelGetStats(TestKernelStats* stats) {
  Kernel& k = kernel();
  *stats = k.stats;
  // The live count is worked out from blocks for the caller's copy; the shared stats do not carry
  // it.
  stats->liveBlocks = int32_t(k.blocks.size());
}

// Returns the number of calls logged, which may be more than were copied. A capacity of 0 copies
// nothing, so a caller can ask for the size first.
int32_t testKernelGetCalls(TestKernelCall* calls, int32_t capacity) {
  Kernel& k = kernel();
  int32_t n = std::min<int32_t>(capacity, int32_t(k.calls.size()));
  if (n > 0) std::memcpy(calls, k.calls.data(), sizeof(TestKernelCall) * n);
  return int32_t(k.calls.size());
}

int32_t testKernelFirstError(char* text, int32_t capacity) {
  const std::string& e = kernel().firstError;
  if (capacity > 0) {
    // One byte is held back for the terminator. With capacity 4, "free of null" is stored as
    // "fre", and the returned 12 tells the caller that it was cut.
    size_t n = std::min<size_t>(size_t(capacity) - 1, e.size());
    std::memcpy(text, e.data(), n);
    text[n] = '\0';
  }
  return int32_t(e.size());
}

}  // extern "C"
