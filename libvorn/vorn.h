/* vorn.h - libvorn: reading and writing VORN bilevel image files.
 *
 * A VORN file holds one bilevel image (1 bit per pixel): a 28- or 44-byte
 * header (size, resolution, orientation, a two-colour palette) and one
 * arithmetic-coded stream of rows. This library reads and writes such files
 * from and to memory, callbacks, FILE* streams and named files, a row at a
 * time or a whole image at once.
 *
 * The twelve-line read (README.md has the same lines, and the tests
 * compile them from there): the file at `path` into 8-bit grey (the grey of
 * each pixel's palette colour: 255 white, 0 black), top row first, pixel
 * (x, y) at pixels[y * info.width + x]. Then `status` says how it went
 * (vorn_strerror names it; on VORN_E_DAMAGED the rows before the damage
 * are in place), and `pixels` is the caller's to free() in any case (a
 * byte over the image, so never a request for 0 bytes; the default pixel
 * limit keeps the size within a size_t).
 *
 *   #include <stdlib.h>
 *   #include <vorn.h>
 *
 *   vorn_decoder* dec = vorn_decoder_new(NULL);
 *   vorn_info info = {0};
 *   int status = vorn_decoder_set_path(dec, path);
 *   if (status == VORN_SUCCESS) status = vorn_decoder_set_top_down(dec, 1);
 *   if (status == VORN_SUCCESS) status = vorn_decoder_read_info(dec, &info);
 *   size_t size = (size_t)info.width * info.height;
 *   unsigned char* pixels = malloc(size + 1);
 *   if (status == VORN_SUCCESS && pixels == NULL) status = VORN_E_MEMORY;
 *   if (status == VORN_SUCCESS)
 *     status = vorn_decode_image(dec, VORN_FORMAT_GRAY8, pixels, size, 0);
 *   vorn_decoder_free(dec);
 *
 * Conventions
 *  - Every function that can fail returns a vorn_status: VORN_SUCCESS (0),
 *    VORN_END (1, from the row calls: no rows left), or a negative
 *    VORN_E_... code; vorn_strerror() names each. No function crashes on a
 *    null or out-of-range argument: it returns VORN_E_ARGUMENT.
 *  - A context (vorn_decoder, vorn_encoder) handles one image. Its calls
 *    come in order: options and a source (or sink), then the image. A call
 *    out of that order returns VORN_E_ORDER and changes nothing. After a
 *    failure of the image itself (damaged data, a failed read or write,
 *    memory) every later image call returns the same status.
 *  - Contexts are independent: any number may be used at the same time on
 *    different threads, one thread per context at a time. The library
 *    holds no global state; vorn_strerror's texts are constants.
 *  - Pixel value v (0 or 1) is the index of the palette entry that gives
 *    its colour. Files written by most scanners and by `vorn encode` have
 *    entry 0 white and entry 1 black, but a file may say otherwise.
 *  - Rows come and go in the order the file stores them unless "top-down"
 *    is set (vorn_decoder_set_top_down, vorn_encoder_set_top_down): a file
 *    of orientation VORN_BOTTOM_UP stores the bottom row of the picture
 *    first.
 *  - Memory: a context makes a handful of allocations through its
 *    allocator (vorn_alloc), whatever the image's height: itself (about
 *    11 KiB for a decoder, 24 KiB for an encoder); one block for the
 *    codec (about 23 KiB, plus 10 bytes per pixel of width, 14 with
 *    "top-down" on a bottom-up file, and a 64 KiB read buffer when
 *    decoding, or a 32 KiB write buffer and a quarter of a byte per pixel
 *    of width when encoding); and only with "top-down" on a bottom-up
 *    image, the whole image packed, ceil(width / 8) bytes a row. Writing
 *    to memory grows one buffer.
 */
#ifndef VORN_H
#define VORN_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef VORN_API
#if defined(_WIN32)
#define VORN_API
#else
#define VORN_API __attribute__((visibility("default")))
#endif
#endif

/* ---- Version --------------------------------------------------------- */

#define VORN_VERSION_MAJOR 0
#define VORN_VERSION_MINOR 1
#define VORN_VERSION_PATCH 0
/* MAJOR * 10000 + MINOR * 100 + PATCH: 100 for 0.1.0. */
#define VORN_VERSION \
  (VORN_VERSION_MAJOR * 10000 + VORN_VERSION_MINOR * 100 + VORN_VERSION_PATCH)

