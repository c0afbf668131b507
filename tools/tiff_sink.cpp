// tiff_sink.cpp - CCITT Group 4 TIFF output of `vorn decode`, through
// libtiff (see image_sink.h for what is written). Rows go to
// TIFFWriteScanline in strips of about 8 KiB of pixels each, so libtiff
// holds one strip's coded data at a time.
#include <vector>

#include "tools/image_sink.h"
#include "tools/tiff_io.h"

namespace vorn::cli {
namespace {

class TiffSink : public ImageSink {
 public:
  explicit TiffSink(int fd) { io_.fd = fd; }
  ~TiffSink() override {
    if (tif_ != nullptr) TIFFClose(tif_);
  }

  bool start(const OutputImage& image) override;
  bool writeRow(const uint8_t* values) override;
  bool finish() override;

 private:
  // libtiff's message ("Write error at scanline 12"), then why the write
  // failed.
  bool failTiff(const std::string& what) {
    return fail(tiffWriteFailure(what, messages_, io_));
  }

  TiffOutput io_;
  TIFF* tif_ = nullptr;
  TiffMessages messages_;
  bool invert_ = false;
  uint32_t row_ = 0;
  std::vector<uint8_t> buffer_;
};

bool TiffSink::start(const OutputImage& image) {
  if (image.height == 0 || image.width == 0) {
    return fail("cannot write a TIFF of " + std::to_string(image.width) +
                " x " + std::to_string(image.height) + " pixels");
  }
  // MinIsWhite: a 1 bit is black.
  invert_ = image.blackValue == 0;
  try {
    buffer_.resize(pbmRowBytes(image.width));
  } catch (const std::bad_alloc&) {
    return fail("out of memory for a row of " + std::to_string(image.width) +
                " pixels");
  }
  tif_ = openTiffForWriting(io_, "output", messages_);
  if (tif_ == nullptr) return failTiff("header");
  const bool ok =
      setGroup4PageTags(tif_, image) &&
      TIFFSetField(tif_, TIFFTAG_SOFTWARE, "vorn " VORN_CLI_VERSION) &&
      TIFFSetField(tif_, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif_, 0));
  return ok || failTiff("header");
}

bool TiffSink::writeRow(const uint8_t* values) {
  if (!error_.empty()) return false;
  if (!writeBilevelRow(tif_, buffer_, values, invert_, row_)) {
    return failTiff("data");
  }
  ++row_;
  return true;
}

bool TiffSink::finish() {
  if (!error_.empty()) return false;
  const bool flushed = TIFFFlush(tif_) != 0;
  TIFFClose(tif_);
  tif_ = nullptr;
  return flushed || failTiff("end");
}

}  // namespace

std::unique_ptr<ImageSink> makeTiffSink(int fd) {
  return std::make_unique<TiffSink>(fd);
}

}  // namespace vorn::cli
