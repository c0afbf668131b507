// fixed_cost.h - what one call costs whatever the image: tiny images
// encoded and decoded many times over, through libvorn, the filter's
// drivers, libtiff's G4 and libjbig.
#pragma once

#include <cstdint>

#include "bench/figures.h"

namespace vorn::bench {

// For each tiny image (1 x 1, 8 x 8, 64 x 64): every codec's encode and
// decode checked against the image, then `reps` rounds in which each
// operation runs `calls` times in a row, in a fixed interleaved order;
// each keeps its best round's time per call. Prints the microseconds per
// call, and the allocations and bytes allocated by one call through
// libvorn (its allocator hooks) and through the filter (its host), and
// records them in `figures`. False when a check fails.
bool printFixedCosts(int reps, int calls, Figures& figures);

}  // namespace vorn::bench
