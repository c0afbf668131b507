// harness.h - a small test harness for the host test program.
//
// The program runs on the target under wine; GoogleTest needs threading
// support that the compiler's win32 thread model lacks, so the program
// brings its own few macros. CTest runs every HOST_TEST as its own process
// (tests/win32/CMakeLists.txt reads their names from the source):
//
//   host_tests --list          prints Suite.Name per line
//   host_tests Suite.Name ...  runs those tests
//   host_tests                 runs them all
//
// CHECK and CHECK_EQ record a failure and go on; REQUIRE and REQUIRE_EQ
// also leave the test. TRACE adds context to the failures of its scope.
#pragma once

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace harness {

using TestFunction = void (*)();

struct Test {
  const char* suite;
  const char* name;
  TestFunction function;
};

std::vector<Test>& registry();
std::vector<std::string>& traces();
void fail(const char* file, int line, const std::string& what);
// "Suite.Name" of the test running now.
const std::string& currentTest();

struct Registrar {
  Registrar(const char* suite, const char* name, TestFunction function) {
    registry().push_back({suite, name, function});
  }
};

class Trace {
 public:
  explicit Trace(std::string text) { traces().push_back(std::move(text)); }
  ~Trace() { traces().pop_back(); }
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;
};

template <typename T>
std::string describe(const T& value) {
  std::ostringstream out;
  if constexpr (std::is_pointer_v<T>) {
    out << static_cast<const void*>(value);
  } else if constexpr (std::is_enum_v<T>) {
    out << static_cast<long long>(value);
  } else if constexpr (std::is_integral_v<T> && sizeof(T) == 1) {
    out << static_cast<int>(value);
  } else {
    out << value;
  }
  return out.str();
}

template <typename T>
std::string describe(const std::vector<T>& values) {
  std::ostringstream out;
  out << "{";
  size_t shown = 0;
  for (const T& v : values) {
    if (shown == 48) {
      out << ", ... (" << values.size() << " in all)";
      break;
    }
    out << (shown++ ? ", " : "") << describe(v);
  }
  out << "}";
  return out.str();
}

template <typename A, typename B>
bool checkEq(const char* file, int line, const char* a, const char* b,
             const A& va, const B& vb) {
  if (va == vb) return true;
  fail(file, line,
       std::string(a) + " == " + b + "\n    left:  " + describe(va) +
           "\n    right: " + describe(vb));
  return false;
}

}  // namespace harness

#define HOST_TEST(suite, name)                                                \
  static void suite##_##name();                                               \
  static const harness::Registrar suite##_##name##_registrar(#suite, #name,   \
                                                             suite##_##name); \
  static void suite##_##name()

#define CHECK(condition) \
  ((condition) ? true : (harness::fail(__FILE__, __LINE__, #condition), false))
#define CHECK_EQ(a, b) harness::checkEq(__FILE__, __LINE__, #a, #b, (a), (b))
#define REQUIRE(condition)         \
  do {                             \
    if (!CHECK(condition)) return; \
  } while (0)
#define REQUIRE_EQ(a, b)         \
  do {                           \
    if (!CHECK_EQ(a, b)) return; \
  } while (0)
#define HARNESS_JOIN2(a, b) a##b
#define HARNESS_JOIN(a, b) HARNESS_JOIN2(a, b)
#define TRACE(text) const harness::Trace HARNESS_JOIN(trace_, __LINE__)(text)
