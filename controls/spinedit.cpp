/*
 * Implements a numeric edit box with spin controls. TVxSpinButton is a window-less square split by
 * its diagonal into an upper and a lower half; a press fires the half's click at once and repeats
 * it from a timer while held. TVxUpDown is the plain two-half button. TVxSpinEdit holds a number
 * as text (float, decimal integer or hex) and owns one of these two buttons as a child, chosen by
 * its button kind, and routes their clicks into StepBy. Its FChanging flag suppresses change
 * notification while it rewrites its own text, and every relayout ends in SetEditRect so the text
 * margins follow the button's width.
 */
#include "controls/spinedit.h"

#include <cmath>

#include "controls/ctlutils.h"

namespace {

const unsigned InitRepeatPause = 400;  // ms before the first repeated step
const unsigned RepeatPause = 100;      // ms between repeated steps
const int ScrollBarWidth = 15;         // the standard button's width (the scroll bar's, at most 15)

// The caller owns the returned bitmap.
std::unique_ptr<TBitmap> BuiltinGlyph(const char* Name) {
  return std::unique_ptr<TBitmap>(MakeModuleBitmap(Name));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TVxSpinButton

TVxSpinButton::TVxSpinButton(TComponent* AOwner)
    : TGraphicControl(AOwner), FUpBitmap(BuiltinGlyph("RXSPINUP")), FDownBitmap(BuiltinGlyph("RXSPINDOWN")) {
  SetBounds(0, 0, 20, 20);
}

TVxSpinButton::~TVxSpinButton() {
  // Withdraws the free-notification request so the focus control will not notify a button that no
  // longer exists.
  if (FFocusControl) FFocusControl->RemoveFreeNotification(this);
}

// A non-null Value is copied into the existing bitmap; null brings back the built-in up arrow.
void TVxSpinButton::SetUpGlyph(TBitmap* Value) {
  if (Value)
    FUpBitmap->Assign(Value);
  else
    FUpBitmap = BuiltinGlyph("RXSPINUP");
  // The cached face bitmaps still show the old glyph, so they must be rebuilt.
  GlyphChanged();
}

void TVxSpinButton::SetDownGlyph(TBitmap* Value) {
  if (Value)
    FDownBitmap->Assign(Value);
  else
    FDownBitmap = BuiltinGlyph("RXSPINDOWN");
  GlyphChanged();
}

void TVxSpinButton::GlyphChanged() {
  // Makes the next Paint redraw all three faces even though the size is unchanged.
  FInvalidate = true;
  Invalidate();
}

void TVxSpinButton::SetDown(TSpinButtonState Value) {
  if (FDown == Value) return;
  FDown = Value;
  Repaint();
}

void TVxSpinButton::SetFocusControl(TWinControl* Value) {
  if (FFocusControl == Value) return;
  if (FFocusControl) FFocusControl->RemoveFreeNotification(this);
  FFocusControl = Value;
  // Registering lets Notification clear the pointer when the focus control is freed.
  if (FFocusControl) FFocusControl->FreeNotification(this);
}

void TVxSpinButton::Notification(TComponent* AComponent, TOperation Operation) {
  TGraphicControl::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FFocusControl) FFocusControl = nullptr;
}

// Above the diagonal from the bottom-left to the top-right corner.
bool TVxSpinButton::InTopHalf(int X, int Y) const {
  // The diagonal is y = H - (H/W)*X. With W = H = 20, the point (5,10) gives 10 <= 15, so it is in
  // the top half; (15,10) gives 10 <= 5, so it is in the bottom half. A zero width yields false,
  // which also avoids dividing by zero.
  return Width() > 0 && Y <= Height() - double(Height()) / Width() * X;
}

void TVxSpinButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TGraphicControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft || !Enabled()) return;
  FLeftDown = true;
  // Capture keeps moves and the release coming to this button after the pointer leaves it;
  // TimerExpired stops repeating once capture is gone.
  SetMouseCapture(true);
  // Moves keyboard focus to the associated edit, so clicking the button does not take focus away
  // from it.
  if (FFocusControl && FFocusControl->TabStop() && FFocusControl->CanFocus() && !FFocusControl->Focused())
    FFocusControl->SetFocus();
  // If a half is already down, a second press neither fires a click nor restarts the timer, but
  // dragging still resumes.
  if (FDown == NotDown) {
    // FLastDown keeps the half where the press began, and MouseMove relies on it. The click fires
    // on the press itself, before any repeat.
    FLastDown = FDown;
    if (InTopHalf(X, Y)) {
      FDown = TopDown;
      TopClick();
    } else {
      FDown = BottomDown;
      BottomClick();
    }
    if (FLastDown != FDown) {
      FLastDown = FDown;
      Repaint();
    }
    // The timer is made once, owned by the button, and kept disabled until its handler is
    // attached.
    if (!FRepeatTimer) {
      FRepeatTimer = new TTimer(this);
      FRepeatTimer->SetEnabled(false);
      FRepeatTimer->OnTimer = [this](TObject*) { TimerExpired(); };
    }
    // The first repeat waits 400 ms; TimerExpired then shortens the interval to 100 ms.
    FRepeatTimer->SetInterval(InitRepeatPause);
    FRepeatTimer->SetEnabled(true);
  }
  FDragging = true;
}

