// one_call.cpp - a whole file decoded or encoded in memory by one call.
//
// Both are the context calls in their usual order with the C library's
// allocator; what they hand back is a block of malloc.
#include <cstdlib>

#include "libvorn/vorn.h"

extern "C" {

VORN_API int vorn_decode_memory(const void* data, size_t size, int format,
                                vorn_info* info, void** pixels,
                                size_t* pixels_size) {
  // Cleared ahead of the argument checks, so the caller finds null here after any failure.
  if (pixels != nullptr) *pixels = nullptr;
  if (data == nullptr || pixels == nullptr || pixels_size == nullptr) {
    return VORN_E_ARGUMENT;
  }
  *pixels_size = 0;
  vorn_decoder* dec = vorn_decoder_new(nullptr);
  if (dec == nullptr) return VORN_E_MEMORY;
  vorn_info got;
  size_t stride = 0;
  size_t bytes = 0;
  void* out = nullptr;
  // Each step runs only if those before it succeeded, so every outcome reaches the one
  // vorn_decoder_free below.
  int status = vorn_decoder_set_buffer(dec, data, size);
  if (status == VORN_SUCCESS) status = vorn_decoder_set_top_down(dec, 1);
  if (status == VORN_SUCCESS) status = vorn_decoder_read_info(dec, &got);
  if (status == VORN_SUCCESS) {
    status = vorn_image_size(&got, format, &stride, &bytes);
  }
  if (status == VORN_SUCCESS) {
    // malloc(0) may return null, which would pass for a lack of memory, so an empty image still
    // gets one byte.
    out = std::malloc(bytes == 0 ? 1 : bytes);
    if (out == nullptr) status = VORN_E_MEMORY;
  }
  if (status == VORN_SUCCESS) {
    status = vorn_decode_image(dec, format, out, bytes, stride);
  }
  vorn_decoder_free(dec);
  if (status != VORN_SUCCESS) {
    // Still null if the failure came before the allocation, which free accepts.
    std::free(out);
    return status;
  }
  if (info != nullptr) *info = got;
  *pixels = out;
  *pixels_size = bytes;
  return VORN_SUCCESS;
}

VORN_API int vorn_encode_memory(const vorn_info* info, int format,
                                const void* pixels, size_t size, size_t stride,
                                void** data, size_t* data_size) {
  if (data != nullptr) *data = nullptr;
  if (info == nullptr || pixels == nullptr || data == nullptr ||
      data_size == nullptr) {
    return VORN_E_ARGUMENT;
  }
  *data_size = 0;
  vorn_encoder* enc = vorn_encoder_new(nullptr);
  if (enc == nullptr) return VORN_E_MEMORY;
  int status = vorn_encoder_set_buffer(enc);
  if (status == VORN_SUCCESS) status = vorn_encoder_set_info(enc, info);
  // For a bottom-up file vorn_encode_image then walks the caller's rows from the last to the first
  // (2, 1, 0 for three rows), with no held copy of the image.
  if (status == VORN_SUCCESS) status = vorn_encoder_set_top_down(enc, 1);
  if (status == VORN_SUCCESS) {
    // This also finishes the file, which the taking of the buffer below requires.
    status = vorn_encode_image(enc, format, pixels, size, stride);
  }
  if (status == VORN_SUCCESS) {
    status = vorn_encoder_take_buffer(enc, data, data_size);
  }
  // A buffer already taken now belongs to the caller and survives this; after a failure the
  // encoder still owns its buffer and releases it here.
  vorn_encoder_free(enc);
  return status;
}

}  // extern "C"
