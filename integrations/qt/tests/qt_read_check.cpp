// qt_read_check.cpp - reads the image FILE through QImageReader and prints
// "FORMAT WIDTHxHEIGHT PIXELFORMAT" (mono for QImage::Format_Mono), for
// qt_install_test.sh: it is linked with QtGui alone, so the plugin it
// reaches finds libvorn by its own installed run path.
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <cstdio>

#include "offscreen_leaks.h"

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: qt_read_check FILE\n");
    return 2;
  }
  QImageReader reader(QString::fromLocal8Bit(argv[1]));
  const QByteArray format = reader.format();  // before the data is read
  QImage image;
  if (!reader.read(&image)) {
    std::fprintf(stderr, "qt_read_check: %s\n",
                 qPrintable(reader.errorString()));
    return 1;
  }
  std::printf("%s %dx%d %s\n", format.constData(), image.width(),
              image.height(),
              image.format() == QImage::Format_Mono ? "mono" : "other");
  return 0;
}
