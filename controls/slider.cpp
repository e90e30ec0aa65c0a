/*
 * Keeps an integer value inside MinValue..MaxValue and shows it as a thumb picture sliding along a
 * ruler picture tiled to the control's length. Each setter stores its property and calls
 * AdjustElements, which rebuilds the ruler, places ruler, thumb and tick area across the axis, and
 * ends in SetValue, whose OffsetByValue places the thumb along it. ValueByOffset is the inverse
 * used while dragging. A press on the thumb drags it; a press on the ruler beside it steps by
 * Increment at once and then on a timer; keys step the same way. Change fires on every move of the
 * value, and Changed once when a gesture ends.
 */
#include "controls/slider.h"

#include <utility>

#include "controls/ctlutils.h"

namespace {

const int Indent = 6;             // from the client rectangle to the ruler and the thumb
const int MinPointsInterval = 4;  // pixels between two ticks at least
// Tick lengths in pixels: inner ticks, and the longer ones at MinValue and MaxValue.
const int PointsHeight = 3, ExtremePointsHeight = 5;
// Id and period of the timer that repeats steps while the ruler beside the thumb is held down.
const int TrackTimerId = 1;
const unsigned TrackInterval = 400;
// Built-in module pictures in TSliderImage order, so FImages[i] and ImageNames[i] name the same
// part.
const char* const ImageNames[4] = {"W95_HTB", "W95_HRL", "W95_VTB", "W95_VRL"};

}  // namespace

TVxCustomSlider::TVxCustomSlider(TComponent* AOwner)
    : TCustomControl(AOwner), FRuler(std::make_unique<TBitmap>()) {
  RegisterControlCursors();
  // Each picture starts as its built-in one; SetImage copies over it or restores it.
  for (int I = 0; I < 4; ++I) FImages[size_t(I)].reset(MakeModuleBitmap(ImageNames[I]));
  SetTabStop(true);
  // The default 150 x 40 size is set before AdjustElements, so the first layout uses it.
  SetBounds(Left(), Top(), 150, 40);
  AdjustElements();
}

TVxCustomSlider::~TVxCustomSlider() = default;

// --- properties -------------------------------------------------------------------------------

void TVxCustomSlider::Change() {
  // Fires for every change of the value, including each step of a drag that moves it.
  if (OnChange) OnChange(this);
}

void TVxCustomSlider::Changed() {
  // Fires once at the end of a drag, a ruler press or a key action, whether or not the value
  // moved.
  if (OnChanged) OnChanged(this);
}

void TVxCustomSlider::SetValue(int V) {
  // The maximum is tested first, so if a half-loaded range has MaxValue below MinValue the minimum
  // wins; with 0..100, 150 becomes 100 and -5 becomes 0.
  if (V > FMaxValue) V = FMaxValue;
  if (V < FMinValue) V = FMinValue;
  const bool ValueChanged = V != FValue;
  FValue = V;
  // The thumb is repositioned even when the value is unchanged; layout code calls SetValue(FValue)
  // just to move the thumb.
  PlaceThumb(OffsetByValue(V));
  if (ValueChanged) Change();
}

void TVxCustomSlider::SetMinMax(int NewMin, int NewMax) {
  if (NewMin == FMinValue && NewMax == FMaxValue) return;
  const bool Loading = HasState(csLoading);
  // Outside loading, an empty or inverted range is ignored. While loading it is kept, because
  // SetMinValue and SetMaxValue each come through here and can pass through such a pair.
  if (NewMax <= NewMin && !Loading) return;
  FMinValue = NewMin;
  FMaxValue = NewMax;
  // Shrinks Increment to the new span: a range of 0..5 with Increment 10 leaves Increment 5.
  if (!Loading && FIncrement > FMaxValue - FMinValue) FIncrement = FMaxValue - FMinValue;
  if (FOptions & soShowPoints) Invalidate();
  // Re-clamps the value into the new range and moves the thumb.
  SetValue(FValue);
}

void TVxCustomSlider::SetIncrement(int V) {
  // Loading skips the check, since the range it depends on may not be set yet.
  if (!HasState(csLoading) && (V < 1 || V > FMaxValue - FMinValue))
    throw Exception(Format("Value must be between %d and %d", {1, FMaxValue - FMinValue}));
  if (V == FIncrement) return;
  FIncrement = V;
  // Only repositions the thumb; the stored value is not snapped to the new Increment.
  SetValue(FValue);
  Invalidate();
}

