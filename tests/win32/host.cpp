// host.cpp - the host side of the Windows tests.
#include "tests/win32/host.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "tests/win32/harness.h"

// The measured call: saves the stack pointer in a callee-saved register,
// pushes the arguments, calls, and compares the stack pointer after the
// call with the one before the pushes.
asm(R"(
  .text
  .globl _vornMeasuredCall
_vornMeasuredCall:
  pushl %ebp
  movl %esp, %ebp
  pushl %ebx
  pushl %esi
  pushl %edi
  movl %esp, %ebx
  movl 12(%ebp), %esi
  movl 16(%ebp), %ecx
1:
  testl %ecx, %ecx
  jz 2f
  decl %ecx
  pushl (%esi,%ecx,4)
  jmp 1b
2:
  call *8(%ebp)
  movl %esp, %ecx
  subl %ebx, %ecx
  movl 16(%ebp), %edx
  leal (%ecx,%edx,4), %ecx
  movl 20(%ebp), %edx
  movl %ecx, (%edx)
  movl %ebx, %esp
  popl %edi
  popl %esi
  popl %ebx
  popl %ebp
  ret
)");

void hostTestSetUp() { testKernelReset(); }

namespace host {

// Returns the offsets of changed bytes that no allowed range covers, so an empty result means
// nothing else was touched. Ranges are half-open: {8, 12} permits changes to bytes 8 to 11. The
// snapshot must be at least as long as the record, since it is indexed by the record's size.
std::vector<size_t> Record::changedOutside(
    const std::vector<uint8_t>& before,
    const std::vector<std::pair<size_t, size_t>>& allowed) const {
  std::vector<size_t> changed;
  for (size_t i = 0; i < bytes_.size(); ++i) {
    bool free = std::any_of(allowed.begin(), allowed.end(), [&](auto r) {
      return i >= r.first && i < r.second;
    });
    if (!free && bytes_[i] != before[i]) changed.push_back(i);
  }
  return changed;
}

// --- filter -----------------------------------------------------------------

const Filter& filter() {
  // Loaded on the first call and kept for the rest of the process. When the load fails the reason
  // is printed and no entry point is looked up.
  static const Filter loaded = [] {
    Filter f;
    f.module = LoadLibraryA(VORN_FILTER_DLL);
    if (f.module == nullptr) {
      std::printf("LoadLibrary(%s) failed: %lu\n", VORN_FILTER_DLL,
                  GetLastError());
      return f;
    }
    f.dllMain = GetProcAddress(f.module, "DllMain");
    f.info = GetProcAddress(f.module, "fltInfo");
    f.load = GetProcAddress(f.module, "fltLoad");
    f.save = GetProcAddress(f.module, "fltSave");
    return f;
  }();
  return loaded;
}

namespace {

// GetProcAddress gives null for an export that does not exist. That is recorded as a test failure
// here and answered with 0x7FFFFFFF, so the test goes on instead of jumping through a null
// pointer.
int32_t callEntry(FARPROC entry, Record& request) {
  if (entry == nullptr) {
    harness::fail(__FILE__, __LINE__, "entry point not found");
    return 0x7FFFFFFF;
  }
  return functionAt<EntryPoint>(entry)(request.data());
}

}  // namespace

int32_t Filter::callInfo(Record& request) const {
  return callEntry(info, request);
}
int32_t Filter::callLoad(Record& request) const {
  return callEntry(load, request);
}
int32_t Filter::callSave(Record& request) const {
  return callEntry(save, request);
}

// --- kernel -----------------------------------------------------------------

const Kernel& kernel() {
  static const Kernel k = [] {
    Kernel r;
    // GetModuleHandleA finds a module that is already in the process and does not load one. The
    // kernel DLL therefore has to be loaded before the first call of kernel(), because the result
    // is cached, a null module included.
    r.module = GetModuleHandleA(VORN_HOST_KERNEL_DLL);
    if (r.module != nullptr) {
      // The services are looked up by ordinal: MAKEINTRESOURCEA passes the number where a name
      // would go.
      r.open = functionAt<decltype(r.open)>(
          GetProcAddress(r.module, MAKEINTRESOURCEA(189)));
      r.close = functionAt<decltype(r.close)>(
          GetProcAddress(r.module, MAKEINTRESOURCEA(188)));
      r.seek = functionAt<decltype(r.seek)>(
          GetProcAddress(r.module, MAKEINTRESOURCEA(191)));
    }
    return r;
  }();
  return k;
}

TestKernelStats stats() {
  TestKernelStats s;
  testKernelGetStats(&s);
  return s;
}

std::vector<TestKernelCall> calls() {
  // The first call passes no buffer and is used for the number of calls; the second fills a vector
  // of that size.
  int32_t n = testKernelGetCalls(nullptr, 0);
  std::vector<TestKernelCall> out(static_cast<size_t>(n));
  testKernelGetCalls(out.data(), n);
  return out;
}

std::string firstKernelError() {
  char text[256];
  testKernelFirstError(text, sizeof text);
  return text;
}

std::string trace() {
  std::string out;
  for (const TestKernelCall& c : calls()) {
    if (!out.empty()) out += ',';
    out += c.service;
  }
  return out;
}

void arm(const Faults& f) {
  TestKernelFaults k;
  // Starting from the no-fault settings means that a field of the kernel's structure which is not
  // copied below stays at its no-fault value.
  testKernelNoFaults(&k);
  k.failAllocAt = f.failAllocAt;
  k.shortWriteAt = f.shortWriteAt;
  k.readFaultAt = f.readFaultAt;
  k.readFault = f.readFault;
  k.readFewerBy = f.readFewerBy;
  k.openResult = f.openResult;
  k.firstHandle = f.firstHandle;
  testKernelSetFaults(&k);
}

bool checkBalanced(const char* file, int line) {
  TestKernelStats s = stats();
  bool ok = true;
  // Combined with &= rather than &&, so the later comparisons still run and report after an
  // earlier one has failed.
  ok &= harness::checkEq(file, line, "live blocks", "0", s.liveBlocks, 0);
  ok &= harness::checkEq(file, line, "blocks freed", "blocks allocated",
                         s.freeCount, s.allocCount);
  ok &= harness::checkEq(file, line, "handles closed", "handles opened",
                         s.closes, s.opens);
  ok &= harness::checkEq(file, line, "kernel misuse", "\"\"",
                         firstKernelError(), std::string());
  return ok;
}

// --- files ------------------------------------------------------------------

std::string testFile(const std::string& tag) {
  // CTest runs the tests as separate processes, so the test's name in the path keeps them from
  // overwriting each other's files. Within one test the same tag gives the same path again.
  return harness::currentTest() + "-" + tag + ".vorn";
}

// A file that cannot be opened gives an empty vector, just like an empty file; fileExists() tells
// the two apart.
std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            std::streamsize(bytes.size()));
}

