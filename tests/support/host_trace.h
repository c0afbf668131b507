// host_trace.h - a test host's calls as text, one per line with the
// arguments that matter, for comparing two runs call for call.
#pragma once

#include <sstream>
#include <string>

#include "host/test_host.h"

namespace vorn::harness {

// "service(a,b,c)" per call, in order: every write's size, every read's
// moment and result, every allocation and release.
inline std::string traceOf(const TestHost& host) {
  std::ostringstream out;
  for (const HostCall& c : host.calls) {
    out << c.service << '(' << c.a << ',' << c.b << ',' << c.c << ")\n";
  }
  return out.str();
}

}  // namespace vorn::harness
