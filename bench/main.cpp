// main.cpp - vorn_bench: this filter and libvorn against libtiff's CCITT
// G4 and JBIG-KIT's libjbig on one corpus, in one process.
//
//   vorn_bench --corpus DIR [--reps N] [--calls N] [--only TEXT]
//              [--no-memory] [--no-fixed] [--figures FILE]
//   vorn_bench --smoke        small synthetic images, one repetition
//
// DIR holds fax/*.pbm, doc/*.pbm and other/*.pbm (scripts/bench.sh makes
// them); a noise image is added here. For every image each operation runs
// once to warm up, then N rounds in which every operation runs once, in a
// fixed interleaved order; each operation keeps its best time. Every decode
// is checked against the input before anything is timed. Times cover the
// codec only: the images and the files are in memory throughout.
//
// Columns: bytes of the coded data (vorn: the whole file; G4: the strip;
// JBIG1: the whole entity); Mpx/s of encoding (ref: the reference row
// coder, enc: the fast path that fltSave runs) and of decoding (ref-px: the
// reference row decoder to packed pixels; runs: the fast path to run-length
// rows; pixels: the fast path to packed pixels painted by the row
// callback); and the fast path's speed as a multiple of G4's and JBIG1's
// (decoding to packed pixels, as the other two decode).
//
// A second table gives libvorn's figures from the same rounds (a new
// context each call, the file in memory, vorn_encode_image from packed
// rows, vorn_decode_image to packed rows and vorn_decode_runs) beside the
// filter's fast path; a third, the fast encodes' and decodes' best times
// in nanoseconds per coded symbol (coded_symbols.h); then the fixed cost
// of a call on tiny images (fixed_cost.h) and the memory of a page's
// encode and decode. --figures writes the summary figures to FILE for
// scripts/bench.sh (figures.h).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "bench/clock.h"
#include "bench/coded_symbols.h"
#include "bench/counting_alloc.h"
#include "bench/figures.h"
#include "bench/fixed_cost.h"
#include "bench/images.h"
#include "bench/libvorn_calls.h"
#include "bench/memory_host.h"
#include "bench/rivals.h"
#include "bench/vorn_runs.h"
#include "ops/load.h"
#include "ops/save.h"

