// png_sink.cpp - 1-bit PNG output of `vorn decode`, through libpng (see
// image_sink.h for what is written). Errors come back from libpng by
// longjmp into the small "guarded" functions, which hold nothing with a
// destructor.
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "tools/image_sink.h"

namespace vorn::cli {
namespace {

// Turns rows of 1-bit pixels into a PNG on a file descriptor. start picks greyscale or a
// two-colour palette and writes the header, writeRow passes on one row, inverted if need be, and
// finish ends the image and empties the buffer; they must run in that order. Encoded bytes come
// back from libpng through onWrite into put, which collects them in buffer_ until drain hands them
// to bytes_. A libpng error jumps back into the guarded function that made the call, which returns
// false, and failHere turns the state left behind into one message.
constexpr size_t kBufferSize = 65536;

// PNG stores pixels per metre, and an inch is 0.0254 m. Adding 0.5 rounds to nearest: 300 dpi
// gives 11811.02, stored as 11811.
png_uint_32 pixelsPerMetre(uint32_t dpi) {
  return png_uint_32(double(dpi) / 0.0254 + 0.5);
}

class PngSink : public ImageSink {
 public:
  explicit PngSink(int fd) : bytes_(fd) {}
  ~PngSink() override {
    if (png_ != nullptr) png_destroy_write_struct(&png_, &info_);
  }

  bool start(const OutputImage& image) override;
  bool writeRow(const uint8_t* values) override;
  bool finish() override;

 private:
  static void onError(png_structp png, png_const_charp message) {
    auto* self = static_cast<PngSink*>(png_get_error_ptr(png));
    // Only the first message is kept, as it is nearest the cause. The handler must not return to
    // libpng, hence the jump.
    if (self->libraryMessage_.empty()) self->libraryMessage_ = message;
    png_longjmp(png, 1);
  }
  static void onWarning(png_structp, png_const_charp) {}
  static void onWrite(png_structp png, png_bytep data, size_t size) {
    auto* self = static_cast<PngSink*>(png_get_io_ptr(png));
    if (!self->put(data, size)) png_error(png, "write failed");
  }
  static void onFlush(png_structp) {}

  bool put(const uint8_t* data, size_t size);
  bool drain();
  bool startGuarded(const OutputImage& image, bool grey);
  bool rowGuarded(const uint8_t* row);
  bool endGuarded();
  bool failHere(const std::string& what);

  FdSink bytes_;
  std::vector<uint8_t> buffer_;
  size_t used_ = 0;
  // Nonzero once a write has failed. It stays set, so put refuses further bytes and failHere
  // reports the system error rather than libpng's "write failed".
  int writeErrno_ = 0;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  bool invert_ = false;
  std::vector<uint8_t> row_;
  std::string libraryMessage_;
};

bool PngSink::drain() {
  if (used_ == 0) return true;
  const bool ok = bytes_.write(buffer_.data(), used_);
  used_ = 0;
  if (!ok) writeErrno_ = errno;
  return ok;
}

bool PngSink::put(const uint8_t* data, size_t size) {
  if (writeErrno_ != 0) return false;
  // With 65000 bytes held, 1000 more would make 66000, so the buffer is drained first and the new
  // bytes start it afresh. A block of 65536 or more skips the buffer, but only after the drain,
  // which keeps the bytes in order.
  if (used_ + size > buffer_.size()) {
    if (!drain()) return false;
    if (size >= buffer_.size()) {
      if (!bytes_.write(data, size)) {
        writeErrno_ = errno;
        return false;
      }
      return true;
    }
  }
  std::memcpy(buffer_.data() + used_, data, size);
  used_ += size;
  return true;
}

bool PngSink::failHere(const std::string& what) {
  if (writeErrno_ != 0) {
    return fail("cannot write: " + std::string(std::strerror(writeErrno_)));
  }
  return fail("cannot write the PNG " + what + ": " + libraryMessage_);
}

// guarded
bool PngSink::startGuarded(const OutputImage& image, bool grey) {
  // A libpng error arrives here as a nonzero return. The jump target is valid only while the
  // function that called setjmp is running, so each guarded function must set its own.
  if (setjmp(png_jmpbuf(png_))) return false;
  png_set_IHDR(png_, info_, image.width, image.height, 1,
               grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!grey) {
    png_color colours[2];
    for (int i = 0; i < 2; ++i) {
      colours[i].red = image.palette[i].r;
      colours[i].green = image.palette[i].g;
      colours[i].blue = image.palette[i].b;
    }
    png_set_PLTE(png_, info_, colours, 2);
  }
  png_set_pHYs(png_, info_, pixelsPerMetre(image.xResolution),
               pixelsPerMetre(image.yResolution), PNG_RESOLUTION_METER);
  png_write_info(png_, info_);
  return true;
}

// guarded
bool PngSink::rowGuarded(const uint8_t* row) {
  if (setjmp(png_jmpbuf(png_))) return false;
  png_write_row(png_, row);
  return true;
}

// guarded
bool PngSink::endGuarded() {
  if (setjmp(png_jmpbuf(png_))) return false;
  png_write_end(png_, nullptr);
  return true;
}

bool PngSink::start(const OutputImage& image) {
  if (image.height == 0 || image.width == 0 || image.width > 0x7FFFFFFF) {
    return fail("cannot write a PNG of " + std::to_string(image.width) + " x " +
                std::to_string(image.height) + " pixels");
  }
  const bool blackWhite =
      (image.palette[0] == kWhite && image.palette[1] == kBlack) ||
      (image.palette[0] == kBlack && image.palette[1] == kWhite);
  // Greyscale PNG 0 is black: a value is inverted when it is the black one.
  invert_ = blackWhite && image.blackValue == 1;
  try {
    buffer_.resize(kBufferSize);
    row_.resize(pbmRowBytes(image.width));
  } catch (const std::bad_alloc&) {
    return fail("out of memory for a row of " + std::to_string(image.width) +
                " pixels");
  }
  png_ =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, this, onError, onWarning);
  if (png_ == nullptr) return fail("out of memory for the PNG writer");
  info_ = png_create_info_struct(png_);
  if (info_ == nullptr) return fail("out of memory for the PNG writer");
  png_set_write_fn(png_, this, onWrite, onFlush);
  // Widths up to 0x7FFFFFFF pass the check above, but libpng's default limit of a million would
  // refuse them.
  png_set_user_limits(png_, 0x7FFFFFFF, 0x7FFFFFFF);
  return startGuarded(image, blackWhite) || failHere("header");
}

bool PngSink::writeRow(const uint8_t* values) {
  if (!error_.empty()) return false;
  const uint8_t* row = values;
  if (invert_) {
    // The caller's row is const, so the inverted copy goes to row_: 0xF0 becomes 0x0F.
    for (size_t i = 0; i < row_.size(); ++i) row_[i] = uint8_t(~values[i]);
    row = row_.data();
  }
  return rowGuarded(row) || failHere("data");
}

bool PngSink::finish() {
  if (!error_.empty()) return false;
  if (!endGuarded()) return failHere("end");
  // The last bytes may still be in the buffer, and the destructor does not write them, so without
  // this drain the file would be cut short.
  return drain() || failHere("end");
}

}  // namespace

std::unique_ptr<ImageSink> makePngSink(int fd) {
  return std::make_unique<PngSink>(fd);
}

}  // namespace vorn::cli
