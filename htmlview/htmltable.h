#pragma once
// Tables: rows of cells with column and row spans, column widths from the cells' width ranges and
// the widths the table and its cells ask for, row heights, cell boxes with their padding, borders
// and backgrounds; and the block that places a table in the flow (alignment, floats, spaces).

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "htmlview/htmlblock.h"
#include "htmlview/htmlsubs.h"

class TCellObj {
 public:
  TCellObj(TSectionList* ADocument, int AColSpan = 1, int ARowSpan = 1)
      : Cell(ADocument), ColSpan(std::max(1, AColSpan)), RowSpan(std::max(1, ARowSpan)) {}
  // The copy for printing; backgrounds only when the document prints table backgrounds.
  TCellObj(TSectionList* ADocument, const TCellObj& Source);
  // WIDTH, HEIGHT, BGCOLOR and BACKGROUND of the TD or TH, then what its style gives (the style
  // wins): padding, borders, width, height, background colour and picture, vertical-align.
  void TakeAttributes(const TAttributeList& Attributes, TProperties& Props);
  // What the cell does not give itself comes from the table: its CELLPADDING, and the row's
  // background picture.
  void ApplyTableDefaults(int TablePadding, const std::string& RowBackground, const TBackgroundPos& RowPos);

  TCell Cell;
  int ColSpan;
  int RowSpan;
  // WIDTH: pixels, or tenths of a percent of the table width when WantedWidthPercent.
  int WantedWidth = 0;
  bool WantedWidthPercent = false;
  int WantedHeight = 0;
  int32_t BgColor = Transparent;
  uint8_t VertAlign = 2;  // 1 top, 2 middle, 3 bottom
  // Top, right, bottom, left; a padding of -1 is the table's CELLPADDING.
  std::array<int, 4> Padding{-1, -1, -1, -1};
  std::array<int, 4> BorderWidth{0, 0, 0, 0};
  // The style gives the cell borders of its own (drawn in BorderColor instead of the table's frame).
  bool HasBorderStyle = false;
  int32_t BorderColor = 0;
  // Padding and borders across (left and right) and down (top and bottom).
  int HorzExtra = 0, VertExtra = 0;
  std::string BackgroundName;
  TBackgroundPos BackgroundPos;
  std::unique_ptr<TImageObj> BackgroundImage;
  // Set by layout: the cell box relative to the table, the content's height and its offset
  // inside the box (vertical alignment).
  int X = 0, Y = 0, Wd = 0, Ht = 0;
  int ContentHeight = 0, ContentOffsetY = 0;
};

// A table row; a null entry stands where a cell of an earlier row spans down. Its colour and
// picture go to the cells that have none.
class TCellList : public TFreeList<TCellObj> {
 public:
  TCellList() = default;
  // BGCOLOR and BACKGROUND of the TR, then its style's background colour and picture.
  TCellList(const TAttributeList& Attributes, TProperties* Props);
  int32_t BgColor = Transparent;
  std::string BackgroundName;
  TBackgroundPos BackgroundPos;
};

class ThtmlTable : public TSectionBase {
 public:
  ThtmlTable(TSectionList* ADocument, int ACellSpacing = 2, int ACellPadding = 1)
      : TSectionBase(ADocument),
        CellSpacing(std::clamp(ACellSpacing, 0, 40)),
        CellPadding(std::clamp(ACellPadding, 0, 50)) {}
  // BORDER, CELLPADDING, CELLSPACING, BORDERCOLOR, BORDERCOLORLIGHT and BORDERCOLORDARK.
  ThtmlTable(TSectionList* ADocument, const TAttributeList& Attributes);
  ThtmlTable(TSectionList* ADocument, const ThtmlTable& Source);
  TSectionBase* CloneFor(TSectionList* ADocument) const override { return new ThtmlTable(ADocument, *this); }
  TFreeList<TCellList> Rows;
  // CAPTION: a cell as wide as the table, above it or (CaptionOnTop false) below it.
  std::unique_ptr<TCellObj> Caption;
  bool CaptionOnTop = true;
  int GridOffset = 0;  // the grid's X inside a wider caption
  int CellSpacing;
  int CellPadding;
  std::vector<int> Widths;   // column widths of the last layout (the spacing between them not counted)
  std::vector<int> Heights;  // row heights of the last layout (likewise)
  int TableWidth = 0;
  // WIDTH of the table: pixels, or tenths of a percent of the room when WantedTableWidthPercent.
  int WantedTableWidth = 0;
  bool WantedTableWidthPercent = false;
  // The width comes from the table's style: it is never more than the room.
  bool WantedWidthFromStyle = false;
  // The width the block around the table gave it for the present layout (0: the table decides).
  int GivenWidth = 0;
  // HEIGHT: the rows are stretched to it.
  int WantedTableHeight = 0;
  bool HasBorder = false;
  // The table's colour, given to every cell that has none (the spacing shows what lies behind).
  int32_t BgColor = Transparent;
  // BORDERCOLOR fills the spacing between the cells; the light and dark colours draw the frames.
  bool HasBorderColor = false;
  int32_t BorderColor = Transparent;
  int32_t BorderColorLight = clBtnHighlight;
  int32_t BorderColorDark = clBtnShadow;
  // Column percentages (tenths) of the last layout.
  std::vector<int> Percents;
  // BORDER: a raised frame round the table and sunken ones round the cells; the spacing grows
  // to hold them.
  void SetBorder(int Width);
  int NumCols() const;
  int PaintLeftX() const { return LeftX; }
  void WidthRange(TCanvas* Canvas, int& Min, int& Max) override;
  int Arrange(TCanvas* Canvas, int X, int Y, int AWidth, int AHeight, IndentManager* IMgr, int& MaxWidth,
              int& Curs) override;
  int Paint(TCanvas* Canvas, const TRect& ARect, IndentManager* IMgr, int X, int XRef, int YRef) override;
  void ShiftY(int DY) override {
    TSectionBase::ShiftY(DY);
    for (TCellObj* C : CellsInOrder()) C->Cell.ShiftY(DY);
  }
  // Point questions go to the cell (or caption) under the point; position questions to every cell
  // in document order until one answers.
  bool LinkAt(int X, int Y, TUrlTarget*& UrlTarget, int& FormControl) override;
  bool ObjectAt(int X, int Y, void*& Obj) override;
  int CursorAt(int X, int Y) override;
  bool CaretPoint(int Pos, int& X, int& Y) override;
  bool CharAt(int Pos, char& Ch, int& Font) override;
  int DocToSource(int Pos) override;
  int SourceToDoc(int Pos, bool Previous) override;
  int SearchText(const std::string& Text, bool MatchCase, int Start) override;
  void CopySelection() override {
    for (TCellObj* C : CellsInOrder()) C->Cell.CopySelection();
  }
  // The width the table takes in a room: the width it asks for (a percentage of the room; a
  // style width no more than the room), else its widest when that fits, else the room; never
  // less than its narrowest.
  int WidthForRoom(TCanvas* Canvas, int Room);