namespace vorn::bench {
namespace {

struct Entry {
  std::string set;  // "fax", "doc", "other"
  std::string name;
  Bilevel image;
};

// One timed operation of one image.
struct Operation {
  const char* name;
  bool (*run)(Entry&);
  double best = 1e30;
};

// The per-image state the operations share.
struct Work {
  MemoryHost host;
  std::vector<uint8_t> vornFile;
  std::vector<uint8_t> tiff;
  std::vector<uint8_t> jbig;
  std::vector<uint8_t> pixels;
  std::vector<uint32_t> runs;  // one row of libvorn's run lengths
  uint64_t runTotal = 0;
};
Work* work = nullptr;

// Room for any file the save can write, so no timed write reallocates.
void reserveOutput(const Entry& e) {
  work->host.output.reserve(e.image.bits.size() * 2 + 65536);
}
bool saveWith(Entry& e, SaveDriver save) {
  reserveOutput(e);
  return saveVorn(work->host, save, e.image) == VORN_OK;
}
bool loadWith(Entry& e, LoadDriver load, RowSink sink) {
  work->host.input = work->vornFile.data();
  work->host.inputSize = work->vornFile.size();
  return loadVorn(work->host, load, e.image.width, e.image.height, sink,
                  work->pixels) == VORN_OK;
}

bool vornEncode(Entry& e) { return saveWith(e, saveImage); }
bool referenceEncode(Entry& e) { return saveWith(e, saveImageReference); }
bool referenceDecodePixels(Entry& e) {
  return loadWith(e, loadImageReference, RowSink::Pixels);
}
bool vornDecodeRuns(Entry& e) { return loadWith(e, loadImage, RowSink::Runs); }
bool vornDecodePixels(Entry& e) {
  return loadWith(e, loadImage, RowSink::Pixels);
}
bool g4Encode(Entry& e) { return encodeG4(e.image, work->tiff); }
bool g4Decode(Entry&) { return decodeG4(work->tiff, work->pixels); }
bool jbigEncode(Entry& e) { return encodeJbig(e.image, work->jbig); }
bool jbigDecode(Entry&) { return decodeJbig(work->jbig, work->pixels); }
bool libvornEncodeBuffer(Entry& e) {
  return libvornEncode(nullptr, e.image, EncodeSink::Buffer, nullptr);
}
bool libvornDecodeToPixels(Entry& e) {
  work->pixels.resize(e.image.bits.size());
  return libvornDecodePixels(nullptr, work->vornFile.data(),
                             work->vornFile.size(), work->pixels.data(),
                             work->pixels.size());
}
bool libvornDecodeToRuns(Entry& e) {
  work->runs.resize(size_t(e.image.width) + 1);
  return libvornDecodeRuns(nullptr, work->vornFile.data(),
                           work->vornFile.size(), work->runs, &work->runTotal);
}

enum Op {
  kVornEnc,
  kG4Enc,
  kJbigEnc,
  kApiEnc,
  kVornDecRuns,
  kVornDecPixels,
  kApiDecRuns,
  kApiDecPixels,
  kG4Dec,
  kJbigDec,
  kRefEnc,
  kRefDecPixels,
  kOps
};

struct Result {
  std::string set, name;
  uint32_t width, height;
  size_t vornBytes, g4Bytes, jbigBytes;
  uint64_t symbols;  // coded symbols, modes and run lengths
  double best[kOps];
  double mpx() const { return double(width) * height / 1e6; }
  // The size column: WIDTHxHEIGHT.
  std::string size() const {
    return std::to_string(width) + "x" + std::to_string(height);
  }
};

// libvorn's file must be the filter's (the same header and coder), and
// its decodes, to pixels and to runs, the input.
bool checkLibvorn(Entry& e) {
  Work& w = *work;
  std::vector<uint8_t> own;
  if (!libvornEncode(nullptr, e.image, EncodeSink::Buffer, &own) ||
      own != w.vornFile) {
    return std::fprintf(stderr, "%s: libvorn's file is not the filter's\n",
                        e.name.c_str()),
           false;
  }
  w.pixels.assign(e.image.bits.size(), 0xA5);
  if (!libvornDecodeToPixels(e) || !sameImage(e.image, w.pixels)) {
    return std::fprintf(stderr,
                        "%s: libvorn decode to pixels does not give the "
                        "input back\n",
                        e.name.c_str()),
           false;
  }
  w.pixels.assign(e.image.bits.size(), 0xA5);
  w.runs.resize(size_t(e.image.width) + 1);
  if (!libvornDecodeRuns(nullptr, w.vornFile.data(), w.vornFile.size(), w.runs,
                         &w.runTotal, w.pixels.data()) ||
      !sameImage(e.image, w.pixels)) {
    return std::fprintf(stderr,
                        "%s: libvorn decode to runs does not give the input "
                        "back\n",
                        e.name.c_str()),
           false;
  }
  return true;
}

// Encodes with each codec once, checks that each decode gives the input
// back, then times everything.
bool measure(Entry& e, int reps, Result& r) {
  Operation ops[kOps] = {
      {"vorn encode", vornEncode},
      {"G4 encode", g4Encode},
      {"JBIG1 encode", jbigEncode},
      {"libvorn encode", libvornEncodeBuffer},
      {"vorn decode to runs", vornDecodeRuns},
      {"vorn decode to pixels", vornDecodePixels},
      {"libvorn decode to runs", libvornDecodeToRuns},
      {"libvorn decode to pixels", libvornDecodeToPixels},
      {"G4 decode", g4Decode},
      {"JBIG1 decode", jbigDecode},
      {"reference encode", referenceEncode},
      {"reference decode to pixels", referenceDecodePixels},
  };
  Work w;
  work = &w;
  if (!vornEncode(e))
    return std::fprintf(stderr, "%s: vorn save failed\n", e.name.c_str()),
           false;
  w.vornFile = w.host.output;
  if (!g4Encode(e) || !jbigEncode(e))
    return std::fprintf(stderr, "%s: G4/JBIG1 encode failed\n", e.name.c_str()),
           false;
  const int decodes[] = {kVornDecPixels, kG4Dec, kJbigDec, kRefDecPixels};
  for (int d : decodes) {
    w.pixels.assign(w.pixels.size(), 0xA5);
    if (!ops[d].run(e) || !sameImage(e.image, w.pixels)) {
      std::fprintf(stderr, "%s: %s does not give the input back\n",
                   e.name.c_str(), ops[d].name);
      return false;
    }
  }
  if (!checkLibvorn(e)) return false;
  for (int round = 0; round <= reps; ++round) {  // round 0 warms up
    for (auto& op : ops) {
      double t0 = seconds();
      bool ok = op.run(e);
      double t = seconds() - t0;
      if (!ok)
        return std::fprintf(stderr, "%s: %s failed\n", e.name.c_str(), op.name),
               false;
      if (round > 0) op.best = std::min(op.best, t);
    }
  }
  r.set = e.set;
  r.name = e.name;
  r.width = e.image.width;
  r.height = e.image.height;
  r.vornBytes = w.vornFile.size();
  r.g4Bytes = g4StripBytes(w.tiff);
  r.jbigBytes = w.jbig.size();
  r.symbols = codedSymbols(e.image.bits.data(), e.image.width, e.image.height,
                           e.image.rowBytes)
                  .total();
  for (int i = 0; i < kOps; ++i) r.best[i] = ops[i].best;
  return true;
}

// --- the filter's table --------------------------------------------------

void printHeader() {
  std::printf(
      "%-16s %11s %8s %8s %8s | %6s %6s %6s %6s | %6s %6s %6s %6s %6s | %5s "
      "%5s %5s %5s\n",
      "image", "size", "vorn B", "G4 B", "JBIG1 B", "ref", "enc", "G4", "JBIG1",
      "ref-px", "runs", "pixels", "G4", "JBIG1", "e/G4", "d/G4", "e/JB",
      "d/JB");
  std::printf(
      "%-16s %11s %8s %8s %8s | %6s %6s %6s %6s | %6s %6s %6s %6s %6s | %5s "
      "%5s %5s %5s\n",
      "", "", "", "", "", "encode", "Mpx/s", "", "", "decode", "Mpx/s", "", "",
      "", "x", "x", "x", "x");
}

void printRow(const char* name, const std::string& size, double mpx, size_t vb,
              size_t gb, size_t jb, const double* t) {
  auto rate = [mpx](double s) { return mpx / s; };
  std::printf(
      "%-16s %11s %8zu %8zu %8zu | %6.0f %6.0f %6.0f %6.0f | %6.0f %6.0f %6.0f "
      "%6.0f %6.0f | %5.2f %5.2f %5.2f %5.2f\n",
      name, size.c_str(), vb, gb, jb, rate(t[kRefEnc]), rate(t[kVornEnc]),
      rate(t[kG4Enc]), rate(t[kJbigEnc]), rate(t[kRefDecPixels]),
      rate(t[kVornDecRuns]), rate(t[kVornDecPixels]), rate(t[kG4Dec]),
      rate(t[kJbigDec]), t[kG4Enc] / t[kVornEnc], t[kG4Dec] / t[kVornDecPixels],
      t[kJbigEnc] / t[kVornEnc], t[kJbigDec] / t[kVornDecPixels]);
}

// --- libvorn's table -------------------------------------------------------

void printLibvornHeader() {
  std::printf(
      "%-16s %11s | %6s %6s | %6s %6s %6s %6s | %5s %5s %5s %5s | %5s %5s\n",
      "image", "size", "filter", "libv", "filter", "libv", "filter", "libv",
      "e/G4", "d/G4", "e/JB", "d/JB", "enc", "dec");
  std::printf(
      "%-16s %11s | %6s %6s | %6s %6s %6s %6s | %5s %5s %5s %5s | %5s %5s\n",
      "", "", "encode", "Mpx/s", "pixels", "", "runs", "", "x", "x", "x", "x",
      "/filt", "/filt");
}

void printLibvornRow(const char* name, const std::string& size, double mpx,
                     const double* t) {
  auto rate = [mpx](double s) { return mpx / s; };
  std::printf(
      "%-16s %11s | %6.0f %6.0f | %6.0f %6.0f %6.0f %6.0f | %5.2f %5.2f %5.2f "
      "%5.2f | %5.2f %5.2f\n",
      name, size.c_str(), rate(t[kVornEnc]), rate(t[kApiEnc]),
      rate(t[kVornDecPixels]), rate(t[kApiDecPixels]), rate(t[kVornDecRuns]),
      rate(t[kApiDecRuns]), t[kG4Enc] / t[kApiEnc],
      t[kG4Dec] / t[kApiDecPixels], t[kJbigEnc] / t[kApiEnc],
      t[kJbigDec] / t[kApiDecPixels], t[kVornEnc] / t[kApiEnc],
      t[kVornDecPixels] / t[kApiDecPixels]);
}

// --- ns per coded symbol ----------------------------------------------------

// The columns of the table, in order: the fast paths' encodes and decodes.
const struct {
  int op;
  const char* figure;  // the name of the set's figure (recordSet's names)
} kPerSymbol[] = {
    {kVornEnc, "vorn encode"},
    {kApiEnc, "libvorn encode"},
    {kVornDecRuns, "vorn decode to runs"},
    {kVornDecPixels, "vorn decode to pixels"},
    {kApiDecPixels, "libvorn decode to pixels"},
};
constexpr size_t kFirstPerSymbolDecode = 2;  // the column after the bar

void printPerSymbolHeader() {
  std::printf("%-16s %11s %10s | %6s %6s | %6s %6s %6s\n", "image", "size",
              "symbols", "filter", "libv", "filter", "filter", "libv");
  std::printf("%-16s %11s %10s | %6s %6s | %6s %6s %6s\n", "", "", "", "encode",
              "encode", "runs", "pixels", "pixels");
}

double nsPerSymbol(double seconds, uint64_t symbols) {
  return symbols == 0 ? 0 : seconds * 1e9 / double(symbols);
}

void printPerSymbolRow(const char* name, const std::string& size,
                       uint64_t symbols, const double* t) {
  std::printf("%-16s %11s %10llu |", name, size.c_str(),
              static_cast<unsigned long long>(symbols));
  for (size_t i = 0; i < std::size(kPerSymbol); ++i) {
    std::printf("%s %6.2f", i == kFirstPerSymbolDecode ? " |" : "",
                nsPerSymbol(t[kPerSymbol[i].op], symbols));
  }
  std::printf("\n");
}

// The timed figures of a set, for the spread over several runs.
void recordSet(const std::string& label, double mpx, const double* t,
               const Figures& figures) {
  static const char* const names[kOps] = {
      "vorn encode",
      "G4 encode",
      "JBIG1 encode",
      "libvorn encode",
      "vorn decode to runs",
      "vorn decode to pixels",
      "libvorn decode to runs",
      "libvorn decode to pixels",
      "G4 decode",
      "JBIG1 decode",
      "reference encode",
      "reference decode to pixels",
  };
  for (int i = 0; i < kOps; ++i) {
    figures.add(label + ": " + names[i], "Mpx/s", mpx / t[i]);
  }
  const struct {
    const char* name;
    int rival, own;
  } ratios[] = {
      {"vorn encode / G4", kG4Enc, kVornEnc},
      {"vorn decode / G4", kG4Dec, kVornDecPixels},
      {"vorn encode / JBIG1", kJbigEnc, kVornEnc},
      {"vorn decode / JBIG1", kJbigDec, kVornDecPixels},
      {"libvorn encode / G4", kG4Enc, kApiEnc},
      {"libvorn decode / G4", kG4Dec, kApiDecPixels},
      {"libvorn encode / JBIG1", kJbigEnc, kApiEnc},
      {"libvorn decode / JBIG1", kJbigDec, kApiDecPixels},
      {"libvorn encode / filter", kVornEnc, kApiEnc},
      {"libvorn decode / filter", kVornDecPixels, kApiDecPixels},
  };
  for (const auto& r : ratios) {
    figures.add(label + ": " + r.name, "x", t[r.rival] / t[r.own]);
  }
}

void recordSetPerSymbol(const std::string& label, uint64_t symbols,
                        const double* t, const Figures& figures) {
  for (const auto& c : kPerSymbol) {
    figures.add(label + ": " + c.figure + " per symbol", "ns",
                nsPerSymbol(t[c.op], symbols));
  }
}

// The tables that have rows per set.
enum class Table { Filter, Libvorn, PerSymbol };

// Totals of a set: pixels (or coded symbols) over summed best times, so
// each set's figure is its throughput as one job. The filter's row comes
// with the bytes; the figures of the filter's and libvorn's rows are
// recorded with the filter's, the per-symbol ones with their table's.
void printSet(const char* label, const std::vector<Result>& results,
              bool (*in)(const Result&), Table table, const Figures& figures) {
  double mpx = 0, t[kOps] = {};
  size_t vb = 0, gb = 0, jb = 0;
  uint64_t symbols = 0;
  int images = 0;
  for (const auto& r : results) {
    if (!in(r)) continue;
    ++images;
    mpx += r.mpx();
    vb += r.vornBytes;
    gb += r.g4Bytes;
    jb += r.jbigBytes;
    symbols += r.symbols;
    for (int i = 0; i < kOps; ++i) t[i] += r.best[i];
  }
  if (images == 0) return;
  const std::string count = std::to_string(images) + " images";
  if (table == Table::Libvorn) {
    printLibvornRow(label, count, mpx, t);
    return;
  }
  if (table == Table::PerSymbol) {
    printPerSymbolRow(label, count, symbols, t);
    recordSetPerSymbol(label + 2, symbols, t, figures);
    return;
  }
  printRow(label, count, mpx, vb, gb, jb, t);
  std::printf("%-16s %11s bytes vs G4 %.3f, vs JBIG1 %.3f\n", "", "",
              double(vb) / double(gb), double(vb) / double(jb));
  recordSet(label + 2, mpx, t, figures);  // the label without its "= "
}

void printSets(const std::vector<Result>& results, Table table,
               const Figures& figures) {
  printSet(
      "= fax pages", results, [](const Result& r) { return r.set == "fax"; },
      table, figures);
  printSet(
      "= documents", results, [](const Result& r) { return r.set == "doc"; },
      table, figures);
  printSet(
      "= all", results, [](const Result&) { return true; }, table, figures);
}

// --- memory -----------------------------------------------------------------

long maxRssKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// The growth of the process's peak resident set over `op`, measured in a
// child process whose baseline is taken right before the call, after
// `before` has touched every page the caller owns (the output file, the
// pixels): those are the host's, not the codec's. The parent has made the
// same call once already, so pages the C library kept from it are not
// counted again; blocks it gave back to the system are. -1 when it cannot
// be measured.
long rssGrowthKiB(const std::function<void()>& before,
                  const std::function<bool()>& op) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  std::fflush(stdout);
  pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    return -1;
  }
  if (child == 0) {
    close(fds[0]);
    before();
    long baseline = maxRssKiB();
    long grown = op() ? maxRssKiB() - baseline : -1;
    ssize_t n = write(fds[1], &grown, sizeof grown);
    _exit(n == sizeof grown ? 0 : 1);
  }
  close(fds[1]);
  long grown = -1;
  if (read(fds[0], &grown, sizeof grown) != sizeof grown) grown = -1;
  close(fds[0]);
  waitpid(child, nullptr, 0);
  return grown;
}

