// qt_plugin_test.cpp - the built Qt image plugin as Qt programs meet it:
// copied into a temporary plugin folder named by QT_PLUGIN_PATH, loaded by
// QImageReader and QImageWriter in a headless QGuiApplication (offscreen),
// each image checked against what libvorn decodes from the same file.
#include <gtest/gtest.h>
#include <vorn.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "offscreen_leaks.h"

namespace {

// Warnings of the plugin's logging category, as they come.
QStringList gPluginWarnings;
// The handler that collectWarnings() replaced, as qInstallMessageHandler() returned it in main();
// messages of other categories are passed on to it.
QtMessageHandler gDefaultHandler = nullptr;

// Stands in for Qt's message handler for the whole run: the plugin's warnings are stored and not
// printed, so that readFails() can count them and look into their text.
void collectWarnings(QtMsgType type, const QMessageLogContext& context,
                     const QString& message) {
  // Categories are compared by their text, which must stay equal to the one in Q_LOGGING_CATEGORY
  // in vorn_image_handler.cpp; with another name there, readFails() would count no warnings.
  if (context.category != nullptr &&
      qstrcmp(context.category, "vorn.imageformat") == 0) {
    gPluginWarnings << message;
    return;
  }
  if (gDefaultHandler != nullptr) gDefaultHandler(type, context, message);
}

// Points to a folder on main()'s stack, set before the tests run. Code that runs while tests are
// registered, such as writeCases(), comes earlier and must not call scratchPath().
QTemporaryDir* gScratch = nullptr;

QString scratchPath(const QString& name) { return gScratch->filePath(name); }

// A file that cannot be opened gives the same empty array as an empty file; the caller notices
// when libvorn refuses to decode it.
QByteArray fileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT needs a void function and leaves this helper alone, so the calling test goes on after a
// failure. The QFile closes, and so flushes, on return, before any reader opens the path.
void writeBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// A picture that shows a turn or a flip: a solid block at the top left
// over a pattern of no symmetry.
uint8_t patternValue(uint32_t x, uint32_t y) {
  // Pixel (0, 0) is 1 for every size, which ReadByContent relies on. The bottom row must start
  // with 0 where a flip is to show: in the 1 x 9 case (0, 8) gives 3 * 64 = 192, 192 % 5 = 2, so
  // 0.
  if (x < 4 && y < 3) return 1;
  // At x = 70000 the square passes 2^32 and wraps, which unsigned arithmetic defines, so the
  // pattern is the same in every run.
  return uint8_t((x * x + 3 * y * y + x * y) % 5 < 2);
}

// One file to be coded by vornFileOf(): entry0 is the colour of pattern value 0, entry1 that of
// value 1. The two resolutions differ in some cases, so that a mix-up of x and y shows.
struct FileCase {
  const char* name;
  uint32_t width, height;
  uint32_t entry0, entry1;  // 0xRRGGBB
  int orientation;
  uint32_t xDpi, yDpi;
};

// Parameters are named by their case in the test's messages.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

// Splits the packed colour into red, green and blue bytes: 0x204080 becomes 0x20, 0x40, 0x80.
void setEntry(uint8_t entry[3], uint32_t rgb) {
  entry[0] = uint8_t(rgb >> 16);
  entry[1] = uint8_t(rgb >> 8);
  entry[2] = uint8_t(rgb);
}

// The VORN file of `c`, coded by libvorn.
QByteArray vornFileOf(const FileCase& c) {
  vorn_info info;
  // Comes before the fields are set, so that nothing it writes can replace them.
  vorn_info_init(&info, c.width, c.height);
  info.orientation = c.orientation;
  info.x_resolution = c.xDpi;
  info.y_resolution = c.yDpi;
  setEntry(info.palette[0], c.entry0);
  setEntry(info.palette[1], c.entry1);
  // One byte for each pixel, rows end to end without padding. The cast makes the product a size_t
  // before it can overflow 32 bits.
  std::vector<uint8_t> values(size_t(c.width) * c.height);
  for (uint32_t y = 0; y < c.height; ++y)
    for (uint32_t x = 0; x < c.width; ++x)
      values[size_t(y) * c.width + x] = patternValue(x, y);
  void* data = nullptr;
  size_t size = 0;
  const int status = vorn_encode_memory(
      &info, VORN_FORMAT_INDEX8, values.data(), values.size(), 0, &data, &size);
  // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(status, VORN_SUCCESS) << vorn_strerror(status);
  // QByteArray copies the bytes, so libvorn's block can be freed right after.
  QByteArray file(static_cast<const char*>(data), int(size));
  std::free(data);
  return file;
}

// What libvorn decodes from `file`: RGB of every pixel, top row of the
// picture first.
struct Decoded {
  vorn_info info = {};
  std::vector<uint8_t> rgb;
};

// On failure the test is marked as failed and `rgb` stays empty. The block libvorn hands out
// belongs to the caller and is released with free() once its bytes are copied.
Decoded decodeWithLibvorn(const QByteArray& file) {
  Decoded out;
  void* pixels = nullptr;
  size_t size = 0;
  const int status =
      vorn_decode_memory(file.constData(), size_t(file.size()),
                         VORN_FORMAT_RGB8, &out.info, &pixels, &size);
  EXPECT_EQ(status, VORN_SUCCESS) << vorn_strerror(status);
  if (status == VORN_SUCCESS) {
    const auto* bytes = static_cast<const uint8_t*>(pixels);
    out.rgb.assign(bytes, bytes + size);
  }
  std::free(pixels);
  return out;
}

QRgb referencePixel(const std::vector<uint8_t>& rgb, uint32_t width, int x,
                    int y) {
  // Three bytes a pixel and no padding between rows: at width 40, pixel (2, 1) starts at (40 + 2)
  // * 3 = 126.
  const size_t at = (size_t(y) * width + size_t(x)) * 3;
  return qRgb(rgb[at], rgb[at + 1], rgb[at + 2]);
}

// The first row (and column) where `image` shows other colours than the
// first `rows` rows of `rgb`, or "" when none does.
std::string firstDifference(const QImage& image,
                            const std::vector<uint8_t>& rgb, uint32_t width,
                            int rows) {
  // The image needs at least `rows` rows and must be `width` wide. pixel() looks values up in the
  // colour table, so a wrong palette shows here as well as a wrong bit; alpha is forced to opaque
  // to match what qRgb() gives. Passing fewer rows than the image has lets a partly decoded one be
  // compared.
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < image.width(); ++x)
      if (QRgb(image.pixel(x, y) | 0xff000000u) !=
          referencePixel(rgb, width, x, y))
        return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")";
  return "";
}

