// byte_source.cpp - where a decoder's bytes come from.
#include "libvorn/byte_source.h"

#include <algorithm>
#include <cstring>

namespace vorn::api {

size_t readSome(ByteSource& s, void* to, size_t size) {
  if (size == 0 || s.failed) return 0;
  // Replayed header bytes go out before anything new from the source. The count may be short even
  // though more data follows, which is why readFully loops.
  if (s.replayFrom < s.replayEnd) {
    const size_t n = std::min(size, s.replayEnd - s.replayFrom);
    std::memcpy(to, s.header + s.replayFrom, n);
    s.replayFrom += n;
    return n;
  }
  switch (s.kind) {
    case SourceKind::kMemory: {
      const size_t left = s.size - s.position;
      const size_t n = std::min(size, left);
      // An empty buffer may come with a null pointer, which memcpy must not be given even for 0
      // bytes.
      if (n != 0) std::memcpy(to, s.data + s.position, n);
      s.position += n;
      return n;
    }
    case SourceKind::kCallback: {
      const ptrdiff_t got = s.read(s.user, to, size);
      // A count above `size` is treated as a failure, since callers subtract it from what they
      // still want.
      if (got < 0 || size_t(got) > size) {
        s.failed = true;
        return 0;
      }
      return size_t(got);
    }
    case SourceKind::kFile: {
      const size_t got = std::fread(to, 1, size, s.file);
      // Bytes that arrived before an error are still handed out; the failure is flagged only when
      // a call yields nothing.
      if (got == 0 && std::ferror(s.file)) s.failed = true;
      return got;
    }
    case SourceKind::kNone:
      break;
  }
  return 0;
}

size_t readFully(ByteSource& s, void* to, size_t size) {
  auto* bytes = static_cast<uint8_t*>(to);
  size_t done = 0;
  while (done < size) {
    const size_t got = readSome(s, bytes + done, size - done);
    if (got == 0) break;
    done += got;
  }
  return done;
}

bool skipBytes(ByteSource& s, uint64_t count) {
  if (s.kind == SourceKind::kMemory) {
    // Only `position` moves here, not the replay range; readInfo skips only when it has set no
    // replay.
    const size_t left = s.size - s.position;
    if (count > left) {
      s.position = s.size;
      return false;
    }
    s.position += size_t(count);
    return true;
  }
  uint8_t scratch[4096];
  while (count > 0) {
    // Dropping 10000 bytes asks for 4096, 4096 and then 1808 when each read is filled.
    const size_t want = size_t(std::min<uint64_t>(count, sizeof scratch));
    const size_t got = readSome(s, scratch, want);
    if (got == 0) return false;
    count -= got;
  }
  return true;
}

void closeSource(ByteSource& s) {
  // A caller's own FILE* is only forgotten, not closed.
  if (s.ownsFile && s.file != nullptr) std::fclose(s.file);
  s.file = nullptr;
  s.ownsFile = false;
}

}  // namespace vorn::api
