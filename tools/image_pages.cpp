// image_pages.cpp - opening the pages of an input by its kind (see
// image_pages.h): TIFF directories, netpbm images (netpbm_pages.cpp), and
// the one page of a PNG.
#include "tools/image_pages.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vorn::cli {
namespace {

#if !VORN_HAVE_PNG
// Opens an input as a set of pages, choosing the reader by the first bytes. The file, stream and
// memory entry points each read or copy a short head. File and memory inputs send TIFF to
// openTiffPages; everything else goes to openByKind with a source that gives the data from its
// first byte again. What comes back is an ImagePages, or null with the reason set.
const char kNoPng[] = "a PNG image, and this vorn was built without libpng";
#endif
#if !VORN_HAVE_TIFF
const char kNoTiff[] = "a TIFF image, and this vorn was built without libtiff";
#endif

// A PNG: one page.
class PngPage : public ImagePages {
 public:
  // Takes ownership of the source, because openPngSource is given only a reference to it and the
  // image may go on reading from it.
  PngPage(std::unique_ptr<ByteSource> source, const ImageOptions& options)
      : source_(std::move(source)), options_(options) {}

  uint32_t count() const override { return 1; }

  std::unique_ptr<ImageSource> open(uint32_t page, std::string& reason,
                                    bool& noSuchPage) override {
    noSuchPage = false;
    std::unique_ptr<ImageSource> image;
    // The source is read forward and is not rewound, so page 1 can be opened only once. A later
    // page passes this test and gets the noSuchPage answer below.
    if (opened_ && page <= 1) {
      reason = "page 1 asked for twice";
      return nullptr;
    }
    if (!opened_) {
      // Set before the attempt, so a failed page 1 counts as used. A caller stepping through the
      // pages then asks for page 2, gets noSuchPage and stops.
      opened_ = true;
#if VORN_HAVE_PNG
      image = openPngSource(*source_, options_, reason);
#else
      reason = kNoPng;
#endif
      // Runs even when the first request is for page 3: a PNG that cannot be opened gives its own
      // reason, with noSuchPage false, rather than the complaint about the page number.
      if (image == nullptr) return nullptr;
    }
    if (page > 1) {
      noSuchPage = true;
      reason = "page " + std::to_string(page) +
               " asked for, but a PNG image has only one page";
      return nullptr;
    }
    return image;
  }

  bool pageFollows(uint32_t) override { return false; }

 private:
  std::unique_ptr<ByteSource> source_;
  ImageOptions options_;
  bool opened_ = false;
};

#if VORN_HAVE_TIFF
// The directories of a TIFF, each opened on its own.
class TiffPages : public ImagePages {
 public:
  TiffPages(int fd, const uint8_t* data, size_t size,
            const ImageOptions& options, uint32_t count)
      : fd_(fd), data_(data), size_(size), options_(options), count_(count) {}

  uint32_t count() const override { return count_; }

  std::unique_ptr<ImageSource> open(uint32_t page, std::string& reason,
                                    bool& noSuchPage) override {
    // With 3 directories, page 4 sets this and ends a walk over the pages, while a failure to open
    // page 2 leaves it false so that page 3 is still tried.
    noSuchPage = page > count_;
    if (noSuchPage) {
      reason = "page " + std::to_string(page) +
               " asked for, but the file has " + std::to_string(count_) +
               (count_ == 1 ? " page" : " pages");
      return nullptr;
    }
    // A copy, so that the page number set for this call does not change the options shared by the
    // other pages.
    ImageOptions options = options_;
    options.page = page;
    // A negative descriptor means the TIFF is in memory; openImagePagesMemory passes -1 for this.
    return fd_ >= 0 ? openTiffFile(fd_, options, reason)
                    : openTiffMemory(data_, size_, options, reason);
  }

  // Answered from the count alone, without reading: of 3 pages, 2 has a follower and 3 has none.
  bool pageFollows(uint32_t page) override { return page < count_; }