bool fileExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void removeFile(const std::string& path) {
  // DeleteFileA refuses a read-only file, so the attribute is cleared first. The results are
  // ignored, which makes removing a file that does not exist harmless.
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileA(path.c_str());
}

// --- images -----------------------------------------------------------------

namespace {

// A 32-bit xorshift generator, so a seed gives the same image on each run. From state 1 the first
// value is 270369. The seed must not be 0: the shifts and XORs map 0 to itself, and the sequence
// would stay at 0.
struct Random {
  uint32_t state;
  uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  // Gives 0 to n - 1; n must not be 0.
  uint32_t below(uint32_t n) { return next() % n; }
};

}  // namespace

Image blankImage(const std::string& name, int32_t width, uint32_t height) {
  Image image;
  image.name = name;
  image.width = width;
  image.height = height;
  image.bits.assign(image.stride() * height, 0);
  return image;
}

// Each row is copied whole, so it must not be longer than the image's stride.
Image imageOfRows(const std::string& name, int32_t width,
                  const std::vector<std::vector<uint8_t>>& rows) {
  Image image = blankImage(name, width, uint32_t(rows.size()));
  for (uint32_t y = 0; y < image.height; ++y) {
    std::copy(rows[y].begin(), rows[y].end(), image.row(y));
    // Clears the padding bits after the last pixel. For width 10, 0xFF00 >> 2 is 0x3FC0, whose low
    // byte 0xC0 keeps the top two bits. A width that is a multiple of 8 must skip this: the low
    // byte would be 0 and wipe eight real pixels.
    if (width % 8)
      image.row(y)[image.stride() - 1] &= uint8_t(0xFF00 >> (width % 8));
  }
  return image;
}

