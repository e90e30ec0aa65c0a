/*
 * Drives a picture button from four pictures. Picture changes (through their change hooks), state
 * changes and mouse events all go through RepaintNow, which resizes the control to CurrentPicture
 * and repaints it. Paint then draws that picture, greyed or keyed as needed. In crop mode
 * ApplyRegion builds the window region from the idle picture's key colour, and Over tests hits
 * against it. Press, release, enter and leave each update their flag, repaint, fire the matching
 * event and then re-check the repeat timer.
 */
#include "controls/ezrgnbtn.h"

#include "controls/disabledlook.h"

namespace {
// The picture's pixels: its bitmap, or the decoded bitmap of a JPEG picture.
const TBitmap* BitmapOf(const TPicture* P) {
  if (!P || !P->Graphic()) return nullptr;
  if (auto* B = dynamic_cast<const TBitmap*>(P->Graphic())) return B;
  if (auto* J = dynamic_cast<const TJPEGImage*>(P->Graphic())) return J->Bitmap();
  return nullptr;
}
}  // namespace

TEzRgnBtn::TEzRgnBtn(TComponent* AOwner)
    : TCustomControl(AOwner),
      FPicIdle(std::make_unique<TPicture>()),
      FPicDown(std::make_unique<TPicture>()),
      FPicDsbld(std::make_unique<TPicture>()),
      FPicUp(std::make_unique<TPicture>()) {
  SetControlStyle(csAcceptsControls | csCaptureMouse | csClickEvents | csDoubleClicks);
  // The timer is owned by the button. Each tick calls Click, which does nothing while the button
  // is disabled.
  FRepeatTimer = new TTimer(this);
  FRepeatTimer->SetInterval(300);
  FRepeatTimer->SetEnabled(false);
  FRepeatTimer->OnTimer = [this](TObject*) { Click(); };
  for (TPicture* P : {FPicIdle.get(), FPicDown.get(), FPicDsbld.get(), FPicUp.get()})
    P->OnChange = [this](TObject*) { RepaintNow(); };
  // The button is 15x15 until a picture gives it a size.
  SetBounds(Left(), Top(), 15, 15);
}

TEzRgnBtn::~TEzRgnBtn() {
  for (TPicture* P : {FPicIdle.get(), FPicDown.get(), FPicDsbld.get(), FPicUp.get()}) P->OnChange = nullptr;
  FRepeatTimer->OnTimer = nullptr;
}

void TEzRgnBtn::SetAutoRepeat(bool Value) {
  FAutoRepeat = Value;
  UpdateRepeatTimer();
}

void TEzRgnBtn::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  RepaintNow();
}

void TEzRgnBtn::SetPicIdle(const TPicture* Value) {
  FPicIdle->Assign(Value);
  // A cropped button takes the shape of its new idle picture.
  if (FRegionApplied) RemoveRegion();
  // ApplyRegion returns at once while a region is applied, which is why the old region is removed
  // first.
  if (FPaintMode == pmCrop) ApplyRegion();
  RepaintNow();
}

void TEzRgnBtn::SetImageList(TImageList* Value) {
  if (Value == FImageList) return;
  // The free notification moves to the new list, so that Notification can clear the pointer when
  // the list is freed.
  if (FImageList) FImageList->RemoveFreeNotification(this);
  FImageList = Value;
  if (!FImageList) return;
  FImageList->FreeNotification(this);
  const auto Take = [this](int Index, const std::function<void(const TPicture*)>& Set) {
    // Indexes the list lacks are skipped, and the matching picture keeps its old content.
    if (FImageList->Count() <= Index) return;
    TBitmap Image;
    FImageList->GetBitmap(Index, &Image);
    TPicture P;
    P.SetGraphic(&Image);
    Set(&P);
  };
  Take(0, [this](const TPicture* P) { SetPicIdle(P); });
  Take(1, [this](const TPicture* P) { SetPicUp(P); });
  Take(2, [this](const TPicture* P) { SetPicDown(P); });
  Take(3, [this](const TPicture* P) { SetPicDsbld(P); });
}

void TEzRgnBtn::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomControl::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FImageList) FImageList = nullptr;
}

void TEzRgnBtn::SetPaintMode(TPaintMode Value) {
  if (Value == FPaintMode) return;
  // Leaving crop mode restores the whole rectangle of the idle picture.
  if (FPaintMode == pmCrop) RemoveRegion();
  FPaintMode = Value;
  if (FPaintMode == pmCrop) ApplyRegion();
  RepaintNow();
}

TPicture* TEzRgnBtn::CurrentPicture() const {
  // The pressed picture shows only while the pointer is inside, and the hover picture only while
  // the button is not pressed. Pressed and dragged outside therefore shows the idle picture.
  if (FMouseDown && FMouseInside && FEnabled && FPicDown->Graphic()) return FPicDown.get();
  if (FMouseInside && !FMouseDown && FEnabled && FPicUp->Graphic()) return FPicUp.get();
  if (!FEnabled && FPicDsbld->Graphic()) return FPicDsbld.get();
  return FPicIdle.get();
}