 private:
  // Once per table: the table's defaults given to the cells, background colours handed down.
  void InitializeGrid();
  // The columns' minimum and maximum widths and percentages (the spacing after each column
  // counted in, as the rules of the distribution take them).
  void ColumnRanges(TCanvas* Canvas, std::vector<int>& Mins, std::vector<int>& Maxs);
  void RangesWithPercentages(TCanvas* Canvas, int W, std::vector<int>& Mins, std::vector<int>& Maxs);
  void RangesWithPixelWidths(TCanvas* Canvas, std::vector<int>& Mins, std::vector<int>& Maxs);
  bool UsesPercentageRanges() const { return !HasFixedCellWidths || WantedTableWidth > 0; }
  // The column widths (spacing counted in) for W, the table width less one spacing.
  std::vector<int> ColumnWidths(int W, std::vector<int> Mins, std::vector<int> Maxs);
  std::vector<int> DistributeForTableWidth(int W, const std::vector<int>& Mins, const std::vector<int>& Maxs);
  // The cell or caption whose box holds the document point (nullptr when none).
  TCellObj* CellAt(int X, int Y) const;
  // Every cell in document order: the caption on top, the rows, the caption below.
  std::vector<TCellObj*> CellsInOrder() const;
  void PaintCell(TCanvas* Canvas, const TRect& ARect, IndentManager* IMgr, TCellObj* C, int Top, int XRef,
                 int YRef);
  // When printing: moves the page bottom up to the table's top or to a row's, so that they start
  // the next page instead of being cut.
  void KeepTogetherOnPage(const TRect& ARect, int YRef);
  int LeftX = 0;
  bool GridBuilt = false;
  bool HasFixedCellWidths = false;
  // The cells' width ranges do not change after the document is built: found once.
  bool FRangesKnown = false;
  std::vector<int> FMins, FMaxs, FPercents;
  std::vector<int> FRowTops;  // row tops relative to the table (the row's spacing above not counted)
};

// The box of a table in the flow: WIDTH, HEIGHT, ALIGN (centred, or floating left or right with
// text beside it), HSPACE and VSPACE round a floating table, BGCOLOR and BACKGROUND, and the
// table's style (margins, a width, a background).
class TTableBlock : public TBlock {
 public:
  // Align: ACenter or ARight for a table that the text around it centres or pushes right.
  TTableBlock(TSectionList* ADocument, TProperties& Props, TCellBasic* OwnerCell,
              const TAttributeList& Attributes, ThtmlTable* ATable, uint8_t Align);
  TTableBlock(TSectionList* ADocument, const TTableBlock& Source);
  TSectionBase* CloneFor(TSectionList* ADocument) const override { return new TTableBlock(ADocument, *this); }
  ThtmlTable* Table;    // owned by Content
  uint8_t Justify = 0;  // ACenter or ARight: where a narrower table stands
  int ResolveWidth(TCanvas* Canvas, int AWidth) override;
  void WidthRange(TCanvas* Canvas, int& Min, int& Max) override;

 protected:
  bool PlacedBetweenFloats() const override { return true; }
  // The colour is the cells' (the spacing shows what lies behind) unless a picture covers the
  // table: then the block paints both.
  bool PaintsOwnColour() const override { return BackgroundImage != nullptr; }
};
