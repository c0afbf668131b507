// host_test.cpp - the filter DLL driven as the host toolkit drives it.
//
// Every test runs in a process of its own under wine, with the filter
// loaded by LoadLibrary over the stand-in kernel (host/win32_test_kernel.h),
// whose accounting is reset before each test.
#include "tests/win32/host.h"

#include <algorithm>

#include "tests/win32/harness.h"

using namespace host;

namespace {

// The values are ints so that plain hex and character literals fit in one braced list; each is
// narrowed to its low 8 bits.
std::vector<uint8_t> bytesOf(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) out.push_back(uint8_t(v));
  return out;
}

// Both ends are clamped to the size, so a file shorter than expected gives a shorter vector and a
// failed comparison instead of a read past the end: slice(file, 0, 28) of a 10-byte file is its 10
// bytes. The caller must keep from <= to.
std::vector<uint8_t> slice(const std::vector<uint8_t>& v, size_t from,
                           size_t to) {
  from = std::min(from, v.size());
  to = std::min(to, v.size());
  return std::vector<uint8_t>(v.begin() + long(from), v.begin() + long(to));
}

// Too few bytes give 0xDEADBEEF, which matches neither magic number, so a cut file fails the
// comparison without its own length check. Lowest byte first: 51 56 52 49 reads as 0x49525651.
uint32_t le32(const std::vector<uint8_t>& v, size_t at) {
  return v.size() < at + 4
             ? 0xDEADBEEF
             : uint32_t(v[at]) | uint32_t(v[at + 1]) << 8 |
                   uint32_t(v[at + 2]) << 16 | uint32_t(v[at + 3]) << 24;
}

// Bytes before the coded data in a file this filter saved. A long header whose size field was
// edited may have more bytes between the two, see LongHeaderSizeField.
size_t headerSize(const Image& image) { return image.longHeader() ? 44 : 28; }

// Saves image to path and checks what every successful save must do.
bool saveOk(const Image& image, const std::string& path) {
  // The accounting starts from zero here, so the balance check below covers this save alone, and a
  // caller may read stats() afterwards as the figures of one save.
  testKernelReset();
  SaveSession save(image);
  int32_t status = save.run(path);
  // Results are gathered with &=, which does not short-circuit: every check runs and reports even
  // after an earlier one failed. The combined result lets a caller skip the steps that need a good
  // file.
  bool ok = CHECK_EQ(status, VORN_OK);
  ok &= CHECK_EQ(save.problems, std::vector<std::string>());
  ok &= CHECK_EQ(save.prepareCalls, 1);
  ok &= CHECK_EQ(save.finishCalls, 1);
  ok &= CHECK(save.closedAtFinish);
  // One get-row call for each row, so an image of height 0 must be saved without any.
  ok &= CHECK_EQ(save.rowsAsked.size(), size_t(image.height));
  ok &= CHECK_BALANCED();
  return ok;
}

// Probes path and loads it into a bitmap sized from the probe.
struct LoadedFile {
  Probe probed;
  int32_t status = 0;
  std::vector<std::vector<uint16_t>> rows;
};

// Compares the whole info record with the image it was saved from. It relies on probe() being
// called with its default preset flags 0x3, and on the record having been filled with the pattern
// before the call.
void checkProbeOf(const Probe& p, const Image& image) {
  CHECK_EQ(p.status, 1);
  CHECK_EQ(p.info.get32(at::kFileFormatCode), 26u);
  CHECK_EQ(p.info.get32(at::kFileWidth), uint32_t(image.width));
  CHECK_EQ(p.info.get32(at::kFileHeight), image.height);
  CHECK_EQ(p.info.get32(at::kFileBitsPerPixel), 1u);
  // Bytes of all rows when each is padded to a multiple of 4. Width 97: (97 + 31) / 8 = 16,
  // already a multiple of 4, times 31 rows = 496. Width 300: 331 / 8 = 41, rounded down to 40,
  // times 200 rows = 8000.
  CHECK_EQ(p.info.get32(at::kFileImageSize),
           ((uint32_t(image.width) + 31) / 8 & ~3u) * image.height);
  // Read as a C string, so the terminating zero must have been written too: the record's fill
  // pattern is not zero and the text would otherwise run on. With it the name takes 17 bytes, the
  // length used in the ranges below.
  CHECK_EQ(std::string(reinterpret_cast<const char*>(p.info.data()) +
                       at::kFileFormatName),
           std::string("VORN Proprietary"));
  // The file tells just two cases apart: orientation 1 comes back as 1, and images saved with 0, 2
  // or 4 all come back as 4.
  CHECK_EQ(p.info.get32(at::kFileOrientation),
           image.orientation == 1 ? 1u : 4u);
  CHECK_EQ(p.info.get32(at::kFile68), 0u);
  CHECK_EQ(p.info.get32(at::kFile72), 1u);
  // The short header has 16 bits for a resolution, so 70000 comes back as 70000 - 65536 = 4464.
  // The long header has 32 bits and keeps it whole.
  CHECK_EQ(p.info.get32(at::kFileXResolution),
           image.longHeader() ? image.xResolution : image.xResolution & 0xFFFF);
  CHECK_EQ(p.info.get32(at::kFileYResolution),
           image.longHeader() ? image.yResolution : image.yResolution & 0xFFFF);
  CHECK_EQ(p.info.get32(at::kFileInfoFlags), 0x43u);  // 0x3 kept, 0x40 set
  // The handle is left just after the y resolution, the last field a probe needs: offset 18 in the
  // short header, 34 in the long one. The 16-bit value 2 and the palette follow there.
  CHECK_EQ(p.positionAfter, image.longHeader() ? 34 : 18);
  // Nothing else of the record is written.
  static const std::vector<std::pair<size_t, size_t>> written = {
      {at::kFileFormatCode, at::kFileFormatCode + 4},
      {at::kFileWidth, at::kFileBitsPerPixel + 4},
      {at::kFileImageSize, at::kFileFormatName + 17},
      {at::kFileOrientation, at::kFile72 + 4},
      {at::kFileXResolution, at::kFileInfoFlags + 4}};
  // The ranges are half-open. What must keep its old bytes is offsets 0-3, 8-23, 36-39, 61-63 and
  // 76-79 of the record, and a snapshot also carries the 64-byte tail after it.
  CHECK_EQ(p.info.changedOutside(p.before, written), std::vector<size_t>());
}