// The size follows the picture about to be shown, then the button paints at once.
void TEzRgnBtn::RepaintNow() {
  const TPicture* P = CurrentPicture();
  // An empty picture leaves the size as it is.
  if (P->Graphic() && (P->Width() != Width() || P->Height() != Height()))
    SetBounds(Left(), Top(), P->Width(), P->Height());
  Repaint();
}

void TEzRgnBtn::Paint() {
  TCustomControl::Paint();
  // Only bitmaps and JPEGs draw; any other graphic leaves only the base painting.
  const TBitmap* B = BitmapOf(CurrentPicture());
  if (!B || B->Empty()) return;
  // Disabled without a disabled picture: the idle one washed out to grey, its key colour kept.
  std::unique_ptr<TBitmap> Greyed;
  if (!FEnabled && !FPicDsbld->Graphic()) {
    Greyed = GreyedPicture(B, B->PixelColor(0, 0));
    B = Greyed.get();
  }
  TCanvas* C = Canvas();
  if (FPaintMode == pmTransparent) {
    // The key colour (the top-left pixel's) is left out: the control's background shows there.
    TBitmap Keyed;
    Keyed.Assign(B);
    Keyed.SetTransparentColor(B->PixelColor(0, 0));
    Keyed.SetTransparent(true);
    C->Draw(0, 0, &Keyed);
  } else {
    C->Draw(0, 0, const_cast<TBitmap*>(B));
  }
}

void TEzRgnBtn::ApplyRegion() {
  if (FPaintMode != pmCrop || FRegionApplied) return;
  const TBitmap* B = BitmapOf(FPicIdle.get());
  if (!B) return;
  // The window keeps only the pixels whose colour differs from the top-left pixel's. An idle
  // picture that is neither a bitmap nor a JPEG applies no region.
  FShape = TRegion::FromMask(*B, B->PixelColor(0, 0));
  SetWindowRegion(&FShape);
  FRegionApplied = true;
}

void TEzRgnBtn::RemoveRegion() {
  // The size is taken from the idle picture, not from the control.
  const TRegion Whole(TRect(0, 0, FPicIdle->Width(), FPicIdle->Height()));
  SetWindowRegion(&Whole);
  FRegionApplied = false;
}

void TEzRgnBtn::UpdateRepeatTimer() {
  // The timer runs only while repeat is on, the button is pressed and the pointer is inside.
  FRepeatTimer->SetEnabled(FAutoRepeat && FMouseInside && FMouseDown);
}

void TEzRgnBtn::Fire(const TOnMouseEvent& Event, unsigned Msg, TShiftState Keys, int X, int Y) {
  if (!Event) return;
  TWMMouse M;
  M.Msg = Msg;
  M.Keys = Keys;
  M.XPos = X;
  M.YPos = Y;
  Event(M);
}

void TEzRgnBtn::Click() {
  if (FEnabled) TCustomControl::Click();
}

void TEzRgnBtn::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  // Only a single left press sets the pressed state; the second press of a double click is
  // ignored.
  if (Button != mbLeft || (Shift & ssDouble)) return;
  FMouseDown = true;
  RepaintNow();
  Fire(OnMouseDown, WM_LBUTTONDOWN, Shift, X, Y);
  UpdateRepeatTimer();
}

void TEzRgnBtn::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TCustomControl::MouseUp(Button, Shift, X, Y);
  if (Button != mbLeft) return;
  // Any left release ends the pressed state, even one made outside the button.
  FMouseDown = false;
  RepaintNow();
  Fire(OnMouseUp, WM_LBUTTONUP, Shift, X, Y);
  UpdateRepeatTimer();
}

bool TEzRgnBtn::Over(int X, int Y) const {
  if (X < 0 || Y < 0 || X >= Width() || Y >= Height()) return false;
  // With a region applied, points off the shape count as outside even when they lie within the
  // rectangle.
  return !FRegionApplied || FShape.Contains(X, Y);
}

void TEzRgnBtn::MouseMove(TShiftState Shift, int X, int Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  // Moves matter only while the button is pressed, and only when the inside state actually
  // changes.
  if (!FMouseDown || Over(X, Y) == FMouseInside) return;
  if (FMouseInside)
    MouseLeave();
  else
    MouseEnter();
}

void TEzRgnBtn::MouseEnter() {
  // An enter while already inside, such as after the moves reported the pointer's return, does
  // nothing.
  if (FMouseInside) return;
  FMouseInside = true;
  RepaintNow();
  Fire(OnMouseEnter, CM_MOUSEENTER, 0, 0, 0);
  UpdateRepeatTimer();
}

void TEzRgnBtn::MouseLeave() {
  if (!FMouseInside) return;
  FMouseInside = false;
  RepaintNow();
  Fire(OnMouseLeave, CM_MOUSELEAVE, 0, 0, 0);
  UpdateRepeatTimer();
}
