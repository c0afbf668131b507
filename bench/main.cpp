// main.cpp - vorn_bench: this filter against libtiff's CCITT G4 and
// JBIG-KIT's libjbig on one corpus, in one process.
//
//   vorn_bench --corpus DIR [--reps N] [--only TEXT] [--no-memory]
//   vorn_bench --smoke        one small synthetic image, one repetition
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
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/clock.h"
#include "bench/images.h"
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

enum Op {
  kVornEnc,
  kG4Enc,
  kJbigEnc,
  kVornDecRuns,
  kVornDecPixels,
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
  double best[kOps];
  double mpx() const { return double(width) * height / 1e6; }
};

// Encodes with each codec once, checks that each decode gives the input
// back, then times everything.
bool measure(Entry& e, int reps, Result& r) {
  Operation ops[kOps] = {
      {"vorn encode", vornEncode},
      {"G4 encode", g4Encode},
      {"JBIG1 encode", jbigEncode},
      {"vorn decode to runs", vornDecodeRuns},
      {"vorn decode to pixels", vornDecodePixels},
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
  for (int i = 0; i < kOps; ++i) r.best[i] = ops[i].best;
  return true;
}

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

// Totals of a set: pixels over summed best times, so each set's figure is
// its throughput as one job.
void printSet(const char* label, const std::vector<Result>& results,
              bool (*in)(const Result&)) {
  double mpx = 0, t[kOps] = {};
  size_t vb = 0, gb = 0, jb = 0;
  int images = 0;
  for (const auto& r : results) {
    if (!in(r)) continue;
    ++images;
    mpx += r.mpx();
    vb += r.vornBytes;
    gb += r.g4Bytes;
    jb += r.jbigBytes;
    for (int i = 0; i < kOps; ++i) t[i] += r.best[i];
  }
  if (images == 0) return;
  printRow(label, std::to_string(images) + " images", mpx, vb, gb, jb, t);
  std::printf("%-16s %11s bytes vs G4 %.3f, vs JBIG1 %.3f\n", "", "",
              double(vb) / double(gb), double(vb) / double(jb));
}

// --- memory -----------------------------------------------------------------

long maxRssKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Peak of the filter's host allocations, and the growth of the process's
// peak resident set, for one save and one load of a random page of the
// given size. The RSS figure comes from a child process whose baseline is
// taken right before the call.
void memoryRow(uint32_t width, uint32_t height) {
  Entry e{"mem", "random", noiseImage(width, height, 11)};
  // Sparse text-like content: mostly white with short runs.
  for (size_t i = 0; i < e.image.bits.size(); ++i) {
    if (i % 7 != 0) e.image.bits[i] = 0;
  }
  Work w;
  work = &w;
  w.host.resetPeak();
  saveWith(e, saveImage);
  size_t savePeak = w.host.peakBytes;
  w.vornFile = w.host.output;
  w.host.output.clear();
  w.host.output.shrink_to_fit();
  w.host.resetPeak();
  loadWith(e, loadImage, RowSink::Runs);
  size_t loadPeak = w.host.peakBytes;

  long rss[2] = {0, 0};
  for (int which = 0; which < 2; ++which) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_t child = fork();
    if (child == 0) {
      close(fds[0]);
      // The output file's pages are touched before the baseline: they are
      // the host's, not the filter's.
      if (which == 0) reserveOutput(e);
      std::memset(w.host.output.data(), 0, w.host.output.capacity());
      long before = maxRssKiB();
      if (which == 0)
        saveWith(e, saveImage);
      else
        loadWith(e, loadImage, RowSink::Runs);
      long grown = maxRssKiB() - before;
      ssize_t n = write(fds[1], &grown, sizeof grown);
      _exit(n == sizeof grown ? 0 : 1);
    }
    close(fds[1]);
    if (read(fds[0], &rss[which], sizeof rss[which]) != sizeof rss[which])
      rss[which] = -1;
    close(fds[0]);
    waitpid(child, nullptr, 0);
  }
  std::printf(
      "%6u x %-6u  save: host peak %8zu B, RSS +%5ld KiB   load: host peak "
      "%8zu B, RSS +%5ld KiB\n",
      width, height, savePeak, rss[0], loadPeak, rss[1]);
}

int run(int argc, char** argv) {
  std::string corpus;
  std::string only;
  int reps = 5;
  bool memory = true;
  bool smoke = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--corpus" && i + 1 < argc)
      corpus = argv[++i];
    else if (a == "--reps" && i + 1 < argc)
      reps = std::max(1, std::atoi(argv[++i]));
    else if (a == "--only" && i + 1 < argc)
      only = argv[++i];
    else if (a == "--no-memory")
      memory = false;
    else if (a == "--smoke")
      smoke = true;
    else {
      std::fprintf(stderr,
                   "usage: vorn_bench --corpus DIR [--reps N] [--only TEXT] "
                   "[--no-memory] | --smoke\n");
      return 2;
    }
  }

  std::vector<Entry> entries;
  if (smoke) {
    entries.push_back({"other", "smoke", bandedImage(203, 97, 7)});
    reps = 1;
    memory = false;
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

  std::printf(
      "best of %d rounds after a warm-up, interleaved; Mpx/s = 10^6 pixels per "
      "second\n\n",
      reps);
  printHeader();
  std::vector<Result> results;
  for (auto& e : entries) {
    Result r{};
    if (!measure(e, reps, r)) return 1;
    printRow(r.name.c_str(),
             std::to_string(r.width) + "x" + std::to_string(r.height), r.mpx(),
             r.vornBytes, r.g4Bytes, r.jbigBytes, r.best);
    std::fflush(stdout);
    results.push_back(r);
  }
  std::printf("\n");
  printSet("= fax pages", results,
           [](const Result& r) { return r.set == "fax"; });
  printSet("= documents", results,
           [](const Result& r) { return r.set == "doc"; });
  printSet("= all", results, [](const Result&) { return true; });

  if (memory) {
    std::printf(
        "\nmemory of one save and one load (host allocations at their peak; "
        "growth of peak RSS)\n");
    memoryRow(1728, 100);
    memoryRow(1728, 4000);
    memoryRow(32764, 100);
    memoryRow(32764, 2000);
  }
  return 0;
}

}  // namespace
}  // namespace vorn::bench

int main(int argc, char** argv) { return vorn::bench::run(argc, argv); }
