// record_layout.cpp - the request records against the host's byte layout.
//
// On a 32-bit build every field must stand at the host's offset; on a 64-bit
// build only the order is the host's (pointers are native), which the
// ascending offsets below also check.
#include <cstddef>

#include "filter/vornflt.h"

#define VORN_AT(record, field, offset32)                               \
  static_assert(sizeof(void*) != 4 || offsetof(record, field) == (offset32), \
                #record "." #field " is not at " #offset32)

VORN_AT(InfoRequest, handle, 4);
VORN_AT(InfoRequest, info, 8);

VORN_AT(LoadRequest, fileName, 0);
VORN_AT(LoadRequest, bitmap, 4);
VORN_AT(LoadRequest, rowCallback, 12);
VORN_AT(LoadRequest, userData, 16);
VORN_AT(LoadRequest, readBufferSize, 52);
VORN_AT(LoadRequest, info, 88);

VORN_AT(SaveRequest, fileName, 0);
VORN_AT(SaveRequest, bitmap, 4);
VORN_AT(SaveRequest, bitsPerPixel, 8);
VORN_AT(SaveRequest, passThrough1, 16);
VORN_AT(SaveRequest, passThrough2, 20);
VORN_AT(SaveRequest, passThrough3, 24);
VORN_AT(SaveRequest, prepareCallback, 1694);
VORN_AT(SaveRequest, finishCallback, 1698);
VORN_AT(SaveRequest, getRowCallback, 1702);
static_assert(sizeof(void*) != 4 || sizeof(SaveRequest) == 1706);

// No pointers: the same layout on every build.
static_assert(offsetof(BitmapDescriptor, width) == 12);
static_assert(offsetof(BitmapDescriptor, height) == 16);
static_assert(offsetof(BitmapDescriptor, paletteParameter) == 40);
static_assert(offsetof(BitmapDescriptor, orientation) == 48);
static_assert(offsetof(BitmapDescriptor, xResolution) == 72);
static_assert(offsetof(BitmapDescriptor, yResolution) == 76);

static_assert(offsetof(ImageFileInfo, formatCode) == 4);
static_assert(offsetof(ImageFileInfo, width) == 24);
static_assert(offsetof(ImageFileInfo, height) == 28);
static_assert(offsetof(ImageFileInfo, bitsPerPixel) == 32);
static_assert(offsetof(ImageFileInfo, imageSize) == 40);
static_assert(offsetof(ImageFileInfo, formatName) == 44);
static_assert(offsetof(ImageFileInfo, orientation) == 64);
static_assert(offsetof(ImageFileInfo, field68) == 68);
static_assert(offsetof(ImageFileInfo, field72) == 72);
static_assert(offsetof(ImageFileInfo, xResolution) == 80);
static_assert(offsetof(ImageFileInfo, yResolution) == 84);
static_assert(offsetof(ImageFileInfo, infoFlags) == 88);

static_assert(offsetof(RunLengthRow, runs) == 4);

// Field order on every build.
static_assert(offsetof(LoadRequest, bitmap) < offsetof(LoadRequest, rowCallback) &&
              offsetof(LoadRequest, rowCallback) < offsetof(LoadRequest, userData) &&
              offsetof(LoadRequest, userData) < offsetof(LoadRequest, readBufferSize) &&
              offsetof(LoadRequest, readBufferSize) < offsetof(LoadRequest, info));
static_assert(offsetof(SaveRequest, passThrough3) < offsetof(SaveRequest, prepareCallback) &&
              offsetof(SaveRequest, prepareCallback) < offsetof(SaveRequest, finishCallback) &&
              offsetof(SaveRequest, finishCallback) < offsetof(SaveRequest, getRowCallback));
