// tiff_g4_stream.h - the CCITT Group 4 coding of one bilevel image, made
// by libtiff's own encoder, for a format that holds the coded data alone
// (a PDF's /CCITTFaxDecode stream).
//
// The rows go, as they come, into a one-strip Group 4 TIFF in memory
// (TIFFClientOpen on a growing buffer), which finish() reads back with
// TIFFReadRawStrip: the strip is the coded data, K = -1 (pure
// two-dimensional coding), no byte alignment, ended by an EOFB. A 0 bit is
// coded as a white run and a 1 bit as a black run, so the coded image
// holds the pixel values as they are given; what they look like is the
// container's to say. Memory: the coded data, twice at finish().
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vorn::cli {

class G4Stream {
 public:
  G4Stream();
  ~G4Stream();
  G4Stream(const G4Stream&) = delete;
  G4Stream& operator=(const G4Stream&) = delete;

  // Starts an image of width x height pixels (neither 0).
  bool start(uint32_t width, uint32_t height);
  // The next row, pbmRowBytes(width) bytes, 1 bit per pixel, the leftmost
  // in the top bit.
  bool writeRow(const uint8_t* row);
  // After the last row: the coded data into `coded`.
  bool finish(std::vector<uint8_t>& coded);

  // Why something failed.
  const std::string& error() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vorn::cli
