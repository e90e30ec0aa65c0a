/*
 * Lays out and paints CSS block boxes, list items and the body's margins. A block built from style
 * properties keeps its style array: the constructor computes a provisional box at a containing
 * width of 400, and collapses its top margin with the block before it in the owning cell. Arrange
 * then recomputes the horizontal values against the real width, resolves the content width and
 * auto margins, handles clearance, floats and absolute positioning, and arranges the content
 * between two temporary indent records. Paint relies on the BoxRect, offsets and bottoms that
 * Arrange stored, so Arrange must run before it.
 */
#include "htmlview/htmlblock.h"

#include <algorithm>

#include "htmlview/htmlimages.h"
#include "htmlview/htmlsection.h"
#include "htmlview/htmltable.h"
#include "platform/core/sysutils.h"
#include "platform/gui/graphics.h"

// Collapses two adjoining vertical margins. Two non-negative margins give the larger (20 and 10
// give 20), two negative ones the more negative (-5 and -12 give -12), and mixed signs give the
// sum (20 and -5 give 15).
static int CollapseMargins(int T, int B) {
  if (T >= 0 && B >= 0) return std::max(T, B);
  if (T < 0 && B < 0) return std::min(T, B);
  return T + B;
}

// ContainingWidth drives percentage values. Auto horizontal margins and an auto width become
// AutoValue and an auto height becomes 0. Paddings, borders and sizes are clamped at zero, while
// vertical margins keep their sign so collapsing can handle negative ones.
TBoxValues BoxFromStyle(const TMarginArray& VM, int ContainingWidth, int EmPixels, int ExPixels) {
  ThtMarginArray M{};
  int AutoCount = 0;
  ConvertMargins(VM, ContainingWidth, 400, EmPixels, ExPixels, M, AutoCount);
  bool TopPara = false, BottomPara = false;
  // Runs over the same array M after ConvertMargins, so its vertical values are the ones kept; the
  // TopPara and BottomPara results are not used.
  ConvertVertMargins(VM, 400, EmPixels, ExPixels, M, TopPara, BottomPara);
  // Maps the converter's Auto marker to the AutoValue that ResolveWidth and WidthRange test for.
  auto A = [](int V) { return V == Auto ? AutoValue : V; };
  TBoxValues B;
  B.MarginTop = M[MI(MarginTop)];
  B.MarginBottom = M[MI(MarginBottom)];
  B.MarginLeft = A(M[MI(MarginLeft)]);
  B.MarginRight = A(M[MI(MarginRight)]);
  B.PaddingTop = std::max(0, M[MI(PaddingTop)]);
  B.PaddingRight = std::max(0, M[MI(PaddingRight)]);
  B.PaddingBottom = std::max(0, M[MI(PaddingBottom)]);
  B.PaddingLeft = std::max(0, M[MI(PaddingLeft)]);
  B.BorderTop = std::max(0, M[MI(BorderTopWidth)]);
  B.BorderRight = std::max(0, M[MI(BorderRightWidth)]);
  B.BorderBottom = std::max(0, M[MI(BorderBottomWidth)]);
  B.BorderLeft = std::max(0, M[MI(BorderLeftWidth)]);
  B.Width = M[MI(WidthProp)] == Auto ? AutoValue : std::max(0, M[MI(WidthProp)]);
  B.Height = M[MI(HeightProp)] == Auto ? 0 : std::max(0, M[MI(HeightProp)]);
  return B;
}

// Takes a ready box rather than style properties, so no style array is kept and Arrange never
// recomputes its horizontal values. The top margin is collapsed at once.
TBlock::TBlock(TSectionList* ADocument, const TBoxValues& ABox, TCellBasic* OwnerCell,
               const std::string& ATag, uint8_t AClearMode)
    : TSectionBase(ADocument), BoxValues(ABox), Content(ADocument), ClearMode(AClearMode) {
  Content.OwnerTag = ATag;
  CollapseWithPrevious(OwnerCell);
}

// Absolutely positioned blocks lose the default paragraph top margin. Floats and absolute blocks
// are never collapsed with the block before them.
TBlock::TBlock(TSectionList* ADocument, TProperties& Props, TCellBasic* OwnerCell, const std::string& ATag)
    : TBlock(ADocument, Props, OwnerCell, ATag, TNoCollapse{}) {
  if (Positioning == 1 && BoxValues.MarginTop == DefaultParagraphMargin) BoxValues.MarginTop = 0;
  if (FloatSide == 0 && Positioning != 1) CollapseWithPrevious(OwnerCell);
}