// The bitmap after a load that got as far as its rows.
void checkPreparedBitmap(const LoadSession& load, const Image& image) {
  // The expected values come from the host's info record and not from the image, because the probe
  // has already changed some of them: an image of orientation 0 is 4 in the record, and that is
  // what the bitmap must get.
  CHECK_EQ(load.bitmap.get32(at::kBitmapOrientation),
           load.info.get32(at::kFileOrientation));
  CHECK_EQ(load.bitmap.get32(at::kBitmapXResolution),
           load.info.get32(at::kFileXResolution));
  CHECK_EQ(load.bitmap.get32(at::kBitmapYResolution),
           load.info.get32(at::kFileYResolution));
  TestKernelStats k = stats();
  // Exactly one palette call, made for the host's own bitmap record. This counts since the last
  // reset, so a caller must not run two loads between a reset and this check.
  CHECK_EQ(k.paletteCalls, 1);
  CHECK_EQ(static_cast<void*>(k.paletteBitmap),
           static_cast<const void*>(load.bitmap.data()));
  CHECK_EQ(k.paletteParameter, kPaletteParameter);
  // Two entries of four bytes: the three colour bytes in the image's order, then a zero. The
  // 300x200 page gives FF F0 E0 00 10 20 30 00.
  std::vector<uint8_t> palette(k.palette, k.palette + 8);
  CHECK_EQ(palette, bytesOf({image.palette[0][0], image.palette[0][1],
                             image.palette[0][2], 0, image.palette[1][0],
                             image.palette[1][1], image.palette[1][2], 0}));
}

// The bitmap after a load that failed before its rows: as it was.
void checkUntouchedBitmap(const LoadSession& load) {
  // With an empty list of allowed ranges every changed byte counts, even the orientation and
  // resolutions that a successful load writes. Together with the palette count this shows that the
  // load failed before it prepared the bitmap.
  CHECK_EQ(load.bitmap.changedOutside(load.bitmapBefore, {}),
           std::vector<size_t>());
  CHECK_EQ(stats().paletteCalls, 0);
}

// Save, probe and load of one image, every step checked.
void roundTrip(const Image& image, uint32_t readBufferSize = 4096) {
  TRACE(image.name);
  std::string path = testFile(image.name);
  if (!saveOk(image, path)) return;
  std::vector<uint8_t> file = readFile(path);
  // The shortest coded data is 3 bytes, what an image without rows gives (40 00 00), so a smaller
  // file cannot hold a complete image.
  REQUIRE(file.size() >= headerSize(image) + 3);
  CHECK_EQ(le32(file, 0), image.longHeader() ? 0x69525651u : 0x49525651u);

  // Drops what the save left in the accounting. checkPreparedBitmap expects one palette call and
  // CHECK_BALANCED below should judge the probe and the load, not the save.
  testKernelReset();
  Probe p = probe(path);
  checkProbeOf(p, image);
  LoadSession load(p);
  // Set before run(), which makes the call with the session's settings.
  load.readBufferSize = readBufferSize;
  CHECK_EQ(load.run(path.c_str()), VORN_OK);
  checkLoadedImage(load, image, image.height);
  checkPreparedBitmap(load, image);
  CHECK_BALANCED();
  removeFile(path);
}

std::vector<Image> roundTripImages() {
  std::vector<Image> images;
  images.push_back(imageOfRows("stripes-8x2", 8, {{0x0F}, {0xF0}}));
  images.push_back(imageOfRows("one-set-pixel-1x1", 1, {{0x80}}));
  // No rows at all: the row callback must not be called, yet the palette and the bitmap fields are
  // still expected to be set.
  images.push_back(blankImage("height-0", 40, 0));
  Image page = pageImage("page-300x200-orientation-4", 300, 200, 7);
  // Unequal resolutions and six different palette bytes, so that swapped fields, entries or colour
  // bytes cannot pass unnoticed. An image with default values would hide such a mix-up.
  page.orientation = 4;
  page.xResolution = 200;
  page.yResolution = 400;
  page.palette[0][0] = 0xFF, page.palette[0][1] = 0xF0,
  page.palette[0][2] = 0xE0;
  page.palette[1][0] = 0x10, page.palette[1][1] = 0x20,
  page.palette[1][2] = 0x30;
  images.push_back(page);
  // 97 = 12 * 8 + 1, so the last byte of each row holds a single pixel and seven padding bits.
  images.push_back(noiseImage("noise-97x31", 97, 31, 3));
  images.push_back(pageImage("page-1728x300", 1728, 300, 11));
  // Long headers: wider or taller than 65535, with runs split at 65535.
  Image wide = blankImage("wide-70000x3-long-header", 70000, 3);
  // A row that is set throughout: its runs are 0, 65535, 0, 4465, 0. The first 0 is the empty
  // value-0 run each row starts with, and 65535 + 4465 = 70000.
  for (int32_t x = 0; x < wide.width; ++x) wide.set(1, x);
  // The long run in mid-row, 69990 - 10 = 69980 pixels, is split as 65535, 0, 4445 between value-0
  // runs of 10 pixels.
  for (int32_t x = 10; x < 69990; ++x) wide.set(2, x);
  // More than 16 bits hold, so it comes back unchanged just because this image gets the long
  // header.
  wide.xResolution = 70000;
  images.push_back(wide);
  Image wide2 = blankImage("wide-65536x2-long-header", 65536, 2);
  // Pixels 1 to 65535 make a run of exactly 65535, the longest that is not split. Row 0 stays
  // blank and is one pixel longer, so it is split as 65535, 0, 1.
  for (int32_t x = 1; x < wide2.width; ++x) wide2.set(1, x);
  images.push_back(wide2);
  Image tall = blankImage("tall-8x65536-long-header", 8, 65536);
  // Multiplication binds tighter than the shift: y * 37 / 8, low 8 bits kept, gives 0, 4, 9, 13
  // and so on. Each step adds 4 or 5, so no two neighbouring rows are equal and a row lost or
  // repeated among the 65536 shows.
  for (uint32_t y = 0; y < tall.height; ++y)
    tall.row(y)[0] = uint8_t(y * 37 >> 3);
  tall.orientation = 0;
  images.push_back(tall);
  return images;
}

// A multi-row image whose coded data fills more than one 32768-byte buffer.
Image bigNoise() { return noiseImage("noise-1024x600", 1024, 600, 5); }

}  // namespace

// --- the export table as the host sees it -------------------------------

HOST_TEST(Exports, ByNameAndByOrdinalAgree) {
  const Filter& f = filter();
  REQUIRE(f.module != nullptr);
  struct Entry {
    const char* name;
    int ordinal;
  };
  // The ordinals are part of the contract, since a host may import by number. Renumbering an
  // export breaks such a host even when every name still resolves.
  for (Entry e : {Entry{"DllMain", 1}, Entry{"fltInfo", 100},
                  Entry{"fltLoad", 101}, Entry{"fltSave", 102}}) {
    TRACE(e.name);
    FARPROC byName = GetProcAddress(f.module, e.name);
    // MAKEINTRESOURCEA makes a pointer whose value is the ordinal itself; GetProcAddress takes
    // such a small value as a number and not as a name.
    FARPROC byOrdinal = GetProcAddress(f.module, MAKEINTRESOURCEA(e.ordinal));
    // Needed before the comparison, as two failed look-ups would both give null and compare equal.
    CHECK(byName != nullptr);
    CHECK(byName == byOrdinal);
  }
}

