// api_io.cpp - libvorn's sources and sinks of every kind, and the drivers.
#include "tests/support/api_io.h"

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>

namespace vorn::apitest {

namespace fs = std::filesystem;

// Sets up each kind of source and sink, then drives the row, run or whole-image calls over it
// until one stops. SourcedDecoder keeps its source alive beside the decoder, and the decoding
// drivers read the info first because their buffers are sized from it. encodeTo sets the sink,
// then the info and direction, then passes the pixels, each step only while the status is still
// success. It frees the encoder before it looks at what a stream or file sink holds.
Scratch::~Scratch() {
  std::error_code ignored;
  if (!dir_.empty()) fs::remove_all(dir_, ignored);
}

std::string Scratch::path(const std::string& name) {
  if (dir_.empty()) {
    // mkdtemp writes the chosen name over the X's, so it needs a buffer of its own to change. If
    // it fails, dir_ stays empty, the returned path is relative, and the next call tries again.
    std::string pattern =
        (fs::temp_directory_path() / "vorn-api-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
  }
  return (dir_ / name).string();
}

bool Scratch::exists(const std::string& name) { return fs::exists(path(name)); }

std::vector<std::string> Scratch::names() {
  // Makes the directory if no path was asked for yet, so that the iterator has one to open.
  path("");
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    found.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified; sorting lets a test compare against a fixed list.
  std::sort(found.begin(), found.end());
  return found;
}

const char* nameOf(Source source) {
  switch (source) {
    case Source::kBuffer:
      return "buffer";
    case Source::kStream:
      return "stream";
    case Source::kStreamByteAtATime:
      return "stream, a byte a call";
    case Source::kFile:
      return "FILE*";
    case Source::kPath:
      return "path";
  }
  return "?";
}

const char* nameOf(Sink sink) {
  switch (sink) {
    case Sink::kBuffer:
      return "buffer";
    case Sink::kStream:
      return "stream";
    case Sink::kFile:
      return "FILE*";
    case Sink::kPath:
      return "path";
  }
  return "?";
}

ptrdiff_t ChunkReader::read(void* user, void* to, size_t size) {
  auto& r = *static_cast<ChunkReader*>(user);
  // Tested before the end of the data, so a failAfter equal to size gives -1 where the end would
  // otherwise give 0.
  if (r.at >= r.failAfter) return -1;
  size_t n = std::min(size, r.size - r.at);
  if (r.chunk != 0) n = std::min(n, r.chunk);
  // Hands out exactly failAfter bytes before failing: with failAfter 10 and 8 given, a call for 4
  // gets 2 and the next gets -1.
  n = std::min(n, r.failAfter - r.at);
  // An empty file may have a null data pointer, which memcpy must not be given even for 0 bytes.
  if (n != 0) std::memcpy(to, r.data + r.at, n);
  r.at += n;
  return ptrdiff_t(n);
}

int CollectingWriter::write(void* user, const void* data, size_t size) {
  auto& w = *static_cast<CollectingWriter*>(user);
  // The inner min keeps the subtraction from wrapping. With failAfter 10 and 8 bytes held, a write
  // of 2 is kept and a write of 3 is refused whole.
  if (size > w.failAfter - std::min(w.failAfter, w.bytes.size())) return 1;
  const auto* bytes = static_cast<const uint8_t*>(data);
  w.bytes.insert(w.bytes.end(), bytes, bytes + size);
  return 0;
}

namespace {

Bytes slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)),
               std::istreambuf_iterator<char>());
}

Bytes readBack(FILE* file) {
  Bytes bytes;
  std::fflush(file);
  std::rewind(file);
  // An int, so that a 0xFF byte stays distinct from EOF.
  int c;
  while ((c = std::fgetc(file)) != EOF) bytes.push_back(uint8_t(c));
  return bytes;
}

std::string uniqueName(const char* stem) {
  // One counter for the whole process, atomic so that calls from several threads still get
  // different names.
  static std::atomic<int> counter{0};
  return std::string(stem) + std::to_string(counter++) + ".vorn";
}

}  // namespace