TBlock::TBlock(TSectionList* ADocument, TProperties& Props, TCellBasic* OwnerCell, const std::string& ATag,
               TNoCollapse)
    : TSectionBase(ADocument), Content(ADocument) {
  (void)OwnerCell;
  Content.OwnerTag = ATag;
  StyleBoxValues = std::make_unique<TMarginArray>();
  Props.GetMarginArray(*StyleBoxValues);
  EmPixels = Props.EmSize;
  ExPixels = Props.ExSize;
  // The width of 400 is provisional: Arrange recomputes every horizontal value against the real
  // containing width. Only the vertical margins, paddings and borders computed here survive, as
  // collapsing leaves them.
  BoxValues = BoxFromStyle(*StyleBoxValues, 400, EmPixels, ExPixels);
  const TMarginArray& VM = *StyleBoxValues;
  // Colours are taken only when the style holds an integer; otherwise the defaults stay.
  if (IsInt(VM[MI(BackgroundColor)])) BgColor = std::get<int>(VM[MI(BackgroundColor)]);
  if (IsInt(VM[MI(::BorderColor)])) BorderColor = std::get<int>(VM[MI(::BorderColor)]);
  // The font returned by GetFont is owned by the unique_ptr and released once its colour is read.
  TextColor = std::unique_ptr<TMyFont>(Props.GetFont())->Color();
  HasBorderStyle = Props.HasBorderStyle();
  // FloatSide codes that Arrange and Paint compare against: 5 is a left float, 6 a right float, 0
  // no float.
  switch (Props.GetFloat()) {
    case ALeft:
      FloatSide = 5;
      break;
    case ARight:
      FloatSide = 6;
      break;
    default:
      break;
  }
  // Arrange's clearance test reads these codes: 1 clears left floats, 2 right floats, 3 both.
  switch (Props.GetClear()) {
    case clLeft:
      ClearMode = 1;
      break;
    case clRight:
      ClearMode = 2;
      break;
    case clAll:
      ClearMode = 3;
      break;
    default:
      break;
  }
  // Positioning 1 is absolute and 2 is relative; Paint applies relative offsets only at drawing
  // time.
  switch (Props.GetPosition()) {
    case posAbsolute:
      Positioning = 1;
      break;
    case posRelative:
      Positioning = 2;
      break;
    default:
      break;
  }
  Visibility = Props.GetVisibility() == 1 ? 1 : 0;
  const int Z = Props.GetZIndex();
  // An explicit z-index is scaled by ten (3 gives 30). Without one, a positioned or floating block
  // gets 1 and any other block 0.
  StackOrder = Z != 0 ? Z * 10 : (Positioning != 0 || FloatSide != 0) ? 1 : 0;
  TagAndClass = ATag + "." + Props.PropClass;
  const std::string Background = Props.GetBackgroundImage();
  // The body's background picture is not held by this block.
  if (!Background.empty() && ATag != "body")
    BackgroundImage = std::make_unique<TImageObj>(ADocument, Background);
  BackgroundPos = BackgroundPosOf(Props);
}

// Searches the owner cell backwards for the nearest block that is not absolutely positioned. Items
// that are not blocks are passed over in the search.
void TBlock::CollapseWithPrevious(TCellBasic* OwnerCell) {
  if (!OwnerCell) return;
  TBlock* Prev = nullptr;
  for (int I = OwnerCell->Count() - 1; I >= 0 && !Prev; --I) {
    Prev = dynamic_cast<TBlock*>(OwnerCell->Items(I));
    if (Prev && Prev->Positioning == 1) Prev = nullptr;
  }
  if (Prev && Prev->FloatSide != 0 && dynamic_cast<TTableBlock*>(Prev)) {
    // Beside a floating table a paragraph starts at the table's top: its default space goes.
    if (BoxValues.MarginTop == DefaultParagraphMargin) BoxValues.MarginTop = 0;
  } else if (Prev) {
    // The previous bottom margin moves into this top margin and is zeroed, so the space is counted
    // once. A previous bottom of 16 and a top of 10 give a top of 16 and a bottom of 0.
    const int B = Val(Prev->BoxValues.MarginBottom);
    Prev->BoxValues.MarginBottom = 0;
    BoxValues.MarginTop = CollapseMargins(Val(BoxValues.MarginTop), B);
  } else if (BoxValues.MarginTop == DefaultParagraphMargin && OwnerCell->OwnerTag != "default" &&
             OwnerCell->OwnerTag != "body") {
    // A first block in a cell other than the document body loses its default paragraph space.
    BoxValues.MarginTop = 0;
  }
}

