// vorn_image_handler.h - reading and writing one VORN image for Qt's
// QImageReader and QImageWriter, through libvorn.
//
// Reading gives a QImage::Format_Mono image whose colour table is the
// file's palette (pixel value v shows palette entry v), top row of the
// picture first whatever order the file stores its rows in, with the
// file's resolution as dots per metre. The Size and ImageFormat options
// answer from the header before anything is decoded.
//
// Writing takes any image. Format_Mono and Format_MonoLSB images are
// written as they are, their colour table as the palette; an image of
// any other format whose pixels show at most two colours is written with
// those two, the lighter as value 0; any other image is converted the way
// Qt's own PBM and XBM writers do it, with convertToFormat(Format_Mono).
// The resolution is kept in dots per inch.
//
// A file that libvorn refuses (not VORN, a header over the default pixel
// limit, damaged coded data) makes read() return false, with libvorn's
// reason as a warning in the "vorn.imageformat" logging category; the
// rows decoded before damaged data are left in the image.
#pragma once

#include <QImageIOHandler>

class QIODevice;

class VornImageHandler : public QImageIOHandler {
 public:
  bool canRead() const override;
  bool read(QImage* image) override;
  bool write(const QImage& image) override;

  bool supportsOption(ImageOption option) const override;
  QVariant option(ImageOption option) const override;

  // The device's next bytes start with a VORN magic ("QVRI" or "QVRi");
  // nothing is consumed.
  static bool canRead(QIODevice* device);
};