// Draws random filled rectangles that may overlap. Width and height must not be 0, because both
// are used as the modulus for the positions.
Image pageImage(const std::string& name, int32_t width, uint32_t height,
                uint32_t seed) {
  Image image = blankImage(name, width, height);
  Random random{seed};
  // One stroke per 400 pixels and one more, so that a tiny image gets a stroke too: 200 x 100
  // pixels give 51.
  uint32_t strokes = uint32_t(width) * height / 400 + 1;
  for (uint32_t i = 0; i < strokes; ++i) {
    // The four draws are separate statements, which fixes their order. Reordering them would give
    // a different image for the same seed.
    int32_t x0 = int32_t(random.below(uint32_t(width)));
    uint32_t y0 = random.below(height);
    int32_t w = 1 + int32_t(random.below(24));
    uint32_t h = 1 + random.below(6);
    // Strokes are 1 to 24 pixels wide and 1 to 6 high, and are cut off at the right and bottom
    // edges.
    for (uint32_t y = y0; y < std::min(height, y0 + h); ++y) {
      for (int32_t x = x0; x < std::min(width, x0 + w); ++x) image.set(y, x);
    }
  }
  return image;
}

Image noiseImage(const std::string& name, int32_t width, uint32_t height,
                 uint32_t seed) {
  Image image = blankImage(name, width, height);
  Random random{seed};
  for (uint32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // One bit of each draw decides the pixel, so about half of them are set and runs are short.
      if (random.next() & 0x100) image.set(y, x);
    }
  }
  return image;
}

// Lists run lengths that alternate between clear and set pixels, beginning with clear and ending
// with clear. Either end may therefore be a zero: 11100000 gives 0, 3, 5 and 00000111 gives 5, 3,
// 0.
std::vector<uint16_t> expectedRuns(const Image& image, uint32_t y) {
  std::vector<uint16_t> runs;
  auto put = [&](uint32_t n) {
    // A run that does not fit 16 bits is split by an empty run of the other value, which keeps the
    // alternation intact: 70000 becomes 65535, 0, 4465. Exactly 65535 is not split.
    while (n > 65535) {
      runs.push_back(65535);
      runs.push_back(0);
      n -= 65535;
    }
    runs.push_back(uint16_t(n));
  };
  bool value = false;
  uint32_t length = 0;
  for (int32_t x = 0; x < image.width; ++x) {
    if (image.pixel(y, x) != value) {
      put(length);
      value = !value;
      length = 0;
    }
    ++length;
  }
  put(length);
  // A row that ends in set pixels gets an empty clear run to close it.
  if (value) put(0);
  return runs;
}

// --- save -------------------------------------------------------------------

