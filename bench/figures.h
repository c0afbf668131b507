// figures.h - the timed figures of a run as lines of text, for the script
// that runs the benchmark several times and reports each figure's spread
// over the runs (scripts/bench.sh).
//
// One line a figure: its name, a tab, its unit, a tab, the value. The unit
// says which way is better: "us" (microseconds a call) and "ns"
// (nanoseconds per coded symbol) the lower, "Mpx/s" and "x" (a multiple of
// a rival's speed) the higher.
#pragma once

#include <cstdio>
#include <string>

namespace vorn::bench {

struct Figures {
  std::FILE* out = nullptr;  // null: figures are not recorded

  void add(const std::string& name, const char* unit, double value) const {
    if (out != nullptr)
      std::fprintf(out, "%s\t%s\t%.6g\n", name.c_str(), unit, value);
  }
};

}  // namespace vorn::bench
