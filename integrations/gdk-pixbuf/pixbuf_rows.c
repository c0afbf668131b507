/* pixbuf_rows.c - a VORN image's rows reduced into a GdkPixbuf.
 *
 * Image column x falls in pixbuf column x * width / W (rounded down), and
 * image row y in pixbuf row y * height / H, so pixbuf column d covers the
 * image columns from ceil(d * W / width) up to the next one's start, and
 * likewise for rows. A pixbuf row keeps, for each of its pixels, the count
 * of value-1 image pixels in it; when the last image row of a pixbuf row
 * is in, each pixel becomes colour 0 and colour 1 of the palette mixed in
 * the proportion of the counts. At full size that mix is the palette
 * colour of the pixel itself. Stored rows come in file order; a bottom-up
 * file's first stored row is the picture's last, and goes there.
 */
#include "pixbuf_rows.h"

#include <stdint.h>
#include <string.h>

/* Pixbuf rows finished before `done` is told of them. */
enum { BAND_ROWS = 16 };

/* Everything one decode works with. */
typedef struct Reduction {
  GdkPixbuf* pixbuf;
  guchar* pixels;
  size_t rowstride;
  uint32_t image_width, image_height;
  uint32_t width, height; /* the pixbuf's */
  uint32_t* column_start; /* width + 1: first image column of each */
  uint64_t* ones;         /* width: value-1 pixels of the row being made */
  uint32_t* runs;         /* image_width + 1: one row of run lengths */
  guchar colour[2][3];
  /* Pixbuf rows finished and not yet told, from band_top to band_bottom. */
  int band_top, band_bottom;
  pixbuf_rows_done_fn done;
  void* user;
} Reduction;

/* First image row or column of pixbuf row or column `d` of `size`, of an
 * image `length` long: ceil(d * length / size). */
static uint32_t start_of(uint32_t d, uint32_t length, uint32_t size) {
  return (uint32_t)(((uint64_t)d * length + size - 1) / size);
}

void pixbuf_rows_set_error(GError** error, int status) {
  const int code = status == VORN_E_MEMORY
                       ? GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY
                   : status == VORN_E_READ ? GDK_PIXBUF_ERROR_FAILED
                                           : GDK_PIXBUF_ERROR_CORRUPT_IMAGE;
  g_set_error(error, GDK_PIXBUF_ERROR, code, "VORN image: %s",
              vorn_strerror(status));
}

static void set_resolution(GdkPixbuf* pixbuf, const char* key, uint32_t dpi) {
  char text[16];
  if (dpi == 0) return; /* unknown: no option rather than a made-up one */
  g_snprintf(text, sizeof text, "%u", (unsigned)dpi);
  gdk_pixbuf_set_option(pixbuf, key, text);
}

GdkPixbuf* pixbuf_rows_new(const vorn_info* info, int width, int height,
                           GError** error) {
  GdkPixbuf* pixbuf = NULL;
  guint32 background = 0;
  if (width > 0 && height > 0) {
    pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  }
  if (pixbuf == NULL) {
    g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                "VORN image: not enough memory for a %d x %d image", width,
                height);
    return NULL;
  }
  background = (guint32)info->palette[0][0] << 24 |
               (guint32)info->palette[0][1] << 16 |
               (guint32)info->palette[0][2] << 8;
  gdk_pixbuf_fill(pixbuf, background);
  set_resolution(pixbuf, "x-dpi", info->x_resolution);
  set_resolution(pixbuf, "y-dpi", info->y_resolution);
  return pixbuf;
}

/* Counts the value-1 pixels of image columns `from` to `to` - 1 into the
 * pixbuf columns they fall in. */
static void count_ones(Reduction* r, uint32_t from, uint32_t to) {
  const uint32_t first = (uint32_t)((uint64_t)from * r->width / r->image_width);
  const uint32_t last =
      (uint32_t)((uint64_t)(to - 1) * r->width / r->image_width);
  uint32_t d = 0;
  if (first == last) {
    r->ones[first] += to - from;
    return;
  }
  r->ones[first] += r->column_start[first + 1] - from;
  for (d = first + 1; d < last; ++d) {
    r->ones[d] += r->column_start[d + 1] - r->column_start[d];
  }
  r->ones[last] += to - r->column_start[last];
}

static void tell_band(Reduction* r) {
  if (r->band_top > r->band_bottom) return;
  if (r->done != NULL) {
    r->done(r->pixbuf, r->band_top, r->band_bottom - r->band_top + 1, r->user);
  }
  r->band_top = G_MAXINT;
  r->band_bottom = -1;
}