namespace {

// The callbacks are plain functions that receive no session pointer, so run() leaves the session
// here during the filter call. Only one save can be in progress at a time.
SaveSession* currentSave = nullptr;

void problem(std::vector<std::string>& problems, const std::string& what) {
  // Capped at 20 entries, so a mistake repeated on thousands of rows does not swamp the report.
  if (problems.size() < 20) problems.push_back(what);
}

// Compares the arguments with what run() put into the record, then hands out the context, row
// buffer and palette block. A mismatch is only noted, so the save continues and later callbacks
// are checked too.
int32_t VORN_CALL prepareCallback(void* bitmap, uint32_t* contextPlace,
                                  int32_t bitsPerPixel, uint32_t* passThrough1,
                                  uint32_t* rowBufferPlace, int32_t one,
                                  uint32_t passThrough2, uint32_t passThrough3,
                                  uint32_t* paletteBlockPlace) {
  SaveSession& s = *currentSave;
  ++s.prepareCalls;
  if (bitmap != s.bitmap.data()) problem(s.problems, "prepare: bitmap");
  if (bitsPerPixel != s.bitsPerPixel)
    problem(s.problems, "prepare: bits per pixel");
  // The filter must pass the address of the field inside the request record, not that of a copy.
  // Otherwise a value written through it below would not appear in the record that get-row
  // compares with.
  if (passThrough1 !=
      reinterpret_cast<uint32_t*>(s.request.data() + at::kSavePassThrough1)) {
    problem(s.problems, "prepare: address of passThrough1");
  }
  if (one != 1) problem(s.problems, "prepare: the constant 1");
  if (passThrough2 != kPassThrough2 || passThrough3 != kPassThrough3) {
    problem(s.problems, "prepare: passThrough2/3");
  }
  // These pointers are about to be written through, so a null or shared place stops the save
  // instead of being merely noted.
  if (contextPlace == nullptr || rowBufferPlace == nullptr ||
      paletteBlockPlace == nullptr || contextPlace == rowBufferPlace ||
      contextPlace == paletteBlockPlace ||
      rowBufferPlace == paletteBlockPlace) {
    problem(s.problems, "prepare: three distinct places");
    return -1000;
  }
  // Remembered so that finishCallback can check that it is given the same three addresses.
  s.places[0] = uint32_t(uintptr_t(contextPlace));
  s.places[1] = uint32_t(uintptr_t(rowBufferPlace));
  s.places[2] = uint32_t(uintptr_t(paletteBlockPlace));
  *contextPlace = s.context;
  *rowBufferPlace = uint32_t(uintptr_t(s.rowBuffer.data()));
  *paletteBlockPlace = uint32_t(uintptr_t(s.paletteBlock));
  // Plays a host that changes its pass-through value during prepare. get-row then expects the new
  // value, and run() permits a change to those four bytes.
  if (s.newPassThrough1 != 0) *passThrough1 = s.newPassThrough1;
  // The places have been filled by now even when the result is an error status.
  return s.prepareResult;
}

int32_t VORN_CALL getRowCallback(void* bitmap, uint32_t context,
                                 uint8_t* rowBuffer, uint32_t rowIndex,
                                 int32_t one, uint32_t passThrough1,
                                 uint32_t passThrough2, uint32_t passThrough3,
                                 uint8_t* paletteBlock) {
  SaveSession& s = *currentSave;
  if (bitmap != s.bitmap.data()) problem(s.problems, "get-row: bitmap");
  if (context != s.context) problem(s.problems, "get-row: context value");
  if (rowBuffer != s.rowBuffer.data())
    problem(s.problems, "get-row: row buffer");
  // Rows must be requested once each, in order from 0, so the number asked so far is the next
  // index expected.
  if (rowIndex != s.rowsAsked.size()) {
    problem(s.problems, "get-row: row " + std::to_string(rowIndex) +
                            " asked after " +
                            std::to_string(s.rowsAsked.size()));
  }
  if (one != 1) problem(s.problems, "get-row: the constant 1");
  // Compared with the record as it is now rather than with the session's initial value, since
  // prepare may have replaced it.
  if (passThrough1 != s.request.get32(at::kSavePassThrough1)) {
    problem(s.problems, "get-row: passThrough1 is not the record's value");
  }
  if (passThrough2 != kPassThrough2 || passThrough3 != kPassThrough3) {
    problem(s.problems, "get-row: passThrough2/3");
  }
  if (paletteBlock != s.paletteBlock)
    problem(s.problems, "get-row: palette block");
  // Noted before the failure test, so rowsAsked includes the row that fails.
  s.rowsAsked.push_back(rowIndex);
  // Compared as 64-bit values, so a negative failRowAt matches no row index. The row buffer keeps
  // its earlier contents on this path.
  if (int64_t(rowIndex) == s.failRowAt) return s.failRowStatus;
  if (rowIndex >= s.image.height) {
    problem(s.problems, "get-row: row past the height");
    return -1001;
  }
  // The row, then junk in its padding bits and past its last byte: none of
  // it may reach the file.
  size_t stride = s.image.stride();
  // Overwrites the whole buffer, including the eight bytes past the stride, so no data from the
  // previous row is left.
  std::fill(s.rowBuffer.begin(), s.rowBuffer.end(), 0x5A);
  std::copy(s.image.row(rowIndex), s.image.row(rowIndex) + stride,
            s.rowBuffer.begin());
  if (s.image.width % 8) {
    // For width 10 this ORs 0x3F into the last byte, setting the six bits after the last pixel.
    s.rowBuffer[stride - 1] |= uint8_t(0xFF >> (s.image.width % 8));
  }
  return VORN_OK;
}

int32_t VORN_CALL finishCallback(void* bitmap, uint32_t* contextPlace,
                                 uint32_t* passThrough1,
                                 uint32_t* rowBufferPlace,
                                 uint32_t* paletteBlockPlace) {
  SaveSession& s = *currentSave;
  ++s.finishCalls;
  if (bitmap != s.bitmap.data()) problem(s.problems, "finish: bitmap");
  if (passThrough1 !=
      reinterpret_cast<uint32_t*>(s.request.data() + at::kSavePassThrough1)) {
    problem(s.problems, "finish: address of passThrough1");
  }
  // Without an earlier prepare there are no saved addresses to compare with.
  if (s.prepareCalls > 0 &&
      (uint32_t(uintptr_t(contextPlace)) != s.places[0] ||
       uint32_t(uintptr_t(rowBufferPlace)) != s.places[1] ||
       uint32_t(uintptr_t(paletteBlockPlace)) != s.places[2])) {
    problem(s.problems, "finish: not the places that prepare filled");
  }
  TestKernelStats k = stats();
  // Sampled inside the callback because the order cannot be seen once the save has returned: equal
  // counts mean that no file is still open when finish runs.
  s.closedAtFinish = k.opens == k.closes;
  // Not looked at by the filter.
  return -77;
}

}  // namespace

