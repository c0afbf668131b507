// tiff_g4_stream.cpp - Group 4 data by libtiff's encoder, through a TIFF
// in memory (see tiff_g4_stream.h).
#include "tools/tiff_g4_stream.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "tools/pbm.h"
#include "tools/tiff_io.h"

namespace vorn::cli {
namespace {

// Bytes of coded data libtiff holds before it hands them on.
constexpr tmsize_t kCodedBuffer = tmsize_t(1) << 16;

// A TIFF being written into memory: the bytes, and where libtiff writes.
struct MemoryTiff {
  // Grows only in writeMemory(); its size is the file size libtiff sees through memorySize() and
  // SEEK_END.
  std::vector<uint8_t> bytes;
  // May point past the end after a seek: a read there returns 0, and a write there first grows
  // `bytes`, so the gap is filled with zeros.
  uint64_t position = 0;
  bool outOfMemory = false;
};

MemoryTiff* memoryOf(thandle_t handle) {
  return static_cast<MemoryTiff*>(handle);
}

tmsize_t readMemory(thandle_t handle, void* buffer, tmsize_t size) {
  MemoryTiff* m = memoryOf(handle);
  // The position test comes before the subtraction below, which is unsigned and would wrap if the
  // position lay past the end.
  if (size <= 0 || m->position >= m->bytes.size()) return 0;
  const uint64_t n =
      std::min<uint64_t>(uint64_t(size), m->bytes.size() - m->position);
  std::memcpy(buffer, m->bytes.data() + m->position, size_t(n));
  m->position += n;
  return tmsize_t(n);
}

tmsize_t writeMemory(thandle_t handle, void* buffer, tmsize_t size) {
  MemoryTiff* m = memoryOf(handle);
  if (size <= 0) return 0;
  // Overwrites in place where it can and grows only for the part past the end. With 100 bytes
  // held, 4 bytes written at position 8 end at 12 and leave the size at 100; 50 bytes written at
  // position 100 make it 150.
  const uint64_t end = m->position + uint64_t(size);
  try {
    if (end > m->bytes.size()) m->bytes.resize(size_t(end));
  } catch (const std::bad_alloc&) {
    // The exception must not pass through libtiff's C frames, so it ends here as a failed write.
    // The flag lets State::fail() give the real cause.
    m->outOfMemory = true;
    return -1;
  }
  std::memcpy(m->bytes.data() + m->position, buffer, size_t(size));
  m->position = end;
  return size;
}

toff_t seekMemory(thandle_t handle, toff_t offset, int whence) {
  MemoryTiff* m = memoryOf(handle);
  // SEEK_SET keeps the base at 0. The sum is unsigned, so a negative offset that was converted to
  // toff_t still lands at the right place by wrapping.
  uint64_t base = 0;
  if (whence == SEEK_CUR) base = m->position;
  if (whence == SEEK_END) base = m->bytes.size();
  m->position = base + offset;
  return m->position;
}

uint64_t memorySize(thandle_t handle) { return memoryOf(handle)->bytes.size(); }
// The bytes belong to State, not to the handle: finish() still reads them after TIFFClose().
int closeNothing(thandle_t) { return 0; }
// Returning 0 says that there is no mapping, so libtiff uses readMemory().
int mapNothing(thandle_t, void**, toff_t*) { return 0; }
void unmapNothing(thandle_t, void*, toff_t) {}

// `user` is the TiffMessages given to the open options in start(). The first message is kept, and
// text beyond 511 characters is cut off.
int keepError(TIFF*, void* user, const char*, const char* format,
              va_list args) {
  auto* messages = static_cast<TiffMessages*>(user);
  if (messages->error.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    messages->error = text;
  }
  return 1;
}

int dropWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

// Owns everything libtiff points to while `tif` is open, so the handle has to be closed before
// `memory` and `messages` go away.
struct G4Stream::State {
  MemoryTiff memory;
  TiffMessages messages;
  TIFF* tif = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t row = 0;
  std::vector<uint8_t> buffer;  // a row, which libtiff may scribble on
  std::string error;