/* VORN_VERSION of the library that runs (which may be newer than the
 * header a program was built with; the major version is the SONAME's). */
VORN_API int vorn_version(void);
/* The same as text, "0.1.0". */
VORN_API const char* vorn_version_string(void);

/* ---- Statuses -------------------------------------------------------- */

typedef enum vorn_status {
  VORN_SUCCESS = 0,
  VORN_END = 1,          /* row calls: every row has been delivered */
  VORN_E_ARGUMENT = -1,  /* a null or out-of-range argument */
  VORN_E_MEMORY = -2,    /* the allocator refused a block */
  VORN_E_NOT_VORN = -3,  /* the data does not start with a VORN magic */
  VORN_E_TRUNCATED = -4, /* the data ends inside the header */
  VORN_E_DAMAGED = -5,   /* the coded rows are damaged or cut short; the
                            rows before are delivered, and
                            vorn_decoder_rows_decoded says how many */
  VORN_E_LIMIT = -6,     /* the image is over a limit the caller set or
                            the default pixel limit */
  VORN_E_SIZE = -7,      /* a width the codec cannot code (over
                            VORN_MAX_WIDTH), or a size field too small */
  VORN_E_READ = -8,      /* the source failed (I/O error) */
  VORN_E_WRITE = -9,     /* the sink failed (I/O error, disk full) */
  VORN_E_OPEN = -10,     /* a named file cannot be opened or created;
                            errno says why */
  VORN_E_ORDER = -11,    /* a call out of order (see Conventions) */
  VORN_E_BUFFER = -12,   /* a buffer too small for what it must hold */
  VORN_E_FORMAT = -13,   /* a row format the call does not take */
  VORN_E_ROWS = -14      /* encoder: a row past the height, or finished
                            before the last row */
} vorn_status;

/* A short sentence naming `status` ("coded data damaged or cut short", ...);
 * "unknown status" for a value that is none of the above. Never null. */
VORN_API const char* vorn_strerror(int status);

/* ---- What a file says about its image ------------------------------- */

enum {
  VORN_TOP_DOWN = 1, /* rows stored top row first */
  VORN_BOTTOM_UP = 4 /* rows stored bottom row first */
};

enum {
  VORN_HEADER_SHORT = 28, /* sizes and resolutions in 16 bits */
  VORN_HEADER_LONG = 44   /* in 32 bits: width or height over 65535 */
};

/* The widest row the codec codes: 2^30 - 8 pixels. Heights go to 2^32 - 1
 * (2^16 - 1 in a short header, which the encoder picks by itself). */
#define VORN_MAX_WIDTH 1073741816u

/* The default limit on width x height when decoding: 10^9 pixels, over the
 * largest real page (A0 at 600 dpi is 558 million) and far under what a
 * few bytes of forged header can claim. */
#define VORN_DEFAULT_MAX_PIXELS 1000000000u

/* Bytes of a file's start that vorn_probe needs to see every field. */
#define VORN_PROBE_BYTES 44u

typedef struct vorn_info {
  uint32_t width;          /* pixels per row */
  uint32_t height;         /* rows */
  uint32_t x_resolution;   /* dots per inch across, as stored (0: unknown) */
  uint32_t y_resolution;   /* dots per inch down */
  int orientation;         /* VORN_TOP_DOWN or VORN_BOTTOM_UP */
  uint8_t palette[2][3];   /* R, G, B of pixel value 0 and of value 1 */
  int header;              /* VORN_HEADER_SHORT or VORN_HEADER_LONG */
  uint32_t bits_per_pixel; /* the header's field: 1 in the files of every
                              known writer; others are decoded as 1 */
} vorn_info;

/* Fills `info` for an image of width x height with the defaults an
 * encoder uses: 300 x 300 dpi, top-down, entry 0 white and entry 1 black,
 * the header the size needs, 1 bit per pixel. */
VORN_API void vorn_info_init(vorn_info* info, uint32_t width, uint32_t height);

/* Reads the header at the start of `data` (`size` bytes; VORN_PROBE_BYTES
 * are enough). VORN_SUCCESS with `info` filled; VORN_E_NOT_VORN when the
 * first four bytes are not a VORN magic (fewer than four bytes: also
 * VORN_E_NOT_VORN); VORN_E_TRUNCATED when the magic is there but the
 * header is not whole. `info` is written only on success. No limit is
 * applied. */
