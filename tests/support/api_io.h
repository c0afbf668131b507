// api_io.h - libvorn's sources and sinks of every kind, made in a test, and
// the row and image calls driven over them.
//
// Every driver returns the status of the call that stopped it (VORN_SUCCESS
// when the image went through), what it got so far, and never asserts: the
// suites decide what must hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "libvorn/vorn.h"
#include "tests/support/api_images.h"

namespace vorn::apitest {

// A temporary directory, made at the first path asked of it and removed
// with everything in it.
class Scratch {
 public:
  Scratch() = default;
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch();
  std::string path(const std::string& name);
  bool exists(const std::string& name);
  std::vector<std::string> names();  // what the directory holds

 private:
  std::filesystem::path dir_;
};

enum class Source { kBuffer, kStream, kStreamByteAtATime, kFile, kPath };
enum class Sink { kBuffer, kStream, kFile, kPath };
inline constexpr Source kSources[] = {Source::kBuffer, Source::kStream,
                                      Source::kStreamByteAtATime, Source::kFile,
                                      Source::kPath};
inline constexpr Sink kSinks[] = {Sink::kBuffer, Sink::kStream, Sink::kFile,
                                  Sink::kPath};
const char* nameOf(Source source);
const char* nameOf(Sink sink);

// A read callback over bytes: at most `chunk` bytes a call (0: what is
// asked), and -1 once `failAfter` bytes have been handed out.
struct ChunkReader {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t at = 0;
  size_t chunk = 0;
  size_t failAfter = SIZE_MAX;
  static ptrdiff_t read(void* user, void* to, size_t size);
};

// A write callback that keeps the bytes; it fails (returns non-zero) for
// the write that would take it past `failAfter` bytes.
struct CollectingWriter {
  Bytes bytes;
  size_t failAfter = SIZE_MAX;
  static int write(void* user, const void* data, size_t size);
};

// A decoder whose source is `file` through a source of `kind`, with what
// that source needs (the callback's state, the FILE*, the named file) for
// as long as it lives.
class SourcedDecoder {
 public:
  SourcedDecoder(const Bytes& file, Source kind,
                 const vorn_alloc* alloc = nullptr,
                 size_t failAfter = SIZE_MAX);
  SourcedDecoder(const SourcedDecoder&) = delete;
  SourcedDecoder& operator=(const SourcedDecoder&) = delete;
  ~SourcedDecoder();
  vorn_decoder* get() const { return dec_; }
  // The set call's status (VORN_E_MEMORY when the decoder was not made).
  int setStatus() const { return setStatus_; }

 private:
  Bytes file_;
  ChunkReader reader_;
  Scratch scratch_;
  FILE* stdio_ = nullptr;
  vorn_decoder* dec_ = nullptr;
  int setStatus_ = VORN_E_MEMORY;
};

struct Decoded {
  int status = VORN_SUCCESS;
  vorn_info info{};
  Rows rows;  // in the order delivered
  uint32_t rowsDecoded = 0;
};

// vorn_decode_row in `format` until VORN_END (status VORN_SUCCESS) or a
// failure.
Decoded pullRows(vorn_decoder* dec, int format);

struct DecodedRuns {
  int status = VORN_SUCCESS;
  std::vector<std::vector<uint32_t>> rows;
  uint32_t rowsDecoded = 0;
};

// vorn_decode_runs until VORN_END or a failure.
DecodedRuns pullRuns(vorn_decoder* dec);

// vorn_decode_image in `format` into a block of the image's size (rows
// `pad` bytes apart beyond their own size), cut into rows.
Decoded decodeWhole(vorn_decoder* dec, int format, size_t pad = 0);

// How an image is handed to an encoder.
struct EncodeWay {
  int format = VORN_FORMAT_PACKED;
  bool topDown = false;  // vorn_encoder_set_top_down
  bool whole = false;    // vorn_encode_image, else the row calls and finish
  uint8_t one = 1;       // the value-1 byte of INDEX8
  uint8_t spare = 0;     // PACKED: the spare bits after the last pixel
};

struct Encoded {
  int status = VORN_SUCCESS;
  Bytes bytes;  // what the sink holds afterwards
  uint64_t written = 0;
  bool fileLeft = false;  // kPath: a file is there once the encoder is freed
};

// Encodes `image` (rows in the order given to the encoder) as `info` says
// into a sink of `kind`; for kFile and kPath the bytes are read back from
// the file once the encoder is freed.
Encoded encodeTo(Sink kind, const Image& image, const vorn_info& info,
                 const EncodeWay& way = {}, const vorn_alloc* alloc = nullptr);

// The file of `image` written through the API into memory (top-down file,
// rows in stored order unless `info` says otherwise).
Bytes apiFile(const Image& image, const vorn_info& info);

}  // namespace vorn::apitest