void TVxCustomSlider::SetOrientation(TSliderOrientation V) {
  if (V == FOrientation) return;
  FOrientation = V;
  // Swaps width and height, so a 150 x 40 horizontal slider becomes 40 x 150. While loading, the
  // bounds are kept as they are.
  if (!HasState(csLoading)) SetBounds(Left(), Top(), Height(), Width());
  AdjustElements();
  Invalidate();
}

void TVxCustomSlider::SetEdgeSize(int V) {
  const int Length = Horizontal() ? FImages[siHRuler]->Width() : FImages[siVRuler]->Height();
  // Both edges together must leave a middle to tile: a 20-pixel ruler picture accepts edges up to
  // 9.
  if (V == FEdgeSize || 2 * V >= Length) return;
  FEdgeSize = V;
  AdjustElements();
  Invalidate();
}

void TVxCustomSlider::SetNumThumbStates(TNumThumbStates V) {
  // Only 1 or 2; the thumb picture is split side by side into that many equal frames.
  if (V == FNumThumbStates || V < 1 || V > 2) return;
  FNumThumbStates = V;
  AdjustElements();
  Invalidate();
}

void TVxCustomSlider::SetBevelStyle(TBevelCut V) {
  if (V == FBevelStyle) return;
  FBevelStyle = V;
  AdjustElements();
  Realign();
  Invalidate();
}

void TVxCustomSlider::SetOptions(TSliderOptions V) {
  if (V == FOptions) return;
  FOptions = V;
  Invalidate();
}

void TVxCustomSlider::SetImage(TSliderImage Index, TBitmap* Value) {
  if (Value) {
    FImages[Index]->Assign(Value);
    FUserImages |= 1u << Index;
  } else {
    FImages[Index].reset(MakeModuleBitmap(ImageNames[Index]));
    FUserImages &= ~(1u << Index);
    if (!HasState(csLoading)) {
      // Outside loading, restoring a built-in picture also clears soThumbOpaque for a thumb or
      // soRulerOpaque for a ruler, so the built-in picture is drawn with its transparent colour.
      FOptions &= (Index == siHThumb || Index == siVThumb) ? ~soThumbOpaque : ~soRulerOpaque;
      Invalidate();
    }
  }
  AdjustElements();
  Invalidate();
}

void TVxCustomSlider::Loaded() {
  TCustomControl::Loaded();
  // Resize skips layout while loading, so layout runs once here with all properties in place.
  AdjustElements();
}

// --- geometry ---------------------------------------------------------------------------------

TRect TVxCustomSlider::SliderClientRect() const {
  TRect R = ClientRect();
  // Every style but bvNone, bvSpace included, takes FBevelWidth off each side.
  if (FBevelStyle != bvNone) R = InflateRect(R, -FBevelWidth, -FBevelWidth);
  return R;
}

int TVxCustomSlider::ThumbWidth() const {
  // One frame of the thumb picture: 22 pixels wide with two states gives 11.
  return ThumbImage()->Width() / FNumThumbStates;
}

int TVxCustomSlider::ThumbHeight() const {
  return ThumbImage()->Height();
}

int TVxCustomSlider::RulerLength() const {
  // The distance the thumb's leading edge can travel: a 138-pixel ruler and an 11-pixel thumb give
  // 127.
  return Horizontal() ? FRuler->Width() - ThumbWidth() : FRuler->Height() - ThumbHeight();
}

int TVxCustomSlider::MinIndent() const {
  const TRect R = SliderClientRect();
  return (Horizontal() ? R.Left : R.Top) + Indent;
}

int TVxCustomSlider::OffsetByValue(int V) const {
  const TRect R = SliderClientRect();
  const int Range = FMaxValue - FMinValue;
  // Proportional place along the travel plus the indent: range 0..100, value 25, travel 127 and a
  // client left of 0 give round(31.75) + 6 = 38.
  int Offset = (Range > 0 ? int(Round(double(V - FMinValue) / Range * RulerLength())) : 0) + MinIndent();
  // Vertically the axis is flipped so MinValue sits at the bottom: in a rect from 0 to 150, the
  // thumb at MinValue ends at 144, six pixels above the bottom.
  if (!Horizontal()) Offset = R.Top + R.Bottom - Offset - ThumbHeight();
  return Max(Offset, MinIndent());
}

