// coder_test_util.h - shared helpers of the entropy-coder tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "coder/coder_state.h"
#include "coder/decoder.h"
#include "coder/encoder.h"
#include "coder/frequency_model.h"
#include "host/test_host.h"

namespace vorn::coder_test {

// Every structural promise of a model: inverse maps, counts at least 1 and
// not rising with position, cumulative counts consistent and strictly
// falling to 0, total within what the coders may see.
inline testing::AssertionResult modelIsConsistent(const FrequencyModel& m) {
  const int32_t n = m.symbolCount;
  if (n <= 0) return testing::AssertionFailure() << "symbolCount " << n;
  if (m.frequency[0] != 0) {
    return testing::AssertionFailure() << "frequency[0] " << m.frequency[0];
  }
  if (m.cumulative[n] != 0) {
    return testing::AssertionFailure() << "cumulative[n] " << m.cumulative[n];
  }
  for (int32_t s = 0; s < n; ++s) {
    const int32_t p = m.symbolToIndex[s];
    if (p < 1 || p > n || m.indexToSymbol[p] != s) {
      return testing::AssertionFailure()
             << "symbol " << s << " maps to position " << p;
    }
  }
  for (int32_t i = 1; i <= n; ++i) {
    if (m.frequency[i] < 1) {
      return testing::AssertionFailure() << "frequency[" << i << "] is 0";
    }
    if (i > 1 && m.frequency[i] > m.frequency[i - 1]) {
      return testing::AssertionFailure() << "frequency rises at " << i;
    }
    if (m.cumulative[i - 1] != m.cumulative[i] + m.frequency[i]) {
      return testing::AssertionFailure()
             << "cumulative[" << i - 1 << "] " << m.cumulative[i - 1];
    }
  }
  if (m.cumulative[0] > kModelRescaleTotal) {
    return testing::AssertionFailure() << "total " << m.cumulative[0];
  }
  return testing::AssertionSuccess();
}

inline std::vector<uint32_t> cumulativeOf(const FrequencyModel& m) {
  return {m.cumulative, m.cumulative + m.symbolCount + 1};
}
inline std::vector<uint32_t> frequencyOf(const FrequencyModel& m) {
  return {m.frequency, m.frequency + m.symbolCount + 1};
}
// Symbols at positions 1..n.
inline std::vector<int32_t> symbolsByPosition(const FrequencyModel& m) {
  return {m.indexToSymbol + 1, m.indexToSymbol + m.symbolCount + 1};
}

// Puts counts (positions 1..n) into a model, keeping its symbol order.
inline void setModelCounts(FrequencyModel& m,
                           const std::vector<uint32_t>& counts) {
  uint32_t sum = 0;
  m.cumulative[m.symbolCount] = 0;
  for (int32_t i = m.symbolCount; i >= 1; --i) {
    m.frequency[i] = counts[size_t(i - 1)];
    sum += counts[size_t(i - 1)];
    m.cumulative[i - 1] = sum;
  }
}

// One coded symbol: a mode symbol in its context, or a run-length symbol
// with model 81 or 82.
struct Step {
  int model;  // -1 for a mode symbol, else kRunModel0 or kRunModel1
  int32_t symbol;
  bool operator==(const Step&) const = default;
};

// A random symbol sequence. skew 0 draws uniformly; towards 1 the small
// symbols dominate, as in real images.
inline std::vector<Step> randomSteps(size_t count, uint32_t seed, double skew) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> kind(0, 3);
  std::uniform_int_distribution<int32_t> mode(0, kModeSymbols - 1);
  std::uniform_int_distribution<int32_t> run(0, kRunSymbols - 1);
  std::geometric_distribution<int32_t> small(1.0 - (skew > 0 ? skew : 0.5));
  std::vector<Step> steps;
  steps.reserve(count);
  for (size_t k = 0; k < count; ++k) {
    const int which = kind(random);
    const int model = which < 2 ? -1 : (which == 2 ? kRunModel0 : kRunModel1);
    const int32_t n = model < 0 ? kModeSymbols : kRunSymbols;
    int32_t s = model < 0 ? mode(random) : run(random);
    if (skew > 0) s = std::min(small(random), n - 1);
    steps.push_back({model, s});
  }
  return steps;
}

inline int32_t encodeStep(CoderState* coder, const Step& step) {
  if (step.model < 0) return encodeModeSymbol(coder, step.symbol);
  return encodeSymbol(coder, &coder->models[step.model], step.symbol);
}

inline int32_t decodeStep(CoderState* coder, int model, int32_t* symbol) {
  if (model < 0) return decodeModeSymbol(coder, symbol);
  return decodeSymbol(coder, &coder->models[model], symbol);
}

// A test host holding one file "coded.bin", opened for the coder: for
// writing (created empty) when no data is given, else for reading it.
struct CoderRig {
  static constexpr const char* kFile = "coded.bin";

  TestHost host;
  int32_t handle = -1;
  CoderState* coder = nullptr;
  int32_t createStatus = 0;

  explicit CoderRig(uint32_t capacity,
                    const std::vector<uint8_t>* data = nullptr,
                    int32_t width = 8) {
    int32_t flags = kOpenBinary;
    int32_t permission = kPermissionRead;
    if (data == nullptr) {
      flags |= kOpenReadWrite | kOpenCreate | kOpenTruncate;
      permission = kPermissionWrite;
    } else {
      host.files[kFile] = *data;
    }
    handle = hostOpen(host.services, kFile, flags, permission);
    createStatus = createCoder(host.services, &coder, handle, width, capacity);
  }
  ~CoderRig() { release(); }
  CoderRig(const CoderRig&) = delete;
  CoderRig& operator=(const CoderRig&) = delete;

  // Destroys the coder and closes the file, so that host.balanced() can be
  // asserted.
  void release() {
    if (coder != nullptr) destroyCoder(coder);
    coder = nullptr;
    if (handle >= 0) hostClose(host.services, handle);
    handle = -1;
  }

  const std::vector<uint8_t>& written() const { return host.file(kFile); }

  // Results of the host's reads and writes, in order.
  std::vector<int64_t> results(const std::string& service) const {
    std::vector<int64_t> out;
    for (const HostCall& c : host.calls) {
      if (c.service == service) out.push_back(c.c);
    }
    return out;
  }
  // Bytes the decoder has taken out of what the reads delivered.
  int64_t bytesTaken() const {
    int64_t delivered = 0;
    for (int64_t r : results("read")) delivered += r > 0 ? r : 0;
    return delivered - (int64_t(coder->bufferFill) - coder->bufferPos);
  }
};

}  // namespace vorn::coder_test