HOST_TEST(Exports, NothingElseResolves) {
  const Filter& f = filter();
  REQUIRE(f.module != nullptr);
  int found = 0;
  // Ordinal 1 is DllMain and 100 to 102 are the filter's entry points, so the search starts at 2
  // and skips those three. An export added anywhere up to 400 fails the test.
  for (int ordinal = 2; ordinal <= 400; ++ordinal) {
    if (ordinal >= 100 && ordinal <= 102) continue;
    if (GetProcAddress(f.module, MAKEINTRESOURCEA(ordinal)) != nullptr) {
      TRACE("ordinal " + std::to_string(ordinal));
      CHECK(false);
      ++found;
    }
  }
  CHECK_EQ(found, 0);
  // Names that would appear if the export list slipped: the decorated __stdcall forms, where the
  // number is the bytes of arguments, the runtime's start-up routine, internal functions and
  // library functions.
  for (const char* name :
       {"fltInfo@4", "_fltInfo@4", "DllMain@12", "DllMainCRTStartup",
        "probeFile", "hostKernelOpen", "hostKernelOpen@12", "memcpy"}) {
    TRACE(name);
    CHECK(GetProcAddress(f.module, name) == nullptr);
  }
}

HOST_TEST(Exports, DllMainReturnsOneForEveryNotification) {
  const Filter& f = filter();
  REQUIRE(f.dllMain != nullptr);
  // Windows sends 0 to 3, for process and thread attach and detach; 7 and 0xFFFFFFFF are no
  // notifications at all. The calls go straight to the function, outside the loader.
  for (uint32_t reason : {0u, 1u, 2u, 3u, 7u, 0xFFFFFFFFu}) {
    TRACE("reason " + std::to_string(reason));
    uint32_t args[3] = {uint32_t(uintptr_t(f.module)), reason, 0};
    // Preset to -1, which is neither 0 nor a multiple of 4, so a result that was not stored cannot
    // pass for a real count.
    int32_t popped = -1;
    CHECK_EQ(vornMeasuredCall(reinterpret_cast<const void*>(f.dllMain), args, 3,
                              &popped),
             1);
    CHECK_EQ(popped, 12);  // the system's __stdcall, always
  }
}

// The entry points and the kernel services follow the build's calling
// convention (VORN_CALLING_CONVENTION): the callee removes its arguments
// under __stdcall, leaves them under __cdecl.
HOST_TEST(Exports, CallingConventionIsTheBuildSetting) {
  const Filter& f = filter();
  REQUIRE(f.save != nullptr && f.load != nullptr && f.info != nullptr);
  int32_t popped = -1;

  // Each entry point below is given a request it refuses early. Only the stack bytes matter here,
  // and an early return must clean the stack like any other.
  Image image = blankImage("unused", 8, 1);
  SaveSession save(image);
  save.bitsPerPixel = 8;  // refused before anything happens
  // This first call goes through the session so that run() builds the records; the measured call
  // then reuses the same request.
  save.run(testFile("unused"));
  uint32_t saveArgs[1] = {save.request.address()};
  vornMeasuredCall(reinterpret_cast<const void*>(f.save), saveArgs, 1, &popped);
  CHECK_EQ(popped, calleePops(1));

  Record load(at::kLoadRequestSize);
  load.put32(at::kLoadFileName, 0);  // refused before anything happens
  uint32_t loadArgs[1] = {load.address()};
  popped = -1;
  vornMeasuredCall(reinterpret_cast<const void*>(f.load), loadArgs, 1, &popped);
  CHECK_EQ(popped, calleePops(1));

  // 20 bytes, more than the 18 a short header needs for a probe, so the file is turned down for
  // its magic number and not for its length.
  std::string path = testFile("probe");
  writeFile(path, bytesOf({'n', 'o', 't', ' ', 'o', 'u', 'r', 's', 0, 0,
                           0,   0,   0,   0,   0,   0,   0,   0,   0, 0}));
  int32_t handle =
      kernel().open(path.c_str(), vorn::kOpenBinary, vorn::kPermissionRead);
  REQUIRE(handle >= 0);
  Record info(at::kFileInfoSize);
  Record request(at::kInfoRequestSize);
  request.put32(at::kInfoHandle, uint32_t(handle));
  request.putAddress(at::kInfoFileInfo, info.data());
  uint32_t infoArgs[1] = {request.address()};
  popped = -1;
  CHECK_EQ(vornMeasuredCall(reinterpret_cast<const void*>(f.info), infoArgs, 1,
                            &popped),
           0);
  CHECK_EQ(popped, calleePops(1));
  // The host opened this handle and the probe does not close it; left open, it would fail the
  // balance check at the end.
  kernel().close(handle);

  // The stand-in kernel's services, reached by ordinal as the filter does.
  HMODULE k = kernel().module;
  REQUIRE(k != nullptr);
  // The kernel must agree with the filter on the convention: if one side removed the arguments and
  // the other did too, or neither did, every service call would shift the stack. Ordinal 282
  // allocates and 283 releases the same block.
  uint32_t allocArgs[1] = {64};
  popped = -1;
  int32_t block = vornMeasuredCall(
      reinterpret_cast<const void*>(GetProcAddress(k, MAKEINTRESOURCEA(282))),
      allocArgs, 1, &popped);
  CHECK_EQ(popped, calleePops(1));
  REQUIRE(block != 0);
  uint32_t freeArgs[1] = {uint32_t(block)};
  popped = -1;
  vornMeasuredCall(
      reinterpret_cast<const void*>(GetProcAddress(k, MAKEINTRESOURCEA(283))),
      freeArgs, 1, &popped);
  CHECK_EQ(popped, calleePops(1));
  // Three arguments, so __stdcall removes 12 bytes. The mode values are the ones fltLoad uses to
  // open a file, and the missing file makes the service return -1 without a handle to close.
  uint32_t openArgs[3] = {uint32_t(uintptr_t("no-such-file.vorn")), 0x8000,
                          0x100};
  popped = -1;
  CHECK_EQ(vornMeasuredCall(reinterpret_cast<const void*>(
                                GetProcAddress(k, MAKEINTRESOURCEA(189))),
                            openArgs, 3, &popped),
           -1);
  CHECK_EQ(popped, calleePops(3));
  CHECK_BALANCED();
}

// --- save: the bytes of the file --------------------------------------------