void TVxSpinButton::MouseMove(TShiftState Shift, int X, int Y) {
  TGraphicControl::MouseMove(Shift, X, Y);
  if (!FDragging) return;
  const TSpinButtonState Old = FDown;
  if (X >= 0 && X <= Width() && Y >= 0 && Y <= Height()) {
    if (InTopHalf(X, Y)) {
      // Over the other half the button shows released rather than switching halves. For example, a
      // press that began in the bottom half and slides into the top half sets NotDown.
      if (FDown != TopDown) FDown = FLastDown == TopDown ? TopDown : NotDown;
    } else if (FDown != BottomDown) {
      FDown = FLastDown == BottomDown ? BottomDown : NotDown;
    }
  } else {
    // Outside the control the face shows released, but FLastDown still holds the half, so moving
    // back presses it again.
    FDown = NotDown;
  }
  if (FDown != Old) Repaint();
}

void TVxSpinButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TGraphicControl::MouseUp(Button, Shift, X, Y);
  if (Button == mbLeft) FLeftDown = false;
  if (!FDragging) return;
  FDragging = false;
  // Nothing is left to repeat once the button is up.
  if (FRepeatTimer) FRepeatTimer->SetEnabled(false);
  // After a release outside, MouseMove has already shown the face as up.
  if (X >= 0 && X <= Width() && Y >= 0 && Y <= Height()) {
    FDown = NotDown;
    FLastDown = NotDown;
    Repaint();
  }
}

void TVxSpinButton::TopClick() {
  if (OnTopClick) OnTopClick(this);
  // Outside a left-button press, for example when called from code, the half does not stay shown
  // pressed.
  if (!FLeftDown) SetDown(NotDown);
}

void TVxSpinButton::BottomClick() {
  if (OnBottomClick) OnBottomClick(this);
  if (!FLeftDown) SetDown(NotDown);
}

void TVxSpinButton::TimerExpired() {
  // The shorter interval is set before the early return, so every tick after the first uses it.
  FRepeatTimer->SetInterval(RepeatPause);
  if (FDown == NotDown || !MouseCapture()) return;
  try {
    if (FDown == BottomDown)
      BottomClick();
    else
      TopClick();
  } catch (...) {
    FRepeatTimer->SetEnabled(false);
    throw;
  }
}

