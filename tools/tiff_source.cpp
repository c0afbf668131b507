// tiff_source.cpp - TIFF images for `vorn encode`, through libtiff.
//
// Read directly: bilevel images (1 sample of 1 bit) with any compression
// this libtiff decodes. MinIsWhite and MinIsBlack give the same black
// pixels (pixel value 1, palette white/black); a two-colour Palette image
// keeps its colours with its indexes. Any other image (more bits, more
// samples, colour) is read only with a threshold on its luminance, over
// white where it has alpha.
//
// Rows come one at a time: TIFFReadScanline for strips (libtiff decodes a
// compressed strip as it goes), and for a tiled image one row of tiles at
// a time. The Orientation tag is kept where vorn can store it: top-left
// (1) and bottom-left (4) as they are, top-right (2) and bottom-right (3)
// with each row mirrored into 1 and 4; the orientations that exchange rows
// and columns (5 to 8) are refused. XResolution and YResolution are used
// with ResolutionUnit inch or centimetre.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "tools/image_source.h"
#include "tools/tiff_io.h"

namespace vorn::cli {
namespace {

// The ceiling toDpi() clamps to, the largest value that fits in 16 bits.
constexpr uint32_t kMaxResolution = 65535;

// Rounds to whole dots per inch; 0 means that no usable resolution is known. 118.11 dots per
// centimetre times 2.54 is 299.9994, which gives 300. NaN fails the first comparison, and a value
// such as 0.4, which would round to 0, returns 0 as well.
uint32_t toDpi(float value, uint16_t unit) {
  if (!(value > 0) || !std::isfinite(value)) return 0;
  const double dpi = unit == RESUNIT_CENTIMETER ? double(value) * 2.54 : value;
  if (dpi + 0.5 < 1) return 0;
  // The clamp is applied before the conversion, since converting a double too large for uint32_t
  // is undefined.
  return dpi + 0.5 > kMaxResolution ? kMaxResolution : uint32_t(dpi + 0.5);
}

std::string plural(uint64_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// open() must succeed before the first readRow(), and rows come strictly in order. For each row,
// readRaw() fills raw_, then bilevel() or thresholded() turns it into packed pixels with 1 for
// black (or for palette index 1), and readRow() finally mirrors it if needed and clears the
// padding. The handle keeps pointers to io_ and messages_, so the object must stay where it is
// while tif_ is open.
class TiffSource : public ImageSource {
 public:
  explicit TiffSource(const ImageOptions& options) : options_(options) {}
  ~TiffSource() override {
    if (tif_ != nullptr) TIFFClose(tif_);
  }

  bool open(int fd, const uint8_t* data, size_t size);
  bool readRow(uint8_t* row) override;

 private:
  bool failTiff(const std::string& fallback);
  bool readRaw();
  void bilevel(uint8_t* row) const;
  void thresholded(uint8_t* row) const;
  unsigned sample(uint32_t index) const;
  // Gives, for example, "after 12 of 3300 rows"; row_ counts the rows delivered so far.
  std::string rowPlace() const {
    return "after " + std::to_string(row_) + " of " +
           std::to_string(description_.height) + " rows";
  }

  ImageOptions options_;
  TiffInput io_;
  TiffMessages messages_;
  TIFF* tif_ = nullptr;
  uint16_t bits_ = 1, samples_ = 1, photometric_ = PHOTOMETRIC_MINISWHITE;
  uint16_t alpha_ = EXTRASAMPLE_UNSPECIFIED;  // of the last sample
  bool direct_ = true;                        // bilevel, read as it is
  bool invert_ = false;                       // MinIsBlack
  bool mirror_ = false;                       // orientations 2 and 3
  // Holds one entry for each possible index, 2 to the power of bits_; empty for other images.
  std::vector<Rgb> colours_;  // Palette: the colour map in 8 bits
  // Tiled images: one row of tiles.
  bool tiled_ = false;
  uint32_t tileWidth_ = 0, tileLength_ = 0;
  // tile_ holds one decoded tile; tileRows_ holds a full row of tiles, laid out as continuous
  // image rows.
  std::vector<uint8_t> tile_, tileRows_;
  // Also serves as scratch space when readRow() mirrors a row.
  std::vector<uint8_t> raw_;  // the current row as libtiff gives it
  uint32_t row_ = 0;
};

// Prefers libtiff's own message and uses `fallback` only when libtiff gave none.
bool TiffSource::failTiff(const std::string& fallback) {
  if (!messages_.error.empty()) return fail("bad TIFF: " + messages_.error);
  return fail(fallback);
}

// Works from the cheap checks to the costly ones: page, size, compression, pixel layout,
// orientation and resolution, and only then the row buffers. A failure leaves its reason in the
// error text, and the destructor closes the handle.
bool TiffSource::open(int fd, const uint8_t* data, size_t size) {
  io_.fd = fd;
  io_.data = data;
  io_.size = size;
  description_.format = "TIFF";
  tif_ = openTiffForReading(io_, messages_);
  if (tif_ == nullptr) return fail("bad TIFF: " + messages_.error);

  const tdir_t pages = TIFFNumberOfDirectories(tif_);
  description_.pages = pages;
  if (options_.page > pages) {
    return fail("page " + std::to_string(options_.page) +
                " asked for, but the file has " + plural(pages, "page"));
  }
  // Pages count from 1 and libtiff's directories from 0, so page 3 is directory 2. Page 1 is
  // already current after opening.
  if (options_.page > 1 && !TIFFSetDirectory(tif_, tdir_t(options_.page - 1))) {
    return failTiff("bad TIFF: cannot read page " +
                    std::to_string(options_.page));
  }
  description_.page = options_.page;

  uint32_t width = 0, height = 0;
  if (!TIFFGetField(tif_, TIFFTAG_IMAGEWIDTH, &width) ||
      !TIFFGetField(tif_, TIFFTAG_IMAGELENGTH, &height)) {
    return fail("bad TIFF: no image width or length");
  }
  description_.width = width;
  description_.height = height;
  if (width == 0 || height == 0) {
    return fail("bad TIFF: an image of " + std::to_string(width) + " x " +
                std::to_string(height) + " pixels");
  }
  // The product is taken in 64 bits, because two 32-bit sizes can overflow 32.
  if (width > kPbmMaxWidth || uint64_t(width) * height > kPbmMaxPixels) {
    return fail("cannot encode an image of " + std::to_string(width) + " x " +
                std::to_string(height) + " pixels (at most " +
                std::to_string(kPbmMaxWidth) + " wide and " +
                std::to_string(kPbmMaxPixels) + " pixels)");
  }

  uint16_t compression = COMPRESSION_NONE, planar = PLANARCONFIG_CONTIG;
  // The Defaulted calls fill in the TIFF default when a tag is absent, such as 1 bit and 1 sample.
  TIFFGetFieldDefaulted(tif_, TIFFTAG_BITSPERSAMPLE, &bits_);
  TIFFGetFieldDefaulted(tif_, TIFFTAG_SAMPLESPERPIXEL, &samples_);
  TIFFGetFieldDefaulted(tif_, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif_, TIFFTAG_PLANARCONFIG, &planar);
  // A bilevel image without the tag is taken as the fax default.
  if (!TIFFGetField(tif_, TIFFTAG_PHOTOMETRIC, &photometric_)) {
    photometric_ = PHOTOMETRIC_MINISWHITE;
  }
  // Checked here so that the refusal can name the compression, instead of the first row failing to
  // decode. The codec name is added only if libtiff knows the number.
  if (!TIFFIsCODECConfigured(compression)) {
    const TIFFCodec* codec = TIFFFindCODEC(compression);
    return fail("compression " + std::to_string(compression) +
                (codec != nullptr ? " (" + std::string(codec->name) + ")"
                                  : std::string()) +
                " is not supported by this libtiff");
  }

  // What the pixels are.
  const bool oneSample = samples_ == 1 || planar == PLANARCONFIG_SEPARATE;
  const bool bilevelKind = photometric_ == PHOTOMETRIC_MINISWHITE ||
                           photometric_ == PHOTOMETRIC_MINISBLACK ||
                           photometric_ == PHOTOMETRIC_PALETTE;
  if (photometric_ == PHOTOMETRIC_PALETTE) {
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    // More than 8 bits are refused before `entries` is computed, so there are at most 256 colours.
    // The three arrays belong to libtiff and are only borrowed.
    if (bits_ > 8 || !TIFFGetField(tif_, TIFFTAG_COLORMAP, &r, &g, &b)) {
      return fail("bad TIFF: a palette image without a colour map");
    }
    const size_t entries = size_t(1) << bits_;
    // Some writers put 8-bit values in the 16-bit colour map.
    bool eightBit = true;
    // A single value above 255 proves the map to be 16-bit. Then 65535 >> 8 gives 255; in an 8-bit
    // map 255 is kept as it is.
    for (size_t i = 0; i < entries; ++i) {
      if (r[i] > 255 || g[i] > 255 || b[i] > 255) eightBit = false;
    }
    const int shift = eightBit ? 0 : 8;
    for (size_t i = 0; i < entries; ++i) {
      colours_.push_back({uint8_t(r[i] >> shift), uint8_t(g[i] >> shift),
                          uint8_t(b[i] >> shift)});
    }
  }
  // Decides how readRow() converts: direct images have their bits copied or inverted, the others
  // go through the threshold.
  direct_ = bits_ == 1 && samples_ == 1 && bilevelKind;
  if (direct_) {
    // In MinIsBlack a 1 bit is white, while the rows handed out use 1 for black.
    invert_ = photometric_ == PHOTOMETRIC_MINISBLACK;
    if (photometric_ == PHOTOMETRIC_PALETTE) {
      // One bit per sample gave exactly two entries above, so both indexes exist.
      description_.palette[0] = colours_[0];
      description_.palette[1] = colours_[1];
    }
  } else {
    const bool grey = photometric_ == PHOTOMETRIC_MINISWHITE ||
                      photometric_ == PHOTOMETRIC_MINISBLACK;
    // Interleaved samples are required because sample() finds a channel at pixel * samples +
    // channel. The lists match what thresholded() can turn into luminance.
    const bool readable =
        planar == PLANARCONFIG_CONTIG &&
        ((grey && (samples_ == 1 || samples_ == 2) &&
          (bits_ == 1 || bits_ == 2 || bits_ == 4 || bits_ == 8 ||
           bits_ == 16)) ||
         (photometric_ == PHOTOMETRIC_PALETTE && samples_ == 1) ||
         (photometric_ == PHOTOMETRIC_RGB && (samples_ == 3 || samples_ == 4) &&
          (bits_ == 8 || bits_ == 16)));
    std::string what = plural(samples_, "sample") + " of " +
                       plural(bits_, "bit") + " per pixel";
    if (!readable) {
      return fail("not a bilevel image (" + what + ", photometric " +
                  std::to_string(photometric_) +
                  "), and not one vorn can threshold");
    }
    // A negative threshold means none was given. Past this point it is 0 or more, which
    // thresholded() relies on when it converts it to unsigned.
    if (options_.threshold < 0) {
      return fail("not a bilevel image (" + what +
                  "); --threshold N makes pixels of luminance N or less "
                  "black");
    }
    if (!oneSample || samples_ == 2 || samples_ == 4) {
      uint16_t count = 0;
      uint16_t* kinds = nullptr;
      if (TIFFGetField(tif_, TIFFTAG_EXTRASAMPLES, &count, &kinds) &&
          count >= 1) {
        // The kind of the last extra sample describes the last channel, the one thresholded()
        // takes as alpha. Without the tag alpha_ stays unspecified and that channel is ignored.
        alpha_ = kinds[count - 1];
      }
    }
  }

  uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif_, TIFFTAG_ORIENTATION, &orientation);
  switch (orientation) {
    case ORIENTATION_TOPRIGHT:
      mirror_ = true;
      break;
    case ORIENTATION_BOTRIGHT:
      mirror_ = true;
      // Mirroring each row of a bottom-right image gives a bottom-left one; the order of the rows
      // does not change.
      description_.orientation = 4;
      break;
    case ORIENTATION_BOTLEFT:
      description_.orientation = 4;
      break;
    case ORIENTATION_LEFTTOP:
    case ORIENTATION_RIGHTTOP:
    case ORIENTATION_RIGHTBOT:
    case ORIENTATION_LEFTBOT:
      return fail("orientation " + std::to_string(orientation) +
                  " (rows and columns exchanged) is not supported");
    // Top-left and any unlisted value leave the rows unmirrored and the orientation unset.
    default:
      break;
  }

  float x = 0, y = 0;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(tif_, TIFFTAG_RESOLUTIONUNIT, &unit);
  const bool hasX = TIFFGetField(tif_, TIFFTAG_XRESOLUTION, &x) != 0;
  const bool hasY = TIFFGetField(tif_, TIFFTAG_YRESOLUTION, &y) != 0;
  // Without a unit the two values give only a ratio, so they are not used. A missing vertical
  // resolution is taken to equal the horizontal one.
  if (hasX && unit != RESUNIT_NONE) {
    description_.xResolution = toDpi(x, unit);
    description_.yResolution = toDpi(hasY ? y : x, unit);
    // Both or neither: one usable value alone would distort the proportions.
    if (description_.xResolution == 0 || description_.yResolution == 0) {
      description_.xResolution = description_.yResolution = 0;
    }
  }

  tiled_ = TIFFIsTiled(tif_) != 0;
  const uint64_t scanlineBytes = TIFFScanlineSize64(tif_);
  if (scanlineBytes == 0) return failTiff("bad TIFF: rows of no size");
  uint64_t tileBytes = 0, tileRowsBytes = 0;
  if (tiled_) {
    TIFFGetField(tif_, TIFFTAG_TILEWIDTH, &tileWidth_);
    TIFFGetField(tif_, TIFFTAG_TILELENGTH, &tileLength_);
    const uint64_t tileRowBytes = TIFFTileRowSize64(tif_);
    // A tile's row must end on a byte boundary, so that readRaw() can set tiles side by side with
    // memcpy. At 1 bit per pixel, a width of 16 makes 2 bytes, and a width of 12 is refused.
    if (tileWidth_ == 0 || tileLength_ == 0 || tileRowBytes == 0 ||
        (uint64_t(tileWidth_) * bits_ * samples_) % 8 != 0) {
      return fail("bad TIFF: tiles of " + std::to_string(tileWidth_) + " x " +
                  std::to_string(tileLength_) + " pixels");
    }
    // Rounded up, since the last tile may reach past the image: 1000 pixels in tiles of 256 need
    // 4.
    const uint64_t across = (uint64_t(width) + tileWidth_ - 1) / tileWidth_;
    tileBytes = uint64_t(TIFFTileSize64(tif_));
    // Dividing the limit by the tile length guarantees that tileRowsBytes, computed below, is at
    // most 2^31 bytes.
    if (tileBytes == 0 ||
        across * tileRowBytes > (uint64_t(1) << 31) / tileLength_) {
      return fail("cannot read a row of " + std::to_string(tileWidth_) + " x " +
                  std::to_string(tileLength_) + " pixel tiles " +
                  std::to_string(width) + " pixels wide");
    }
    tileRowsBytes = across * tileRowBytes * tileLength_;
  }
  // What a header asks for is not yet backed by data.
  const uint64_t rowBytes = std::max(scanlineBytes, tileRowsBytes);
  // A quarter of SIZE_MAX leaves room to add the three sizes below and convert the results to
  // size_t.
  const uint64_t limit =
      std::min<uint64_t>(options_.rowMemoryLimit, SIZE_MAX / 4);
  // Each size is tested alone before the sum, so the sum is at most three quarters of SIZE_MAX and
  // cannot wrap.
  if (rowBytes > limit || tileBytes > limit ||
      rowBytes + tileRowsBytes + tileBytes > limit) {
    return fail("a TIFF of " + std::to_string(width) + " x " +
                std::to_string(height) +
                " pixels is too large to read: its rows would take more than " +
                std::to_string(options_.rowMemoryLimit >> 20) + " MiB");
  }
  try {
    // For a strip image both tile sizes are 0, and only raw_ takes memory.
    tile_.resize(size_t(tileBytes));
    tileRows_.resize(size_t(tileRowsBytes));
    raw_.resize(size_t(rowBytes));
  } catch (const std::bad_alloc&) {
    return fail("out of memory for a row of " + std::to_string(width) +
                " pixels");
  }
  return true;
}

// Row row_ as libtiff stores it into raw_ (for a tiled image: a pointer
// into the row of tiles, copied to raw_).
bool TiffSource::readRaw() {
  if (!tiled_) {
    // Rows are asked for in rising order, as decoding a compressed strip requires.
    if (TIFFReadScanline(tif_, raw_.data(), row_, 0) < 0) {
      return failTiff("bad TIFF: cannot read the row " + rowPlace());
    }
    return true;
  }
  const uint32_t width = description_.width;
  const size_t tileRowBytes = size_t(TIFFTileRowSize64(tif_));
  // Bytes in one row across all tiles. For 1000 pixels of 1 bit in tiles 256 x 256, tileRowBytes
  // is 32 and rowBytes is 4 * 32 = 128.
  const size_t rowBytes = tileRows_.size() / tileLength_;
  const uint32_t inTile = row_ % tileLength_;
  if (inTile == 0) {
    for (uint32_t x = 0, column = 0; x < width; x += tileWidth_, ++column) {
      if (TIFFReadTile(tif_, tile_.data(), x, row_, 0, 0) < 0) {
        return failTiff("bad TIFF: cannot read the tile at pixel " +
                        std::to_string(x) + " of the rows " + rowPlace());
      }
      for (uint32_t r = 0; r < tileLength_; ++r) {
        std::memcpy(tileRows_.data() + r * rowBytes + column * tileRowBytes,
                    tile_.data() + r * tileRowBytes, tileRowBytes);
      }
    }
  }
  // The tiles may be wider than the image; the extra pixels are copied too and have no effect,
  // since later steps stop at the width.
  std::memcpy(raw_.data(), tileRows_.data() + inTile * rowBytes,
              std::min(rowBytes, raw_.size()));
  return true;
}

// Inverting also sets padding bits after the last pixel; readRow() clears them.
void TiffSource::bilevel(uint8_t* row) const {
  const size_t bytes = pbmRowBytes(description_.width);
  if (invert_) {
    for (size_t i = 0; i < bytes; ++i) row[i] = uint8_t(~raw_[i]);
  } else {
    std::memcpy(row, raw_.data(), bytes);
  }
}

// Sample `index` of the row (pixel index * samples + channel), scaled to
// 0..255.
unsigned TiffSource::sample(uint32_t index) const {
  switch (bits_) {
    // libtiff delivers 16-bit samples in the machine's byte order, so the shift keeps the high
    // byte: 0x80FF becomes 0x80. memcpy avoids an unaligned read.
    case 16: {
      uint16_t v;
      std::memcpy(&v, raw_.data() + size_t(index) * 2, 2);
      return v >> 8;
    }
    case 8:
      return raw_[index];
    default: {
      // Samples are packed from the top bit down. With 4 bits, index 3 starts at bit 12, the low
      // half of byte 1, so the shift is 8 - 4 - 4 = 0; a value of 10 then scales to 10 * 255 / 15
      // = 170. A palette index is returned unscaled.
      const uint64_t bit = uint64_t(index) * bits_;
      const unsigned max = (1u << bits_) - 1;
      const unsigned v = (raw_[bit / 8] >> (8 - bits_ - bit % 8)) & max;
      return photometric_ == PHOTOMETRIC_PALETTE ? v : v * 255 / max;
    }
  }
}

void TiffSource::thresholded(uint8_t* row) const {
  const uint32_t width = description_.width;
  // Cleared first, because the loop only ever sets bits.
  std::memset(row, 0, pbmRowBytes(width));
  for (uint32_t x = 0; x < width; ++x) {
    const uint32_t first = x * samples_;
    unsigned r, g, b;
    if (photometric_ == PHOTOMETRIC_PALETTE) {
      // An index beyond the colour map is taken as its last entry.
      const size_t i = std::min<size_t>(sample(first), colours_.size() - 1);
      r = colours_[i].r, g = colours_[i].g, b = colours_[i].b;
    } else if (photometric_ == PHOTOMETRIC_RGB) {
      r = sample(first), g = sample(first + 1), b = sample(first + 2);
    } else {
      r = g = b = photometric_ == PHOTOMETRIC_MINISWHITE ? 255 - sample(first)
                                                         : sample(first);
    }
    // The weights add up to 1000 and the 500 rounds, so white stays 255 and pure red gives 76745 /
    // 1000 = 76.
    unsigned luma = (299 * r + 587 * g + 114 * b + 500) / 1000;
    const bool hasAlpha =
        (samples_ == 2 || samples_ == 4) && alpha_ != EXTRASAMPLE_UNSPECIFIED;
    if (hasAlpha) {
      // Alpha 0 gives white whatever the unassociated colour. Black at alpha 128 gives 127 by both
      // formulas: 0 + 255 - 128, and (255 * 127 + 127) / 255. The minimum keeps associated values
      // that exceed their alpha within 255.
      const unsigned a = sample(first + samples_ - 1);
      // Over white; associated alpha is already multiplied in.
      luma = alpha_ == EXTRASAMPLE_ASSOCALPHA
                 ? std::min(255u, luma + 255 - a)
                 : (luma * a + 255 * (255 - a) + 127) / 255;
    }
    // The threshold itself counts as black.
    if (luma <= unsigned(options_.threshold)) {
      row[x / 8] |= uint8_t(0x80 >> (x % 8));
    }
  }
}

bool TiffSource::readRow(uint8_t* row) {
  // After any failure the source stays failed, and the first reason is kept.
  if (!error_.empty()) return false;
  if (row_ >= description_.height) return fail("TIFF row read past the end");
  if (!readRaw()) return false;
  if (direct_) {
    bilevel(row);
  } else {
    thresholded(row);
  }
  const uint32_t width = description_.width;
  const size_t bytes = pbmRowBytes(width);
  // The row is rebuilt from a copy, pixel by pixel over the true width, so padding never moves to
  // the front. With a width of 10, pixel 0 comes from pixel 9, which is bit 6 of byte 1.
  if (mirror_) {
    std::vector<uint8_t>& copy = raw_;  // read again only for the next row
    std::memcpy(copy.data(), row, bytes);
    std::memset(row, 0, bytes);
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t from = width - 1 - x;
      if ((copy[from / 8] >> (7 - from % 8)) & 1) {
        row[x / 8] |= uint8_t(0x80 >> (x % 8));
      }
    }
  }
  // Clears the bits after the last pixel, which may hold inverted padding or tile pixels beyond
  // the image. A width of 10 uses 2 bits of the last byte, so the mask is 0xC0.
  const uint32_t used = width % 8;
  if (used != 0) row[bytes - 1] &= uint8_t(0xFF << (8 - used));
  ++row_;
  return true;
}

// The reason is copied out before the failed source is destroyed, which also closes its handle.
std::unique_ptr<ImageSource> openTiff(int fd, const uint8_t* data, size_t size,
                                      const ImageOptions& options,
                                      std::string& reason) {
  auto tiff = std::make_unique<TiffSource>(options);
  if (!tiff->open(fd, data, size)) {
    reason = tiff->error();
    return nullptr;
  }
  return tiff;
}

}  // namespace