HOST_TEST(Save, HeaderBytes) {
  // The expected bytes fix the file format: a change here means that files already saved, or other
  // readers of them, no longer match.
  struct Case {
    Image image;
    std::vector<uint8_t> header;
  };
  Image small = imageOfRows("8x2", 8, {{0x00}, {0x00}});
  Image wide = blankImage("65536x1", 65536, 1);
  wide.orientation = 4;
  // The default palette swapped, so the expected bytes show that the entries are written as given,
  // entry 0 first, and not put in a fixed order.
  wide.palette[0][0] = wide.palette[0][1] = wide.palette[0][2] = 0xFF;
  wide.palette[1][0] = wide.palette[1][1] = wide.palette[1][2] = 0x00;
  Image lowBits = imageOfRows("8x1-resolution-70000", 8, {{0x00}});
  lowBits.xResolution = 70000;  // the short header keeps 70000 mod 65536
  // Orientation 2 is stored like 4: both give the flags byte 0x41, where orientation 1 gives 0x01.
  lowBits.orientation = 2;
  // The flags stand at offset 4 in the short header. In the long one offset 4 holds the size
  // field, 0x28 = 40, and the flags follow at 8. Numbers are stored low byte first: 2C 01 is 300,
  // and 70 11 is 4464, what is left of 70000.
  std::vector<Case> cases = {
      {small,
       bytesOf({0x51, 0x56, 0x52, 0x49, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00,
                0x08, 0x00, 0x02, 0x00, 0x2C, 0x01, 0x2C, 0x01, 0x02, 0x00,
                0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00})},
      {wide, bytesOf({0x51, 0x56, 0x52, 0x69, 0x28, 0x00, 0x00, 0x00, 0x41,
                      0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00,
                      0x01, 0x00, 0x00, 0x00, 0x2C, 0x01, 0x00, 0x00, 0x2C,
                      0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00,
                      0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00})},
      {lowBits,
       bytesOf({0x51, 0x56, 0x52, 0x49, 0x41, 0x00, 0x00, 0x00, 0x01, 0x00,
                0x08, 0x00, 0x01, 0x00, 0x70, 0x11, 0x2C, 0x01, 0x02, 0x00,
                0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00})},
  };
  for (const Case& c : cases) {
    TRACE(c.image.name);
    std::string path = testFile(c.image.name);
    if (!saveOk(c.image, path)) continue;
    std::vector<uint8_t> file = readFile(path);
    CHECK_EQ(slice(file, 0, c.header.size()), c.header);
    // Reads the file back with the image as the expectation, so the fixed bytes above and the
    // probe's reading of them are tied together.
    Probe p = probe(path);
    checkProbeOf(p, c.image);
    removeFile(path);
  }
}

// Whole coded streams of small images, byte for byte; the host's row
// buffer carries junk in its padding bits and past the row, which must not
// reach the file.
HOST_TEST(Save, CodedDataOfSmallImages) {
  struct Case {
    Image image;
    std::vector<uint8_t> coded;
  };
  std::vector<Case> cases = {
      {blankImage("height-0", 8, 0), bytesOf({0x40, 0x00, 0x00})},
      {imageOfRows("1x1-zero", 1, {{0x00}}), bytesOf({0x78, 0x00, 0x00})},
      {imageOfRows("8x1-zero", 8, {{0x00}}), bytesOf({0x78, 0x00, 0x00})},
      {imageOfRows("1x1-one", 1, {{0x80}}), bytesOf({0x62, 0x00, 0x00})},
      {imageOfRows("8x1-FF", 8, {{0xFF}}), bytesOf({0xFF, 0xFA, 0x00, 0x00})},
      {imageOfRows("8x2-0F", 8, {{0x0F}, {0x0F}}),
       bytesOf({0xFE, 0xE4, 0xD8, 0x00, 0x00})},
      {blankImage("16x3-zero", 16, 3), bytesOf({0x8D, 0x00, 0x00})},
  };
  for (const Case& c : cases) {
    TRACE(c.image.name);
    std::string path = testFile(c.image.name);
    if (!saveOk(c.image, path)) continue;
    std::vector<uint8_t> file = readFile(path);
    // The slice runs to the end of the file, so extra bytes after the coded data fail as well as
    // wrong ones. All these images have the short header, hence 28.
    CHECK_EQ(slice(file, 28, file.size()), c.coded);
    removeFile(path);
  }
}

HOST_TEST(Save, HeaderChoiceAtTheLimits) {
  struct Case {
    int32_t width;
    uint32_t height;
    bool longHeader;
  };
  // Either dimension alone is enough to force the long header, and 65535 is the last value the
  // 16-bit fields hold.
  for (Case c : {Case{65535, 1, false}, Case{65536, 1, true},
                 Case{8, 65535, false}, Case{8, 65536, true}}) {
    Image image =
        blankImage(std::to_string(c.width) + "x" + std::to_string(c.height),
                   c.width, c.height);
    TRACE(image.name);
    std::string path = testFile(image.name);
    if (!saveOk(image, path)) continue;
    std::vector<uint8_t> file = readFile(path);
    CHECK_EQ(le32(file, 0), c.longHeader ? 0x69525651u : 0x49525651u);
    removeFile(path);
  }
}

// --- round trips ------------------------------------------------------------

HOST_TEST(RoundTrip, ImagesLoadBackRowForRow) {
  for (const Image& image : roundTripImages()) roundTrip(image);
}

HOST_TEST(RoundTrip, KnownRowsAndFlags) {
  // Rows 0x0F, 0xF0, 0x00 of width 8: runs 4,4,0 / 0,4,4 / 8.
  Image image = imageOfRows("0F-F0-00", 8, {{0x0F}, {0xF0}, {0x00}});
  std::string path = testFile(image.name);
  REQUIRE(saveOk(image, path));
  testKernelReset();
  LoadSession load(probe(path));
  REQUIRE_EQ(load.run(path.c_str()), VORN_OK);
  // Compared exactly, unlike in checkLoadedImage, which lets a row end in one more empty pair. The
  // blank row is the single run 8.
  std::vector<std::vector<uint16_t>> want = {{4, 4, 0}, {0, 4, 4}, {8}};
  CHECK_EQ(load.rows.size(), want.size());
  // Bounded by both sizes, so that a wrong number of rows is reported above and not read past the
  // end here.
  for (size_t y = 0; y < want.size() && y < load.rows.size(); ++y) {
    CHECK_EQ(load.rows[y], want[y]);
  }
  // Every row has 0x13; the first adds 0x04 and the last 0x08, which gives 0x17, 0x13, 0x1B. In
  // the one-row image below the same row is first and last: 0x1F.
  CHECK_EQ(load.flags, std::vector<uint32_t>({0x17, 0x13, 0x1B}));
  CHECK_BALANCED();

  Image one = imageOfRows("one-row", 8, {{0x00}});
  path = testFile(one.name);
  REQUIRE(saveOk(one, path));
  testKernelReset();
  LoadSession single(probe(path));
  CHECK_EQ(single.run(path.c_str()), VORN_OK);
  CHECK_EQ(single.flags, std::vector<uint32_t>({0x1F}));
  CHECK_BALANCED();
}