/* Pixbuf row `y` from its counts, which start again at 0. */
static void finish_row(Reduction* r, uint32_t y) {
  const uint64_t rows = start_of(y + 1, r->image_height, r->height) -
                        start_of(y, r->image_height, r->height);
  guchar* out = r->pixels + (size_t)y * r->rowstride;
  uint32_t d = 0;
  int c = 0;
  for (d = 0; d < r->width; ++d) {
    const uint64_t all = rows * (r->column_start[d + 1] - r->column_start[d]);
    const uint64_t ones = r->ones[d];
    if (all == 1) { /* at full size: the pixel's own colour */
      memcpy(out + 3 * (size_t)d, r->colour[ones], 3);
      continue;
    }
    for (c = 0; c < 3; ++c) {
      out[3 * (size_t)d + c] = (guchar)((r->colour[0][c] * (all - ones) +
                                         r->colour[1][c] * ones + all / 2) /
                                        all);
    }
  }
  memset(r->ones, 0, sizeof *r->ones * r->width);
  if ((int)y < r->band_top) r->band_top = (int)y;
  if ((int)y > r->band_bottom) r->band_bottom = (int)y;
  if (r->band_bottom - r->band_top + 1 >= BAND_ROWS) tell_band(r);
}

static gboolean allocate(Reduction* r) {
  uint32_t d = 0;
  r->column_start = g_try_new(uint32_t, (gsize)r->width + 1);
  r->ones = g_try_new0(uint64_t, r->width);
  r->runs = g_try_new(uint32_t, (gsize)r->image_width + 1);
  if (r->column_start == NULL || r->ones == NULL || r->runs == NULL) {
    return FALSE;
  }
  for (d = 0; d <= r->width; ++d) {
    r->column_start[d] = start_of(d, r->image_width, r->width);
  }
  return TRUE;
}

gboolean pixbuf_rows_decode(vorn_decoder* dec, const vorn_info* info,
                            GdkPixbuf* pixbuf, pixbuf_rows_done_fn done,
                            void* user, GError** error) {
  Reduction r;
  int status = VORN_SUCCESS;
  uint32_t stored = 0;
  uint32_t current = UINT32_MAX; /* the pixbuf row being made */
  memset(&r, 0, sizeof r);
  r.pixbuf = pixbuf;
  r.pixels = gdk_pixbuf_get_pixels(pixbuf);
  r.rowstride = (size_t)gdk_pixbuf_get_rowstride(pixbuf);
  r.image_width = info->width;
  r.image_height = info->height;
  r.width = (uint32_t)gdk_pixbuf_get_width(pixbuf);
  r.height = (uint32_t)gdk_pixbuf_get_height(pixbuf);
  memcpy(r.colour, info->palette, sizeof r.colour);
  r.band_top = G_MAXINT;
  r.band_bottom = -1;
  r.done = done;
  r.user = user;
  g_return_val_if_fail(r.width <= r.image_width && r.height <= r.image_height,
                       FALSE);

  if (!allocate(&r)) status = VORN_E_MEMORY;
  for (stored = 0; status == VORN_SUCCESS && stored < r.image_height;
       ++stored) {
    const uint32_t y = info->orientation == VORN_BOTTOM_UP
                           ? r.image_height - 1 - stored
                           : stored;
    const uint32_t row = (uint32_t)((uint64_t)y * r.height / r.image_height);
    size_t count = 0, i = 0;
    uint32_t x = 0;
    status = vorn_decode_runs(dec, r.runs, (size_t)r.image_width + 1, &count);
    if (status != VORN_SUCCESS) break;
    if (row != current) {
      if (current != UINT32_MAX) finish_row(&r, current);
      current = row;
    }
    for (i = 0; i < count && r.runs[i] <= r.image_width - x; ++i) {
      if (i % 2 == 1 && r.runs[i] > 0) count_ones(&r, x, x + r.runs[i]);
      x += r.runs[i];
    }
  }
  /* A row cut short by damage shows what came, the rest as value 0. */
  if (current != UINT32_MAX) finish_row(&r, current);
  tell_band(&r);
  g_free(r.column_start);
  g_free(r.ones);
  g_free(r.runs);

  /* The decoder gives the header's number of rows, so VORN_END cannot come
   * early; if it did, the image would be short of rows, as when damaged. */
  if (status == VORN_END) status = VORN_E_DAMAGED;
  if (status == VORN_SUCCESS) return TRUE;
  if (status == VORN_E_DAMAGED) {
    g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                "VORN image: %s at row %u of %u", vorn_strerror(status),
                (unsigned)vorn_decoder_rows_decoded(dec),
                (unsigned)r.image_height);
  } else {
    pixbuf_rows_set_error(error, status);
  }
  return FALSE;
}
