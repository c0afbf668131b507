// libvorn_calls.h - a whole image encoded and decoded through libvorn
// (vorn.h) as an embedding program calls it: a new context for every
// image, the file in memory (vorn_decoder_set_buffer, and the encoder's
// own growing buffer, vorn_encoder_set_buffer), the pixels in the caller's
// packed buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bench/rivals.h"
#include "vorn.h"

namespace vorn::bench {

// Where an encoder writes its file.
enum class EncodeSink {
  Buffer,  // vorn_encoder_set_buffer: a buffer the encoder grows, taken
           // with vorn_encoder_take_buffer and released
  Stream,  // vorn_encoder_set_stream: a callback appending to the caller's
           // vector, reserved beforehand, as the filter's host does
};

// Encodes `image` from its packed rows (vorn_encode_image); `alloc` null
// for the C library's. With a buffer sink the file's bytes are copied to
// `file` if it is not null; a stream sink needs `file` and writes there.
// False on any failure.
bool libvornEncode(const vorn_alloc* alloc, const Bilevel& image,
                   EncodeSink sink, std::vector<uint8_t>* file);

// Decodes the file of `size` bytes at `data` into `pixels` packed
// (vorn_decode_image, VORN_FORMAT_PACKED), the image's rows at their least
// stride; `pixels` holds `room` bytes. False on any failure.
bool libvornDecodePixels(const vorn_alloc* alloc, const uint8_t* data,
                         size_t size, uint8_t* pixels, size_t room);

// Decodes the same file row by row as run lengths (vorn_decode_runs) into
// `runs`, which holds width + 1 entries; adds the run counts to *runTotal.
// With `paint` (the image packed at its least stride), also paints every
// row there, to check the runs. False on any failure.
bool libvornDecodeRuns(const vorn_alloc* alloc, const uint8_t* data,
                       size_t size, std::vector<uint32_t>& runs,
                       uint64_t* runTotal, uint8_t* paint = nullptr);

}  // namespace vorn::bench
