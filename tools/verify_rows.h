// verify_rows.h - `vorn info --verify`: a load of the whole file whose rows
// are checked, never painted.
//
// Every row comes through the filter's run-length path, as a host gets it,
// and must be the next row and add up to the width (runsAreSound); nothing
// is expanded into pixels, so a verify costs the decode alone.
#pragma once

#include <cstdint>
#include <string>

#include "filter/vornflt.h"

namespace vorn::cli {

struct Verified {
  bool ok = false;       // every row decoded and sound
  bool damaged = false;  // the data is damaged at row `rows`
  int32_t status = 0;    // the load's status; VORN_ERR_SHORT_READ if damaged
  uint32_t rows = 0;     // rows that decoded soundly, from the first
};

// Loads `fileName`, which fltInfo described as `info`. A load that stops
// with VORN_ERR_SHORT_READ, delivers a row that is not sound or ends before
// the last row is damaged at the first row it did not deliver soundly; any
// other failure (memory, say) says nothing about the data.
Verified verifyRows(const std::string& fileName, const ImageFileInfo& info);

// Why a load that was not damaged still failed: "load failed with status S
// after R of H rows".
std::string verifyFailure(const Verified& verified, uint32_t height);

}  // namespace vorn::cli