// The background picture is copied only when the document prints table backgrounds. The style
// array is copied deeply so that the copy can re-resolve its widths in Arrange.
TBlock::TBlock(TSectionList* ADocument, const TBlock& Source)
    : TSectionBase(ADocument, Source),
      BoxValues(Source.BoxValues),
      Content(ADocument, Source.Content),
      ClearMode(Source.ClearMode),
      ListIndent(Source.ListIndent),
      EmPixels(Source.EmPixels),
      ExPixels(Source.ExPixels),
      BgColor(Source.BgColor),
      BorderColor(Source.BorderColor),
      TextColor(Source.TextColor),
      HasBorderStyle(Source.HasBorderStyle),
      FloatSide(Source.FloatSide),
      Positioning(Source.Positioning),
      Visibility(Source.Visibility),
      TagAndClass(Source.TagAndClass),
      BackgroundPos(Source.BackgroundPos) {
  if (Source.BackgroundImage && ADocument && ADocument->PrintTableBackground)
    BackgroundImage = std::make_unique<TImageObj>(ADocument, *Source.BackgroundImage);
  if (Source.StyleBoxValues) StyleBoxValues = std::make_unique<TMarginArray>(*Source.StyleBoxValues);
}

// With a fixed width, both results equal the larger of the content minimum and the width, plus the
// sides. Content of 50..300, a width of 200 and sides of 20 give 220 and 220. With an auto width
// the maximum follows the content.
void TBlock::WidthRange(TCanvas* Canvas, int& Min, int& Max) {
  Content.WidthRange(Canvas, Min, Max);
  if (ListIndent) {
    Min += ListIndentWidth;
    Max += ListIndentWidth;
  }
  const int Sides = Val(BoxValues.MarginLeft) + Val(BoxValues.MarginRight) + SidesLeft() + SidesRight();
  const int W = Val(BoxValues.Width);
  const int MinW = std::max(Min, W) + Sides;
  Max = BoxValues.Width == AutoValue ? std::max(Max, W) + Sides : MinW;
  Min = MinW;
}

// Returns the content width and replaces auto margins with pixel values as a side effect, so the
// caller must read BoxValues afterwards.
int TBlock::ResolveWidth(TCanvas* Canvas, int AWidth) {
  const int Sides = SidesLeft() + SidesRight();
  TBoxValues& B = BoxValues;
  const bool AutoL = B.MarginLeft == AutoValue, AutoR = B.MarginRight == AutoValue,
             AutoW = B.Width == AutoValue;
  if (AutoW && Positioning != 1) {
    // The common case, floats too: the box fills the room unless a word is wider; a cheap bound
    // on the words spares measuring every word of the document.
    const int Avail = AWidth - Sides - (AutoL ? 0 : B.MarginLeft) - (AutoR ? 0 : B.MarginRight);
    bool Fits = true;
    // Stops at the first item whose minimum width might exceed the room and falls through to the
    // full measurement.
    for (int I = 0; I < Content.Count() && Fits; ++I) Fits = Content[I]->MinWidthAtMost(Canvas, Avail);
    if (Fits) {
      if (AutoL) B.MarginLeft = 0;
      if (AutoR) B.MarginRight = 0;
      return Avail;
    }
  }
  int CMin = 0, CMax = 0;
  Content.WidthRange(Canvas, CMin, CMax);
  if (AutoW) {
    if (AutoL) B.MarginLeft = 0;
    if (AutoR) B.MarginRight = 0;
    const int Avail = AWidth - Sides - B.MarginLeft - B.MarginRight;
    // An absolutely positioned box shrinks to its content; a floating one without a width takes
    // the room, as a box in the flow does.
    if (Positioning == 1) return std::max(CMin, std::min(CMax, Avail));
    return std::max(CMin, Avail);
  }
  // With an auto margin the given width is kept even if it overflows the room; otherwise it is
  // clipped to the room, but never below the content minimum.
  const int W =
      (AutoL || AutoR) ? std::max(B.Width, CMin) : std::max(CMin, std::min(B.Width, AWidth - Sides));
  const int Rest = AWidth - Sides - W;
  // Both margins auto centre the box: a width of 600, sides of 20 and a box of 300 leave 280, so
  // each margin is 140. Only the left margin auto pushes the box right.
  if (AutoL && AutoR) {
    B.MarginLeft = B.MarginRight = std::max(0, Rest / 2);
  } else if (AutoL) {
    B.MarginLeft = std::max(0, Rest - B.MarginRight);
  } else if (AutoR) {
    // A float stands at its side; what is left over beside it is no margin of its own.
    B.MarginRight = FloatSide != 0 ? 0 : std::max(0, Rest - B.MarginLeft);
  }
  return W;
}

