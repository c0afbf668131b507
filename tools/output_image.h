// output_image.h - what an output is told of the image of a VORN file:
// its size, resolution, orientation, palette, and which pixel value shows
// black. That is the darker palette entry (luminance 0.299 R + 0.587 G +
// 0.114 B), value 1 on a tie, as `vorn decode` decides for every format.
#pragma once

#include "libvorn/vorn.h"
#include "tools/image_sink.h"

namespace vorn::cli {

OutputImage outputImageOfInfo(const vorn_info& info);

}  // namespace vorn::cli
