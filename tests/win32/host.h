// host.h - the host side of the Windows tests: the filter loaded as the
// toolkit loads it, request records in the host's byte layout, the host's
// callbacks, images and the stand-in kernel's accounting.
//
// The records are plain byte blocks written at the host's offsets, not the
// filter's own structures: what the filter reads is what a host built.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "filter/host_services.h"
#include "filter/vornflt.h"
#include "host/win32_test_kernel.h"

static_assert(sizeof(void*) == 4, "the host is a 32-bit program");

namespace host {

// --- the host's record layouts ------------------------------------------
namespace at {
// InfoRequest
constexpr size_t kInfoHandle = 4, kInfoFileInfo = 8, kInfoRequestSize = 12;
// LoadRequest
constexpr size_t kLoadFileName = 0, kLoadBitmap = 4, kLoadRowCallback = 12,
                 kLoadUserData = 16, kLoadReadBufferSize = 52,
                 kLoadFileInfo = 88, kLoadRequestSize = 92;
// SaveRequest
constexpr size_t kSaveFileName = 0, kSaveBitmap = 4, kSaveBitsPerPixel = 8,
                 kSavePassThrough1 = 16, kSavePassThrough2 = 20,
                 kSavePassThrough3 = 24, kSavePrepare = 1694,
                 kSaveFinish = 1698, kSaveGetRow = 1702,
                 kSaveRequestSize = 1706;
// BitmapDescriptor
constexpr size_t kBitmapWidth = 12, kBitmapHeight = 16,
                 kBitmapPaletteParameter = 40, kBitmapOrientation = 48,
                 kBitmapXResolution = 72, kBitmapYResolution = 76,
                 kBitmapSize = 80;
// ImageFileInfo
constexpr size_t kFileFormatCode = 4, kFileWidth = 24, kFileHeight = 28,
                 kFileBitsPerPixel = 32, kFileImageSize = 40,
                 kFileFormatName = 44, kFileOrientation = 64, kFile68 = 68,
                 kFile72 = 72, kFileXResolution = 80, kFileYResolution = 84,
                 kFileInfoFlags = 88, kFileInfoSize = 92;
}  // namespace at

// A host record: size bytes, and a tail after them, all filled with a
// pattern so that a stray write shows.
class Record {
 public:
  static constexpr uint8_t kPattern = 0xCD;
  static constexpr size_t kTail = 64;

  explicit Record(size_t size) : size_(size), bytes_(size + kTail, kPattern) {}

  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }
  uint32_t address() const { return uint32_t(uintptr_t(bytes_.data())); }
  size_t size() const { return size_; }

  void put32(size_t offset, uint32_t value) {
    std::memcpy(&bytes_[offset], &value, 4);
  }
  template <typename T>
  void putAddress(size_t offset, T* pointer) {
    put32(offset, uint32_t(uintptr_t(pointer)));
  }
  uint32_t get32(size_t offset) const {
    uint32_t v;
    std::memcpy(&v, &bytes_[offset], 4);
    return v;
  }
  std::vector<uint8_t> snapshot() const { return bytes_; }
  // Offsets outside [from, to) ranges where the bytes differ from before.
  std::vector<size_t> changedOutside(
      const std::vector<uint8_t>& before,
      const std::vector<std::pair<size_t, size_t>>& allowed) const;

 private:
  size_t size_;
  std::vector<uint8_t> bytes_;
};

// --- the filter as the host loads it ------------------------------------
using EntryPoint = int32_t(VORN_CALL*)(void* request);
using LibraryEntry = int32_t(__stdcall*)(void* module, uint32_t reason,
                                         void* reserved);

struct Filter {
  HMODULE module = nullptr;
  FARPROC dllMain = nullptr, info = nullptr, load = nullptr, save = nullptr;
  int32_t callInfo(Record& request) const;
  int32_t callLoad(Record& request) const;
  int32_t callSave(Record& request) const;
};

// Loaded once per process with LoadLibrary; entry points found by name.
const Filter& filter();

template <typename F>
F functionAt(FARPROC p) {
  static_assert(sizeof(F) == sizeof(p));
  F f;
  std::memcpy(&f, &p, sizeof f);
  return f;
}

// Calls fn with count 32-bit arguments, pushed right to left as both
// conventions do, and tells how many bytes of them the callee removed from
// the stack: 4 * count for __stdcall, 0 for __cdecl.
extern "C" int32_t vornMeasuredCall(const void* fn, const uint32_t* args,
                                    int32_t count, int32_t* popped);

// Bytes a callee of this build's convention removes for count arguments.
constexpr int32_t calleePops([[maybe_unused]] int32_t count) {
#if defined(VORN_USE_CDECL)
  return 0;
#else
  return 4 * count;
#endif
}

// --- the kernel, as the host reaches it ---------------------------------
// The host's own calls go by ordinal, like the filter's.
struct Kernel {
  HMODULE module = nullptr;
  int32_t(VORN_CALL* open)(const char*, int32_t, int32_t) = nullptr;
  int32_t(VORN_CALL* close)(int32_t) = nullptr;
  int32_t(VORN_CALL* seek)(int32_t, int32_t, int32_t) = nullptr;
};
const Kernel& kernel();

