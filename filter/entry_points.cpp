// entry_points.cpp - the exported entry points, bound to the platform layer.
#include "filter/host_services.h"
#include "filter/vornflt.h"
#include "format/probe.h"
#include "ops/load.h"
#include "ops/save.h"

extern "C" {

VORN_EXPORT int32_t VORN_LIBRARY_ENTRY_CALL DllMain(void*, uint32_t, void*) {
  return 1;  // the system's TRUE: the library may stay loaded
}

VORN_EXPORT int32_t VORN_CALL fltInfo(InfoRequest* request) {
  return vorn::probeFile(vorn::platformHost(), request);
}

VORN_EXPORT int32_t VORN_CALL fltLoad(LoadRequest* request) {
  return vorn::loadImage(vorn::platformHost(), request);
}

VORN_EXPORT int32_t VORN_CALL fltSave(SaveRequest* request) {
  return vorn::saveImage(vorn::platformHost(), request);
}

}  // extern "C"