int TBlock::Arrange(TCanvas* Canvas, int X, int Y, int AWidth, int AHeight, IndentManager* IMgr,
                    int& MaxWidth, int& Curs) {
  // Records added to Local, floats included, go out of scope when this call returns.
  IndentManager Local;
  if (!IMgr) {
    Local.Reset(X, X + AWidth);
    IMgr = &Local;
  }
  FirstPosition = Curs;
  // Only blocks built from properties, and their copies, hold a style array.
  if (StyleBoxValues) {
    // Horizontal values follow the containing width; vertical ones keep what collapsing made.
    const TBoxValues N = BoxFromStyle(*StyleBoxValues, AWidth, EmPixels, ExPixels);
    TBoxValues& B = BoxValues;
    B.MarginLeft = N.MarginLeft;
    B.MarginRight = N.MarginRight;
    B.PaddingLeft = N.PaddingLeft;
    B.PaddingRight = N.PaddingRight;
    B.BorderLeft = N.BorderLeft;
    B.BorderRight = N.BorderRight;
    B.Width = N.Width;
    ThtMarginArray M{};
    int AutoCount = 0;
    // A second conversion with the real width and a height clamped at zero, used only for the left
    // and top offsets.
    ConvertMargins(*StyleBoxValues, AWidth, std::max(AHeight, 0), EmPixels, ExPixels, M, AutoCount);
    TopOffset = M[MI(TopPos)];
    LeftOffset = M[MI(LeftPos)];
  }
  ClearanceHeight = 0;
  // Level is the lowest bottom among closed float records on the cleared sides; open-ended records
  // are ignored. A float ending at 250 with Y at 100 gives a clearance of 149.
  if (ClearMode != 0) {
    int Level = 0;
    for (const TFreeList<IndentRec>* L : {&IMgr->LeftList, &IMgr->RightList}) {
      if ((L == &IMgr->LeftList && ClearMode == 2) || (L == &IMgr->RightList && ClearMode == 1)) continue;
      for (int I = 0; I < L->Count(); ++I)
        if ((*L)[I]->Bottom < IndentManagerBasic::OpenBottom) Level = std::max(Level, (*L)[I]->Bottom);
    }
    ClearanceHeight = std::max(0, Level - Y - 1);
  }
  const int FlowY = Y;
  TSectionList* Doc = ParentSectionList;
  if (Positioning == 1) {
    // Absolute: offsets from the nearest positioned block around it (the document's top left
    // when there is none); auto offsets keep the place in the flow.
    if (LeftOffset != Auto) X = LeftOffset + (Doc ? Doc->PositionOriginX : 0);
    if (TopOffset != Auto) Y = TopOffset + (Doc ? Doc->PositionOriginY : 0);
  }
  // Both edges are measured at the Y below the clearance.
  const int LeftSide = std::max(X, IMgr->LeftEdgeAt(Y + ClearanceHeight));
  const int RightSide = std::min(X + AWidth, IMgr->RightEdgeAt(Y + ClearanceHeight));
  // A float gets the room between the surrounding floats. A block in the flow gets the full width
  // unless PlacedBetweenFloats holds, when it starts at the left edge with that narrower room.
  int Room = FloatSide != 0 ? std::max(0, RightSide - LeftSide) : AWidth;
  if (FloatSide == 0 && Positioning != 1 && PlacedBetweenFloats()) {
    X = LeftSide;
    Room = std::max(0, RightSide - LeftSide);
  }
  ContentWidth = ResolveWidth(Canvas, Room);
  const TBoxValues& B = BoxValues;
  int ContentX;
  if (FloatSide == 5)
    ContentX = LeftSide + B.MarginLeft + SidesLeft();
  else if (FloatSide == 6)
    ContentX = RightSide - B.MarginRight - SidesRight() - ContentWidth;
  else
    ContentX = X + B.MarginLeft + SidesLeft();
  // Keeps ListIndentWidth between the left edge at Y and the content. With the edge at 10,
  // ContentX at 20 and an indent width of 40, the content moves right by 30 and loses 30 of width.
  if (ListIndent) {
    const int Left = IMgr->LeftEdgeAt(Y);
    if (ContentX < Left + ListIndentWidth) {
      const int Shift = Left + ListIndentWidth - ContentX;
      ContentX += Shift;
      ContentWidth = std::max(0, ContentWidth - Shift);
    }
  }
  ContentLeft = ContentX - X;
  // Reaches above the clearance line only by a negative top margin.
  ContentTopY = Y + ClearanceHeight + std::min(0, B.MarginTop);
  PaintTopY = ContentTopY;
  // TopY is the top of the content area: clearance, top margin, padding and border below Y.
  TopY = Y + ClearanceHeight + B.MarginTop + B.PaddingTop + B.BorderTop;
  // The content sees its own left and right sides while it is arranged: two open-ended indent
  // records that the floats of the enclosing cells still narrow.
  auto* LeftRec =
      new IndentRec{ContentX - IMgr->LeftEdge, TopY, IndentManagerBasic::OpenBottom, IMgr->CurrentBlock, 0};
  auto* RightRec = new IndentRec{ContentX + ContentWidth - IMgr->LeftEdge, TopY,
                                 IndentManagerBasic::OpenBottom, IMgr->CurrentBlock, 0};
  IMgr->LeftList.Add(LeftRec);
  IMgr->RightList.Add(RightRec);
  Content.SetIndentManager(IMgr);
  int CellMax = 0;
  // A positioned block is the origin of the absolute blocks inside it: its padding box's corner.
  const int SavedOriginX = Doc ? Doc->PositionOriginX : 0, SavedOriginY = Doc ? Doc->PositionOriginY : 0;
  if (Doc && Positioning != 0) {
    Doc->PositionOriginX = ContentX - B.PaddingLeft;
    Doc->PositionOriginY = TopY - B.PaddingTop;
  }
  const int CellHeight = Content.Arrange(Canvas, TopY, Curs, CellMax, ContentX, ContentWidth);
  if (Doc) {
    Doc->PositionOriginX = SavedOriginX;
    Doc->PositionOriginY = SavedOriginY;
  }
  // The temporary side records are removed by identity once the content is placed.
  IMgr->LeftList.Delete(IMgr->LeftList.IndexOf(LeftRec));
  IMgr->RightList.Delete(IMgr->RightList.IndexOf(RightRec));
  // A fixed height sets a floor for the content bottom; an auto height is 0 here and sets none.
  ContentBottom = std::max(TopY + CellHeight, TopY + B.Height);
  ContentBottom = std::max(ContentBottom, TopY);
  ContentBottomY = ContentBottom + B.PaddingBottom + B.BorderBottom + B.MarginBottom;
  // The paint bottom can reach below the flow bottom when the content paints further down.
  PaintBottomY = std::max(ContentBottom, Content.PaintBottomY) + B.PaddingBottom + B.BorderBottom;
  FlowHeight = ContentBottomY - Y;
  MaxWidth = CellMax + Val(B.MarginLeft) + Val(B.MarginRight) + SidesLeft() + SidesRight();
  PositionCount = Curs - FirstPosition;
  // BoxRect is the border box, starting below the clearance and the top margin.
  BoxRect = TRect(ContentX - SidesLeft(), Y + ClearanceHeight + B.MarginTop,
                  ContentX + ContentWidth + SidesRight(), ContentBottom + B.PaddingBottom + B.BorderBottom);
  if (BackgroundImage) {
    BackgroundImage->Measure(Canvas, nullptr, BoxRect.Width());
    // A picture that did not load is dropped.
    if (!BackgroundImage->Image && !BackgroundImage->Gif && !BackgroundImage->IsPlaceholder)
      BackgroundImage.reset();
  }
  // The float's record runs from Y to its lower bottom, with its outer margin edge as the new
  // side. FlowHeight 0 makes the next block start at the same Y, while PaintHeight keeps the real
  // height.
  if (FloatSide != 0) {
    // A float takes no room in the flow; the lines beside it are narrowed instead.
    const int Bottom = std::max(ContentBottomY, PaintBottomY);
    if (FloatSide == 5)
      IMgr->LeftList.Add(
          new IndentRec{BoxRect.Right + B.MarginRight - IMgr->LeftEdge, Y, Bottom, IMgr->CurrentBlock, 1});
    else
      IMgr->RightList.Add(
          new IndentRec{BoxRect.Left - B.MarginLeft - IMgr->LeftEdge, Y, Bottom, IMgr->CurrentBlock, 1});
    PaintHeight = FlowHeight;
    FlowHeight = 0;
    ContentBottomY = Y;
    return 0;
  }
  // The flow bottom goes back to the Y before any offset, so following content does not move.
  if (Positioning == 1) {
    PaintHeight = 0;
    FlowHeight = 0;
    ContentBottomY = FlowY;
    return 0;
  }
  // The paint height also covers floats that still hang below the block.
  PaintHeight = std::max(FlowHeight, IMgr->FloatBottom() - Y);
  return FlowHeight;
}

