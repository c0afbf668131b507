// golden_page_test.cpp - the bundled page (samples/page.pbm.gz) saved by the
// fast driver on every build of its row loops, by the reference driver and
// by vorn encode gives one pinned file, whose load through either driver
// and whose vorn decode give the page back. A change that altered the coded
// bytes of both drivers alike fails here.
//
// The pin is the file's size and SHA-256; the digest is checked first
// against the FIPS 180-2 vectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#ifdef VORN_CLI_PATH
#include "tests/support/cli_scratch.h"
#endif
#include "tests/support/cpu_paths.h"
#include "tests/support/ops_harness.h"
#include "tests/support/sha256.h"

namespace vorn::harness {
namespace {

TEST(Sha256, GivesTheFips180Digests) {
  struct Case {
    std::string message;
    const char* digest;
  } cases[] = {
      {"abc",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      // Two blocks: the padding does not fit after 56 bytes.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.substr(0, 16));
    EXPECT_EQ(sha256Hex({c.message.begin(), c.message.end()}), c.digest);
  }
}

// The page, 2479 x 3508 pixels, saved at 300 dpi, orientation 1, white
// and black: the test host's defaults, and what vorn encode gives a PBM.
constexpr int32_t kPageWidth = 2479;
constexpr uint32_t kPageHeight = 3508;
constexpr size_t kPinnedSize = 38060;
constexpr const char* kPinnedSha256 =
    "6b4c58e908cf299640e9119d4bbd6776391d723ba0aceef7d88c8afbb5ea3998";

// The bundled page as a P4 file, decompressed by gzip.
std::vector<uint8_t> bundledPagePbm() {
  const std::string command =
      std::string("gzip -dc '") + VORN_SOURCE_DIR "/samples/page.pbm.gz'";
  std::vector<uint8_t> pbm;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    uint8_t chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
      pbm.insert(pbm.end(), chunk, chunk + n);
    }
    EXPECT_EQ(pclose(pipe), 0) << command;
  }
  return pbm;
}

// The P4 raster taken apart into rows.
Image bundledPage() {
  const std::vector<uint8_t> pbm = bundledPagePbm();
  const std::string header = "P4\n" + std::to_string(kPageWidth) + " " +
                             std::to_string(kPageHeight) + "\n";
  const size_t rowBytes = size_t(kPageWidth + 7) / 8;
  Image page = makeImage(kPageWidth, kPageHeight);
  if (pbm.size() != header.size() + rowBytes * kPageHeight ||
      !std::equal(header.begin(), header.end(), pbm.begin())) {
    ADD_FAILURE() << "samples/page.pbm.gz is not the " << kPageWidth << " x "
                  << kPageHeight << " P4 page (" << pbm.size() << " bytes)";
    return page;
  }
  for (uint32_t y = 0; y < kPageHeight; ++y) {
    const auto row = pbm.begin() + std::ptrdiff_t(header.size() + y * rowBytes);
    page.rows[y].assign(row, row + std::ptrdiff_t(rowBytes));
  }
  return page;
}

std::vector<uint8_t> savedBy(int32_t (*save)(const HostServices&, SaveRequest*),
                             const Image& page) {
  TestHost host;
  SaveRun run(host, page);
  EXPECT_EQ(save(host.services, &run.request), VORN_OK);
  EXPECT_TRUE(host.balanced());
  return host.file("out.vorn");
}

TEST(GoldenPage, EverySaveGivesThePinnedFile) {
  const Image page = bundledPage();
  ASSERT_FALSE(HasFailure());
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  files.emplace_back("reference", savedBy(saveImageReference, page));
  for (const CpuPath path : compiledCpuPaths()) {
    if (!cpuRuns(path)) continue;
    UsingCpuPath chosen(path);
    files.emplace_back(std::string("fast, ") + nameOf(path),
                       savedBy(saveImage, page));
  }
  for (const auto& [name, file] : files) {
    SCOPED_TRACE(name);
    EXPECT_EQ(file.size(), kPinnedSize);
    EXPECT_EQ(sha256Hex(file), kPinnedSha256);
  }
}

TEST(GoldenPage, ThePinnedFileLoadsBackToThePage) {
  const Image page = bundledPage();
  ASSERT_FALSE(HasFailure());
  const std::vector<uint8_t> file = savedBy(saveImageReference, page);
  ASSERT_EQ(sha256Hex(file), kPinnedSha256);
  struct Load {
    std::string name;
    int32_t (*load)(const HostServices&, LoadRequest*);
    CpuPath path;
  };
  std::vector<Load> loads = {
      {"reference", loadImageReference, CpuPath::kPortable}};
  for (const CpuPath path : compiledCpuPaths()) {
    if (cpuRuns(path)) {
      loads.push_back({std::string("fast, ") + nameOf(path), loadImage, path});
    }
  }
  for (const Load& l : loads) {
    SCOPED_TRACE(l.name);
    UsingCpuPath chosen(l.path);
    TestHost host;
    host.files["out.vorn"] = file;
    LoadRun load(host, kPageWidth, kPageHeight);
    ASSERT_EQ(l.load(host.services, &load.request), VORN_OK);
    ASSERT_EQ(load.rows.size(), size_t(kPageHeight));
    for (uint32_t y = 0; y < kPageHeight; ++y) {
      ASSERT_EQ(withoutEmptyPair(load.rows[y]),
                expectedRuns(page.rows[y], kPageWidth))
          << "row " << y;
    }
    EXPECT_TRUE(host.balanced());
  }
}

#ifdef VORN_CLI_PATH
using GoldenPageCli = CliScratch;

TEST_F(GoldenPageCli, EncodeGivesThePinnedFileAndDecodeThePage) {
  const std::vector<uint8_t> pbm = bundledPagePbm();
  write("page.pbm", std::string(pbm.begin(), pbm.end()));
  ASSERT_EQ(run({"encode", "page.pbm", "page.vorn"}).status, 0);
  const std::string file = read("page.vorn");
  EXPECT_EQ(file.size(), kPinnedSize);
  EXPECT_EQ(sha256Hex({file.begin(), file.end()}), kPinnedSha256);
  ASSERT_EQ(run({"decode", "page.vorn", "decoded.pbm"}).status, 0);
  const std::string decoded = read("decoded.pbm");
  EXPECT_TRUE(std::vector<uint8_t>(decoded.begin(), decoded.end()) == pbm)
      << "the decoded page differs from the page encoded";
}
#endif

}  // namespace
}  // namespace vorn::harness
