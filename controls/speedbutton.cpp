/*
 * Draws flat or raised buttons with a caption and a glyph cut from a strip of pictures, one per
 * state. TVxButtonGlyph lays out glyph, caption and drop-down mark, and builds each state's
 * picture on first use. It stores them in a TGlyphList for that picture size, inside one shared
 * TGlyphCache that the first glyph creates and the last one deletes once no list is left.
 * TVxSpeedButton paints into an off-screen bitmap and clicks itself on release inside. It keeps
 * the buttons of one group under one parent mutually exclusive, can repeat clicks on a timer or
 * open a menu on press, and mirrors a linked action.
 */
#include "controls/speedbutton.h"

#include <algorithm>

#include "controls/ctlutils.h"
#include "platform/gui/imglist.h"

// ---------------------------------------------------------------------------------------------
// TGlyphList and TGlyphCache

int TGlyphList::AddMasked(TBitmap* Image, TColor MaskColor) {
  auto Copy = std::make_unique<TBitmap>();
  Copy->SetPixelFormat(pf24bit);
  Copy->SetSize(FWidth, FHeight);
  // Only the top-left FWidth x FHeight part of the image is kept.
  Copy->Canvas()->CopyRect(TRect(0, 0, FWidth, FHeight), Image->Canvas(), TRect(0, 0, FWidth, FHeight));
  // ColorToRGB turns a system colour into its pixel value, so the mask matches real pixels.
  Copy->SetTransparentColor(ColorToRGB(MaskColor) & 0xFFFFFF);
  Copy->SetTransparent(true);
  size_t Slot = 0;
  while (Slot < FSlots.size() && FSlots[Slot]) ++Slot;
  if (Slot == FSlots.size()) FSlots.emplace_back();
  FSlots[Slot] = std::move(Copy);
  // FCount counts filled slots; TGlyphCache drops a list when it reaches zero.
  ++FCount;
  return int(Slot);
}

void TGlyphList::Delete(int Index) {
  // Out-of-range and already empty slots are ignored, so FCount is decremented once per picture.
  if (Index < 0 || size_t(Index) >= FSlots.size() || !FSlots[size_t(Index)]) return;
  FSlots[size_t(Index)].reset();
  --FCount;
}

TBitmap* TGlyphList::Image(int Index) const {
  return Index >= 0 && size_t(Index) < FSlots.size() ? FSlots[size_t(Index)].get() : nullptr;
}

void TGlyphList::Draw(TCanvas* Canvas, int X, int Y, int Index) const {
  if (TBitmap* B = Image(Index)) Canvas->Draw(X, Y, B);
}

void ImageListDrawDisabled(TGlyphList* Images, TCanvas* Canvas, int X, int Y, int Index,
                           TColor HighlightColor, TColor ShadowColor, bool DrawHighlight) {
  TBitmap* Image = Images ? Images->Image(Index) : nullptr;
  if (!Image || !Canvas) return;
  const TColor Key = Image->TransparentColor() & 0xFFFFFF;
  std::unique_ptr<TBitmap> Embossed(
      CreateDisabledBitmapEx(Image, Key, Key, HighlightColor, ShadowColor, DrawHighlight));
  DrawBitmapTransparent(Canvas, X, Y, Embossed.get(), Key);
}

TGlyphCache::~TGlyphCache() {
  for (TGlyphList* L : FLists) delete L;
}

TGlyphList* TGlyphCache::GetList(int Width, int Height) {
  // Newest lists are searched first; glyphs of the same size share one list.
  for (auto It = FLists.rbegin(); It != FLists.rend(); ++It)
    if ((*It)->Width() == Width && (*It)->Height() == Height) return *It;
  FLists.push_back(new TGlyphList(Width, Height));
  return FLists.back();
}

void TGlyphCache::ReturnList(TGlyphList* List) {
  // A list is kept while any glyph still holds a slot in it; an empty one is removed and deleted.
  if (!List || List->Count() > 0) return;
  auto It = std::find(FLists.begin(), FLists.end(), List);
  if (It != FLists.end()) FLists.erase(It);
  delete List;
}

namespace {
// Created by the first TVxButtonGlyph and deleted when the last one goes and the cache is empty.
TGlyphCache* Cache = nullptr;
int GlyphCount = 0;
int SpeedButtonCount = 0;

// The room the drop-down mark takes beside a caption, and beside a glyph.
constexpr int kDropDownMarkRoom = 9, kDropDownMarkGlyphRoom = 6;

// The drop-down mark: a triangle pointing down, rows of 7, 5, 3 and 1 pixels from At; embossed
// (highlight one pixel down and right, shadow over it) on a disabled button.
void DrawDropDownMark(TCanvas* Canvas, TPoint At, bool Disabled);

// An 8 x 8 checker of button face and highlight: the face of a button held down in its group.
void FillDither(TCanvas* Canvas, const TRect& R) {
  const TColor Face = ColorToRGB(clBtnFace), Light = ColorToRGB(clBtnHighlight);
  for (int Y = R.Top; Y < R.Bottom; ++Y)
    for (int X = R.Left; X < R.Right; ++X) Canvas->SetPixel(X, Y, ((X + Y) & 1) ? Face : Light);
}
}  // namespace

