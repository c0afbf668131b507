// win32_test_kernel.h - control interface of the stand-in host kernel DLL.
//
// The stand-in exports the eight kernel services by ordinal only, like the
// real kernel library, and works on real files and heap blocks through the
// Win32 API. Beside them it exports, by name, the functions below, with
// which a test program arms faults and reads the accounting: the same
// faults and counts as the in-memory test host of the native build
// (host/test_host.h). Faults are armed by call index (0 = the first call of
// that service since the last reset).
#pragma once

#include <stdint.h>

#include "filter/vornflt.h"

#if defined(VORN_KERNEL_IMPLEMENTATION)
#define VORN_TEST_KERNEL_API __declspec(dllexport)
#else
#define VORN_TEST_KERNEL_API __declspec(dllimport)
#endif

extern "C" {

enum {
  TEST_KERNEL_READ_NORMAL = 0,
  TEST_KERNEL_READ_FEWER = 1,   // delivers readFewerBy bytes less (at least
                                // one byte is kept when there was any)
  TEST_KERNEL_READ_ZERO = 2,    // delivers nothing, as at the end of a file
  TEST_KERNEL_READ_FAILURE = 3  // returns -1
};

typedef struct TestKernelFaults {
  int32_t failAllocAt;   // the allocation with this index returns null
  int32_t shortWriteAt;  // the write with this index writes one byte less
  int32_t readFaultAt;   // the read with this index misbehaves as readFault
  int32_t readFault;     // TEST_KERNEL_READ_*
  uint32_t readFewerBy;  // for TEST_KERNEL_READ_FEWER
  int32_t openResult;    // non-zero: hostOpen returns this and opens nothing
  int32_t firstHandle;   // the first handle handed out (0 is valid)
} TestKernelFaults;

// One service call. a, b, c per service: open: flags, permission, result;
// close: handle, result; read and write: handle, count asked, result; seek:
// handle, offset, origin; alloc: size, index, 1 if a block was given; free:
// index of the block's allocation (-1 when unknown); setPalette: parameter.
typedef struct TestKernelCall {
  char service[12];  // "open", "close", "read", "write", "seek", "alloc",
                     // "free", "setPalette"
  int32_t a, b, c;
} TestKernelCall;

typedef struct TestKernelStats {
  int32_t calls;       // every service call since the reset
  int32_t allocCalls;  // allocation calls, failed ones included
  int32_t allocCount;  // blocks handed out
  int32_t freeCount;   // blocks released
  int32_t liveBlocks;  // blocks not yet released
  int32_t opens;       // handles handed out
  int32_t closes;      // handles closed
  int32_t readCalls;
  int32_t writeCalls;
  int32_t paletteCalls;
  int32_t errors;  // misuse: bad handle, double free, null name, ...
  BitmapDescriptor* paletteBitmap;  // of the last hostSetPalette
  uint32_t paletteParameter;
  uint8_t palette[8];
} TestKernelStats;

// Releases whatever is still held, clears every fault and all accounting.
VORN_TEST_KERNEL_API void testKernelReset(void);
VORN_TEST_KERNEL_API void testKernelSetFaults(const TestKernelFaults* faults);
VORN_TEST_KERNEL_API void testKernelNoFaults(TestKernelFaults* faults);
VORN_TEST_KERNEL_API void testKernelGetStats(TestKernelStats* stats);
// Copies up to capacity calls, in order; returns the number of calls made.
VORN_TEST_KERNEL_API int32_t testKernelGetCalls(TestKernelCall* calls,
                                                int32_t capacity);
// The first misuse seen, as text ("" when none); returns its length.
VORN_TEST_KERNEL_API int32_t testKernelFirstError(char* text, int32_t capacity);

}  // extern "C"
