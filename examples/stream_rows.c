/* stream_rows.c - decodes a VORN file from standard input a row at a time
 * and writes it to standard output as a binary PBM (P4), black where the
 * file's palette has its darker colour, the top row of the picture first.
 * Only one row is held, whatever the height (but the whole image, packed,
 * for a file stored bottom-up). Damaged data ends the image early: the
 * rows before the damage are written, then a message names the row where
 * decoding stopped, and the exit status is 1.
 *
 *   stream_rows < IN.vorn > OUT.pbm
 */
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vorn.h>

static unsigned long luminance(const uint8_t rgb[3]) {
  return 299ul * rgb[0] + 587ul * rgb[1] + 114ul * rgb[2];
}

int main(void) {
  vorn_decoder* dec = vorn_decoder_new(NULL);
  vorn_info info = {0};
  int status = vorn_decoder_set_file(dec, stdin);
  if (status == VORN_SUCCESS) status = vorn_decoder_set_top_down(dec, 1);
  if (status == VORN_SUCCESS) status = vorn_decoder_read_info(dec, &info);
  size_t pbm_bytes = ((size_t)info.width + 7) / 8;
  unsigned char* row = malloc((size_t)info.width + 1);
  unsigned char* pbm = malloc(pbm_bytes + 1);
  if (status == VORN_SUCCESS && (row == NULL || pbm == NULL))
    status = VORN_E_MEMORY;

  uint32_t written = 0;
  if (status == VORN_SUCCESS) {
    /* A PBM's 1 is black: the value of the darker entry, 1 on a tie. */
    unsigned char black =
        luminance(info.palette[1]) <= luminance(info.palette[0]) ? 1 : 0;
    printf("P4\n%" PRIu32 " %" PRIu32 "\n", info.width, info.height);
    while ((status = vorn_decode_row(dec, VORN_FORMAT_INDEX8, row,
                                     info.width)) == VORN_SUCCESS) {
      memset(pbm, 0, pbm_bytes);
      for (uint32_t x = 0; x < info.width; x++)
        if (row[x] == black) pbm[x / 8] |= 0x80 >> (x % 8);
      fwrite(pbm, 1, pbm_bytes, stdout);
      written++;
    }
    if (status == VORN_END) status = VORN_SUCCESS;
  }
  if (status == VORN_E_DAMAGED)
    fprintf(stderr,
            "stream_rows: row %" PRIu32 " of %" PRIu32 ": %s (%" PRIu32
            " rows written)\n",
            vorn_decoder_rows_decoded(dec), info.height, vorn_strerror(status),
            written);
  else if (status != VORN_SUCCESS)
    fprintf(stderr, "stream_rows: %s\n", vorn_strerror(status));
  if (fflush(stdout) != 0 || ferror(stdout)) {
    perror("stream_rows: standard output");
    status = VORN_E_WRITE;
  }
  vorn_decoder_free(dec);
  free(row);
  free(pbm);
  return status == VORN_SUCCESS ? 0 : 1;
}
