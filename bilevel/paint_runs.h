// paint_runs.h - a run-length row painted into a packed row of pixels.
//
// Packed rows hold 8 pixels a byte, the first in the top bit, a set bit for
// pixel value 1, as PBM, PNG and TIFF rows and the hosts' 1-bit bitmaps
// do. Painting is the last step of every decode to pixels, so it is done a
// 64-pixel word at a time, with as few branches as the runs allow.
#pragma once

#include <cstdint>

namespace vorn {

// Writes the (width + 7) / 8 bytes of `packed` from `count` run lengths,
// alternately of value-0 and value-1 pixels from the left end. Runs past
// the width are cut at it; if the runs end before it the rest is 0, and so
// are the spare bits after the last pixel.
void paintRuns(const uint16_t* runs, int32_t count, uint32_t width,
               uint8_t* packed);

}  // namespace vorn