  // Records the first failure and returns false, so callers can return its result directly. Once
  // `error` is set, writeRow() and finish() refuse to go on. Lack of memory is named ahead of
  // libtiff's message, which would only report the write that failed because of it.
  bool fail(const std::string& what) {
    if (error.empty()) {
      error = "cannot code the Group 4 data " + what;
      if (memory.outOfMemory) {
        error += ": out of memory";
      } else if (!messages.error.empty()) {
        error += ": " + messages.error;
      }
    }
    return false;
  }
};

G4Stream::G4Stream() : state_(std::make_unique<State>()) {}

// Closes a handle that finish() never reached. The body runs before state_ is destroyed, so
// libtiff can still write its last data into `memory` during the close.
G4Stream::~G4Stream() {
  if (state_->tif != nullptr) TIFFClose(state_->tif);
}

const std::string& G4Stream::error() const { return state_->error; }

bool G4Stream::start(uint32_t width, uint32_t height) {
  State& s = *state_;
  s.width = width;
  s.height = height;
  try {
    s.buffer.resize(pbmRowBytes(width));
  } catch (const std::bad_alloc&) {
    s.memory.outOfMemory = true;
    return s.fail("for a row of " + std::to_string(width) + " pixels");
  }
  // The options are needed only during the open call and are freed whether or not it succeeds.
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) {
    s.memory.outOfMemory = true;
    return s.fail("header");
  }
  TIFFOpenOptionsSetErrorHandlerExtR(options, keepError, &s.messages);
  TIFFOpenOptionsSetWarningHandlerExtR(options, dropWarning, nullptr);
  s.tif = TIFFClientOpenExt("page", "w", &s.memory, readMemory, writeMemory,
                            seekMemory, closeNothing, memorySize, mapNothing,
                            unmapNothing, options);
  TIFFOpenOptionsFree(options);
  if (s.tif == nullptr) return s.fail("header");
  // The chain stops at the first refusal. RowsPerStrip equals the height, so the whole image
  // becomes strip 0, the one strip finish() reads back.
  const bool ok =
      TIFFSetField(s.tif, TIFFTAG_IMAGEWIDTH, width) &&
      TIFFSetField(s.tif, TIFFTAG_IMAGELENGTH, height) &&
      TIFFSetField(s.tif, TIFFTAG_BITSPERSAMPLE, 1) &&
      TIFFSetField(s.tif, TIFFTAG_SAMPLESPERPIXEL, 1) &&
      TIFFSetField(s.tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4) &&
      TIFFSetField(s.tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE) &&
      TIFFSetField(s.tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB) &&
      TIFFSetField(s.tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
      TIFFSetField(s.tif, TIFFTAG_ROWSPERSTRIP, height) &&
      // libtiff would otherwise size its buffer for the strip's packed
      // pixels, the whole image; coded data goes out of this one as it
      // fills, appended to the strip.
      TIFFWriteBufferSetup(s.tif, nullptr, kCodedBuffer);
  return ok || s.fail("header");
}

bool G4Stream::writeRow(const uint8_t* row) {
  State& s = *state_;
  if (!s.error.empty() || s.tif == nullptr) return false;
  // Reads exactly buffer.size() bytes from `row`, the size start() computed from the width.
  std::memcpy(s.buffer.data(), row, s.buffer.size());
  if (TIFFWriteScanline(s.tif, s.buffer.data(), s.row, 0) < 0) {
    return s.fail("of row " + std::to_string(s.row));
  }
  // Advances only after a success, so a failure names the row that was refused, counted from 0.
  ++s.row;
  return true;
}

bool G4Stream::finish(std::vector<uint8_t>& coded) {
  State& s = *state_;
  if (!s.error.empty() || s.tif == nullptr) return false;
  // Flushed separately because TIFFClose() returns nothing: a failure in writing the last coded
  // data or the directory would otherwise go unnoticed.
  const bool flushed = TIFFFlush(s.tif) != 0;
  TIFFClose(s.tif);
  s.tif = nullptr;
  if (!flushed) return s.fail("end");

  // Borrows the finished bytes, which must not move or change until the reading handle is closed.
  TiffInput input;
  input.data = s.memory.bytes.data();
  input.size = s.memory.bytes.size();
  TIFF* tif = openTiffForReading(input, s.messages);
  if (tif == nullptr) return s.fail("read back");
  const uint64_t size = TIFFGetStrileByteCount(tif, 0);
  // A strip cannot be longer than the file that holds it, so a wrong count is refused before it
  // sizes `coded`.
  bool ok = size > 0 && size <= s.memory.bytes.size();
  if (ok) {
    try {
      coded.resize(size_t(size));
    } catch (const std::bad_alloc&) {
      s.memory.outOfMemory = true;
      ok = false;
    }
  }
  // The raw read skips decoding and returns the number of bytes delivered; anything short of the
  // full strip counts as a failure.
  ok = ok &&
       TIFFReadRawStrip(tif, 0, coded.data(), tmsize_t(size)) == tmsize_t(size);
  // Must come before the bytes are released, since this handle reads from them.
  TIFFClose(tif);
  // The TIFF is of no more use.
  std::vector<uint8_t>().swap(s.memory.bytes);
  return ok || s.fail("read back");
}

}  // namespace vorn::cli
