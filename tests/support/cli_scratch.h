// cli_scratch.h - the base of the CLI suites for images: a scratch
// directory per test, vorn run there as a child process, and a check that
// nothing temporary is left behind.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/cli_runner.h"

namespace vorn::harness {

class CliScratch : public testing::Test {
 protected:
  using Args = std::vector<std::string>;

  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vorn-img-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    scratch_ = dir_ / ".scratch";
    tmp_ = dir_ / ".tmp";
    std::filesystem::create_directory(scratch_);
    std::filesystem::create_directory(tmp_);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string path(const std::string& name) const {
    return (dir_ / name).string();
  }
  void write(const std::string& name, const std::string& bytes) {
    std::ofstream out(dir_ / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
  }
  std::string read(const std::string& name) const { return slurp(dir_ / name); }
  bool exists(const std::string& name) const {
    return std::filesystem::exists(dir_ / name);
  }

  // vorn in the scratch directory; stdin from the file `stdinName` there
  // (else /dev/null), stdout to `stdoutName` there (else captured).
  CliRun run(const Args& args, const std::string& stdinName = "",
             const std::string& stdoutName = "") {
    CliOptions options;
    options.cwd = dir_;
    options.scratch = scratch_;
    if (!stdinName.empty()) options.stdinPath = path(stdinName);
    if (!stdoutName.empty()) options.stdoutPath = path(stdoutName);
    options.tmpdir = tmp_.string();
    return runProgram(VORN_CLI_PATH, args, options);
  }

  // Temporary files of vorn anywhere in the test's directories.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> found;
    std::error_code ignored;
    for (const auto& e :
         std::filesystem::recursive_directory_iterator(dir_, ignored)) {
      const std::string name = e.path().filename().string();
      if (name.find(".tmp-") != std::string::npos ||
          e.path().parent_path() == tmp_) {
        found.push_back(e.path().string());
      }
    }
    return found;
  }

  std::filesystem::path dir_, scratch_, tmp_;
};

}  // namespace vorn::harness