int TVxCustomSlider::ValueByOffset(int Offset) const {
  const TRect R = SliderClientRect();
  // Undoes the vertical flip, so the offset counts from the bottom.
  if (!Horizontal()) Offset = ClientHeight() - Offset - ThumbHeight();
  const int L = RulerLength();
  // Pixels past the ruler's start are scaled to the span; the result is relative to MinValue.
  int V = L > 0 ? int(Round(double(Offset - R.Left - Indent) * (FMaxValue - FMinValue) / L)) : 0;
  // Unless soSmooth is set, snaps to a multiple of Increment above MinValue: 37 with Increment 10
  // becomes 40.
  if (!(FOptions & soSmooth) && FIncrement > 0) V = int(Round(double(V) / FIncrement)) * FIncrement;
  return Min(FMinValue + Max(V, 0), FMaxValue);
}

// The ruler picture tiled to the target length: the image's leading part, its middle part as
// often as needed, and a last piece that ends with the image's trailing edge.
void TVxCustomSlider::BuildRuler(const TRect& R) {
  TBitmap* Img = RulerImage();
  const bool H = Horizontal();
  // Ruler length is the rect's length along the axis less Indent at both ends, never negative.
  const int Target = Max(H ? R.Width() - 2 * Indent : R.Height() - 2 * Indent, 0);
  const int Length = H ? Img->Width() : Img->Height();
  // The ruler is resized and given the picture's transparent colour even when nothing is copied,
  // so an empty target leaves an empty ruler.
  FRuler->SetPixelFormat(pf24bit);
  if (H)
    FRuler->SetSize(Target, Img->Height());
  else
    FRuler->SetSize(Img->Width(), Target);
  FRuler->SetTransparentColor(Img->TransparentColor());
  if (Target == 0 || Length == 0) return;
  // E is each edge, M the tileable middle of the picture, and T the target length without its two
  // edges.
  const int E = FEdgeSize, M = Length - 2 * E, T = Target - 2 * E;
  auto Piece = [&](int SrcPos, int Len, int DstPos) {
    if (Len <= 0) return;
    const TRect Src = H ? Bounds(SrcPos, 0, Len, Img->Height()) : Bounds(0, SrcPos, Img->Width(), Len);
    const TRect Dst = H ? Bounds(DstPos, 0, Len, Img->Height()) : Bounds(0, DstPos, Img->Width(), Len);
    FRuler->Canvas()->CopyRect(Dst, Img->Canvas(), Src);
  };
  // Copies the leading edge plus one middle, cut off by the bitmap if the target is shorter.
  Piece(0, Length - E, 0);
  // Without a middle, or with a target shorter than two edges, the first piece is all there is.
  if (M <= 0 || T < 0) return;
  // Picture 20 long, edge 2, target 50: M is 16, T 46 and Count 3. The first piece covers 0..18,
  // the loop adds a middle at 18..34, and the last piece copies source 4..20 to 34..50, ending
  // with the trailing edge.
  const int Count = T / M + 1;
  for (int I = 1; I < Count - 1; ++I) Piece(E, M, E + I * M);
  const int Rest = T % M;
  Piece(E + M - Rest, E + Rest, E + (Count - 1) * M);
}

void TVxCustomSlider::AdjustElements() {
  const TRect R = SliderClientRect();
  BuildRuler(R);
  const int TW = ThumbWidth(), TH = ThumbHeight();
  int ThumbTop, ThumbLeft;
  if (Horizontal()) {
    const int RH = FRuler->Height();
    // The taller of thumb and ruler sits at the indent and the other is centred on it: a 20-pixel
    // thumb on an 8-pixel ruler puts the ruler 6 pixels lower.
    if (TH > RH) {
      ThumbTop = R.Top + Indent;
      FRulerOrigin = TPoint(R.Left + Indent, ThumbTop + (TH - RH) / 2);
    } else {
      FRulerOrigin = TPoint(R.Left + Indent, R.Top + Indent);
      ThumbTop = FRulerOrigin.Y + (RH - TH) / 2;
    }
    // Only the cross-axis place is set here; the SetValue call below sets the place along the
    // axis.
    FThumbRect = Bounds(FThumbRect.Left, ThumbTop, TW, TH);
    // Ticks start one pixel past whichever of thumb and ruler reaches further.
    const int PointsTop = Max(ThumbTop + TH, FRulerOrigin.Y + RH) + 1;
    FPointsRect = TRect(FRulerOrigin.X, PointsTop, FRulerOrigin.X + FRuler->Width(), R.Bottom - R.Top - 1);
  } else {
    const int RW = FRuler->Width();
    if (TW > RW) {
      ThumbLeft = R.Left + Indent;
      FRulerOrigin = TPoint(ThumbLeft + (TW - RW) / 2, R.Top + Indent);
    } else {
      FRulerOrigin = TPoint(R.Left + Indent, R.Top + Indent);
      ThumbLeft = FRulerOrigin.X + (RW - TW) / 2;
    }
    FThumbRect = Bounds(ThumbLeft, FThumbRect.Top, TW, TH);
    const int PointsLeft = Max(ThumbLeft + TW, FRulerOrigin.X + RW) + 1;
    FPointsRect = TRect(PointsLeft, FRulerOrigin.Y, R.Right - R.Left - 1, FRulerOrigin.Y + FRuler->Height());
  }
  SetValue(FValue);
  Invalidate();
}