// Null before the first glyph exists and after the cache has been deleted.
TGlyphCache* GlyphCache() {
  return Cache;
}

// ---------------------------------------------------------------------------------------------
// TVxButtonGlyph

TVxButtonGlyph::TVxButtonGlyph() : FOriginal(std::make_unique<TBitmap>()) {
  // -1 marks a state whose picture is not built yet.
  FIndexes.fill(-1);
  if (!Cache) Cache = new TGlyphCache();
  ++GlyphCount;
}

TVxButtonGlyph::~TVxButtonGlyph() {
  // Returns the slots first, so the cache can be empty when the count reaches zero.
  Invalidate();
  if (--GlyphCount == 0 && Cache && Cache->Empty()) {
    delete Cache;
    Cache = nullptr;
  }
}

void TVxButtonGlyph::Invalidate() {
  // Drops every cached state picture and gives the list back; the next draw rebuilds them.
  for (int& I : FIndexes) {
    if (I != -1 && FGlyphList) FGlyphList->Delete(I);
    I = -1;
  }
  if (FGlyphList && Cache) Cache->ReturnList(FGlyphList);
  FGlyphList = nullptr;
}

void TVxButtonGlyph::GlyphChanged() {
  Invalidate();
  if (OnChange) OnChange(this);
}

void TVxButtonGlyph::SetGlyph(TBitmap* Value) {
  if (Value)
    FOriginal->Assign(Value);
  else
    FOriginal = std::make_unique<TBitmap>();
  // A strip of square pictures sets the count: 64 x 16 gives 4, and more than 5 falls back to 1. A
  // width that is not a multiple of the height keeps the current count.
  if (Value && Value->Height() > 0 && Value->Width() % Value->Height() == 0) {
    const int N = Value->Width() / Value->Height();
    FNumGlyphs = N > 5 ? 1 : Max(N, 1);
  }
  GlyphChanged();
}

void TVxButtonGlyph::SetNumGlyphs(TVxNumGlyphs Value) {
  Value = Min(Max(Value, 1), 5);
  if (Value == FNumGlyphs) return;
  FNumGlyphs = Value;
  GlyphChanged();
}

void TVxButtonGlyph::SetTransparentColor(TColor Value) {
  if (Value == FTransparentColor) return;
  FTransparentColor = Value;
  GlyphChanged();
}

int TVxButtonGlyph::CreateButtonGlyph(TVxButtonState State) {
  // The down picture needs a third image in the strip; with fewer, the up picture is used.
  if (State == rbsDown && FNumGlyphs < 3) State = rbsUp;
  int& Index = FIndexes[size_t(State)];
  if (Index != -1) return Index;
  if (FOriginal->Empty()) return -1;
  const int IW = FOriginal->Width() / FNumGlyphs, IH = FOriginal->Height();
  if (IW <= 0 || IH <= 0) return -1;
  // The list is chosen by the size of one picture and kept until Invalidate.
  if (!FGlyphList) FGlyphList = Cache->GetList(IW, IH);
  auto Part = [&](int Image) {
    auto B = std::make_unique<TBitmap>();
    B->SetPixelFormat(pf24bit);
    B->SetSize(IW, IH);
    B->Canvas()->CopyRect(TRect(0, 0, IW, IH), FOriginal->Canvas(), Bounds(Image * IW, 0, IW, IH));
    return B;
  };
  const TColor Key = ColorToRGB(FTransparentColor) & 0xFFFFFF;
  std::unique_ptr<TBitmap> Img;
  switch (State) {
    case rbsUp:
    case rbsDown:
    case rbsExclusive:
      // Up, down and exclusive use the strip picture at the state's own position, or the first
      // picture when the strip is shorter.
      Img = Part(int(State) < FNumGlyphs ? int(State) : 0);
      break;
    case rbsDisabled:
      // Disabled uses the second picture when there is one, else an embossed copy of the first.
      if (FNumGlyphs > 1) {
        Img = Part(1);
      } else {
        std::unique_ptr<TBitmap> Up = Part(0);
        Img.reset(CreateDisabledBitmapEx(Up.get(), Key, Key, clBtnHighlight, clBtnShadow, true));
      }
      break;
    case rbsInactive:
      // Inactive uses a fifth picture when there is one, else the first turned grey.
      if (FNumGlyphs > 4) {
        Img = Part(4);
      } else {
        Img = Part(0);
        const uint32_t Face = uint32_t(ColorToRGB(clBtnFace));
        for (int Y = 0; Y < IH; ++Y) {
          uint32_t* Row = Img->ScanLine(Y);
          for (int X = 0; X < IW; ++X) {
            const uint32_t P = Row[X] & 0xFFFFFF;
            const uint32_t R = (P >> 16) & 255, G = (P >> 8) & 255, B = P & 255;
            // The scan-line pixel has red in bits 16-23, while TColor keeps red in the low byte,
            // so C is rebuilt in TColor order to compare with Key and Face.
            const TColor C = TColor(R | (G << 8) | (B << 16));
            // Transparent and face-coloured pixels keep their colour.
            if (C == Key || uint32_t(C) == Face) continue;
            // Weights summing to 256: pure red 255 gives 255 * 77 / 256 = 76.
            const uint32_t Grey = (R * 77 + G * 150 + B * 29) / 256;
            Row[X] = 0xFF000000u | (Grey << 16) | (Grey << 8) | Grey;
          }
        }
      }
      break;
  }
  Index = FGlyphList->AddMasked(Img.get(), Key);
  return Index;
}

