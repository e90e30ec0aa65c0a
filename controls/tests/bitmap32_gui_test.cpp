/*
 * Checks how TBitmap32 exchanges pixels with the platform side: loading BMP data from a stream at
 * every colour depth, copying to and from plain bitmaps, canvases, pictures and the clipboard, and
 * keeping its own font. Each test builds a bitmap of a few pixels, runs one conversion and
 * compares pixels with exact TColor32 or TColor values. The picture and clipboard test swaps the
 * global Application for a fresh, initialised one and puts the saved instance back at its end.
 */
#include <gtest/gtest.h>

#include <vector>

#include "controls/bitmaps32.h"
#include "controls/bitmaps32_gui.h"
#include "platform/gui/bmpcodec.h"
#include "platform/gui/clipbrd.h"
#include "platform/gui/controls.h"
#include "platform/gui/graphics.h"

namespace {

// Builds a 3 x 2 image by cycling through the given colours, so five colours fill six pixels with
// the first used again for the last; the list must not be empty, since the index is taken modulo
// its size.
bmp::Image Picture(const std::vector<uint32_t>& Colours) {
  bmp::Image Img;
  Img.width = 3;
  Img.height = 2;
  for (int I = 0; I < 6; ++I) Img.pixels.push_back(Colours[static_cast<size_t>(I) % Colours.size()]);
  return Img;
}

TEST(Bitmap32GuiTest, LoadFromStreamReadsEveryBmpDepthOpaque) {
  // Colours every depth can hold exactly (5-bit channels keep the top five bits).
  const std::vector<uint32_t> Two = {0xFF000000, 0xFFFFFFFF};
  const std::vector<uint32_t> Few = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFF808080, 0xFFF8F8F8};
  // Decoded is what the codec itself reads back, and it is the reference at every depth; the
  // original colours are checked only where the depth keeps them exactly.
  for (int Depth : {1, 4, 8, 15, 16, 24, 32}) {
    const bmp::Image Img = Picture(Depth == 1 ? Two : Few);
    const std::vector<uint8_t> File = bmp::Encode(Img, Depth);
    const bmp::Image Decoded = bmp::Decode(File.data(), File.size());
    TMemoryStream S;
    S.WriteString("junk");  // reading starts at the stream's position
    S.WriteBuffer(File.data(), static_cast<int64_t>(File.size()));
    // Reading starts just after the leading text, so the load has to honour the stream's current
    // position.
    S.SetPosition(4);
    TBitmap32 B;
    // The earlier 1 x 1 content shows that the load replaces both the size and the pixels.
    B.SetSize(1, 1);
    B.SetPixel(0, 0, 0x12345678);
    int Changes = 0;
    B.OnChange = [&](TObject*) { ++Changes; };
    B.LoadFromStream(&S);
    // Only requires at least one change notification, not an exact count.
    EXPECT_GE(Changes, 1);
    ASSERT_EQ(B.Width(), 3) << Depth;
    ASSERT_EQ(B.Height(), 2) << Depth;
    for (int I = 0; I < 6; ++I) {
      // The loaded pixels must equal the codec's decode with the alpha byte forced to FF.
      EXPECT_EQ(B.Bits()[I], Decoded.pixels[static_cast<size_t>(I)] | 0xFF000000u)
          << "depth " << Depth << " pixel " << I;
      // For depths 4, 8, 24 and 32 the pixels must also equal the source colours exactly; depths
      // 1, 15 and 16 are compared only with the codec's decode.
      if (Depth >= 24 || Depth == 8 || Depth == 4) {
        EXPECT_EQ(B.Bits()[I], Img.pixels[static_cast<size_t>(I)]);
      }
    }
  }
  // A damaged picture raises and leaves the bitmap as it was.
  TBitmap32 B;
  B.SetSize(2, 2);
  B.Clear(7);
  TMemoryStream Bad;
  // A stream that starts with the BMP signature but holds only four more bytes.
  Bad.WriteString("BMxxxx");
  Bad.SetPosition(0);
  EXPECT_ANY_THROW(B.LoadFromStream(&Bad));
  EXPECT_EQ(B.Width(), 2);
  EXPECT_EQ(B.Pixel(1, 1), 7u);
}

