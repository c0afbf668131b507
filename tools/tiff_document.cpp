// tiff_document.cpp - a multi-page CCITT Group 4 TIFF, a directory per
// page, through libtiff (see page_document.h).
//
// Each page is written as `vorn decode` writes a one-page TIFF
// (tiff_sink.cpp): Group 4, MinIsWhite (a 1 bit is black, so the values
// are inverted when value 0 is the black one), the file's resolution in
// dots per inch, its orientation (1 top-left, 4 bottom-left) with the rows
// as stored, strips of about 8 KiB of pixels; and as a page of a document:
// SubfileType page, PageNumber K of N. `vorn encode --page all` gives back
// the VORN files of a white-and-black palette byte for byte.
#include <vector>

#include "tools/page_document.h"
#include "tools/pbm.h"
#include "tools/tiff_io.h"

namespace vorn::cli {
namespace {

class TiffDocument : public PageDocument {
 public:
  TiffDocument(int fd, uint32_t pages) : pages_(pages) { io_.fd = fd; }
  ~TiffDocument() override {
    if (tif_ != nullptr) TIFFClose(tif_);
  }

  bool startPage(const OutputImage& image) override;
  bool writeRow(const uint8_t* values) override;
  bool endPage() override;
  bool finish() override;

 private:
  bool failTiff(const std::string& what) {
    return fail(tiffWriteFailure(what + " of page " + std::to_string(page_),
                                 messages_, io_));
  }

  TiffOutput io_;
  TIFF* tif_ = nullptr;
  TiffMessages messages_;
  uint32_t pages_;
  uint32_t page_ = 0;  // the page being written, from 1
  uint32_t height_ = 0;
  uint32_t row_ = 0;
  bool invert_ = false;
  std::vector<uint8_t> buffer_;
};

bool TiffDocument::startPage(const OutputImage& image) {
  if (!error_.empty()) return false;
  ++page_;
  if (image.height == 0 || image.width == 0) {
    return fail("cannot write a TIFF page of " + std::to_string(image.width) +
                " x " + std::to_string(image.height) + " pixels");
  }
  invert_ = image.blackValue == 0;
  height_ = image.height;
  row_ = 0;
  try {
    buffer_.resize(pbmRowBytes(image.width));
  } catch (const std::bad_alloc&) {
    return fail("out of memory for a row of " + std::to_string(image.width) +
                " pixels");
  }
  if (tif_ == nullptr) {
    tif_ = openTiffForWriting(io_, "output", messages_);
    if (tif_ == nullptr) return failTiff("header");
  }
  const bool ok =
      TIFFSetField(tif_, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE) &&
      setGroup4PageTags(tif_, image) &&
      TIFFSetField(tif_, TIFFTAG_SOFTWARE, "vorn " VORN_CLI_VERSION) &&
      TIFFSetField(tif_, TIFFTAG_PAGENUMBER, uint16_t(page_ - 1),
                   uint16_t(pages_)) &&
      TIFFSetField(tif_, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif_, 0));
  return ok || failTiff("header");
}

bool TiffDocument::writeRow(const uint8_t* values) {
  if (!error_.empty() || row_ >= height_) return false;
  if (!writeBilevelRow(tif_, buffer_, values, invert_, row_)) {
    return failTiff("data");
  }
  ++row_;
  return true;
}

bool TiffDocument::endPage() {
  if (!error_.empty()) return false;
  if (row_ != height_) {
    return fail("a TIFF page ended after " + std::to_string(row_) + " of " +
                std::to_string(height_) + " rows");
  }
  return TIFFWriteDirectory(tif_) != 0 || failTiff("directory");
}

bool TiffDocument::finish() {
  if (!error_.empty()) return false;
  if (tif_ == nullptr) return fail("cannot write a TIFF of no pages");
  const bool flushed = TIFFFlush(tif_) != 0;
  TIFFClose(tif_);
  tif_ = nullptr;
  return flushed || failTiff("end");
}

}  // namespace

std::unique_ptr<PageDocument> makeTiffDocument(int fd, uint32_t pages) {
  return std::make_unique<TiffDocument>(fd, pages);
}

}  // namespace vorn::cli
