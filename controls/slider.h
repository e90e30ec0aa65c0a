// An integer track bar drawn from small pictures: a ruler stretched to the control's length, a
// thumb that slides along it and optional tick marks.
#pragma once

#include <array>
#include <memory>

#include "platform/gui/controls.h"
#include "platform/gui/stdctrls.h"

// Horizontal sliders grow to the right, vertical ones upward.
enum TSliderOrientation { soHorizontal, soVertical };
using TSliderOptions = unsigned;
// Bit flags: soShowFocus draws a focus rectangle and soShowPoints draws ticks. soSmooth lets a
// dragged thumb stop between Increment steps. The two opaque flags draw the ruler or thumb without
// a transparent colour.
constexpr TSliderOptions soShowFocus = 1, soShowPoints = 2, soSmooth = 4, soRulerOpaque = 8,
                         soThumbOpaque = 16;
// Indexes FImages and ImageNames, and picks the bit in FUserImages.
enum TSliderImage { siHThumb, siHRuler, siVThumb, siVRuler };
using TNumThumbStates = int;  // 1 or 2
using TDrawPointsEvent = std::function<void(TObject* Sender)>;

// Holds the value, range and pictures, lays them out, paints them, and turns mouse and key input
// into value changes.
class TVxCustomSlider : public TCustomControl {
 public:
  explicit TVxCustomSlider(TComponent* AOwner);
  ~TVxCustomSlider() override;
  std::string ClassName() const override { return "TVxCustomSlider"; }

  int Value() const { return FValue; }
  // Clamps into the range and fires OnChange only when the value moves.
  void SetValue(int V);
  int MinValue() const { return FMinValue; }
  // Outside loading, a bound that would leave MaxValue at or below MinValue is ignored.
  void SetMinValue(int V) { SetMinMax(V, FMaxValue); }
  int MaxValue() const { return FMaxValue; }
  void SetMaxValue(int V) { SetMinMax(FMinValue, V); }
  int Increment() const { return FIncrement; }
  // A value below 1 or above MaxValue - MinValue raises "Value must be between %d and %d".
  void SetIncrement(int V);
  TSliderOrientation Orientation() const { return FOrientation; }
  void SetOrientation(TSliderOrientation V);
  int EdgeSize() const { return FEdgeSize; }
  void SetEdgeSize(int V);
  TNumThumbStates NumThumbStates() const { return FNumThumbStates; }
  void SetNumThumbStates(TNumThumbStates V);
  TSliderOptions Options() const { return FOptions; }
  void SetOptions(TSliderOptions V);
  TBevelCut BevelStyle() const { return FBevelStyle; }
  void SetBevelStyle(TBevelCut V);
  bool ReadOnly() const { return FReadOnly; }
  // Blocks thumb drags and key steps.
  void SetReadOnly(bool V) { FReadOnly = V; }

  // The four pictures; assigning one copies it, nullptr brings the built-in picture back.
  TBitmap* Image(TSliderImage Index) const { return FImages[Index].get(); }
  void SetImage(TSliderImage Index, TBitmap* Value);
  TBitmap* ImageHThumb() const { return Image(siHThumb); }
  TBitmap* ImageHRuler() const { return Image(siHRuler); }
  TBitmap* ImageVThumb() const { return Image(siVThumb); }
  TBitmap* ImageVRuler() const { return Image(siVRuler); }
  void SetImageHThumb(TBitmap* V) { SetImage(siHThumb, V); }
  void SetImageHRuler(TBitmap* V) { SetImage(siHRuler, V); }
  void SetImageVThumb(TBitmap* V) { SetImage(siVThumb, V); }
  void SetImageVRuler(TBitmap* V) { SetImage(siVRuler, V); }
  // True after SetImage assigned a picture, false while the built-in one is used.
  bool UserImage(TSliderImage Index) const { return (FUserImages >> Index) & 1; }

