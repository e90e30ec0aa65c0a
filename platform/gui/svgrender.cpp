/*
 * Renders an SVG document to a bmp::Image through Qt, and moves such images to and from image
 * files. Render first makes sure an application object exists, then picks the size, paints the
 * document antialiased onto a transparent canvas and converts the result with FromQImage.
 * FromQImage and SavePng are mirror copies between a QImage and the image's row-major vector of
 * width times height ARGB values. Every failure is reported by throwing bmp::Error.
 */
#include "platform/gui/svgrender.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <string>

namespace svg {

namespace {

// Text in SVG needs the font database, which needs an application object. Tools that call us
// have none of their own, so one is made on first use (offscreen unless a platform is chosen).
void EnsureApplication() {
  if (QCoreApplication::instance() != nullptr) return;
  // Offscreen is only a default: a platform already named in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
    // The toolkit wants a private runtime folder and complains on every start without one.
    const std::string dir = "/tmp/vx-svg-runtime-" + std::to_string(getuid());
    mkdir(dir.c_str(), 0700);
    qputenv("XDG_RUNTIME_DIR", QByteArray(dir.c_str()));
  }
  // These are static because the application object keeps referring to argc and argv, and it is
  // never deleted, so both must outlive every later call.
  static int argc = 1;
  static char name[] = "vx-svg";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  (void)app;
}

bmp::Image FromQImage(const QImage& Source) {
  // Converting to non-premultiplied ARGB32 means each copied QRgb holds straight colour beside its
  // alpha, whatever format the source had.
  const QImage img = Source.convertToFormat(QImage::Format_ARGB32);
  bmp::Image out;
  out.width = img.width();
  out.height = img.height();
  out.bitsPerPixel = 24;
  // The product is taken in size_t so it cannot overflow int; after Render's 8192 limit it is at
  // most 67,108,864 pixels.
  out.pixels.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
  for (int y = 0; y < out.height; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = 0; x < out.width; ++x) out.pixels[static_cast<size_t>(y) * out.width + x] = row[x];
  }
  return out;
}

}  // namespace

bmp::Image Render(const std::string& Document, int Width, int Height) {
  EnsureApplication();
  QSvgRenderer renderer(QByteArray(Document.data(), static_cast<qsizetype>(Document.size())));
  if (!renderer.isValid()) throw bmp::Error("the SVG document cannot be read");
  QSize size = renderer.defaultSize();
  // A caller's size replaces the document's only when both sides are positive; Render(doc, 100, 0)
  // keeps the default size.
  if (Width > 0 && Height > 0) size = QSize(Width, Height);
  if (size.width() <= 0 || size.height() <= 0 || size.width() > 8192 || size.height() > 8192)
    throw bmp::Error("the SVG document has no usable size");
  QImage img(size, QImage::Format_ARGB32_Premultiplied);
  // A freshly made QImage holds undefined bytes, so it is cleared before painting; areas the SVG
  // leaves untouched stay fully transparent.
  img.fill(Qt::transparent);
  {
    // The painter lives in its own block so painting has ended before img is read.
    QPainter painter(&img);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    renderer.render(&painter, QRectF(0, 0, size.width(), size.height()));
  }
  return FromQImage(img);
}

void SavePng(const bmp::Image& Img, const std::string& Path) {
  // Img.pixels must hold at least width times height values in the order FromQImage writes them.
  QImage img(Img.width, Img.height, QImage::Format_ARGB32);
  for (int y = 0; y < Img.height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < Img.width; ++x) row[x] = Img.pixels[static_cast<size_t>(y) * Img.width + x];
  }
  if (!img.save(QString::fromStdString(Path), "PNG")) throw bmp::Error("cannot write " + Path);
}

bmp::Image LoadImageFile(const std::string& Path) {
  QImage img;
  if (!img.load(QString::fromStdString(Path))) throw bmp::Error("cannot read " + Path);
  return FromQImage(img);
}

}  // namespace svg
