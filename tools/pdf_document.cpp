// pdf_document.cpp - PDF output: one page per image, each image a CCITT
// Group 4 stream (see page_document.h).
//
// The document is built with qpdf's library, not written out by hand: it
// is well kept, packaged by Debian (libqpdf-dev), writes a correct
// cross-reference table (here a cross-reference stream, with the small
// objects packed into object streams), and takes a stream whose data is
// already encoded (replaceStreamData with its /Filter and /DecodeParms),
// which it writes as it is, never decoding or coding it again. The Group 4
// data comes from libtiff's encoder (tiff_g4_stream.h), not from a coder of
// our own.
//
// A page:
//   - its image XObject: Width x Height, 1 bit per component, the Group 4
//     data with /DecodeParms << /K -1 /Columns W /Rows H /BlackIs1 B >>.
//     The data codes pixel value 0 as white and 1 as black (G4Stream). In
//     /DeviceGray a decoded 0 is black, so /BlackIs1 is false when value 1
//     is the black one (the darker palette entry, as `vorn decode` decides
//     everywhere) and true when value 0 is. A palette other than white and
//     black (either way round) keeps its colours: the colour space is then
//     [/Indexed /DeviceRGB 1 <entry 0 entry 1>], /BlackIs1 true, so that
//     the decoded sample is the pixel value and indexes its own colour;
//   - its MediaBox: width x 72 / x_resolution by height x 72 /
//     y_resolution points, the image's size on paper, which the image
//     fills (a resolution of 0, unknown, counts as 300 dpi, the resolution
//     `vorn encode` gives an image that has none);
//   - the right way up: a bottom-up file's rows are held as they are
//     decoded, each in its place from the top, and coded top row first
//     when the page ends, so the image itself is upright (what extracts
//     it, as well as what shows it, sees it so); a top-down file's rows go
//     to the coder as they come.
// Memory: every page's coded data, once, until the document is written;
// while a page is coded, its coded data a second time (in the TIFF libtiff
// codes it into), and a bottom-up page's packed rows.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <stdexcept>
#include <vector>

#include "libvorn/vorn.h"
#include "tools/page_document.h"
#include "tools/pbm.h"
#include "tools/tiff_g4_stream.h"

namespace vorn::cli {
namespace {

// The resolution taken for one a file leaves unknown (0).
constexpr uint32_t kUnknownResolution = 300;

// The document's bytes to a descriptor, as qpdf writes them. A failed
// write keeps its errno and ends the writing with an exception, which
// qpdf lets through to PdfDocument::finish.
class DescriptorPipeline : public Pipeline {
 public:
  explicit DescriptorPipeline(int fd) : Pipeline("output", nullptr), fd_(fd) {}

  void write(unsigned char const* data, size_t size) override {
    while (size > 0) {
      const ssize_t n = ::write(fd_, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error_ = n < 0 ? errno : EIO;
        throw std::runtime_error(std::strerror(error_));
      }
      data += n;
      size -= size_t(n);
    }
  }
  void finish() override {}

  int error() const { return error_; }