HOST_TEST(RoundTrip, ReadBufferSizeDoesNotChangeRows) {
  Image image = pageImage("page-200x120", 200, 120, 21);
  std::string path = testFile(image.name);
  REQUIRE(saveOk(image, path));
  // A buffer of 1 byte forces a refill for each coded byte, and 7 makes codes straddle refills at
  // shifting places. The rows must not depend on where the data is divided.
  for (uint32_t size : {1u, 7u, 4096u, 65536u}) {
    TRACE("read buffer " + std::to_string(size));
    testKernelReset();
    LoadSession load(probe(path));
    load.readBufferSize = size;
    CHECK_EQ(load.run(path.c_str()), VORN_OK);
    checkLoadedImage(load, image, image.height);
    CHECK_BALANCED();
    // After the host's probe (open, seek, read, seek, close) and the
    // header, every read of the load asks for the buffer's size.
    std::vector<TestKernelCall> log = calls();
    int reads = 0, refills = 0, wrong = 0;
    for (const TestKernelCall& c : log) {
      if (std::string(c.service) != "read") continue;
      // The count goes up for every read, and the first two are passed over because they ask for
      // header sizes and not for the buffer's size.
      if (++reads <= 2) continue;  // the probe's and the header's
      ++refills;
      if (uint32_t(c.b) != size) ++wrong;
    }
    CHECK(refills >= 1);
    CHECK_EQ(wrong, 0);
  }
}

// A long header whose size field asks for more than 40 bytes: the load
// moves on by (size - 48) from byte 44.
HOST_TEST(RoundTrip, LongHeaderSizeField) {
  Image image = noiseImage("noise-70000x2", 70000, 2, 9);
  std::string saved = testFile("saved");
  REQUIRE(saveOk(image, saved));
  std::vector<uint8_t> file = readFile(saved);
  REQUIRE(file.size() > 44);
  struct Case {
    uint32_t sizeField;
    size_t junk;  // bytes put between the header and the coded data
  };
  // 40 is what the filter writes itself. The skip is size - 48 and must not go negative: 40 and 48
  // both move by 0, 56 moves by 8 and 64 by 16, which is the junk inserted in each case.
  for (Case c : {Case{40, 0}, Case{48, 0}, Case{56, 8}, Case{64, 16}}) {
    TRACE("size field " + std::to_string(c.sizeField));
    std::vector<uint8_t> edited(file.begin(), file.begin() + 44);
    // The size field is bytes 4 to 7, low byte first; the rest of the header stays as saved.
    for (int i = 0; i < 4; ++i) edited[4 + i] = uint8_t(c.sizeField >> (8 * i));
    // If the load skipped too little it would decode these bytes as image data, and if too much it
    // would lose the start of the real data; both change the rows.
    edited.insert(edited.end(), c.junk, 0xE7);
    edited.insert(edited.end(), file.begin() + 44, file.end());
    std::string path = testFile("size-" + std::to_string(c.sizeField));
    writeFile(path, edited);
    testKernelReset();
    Probe p = probe(path);
    checkProbeOf(p, image);
    LoadSession load(p);
    CHECK_EQ(load.run(path.c_str()), VORN_OK);
    checkLoadedImage(load, image, image.height);
    CHECK_BALANCED();
    removeFile(path);
  }
}

// 0 is a valid handle for the kernel: save and load go on with it and
// close it at the end.
HOST_TEST(RoundTrip, HandleZero) {
  Image image = pageImage("page-64x16", 64, 16, 2);
  std::string path = testFile(image.name);
  Faults faults;
  // A check such as "handle > 0" or "if (handle)" would take this for a failed open, or forget to
  // close it.
  faults.firstHandle = 0;
  arm(faults);
  SaveSession save(image);
  CHECK_EQ(save.run(path), VORN_OK);
  CHECK_EQ(save.finishCalls, 1);
  CHECK_BALANCED();
  std::vector<TestKernelCall> log = calls();
  REQUIRE(!log.empty());
  CHECK_EQ(std::string(log.front().service), std::string("open"));
  CHECK_EQ(log.front().c, 0);

  testKernelReset();
  Probe p = probe(path);
  checkProbeOf(p, image);
  // The probe opens and closes a handle of its own. After another reset and arming, the load's
  // open is the first one, so it is the load that gets handle 0.
  testKernelReset();
  arm(faults);
  LoadSession load(p);
  CHECK_EQ(load.run(path.c_str()), VORN_OK);
  checkLoadedImage(load, image, image.height);
  CHECK_BALANCED();
  log = calls();
  REQUIRE(!log.empty());
  CHECK_EQ(std::string(log.back().service), std::string("close"));
  CHECK_EQ(log.back().a, 0);
}

// --- save: failures ---------------------------------------------------------

HOST_TEST(Save, RefusesBitsPerPixelOtherThanOne) {
  Image image = blankImage("8x1", 8, 1);
  for (int32_t bpp : {8, 0, 2, 24, -1}) {
    TRACE("bits per pixel " + std::to_string(bpp));
    testKernelReset();
    SaveSession save(image);
    save.bitsPerPixel = bpp;
    std::string path = testFile("bpp");
    CHECK_EQ(save.run(path), VORN_ERR_BITS_PER_PIXEL);
    // The check has to come before the open, because opening for a save cuts an existing file to
    // length 0 and a refused request would destroy it.
    CHECK_EQ(stats().calls, 0);  // not even an open
    CHECK_EQ(save.prepareCalls + save.finishCalls, 0);
    CHECK(save.rowsAsked.empty());
    CHECK(!fileExists(path));
  }
}

HOST_TEST(Save, FileThatCannotBeCreated) {
  Image image = blankImage("8x1", 8, 1);
  struct Case {
    const char* what;
    std::string path;
    int32_t openResult;
  };
  // One failure is real, as the folder does not exist, and one is forced. The forced -3 shows that
  // any negative result counts as a failed open, not just -1.
  for (const Case& c : {Case{"missing folder", "no-such-folder\\x.vorn", 0},
                        Case{"kernel says -3", testFile("refused"), -3}}) {
    TRACE(c.what);
    testKernelReset();
    Faults faults;
    faults.openResult = c.openResult;
    arm(faults);
    SaveSession save(image);
    CHECK_EQ(save.run(c.path), VORN_ERR_CREATE);
    // The open is the whole trace: with no handle obtained there is nothing to close.
    CHECK_EQ(trace(), std::string("open"));
    std::vector<TestKernelCall> log = calls();
    if (!log.empty()) {
      CHECK_EQ(log[0].a, 0x8302);
      CHECK_EQ(log[0].b, 0x80);
    }
    // Finish is owed to the host only once the file is open. Here neither callback runs, while in
    // the tests below a failing save still calls finish once.
    CHECK_EQ(save.prepareCalls + save.finishCalls, 0);
    CHECK_BALANCED();
  }
}

