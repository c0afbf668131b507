// image_source.cpp - the byte sources images are read from, and the ways
// to open the one page ImageOptions::page names (see image_source.h).
#include "tools/image_source.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tools/image_pages.h"

namespace vorn::cli {
namespace {

// The page of an input, with the pages it came from.
class PageOfPages : public ImageSource {
 public:
  PageOfPages(std::unique_ptr<ImagePages> pages,
              std::unique_ptr<ImageSource> image)
      : pages_(std::move(pages)), image_(std::move(image)) {
    // Copied once, so callers of the wrapper see the page's own description.
    description_ = image_->description();
  }

  bool readRow(uint8_t* row) override {
    // A failure is final: after the first error no more rows are asked of the image, and the first
    // reason stays.
    if (!error_.empty()) return false;
    return image_->readRow(row) || fail(image_->error());
  }

 private:
  // Must stay declared before the image. Members are destroyed in reverse order, so the image goes
  // first, while the pages it may read from still exist.
  std::unique_ptr<ImagePages> pages_;
  std::unique_ptr<ImageSource> image_;
};

std::unique_ptr<ImageSource> openPage(std::unique_ptr<ImagePages> pages,
                                      const ImageOptions& options,
                                      std::string& reason) {
  // The opener has already set the reason, so its failure passes straight through.
  if (pages == nullptr) return nullptr;
  // Needed for the call but not passed on: with a single page wanted, a missing page and an
  // unreadable one are both just a failure with a reason.
  bool noSuchPage = false;
  std::unique_ptr<ImageSource> image =
      pages->open(options.page, reason, noSuchPage);
  if (image == nullptr) return nullptr;
  // Moving the unique_ptr does not move the pages object, so references the image holds into it
  // stay valid.
  return std::make_unique<PageOfPages>(std::move(pages), std::move(image));
}

}  // namespace

long PrefixedSource::read(uint8_t* destination, size_t size) {
  // A read never spans the prefix and the rest. With a 20-byte prefix, a request for 64 returns 20
  // and the next call reads the stream, so callers must accept short reads.
  if (used_ < prefix_.size()) {
    const size_t n = std::min(size, prefix_.size() - used_);
    std::memcpy(destination, prefix_.data() + used_, n);
    used_ += n;
    return long(n);
  }
  return rest_.read(destination, size);
}

long MemorySource::read(uint8_t* destination, size_t size) {
  // At the end this is 0, which readers take as end of data; with 10 bytes left, a request for 64
  // gives 10.
  const size_t n = std::min(size, size_ - position_);
  if (n > 0) std::memcpy(destination, data_ + position_, n);
  position_ += n;
  return long(n);
}

std::unique_ptr<ByteSource> MemorySource::reopen() const {
  // The new source starts at position 0 over the same bytes, which are not copied.
  return std::make_unique<MemorySource>(data_, size_);
}

long FileSource::read(uint8_t* destination, size_t size) {
  for (;;) {
    // pread leaves the descriptor's own offset alone, so several sources can share one descriptor,
    // each with its own position.
    const ssize_t n = ::pread(fd_, destination, size, off_t(offset_));
    if (n >= 0) {
      offset_ += uint64_t(n);
      return long(n);
    }
    // A read interrupted by a signal is tried again. For other errors errno is left as set, and
    // readImageHead builds its message from it.
    if (errno != EINTR) return -1;
  }
}

std::unique_ptr<ByteSource> FileSource::reopen() const {
  return std::make_unique<FileSource>(fd_);
}

std::unique_ptr<ImageSource> openImageStream(ByteSource& source,
                                             const ImageOptions& options,
                                             std::string& reason) {
  // The page number is used in openPage; the wrapper it returns owns the pages but not the source,
  // which must outlive it.
  return openPage(openImagePagesStream(source, options, reason), options,
                  reason);
}

std::unique_ptr<ImageSource> openImageFile(int fd, const ImageOptions& options,
                                           std::string& reason) {
  return openPage(openImagePagesFile(fd, options, reason), options, reason);
}

std::unique_ptr<ImageSource> openImageMemory(const uint8_t* data, size_t size,
                                             const ImageOptions& options,
                                             std::string& reason) {
  return openPage(openImagePagesMemory(data, size, options, reason), options,
                  reason);
}

}  // namespace vorn::cli
