// png_source.cpp - PNG images for `vorn encode`, through libpng.
//
// Read directly: 1-bit greyscale (PNG black becomes pixel value 1 with the
// palette white/black) and palette images of at most two entries at any
// bit depth (the palette index is the pixel value and the PNG's colours
// become the palette). A palette of more entries is read directly too when
// its pixels use at most two colours (compared as colours: two entries of
// the same colour are one): the lighter becomes pixel value 0, the darker
// 1 (on a tie in luminance, the one of the lower index is 0), and those
// two are the palette; a single colour used is entry 0, with white or
// black, whichever stands out from it, as entry 1. Any other PNG is read
// only with a threshold: libpng expands it to 8-bit RGBA, each pixel is
// laid over white by its alpha, and a luminance (0.299 R + 0.587 G +
// 0.114 B) at or below the threshold is black.
//
// The rows come one by one with png_read_row. An interlaced PNG cannot be
// had that way (each of its passes covers the whole image), so it is held
// whole as libpng delivers it and handed out from there. The colours a
// palette of more than two entries uses must be known before the first
// row: such an image is read twice when its source can be reopened (a
// file), once to find them and once for the rows, and is otherwise (a
// pipe) held whole like an interlaced one.
//
// libpng reports errors by longjmp. Only the small functions marked
// "guarded" call into libpng after a setjmp, and none of them has a local
// with a destructor; the error callback keeps libpng's message in the
// source before it jumps.
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

#include "tools/image_source.h"

namespace vorn::cli {
namespace {

constexpr uint32_t kMaxResolution = 65535;

uint32_t dpiFromPixelsPerMetre(png_uint_32 ppm) {
  const double dpi = double(ppm) * 0.0254 + 0.5;
  if (dpi < 1) return 0;
  return dpi > kMaxResolution ? kMaxResolution : uint32_t(dpi);
}

class PngSource : public ImageSource {
 public:
  PngSource(ByteSource& source, const ImageOptions& options)
      : source_(&source),
        threshold_(options.threshold),
        memoryLimit_(options.rowMemoryLimit) {}
  ~PngSource() override {
    if (png_ != nullptr) png_destroy_read_struct(&png_, &info_, nullptr);
  }

  bool open();
  bool readRow(uint8_t* row) override;

 private:
  // kPaletteColours: a palette of more than two entries, two colours used.
  enum class Mode {
    kGrey1,
    kPalette1,
    kPaletteBytes,
    kPaletteColours,
    kThreshold
  };

  static void onError(png_structp png, png_const_charp message) {
    auto* self = static_cast<PngSource*>(png_get_error_ptr(png));
    if (self->libraryMessage_.empty()) self->libraryMessage_ = message;
    png_longjmp(png, 1);
  }
  static void onWarning(png_structp, png_const_charp) {}
  static void onRead(png_structp png, png_bytep data, size_t size) {
    auto* self = static_cast<PngSource*>(png_get_io_ptr(png));
    while (size > 0) {
      const long n = self->source_->read(data, size);
      if (n <= 0) {
        if (n < 0) self->readErrno_ = errno;
        self->ended_ = n == 0;
        png_error(png, "read failed");
      }
      data += n;
      size -= size_t(n);
    }
  }

  bool create();
  bool readHeaderGuarded();
  bool setUpThresholdGuarded(int& passes);
  bool updateInfoGuarded();
  bool readRowGuarded(png_bytep row);
  bool readWholeGuarded(int passes);
  bool failHere(const std::string& where);
  bool fitsInMemory(unsigned deliveredBits, bool whole);
  bool findColours();
  bool noteIndexes(const uint8_t* raw, bool used[256]);
  bool restart();
  std::string rowPlace() const {
    return "after " + std::to_string(rowsRead_) + " of " +
           std::to_string(description_.height) + " rows";
  }
  void convert(const uint8_t* raw, uint8_t* row);

