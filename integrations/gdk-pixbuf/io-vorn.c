/* io-vorn.c - the gdk-pixbuf loader module for VORN bilevel images.
 *
 * Every program that opens images through GdkPixbuf (image viewers,
 * gdk-pixbuf-thumbnailer, file choosers) reaches VORN files through this
 * module, on libvorn. It reads whole files (load) and files handed over
 * piece by piece (begin_load, load_increment, stop_load), which is how
 * GdkPixbufLoader, gdk_pixbuf_new_from_file_at_size, _new_from_stream and
 * the thumbnailer read.
 *
 * Pieces are gathered in memory (the coded file, a few dozen KiB for a
 * page) and decoded when the last one is in. libvorn's decoder pulls its
 * bytes from a source and cannot wait for bytes that have not come, so
 * decoding as pieces arrive would need a thread or a copy of the decoder's
 * state at every piece; a coded page is small and decodes in a fraction
 * of the time it took to scan, so the gain is not worth it. The header is
 * read as soon as its bytes are in: the size is offered to the size
 * callback and the pixbuf prepared at once (filled with the colour of
 * value 0), so a viewer knows the image's size and resolution from the
 * first piece; the rows follow at the end, told as they are done.
 *
 * A size asked below the image's is honoured while decoding (see
 * pixbuf_rows.h); a size above it is left to GdkPixbufLoader, which scales
 * what it gets. The pixbuf is RGB in the palette's colours, the picture's
 * top row first whatever the file's orientation, with the resolution as
 * its "x-dpi" and "y-dpi" options. Damaged data fails with libvorn's
 * message and the row it stopped at, the rows before it kept in the
 * pixbuf; an image over libvorn's default pixel limit is refused from its
 * header.
 */
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#undef GDK_PIXBUF_ENABLE_BACKEND

#include <gmodule.h>
#include <string.h>
#include <vorn.h>

#include "pixbuf_rows.h"

/* One image loaded piece by piece. */
typedef struct LoadContext {
  GdkPixbufModuleSizeFunc size_func;
  GdkPixbufModulePreparedFunc prepared_func;
  GdkPixbufModuleUpdatedFunc updated_func;
  gpointer user_data;
  GByteArray* data;  /* the file so far */
  GdkPixbuf* pixbuf; /* once the header is in */
  vorn_info info;
  gboolean failed; /* an error was given; later pieces are not looked at */
} LoadContext;

/* A decoder on `size` bytes of `data` with its header read into `info`:
 * VORN_SUCCESS, or the status of a header that is not there, not whole or
 * over the default limits (dec is then null). */
static int open_decoder(const guint8* data, gsize size, vorn_info* info,
                        vorn_decoder** out) {
  vorn_decoder* dec = vorn_decoder_new(NULL);
  int status = dec != NULL ? VORN_SUCCESS : VORN_E_MEMORY;
  if (status == VORN_SUCCESS) status = vorn_decoder_set_buffer(dec, data, size);
  if (status == VORN_SUCCESS) status = vorn_decoder_read_info(dec, info);
  if (status != VORN_SUCCESS) {
    vorn_decoder_free(dec);
    dec = NULL;
  }
  *out = dec;
  return status;
}

static gboolean has_pixels(const vorn_info* info, GError** error) {
  if (info->width > 0 && info->height > 0) return TRUE;
  g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
              "VORN image: %u x %u pixels, nothing to show",
              (unsigned)info->width, (unsigned)info->height);
  return FALSE;
}

static GdkPixbuf* load(FILE* file, GError** error) {
  vorn_decoder* dec = vorn_decoder_new(NULL);
  vorn_info info;
  GdkPixbuf* pixbuf = NULL;
  int status = dec != NULL ? VORN_SUCCESS : VORN_E_MEMORY;
  if (status == VORN_SUCCESS) status = vorn_decoder_set_file(dec, file);
  if (status == VORN_SUCCESS) status = vorn_decoder_read_info(dec, &info);
  if (status != VORN_SUCCESS) {
    pixbuf_rows_set_error(error, status);
  } else if (has_pixels(&info, error)) {
    /* Both fit in an int: the default limit keeps width x height under
     * 10^9. */
    pixbuf = pixbuf_rows_new(&info, (int)info.width, (int)info.height, error);
    if (pixbuf != NULL &&
        !pixbuf_rows_decode(dec, &info, pixbuf, NULL, NULL, error)) {
      g_object_unref(pixbuf);
      pixbuf = NULL;
    }
  }
  vorn_decoder_free(dec);
  return pixbuf;
}