TEST(Bitmap32GuiTest, ExchangeWithPlatformBitmapsAndCanvases) {
  TBitmap32 B;
  B.SetSize(2, 2);
  B.SetPixel(0, 0, 0xFFFF0000);
  B.SetPixel(1, 0, 0xFF00FF00);
  B.SetPixel(0, 1, 0xFF0000FF);
  B.SetPixel(1, 1, 0xFFFFFFFF);
  TBitmap Plain;
  // AssignTo gives a 32-bit platform bitmap whose pixels read back as the matching TColor
  // constants.
  B.AssignTo(&Plain);
  EXPECT_EQ(Plain.PixelFormat(), pf32bit);
  EXPECT_EQ(Plain.PixelColor(0, 0), clRed);
  EXPECT_EQ(Plain.PixelColor(0, 1), clBlue);

  TBitmap32 Back;
  Back.Assign(&Plain);
  EXPECT_EQ(Back.Width(), 2);
  for (int I = 0; I < 4; ++I) EXPECT_EQ(Back.Bits()[I], B.Bits()[I]);
  // The cast picks the TBitmap overload; a null pointer empties the bitmap.
  Back.Assign(static_cast<const TBitmap*>(nullptr));
  EXPECT_TRUE(Back.Empty());

  TBitmap Target;
  Target.SetSize(4, 4);
  Target.Canvas()->Brush()->SetColor(clBlack);
  Target.Canvas()->FillRect(TRect(0, 0, 4, 4));
  // Pixel (0,0) of B lands at (1,2), (1,0) at (2,2) and (1,1) at (2,3); (0,0) and (3,3) lie
  // outside the drawn 2 x 2 area and stay black.
  B.DrawToCanvas(Target.Canvas(), 1, 2);
  EXPECT_EQ(Target.PixelColor(0, 0), clBlack);
  EXPECT_EQ(Target.PixelColor(1, 2), clRed);
  EXPECT_EQ(Target.PixelColor(2, 2), clLime);
  EXPECT_EQ(Target.PixelColor(2, 3), clWhite);
  EXPECT_EQ(Target.PixelColor(3, 3), clBlack);

  EXPECT_EQ(ColorToColor32(clRed), 0xFFFF0000u);
  // A system colour such as clBtnFace is resolved to RGB first, and the result still gets full
  // alpha.
  EXPECT_EQ(ColorToColor32(clBtnFace), RGBToColor32(static_cast<uint32_t>(ColorToRGB(clBtnFace))));
  EXPECT_EQ(ColorToColor32(clBtnFace) >> 24, 0xFFu);
}

}  // namespace

namespace {

// A graphic that is no bitmap: a solid colour of 2 x 3 pixels.
class TSolid : public TGraphic {
 public:
  int Width() const override { return 2; }
  int Height() const override { return 3; }
  void LoadFromStream(TStream*) override {}
  void SaveToStream(TStream*) override {}
  // Fills whatever rectangle it is given with one colour, so the content of a bitmap assigned from
  // it depends only on the size the graphic reports.
  void Draw(TCanvas* C, const TRect& R) override {
    C->Brush()->SetColor(RGB(10, 20, 30));
    C->FillRect(R);
  }
};

}  // namespace

