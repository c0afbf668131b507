// api_arguments_test.cpp - libvorn's callers' mistakes: every function
// given null pointers, formats it does not take, buffers too small, or
// called out of order returns the status vorn.h documents and changes
// nothing; and every status has a text of its own.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "tests/support/api_images.h"
#include "tests/support/api_io.h"

namespace vorn::apitest {
namespace {

// Tables of labelled calls drive the argument tests: a row holds a name for failure messages, a
// callable and the status it must return, and expectStatuses runs the rows in order. Rows that
// capture the same decoder or encoder share its state, so one call's effect is part of the next
// one's setup. The decoder and encoder tests go from a handle with no source or sink, through
// misuse once it has one, to a normal run to the end, which shows that the refused calls consumed
// and wrote nothing. One small picture, and the file saved from it, serve several tests and fix
// the byte counts they use.
struct Call {
  const char* name;
  std::function<int()> call;
  int status;
};

// Calls run strictly in list order, and a mismatch does not stop the loop. After one failure,
// later failures in the same list may only be its consequences, so read the first one first.
void expectStatuses(const std::vector<Call>& calls) {
  for (const Call& c : calls) EXPECT_EQ(c.call(), c.status) << c.name;
}

// Values that name no pixel format, on both sides of the valid range and at the negative extreme.
// VORN_FORMAT_RUNS is absent because it is a real format that the row and image calls refuse; it
// has table rows of its own.
constexpr int kBadFormats[] = {0, -1, 8, 99, INT_MIN};

// Built on first use and then shared, so callers must not depend on changing it. The size of 20 by
// 4 sets the limits tested below: a packed row takes 3 bytes (20 bits rounded up), a row at one
// byte a pixel takes 20, and a whole image at one byte a pixel takes 80.
const Image& smallImage() {
  static const Image image = randomPicture(20, 4, 1, 0.2);
  return image;
}

// The rows are stored in the order smallImage holds them but marked bottom-up, so the picture's
// top row is the last one in the file. DecoderCalls relies on this when it asks for top-down
// output.
const Bytes& smallFile() {
  static const Bytes file =
      filterSave(smallImage(), infoOf(smallImage(), VORN_BOTTOM_UP));
  return file;
}

TEST(ApiArguments, StatusTexts) {
  const int statuses[] = {
      VORN_SUCCESS,    VORN_END,         VORN_E_ARGUMENT, VORN_E_MEMORY,
      VORN_E_NOT_VORN, VORN_E_TRUNCATED, VORN_E_DAMAGED,  VORN_E_LIMIT,
      VORN_E_SIZE,     VORN_E_READ,      VORN_E_WRITE,    VORN_E_OPEN,
      VORN_E_ORDER,    VORN_E_BUFFER,    VORN_E_FORMAT,   VORN_E_ROWS};
  // Strings rather than pointers are collected, so two statuses with equal wording collapse into
  // one entry and the count comes out short. The 16 statuses and the one text shared by all
  // unknown values must make 17.
  std::set<std::string> texts;
  for (int status : statuses) {
    const char* text = vorn_strerror(status);
    ASSERT_NE(text, nullptr) << status;
    EXPECT_GT(std::strlen(text), 4u) << status;
    texts.insert(text);
  }
  // Values just outside the known statuses and at the limits of int must all give the same
  // fallback text, never null, so callers can print the result unchecked.
  for (int unknown : {2, -15, 100, INT_MIN, INT_MAX}) {
    ASSERT_NE(vorn_strerror(unknown), nullptr);
    EXPECT_STREQ(vorn_strerror(unknown), vorn_strerror(-15));
    texts.insert(vorn_strerror(unknown));
  }
  EXPECT_EQ(texts.size(), std::size(statuses) + 1);  // all distinct
  EXPECT_EQ(vorn_version(), VORN_VERSION);
  EXPECT_STREQ(vorn_version_string(), "0.1.0");
}

TEST(ApiArguments, SizesAndProbe) {
  vorn_info info;
  // A null info must be tolerated here, as the function has no status to return.
  vorn_info_init(nullptr, 1, 1);  // ignored
  // A width of 70000 does not fit in 16 bits, so the long header must be picked by default. The
  // info also serves the image size calls below as a valid argument.
  vorn_info_init(&info, 70000, 3);
  EXPECT_EQ(info.header, VORN_HEADER_LONG);
  EXPECT_EQ(info.orientation, VORN_TOP_DOWN);
  size_t a = 0, b = 0;
  // The lambdas run only in expectStatuses, after the table is complete. They hold info, a and b
  // by reference, which works because these outlive the table.
  std::vector<Call> calls = {
      {"row bytes, null", [] { return vorn_row_bytes(8, 1, nullptr); },
       VORN_E_ARGUMENT},
      {"row bytes of runs",
       [&] { return vorn_row_bytes(8, VORN_FORMAT_RUNS, &a); }, VORN_E_FORMAT},
      {"image size, null info",
       [&] { return vorn_image_size(nullptr, 1, &a, &b); }, VORN_E_ARGUMENT},
      {"image size, null stride",
       [&] { return vorn_image_size(&info, 1, nullptr, &b); }, VORN_E_ARGUMENT},
      {"image size, null size",
       [&] { return vorn_image_size(&info, 1, &a, nullptr); }, VORN_E_ARGUMENT},
      {"image size of runs",
       [&] { return vorn_image_size(&info, VORN_FORMAT_RUNS, &a, &b); },
       VORN_E_FORMAT},
      {"probe, null data", [&] { return vorn_probe(nullptr, 44, &info); },
       VORN_E_ARGUMENT},
      {"probe, null info",
       [] { return vorn_probe(smallFile().data(), 44, nullptr); },
       VORN_E_ARGUMENT},
  };
  for (int format : kBadFormats) {
    // The format is captured by value because the loop variable is gone by the time the call runs;
    // a reference to it would dangle.
    calls.push_back({"row bytes, bad format",
                     [&, format] { return vorn_row_bytes(8, format, &a); },
                     VORN_E_FORMAT});
    calls.push_back(
        {"image size, bad format",
         [&, format] { return vorn_image_size(&info, format, &a, &b); },
         VORN_E_FORMAT});
  }
  expectStatuses(calls);

  // Nine pixels is the smallest width that spills into a second packed byte, so it tells rounding
  // up from rounding down. The widest row guards against 32-bit wraparound: UINT32_MAX + 7 would
  // wrap to 6 and give 0 bytes, whereas the right answer is 536870912.
  const struct {
    uint32_t width;
    int format;
    size_t bytes;
  } rows[] = {{0, VORN_FORMAT_PACKED, 0},
              {9, VORN_FORMAT_PACKED, 2},
              {9, VORN_FORMAT_INDEX8, 9},
              {9, VORN_FORMAT_MASK8, 9},
              {9, VORN_FORMAT_GRAY8, 9},
              {9, VORN_FORMAT_RGB8, 27},
              {9, VORN_FORMAT_RGBA8, 36},
              {UINT32_MAX, VORN_FORMAT_PACKED, size_t{UINT32_MAX / 8 + 1}}};
  for (const auto& r : rows) {
    ASSERT_EQ(vorn_row_bytes(r.width, r.format, &a), VORN_SUCCESS);
    EXPECT_EQ(a, r.bytes);
  }
  // Rows of 9 RGB pixels take 27 bytes, and 5 of them 135, with no padding between rows.
  vorn_info_init(&info, 9, 5);
  ASSERT_EQ(vorn_image_size(&info, VORN_FORMAT_RGB8, &a, &b), VORN_SUCCESS);
  EXPECT_EQ(a, 27u);
  EXPECT_EQ(b, 135u);
  vorn_info_init(&info, UINT32_MAX, UINT32_MAX);
  // Nearly 2^32 rows of nearly 2^34 bytes come to about 2^66, which overflows even a 64-bit
  // size_t, so the call must report it rather than return a wrapped size.
  EXPECT_EQ(vorn_image_size(&info, VORN_FORMAT_RGBA8, &a, &b), VORN_E_SIZE);
  // Four bytes a pixel overflow a single row only where size_t is 32 bits wide; with 64 bits the
  // row of about 2^34 bytes fits, so the check is skipped.
  if (SIZE_MAX / 4 < UINT32_MAX) {  // a 32-bit size_t
    EXPECT_EQ(vorn_row_bytes(UINT32_MAX, VORN_FORMAT_RGBA8, &a), VORN_E_SIZE);
  }
}

TEST(ApiArguments, AllocatorLackingAFunction) {
  // A complete set of hooks that ignore their first argument. The lambdas capture nothing, which
  // is what lets them convert to plain C function pointers.
  const vorn_alloc base = {
      [](void*, size_t n) { return std::malloc(n); },
      [](void*, void* p, size_t n) { return std::realloc(p, n); },
      [](void*, void* p) { std::free(p); }, nullptr};
  // Every round starts from a fresh copy of the full set and removes one hook, so a null result
  // can be put down to that hook alone.
  for (int missing = 0; missing < 3; ++missing) {
    vorn_alloc hooks = base;
    if (missing == 0) hooks.malloc = nullptr;
    if (missing == 1) hooks.realloc = nullptr;
    if (missing == 2) hooks.free = nullptr;
    EXPECT_EQ(vorn_decoder_new(&hooks), nullptr) << missing;
    EXPECT_EQ(vorn_encoder_new(&hooks), nullptr) << missing;
  }
  // The untouched set must work, otherwise the refusals above would prove nothing. Freeing null
  // must be harmless, as with std::free.
  vorn_decoder* dec = vorn_decoder_new(&base);
  EXPECT_NE(dec, nullptr);
  vorn_decoder_free(dec);
  vorn_decoder_free(nullptr);
  vorn_encoder_free(nullptr);
}

TEST(ApiArguments, DecoderCalls) {
  const Bytes& file = smallFile();
  vorn_decoder* dec = vorn_decoder_new(nullptr);
  uint8_t row[64];
  uint32_t runs[64];
  size_t count = 0;
  vorn_info info{};
  const auto read = [](void*, void*, size_t) { return ptrdiff_t(0); };

  // Before a source.
  std::vector<Call> calls = {
      {"read info, no source",
       [&] { return vorn_decoder_read_info(dec, &info); }, VORN_E_ORDER},
      {"row, no source",
       [&] { return vorn_decode_row(dec, VORN_FORMAT_PACKED, row, 64); },
       VORN_E_ORDER},
      {"runs, no source",
       [&] { return vorn_decode_runs(dec, runs, 64, &count); }, VORN_E_ORDER},
      {"image, no source",
       [&] { return vorn_decode_image(dec, VORN_FORMAT_PACKED, row, 64, 0); },
       VORN_E_ORDER},
      {"buffer, null data",
       [&] { return vorn_decoder_set_buffer(dec, nullptr, 5); },
       VORN_E_ARGUMENT},
      {"stream, null function",
       [&] { return vorn_decoder_set_stream(dec, nullptr, nullptr); },
       VORN_E_ARGUMENT},
      {"file, null", [&] { return vorn_decoder_set_file(dec, nullptr); },
       VORN_E_ARGUMENT},
      {"path, null", [&] { return vorn_decoder_set_path(dec, nullptr); },
       VORN_E_ARGUMENT},
  };
  // A null decoder, everywhere.
  calls.push_back(
      {"buffer, null decoder",
       [&] { return vorn_decoder_set_buffer(nullptr, file.data(), 1); },
       VORN_E_ARGUMENT});
  // The other arguments are valid here, leaving the null decoder as the only fault to report.
  calls.push_back(
      {"stream, null decoder",
       [&] { return vorn_decoder_set_stream(nullptr, read, nullptr); },
       VORN_E_ARGUMENT});
  // stdin merely supplies a non-null FILE*; a refused call has no decoder to attach it to.
  calls.push_back({"file, null decoder",
                   [&] { return vorn_decoder_set_file(nullptr, stdin); },
                   VORN_E_ARGUMENT});
  calls.push_back({"path, null decoder",
                   [&] { return vorn_decoder_set_path(nullptr, "x"); },
                   VORN_E_ARGUMENT});
  calls.push_back({"limits, null decoder",
                   [&] { return vorn_decoder_set_limits(nullptr, 1, 1, 1); },
                   VORN_E_ARGUMENT});
  calls.push_back({"top-down, null decoder",
                   [&] { return vorn_decoder_set_top_down(nullptr, 1); },
                   VORN_E_ARGUMENT});
  calls.push_back({"read info, null decoder",
                   [&] { return vorn_decoder_read_info(nullptr, &info); },
                   VORN_E_ARGUMENT});
  calls.push_back(
      {"row, null decoder",
       [&] { return vorn_decode_row(nullptr, VORN_FORMAT_PACKED, row, 64); },
       VORN_E_ARGUMENT});
  calls.push_back({"runs, null decoder",
                   [&] { return vorn_decode_runs(nullptr, runs, 64, &count); },
                   VORN_E_ARGUMENT});
  calls.push_back({"image, null decoder",
                   [&] {
                     return vorn_decode_image(nullptr, VORN_FORMAT_PACKED, row,
                                              64, 0);
                   },
                   VORN_E_ARGUMENT});
  expectStatuses(calls);
  // This function returns a count instead of a status, so a null decoder reads as zero rows.
  EXPECT_EQ(vorn_decoder_rows_decoded(nullptr), 0u);

  // The source, and no second one of any kind.
  ASSERT_EQ(vorn_decoder_set_buffer(dec, file.data(), file.size()),
            VORN_SUCCESS);
  // Order matters in this list. Reading the info with a null pointer still parses the header, and
  // that is what makes the limits call after it too late, while top-down stays allowed until a row
  // is out. The sizes are one step too small: 19 bytes for a row of 20, 79 for an image of 80, a
  // stride of 2 for packed rows of 3. Room for 20 runs is also refused, so a row's runs need more
  // entries than its width.
  expectStatuses({
      {"second buffer",
       [&] { return vorn_decoder_set_buffer(dec, file.data(), file.size()); },
       VORN_E_ORDER},
      {"then a stream",
       [&] { return vorn_decoder_set_stream(dec, read, nullptr); },
       VORN_E_ORDER},
      {"then a FILE*", [&] { return vorn_decoder_set_file(dec, stdin); },
       VORN_E_ORDER},
      {"then a path", [&] { return vorn_decoder_set_path(dec, "/"); },
       VORN_E_ORDER},
      {"top-down before the rows",
       [&] { return vorn_decoder_set_top_down(dec, 1); }, VORN_SUCCESS},
      {"read info, null info",
       [&] { return vorn_decoder_read_info(dec, nullptr); }, VORN_SUCCESS},
      {"limits after the header",
       [&] { return vorn_decoder_set_limits(dec, 9, 9, 9); }, VORN_E_ORDER},
      {"top-down after the header, before the rows",
       [&] { return vorn_decoder_set_top_down(dec, 1); }, VORN_SUCCESS},
      {"row into null",
       [&] { return vorn_decode_row(dec, VORN_FORMAT_PACKED, nullptr, 64); },
       VORN_E_ARGUMENT},
      {"row as runs",
       [&] { return vorn_decode_row(dec, VORN_FORMAT_RUNS, row, 64); },
       VORN_E_FORMAT},
      {"row one byte short",
       [&] { return vorn_decode_row(dec, VORN_FORMAT_INDEX8, row, 19); },
       VORN_E_BUFFER},
      {"runs into null",
       [&] { return vorn_decode_runs(dec, nullptr, 64, &count); },
       VORN_E_ARGUMENT},
      {"runs, null count",
       [&] { return vorn_decode_runs(dec, runs, 64, nullptr); },
       VORN_E_ARGUMENT},
      {"runs, room for width",
       [&] { return vorn_decode_runs(dec, runs, 20, &count); }, VORN_E_BUFFER},
      {"image into null",
       [&] {
         return vorn_decode_image(dec, VORN_FORMAT_PACKED, nullptr, 64, 0);
       },
       VORN_E_ARGUMENT},
      {"image as runs",
       [&] { return vorn_decode_image(dec, VORN_FORMAT_RUNS, row, 64, 0); },
       VORN_E_FORMAT},
      {"image a byte short",
       [&] { return vorn_decode_image(dec, VORN_FORMAT_MASK8, row, 79, 0); },
       VORN_E_BUFFER},
      {"image, stride under a row",
       [&] { return vorn_decode_image(dec, VORN_FORMAT_PACKED, row, 64, 2); },
       VORN_E_ARGUMENT},
  });
  // The buffer and its size would do for a packed row or image, so the format is the only fault.
  for (int format : kBadFormats) {
    EXPECT_EQ(vorn_decode_row(dec, format, row, 64), VORN_E_FORMAT);
    EXPECT_EQ(vorn_decode_image(dec, format, row, 64, 0), VORN_E_FORMAT);
  }
  // None of that took a row: all four come, top row first.
  const Rows expected = rowsIn(smallImage(), VORN_FORMAT_PACKED, info);
  // With top-down output on a bottom-up file, the first row delivered is the last one stored: y =
  // 0 matches expected[3] and y = 3 matches expected[0]. A size of exactly 3 bytes must be enough.
  // Once a row is out the direction is fixed, even for a call that would turn it back.
  for (uint32_t y = 0; y < 4; ++y) {
    ASSERT_EQ(vorn_decode_row(dec, VORN_FORMAT_PACKED, row, 3), VORN_SUCCESS);
    EXPECT_EQ(Bytes(row, row + 3), expected[3 - y]);
    EXPECT_EQ(vorn_decoder_set_top_down(dec, 0), VORN_E_ORDER);
  }
  // Past the last row, the row and runs calls report the end, while the whole-image call counts
  // writing its zero remaining rows as success. The header info stays readable.
  EXPECT_EQ(vorn_decode_row(dec, VORN_FORMAT_PACKED, row, 3), VORN_END);
  EXPECT_EQ(vorn_decode_runs(dec, runs, 64, &count), VORN_END);
  EXPECT_EQ(vorn_decode_image(dec, VORN_FORMAT_PACKED, row, 64, 0),
            VORN_SUCCESS);  // no row left to write
  EXPECT_EQ(vorn_decoder_read_info(dec, &info), VORN_SUCCESS);
  EXPECT_EQ(info.width, 20u);
  vorn_decoder_free(dec);

  // An empty buffer is a source: of no VORN data.
  dec = vorn_decoder_new(nullptr);
  // Null is accepted only together with a size of 0; the table above has null with 5 bytes
  // refused. The fault then shows when the header is read, not when the source is set.
  EXPECT_EQ(vorn_decoder_set_buffer(dec, nullptr, 0), VORN_SUCCESS);
  EXPECT_EQ(vorn_decoder_read_info(dec, &info), VORN_E_NOT_VORN);
  vorn_decoder_free(dec);
}

TEST(ApiArguments, EncoderCalls) {
  const Image& image = smallImage();
  const vorn_info info = infoOf(image);
  vorn_encoder* enc = vorn_encoder_new(nullptr);
  const uint8_t row[64] = {};
  void* data = nullptr;
  size_t size = 0;
  // Returning 0 tells the encoder that the write succeeded; the stream run at the end of this test
  // depends on that.
  const auto write = [](void*, const void*, size_t) { return 0; };
  // Valid apart from the orientation, so the refusal can only come from that field.
  vorn_info bad = info;
  bad.orientation = 2;

  std::vector<Call> calls = {
      {"row before a sink",
       [&] { return vorn_encode_row(enc, VORN_FORMAT_PACKED, row, 3); },
       VORN_E_ORDER},
      {"image before a sink",
       [&] { return vorn_encode_image(enc, VORN_FORMAT_PACKED, row, 64, 0); },
       VORN_E_ORDER},
      {"finish before a sink", [&] { return vorn_encode_finish(enc); },
       VORN_E_ORDER},
      {"take before a sink",
       [&] { return vorn_encoder_take_buffer(enc, &data, &size); },
       VORN_E_ORDER},
      {"stream, null function",
       [&] { return vorn_encoder_set_stream(enc, nullptr, nullptr); },
       VORN_E_ARGUMENT},
      {"file, null", [&] { return vorn_encoder_set_file(enc, nullptr); },
       VORN_E_ARGUMENT},
      {"path, null", [&] { return vorn_encoder_set_path(enc, nullptr); },
       VORN_E_ARGUMENT},
      {"info, null", [&] { return vorn_encoder_set_info(enc, nullptr); },
       VORN_E_ARGUMENT},
      {"info, orientation 2", [&] { return vorn_encoder_set_info(enc, &bad); },
       VORN_E_ARGUMENT},
      {"buffer, null encoder", [] { return vorn_encoder_set_buffer(nullptr); },
       VORN_E_ARGUMENT},
      {"stream, null encoder",
       [&] { return vorn_encoder_set_stream(nullptr, write, nullptr); },
       VORN_E_ARGUMENT},
      {"file, null encoder",
       [] { return vorn_encoder_set_file(nullptr, stdout); }, VORN_E_ARGUMENT},
      {"path, null encoder", [] { return vorn_encoder_set_path(nullptr, "x"); },
       VORN_E_ARGUMENT},
      {"info, null encoder",
       [&] { return vorn_encoder_set_info(nullptr, &info); }, VORN_E_ARGUMENT},
      {"top-down, null encoder",
       [] { return vorn_encoder_set_top_down(nullptr, 1); }, VORN_E_ARGUMENT},
      {"row, null encoder",
       [&] { return vorn_encode_row(nullptr, VORN_FORMAT_PACKED, row, 3); },
       VORN_E_ARGUMENT},
      {"image, null encoder",
       [&] {
         return vorn_encode_image(nullptr, VORN_FORMAT_PACKED, row, 64, 0);
       },
       VORN_E_ARGUMENT},
      {"finish, null encoder", [] { return vorn_encode_finish(nullptr); },
       VORN_E_ARGUMENT},
      {"take, null encoder",
       [&] { return vorn_encoder_take_buffer(nullptr, &data, &size); },
       VORN_E_ARGUMENT},
  };
  expectStatuses(calls);
  // As with the decoder's row count, a null handle gives zero because there is no status to
  // return.
  EXPECT_EQ(vorn_encoder_bytes_written(nullptr), 0u);

  ASSERT_EQ(vorn_encoder_set_buffer(enc), VORN_SUCCESS);
  // The info row in the middle splits this list: the calls before it fail for lack of an info, and
  // those after it need one to get as far as their own fault. The RGB image would need 240 bytes
  // and is given 64, yet the format error must win over the size error. Finishing with no rows
  // reports them missing but leaves the encoder usable.
  expectStatuses({
      {"second buffer", [&] { return vorn_encoder_set_buffer(enc); },
       VORN_E_ORDER},
      {"then a stream",
       [&] { return vorn_encoder_set_stream(enc, write, nullptr); },
       VORN_E_ORDER},
      {"then a FILE*", [&] { return vorn_encoder_set_file(enc, stdout); },
       VORN_E_ORDER},
      {"then a path", [&] { return vorn_encoder_set_path(enc, "/"); },
       VORN_E_ORDER},
      {"row before the info",
       [&] { return vorn_encode_row(enc, VORN_FORMAT_PACKED, row, 3); },
       VORN_E_ORDER},
      {"finish before the info", [&] { return vorn_encode_finish(enc); },
       VORN_E_ORDER},
      {"info", [&] { return vorn_encoder_set_info(enc, &info); }, VORN_SUCCESS},
      {"info again, before the rows",
       [&] { return vorn_encoder_set_info(enc, &info); }, VORN_SUCCESS},
      {"row from null",
       [&] { return vorn_encode_row(enc, VORN_FORMAT_PACKED, nullptr, 3); },
       VORN_E_ARGUMENT},
      {"row as grey",
       [&] { return vorn_encode_row(enc, VORN_FORMAT_GRAY8, row, 64); },
       VORN_E_FORMAT},
      {"row as runs",
       [&] { return vorn_encode_row(enc, VORN_FORMAT_RUNS, row, 64); },
       VORN_E_FORMAT},
      {"row a byte short",
       [&] { return vorn_encode_row(enc, VORN_FORMAT_PACKED, row, 2); },
       VORN_E_BUFFER},
      {"image from null",
       [&] {
         return vorn_encode_image(enc, VORN_FORMAT_PACKED, nullptr, 64, 0);
       },
       VORN_E_ARGUMENT},
      {"image as RGB",
       [&] { return vorn_encode_image(enc, VORN_FORMAT_RGB8, row, 64, 0); },
       VORN_E_FORMAT},
      {"image a byte short",
       [&] { return vorn_encode_image(enc, VORN_FORMAT_INDEX8, row, 79, 0); },
       VORN_E_BUFFER},
      {"image, stride under a row",
       [&] { return vorn_encode_image(enc, VORN_FORMAT_PACKED, row, 64, 2); },
       VORN_E_ARGUMENT},
      {"finish with every row missing", [&] { return vorn_encode_finish(enc); },
       VORN_E_ROWS},
  });
  for (int format : kBadFormats) {
    EXPECT_EQ(vorn_encode_row(enc, format, row, 64), VORN_E_FORMAT);
    EXPECT_EQ(vorn_encode_image(enc, format, row, 64, 0), VORN_E_FORMAT);
  }
  EXPECT_EQ(vorn_encoder_bytes_written(enc), 0u);  // nothing went out

  // Rows, a finish too early (which writes nothing more), the rest.
  ASSERT_EQ(vorn_encode_row(enc, VORN_FORMAT_PACKED, image.rows[0].data(), 3),
            VORN_SUCCESS);
  // One row fixes the setup: info, direction and sink can no longer change. The buffer cannot be
  // taken until the file is finished.
  expectStatuses({
      {"info after a row", [&] { return vorn_encoder_set_info(enc, &info); },
       VORN_E_ORDER},
      {"top-down after a row",
       [&] { return vorn_encoder_set_top_down(enc, 1); }, VORN_E_ORDER},
      {"sink after a row", [&] { return vorn_encoder_set_buffer(enc); },
       VORN_E_ORDER},
      {"take before the finish",
       [&] { return vorn_encoder_take_buffer(enc, &data, &size); },
       VORN_E_ORDER},
  });
  // The count is taken before the early finish and compared after it, to show that the failed call
  // put nothing into the output.
  const uint64_t written = vorn_encoder_bytes_written(enc);
  EXPECT_EQ(vorn_encode_finish(enc), VORN_E_ROWS);
  EXPECT_EQ(vorn_encoder_bytes_written(enc), written);
  // Starts at 1 because row 0 went in before the misuse checks. The final comparison with the
  // filter's file would expose a row lost or doubled by them.
  for (uint32_t y = 1; y < 4; ++y) {
    ASSERT_EQ(vorn_encode_row(enc, VORN_FORMAT_PACKED, image.rows[y].data(), 3),
              VORN_SUCCESS);
  }
  // A fifth row is refused as one too many while the file is still open. After the finish the same
  // call is an order error instead.
  EXPECT_EQ(vorn_encode_row(enc, VORN_FORMAT_PACKED, row, 3), VORN_E_ROWS);
  EXPECT_EQ(vorn_encode_image(enc, VORN_FORMAT_PACKED, row, 0, 0),
            VORN_SUCCESS);  // no row left: the finish
  // Finishing again after the image call has already done so is harmless and still succeeds.
  EXPECT_EQ(vorn_encode_finish(enc), VORN_SUCCESS);
  EXPECT_EQ(vorn_encode_row(enc, VORN_FORMAT_PACKED, row, 3), VORN_E_ORDER);
  // A refused take must leave the buffer with the encoder, so that the proper take after these two
  // still gets it.
  EXPECT_EQ(vorn_encoder_take_buffer(enc, nullptr, &size), VORN_E_ARGUMENT);
  EXPECT_EQ(vorn_encoder_take_buffer(enc, &data, nullptr), VORN_E_ARGUMENT);
  ASSERT_EQ(vorn_encoder_take_buffer(enc, &data, &size), VORN_SUCCESS);
  // The caller owns the taken memory, so it is copied and then released with std::free, which
  // matches an encoder created without hooks of its own.
  const Bytes file(static_cast<uint8_t*>(data),
                   static_cast<uint8_t*>(data) + size);
  std::free(data);
  EXPECT_EQ(file, filterSave(image, info));
  // The buffer can be taken once only. The byte count outlives it and still equals the size of the
  // file.
  EXPECT_EQ(vorn_encoder_take_buffer(enc, &data, &size), VORN_E_ORDER);
  EXPECT_EQ(vorn_encoder_bytes_written(enc), file.size());
  vorn_encoder_free(enc);

  // A stream sink has no buffer to take.
  enc = vorn_encoder_new(nullptr);
  ASSERT_EQ(vorn_encoder_set_stream(enc, write, nullptr), VORN_SUCCESS);
  ASSERT_EQ(vorn_encoder_set_info(enc, &info), VORN_SUCCESS);
  // The four packed rows laid end to end make 12 bytes; a stride of 0 tells the encoder that they
  // follow each other without gaps.
  Bytes pixels;
  for (const Bytes& r : image.rows)
    pixels.insert(pixels.end(), r.begin(), r.end());
  ASSERT_EQ(vorn_encode_image(enc, VORN_FORMAT_PACKED, pixels.data(),
                              pixels.size(), 0),
            VORN_SUCCESS);
  // The image call has written all rows and finished, so only the kind of sink can be the reason
  // for this refusal.
  EXPECT_EQ(vorn_encoder_take_buffer(enc, &data, &size), VORN_E_ORDER);
  vorn_encoder_free(enc);
}

TEST(ApiArguments, OneCallFunctions) {
  const Bytes& file = smallFile();
  const vorn_info info = infoOf(smallImage());
  // Exactly 20 by 4 pixels at one byte each, and more than the 12 bytes the packed form needs, so
  // calls given all 80 cannot fail on size.
  const uint8_t pixels[80] = {};
  // Pointing out at itself gives it a value that is certainly not null. Finding null afterwards
  // proves that the failing call cleared it, so a caller can free it whatever the status. It is
  // set again before later checks because a cleared pointer would pass without proving anything.
  void* out = &out;
  size_t size = 7;
  vorn_info got{};
  EXPECT_EQ(
      vorn_decode_memory(nullptr, 10, VORN_FORMAT_PACKED, &got, &out, &size),
      VORN_E_ARGUMENT);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(vorn_decode_memory(file.data(), file.size(), VORN_FORMAT_PACKED,
                               &got, nullptr, &size),
            VORN_E_ARGUMENT);
  out = &out;
  EXPECT_EQ(vorn_decode_memory(file.data(), file.size(), VORN_FORMAT_PACKED,
                               &got, &out, nullptr),
            VORN_E_ARGUMENT);
  EXPECT_EQ(out, nullptr);
  // The run format is refused here like the unknown ones, since the result is one block of pixels.
  for (int format : {0, int(VORN_FORMAT_RUNS), 99}) {
    out = &out;
    EXPECT_EQ(
        vorn_decode_memory(file.data(), file.size(), format, &got, &out, &size),
        VORN_E_FORMAT);
    EXPECT_EQ(out, nullptr);
  }
  out = &out;
  // Twenty bytes contain the magic but end inside the header. The info pointer is null here and
  // that is not reported as a fault, so it is optional when decoding.
  EXPECT_EQ(vorn_decode_memory(file.data(), 20, VORN_FORMAT_PACKED, nullptr,
                               &out, &size),
            VORN_E_TRUNCATED);
  EXPECT_EQ(out, nullptr);

  out = &out;
  EXPECT_EQ(vorn_encode_memory(nullptr, VORN_FORMAT_PACKED, pixels, 80, 0, &out,
                               &size),
            VORN_E_ARGUMENT);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(vorn_encode_memory(&info, VORN_FORMAT_PACKED, nullptr, 80, 0, &out,
                               &size),
            VORN_E_ARGUMENT);
  EXPECT_EQ(vorn_encode_memory(&info, VORN_FORMAT_PACKED, pixels, 80, 0,
                               nullptr, &size),
            VORN_E_ARGUMENT);
  EXPECT_EQ(vorn_encode_memory(&info, VORN_FORMAT_PACKED, pixels, 80, 0, &out,
                               nullptr),
            VORN_E_ARGUMENT);
  out = &out;
  // The 80 bytes would be just enough for grey at one byte a pixel, so only the format is wrong.
  EXPECT_EQ(
      vorn_encode_memory(&info, VORN_FORMAT_GRAY8, pixels, 80, 0, &out, &size),
      VORN_E_FORMAT);
  EXPECT_EQ(out, nullptr);
  out = &out;
  // One byte short of the 80 that four rows of 20 need, in a format the encoder does take.
  EXPECT_EQ(
      vorn_encode_memory(&info, VORN_FORMAT_INDEX8, pixels, 79, 0, &out, &size),
      VORN_E_BUFFER);
  EXPECT_EQ(out, nullptr);
}

}  // namespace
}  // namespace vorn::apitest