// Only the low 24 bits of the colour are used.
static void FillBox(TCanvas* Canvas, const TRect& R, int32_t Color) {
  Canvas->Brush()->SetStyle(bsSolid);
  Canvas->Brush()->SetColor(static_cast<TColor>(Color & 0xFFFFFF));
  Canvas->FillRect(R);
}

TBackgroundPos BackgroundPosOf(const TProperties& Props) {
  TBackgroundPos P;
  Props.GetBackgroundPos(Props.EmSize, Props.ExSize, P.X, P.Y, P.XPercent, P.YPercent, P.XRepeat, P.YRepeat);
  return P;
}

void PaintBackgroundPicture(TCanvas* Canvas, const TRect& Box, const TRect& Clip, const TPixelBuffer& Picture,
                            const TMaskBuffer* Mask, const TBackgroundPos& Pos) {
  const int W = Picture.Width, H = Picture.Height;
  const TRect Area(std::max(Box.Left, Clip.Left), std::max(Box.Top, Clip.Top),
                   std::min(Box.Right, Clip.Right), std::min(Box.Bottom, Clip.Bottom));
  if (W <= 0 || H <= 0 || Area.Left >= Area.Right || Area.Top >= Area.Bottom) return;
  // The offset of the first copy in the box, kept where at least a part of it shows.
  auto Offset = [](int Value, bool Percent, int BoxSize, int Size) {
    const int64_t O = Percent ? static_cast<int64_t>(BoxSize - Size) * Value / 100 : Value;
    return static_cast<int>(std::clamp<int64_t>(O, -Size, BoxSize));
  };
  const int OX = Offset(Pos.X, Pos.XPercent, Box.Width(), W);
  const int OY = Offset(Pos.Y, Pos.YPercent, Box.Height(), H);
  TilePicture(Canvas, Area, Picture, Mask, Box.Left + OX, Box.Top + OY, Pos.XRepeat, Pos.YRepeat);
}

