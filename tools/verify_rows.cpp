// verify_rows.cpp - every row decoded and dropped (see verify_rows.h).
#include "tools/verify_rows.h"

#include <cstdint>
#include <memory>
#include <new>

#include "tools/cli_common.h"
#include "tools/pbm.h"
#include "tools/pixel_limit.h"

namespace vorn::cli {

// Pulls the rows one by one into a single reused buffer until the height is reached or a call
// fails, then sorts the last status into ok, damaged or a reason.
Verified verifyRows(VornInput& input) {
  Verified v;
  const uint32_t height = input.info().height;
  const Decoder decoder = input.openDecoder(kNoPixelLimit);
  if (decoder == nullptr) {
    v.reason = input.reason();
    return v;
  }
  const size_t runCapacity = size_t(input.info().width) + 1;
  const size_t packedBytes = pbmRowBytes(input.info().width);
  std::unique_ptr<uint32_t[]> runs;
  std::unique_ptr<uint8_t[]> packed;
  // new[] throws, rather than failing, for more than PTRDIFF_MAX bytes.
  if (runCapacity <= PTRDIFF_MAX / sizeof(uint32_t)) {
    runs.reset(new (std::nothrow) uint32_t[runCapacity]);
  }
  // Reached with runs still null when the size check or the allocation failed; a null `packed` as
  // well starts the status at VORN_E_MEMORY, so no row is decoded.
  if (runs == nullptr) packed.reset(new (std::nothrow) uint8_t[packedBytes]);
  int status =
      runs != nullptr || packed != nullptr ? VORN_SUCCESS : VORN_E_MEMORY;
  for (uint32_t i = 0; status == VORN_SUCCESS && i < height; ++i) {
    size_t count = 0;
    status =
        runs != nullptr
            ? vorn_decode_runs(decoder.get(), runs.get(), runCapacity, &count)
            : vorn_decode_row(decoder.get(), VORN_FORMAT_PACKED, packed.get(),
                              packedBytes);
  }
  v.status = status;
  // The decoder is asked because the loop index also counts the failed call: if the third call
  // fails, i ends at 3.
  v.rows = vorn_decoder_rows_decoded(decoder.get());
  if (status == VORN_SUCCESS) {
    v.ok = true;
  } else if (status == VORN_E_DAMAGED) {
    v.damaged = true;
  } else {
    v.reason = loadFailure(status, v.rows, height, input.readError());
  }
  return v;
}

}  // namespace vorn::cli