void TVxCustomSlider::PlaceThumb(int Offset) {
  const TRect Old = FThumbRect;
  if (Horizontal())
    FThumbRect = Bounds(Offset, FThumbRect.Top, ThumbWidth(), ThumbHeight());
  else
    FThumbRect = Bounds(FThumbRect.Left, Offset, ThumbWidth(), ThumbHeight());
  if (Old != FThumbRect) {
    InvalidateRect(Old);
    InvalidateRect(FThumbRect);
  }
}

void TVxCustomSlider::SetThumbOffset(int Offset) {
  const int Lo = MinIndent(), Hi = MinIndent() + RulerLength();
  Offset = Min(Max(Offset, Lo), Hi);
  // Converting to a value and back snaps the thumb onto that value's place, so a stepped slider
  // jumps from tick to tick.
  const int V = ValueByOffset(Offset);
  PlaceThumb(OffsetByValue(V));
  // The value follows the thumb only during a drag begun in ThumbMouseDown.
  if (FSliding && V != FValue) {
    FValue = V;
    Change();
  }
}

// --- painting ---------------------------------------------------------------------------------

void TVxCustomSlider::DefaultDrawPoints(int PointsStep, int PointsHeight, int ExtremePointsHeight) {
  const int L = RulerLength();
  if (PointsStep <= 0 || FMaxValue <= FMinValue) return;
  int Scale = 0, Count, Interval;
  // Widens the step by one more multiple until ticks are MinPointsInterval apart: range 100, step
  // 1 and length 127 give intervals 1, 2, 3 and then 5 at Scale 4, so 26 ticks are drawn, one
  // every 4 values.
  do {
    ++Scale;
    Count = int(Round(double(FMaxValue - FMinValue) / (Scale * PointsStep))) + 1;
    Interval = Count > 1 ? L / (Count - 1) : L;
  } while (Interval < MinPointsInterval && Interval < L);
  TCanvas* C = Canvas();
  C->Pen()->SetColor(clWindowText);
  C->Pen()->SetStyle(psSolid);
  int V = FMinValue;
  for (int I = 1; I <= Count; ++I) {
    // The last tick is always at MaxValue, even when the steps do not land on it.
    if (I == Count) V = FMaxValue;
    const int Len = (V == FMinValue || V == FMaxValue) ? ExtremePointsHeight : PointsHeight;
    if (Horizontal()) {
      // Each tick sits under the centre of the thumb as placed at that value.
      const int X = OffsetByValue(V) + ThumbWidth() / 2;
      C->MoveTo(X, FPointsRect.Top);
      C->LineTo(X, FPointsRect.Top + Len);
    } else {
      const int Y = OffsetByValue(V) + ThumbHeight() / 2;
      C->MoveTo(FPointsRect.Left, Y);
      C->LineTo(FPointsRect.Left + Len, Y);
    }
    V += PointsStep * Scale;
  }
}

void TVxCustomSlider::DrawPoints() {
  if (OnDrawPoints)
    OnDrawPoints(this);
  else
    DefaultDrawPoints(FIncrement, PointsHeight, ExtremePointsHeight);
}

