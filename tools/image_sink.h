// image_sink.h - the images `vorn decode` writes, one row at a time.
//
// A sink is started with what the VORN file says about the image (size,
// resolution, orientation, palette and which pixel value is black), then
// takes its rows in order, packed with one bit per pixel that is the
// pixel's value (not its colour), and is finished. It writes to a file
// descriptor, which it does not close; nothing is kept but a row or a
// buffer, so an image of any height costs a row of memory.
//
//   PBM   binary (P4): black where the value is the black one.
//   PNG   1-bit. Greyscale when the palette is white and black (either
//         way round); otherwise a two-colour palette PNG with the file's
//         colours and the values as its indexes. The resolution goes into
//         pHYs.
//   TIFF  one page, CCITT Group 4, MinIsWhite, with the file's resolution
//         in dots per inch and its orientation (1 top-left, 4 bottom-left).
//   PDF   one page at the file's size on paper, the image a CCITT Group 4
//         stream, the right way up (a one-page document, page_document.h).
//
// Each sink writes the rows in the order it is given them. PBM and PNG
// know only top row first, so `vorn decode` puts the rows of a bottom-up
// file (orientation 4) through makeUprightSink, which holds them all and
// hands them on last first; the TIFF gets them as stored, with its
// Orientation tag saying bottom-left, and the PDF, which holds its page's
// rows anyway, turns them upright itself.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tools/image_source.h"

namespace vorn::cli {

enum class OutputFormat { kPbm, kPng, kTiff, kPdf };

// "pbm", "png", "tiff" (also "tif") or "pdf", or nothing.
std::optional<OutputFormat> parseOutputFormat(std::string_view name);
// The file extension, with the dot: ".pbm", ".png", ".tif", ".pdf".
const char* outputExtension(OutputFormat format);
const char* outputFormatName(OutputFormat format);
// The library a vorn built without it cannot write `format` without:
// "libpng", "libtiff", "libqpdf" ("" for PBM).
const char* outputLibraryName(OutputFormat format);

struct OutputImage {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t xResolution = 300;
  uint32_t yResolution = 300;
  int32_t orientation = 1;
  Rgb palette[2] = {kWhite, kBlack};
  int blackValue = 1;  // the pixel value shown black
};

class ImageSink {
 public:
  virtual ~ImageSink() = default;
  virtual bool start(const OutputImage& image) = 0;
  // A row of pbmRowBytes(width) bytes; bits after the last pixel are
  // ignored.
  virtual bool writeRow(const uint8_t* values) = 0;
  // Writes the rest: the file is complete when this succeeds.
  virtual bool finish() = 0;
  // Hands the rows taken so far to the descriptor, for an output that ends
  // early at a failure (a stream gets every row decoded before it, as from
  // zcat). Only PBM, whose rows stand on their own, writes anything here: a
  // PNG or TIFF cut short is no image.
  virtual void deliverTaken() {}
  // Why something failed.
  const std::string& error() const { return error_; }

 protected:
  bool fail(std::string reason) {
    if (error_.empty()) error_ = std::move(reason);
    return false;
  }
  std::string error_;
};

std::unique_ptr<ImageSink> makeImageSink(OutputFormat format, int fd);

std::unique_ptr<ImageSink> makePbmSink(int fd);
std::unique_ptr<ImageSink> makePngSink(int fd);
std::unique_ptr<ImageSink> makeTiffSink(int fd);

// A sink that holds every row it is given and, at finish(), starts
// `inner` with orientation 1 and hands it the rows last first: a
// bottom-up image written top row first. It costs height x
// pbmRowBytes(width) bytes, taken at start() (upright_sink.cpp).
std::unique_ptr<ImageSink> makeUprightSink(std::unique_ptr<ImageSink> inner);

}  // namespace vorn::cli
