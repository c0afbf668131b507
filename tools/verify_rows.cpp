// verify_rows.cpp - a load that checks every row (see verify_rows.h).
#include "tools/verify_rows.h"

#include "tools/cli_common.h"
#include "tools/load_host.h"

namespace vorn::cli {
namespace {

class CheckedRows : public RowSink {
 public:
  explicit CheckedRows(int32_t width) : width_(width) {}

  int32_t row(const BitmapDescriptor&, RunLengthRow& row,
              uint32_t index) override {
    if (index != rows_ || !runsAreSound(row, width_)) {
      unsound_ = true;
      return VORN_ERR_SHORT_READ;
    }
    ++rows_;
    return VORN_OK;
  }

  uint32_t rows() const { return rows_; }
  bool unsound() const { return unsound_; }

 private:
  int32_t width_;
  uint32_t rows_ = 0;
  bool unsound_ = false;
};

}  // namespace

Verified verifyRows(const std::string& fileName, const ImageFileInfo& info) {
  ImageFileInfo described = info;  // fltLoad may write to it
  CheckedRows rows(int32_t(info.width));
  const Loaded loaded = loadFile(fileName, described, rows);
  Verified v;
  v.rows = rows.rows();
  v.status = loaded.status;
  if (loaded.status == VORN_OK && !rows.unsound() && v.rows == info.height) {
    v.ok = true;
    return v;
  }
  if (rows.unsound() || loaded.status == VORN_OK ||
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
