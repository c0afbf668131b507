/* magick_fixtures.c - VORN files and their pixels for magick_test.sh,
 * made and read by libvorn, so that what ImageMagick or GraphicsMagick
 * makes of a file is held against libvorn's own decoding.
 *
 *   magick_fixtures make DIR      writes DIR/NAME.vorn and DIR/NAME.ppm (the
 *                                 colours libvorn decodes, top row first)
 *                                 for every case, and prints a line
 *                                 "NAME XDPI YDPI" for each
 *   magick_fixtures ppm IN OUT    libvorn's colours of the VORN file IN as
 *                                 the binary PPM OUT
 *   magick_fixtures same A B      exit 0 when the binary PPM files A and B
 *                                 (maxval 255) hold the same pixels; else
 *                                 a line saying where they first differ
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vorn.h>

typedef struct fixture {
  const char* name;
  uint32_t width, height;
  uint32_t entry0, entry1; /* 0xRRGGBB */
  int orientation;
  uint32_t x_dpi, y_dpi;
} fixture;

static const fixture kFixtures[] = {
    {"plain", 40, 30, 0xFFFFFF, 0x000000, VORN_TOP_DOWN, 300, 300},
    {"palette_swapped", 33, 21, 0x000000, 0xFFFFFF, VORN_TOP_DOWN, 72, 144},
    {"palette_coloured", 24, 16, 0x204080, 0xF0D020, VORN_TOP_DOWN, 200, 150},
    {"bottom_up", 37, 23, 0xFFFFFF, 0x000000, VORN_BOTTOM_UP, 600, 600},
    {"odd_width", 13, 5, 0xFFFFFF, 0x000000, VORN_TOP_DOWN, 96, 96},
    {"long_header", 70001, 3, 0xFFFFFF, 0x000000, VORN_TOP_DOWN, 400, 400},
};

/* A picture that shows a turn or a flip: a solid block at the top left
 * over a pattern of no symmetry. */
static uint8_t pattern_value(uint32_t x, uint32_t y) {
  if (x < 4 && y < 3) return 1;
  return (uint8_t)((x * x + 3 * y * y + x * y) % 5 < 2);
}

static void set_entry(uint8_t entry[3], uint32_t rgb) {
  entry[0] = (uint8_t)(rgb >> 16);
  entry[1] = (uint8_t)(rgb >> 8);
  entry[2] = (uint8_t)rgb;
}

static int fail(const char* what, const char* name, int status) {
  fprintf(stderr, "magick_fixtures: %s: %s: %s\n", what, name,
          status != VORN_SUCCESS ? vorn_strerror(status) : "failed");
  return 1;
}

static int write_file(const char* path, const void* data, size_t size) {
  FILE* file = fopen(path, "wb");
  int ok = file != NULL && fwrite(data, 1, size, file) == size;
  if (file != NULL && fclose(file) != 0) ok = 0;
  return ok;
}

static int write_ppm(const char* path, uint32_t width, uint32_t height,
                     const uint8_t* rgb) {
  FILE* file = fopen(path, "wb");
  int ok = file != NULL;
  size_t size = (size_t)width * height * 3;
  if (ok) ok = fprintf(file, "P6\n%u %u\n255\n", width, height) > 0;
  if (ok) ok = fwrite(rgb, 1, size, file) == size;
  if (file != NULL && fclose(file) != 0) ok = 0;
  return ok;
}

/* The colours libvorn decodes from the file `data`, as a PPM at `path`. */
static int decode_to_ppm(const void* data, size_t size, const char* path) {
  vorn_info info;
  void* rgb = NULL;
  size_t rgb_size = 0;
  int status =
      vorn_decode_memory(data, size, VORN_FORMAT_RGB8, &info, &rgb, &rgb_size);
  if (status != VORN_SUCCESS) return fail("decoding", path, status);
  int ok = write_ppm(path, info.width, info.height, rgb);
  free(rgb);
  return ok ? 0 : fail("writing", path, VORN_SUCCESS);
}