// Null data makes readInput() use the descriptor, which stays the caller's to close.
std::unique_ptr<ImageSource> openTiffFile(int fd, const ImageOptions& options,
                                          std::string& reason) {
  return openTiff(fd, nullptr, 0, options, reason);
}

// The bytes are not copied: `data` has to stay valid until the source is destroyed.
std::unique_ptr<ImageSource> openTiffMemory(const uint8_t* data, size_t size,
                                            const ImageOptions& options,
                                            std::string& reason) {
  return openTiff(-1, data, size, options, reason);
}

// A valid descriptor takes precedence over `data`. A result of 0 comes with `reason` set, whether
// the file did not open or has no pages.
uint32_t tiffPageCount(int fd, const uint8_t* data, size_t size,
                       std::string& reason) {
  TiffInput io;
  io.fd = fd;
  io.data = fd >= 0 ? nullptr : data;
  io.size = size;
  TiffMessages messages;
  TIFF* tif = openTiffForReading(io, messages);
  if (tif == nullptr) {
    reason = "bad TIFF: " + messages.error;
    return 0;
  }
  const uint32_t pages = uint32_t(TIFFNumberOfDirectories(tif));
  TIFFClose(tif);
  if (pages == 0) reason = "bad TIFF: no pages";
  return pages;
}

}  // namespace vorn::cli