 private:
  // Neither the descriptor nor the bytes are owned; both must outlive this object, as each open
  // goes back to them.
  int fd_;
  const uint8_t* data_;
  size_t size_;
  ImageOptions options_;
  uint32_t count_;
};
#endif

std::unique_ptr<ImagePages> openTiffPages(int fd, const uint8_t* data,
                                          size_t size,
                                          const ImageOptions& options,
                                          std::string& reason) {
#if VORN_HAVE_TIFF
  const uint32_t count = tiffPageCount(fd, data, size, reason);
  // A count of 0 is failure, with the reason left by tiffPageCount, so a TiffPages has at least
  // one page.
  if (count == 0) return nullptr;
  return std::make_unique<TiffPages>(fd, data, size, options, count);
#else
  (void)fd, (void)data, (void)size, (void)options;
  reason = kNoTiff;
  return nullptr;
#endif
}

// The pages of what `source` holds from its first byte, `head` its first
// bytes; TIFF is the caller's.
std::unique_ptr<ImagePages> openByKind(const std::string& head,
                                       std::unique_ptr<ByteSource> source,
                                       const ImageOptions& options,
                                       std::string& reason) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(head.data());
  switch (detectImage(bytes, head.size())) {
    case ImageKind::kTiff:
      // Only a stream gets here with a TIFF, since the file and memory openers take that kind out
      // before calling.
      reason = "a TIFF image must be a file: it cannot be read from a pipe";
      return nullptr;
    case ImageKind::kPng:
      return std::make_unique<PngPage>(std::move(source), options);
    case ImageKind::kNetpbm:
      return openNetpbmPages(std::move(source), options);
    case ImageKind::kUnknown:
      break;
  }
  reason = unreadableReason(bytes, head.size());
  return nullptr;
}

}  // namespace

bool readImageHead(ByteSource& source, std::string& head, std::string& reason) {
  uint8_t bytes[kDetectBytes];
  size_t got = 0;
  // A pipe may hand over fewer bytes than asked for, so reading goes on until the head is full or
  // the data ends. A short head is no error: a 5-byte input gives a head of 5.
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

std::unique_ptr<ImagePages> openImagePagesFile(int fd,
                                               const ImageOptions& options,
                                               std::string& reason) {
  auto source = std::make_unique<FileSource>(fd);
  std::string head;
  if (!readImageHead(*source, head, reason)) return nullptr;
  if (detectImage(reinterpret_cast<const uint8_t*>(head.data()), head.size()) ==
      ImageKind::kTiff) {
    return openTiffPages(fd, nullptr, 0, options, reason);
  }
  // A second FileSource starts at offset 0 with a position of its own, so the bytes read for the
  // head need not be put back.
  return openByKind(head, std::make_unique<FileSource>(fd), options, reason);
}

std::unique_ptr<ImagePages> openImagePagesStream(ByteSource& source,
                                                 const ImageOptions& options,
                                                 std::string& reason) {
  std::string head;
  if (!readImageHead(source, head, reason)) return nullptr;
  // A pipe cannot be rewound, so the head already taken is played back before the rest of the
  // stream.
  return openByKind(head, std::make_unique<PrefixedSource>(head, source),
                    options, reason);
}

std::unique_ptr<ImagePages> openImagePagesMemory(const uint8_t* data,
                                                 size_t size,
                                                 const ImageOptions& options,
                                                 std::string& reason) {
  if (detectImage(data, size) == ImageKind::kTiff) {
    return openTiffPages(-1, data, size, options, reason);
  }
  // Copies at most kDetectBytes; the pages read the data itself through the MemorySource.
  const std::string head(reinterpret_cast<const char*>(data),
                         std::min(size, kDetectBytes));
  return openByKind(head, std::make_unique<MemorySource>(data, size), options,
                    reason);
}

}  // namespace vorn::cli