static gpointer begin_load(GdkPixbufModuleSizeFunc size_func,
                           GdkPixbufModulePreparedFunc prepared_func,
                           GdkPixbufModuleUpdatedFunc updated_func,
                           gpointer user_data, GError** error) {
  LoadContext* context = g_new0(LoadContext, 1);
  (void)error;
  context->size_func = size_func;
  context->prepared_func = prepared_func;
  context->updated_func = updated_func;
  context->user_data = user_data;
  context->data = g_byte_array_new();
  return context;
}

/* With the header in: the size asked for (never above the image's), and
 * the pixbuf made and handed to the loader. */
static gboolean prepare(LoadContext* context, GError** error) {
  int width = (int)context->info.width;
  int height = (int)context->info.height;
  if (!has_pixels(&context->info, error)) return FALSE;
  if (context->size_func != NULL) {
    context->size_func(&width, &height, context->user_data);
  }
  if (width <= 0 || height <= 0) {
    /* Asked for no pixels: the header was all that was wanted. */
    g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED,
                        "VORN image: scaled to no pixels");
    return FALSE;
  }
  width = MIN(width, (int)context->info.width);
  height = MIN(height, (int)context->info.height);
  context->pixbuf = pixbuf_rows_new(&context->info, width, height, error);
  if (context->pixbuf == NULL) return FALSE;
  if (context->prepared_func != NULL) {
    context->prepared_func(context->pixbuf, NULL, context->user_data);
  }
  return TRUE;
}

static gboolean load_increment(gpointer data, const guchar* buffer, guint size,
                               GError** error) {
  LoadContext* context = data;
  vorn_decoder* dec = NULL;
  int status = VORN_SUCCESS;
  if (context->failed) return FALSE;
  g_byte_array_append(context->data, buffer, size);
  if (context->pixbuf != NULL || context->data->len < 4) return TRUE;

  status = open_decoder(context->data->data, context->data->len, &context->info,
                        &dec);
  vorn_decoder_free(dec);
  if (status == VORN_E_TRUNCATED) return TRUE; /* the rest of it to come */
  if (status != VORN_SUCCESS) {
    pixbuf_rows_set_error(error, status);
  } else if (prepare(context, error)) {
    return TRUE;
  }
  context->failed = TRUE;
  return FALSE;
}

static void tell_rows(GdkPixbuf* pixbuf, int y, int height, void* user) {
  const LoadContext* context = user;
  if (context->updated_func != NULL) {
    context->updated_func(pixbuf, 0, y, gdk_pixbuf_get_width(pixbuf), height,
                          context->user_data);
  }
}

static gboolean stop_load(gpointer data, GError** error) {
  LoadContext* context = data;
  vorn_decoder* dec = NULL;
  vorn_info info;
  gboolean ok = FALSE;
  int status = VORN_SUCCESS;
  if (context->failed) {
    /* The error went with the failed piece; this one is for the caller
     * of close. */
    g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED,
                        "VORN image: not loaded");
  } else {
    status = open_decoder(context->data->data, context->data->len, &info, &dec);
    if (status != VORN_SUCCESS) {
      /* Never prepared: the file ended before its header did. */
      pixbuf_rows_set_error(error, status);
    } else if (context->pixbuf == NULL) {
      /* The piece that made the header whole prepares the pixbuf, so this
       * is only a safeguard. */
      context->info = info;
      ok = prepare(context, error);
    } else {
      ok = TRUE;
    }
    if (ok) {
      ok = pixbuf_rows_decode(dec, &info, context->pixbuf, tell_rows, context,
                              error);
    }
  }
  vorn_decoder_free(dec);
  if (context->pixbuf != NULL) g_object_unref(context->pixbuf);
  g_byte_array_unref(context->data);
  g_free(context);
  return ok;
}

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module);
G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info);

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module) {
  module->load = load;
  module->begin_load = begin_load;
  module->stop_load = stop_load;
  module->load_increment = load_increment;
}

G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info) {
  /* The two magics: "QVRI" starts the short header, "QVRi" the long one. */
  static GdkPixbufModulePattern signature[] = {
      {"QVRI", NULL, 100}, {"QVRi", NULL, 100}, {NULL, NULL, 0}};
  static gchar* mime_types[] = {"image/x-vorn", NULL};
  static gchar* extensions[] = {"vorn", NULL};
  info->name = "vorn";
  info->signature = signature;
  info->description = "VORN bilevel image";
  info->mime_types = mime_types;
  info->extensions = extensions;
  info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
  info->license = "";
}