unsigned TVxButtonGlyph::TextFlags() const {
  // Single-line text unless word wrap is on; alignment and reading order are added below.
  unsigned Flags = FWordWrap ? DT_WORDBREAK : DT_SINGLELINE;
  if (FAlignment == taCenter)
    Flags |= DT_CENTER;
  else if (FAlignment == taRightJustify)
    Flags |= DT_RIGHT;
  if (Application && Application->UseRightToLeftReading()) Flags |= DT_RTLREADING;
  return Flags;
}

std::string TVxButtonGlyph::CalcButtonLayout(TCanvas* Canvas, const TRect& Client, TPoint Offset,
                                             const std::string& Caption, TButtonLayout Layout, int Margin,
                                             int Spacing, TPoint& GlyphPos, TRect& TextBounds, bool DrawMark,
                                             TPoint* MarkPos) {
  const TSize ClientSize(Client.Width(), Client.Height());
  TSize GlyphSize;
  if (!FOriginal->Empty()) GlyphSize = TSize(FOriginal->Width() / FNumGlyphs, FOriginal->Height());
  const bool Horizontal = Layout == blGlyphLeft || Layout == blGlyphRight;
  // Horizontal layouts leave the text the width minus glyph, margin and spacing, with an automatic
  // -1 counted as 0; vertical layouts give it the full width.
  int Room = Horizontal
                 ? ClientSize.cx - GlyphSize.cx - (Margin == -1 ? 0 : Margin) - (Spacing == -1 ? 0 : Spacing)
                 : ClientSize.cx;
  if (DrawMark) Room -= kDropDownMarkRoom;
  std::string Text = Caption;
  // Without word wrap, each line is shortened to the room by itself and the line breaks are kept.
  if (!FWordWrap && !Text.empty()) {
    // Every line is shortened on its own.
    std::string Out, Line;
    for (size_t I = 0; I <= Text.size(); ++I) {
      if (I == Text.size() || Text[I] == '\n' || Text[I] == '\r') {
        if (!Line.empty()) Out += MinimizeText(Line, Canvas, Max(Room, 0));
        if (I < Text.size()) Out += Text[I];
        Line.clear();
      } else {
        Line += Text[I];
      }
    }
    Text = Out;
  }
  TSize TextSize;
  if (!Text.empty()) {
    // Measures the text at the available width, at least 1 pixel.
    TRect Calc(0, 0, Max(Room, 1), 0);
    Canvas->DrawText(Text, Calc, TextFlags() | DT_CALCRECT);
    TextSize = TSize(Calc.Width(), Calc.Height());
  }
  // The mark widens the caption (no glyph, or the glyph left of it) or the glyph.
  const bool MarkOnText = DrawMark && (GlyphSize.cx == 0 || Layout == blGlyphLeft);
  const bool MarkOnGlyph = DrawMark && !MarkOnText;
  // The padded sizes place things; the real sizes give the text bounds and mark place.
  const TSize RealText = TextSize, RealGlyph = GlyphSize;
  if (MarkOnText) TextSize.cx += kDropDownMarkRoom;
  if (MarkOnGlyph) GlyphSize.cx += kDropDownMarkGlyphRoom;
  TPoint TextPos;
  if (Horizontal) {
    // Centres across the axis, rounding up: a client of 25 and a glyph of 16 give (25 - 16 + 1) /
    // 2 = 5.
    GlyphPos.Y = (ClientSize.cy - GlyphSize.cy + 1) / 2;
    TextPos.Y = (ClientSize.cy - TextSize.cy + 1) / 2;
  } else {
    GlyphPos.X = (ClientSize.cx - GlyphSize.cx + 1) / 2;
    TextPos.X = (ClientSize.cx - TextSize.cx + 1) / 2;
  }
  // With only a glyph or only text, there is no gap between them.
  if (TextSize.cx == 0 || GlyphSize.cx == 0) Spacing = 0;
  const int ClientAxis = Horizontal ? ClientSize.cx : ClientSize.cy;
  const int GlyphAxis = Horizontal ? GlyphSize.cx : GlyphSize.cy;
  const int TextAxis = Horizontal ? TextSize.cx : TextSize.cy;
  // -1 means automatic. Both automatic split the free space into three equal gaps: width 75, glyph
  // 16 and text 29 give margin and spacing 10. Margin alone centres the group; spacing alone takes
  // half of what is left after the margin.
  if (Margin == -1) {
    if (Spacing == -1) {
      Margin = (ClientAxis - (GlyphAxis + TextAxis)) / 3;
      Spacing = Margin;
    } else {
      Margin = (ClientAxis - (GlyphAxis + Spacing + TextAxis) + 1) / 2;
    }
  } else if (Spacing == -1) {
    Spacing = (ClientAxis - (Margin + GlyphAxis) - TextAxis) / 2;
  }
  switch (Layout) {
    case blGlyphLeft:
      GlyphPos.X = Margin;
      TextPos.X = GlyphPos.X + GlyphSize.cx + Spacing;
      break;
    case blGlyphRight:
      GlyphPos.X = ClientSize.cx - Margin - GlyphSize.cx;
      TextPos.X = GlyphPos.X - Spacing - TextSize.cx;
      break;
    case blGlyphTop:
      GlyphPos.Y = Margin;
      TextPos.Y = GlyphPos.Y + GlyphSize.cy + Spacing;
      break;
    case blGlyphBottom:
      GlyphPos.Y = ClientSize.cy - Margin - GlyphSize.cy;
      TextPos.Y = GlyphPos.Y - Spacing - TextSize.cy;
      break;
  }
  // Moves into the client rect, plus the one-pixel shift of a pressed button.
  GlyphPos = TPoint(GlyphPos.X + Client.Left + Offset.X, GlyphPos.Y + Client.Top + Offset.Y);
  TextBounds =
      Bounds(TextPos.X + Client.Left + Offset.X, TextPos.Y + Client.Top + Offset.Y, RealText.cx, RealText.cy);
  if (MarkPos) {
    // The triangle's 7 x 4 pixels, after the caption (or the glyph), centred on its height.
    if (MarkOnText)
      *MarkPos = TPoint(
          TextBounds.Left + RealText.cx + 1,
          (RealText.cy > 0 ? TextBounds.Top + RealText.cy / 2 : Client.Top + Offset.Y + ClientSize.cy / 2) -
              2);
    else if (MarkOnGlyph)
      *MarkPos = TPoint(GlyphPos.X + RealGlyph.cx, GlyphPos.Y + RealGlyph.cy / 2 - 2);
  }
  // The shortened text, which is what must be drawn.
  return Text;
}