void PaintBackgroundImage(TCanvas* Canvas, const TRect& Box, const TRect& Clip, const TImageObj& Image,
                          const TBackgroundPos& Pos) {
  // A GIF paints its composed canvas, masked only when it is transparent; a still image paints
  // with its own mask.
  if (Image.Gif)
    PaintBackgroundPicture(Canvas, Box, Clip, Image.Gif->Canvas(),
                           Image.Gif->IsTransparent ? &Image.Gif->CanvasMask() : nullptr, Pos);
  else if (Image.Image)
    PaintBackgroundPicture(Canvas, Box, Clip, *Image.Image, Image.Mask, Pos);
}

int TBlock::Paint(TCanvas* Canvas, const TRect& ARect, IndentManager* IMgr, int X, int XRef, int YRef) {
  // A hidden block paints nothing, content included, but still reports its bottom.
  if (Visibility == 1) return ContentBottomY - YRef;
  int DX = 0, DY = 0;
  if (Positioning == 2) {
    DX = LeftOffset == Auto ? 0 : LeftOffset;
    DY = TopOffset == Auto ? 0 : TopOffset;
  }
  // The relative offset moves only the painting; the layout keeps the block's place.
  const TRect Box(BoxRect.Left + DX, BoxRect.Top - YRef + DY, BoxRect.Right + DX, BoxRect.Bottom - YRef + DY);
  // Background and border are drawn only when the box meets the clip vertically.
  if (Box.Bottom >= ARect.Top && Box.Top <= ARect.Bottom) {
    if (BgColor != Transparent && PaintsOwnColour()) FillBox(Canvas, Box, BgColor);
    if (BackgroundImage) PaintBackgroundImage(Canvas, Box, ARect, *BackgroundImage, BackgroundPos);
    const TBoxValues& B = BoxValues;
    if (HasBorderStyle && (B.BorderTop || B.BorderRight || B.BorderBottom || B.BorderLeft)) {
      // The four border strips overlap at the corners; without a border colour the text colour is
      // used.
      const int32_t C = BorderColor != Transparent ? BorderColor : TextColor;
      FillBox(Canvas, TRect(Box.Left, Box.Top, Box.Right, Box.Top + B.BorderTop), C);
      FillBox(Canvas, TRect(Box.Left, Box.Bottom - B.BorderBottom, Box.Right, Box.Bottom), C);
      FillBox(Canvas, TRect(Box.Left, Box.Top, Box.Left + B.BorderLeft, Box.Bottom), C);
      FillBox(Canvas, TRect(Box.Right - B.BorderRight, Box.Top, Box.Right, Box.Bottom), C);
    }
  }
  // The content is shifted by the same relative offset as the box.
  Content.Paint(Canvas, ARect, IMgr, X + ContentLeft + DX, XRef, YRef - DY);
  return ContentBottomY - YRef;
}

// Zeroes the bottom margin of the last block in the flow. A float keeps its own margin, text or a
// table at the end stops the search, and a list item passes the removal on to its own content.
void DropLastBottomMargin(TCellBasic& Cell) {
  // Absolutely positioned blocks stand outside the flow and are passed over; text or a table
  // at the end keeps the margin before it.
  for (int I = Cell.Count() - 1; I >= 0; --I) {
    auto* B = dynamic_cast<TBlock*>(Cell[I]);
    if (!B) return;
    if (B->Positioning == 1) continue;
    if (B->FloatSide == 0) B->BoxValues.MarginBottom = 0;
    if (dynamic_cast<TBlockLI*>(B)) DropLastBottomMargin(B->Content);
    return;
  }
}

