// image_files.cpp - PNG and TIFF files through libpng and libtiff for the
// CLI tests (see image_files.h).
#include "tests/support/image_files.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <random>

#if VORN_TEST_PNG
#include <png.h>
#endif
#if VORN_TEST_TIFF
#include <tiffio.h>
#endif

namespace vorn::harness {

// Builds black-and-white pictures in memory and carries them to and from PBM strings, PNG files
// through libpng and TIFF files through libtiff. Generated and parsed bilevel pictures come out of
// bilevelPicture, which asks its predicate pixel by pixel, row after row. The writers turn colours
// into packed samples with the leftmost pixel in the high bit, and the readers turn samples back
// into colours, so a file can be compared with its source as a Picture. The PNG and TIFF halves
// are compiled only when their VORN_TEST_ macros are nonzero. A failure comes back as false, or as
// a result whose ok is still false.
Picture bilevelPicture(uint32_t width, uint32_t height,
                       const std::function<bool(uint32_t, uint32_t)>& black) {
  Picture p{width, height, {}};
  p.pixels.reserve(size_t(width) * height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      p.pixels.push_back(black(x, y) ? kBlackPixel : kWhitePixel);
    }
  }
  return p;
}

Picture randomBilevel(uint32_t width, uint32_t height, double density,
                      uint32_t seed) {
  // One draw per pixel, in the order bilevelPicture asks for them, so the same size, density and
  // seed repeat the same picture with the same standard library.
  std::mt19937 random(seed);
  std::bernoulli_distribution black(density);
  return bilevelPicture(width, height,
                        [&](uint32_t, uint32_t) { return black(random); });
}

Picture mirrored(const Picture& picture) {
  // The copy supplies the size; each pixel is then overwritten from the untouched source. At width
  // 5, column 0 takes column 4 and column 2 keeps its own value.
  Picture out = picture;
  for (uint32_t y = 0; y < picture.height; ++y) {
    for (uint32_t x = 0; x < picture.width; ++x) {
      out.pixels[y * picture.width + x] = picture.at(picture.width - 1 - x, y);
    }
  }
  return out;
}

std::string pbmOf(const Picture& picture) {
  std::string out = "P4\n" + std::to_string(picture.width) + " " +
                    std::to_string(picture.height) + "\n";
  // Rows are padded to whole bytes: a width of 10 gives (10 + 7) / 8 = 2 bytes, the last six bits
  // staying 0.
  const size_t rowBytes = (size_t(picture.width) + 7) / 8;
  for (uint32_t y = 0; y < picture.height; ++y) {
    std::string row(rowBytes, '\0');
    for (uint32_t x = 0; x < picture.width; ++x) {
      // PBM stores black as 1, the leftmost pixel in the high bit: x = 10 sets 0x80 >> 2 = 0x20 in
      // byte 1. Any colour but black comes out as white.
      if (picture.at(x, y) == kBlackPixel) row[x / 8] |= char(0x80 >> (x % 8));
    }
    out += row;
  }
  return out;
}

// Parses the plain header that pbmOf writes; one with a comment line in it is refused. On false,
// `picture` is left as it was.
bool pictureOfPbm(const std::string& pbm, Picture& picture) {
  unsigned width = 0, height = 0;
  int used = 0;
  // One whitespace byte ends the header: a "\n" in the format would also
  // swallow raster bytes that happen to be 0x09-0x0d or 0x20.
  if (std::sscanf(pbm.c_str(), "P4\n%u %u%n", &width, &height, &used) != 2 ||
      used == 0 || size_t(used) >= pbm.size() || pbm[size_t(used)] != '\n') {
    return false;
  }
  // Now `used` is the offset of the raster. For "P4\n10 3\n" the scan stops at 7, the index of the
  // newline, and the raster starts at 8.
  ++used;
  const size_t rowBytes = (size_t(width) + 7) / 8;
  // The length must match exactly: 10 x 3 needs 8 + 2 * 3 = 14 bytes. This refuses cut-off files
  // and trailing bytes, and keeps the index below inside the string.
  if (pbm.size() != size_t(used) + rowBytes * height) return false;
  picture = bilevelPicture(width, height, [&](uint32_t x, uint32_t y) {
    const uint8_t byte = uint8_t(pbm[size_t(used) + y * rowBytes + x / 8]);
    return (byte >> (7 - x % 8)) & 1;
  });
  return true;
}