namespace {
void DrawDropDownMark(TCanvas* Canvas, TPoint At, bool Disabled) {
  auto Triangle = [Canvas, At](int DX, int DY, TColor Color) {
    // Row r covers pixels r to 6 - r, so the rows are 7, 5, 3 and 1 pixels wide.
    for (int Row = 0; Row < 4; ++Row)
      for (int X = Row; X < 7 - Row; ++X) Canvas->SetPixel(At.X + DX + X, At.Y + DY + Row, Color);
  };
  if (Disabled) {
    // The highlight copy goes first, so the shadow copy overlaps it.
    Triangle(1, 1, clBtnHighlight);
    Triangle(0, 0, clBtnShadow);
  } else {
    Triangle(0, 0, clBtnText);
  }
}
}  // namespace

void TVxButtonGlyph::DrawButtonGlyph(TCanvas* Canvas, TPoint GlyphPos, TVxButtonState State) {
  // Builds and caches the state's picture on first use; -1 means no glyph.
  const int Index = CreateButtonGlyph(State);
  if (Index != -1 && FGlyphList) FGlyphList->Draw(Canvas, GlyphPos.X, GlyphPos.Y, Index);
}

void TVxButtonGlyph::DrawButtonText(TCanvas* Canvas, const std::string& Caption, TRect TextBounds,
                                    TVxButtonState State) {
  if (Caption.empty()) return;
  Canvas->Brush()->SetStyle(bsClear);
  const unsigned Flags = TextFlags() | DT_VCENTER;
  // A disabled caption gets a highlight copy one pixel down and right, then the shadow colour on
  // top.
  if (State == rbsDisabled) {
    TRect Shifted = OffsetRect(TextBounds, 1, 1);
    Canvas->Font()->SetColor(clBtnHighlight);
    Canvas->DrawText(Caption, Shifted, Flags);
    Canvas->Font()->SetColor(clBtnShadow);
  }
  Canvas->DrawText(Caption, TextBounds, Flags);
}