  // Where the parts are (client coordinates).
  TRect ThumbRect() const { return FThumbRect; }
  TPoint RulerOrigin() const { return FRulerOrigin; }
  TBitmap* Ruler() const { return FRuler.get(); }
  TRect PointsRect() const { return FPointsRect; }
  // Left (or top) edge of the thumb for a value, and the value at such an edge.
  int OffsetByValue(int V) const;
  int ValueByOffset(int Offset) const;

  // OnChange fires on every move of the value; OnChanged fires once when a drag, ruler press or
  // key action ends.
  TNotifyEvent OnChange, OnChanged;
  // Called from Paint while soShowPoints is set, in place of the default ticks.
  TDrawPointsEvent OnDrawPoints;

  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  bool WantsKey(uint16_t Key, TShiftState Shift) override;
  void WndProc(TMessage& Message) override;
  void DoEnter() override;
  void DoExit() override;
  void Resize() override;

 protected:
  // Returning false blocks thumb drags and key steps, as ReadOnly does.
  virtual bool CanModify() { return true; }
  // The client rectangle without the bevel.
  virtual TRect SliderClientRect() const;
  // Rebuilds the ruler and places ruler, thumb and tick area after changes of size, picture or
  // style.
  virtual void AdjustElements();
  virtual void ThumbMouseDown(int X, int Y);
  virtual void ThumbMouseMove(int X, int Y);
  virtual void ThumbMouseUp();
  // PointsStep is the base value step, widened by whole multiples until ticks are far enough
  // apart.
  virtual void DefaultDrawPoints(int PointsStep, int PointsHeight, int ExtremePointsHeight);
  void EnabledChanged() override;
  void Loaded() override;
  void Change();
  void Changed();

 private:
  enum TRegionCode { rcNone, rcHome, rcEnd, rcIncrease, rcDecrease };
  // One bit per TSliderImage, set while that picture is user-assigned.
  unsigned FUserImages = 0;
  std::array<std::unique_ptr<TBitmap>, 4> FImages;
  // Pixels at each end of the ruler picture that are copied once and never tiled.
  int FEdgeSize = 2;
  // The ruler picture tiled to the control's length.
  std::unique_ptr<TBitmap> FRuler;
  TPoint FRulerOrigin;
  TRect FThumbRect;
  bool FThumbDown = false;
  TNumThumbStates FNumThumbStates = 2;
  TRect FPointsRect;
  TSliderOrientation FOrientation = soHorizontal;
  TSliderOptions FOptions = soShowFocus | soShowPoints | soSmooth;
  TBevelCut FBevelStyle = bvNone;
  int FBevelWidth = 1;
  int FMinValue = 0, FMaxValue = 100, FIncrement = 10, FValue = 0;
  // Grab point within the thumb, along the axis, during a drag.
  int FHit = 0;
  // FSliding and FThumbDown cover a thumb drag; FTracking and FTimerActive cover a press on the
  // ruler beside the thumb.
  bool FFocused = false, FSliding = false, FTracking = false, FTimerActive = false;
  TPoint FMousePos;
  // The side of the thumb where the ruler press began.
  TRegionCode FStartRegion = rcNone;
  bool FReadOnly = false;

  bool Horizontal() const { return FOrientation == soHorizontal; }
  TBitmap* ThumbImage() const { return FImages[Horizontal() ? siHThumb : siVThumb].get(); }
  TBitmap* RulerImage() const { return FImages[Horizontal() ? siHRuler : siVRuler].get(); }
  int ThumbWidth() const;
  int ThumbHeight() const;
  int RulerLength() const;
  int MinIndent() const;
  void SetMinMax(int NewMin, int NewMax);
  void BuildRuler(const TRect& R);
  void SetThumbOffset(int Offset);
  void PlaceThumb(int Offset);
  void DrawPoints();
  TRegionCode RegionAt(TPoint P) const;
  void Step(TRegionCode Code);
  void TimerTrack();
  void StopTracking();
};

// The same slider under its own class name.
class TVxSlider : public TVxCustomSlider {
 public:
  using TVxCustomSlider::TVxCustomSlider;
  std::string ClassName() const override { return "TVxSlider"; }
};