// An inch is 0.0254 m, so 300 dpi gives 11811 dots per metre and 72 dpi gives 2835, both rounded.
int dotsPerMetre(uint32_t dpi) { return qRound(dpi / 0.0254); }

// When Qt cannot find or load the plugin, this test shows it apart from any fault in decoding.
TEST(QtPlugin, IsListedByQtWithItsMimeType) {
  EXPECT_TRUE(QImageReader::supportedImageFormats().contains("vorn"));
  EXPECT_TRUE(QImageWriter::supportedImageFormats().contains("vorn"));
  EXPECT_TRUE(QImageReader::supportedMimeTypes().contains("image/x-vorn"));
}

// Other tests pick cases by index (0, 2, 3 and 6), so new ones belong at the end. Widths such as
// 33, 13 and 37 leave the last byte of a packed row partly filled, and 70001 does not fit in 16
// bits, which calls for the long header.
const FileCase kFileCases[] = {
    {"plain", 40, 30, 0xFFFFFF, 0x000000, VORN_TOP_DOWN, 300, 300},
    {"palette_swapped", 33, 21, 0x000000, 0xFFFFFF, VORN_TOP_DOWN, 72, 144},
    {"palette_coloured", 24, 16, 0x204080, 0xF0D020, VORN_TOP_DOWN, 200, 150},
    {"bottom_up", 37, 23, 0xFFFFFF, 0x000000, VORN_BOTTOM_UP, 600, 600},
    {"odd_width", 13, 5, 0xFFFFFF, 0x000000, VORN_TOP_DOWN, 300, 300},
    {"one_pixel_wide", 1, 9, 0xFFFFFF, 0x000000, VORN_BOTTOM_UP, 300, 300},
    {"long_header", 70001, 3, 0xFFFFFF, 0x000000, VORN_TOP_DOWN, 400, 400},
};

