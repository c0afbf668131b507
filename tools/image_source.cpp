// image_source.cpp - detection by content, the PBM reader as an image
// source, and the ways to open an image (see image_source.h).
#include "tools/image_source.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vorn::cli {
namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P',  'N',  'G',
                                      0x0D, 0x0A, 0x1A, 0x0A};

class PbmSource : public ImageSource {
 public:
  explicit PbmSource(ByteSource& source) : reader_(source) {}

  bool open() {
    if (!reader_.readHeader()) return fail(reader_.error());
    description_.format = "PBM";
    description_.width = reader_.width();
    description_.height = reader_.height();
    return true;
  }

  bool readRow(uint8_t* row) override {
    if (!error_.empty()) return false;
    return reader_.readRow(row) || fail(reader_.error());
  }

 private:
  PbmReader reader_;
};

// An image source that owns the byte source it reads.
class OwningSource : public ImageSource {
 public:
  OwningSource(std::unique_ptr<ByteSource> bytes,
               std::unique_ptr<ImageSource> image)
      : bytes_(std::move(bytes)), image_(std::move(image)) {
    description_ = image_->description();
  }

  bool readRow(uint8_t* row) override {
    if (!error_.empty()) return false;
    return image_->readRow(row) || fail(image_->error());
  }

 private:
  std::unique_ptr<ByteSource> bytes_;
  std::unique_ptr<ImageSource> image_;
};

// Reads from a descriptor at its own offset, so opening never depends on
// where the descriptor stands.
class PositionedFdSource : public ByteSource {
 public:
  explicit PositionedFdSource(int fd) : fd_(fd) {}
  long read(uint8_t* destination, size_t size) override {
    for (;;) {
      const ssize_t n = ::pread(fd_, destination, size, offset_);
      if (n >= 0) {
        offset_ += n;
        return long(n);
      }
      if (errno != EINTR) return -1;
    }
  }

 private:
  int fd_;
  off_t offset_ = 0;
};

#if !VORN_HAVE_PNG
const char kNoPng[] = "a PNG image, and this vorn was built without libpng";
#endif
#if !VORN_HAVE_TIFF
const char kNoTiff[] = "a TIFF image, and this vorn was built without libtiff";
#endif

// Reads up to kDetectBytes from `source` into `head`.
bool readHead(ByteSource& source, std::string& head, std::string& reason) {
  uint8_t bytes[kDetectBytes];
  size_t got = 0;
  while (got < kDetectBytes) {
    const long n = source.read(bytes + got, kDetectBytes - got);
    if (n < 0) {
      reason = "read error: " + std::string(std::strerror(errno));
      return false;
    }
    if (n == 0) break;
    got += size_t(n);
  }
  head.assign(reinterpret_cast<char*>(bytes), got);
  return true;
}

ImageKind detect(const std::string& head) {
  return detectImage(reinterpret_cast<const uint8_t*>(head.data()),
                     head.size());
}

}  // namespace

long PrefixedSource::read(uint8_t* destination, size_t size) {
  if (used_ < prefix_.size()) {
    const size_t n = std::min(size, prefix_.size() - used_);
    std::memcpy(destination, prefix_.data() + used_, n);
    used_ += n;
    return long(n);
  }
  return rest_.read(destination, size);
}

long MemorySource::read(uint8_t* destination, size_t size) {
  const size_t n = std::min(size, size_ - position_);
  if (n > 0) std::memcpy(destination, data_ + position_, n);
  position_ += n;
  return long(n);
}

ImageKind detectImage(const uint8_t* head, size_t size) {
  if (size >= 8 && std::memcmp(head, kPngSignature, 8) == 0) {
    return ImageKind::kPng;
  }
  // Classic TIFF (42) and BigTIFF (43), either byte order.
  if (size >= 4 && ((head[0] == 'I' && head[1] == 'I' &&
                     (head[2] == 42 || head[2] == 43) && head[3] == 0) ||
                    (head[0] == 'M' && head[1] == 'M' && head[2] == 0 &&
                     (head[3] == 42 || head[3] == 43)))) {
    return ImageKind::kTiff;
  }
  // Every netpbm file starts with 'P'; the PBM reader names what it finds
  // there (a PGM, a PPM, ...), and an empty file is its case too.
  if (size == 0 || head[0] == 'P') return ImageKind::kPbm;
  return ImageKind::kUnknown;
}

std::unique_ptr<ImageSource> openPbmSource(ByteSource& source,
                                           std::string& reason) {
  auto pbm = std::make_unique<PbmSource>(source);
  if (!pbm->open()) {
    reason = pbm->error();
    return nullptr;
  }
  return pbm;
}

std::unique_ptr<ImageSource> openImageStream(ByteSource& source,
                                             const ImageOptions& options,
                                             std::string& reason) {
  std::string head;
  if (!readHead(source, head, reason)) return nullptr;
  const ImageKind kind = detect(head);
  auto bytes = std::make_unique<PrefixedSource>(head, source);
  std::unique_ptr<ImageSource> image;
  switch (kind) {
    case ImageKind::kTiff:
      reason = "a TIFF image must be a file: it cannot be read from a pipe";
      return nullptr;
    case ImageKind::kPng:
#if VORN_HAVE_PNG
      image = openPngSource(*bytes, options, reason);
#else
      (void)options;
      reason = kNoPng;
#endif
      break;
    case ImageKind::kPbm:
      image = openPbmSource(*bytes, reason);
      break;
    case ImageKind::kUnknown:
      reason = "not a PBM, PNG or TIFF image";
      return nullptr;
  }
  if (image == nullptr) return nullptr;
  if (options.page > 1) {
    reason = "page " + std::to_string(options.page) + " asked for, but a " +
             image->description().format + " image has only one page";
    return nullptr;
  }
  return std::make_unique<OwningSource>(std::move(bytes), std::move(image));
}

std::unique_ptr<ImageSource> openImageFile(int fd, const ImageOptions& options,
                                           std::string& reason) {
  auto bytes = std::make_unique<PositionedFdSource>(fd);
  std::string head;
  if (!readHead(*bytes, head, reason)) return nullptr;
  if (detect(head) == ImageKind::kTiff) {
#if VORN_HAVE_TIFF
    return openTiffFile(fd, options, reason);
#else
    reason = kNoTiff;
    return nullptr;
#endif
  }
  // Start again from the first byte.
  bytes = std::make_unique<PositionedFdSource>(fd);
  std::unique_ptr<ImageSource> image = openImageStream(*bytes, options, reason);
  if (image == nullptr) return nullptr;
  return std::make_unique<OwningSource>(std::move(bytes), std::move(image));
}

std::unique_ptr<ImageSource> openImageMemory(const uint8_t* data, size_t size,
                                             const ImageOptions& options,
                                             std::string& reason) {
  if (detectImage(data, size) == ImageKind::kTiff) {
#if VORN_HAVE_TIFF
    return openTiffMemory(data, size, options, reason);
#else
    reason = kNoTiff;
    return nullptr;
#endif
  }
  auto bytes = std::make_unique<MemorySource>(data, size);
  std::unique_ptr<ImageSource> image = openImageStream(*bytes, options, reason);
  if (image == nullptr) return nullptr;
  return std::make_unique<OwningSource>(std::move(bytes), std::move(image));
}

}  // namespace vorn::cli
