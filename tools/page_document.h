// page_document.h - documents of several pages, one image a page, written
// a page at a time: what `vorn join` writes, and `vorn decode` for a
// one-page PDF.
//
// A page is started with what its VORN file says about the image (as an
// image sink is, image_sink.h), takes its rows in stored order, packed with
// one bit per pixel that is the pixel's value, and is ended; the next page
// may follow. finish() writes what is left: the document is complete when
// it succeeds. The document writes to a file descriptor, which it does not
// close; nothing reaches the descriptor before the first page has ended,
// and an unfinished document is no document (the caller discards it).
//
//   PDF   one page per image, each at its file's size on paper, holding
//         the image as a CCITT Group 4 stream (pdf_document.cpp). The
//         whole document is written by finish().
//   TIFF  one CCITT Group 4 directory per image, MinIsWhite, with its
//         resolution, orientation, page number and page subfile type
//         (tiff_document.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tools/image_sink.h"

namespace vorn::cli {

class PageDocument {
 public:
  virtual ~PageDocument() = default;
  virtual bool startPage(const OutputImage& image) = 0;
  // A row of pbmRowBytes(width) bytes; bits after the last pixel are
  // ignored.
  virtual bool writeRow(const uint8_t* values) = 0;
  virtual bool endPage() = 0;
  virtual bool finish() = 0;
  // Why something failed.
  const std::string& error() const { return error_; }

 protected:
  bool fail(std::string reason) {
    if (error_.empty()) error_ = std::move(reason);
    return false;
  }
  std::string error_;
};

// A PDF of any number of pages (pdf_document.cpp; null in a vorn built
// without PDF).
std::unique_ptr<PageDocument> makePdfDocument(int fd);
// A TIFF of `pages` pages, which numbers them "K of `pages`"
// (tiff_document.cpp; null in a vorn built without libtiff).
std::unique_ptr<PageDocument> makeTiffDocument(int fd, uint32_t pages);

// The image sink of a one-page document: start() starts the page,
// finish() ends it and finishes the document.
std::unique_ptr<ImageSink> makeOnePageSink(
    std::unique_ptr<PageDocument> document);

}  // namespace vorn::cli