// Runs once for each entry of kFileCases, with the whole FileCase as its parameter.
class ReadByContent : public testing::TestWithParam<FileCase> {};

// A file without a suffix: Qt finds the plugin by the file's magic, tells
// its size and pixel format before decoding, and reads what libvorn reads,
// the palette as the colour table, the right way up, with the resolution.
TEST_P(ReadByContent, GivesWhatLibvornDecodes) {
  const FileCase& c = GetParam();
  const QByteArray file = vornFileOf(c);
  const Decoded ref = decodeWithLibvorn(file);
  // These two make sure that the file has the orientation and header length its case stands for;
  // otherwise the checks below could pass without testing them.
  ASSERT_EQ(ref.info.orientation, c.orientation);
  ASSERT_EQ(ref.info.header,
            c.width > 65535 ? VORN_HEADER_LONG : VORN_HEADER_SHORT);
  const QString path = scratchPath(QString::fromLatin1(c.name));
  writeBytes(path, file);

  EXPECT_EQ(QImageReader::imageFormat(path), QByteArray("vorn"));
  // Format, size and pixel format are asked before read(), so they have to come from a peek that
  // leaves the data in place for the decoder.
  QImageReader reader(path);
  EXPECT_EQ(reader.format(), QByteArray("vorn"));
  EXPECT_EQ(reader.size(), QSize(int(c.width), int(c.height)));
  EXPECT_EQ(reader.imageFormat(), QImage::Format_Mono);
  QImage image;
  ASSERT_TRUE(reader.read(&image)) << qPrintable(reader.errorString());

  EXPECT_EQ(image.format(), QImage::Format_Mono);
  ASSERT_EQ(image.size(), QSize(int(c.width), int(c.height)));
  // The table must keep the file's order even when entry 0 is the darker colour, as in
  // palette_swapped and palette_coloured.
  const QVector<QRgb> table = image.colorTable();
  ASSERT_EQ(table.size(), 2);
  EXPECT_EQ(table[0], QRgb(0xff000000u | c.entry0));
  EXPECT_EQ(table[1], QRgb(0xff000000u | c.entry1));
  EXPECT_EQ(image.dotsPerMeterX(), dotsPerMetre(c.xDpi));
  EXPECT_EQ(image.dotsPerMeterY(), dotsPerMetre(c.yDpi));
  EXPECT_EQ(firstDifference(image, ref.rgb, c.width, image.height()), "");
  // The picture itself, not only libvorn's view of it: the block at the
  // top left shows palette entry 1.
  EXPECT_EQ(image.pixelIndex(0, 0), 1);
}

INSTANTIATE_TEST_SUITE_P(Files, ReadByContent, testing::ValuesIn(kFileCases),
                         [](const testing::TestParamInfo<FileCase>& info) {
                           // The name becomes part of the test's name, so it must be unique and
                           // hold letters, digits and underscores alone.
                           return std::string(info.param.name);
                         });

TEST(QtPlugin, LeavesOtherFormatsToTheirPlugins) {
  const QString path = scratchPath(QStringLiteral("a_pbm_file"));
  writeBytes(path, QByteArray("P1\n2 2\n0 1\n1 0\n"));
  EXPECT_EQ(QImageReader::imageFormat(path), QByteArray("pbm"));
  // A device with no bytes must not pass for a VORN file.
  QBuffer empty;
  empty.open(QIODevice::ReadOnly);
  EXPECT_EQ(QImageReader::imageFormat(&empty), QByteArray());
}

// ---- Writing --------------------------------------------------------------

struct WriteCase {
  // Becomes both the test's name and the file's name in the scratch folder, so it has to be
  // unique.
  const char* name;
  QImage image;
  // Whether the colours must come back exactly; else as Qt's own
  // convertToFormat(Format_Mono) makes them.
  bool exact;
};

// On a one-bit image setPixel() takes a colour table index, so the pattern value goes in as it is.
// An empty `table` leaves the image with whatever table QImage gave it.
QImage monoImage(QImage::Format format, const QVector<QRgb>& table, int width,
                 int height) {
  QImage image(width, height, format);
  if (!table.isEmpty()) image.setColorTable(table);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.setPixel(x, y, patternValue(uint32_t(x), uint32_t(y)));
  return image;
}

