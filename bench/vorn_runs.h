// vorn_runs.h - a save and a load of this filter as a host application
// drives them: the real drivers, an in-memory host, callbacks that hand
// out rows of a packed image and take back run-length rows.
#pragma once

#include <cstdint>
#include <vector>

#include "bench/memory_host.h"
#include "bench/rivals.h"
#include "filter/vornflt.h"

namespace vorn::bench {

using SaveDriver = int32_t (*)(const HostServices&, SaveRequest*);
using LoadDriver = int32_t (*)(const HostServices&, LoadRequest*);

// What the row callback of a load does with each row.
enum class RowSink {
  Runs,    // only looks at the run count: the cost of decoding to runs
  Pixels,  // paints the runs into a packed image, as a host's bitmap would
};

// Saves `image` through `save`; the file is host.output. Returns the status.
int32_t saveVorn(MemoryHost& host, SaveDriver save, const Bilevel& image);

// Loads host.input as an image of width x height through `load`. With
// RowSink::Pixels the rows land in `pixels` (resized to the image).
int32_t loadVorn(MemoryHost& host, LoadDriver load, uint32_t width,
                 uint32_t height, RowSink sink, std::vector<uint8_t>& pixels);

}  // namespace vorn::bench
