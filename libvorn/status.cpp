// status.cpp - version, status texts and the size of rows and images.
#include <cstdint>

#include "libvorn/row_formats.h"
#include "libvorn/vorn.h"

extern "C" {

// Answers what can be told without a decoder or encoder: the version, the meaning of a status, the
// defaults of an image and the bytes it takes. The texts are string literals, so callers must not
// release them. The size calls build on each other: the image size takes its row from
// vorn_row_bytes and passes a failure on, and sizes are written only on success.
VORN_API int vorn_version(void) { return VORN_VERSION; }

#define VORN_TEXT(x) #x
// The extra level is needed because # does not expand its operand: VORN_TEXT(VORN_VERSION_MAJOR)
// used directly would give the macro's name instead of its number.
#define VORN_DOTTED(a, b, c) VORN_TEXT(a) "." VORN_TEXT(b) "." VORN_TEXT(c)
VORN_API const char* vorn_version_string(void) {
  return VORN_DOTTED(VORN_VERSION_MAJOR, VORN_VERSION_MINOR,
                     VORN_VERSION_PATCH);
}

VORN_API const char* vorn_strerror(int status) {
  switch (status) {
    case VORN_SUCCESS:
      return "success";
    case VORN_END:
      return "no rows left";
    case VORN_E_ARGUMENT:
      return "null or out-of-range argument";
    case VORN_E_MEMORY:
      return "out of memory";
    case VORN_E_NOT_VORN:
      return "not a VORN file";
    case VORN_E_TRUNCATED:
      return "file ends inside its header";
    case VORN_E_DAMAGED:
      return "coded data damaged or cut short";
    case VORN_E_LIMIT:
      return "image over the size limit";
    case VORN_E_SIZE:
      return "image too large to code";
    case VORN_E_READ:
      return "reading failed";
    case VORN_E_WRITE:
      return "writing failed";
    case VORN_E_OPEN:
      return "file cannot be opened";
    case VORN_E_ORDER:
      return "call out of order";
    case VORN_E_BUFFER:
      return "buffer too small";
    case VORN_E_FORMAT:
      return "row format not taken here";
    case VORN_E_ROWS:
      return "wrong number of rows";
    default:
      return "unknown status";
  }
}

VORN_API void vorn_info_init(vorn_info* info, uint32_t width, uint32_t height) {
  if (info == nullptr) return;
  *info = vorn_info{};
  info->width = width;
  info->height = height;
  info->x_resolution = 300;
  info->y_resolution = 300;
  info->orientation = VORN_TOP_DOWN;
  for (int c = 0; c < 3; ++c) {
    info->palette[0][c] = 255;
    info->palette[1][c] = 0;
  }
  // Both sizes must fit in 16 bits for the short header: 65535 keeps it, 65536 in either takes the
  // long one.
  info->header =
      width > 0xFFFF || height > 0xFFFF ? VORN_HEADER_LONG : VORN_HEADER_SHORT;
  info->bits_per_pixel = 1;
}

VORN_API int vorn_row_bytes(uint32_t width, int format, size_t* row_bytes) {
  if (row_bytes == nullptr) return VORN_E_ARGUMENT;
  // Refused first, because rowBytesOf would report success with 0 bytes for RUNS or an unknown
  // number.
  if (!vorn::api::decodesTo(format)) return VORN_E_FORMAT;
  return vorn::api::rowBytesOf(width, format, row_bytes) ? VORN_SUCCESS
                                                         : VORN_E_SIZE;
}

VORN_API int vorn_image_size(const vorn_info* info, int format, size_t* stride,
                             size_t* size) {
  if (info == nullptr || stride == nullptr || size == nullptr) {
    return VORN_E_ARGUMENT;
  }
  size_t row = 0;
  const int status = vorn_row_bytes(info->width, format, &row);
  if (status != VORN_SUCCESS) return status;
  // Dividing keeps the test itself from wrapping, and height 0 must skip it. Packed, 2550 x 3300
  // pixels take 319 bytes a row and 1052700 in all.
  if (info->height != 0 && row > SIZE_MAX / info->height) return VORN_E_SIZE;
  *stride = row;
  *size = row * info->height;
  return VORN_SUCCESS;
}

}  // extern "C"