TestKernelStats stats();
std::vector<TestKernelCall> calls();
std::string firstKernelError();
// The services called, in order, e.g. "open,read,alloc,...".
std::string trace();
// Arms faults on top of "none".
struct Faults {
  int32_t failAllocAt = -1;
  int32_t shortWriteAt = -1;
  int32_t readFaultAt = -1;
  int32_t readFault = TEST_KERNEL_READ_NORMAL;
  uint32_t readFewerBy = 1;
  int32_t openResult = 0;
  int32_t firstHandle = 3;
};
void arm(const Faults& faults);
// Every block released, every handle closed, no misuse; reported as
// failures of the calling test.
bool checkBalanced(const char* file, int line);
#define CHECK_BALANCED() host::checkBalanced(__FILE__, __LINE__)

// --- files ----------------------------------------------------------------
// A file name for the running test, in the working folder.
std::string testFile(const std::string& tag);
std::vector<uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
bool fileExists(const std::string& path);
void removeFile(const std::string& path);

// --- images -----------------------------------------------------------------
struct Image {
  std::string name;
  int32_t width = 0;
  uint32_t height = 0;
  int32_t orientation = 1;
  uint32_t xResolution = 300, yResolution = 300;
  uint8_t palette[2][3] = {{0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF}};
  std::vector<uint8_t> bits;  // rows of stride bytes, padding bits 0

  size_t stride() const { return (size_t(width) + 7) / 8; }
  const uint8_t* row(uint32_t y) const { return bits.data() + y * stride(); }
  uint8_t* row(uint32_t y) { return bits.data() + y * stride(); }
  bool pixel(uint32_t y, int32_t x) const {
    return (row(y)[x / 8] >> (7 - x % 8)) & 1;
  }
  void set(uint32_t y, int32_t x) { row(y)[x / 8] |= uint8_t(0x80 >> (x % 8)); }
  bool longHeader() const {
    return uint32_t(width) > 0xFFFF || height > 0xFFFF;
  }
};

Image blankImage(const std::string& name, int32_t width, uint32_t height);
// Rows given as packed bytes, all of the same width.
Image imageOfRows(const std::string& name, int32_t width,
                  const std::vector<std::vector<uint8_t>>& rows);
// Strokes and blobs on white, like a scanned page.
Image pageImage(const std::string& name, int32_t width, uint32_t height,
                uint32_t seed);
// Every pixel independent, half of them set.
Image noiseImage(const std::string& name, int32_t width, uint32_t height,
                 uint32_t seed);

// The run lengths a host expects for one row: alternately value 0 and 1,
// from a value-0 run, ending with a value-0 run, runs over 65535 pixels
// split as 65535, 0, rest.
std::vector<uint16_t> expectedRuns(const Image& image, uint32_t y);
// The flags a host expects with row y of height rows.
constexpr uint32_t expectedFlags(uint32_t y, uint32_t height) {
  return 0x13u | (y == 0 ? 0x04u : 0u) | (y + 1 == height ? 0x08u : 0u);
}

// --- save -------------------------------------------------------------------
constexpr uint32_t kPassThrough2 = 0x22220002, kPassThrough3 = 0x33330003;

struct SaveSession {
  explicit SaveSession(const Image& image);

  // What the host does.
  const Image& image;
  int32_t bitsPerPixel = 1;
  int32_t prepareResult = VORN_OK;
  int64_t failRowAt = -1;  // the get-row callback fails for this row
  int32_t failRowStatus = 0;
  uint32_t passThrough1 = 0x11110001;
  uint32_t newPassThrough1 = 0;  // non-zero: prepare writes it there
  uint32_t context = 0xC0FFEE;
  uint8_t paletteBlock[16];

  Record request{at::kSaveRequestSize};
  Record bitmap{at::kBitmapSize};
  std::vector<uint8_t> rowBuffer;  // stride + slack, padding filled with junk

  // What the host saw.
  int prepareCalls = 0, finishCalls = 0;
  std::vector<uint32_t> rowsAsked;
  uint32_t places[3] = {};  // context, row buffer, palette block
  bool closedAtFinish = false;
  std::vector<std::string> problems;

  // Builds the records and calls fltSave.
  int32_t run(const std::string& path);
};

// --- probe ------------------------------------------------------------------
struct Probe {
  int32_t status = 0;
  Record info{at::kFileInfoSize};
  std::vector<uint8_t> before;  // the record before the call
  int32_t positionAfter = -1;   // of the host's handle
};
// Opens path through the kernel as the host does, calls fltInfo, closes.
Probe probe(const std::string& path, uint32_t presetInfoFlags = 0x3);

// --- load -------------------------------------------------------------------
constexpr uint32_t kUserData = 0x55AA0001, kPaletteParameter = 0x7E57;

struct LoadSession {
  // What the host does: the bitmap sized from the probe's record.
  explicit LoadSession(const Probe& probed);
  Record info{at::kFileInfoSize};
  Record bitmap{at::kBitmapSize};
  Record request{at::kLoadRequestSize};
  uint32_t readBufferSize = 4096;
  int64_t failAtRow = -1;
  int32_t failStatus = 0;

  // What the host saw.
  std::vector<std::vector<uint16_t>> rows;
  std::vector<uint32_t> flags;
  std::vector<std::string> problems;
  std::vector<uint8_t> bitmapBefore;

  int32_t run(const char* path);
};

// The bitmap fields a load may write: orientation and resolutions.
const std::vector<std::pair<size_t, size_t>>& loadWritesToBitmap();

// Checks every loaded row against the image: its runs (a row may end in
// one more empty pair), its flags; and the bitmap's fields and palette.
void checkLoadedImage(const LoadSession& load, const Image& image,
                      size_t rowsExpected);

}  // namespace host