TRect TVxButtonGlyph::Draw(TCanvas* Canvas, const TRect& Client, TPoint Offset, const std::string& Caption,
                           TButtonLayout Layout, int Margin, int Spacing, TVxButtonState State,
                           bool DrawMark) {
  TPoint GlyphPos, MarkPos;
  TRect TextBounds;
  const std::string Text = CalcButtonLayout(Canvas, Client, Offset, Caption, Layout, Margin, Spacing,
                                            GlyphPos, TextBounds, DrawMark, &MarkPos);
  DrawButtonGlyph(Canvas, GlyphPos, State);
  // An inactive button draws its caption as up, so only the glyph looks grey.
  DrawButtonText(Canvas, Text, TextBounds, State == rbsInactive ? rbsUp : State);
  if (DrawMark) DrawDropDownMark(Canvas, MarkPos, State == rbsDisabled);
  return TextBounds;
}

// ---------------------------------------------------------------------------------------------
// TVxSpeedButton

TVxSpeedButton::TVxSpeedButton(TComponent* AOwner)
    : TGraphicControl(AOwner),
      FGlyph(std::make_unique<TVxButtonGlyph>()),
      FDrawImage(std::make_unique<TBitmap>()) {
  ++SpeedButtonCount;
  // Every glyph change repaints the button.
  FGlyph->OnChange = [this](TObject*) { Invalidate(); };
  // The button fires its click itself on release, so that a group button toggles first.
  SetControlStyle(csCaptureMouse | csDoubleClicks);
  // Default size 25 x 25.
  SetBounds(Left(), Top(), 25, 25);
  SetParentFont(true);
  SetShowHint(true);
  SetParentShowHint(false);
}

TVxSpeedButton::~TVxSpeedButton() {
  --SpeedButtonCount;
}

int TVxSpeedButton::ButtonCount() {
  return SpeedButtonCount;
}

void TVxSpeedButton::SetGlyph(TBitmap* V) {
  // A glyph set here replaces one taken from an action and stops ActionChanged from overwriting
  // it.
  FGlyphFromAction = false;
  FGlyph->SetGlyph(V);
  // Takes the bitmap's transparent colour as the glyph's key.
  if (V) FGlyph->SetTransparentColor(V->TransparentColor() & 0xFFFFFF);
  Invalidate();
}

void TVxSpeedButton::SetNumGlyphs(TVxNumGlyphs V) {
  FGlyph->SetNumGlyphs(V > 5 ? 5 : V);
  Invalidate();
}

void TVxSpeedButton::SetLayout(TButtonLayout V) {
  if (V == FLayout) return;
  FLayout = V;
  Invalidate();
}

void TVxSpeedButton::SetMargin(int V) {
  // -1 means automatic; anything lower is rejected.
  if (V == FMargin || V < -1) return;
  FMargin = V;
  Invalidate();
}

void TVxSpeedButton::SetSpacing(int V) {
  if (V == FSpacing) return;
  FSpacing = V;
  Invalidate();
}

void TVxSpeedButton::SetFlat(bool V) {
  if (V == FFlat) return;
  FFlat = V;
  Invalidate();
}

void TVxSpeedButton::SetStyle(TButtonStyle V) {
  if (V == FStyle) return;
  FStyle = V;
  Invalidate();
}

void TVxSpeedButton::SetTransparent(bool V) {
  if (V == FTransparent) return;
  FTransparent = V;
  Invalidate();
}

void TVxSpeedButton::SetGrayedInactive(bool V) {
  if (V == FGrayedInactive) return;
  FGrayedInactive = V;
  Invalidate();
}

void TVxSpeedButton::SetWordWrap(bool V) {
  if (V == FGlyph->WordWrap()) return;
  FGlyph->SetWordWrap(V);
  Invalidate();
}

void TVxSpeedButton::SetAlignment(TAlignment V) {
  if (V == FGlyph->Alignment()) return;
  FGlyph->SetAlignment(V);
  Invalidate();
}

void TVxSpeedButton::SetAllowTimer(bool V) {
  FAllowTimer = V;
  // Turning the timer off destroys it; the next press creates it again if it is allowed.
  if (!V) {
    delete FRepeatTimer;
    FRepeatTimer = nullptr;
  }
}

void TVxSpeedButton::SetCaption(const std::string& S) {
  TGraphicControl::SetCaption(S);
  Invalidate();
}

// --- groups -----------------------------------------------------------------------------------

void TVxSpeedButton::SetDown(bool V) {
  // A button outside a group never stays down.
  if (FGroupIndex == 0) V = false;
  if (V == FDown) return;
  // A down button comes up only when AllowAllUp is set.
  if (FDown && !FAllowAllUp) return;
  FDown = V;
  if (V) {
    FState = rbsExclusive;
    // The other buttons of the group release.
    UpdateExclusive();
  } else {
    FState = rbsUp;
  }
  Repaint();
}

