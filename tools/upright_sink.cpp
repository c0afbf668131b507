// upright_sink.cpp - the rows of a bottom-up VORN file handed to a PBM or
// PNG sink top row first (see makeUprightSink in image_sink.h).
//
// A bottom-up file stores its bottom row first, and PBM and PNG can only
// say "top row first", so the first row they get is the last one decoded:
// every row is held until the last is decoded. They are held packed, in one
// block of height x pbmRowBytes(width) bytes taken when the image starts
// (at the first row decoded), so a file the machine cannot hold fails there
// rather than halfway. The pixel limit (pixel_limit.h) bounds the block: at the
// default limit of 10^9 pixels it is at most 125 MB, about the size of the
// PBM written. Orientation 1 files never come here and are streamed.
#include <cstring>
#include <memory>
#include <new>

#include "tools/image_sink.h"

namespace vorn::cli {
namespace {

class UprightSink : public ImageSink {
 public:
  explicit UprightSink(std::unique_ptr<ImageSink> inner)
      : inner_(std::move(inner)) {}

  bool start(const OutputImage& image) override {
    image_ = image;
    image_.orientation = 1;
    rowBytes_ = pbmRowBytes(image.width);
    const uint64_t bytes = uint64_t(rowBytes_) * image.height;
    if (bytes > SIZE_MAX || !(rows_ = std::unique_ptr<uint8_t[]>(
                                  new (std::nothrow) uint8_t[size_t(bytes)]))) {
      return fail("out of memory for the " + std::to_string(bytes) +
                  " bytes of a bottom-up image's rows, which are held to "
                  "write it top row first (--stored-order writes them as "
                  "stored)");
    }
    return true;
  }

  bool writeRow(const uint8_t* values) override {
    if (!error_.empty()) return false;
    if (held_ == image_.height) return fail("more rows than the height");
    std::memcpy(rows_.get() + size_t(held_) * rowBytes_, values, rowBytes_);
    ++held_;
    return true;
  }

  bool finish() override {
    if (!error_.empty()) return false;
    if (held_ != image_.height) return fail("fewer rows than the height");
    if (!inner_->start(image_)) return fail(inner_->error());
    for (uint32_t i = held_; i > 0; --i) {
      if (!inner_->writeRow(rows_.get() + size_t(i - 1) * rowBytes_)) {
        return fail(inner_->error());
      }
    }
    return inner_->finish() || fail(inner_->error());
  }

 private:
  std::unique_ptr<ImageSink> inner_;
  OutputImage image_;
  size_t rowBytes_ = 0;
  std::unique_ptr<uint8_t[]> rows_;
  uint32_t held_ = 0;
};

}  // namespace

std::unique_ptr<ImageSink> makeUprightSink(std::unique_ptr<ImageSink> inner) {
  return std::make_unique<UprightSink>(std::move(inner));
}

}  // namespace vorn::cli