void TVxSpinButton::DrawBitmap(TBitmap* Bitmap, TSpinButtonState State) {
  const int W = Width(), H = Height();
  Bitmap->SetPixelFormat(pf24bit);
  Bitmap->SetSize(W, H);
  TCanvas* C = Bitmap->Canvas();
  C->Brush()->SetStyle(bsSolid);
  C->Brush()->SetColor(clBtnFace);
  C->Pen()->SetColor(clWindowFrame);
  C->Rectangle(0, 0, W, H);
  // The diagonal starts and ends one pixel outside the bitmap, so it reaches both corners even
  // though LineTo leaves out its last point.
  C->MoveTo(-1, H);
  C->LineTo(W, -1);
  // The upper half's bevel.
  C->Pen()->SetColor(State == TopDown ? clBtnShadow : clBtnHighlight);
  C->MoveTo(1, H - 4);
  C->LineTo(1, 1);
  C->LineTo(W - 3, 1);
  C->Pen()->SetColor(State == TopDown ? clBtnHighlight : clBtnShadow);
  // The shadow edge along the upper half's diagonal is drawn only while that half is up.
  if (State != TopDown) {
    C->MoveTo(1, H - 3);
    C->LineTo(W - 2, 0);
  }
  // The lower half's bevel.
  C->Pen()->SetColor(State == BottomDown ? clBtnHighlight : clBtnShadow);
  C->MoveTo(2, H - 2);
  C->LineTo(W - 2, H - 2);
  C->LineTo(W - 2, 1);
  C->Pen()->SetColor(State == BottomDown ? clBtnShadow : clBtnHighlight);
  C->MoveTo(2, H - 2);
  C->LineTo(W - 1, 1);
  // Disabled, the arrows are embossed as every disabled glyph is.
  auto Glyph = [this](TBitmap* B) {
    std::unique_ptr<TBitmap> G;
    if (!Enabled() && B && !B->Empty()) {
      // The bottom-left pixel of the arrow bitmap is taken as its transparent colour.
      const TColor Key = B->PixelColor(0, B->Height() - 1);
      G.reset(CreateDisabledBitmapEx(B, Key, Key, clBtnHighlight, clBtnShadow, true));
    }
    return G;
  };
  const std::unique_ptr<TBitmap> Up = Glyph(FUpBitmap.get()), Down = Glyph(FDownBitmap.get());
  // Pressing the upper half shifts its arrow one extra pixel down and right. With W = H = 20 and
  // an 8x8 arrow, X = round(5 - 4) + D, giving 3 when pressed and 2 otherwise.
  const int D = State == TopDown ? 2 : 1;
  DrawBitmapTransparent(C, int(Round(W / 4.0 - FUpBitmap->Width() / 2.0)) + D,
                        int(Round(H / 4.0 - FUpBitmap->Height() / 2.0)) + D, Up ? Up.get() : FUpBitmap.get(),
                        clDefault);
  // The down arrow is centred in the lower-right quarter and moved one pixel up and left; it does
  // not move when pressed. With W = H = 20 and an 8x8 arrow, it is placed at 10.
  DrawBitmapTransparent(C, int(Round(3 * W / 4.0 - FDownBitmap->Width() / 2.0)) - 1,
                        int(Round(3 * H / 4.0 - FDownBitmap->Height() / 2.0)) - 1,
                        Down ? Down.get() : FDownBitmap.get(), clDefault);
  // A pressed lower half gets an extra shadow line one pixel inside the diagonal.
  if (State == BottomDown) {
    C->Pen()->SetColor(clBtnShadow);
    C->MoveTo(3, H - 2);
    C->LineTo(W - 1, 2);
  }
}

// All three faces are drawn together, so a change of state in Paint only copies one of them to the
// canvas.
void TVxSpinButton::DrawAllBitmaps() {
  if (!FTopDownBitmap) {
    FTopDownBitmap = std::make_unique<TBitmap>();
    FBottomDownBitmap = std::make_unique<TBitmap>();
    FNotDownBitmap = std::make_unique<TBitmap>();
  }
  DrawBitmap(FTopDownBitmap.get(), TopDown);
  DrawBitmap(FBottomDownBitmap.get(), BottomDown);
  DrawBitmap(FNotDownBitmap.get(), NotDown);
}

