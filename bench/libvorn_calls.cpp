// libvorn_calls.cpp - whole images through libvorn, in memory.
#include "bench/libvorn_calls.h"

#include <cstdlib>
#include <cstring>

namespace vorn::bench {
namespace {

// Runs whole images through libvorn, making and freeing a context within each call. Once the
// context exists, a failed status skips the remaining steps but still reaches the line that frees
// it. A buffer taken from the encoder outlives it and belongs to the code here, so it goes back to
// the allocator that made it: the hooks' own free, or the C library's when no hooks were given.
void releaseFile(const vorn_alloc* alloc, void* data) {
  if (alloc == nullptr) {
    std::free(data);
  } else {
    alloc->free(alloc->user, data);
  }
}

// Pixels x to x + n - 1 of a packed row set to 1, a bit at a time: only
// the check paints, so it need not be quick.
void paintOnes(uint8_t* row, uint32_t x, uint32_t n) {
  // The highest bit is the leftmost pixel: x = 10 sets 0x20 in byte 1. Bits are only ever set, so
  // the row must be cleared first.
  for (uint32_t i = x; i < x + n; ++i) row[i / 8] |= uint8_t(0x80u >> (i % 8));
}

int appendToVector(void* user, const void* data, size_t size) {
  auto* out = static_cast<std::vector<uint8_t>*>(user);
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
  return 0;
}

}  // namespace

bool libvornEncode(const vorn_alloc* alloc, const Bilevel& image,
                   EncodeSink sink, std::vector<uint8_t>* file) {
  // Refused before an encoder exists, so there is nothing to free.
  if (sink == EncodeSink::Stream && file == nullptr) return false;
  vorn_encoder* enc = vorn_encoder_new(alloc);
  if (enc == nullptr) return false;
  vorn_info info;
  vorn_info_init(&info, image.width, image.height);
  void* data = nullptr;
  size_t size = 0;
  int status = VORN_SUCCESS;
  if (sink == EncodeSink::Buffer) {
    status = vorn_encoder_set_buffer(enc);
  } else {
    file->clear();
    status = vorn_encoder_set_stream(enc, appendToVector, file);
  }
  if (status == VORN_SUCCESS) status = vorn_encoder_set_info(enc, &info);
  if (status == VORN_SUCCESS) {
    status = vorn_encode_image(enc, VORN_FORMAT_PACKED, image.bits.data(),
                               image.bits.size(), image.rowBytes);
  }
  if (status == VORN_SUCCESS && sink == EncodeSink::Buffer) {
    status = vorn_encoder_take_buffer(enc, &data, &size);
  }
  vorn_encoder_free(enc);
  if (status != VORN_SUCCESS) return false;
  if (sink == EncodeSink::Stream) return true;
  if (file != nullptr) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    file->assign(bytes, bytes + size);
  }
  releaseFile(alloc, data);
  return true;
}

bool libvornDecodePixels(const vorn_alloc* alloc, const uint8_t* data,
                         size_t size, uint8_t* pixels, size_t room) {
  vorn_decoder* dec = vorn_decoder_new(alloc);
  if (dec == nullptr) return false;
  int status = vorn_decoder_set_buffer(dec, data, size);
  if (status == VORN_SUCCESS) {
    status = vorn_decode_image(dec, VORN_FORMAT_PACKED, pixels, room, 0);
  }
  vorn_decoder_free(dec);
  return status == VORN_SUCCESS;
}

bool libvornDecodeRuns(const vorn_alloc* alloc, const uint8_t* data,
                       size_t size, std::vector<uint32_t>& runs,
                       uint64_t* runTotal, uint8_t* paint) {
  vorn_decoder* dec = vorn_decoder_new(alloc);
  if (dec == nullptr) return false;
  vorn_info info{};
  int status = vorn_decoder_set_buffer(dec, data, size);
  if (status == VORN_SUCCESS) status = vorn_decoder_read_info(dec, &info);
  const size_t rowBytes = (size_t(info.width) + 7) / 8;
  // The height is not consulted: the loop runs until a call returns something other than success.
  // VORN_END after the last row is the good ending, and the result is true for that status alone.
  for (uint32_t y = 0; status == VORN_SUCCESS; ++y) {
    size_t count = 0;
    status = vorn_decode_runs(dec, runs.data(), runs.size(), &count);
    if (status != VORN_SUCCESS) break;
    *runTotal += count;
    if (paint == nullptr) continue;
    uint8_t* row = paint + y * rowBytes;
    std::memset(row, 0, rowBytes);
    uint32_t x = 0;
    // Runs alternate between 0 and 1 pixels, beginning with 0, so the odd entries are painted. In
    // a row of 8, the runs 3, 2, 3 paint pixels 3 and 4 and leave x at 8. x moves on before i
    // does, so it adds the run just handled.
    for (size_t i = 0; i < count; x += runs[i], ++i) {
      if (i % 2 == 1) paintOnes(row, x, runs[i]);
    }
    // Stops the loop through its condition and makes the result false.
    if (x != info.width) status = VORN_E_DAMAGED;  // runs must add up
  }
  vorn_decoder_free(dec);
  return status == VORN_END;
}

}  // namespace vorn::bench
