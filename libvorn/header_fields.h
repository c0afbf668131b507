// header_fields.h - a file's header read from its bytes, into a vorn_info.
#pragma once

#include <cstddef>
#include <cstdint>

#include "libvorn/vorn.h"

namespace vorn::api {

// vorn_probe's answer for the `size` bytes at `bytes`, with `info` filled
// on VORN_SUCCESS, and *dataStart the offset of the coded data: right after
// a short header; after a long one, moved as its size field asks (a field
// over 40 moves it by size - 48 bytes, a signed 32-bit count, from the end
// of the header; a move before the file's start leaves it at the end of
// the header, as a failed seek would).
int readHeaderFields(const uint8_t* bytes, size_t size, vorn_info* info,
                     uint64_t* dataStart);

}  // namespace vorn::api
