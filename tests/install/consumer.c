/* consumer.c - a program built against the installed vornflt package: it
 * saves a 16 x 3 image through fltSave, describes the file with fltInfo and
 * loads it back through fltLoad, and checks every row against the one it
 * saved. Prints "ok" and exits with 0 when all agree. */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <vornflt.h>

/* The program takes one image through the three entry points in turn: fltSave pulls the rows out
   of the callbacks prepare, getRow and finish, fltInfo reads the description through an open
   descriptor, and fltLoad pushes the rows into receiveRow. kRows is both the source of the save
   and the yardstick of the load. receiveRow reports its result through rowsMatched as well as its
   status, and main accepts the load when both agree. A failed step ends the program with 1, a
   wrong command line with 2. */
enum { kWidth = 16, kHeight = 3 };

static const uint8_t kRows[kHeight][2] = {
    {0xF0, 0x0F}, {0xAA, 0x55}, {0x00, 0xFF}};

/* Static because prepare hands out its address and the save goes on using it after prepare has
   returned. Two bytes hold the 16 pixels of a row at one bit each. */
static uint8_t rowBuffer[2];
/* Bytes 0 to 7 unused; entry 0 white at 8, entry 1 black at 12. */
static uint8_t paletteBlock[16] = {0,   0,   0,   0, 0, 0, 0, 0,
                                   255, 255, 255, 0, 0, 0, 0, 0};
/* Raised by receiveRow for a row that agrees and read by main after the load, so that a load which
   answers VORN_OK without delivering its rows still fails. */
static int rowsMatched;

static int32_t VORN_CALL prepare(BitmapDescriptor* bitmap, uintptr_t* context,
                                 int32_t bits, uintptr_t* pass1,
                                 uint8_t** rowPlace, int32_t one,
                                 uintptr_t pass2, uintptr_t pass3,
                                 uint8_t** palettePlace) {
  (void)bitmap, (void)bits, (void)pass1, (void)one, (void)pass2, (void)pass3;
  *context = 0;
  *rowPlace = rowBuffer;
  *palettePlace = paletteBlock;
  return VORN_OK;
}

static int32_t VORN_CALL getRow(BitmapDescriptor* bitmap, uintptr_t context,
                                uint8_t* row, uint32_t index, int32_t one,
                                uintptr_t pass1, uintptr_t pass2,
                                uintptr_t pass3, uint8_t* palette) {
  (void)bitmap, (void)context, (void)one, (void)pass1, (void)pass2;
  (void)pass3, (void)palette;
  /* index has to be below kHeight; main gives the bitmap that same height. */
  memcpy(row, kRows[index], 2);
  return VORN_OK;
}

static int32_t VORN_CALL finish(BitmapDescriptor* bitmap, uintptr_t* context,
                                uintptr_t* pass1, uint8_t** rowPlace,
                                uint8_t** palettePlace) {
  (void)bitmap, (void)context, (void)pass1, (void)rowPlace, (void)palettePlace;
  return VORN_OK;
}

static int32_t VORN_CALL receiveRow(ImageFileInfo* info,
                                    BitmapDescriptor* bitmap, RunLengthRow* row,
                                    uint32_t flags, uint32_t index, int32_t one,
                                    uintptr_t userData) {
  /* Starts as a row of zeros, so the runs at even positions need no writing. Row 0 (0xF0, 0x0F)
     comes as runs 0, 4, 8, 4: the second sets pixels 0 to 3, the fourth pixels 12 to 15. */
  uint8_t packed[2] = {0, 0};
  const uint16_t* runs = vornRuns(row);
  uint32_t x = 0;
  (void)info, (void)bitmap, (void)flags, (void)one, (void)userData;
  for (int32_t i = 0; i < row->runCount; ++i) {
    for (uint32_t k = 0; k < runs[i]; ++k, ++x) {
      /* Tested before the bit is set: pixel 16 would fall in packed[2], past the array. */
      if (x >= kWidth) return 0;
      /* The leftmost pixel is the high bit: pixel 9 sets 0x40 in packed[1]. */
      if (i % 2 == 1) packed[x / 8] |= (uint8_t)(0x80 >> (x % 8));
    }
  }
  /* The order matters: index is checked before kRows[index] is read. A row whose runs add up to
     fewer than 16 pixels fails on x even if its bits agree. */
  if (x != kWidth || index >= kHeight || memcmp(packed, kRows[index], 2) != 0) {
    fprintf(stderr, "consumer: row %u differs\n", (unsigned)index);
    return 0;
  }
  ++rowsMatched;
  return VORN_OK;
}

int main(int argc, char** argv) {
  BitmapDescriptor bitmap;
  SaveRequest save;
  InfoRequest probe;
  ImageFileInfo info;
  LoadRequest load;
  BitmapDescriptor loaded;
  int fd;
  int32_t status;
  if (argc != 2) {
    fprintf(stderr, "usage: consumer FILE\n");
    return 2;
  }

  memset(&bitmap, 0, sizeof bitmap);
  bitmap.width = kWidth;
  bitmap.height = kHeight;
  bitmap.orientation = 1;
  bitmap.xResolution = bitmap.yResolution = 200;
  memset(&save, 0, sizeof save);
  save.fileName = argv[1];
  save.bitmap = &bitmap;
  save.bitsPerPixel = 1;
  save.prepareCallback = prepare;
  save.getRowCallback = getRow;
  save.finishCallback = finish;
  status = fltSave(&save);
  if (status != VORN_OK) {
    fprintf(stderr, "consumer: fltSave returned %d\n", (int)status);
    return 1;
  }

  /* fltInfo is given a descriptor instead of a name, and closing it stays with this program. */
  fd = open(argv[1], O_RDONLY);
  if (fd < 0) return 1;
  memset(&probe, 0, sizeof probe);
  memset(&info, 0, sizeof info);
  probe.handle = fd;
  probe.info = &info;
  status = fltInfo(&probe);
  close(fd);
  if (status != 1 || info.width != kWidth || info.height != kHeight ||
      info.xResolution != 200 || strcmp(info.formatName, "VORN Proprietary")) {
    fprintf(stderr, "consumer: fltInfo returned %d, %u x %u\n", (int)status,
            (unsigned)info.width, (unsigned)info.height);
    return 1;
  }

  memset(&loaded, 0, sizeof loaded);
  loaded.width = (int32_t)info.width;
  loaded.height = info.height;
  memset(&load, 0, sizeof load);
  load.fileName = argv[1];
  load.bitmap = &loaded;
  load.rowCallback = receiveRow;
  load.readBufferSize = 4096;
  load.info = &info;
  status = fltLoad(&load);
  /* The status alone would not show a missing row, hence the count. */
  if (status != VORN_OK || rowsMatched != kHeight) {
    fprintf(stderr, "consumer: fltLoad returned %d after %d rows\n",
            (int)status, rowsMatched);
    return 1;
  }
  puts("ok");
  return 0;
}