  ByteSource* source_;
  std::unique_ptr<ByteSource> again_;  // the second reading, if any
  int threshold_;
  uint64_t memoryLimit_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  Mode mode_ = Mode::kGrey1;
  int paletteSize_ = 0;
  size_t rowBytes_ = 0;         // of a row as libpng delivers it
  std::vector<uint8_t> raw_;    // that row
  std::vector<uint8_t> whole_;  // an image held whole, every row
  bool held_ = false;
  Rgb colours_[256];      // kPaletteColours: the palette's colours
  uint8_t valueOf_[256];  // and each entry's pixel value, 2 for none
  uint32_t rowsRead_ = 0;
  bool headerRead_ = false;
  std::string libraryMessage_;
  int readErrno_ = 0;
  bool ended_ = false;
};

bool PngSource::create() {
  png_ =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, this, onError, onWarning);
  if (png_ == nullptr) return fail("out of memory for the PNG reader");
  info_ = png_create_info_struct(png_);
  if (info_ == nullptr) return fail("out of memory for the PNG reader");
  png_set_read_fn(png_, this, onRead);
  // The codec codes rows up to 2^30 - 8 pixels; libpng's own default
  // stops at a million.
  png_set_user_limits(png_, 0x7FFFFFFF, 0x7FFFFFFF);
  return true;
}

// guarded
bool PngSource::readHeaderGuarded() {
  if (setjmp(png_jmpbuf(png_))) return false;
  png_read_info(png_, info_);
  return true;
}

// guarded
bool PngSource::setUpThresholdGuarded(int& passes) {
  if (setjmp(png_jmpbuf(png_))) return false;
  png_set_expand(png_);
  png_set_strip_16(png_);
  png_set_gray_to_rgb(png_);
  const png_byte type = png_get_color_type(png_, info_);
  if ((type & PNG_COLOR_MASK_ALPHA) == 0 &&
      !png_get_valid(png_, info_, PNG_INFO_tRNS)) {
    png_set_filler(png_, 0xFF, PNG_FILLER_AFTER);
  }
  passes = png_set_interlace_handling(png_);
  png_read_update_info(png_, info_);
  return true;
}

// guarded: libpng sets up its row buffers here, and fails if it cannot.
bool PngSource::updateInfoGuarded() {
  if (setjmp(png_jmpbuf(png_))) return false;
  png_read_update_info(png_, info_);
  return true;
}

// guarded
bool PngSource::readRowGuarded(png_bytep row) {
  if (setjmp(png_jmpbuf(png_))) return false;
  png_read_row(png_, row, nullptr);
  return true;
}

// guarded: every pass over every row, as png_read_image does it, without
// an array of row pointers.
bool PngSource::readWholeGuarded(int passes) {
  if (setjmp(png_jmpbuf(png_))) return false;
  const uint32_t height = description_.height;
  for (int pass = 0; pass < passes; ++pass) {
    for (uint32_t y = 0; y < height; ++y) {
      png_read_row(png_, whole_.data() + size_t(y) * rowBytes_, nullptr);
    }
  }
  return true;
}

bool PngSource::failHere(const std::string& where) {
  if (readErrno_ != 0) {
    return fail("read error: " + std::string(std::strerror(readErrno_)));
  }
  if (ended_) return fail("truncated PNG: the data ends " + where);
  std::string message = libraryMessage_;
  if (message == "Not enough image data") message = "not enough image data";
  return fail("bad PNG: " + message + (headerRead_ ? " (" + where + ")" : ""));
}

// Whether the rows libpng is about to set up room for fit the limit:
// a row of `deliveredBits` per pixel, or as stored when that is more
// (libpng's own row buffers), and every row of an image held whole.
bool PngSource::fitsInMemory(unsigned deliveredBits, bool whole) {
  const unsigned storedBits =
      unsigned(png_get_channels(png_, info_)) * png_get_bit_depth(png_, info_);
  const uint64_t bits = std::max(storedBits, deliveredBits);
  const uint64_t rowBytes = (uint64_t(description_.width) * bits + 7) / 8;
  const bool interlaced =
      png_get_interlace_type(png_, info_) != PNG_INTERLACE_NONE;
  const uint64_t rows = whole ? description_.height : 1;
  if (rowBytes <= memoryLimit_ / rows) return true;
  return fail(std::string(interlaced ? "an interlaced"
                          : whole    ? "a palette"
                                     : "a") +
              " PNG of " + std::to_string(description_.width) + " x " +
              std::to_string(description_.height) +
              " pixels is too large to read: its rows would take more than " +
              std::to_string(memoryLimit_ >> 20) + " MiB");
}

bool PngSource::open() {
  if (!create()) return false;
  if (!readHeaderGuarded()) return failHere("in the header");
  headerRead_ = true;
  const png_uint_32 width = png_get_image_width(png_, info_);
  const png_uint_32 height = png_get_image_height(png_, info_);
  const int depth = png_get_bit_depth(png_, info_);
  const int type = png_get_color_type(png_, info_);
  description_.format = "PNG";
  description_.width = width;
  description_.height = height;
  if (width > kPbmMaxWidth || uint64_t(width) * height > kPbmMaxPixels) {
    return fail("cannot encode an image of " + std::to_string(width) + " x " +
                std::to_string(height) + " pixels (at most " +
                std::to_string(kPbmMaxWidth) + " wide and " +
                std::to_string(kPbmMaxPixels) + " pixels)");
  }
  png_uint_32 xPpm = 0, yPpm = 0;
  int unit = 0;
  if (png_get_pHYs(png_, info_, &xPpm, &yPpm, &unit) &&
      unit == PNG_RESOLUTION_METER) {
    description_.xResolution = dpiFromPixelsPerMetre(xPpm);
    description_.yResolution = dpiFromPixelsPerMetre(yPpm);
    if (description_.xResolution == 0 || description_.yResolution == 0) {
      description_.xResolution = description_.yResolution = 0;
    }
  }

  png_colorp palette = nullptr;
  if (type == PNG_COLOR_TYPE_PALETTE) {
    png_get_PLTE(png_, info_, &palette, &paletteSize_);
  }
  int passes = 1;
  if (type == PNG_COLOR_TYPE_GRAY && depth == 1) {
    mode_ = Mode::kGrey1;
    passes = png_set_interlace_handling(png_);
  } else if (type == PNG_COLOR_TYPE_PALETTE && palette != nullptr &&
             paletteSize_ >= 1 && paletteSize_ <= 2) {
    description_.palette[0] = {palette[0].red, palette[0].green,
                               palette[0].blue};
    if (paletteSize_ == 2) {
      description_.palette[1] = {palette[1].red, palette[1].green,
                                 palette[1].blue};
    } else {
      // A single colour: the unused entry is whichever of white and black
      // stands out from it.
      const Rgb& only = description_.palette[0];
      const unsigned luma = 299u * only.r + 587u * only.g + 114u * only.b;
      description_.palette[1] = luma < 127500 ? kWhite : kBlack;
    }
    if (depth == 1) {
      mode_ = Mode::kPalette1;
    } else {
      mode_ = Mode::kPaletteBytes;
      png_set_packing(png_);
    }
    passes = png_set_interlace_handling(png_);
  } else if (type == PNG_COLOR_TYPE_PALETTE && palette != nullptr &&
             paletteSize_ > 2 && threshold_ < 0) {
    mode_ = Mode::kPaletteColours;
    for (int i = 0; i < paletteSize_; ++i) {
      colours_[i] = {palette[i].red, palette[i].green, palette[i].blue};
    }
    png_set_packing(png_);
    passes = png_set_interlace_handling(png_);
  } else if (threshold_ >= 0) {
    mode_ = Mode::kThreshold;
    const bool interlaced =
        png_get_interlace_type(png_, info_) != PNG_INTERLACE_NONE;
    if (!fitsInMemory(32, interlaced)) return false;  // 8-bit RGBA
    if (!setUpThresholdGuarded(passes)) return failHere("in the header");
  } else {
    std::string what;
    switch (type) {
      case PNG_COLOR_TYPE_GRAY:
        what = std::to_string(depth) + "-bit greyscale";
        break;
      case PNG_COLOR_TYPE_GRAY_ALPHA:
        what = std::to_string(depth) + "-bit greyscale with alpha";
        break;
      case PNG_COLOR_TYPE_PALETTE:
        what = "a palette of " + std::to_string(paletteSize_) + " colours";
        break;
      case PNG_COLOR_TYPE_RGB:
        what = std::to_string(depth) + "-bit colour";
        break;
      default:
        what = std::to_string(depth) + "-bit colour with alpha";
    }
    return fail("not a bilevel image (" + what +
                "); --threshold N makes pixels of luminance N or less black");
  }
  held_ = passes > 1;
  if (mode_ == Mode::kPaletteColours && !held_) {
    again_ = source_->reopen();
    held_ = again_ == nullptr;
  }
  if (mode_ != Mode::kThreshold) {
    const bool bytes =
        mode_ == Mode::kPaletteBytes || mode_ == Mode::kPaletteColours;
    if (!fitsInMemory(bytes ? 8 : 1, held_)) return false;
    if (!updateInfoGuarded()) return failHere("in the header");
  }
  rowBytes_ = png_get_rowbytes(png_, info_);
  try {
    if (held_) {
      if (height != 0 && rowBytes_ > SIZE_MAX / height) {
        return fail(std::string(passes > 1 ? "an interlaced" : "a") +
                    " PNG of " + std::to_string(width) + " x " +
                    std::to_string(height) +
                    " pixels is too large to hold in memory");
      }
      whole_.resize(rowBytes_ * height);
      if (!readWholeGuarded(passes)) {
        return failHere(passes > 1 ? "in the interlaced data"
                                   : "in the image data");
      }
    } else {
      raw_.resize(rowBytes_);
    }
  } catch (const std::bad_alloc&) {
    return fail("out of memory for " +
                std::string(passes > 1 ? "the interlaced image"
                            : held_    ? "the whole image"
                                       : "a row") +
                " of " + std::to_string(width) + " pixels");
  }
  if (mode_ == Mode::kPaletteColours) return findColours();
  return true;
}

// The entries a row of palette indexes uses; false for an index beyond
// the palette.
bool PngSource::noteIndexes(const uint8_t* raw, bool used[256]) {
  const uint32_t width = description_.width;
  for (uint32_t x = 0; x < width; ++x) {
    if (raw[x] >= paletteSize_) {
      return fail("bad PNG: palette index " + std::to_string(raw[x]) +
                  " at pixel " + std::to_string(x) + " of row " +
                  std::to_string(rowsRead_) + ", the palette has " +
                  std::to_string(paletteSize_) + " colours");
    }
    used[raw[x]] = true;
  }
  return true;
}

// Which colours a palette of more than two entries uses, found from every
// row before the first is handed out; then the palette and each entry's
// pixel value.
bool PngSource::findColours() {
  bool used[256] = {};
  const uint32_t height = description_.height;
  for (rowsRead_ = 0; rowsRead_ < height; ++rowsRead_) {
    const uint8_t* raw = raw_.data();
    if (held_) {
      raw = whole_.data() + size_t(rowsRead_) * rowBytes_;
    } else if (!readRowGuarded(raw_.data())) {
      return failHere(rowPlace());
    }
    if (!noteIndexes(raw, used)) return false;
  }
  rowsRead_ = 0;
  std::vector<Rgb> found;
  for (int i = 0; i < paletteSize_; ++i) {
    if (used[i] &&
        std::find(found.begin(), found.end(), colours_[i]) == found.end()) {
      found.push_back(colours_[i]);
    }
  }
  if (found.size() > 2) {
    const std::string entries = std::to_string(paletteSize_);
    return fail("not a bilevel image (" +
                (found.size() == size_t(paletteSize_)
                     ? "a palette of " + entries + " colours"
                     : "a palette of " + entries + " entries, " +
                           std::to_string(found.size()) + " colours used") +
                "); --threshold N makes pixels of luminance N or less black");
  }
  auto luma = [](const Rgb& c) { return 299u * c.r + 587u * c.g + 114u * c.b; };
  description_.palette[0] = found[0];
  if (found.size() == 2) {
    const bool swap = luma(found[1]) > luma(found[0]);
    description_.palette[0] = found[swap ? 1 : 0];
    description_.palette[1] = found[swap ? 0 : 1];
  } else {
    // As for a palette of one entry.
    description_.palette[1] = luma(found[0]) < 127500 ? kWhite : kBlack;
  }
  for (int i = 0; i < 256; ++i) {
    valueOf_[i] = 2;
    if (i >= paletteSize_) continue;
    if (colours_[i] == description_.palette[0]) valueOf_[i] = 0;
    if (found.size() == 2 && colours_[i] == description_.palette[1]) {
      valueOf_[i] = 1;
    }
  }
  return held_ || restart();
}

// Starts the second reading, for the rows.
bool PngSource::restart() {
  const png_uint_32 width = png_get_image_width(png_, info_);
  const png_uint_32 height = png_get_image_height(png_, info_);
  const size_t rowBytes = rowBytes_;
  png_destroy_read_struct(&png_, &info_, nullptr);
  png_ = nullptr;
  info_ = nullptr;
  source_ = again_.get();
  ended_ = false;
  headerRead_ = false;
  if (!create()) return false;
  if (!readHeaderGuarded()) return failHere("in the header");
  headerRead_ = true;
  png_set_packing(png_);
  if (!updateInfoGuarded()) return failHere("in the header");
  if (png_get_image_width(png_, info_) != width ||
      png_get_image_height(png_, info_) != height ||
      png_get_rowbytes(png_, info_) != rowBytes ||
      png_get_interlace_type(png_, info_) != PNG_INTERLACE_NONE) {
    return fail("the PNG changed while it was read");
  }
  return true;
}

void PngSource::convert(const uint8_t* raw, uint8_t* row) {
  const uint32_t width = description_.width;
  const size_t bytes = pbmRowBytes(width);
  switch (mode_) {
    case Mode::kGrey1:
      // PNG 0 is black, which is pixel value 1.
      for (size_t i = 0; i < bytes; ++i) row[i] = uint8_t(~raw[i]);
      break;
    case Mode::kPalette1:
      std::memcpy(row, raw, bytes);
      break;
    case Mode::kPaletteBytes:
      std::memset(row, 0, bytes);
      for (uint32_t x = 0; x < width; ++x) {
        if (raw[x] != 0) row[x / 8] |= uint8_t(0x80 >> (x % 8));
      }
      break;
    case Mode::kPaletteColours:
      std::memset(row, 0, bytes);
      for (uint32_t x = 0; x < width; ++x) {
        if (valueOf_[raw[x]] == 1) row[x / 8] |= uint8_t(0x80 >> (x % 8));
      }
      break;
    case Mode::kThreshold:
      std::memset(row, 0, bytes);
      for (uint32_t x = 0; x < width; ++x) {
        const uint8_t* p = raw + size_t(x) * 4;
        const unsigned a = p[3], under = 255 * (255 - a);
        const unsigned r = (p[0] * a + under + 127) / 255;
        const unsigned g = (p[1] * a + under + 127) / 255;
        const unsigned b = (p[2] * a + under + 127) / 255;
        const unsigned luma = (299 * r + 587 * g + 114 * b + 500) / 1000;
        if (luma <= unsigned(threshold_))
          row[x / 8] |= uint8_t(0x80 >> (x % 8));
      }
      break;
  }
  const uint32_t used = width % 8;
  if (used != 0) row[bytes - 1] &= uint8_t(0xFF << (8 - used));
}

bool PngSource::readRow(uint8_t* row) {
  if (!error_.empty()) return false;
  if (rowsRead_ >= description_.height) {
    return fail("PNG row read past the last row");
  }
  const uint8_t* raw;
  if (held_) {
    raw = whole_.data() + size_t(rowsRead_) * rowBytes_;
  } else {
    if (!readRowGuarded(raw_.data())) return failHere(rowPlace());
    raw = raw_.data();
  }
  if (mode_ == Mode::kPaletteBytes ||
      (mode_ == Mode::kPalette1 && paletteSize_ < 2)) {
    // An index beyond the palette names no colour.
    const uint32_t width = description_.width;
    for (uint32_t x = 0; x < width; ++x) {
      const unsigned index = mode_ == Mode::kPaletteBytes
                                 ? raw[x]
                                 : (raw[x / 8] >> (7 - x % 8)) & 1u;
      if (index >= unsigned(paletteSize_)) {
        return fail("bad PNG: palette index " + std::to_string(index) +
                    " at pixel " + std::to_string(x) + " of row " +
                    std::to_string(rowsRead_) + ", the palette has " +
                    std::to_string(paletteSize_) + " colour" +
                    (paletteSize_ == 1 ? "" : "s"));
      }
    }
  }
  if (mode_ == Mode::kPaletteColours) {
    const uint32_t width = description_.width;
    for (uint32_t x = 0; x < width; ++x) {
      if (valueOf_[raw[x]] == 2) {
        return fail("the PNG changed while it was read: palette index " +
                    std::to_string(raw[x]) + " at pixel " + std::to_string(x) +
                    " of row " + std::to_string(rowsRead_));
      }
    }
  }
  convert(raw, row);
  ++rowsRead_;
  return true;
}

}  // namespace

std::unique_ptr<ImageSource> openPngSource(ByteSource& source,
                                           const ImageOptions& options,
                                           std::string& reason) {
  auto png = std::make_unique<PngSource>(source, options);
  if (!png->open()) {
    reason = png->error();
    return nullptr;
  }
  return png;
}

}  // namespace vorn::cli
