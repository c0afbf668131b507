// page_document.cpp - a one-page document as an image sink, and the
// documents of a vorn built without their libraries (see page_document.h).
#include "tools/page_document.h"

namespace vorn::cli {
namespace {

// Adapts a document to the image sink calls. The document's own reason is passed on through
// failDocument(), so a caller that sees just the sink still learns what went wrong.
class OnePageSink : public ImageSink {
 public:
  explicit OnePageSink(std::unique_ptr<PageDocument> document)
      : document_(std::move(document)) {}

  bool start(const OutputImage& image) override {
    return document_->startPage(image) || failDocument();
  }
  bool writeRow(const uint8_t* values) override {
    // After a recorded failure the document gets no further calls.
    if (!error_.empty()) return false;
    return document_->writeRow(values) || failDocument();
  }
  bool finish() override {
    if (!error_.empty()) return false;
    // The page must end before the document is finished; if endPage() fails, finish() is not
    // called on the document.
    return (document_->endPage() && document_->finish()) || failDocument();
  }

 private:
  bool failDocument() { return fail(document_->error()); }

  std::unique_ptr<PageDocument> document_;
};

}  // namespace

std::unique_ptr<ImageSink> makeOnePageSink(
    std::unique_ptr<PageDocument> document) {
  // Null means the format was not built in, and it is passed on for the caller to test.
  if (document == nullptr) return nullptr;
  return std::make_unique<OnePageSink>(std::move(document));
}

#if !VORN_HAVE_PDF
std::unique_ptr<PageDocument> makePdfDocument(int) { return nullptr; }
#endif
#if !VORN_HAVE_TIFF
std::unique_ptr<PageDocument> makeTiffDocument(int, uint32_t) {
  return nullptr;
}
#endif

}  // namespace vorn::cli
