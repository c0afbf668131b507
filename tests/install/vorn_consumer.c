/* vorn_consumer.c - a program built against the installed libvorn package:
 * it writes a 16 x 3 image to FILE with a vorn_encoder, reads it back with
 * a vorn_decoder and checks the header's fields and every row against
 * what it wrote. Prints "ok" and exits with 0 when all agree. */
#include <stdio.h>
#include <string.h>
#include <vorn.h>

/* The program encodes and then decodes through the same path, carrying one status along: a step
   runs while status is VORN_SUCCESS, and the first failure skips the steps after it. The encoder
   or decoder is freed before status is judged, so success and failure share one way out. */
enum { kWidth = 16, kHeight = 3 };

static const unsigned char kRows[kHeight][2] = {
    {0xF0, 0x0F}, {0xAA, 0x55}, {0x00, 0xFF}};

/* Returns the exit code, so main can report and leave in one statement. */
static int failed(const char* what, int status) {
  fprintf(stderr, "vorn_consumer: %s: %s\n", what, vorn_strerror(status));
  return 1;
}

int main(int argc, char** argv) {
  vorn_info info;
  unsigned char row[2];
  int status;
  if (argc != 2) {
    fprintf(stderr, "usage: vorn_consumer FILE\n");
    return 2;
  }
  /* Compares the library linked at run time with the header compiled against; a stale install of
     either shows here. */
  if (vorn_version() != VORN_VERSION) {
    fprintf(stderr, "vorn_consumer: library %s, header %d\n",
            vorn_version_string(), VORN_VERSION);
    return 1;
  }

  vorn_encoder* enc = vorn_encoder_new(NULL);
  vorn_info_init(&info, kWidth, kHeight);
  info.x_resolution = info.y_resolution = 200;
  status = vorn_encoder_set_path(enc, argv[1]);
  if (status == VORN_SUCCESS) status = vorn_encoder_set_info(enc, &info);
  for (int y = 0; y < kHeight && status == VORN_SUCCESS; ++y) {
    status = vorn_encode_row(enc, VORN_FORMAT_PACKED, kRows[y], 2);
  }
  if (status == VORN_SUCCESS) status = vorn_encode_finish(enc);
  vorn_encoder_free(enc);
  if (status != VORN_SUCCESS) return failed("encoding", status);

  vorn_decoder* dec = vorn_decoder_new(NULL);
  memset(&info, 0, sizeof info);
  status = vorn_decoder_set_path(dec, argv[1]);
  if (status == VORN_SUCCESS) status = vorn_decoder_read_info(dec, &info);
  /* A wrong header becomes an error status instead of a return, so the row loop is skipped and the
     decoder is still freed. */
  if (status == VORN_SUCCESS &&
      (info.width != kWidth || info.height != kHeight ||
       info.x_resolution != 200 || info.header != VORN_HEADER_SHORT)) {
    fprintf(stderr, "vorn_consumer: read %u x %u, %u dpi\n",
            (unsigned)info.width, (unsigned)info.height,
            (unsigned)info.x_resolution);
    status = VORN_E_ARGUMENT;
  }
  for (int y = 0; y < kHeight && status == VORN_SUCCESS; ++y) {
    status = vorn_decode_row(dec, VORN_FORMAT_PACKED, row, sizeof row);
    /* row is compared after a successful decode, when it holds this row and not the one before. */
    if (status == VORN_SUCCESS && memcmp(row, kRows[y], 2) != 0) {
      fprintf(stderr, "vorn_consumer: row %d differs\n", y);
      status = VORN_E_DAMAGED;
    }
  }
  if (status == VORN_SUCCESS) {
    /* A fourth call has to answer VORN_END. Success would mean more rows than were written and
       becomes VORN_E_ROWS; other errors pass through unchanged. */
    status = vorn_decode_row(dec, VORN_FORMAT_PACKED, row, sizeof row);
    if (status == VORN_END)
      status = VORN_SUCCESS;
    else if (status == VORN_SUCCESS)
      status = VORN_E_ROWS;
  }
  vorn_decoder_free(dec);
  if (status != VORN_SUCCESS) return failed("decoding", status);
  puts("ok");
  return 0;
}
