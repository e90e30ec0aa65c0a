/*
 * Holds the helpers shared by the skinned controls: loading an archive member into a bitmap,
 * building and testing a colour-key hit mask, transparent drawing clipped to the control, the
 * caption, and the archive link. TArchiveLink::Set registers a callback that forwards activation
 * as CM_ARCHIVECHANGED. Removed forgets a destroyed archive.
 */
#include "controls/skinpaint.h"

#include <algorithm>

bool LoadSkinPicture(TZLBArchive* Archive, TBitmap* Picture, const std::string& Name) {
  if (!Archive || !Archive->Active() || !Picture) return false;
  try {
    if (Archive->IndexOf(Name) < 0) return false;
    TMemoryStream Stream;
    Archive->ExtractToStream(&Stream, Name);
    // Rewinds after writing, so that decoding starts at the first extracted byte.
    Stream.SetPosition(0);
    Picture->LoadFromStream(&Stream);
    return true;
  } catch (const std::exception&) {
    // A damaged member must not take the screen down: the previous picture stays.
    return false;
  }
}

std::unique_ptr<TBitmap> BuildSkinMask(const TBitmap* Picture, TColor Key) {
  auto Mask = std::make_unique<TBitmap>();
  Mask->Assign(Picture);
  Mask->SetTransparent(false);
  Mask->Mask(ColorToRGB(Key));
  return Mask;
}

bool SkinMaskHit(const TBitmap* Mask, int X, int Y) {
  if (!Mask) return true;
  if (X < 0 || Y < 0 || X >= Mask->Width() || Y >= Mask->Height()) return false;
  // Only the RGB bits are compared: any alpha byte is ignored, and black means opaque.
  return (Mask->ScanLine(Y)[X] & 0xFFFFFF) == 0;
}

void PaintSkinPicture(TCanvas* Canvas, const TBitmap* Picture, int Width, int Height) {
  if (!Canvas || !Picture || Picture->Empty() || Width <= 0 || Height <= 0) return;
  // The picture within the control's rectangle; what it does not cover is of the key colour and
  // so is left out like its own transparent pixels.
  const TColor Key = ColorToRGB(Picture->TransparentColor()) & 0xFFFFFF;
  TBitmap Image;
  Image.SetSize(Width, Height);
  // An opaque ARGB pixel of the key's RGB; key 0x0000FF (red in the low byte) gives 0xFFFF0000.
  const uint32_t KeyPixel = 0xFF000000u | (uint32_t(GetRValue(Key)) << 16) | (uint32_t(GetGValue(Key)) << 8) |
                            uint32_t(GetBValue(Key));
  // Clips the picture to the control: with 100 x 100 and an 80 x 120 picture, W is 80 and H is
  // 100. Each row copies 80 pixels and pads 20 with the key.
  const int W = std::min(Width, Picture->Width()), H = std::min(Height, Picture->Height());
  for (int Y = 0; Y < Height; ++Y) {
    uint32_t* To = Image.ScanLine(Y);
    if (Y >= H) {
      std::fill(To, To + Width, KeyPixel);
      continue;
    }
    const uint32_t* From = Picture->ScanLine(Y);
    std::copy(From, From + W, To);
    std::fill(To + W, To + Width, KeyPixel);
  }
  // One key drops both the picture's own transparent pixels and the padding.
  Image.SetTransparentColor(Key);
  Image.SetTransparent(true);
  Canvas->Draw(0, 0, &Image);
}

void PaintSkinCaption(TCanvas* Canvas, const TControl* Control, bool Shifted, bool Greyed) {
  if (!Canvas || Control->Caption().empty()) return;
  Canvas->SetFont(*Control->Font());
  Canvas->Brush()->SetStyle(bsClear);
  TRect R = Control->ClientRect();
  if (Shifted) R = OffsetRect(R, 1, 1);
  const std::string Text = Control->Caption().substr(0, 255);
  const unsigned Flags = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
  if (Greyed) {
    // The highlight copy, one pixel right and down, is drawn first; the shadow text then lands on
    // top of it.
    TRect Lit = OffsetRect(R, 1, 1);
    Canvas->Font()->SetColor(clBtnHighlight);
    Canvas->DrawText(Text, Lit, Flags);
    Canvas->Font()->SetColor(clBtnShadow);
  }
  Canvas->DrawText(Text, R, Flags);
}

bool TArchiveLink::Set(TZLBArchive* Value) {
  if (Value == FArchive) return false;
  if (FArchive) {
    FArchive->RemoveLinkedControl(FControl);
    // Stops the control being told of the old archive's destruction.
    FControl->RemoveFreeNotification(FArchive);
  }
  FArchive = Value;
  if (FArchive) {
    TControl* Control = FControl;
    // The callback captures the control pointer rather than the link.
    FArchive->AddLinkedControl(Control, [Control](TZLBArchive* Archive) {
      Control->Perform(CM_ARCHIVECHANGED, 0, reinterpret_cast<intptr_t>(Archive));
    });
    FControl->FreeNotification(FArchive);
  }
  return true;
}

void TArchiveLink::Removed(TComponent* Component) {
  // Only the pointer is dropped: the archive being destroyed is not asked to unregister.
  if (Component && Component == FArchive) FArchive = nullptr;
}
