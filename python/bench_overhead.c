/* bench_overhead.c - the C side of bench_overhead.py: the same decodes as
 * vorn.read and vorn.iter_rows, made straight through libvorn, timed one
 * decode at a time into seconds[0..count). Built as a small shared library
 * by bench_overhead.py and called once per batch, so no Python runs
 * between the timed calls. */
#include <stdlib.h>
#include <time.h>

#include "vorn.h"

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static int start(vorn_decoder** dec, const char* path, const void* data,
                 size_t size, vorn_info* info) {
  *dec = vorn_decoder_new(NULL);
  if (*dec == NULL) return VORN_E_MEMORY;
  int status = path != NULL ? vorn_decoder_set_path(*dec, path)
                            : vorn_decoder_set_buffer(*dec, data, size);
  if (status == VORN_SUCCESS) status = vorn_decoder_set_top_down(*dec, 1);
  if (status == VORN_SUCCESS) status = vorn_decoder_read_info(*dec, info);
  return status;
}

/* A whole image, one byte a pixel, into a fresh buffer: vorn.read. */
int bench_decode_image(const char* path, const void* data, size_t size,
                       int count, double* seconds) {
  for (int i = 0; i < count; ++i) {
    const double began = now();
    vorn_decoder* dec = NULL;
    vorn_info info;
    int status = start(&dec, path, data, size, &info);
    size_t stride = 0, bytes = 0;
    if (status == VORN_SUCCESS)
      status = vorn_image_size(&info, VORN_FORMAT_INDEX8, &stride, &bytes);
    void* pixels = status == VORN_SUCCESS ? malloc(bytes ? bytes : 1) : NULL;
    if (pixels != NULL)
      status = vorn_decode_image(dec, VORN_FORMAT_INDEX8, pixels, bytes, 0);
    free(pixels);
    vorn_decoder_free(dec);
    if (status != VORN_SUCCESS) return status;
    seconds[i] = now() - began;
  }
  return VORN_SUCCESS;
}

/* Row by row into one row buffer: vorn.iter_rows. */
int bench_decode_rows(const char* path, const void* data, size_t size,
                      int count, double* seconds) {
  for (int i = 0; i < count; ++i) {
    const double began = now();
    vorn_decoder* dec = NULL;
    vorn_info info;
    int status = start(&dec, path, data, size, &info);
    unsigned char* row =
        status == VORN_SUCCESS ? malloc(info.width ? info.width : 1) : NULL;
    if (row != NULL) {
      while ((status = vorn_decode_row(dec, VORN_FORMAT_INDEX8, row,
                                       info.width)) == VORN_SUCCESS) {
      }
      if (status == VORN_END) status = VORN_SUCCESS;
    }
    free(row);
    vorn_decoder_free(dec);
    if (status != VORN_SUCCESS) return status;
    seconds[i] = now() - began;
  }
  return VORN_SUCCESS;
}