void TVxSpeedButton::SetGroupIndex(int V) {
  if (V == FGroupIndex) return;
  FGroupIndex = V;
  // Joining a group makes the others take this button's AllowAllUp and release if this one is
  // down.
  UpdateExclusive();
}

void TVxSpeedButton::SetAllowAllUp(bool V) {
  if (V == FAllowAllUp) return;
  FAllowAllUp = V;
  UpdateExclusive();
}

// Tells the other buttons of the group: they share AllowAllUp, and they release when this one is
// down.
void TVxSpeedButton::UpdateExclusive() {
  if (FGroupIndex == 0 || !Parent()) return;
  TWinControl* P = Parent();
  // Only buttons under the same parent form a group.
  for (int I = 0; I < P->ControlCount(); ++I)
    if (auto* B = dynamic_cast<TVxSpeedButton*>(P->Controls(I)); B && B != this) B->GroupNotify(this);
}

void TVxSpeedButton::GroupNotify(TVxSpeedButton* Sender) {
  if (Sender->FGroupIndex != FGroupIndex) return;
  // Released directly rather than through SetDown, so AllowAllUp is not checked and no further
  // notices are sent.
  if (Sender->FDown && FDown) {
    FDown = false;
    FState = rbsUp;
    Invalidate();
  }
  FAllowAllUp = Sender->FAllowAllUp;
}

// --- mouse ------------------------------------------------------------------------------------

void TVxSpeedButton::MouseEnter() {
  TGraphicControl::MouseEnter();
  // Hover counts only when enabled and in the foreground; a flat button shows its frame only while
  // hovered.
  if (!FMouseInControl && Enabled() && IsForegroundTask()) {
    FMouseInControl = true;
    if (FFlat) Repaint();
  }
}

void TVxSpeedButton::MouseLeave() {
  TGraphicControl::MouseLeave();
  // During a drag the button keeps its hover look.
  if (FMouseInControl && Enabled() && !FDragging) {
    FMouseInControl = false;
    if (FFlat) Invalidate();
  }
}

void TVxSpeedButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TGraphicControl::MouseDown(Button, Shift, X, Y);
  // Presses are ignored while the drop-down menu is open.
  if (Button != mbLeft || !Enabled() || FMenuTracking) return;
  if (!FMouseInControl) {
    FMouseInControl = true;
    Repaint();
  }
  // A down group button keeps its exclusive look.
  if (!FDown) {
    FState = rbsDown;
    Repaint();
  }
  FDragging = true;
  SetMouseCapture(true);
  // An auto-popup menu opens on press, and no repeat timer starts.
  if (FDropDownMenu && FDropDownMenu->AutoPopup) {
    DropDown();
    return;
  }
  if (FAllowTimer) {
    if (!FRepeatTimer) {
      FRepeatTimer = new TTimer(this);
      FRepeatTimer->SetEnabled(false);
      FRepeatTimer->OnTimer = [this](TObject*) { TimerExpired(); };
    }
    // The first repeat waits FInitPause; TimerExpired then switches to FRepeatInterval.
    FRepeatTimer->SetInterval(FInitPause);
    FRepeatTimer->SetEnabled(true);
  }
}

void TVxSpeedButton::TimerExpired() {
  FRepeatTimer->SetInterval(FRepeatInterval);
  // Clicks only while shown pressed and capturing; with the pointer outside, the timer keeps
  // running without clicking.
  if (FState != rbsDown || !MouseCapture()) return;
  try {
    Click();
  } catch (...) {
    // An exception from the click stops the timer before it propagates.
    FRepeatTimer->SetEnabled(false);
    throw;
  }
}

void TVxSpeedButton::MouseMove(TShiftState Shift, int X, int Y) {
  TGraphicControl::MouseMove(Shift, X, Y);
  if (!FDragging) return;
  TVxButtonState NewState;
  // While dragging, the pressed look follows the pointer in and out; a down group button stays
  // exclusive.
  if (Inside(X, Y))
    NewState = FDown ? rbsExclusive : rbsDown;
  else
    NewState = FDown ? rbsExclusive : rbsUp;
  if (NewState != FState) {
    FState = NewState;
    Invalidate();
  }
}

void TVxSpeedButton::DropDown() {
  const bool Rtl = Application && Application->UseRightToLeftReading();
  TPoint Corner;
  if (FMenuPosition == dmpRight)
    Corner = TPoint(Rtl ? -1 : Width() + 1, Height());
  else
    Corner = TPoint(Rtl ? -1 : 0, Height());
  const TPoint At = ClientToScreen(Corner);
  // MouseDown and MouseUp ignore input while the menu runs.
  FMenuTracking = true;
  FDropDownMenu->PopupComponent = this;
  try {
    FDropDownMenu->Popup(At.X, At.Y);
  } catch (...) {
    // The flag is reset even if the menu throws.
    FMenuTracking = false;
    throw;
  }
  FMenuTracking = false;
  // The button acts as released; the release of the press that opened the menu came while it was
  // open and clicks nothing.
  FDragging = false;
  SetMouseCapture(false);
  FState = FDown && FGroupIndex != 0 ? rbsExclusive : rbsUp;
  FMouseInControl = false;
  Repaint();
}

void TVxSpeedButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TGraphicControl::MouseUp(Button, Shift, X, Y);
  // Any release stops repeating.
  if (FRepeatTimer) FRepeatTimer->SetEnabled(false);
  // Nothing happens unless the press began here and no menu is open.
  if (!FDragging || FMenuTracking) return;
  FDragging = false;
  const bool In = Inside(X, Y);
  if (FGroupIndex == 0) {
    FState = rbsUp;
    // A plain button comes up, and the hover look follows where it was released.
    FMouseInControl = In;
  } else if (In) {
    // SetDown may refuse when AllowAllUp is off, so the look is read back from FDown.
    SetDown(!FDown);
    FState = FDown ? rbsExclusive : rbsUp;
  } else if (FDown) {
    FState = rbsExclusive;
  } else {
    FState = rbsUp;
  }
  Repaint();
  // The click comes after the repaint and only for a release inside the button.
  if (In) Click();
}

void TVxSpeedButton::DblClick() {
  // Double-clicks pass on only while the button is down.
  if (FDown) TGraphicControl::DblClick();
}

void TVxSpeedButton::WndProc(TMessage& Message) {
  if (Message.Msg == CM_DIALOGCHAR) {
    // A caption accelerator clicks the button; Result 1 marks the message handled.
    if (Enabled() && Showing() && IsAccel(char(Message.WParam), Caption())) {
      Click();
      Message.Result = 1;
      return;
    }
  }
  TGraphicControl::WndProc(Message);
}

void TVxSpeedButton::SetDropDownMenu(TPopupMenu* V) {
  if (V == FDropDownMenu) return;
  // Free notification makes Notification clear the pointer when the menu is destroyed.
  if (FDropDownMenu) FDropDownMenu->RemoveFreeNotification(this);
  FDropDownMenu = V;
  if (FDropDownMenu) FDropDownMenu->FreeNotification(this);
  // The mark is drawn only when MarkDropDown is set.
  if (FMarkDropDown) Invalidate();
}

void TVxSpeedButton::SetMarkDropDown(bool V) {
  if (V == FMarkDropDown) return;
  FMarkDropDown = V;
  Invalidate();
}

void TVxSpeedButton::SetAction(TBasicAction* V) {
  if (V == FAction) return;
  if (FAction) {
    // The old action stops reporting changes here before the new one is linked.
    FAction->RemoveChangeHandler(FActionHandler);
    FAction->RemoveFreeNotification(this);
  }
  FAction = V;
  FActionHandler = 0;
  if (!FAction) return;
  FAction->FreeNotification(this);
  FActionHandler = FAction->AddChangeHandler([this] { ActionChanged(); });
  // Takes the action's current state at once.
  ActionChanged();
}

void TVxSpeedButton::ActionChanged() {
  auto* A = dynamic_cast<TCustomAction*>(FAction);
  // Only custom actions carry caption, state and image.
  if (!A) return;
  SetCaption(A->Caption());
  SetEnabled(A->Enabled());
  SetHint(A->Hint());
  SetVisible(A->Visible());
  // Checked maps to Down for group buttons only.
  if (FGroupIndex != 0) SetDown(A->Checked());
  // The action's picture, while the button has none of its own: drawn on fuchsia, which becomes
  // the transparent colour.
  TImageList* Images = A->ActionList() ? A->ActionList()->Images() : nullptr;
  // Also replaces a glyph taken from an earlier action; only an index inside the list counts.
  if ((Glyph()->Empty() || FGlyphFromAction) && Images && A->ImageIndex() >= 0 &&
      A->ImageIndex() < Images->Count()) {
    TBitmap Picture;
    Picture.SetPixelFormat(pf24bit);
    Picture.SetSize(Images->Width(), Images->Height());
    Picture.Canvas()->Brush()->SetColor(clFuchsia);
    Picture.Canvas()->FillRect(TRect(0, 0, Images->Width(), Images->Height()));
    Images->Draw(Picture.Canvas(), 0, 0, A->ImageIndex());
    FGlyph->SetGlyph(&Picture);
    FGlyph->SetTransparentColor(clFuchsia);
    FGlyphFromAction = true;
  }
  Invalidate();
}

void TVxSpeedButton::Click() {
  // Without an OnClick handler, a linked action runs instead of the base click.
  if (!OnClick && FAction) {
    FAction->Execute();
    return;
  }
  TGraphicControl::Click();
}