void TVxSpinButton::EnabledChanged() {
  // A disabled button shows embossed arrows, so its faces must be rebuilt.
  FInvalidate = true;
  TGraphicControl::EnabledChanged();
}

void TVxSpinButton::Paint() {
  // A disabled button drops any drag in progress.
  if (!Enabled()) FDragging = false;
  if (Width() <= 0 || Height() <= 0) return;
  // The faces are rebuilt when flagged, before the first paint, or after the control has been
  // resized.
  if (FInvalidate || !FNotDownBitmap || FNotDownBitmap->Width() != Width() ||
      FNotDownBitmap->Height() != Height()) {
    FInvalidate = false;
    DrawAllBitmaps();
  }
  TBitmap* Face = FDown == TopDown      ? FTopDownBitmap.get()
                  : FDown == BottomDown ? FBottomDownBitmap.get()
                                        : FNotDownBitmap.get();
  Canvas()->Draw(0, 0, Face);
}

// ---------------------------------------------------------------------------------------------
// TVxUpDown

TVxUpDown::TVxUpDown(TComponent* AOwner) : TCustomControl(AOwner) {
  SetTabStop(false);
  SetBounds(0, 0, ScrollBarWidth, 21);
}

void TVxUpDown::Paint() {
  TCanvas* C = Canvas();
  // With H = 21, Mid is 10; the upper half covers rows 0 to 10 and the lower half rows 10 to 21.
  const int W = Width(), H = Height(), Mid = H / 2;
  for (int Half = 0; Half < 2; ++Half) {
    TRect R = Half == 0 ? TRect(0, 0, W, Mid) : TRect(0, Mid, W, H);
    // FPressed is 1 for the upper half, -1 for the lower half and 0 for neither.
    const bool Pressed = (Half == 0 && FPressed == 1) || (Half == 1 && FPressed == -1);
    C->Brush()->SetColor(clBtnFace);
    C->FillRect(R);
    Frame3D(C, R, Pressed ? clBtnShadow : clBtnHighlight, Pressed ? clBtnHighlight : clBtnShadow, 1);
    // A small arrow in the middle of the half.
    const int Cx = W / 2, Cy = (Half == 0 ? Mid : Mid + H) / 2 - (Half == 0 ? 0 : 1);
    C->Pen()->SetColor(Enabled() ? clBtnText : clGrayText);
    // Three rows of 1, 3 and 5 pixels. In the upper half the widest row is lowest, so the arrow
    // points up; in the lower half it is reversed.
    for (int I = 0; I < 3; ++I) {
      const int Y = Half == 0 ? Cy - 1 + I : Cy + 1 - I;
      C->MoveTo(Cx - I, Y);
      C->LineTo(Cx + I + 1, Y);
    }
  }
}

void TVxUpDown::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  // FChanging refuses a new press while OnClick is still running.
  if (Button != mbLeft || !Enabled() || FChanging) return;
  FChanging = true;
  FPressed = Y < Height() / 2 ? 1 : -1;
  Invalidate();
  // FChanging is cleared whether or not the handler throws.
  try {
    if (OnClick) OnClick(this, FPressed > 0 ? btNext : btPrev);
  } catch (...) {
    FChanging = false;
    throw;
  }
  FChanging = false;
}

void TVxUpDown::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TCustomControl::MouseUp(Button, Shift, X, Y);
  // A release of any mouse button clears the pressed look.
  FPressed = 0;
  Invalidate();
}

// ---------------------------------------------------------------------------------------------
// TVxSpinEdit

TVxSpinEdit::TVxSpinEdit(TComponent* AOwner) : TEdit(AOwner) {
  // The inherited change event goes through Change, which passes it on to this class's OnChange
  // only while FChanging is clear.
  TEdit::OnChange = [this](TObject*) { Change(); };
  SetText("0");
  RecreateButton();
}

