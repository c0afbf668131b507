// verify_rows.cpp - a load that checks every row (see verify_rows.h).
#include "tools/verify_rows.h"

#include "tools/cli_common.h"
#include "tools/load_host.h"

namespace vorn::cli {
namespace {

// The load checks every row before a sink sees it; nothing else is done.
class CheckedRows : public RowSink {
 public:
  int32_t row(const BitmapDescriptor&, RunLengthRow&, uint32_t) override {
    return VORN_OK;
  }
};

}  // namespace

Verified verifyRows(const std::string& fileName, const ImageFileInfo& info) {
  ImageFileInfo described = info;  // fltLoad may write to it
  CheckedRows rows;
  const Loaded loaded = loadFile(fileName, described, rows);
  Verified v;
  v.rows = loaded.rows;
  v.status = loaded.status;
  if (loaded.status == VORN_OK && !loaded.unsound && v.rows == info.height) {
    v.ok = true;
    return v;
  }
  if (loaded.unsound || loaded.status == VORN_OK ||
      loaded.status == VORN_ERR_SHORT_READ) {
    v.damaged = true;
    v.status = VORN_ERR_SHORT_READ;
  }
  return v;
}

std::string verifyFailure(const Verified& verified, uint32_t height) {
  return "load failed with status " + statusText(verified.status) + " after " +
         std::to_string(verified.rows) + " of " + std::to_string(height) +
         " rows";
}

}  // namespace vorn::cli