HOST_TEST(Save, PrepareStatusIsReturned) {
  Image image = blankImage("8x3", 8, 3);
  // 0 and 2 stop the save as the negative values do: anything but VORN_OK ends it, and the host
  // gets its own value back unchanged.
  for (int32_t status : {0, 2, -3, -1000000}) {
    TRACE("prepare returns " + std::to_string(status));
    testKernelReset();
    std::string path = testFile("prepare");
    writeFile(path, bytesOf({1, 2, 3, 4}));  // cut to length 0 by the save
    SaveSession save(image);
    save.prepareResult = status;
    CHECK_EQ(save.run(path), status);
    CHECK_EQ(save.prepareCalls, 1);
    CHECK_EQ(save.finishCalls, 1);
    CHECK(save.closedAtFinish);
    CHECK(save.rowsAsked.empty());
    CHECK(fileExists(path));
    // The old four bytes are gone and no new ones are there, so the header is written after
    // prepare has agreed, not before.
    CHECK_EQ(readFile(path).size(), size_t(0));
    CHECK_BALANCED();
  }
}

HOST_TEST(Save, PassThrough1ChangedByPrepareReachesGetRow) {
  Image image = pageImage("page-40x5", 40, 5, 1);
  SaveSession save(image);
  // The save must read this field again after prepare returns; a copy taken at the start would
  // hand the old value to get-row.
  save.newPassThrough1 = 0x0BADF00D;
  CHECK_EQ(save.run(testFile(image.name)), VORN_OK);
  CHECK_EQ(save.rowsAsked.size(), size_t(5));
  // getRowCallback compares what it gets with the record's current value.
  CHECK_EQ(save.problems, std::vector<std::string>());
  CHECK_BALANCED();
}

HOST_TEST(Save, GetRowStatusStopsTheSave) {
  Image image = blankImage("8x3", 8, 3);
  struct Case {
    int64_t row;
    int32_t status;
  };
  for (Case c : {Case{1, -99}, Case{0, 0}, Case{2, 2}}) {
    TRACE("row " + std::to_string(c.row) + " returns " +
          std::to_string(c.status));
    testKernelReset();
    SaveSession save(image);
    save.failRowAt = c.row;
    save.failRowStatus = c.status;
    std::string path = testFile("get-row");
    CHECK_EQ(save.run(path), c.status);
    std::vector<uint32_t> asked;
    // The refused row itself was asked for, so the list includes it: for row 1 it is 0, 1. No row
    // after it may be requested.
    for (uint32_t y = 0; y <= uint32_t(c.row); ++y) asked.push_back(y);
    CHECK_EQ(save.rowsAsked, asked);
    CHECK_EQ(save.finishCalls, 1);
    CHECK(save.closedAtFinish);
    // The coded rows were still in the buffer: the file holds the header.
    CHECK_EQ(readFile(path).size(), size_t(28));
    CHECK_BALANCED();
  }
}

// One fault of each kind, through the DLL and the kernel's services: the
// whole sweep of every allocation and every write is the native test
// suite's (tests/reliability_sweep_test.cpp).
HOST_TEST(Save, AFailedAllocationReleasesEverything) {
  Image image = pageImage("page-100x20", 100, 20, 4);
  std::string path = testFile(image.name);
  REQUIRE(saveOk(image, path));
  // Taken right after saveOk and before the next reset, so it is the number of allocations in one
  // complete save of this image.
  const int32_t allocations = stats().allocCalls;
  CHECK(allocations >= 3);  // coder record, its buffer, the reference row
  // The last: the reference row, with the whole coder to release.
  testKernelReset();
  Faults faults;
  // Allocations are counted from 0, so the last of n is n - 1. Failing the last one leaves the
  // most to release.
  faults.failAllocAt = allocations - 1;
  arm(faults);
  SaveSession save(image);
  CHECK_EQ(save.run(path), VORN_ERR_MEMORY);
  // The same number as in the good save: the failed call is counted, and nothing is allocated or
  // retried after it.
  CHECK_EQ(stats().allocCalls, allocations);
  CHECK(save.rowsAsked.empty());
  CHECK_EQ(save.finishCalls, 1);
  CHECK(save.closedAtFinish);
  CHECK_EQ(stats().opens, 1);
  // The header goes out before the coder's memory is taken, so it stays in the file when an
  // allocation fails.
  CHECK_EQ(readFile(path).size(), size_t(28));
  CHECK_BALANCED();
}

HOST_TEST(Save, AShortWriteFails) {
  Image image = bigNoise();
  std::string path = testFile(image.name);
  REQUIRE(saveOk(image, path));
  CHECK(stats().writeCalls >= 3);  // the header, full buffers, the rest
  // The first buffer-full, written while a row is coded.
  testKernelReset();
  Faults faults;
  // Write 0 is the header. Write 1 needs coded data beyond one buffer, which is why this test uses
  // the large noise image.
  faults.shortWriteAt = 1;
  arm(faults);
  SaveSession save(image);
  CHECK_EQ(save.run(path), VORN_ERR_SHORT_WRITE);
  CHECK_EQ(save.finishCalls, 1);
  CHECK(save.closedAtFinish);
  CHECK_EQ(stats().writeCalls, 2);  // nothing written after it
  // The error must come out while rows are still being coded; a save that noticed it at the final
  // flush would have asked for all 600.
  CHECK(save.rowsAsked.size() < size_t(image.height));
  CHECK_BALANCED();
}

// --- probe
// --------------------------------------------------------------------

