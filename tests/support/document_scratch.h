// document_scratch.h - the base of the PDF and multi-page suites: a
// scratch directory per test (cli_scratch.h), VORN pages written there,
// and the programs of poppler and qpdf run there on what vorn writes.
#pragma once

#include <initializer_list>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/cli_scratch.h"
#include "tests/support/document_files.h"
#include "tests/support/image_files.h"

namespace vorn::harness {

class DocumentScratch : public CliScratch {
 protected:
  // Runs the program `name` of PATH in the test's directory (a missing one
  // fails the test: haveTools skips it first).
  CliRun tool(const std::string& name, const Args& args) {
    const std::string program = programOnPath(name);
    if (program.empty()) {
      ADD_FAILURE() << name << " is not installed";
      return {};
    }
    CliOptions options;
    options.cwd = dir_;
    options.scratch = scratch_;
    return runProgram(program, args, options);
  }
  // Whether every program of `names` is on PATH; else missing_ names one.
  bool haveTools(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      if (programOnPath(name).empty()) {
        missing_ = name;
        return false;
      }
    }
    return true;
  }
  void writePage(const PageFixture& page) {
    const std::string file = vornFileOf(page);
    ASSERT_FALSE(file.empty());
    write(page.name + ".vorn", file);
  }
  // The single image of `pdf` as pdfimages extracts it to PNG.
  Picture extracted(const std::string& pdf, int page = 1) {
    const std::string root = pdf + "-image";
    const CliRun r = tool("pdfimages", {"-png", "-f", std::to_string(page),
                                        "-l", std::to_string(page), pdf, root});
    EXPECT_EQ(r.status, 0) << r.err;
    const PngRead png = readPng(path(root + "-000.png"));
    EXPECT_TRUE(png.ok) << png.error;
    return png.picture;
  }
  // Page `page` of `pdf` as pdftocairo renders it at one pixel of the
  // page to one of its image, unsmoothed; `mono`: in black and white.
  Picture rendered(const std::string& pdf, const PageFixture& image, bool mono,
                   int page = 1) {
    Args args = {"-png",
                 "-antialias",
                 "none",
                 "-scale-to-x",
                 std::to_string(image.width),
                 "-scale-to-y",
                 std::to_string(image.height),
                 "-f",
                 std::to_string(page),
                 "-l",
                 std::to_string(page),
                 "-singlefile",
                 pdf,
                 "rendered"};
    if (mono) args.insert(args.begin() + 1, "-mono");
    const CliRun r = tool("pdftocairo", args);
    EXPECT_EQ(r.status, 0) << r.err;
    const PngRead png = readPng(path("rendered.png"));
    EXPECT_TRUE(png.ok) << png.error;
    return png.picture;
  }
  // The page sizes pdfinfo gives, in points.
  std::vector<std::pair<double, double>> pageSizes(const std::string& pdf,
                                                   int pages) {
    const CliRun r =
        tool("pdfinfo", {"-f", "1", "-l", std::to_string(pages), pdf});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::pair<double, double>> sizes;
    const std::regex line("Page +[0-9]+ size: +([0-9.]+) x ([0-9.]+) pts");
    for (const std::string& l : linesOf(r.out)) {
      std::smatch m;
      if (std::regex_search(l, m, line)) {
        sizes.emplace_back(std::stod(m[1]), std::stod(m[2]));
      }
    }
    return sizes;
  }

  std::string missing_;
};

}  // namespace vorn::harness
