// image_kind.h - what kind of file an input is, told by its first bytes.
//
// vorn encode reads PNG and TIFF (by their signatures) and netpbm (a 'P'
// and a digit from 1 to 7; the netpbm reader says which of those it takes).
// Anything else is refused with a reason that names what the file is when
// its signature is one vorn knows of (JPEG, GIF, BMP, WebP, PDF,
// PostScript, JPEG 2000, JBIG2, JBIG, DjVu, compressed data and archives,
// a VORN file), and says what vorn encode reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vorn::cli {

enum class ImageKind { kNetpbm, kPng, kTiff, kUnknown };

// How many leading bytes detectImage and unreadableReason want.
inline constexpr size_t kDetectBytes = 20;

// The kind of image that starts with `head` (its first kDetectBytes bytes,
// fewer when the data is shorter). Empty data is netpbm: the reader has
// the words for it.
ImageKind detectImage(const uint8_t* head, size_t size);

// Why an input of kind kUnknown is not read: "a JPEG image; vorn encode
// reads ...", "a VORN file already; vorn decode reads it", or "not an image
// vorn reads (...)".
std::string unreadableReason(const uint8_t* head, size_t size);

// The formats vorn encode reads, for such reasons: "PBM (P1, P4), PGM and
// PPM with --threshold, PNG and TIFF".
extern const char kFormatsRead[];

}  // namespace vorn::cli
