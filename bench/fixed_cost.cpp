// fixed_cost.cpp - what one call costs whatever the image.
#include "bench/fixed_cost.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/clock.h"
#include "bench/counting_alloc.h"
#include "bench/images.h"
#include "bench/libvorn_calls.h"
#include "bench/memory_host.h"
#include "bench/rivals.h"
#include "bench/vorn_runs.h"
#include "ops/load.h"
#include "ops/save.h"

namespace vorn::bench {
namespace {

// Times and counts single encodes and decodes of tiny images by libvorn, the filter, G4 and JBIG1.
// For each image, prepare makes the files and checks the decodes, count takes the allocation
// figures, and the timed rounds then call run with each value of this enum. That order matters,
// since the decodes read what prepare left in Tiny. The values also index kOpNames, the best times
// and the printed columns, so a new operation has to take the same place in all of them.
enum FixedOp {
  kLibvornEncode,
  kLibvornDecode,
  kFilterEncode,
  kFilterDecode,
  kG4Encode,
  kG4Decode,
  kJbigEncode,
  kJbigDecode,
  kFixedOps
};

const char* const kOpNames[kFixedOps] = {
    "libvorn encode", "libvorn decode", "filter encode", "filter decode",
    "G4 encode",      "G4 decode",      "JBIG1 encode",  "JBIG1 decode",
};

// One tiny image and the files of every codec.
struct Tiny {
  Bilevel image;
  MemoryHost host;
  std::vector<uint8_t> vornFile;
  std::vector<uint8_t> tiff;
  std::vector<uint8_t> jbig;
  std::vector<uint8_t> pixels;
};

// Works on the state in t: the G4 and JBIG1 encodes write the files their decodes read, and the
// libvorn decode passes the present size of pixels as its room, so pixels must be sized
// beforehand.
bool run(Tiny& t, int op) {
  const Bilevel& im = t.image;
  switch (op) {
    case kLibvornEncode:
      // With no file asked for, the encoder's buffer is taken and released without a copy, so no
      // copying enters the time.
      return libvornEncode(nullptr, im, EncodeSink::Buffer, nullptr);
    case kLibvornDecode:
      return libvornDecodePixels(nullptr, t.vornFile.data(), t.vornFile.size(),
                                 t.pixels.data(), t.pixels.size());
    case kFilterEncode:
      return saveVorn(t.host, saveImage, im) == VORN_OK;
    case kFilterDecode:
      t.host.input = t.vornFile.data();
      t.host.inputSize = t.vornFile.size();
      return loadVorn(t.host, loadImage, im.width, im.height, RowSink::Pixels,
                      t.pixels) == VORN_OK;
    case kG4Encode:
      return encodeG4(im, t.tiff);
    case kG4Decode:
      return decodeG4(t.tiff, t.pixels);
    case kJbigEncode:
      return encodeJbig(im, t.jbig);
    case kJbigDecode:
      return decodeJbig(t.jbig, t.pixels);
    default:
      return false;
  }
}

// The files, made once; every decode checked against the image, and
// libvorn's file against the filter's (the same coder: the same bytes).
bool prepare(Tiny& t, const std::string& name) {
  t.host.output.reserve(65536);
  if (saveVorn(t.host, saveImage, t.image) != VORN_OK) {
    return std::fprintf(stderr, "%s: filter save failed\n", name.c_str()),
           false;
  }
  // A copy, because later filter saves write host.output again while the decodes go on reading
  // vornFile.
  t.vornFile = t.host.output;
  std::vector<uint8_t> own;
  if (!libvornEncode(nullptr, t.image, EncodeSink::Buffer, &own) ||
      own != t.vornFile) {
    return std::fprintf(stderr, "%s: libvorn's file is not the filter's\n",
                        name.c_str()),
           false;
  }
  if (!encodeG4(t.image, t.tiff) || !encodeJbig(t.image, t.jbig)) {
    return std::fprintf(stderr, "%s: G4/JBIG1 encode failed\n", name.c_str()),
           false;
  }
  for (int op : {kLibvornDecode, kFilterDecode, kG4Decode, kJbigDecode}) {
    // Refilled before each decode, so that pixels left by the one before cannot pass for this
    // one's result. This also gives pixels the size that the libvorn decode needs.
    t.pixels.assign(t.image.bits.size(), 0xA5);
    if (!run(t, op) || !sameImage(t.image, t.pixels)) {
      std::fprintf(stderr, "%s: %s does not give the image back\n",
                   name.c_str(), kOpNames[op]);
      return false;
    }
  }
  return true;
}

// Blocks and bytes of one call of each side's encode and decode.
struct Counts {
  size_t calls[4];  // libvorn encode, decode, filter encode, decode
  size_t bytes[4];
};

// One call between resets gives the figures of that call alone; a new CountingAlloc starts at zero
// and needs no reset. After a failure the later calls are skipped and their figures mean nothing,
// which is why the caller drops them all on false.
bool count(Tiny& t, Counts& c) {
  CountingAlloc alloc;
  bool ok = libvornEncode(&alloc.hooks, t.image, EncodeSink::Buffer, nullptr);
  c.calls[0] = alloc.calls;
  c.bytes[0] = alloc.bytes;
  alloc.resetCounts();
  ok = ok &&
       libvornDecodePixels(&alloc.hooks, t.vornFile.data(), t.vornFile.size(),
                           t.pixels.data(), t.pixels.size());
  c.calls[1] = alloc.calls;
  c.bytes[1] = alloc.bytes;
  t.host.resetCounts();
  ok = ok && run(t, kFilterEncode);
  c.calls[2] = t.host.allocations;
  c.bytes[2] = t.host.allocatedBytes;
  t.host.resetCounts();
  ok = ok && run(t, kFilterDecode);
  c.calls[3] = t.host.allocations;
  c.bytes[3] = t.host.allocatedBytes;
  return ok;
}

}  // namespace

bool printFixedCosts(int reps, int calls, Figures& figures) {
  std::printf(
      "\nfixed cost of a call: tiny images, a new context (libvorn), request "
      "(filter)\nor codec state (G4, JBIG1) each call; best of %d rounds of "
      "%d calls; us per call\n\n",
      reps, calls);
  std::printf("%-8s | %-15s | %-15s | %-15s | %-15s | %-23s | %-23s\n", "image",
              "libvorn", "filter", "G4", "JBIG1", "libvorn allocations",
              "filter allocations");
  std::printf(
      "%-8s | %7s %7s | %7s %7s | %7s %7s | %7s %7s | %4s %6s %4s %6s | %4s "
      "%6s %4s %6s\n",
      "", "encode", "decode", "encode", "decode", "encode", "decode", "encode",
      "decode", "enc", "B", "dec", "B", "enc", "B", "dec", "B");
  const uint32_t sides[] = {1, 8, 64};
  for (uint32_t side : sides) {
    const std::string name = std::to_string(side) + "x" + std::to_string(side);
    Tiny t;
    // In bandedImage rows 5 to 8 of every nine are white, so the 8 x 8 image has five rows of
    // noise and then three white ones.
    t.image = side == 1 ? noiseImage(1, 1, 0) : bandedImage(side, side, side);
    if (side == 1) t.image.bits[0] = 0x80;  // one black pixel
    if (!prepare(t, name)) return false;
    Counts c{};
    if (!count(t, c)) {
      return std::fprintf(stderr, "%s: a counted call failed\n", name.c_str()),
             false;
    }
    double best[kFixedOps];
    // Larger than any real time, so the first timed round always replaces it.
    std::fill(best, best + kFixedOps, 1e30);
    for (int round = 0; round <= reps; ++round) {  // round 0 warms up
      // Each round goes through all the operations, so a slow spell of the machine does not fall
      // on every sample of a single one.
      for (int op = 0; op < kFixedOps; ++op) {
        const double t0 = seconds();
        bool ok = true;
        // run stands before ok, so a failed call does not cut the batch short and the failure is
        // still remembered.
        for (int i = 0; i < calls; ++i) ok = run(t, op) && ok;
        // The clock is read around the whole batch, as one call may be too short to time: 1000
        // calls in 2 ms give 2 us each. calls must be above 0.
        const double each = (seconds() - t0) / calls;
        if (!ok) {
          return std::fprintf(stderr, "%s: %s failed\n", name.c_str(),
                              kOpNames[op]),
                 false;
        }
        if (round > 0) best[op] = std::min(best[op], each);
      }
    }
    double us[kFixedOps];
    for (int op = 0; op < kFixedOps; ++op) {
      us[op] = best[op] * 1e6;
      figures.add("fixed " + name + ": " + kOpNames[op], "us", us[op]);
    }
    std::printf(
        "%-8s | %7.2f %7.2f | %7.2f %7.2f | %7.2f %7.2f | %7.2f %7.2f | %4zu "
        "%6zu %4zu %6zu | %4zu %6zu %4zu %6zu\n",
        name.c_str(), us[0], us[1], us[2], us[3], us[4], us[5], us[6], us[7],
        c.calls[0], c.bytes[0], c.calls[1], c.bytes[1], c.calls[2], c.bytes[2],
        c.calls[3], c.bytes[3]);
    std::fflush(stdout);
  }
  return true;
}

}  // namespace vorn::bench