static int make(const char* dir) {
  char path[4096];
  for (size_t i = 0; i < sizeof kFixtures / sizeof kFixtures[0]; ++i) {
    const fixture* f = &kFixtures[i];
    vorn_info info;
    vorn_info_init(&info, f->width, f->height);
    info.orientation = f->orientation;
    info.x_resolution = f->x_dpi;
    info.y_resolution = f->y_dpi;
    set_entry(info.palette[0], f->entry0);
    set_entry(info.palette[1], f->entry1);
    size_t count = (size_t)f->width * f->height;
    uint8_t* values = malloc(count);
    if (values == NULL) return fail("memory", f->name, VORN_E_MEMORY);
    for (uint32_t y = 0; y < f->height; ++y)
      for (uint32_t x = 0; x < f->width; ++x)
        values[(size_t)y * f->width + x] = pattern_value(x, y);
    void* data = NULL;
    size_t size = 0;
    int status = vorn_encode_memory(&info, VORN_FORMAT_INDEX8, values, count, 0,
                                    &data, &size);
    free(values);
    if (status != VORN_SUCCESS) return fail("encoding", f->name, status);
    snprintf(path, sizeof path, "%s/%s.vorn", dir, f->name);
    int ok = write_file(path, data, size);
    snprintf(path, sizeof path, "%s/%s.ppm", dir, f->name);
    if (ok) ok = decode_to_ppm(data, size, path) == 0;
    free(data);
    if (!ok) return fail("writing", path, VORN_SUCCESS);
    printf("%s %u %u\n", f->name, f->x_dpi, f->y_dpi);
  }
  return 0;
}

static int ppm_of_vorn(const char* in, const char* out) {
  FILE* file = fopen(in, "rb");
  if (file == NULL) return fail("opening", in, VORN_SUCCESS);
  size_t capacity = 1 << 16, size = 0;
  uint8_t* data = malloc(capacity);
  size_t n;
  while (data != NULL &&
         (n = fread(data + size, 1, capacity - size, file)) > 0) {
    size += n;
    if (size == capacity) {
      uint8_t* more = realloc(data, capacity *= 2);
      if (more == NULL) free(data);
      data = more;
    }
  }
  fclose(file);
  if (data == NULL) return fail("memory", in, VORN_E_MEMORY);
  int status = decode_to_ppm(data, size, out);
  free(data);
  return status;
}

typedef struct ppm {
  uint32_t width, height;
  uint8_t* rgb;
} ppm;

/* A header number after white space and comments, or -1. */
static long header_number(FILE* file) {
  int c = fgetc(file);
  while (c == '#' || c == ' ' || c == '\t' || c == '\n' || c == '\r') {
    if (c == '#')
      while (c != '\n' && c != EOF) c = fgetc(file);
    c = fgetc(file);
  }
  long value = -1;
  while (c >= '0' && c <= '9' && value < 100000000) {
    value = (value < 0 ? 0 : value * 10) + (c - '0');
    c = fgetc(file);
  }
  return value;
}

static int read_ppm(const char* path, ppm* image) {
  FILE* file = fopen(path, "rb");
  if (file == NULL) return 0;
  int ok = fgetc(file) == 'P' && fgetc(file) == '6';
  long width = ok ? header_number(file) : -1;
  long height = ok ? header_number(file) : -1;
  long maxval = ok ? header_number(file) : -1;
  ok = width > 0 && height > 0 && maxval == 255;
  size_t size = ok ? (size_t)width * (size_t)height * 3 : 0;
  image->rgb = ok ? malloc(size) : NULL;
  ok = image->rgb != NULL && fread(image->rgb, 1, size, file) == size;
  fclose(file);
  image->width = (uint32_t)width;
  image->height = (uint32_t)height;
  return ok;
}

static int same(const char* a, const char* b) {
  ppm first = {0, 0, NULL}, second = {0, 0, NULL};
  int result = 1;
  if (!read_ppm(a, &first) || !read_ppm(b, &second)) {
    fprintf(stderr,
            "magick_fixtures: %s or %s is not a binary PPM of maxval 255\n", a,
            b);
  } else if (first.width != second.width || first.height != second.height) {
    fprintf(stderr, "magick_fixtures: %s is %u x %u, %s %u x %u\n", a,
            first.width, first.height, b, second.width, second.height);
  } else {
    result = 0;
    for (size_t i = 0; i < (size_t)first.width * first.height; ++i)
      if (memcmp(first.rgb + 3 * i, second.rgb + 3 * i, 3) != 0) {
        fprintf(stderr, "magick_fixtures: %s and %s differ at (%zu, %zu)\n", a,
                b, i % first.width, i / first.width);
        result = 1;
        break;
      }
  }
  free(first.rgb);
  free(second.rgb);
  return result;
}

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "make") == 0) return make(argv[2]);
  if (argc == 4 && strcmp(argv[1], "ppm") == 0)
    return ppm_of_vorn(argv[2], argv[3]);
  if (argc == 4 && strcmp(argv[1], "same") == 0) return same(argv[2], argv[3]);
  fprintf(stderr,
          "usage: magick_fixtures make DIR | ppm IN.vorn OUT.ppm | same A.ppm "
          "B.ppm\n");
  return 2;
}