void touch(std::vector<uint8_t>& bytes) {
  if (bytes.capacity() != 0) std::memset(bytes.data(), 0, bytes.capacity());
}

// One operation of the memory table: bytes held at the peak and blocks
// asked for (the filter's host, or libvorn's allocator), and the RSS
// growth.
void memoryLine(const char* page, const char* operation, size_t peak,
                size_t blocks, long rss) {
  std::printf("%-16s %-32s %10zu %7zu %8ld\n", page, operation, peak, blocks,
              rss);
}

// One save and one load through the filter's host, one encode (to a
// stream sink and to libvorn's own buffer) and one decode (to the
// caller's packed pixels) through libvorn, of a sparse random page of the
// given size.
bool memoryRows(uint32_t width, uint32_t height) {
  Entry e{"mem", "random", noiseImage(width, height, 11)};
  // Sparse text-like content: mostly white with short runs.
  for (size_t i = 0; i < e.image.bits.size(); ++i) {
    if (i % 7 != 0) e.image.bits[i] = 0;
  }
  Work w;
  work = &w;
  CountingAlloc alloc;
  std::vector<uint8_t> stream;
  const std::string page =
      std::to_string(width) + " x " + std::to_string(height);

  w.host.resetPeak();
  w.host.resetCounts();
  if (!saveWith(e, saveImage)) return false;
  const size_t savePeak = w.host.peakBytes, saveBlocks = w.host.allocations;
  w.vornFile = w.host.output;
  w.host.output.clear();
  w.host.output.shrink_to_fit();
  w.host.resetPeak();
  w.host.resetCounts();
  if (!loadWith(e, loadImage, RowSink::Runs)) return false;
  const size_t loadPeak = w.host.peakBytes, loadBlocks = w.host.allocations;

  stream.reserve(w.vornFile.size() + 65536);
  auto encodeStream = [&] {
    return libvornEncode(&alloc.hooks, e.image, EncodeSink::Stream, &stream);
  };
  auto encodeBuffer = [&] {
    return libvornEncode(&alloc.hooks, e.image, EncodeSink::Buffer, nullptr);
  };
  w.pixels.resize(e.image.bits.size());
  auto decode = [&] {
    return libvornDecodePixels(&alloc.hooks, w.vornFile.data(),
                               w.vornFile.size(), w.pixels.data(),
                               w.pixels.size());
  };
  size_t peak[3], blocks[3];
  const std::function<bool()> calls[3] = {encodeStream, encodeBuffer, decode};
  for (int i = 0; i < 3; ++i) {
    alloc.resetPeak();
    alloc.resetCounts();
    if (!calls[i]()) return false;
    peak[i] = alloc.peakBytes;
    blocks[i] = alloc.calls;
  }
  if (stream != w.vornFile || !sameImage(e.image, w.pixels)) return false;

  const long rssSave = rssGrowthKiB(
      [&] {
        reserveOutput(e);
        touch(w.host.output);
      },
      [&] { return saveWith(e, saveImage); });
  const long rssLoad = rssGrowthKiB(
      [] {}, [&] { return loadWith(e, loadImage, RowSink::Runs); });
  const long rssStream = rssGrowthKiB([&] { touch(stream); }, encodeStream);
  const long rssBuffer = rssGrowthKiB([] {}, encodeBuffer);
  const long rssDecode = rssGrowthKiB([&] { touch(w.pixels); }, decode);

  memoryLine(page.c_str(), "filter save", savePeak, saveBlocks, rssSave);
  memoryLine("", "libvorn encode, stream sink", peak[0], blocks[0], rssStream);
  memoryLine("", "libvorn encode, its own buffer", peak[1], blocks[1],
             rssBuffer);
  memoryLine("", "filter load", loadPeak, loadBlocks, rssLoad);
  memoryLine("", "libvorn decode to pixels", peak[2], blocks[2], rssDecode);
  std::fflush(stdout);
  return true;
}