TVxSpinEdit::~TVxSpinEdit() {
  // Prevents change notifications while the control is being torn down.
  FChanging = true;
  FreeButton();
}

void TVxSpinEdit::FreeButton() {
  // RecreateButton creates either the up-down or the window with its spin button, never both. The
  // spin button is freed before the window that is its parent.
  delete FButton;
  FButton = nullptr;
  delete FBtnWindow;
  FBtnWindow = nullptr;
  delete FUpDown;
  FUpDown = nullptr;
}

void TVxSpinEdit::Change() {
  if (!FChanging && OnChange) OnChange(this);
}

void TVxSpinEdit::Beep() {
  MessageBeep(0);
}

// Equal limits mean no limit. With min 0 and max 10, 12 becomes 10 and -3 becomes 0; with both
// limits 0, 12 stays 12.
double TVxSpinEdit::CheckValue(double NewValue) const {
  if (FMaxValue != FMinValue) {
    if (NewValue < FMinValue) return FMinValue;
    if (NewValue > FMaxValue) return FMaxValue;
  }
  return NewValue;
}

double TVxSpinEdit::Value() const {
  try {
    switch (FValueType) {
      case vtFloat:
        return StrToFloat(Text());
      // Whole numbers of 64 bits: what SetValue writes reads back as the same number.
      case vtHex:
        return static_cast<double>(StrToInt64("$" + Text()));
      default:
        return static_cast<double>(StrToInt64(Text()));
    }
  } catch (const Exception&) {
    // Unparsable text reads as the minimum, truncated for the integer types. For example, "abc"
    // with a minimum of 2.7 reads as 2.
    return FValueType == vtFloat ? FMinValue : std::trunc(FMinValue);
  }
}

// The value is clamped before it is written. A float uses FDecimal fixed digits, so 3.14159 with
// two decimals becomes "3.14"; hex uses at least one digit, so 255 becomes "FF".
void TVxSpinEdit::SetValue(double NewValue) {
  const double V = CheckValue(NewValue);
  switch (FValueType) {
    case vtFloat:
      SetText(FloatToStrF(V, ffFixed, 15, FDecimal));
      break;
    case vtHex:
      SetText(IntToHex(Round(V), 1));
      break;
    default:
      SetText(IntToStr(Round(V)));
      break;
  }
}

void TVxSpinEdit::SetDecimal(int V) {
  if (V == FDecimal) return;
  FDecimal = V;
  // Rewrites the text with the new number of decimals.
  SetValue(Value());
}

void TVxSpinEdit::SetValueType(TValueType V) {
  if (V == FValueType) return;
  FValueType = V;
  // The current text is read again under the new type and written back in its format.
  SetValue(Value());
  if (FValueType != vtFloat) {
    // Integer types need a whole increment; a step that rounds to 0 becomes 1 so the buttons still
    // move the value. For example, 0.3 becomes 1 and 2.6 becomes 3.
    FIncrement = double(Round(FIncrement));
    if (FIncrement == 0) FIncrement = 1;
  }
}

void TVxSpinEdit::ApplyReadOnly() {
  // The text cannot be edited when either ReadOnly is set or the editor is disabled.
  TEdit::SetReadOnly(FReadOnly || !FEditorEnabled);
}

void TVxSpinEdit::SetEditorEnabled(bool V) {
  FEditorEnabled = V;
  ApplyReadOnly();
}

void TVxSpinEdit::SetReadOnly(bool V) {
  FReadOnly = V;
  ApplyReadOnly();
}

void TVxSpinEdit::SetArrowKeys(bool V) {
  FArrowKeys = V;
  ResizeButton();
}

void TVxSpinEdit::SetButtonKind(TSpinButtonKind V) {
  if (V == FButtonKind) return;
  FButtonKind = V;
  RecreateButton();
  ResizeButton();
}