VORN_API int vorn_probe(const void* data, size_t size, vorn_info* info);

/* ---- Row formats ------------------------------------------------------ */

typedef enum vorn_format {
  /* 1 bit a pixel, 8 pixels a byte, the leftmost in the top bit; the bit
   * is the pixel value. A row is (width + 7) / 8 bytes. Decoding sets the
   * spare bits after the last pixel to 0; encoding ignores them. */
  VORN_FORMAT_PACKED = 1,
  /* 1 byte a pixel: the value, 0 or 1 (a bool array). Encoding takes any
   * non-zero byte as 1. */
  VORN_FORMAT_INDEX8 = 2,
  /* 1 byte a pixel: 0 for value 0, 255 for value 1 (a mask). Encoding
   * takes any non-zero byte as 1. */
  VORN_FORMAT_MASK8 = 3,
  /* 1 byte a pixel: the grey of the pixel's palette colour,
   * (77 R + 150 G + 29 B + 128) / 256 (255 for white, 0 for black).
   * Decoding only. */
  VORN_FORMAT_GRAY8 = 4,
  /* 3 bytes a pixel, R G B of its palette colour. Decoding only. */
  VORN_FORMAT_RGB8 = 5,
  /* 4 bytes a pixel, R G B and 255. Decoding only (canvas ImageData). */
  VORN_FORMAT_RGBA8 = 6,
  /* Run lengths (uint32_t), alternately of value-0 and value-1 pixels
   * from the left end, starting with a value-0 run: the first run may be
   * 0, no other is, and they add up to the width. At most width + 1 runs
   * (one for an empty row). Row calls with vorn_decode_runs only. */
  VORN_FORMAT_RUNS = 7
} vorn_format;

/* Bytes of one row of `width` pixels in `format` (not RUNS): VORN_SUCCESS
 * with *row_bytes set, VORN_E_FORMAT, or VORN_E_SIZE when it does not fit
 * in a size_t. */
VORN_API int vorn_row_bytes(uint32_t width, int format, size_t* row_bytes);

/* The least stride and buffer size for the whole image of `info` in
 * `format` (not RUNS): *stride is vorn_row_bytes of the width, *size is
 * height * stride. VORN_E_SIZE when the size does not fit in a size_t. */
VORN_API int vorn_image_size(const vorn_info* info, int format, size_t* stride,
                             size_t* size);

/* ---- Memory ----------------------------------------------------------- */

/* An allocator, with the C library's contracts: malloc and realloc
 * return null when they cannot (a failed realloc keeps the block), realloc
 * of a null block is malloc, and free takes null. All three receive
 * `user` unread. A context keeps a copy of
 * the record, so it need not outlive the call that hands it over. */
typedef struct vorn_alloc {
  void* (*malloc)(void* user, size_t size);
  void* (*realloc)(void* user, void* block, size_t size);
  void (*free)(void* user, void* block);
  void* user;
} vorn_alloc;

/* ---- Decoding ----------------------------------------------------------- */

typedef struct vorn_decoder vorn_decoder;

/* Reads up to `size` bytes into `destination`: the number read, 0 at the
 * end of the data, or a negative number when reading failed. Returning
 * fewer bytes than asked is not the end; 0 is. */
typedef ptrdiff_t (*vorn_read_fn)(void* user, void* destination, size_t size);

/* A new decoder using `alloc` (null: the C library's malloc, realloc and
 * free), or null when it cannot be allocated or `alloc` lacks a function.
 * Its limits are the defaults: any width up to VORN_MAX_WIDTH, any height,
 * at most VORN_DEFAULT_MAX_PIXELS pixels. */
VORN_API vorn_decoder* vorn_decoder_new(const vorn_alloc* alloc);
/* Releases the decoder and everything it holds; closes a file it opened
 * (vorn_decoder_set_path), never one it was handed. Null is ignored. */
VORN_API void vorn_decoder_free(vorn_decoder* dec);

/* The source, set once, before vorn_decoder_read_info:
 *  - set_buffer: `size` bytes at `data`, which must stay unchanged until
 *    the decoder is freed;
 *  - set_stream: a read callback, handed `user`;
 *  - set_file: a FILE* open for reading, read from where it stands; not
 *    closed;
 *  - set_path: a file opened by name (VORN_E_OPEN with errno when it
 *    cannot be), closed by vorn_decoder_free.
 * The decoder reads the source from start to end and never seeks. */
