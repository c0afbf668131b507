// harness.cpp - registry, failure reports and main() of the host test
// program.
#include "tests/win32/harness.h"

#include <cstring>

namespace harness {
namespace {

// Running count of failed checks for the whole process. main() notes it before a test and compares
// it afterwards, so a test passes exactly when fail() was not called in between.
int failures = 0;
std::string running;

}  // namespace

// The list is built on first use, so a Registrar in another source file can add its test during
// static initialisation, whatever order the files are initialised in.
std::vector<Test>& registry() {
  static std::vector<Test> tests;
  return tests;
}

std::vector<std::string>& traces() {
  static std::vector<std::string> stack;
  return stack;
}

const std::string& currentTest() { return running; }

void fail(const char* file, int line, const std::string& what) {
  ++failures;
  const char* base = std::strrchr(file, '/');
  std::printf("%s:%d: failure: %s\n", base ? base + 1 : file, line,
              what.c_str());
  // Walked from the back, so the innermost TRACE is printed first.
  for (auto it = traces().rbegin(); it != traces().rend(); ++it) {
    std::printf("    in: %s\n", it->c_str());
  }
  std::fflush(stdout);
}

}  // namespace harness

// Called before every test.
void hostTestSetUp();

int main(int argc, char** argv) {
  using harness::registry;
  if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
    for (const harness::Test& t : registry()) {
      std::printf("%s.%s\n", t.suite, t.name);
    }
    return 0;
  }
  // Holds pointers into the registry's storage, so no test may be registered once this list is
  // being filled.
  std::vector<const harness::Test*> chosen;
  for (int i = 1; i < argc; ++i) {
    const harness::Test* found = nullptr;
    for (const harness::Test& t : registry()) {
      if (std::string(t.suite) + "." + t.name == argv[i]) found = &t;
    }
    // An unknown name ends the program with status 2 before a single test has run, even if names
    // ahead of it were found.
    if (found == nullptr) {
      std::printf("no test named %s\n", argv[i]);
      return 2;
    }
    chosen.push_back(found);
  }
  if (argc == 1) {
    for (const harness::Test& t : registry()) chosen.push_back(&t);
  }
  int passed = 0, failed = 0;
  for (const harness::Test* t : chosen) {
    harness::running = std::string(t->suite) + "." + t->name;
    std::printf("[ RUN      ] %s\n", harness::running.c_str());
    std::fflush(stdout);
    int before = harness::failures;
    hostTestSetUp();
    t->function();
    bool ok = harness::failures == before;
    std::printf("[ %s ] %s\n", ok ? "      OK" : " FAILED ",
                harness::running.c_str());
    ++(ok ? passed : failed);
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  std::fflush(stdout);
  return failed == 0 ? 0 : 1;
}
