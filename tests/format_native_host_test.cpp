// format_native_host_test.cpp - the native host services on real files in a
// temporary directory, and the exported fltInfo on top of them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "filter/vornflt.h"
#include "format/header.h"
#include "host/native_host.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Gives each test its own empty directory, so files of one test cannot be seen by another. The
// suites below are aliases of this class and differ in name only.
class TempDir : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the trailing XXXXXX in place, so the pattern has to be a
    // modifiable string and is copied to dir_ only after the call.
    std::string pattern =
        (fs::temp_directory_path() / "vorn-native-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // With an error_code, remove_all reports a problem there instead of throwing out of the
    // teardown.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  std::string path(const std::string& name) const {
    return (dir_ / name).string();
  }
  void writeFile(const std::string& name, const Bytes& bytes) const {
    // The stream is closed when the function returns, so the bytes are in the file before a test
    // opens it through the host.
    std::ofstream out(path(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              std::streamsize(bytes.size()));
  }
  Bytes readFile(const std::string& name) const {
    // A missing file reads as empty here, just like a present empty one; tests that care about the
    // difference ask fs::exists.
    std::ifstream in(path(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_;
};

const HostServices& host() { return nativeHost(); }

// --- open modes ----------------------------------------------------------

using NativeHostOpen = TempDir;

TEST_F(NativeHostOpen, SaveAndLoadModesOnPresentAndMissingFiles) {
  struct Case {
    const char* name;
    const char* file;
    int32_t flags, permission;
    std::optional<Bytes> before;  // content before the open; none: missing
    bool opens;
    bool writable;
    Bytes readBack;  // what a read from the start gives after the write
  };
  const Bytes old = {'o', 'l', 'd', ' ', 'd', 'a', 't', 'a'};
  const Bytes fresh = {'n', 'e', 'w'};
  const Case cases[] = {
      {"save creates a missing file", "a.vorn", 0x8302, 0x80, std::nullopt,
       true, true, fresh},
      {"save empties a present file", "b.vorn", 0x8302, 0x80, old, true, true,
       fresh},
      {"load opens read only", "c.vorn", 0x8000, 0x100, old, true, false, old},
      {"load of a missing file fails",
       "d.vorn",
       0x8000,
       0x100,
       std::nullopt,
       false,
       false,
       {}},
      {"save into a missing directory fails",
       "no/e.vorn",
       0x8302,
       0x80,
       std::nullopt,
       false,
       false,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has a file name of its own, so a file made by one case never counts as present in
    // the next.
    if (c.before) writeFile(c.file, *c.before);
    int32_t h = hostOpen(host(), path(c.file).c_str(), c.flags, c.permission);
    if (!c.opens) {
      EXPECT_LT(h, 0);
      // A failed open must not leave a new file behind.
      EXPECT_FALSE(fs::exists(path(c.file)));
      continue;
    }
    ASSERT_GE(h, 0);
    // A save open leaves an empty file; a load open leaves it as it was.
    EXPECT_EQ(readFile(c.file), c.writable ? Bytes{} : *c.before);
    int32_t wrote = hostWrite(host(), h, fresh.data(), uint32_t(fresh.size()));
    if (c.writable) {
      EXPECT_EQ(wrote, int32_t(fresh.size()));
    } else {
      // On a read-only handle the exact answer is left open; it just must not claim that all three
      // bytes were written.
      EXPECT_NE(wrote, int32_t(fresh.size()));
    }
    // A successful write leaves the position at 3, so without this seek the read would start
    // behind the new data.
    hostSeek(host(), h, 0, kSeekSet);
    // 16 bytes is more than either content (8 or 3), so one read takes the whole file and its
    // count is the file length.
    Bytes got(16, 0);
    int32_t n = hostRead(host(), h, got.data(), uint32_t(got.size()));
    ASSERT_GE(n, 0);
    got.resize(size_t(n));
    EXPECT_EQ(got, c.readBack);
    hostClose(host(), h);
    // Reading again by path, after the close, checks the file itself. For the load case it shows
    // that the refused write changed nothing.
    EXPECT_EQ(readFile(c.file), c.readBack);
    if (c.writable) {
      struct stat st;
      ASSERT_EQ(::stat(path(c.file).c_str(), &st), 0);
      // The process umask may take group and other bits away from 0666, so only the owner's bits
      // are compared.
      EXPECT_EQ(st.st_mode & (S_IRUSR | S_IWUSR), mode_t(S_IRUSR | S_IWUSR));
    }
  }
}

// Checks the translation alone, without touching a file. Permission 0x80 gives the same 0666 as
// 0x180, so a file made by a save can be read back, and the last row shows that creating does not
// imply truncating.
TEST(NativeHostOpenMode, FlagsAndPermissionsMapToOpenFlagsAndModes) {
  const struct {
    int32_t flags, permission;
    int access;
    bool create, truncate;
    unsigned mode;
  } cases[] = {
      {0x8302, 0x80, O_RDWR, true, true, 0666},
      {0x8000, 0x100, O_RDONLY, false, false, 0444},
      {0x0002, 0x180, O_RDWR, false, false, 0666},
      {0x0100, 0x00, O_RDONLY, true, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << std::hex << c.flags << "/" << c.permission);
    NativeOpenMode m = nativeOpenMode(c.flags, c.permission);
    // The access mode is a small number, not a set of single bits, and O_RDONLY is 0 on Linux, so
    // it has to be masked out and compared as a whole.
    EXPECT_EQ(m.flags & O_ACCMODE, c.access);
    EXPECT_EQ((m.flags & O_CREAT) != 0, c.create);
    EXPECT_EQ((m.flags & O_TRUNC) != 0, c.truncate);
    EXPECT_NE(m.flags & O_CLOEXEC, 0);
    EXPECT_EQ(m.mode, c.mode);
  }
}

// --- handles ---------------------------------------------------------------

using NativeHostHandle = TempDir;

TEST_F(NativeHostHandle, ReadWriteAndSeekFollowTheFilePosition) {
  int32_t h = hostOpen(host(), path("f").c_str(), 0x8302, 0x80);
  ASSERT_GE(h, 0);
  const char digits[] = "0123456789";
  EXPECT_EQ(hostWrite(host(), h, digits, 10), 10);
  // Writing nothing answers 0, which is a full success and not an error.
  EXPECT_EQ(hostWrite(host(), h, digits, 0), 0);

  struct Step {
    int32_t offset, origin;  // the seek before the read
    uint32_t count;          // bytes asked
    std::string got;         // bytes delivered
  };
  // The steps share one handle and depend on their order. The first read ends at 4, plus 2 is 6;
  // reading "678" ends at 9, minus 5 is 4, which gives "45". From 8 only two of the ten bytes
  // asked for are left.
  const Step steps[] = {
      {0, kSeekSet, 4, "0123"},    {2, kSeekCurrent, 3, "678"},
      {-5, kSeekCurrent, 2, "45"}, {8, kSeekSet, 10, "89"},  // short: end
      {0, kSeekCurrent, 4, ""},  // at the end: 0 bytes
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.got);
    hostSeek(host(), h, s.offset, s.origin);
    char buffer[16] = {};
    int32_t n = hostRead(host(), h, buffer, s.count);
    ASSERT_EQ(n, int32_t(s.got.size()));
    EXPECT_EQ(std::string(buffer, size_t(n)), s.got);
  }
  // A seek answers the new absolute position, whatever the origin: 3 from the start, then 3 + 4 =
  // 7.
  EXPECT_EQ(hostSeek(host(), h, 3, kSeekSet), 3);
  EXPECT_EQ(hostSeek(host(), h, 4, kSeekCurrent), 7);
  hostClose(host(), h);
  char byte;
  // Nothing may be opened between the close and these two calls, since the system could hand the
  // same descriptor number to the new file.
  EXPECT_EQ(hostRead(host(), h, &byte, 1), -1) << "closed handle";
  EXPECT_LT(hostWrite(host(), h, &byte, 1), 1) << "closed handle";
}

TEST(NativeHostPalette, SetPaletteStoresTheEntriesInTheBitmap) {
  BitmapDescriptor bitmap;
  // Filling every byte, padding included, lets one memcmp over the whole structure find a stray
  // write anywhere.
  std::memset(&bitmap, 0x5A, sizeof bitmap);
  BitmapDescriptor before = bitmap;
  const uint8_t entries[8] = {0xFF, 0xFE, 0xFD, 0x00, 0x01, 0x02, 0x03, 0x00};
  hostSetPalette(host(), &bitmap, entries, 1234);
  EXPECT_EQ(std::memcmp(bitmap.palette, entries, 8), 0);
  std::memcpy(before.palette, entries, 8);
  EXPECT_EQ(std::memcmp(&bitmap, &before, sizeof bitmap), 0)
      << "nothing but the palette changes";
}

TEST(NativeHostMemory, AllocGivesWritableBlocksEvenOfSizeZero) {
  // Zero is the special case: it must still give a non-null block that can be freed. For the other
  // sizes the memset writes the block to its last byte.
  for (uint32_t size : {0u, 1u, 32768u}) {
    SCOPED_TRACE(size);
    void* block = hostAlloc(host(), size);
    ASSERT_NE(block, nullptr);
    std::memset(block, 0x33, size);
    hostFree(host(), block);
  }
}

// --- the exported probe -----------------------------------------------------

using NativeHostFltInfo = TempDir;

TEST_F(NativeHostFltInfo, ProbesRealFilesThroughTheEntryPoint) {
  struct Case {
    const char* name;
    Bytes file;
    int32_t result;
    uint32_t width, height, orientation, imageSize;
    off_t position;  // where the descriptor is left, when recognised
  };
  // Both buffers have the larger size because writeHeader picks the form itself and returns how
  // many bytes it used.
  uint8_t shortHeader[kLongHeaderSize], longHeader[kLongHeaderSize];
  const Bytes block(16, 0);
  BitmapDescriptor bitmap{};
  bitmap.width = 8;
  bitmap.height = 2;
  bitmap.orientation = 1;
  bitmap.xResolution = bitmap.yResolution = 300;
  Bytes shortFile(shortHeader,
                  shortHeader + writeHeader(shortHeader, bitmap, block.data()));
  // 65536 is one more than 16 bits can hold, so this width needs the long form. shortFile already
  // holds its own copy of the bytes, so the bitmap can be reused.
  bitmap.width = 65536;
  bitmap.height = 1;
  bitmap.orientation = 4;
  Bytes longFile(longHeader,
                 longHeader + writeHeader(longHeader, bitmap, block.data()));
  longFile.insert(longFile.end(), {0x78, 0x00, 0x00});
  // 17 and 33 bytes are each one short of what the probe needs for its form, 18 and 34. The image
  // sizes are padded row times height: 4 x 2 = 8 and 8192 x 1 = 8192.
  const Case cases[] = {
      {"short header", shortFile, 1, 8, 2, 1, 8, 18},
      {"long header", longFile, 1, 65536, 1, 4, 8192, 34},
      {"17 bytes", Bytes(shortFile.begin(), shortFile.begin() + 17), 0, 0, 0, 0,
       0, 0},
      {"long header cut at 33", Bytes(longFile.begin(), longFile.begin() + 33),
       0, 0, 0, 0, 0, 0},
      {"not ours", Bytes(40, 'x'), 0, 0, 0, 0, 0, 0},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "f" + std::to_string(index++);
    writeFile(name, c.file);
    int fd = ::open(path(name).c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ImageFileInfo info;
    // The pattern makes every byte the probe leaves alone recognisable.
    std::memset(&info, 0xA5, sizeof info);
    ImageFileInfo before = info;
    InfoRequest request{};
    // The native host's handle is the plain file descriptor, so one opened outside the host
    // services works too.
    request.handle = fd;
    request.info = &info;
    EXPECT_EQ(fltInfo(&request), c.result);
    if (c.result == 1) {
      EXPECT_EQ(info.formatCode, 26u);
      EXPECT_EQ(info.width, c.width);
      EXPECT_EQ(info.height, c.height);
      EXPECT_EQ(info.bitsPerPixel, 1u);
      EXPECT_EQ(info.orientation, c.orientation);
      EXPECT_EQ(info.imageSize, c.imageSize);
      EXPECT_EQ(info.xResolution, 300u);
      EXPECT_STREQ(info.formatName, "VORN Proprietary");
      // The bit is added to what the caller had there: 0xA5A5A5A5 becomes 0xA5A5A5E5. An
      // assignment would lose the other bits.
      EXPECT_EQ(info.infoFlags, 0xA5A5A5A5u | 0x40u);
      // Seeking by 0 from the current position reports the offset without moving it.
      EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), c.position);
    } else {
      EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);
    }
    EXPECT_NE(::fcntl(fd, F_GETFD), -1) << "the host's descriptor stays open";
    ::close(fd);
  }
}

}  // namespace
}  // namespace vorn
