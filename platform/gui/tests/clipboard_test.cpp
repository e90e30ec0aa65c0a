// The clipboard's picture: put by the program and read back, put as a device-independent bitmap,
// and put by another program in the desktop's own image format.
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include "gui_fixture.h"
#include "platform/gui/clipbrd.h"

namespace {

class ClipboardTest : public GuiTest {};

// A 3 x 2 picture with a different colour in every pixel.
void Fill(TBitmap& b) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(3, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) b.Canvas()->SetPixel(x, y, RGB(40 * x, 100 + 50 * y, 200 - 30 * x));
}

void ExpectSamePixels(const TBitmap& a, const TBitmap& b) {
  ASSERT_EQ(a.Width(), b.Width());
  ASSERT_EQ(a.Height(), b.Height());
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) EXPECT_EQ(a.PixelColor(x, y), b.PixelColor(x, y)) << x << "," << y;
}

TEST_F(ClipboardTest, APictureGoesOnAndComesBackInEitherForm) {
  TBitmap put, got;
  Fill(put);
  Clipboard()->Assign(&put);
  EXPECT_TRUE(Clipboard()->HasFormat(CF_BITMAP));
  EXPECT_TRUE(Clipboard()->HasFormat(CF_DIB));
  ASSERT_TRUE(Clipboard()->GetBitmap(&got));
  ExpectSamePixels(put, got);
  // As a device-independent bitmap: a 40-byte header, no colours, the rows bottom-up, 24 bits.
  const std::vector<uint8_t> dib = Clipboard()->GetDIB();
  ASSERT_GE(dib.size(), 40u + 2 * 12);
  EXPECT_EQ(dib[0], 40);
  EXPECT_EQ(dib[14], 24);
  // Back as it was put: the bytes, and the picture the desktop sees of them.
  Clipboard()->Clear();
  EXPECT_FALSE(Clipboard()->HasFormat(CF_DIB));
  EXPECT_TRUE(Clipboard()->GetDIB().empty());
  EXPECT_FALSE(Clipboard()->GetBitmap(&got));
  Clipboard()->SetDIB(dib);
  EXPECT_EQ(Clipboard()->GetDIB(), dib);
  TBitmap fromDib;
  ASSERT_TRUE(Clipboard()->GetBitmap(&fromDib));
  ExpectSamePixels(put, fromDib);
  const QImage seen = qvariant_cast<QImage>(QGuiApplication::clipboard()->mimeData()->imageData());
  ASSERT_EQ(seen.width(), 3);
  EXPECT_EQ(seen.pixel(2, 1) & 0xFFFFFF, 0x50968Cu);  // R 80, G 150, B 140
}

TEST_F(ClipboardTest, AnotherProgramsImageIsReadAsABitmap) {
  QImage image(2, 2, QImage::Format_RGB32);
  image.fill(QColor(10, 20, 30));
  image.setPixel(1, 0, qRgb(200, 100, 0));
  auto* data = new QMimeData;
  data->setImageData(image);
  QGuiApplication::clipboard()->setMimeData(data);
  TBitmap got;
  ASSERT_TRUE(Clipboard()->GetBitmap(&got));
  EXPECT_EQ(got.PixelColor(1, 0), RGB(200, 100, 0));
  EXPECT_EQ(got.PixelColor(0, 1), RGB(10, 20, 30));
  const std::vector<uint8_t> dib = Clipboard()->GetDIB();
  ASSERT_GT(dib.size(), 40u);
  EXPECT_EQ(dib[0], 40);
  // A text on the clipboard is no picture.
  QGuiApplication::clipboard()->setText("ala");
  EXPECT_FALSE(Clipboard()->HasFormat(CF_BITMAP));
  EXPECT_FALSE(Clipboard()->GetBitmap(&got));
}

}  // namespace