SourcedDecoder::SourcedDecoder(const Bytes& file, Source kind,
                               const vorn_alloc* alloc, size_t failAfter)
    : file_(file) {
  // Points into the member copy, so the caller's bytes may go away after construction. The decoder
  // is handed the address of reader_, which is why this object can't be copied.
  reader_.data = file_.data();
  reader_.size = file_.size();
  reader_.failAfter = failAfter;
  dec_ = vorn_decoder_new(alloc);
  // setStatus_ keeps its initial VORN_E_MEMORY here.
  if (dec_ == nullptr) return;
  switch (kind) {
    case Source::kBuffer:
      setStatus_ = vorn_decoder_set_buffer(dec_, file_.data(), file_.size());
      break;
    case Source::kStreamByteAtATime:
      reader_.chunk = 1;
      [[fallthrough]];
    case Source::kStream:
      setStatus_ = vorn_decoder_set_stream(dec_, ChunkReader::read, &reader_);
      break;
    case Source::kFile:
      stdio_ = std::tmpfile();
      if (stdio_ != nullptr) {
        std::fwrite(file_.data(), 1, file_.size(), stdio_);
        std::rewind(stdio_);
      }
      setStatus_ = vorn_decoder_set_file(dec_, stdio_);
      break;
    case Source::kPath: {
      const std::string path = scratch_.path("in.vorn");
      // The temporary stream is destroyed at the end of this statement, so the file is flushed and
      // closed before the decoder is given its path.
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(file_.data()),
                 std::streamsize(file_.size()));
      setStatus_ = vorn_decoder_set_path(dec_, path.c_str());
      break;
    }
  }
}

SourcedDecoder::~SourcedDecoder() {
  // The decoder goes first, while its FILE*, callback state and scratch file still exist; the
  // members are destroyed only after this body.
  vorn_decoder_free(dec_);
  if (stdio_ != nullptr) std::fclose(stdio_);
}

Decoded pullRows(vorn_decoder* dec, int format) {
  Decoded out;
  out.status = vorn_decoder_read_info(dec, &out.info);
  size_t bytes = 0;
  if (out.status == VORN_SUCCESS) {
    out.status = vorn_row_bytes(out.info.width, format, &bytes);
  }
  // The extra byte keeps row.data() non-null when a row has no bytes; the decoder is told only of
  // the real size.
  Bytes row(bytes + 1);
  while (out.status == VORN_SUCCESS) {
    std::fill(row.begin(), row.end(), 0xA7);  // spare bits must be cleared
    out.status = vorn_decode_row(dec, format, row.data(), bytes);
    if (out.status == VORN_SUCCESS) {
      out.rows.emplace_back(row.begin(), row.begin() + ptrdiff_t(bytes));
    }
  }
  // Running out of rows is the normal end; any other status is the failure that stopped the loop.
  if (out.status == VORN_END) out.status = VORN_SUCCESS;
  out.rowsDecoded = vorn_decoder_rows_decoded(dec);
  return out;
}

DecodedRuns pullRuns(vorn_decoder* dec) {
  DecodedRuns out;
  vorn_info info{};
  out.status = vorn_decoder_read_info(dec, &info);
  // A row can need one run more than it has pixels: 1, 0, 1 becomes {0, 1, 1, 1}, four runs for
  // width 3.
  std::vector<uint32_t> runs(size_t{info.width} + 1);
  while (out.status == VORN_SUCCESS) {
    size_t count = 0;
    out.status = vorn_decode_runs(dec, runs.data(), runs.size(), &count);
    if (out.status == VORN_SUCCESS) {
      out.rows.emplace_back(runs.begin(), runs.begin() + ptrdiff_t(count));
    }
  }
  if (out.status == VORN_END) out.status = VORN_SUCCESS;
  out.rowsDecoded = vorn_decoder_rows_decoded(dec);
  return out;
}

Decoded decodeWhole(vorn_decoder* dec, int format, size_t pad) {
  Decoded out;
  out.status = vorn_decoder_read_info(dec, &out.info);
  size_t bytes = 0;
  if (out.status == VORN_SUCCESS) {
    out.status = vorn_row_bytes(out.info.width, format, &bytes);
  }
  if (out.status != VORN_SUCCESS) return out;
  const size_t stride = bytes + pad;
  // Every byte of the block starts out as a value no format writes in
  // full, so an unwritten row shows.
  Bytes block(stride * out.info.height + 1, 0xA7);
  // The spare byte at the end is left out of the size passed. With no pad the stride goes in as 0,
  // which tests that 0 means tightly packed rows.
  out.status = vorn_decode_image(dec, format, block.data(), block.size() - 1,
                                 pad == 0 ? 0 : stride);
  // All rows are cut out even after a failure, the unwritten ones still filled with 0xA7;
  // rowsDecoded tells how far the decoder got.
  for (uint32_t y = 0; y < out.info.height; ++y) {
    const auto at = block.begin() + ptrdiff_t(size_t{y} * stride);
    out.rows.emplace_back(at, at + ptrdiff_t(bytes));
  }
  out.rowsDecoded = vorn_decoder_rows_decoded(dec);
  return out;
}

