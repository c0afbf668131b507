/* vornflt.h - public interface of the VORN bilevel image filter.
 *
 * A host loads the filter as a library and drives it through three entry
 * points, each taking the address of one request record that the host
 * filled:
 *
 *   fltInfo  recognises a file the host has opened and fills an
 *            ImageFileInfo (returns VORN_OK, that is 1, or 0 when the file
 *            is not ours or the request or its info is null);
 *   fltLoad  opens a file by name, decodes it and hands every row to the
 *            host's row callback as a RunLengthRow;
 *   fltSave  fetches the rows of a 1-bit host bitmap through callbacks and
 *            writes a new file.
 *
 * On a 32-bit build every field stands at the byte offset of the host's
 * record layout (checked by static assertions in filter/record_layout.cpp);
 * on a 64-bit build the same fields come in the same order with native
 * pointers. Fields named reservedNN are neither read nor written by the
 * filter.
 */
#ifndef VORNFLT_H
#define VORNFLT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Calling convention of the entry points, the host callbacks and the host
 * kernel services. Empty on every platform but 32-bit Windows, where the
 * build setting VORN_CALLING_CONVENTION chooses it (see CMakeLists.txt). */
#ifndef VORN_CALL
#if defined(_WIN32) && !defined(_WIN64) && defined(VORN_USE_CDECL)
#define VORN_CALL __cdecl
#elif defined(_WIN32) && !defined(_WIN64)
#define VORN_CALL __stdcall
#else
#define VORN_CALL
#endif
#endif

/* The library entry DllMain keeps the system's __stdcall on Windows,
 * whatever VORN_CALL is. */
#if defined(_WIN32) && !defined(_WIN64)
#define VORN_LIBRARY_ENTRY_CALL __stdcall
#else
#define VORN_LIBRARY_ENTRY_CALL VORN_CALL
#endif

/* Marks the entry points whose status the caller must look at (C++17 and
 * later; empty elsewhere). */
#if defined(__cplusplus) && __cplusplus >= 201703L
#define VORN_NODISCARD [[nodiscard]]
#else
#define VORN_NODISCARD
#endif

#ifndef VORN_EXPORT
#if defined(_WIN32)
#define VORN_EXPORT
#else
#define VORN_EXPORT __attribute__((visibility("default")))
#endif
#endif

/* Status codes of fltLoad and fltSave. Any other value is the status that a
 * host callback returned, passed on unchanged. -8, -27, -28 and -29 are
 * found before anything is opened or allocated, but for the save's palette
 * block and row buffer, which exist only after the prepare callback: those
 * fail as any later failure does (the file closed, the finish callback
 * called once). */
enum {
  VORN_OK = 1,
  VORN_ERR_MEMORY = -1,         /* memory exhausted */
  VORN_ERR_SHORT_WRITE = -5,    /* a write delivered fewer bytes than asked */
  VORN_ERR_SHORT_READ = -7,     /* a read came up short, or the coded data
                                   ended early or is damaged */
  VORN_ERR_NO_FILE_NAME = -8,   /* load: no file name */
  VORN_ERR_OPEN = -10,          /* load: the file cannot be opened */
  VORN_ERR_CREATE = -14,        /* save: the file cannot be created */
  VORN_ERR_BITS_PER_PIXEL = -27, /* save: bits per pixel other than 1 */
  VORN_ERR_BAD_REQUEST = -28,   /* a record or a field the call needs is
                                   null or out of range: a null request or
                                   bitmap, a null callback, for the load a
                                   null info or a readBufferSize of 0, for
                                   the save a palette block the prepare
                                   callback left null or a row buffer null
                                   after a get-row call */
  VORN_ERR_IMAGE_SIZE = -29     /* the bitmap's width is outside 1 to
                                   1073741816 (load) or 0 to 1073741816
                                   (save) */
};

/* Row flags handed to the row callback. */
enum {
  VORN_ROW_ALWAYS = 0x13, /* set on every row */
  VORN_ROW_FIRST = 0x04,  /* row 0 */
  VORN_ROW_LAST = 0x08    /* row height - 1 */
};

/* The host's bitmap. The filter reads width and height, passes
 * paletteParameter to hostSetPalette, reads (save) or writes (load)
 * orientation and the resolutions. It never touches pixel storage.
 * palette is not part of what the filter uses: the native host's
 * hostSetPalette stores the two 4-byte entries there. */
typedef struct BitmapDescriptor {
  uint32_t reserved0[3];
  int32_t width;             /* 12: pixels per row */
  uint32_t height;           /* 16: rows */
  uint8_t palette[8];        /* 20: native host: the entries hostSetPalette gave */
  uint32_t reserved28[3];
  uint32_t paletteParameter; /* 40: handed to hostSetPalette unread */
  uint32_t reserved44;
  int32_t orientation;       /* 48: 1 = top-down; anything else is bottom-up */
  uint32_t reserved52[5];
  uint32_t xResolution;      /* 72 */
  uint32_t yResolution;      /* 76 */
} BitmapDescriptor;

