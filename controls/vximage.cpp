/*
 * Implements an image control that loads its bitmap by name from an archive. The archive reaches
 * it through FLink. Changing the archive or the name reloads the picture, except while the control
 * is being loaded, where Loaded does it once at the end. PictureChanged reacts to every picture or
 * layout change: it resizes for AutoSize, sets csOpaque and repaints.
 */
#include "controls/vximage.h"

TVxImage::TVxImage(TComponent* AOwner)
    : TGraphicControl(AOwner), FLink(this), FPicture(std::make_unique<TBitmap>()) {
  FPicture->OnChange = [this](TObject*) { PictureChanged(); };
  SetBounds(Left(), Top(), 80, 80);
}

TVxImage::~TVxImage() {
  FLink.Set(nullptr);
  FPicture->OnChange = nullptr;
}

void TVxImage::SetArchive(TZLBArchive* Value) {
  // A false result from FLink.Set stops here without reloading.
  if (!FLink.Set(Value)) return;
  if (!HasState(csLoading)) LoadPicture();
}

void TVxImage::SetBitmapName(const std::string& Value) {
  if (Value == FBitmapName) return;
  FBitmapName = Value;
  if (!HasState(csLoading)) LoadPicture();
}

void TVxImage::LoadPicture() {
  LoadSkinPicture(Archive(), FPicture.get(), FBitmapName);
}

void TVxImage::SetAutoSize(bool Value) {
  if (Value == FAutoSize) return;
  FAutoSize = Value;
  // Without a picture yet the control keeps its size; the picture's arrival sizes it.
  int W = Width(), H = Height();
  if (FAutoSize && !FPicture->Empty() && CanAutoSize(W, H)) SetBounds(Left(), Top(), W, H);
}

void TVxImage::SetCenter(bool Value) {
  if (Value == FCenter) return;
  FCenter = Value;
  PictureChanged();
}

void TVxImage::SetStretch(bool Value) {
  if (Value == FStretch) return;
  FStretch = Value;
  PictureChanged();
}

void TVxImage::SetTransparent(bool Value) {
  if (Value == FTransparent) return;
  FTransparent = Value;
  PictureChanged();
}

void TVxImage::PictureChanged() {
  if (FAutoSize && FPicture->Width() > 0 && FPicture->Height() > 0)
    SetBounds(Left(), Top(), FPicture->Width(), FPicture->Height());
  // csOpaque is set only when a non-transparent picture fills the whole client area, either
  // stretched or at least as large as the control.
  const bool Covers = FStretch || (FPicture->Width() >= Width() && FPicture->Height() >= Height());
  if (!FPicture->Transparent() && Covers)
    SetControlStyle(ControlStyle() | csOpaque);
  else
    SetControlStyle(ControlStyle() & ~csOpaque);
  // FDrawing suppresses invalidation for picture changes that happen during Paint.
  if (!FDrawing) Invalidate();
}

TRect TVxImage::DestRect() const {
  if (FStretch) return ClientRect();
  const int W = FPicture->Width(), H = FPicture->Height();
  // For example, a 40x20 picture in an 80x80 control gives Bounds(20, 30, 40, 20). A picture
  // larger than the control gets negative offsets.
  if (FCenter) return Bounds((Width() - W) / 2, (Height() - H) / 2, W, H);
  return TRect(0, 0, W, H);
}

bool TVxImage::CanAutoSize(int& NewWidth, int& NewHeight) const {
  // While designing with an empty picture, the size is left unchanged.
  if (HasState(csDesigning) && (FPicture->Width() < 1 || FPicture->Height() < 1)) return true;
  const TAlign A = Align();
  // An edge alignment keeps the dimension that the alignment controls, so only the other dimension
  // follows the picture.
  if (A == alNone || A == alLeft || A == alRight) NewWidth = FPicture->Width();
  if (A == alNone || A == alTop || A == alBottom) NewHeight = FPicture->Height();
  return true;
}

void TVxImage::Paint() {
  TCanvas* C = Canvas();
  if (HasState(csDesigning)) {
    C->Pen()->SetStyle(psDash);
    C->Brush()->SetStyle(bsClear);
    C->Rectangle(0, 0, Width(), Height());
  }
  FDrawing = true;
  try {
    C->StretchDraw(DestRect(), FPicture.get());
  } catch (...) {
    // FDrawing is reset before rethrowing so that later picture changes still invalidate.
    FDrawing = false;
    throw;
  }
  FDrawing = false;
}

void TVxImage::WndProc(TMessage& Message) {
  // An archive change reloads and repaints the picture; the message is not passed on to the base
  // class.
  if (Message.Msg == CM_ARCHIVECHANGED) {
    if (!HasState(csLoading)) {
      LoadPicture();
      Invalidate();
    }
    return;
  }
  TGraphicControl::WndProc(Message);
}

void TVxImage::Loaded() {
  TGraphicControl::Loaded();
  LoadPicture();
}

void TVxImage::Notification(TComponent* AComponent, TOperation Operation) {
  TGraphicControl::Notification(AComponent, Operation);
  // FLink is told about every removed component so it can drop an archive that is being freed.
  if (Operation == opRemove) FLink.Removed(AComponent);
}
