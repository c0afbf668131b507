// rivals.cpp - libtiff G4 and libjbig on images in memory.
#include "bench/rivals.h"

#include <cstring>

extern "C" {
#include <jbig.h>
#include <tiffio.h>
}

namespace vorn::bench {
namespace {

// A growable file in memory for TIFFClientOpen.
struct MemoryStream {
  // Borrowed, so the vector must outlive the TIFF handle opened on it.
  std::vector<uint8_t>* bytes;
  toff_t position = 0;
};

tsize_t streamRead(thandle_t h, tdata_t data, tsize_t size) {
  auto* s = static_cast<MemoryStream*>(h);
  // A seek may leave the position past the end, where the unsigned subtraction would wrap; 0 left
  // makes the read return 0.
  toff_t left =
      s->bytes->size() > s->position ? s->bytes->size() - s->position : 0;
  toff_t n = toff_t(size) < left ? toff_t(size) : left;
  std::memcpy(data, s->bytes->data() + s->position, n);
  s->position += n;
  return tsize_t(n);
}

tsize_t streamWrite(thandle_t h, tdata_t data, tsize_t size) {
  auto* s = static_cast<MemoryStream*>(h);
  // Grows only when the write passes the end, so libtiff can go back and patch earlier bytes in
  // place. With 10 bytes held, writing 4 at position 12 resizes to 16 and leaves bytes 10 and 11
  // zero.
  if (s->position + toff_t(size) > s->bytes->size()) {
    s->bytes->resize(s->position + toff_t(size));
  }
  std::memcpy(s->bytes->data() + s->position, data, size_t(size));
  s->position += toff_t(size);
  return size;
}

toff_t streamSeek(thandle_t h, toff_t offset, int whence) {
  auto* s = static_cast<MemoryStream*>(h);
  if (whence == SEEK_CUR) offset += s->position;
  if (whence == SEEK_END) offset += s->bytes->size();
  s->position = offset;
  return offset;
}

int streamClose(thandle_t) { return 0; }
toff_t streamSize(thandle_t h) {
  return static_cast<MemoryStream*>(h)->bytes->size();
}
// Returning 0 tells libtiff that the file can't be mapped, so it uses the read and seek callbacks
// instead.
int streamMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void streamUnmap(thandle_t, tdata_t, toff_t) {}

TIFF* openStream(MemoryStream& s, const char* mode) {
  // This setting is global to libtiff, not tied to this handle; errors are still reported.
  TIFFSetWarningHandler(nullptr);
  return TIFFClientOpen("memory", mode, &s, streamRead, streamWrite, streamSeek,
                        streamClose, streamSize, streamMap, streamUnmap);
}

// libjbig calls this repeatedly with pieces of the coded data; file is the vector given to
// jbg_enc_init.
void appendOutput(unsigned char* start, size_t len, void* file) {
  auto* out = static_cast<std::vector<uint8_t>*>(file);
  out->insert(out->end(), start, start + len);
}

}  // namespace

bool encodeG4(const Bilevel& image, std::vector<uint8_t>& tiff) {
  tiff.clear();
  MemoryStream s{&tiff};
  TIFF* t = openStream(s, "w");
  if (t == nullptr) return false;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, image.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, image.height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  // Puts the whole image in strip 0, the only strip that g4StripBytes and decodeG4 look at.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, image.height);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  bool ok = TIFFWriteEncodedStrip(t, 0, const_cast<uint8_t*>(image.bits.data()),
                                  tmsize_t(image.bits.size())) >= 0;
  // Closing writes the TIFF directory through the stream, so the vector holds a complete file only
  // after this.
  TIFFClose(t);
  return ok;
}

size_t g4StripBytes(const std::vector<uint8_t>& tiff) {
  std::vector<uint8_t> copy = tiff;
  MemoryStream s{&copy};
  TIFF* t = openStream(s, "r");
  if (t == nullptr) return 0;
  uint64_t* counts = nullptr;
  size_t bytes = 0;
  if (TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts) && counts != nullptr) {
    // The array belongs to libtiff, so the count is taken before TIFFClose.
    bytes = size_t(counts[0]);
  }
  TIFFClose(t);
  return bytes;
}

bool decodeG4(const std::vector<uint8_t>& tiff, std::vector<uint8_t>& pixels) {
  auto& bytes = const_cast<std::vector<uint8_t>&>(tiff);
  MemoryStream s{&bytes};
  TIFF* t = openStream(s, "r");
  if (t == nullptr) return false;
  // This is the decoded size, not the coded one: a 1728 x 10 image gives 216 * 10 = 2160 bytes. A
  // decode that yields fewer counts as failure.
  tmsize_t size = TIFFStripSize(t);
  pixels.resize(size_t(size));
  bool ok = TIFFReadEncodedStrip(t, 0, pixels.data(), size) == size;
  TIFFClose(t);
  return ok;
}

bool encodeJbig(const Bilevel& image, std::vector<uint8_t>& jbig) {
  jbig.clear();
  unsigned char* planes[1] = {const_cast<uint8_t*>(image.bits.data())};
  jbg_enc_state state;
  jbg_enc_init(&state, image.width, image.height, 1, planes, appendOutput,
               &jbig);
  // Returns no status, so success is judged by whether appendOutput received anything.
  jbg_enc_out(&state);
  jbg_enc_free(&state);
  return !jbig.empty();
}

bool decodeJbig(const std::vector<uint8_t>& jbig,
                std::vector<uint8_t>& pixels) {
  jbg_dec_state state;
  jbg_dec_init(&state);
  size_t used = 0;
  int result =
      jbg_dec_in(&state, const_cast<uint8_t*>(jbig.data()), jbig.size(), &used);
  // The whole entity goes in with one call, so a truncated one, which gives JBG_EAGAIN, also
  // fails.
  bool ok = result == JBG_EOK;
  if (ok) {
    const unsigned char* image = jbg_dec_getimage(&state, 0);
    // The plane belongs to the decoder state and must be copied before jbg_dec_free.
    pixels.assign(image, image + jbg_dec_getsize(&state));
  }
  jbg_dec_free(&state);
  return ok;
}

}  // namespace vorn::bench
