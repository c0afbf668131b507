// manifest.h - `--manifest FILE`: one JSON line per input file of a batch.
//
// Each line is one JSON object, written as its file finishes, with the
// keys in this order: "input" (the path as given or found in a tree),
// "output" (the planned output, null when none was planned: standard
// input, a file that is not an image, a directory that cannot be read),
// "status" ("converted", "skipped" or "failed"), "message" ("" when
// converted, else the reason: the line vorn printed without "vorn: ", or
// "up to date" / "not an image" for a skip), "pixels" (width x height
// converted, 0 when unknown), "bytes" (the size of the output written, 0
// when none) and "seconds" (wall time spent on the file).
//
// The file is opened for appending (created when missing), so a resumed
// run extends the manifest of the run it resumes. Every line goes out in
// one write(2) under a lock, so the lines of parallel jobs never mix and a
// run that is killed leaves the line of every file it finished.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace vorn::cli {

enum class FileStatus { kConverted, kSkipped, kFailed };

struct ManifestEntry {
  std::string input;
  std::string output;  // "" for none (null)
  FileStatus status = FileStatus::kConverted;
  std::string message;
  uint64_t pixels = 0;
  uint64_t bytes = 0;
  double seconds = 0;
};

// The JSON line of `entry`, its newline included.
std::string manifestLine(const ManifestEntry& entry);

class Manifest {
 public:
  Manifest() = default;
  ~Manifest();
  Manifest(const Manifest&) = delete;
  Manifest& operator=(const Manifest&) = delete;

  // Opens `path` for appending; false with `reason` when it cannot be.
  bool open(const std::string& path, std::string& reason);
  bool isOpen() const { return fd_ >= 0; }

  // Appends the line of `entry`; false (errno kept) when it could not be
  // written whole.
  bool write(const ManifestEntry& entry);

 private:
  std::mutex lock_;
  int fd_ = -1;
};

}  // namespace vorn::cli
