// vorn_input.cpp - a VORN file read once, header first (see vorn_input.h).
#include "tools/vorn_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "tools/cli_common.h"
#include "tools/pbm.h"
#include "tools/pixel_limit.h"

namespace vorn::cli {

// Opens a descriptor, buffers its head for vorn_probe, then feeds a decoder through readCallback,
// which replays the buffered head before reading on. open() has to come first, as it fills the
// head and info_. The replay position and the descriptor only move forward, so one input serves
// one decoder. Failures leave their text in reason_ through fail().
VornInput::~VornInput() {
  if (owned_) ::close(fd_);
}

bool VornInput::fail(std::string reason) {
  reason_ = std::move(reason);
  return false;
}

// Each read of the descriptor passes through here, so consumed_ includes the head, and readError_
// keeps the errno for callers that later see only a status.
long VornInput::readDescriptor(uint8_t* destination, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd_, destination, size);
    if (n >= 0) {
      consumed_ += uint64_t(n);
      return long(n);
    }
    if (errno != EINTR) {
      readError_ = errno;
      return -1;
    }
  }
}

bool VornInput::open(const std::string& path) {
  if (path == "-") {
    fd_ = 0;
  } else {
    do {
      fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) return fail(errnoText(errno));
    owned_ = true;
  }
  struct stat st;
  if (::fstat(fd_, &st) == 0) {
    if (S_ISDIR(st.st_mode)) return fail(errnoText(EISDIR));
    regular_ = S_ISREG(st.st_mode);
    regularSize_ = uint64_t(st.st_size);
  }
  // A pipe may deliver the head in pieces, so reading goes on until it is full or the input ends;
  // vorn_probe then judges just the headSize_ bytes that came.
  while (headSize_ < sizeof head_) {
    const long n = readDescriptor(head_ + headSize_, sizeof head_ - headSize_);
    if (n < 0) return fail("read error: " + errnoText(readError_));
    if (n == 0) break;
    headSize_ += size_t(n);
  }
  if (vorn_probe(head_, headSize_, &info_) != VORN_SUCCESS) {
    return fail("not a VORN file");
  }
  return true;
}

ptrdiff_t VornInput::readCallback(void* user, void* destination, size_t size) {
  auto* input = static_cast<VornInput*>(user);
  auto* to = static_cast<uint8_t*>(destination);
  // The head is never mixed with fresh bytes in one call: with 32 bytes held and requests of 20,
  // the calls return 20, then 12, and the next one reads the descriptor.
  if (input->headGiven_ < input->headSize_) {
    const size_t n = std::min(size, input->headSize_ - input->headGiven_);
    std::memcpy(to, input->head_ + input->headGiven_, n);
    input->headGiven_ += n;
    return ptrdiff_t(n);
  }
  return input->readDescriptor(to, size);
}

Decoder VornInput::openDecoder(uint64_t maxPixels) {
  Decoder decoder(vorn_decoder_new(nullptr));
  if (decoder == nullptr) {
    fail("out of memory for a decoder");
    return nullptr;
  }
  // The decoder calls back with this pointer on later reads, so the VornInput must outlive the
  // decoder's use.
  int status = vorn_decoder_set_stream(decoder.get(), readCallback, this);
  if (status == VORN_SUCCESS) {
    status = vorn_decoder_set_limits(decoder.get(), UINT32_MAX, UINT32_MAX,
                                     maxPixels);
  }
  if (status == VORN_SUCCESS) {
    status = vorn_decoder_read_info(decoder.get(), nullptr);
  }
  switch (status) {
    case VORN_SUCCESS:
      return decoder;
    case VORN_E_SIZE:
      fail(cannotDecode(info_));
      break;
    case VORN_E_LIMIT:
      fail(overPixelLimit(info_.width, info_.height, maxPixels));
      break;
    case VORN_E_READ:
      fail("read error: " + errnoText(readError_));
      break;
    default:
      fail(vorn_strerror(status));
  }
  return nullptr;
}

bool VornInput::size(uint64_t& bytes) {
  if (regular_) {
    bytes = regularSize_;
    return true;
  }
  // Counting uses up what is left of the input, so a decoder must have finished reading before
  // size() is called on a pipe.
  uint8_t buffer[65536];
  for (;;) {
    const long n = readDescriptor(buffer, sizeof buffer);
    if (n < 0) return fail("read error: " + errnoText(readError_));
    if (n == 0) break;
  }
  bytes = consumed_;
  return true;
}

Decoder VornInput::openRowDecoder(uint64_t maxPixels,
                                  std::vector<uint8_t>& row) {
  Decoder decoder = openDecoder(maxPixels);
  if (decoder == nullptr) return nullptr;
  try {
    row.resize(pbmRowBytes(info_.width));
  } catch (const std::bad_alloc&) {
    fail("out of memory for a row of " + std::to_string(info_.width) +
         " pixels");
    return nullptr;
  }
  return decoder;
}

bool decodesToImage(const vorn_info& info) {
  // The product is taken in 64 bits: 100000 x 100000 is 10^10, which would wrap in 32 bits and
  // could pass the limit.
  return info.width != 0 &&
         (info.width > VORN_MAX_WIDTH ||
          uint64_t(info.width) * info.height <= kPbmMaxPixels);
}

std::string cannotDecode(const vorn_info& info) {
  std::string reason = "cannot decode an image of " +
                       std::to_string(info.width) + " x " +
                       std::to_string(info.height) + " pixels";
  if (info.width > VORN_MAX_WIDTH) {
    reason += " (at most " + std::to_string(VORN_MAX_WIDTH) + " wide)";
  }
  return reason;
}

}  // namespace vorn::cli