std::string RomanNumeral(int N, bool Upper) {
  static const struct {
    int V;
    const char* S;
  } Table[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
               {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
  std::string R;
  // Numbers below 1 give an empty string and numbers above 3999 give decimal digits.
  if (N < 1 || N > 3999) return N < 1 ? R : IntToStr(N);
  // Greedy subtraction over the table: 1994 gives m, cm, xc, iv, that is mcmxciv.
  for (const auto& E : Table)
    while (N >= E.V) {
      R += E.S;
      N -= E.V;
    }
  if (Upper) R = UpperCase(R);
  return R;
}

TBlockLI::TBlockLI(TSectionList* ADocument, const TBoxValues& ABox, TCellBasic* OwnerCell,
                   const std::string& ListTag, const std::string& AType, int AListNumber, int Level,
                   bool PlainList)
    : TBlock(ADocument, ABox, OwnerCell, "li"), ListNumber(AListNumber) {
  // An ordered list picks its style from the type letter, with decimal for any other value.
  if (ListTag == "ol") {
    if (AType == "A")
      Marker = TListMarker::UpperAlpha;
    else if (AType == "a")
      Marker = TListMarker::LowerAlpha;
    else if (AType == "I")
      Marker = TListMarker::UpperRoman;
    else if (AType == "i")
      Marker = TListMarker::LowerRoman;
    else
      Marker = TListMarker::Decimal;
  } else if (ListTag == "ul" || ListTag == "dir" || ListTag == "menu") {
    // Bullets cycle with the nesting level: level 1 disc, 2 circle, 3 square, 4 disc again. For
    // any other list tag the marker keeps its default.
    if (PlainList)
      Marker = TListMarker::None;
    else
      Marker = (Level - 1) % 3 == 0   ? TListMarker::Disc
               : (Level - 1) % 3 == 1 ? TListMarker::Circle
                                      : TListMarker::Square;
  }
}

TBlockLI::TBlockLI(TSectionList* ADocument, const TBlockLI& Source)
    : TBlock(ADocument, Source),
      Marker(Source.Marker),
      ListNumber(Source.ListNumber),
      MarkerColor(Source.MarkerColor) {
  MarkerFont.Assign(Source.MarkerFont);
  if (Source.MarkerImage) MarkerImage = std::make_unique<TImageObj>(ADocument, *Source.MarkerImage);
}

void TBlockLI::SetMarkerImage(const std::string& Source) {
  if (Source.empty())
    MarkerImage.reset();
  else
    MarkerImage = std::make_unique<TImageObj>(ParentSectionList, Source);
}

int TBlockLI::Arrange(TCanvas* Canvas, int X, int Y, int AWidth, int AHeight, IndentManager* IMgr,
                      int& MaxWidth, int& Curs) {
  // The marker picture is measured before layout; if it fails, Paint falls back to the list's
  // marker.
  if (MarkerImage) {
    MarkerImage->Measure(Canvas, nullptr, AWidth);
    // A marker picture that cannot be loaded gives way to the list's own marker.
    if (MarkerImage->IsError) MarkerImage.reset();
  }
  return TBlock::Arrange(Canvas, X, Y, AWidth, AHeight, IMgr, MaxWidth, Curs);
}

std::string TBlockLI::MarkerText() const {
  auto Alpha = [](int N, char Base) {
    // 1 -> a, 26 -> z, 27 -> aa (bijective base 26).
    std::string R;
    // 28 gives b for 27 % 26, then a for 0, so the result is ab. A number of zero or less gives an
    // empty string, and the marker is then just a dot.
    while (N > 0) {
      --N;
      R.insert(R.begin(), static_cast<char>(Base + N % 26));
      N /= 26;
    }
    return R;
  };
  switch (Marker) {
    case TListMarker::Decimal:
      return IntToStr(ListNumber) + ".";
    case TListMarker::UpperAlpha:
      return Alpha(ListNumber, 'A') + ".";
    case TListMarker::LowerAlpha:
      return Alpha(ListNumber, 'a') + ".";
    case TListMarker::UpperRoman:
      return RomanNumeral(ListNumber, true) + ".";
    case TListMarker::LowerRoman:
      return RomanNumeral(ListNumber, false) + ".";
    default:
      return "";
  }
}

// Returns the baseline of the first line that has characters, searching nested blocks in turn. A
// table or other item with flow height yields its bottom. 0 means none was found.
static int FirstBaselineOf(const TCellBasic& Cell) {
  for (int I = 0; I < Cell.Count(); ++I) {
    TSectionBase* S = Cell[I];
    if (auto* Sec = dynamic_cast<TSection*>(S)) {
      int Y = Sec->TopY;
      for (const LineRec& L : Sec->Lines) {
        // A line starting at 100 with 2 above it, a height of 20 and a descent of 4 has its
        // baseline at 118.
        if (L.CharCount > 0) return Y + L.SpaceBefore + L.LineHeight - L.Descent;
        Y += L.SpaceBefore + L.LineHeight + L.SpaceAfter;
      }
    } else if (auto* B = dynamic_cast<TBlock*>(S)) {
      if (int R = FirstBaselineOf(B->Content)) return R;
    } else if (S->FlowHeight > 0) {
      return S->ContentBottomY;  // a table: its bottom
    }
  }
  return 0;
}

int TBlockLI::FirstBaseline() const {
  return FirstBaselineOf(Content);
}

// The marker is drawn after the block. Nothing is drawn when the block is hidden, has no baseline,
// or has no marker and no picture is shown.
int TBlockLI::Paint(TCanvas* Canvas, const TRect& ARect, IndentManager* IMgr, int X, int XRef, int YRef) {
  const int Result = TBlock::Paint(Canvas, ARect, IMgr, X, XRef, YRef);
  const int Base = FirstBaseline();
  const bool Picture = MarkerImage && ParentSectionList && ParentSectionList->ImagesShown;
  if (Base <= 0 || Visibility == 1 || (Marker == TListMarker::None && !Picture)) return Result;
  const int B = Base - YRef;
  // Vertical culling with 40 pixels of slack, widened by the picture's height.
  if (B < ARect.Top - 40 - (Picture ? MarkerImage->ImageHeight : 0) || B > ARect.Bottom + 40) return Result;
  const int MX = X + ContentLeft;
  if (Picture) {
    // The picture's left edge 16 pixels left of the content, its bottom on the first baseline.
    MarkerImage->Draw(Canvas, MX - 16, B - MarkerImage->ImageHeight, B, nullptr);
    return Result;
  }
  const TColor C = static_cast<TColor>(MarkerColor & 0xFFFFFF);
  Canvas->Pen()->SetColor(C);
  Canvas->Brush()->SetColor(C);
  switch (Marker) {
    case TListMarker::Disc:
      Canvas->Brush()->SetStyle(bsSolid);
      // A 5-pixel disc whose box ends 10 pixels left of the content and 1 pixel above the
      // baseline.
      Canvas->Ellipse(MX - 15, B - 6, MX - 10, B - 1);
      break;
    case TListMarker::Circle:
      Canvas->Brush()->SetStyle(bsClear);
      Canvas->Ellipse(MX - 16, B - 7, MX - 9, B);
      break;
    case TListMarker::Square:
      Canvas->Brush()->SetStyle(bsSolid);
      Canvas->FillRect(TRect(MX - 15, B - 6, MX - 10, B - 1));
      break;
    default: {
      // Numbers end 10 pixels left of the content, on the first line's baseline.
      const std::string T = MarkerText();
      Canvas->Brush()->SetStyle(bsClear);
      Canvas->SetFont(MarkerFont);
      Canvas->Font()->SetColor(C);
      const TTextMetric Tm = Canvas->GetTextMetrics();
      // The text is right-aligned against MX - 10; subtracting the ascent puts its baseline on B.
      Canvas->TextOut(MX - 10 - Canvas->TextWidth(T), B - Tm.tmAscent, T);
      break;
    }
  }
  return Result;
}

// Keeps the body's style and font sizes so that Sides can work out its margins later.
TBodyBlock::TBodyBlock(TProperties& Props) : FEmPixels(Props.EmSize), FExPixels(Props.ExSize) {
  Props.GetMarginArray(FStyle);
}

// A margin that is set and not auto is clamped at zero; any other margin takes the given default.
// An unset left margin with DefaultX 10 gives 10, and a left margin of -5 gives 0.
TBoxValues TBodyBlock::Sides(int AWidth, int DefaultX, int DefaultY) const {
  TBoxValues B = BoxFromStyle(FStyle, AWidth, FEmPixels, FExPixels);
  auto Given = [this](int Index) {
    const TPropValue& V = FStyle[MI(Index)];
    return !IsEmpty(V) && !(IsInt(V) && std::get<int>(V) == NotSet);
  };
  auto Side = [&](int Index, int Value, int Default) {
    if (!Given(Index) || Value == AutoValue) return Default;
    return std::max(0, Value);
  };
  B.MarginLeft = Side(MarginLeft, B.MarginLeft, DefaultX);
  B.MarginRight = Side(MarginRight, B.MarginRight, DefaultX);
  B.MarginTop = Side(MarginTop, B.MarginTop, DefaultY);
  B.MarginBottom = Side(MarginBottom, B.MarginBottom, DefaultY);
  return B;
}