void TVxSpinEdit::RecreateButton() {
  // Does nothing once destruction has begun.
  if (HasState(csDestroying)) return;
  FreeButton();
  if (FButtonKind == bkStandard) {
    FUpDown = new TVxUpDown(this);
    FUpDown->SetBounds(0, 0, GetButtonWidth(), Height());
    FUpDown->SetParent(this);
    FUpDown->OnClick = [this](TObject*, TUDBtnType B) {
      // Focus moves to the edit before the step.
      if (TabStop() && CanFocus()) SetFocus();
      if (B == btNext)
        UpClick(FUpDown);
      else
        DownClick(FUpDown);
    };
  } else {
    FBtnWindow = new TCustomControl(this);
    FBtnWindow->SetTabStop(false);
    FBtnWindow->SetBounds(0, 0, Height(), Height());
    FBtnWindow->SetParent(this);
    FButton = new TVxSpinButton(this);
    // The spin button hands keyboard focus to this edit when pressed.
    FButton->SetFocusControl(this);
    FButton->OnTopClick = [this](TObject* S) { UpClick(S); };
    FButton->OnBottomClick = [this](TObject* S) { DownClick(S); };
    FButton->SetParent(FBtnWindow);
    FButton->SetBounds(0, 0, FBtnWindow->Width(), FBtnWindow->Height());
  }
  ResizeButton();
}

// Falls back to the standard width of 15 when neither button exists.
int TVxSpinEdit::GetButtonWidth() const {
  if (FUpDown) return FUpDown->Width();
  if (FButton) return FButton->Width();
  return ScrollBarWidth;
}

void TVxSpinEdit::ResizeButton() {
  const int W = Width(), H = Height();
  const bool Rtl = Application && Application->UseRightToLeftReading();
  if (FBtnWindow) {
    // The edit's frame is two pixels wide; the square button sits inside it at the right edge
    // (the left one under right-to-left reading).
    const int Side = Max(H - 3, 1);
    // With H = 21 the side is 18 and the window starts at W - 20, so it ends at W - 2, inside the
    // frame.
    FBtnWindow->SetBounds(Rtl ? 2 : W - H + 1, 1, Side, Side);
    if (FButton) FButton->SetBounds(0, 0, Side, Side);
  } else if (FUpDown) {
    FUpDown->SetBounds(Rtl ? 0 : W - ScrollBarWidth, 0, ScrollBarWidth, H);
  }
  // The text margins must follow the new button width.
  SetEditRect();
}

void TVxSpinEdit::SetEditRect() {
  // The text keeps clear of the button: a right margin of B + 2 normally, or a left margin of B +
  // 1 under right-to-left reading. With B = 15, the right margin is 17.
  const int B = GetButtonWidth();
  if (Application && Application->UseRightToLeftReading())
    SetTextMargins(B + 1, 1);
  else
    SetTextMargins(0, B + 2);
}

void TVxSpinEdit::SetAlignment(TAlignment V) {
  TEdit::SetAlignment(V);
  SetEditRect();
}

int TVxSpinEdit::GetMinHeight() const {
  // The text height plus 5; a font 13 pixels high gives 18.
  return FontTextHeight(*Font()) + 4 * 1 + 1;
}

void TVxSpinEdit::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  const int MinHeight = GetMinHeight();
  // Heights below the minimum are raised to it; the button is then laid out again.
  TEdit::SetBounds(ALeft, ATop, AWidth, AHeight < MinHeight ? MinHeight : AHeight);
  ResizeButton();
}

void TVxSpinEdit::FontChanged() {
  TEdit::FontChanged();
  // A larger font can raise the minimum height.
  if (Height() < GetMinHeight()) SetHeight(GetMinHeight());
  ResizeButton();
}

