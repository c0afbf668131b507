// vorn_image_handler.cpp - QImageIOHandler on libvorn's decoder and
// encoder (see vorn_image_handler.h for what is read and written).
#include "vorn_image_handler.h"

#include <vorn.h>

#include <QFileDevice>
#include <QIODevice>
#include <QImage>
#include <QLoggingCategory>
#include <QSize>
#include <QVariant>
#include <QVector>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>

// Warnings and worse are on by default, while debug and info messages of this category would have
// to be enabled. The tests filter on the category's text.
Q_LOGGING_CATEGORY(lcVornImage, "vorn.imageformat", QtWarningMsg)

namespace {

// Lets a unique_ptr free the decoder on each of the many returns in read().
struct DecoderFree {
  void operator()(vorn_decoder* dec) const { vorn_decoder_free(dec); }
};
// For blocks from vorn_encode_memory(), which are released with free() and not with delete.
struct BlockFree {
  void operator()(void* block) const { std::free(block); }
};

// The device's name for messages: its file name, when it has one.
QString deviceName(const QIODevice* device) {
  // A QBuffer or a socket is no QFileDevice, so the cast gives null and the name is "-".
  const auto* file = qobject_cast<const QFileDevice*>(device);
  return file != nullptr && !file->fileName().isEmpty() ? file->fileName()
                                                        : QStringLiteral("-");
}

// Called once for each failure; the tests expect exactly one warning for a failed read. The texts
// go in as arguments of "%s", so a percent sign in a file name does no harm.
void warn(const QIODevice* device, const QString& what) {
  qCWarning(lcVornImage, "vorn: %s: %s", qPrintable(deviceName(device)),
            qPrintable(what));
}

// The decoder's source of bytes, with the QIODevice passed as `user`. Returns the number of bytes
// read, which may be less than `size`, or -1 on a device error. One call reads at most INT_MAX
// bytes.
ptrdiff_t readDevice(void* user, void* destination, size_t size) {
  auto* device = static_cast<QIODevice*>(user);
  const qint64 n = device->read(static_cast<char*>(destination),
                                qint64(std::min<size_t>(size, INT_MAX)));
  return n < 0 ? -1 : ptrdiff_t(n);
}

QRgb rgbOf(const uint8_t entry[3]) {
  return qRgb(entry[0], entry[1], entry[2]);
}

void setEntry(uint8_t entry[3], QRgb colour) {
  entry[0] = uint8_t(qRed(colour));
  entry[1] = uint8_t(qGreen(colour));
  entry[2] = uint8_t(qBlue(colour));
}

// The grey of a colour, as libvorn's VORN_FORMAT_GRAY8 weighs it.
int lightness(QRgb colour) {
  return (77 * qRed(colour) + 150 * qGreen(colour) + 29 * qBlue(colour) + 128) /
         256;
}

// 11811 dots per metre is 299.9994 and rounds to 300. Clamping comes before the cast, since a
// negative value would turn into a huge unsigned one; zero and below become 1.
uint32_t dpiOf(int dotsPerMetre) {
  const long dpi = qRound64(dotsPerMetre * 0.0254);
  return uint32_t(std::clamp(dpi, 1L, 65535L));
}

// The colours Qt shows for values 0 and 1 of a Format_Mono image: its
// colour table's, with Qt's own stand-ins where the table is short.
void monoColours(const QImage& mono, QRgb colours[2]) {
  QImage probe(2, 1, QImage::Format_Mono);
  probe.setColorTable(mono.colorTable());
  probe.setPixel(0, 0, 0);
  probe.setPixel(1, 0, 1);
  const QImage shown = probe.convertToFormat(QImage::Format_RGB32);
  colours[0] = shown.pixel(0, 0);
  colours[1] = shown.pixel(1, 0);
}

// `image` over white, one ARGB32 pixel at a time, as an RGB32 image.
QImage overWhite(const QImage& image) {
  QImage rgb = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < rgb.height(); ++y) {
    // scanLine() detaches, so the caller's image stays unchanged even when it was ARGB32 already
    // and shared its pixels with `rgb`.
    auto* line = reinterpret_cast<QRgb*>(rgb.scanLine(y));
    for (int x = 0; x < rgb.width(); ++x) {
      const QRgb c = line[x];
      const int a = qAlpha(c);
      if (a == 255) continue;
      // A black channel at alpha 128 becomes 255 * 127 / 255 = 127.
      const auto blend = [a](int v) { return (v * a + 255 * (255 - a)) / 255; };
      line[x] = qRgb(blend(qRed(c)), blend(qGreen(c)), blend(qBlue(c)));
    }
  }
  return rgb.convertToFormat(QImage::Format_RGB32);
}

