// native_decode.cpp - the native side of the WebAssembly speed figure
// (scripts/bench-wasm.sh): the time libvorn takes to decode each VORN file
// named, whole, from memory, to RGBA (what a page draws) and to packed
// pixels, into a new block each time, timed as timing.js times vorn.js.
//
//   vorn_wasm_native_decode [--reps N] FILE...
//
// Each line: file name, format, milliseconds a decode (the best of N
// rounds, a round being as many decodes as fill 20 ms, at least one) and
// the decodes of that round, tab-separated. Every decode is checked to
// succeed before anything is timed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "libvorn/vorn.h"

namespace {

double seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// One decode of the whole file into a new block, the top row first, with
// a new decoder: what vorn.js's decode does, which returns a new array.
bool decodeOnce(const std::vector<unsigned char>& file, int format) {
  vorn_decoder* dec = vorn_decoder_new(nullptr);
  if (dec == nullptr) return false;
  vorn_info info;
  int status = vorn_decoder_set_buffer(dec, file.data(), file.size());
  if (status == VORN_SUCCESS) status = vorn_decoder_set_top_down(dec, 1);
  if (status == VORN_SUCCESS) status = vorn_decoder_read_info(dec, &info);
  size_t stride = 0, size = 0;
  if (status == VORN_SUCCESS) {
    status = vorn_image_size(&info, format, &stride, &size);
  }
  void* pixels = nullptr;
  if (status == VORN_SUCCESS) {
    pixels = std::malloc(size + 1);
    status = pixels == nullptr ? VORN_E_MEMORY : VORN_SUCCESS;
  }
  if (status == VORN_SUCCESS) {
    status = vorn_decode_image(dec, format, pixels, size, 0);
  }
  std::free(pixels);
  vorn_decoder_free(dec);
  return status == VORN_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
  int reps = 5;
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--reps") == 0 && i + 1 < argc) {
      reps = std::atoi(argv[++i]);
    } else {
      names.emplace_back(argv[i]);
    }
  }
  if (reps < 1 || names.empty()) {
    std::fprintf(stderr, "usage: vorn_wasm_native_decode [--reps N] FILE...\n");
    return 2;
  }
  const struct {
    const char* name;
    int format;
  } formats[] = {{"rgba", VORN_FORMAT_RGBA8}, {"packed", VORN_FORMAT_PACKED}};
  for (const std::string& name : names) {
    std::ifstream in(name, std::ios::binary);
    const std::vector<unsigned char> file{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    for (const auto& format : formats) {
      if (!in || !decodeOnce(file, format.format)) {
        std::fprintf(stderr, "%s: does not decode\n", name.c_str());
        return 1;
      }
      double best = 0;
      long bestCalls = 0;
      for (int r = 0; r < reps; ++r) {
        long calls = 0;
        const double start = seconds();
        double elapsed = 0;
        do {
          decodeOnce(file, format.format);
          ++calls;
          elapsed = seconds() - start;
        } while (elapsed < 0.020);
        const double each = elapsed / double(calls);
        if (r == 0 || each < best) {
          best = each;
          bestCalls = calls;
        }
      }
      std::printf("%s\t%s\t%.4f\t%ld\n", name.c_str(), format.name,
                  best * 1000.0, bestCalls);
    }
  }
  return 0;
}
