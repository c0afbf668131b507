// vorn_image_plugin.cpp - the Qt image format plugin: the key "vorn" (the
// file suffix and the format name programs pass to QImageReader and
// QImageWriter), the MIME type image/x-vorn (vorn.json), and reading by
// content through VornImageHandler::canRead.
#include <QImageIOPlugin>

#include "vorn_image_handler.h"

class VornImagePlugin : public QImageIOPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "vorn.json")

 public:
  Capabilities capabilities(QIODevice* device,
                            const QByteArray& format) const override {
    if (format == "vorn") return Capabilities(CanRead | CanWrite);
    // Asked by content: reading only. A write with no format named stays
    // with the other plugins.
    if (!format.isEmpty() || device == nullptr || !device->isOpen()) return {};
    return VornImageHandler::canRead(device) ? Capabilities(CanRead)
                                             : Capabilities();
  }

  QImageIOHandler* create(QIODevice* device,
                          const QByteArray& format) const override {
    auto* handler = new VornImageHandler;
    handler->setDevice(device);
    handler->setFormat(format.isEmpty() ? QByteArray("vorn") : format);
    return handler;
  }
};

#include "vorn_image_plugin.moc"