HOST_TEST(Probe, HandMadeHeaders) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    int32_t status;
    uint32_t orientation;
    uint32_t bitsPerPixel;
    int32_t position;
  };
  // Builds 4 bytes of magic, 4 of flags and six 16-bit values, 20 bytes in all, then pads with
  // zeros or cuts to size. A size of 18 ends just after the y resolution, and 17 cuts that field
  // in half.
  auto shortHeader = [](uint32_t flags, uint16_t bpp, size_t size) {
    std::vector<uint8_t> h = {0x51, 0x56, 0x52, 0x49};
    for (int i = 0; i < 4; ++i) h.push_back(uint8_t(flags >> (8 * i)));
    for (uint16_t v : {bpp, uint16_t(16), uint16_t(4), uint16_t(72),
                       uint16_t(96), uint16_t(2)}) {
      h.push_back(uint8_t(v));
      h.push_back(uint8_t(v >> 8));
    }
    h.resize(size, 0);
    return h;
  };
  // One byte less than the 34 a probe needs from a long header.
  std::vector<uint8_t> longCut = {0x51, 0x56, 0x52, 0x69};
  longCut.resize(33, 0);
  std::vector<uint8_t> otherMagic = shortHeader(1, 1, 40);
  otherMagic[3] = 0x4A;
  // Flag 0x10 gives orientation 4, as 0x40 does in saved files, while 0x0F and 0x100 leave it at
  // 1. Refused files have zeros and -1 in the columns that are not compared.
  std::vector<Case> cases = {
      {"flags 0x10", shortHeader(0x10, 1, 28), 1, 4, 1, 18},
      {"flags 0x0F", shortHeader(0x0F, 1, 28), 1, 1, 1, 18},
      {"flags 0x100", shortHeader(0x100, 1, 28), 1, 1, 1, 18},
      {"18 bytes, no coded data", shortHeader(1, 1, 18), 1, 1, 1, 18},
      {"bits per pixel 8 passed on", shortHeader(1, 8, 28), 1, 1, 8, 18},
      {"17 bytes", shortHeader(1, 1, 17), 0, 0, 0, -1},
      {"long magic, 33 bytes", longCut, 0, 0, 0, -1},
      {"other magic", otherMagic, 0, 0, 0, -1},
  };
  for (const Case& c : cases) {
    TRACE(c.what);
    std::string path = testFile("probe");
    writeFile(path, c.file);
    Probe p = probe(path);
    CHECK_EQ(p.status, c.status);
    if (c.status == 1) {
      CHECK_EQ(p.info.get32(at::kFileOrientation), c.orientation);
      CHECK_EQ(p.info.get32(at::kFileBitsPerPixel), c.bitsPerPixel);
      CHECK_EQ(p.info.get32(at::kFileWidth), 16u);
      CHECK_EQ(p.info.get32(at::kFileHeight), 4u);
      // For 1 bit per pixel (16 + 31) / 8 = 5, rounded down to 4, times 4 rows = 16. For 8 bits
      // (128 + 31) / 8 = 19, rounded down to 16, times 4 = 64.
      CHECK_EQ(p.info.get32(at::kFileImageSize),
               ((c.bitsPerPixel * 16 + 31) / 8 & ~3u) * 4);
      CHECK_EQ(p.info.get32(at::kFileXResolution), 72u);
      CHECK_EQ(p.info.get32(at::kFileYResolution), 96u);
      CHECK_EQ(p.positionAfter, c.position);
    } else {
      // A refused file must leave the host's record as it was, since the host may go on and offer
      // the same record to another filter.
      CHECK_EQ(p.info.changedOutside(p.before, {}), std::vector<size_t>());
    }
    CHECK_BALANCED();
  }
}

// --- load: failures ---------------------------------------------------------

HOST_TEST(Load, NullFileName) {
  // The width in this record is the fill pattern 0xCDCDCDCD, far past the widest allowed, so the
  // expected status also shows that the file name is checked before the width.
  Probe p;  // the host's record, never filled
  LoadSession load(p);
  CHECK_EQ(load.run(nullptr), VORN_ERR_NO_FILE_NAME);
  CHECK_EQ(stats().calls, 0);
  CHECK(load.rows.empty());
  checkUntouchedBitmap(load);
}

HOST_TEST(Load, ABadRequestOrWidthIsRefusedBeforeAnyKernelCall) {
  struct Case {
    const char* what;
    uint32_t width;
    uint32_t readBufferSize;
    int32_t status;
  };
  // The widest accepted width is 1073741816, which is 2^30 - 8. 2^31 is tried as well because it
  // turns negative as a signed 32-bit number and could slip under a simple upper limit. The
  // zero-buffer case has a valid width, so each case has one cause.
  for (Case c :
       {Case{"a read buffer of 0 bytes", 8, 0, VORN_ERR_BAD_REQUEST},
        Case{"width 0", 0, 4096, VORN_ERR_IMAGE_SIZE},
        Case{"one past the widest", 1073741817, 4096, VORN_ERR_IMAGE_SIZE},
        Case{"width 2^31", 0x80000000u, 4096, VORN_ERR_IMAGE_SIZE}}) {
    TRACE(c.what);
    testKernelReset();
    Probe p;
    p.info.put32(at::kFileWidth, c.width);
    p.info.put32(at::kFileHeight, 1);
    LoadSession load(p);
    load.readBufferSize = c.readBufferSize;
    const std::string path = testFile("refused");
    CHECK_EQ(load.run(path.c_str()), c.status);
    CHECK_EQ(stats().calls, 0);
    CHECK(load.rows.empty());
    checkUntouchedBitmap(load);
  }
}

HOST_TEST(Load, FileThatCannotBeOpened) {
  struct Case {
    const char* what;
    int32_t openResult;
  };
  for (Case c : {Case{"missing file", 0}, Case{"kernel says -3", -3}}) {
    TRACE(c.what);
    testKernelReset();
    Faults faults;
    faults.openResult = c.openResult;
    arm(faults);
    Probe p;
    // A usable size, because a bad width is refused before the open and this test would then not
    // reach it.
    p.info.put32(at::kFileWidth, 8);
    p.info.put32(at::kFileHeight, 1);
    LoadSession load(p);
    std::string path = testFile("missing");
    CHECK_EQ(load.run(path.c_str()), VORN_ERR_OPEN);
    CHECK_EQ(trace(), std::string("open"));
    std::vector<TestKernelCall> log = calls();
    if (!log.empty()) {
      CHECK_EQ(log[0].a, 0x8000);
      CHECK_EQ(log[0].b, 0x100);
    }
    CHECK(load.rows.empty());
    checkUntouchedBitmap(load);
    CHECK_BALANCED();
  }
}

HOST_TEST(Load, FileShorterThanItsHeader) {
  std::vector<uint8_t> shortMagic = {0x51, 0x56, 0x52, 0x49};
  // One byte short of the full 28. A probe needs 18 and would accept this file, but the load reads
  // the palette as well and cannot.
  shortMagic.resize(27, 0);
  std::vector<uint8_t> longMagic = {0x51, 0x56, 0x52, 0x69, 40};
  longMagic.resize(43, 0);
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  };
  for (const Case& c :
       {Case{"27 bytes", shortMagic}, Case{"long magic, 43 bytes", longMagic},
        Case{"empty", {}}}) {
    TRACE(c.what);
    testKernelReset();
    std::string path = testFile("short");
    writeFile(path, c.file);
    // The record is filled by hand because a probe of the empty file would refuse it and leave no
    // width to load with.
    Probe p;
    p.info.put32(at::kFileWidth, 8);
    p.info.put32(at::kFileHeight, 1);
    LoadSession load(p);
    CHECK_EQ(load.run(path.c_str()), VORN_ERR_SHORT_READ);
    CHECK_EQ(stats().closes, 1);
    // Memory is taken after the header has been read, so a file that is too short costs no more
    // than an open and a close.
    CHECK_EQ(stats().allocCalls, 0);
    CHECK(load.rows.empty());
    checkUntouchedBitmap(load);
    CHECK_BALANCED();
  }
}