#if VORN_TEST_PNG

namespace {

// libpng does not allow its error handler to return, so this stores the message in the string
// given when the png struct was created, then jumps to the setjmp of writePng or readPng.
void pngFailed(png_structp png, png_const_charp message) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  *error = message;
  png_longjmp(png, 1);
}
// Warnings are dropped: they neither print nor stop the read or write.
void pngWarned(png_structp, png_const_charp) {}

// Samples per pixel. Greyscale and palette images both take the default of 1, a palette sample
// being an index.
int channelsOf(int colourType) {
  switch (colourType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    case PNG_COLOR_TYPE_RGB:
      return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return 4;
    default:
      return 1;
  }
}

}  // namespace

// Packs all samples first, then hands the rows to libpng. False means that the file could not be
// opened, that libpng reported an error, or that closing failed; the message itself is not passed
// on.
bool writePng(const std::string& path, uint32_t width, uint32_t height,
              const PngSpec& spec,
              const std::function<unsigned(uint32_t, uint32_t, int)>& sample) {
  const int channels = channelsOf(spec.colourType);
  // Counted in bits and rounded up to a byte: 10 pixels of one 2-bit channel are 20 bits, so 3
  // bytes.
  const size_t rowBytes = (size_t(width) * channels * spec.bitDepth + 7) / 8;
  // Every row packed up front: rows are small, and nothing with a
  // destructor is made after the setjmp below.
  std::vector<std::vector<uint8_t>> rows(height,
                                         std::vector<uint8_t>(rowBytes, 0));
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = rows[y].data();
    for (uint32_t x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        const unsigned v = sample(x, y, c);
        const size_t s = size_t(x) * channels + c;
        if (spec.bitDepth == 16) {
          // PNG stores 16-bit samples high byte first: 0x1234 becomes 0x12, 0x34.
          row[2 * s] = uint8_t(v >> 8);
          row[2 * s + 1] = uint8_t(v);
        } else if (spec.bitDepth == 8) {
          row[s] = uint8_t(v);
        } else {
          const size_t bit = s * spec.bitDepth;
          // Small samples fill a byte from the high end. At depth 2, sample 5 starts at bit 10, so
          // byte 1 is shifted by 8 - 2 - 2 = 4 and a value of 3 sets 0x30. The row must start
          // zeroed, and a value too large for the depth would spill into its neighbours.
          row[bit / 8] |= uint8_t(v << (8 - spec.bitDepth - bit % 8));
        }
      }
    }
  }
  std::vector<png_bytep> pointers;
  // These point into `rows`, which must not change until png_write_image is done.
  for (auto& row : rows) pointers.push_back(row.data());
  std::vector<png_color> palette;
  for (const Colour& c : spec.palette) palette.push_back({c.r, c.g, c.b});

  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  std::string error;
  // pngFailed gets the address of `error` back from the struct, so the string has to outlive
  // `png`.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error,
                                            pngFailed, pngWarned);
  png_infop info = png_create_info_struct(png);
  // An error in the libpng calls below comes back here with a nonzero value. What was written so
  // far stays on disk.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  // libpng refuses images over a million pixels a side by default; this raises the limit to the
  // largest size PNG can state.
  png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
  png_set_IHDR(png, info, width, height, spec.bitDepth, spec.colourType,
               spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The palette and the resolution have to be set before png_write_info, which writes the chunks
  // that precede the pixels.
  if (!palette.empty()) {
    png_set_PLTE(png, info, palette.data(), int(palette.size()));
  }
  if (spec.xPixelsPerMetre != 0) {
    png_set_pHYs(png, info, spec.xPixelsPerMetre, spec.yPixelsPerMetre,
                 PNG_RESOLUTION_METER);
  }
  png_write_info(png, info);
  // Needs every row in memory, because with Adam7 libpng goes over the whole image once per pass.
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may reach the disk only now, so a failed close counts as a failed write.
  return std::fclose(file) == 0;
}

