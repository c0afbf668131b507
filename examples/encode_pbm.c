/* encode_pbm.c - encodes a binary PBM (P4) into a VORN file, a row at a
 * time. A PBM row is a VORN_FORMAT_PACKED row, 1 for black, as in a VORN
 * file whose palette entry 0 is white and entry 1 black (vorn_info_init's
 * palette, with 300 x 300 dpi). The header is read as netpbm writes it:
 * "P4", the width and the height, without comments.
 *
 *   encode_pbm IN.pbm OUT.vorn
 */
#include <ctype.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <vorn.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: encode_pbm IN.pbm OUT.vorn\n");
    return 2;
  }
  FILE* in = fopen(argv[1], "rb");
  if (in == NULL) {
    perror(argv[1]);
    return 1;
  }
  uint32_t width, height;
  if (fscanf(in, "P4 %" SCNu32 " %" SCNu32, &width, &height) != 2 ||
      !isspace(getc(in))) {
    fprintf(stderr, "encode_pbm: %s: not a binary PBM\n", argv[1]);
    fclose(in);
    return 1;
  }

  vorn_info info;
  vorn_info_init(&info, width, height);
  size_t row_bytes = ((size_t)width + 7) / 8;
  unsigned char* row = malloc(row_bytes + 1);
  vorn_encoder* enc = vorn_encoder_new(NULL);
  int status = row != NULL && enc != NULL ? VORN_SUCCESS : VORN_E_MEMORY;
  /* The image first: a size the codec cannot take creates no file. */
  if (status == VORN_SUCCESS) status = vorn_encoder_set_info(enc, &info);
  if (status == VORN_SUCCESS) status = vorn_encoder_set_path(enc, argv[2]);
  uint32_t y = 0;
  while (status == VORN_SUCCESS && y < height &&
         fread(row, 1, row_bytes, in) == row_bytes) {
    status = vorn_encode_row(enc, VORN_FORMAT_PACKED, row, row_bytes);
    y++;
  }
  /* VORN_E_ROWS: the PBM ended before its last row. */
  if (status == VORN_SUCCESS) status = vorn_encode_finish(enc);
  if (status == VORN_E_ROWS)
    fprintf(stderr,
            "encode_pbm: %s: ends after %" PRIu32 " of %" PRIu32 " rows\n",
            argv[1], y, height);
  else if (status != VORN_SUCCESS)
    fprintf(stderr, "encode_pbm: %s: %s\n", argv[2], vorn_strerror(status));
  vorn_encoder_free(enc); /* removes OUT unless it was finished */
  free(row);
  fclose(in);
  return status == VORN_SUCCESS ? 0 : 1;
}