// Here setPixel() takes a colour: `value0` where the pattern is 0 and `value1` where it is 1, so
// the first pixel, in the solid block, has `value1`.
QImage colourImage(QImage::Format format, QRgb value0, QRgb value1, int width,
                   int height) {
  QImage image(width, height, format);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.setPixel(x, y,
                     patternValue(uint32_t(x), uint32_t(y)) ? value1 : value0);
  return image;
}

// Needs a width of at least 2, or the division is by zero. At width 64 the columns run 0, 4, 8 and
// so on up to 255, all different, which is far more than the two colours the writer can keep
// exactly.
QImage rampImage(int width, int height) {
  QImage image(width, height, QImage::Format_Grayscale8);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.scanLine(y)[x] = uchar((x * 255) / (width - 1));
  return image;
}

// Built anew on each call: for the number of tests, for their names and in each test. The order
// must therefore not change between calls. The first calls come before main() makes the
// QGuiApplication, which QImage allows and QPixmap would not.
std::vector<WriteCase> writeCases() {
  std::vector<WriteCase> cases;
  // `image` is taken by value, so the resolution is set on the case's own copy.
  auto add = [&cases](const char* name, QImage image, bool exact, int xDpi,
                      int yDpi) {
    image.setDotsPerMeterX(dotsPerMetre(uint32_t(xDpi)));
    image.setDotsPerMeterY(dotsPerMetre(uint32_t(yDpi)));
    cases.push_back({name, image, exact});
  };
  add("mono_coloured",
      monoImage(QImage::Format_Mono,
                {qRgb(0x20, 0x40, 0x80), qRgb(240, 208, 32)}, 29, 17),
      true, 200, 150);
  add("mono_lsb_swapped",
      monoImage(QImage::Format_MonoLSB, {qRgb(0, 0, 0), qRgb(255, 255, 255)},
                35, 12),
      true, 600, 600);
  add("mono_without_colour_table", monoImage(QImage::Format_Mono, {}, 9, 7),
      true, 300, 300);
  // Red weighs 77 and blue 29 in the plugin's lightness(), so red has to become palette entry 0.
  add("rgb_two_colours",
      colourImage(QImage::Format_RGB32, qRgb(255, 0, 0), qRgb(0, 0, 255), 21,
                  11),
      true, 96, 96);
  // The darker colour stands where the pattern is 0, so the writer has to store the pattern's bits
  // inverted to make the lighter one entry 0.
  add("rgb_dark_before_light",
      colourImage(QImage::Format_RGB888, qRgb(10, 10, 10), qRgb(250, 250, 0),
                  19, 8),
      true, 72, 72);
  // Both colours have the same RGB and differ in alpha alone: a writer that dropped alpha would
  // see one black image, where white and black are wanted.
  add("argb_transparent_and_black",
      colourImage(QImage::Format_ARGB32, qRgba(0, 0, 0, 0), qRgb(0, 0, 0), 16,
                  6),
      true, 300, 300);
  add("grey_ramp", rampImage(64, 10), false, 150, 150);
  return cases;
}

// The colours a writer of `c` must give each pixel.
QImage expectedColours(const WriteCase& c) {
  // The plugin falls back to this same conversion when it finds more than two colours, so the two
  // results can be compared pixel by pixel.
  if (!c.exact)
    return c.image.convertToFormat(QImage::Format_Mono)
        .convertToFormat(QImage::Format_RGB32);
  // Transparency over white, as the plugin puts it.
  QImage white(c.image.size(), QImage::Format_RGB32);
  white.fill(Qt::white);
  QImage argb = c.image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < argb.height(); ++y)
    for (int x = 0; x < argb.width(); ++x) {
      const QRgb p = argb.pixel(x, y);
      const int a = qAlpha(p);
      // Alpha 255 gives `v` itself and alpha 0 gives 255, so a fully transparent black pixel turns
      // white.
      auto blend = [a](int v) { return (v * a + 255 * (255 - a)) / 255; };
      white.setPixel(x, y,
                     qRgb(blend(qRed(p)), blend(qGreen(p)), blend(qBlue(p))));
    }
  return white;
}