VORN_API int vorn_decoder_set_buffer(vorn_decoder* dec, const void* data,
                                     size_t size);
VORN_API int vorn_decoder_set_stream(vorn_decoder* dec, vorn_read_fn read,
                                     void* user);
VORN_API int vorn_decoder_set_file(vorn_decoder* dec, FILE* file);
VORN_API int vorn_decoder_set_path(vorn_decoder* dec, const char* path);

/* Limits checked against the header by vorn_decoder_read_info, before
 * anything else is allocated: width, height and width x height at most
 * these (inclusive). UINT32_MAX, UINT32_MAX and UINT64_MAX lift them.
 * Before vorn_decoder_read_info only. */
VORN_API int vorn_decoder_set_limits(vorn_decoder* dec, uint32_t max_width,
                                     uint32_t max_height, uint64_t max_pixels);

/* Non-zero: rows are delivered top row of the picture first, whatever the
 * file's orientation. For a bottom-up file the decoder then decodes the
 * whole image at the first row call, holding it packed (height x
 * ceil(width / 8) bytes); vorn_decode_image needs no such copy. 0 (the
 * default): rows in stored order. Before the first row call only. */
VORN_API int vorn_decoder_set_top_down(vorn_decoder* dec, int top_down);

/* Reads the header into `info` (null to skip the copy) and checks it
 * against the limits. Called by the first row call when it was not.
 * Again after success: the same info, VORN_SUCCESS. */
VORN_API int vorn_decoder_read_info(vorn_decoder* dec, vorn_info* info);

/* The next row in `format` (not RUNS) into `row`, which holds `size`
 * bytes, at least vorn_row_bytes of the width: VORN_SUCCESS, VORN_END when
 * every row has been delivered (nothing written), VORN_E_BUFFER, or the
 * image's failure. */
VORN_API int vorn_decode_row(vorn_decoder* dec, int format, void* row,
                             size_t size);

/* The next row as run lengths (VORN_FORMAT_RUNS) into `runs`, which holds
 * `capacity` entries, at least width + 1: VORN_SUCCESS with *count set,
 * VORN_END, VORN_E_BUFFER, or the image's failure. */
VORN_API int vorn_decode_runs(vorn_decoder* dec, uint32_t* runs,
                              size_t capacity, size_t* count);

/* Every row not yet delivered, in `format` (not RUNS), into `pixels`
 * (`size` bytes): row i of the image at pixels + i * stride, rows counted
 * from the top of the picture when top-down is set, else in stored order.
 * `stride` 0 means vorn_row_bytes of the width. On VORN_E_DAMAGED the
 * rows decoded before the damage are in place and the rest are value 0.
 * Rows already pulled with the row calls keep their places, unwritten. */
VORN_API int vorn_decode_image(vorn_decoder* dec, int format, void* pixels,
                               size_t size, size_t stride);

/* Rows decoded from the data so far, in stored order: after VORN_E_DAMAGED
 * the number of whole rows before the damage, which is also the stored
 * index of the row where decoding stopped. */
VORN_API uint32_t vorn_decoder_rows_decoded(const vorn_decoder* dec);

/* ---- Encoding ----------------------------------------------------------- */

typedef struct vorn_encoder vorn_encoder;

/* Writes all `size` bytes from `data`: 0 on success, non-zero when writing
 * failed (the encoder then stops with VORN_E_WRITE). */
typedef int (*vorn_write_fn)(void* user, const void* data, size_t size);

/* A new encoder using `alloc` (null: the C library's), or null. */
VORN_API vorn_encoder* vorn_encoder_new(const vorn_alloc* alloc);
/* Releases the encoder. A file it created (vorn_encoder_set_path) and did
 * not finish is removed; a memory buffer not taken is released. */
VORN_API void vorn_encoder_free(vorn_encoder* enc);

/* The sink, set once, before the first row:
 *  - set_buffer: a buffer the encoder grows; vorn_encoder_take_buffer
 *    hands it over after vorn_encode_finish;
 *  - set_stream: a write callback, handed `user`;
 *  - set_file: a FILE* open for writing, written where it stands, not
 *    closed (and not flushed: the caller's fclose or fflush does that);
 *  - set_path: a file created or truncated by name (VORN_E_OPEN with
 *    errno), closed by vorn_encode_finish; removed again if the encoding
 *    fails or the encoder is freed unfinished (a regular file only: a
 *    device or a FIFO named here is written straight through and stays). */