bool printMemory(bool smoke) {
  std::printf(
      "\nmemory of one encode and one decode of a page: bytes held at the "
      "peak and\nblocks asked for (filter: its host's; libvorn: its "
      "allocator's), growth of peak RSS\n\n");
  std::printf("%-16s %-32s %10s %7s %8s\n", "page", "operation", "peak B",
              "blocks", "RSS KiB");
  const uint32_t pages[][2] = {
      {1728, 100}, {1728, 4000}, {32764, 100}, {32764, 2000}};
  for (const auto& p : pages) {
    if (!memoryRows(p[0], p[1])) {
      std::fprintf(stderr, "memory of %u x %u: a call failed\n", p[0], p[1]);
      return false;
    }
    if (smoke) break;
  }
  return true;
}

int run(int argc, char** argv) {
  std::string corpus;
  std::string only;
  std::string figuresPath;
  int reps = 5;
  int calls = 1000;
  bool memory = true;
  bool fixed = true;
  bool smoke = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--corpus" && i + 1 < argc)
      corpus = argv[++i];
    else if (a == "--reps" && i + 1 < argc)
      reps = std::max(1, std::atoi(argv[++i]));
    else if (a == "--calls" && i + 1 < argc)
      calls = std::max(1, std::atoi(argv[++i]));
    else if (a == "--only" && i + 1 < argc)
      only = argv[++i];
    else if (a == "--figures" && i + 1 < argc)
      figuresPath = argv[++i];
    else if (a == "--no-memory")
      memory = false;
    else if (a == "--no-fixed")
      fixed = false;
    else if (a == "--smoke")
      smoke = true;
    else {
      std::fprintf(stderr,
                   "usage: vorn_bench --corpus DIR [--reps N] [--calls N] "
                   "[--only TEXT] [--no-memory] [--no-fixed] [--figures FILE] "
                   "| --smoke\n");
      return 2;
    }
  }

  std::vector<Entry> entries;
  if (smoke) {
    entries.push_back({"other", "smoke", bandedImage(203, 97, 7)});
    reps = 1;
    calls = 3;
  } else {
    if (corpus.empty()) {
      std::fprintf(
          stderr,
          "vorn_bench: --corpus DIR is needed (scripts/bench.sh makes one)\n");
      return 2;
    }
    for (const char* set : {"fax", "doc", "other"}) {
      std::vector<std::filesystem::path> files;
      std::error_code ec;
      for (const auto& f :
           std::filesystem::directory_iterator(corpus + "/" + set, ec)) {
        if (f.path().extension() == ".pbm") files.push_back(f.path());
      }
      std::sort(files.begin(), files.end());
      for (const auto& f : files) {
        Entry e{set, f.stem().string(), {}};
        if (!readPbm(f.string(), e.image)) {
          std::fprintf(stderr, "vorn_bench: cannot read %s\n", f.c_str());
          return 1;
        }
        entries.push_back(std::move(e));
      }
    }
    entries.push_back({"other", "noise-50%", noiseImage(1024, 1024, 3)});
  }
  if (!only.empty()) {
    std::erase_if(entries, [&](const Entry& e) {
      return e.name.find(only) == std::string::npos;
    });
  }
  Figures figures;
  if (!figuresPath.empty()) {
    figures.out = std::fopen(figuresPath.c_str(), "w");
    if (figures.out == nullptr) {
      std::fprintf(stderr, "vorn_bench: cannot write %s\n",
                   figuresPath.c_str());
      return 2;
    }
  }

  std::printf(
      "best of %d rounds after a warm-up, interleaved; Mpx/s = 10^6 pixels per "
      "second\n\n",
      reps);
  printHeader();
  std::vector<Result> results;
  for (auto& e : entries) {
    Result r{};
    if (!measure(e, reps, r)) return 1;
    printRow(r.name.c_str(), r.size(), r.mpx(), r.vornBytes, r.g4Bytes,
             r.jbigBytes, r.best);
    std::fflush(stdout);
    results.push_back(r);
  }
  std::printf("\n");
  printSets(results, Table::Filter, figures);

  std::printf(
      "\nlibvorn (vorn.h), timed in the same rounds: a new context each call, "
      "the file in\nmemory, packed pixels in the caller's buffer; the filter's "
      "fast path beside it\n\n");
  printLibvornHeader();
  for (const auto& r : results) {
    printLibvornRow(r.name.c_str(), r.size(), r.mpx(), r.best);
  }
  std::printf("\n");
  printSets(results, Table::Libvorn, figures);

  std::printf(
      "\nns per coded symbol, the same best times: nanoseconds per mode and "
      "run-length\nsymbol the encoder codes (the decoder decodes the same "
      "ones)\n\n");
  printPerSymbolHeader();
  for (const auto& r : results) {
    printPerSymbolRow(r.name.c_str(), r.size(), r.symbols, r.best);
  }
  std::printf("\n");
  printSets(results, Table::PerSymbol, figures);

  int status = 0;
  if (fixed && !printFixedCosts(reps, calls, figures)) status = 1;
  if (status == 0 && memory && !printMemory(smoke)) status = 1;
  if (figures.out != nullptr && std::fclose(figures.out) != 0) {
    std::fprintf(stderr, "vorn_bench: cannot write %s\n", figuresPath.c_str());
    status = 1;
  }
  return status;
}

}  // namespace
}  // namespace vorn::bench

int main(int argc, char** argv) { return vorn::bench::run(argc, argv); }
