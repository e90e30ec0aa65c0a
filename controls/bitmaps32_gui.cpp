// The 32-bit bitmap's exchange with the platform's pictures and canvases.
#include "controls/bitmaps32_gui.h"

#include <algorithm>

#include "controls/bitmaps32.h"
#include "platform/gui/clipbrd.h"
#include "platform/gui/graphics.h"

// ColorToRGB gives 0x00BBGGRR, the mask drops the top byte, and RGBToColor32 swaps red and blue
// and adds full alpha, so 0x000000FF becomes 0xFF0000FF's mirror 0xFFFF0000.
TColor32 ColorToColor32(TColor Color) {
  return RGBToColor32(static_cast<uint32_t>(ColorToRGB(Color)) & 0xFFFFFF);
}

void TBitmap32::LoadFromStream(TStream* Stream) {
  Changing();
  TBitmap Temp;
  // The platform bitmap decodes the BMP data; Assign then takes its size and pixels.
  Temp.LoadFromStream(Stream);
  Assign(&Temp);
  Changed();
}

void TBitmap32::Assign(const TBitmap* Source) {
  ChangeWithinUpdate(*this, [&] {
    if (!Source) {
      SetSize(0, 0);
      return;
    }
    SetSize(Source->Width(), Source->Height());
    for (int Y = 0; Y < FHeight; ++Y) {
      const uint32_t* From = Source->ScanLine(Y);
      TColor32* To = ScanLine(Y);
      // The OR forces alpha to 255 whatever the source keeps in its top byte.
      for (int X = 0; X < FWidth; ++X) To[X] = From[X] | 0xFF000000u;
    }
  });
}

void TBitmap32::AssignTo(TBitmap* Dest) const {
  // The 32-bit format is set before the size so each scan line holds pixels laid out like
  // TColor32; alpha is copied unchanged.
  Dest->SetPixelFormat(pf32bit);
  Dest->SetSize(FWidth, FHeight);
  for (int Y = 0; Y < FHeight; ++Y) {
    const TColor32* From = ScanLine(Y);
    uint32_t* To = Dest->ScanLine(Y);
    for (int X = 0; X < FWidth; ++X) To[X] = From[X];
  }
}

void TBitmap32::Assign(const TPicture* Source) {
  const TGraphic* G = Source ? Source->Graphic() : nullptr;
  // The cast picks the TBitmap overload, whose null case empties the bitmap.
  if (!G) return Assign(static_cast<const TBitmap*>(nullptr));
  if (auto* B = dynamic_cast<const TBitmap*>(G)) return Assign(B);
  TBitmap Drawn;
  Drawn.Assign(G);
  Assign(&Drawn);
}

void TBitmap32::Assign(const TClipboard* Source) {
  TBitmap Picture;
  // The check comes before any change, so a clipboard without a bitmap leaves this bitmap as it
  // was.
  if (!Source || !Source->GetBitmap(&Picture)) throw EInvalidGraphic("Unsupported clipboard format");
  Assign(&Picture);
}

void TBitmap32::AssignTo(TPicture* Dest) const {
  AssignTo(Dest->Bitmap());
}

void TBitmap32::AssignTo(TClipboard* Dest) const {
  TBitmap Picture;
  AssignTo(&Picture);
  Dest->Assign(&Picture);
}

TFont* TBitmap32::Font() {
  if (!FFont) {
    FFont = std::make_shared<TFont>();
    // Any change to the font clears FFontSelected, so SelectFont must be called again before text
    // uses it.
    FFont->OnChange = [this](TObject*) { FFontSelected = false; };
  }
  return FFont.get();
}

void TBitmap32::SetFont(const TFont* Value) {
  if (Value) Font()->Assign(*Value);
}

void TBitmap32::DrawToCanvas(TCanvas* Canvas, int X, int Y) const {
  if (Empty() || !Canvas) return;
  // Only the parts the canvas lets through: a paint of a few changed pixels copies those.
  for (const TRect& Clip : Canvas->ClipRects()) {
    // The bitmap's area placed at (X, Y) is cut to the clip rectangle. For example, 100x50 at (10,
    // 10) and clip (0, 0, 40, 30) give L 10, T 10, R 40, B 30, a 30x20 copy.
    const int L = std::max(X, Clip.Left), T = std::max(Y, Clip.Top);
    const int R = std::min(X + FWidth, Clip.Right), B = std::min(Y + FHeight, Clip.Bottom);
    if (R <= L || B <= T) continue;
    TBitmap Temp;
    Temp.SetPixelFormat(pf32bit);
    Temp.SetSize(R - L, B - T);
    for (int Row = T; Row < B; ++Row) {
      // Row - Y and L - X turn canvas coordinates back into bitmap coordinates.
      const TColor32* From = ScanLine(Row - Y) + (L - X);
      std::copy(From, From + (R - L), Temp.ScanLine(Row - T));
    }
    BitBlt(Canvas, L, T, R - L, B - T, Temp.Canvas(), 0, 0, SRCCOPY);
  }
}
