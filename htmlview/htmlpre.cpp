/*
 * Lays out and paints three kinds of block: preformatted text that never wraps, horizontal rules
 * and forced page breaks. TPreFormated finishes its text once, measures each piece between forced
 * breaks for its width range, and then lets the general section layout break lines in a room wider
 * than any line, so only forced breaks end lines. THorzLine fits its rule between the indent edges
 * at its Y and paints it either as a filled bar or as a two-tone bevel. TPageBreak, while
 * printing, moves the page's bottom up to itself.
 */
#include "htmlview/htmlpre.h"

#include <algorithm>

#include "platform/gui/graphics.h"

// Unlike the base Complete, blanks are not collapsed here. Source offsets are packed into runs:
// offsets 10, 11, 12, 40, 41 give the entries {0, 10} and {3, 40}.
void TPreFormated::Complete() {
  for (int I = 0; I < Len(); ++I)
    if (Text[I] == NbspMark) {
      Text[I] = ' ';
      BreakFlags[I] = 'n';
    }
  SourceIndex.clear();
  for (int I = 0; I < static_cast<int>(SourcePositions.size()); ++I)
    if (I == 0 || SourcePositions[I] != SourcePositions[I - 1] + 1)
      SourceIndex.push_back({I, SourcePositions[I]});
  SourcePositions.clear();
  // The extra flag lets code read a break flag one past the last character.
  BreakFlags.push_back('y');
  Completed = true;
  // A completed text measures again on the next WidthRange.
  CachedMinWidth = CachedMaxWidth = -1;
}

// Max is the widest piece between forced breaks, and Min is the same value cut down to 2000.
// Pieces 300 and 2500 wide give a Max of 2500 and a Min of 2000.
void TPreFormated::WidthRange(TCanvas* Canvas, int& Min, int& Max) {
  if (CachedMaxWidth < 0) {
    if (!Completed) Complete();
    int Widest = 0;
    for (int I = 0; I < Len();) {
      int J = I;
      while (J < Len() && Text[J] != BrkMark) ++J;
      Widest = std::max(Widest, MeasureRun(Canvas, I, J - I));
      // J + 1 steps over the break character itself.
      I = J + 1;
    }
    CachedMaxWidth = Widest;
    CachedMinWidth = std::min(Widest, 2000);
  }
  Min = CachedMinWidth;
  Max = CachedMaxWidth;
}

int TPreFormated::Arrange(TCanvas* Canvas, int X, int Y, int AWidth, int AHeight, IndentManager* IMgr,
                          int& MaxWidth, int& Curs) {
  if (!Completed) Complete();
  if (Len() == 0) {
    FirstPosition = Curs;
    TopY = ContentTopY = PaintTopY = Y;
    Lines.clear();
    // An empty block still takes the height of the first font's size, so a blank preformatted line
    // keeps its space.
    FlowHeight = PaintHeight = Fonts.Count() > 0 ? Fonts[0]->TheFont.Size() : 0;
    ContentBottomY = PaintBottomY = Y + FlowHeight;
    MaxWidth = 0;
    return FlowHeight;
  }
  // Lines end only at forced breaks: the room is made wider than any line for the pass.
  IndentManager Local;
  if (!IMgr) {
    Local.Reset(X, X + AWidth);
    IMgr = &Local;
  }
  // IMgr may belong to the caller, so its width is restored after the pass.
  const int SavedWidth = IMgr->Width;
  IMgr->Width = 32000;
  int Ignored = 0;
  // The wrapping width the base reports is ignored: MaxWidth comes from WidthRange, which measures
  // every line.
  const int Height = TSection::Arrange(Canvas, X, Y, AWidth, AHeight, IMgr, Ignored, Curs);
  IMgr->Width = SavedWidth;
  int Min = 0;
  WidthRange(Canvas, Min, MaxWidth);
  return Height;
}