bool writeBilevelPng(const std::string& path, const Picture& picture,
                     const PngSpec& spec) {
  const bool grey = spec.colourType == PNG_COLOR_TYPE_GRAY;
  return writePng(path, picture.width, picture.height, spec,
                  [&](uint32_t x, uint32_t y, int) -> unsigned {
                    const Colour c = picture.at(x, y);
                    // In 1-bit greyscale 0 is black and 1 white, so a colour other than black is
                    // written as white.
                    if (grey) return c == kBlackPixel ? 0 : 1;
                    // Requires at least one palette entry. A colour found nowhere in the palette
                    // also gets index 1.
                    return c == spec.palette[0] ? 0 : 1;
                  });
}

// Notes the format as the file declares it, then has libpng convert the pixels to 8-bit RGB
// whatever that format is. The picture is filled in only after the whole file has been read.
PngRead readPng(const std::string& path) {
  PngRead result;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    result.error = "cannot open " + path;
    return result;
  }
  // Both vectors are made before the setjmp, so that a jump back from libpng does not pass over
  // their construction or destruction.
  std::vector<uint8_t> data;
  std::vector<png_bytep> pointers;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &result.error,
                                           pngFailed, pngWarned);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return result;
  }
  png_init_io(png, file);
  png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
  png_read_info(png, info);
  // Taken before the conversions below, after which libpng would report 8-bit RGB for each file.
  result.colourType = png_get_color_type(png, info);
  result.bitDepth = png_get_bit_depth(png, info);
  png_colorp palette = nullptr;
  int entries = 0;
  // The entries belong to libpng and go away with the read struct, so they are copied.
  if (png_get_PLTE(png, info, &palette, &entries)) {
    for (int i = 0; i < entries; ++i) {
      result.palette.push_back(
          {palette[i].red, palette[i].green, palette[i].blue});
    }
  }
  png_uint_32 x = 0, y = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &x, &y, &unit)) {
    result.xPixelsPerMetre = x;
    result.yPixelsPerMetre = y;
  }
  // Together these calls lead to three 8-bit channels. Expanding looks up palettes, widens small
  // grey samples (a 1-bit 1 becomes 255) and turns transparency into alpha, which is then
  // stripped; 16-bit samples keep their high byte.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_strip_alpha(png);
  png_set_gray_to_rgb(png);
  png_set_interlace_handling(png);
  // Brings `info` up to date with the conversions, so that the row size asked for below is the
  // converted one: 10 pixels take 30 bytes, even if the file packs them into 2.
  png_read_update_info(png, info);
  const uint32_t width = png_get_image_width(png, info);
  const uint32_t height = png_get_image_height(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  data.resize(rowBytes * height);
  pointers.resize(height);
  for (uint32_t r = 0; r < height; ++r) pointers[r] = &data[r * rowBytes];
  png_read_image(png, pointers.data());
  // Reads on to the end of the file, so damage after the pixels also fails the read.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  result.picture.width = width;
  result.picture.height = height;
  // Rows are exactly 3 * width bytes without padding, so the buffer is one unbroken series of RGB
  // triples.
  for (size_t i = 0; i + 2 < data.size(); i += 3) {
    result.picture.pixels.push_back({data[i], data[i + 1], data[i + 2]});
  }
  result.ok = true;
  return result;
}

#endif  // VORN_TEST_PNG

#if VORN_TEST_TIFF

namespace {

// The handlers are global to the process, so they are set once. Without them libtiff prints
// nothing, and failures show only in return values.
void quietTiff() {
  static bool done = false;
  if (done) return;
  done = true;
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
}

}  // namespace