// A Format_Mono image of `image`'s pixels when they show at most two
// colours (the lighter as value 0; one colour alone is value 0 over
// black, or black alone value 1 over white), else a null image.
QImage twoColourMono(const QImage& image) {
  // From here on each pixel is opaque, so colours can be compared as whole 32-bit values.
  const QImage rgb = overWhite(image);
  QRgb seen[2] = {};
  int count = 0;
  for (int y = 0; y < rgb.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    for (int x = 0; x < rgb.width(); ++x) {
      const QRgb c = line[x];
      if ((count > 0 && c == seen[0]) || (count > 1 && c == seen[1])) continue;
      // A third colour ends the scan at once, so a photograph is usually given up after a few
      // pixels.
      if (count == 2) return QImage();
      seen[count++] = c;
    }
  }
  const QRgb white = qRgb(255, 255, 255), black = qRgb(0, 0, 0);
  QRgb entry[2] = {white, black};
  // One colour that is black needs no branch: the entries stay white and black, and each pixel
  // becomes value 1.
  if (count == 1 && seen[0] != black) {
    entry[0] = seen[0];
  } else if (count == 2) {
    // Equal lightness puts the colour seen first in entry 0, so the result is the same each time.
    const bool firstLighter = lightness(seen[0]) >= lightness(seen[1]);
    entry[0] = firstLighter ? seen[0] : seen[1];
    entry[1] = firstLighter ? seen[1] : seen[0];
  }
  QImage mono(rgb.size(), QImage::Format_Mono);
  if (mono.isNull()) return QImage();
  mono.setColorTable({entry[0], entry[1]});
  // A new QImage has undefined contents, and the loop below sets bits without clearing any.
  mono.fill(0);
  for (int y = 0; y < rgb.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    uchar* bits = mono.scanLine(y);
    // At most two colours are left, so a pixel that is not entry 0 is entry 1. Format_Mono has the
    // leftmost pixel in the highest bit: x = 10 goes to byte 1 with the mask 0x80 >> 2 = 0x20.
    for (int x = 0; x < rgb.width(); ++x)
      if (line[x] != entry[0]) bits[x >> 3] |= uchar(0x80 >> (x & 7));
  }
  return mono;
}

// What write() codes: a Format_Mono image with a colour table of two.
QImage monoImageOf(const QImage& image) {
  QImage mono;
  if (image.format() == QImage::Format_Mono ||
      image.format() == QImage::Format_MonoLSB) {
    // Puts MonoLSB's bits in Format_Mono's order, the one in which write() hands rows to libvorn.
    mono = image.convertToFormat(QImage::Format_Mono);
  } else {
    // Tried before Qt's conversion, which would turn two colours such as red and blue into black
    // and white. A null result leads to that conversion.
    mono = twoColourMono(image);
    if (mono.isNull()) mono = image.convertToFormat(QImage::Format_Mono);
  }
  if (mono.isNull()) return mono;
  // Fills a short or empty table up to two entries, so write() can ask for color(0) and color(1).
  QRgb colours[2];
  monoColours(mono, colours);
  mono.setColorTable({colours[0], colours[1]});
  return mono;
}

}  // namespace

// Accepts every answer of the probe but "not VORN". A file with a cut or otherwise bad header thus
// still comes to read(), which can warn with libvorn's reason.
bool VornImageHandler::canRead(QIODevice* device) {
  if (device == nullptr || !device->isReadable()) return false;
  // peek() leaves the device's position alone, so other plugins and read() still find the data
  // from its start.
  const QByteArray head = device->peek(VORN_PROBE_BYTES);
  vorn_info info;
  return vorn_probe(head.constData(), size_t(head.size()), &info) !=
         VORN_E_NOT_VORN;
}

bool VornImageHandler::canRead() const {
  if (!canRead(device())) return false;
  setFormat("vorn");
  return true;
}

