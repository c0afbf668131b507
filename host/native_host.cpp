// native_host.cpp - host services over POSIX file descriptors and malloc.
//
// Open flags map to open(2): 0x0002 read/write (otherwise read only), 0x0100
// create, 0x0200 truncate; 0x8000 (no line-end translation) is what POSIX
// always does. Permissions follow the host kernel's meaning: 0x0080 makes a
// file writable, which on that platform always means readable and writable,
// so a created file gets mode 0666 (less the umask); 0x0100 alone means
// read only, 0444. Every descriptor is opened close-on-exec.
#include "host/native_host.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vorn {

NativeOpenMode nativeOpenMode(int32_t flags, int32_t permission) {
  int f = (flags & kOpenReadWrite) ? O_RDWR : O_RDONLY;
  if (flags & kOpenCreate) f |= O_CREAT;
  if (flags & kOpenTruncate) f |= O_TRUNC;
  f |= O_CLOEXEC;
  unsigned mode = 0;
  if (permission & kPermissionWrite) {
    mode = 0666;
  } else if (permission & kPermissionRead) {
    mode = 0444;
  }
  return {f, mode};
}

namespace {

int32_t nativeOpen(void*, const char* name, int32_t flags, int32_t permission) {
  if (name == nullptr) return kHostFailed;
  NativeOpenMode m = nativeOpenMode(flags, permission);
  int fd;
  do {
    fd = ::open(name, m.flags, static_cast<mode_t>(m.mode));
  } while (fd < 0 && errno == EINTR);
  return fd < 0 ? kHostFailed : fd;
}

int32_t nativeClose(void*, int32_t handle) { return ::close(handle); }

// Reads until count bytes, end of file or an error, as a file read on the
// host kernel does: a short result means the end of the file.
int32_t nativeRead(void*, int32_t handle, void* destination, uint32_t count) {
  if (count > 0x7FFFFFFFu) count = 0x7FFFFFFFu;
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = ::read(handle, static_cast<char*>(destination) + done,
                       count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? int32_t(done) : kHostFailed;
    }
    if (n == 0) break;
    done += uint32_t(n);
  }
  return int32_t(done);
}

int32_t nativeWrite(void*, int32_t handle, const void* source, uint32_t count) {
  if (count > 0x7FFFFFFFu) return kHostFailed;
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = ::write(handle, static_cast<const char*>(source) + done,
                        count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (n == 0) break;
    done += uint32_t(n);
  }
  return int32_t(done);
}

int32_t nativeSeek(void*, int32_t handle, int32_t offset, int32_t origin) {
  off_t r = ::lseek(handle, offset, origin == kSeekCurrent ? SEEK_CUR : SEEK_SET);
  return r < 0 ? kHostFailed : int32_t(r);
}

void* nativeAlloc(void*, uint32_t size) { return std::malloc(size == 0 ? 1 : size); }

void nativeFree(void*, void* block) { std::free(block); }

int32_t nativeSetPalette(void*, BitmapDescriptor* bitmap, const uint8_t* entries,
                         uint32_t) {
  std::memcpy(bitmap->palette, entries, sizeof bitmap->palette);
  return VORN_OK;  // not looked at by the filter
}

constexpr HostServices kNativeHost = {
    nullptr,    nativeOpen,  nativeClose, nativeRead,      nativeWrite,
    nativeSeek, nativeAlloc, nativeFree,  nativeSetPalette};

}  // namespace

const HostServices& nativeHost() { return kNativeHost; }

}  // namespace vorn