THorzLine::THorzLine(TSectionList* ADocument, int ASize, const std::string& AAlign, bool ANoShade,
                     int32_t AColor)
    : TSectionBase(ADocument), Color(AColor), NoShade(ANoShade) {
  // Any size outside 1..20 keeps the default height of 2.
  if (ASize >= 1 && ASize <= 20) RuleHeight = ASize;
  const std::string A = LowerCase(AAlign.substr(0, 10));
  // Only the first 10 characters are compared; 1 is left, 3 is right and any other value gives 2.
  Align = A == "left" ? 1 : A == "right" ? 3 : 2;
}

TSectionBase* THorzLine::CloneFor(TSectionList* ADocument) const {
  // The alignment is passed as empty and then copied, so the numeric value survives even though
  // the constructor only reads names.
  auto* H = new THorzLine(ADocument, RuleHeight, "", NoShade, Color);
  H->Align = Align;
  H->FlowHeight = FlowHeight;
  H->StackOrder = StackOrder;
  return H;
}

int THorzLine::Arrange(TCanvas* Canvas, int X, int Y, int AWidth, int AHeight, IndentManager* IMgr,
                       int& MaxWidth, int& Curs) {
  (void)Canvas, (void)AHeight;
  FirstPosition = Curs;
  const int Left = IMgr ? IMgr->LeftEdgeAt(Y) : X;
  const int Right = IMgr ? IMgr->RightEdgeAt(Y) : X + AWidth;
  // Take X = 0, AWidth = 500 and indent edges at 100 and 400: RuleX becomes 100 and Width becomes
  // min(400, 300) = 300. The width never goes below 0.
  RuleX = std::max(X, Left);
  Width = std::max(0, std::min(X + AWidth - RuleX, Right - RuleX));
  MaxWidth = Width;
  FlowHeight = PaintHeight = RuleHeight;
  TopY = ContentTopY = PaintTopY = Y;
  ContentBottomY = PaintBottomY = Y + RuleHeight;
  return RuleHeight;
}

int THorzLine::Paint(TCanvas* Canvas, const TRect& ARect, IndentManager* IMgr, int X, int XRef, int YRef) {
  (void)ARect, (void)IMgr, (void)X, (void)XRef;
  const int Top = TopY - YRef;
  if (Width > 0) {
    // A given colour fills the bar; otherwise the rule is drawn as a bevel with a dark top-left
    // edge and a light bottom-right edge, both black under NoShade.
    if (Color != NoColor) {
      Canvas->Brush()->SetStyle(bsSolid);
      Canvas->Brush()->SetColor(Color);
      Canvas->FillRect(TRect(RuleX, Top, RuleX + Width, Top + RuleHeight));
    } else {
      const TColor Dark = NoShade ? clBlack : clGray;
      const TColor Light = NoShade ? clBlack : clSilver;
      Canvas->Pen()->SetColor(Dark);
      Canvas->MoveTo(RuleX, Top + RuleHeight - 1);
      Canvas->LineTo(RuleX, Top);
      Canvas->LineTo(RuleX + Width - 1, Top);
      Canvas->Pen()->SetColor(Light);
      Canvas->LineTo(RuleX + Width - 1, Top + RuleHeight - 1);
      // The bottom edge ends one pixel left of RuleX, so that its last pixel meets the left edge.
      Canvas->LineTo(RuleX - 1, Top + RuleHeight - 1);
    }
  }
  return Top + RuleHeight;
}

int TPageBreak::Paint(TCanvas* Canvas, const TRect& ARect, IndentManager* IMgr, int X, int XRef, int YRef) {
  TSectionList* D = ParentSectionList;
  // With YRef 1000, a break at TopY 1300 while the page bottom is 1800 pulls the page bottom up to
  // 1300. A break within 5 pixels of the page top leaves the page as it is.
  if (D && D->Printing && TopY - YRef > 5 && TopY < D->PrintPageBottom) D->PrintPageBottom = TopY;
  return TSectionBase::Paint(Canvas, ARect, IMgr, X, XRef, YRef);
}