// Each page sets its tags first, since libtiff derives tile, strip and row sizes from them, and
// then writes its pixels. The first failed write ends all loops through `ok`, and the file is
// closed either way.
bool writeBilevelTiff(const std::string& path,
                      const std::vector<Picture>& pages, const TiffSpec& spec) {
  quietTiff();
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (tif == nullptr) return false;
  bool ok = true;
  for (size_t p = 0; p < pages.size() && ok; ++p) {
    const Picture& picture = pages[p];
    const size_t rowBytes = (size_t(picture.width) + 7) / 8;
    // The bit to store for a pixel: white is 0 under MinIsWhite and 1 under MinIsBlack.
    auto bit = [&](uint32_t x, uint32_t y) {
      const Colour c = picture.at(x, y);
      if (spec.photometric == PHOTOMETRIC_PALETTE) return c != spec.palette[0];
      const bool black = c == kBlackPixel;
      return spec.photometric == PHOTOMETRIC_MINISBLACK ? !black : black;
    };
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, picture.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, picture.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, spec.compression);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, spec.photometric);
    TIFFSetField(tif, TIFFTAG_FILLORDER, spec.fillOrder);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (spec.orientation != 0) {
      TIFFSetField(tif, TIFFTAG_ORIENTATION, spec.orientation);
    }
    if (spec.xResolution != 0) {
      TIFFSetField(tif, TIFFTAG_XRESOLUTION, spec.xResolution);
      TIFFSetField(tif, TIFFTAG_YRESOLUTION, spec.yResolution);
      TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, spec.resolutionUnit);
    }
    if (spec.photometric == PHOTOMETRIC_PALETTE) {
      uint16_t r[2], g[2], b[2];
      for (int i = 0; i < 2; ++i) {
        // Colour map entries have 16 bits; 257 spreads 0-255 over the full range, 255 * 257 being
        // 65535.
        r[i] = uint16_t(spec.palette[i].r * 257);
        g[i] = uint16_t(spec.palette[i].g * 257);
        b[i] = uint16_t(spec.palette[i].b * 257);
      }
      // libtiff reads 2 to the power of BitsPerSample entries from each array, so that tag has to
      // be set already; here that is two.
      TIFFSetField(tif, TIFFTAG_COLORMAP, r, g, b);
    }
    if (pages.size() > 1) {
      TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
      TIFFSetField(tif, TIFFTAG_PAGENUMBER, uint16_t(p),
                   uint16_t(pages.size()));
    }
    if (spec.tileSize != 0) {
      const uint32_t t = spec.tileSize;
      TIFFSetField(tif, TIFFTAG_TILEWIDTH, t);
      TIFFSetField(tif, TIFFTAG_TILELENGTH, t);
      std::vector<uint8_t> tile(size_t(TIFFTileSize(tif)), 0);
      // TIFF tile sides are multiples of 16, so this divides evenly: 16 pixels are 2 bytes.
      const size_t tileRowBytes = t / 8;
      for (uint32_t ty = 0; ty < picture.height && ok; ty += t) {
        for (uint32_t tx = 0; tx < picture.width && ok; tx += t) {
          // Bits are only ever ORed in, so those of the previous tile must go. Edge tiles are
          // written at full size with zeros beyond the picture: at width 20 and tile size 16, the
          // second tile holds 4 columns.
          std::fill(tile.begin(), tile.end(), 0);
          for (uint32_t y = ty; y < std::min(ty + t, picture.height); ++y) {
            for (uint32_t x = tx; x < std::min(tx + t, picture.width); ++x) {
              if (bit(x, y)) {
                // Positions count from the tile's corner: x = 19 in the tile at 16 is bit 3, mask
                // 0x10.
                tile[(y - ty) * tileRowBytes + (x - tx) / 8] |=
                    uint8_t(0x80 >> ((x - tx) % 8));
              }
            }
          }
          ok = TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0) >= 0;
        }
      }
    } else {
      // The default is worked out from the size and format tags set above.
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP,
                   spec.rowsPerStrip != 0 ? spec.rowsPerStrip
                                          : TIFFDefaultStripSize(tif, 0));
      std::vector<uint8_t> row(rowBytes);
      for (uint32_t y = 0; y < picture.height && ok; ++y) {
        std::fill(row.begin(), row.end(), 0);
        for (uint32_t x = 0; x < picture.width; ++x) {
          if (bit(x, y)) row[x / 8] |= uint8_t(0x80 >> (x % 8));
        }
        // Rows go in from top to bottom, the order libtiff needs for compressed strips.
        ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
      }
    }
    // Ends this page and starts an empty one, which is why each round sets all tags again. A
    // single page is left to TIFFClose.
    if (ok && pages.size() > 1) ok = TIFFWriteDirectory(tif) != 0;
  }
  TIFFClose(tif);
  return ok;
}