Encoded encodeTo(Sink kind, const Image& image, const vorn_info& info,
                 const EncodeWay& way, const vorn_alloc* alloc) {
  Encoded out;
  vorn_encoder* enc = vorn_encoder_new(alloc);
  if (enc == nullptr) {
    out.status = VORN_E_MEMORY;
    return out;
  }
  CollectingWriter writer;
  FILE* stdio = nullptr;
  Scratch scratch;
  std::string path;
  switch (kind) {
    case Sink::kBuffer:
      out.status = vorn_encoder_set_buffer(enc);
      break;
    case Sink::kStream:
      out.status =
          vorn_encoder_set_stream(enc, CollectingWriter::write, &writer);
      break;
    case Sink::kFile:
      stdio = std::tmpfile();
      out.status = vorn_encoder_set_file(enc, stdio);
      break;
    case Sink::kPath:
      path = scratch.path(uniqueName("out-"));
      out.status = vorn_encoder_set_path(enc, path.c_str());
      break;
  }
  if (out.status == VORN_SUCCESS)
    out.status = vorn_encoder_set_info(enc, &info);
  if (out.status == VORN_SUCCESS && way.topDown) {
    out.status = vorn_encoder_set_top_down(enc, 1);
  }
  const uint32_t width = uint32_t(image.width);
  if (out.status == VORN_SUCCESS && way.whole) {
    Bytes pixels;
    for (const Bytes& row : image.rows) {
      const Bytes in = inputRow(row, width, way.format, way.one, way.spare);
      pixels.insert(pixels.end(), in.begin(), in.end());
    }
    pixels.push_back(0);  // never a null block, even for no pixels
    // Only the row path below calls vorn_encode_finish; this single call stands for the rows and
    // the finish.
    out.status =
        vorn_encode_image(enc, way.format, pixels.data(), pixels.size() - 1, 0);
  } else if (out.status == VORN_SUCCESS) {
    for (const Bytes& row : image.rows) {
      Bytes in = inputRow(row, width, way.format, way.one, way.spare);
      // Taken before the extra byte is added, which is there only to keep the pointer non-null for
      // an empty row.
      const size_t size = in.size();
      in.push_back(0);
      out.status = vorn_encode_row(enc, way.format, in.data(), size);
      if (out.status != VORN_SUCCESS) break;
    }
    if (out.status == VORN_SUCCESS) out.status = vorn_encode_finish(enc);
  }
  // Read after failures too, and before the encoder is freed.
  out.written = vorn_encoder_bytes_written(enc);
  if (kind == Sink::kBuffer && out.status == VORN_SUCCESS) {
    void* data = nullptr;
    size_t size = 0;
    out.status = vorn_encoder_take_buffer(enc, &data, &size);
    if (out.status == VORN_SUCCESS) {
      const auto* bytes = static_cast<const uint8_t*>(data);
      out.bytes.assign(bytes, bytes + size);
      // The taken block belongs to this function and must go back to the allocator it came from,
      // or a counting allocator would still list it as live.
      if (alloc != nullptr) {
        alloc->free(alloc->user, data);
      } else {
        std::free(data);
      }
    }
  }
  // The sinks are examined as the encoder leaves them, so it is freed first. The FILE* stays open
  // through this and is closed below.
  vorn_encoder_free(enc);
  if (kind == Sink::kStream) out.bytes = writer.bytes;
  if (stdio != nullptr) {
    out.bytes = readBack(stdio);
    std::fclose(stdio);
  }
  // Checked whatever the status, so a test can see whether a failed encode left a file. The bytes
  // are copied now because scratch removes its directory on return.
  if (kind == Sink::kPath && fs::exists(path)) {
    out.fileLeft = true;
    out.bytes = slurp(path);
  }
  return out;
}

Bytes apiFile(const Image& image, const vorn_info& info) {
  // The status is dropped; a failed encode gives an empty result.
  return encodeTo(Sink::kBuffer, image, info).bytes;
}

}  // namespace vorn::apitest
