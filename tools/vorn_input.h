// vorn_input.h - the VORN file a command reads, and the libvorn decoder
// that reads it, from its first byte to its last, once.
//
// `vorn decode`, `vorn runs` and `vorn info` take a file by name, standard
// input ("-") and a FIFO alike. The input is opened (a directory is
// refused), its first VORN_PROBE_BYTES bytes are read and described by
// vorn_probe, and a decoder then reads it through a read callback that
// hands out those bytes again before the rest of the descriptor. Nothing
// is read from the descriptor twice and nothing goes to a temporary file,
// so a pipe is decoded as it flows.
//
// A file that does not start with a whole VORN header is "not a VORN
// file", as one that starts with anything else.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "libvorn/vorn.h"

namespace vorn::cli {

struct DecoderFree {
  void operator()(vorn_decoder* decoder) const { vorn_decoder_free(decoder); }
};
using Decoder = std::unique_ptr<vorn_decoder, DecoderFree>;

class VornInput {
 public:
  VornInput() = default;
  ~VornInput();
  VornInput(const VornInput&) = delete;
  VornInput& operator=(const VornInput&) = delete;

  // Opens `path` ("-": standard input, which stays open) and reads its
  // header. False, with reason(), when it cannot be opened or read or is
  // not a VORN file.
  bool open(const std::string& path);

  // What the header says (after open).
  const vorn_info& info() const { return info_; }

  // A decoder of this input with the limit of `maxPixels` pixels (width
  // x height), its header read and checked. Null, with reason(), when the
  // decoder cannot be had, the width is over VORN_MAX_WIDTH, the image is
  // over the limit, or the header cannot be read.
  Decoder openDecoder(uint64_t maxPixels);

  // openDecoder, for a command that writes the image (decode, join), and
  // `row` sized for one row of VORN_FORMAT_PACKED pixels. Null, with
  // reason(), as openDecoder, or when there is no memory for the row.
  // The caller has checked decodesToImage.
  Decoder openRowDecoder(uint64_t maxPixels, std::vector<uint8_t>& row);

  // The size of the input in bytes: a regular file's own, anything else's
  // counted by reading what is left of it to its end. False, with
  // reason(), when reading fails.
  bool size(uint64_t& bytes);

  // The errno of the read that failed, 0 when none did.
  int readError() const { return readError_; }
  const std::string& reason() const { return reason_; }

 private:
  static ptrdiff_t readCallback(void* user, void* destination, size_t size);
  // From the descriptor: the count, 0 at its end, -1 on an error.
  long readDescriptor(uint8_t* destination, size_t size);
  bool fail(std::string reason);

  int fd_ = -1;
  bool owned_ = false;  // closed by the destructor
  bool regular_ = false;
  uint64_t regularSize_ = 0;
  uint8_t head_[VORN_PROBE_BYTES] = {};
  size_t headSize_ = 0;    // bytes of head_ read
  size_t headGiven_ = 0;   // of those, handed to the decoder
  uint64_t consumed_ = 0;  // bytes read from the descriptor
  int readError_ = 0;
  vorn_info info_{};
  std::string reason_;
};

// Why an image of `info`'s size cannot be decoded, in the words of every
// command: "cannot decode an image of W x H pixels", with "(at most N
// wide)" for a width over VORN_MAX_WIDTH.
std::string cannotDecode(const vorn_info& info);

// Whether an image of `info`'s size goes into an output image: not a width
// of 0, which no output format holds, nor more pixels than a PBM that vorn
// reads back may have. A height of 0 is written as such; a width the codec
// cannot code is the decoder's to refuse. When not, cannotDecode says why.
bool decodesToImage(const vorn_info& info);

}  // namespace vorn::cli
