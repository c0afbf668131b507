// output_image.cpp - the image of a VORN file as outputs see it (see
// output_image.h).
#include "tools/output_image.h"

namespace vorn::cli {
namespace {

uint32_t luminance(const uint8_t* colour) {
  return 299u * colour[0] + 587u * colour[1] + 114u * colour[2];
}

}  // namespace

OutputImage outputImageOfInfo(const vorn_info& info) {
  OutputImage image;
  image.width = info.width;
  image.height = info.height;
  image.xResolution = info.x_resolution;
  image.yResolution = info.y_resolution;
  image.orientation = info.orientation;
  for (int i = 0; i < 2; ++i) {
    image.palette[i] = {info.palette[i][0], info.palette[i][1],
                        info.palette[i][2]};
  }
  image.blackValue =
      luminance(info.palette[1]) <= luminance(info.palette[0]) ? 1 : 0;
  return image;
}

}  // namespace vorn::cli
