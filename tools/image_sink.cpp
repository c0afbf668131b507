// image_sink.cpp - output formats by name, and the PBM sink
// (see image_sink.h).
#include "tools/image_sink.h"

#include <cctype>
#include <vector>

#include "tools/page_document.h"

namespace vorn::cli {
namespace {

// Turns output format names into formats, and formats into their extension, display name, library
// and sink. The PBM sink is implemented here; the other sinks come from makers declared elsewhere.
// A PbmSink is started once, given its rows in order and then finished, with each writer failure
// turned into the sink's error.
std::string lowered(std::string_view text) {
  std::string out(text);
  // The cast matters: std::tolower is undefined for negative values other than EOF, which a plain
  // char above 127 can be.
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

class PbmSink : public ImageSink {
 public:
  explicit PbmSink(int fd) : bytes_(fd), writer_(bytes_) {}

  bool start(const OutputImage& image) override {
    // In a binary PBM a 1 bit is black. When the image shows value 0 as black, each row has to be
    // complemented on its way out.
    invert_ = image.blackValue == 0;
    try {
      row_.resize(pbmRowBytes(image.width));
    } catch (const std::bad_alloc&) {
      // Turned into an ordinary sink failure, so a huge width read from a file does not end in an
      // uncaught exception.
      return fail("out of memory for a row of " + std::to_string(image.width) +
                  " pixels");
    }
    // failWriter returns false, so this yields true on success and otherwise records the reason
    // and yields false.
    return writer_.writeHeader(image.width, image.height) || failWriter();
  }

  bool writeRow(const uint8_t* values) override {
    if (!invert_) return writer_.writeRow(values) || failWriter();
    // Works in the sink's own buffer because the caller's row is const: 0xF0 becomes 0x0F. Its
    // length comes from start, which must have run first.
    for (size_t i = 0; i < row_.size(); ++i) row_[i] = uint8_t(~values[i]);
    return writer_.writeRow(row_.data()) || failWriter();
  }

  bool finish() override { return writer_.flush() || failWriter(); }
  void deliverTaken() override { writer_.flush(); }

 private:
  bool failWriter() { return fail("cannot write: " + writer_.error()); }

  // Declared before the writer, which is constructed from it; members are initialised in
  // declaration order.
  FdSink bytes_;
  PbmWriter writer_;
  bool invert_ = false;
  std::vector<uint8_t> row_;
};

}  // namespace

std::optional<OutputFormat> parseOutputFormat(std::string_view name) {
  // Case does not matter: "TIF" and "tiff" both give kTiff.
  const std::string n = lowered(name);
  if (n == "pbm") return OutputFormat::kPbm;
  if (n == "png") return OutputFormat::kPng;
  if (n == "tiff" || n == "tif") return OutputFormat::kTiff;
  if (n == "pdf") return OutputFormat::kPdf;
  return std::nullopt;
}

const char* outputExtension(OutputFormat format) {
  switch (format) {
    case OutputFormat::kPng:
      return ".png";
    case OutputFormat::kTiff:
      return ".tif";
    case OutputFormat::kPdf:
      return ".pdf";
    default:
      return ".pbm";
  }
}

const char* outputFormatName(OutputFormat format) {
  switch (format) {
    case OutputFormat::kPng:
      return "PNG";
    case OutputFormat::kTiff:
      return "TIFF";
    case OutputFormat::kPdf:
      return "PDF";
    default:
      return "PBM";
  }
}

const char* outputLibraryName(OutputFormat format) {
  switch (format) {
    case OutputFormat::kPng:
      return "libpng";
    case OutputFormat::kTiff:
      return "libtiff";
    case OutputFormat::kPdf:
      return "libqpdf";
    default:
      return "";
  }
}

std::unique_ptr<ImageSink> makePbmSink(int fd) {
  return std::make_unique<PbmSink>(fd);
}

std::unique_ptr<ImageSink> makeImageSink(OutputFormat format, int fd) {
  switch (format) {
    case OutputFormat::kPng:
#if VORN_HAVE_PNG
      return makePngSink(fd);
#else
      // Null here means a build without the library, whose name outputLibraryName gives, and not a
      // failure on the descriptor.
      return nullptr;
#endif
    case OutputFormat::kTiff:
#if VORN_HAVE_TIFF
      return makeTiffSink(fd);
#else
      return nullptr;
#endif
    case OutputFormat::kPdf:
      return makeOnePageSink(makePdfDocument(fd));
    default:
      return makePbmSink(fd);
  }
}

}  // namespace vorn::cli