void TVxCustomSlider::Paint() {
  TCanvas* C = Canvas();
  const TRect R = SliderClientRect();
  if (FBevelStyle != bvNone) {
    TRect B = ClientRect();
    TColor Top = clBtnHighlight, Bottom = clBtnShadow;
    // Raised draws the highlight on top and left, lowered swaps the colours, and bvSpace draws a
    // flat frame in the face colour.
    if (FBevelStyle == bvLowered) std::swap(Top, Bottom);
    if (FBevelStyle == bvSpace) Top = Bottom = clBtnFace;
    C->Frame3D(B, Top, Bottom, FBevelWidth);
  }
  C->Brush()->SetStyle(bsSolid);
  C->Brush()->SetColor(Color());
  C->FillRect(R);
  DrawBitmapTransparent(C, FRulerOrigin.X, FRulerOrigin.Y, FRuler.get(),
                        (FOptions & soRulerOpaque) ? clNone : FRuler->TransparentColor());
  if ((FOptions & soShowFocus) && FFocused && !HasState(csDesigning))
    C->DrawFocusRect(InflateRect(R, -2, -2));
  if (FOptions & soShowPoints) DrawPoints();
  TBitmap* Thumb = ThumbImage();
  const int TW = ThumbWidth(), TH = ThumbHeight();
  // The second frame of a two-state thumb shows while the thumb is held down or the control is
  // disabled.
  const int Frame = (FNumThumbStates == 2 && (FThumbDown || !Enabled())) ? 1 : 0;
  DrawTransparentBitmapRect(C, FThumbRect.Left, FThumbRect.Top, TW, TH, Bounds(Frame * TW, 0, TW, TH), Thumb,
                            (FOptions & soThumbOpaque) ? clNone : Thumb->TransparentColor());
}

// --- mouse ------------------------------------------------------------------------------------

TVxCustomSlider::TRegionCode TVxCustomSlider::RegionAt(TPoint P) const {
  // Horizontally the left side decreases; vertically the upper side increases, since the value
  // grows upward. A point across from the thumb gives rcNone.
  if (Horizontal()) {
    if (P.X < FThumbRect.Left) return rcDecrease;
    if (P.X >= FThumbRect.Right) return rcIncrease;
  } else {
    if (P.Y < FThumbRect.Top) return rcIncrease;
    if (P.Y >= FThumbRect.Bottom) return rcDecrease;
  }
  return rcNone;
}

void TVxCustomSlider::Step(TRegionCode Code) {
  int V = FValue;
  const int Inc = Max(FIncrement, 1);  // only a half-loaded slider can hold less
  switch (Code) {
    case rcHome:
      V = FMinValue;
      break;
    case rcEnd:
      V = FMaxValue;
      break;
    case rcIncrease:
      // Rounds the value to the nearest multiple of Increment counted from zero, then steps: 37
      // with Increment 10 becomes 40 + 10 = 50, and a decrease gives 30.
      V = int(Round(double(FValue) / Inc)) * Inc + Inc;
      break;
    case rcDecrease:
      V = int(Round(double(FValue) / Inc)) * Inc - Inc;
      break;
    case rcNone:
      return;
  }
  V = Min(Max(V, FMinValue), FMaxValue);
  if (V != FValue) SetValue(V);
}

void TVxCustomSlider::TimerTrack() {
  // Steps only while the pointer is still on the side where the press began; while it is over the
  // thumb, nothing happens.
  if (RegionAt(FMousePos) == FStartRegion) Step(FStartRegion);
  // The first call, from MouseDown, steps at once and starts the repeating timer; later calls come
  // from WM_TIMER.
  if (!FTimerActive) {
    SetTimer(TrackTimerId, TrackInterval);
    FTimerActive = true;
  }
}

void TVxCustomSlider::StopTracking() {
  if (!FTracking) return;
  if (FTimerActive) {
    KillTimer(TrackTimerId);
    FTimerActive = false;
  }
  FTracking = false;
  SetMouseCapture(false);
  Changed();
}

void TVxCustomSlider::WndProc(TMessage& Message) {
  // The tracking timer's messages stop here and are not passed on to the base control.
  if (Message.Msg == WM_TIMER && Message.WParam == TrackTimerId) {
    if (FTracking) TimerTrack();
    return;
  }
  TCustomControl::WndProc(Message);
}

void TVxCustomSlider::ThumbMouseDown(int X, int Y) {
  if (!CanModify() || FReadOnly) return;
  FSliding = true;
  FThumbDown = true;
  // Where the thumb was grabbed, so a drag keeps that point under the pointer.
  FHit = Horizontal() ? X - FThumbRect.Left : Y - FThumbRect.Top;
  InvalidateRect(FThumbRect);
}

