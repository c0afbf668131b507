// cpu_paths.h - the builds of the fast row loops (coder/cpu_path.h) that a
// test runs the save and load drivers on, one at a time.
#pragma once

#include <ostream>
#include <vector>

#include "coder/cpu_path.h"

namespace vorn::harness {

// Every build of the row loops this build compiled: the portable one, on
// x86 the one with LZCNT, BMI1, BMI2 and POPCNT, and on x86-64 that one
// with the changes listed by AVX-512.
inline std::vector<CpuPath> compiledCpuPaths() {
  std::vector<CpuPath> paths{CpuPath::kPortable};
#if VORN_HAVE_BMI_PATH
  paths.push_back(CpuPath::kBmi);
#endif
#if VORN_HAVE_AVX512_PATH
  paths.push_back(CpuPath::kAvx512);
#endif
  return paths;
}

inline const char* nameOf(CpuPath path) {
  switch (path) {
    case CpuPath::kPortable:
      return "Portable";
    case CpuPath::kBmi:
      return "Bmi";
    case CpuPath::kAvx512:
      return "Avx512";
  }
  return "?";
}

}  // namespace vorn::harness

namespace vorn {
// How GoogleTest shows a path in a test's parameter.
inline void PrintTo(CpuPath path, std::ostream* out) {
  *out << harness::nameOf(path);
}
}  // namespace vorn

namespace vorn::harness {

// Whether this CPU can run the path: every path up to the one the CPU
// would choose itself, as each needs what the paths before it need.
inline bool cpuRuns(CpuPath path) {
  return static_cast<int>(path) <= static_cast<int>(askCpuForPath());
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