SaveSession::SaveSession(const Image& i) : image(i) {
  // The eight bytes past the stride give getRowCallback room for junk after the row.
  rowBuffer.assign(image.stride() + 8, 0);
  std::fill(std::begin(paletteBlock), std::end(paletteBlock), uint8_t(0xEE));
  // The two colours go to bytes 8 to 10 and 12 to 14. The rest of the block holds non-zero filler,
  // so a read from the wrong offset does not look like a zero byte.
  for (int k = 0; k < 2; ++k) {
    std::copy(image.palette[k], image.palette[k] + 3, paletteBlock + 8 + 4 * k);
  }
  paletteBlock[11] = 0x99;
  paletteBlock[15] = 0x77;
}

// Fills both records, runs one save and checks that the filter left the records alone. The row and
// call counts are not cleared here, so a session serves for one run; on a second one get-row would
// report row 0 as out of order.
int32_t SaveSession::run(const std::string& path) {
  bitmap.put32(at::kBitmapWidth, uint32_t(image.width));
  bitmap.put32(at::kBitmapHeight, image.height);
  bitmap.put32(at::kBitmapOrientation, uint32_t(image.orientation));
  bitmap.put32(at::kBitmapXResolution, image.xResolution);
  bitmap.put32(at::kBitmapYResolution, image.yResolution);
  request.putAddress(at::kSaveFileName, path.c_str());
  request.putAddress(at::kSaveBitmap, bitmap.data());
  request.put32(at::kSaveBitsPerPixel, uint32_t(bitsPerPixel));
  request.put32(at::kSavePassThrough1, passThrough1);
  request.put32(at::kSavePassThrough2, kPassThrough2);
  request.put32(at::kSavePassThrough3, kPassThrough3);
  request.putAddress(at::kSavePrepare, &prepareCallback);
  request.putAddress(at::kSaveFinish, &finishCallback);
  request.putAddress(at::kSaveGetRow, &getRowCallback);
  // Taken after the last field is set, or the writes above would count as changes made by the
  // filter.
  std::vector<uint8_t> requestBefore = request.snapshot();
  std::vector<uint8_t> bitmapBefore = bitmap.snapshot();
  currentSave = this;
  int32_t status = filter().callSave(request);
  currentSave = nullptr;
  // The filter writes into neither record (passThrough1 is the host's own
  // doing when it changes).
  std::vector<std::pair<size_t, size_t>> hostWrites;
  if (newPassThrough1 != 0) {
    hostWrites.push_back({at::kSavePassThrough1, at::kSavePassThrough1 + 4});
  }
  if (!request.changedOutside(requestBefore, hostWrites).empty()) {
    problem(problems, "the save request was written");
  }
  if (!bitmap.changedOutside(bitmapBefore, {}).empty()) {
    problem(problems, "the bitmap was written by a save");
  }
  return status;
}