bool writeGreyTiff(const std::string& path, uint32_t width, uint32_t height,
                   const std::function<uint8_t(uint32_t, uint32_t)>& grey) {
  quietTiff();
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (tif == nullptr) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // Short strips make even a small image span several: 10 rows give strips of 4, 4 and 2.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 4);
  std::vector<uint8_t> row(width);
  bool ok = true;
  for (uint32_t y = 0; y < height && ok; ++y) {
    for (uint32_t x = 0; x < width; ++x) row[x] = grey(x, y);
    ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
  }
  TIFFClose(tif);
  return ok;
}

// Each early return closes the file and leaves a reason in `error`; `ok` is set only once every
// row has been decoded.
TiffRead readBilevelTiff(const std::string& path, int page) {
  quietTiff();
  TiffRead result;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) {
    result.error = "cannot open " + path;
    return result;
  }
  // Stored before the page is selected, so asking for a page that does not exist still yields the
  // count.
  result.pages = TIFFNumberOfDirectories(tif);
  if (!TIFFSetDirectory(tif, tdir_t(page))) {
    result.error = "no page " + std::to_string(page);
    TIFFClose(tif);
    return result;
  }
  uint32_t width = 0, height = 0;
  uint16_t bits = 0, samples = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  // The defaulted calls supply the TIFF default for an absent tag, such as 1 bit or orientation 1.
  // The plain ones leave the variable as it was, here 0.
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &result.compression);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &result.photometric);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &result.orientation);
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &result.unit);
  TIFFGetField(tif, TIFFTAG_XRESOLUTION, &result.xResolution);
  TIFFGetField(tif, TIFFTAG_YRESOLUTION, &result.yResolution);
  // The loop below reads scanlines of one bit per pixel, which tiled files cannot supply; a file
  // written with a tileSize is therefore refused here.
  if (bits != 1 || samples != 1 || TIFFIsTiled(tif)) {
    result.error = "not a bilevel TIFF in strips";
    TIFFClose(tif);
    return result;
  }
  std::vector<uint8_t> row(size_t(TIFFScanlineSize(tif)));
  result.picture.width = width;
  result.picture.height = height;
  for (uint32_t y = 0; y < height; ++y) {
    if (TIFFReadScanline(tif, row.data(), y, 0) < 0) {
      result.error = "cannot read row " + std::to_string(y);
      TIFFClose(tif);
      return result;
    }
    for (uint32_t x = 0; x < width; ++x) {
      // libtiff delivers the bits high bit first, whichever FillOrder the file has.
      const bool one = (row[x / 8] >> (7 - x % 8)) & 1;
      // Only MinIsBlack inverts; with any other photometric value a 1 reads as black.
      const bool black =
          result.photometric == PHOTOMETRIC_MINISBLACK ? !one : one;
      result.picture.pixels.push_back(black ? kBlackPixel : kWhitePixel);
    }
  }
  TIFFClose(tif);
  result.ok = true;
  return result;
}

#endif  // VORN_TEST_TIFF

}  // namespace vorn::harness
