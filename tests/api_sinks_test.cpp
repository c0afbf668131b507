// api_sinks_test.cpp - an encoder's sinks: a growing buffer, a write
// callback, a FILE* and a named file get the same bytes, the filter's; a
// sink that fails stops the encoder with a write error; a named file that
// is not finished is not left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "tests/support/api_alloc.h"
#include "tests/support/api_images.h"
#include "tests/support/api_io.h"

namespace vorn::apitest {
namespace {

TEST(ApiSinks, EverySinkGetsTheFiltersBytes) {
  const Image page = randomPicture(1728, 40, 3);
  const Image wide = randomPicture(65536, 2, 4, 0.001);
  const Image noisy = randomPicture(3000, 200, 5, 0.5);  // past 32 KiB
  const struct {
    const char* name;
    const Image& image;
    vorn_info info;
  } cases[] = {{"page", page, infoOf(page, VORN_TOP_DOWN, 204, 196)},
               {"long header", wide, infoOf(wide)},
               {"noisy, bottom-up", noisy, infoOf(noisy, VORN_BOTTOM_UP)}};
  for (const auto& c : cases) {
    const Bytes expected = filterSave(c.image, c.info);
    ASSERT_FALSE(expected.empty());
    for (Sink sink : kSinks) {
      for (bool whole : {false, true}) {
        SCOPED_TRACE(testing::Message() << c.name << ", " << nameOf(sink)
                                        << (whole ? ", whole" : ", rows"));
        const Encoded got =
            encodeTo(sink, c.image, c.info, {VORN_FORMAT_PACKED, false, whole});
        EXPECT_EQ(got.status, VORN_SUCCESS);
        EXPECT_EQ(got.bytes, expected);
        EXPECT_EQ(got.written, expected.size());
      }
    }
  }
}

// The encoder writes a FILE* where it stands and leaves it open.
TEST(ApiSinks, FileIsWrittenWhereItStands) {
  const Image image = randomPicture(77, 5, 1);
  FILE* stdio = std::tmpfile();
  ASSERT_NE(stdio, nullptr);
  std::fputs("head", stdio);
  vorn_encoder* enc = vorn_encoder_new(nullptr);
  const vorn_info info = infoOf(image);
  ASSERT_EQ(vorn_encoder_set_file(enc, stdio), VORN_SUCCESS);
  ASSERT_EQ(vorn_encoder_set_info(enc, &info), VORN_SUCCESS);
  for (const Bytes& row : image.rows) {
    ASSERT_EQ(vorn_encode_row(enc, VORN_FORMAT_PACKED, row.data(), row.size()),
              VORN_SUCCESS);
  }
  ASSERT_EQ(vorn_encode_finish(enc), VORN_SUCCESS);
  vorn_encoder_free(enc);
  Bytes expected = {'h', 'e', 'a', 'd'};
  const Bytes file = filterSave(image, info);
  expected.insert(expected.end(), file.begin(), file.end());
  ASSERT_EQ(std::fflush(stdio), 0);  // still open
  std::rewind(stdio);
  Bytes got(expected.size() + 1);
  got.resize(std::fread(got.data(), 1, got.size(), stdio));
  EXPECT_EQ(got, expected);
  std::fclose(stdio);
}

// Status of an encode of `image` whose sink is `file`, unbuffered so that
// every write reaches it.
int encodeToStdio(FILE* file, const Image& image) {
  std::setvbuf(file, nullptr, _IONBF, 0);
  vorn_encoder* enc = vorn_encoder_new(nullptr);
  const vorn_info info = infoOf(image);
  int status = vorn_encoder_set_file(enc, file);
  if (status == VORN_SUCCESS) status = vorn_encoder_set_info(enc, &info);
  for (const Bytes& row : image.rows) {
    if (status == VORN_SUCCESS) {
      status = vorn_encode_row(enc, VORN_FORMAT_PACKED, row.data(), row.size());
    }
  }
  if (status == VORN_SUCCESS) status = vorn_encode_finish(enc);
  // Every later call gives the same failure.
  if (status != VORN_SUCCESS) {
    EXPECT_EQ(vorn_encode_finish(enc), status);
  }
  vorn_encoder_free(enc);
  return status;
}

TEST(ApiSinks, AFailingSinkIsAWriteError) {
  const Image image = randomPicture(3000, 200, 8, 0.5);
  const size_t size = filterSave(image, infoOf(image)).size();
  ASSERT_GT(size, 40000u);  // past the coder's first buffer
  // A callback refusing the header, the first buffer, the last bytes.
  for (size_t failAfter : {size_t{0}, size_t{10}, size_t{28}, size - 1}) {
    SCOPED_TRACE(testing::Message() << "callback fails after " << failAfter);
    for (bool whole : {false, true}) {
      vorn_encoder* enc = vorn_encoder_new(nullptr);
      CollectingWriter writer;
      writer.failAfter = failAfter;
      const vorn_info info = infoOf(image);
      ASSERT_EQ(vorn_encoder_set_stream(enc, CollectingWriter::write, &writer),
                VORN_SUCCESS);
      ASSERT_EQ(vorn_encoder_set_info(enc, &info), VORN_SUCCESS);
      int status = VORN_SUCCESS;
      if (whole) {
        Bytes pixels;
        for (const Bytes& row : image.rows) {
          pixels.insert(pixels.end(), row.begin(), row.end());
        }
        status = vorn_encode_image(enc, VORN_FORMAT_PACKED, pixels.data(),
                                   pixels.size(), 0);
      } else {
        for (const Bytes& row : image.rows) {
          status =
              vorn_encode_row(enc, VORN_FORMAT_PACKED, row.data(), row.size());
          if (status != VORN_SUCCESS) break;
        }
        if (status == VORN_SUCCESS) status = vorn_encode_finish(enc);
      }
      EXPECT_EQ(status, VORN_E_WRITE);
      EXPECT_LE(writer.bytes.size(), failAfter);
      EXPECT_EQ(vorn_encoder_bytes_written(enc), writer.bytes.size());
      EXPECT_EQ(vorn_encode_row(enc, VORN_FORMAT_PACKED, image.rows[0].data(),
                                image.rows[0].size()),
                VORN_E_WRITE);
      EXPECT_EQ(vorn_encode_finish(enc), VORN_E_WRITE);
      vorn_encoder_free(enc);
    }
  }
  // A full device, and a stream over a fixed block of memory.
  FILE* full = std::fopen("/dev/full", "wb");
  if (full != nullptr) {
    EXPECT_EQ(encodeToStdio(full, image), VORN_E_WRITE);
    std::fclose(full);
  }
  char block[64];
  FILE* fixed = fmemopen(block, sizeof block, "wb");
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(encodeToStdio(fixed, image), VORN_E_WRITE);
  std::fclose(fixed);
}

TEST(ApiSinks, APathThatCannotBeCreated) {
  Scratch scratch;
  vorn_encoder* enc = vorn_encoder_new(nullptr);
  errno = 0;
  EXPECT_EQ(vorn_encoder_set_path(enc, scratch.path("none/out.vorn").c_str()),
            VORN_E_OPEN);
  EXPECT_EQ(errno, ENOENT);
  // Nothing was set: another sink may still be.
  EXPECT_EQ(vorn_encoder_set_buffer(enc), VORN_SUCCESS);
  vorn_encoder_free(enc);
  EXPECT_EQ(scratch.names(), std::vector<std::string>{});
}

// Encoders stopped at every stage before the file is complete: nothing is
// left under the name. Only a finished one keeps its file.
TEST(ApiSinks, AnUnfinishedPathLeavesNoFile) {
  const Image image = randomPicture(64, 6, 2);
  const vorn_info info = infoOf(image);
  const uint8_t row[8] = {};
  struct Stage {
    const char* name;
    int (*steps)(vorn_encoder*, const vorn_info&, const uint8_t*);
    int status;  // of the last step
  };
  const Stage stages[] = {
      {"sink only",
       [](vorn_encoder*, const vorn_info&, const uint8_t*) {
         return int(VORN_SUCCESS);
       },
       VORN_SUCCESS},
      {"info set",
       [](vorn_encoder* e, const vorn_info& i, const uint8_t*) {
         return vorn_encoder_set_info(e, &i);
       },
       VORN_SUCCESS},
      {"some rows",
       [](vorn_encoder* e, const vorn_info& i, const uint8_t* r) {
         vorn_encoder_set_info(e, &i);
         vorn_encode_row(e, VORN_FORMAT_PACKED, r, 8);
         return vorn_encode_row(e, VORN_FORMAT_PACKED, r, 8);
       },
       VORN_SUCCESS},
      {"finished with rows missing",
       [](vorn_encoder* e, const vorn_info& i, const uint8_t* r) {
         vorn_encoder_set_info(e, &i);
         vorn_encode_row(e, VORN_FORMAT_PACKED, r, 8);
         return vorn_encode_finish(e);
       },
       VORN_E_ROWS},
      {"top-down rows held",
       [](vorn_encoder* e, const vorn_info& i, const uint8_t* r) {
         vorn_info up = i;
         up.orientation = VORN_BOTTOM_UP;
         vorn_encoder_set_info(e, &up);
         vorn_encoder_set_top_down(e, 1);
         return vorn_encode_row(e, VORN_FORMAT_PACKED, r, 8);
       },
       VORN_SUCCESS},
  };
  for (const Stage& s : stages) {
    SCOPED_TRACE(s.name);
    Scratch scratch;
    const std::string path = scratch.path("out.vorn");
    vorn_encoder* enc = vorn_encoder_new(nullptr);
    ASSERT_EQ(vorn_encoder_set_path(enc, path.c_str()), VORN_SUCCESS);
    EXPECT_EQ(s.steps(enc, info, row), s.status);
    vorn_encoder_free(enc);
    EXPECT_EQ(scratch.names(), std::vector<std::string>{});
  }
  const Encoded done = encodeTo(Sink::kPath, image, info);
  EXPECT_EQ(done.status, VORN_SUCCESS);
  EXPECT_EQ(done.bytes, filterSave(image, info));
}

// A failure of the encoding takes the file away at once, before the
// encoder is freed; a caller's error (a row too short) fails nothing.
TEST(ApiSinks, AFailedPathEncodeRemovesItsFile) {
  const Image image = randomPicture(64, 6, 2);
  const vorn_info info = infoOf(image);
  // Requests: the encoder, the path's copy, then the codec's block.
  CountingAllocator allocator;
  allocator.failAt = 2;
  const vorn_alloc hooks = allocator.hooks();
  Scratch scratch;
  vorn_encoder* enc = vorn_encoder_new(&hooks);
  ASSERT_EQ(vorn_encoder_set_path(enc, scratch.path("out.vorn").c_str()),
            VORN_SUCCESS);
  ASSERT_EQ(vorn_encoder_set_info(enc, &info), VORN_SUCCESS);
  EXPECT_EQ(vorn_encode_row(enc, VORN_FORMAT_INDEX8, image.rows[0].data(), 8),
            VORN_E_BUFFER);
  EXPECT_TRUE(scratch.exists("out.vorn"));
  EXPECT_EQ(vorn_encode_row(enc, VORN_FORMAT_PACKED, image.rows[0].data(), 8),
            VORN_E_MEMORY);
  EXPECT_EQ(allocator.refused, 1);
  EXPECT_FALSE(scratch.exists("out.vorn"));
  vorn_encoder_free(enc);
  EXPECT_TRUE(allocator.balanced());
}

// A named sink that is not a regular file (a FIFO, a device) is written
// straight through and never removed.
TEST(ApiSinks, AnUnfinishedPathThatIsNoRegularFileStays) {
  Scratch scratch;
  const std::string fifo = scratch.path("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  vorn_encoder* enc = vorn_encoder_new(nullptr);
  ASSERT_EQ(vorn_encoder_set_path(enc, fifo.c_str()), VORN_SUCCESS);
  vorn_encoder_free(enc);
  EXPECT_TRUE(scratch.exists("pipe"));
  ::close(reader);
}

}  // namespace
}  // namespace vorn::apitest