void TVxSpinEdit::SetEnabled(bool V) {
  TEdit::SetEnabled(V);
  if (FUpDown) {
    FUpDown->SetEnabled(V);
    ResizeButton();
  }
  if (FButton) FButton->SetEnabled(V);
}

bool TVxSpinEdit::IsValidChar(char Key) const {
  const unsigned char K = static_cast<unsigned char>(Key);
  // Signs and digits are accepted anywhere in the text.
  bool Valid = Key == '+' || Key == '-' || (Key >= '0' && Key <= '9');
  if (FValueType == vtFloat) {
    const char Sep = FormatSettings.DecimalSeparator;
    // Only one decimal separator and one exponent letter are allowed. For example, with "1.5"
    // already typed and '.' as the separator, a second '.' is refused.
    if (Key == Sep && Text().find(Sep) == std::string::npos) Valid = true;
    if ((Key == 'e' || Key == 'E') && UpperCase(Text()).find('E') == std::string::npos) Valid = true;
  } else if (FValueType == vtHex) {
    if ((Key >= 'A' && Key <= 'F') || (Key >= 'a' && Key <= 'f')) Valid = true;
  }
  // Control characters always pass this test. With the editor disabled, backspace (8) and every
  // printable key are then refused, while other control characters still pass.
  if (K < 32) Valid = true;
  if (Valid && !FEditorEnabled && (K >= 32 || K == 8)) Valid = false;
  return Valid;
}

// One step by Delta: the text is rewritten without change notification, which runs once
// afterwards when the text really changed; Done fires either way.
void TVxSpinEdit::StepBy(double Delta, const TNotifyEvent& Done) {
  // A read-only edit only beeps: the value is unchanged and Done does not fire.
  if (ReadOnly()) {
    Beep();
    return;
  }
  // FChanging is cleared again even if SetValue throws.
  FChanging = true;
  const std::string OldText = Text();
  try {
    SetValue(Value() + Delta);
  } catch (...) {
    FChanging = false;
    throw;
  }
  FChanging = false;
  // The comparison ignores case. At the maximum of 10, a step of +1 leaves "10" unchanged, so no
  // change is reported, but Done still fires.
  if (!SameText(Text(), OldText)) {
    SetModified(true);
    Change();
  }
  if (Done) Done(this);
}

void TVxSpinEdit::UpClick(TObject*) {
  StepBy(FIncrement, OnTopClick);
}

void TVxSpinEdit::DownClick(TObject*) {
  StepBy(-FIncrement, OnBottomClick);
}

void TVxSpinEdit::KeyDown(uint16_t& Key, TShiftState Shift) {
  // The inherited handling runs first; a zeroed Key keeps the arrow from also moving the caret.
  TEdit::KeyDown(Key, Shift);
  if (!FArrowKeys) return;
  if (Key == VK_UP) {
    UpClick(this);
    Key = 0;
  } else if (Key == VK_DOWN) {
    DownClick(this);
    Key = 0;
  }
}

void TVxSpinEdit::KeyPress(char& Key) {
  if (!IsValidChar(Key)) {
    Key = 0;
    // A refused key is dropped with a beep and never reaches the edit.
    Beep();
  }
  if (Key != 0) TEdit::KeyPress(Key);
  // Enter reaches the form as its dialog key before it becomes a character; it never goes into
  // the text.
  if (Key == '\r') Key = 0;
}

void TVxSpinEdit::DoEnter() {
  TEdit::DoEnter();
  // The high bit of GetKeyState is set while the left button is held. Skipping the select-all then
  // lets a click keep the caret where it lands.
  if (FAutoSelect && !(GetKeyState(VK_LBUTTON) & 0x8000)) SelectAll();
}

void TVxSpinEdit::DoExit() {
  TEdit::DoExit();
  const double V = Value();
  // On leaving, an out-of-range value is clamped and written back; with limits 0 to 10, "15"
  // becomes "10". Text already in range is left exactly as typed.
  if (CheckValue(V) != V) SetValue(V);
}