// The parameter is an index into writeCases().
class WriteRoundTrip : public testing::TestWithParam<size_t> {};

// QImageWriter by suffix: the file decodes (through libvorn) to the
// image's colours and keeps its resolution, and QImageReader gives the
// same image back.
TEST_P(WriteRoundTrip, KeepsPixelsAndResolution) {
  const WriteCase c = writeCases()[GetParam()];
  const QString path =
      scratchPath(QString::fromLatin1(c.name) + QStringLiteral(".vorn"));
  // No format is named, so Qt picks the plugin by the suffix .vorn.
  QImageWriter writer(path);
  ASSERT_TRUE(writer.write(c.image)) << qPrintable(writer.errorString());

  const QByteArray file = fileBytes(path);
  const Decoded ref = decodeWithLibvorn(file);
  ASSERT_EQ(ref.info.width, uint32_t(c.image.width()));
  ASSERT_EQ(ref.info.height, uint32_t(c.image.height()));
  // The file holds whole dots per inch, so both sides are compared in dots per metre: 96 dpi is
  // 3780 in the image, 3780 * 0.0254 = 96.01 is stored as 96, and that gives 3780 again.
  EXPECT_EQ(dotsPerMetre(ref.info.x_resolution), c.image.dotsPerMeterX());
  EXPECT_EQ(dotsPerMetre(ref.info.y_resolution), c.image.dotsPerMeterY());
  const QImage expected = expectedColours(c);
  EXPECT_EQ(
      firstDifference(expected, ref.rgb, ref.info.width, expected.height()),
      "");
  // One-bit images are left out because they keep the order of their own colour table, as
  // mono_lsb_swapped does with black first.
  if (c.exact && c.image.format() != QImage::Format_Mono &&
      c.image.format() != QImage::Format_MonoLSB) {
    // Two colours in the image: the lighter is palette entry 0.
    const int grey0 = qGray(ref.info.palette[0][0], ref.info.palette[0][1],
                            ref.info.palette[0][2]);
    // qGray() uses other weights than the plugin's lightness(), but the order agrees for these
    // cases: red gives 87 and blue 39.
    const int grey1 = qGray(ref.info.palette[1][0], ref.info.palette[1][1],
                            ref.info.palette[1][2]);
    EXPECT_GE(grey0, grey1);
  }

  QImage back;
  QImageReader reader(path);
  ASSERT_TRUE(reader.read(&back)) << qPrintable(reader.errorString());
  EXPECT_EQ(back.dotsPerMeterX(), c.image.dotsPerMeterX());
  EXPECT_EQ(back.dotsPerMeterY(), c.image.dotsPerMeterY());
  // The file comes back as Format_Mono, so it is turned into RGB32 to compare shown colours and
  // not bits.
  EXPECT_TRUE(back.convertToFormat(QImage::Format_RGB32) == expected);
}

INSTANTIATE_TEST_SUITE_P(Images, WriteRoundTrip,
                         testing::Range(size_t(0), writeCases().size()),
                         [](const testing::TestParamInfo<size_t>& info) {
                           return std::string(writeCases()[info.param].name);
                         });

// Byte equality asks for more than equal pixels: entry 0 is the darker colour here, so the writer
// must not sort the palette of a one-bit image, and 200 x 150 dpi must survive the way through
// dots per metre. The case is top-down because a QImage does not carry the orientation of the file
// it came from.
TEST(QtPlugin, WritesTheFileReadUnchanged) {
  const FileCase c = kFileCases[2];
  const QByteArray file = vornFileOf(c);
  QBuffer in;
  in.setData(file);
  in.open(QIODevice::ReadOnly);
  QImage image;
  // A QBuffer has no file name to take a suffix from, so the format is named.
  ASSERT_TRUE(QImageReader(&in, "vorn").read(&image));
  QBuffer out;
  out.open(QIODevice::WriteOnly);
  ASSERT_TRUE(QImageWriter(&out, "vorn").write(image));
  EXPECT_EQ(out.data(), file);
}

TEST(QtPlugin, RefusesANullImage) {
  QBuffer out;
  out.open(QIODevice::WriteOnly);
  gPluginWarnings.clear();
  EXPECT_FALSE(QImageWriter(&out, "vorn").write(QImage()));
  // A refused image must leave no part of a file behind.
  EXPECT_TRUE(out.data().isEmpty());
}