// --- probe ------------------------------------------------------------------

Probe probe(const std::string& path, uint32_t presetInfoFlags) {
  Probe p;
  p.info.put32(at::kFileInfoFlags, presetInfoFlags);
  // Taken after the flags are preset, so comparing with it shows just what the filter wrote.
  p.before = p.info.snapshot();
  const Kernel& k = kernel();
  // The file is opened through the host kernel's own service, since the filter is handed this
  // handle and not a path.
  int32_t handle =
      k.open(path.c_str(), vorn::kOpenBinary, vorn::kPermissionRead);
  // On this path the filter is not called, so the returned status and position are whatever a new
  // Probe holds.
  if (handle < 0) {
    harness::fail(__FILE__, __LINE__, "the host cannot open " + path);
    return p;
  }
  Record request(at::kInfoRequestSize);
  request.put32(at::kInfoHandle, uint32_t(handle));
  request.putAddress(at::kInfoFileInfo, p.info.data());
  std::vector<uint8_t> requestBefore = request.snapshot();
  p.status = filter().callInfo(request);
  // Seeking by 0 from the current position reports where the filter left the file without moving
  // it. This has to happen before the handle is closed.
  p.positionAfter = k.seek(handle, 0, vorn::kSeekCurrent);
  k.close(handle);
  CHECK(request.changedOutside(requestBefore, {}).empty());
  return p;
}

// --- load -------------------------------------------------------------------

namespace {

// Set by LoadSession::run() for the length of the filter call, as currentSave is for a save. The
// user data argument cannot carry the session because it is itself checked against a constant.
LoadSession* currentLoad = nullptr;

int32_t VORN_CALL rowCallback(void* info, void* bitmap, const uint8_t* row,
                              uint32_t flags, uint32_t rowIndex, int32_t one,
                              uint32_t userData) {
  LoadSession& s = *currentLoad;
  if (info != s.info.data()) problem(s.problems, "row: info record");
  if (bitmap != s.bitmap.data()) problem(s.problems, "row: bitmap");
  if (one != 1) problem(s.problems, "row: the constant 1");
  if (userData != kUserData) problem(s.problems, "row: user data");
  if (rowIndex != s.rows.size()) {
    problem(s.problems, "row: row " + std::to_string(rowIndex) + " after " +
                            std::to_string(s.rows.size()));
  }
  // Nothing has been stored yet, so these checks run for the first delivered row alone.
  if (s.rows.empty()) {
    // The bitmap is prepared before the first row.
    if (stats().paletteCalls != 1)
      problem(s.problems, "row: palette not given first");
    if (s.bitmap.get32(at::kBitmapOrientation) !=
        s.info.get32(at::kFileOrientation)) {
      problem(s.problems, "row: orientation not set first");
    }
  }
  // A row arrives as a 32-bit run count followed by that many 16-bit run lengths. They are copied
  // out with memcpy, which makes no demand on the pointer's alignment.
  int32_t count;
  std::memcpy(&count, row, 4);
  int32_t width = int32_t(s.bitmap.get32(at::kBitmapWidth));
  std::vector<uint16_t> runs;
  // Checked before the resize and copy, so a wild count neither allocates nor reads. The limit
  // allows for an empty run at both ends: seven alternating pixels that start and end set give 0,
  // seven ones and 0, which is nine runs or width + 2.
  if (count < 1 || count > width + 2) {
    problem(s.problems, "row: runCount " + std::to_string(count));
  } else {
    runs.resize(size_t(count));
    std::memcpy(runs.data(), row + 4, 2 * size_t(count));
  }
  // Stored even when the count was bad, as an empty list, so that rows and flags stay in step and
  // the next index check still holds.
  s.rows.push_back(runs);
  s.flags.push_back(flags);
  // The row is already stored, so rows includes the one at which the load is made to fail.
  if (int64_t(rowIndex) == s.failAtRow) return s.failStatus;
  return VORN_OK;
}

}  // namespace