// From and to a picture (its bitmap, or any graphic drawn at its size, opaque) and the clipboard
// (through a picture; nothing there raises and leaves the bitmap as it was).
TEST(Bitmap32GuiTest, ExchangeWithPicturesAndTheClipboard) {
  // Work with pictures and the clipboard needs an initialised application, so the global is
  // replaced for this test and restored at its end.
  TApplication* Saved = Application;
  Application = new TApplication(nullptr);
  Application->Initialize();
  TBitmap Bmp;
  Bmp.SetPixelFormat(pf24bit);
  Bmp.SetSize(3, 2);
  Bmp.Canvas()->Brush()->SetColor(clBlue);
  Bmp.Canvas()->FillRect(TRect(0, 0, 3, 2));
  Bmp.Canvas()->SetPixel(2, 1, clRed);
  TPicture FromBitmap;
  FromBitmap.SetGraphic(&Bmp);
  TBitmap32 B;
  B.Assign(&FromBitmap);
  ASSERT_EQ(B.Width(), 3);
  EXPECT_EQ(B.Pixel(2, 1), 0xFFFF0000u);
  EXPECT_EQ(B.Pixel(0, 0), 0xFF0000FFu);
  TSolid Solid;
  TPicture FromOther;
  FromOther.SetGraphic(&Solid);
  B.Assign(&FromOther);
  ASSERT_EQ(B.Width(), 2);
  ASSERT_EQ(B.Height(), 3);
  // RGB(10, 20, 30) reads back as opaque 0xFF0A141E, with red in bits 16 to 23 as in other
  // TColor32 values.
  EXPECT_EQ(B.Pixel(1, 2), 0xFF0A141Eu);
  TPicture Out;
  B.AssignTo(&Out);
  // Even though the bitmap came from a graphic that is no bitmap, AssignTo a picture gives it a
  // TBitmap graphic.
  ASSERT_NE(dynamic_cast<TBitmap*>(Out.Graphic()), nullptr);
  EXPECT_EQ(Out.Width(), 2);
  EXPECT_EQ(Out.Bitmap()->PixelColor(1, 2), RGB(10, 20, 30));
  TPicture None;
  B.Assign(&None);
  EXPECT_TRUE(B.Empty());

  B.Assign(&FromBitmap);
  B.SetPixel(1, 0, 0x80123456);  // not opaque: the clipboard has no alpha
  B.AssignTo(Clipboard());
  TBitmap32 Back;
  Back.Assign(Clipboard());
  ASSERT_EQ(Back.Width(), 3);
  EXPECT_EQ(Back.Pixel(2, 1), 0xFFFF0000u);
  // Only the low 24 bits are checked, and the alpha byte is left out.
  EXPECT_EQ(Back.Pixel(1, 0) & 0xFFFFFF, 0x123456u);
  Clipboard()->Clear();
  try {
    Back.Assign(Clipboard());
    ADD_FAILURE() << "no error";
  } catch (const EInvalidGraphic& E) {
    // An empty clipboard raises EInvalidGraphic with exactly this message, and the bitmap keeps
    // the width it had before.
    EXPECT_EQ(E.Message(), "Unsupported clipboard format");
  }
  EXPECT_EQ(Back.Width(), 3);
  delete Application;
  Application = Saved;
}

// The bitmap's font: owned, taken over from another, and no longer the selected one once changed.
TEST(Bitmap32GuiTest, TheFontIsOwnedAndAChangeUndoesItsSelection) {
  TBitmap32 B;
  TFont* F = B.Font();
  ASSERT_NE(F, nullptr);
  EXPECT_EQ(B.Font(), F);
  EXPECT_FALSE(B.FontSelected());
  B.SelectFont();
  EXPECT_TRUE(B.FontSelected());
  // Changing the font's size after SelectFont clears the selected flag.
  F->SetSize(F->Size() + 4);
  EXPECT_FALSE(B.FontSelected());
  TFont Other;
  Other.SetName("DejaVu Sans Mono");
  Other.SetColor(clRed);
  B.SelectFont();
  // SetFont takes over the name and colour of Other and also clears the selection.
  B.SetFont(&Other);
  EXPECT_FALSE(B.FontSelected());
  EXPECT_EQ(B.Font()->Name(), "DejaVu Sans Mono");
  EXPECT_EQ(B.Font()->Color(), clRed);
}