HOST_TEST(Load, CodedDataThatRunsOut) {
  Image three = pageImage("page-64x3", 64, 3, 8);
  Image big = bigNoise();
  struct Case {
    const char* what;
    const Image* image;
    size_t size;     // bytes kept: 28 + coded bytes, or
    size_t cut;      // bytes cut from the end of the saved file
    size_t minRows;  // rows that must still arrive
  };
  for (Case c : {Case{"2 bytes of coded data", &three, 30, 0, 0},
                 Case{"last byte cut", &three, 0, 1, 0},
                 Case{"last byte cut, big image", &big, 0, 1, 1},
                 Case{"cut in the middle", &big, 28 + 20000, 0, 1}}) {
    TRACE(c.what);
    std::string saved = testFile("saved");
    if (!saveOk(*c.image, saved)) continue;
    std::vector<uint8_t> file = readFile(saved);
    // A case gives either a number of bytes to cut or a size to keep; the one not used is 0. For
    // the small image, 30 keeps the 28-byte header and 2 coded bytes.
    size_t size = c.cut != 0 ? file.size() - c.cut : c.size;
    REQUIRE(size < file.size());
    file.resize(size);
    std::string path = testFile("cut");
    writeFile(path, file);
    testKernelReset();
    LoadSession load(probe(path));
    CHECK_EQ(load.run(path.c_str()), VORN_ERR_SHORT_READ);
    // Every row before the one that ran out, and not that one.
    CHECK(load.rows.size() < c.image->height);
    CHECK(load.rows.size() >= c.minRows);
    // Rows delivered before the data ran out must be correct. The load reports the error, but the
    // host has already received them.
    checkLoadedImage(load, *c.image, load.rows.size());
    // With 2 coded bytes the load fails before it sets the palette or writes to the bitmap. The
    // other cases may already have delivered rows, so nothing is claimed about their bitmap.
    if (c.size == 30) checkUntouchedBitmap(load);
    CHECK_EQ(stats().closes, 2);  // the probe's handle and the load's
    CHECK_BALANCED();
  }
}

HOST_TEST(Load, ReadFaults) {
  Image image = pageImage("page-64x8", 64, 8, 6);
  std::string path = testFile(image.name);
  REQUIRE(saveOk(image, path));
  struct Case {
    const char* what;
    int32_t readAt;  // 0 = the header, 1 = the first refill
    int32_t fault;
    int32_t status;
  };
  for (Case c :
       {Case{"header read short", 0, TEST_KERNEL_READ_FEWER,
             VORN_ERR_SHORT_READ},
        Case{"header read finds nothing", 0, TEST_KERNEL_READ_ZERO,
             VORN_ERR_SHORT_READ},
        Case{"header read fails", 0, TEST_KERNEL_READ_FAILURE,
             VORN_ERR_SHORT_READ},
        Case{"first refill finds nothing", 1, TEST_KERNEL_READ_ZERO,
             VORN_ERR_SHORT_READ},
        Case{"first refill fails", 1, TEST_KERNEL_READ_FAILURE,
             VORN_ERR_SHORT_READ},
        // A refill may deliver less than asked: decoding goes on.
        Case{"first refill short", 1, TEST_KERNEL_READ_FEWER, VORN_OK}}) {
    TRACE(c.what);
    testKernelReset();
    Probe p = probe(path);
    // The probe reads too. Resetting after it makes read 0 the load's header read, and leaves one
    // close, the load's own, to be counted below.
    testKernelReset();
    Faults faults;
    faults.readFaultAt = c.readAt;
    faults.readFault = c.fault;
    arm(faults);
    LoadSession load(p);
    CHECK_EQ(load.run(path.c_str()), c.status);
    if (c.status == VORN_OK) {
      checkLoadedImage(load, image, image.height);
    } else {
      CHECK(load.rows.empty());
      // Even a failure of the first refill leaves the bitmap alone, so the load fetches coded data
      // before it writes to the host's record.
      checkUntouchedBitmap(load);
    }
    CHECK_EQ(stats().closes, 1);
    CHECK_BALANCED();
  }
}

HOST_TEST(Load, RowCallbackStatusStopsTheLoad) {
  Image image = imageOfRows("8x3", 8, {{0x0F}, {0xF0}, {0x00}});
  std::string path = testFile(image.name);
  REQUIRE(saveOk(image, path));
  struct Case {
    int64_t row;
    int32_t status;
  };
  // 0 and 2 stop the load like a negative status. Row 2 is the last one, where no work remains,
  // and its status must still be returned.
  for (Case c : {Case{1, 0}, Case{2, -3}, Case{0, 2}}) {
    TRACE("row " + std::to_string(c.row) + " returns " +
          std::to_string(c.status));
    testKernelReset();
    LoadSession load(probe(path));
    load.failAtRow = c.row;
    load.failStatus = c.status;
    CHECK_EQ(load.run(path.c_str()), c.status);
    // The row whose callback said stop has been delivered and counts: stopping at row 1 leaves 2
    // rows.
    checkLoadedImage(load, image, size_t(c.row) + 1);
    CHECK_BALANCED();
  }
}

HOST_TEST(Load, AFailedAllocationReleasesEverything) {
  Image image = pageImage("page-100x20", 100, 20, 4);
  std::string path = testFile(image.name);
  REQUIRE(saveOk(image, path));
  testKernelReset();
  Probe p = probe(path);
  testKernelReset();
  // A complete load first, to learn how many allocations this image takes. The reset before it
  // keeps the probe out of the count.
  LoadSession baseline(p);
  REQUIRE_EQ(baseline.run(path.c_str()), VORN_OK);
  const int32_t allocations = stats().allocCalls;
  // Coder record and buffer, two transition lists, the run-length row.
  CHECK(allocations >= 5);
  // The last: the run-length row, with the coder and the lists to release.
  testKernelReset();
  Faults faults;
  faults.failAllocAt = allocations - 1;
  arm(faults);
  LoadSession load(p);
  CHECK_EQ(load.run(path.c_str()), VORN_ERR_MEMORY);
  CHECK_EQ(stats().allocCalls, allocations);
  CHECK(load.rows.empty());
  // All allocations come before the first write to the bitmap, so a load that runs out of memory
  // leaves the host's record unchanged. Moving one after that point would break this.
  checkUntouchedBitmap(load);
  CHECK_EQ(stats().opens, 1);
  CHECK_BALANCED();
}
