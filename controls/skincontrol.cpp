/*
 * Implements the skinned control base. Changing the archive link or receiving CM_ARCHIVECHANGED
 * reloads every picture through LoadAll. A change of picture resizes the control and rebuilds the
 * hit mask, from the normal picture or, while that is empty, from the over picture. Painting hands
 * the chosen picture and the caption to the shared skin helpers. Loaded reloads the pictures once
 * streaming has set the properties, then runs the matching change handler.
 */
#include "controls/skincontrol.h"

#include "controls/disabledlook.h"

TSkinControl::TSkinControl(TComponent* AOwner) : TGraphicControl(AOwner), FLink(this) {
  SetControlStyle(csCaptureMouse | csOpaque);
}

TSkinControl::~TSkinControl() {
  // Unregisters before the control goes, so the archive can no longer call Perform on it. The
  // link's own destructor then finds nothing left to change.
  FLink.Set(nullptr);
}

void TSkinControl::SetArchive(TZLBArchive* Value) {
  // Set returns false for the archive already linked, so assigning it again does not reload.
  if (FLink.Set(Value)) LoadAll();
}

void TSkinControl::SetPictureName(std::string& Field, const std::string& Value, TBitmap* Picture) {
  // The name is stored even when loading fails; the picture then stays as it was.
  if (Value == Field) return;
  Field = Value;
  LoadSkinPicture(Archive(), Picture, Field);
}

void TSkinControl::TakeMaskFrom(const TBitmap* Picture) {
  FTransparentColor = Picture->TransparentColor();
  FHitMask = BuildSkinMask(Picture, FTransparentColor);
}

void TSkinControl::NormalPictureChanged() {
  // Passing the current bounds lets the SetBounds override replace the size with the normal
  // picture's size.
  SetBounds(Left(), Top(), Width(), Height());
  TakeMaskFrom(NormalPicture());
  Invalidate();
}

void TSkinControl::OverPictureChanged() {
  const TBitmap* Over = OverPicture();
  if (NormalPicture()->Empty()) {
    // SetBounds would not autosize while the normal picture is empty, so the over picture's size
    // is given directly.
    SetBounds(Left(), Top(), Over->Width(), Over->Height());
    TakeMaskFrom(Over);
  }
  Invalidate();
}

void TSkinControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  const TBitmap* Normal = NormalPicture();
  // Skipped while loading, because the pictures arrive later; Loaded resizes afterwards.
  if (!HasState(csLoading) && FAutoSizeToPicture && Normal && !Normal->Empty()) {
    AWidth = Normal->Width();
    AHeight = Normal->Height();
  }
  TGraphicControl::SetBounds(ALeft, ATop, AWidth, AHeight);
}

void TSkinControl::Invalidate() {
  if (!Visible() && !HasState(csDesigning)) return;
  TGraphicControl::Invalidate();
}

void TSkinControl::RefreshHover() {
  if (NormalPicture()->Empty() && FEnabledFlag)
    Invalidate();
  else
    Repaint();
}

void TSkinControl::PaintSkin(const TBitmap* Picture, bool CaptionShifted, bool Greyed) {
  TCanvas* C = Canvas();
  if (HasState(csDesigning)) {
    C->Pen()->SetStyle(psSolid);
    C->Brush()->SetStyle(bsClear);
    C->Rectangle(0, 0, Width(), Height());
  }
  if (Greyed && Picture && !Picture->Empty())
    PaintSkinPicture(C, GreyedPicture(Picture, Picture->TransparentColor()).get(), Width(), Height());
  else
    PaintSkinPicture(C, Picture, Width(), Height());
  PaintSkinCaption(C, this, CaptionShifted, Greyed);
}

void TSkinControl::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case CM_DIALOGCHAR:
      if (IsAccel(static_cast<char>(Message.WParam), Caption()) && FEnabledFlag) {
        Click();
        Message.Result = 1;
        return;
      }
      break;
    case CM_ARCHIVECHANGED:
      // The message is handled here and never reaches the base class; while loading it is dropped,
      // since Loaded reloads anyway.
      if (!HasState(csLoading)) {
        LoadAll();
        Invalidate();
      }
      return;
    default:
      break;
  }
  TGraphicControl::WndProc(Message);
}

void TSkinControl::Loaded() {
  TGraphicControl::Loaded();
  LoadAll();
  const TBitmap* Normal = NormalPicture();
  const TBitmap* Over = OverPicture();
  // A 0 x 16 normal picture counts as empty here, so a 32 x 32 over picture sets the size and
  // mask.
  if (Normal->Width() > 0 && Normal->Height() > 0)
    NormalPictureChanged();
  else if (Over->Width() > 0 && Over->Height() > 0)
    OverPictureChanged();
}

void TSkinControl::Notification(TComponent* AComponent, TOperation Operation) {
  TGraphicControl::Notification(AComponent, Operation);
  if (Operation == opRemove) FLink.Removed(AComponent);
}