/* The host's file-information record, filled by fltInfo. */
typedef struct ImageFileInfo {
  uint32_t reserved0;
  uint32_t formatCode;   /* 4: 26 */
  uint32_t reserved8[4];
  uint32_t width;        /* 24 */
  uint32_t height;       /* 28 */
  uint32_t bitsPerPixel; /* 32 */
  uint32_t reserved36;
  uint32_t imageSize;    /* 40: rows padded to 4 bytes, times height, wrapping */
  char formatName[20];   /* 44: "VORN Proprietary" */
  uint32_t orientation;  /* 64: 1 or 4 */
  uint32_t field68;      /* 68: set to 0 (the host's meaning) */
  uint32_t field72;      /* 72: set to 1 (the host's meaning) */
  uint32_t reserved76;
  uint32_t xResolution;  /* 80 */
  uint32_t yResolution;  /* 84 */
  uint32_t infoFlags;    /* 88: fltInfo sets bit 0x40, keeps the others */
} ImageFileInfo;

/* One decoded row: runCount 16-bit run lengths, alternately of value-0 and
 * value-1 pixels, starting and ending with a value-0 run (either may be 0).
 * Runs longer than 65535 pixels are split as 65535, 0, rest. */
typedef struct RunLengthRow {
  int32_t runCount;
  uint16_t runs[1]; /* runCount entries; the block holds width + 2 */
} RunLengthRow;

/* Address of the first run of a row (runs[] is longer than declared). */
static inline uint16_t* vornRuns(RunLengthRow* row) {
  return (uint16_t*)((unsigned char*)row + offsetof(RunLengthRow, runs));
}

/* Host callbacks. Each returns VORN_OK (1) to go on; any other value stops
 * the operation, which returns that value. A "place" is a variable of the
 * filter's own whose address the callback receives. */
typedef int32_t(VORN_CALL* PrepareCallback)(
    BitmapDescriptor* bitmap, uintptr_t* contextPlace, int32_t bitsPerPixel,
    uintptr_t* passThrough1, uint8_t** rowBufferPlace, int32_t one,
    uintptr_t passThrough2, uintptr_t passThrough3,
    uint8_t** paletteBlockPlace);

typedef int32_t(VORN_CALL* GetRowCallback)(
    BitmapDescriptor* bitmap, uintptr_t context, uint8_t* rowBuffer,
    uint32_t rowIndex, int32_t one, uintptr_t passThrough1,
    uintptr_t passThrough2, uintptr_t passThrough3, uint8_t* paletteBlock);

typedef int32_t(VORN_CALL* FinishCallback)(BitmapDescriptor* bitmap,
                                            uintptr_t* contextPlace,
                                            uintptr_t* passThrough1,
                                            uint8_t** rowBufferPlace,
                                            uint8_t** paletteBlockPlace);

typedef int32_t(VORN_CALL* RowCallback)(ImageFileInfo* info,
                                         BitmapDescriptor* bitmap,
                                         RunLengthRow* row, uint32_t flags,
                                         uint32_t rowIndex, int32_t one,
                                         uintptr_t userData);

/* Argument of fltInfo. */
typedef struct InfoRequest {
  uint32_t reserved0;
  int32_t handle;      /* 4: a file the host opened; fltInfo moves its position */
  ImageFileInfo* info; /* 8 */
} InfoRequest;

/* Argument of fltLoad. bitmap->width and bitmap->height must already be the
 * image's (from the ImageFileInfo that fltInfo filled). */
typedef struct LoadRequest {
  const char* fileName;     /* 0: null is refused with -8 */
  BitmapDescriptor* bitmap; /* 4 */
  uint32_t reserved8;
  RowCallback rowCallback;  /* 12 */
  uintptr_t userData;       /* 16: handed to rowCallback unread */
  uint8_t reserved20[32];
  uint32_t readBufferSize;  /* 52: bytes asked of every read; 0 is refused */
  uint8_t reserved56[32];
  ImageFileInfo* info;      /* 88: orientation and resolutions come from here */
} LoadRequest;

/* Argument of fltSave. The three callback fields stand two bytes off a
 * 4-byte boundary in the host's layout, so the record is packed. */
#pragma pack(push, 1)
typedef struct SaveRequest {
  const char* fileName;     /* 0 */
  BitmapDescriptor* bitmap; /* 4 */
  int32_t bitsPerPixel;     /* 8: must be 1 */
  uint32_t reserved12;
  uintptr_t passThrough1;   /* 16: by address to prepare/finish, by value to get-row */
  uintptr_t passThrough2;   /* 20 */
  uintptr_t passThrough3;   /* 24 */
  uint8_t reserved28[1666];
  PrepareCallback prepareCallback; /* 1694 */
  FinishCallback finishCallback;   /* 1698 */
  GetRowCallback getRowCallback;   /* 1702 */
} SaveRequest;
#pragma pack(pop)

/* The entry points. */
VORN_EXPORT int32_t VORN_LIBRARY_ENTRY_CALL DllMain(void* module,
                                                    uint32_t reason,
                                                    void* reserved);
VORN_NODISCARD VORN_EXPORT int32_t VORN_CALL fltInfo(InfoRequest* request);
VORN_NODISCARD VORN_EXPORT int32_t VORN_CALL fltLoad(LoadRequest* request);
VORN_NODISCARD VORN_EXPORT int32_t VORN_CALL fltSave(SaveRequest* request);

#ifdef __cplusplus
}
#endif

#endif /* VORNFLT_H */