void TVxCustomSlider::ThumbMouseMove(int X, int Y) {
  // A thumb grabbed 4 pixels in, with the pointer at 60, gives an offset of 56.
  SetThumbOffset(Horizontal() ? X - FHit : Y - FHit);
}

void TVxCustomSlider::ThumbMouseUp() {
  FSliding = false;
  FThumbDown = false;
  InvalidateRect(FThumbRect);
  Changed();
}

void TVxCustomSlider::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  // Only single left-button presses act; the second press of a double-click does nothing.
  if (Button != mbLeft || (Shift & ssDouble)) return;
  if (CanFocus() && !Focused()) SetFocus();
  if (FThumbRect.Contains(X, Y)) {
    ThumbMouseDown(X, Y);
    return;
  }
  // The ruler plus three pixels on both sides across the axis.
  TRect Track = Horizontal() ? TRect(FRulerOrigin.X, FRulerOrigin.Y - 3, FRulerOrigin.X + FRuler->Width(),
                                     FRulerOrigin.Y + FRuler->Height() + 3)
                             : TRect(FRulerOrigin.X - 3, FRulerOrigin.Y, FRulerOrigin.X + FRuler->Width() + 3,
                                     FRulerOrigin.Y + FRuler->Height());
  if (Track.Contains(X, Y)) {
    // Capture keeps the release coming here after the pointer leaves the control.
    SetMouseCapture(true);
    FTracking = true;
    FMousePos = TPoint(X, Y);
    FStartRegion = RegionAt(FMousePos);
    TimerTrack();
  }
}

void TVxCustomSlider::MouseMove(TShiftState Shift, int X, int Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  if (FThumbDown && (Shift & ssLeft))
    ThumbMouseMove(X, Y);
  else if (FTracking)
    FMousePos = TPoint(X, Y);
  if (!HasState(csDesigning)) SetCursor(FThumbRect.Contains(X, Y) ? crHand : crDefault);
}

void TVxCustomSlider::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TCustomControl::MouseUp(Button, Shift, X, Y);
  StopTracking();
  if (FThumbDown) ThumbMouseUp();
}

// --- keys and focus ---------------------------------------------------------------------------

bool TVxCustomSlider::WantsKey(uint16_t Key, TShiftState Shift) {
  // Claims all four arrows in either orientation, though KeyDown acts only on the two along the
  // axis.
  return Key == VK_LEFT || Key == VK_RIGHT || Key == VK_UP || Key == VK_DOWN ||
         TCustomControl::WantsKey(Key, Shift);
}

void TVxCustomSlider::KeyDown(uint16_t& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  // Keys pressed with Shift, Ctrl or Alt are left alone.
  if (Shift & (ssShift | ssCtrl | ssAlt)) return;
  TRegionCode Code = rcNone;
  switch (Key) {
    case VK_HOME:
      Code = rcHome;
      break;
    case VK_END:
      Code = rcEnd;
      break;
    case VK_RIGHT:
      if (Horizontal()) Code = rcIncrease;
      break;
    case VK_LEFT:
      if (Horizontal()) Code = rcDecrease;
      break;
    case VK_UP:
      if (!Horizontal()) Code = rcIncrease;
      break;
    case VK_DOWN:
      if (!Horizontal()) Code = rcDecrease;
      break;
    default:
      break;
  }
  // Key is cleared only when the slider acts on it.
  if (Code == rcNone || !CanModify() || FReadOnly) return;
  Key = 0;
  Step(Code);
  // Fires even when the value was already at a bound.
  Changed();
}

void TVxCustomSlider::DoEnter() {
  TCustomControl::DoEnter();
  FFocused = true;
  if (FOptions & soShowFocus) Invalidate();
}

void TVxCustomSlider::DoExit() {
  TCustomControl::DoExit();
  FFocused = false;
  if (FOptions & soShowFocus) Invalidate();
}

void TVxCustomSlider::EnabledChanged() {
  TCustomControl::EnabledChanged();
  InvalidateRect(FThumbRect);
}

void TVxCustomSlider::Resize() {
  TCustomControl::Resize();
  // While loading, Loaded does the layout instead.
  if (!HasState(csLoading)) AdjustElements();
}