VORN_API int vorn_encoder_set_buffer(vorn_encoder* enc);
VORN_API int vorn_encoder_set_stream(vorn_encoder* enc, vorn_write_fn write,
                                     void* user);
VORN_API int vorn_encoder_set_file(vorn_encoder* enc, FILE* file);
VORN_API int vorn_encoder_set_path(vorn_encoder* enc, const char* path);

/* The image to write: width, height, resolutions, orientation and palette
 * of `info` (its header and bits_per_pixel are not read: the header is the
 * one the size needs, and bits per pixel 1). Before the first row only;
 * required. VORN_E_SIZE for a width over VORN_MAX_WIDTH, VORN_E_ARGUMENT
 * for an orientation other than VORN_TOP_DOWN and VORN_BOTTOM_UP.
 * A width or height of 0 makes a file of no pixels. Resolutions over 65535
 * are kept only by a long header, so a short header stores their low 16
 * bits, as every writer of the format does. */
VORN_API int vorn_encoder_set_info(vorn_encoder* enc, const vorn_info* info);

/* Non-zero: rows are given top row of the picture first, whatever the
 * orientation. For a bottom-up image the encoder then holds every row
 * (height x ceil(width / 8) bytes) and codes them at vorn_encode_finish;
 * vorn_encode_image needs no such copy. 0 (the default): rows in the
 * order the file stores them. Before the first row only. */
VORN_API int vorn_encoder_set_top_down(vorn_encoder* enc, int top_down);

/* The next row, in VORN_FORMAT_PACKED, _INDEX8 or _MASK8, `size` bytes at
 * `row` (at least vorn_row_bytes of the width): VORN_SUCCESS, VORN_E_ROWS
 * past the last row, VORN_E_BUFFER, VORN_E_FORMAT, or the encoding's
 * failure (VORN_E_WRITE, VORN_E_MEMORY). */
VORN_API int vorn_encode_row(vorn_encoder* enc, int format, const void* row,
                             size_t size);

/* Every row not yet given, from `pixels` (`size` bytes, row i at
 * pixels + i * stride, counted as for vorn_encode_row; `stride` 0 means
 * vorn_row_bytes of the width), then vorn_encode_finish. */
VORN_API int vorn_encode_image(vorn_encoder* enc, int format,
                               const void* pixels, size_t size, size_t stride);

/* Ends the coded data and writes what is held: the file is complete when
 * this returns VORN_SUCCESS. VORN_E_ROWS when rows are missing (nothing
 * more is written). Again after success: VORN_SUCCESS. */
VORN_API int vorn_encode_finish(vorn_encoder* enc);

/* After vorn_encode_finish on a buffer sink: hands over the file's bytes
 * (never none: a file has at least its header) in a block of the
 * encoder's allocator; release it with that allocator's free, free() for
 * the default one. Once only: later calls return VORN_E_ORDER. */
VORN_API int vorn_encoder_take_buffer(vorn_encoder* enc, void** data,
                                      size_t* size);

/* Bytes written to the sink so far. */
VORN_API uint64_t vorn_encoder_bytes_written(const vorn_encoder* enc);

/* ---- One call ------------------------------------------------------------ */

/* Decodes the whole file of `size` bytes at `data` into a new block of
 * the C library's malloc (release it with free()), top row of the picture
 * first, rows of vorn_row_bytes in `format` (not RUNS), under the default
 * limits. VORN_SUCCESS with *pixels, *pixels_size and `info` (may be null)
 * set; on failure *pixels is null, and nothing is held. A damaged file
 * fails with VORN_E_DAMAGED: the rows before the damage are for the
 * context calls to give. */
VORN_API int vorn_decode_memory(const void* data, size_t size, int format,
                                vorn_info* info, void** pixels,
                                size_t* pixels_size);

/* Encodes the image `info` describes from `pixels` (`size` bytes, top
 * row first, `stride` 0 for vorn_row_bytes) in VORN_FORMAT_PACKED,
 * _INDEX8 or _MASK8 into a new block of malloc: VORN_SUCCESS with *data
 * and *data_size set (release with free()); on failure *data is null. */
VORN_API int vorn_encode_memory(const vorn_info* info, int format,
                                const void* pixels, size_t size, size_t stride,
                                void** data, size_t* data_size);

#ifdef __cplusplus
}
#endif

#endif /* VORN_H */
