// cpu_path.h - which build of the fast row coders this CPU runs.
//
// The fast row loops are compiled twice on x86: once for any CPU of the
// target, once with LZCNT, BMI1, BMI2 and POPCNT (one-instruction
// leading-zero counts, shifts that leave the flags alone, and bit counts).
// On x86-64 a third path runs the second build's row loops with the rows'
// changes listed by AVX-512 (F, BW, VL and VBMI2) and GFNI: a word's
// changes compressed into place in a few instructions, however many it
// holds (bilevel/change_list_avx512.cpp). Each path needs what the paths
// before it need. All of them produce the same results; the last one the
// CPU can run is chosen. The answer is a fact of the machine, asked of the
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

// Not on Windows, whose x86-64 ABI does not align the stack for the
// 64-byte registers GCC may spill there.
#if defined(__x86_64__) && !defined(_WIN32)
#define VORN_HAVE_AVX512_PATH 1
#define VORN_AVX512_TARGET                                      \
  __attribute__((                                               \
      target("lzcnt,bmi,bmi2,popcnt,avx512f,avx512bw,avx512vl," \
             "avx512vbmi2,gfni")))
#else
#define VORN_HAVE_AVX512_PATH 0
#endif

namespace vorn {

enum class CpuPath : uint8_t {
  kPortable,  // any CPU the module is built for
  kBmi,       // LZCNT, BMI1, BMI2 and POPCNT
  kAvx512,    // what kBmi needs, and AVX-512 F, BW, VL and VBMI2 and GFNI
              // with the system saving their registers
};

// Whether the path runs the row loops built with LZCNT, BMI1, BMI2 and
// POPCNT.
inline bool usesBmiBuild(CpuPath path) { return path != CpuPath::kPortable; }

// -1, or a CpuPath the tests have chosen (one this CPU can run).
inline std::atomic<int> cpuPathChosenByTests{-1};

#if VORN_HAVE_AVX512_PATH
// Whether the CPU has AVX-512 F, BW, VL and VBMI2 and GFNI and the system
// saves their registers (XCR0: the SSE, AVX, opmask and both halves of the
// ZMM state), given cpuid leaf 1's ecx and leaf 7's ebx and ecx.
inline bool cpuRunsAvx512(unsigned leaf1Ecx, unsigned leaf7Ebx,
                          unsigned leaf7Ecx) {
  const bool osxsave = (leaf1Ecx >> 27) & 1;
  const bool avx = (leaf1Ecx >> 28) & 1;
  if (!osxsave || !avx) return false;
  unsigned xcr0 = 0, xcr0High = 0;
  __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
  constexpr unsigned kZmmState = 0xE6;
  if ((xcr0 & kZmmState) != kZmmState) return false;
  const bool f = (leaf7Ebx >> 16) & 1;
  const bool bw = (leaf7Ebx >> 30) & 1;
  const bool vl = (leaf7Ebx >> 31) & 1;
  const bool vbmi2 = (leaf7Ecx >> 6) & 1;
  const bool gfni = (leaf7Ecx >> 8) & 1;
  return f && bw && vl && vbmi2 && gfni;
}
#endif

// The fastest path this CPU can run, asked of the CPU.
inline CpuPath askCpuForPath() {
#if VORN_HAVE_BMI_PATH
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (static_cast<unsigned>(__get_cpuid_max(0, nullptr)) < 7u)
    return CpuPath::kPortable;
  __cpuid(1, a, b, c, d);
  const unsigned leaf1Ecx = c;
  const bool popcnt = (c >> 23) & 1;
  __cpuid_count(7, 0, a, b, c, d);
  const bool bmi1 = (b >> 3) & 1;
  const bool bmi2 = (b >> 8) & 1;
  const unsigned leaf7Ebx = b;
  const unsigned leaf7Ecx = c;
  if (static_cast<unsigned>(__get_cpuid_max(0x80000000u, nullptr)) <
      0x80000001u) {
    return CpuPath::kPortable;
  }
  __cpuid(0x80000001u, a, b, c, d);
  const bool lzcnt = (c >> 5) & 1;
  if (!(bmi1 && bmi2 && lzcnt && popcnt)) return CpuPath::kPortable;
#if VORN_HAVE_AVX512_PATH
  if (cpuRunsAvx512(leaf1Ecx, leaf7Ebx, leaf7Ecx)) return CpuPath::kAvx512;
#else
  (void)leaf1Ecx;
  (void)leaf7Ebx;
  (void)leaf7Ecx;
#endif
  return CpuPath::kBmi;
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
