// verify_rows.h - `vorn info --verify`: every row of a file decoded and
// dropped.
//
// The rows are pulled from a libvorn decoder as VORN_FORMAT_RUNS, the
// decoder's own form of a row, so nothing is painted: on the bundled page
// (2479 x 3508) a verify takes the 2.7 ms that PACKED rows take too, and
// on wide sparse rows, which PACKED paints byte by byte, about two thirds
// of their time. The runs of a row take a buffer of 4 bytes a pixel, of
// which a row touches as many as it has runs; where that buffer cannot be
// had (a 32-bit process and the widest rows) the rows come PACKED.
#pragma once

#include <cstdint>
#include <string>

#include "tools/vorn_input.h"

namespace vorn::cli {

struct Verified {
  bool ok = false;       // every row decoded
  bool damaged = false;  // the data is damaged at row `rows`
  int status = 0;        // the decode's status (a vorn_status)
  uint32_t rows = 0;     // rows decoded, from the first
  std::string reason;    // when neither ok nor damaged: why not verified
};

// Decodes every row of `input`, which has been opened and nothing more.
// Damage (VORN_E_DAMAGED) is reported at vorn_decoder_rows_decoded; any
// other failure (memory, a failed read, a width the codec cannot code)
// says nothing about the data, and `reason` says what it was.
Verified verifyRows(VornInput& input);

}  // namespace vorn::cli
