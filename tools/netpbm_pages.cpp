// netpbm_pages.cpp - the images of a netpbm stream as pages (see
// image_pages.h): one PbmReader goes through the stream, and the source of
// each page reads its rows from that reader.
#include <memory>
#include <string>

#include "tools/image_pages.h"

namespace vorn::cli {
namespace {

std::string images(uint32_t n) {
  return std::to_string(n) + (n == 1 ? " image" : " images");
}

// Why the header the reader has just read was refused, in the words vorn
// uses for every format.
std::string headerReason(const PbmReader& reader, int threshold) {
  const int digit = reader.magicDigit();
  if (threshold < 0 && (digit == '2' || digit == '5')) {
    return "not a bilevel image (PGM, greyscale); --threshold N makes pixels "
           "of luminance N or less black";
  }
  if (threshold < 0 && (digit == '3' || digit == '6')) {
    return "not a bilevel image (PPM, colour); --threshold N makes pixels of "
           "luminance N or less black";
  }
  if (digit == '7') {
    return std::string("a PAM image; vorn encode reads ") + kFormatsRead;
  }
  return reader.error();
}

// The images of a stream up to the first that cannot be read through.
uint32_t countImages(ByteSource& source, int threshold) {
  PbmReader reader(source, threshold);
  if (!reader.readHeader()) return 1;
  for (uint32_t n = 1;; ++n) {
    bool found = false;
    const bool ok = reader.nextImage(found);
    if (!found) return n;
    if (!ok) return n + 1;
  }
}

// One page: its rows come from the stream's reader.
class NetpbmPage : public ImageSource {
 public:
  NetpbmPage(PbmReader& reader, uint32_t page, uint32_t pages)
      : reader_(reader) {
    description_.format = reader.formatName();
    description_.width = reader.width();
    description_.height = reader.height();
    description_.page = page;
    description_.pages = pages;
  }

  bool readRow(uint8_t* row) override {
    if (!error_.empty()) return false;
    return reader_.readRow(row) || fail(reader_.error());
  }

 private:
  PbmReader& reader_;
};

class NetpbmPages : public ImagePages {
 public:
  NetpbmPages(std::unique_ptr<ByteSource> source, const ImageOptions& options)
      : source_(std::move(source)),
        threshold_(options.threshold),
        reader_(*source_, options.threshold) {
    if (std::unique_ptr<ByteSource> again = source_->reopen()) {
      count_ = countImages(*again, threshold_);
    }
  }

  uint32_t count() const override { return count_; }

  std::unique_ptr<ImageSource> open(uint32_t page, std::string& reason,
                                    bool& noSuchPage) override {
    noSuchPage = false;
    const std::string asked = "page " + std::to_string(page) + " asked for, ";
    if (count_ != 0 && page > count_) {
      noSuchPage = true;
      reason = asked + "but the file has " + images(count_);
      return nullptr;
    }
    if (page <= opened_) {
      reason = asked + "after page " + std::to_string(opened_);
      return nullptr;
    }
    if (at_ < page && !reader_.error().empty()) {
      // The image the reader is on failed; nothing after it can be found.
      noSuchPage = true;
      reason = asked + "but image " + std::to_string(at_) +
               " could not be read: " + reader_.error();
      return nullptr;
    }
    while (at_ < page) {
      bool found = true;
      headerOk_ = at_ == 0 ? reader_.readHeader() : reader_.nextImage(found);
      if (!found) {
        noSuchPage = true;
        reason = headerOk_
                     ? asked + "but the file has " + images(at_)
                     : asked + "but image " + std::to_string(at_) +
                           " cannot be read to its end: " + reader_.error();
        return nullptr;
      }
      ++at_;
      if (!headerOk_ && at_ < page) {
        noSuchPage = true;
        reason = asked + "but image " + std::to_string(at_) +
                 " cannot be read: " + headerReason(reader_, threshold_);
        return nullptr;
      }
    }
    opened_ = page;
    if (!headerOk_) {
      reason = headerReason(reader_, threshold_);
      return nullptr;
    }
    return std::make_unique<NetpbmPage>(reader_, page, count_);
  }

  bool pageFollows(uint32_t page) override {
    if (count_ != 0) return page < count_;
    if (page != at_ || !reader_.error().empty()) return false;
    // Read on to the next header; open(page + 1) starts from it, and a bad
    // one is still a page, refused when opened.
    bool found = false;
    headerOk_ = reader_.nextImage(found);
    if (found) ++at_;
    return found;
  }

 private:
  std::unique_ptr<ByteSource> source_;
  int threshold_;
  PbmReader reader_;
  uint32_t count_ = 0;
  uint32_t at_ = 0;        // the image whose header the reader has read, from 1
  bool headerOk_ = false;  // whether that header was good
  uint32_t opened_ = 0;    // the last page handed out
};

}  // namespace

std::unique_ptr<ImagePages> openNetpbmPages(std::unique_ptr<ByteSource> source,
                                            const ImageOptions& options) {
  return std::make_unique<NetpbmPages>(std::move(source), options);
}

}  // namespace vorn::cli
