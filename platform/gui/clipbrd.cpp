/*
 * Pictures go to the desktop clipboard as a Qt image, and a packed bitmap also goes as its exact
 * .bmp bytes under image/bmp. Reading prefers those bytes and falls back to the desktop's image. A
 * packed bitmap is a .bmp file without its 14-byte file header, so SetDIB adds that header,
 * computing where the bits begin, and GetDIB strips it again.
 */
#include "platform/gui/clipbrd.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <cstring>

#include "platform/gui/qtbridge.h"

namespace {

const char kBmpMime[] = "image/bmp";

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Where the bits of a packed device-independent bitmap begin: after its header, its three masks
// (bit fields in a 40-byte header) and its colours.
size_t BitsOffset(const std::vector<uint8_t>& dib) {
  // An offset equal to the size marks data too short, or a header too small to read.
  if (dib.size() < 12) return dib.size();
  const uint32_t header = Le32(dib.data());
  if (header == 12) {
    const unsigned bits = unsigned(dib[10]) | unsigned(dib[11]) << 8;
    // The 12-byte header keeps its depth at offset 10 and uses three-byte colours: 8 bits give 12
    // + 768 = 780.
    return 12 + (bits <= 8 ? size_t(3) << bits : 0);
  }
  if (dib.size() < 40 || header < 40) return dib.size();
  const unsigned bits = unsigned(dib[14]) | unsigned(dib[15]) << 8;
  const uint32_t compression = Le32(dib.data() + 16), used = Le32(dib.data() + 32);
  // With no used count, a depth of 8 or less means a full palette: 8 bits with a 40-byte header
  // give 40 + 1024 = 1064.
  size_t colours = used ? used : (bits <= 8 ? size_t(1) << bits : 0);
  if (colours > 256) colours = 256;
  // Only a 40-byte header with bit-field compression (3) is followed by three 4-byte masks.
  return header + (header == 40 && compression == 3 ? 12 : 0) + colours * 4;
}

QImage ImageOf(const TBitmap& b) {
  // The image is converted to opaque 32-bit, so no alpha of the bitmap is passed on.
  return b.Data()->image.convertToFormat(QImage::Format_RGB32);
}

void PutImage(const QImage& image, QByteArray bmp) {
  EnsureQtApp();
  auto* data = new QMimeData;
  data->setImageData(image);
  if (!bmp.isEmpty()) data->setData(kBmpMime, bmp);
  // The clipboard takes ownership of the mime data.
  QGuiApplication::clipboard()->setMimeData(data);
}

}  // namespace

TClipboard* Clipboard() {
  static TClipboard clipboard;
  return &clipboard;
}

bool TClipboard::HasFormat(unsigned format) const {
  // Only the picture formats are known; any other format reports false.
  if (format != CF_BITMAP && format != CF_DIB) return false;
  EnsureQtApp();
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  return data && (data->hasImage() || data->hasFormat(kBmpMime));
}

void TClipboard::Clear() {
  EnsureQtApp();
  QGuiApplication::clipboard()->clear();
}

void TClipboard::Assign(const TGraphic* g) {
  if (!g || g->Empty()) return Clear();
  TBitmap b;
  b.Assign(g);
  PutImage(ImageOf(b), QByteArray());
}

bool TClipboard::GetBitmap(TBitmap* b) const {
  EnsureQtApp();
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data) return false;
  // Bytes put there by SetDIB come back unchanged, before any conversion by the desktop.
  if (data->hasFormat(kBmpMime)) {
    const QByteArray bytes = data->data(kBmpMime);
    try {
      TBitmap read;
      read.LoadFromBytes(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
      b->Assign(&read);
      b->SetPixelFormat(pf24bit);
      return true;
    } catch (const EInvalidGraphic&) {
      // A damaged bitmap of another program: the desktop's own image of it is tried below.
    }
  }
  if (!data->hasImage()) return false;
  const QImage image = qvariant_cast<QImage>(data->imageData()).convertToFormat(QImage::Format_ARGB32);
  if (image.isNull()) return false;
  b->SetPixelFormat(pf24bit);
  b->SetSize(image.width(), image.height());
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) b->ScanLine(y)[x] = 0xFF000000u | image.pixel(x, y);
  return true;
}

void TClipboard::SetDIB(const std::vector<uint8_t>& packed) {
  if (packed.empty()) return Clear();
  // As a .bmp file: the file header before the packed bitmap.
  QByteArray file(int(14 + packed.size()), '\0');
  auto* p = reinterpret_cast<uint8_t*>(file.data());
  p[0] = 'B';
  p[1] = 'M';
  PutLe32(p + 2, uint32_t(file.size()));
  // Offset 2 holds the file size and offset 10 where the bits start, both little-endian.
  PutLe32(p + 10, uint32_t(14 + BitsOffset(packed)));
  std::memcpy(p + 14, packed.data(), packed.size());
  QImage image;
  try {
    TBitmap b;
    // The bytes are decoded only to give other programs an image. On failure the image stays null
    // and only the .bmp bytes are meaningful.
    b.LoadFromBytes(p, size_t(file.size()));
    image = ImageOf(b);
  } catch (const EInvalidGraphic&) {
    // Only this program can read it back; the desktop gets no image of it.
  }
  PutImage(image, file);
}

std::vector<uint8_t> TClipboard::GetDIB() const {
  EnsureQtApp();
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data) return {};
  if (data->hasFormat(kBmpMime)) {
    const QByteArray bytes = data->data(kBmpMime);
    // A .bmp held there gives its packed bitmap by dropping the file header. Otherwise the picture
    // is saved as a .bmp and its header dropped the same way.
    if (bytes.size() > 14 && bytes.startsWith("BM"))
      return std::vector<uint8_t>(bytes.begin() + 14, bytes.end());
  }
  TBitmap b;
  if (!GetBitmap(&b)) return {};
  std::vector<uint8_t> file = b.SaveToBytes();
  if (file.size() <= 14) return {};
  return std::vector<uint8_t>(file.begin() + 14, file.end());
}
