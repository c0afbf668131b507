// cpu_path.h - which build of the fast row coders this CPU runs.
//
// The fast row loops are compiled twice on x86: once for any CPU of the
// target, once with LZCNT, BMI1, BMI2 and POPCNT (one-instruction
// leading-zero counts, shifts that leave the flags alone, and bit counts).
// Both builds produce the same results; the second is chosen when the CPU
// has the four extensions. The answer is a fact of the machine, asked of the
// CPU (cpuid) by the first row coder of the process and remembered: cpuid traps
// to the hypervisor on a virtual machine, where four of them cost about 20 us,
// more than coding a small image. Threads that start together may each ask;
// they store the same answer. The one exception is for the tests, which run the
// save and load drivers on each build in turn: a path stored in
// cpuPathChosenByTests is the answer while it is there.
#pragma once

#include <atomic>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define VORN_HAVE_BMI_PATH 1
#define VORN_BMI_TARGET __attribute__((target("lzcnt,bmi,bmi2,popcnt")))
#else
#define VORN_HAVE_BMI_PATH 0
#endif

namespace vorn {

enum class CpuPath : uint8_t {
  kPortable,  // any CPU the module is built for
  kBmi,       // LZCNT, BMI1, BMI2 and POPCNT
};

// -1, or a CpuPath the tests have chosen (one this CPU can run).
inline std::atomic<int> cpuPathChosenByTests{-1};

// The fastest path this CPU can run, asked of the CPU.
inline CpuPath askCpuForPath() {
#if VORN_HAVE_BMI_PATH
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (static_cast<unsigned>(__get_cpuid_max(0, nullptr)) < 7u)
    return CpuPath::kPortable;
  __cpuid(1, a, b, c, d);
  const bool popcnt = (c >> 23) & 1;
  __cpuid_count(7, 0, a, b, c, d);
  const bool bmi1 = (b >> 3) & 1;
  const bool bmi2 = (b >> 8) & 1;
  if (static_cast<unsigned>(__get_cpuid_max(0x80000000u, nullptr)) <
      0x80000001u) {
    return CpuPath::kPortable;
  }
  __cpuid(0x80000001u, a, b, c, d);
  const bool lzcnt = (c >> 5) & 1;
  return bmi1 && bmi2 && lzcnt && popcnt ? CpuPath::kBmi : CpuPath::kPortable;
#else
  return CpuPath::kPortable;
#endif
}

// -1 until askCpuForPath has answered, then its answer.
inline std::atomic<int> cpuPathOfThisCpu{-1};

// The fastest path this CPU can run.
inline CpuPath cpuPathOfThisMachine() {
  const int chosen = cpuPathChosenByTests.load(std::memory_order_relaxed);
  if (chosen >= 0) return static_cast<CpuPath>(chosen);
  int known = cpuPathOfThisCpu.load(std::memory_order_relaxed);
  if (known < 0) {
    known = static_cast<int>(askCpuForPath());
    cpuPathOfThisCpu.store(known, std::memory_order_relaxed);
  }
  return static_cast<CpuPath>(known);
}

}  // namespace vorn
