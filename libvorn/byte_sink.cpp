// byte_sink.cpp - where an encoder's bytes go.
#include "libvorn/byte_sink.h"

#include <sys/stat.h>

#include <cstring>

namespace vorn::api {
namespace {

// Room for `more` bytes after the ones written, the buffer at least
// doubling each time it grows.
bool reserve(ByteSink& s, size_t more) {
  // For a memory sink `written` is also the fill level of the buffer. It grows only after room was
  // reserved, so it never passes `capacity` and the subtraction below cannot wrap.
  const size_t used = size_t(s.written);
  if (more <= s.capacity - used) return true;
  if (more > SIZE_MAX - used) return false;
  // With 4000 of 4096 bytes used and 5000 more to come, 9000 are needed, so the size goes from
  // 4096 to 8192 to 16384.
  size_t want = s.capacity < 4096 ? 4096 : s.capacity;
  while (want < used + more) {
    // Another doubling would overflow size_t, so the exact need is taken instead.
    if (want > SIZE_MAX / 2) {
      want = used + more;
      break;
    }
    want *= 2;
  }
  void* grown = reallocate(*s.allocator, s.buffer, want);
  if (grown == nullptr) return false;
  s.buffer = static_cast<uint8_t*>(grown);
  s.capacity = want;
  return true;
}

}  // namespace

bool writeBytes(ByteSink& s, const void* from, size_t size) {
  // Failure is sticky: a later write is refused even if it would fit, so the output never has a
  // hole in the middle.
  if (s.failed) return false;
  if (size == 0) return true;
  bool ok = false;
  switch (s.kind) {
    case SinkKind::kMemory:
      ok = reserve(s, size);
      if (ok) {
        std::memcpy(s.buffer + s.written, from, size);
      } else {
        s.memoryFailed = true;
      }
      break;
    case SinkKind::kCallback:
      ok = s.write(s.user, from, size) == 0;
      break;
    case SinkKind::kFile:
      ok = std::fwrite(from, 1, size, s.file) == size;
      break;
    case SinkKind::kNone:
      break;
  }
  if (!ok) {
    s.failed = true;
    return false;
  }
  s.written += size;
  return true;
}

bool openSinkPath(ByteSink& s, const char* path) {
  const size_t length = std::strlen(path);
  // The name is copied before the file is opened, so running out of memory here neither creates
  // nor truncates anything.
  auto* copy = static_cast<char*>(allocate(*s.allocator, length + 1));
  if (copy == nullptr) {
    s.memoryFailed = true;
    return false;
  }
  std::memcpy(copy, path, length + 1);
  FILE* file = std::fopen(path, "wb");
  if (file == nullptr) {
    release(*s.allocator, copy);
    return false;
  }
  struct stat status;
  s.kind = SinkKind::kFile;
  s.file = file;
  s.path = copy;
  s.removable = fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
  return true;
}

bool closeSink(ByteSink& s, bool keep) {
  bool ok = true;
  if (s.path != nullptr) {
    // fclose flushes what stdio still buffers, so it can fail after every fwrite succeeded; the
    // file is then removed as if `keep` were false.
    ok = std::fclose(s.file) == 0;
    s.file = nullptr;
    if ((!keep || !ok) && s.removable) std::remove(s.path);
    release(*s.allocator, s.path);
    s.path = nullptr;
  }
  return ok && keep;
}

}  // namespace vorn::api
