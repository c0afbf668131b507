// change_list_avx512.h - listChanges (change_list.h) with AVX-512 and GFNI,
// for the fast encoder's kAvx512 path (coder/cpu_path.h).
#pragma once

#include <cstdint>

#include "coder/cpu_path.h"

namespace vorn {

#if VORN_HAVE_AVX512_PATH
// listChanges, to the entry: the same changes, the same three copies of the
// width after them, the same count above `most` once there are more. The
// CPU must run the kAvx512 path. Entries past the count are scratch, as
// listChanges leaves them, here up to 64 places past it: `out` has room for
// most + kChangeListSlack entries.
[[nodiscard]] uint32_t listChangesAvx512(const uint8_t* row, uint32_t rowBytes,
                                         uint32_t width, uint16_t* out,
                                         uint32_t most);
#endif

}  // namespace vorn
