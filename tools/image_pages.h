// image_pages.h - the pages of one input, opened one after another.
//
// A TIFF has a page per directory, a netpbm stream an image after another,
// and a PNG one page. ImagePages opens page N (ImageOptions::page) or, for
// `--page all`, each page in turn; every page is an ImageSource of its own
// with its own size, resolution and palette.
//
// How many pages there are is known up front for a TIFF and for a netpbm
// file that can be read twice (a file or bytes in memory, counted by
// reading through it once: headers, and rasters skipped); a netpbm stream
// on a pipe goes forward only, and its count is found as it is read.
// Counting stops at the first image that cannot be read through: that one
// is still a page (its error comes when it is opened), the ones after it
// are not reached.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tools/image_source.h"

namespace vorn::cli {

class ImagePages {
 public:
  virtual ~ImagePages() = default;

  // The number of pages, or 0 when it is not known before they are read.
  virtual uint32_t count() const = 0;

  // Opens page `page` (from 1); each call asks for a later page than the
  // one before. The source may read from what the pages share: it is done
  // with once the next page is opened and must not outlive this object.
  // Null on failure with `reason`; `noSuchPage` is then true when the input
  // has no such page, nor any later one ("page 4 asked for, but the file has
  // 3 pages"), false when this page cannot be read (a later one may be).
  virtual std::unique_ptr<ImageSource> open(uint32_t page, std::string& reason,
                                            bool& noSuchPage) = 0;

  // Whether another page follows page `page`, the last opened, once its
  // rows have been read (a netpbm stream on a pipe reads on to the next
  // image's header to know).
  virtual bool pageFollows(uint32_t page) = 0;
};

// Reads up to kDetectBytes, what detectImage looks at, from `source` into
// `head` (fewer when the data is shorter). On a read error `reason` says
// why.
bool readImageHead(ByteSource& source, std::string& head, std::string& reason);

// The pages of a seekable file descriptor (read from offset 0 with pread;
// not closed, it must outlive the pages).
std::unique_ptr<ImagePages> openImagePagesFile(int fd,
                                               const ImageOptions& options,
                                               std::string& reason);

// The pages of a stream read from start to end (a pipe), which must
// outlive them. A TIFF needs to seek and is refused here: the caller
// detects it first (detectImage) and copies the stream to a file.
std::unique_ptr<ImagePages> openImagePagesStream(ByteSource& source,
                                                 const ImageOptions& options,
                                                 std::string& reason);

// The pages of bytes in memory, which must outlive them.
std::unique_ptr<ImagePages> openImagePagesMemory(const uint8_t* data,
                                                 size_t size,
                                                 const ImageOptions& options,
                                                 std::string& reason);

// The pages of a netpbm stream read from `source`, counted up front when
// source->reopen() gives the bytes a second time.
std::unique_ptr<ImagePages> openNetpbmPages(std::unique_ptr<ByteSource> source,
                                            const ImageOptions& options);

}  // namespace vorn::cli