// Builds the bitmap a host would prepare from the probed information. Orientation and resolutions
// get recognisable fillers, so a load that leaves one of them unset can be told from one that
// writes it.
LoadSession::LoadSession(const Probe& probed) {
  std::memcpy(info.data(), probed.info.data(), at::kFileInfoSize);
  bitmap.put32(at::kBitmapWidth, info.get32(at::kFileWidth));
  bitmap.put32(at::kBitmapHeight, info.get32(at::kFileHeight));
  bitmap.put32(at::kBitmapPaletteParameter, kPaletteParameter);
  bitmap.put32(at::kBitmapOrientation, 0xB0B0B0B0);
  bitmap.put32(at::kBitmapXResolution, 0xB1B1B1B1);
  bitmap.put32(at::kBitmapYResolution, 0xB2B2B2B2);
}

int32_t LoadSession::run(const char* path) {
  request.putAddress(at::kLoadFileName, path);
  request.putAddress(at::kLoadBitmap, bitmap.data());
  request.putAddress(at::kLoadRowCallback, &rowCallback);
  request.put32(at::kLoadUserData, kUserData);
  request.put32(at::kLoadReadBufferSize, readBufferSize);
  request.putAddress(at::kLoadFileInfo, info.data());
  std::vector<uint8_t> requestBefore = request.snapshot();
  std::vector<uint8_t> infoBefore = info.snapshot();
  // Kept in the session rather than in a local, so it remains available for comparison after run()
  // has returned.
  bitmapBefore = bitmap.snapshot();
  currentLoad = this;
  int32_t status = filter().callLoad(request);
  currentLoad = nullptr;
  if (!request.changedOutside(requestBefore, {}).empty()) {
    problem(problems, "the load request was written");
  }
  if (!info.changedOutside(infoBefore, {}).empty()) {
    problem(problems, "the file information was written by a load");
  }
  if (!bitmap.changedOutside(bitmapBefore, loadWritesToBitmap()).empty()) {
    problem(problems, "bitmap bytes other than orientation and resolutions");
  }
  return status;
}

const std::vector<std::pair<size_t, size_t>>& loadWritesToBitmap() {
  // Two ranges cover three fields: the second runs from the start of the x resolution to the end
  // of the y resolution. This relies on the two being adjacent, as bytes between them would be
  // permitted as well.
  static const std::vector<std::pair<size_t, size_t>> fields = {
      {at::kBitmapOrientation, at::kBitmapOrientation + 4},
      {at::kBitmapXResolution, at::kBitmapYResolution + 4}};
  return fields;
}

// The expected row count is separate from the image height, so a load that stops early can be
// checked for the rows it did deliver.
void checkLoadedImage(const LoadSession& load, const Image& image,
                      size_t rowsExpected) {
  CHECK_EQ(load.problems, std::vector<std::string>());
  CHECK_EQ(load.rows.size(), rowsExpected);
  size_t bad = 0;
  // Stops once three mismatches are counted, so a badly decoded image does not print a report for
  // each row.
  for (uint32_t y = 0; y < load.rows.size() && y < image.height && bad < 3;
       ++y) {
    TRACE("row " + std::to_string(y) + " of " + image.name);
    std::vector<uint16_t> want = expectedRuns(image, y);
    // A delivered row may end with an additional empty pair, so both 5, 3, 0 and 5, 3, 0, 0, 0 are
    // accepted for 00000111.
    std::vector<uint16_t> closed = want;
    closed.push_back(0);
    closed.push_back(0);
    if (load.rows[y] != want && load.rows[y] != closed) {
      // Reached when neither form matched, so this comparison is bound to fail; it is made for its
      // report, which shows the row against the plain form.
      CHECK_EQ(load.rows[y], want);
      ++bad;
    }
    // The flags are derived from the full image height, even when fewer rows are expected.
    if (!CHECK_EQ(load.flags[y], expectedFlags(y, image.height))) ++bad;
  }
}

}  // namespace host