// Reads the header first, checks the size, makes the image and then decodes straight into its
// memory. Each failure gives one warning and false.
bool VornImageHandler::read(QImage* image) {
  QIODevice* source = device();
  if (source == nullptr || image == nullptr) return false;
  std::unique_ptr<vorn_decoder, DecoderFree> dec(vorn_decoder_new(nullptr));
  if (!dec) {
    warn(source, QString::fromUtf8(vorn_strerror(VORN_E_MEMORY)));
    return false;
  }
  vorn_info info = {};
  int status = vorn_decoder_set_stream(dec.get(), readDevice, source);
  // Set before decoding so that rows arrive from the top of the picture, as QImage stores them,
  // for bottom-up files too.
  if (status == VORN_SUCCESS) status = vorn_decoder_set_top_down(dec.get(), 1);
  if (status == VORN_SUCCESS) status = vorn_decoder_read_info(dec.get(), &info);
  if (status != VORN_SUCCESS) {
    warn(source, QString::fromUtf8(vorn_strerror(status)));
    return false;
  }
  // A QImage with a side of 0 is null, and a side over INT_MAX would not survive the cast to int.
  if (info.width == 0 || info.height == 0 || info.width > INT_MAX ||
      info.height > INT_MAX) {
    warn(source, QStringLiteral("a %1 x %2 image, which a QImage cannot hold")
                     .arg(info.width)
                     .arg(info.height));
    return false;
  }
  QImage result(int(info.width), int(info.height), QImage::Format_Mono);
  if (result.isNull()) {
    warn(source, QStringLiteral("no memory for a %1 x %2 image")
                     .arg(info.width)
                     .arg(info.height));
    return false;
  }
  result.setColorTable({rgbOf(info.palette[0]), rgbOf(info.palette[1])});
  // With 0 in the file the image keeps the resolution QImage gave it.
  if (info.x_resolution != 0)
    result.setDotsPerMeterX(qRound(info.x_resolution / 0.0254));
  if (info.y_resolution != 0)
    result.setDotsPerMeterY(qRound(info.y_resolution / 0.0254));
  // The stride is passed because QImage pads rows to four bytes: a row of 33 pixels needs 5 bytes
  // and takes 8.
  status = vorn_decode_image(dec.get(), VORN_FORMAT_PACKED, result.bits(),
                             size_t(result.sizeInBytes()),
                             size_t(result.bytesPerLine()));
  *image = result;
  // The image has been handed over above, before the status is looked at, so on damage the caller
  // still gets the rows decoded so far although read() returns false.
  if (status == VORN_SUCCESS) return true;
  if (status == VORN_E_DAMAGED) {
    warn(source, QStringLiteral("%1 (stopped at stored row %2 of %3)")
                     .arg(QString::fromUtf8(vorn_strerror(status)))
                     .arg(vorn_decoder_rows_decoded(dec.get()))
                     .arg(info.height));
  } else {
    warn(source, QString::fromUtf8(vorn_strerror(status)));
  }
  return false;
}

bool VornImageHandler::write(const QImage& image) {
  QIODevice* sink = device();
  if (sink == nullptr) return false;
  if (image.isNull()) {
    warn(sink, QStringLiteral("no image to write"));
    return false;
  }
  const QImage mono = monoImageOf(image);
  if (mono.isNull()) {
    warn(sink, QString::fromUtf8(vorn_strerror(VORN_E_MEMORY)));
    return false;
  }
  vorn_info info;
  vorn_info_init(&info, uint32_t(mono.width()), uint32_t(mono.height()));
  // Taken from `image` and not from `mono`, because twoColourMono() makes a new image without
  // copying the resolution.
  info.x_resolution = dpiOf(image.dotsPerMeterX());
  info.y_resolution = dpiOf(image.dotsPerMeterY());
  setEntry(info.palette[0], mono.color(0));
  setEntry(info.palette[1], mono.color(1));
  void* data = nullptr;
  size_t size = 0;
  const int status = vorn_encode_memory(
      &info, VORN_FORMAT_PACKED, mono.constBits(), size_t(mono.sizeInBytes()),
      size_t(mono.bytesPerLine()), &data, &size);
  if (status != VORN_SUCCESS) {
    warn(sink, QString::fromUtf8(vorn_strerror(status)));
    return false;
  }
  // Owns the block from here on and frees it on both returns below.
  const std::unique_ptr<void, BlockFree> file(data);
  // The whole file in one write: nothing reaches the device unless the
  // encoding succeeded.
  if (sink->write(static_cast<const char*>(data), qint64(size)) !=
      qint64(size)) {
    warn(sink, sink->errorString());
    return false;
  }
  return true;
}

bool VornImageHandler::supportsOption(ImageOption option) const {
  return option == Size || option == ImageFormat;
}

QVariant VornImageHandler::option(ImageOption option) const {
  // Needs no look at the device, since read() makes a Format_Mono image of every file.
  if (option == ImageFormat) return QImage::Format_Mono;
  if (option != Size || device() == nullptr) return QVariant();
  // Peeked, so that asking for the size before read() takes nothing from the decoder. Unlike
  // canRead(), this needs a probe that succeeds; otherwise the option is left invalid and the size
  // is unknown to the caller.
  const QByteArray head = device()->peek(VORN_PROBE_BYTES);
  vorn_info info;
  if (vorn_probe(head.constData(), size_t(head.size()), &info) !=
          VORN_SUCCESS ||
      info.width > INT_MAX || info.height > INT_MAX)
    return QVariant();
  return QSize(int(info.width), int(info.height));
}
