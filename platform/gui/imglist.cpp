/*
 * Keeps images of one fixed size, each stored as an opaque 24-bit picture plus one transparency
 * flag per pixel. Both add methods build the new entry through Take and then fill in its flags.
 * Every resize, add, delete or clear that changes the list reports through Changed to OnChange.
 * GetBitmap and Draw read the flags only through IsTransparent.
 */
#include "platform/gui/imglist.h"

#include <algorithm>

TImageList::TImageList(TComponent* AOwner) : TComponent(AOwner) {}
TImageList::~TImageList() = default;

void TImageList::Changed() {
  if (OnChange) OnChange(this);
}

void TImageList::SetSize(int AWidth, int AHeight) {
  // Sizes below 1 become 1, so the pixel loops and the flag vector never get a zero or negative
  // size; SetSize(0, 5) gives a 1 x 5 list.
  AWidth = std::max(AWidth, 1);
  AHeight = std::max(AHeight, 1);
  if (AWidth == FWidth && AHeight == FHeight) return;
  FWidth = AWidth;
  FHeight = AHeight;
  // The stored pictures and flags have the old size, so they are dropped rather than kept at a
  // size that no longer matches.
  FImages.clear();
  Changed();
}

TImageList::TImage& TImageList::Take(const TBitmap* Image) {
  TImage I;
  I.Picture = std::make_unique<TBitmap>();
  I.Picture->SetPixelFormat(pf24bit);
  I.Picture->SetSize(FWidth, FHeight);
  for (int Y = 0; Y < FHeight; ++Y)
    for (int X = 0; X < FWidth; ++X) {
      // A null Image, or a negative colour from PixelColor, stores opaque black.
      const TColor C = Image ? Image->PixelColor(X, Y) : -1;
      I.Picture->ScanLine(Y)[X] = C < 0 ? 0xFF000000u
                                        : 0xFF000000u | (uint32_t(GetRValue(C)) << 16) |
                                              (uint32_t(GetGValue(C)) << 8) | uint32_t(GetBValue(C));
    }
  // Every pixel starts opaque; the add methods then mark the transparent ones.
  I.Transparent.assign(static_cast<size_t>(FWidth) * FHeight, false);
  FImages.push_back(std::move(I));
  // The reference stays valid only until the next push_back into FImages, which may reallocate;
  // both callers finish with it before that.
  return FImages.back();
}

int TImageList::AddMasked(const TBitmap* Image, TColor MaskColor) {
  TImage& I = Take(Image);
  // Only the low 24 bits of the mask colour take part in the comparison.
  const TColor Key = ColorToRGB(MaskColor) & 0xFFFFFF;
  for (int Y = 0; Y < FHeight; ++Y)
    for (int X = 0; X < FWidth; ++X)
      I.Transparent[static_cast<size_t>(Y) * FWidth + X] = I.Picture->PixelColor(X, Y) == Key;
  Changed();
  return Count() - 1;
}

int TImageList::Add(const TBitmap* Image, const TBitmap* Mask) {
  TImage& I = Take(Image);
  // Only mask pixels exactly equal to clWhite become transparent; any other colour, or a null
  // Mask, leaves the pixel opaque.
  if (Mask)
    for (int Y = 0; Y < FHeight; ++Y)
      for (int X = 0; X < FWidth; ++X)
        I.Transparent[static_cast<size_t>(Y) * FWidth + X] = Mask->PixelColor(X, Y) == clWhite;
  Changed();
  return Count() - 1;
}

void TImageList::Delete(int Index) {
  if (Index < 0 || Index >= Count()) return;
  // Later images move down one index.
  FImages.erase(FImages.begin() + Index);
  Changed();
}

void TImageList::Clear() {
  if (FImages.empty()) return;
  FImages.clear();
  Changed();
}

bool TImageList::IsTransparent(int Index, int X, int Y) const {
  // Any index or point outside the list counts as transparent, so GetBitmap and Draw leave such
  // pixels alone.
  if (Index < 0 || Index >= Count() || X < 0 || Y < 0 || X >= FWidth || Y >= FHeight) return true;
  return FImages[static_cast<size_t>(Index)].Transparent[static_cast<size_t>(Y) * FWidth + X];
}

void TImageList::GetBitmap(int Index, TBitmap* Image) const {
  if (!Image || Index < 0 || Index >= Count()) return;
  Image->Assign(FImages[static_cast<size_t>(Index)].Picture.get());
  // With clNone the copied picture keeps its own colours at transparent pixels.
  if (FBkColor == clNone) return;
  for (int Y = 0; Y < FHeight; ++Y)
    for (int X = 0; X < FWidth; ++X)
      if (IsTransparent(Index, X, Y)) Image->Canvas()->SetPixel(X, Y, FBkColor);
}

void TImageList::Draw(TCanvas* Canvas, int X, int Y, int Index) const {
  if (!Canvas || Index < 0 || Index >= Count()) return;
  const TBitmap* P = FImages[static_cast<size_t>(Index)].Picture.get();
  // Pixels go one by one to X+Col, Y+Row; transparent ones are skipped, leaving the canvas beneath
  // unchanged.
  for (int Row = 0; Row < FHeight; ++Row)
    for (int Col = 0; Col < FWidth; ++Col)
      if (!IsTransparent(Index, Col, Row)) Canvas->SetPixel(X + Col, Y + Row, P->PixelColor(Col, Row));
}
