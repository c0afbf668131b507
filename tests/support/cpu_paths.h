// cpu_paths.h - the builds of the fast row loops (coder/cpu_path.h) that a
// test runs the save and load drivers on, one at a time.
#pragma once

#include <ostream>
#include <vector>

#include "coder/cpu_path.h"

namespace vorn::harness {

// Every build of the row loops this build compiled: the portable one, and
// on x86 the one with LZCNT, BMI1, BMI2 and POPCNT.
inline std::vector<CpuPath> compiledCpuPaths() {
  std::vector<CpuPath> paths{CpuPath::kPortable};
#if VORN_HAVE_BMI_PATH
  paths.push_back(CpuPath::kBmi);
#endif
  return paths;
}

inline const char* nameOf(CpuPath path) {
  return path == CpuPath::kBmi ? "Bmi" : "Portable";
}

}  // namespace vorn::harness

namespace vorn {
// How GoogleTest shows a path in a test's parameter.
inline void PrintTo(CpuPath path, std::ostream* out) {
  *out << harness::nameOf(path);
}
}  // namespace vorn

namespace vorn::harness {

// Whether this CPU can run the path: any runs the portable build, and the
// other only where the CPU would choose it itself.
inline bool cpuRuns(CpuPath path) {
  return path == CpuPath::kPortable || askCpuForPath() == path;
}

// While it lives, every fast row coder made takes `path`.
class UsingCpuPath {
 public:
  explicit UsingCpuPath(CpuPath path) {
    cpuPathChosenByTests.store(static_cast<int>(path));
  }
  ~UsingCpuPath() { cpuPathChosenByTests.store(-1); }
  UsingCpuPath(const UsingCpuPath&) = delete;
  UsingCpuPath& operator=(const UsingCpuPath&) = delete;
};

}  // namespace vorn::harness