 private:
  int fd_;
  int error_ = 0;
};

// `value` as a PDF number: at most 6 decimals, no trailing zeros.
std::string pdfNumber(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", value);
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

// The size on paper, in points, of `pixels` at `resolution` dpi.
double points(uint32_t pixels, uint32_t resolution) {
  return double(pixels) * 72.0 /
         double(resolution == 0 ? kUnknownResolution : resolution);
}

bool blackAndWhite(const OutputImage& image) {
  return (image.palette[0] == kWhite && image.palette[1] == kBlack) ||
         (image.palette[0] == kBlack && image.palette[1] == kWhite);
}

// Every use of qpdf, from making a document to releasing it, holds this
// lock. qpdf does not say that two documents may be built or written on
// two threads at once, and ThreadSanitizer sees two written at once (by
// `vorn decode -j N --to pdf`) touch the same memory inside the library.
// Only the PDF's own objects are made under it; the Group 4 coding of a
// page, most of the work, runs before, on every thread at once.
std::mutex& qpdfLock() {
  static std::mutex lock;
  return lock;
}

class PdfDocument : public PageDocument {
 public:
  explicit PdfDocument(int fd) : fd_(fd) {}
  ~PdfDocument() override {
    const std::lock_guard<std::mutex> hold(qpdfLock());
    pdf_.reset();
  }
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  bool startPage(const OutputImage& image) override;
  bool writeRow(const uint8_t* values) override;
  bool endPage() override;
  bool finish() override;

 private:
  bool failCoder() { return fail(coder_->error()); }
  // What qpdf threw while the document was being built.
  bool failBuilding(const std::exception& e) {
    return fail(std::string("cannot make the PDF: ") + e.what());
  }
  void addPage(std::vector<uint8_t>& coded);

  int fd_;
  // The Group 4 data of every page added, until the document is written
  // (declared before pdf_, whose streams point into it, to outlive them).
  std::deque<std::vector<uint8_t>> coded_;
  std::unique_ptr<QPDF> pdf_;  // made with the first page
  uint32_t pages_ = 0;
  OutputImage image_;
  std::unique_ptr<G4Stream> coder_;
  bool held_ = false;          // a bottom-up page: rows held in rows_
  std::vector<uint8_t> rows_;  // its packed rows, top row first
  uint32_t row_ = 0;           // rows taken of this page
};

bool PdfDocument::startPage(const OutputImage& image) {
  if (!error_.empty()) return false;
  if (image.width == 0 || image.height == 0) {
    return fail("cannot write a PDF page of " + std::to_string(image.width) +
                " x " + std::to_string(image.height) + " pixels");
  }
  image_ = image;
  row_ = 0;
  held_ = image.orientation == VORN_BOTTOM_UP;
  coder_ = std::make_unique<G4Stream>();
  if (held_) {
    const size_t rowBytes = pbmRowBytes(image.width);
    try {
      rows_.resize(rowBytes * image.height);
    } catch (const std::bad_alloc&) {
      return fail("out of memory for the " + std::to_string(image.height) +
                  " rows of a bottom-up image, " +
                  std::to_string(uint64_t(rowBytes) * image.height) + " bytes");
    }
  }
  return coder_->start(image.width, image.height) || failCoder();
}

bool PdfDocument::writeRow(const uint8_t* values) {
  if (!error_.empty() || row_ >= image_.height) return false;
  if (held_) {
    // Stored bottom row first: row i of the file is row height - 1 - i of
    // the picture.
    const size_t rowBytes = pbmRowBytes(image_.width);
    std::memcpy(rows_.data() + size_t(image_.height - 1 - row_) * rowBytes,
                values, rowBytes);
  } else if (!coder_->writeRow(values)) {
    return failCoder();
  }
  ++row_;
  return true;
}

bool PdfDocument::endPage() {
  if (!error_.empty()) return false;
  if (row_ != image_.height) {
    return fail("a PDF page ended after " + std::to_string(row_) + " of " +
                std::to_string(image_.height) + " rows");
  }
  if (held_) {
    const size_t rowBytes = pbmRowBytes(image_.width);
    for (uint32_t y = 0; y < image_.height; ++y) {
      if (!coder_->writeRow(rows_.data() + size_t(y) * rowBytes)) {
        return failCoder();
      }
    }
    std::vector<uint8_t>().swap(rows_);
  }
  std::vector<uint8_t> coded;
  if (!coder_->finish(coded)) return failCoder();
  coder_.reset();
  try {
    const std::lock_guard<std::mutex> hold(qpdfLock());
    addPage(coded);
  } catch (const std::bad_alloc&) {
    return fail("out of memory for PDF page " + std::to_string(pages_ + 1));
  } catch (const std::exception& e) {
    return failBuilding(e);
  }
  ++pages_;
  return true;
}

void PdfDocument::addPage(std::vector<uint8_t>& coded) {
  if (pdf_ == nullptr) {
    // Whatever qpdf has to say goes into the one line of a failure, never
    // to stderr by itself.
    auto pdf = std::make_unique<QPDF>();
    pdf->setSuppressWarnings(true);
    pdf->emptyPDF();
    pdf_ = std::move(pdf);
    QPDFObjectHandle info = QPDFObjectHandle::newDictionary();
    info.replaceKey("/Producer",
                    QPDFObjectHandle::newString("vorn " VORN_CLI_VERSION));
    pdf_->getTrailer().replaceKey("/Info", pdf_->makeIndirectObject(info));
  }
  const OutputImage& image = image_;
  const bool indexed = !blackAndWhite(image);

  QPDFObjectHandle colourSpace;
  if (indexed) {
    std::string lookup;
    for (const Rgb& c : image.palette) {
      lookup += char(c.r);
      lookup += char(c.g);
      lookup += char(c.b);
    }
    colourSpace = QPDFObjectHandle::newArray(
        {QPDFObjectHandle::newName("/Indexed"),
         QPDFObjectHandle::newName("/DeviceRGB"),
         QPDFObjectHandle::newInteger(1), QPDFObjectHandle::newString(lookup)});
  } else {
    colourSpace = QPDFObjectHandle::newName("/DeviceGray");
  }
  QPDFObjectHandle parameters = QPDFObjectHandle::newDictionary();
  parameters.replaceKey("/K", QPDFObjectHandle::newInteger(-1));
  parameters.replaceKey("/Columns", QPDFObjectHandle::newInteger(image.width));
  parameters.replaceKey("/Rows", QPDFObjectHandle::newInteger(image.height));
  parameters.replaceKey(
      "/BlackIs1", QPDFObjectHandle::newBool(indexed || image.blackValue == 0));

  QPDFObjectHandle picture = pdf_->newStream();
  QPDFObjectHandle dict = picture.getDict();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
  dict.replaceKey("/Width", QPDFObjectHandle::newInteger(image.width));
  dict.replaceKey("/Height", QPDFObjectHandle::newInteger(image.height));
  dict.replaceKey("/ColorSpace", colourSpace);
  dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(1));
  // The stream's data stays where the coder put it, in coded_, which
  // outlives the writing: a Buffer made on memory it is given does not own
  // it, and copies nothing.
  coded_.push_back(std::move(coded));
  auto data =
      std::make_shared<Buffer>(coded_.back().data(), coded_.back().size());
  picture.replaceStreamData(data, QPDFObjectHandle::newName("/CCITTFaxDecode"),
                            parameters);

  const std::string width = pdfNumber(points(image.width, image.xResolution));
  const std::string height = pdfNumber(points(image.height, image.yResolution));
  // The image fills the page: its unit square scaled to the page's size.
  QPDFObjectHandle contents =
      pdf_->newStream("q " + width + " 0 0 " + height + " 0 0 cm /Im0 Do Q\n");

  QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
  xobjects.replaceKey("/Im0", picture);
  QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/XObject", xobjects);
  QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
  page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
  page.replaceKey("/MediaBox", QPDFObjectHandle::newArray(
                                   {QPDFObjectHandle::newInteger(0),
                                    QPDFObjectHandle::newInteger(0),
                                    QPDFObjectHandle::newReal(width),
                                    QPDFObjectHandle::newReal(height)}));
  page.replaceKey("/Resources", resources);
  page.replaceKey("/Contents", contents);
  QPDFPageDocumentHelper(*pdf_).addPage(
      QPDFPageObjectHelper(pdf_->makeIndirectObject(page)), false);
}

bool PdfDocument::finish() {
  if (!error_.empty()) return false;
  if (pages_ == 0) return fail("cannot write a PDF of no pages");
  const std::lock_guard<std::mutex> hold(qpdfLock());
  DescriptorPipeline output(fd_);
  try {
    QPDFWriter writer(*pdf_);
    writer.setOutputPipeline(&output);
    // The Group 4 streams as they are; the page contents deflated.
    writer.setDecodeLevel(qpdf_dl_none);
    writer.setCompressStreams(true);
    writer.setObjectStreamMode(qpdf_o_generate);
    // The same pages give the same file.
    writer.setDeterministicID(true);
    writer.write();
  } catch (const std::bad_alloc&) {
    return fail("out of memory writing the PDF");
  } catch (const std::exception& e) {
    if (output.error() != 0) {
      return fail(std::string("cannot write the PDF: ") +
                  std::strerror(output.error()));
    }
    return fail(std::string("cannot write the PDF: ") + e.what());
  }
  return true;
}

}  // namespace

std::unique_ptr<PageDocument> makePdfDocument(int fd) {
  return std::make_unique<PdfDocument>(fd);
}

}  // namespace vorn::cli