// ---- Damaged and hostile files ----------------------------------------------

QImage readFails(const QByteArray& bytes, const char* reason) {
  const QString path = scratchPath(QStringLiteral("bad"));
  writeBytes(path, bytes);
  // Drops what earlier reads have left, since the count below must be of this read alone.
  gPluginWarnings.clear();
  QImageReader reader(path);
  // Bad bytes after the magic must still be taken as VORN, or Qt would report an unsupported
  // format and the plugin's reason would be lost.
  EXPECT_EQ(reader.format(), QByteArray("vorn"));
  QImage image;
  EXPECT_FALSE(reader.read(&image));
  EXPECT_EQ(gPluginWarnings.size(), 1)
      << qPrintable(gPluginWarnings.join(QLatin1Char('\n')));
  if (!gPluginWarnings.isEmpty()) {
    EXPECT_TRUE(gPluginWarnings.first().contains(QString::fromUtf8(reason)))
        << qPrintable(gPluginWarnings.first());
    EXPECT_TRUE(gPluginWarnings.first().contains(path))
        << qPrintable(gPluginWarnings.first());
  }
  return image;
}

TEST(QtPluginDamage, CutCodedDataKeepsTheRowsBeforeTheDamage) {
  const FileCase c = {"cut",         64,  200, 0xFFFFFF, 0x000000,
                      VORN_TOP_DOWN, 300, 300};
  const QByteArray whole = vornFileOf(c);
  const Decoded ref = decodeWithLibvorn(whole);
  // Keeps the whole header and the first half of the coded data, so the size is still known and
  // the failure comes in the middle of the rows.
  const QByteArray cut =
      whole.left(VORN_HEADER_SHORT + (whole.size() - VORN_HEADER_SHORT) / 2);
  // The rows libvorn decodes before the cut.
  vorn_decoder* dec = vorn_decoder_new(nullptr);
  // The pixels put here are not looked at; this decode is run for its row count.
  std::vector<uint8_t> scratch(size_t(c.width) * c.height);
  ASSERT_EQ(vorn_decoder_set_buffer(dec, cut.constData(), size_t(cut.size())),
            VORN_SUCCESS);
  ASSERT_EQ(vorn_decode_image(dec, VORN_FORMAT_INDEX8, scratch.data(),
                              scratch.size(), 0),
            VORN_E_DAMAGED);
  const int good = int(vorn_decoder_rows_decoded(dec));
  vorn_decoder_free(dec);
  // With no good rows the comparison below would compare nothing, and with all of them the cut
  // would have damaged nothing.
  ASSERT_GT(good, 0);
  ASSERT_LT(good, int(c.height));

  const QImage partial = readFails(cut, vorn_strerror(VORN_E_DAMAGED));
  ASSERT_EQ(partial.size(), QSize(int(c.width), int(c.height)));
  EXPECT_EQ(firstDifference(partial, ref.rgb, c.width, good), "");
  // Tied to the wording of the warning in VornImageHandler::read(). value(0) gives an empty string
  // when there is no warning, so the check fails without reading past the list.
  EXPECT_TRUE(gPluginWarnings.value(0).contains(
      QStringLiteral("row %1 of %2").arg(good).arg(c.height)));
}

// Bytes of `file` with a 16-bit little-endian `value` at `offset`.
QByteArray withField16(QByteArray file, int offset, uint16_t value) {
  // `file` is a copy, so calls can be nested and the caller's bytes stay as they are. 20000 is
  // 0x4E20 and is stored as 0x20, 0x4E.
  file[offset] = char(value & 0xff);
  file[offset + 1] = char(value >> 8);
  return file;
}

QByteArray withField32(QByteArray file, int offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) file[offset + i] = char(value >> (8 * i));
  return file;
}