void TVxSpeedButton::Notification(TComponent* AComponent, TOperation Operation) {
  TGraphicControl::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  // Pointers to destroyed components are cleared.
  if (AComponent == FDropDownMenu) FDropDownMenu = nullptr;
  if (AComponent == FAction) {
    FAction = nullptr;
    FActionHandler = 0;
  }
}

void TVxSpeedButton::SetVisible(bool V) {
  TGraphicControl::SetVisible(V);
  // A hidden button loses its hover look.
  if (!V) FMouseInControl = false;
}

void TVxSpeedButton::SetEnabled(bool V) {
  TGraphicControl::SetEnabled(V);
  if (!V) FMouseInControl = false;
  Invalidate();
}

// --- painting ---------------------------------------------------------------------------------

TRect TVxSpeedButton::PaintGlyph(TCanvas* Canvas, const TRect& ARect, TVxButtonState AState, bool DrawMark) {
  // A pressed button shifts glyph and caption one pixel down and right.
  const TPoint Offset = (AState == rbsDown || AState == rbsExclusive) ? TPoint(1, 1) : TPoint(0, 0);
  return FGlyph->Draw(Canvas, ARect, Offset, Caption(), FLayout, FMargin, FSpacing, AState, DrawMark);
}

void TVxSpeedButton::Paint() {
  const int W = Width(), H = Height();
  if (W <= 0 || H <= 0) return;
  // Disabling forces the disabled look and ends any drag; re-enabling restores the up or exclusive
  // look.
  if (!Enabled()) {
    FState = rbsDisabled;
    FDragging = false;
  } else if (FState == rbsDisabled) {
    FState = (FDown && FGroupIndex != 0) ? rbsExclusive : rbsUp;
  }
  TVxButtonState PaintState = FState;
  // A flat, unhovered button with GrayedInactive draws a grey glyph without changing FState.
  if (FFlat && !FMouseInControl && !HasState(csDesigning) && FGrayedInactive && FState != rbsDisabled)
    PaintState = rbsInactive;
  // Everything is drawn off screen and copied in one Draw at the end.
  FDrawImage->SetPixelFormat(pf24bit);
  FDrawImage->SetSize(W, H);
  TCanvas* C = FDrawImage->Canvas();
  C->SetFont(*Font());
  C->Brush()->SetStyle(bsSolid);
  C->Brush()->SetColor(clBtnFace);
  TRect R(0, 0, W, H);
  C->FillRect(R);
  // A transparent button starts from the parent's pixels under it.
  if (FTransparent) CopyParentImage(this, C);
  const bool Pressed = FState == rbsDown || FState == rbsExclusive;
  // The frame is skipped only for a flat button that is neither hovered nor held down in its
  // group, outside the designer.
  if (!FFlat || FMouseInControl || FState == rbsExclusive || HasState(csDesigning)) {
    const bool NewStyle = FStyle == bsNew || FStyle == bsAutoDetect;
    if (NewStyle) {
      if (Pressed) {
        C->Frame3D(R, clWindowFrame, clBtnHighlight, 1);
        if (!FFlat) C->Frame3D(R, clBtnShadow, clBtnFace, 1);
      } else if (FFlat) {
        C->Frame3D(R, clBtnHighlight, clBtnShadow, 1);
      } else {
        C->Frame3D(R, clBtnHighlight, clWindowFrame, 1);
        C->Frame3D(R, clBtnFace, clBtnShadow, 1);
      }
    } else if (Pressed) {
      if (FFlat) {
        C->Frame3D(R, clWindowFrame, clBtnHighlight, 1);
      } else {
        C->Brush()->SetColor(clWindowFrame);
        C->FrameRect(R);
        R = InflateRect(R, -1, -1);
        C->Pen()->SetColor(clBtnShadow);
        C->MoveTo(R.Left, R.Bottom - 1);
        C->LineTo(R.Left, R.Top);
        C->LineTo(R.Right, R.Top);
      }
    } else if (FFlat) {
      C->Frame3D(R, clBtnHighlight, clWindowFrame, 1);
    } else {
      C->Brush()->SetColor(clWindowFrame);
      C->FrameRect(R);
      R = InflateRect(R, -1, -1);
      C->Frame3D(R, clBtnHighlight, clBtnShadow, 1);
    }
  } else {
    // Without a frame, the dither below still stays two pixels inside.
    R = InflateRect(R, -2, -2);
  }
  // A button held down in its group gets the dithered face unless it is transparent.
  if (FState == rbsExclusive && !FTransparent) FillDither(C, R);
  C->Brush()->SetStyle(bsClear);
  C->Font()->SetColor(clBtnText);
  // The glyph and caption are laid out over the whole button; the mark needs both a menu and
  // MarkDropDown.
  PaintGlyph(C, TRect(0, 0, W, H), PaintState, FMarkDropDown && FDropDownMenu);
  Canvas()->Draw(0, 0, FDrawImage.get());
}
