/* read_to_buffer.c - reads a VORN file into an 8-bit grey buffer with the
 * twelve-line read of vorn.h, prints its size and resolution, and writes
 * it as a PGM when OUT is given.
 *
 *   read_to_buffer IN.vorn [OUT.pgm]
 */
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <vorn.h>

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    fprintf(stderr, "usage: read_to_buffer IN.vorn [OUT.pgm]\n");
    return 2;
  }
  const char* path = argv[1];

  vorn_decoder* dec = vorn_decoder_new(NULL);
  vorn_info info = {0};
  int status = vorn_decoder_set_path(dec, path);
  if (status == VORN_SUCCESS) status = vorn_decoder_set_top_down(dec, 1);
  if (status == VORN_SUCCESS) status = vorn_decoder_read_info(dec, &info);
  size_t size = (size_t)info.width * info.height;
  unsigned char* pixels = malloc(size + 1);
  if (status == VORN_SUCCESS && pixels == NULL) status = VORN_E_MEMORY;
  if (status == VORN_SUCCESS)
    status = vorn_decode_image(dec, VORN_FORMAT_GRAY8, pixels, size, 0);
  vorn_decoder_free(dec);

  if (status != VORN_SUCCESS) {
    fprintf(stderr, "read_to_buffer: %s: %s\n", path, vorn_strerror(status));
    free(pixels);
    return 1;
  }
  printf("%s: %" PRIu32 " x %" PRIu32 " pixels, %" PRIu32 " x %" PRIu32
         " dpi\n",
         path, info.width, info.height, info.x_resolution, info.y_resolution);
  if (argc == 3) {
    FILE* out = fopen(argv[2], "wb");
    int ok = out != NULL &&
             fprintf(out, "P5\n%" PRIu32 " %" PRIu32 "\n255\n", info.width,
                     info.height) > 0 &&
             fwrite(pixels, 1, size, out) == size;
    if (out != NULL && fclose(out) != 0) ok = 0;
    if (!ok) {
      perror(argv[2]);
      remove(argv[2]);
      free(pixels);
      return 1;
    }
  }
  free(pixels);
  return 0;
}