TEST(QtPluginDamage, RefusesBadHeadersWithLibvornsReason) {
  const QByteArray plain = vornFileOf(kFileCases[0]);
  const QByteArray wide = vornFileOf(kFileCases[6]);
  // A short header cut short.
  readFails(plain.left(20), vorn_strerror(VORN_E_TRUNCATED));
  // Forged sizes over the default pixel limit: 65535 x 65535 in a short
  // header, 2^30 - 8 x 2^32 - 1 in a long one.
  readFails(withField16(withField16(plain, 10, 0xffff), 12, 0xffff),
            vorn_strerror(VORN_E_LIMIT));
  // The long header has its width at 14 and its height at 18, four bytes each, where the short one
  // has two bytes each at 10 and 12.
  readFails(withField32(withField32(wide, 14, VORN_MAX_WIDTH), 18, 0xffffffffu),
            vorn_strerror(VORN_E_LIMIT));
}

TEST(QtPluginDamage, ForgedSizeUnderTheLimitFailsAsDamaged) {
  // 20000 x 20000 claimed, a 40 x 30 image's data: the image is made, the
  // data runs out.
  const QByteArray forged =
      withField16(withField16(vornFileOf(kFileCases[0]), 10, 20000), 12, 20000);
  // At one bit a pixel a row takes 2500 bytes, so the image allocated for this small file is 50
  // million bytes.
  const QImage partial = readFails(forged, vorn_strerror(VORN_E_DAMAGED));
  EXPECT_EQ(partial.size(), QSize(20000, 20000));
}

// Flips up to four bits in each copy of a good file and checks that reading it ends in an orderly
// way, with success or with failure.
TEST(QtPluginDamage, NoCrashOnMutatedFiles) {
  const QByteArray plain = vornFileOf(kFileCases[3]);
  // A fixed seed gives the same files in every run, so a round that fails can be repeated.
  std::mt19937 random(20240611);
  int failed = 0;
  for (int round = 0; round < 300; ++round) {
    QByteArray bytes = plain;
    // Past the magic, so that every file comes to the plugin.
    const int flips = 1 + int(random() % 4);
    for (int i = 0; i < flips; ++i) {
      // Gives an offset from 4 to the last byte.
      const int at = 4 + int(random() % uint32_t(bytes.size() - 4));
      bytes[at] = char(bytes[at] ^ char(1 << (random() % 8)));
    }
    if (round % 3 == 0)
      bytes.truncate(4 + int(random() % uint32_t(bytes.size() - 4)));
    QBuffer in;
    in.setData(bytes);
    in.open(QIODevice::ReadOnly);
    QImageReader reader(&in);
    // Must hold even for a file cut down to its first four bytes, as the truncation above can
    // leave it.
    ASSERT_EQ(reader.format(), QByteArray("vorn"));
    const QSize size = reader.size();
    QImage image;
    if (reader.read(&image)) {
      // The size comes from a peek at the header and the image from the decoder; both must read a
      // changed header alike.
      EXPECT_EQ(image.size(), size) << "round " << round;
    } else {
      ++failed;
    }
  }
  // If every changed file were read without complaint, the rounds would not have tested the
  // failing paths.
  EXPECT_GT(failed, 0);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // A plugin folder of the built plugin alone, and no display.
  QTemporaryDir plugins;
  // Both folders are deleted when main() returns. The QGuiApplication is declared later and so
  // destroyed first, while they still exist.
  QTemporaryDir scratch;
  // Qt looks for image plugins in the subfolder imageformats of each plugin path, so the library
  // has to be copied there and not into the folder itself.
  if (!plugins.isValid() || !scratch.isValid() ||
      !QDir(plugins.path()).mkpath(QStringLiteral("imageformats")) ||
      !QFile::copy(
          QStringLiteral(VORN_QT_PLUGIN),
          plugins.filePath(QStringLiteral("imageformats/libqvorn.so")))) {
    fprintf(stderr, "qt_plugin_test: cannot set up the plugin folder\n");
    return 1;
  }
  gScratch = &scratch;
  // The environment has to be complete before the QGuiApplication is made, since Qt chooses its
  // platform plugin in that constructor.
  qputenv("QT_PLUGIN_PATH", QFile::encodeName(plugins.path()));
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Without this variable Qt picks a runtime folder of its own and prints a warning; a value
  // already set is kept.
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(scratch.path()));
  // Installed before the application, so that messages from its start pass through
  // collectWarnings() too.
  gDefaultHandler = qInstallMessageHandler(collectWarnings);
  QGuiApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
