/* pixbuf_rows.h - a VORN image's rows into a GdkPixbuf of its size or less.
 *
 * The rows are pulled from a libvorn decoder one at a time as run lengths
 * and reduced into the pixbuf as they come: each pixbuf pixel is the
 * average, in the palette's colours, of the image pixels that fall in it.
 * A page never exists at full size unless the pixbuf is that size: a
 * thumbnail of an A3 page at 600 dpi costs the decoder's few hundred KiB,
 * one row of runs and one row of counts.
 */
#ifndef VORN_PIXBUF_ROWS_H
#define VORN_PIXBUF_ROWS_H

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <vorn.h>

/* Told of each band of pixbuf rows `y` to `y + height - 1` that is
 * finished, as rows are done. */
typedef void (*pixbuf_rows_done_fn)(GdkPixbuf* pixbuf, int y, int height,
                                    void* user);

/* The RGB pixbuf, without alpha, that the image of `info` is decoded into
 * at `width` x `height` (each at least 1 and at most the image's), filled
 * with the colour of pixel value 0, with the resolution as its "x-dpi" and
 * "y-dpi" options when the file gives one. Null with `error` set when it
 * cannot be allocated. */
GdkPixbuf* pixbuf_rows_new(const vorn_info* info, int width, int height,
                           GError** error);

/* Decodes every row of `dec`, whose header is read (`info`), into
 * `pixbuf` (made by pixbuf_rows_new for the same image), the picture's
 * top row at the top whatever the file's orientation, and tells `done`
 * (may be null) of each band finished. FALSE with `error` set when the
 * image fails: the rows before the failure are in place, the rest keep
 * the colour of value 0. */
gboolean pixbuf_rows_decode(vorn_decoder* dec, const vorn_info* info,
                            GdkPixbuf* pixbuf, pixbuf_rows_done_fn done,
                            void* user, GError** error);

/* `error` set to name libvorn's `status` for the image ("VORN image: not
 * a VORN file"), in the GdkPixbuf error domain. */
void pixbuf_rows_set_error(GError** error, int status);

#endif /* VORN_PIXBUF_ROWS_H */
