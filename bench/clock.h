// clock.h - the benchmark's clock: seconds of the steady clock.
#pragma once

#include <chrono>

namespace vorn::bench {

inline double seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace vorn::bench
