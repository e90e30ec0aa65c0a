/*
 * Lays out and paints HTML-style tables. Cells and rows take their sizes, colours and backgrounds
 * from HTML attributes, and style values override them. The table then works out each column's
 * narrowest and widest width, and sometimes a percentage in tenths. It shares a width among the
 * columns, arranges each cell's content, derives the row heights and moves the cells into place.
 * Hit tests and text queries are passed on to the cells in visual order. TTableBlock wraps the
 * table as a block and takes alignment, height, width and float spacing from it. Its ResolveWidth
 * sets GivenWidth before ThtmlTable::Arrange reads it, and Arrange fills the positions and row
 * tops that painting and hit testing use.
 */
#include "htmlview/htmltable.h"

#include <algorithm>
#include <numeric>

#include "htmlview/htmldraw.h"
#include "htmlview/htmlsym.h"
#include "platform/gui/graphics.h"

namespace {

bool FindAttribute(const TAttributeList& Attributes, Symb Sy, TAttribute*& A) {
  return Attributes.Find(Sy, A);
}

bool ColourAttribute(const TAttributeList& Attributes, Symb Sy, int32_t& Colour) {
  TAttribute* A = nullptr;
  int32_t C;
  // Colour is written only on success, so a caller's earlier value, such as Transparent, survives
  // a missing attribute or text that is not a colour.
  if (!FindAttribute(Attributes, Sy, A) || !ColorFromString(A->Text, false, C)) return false;
  Colour = C;
  return true;
}

// WIDTH as pixels, or as tenths of a percent (1..100 %).
void WidthAttribute(const TAttributeList& Attributes, int& Width, bool& Percent) {
  // An absent attribute or an out-of-range value leaves Width and Percent unchanged. For example,
  // WIDTH=50% gives 500 with Percent true, while 0% or 150% changes nothing.
  TAttribute* A = nullptr;
  if (!FindAttribute(Attributes, WidthSy, A)) return;
  if (A->Text.find('%') != std::string::npos) {
    if (A->Value >= 1 && A->Value <= 100) {
      Width = A->Value * 10;
      Percent = true;
    }
  } else if (A->Value > 0) {
    // Pixel widths are capped at 32000.
    Width = std::min(A->Value, 32000);
    Percent = false;
  }
}

bool GivenValue(const TPropValue& V) {
  // A style value counts as given unless it is empty or the integer NotSet.
  return !IsEmpty(V) && !(IsInt(V) && std::get<int>(V) == NotSet);
}

// Sums the half-open range [From, To) in 64 bits, so adding many large widths cannot overflow int.
// An empty range gives 0.
int64_t Sum(const std::vector<int>& V, int From, int To) {
  int64_t S = 0;
  for (int K = From; K < To; ++K) S += V[static_cast<size_t>(K)];
  return S;
}

// A * B / C rounded down (0 when C is 0): for shares that must not add up to more than a room.
int MulDivDown(int64_t A, int64_t B, int64_t C) {
  // Uses integer division, e.g. MulDivDown(7, 3, 2) = 21 / 2 = 10.
  return C == 0 ? 0 : static_cast<int>(A * B / C);
}

// A * B / C to the nearest, halves away from zero, as the platform's MulDiv (0 when C is 0).
int Scale(int64_t A, int64_t B, int64_t C) {
  if (C == 0) return 0;
  // The divisor's sign is moved into A so the C / 2 rounding term is always positive.
  if (C < 0) {
    A = -A;
    C = -C;
  }
  const int64_t P = A * B;
  // Traces: Scale(5, 1, 2) = (5 + 1) / 2 = 3 and Scale(-5, 1, 2) = -((5 + 1) / 2) = -3.
  return static_cast<int>(P >= 0 ? (P + C / 2) / C : -((-P + C / 2) / C));
}

// Adds Amount to V[First, First + Span) in proportion to the weights (in equal shares when they
// are all 0); what rounding leaves over goes to the last of them, so the whole amount is added.
void AddInProportion(std::vector<int>& V, int First, int Span, int64_t Amount, std::vector<int> Weights) {
  // Weights is taken by value, so callers may pass V itself as the weights without the additions
  // changing the weights partway through the loop.
  const int64_t Total = Sum(Weights, First, First + Span);
  int64_t Given = 0;
  for (int K = First; K < First + Span; ++K) {
    const size_t Kz = static_cast<size_t>(K);
    // Amount 10 over three equal weights gives Scale(10, 1, 3) = 3 each. With all weights 0 it
    // gives 10 / 3 = 3 each. Span must be at least 1 for the equal-share division.
    const int Add = Total > 0 ? Scale(Amount, Weights[Kz], Total) : static_cast<int>(Amount / Span);
    V[Kz] += Add;
    Given += Add;
  }
  // The remainder can be negative when halves rounded up. Amount 2 over four equal weights gives 1
  // each, then -2 on the last, so the column changes still add up to exactly Amount.
  V[static_cast<size_t>(First + Span - 1)] += static_cast<int>(Amount - Given);
}

// A cell with the first column it stands in and the columns it spans (cut at the last column).
struct TSpanEntry {
  TCellObj* C;
  int First, Span;
};

// The cells in document order, then stably sorted by span: the passes of increasing span in one
// sweep.
std::vector<TSpanEntry> CellsBySpan(const TFreeList<TCellList>& Rows, int N) {
  std::vector<TSpanEntry> R;
  for (int Row = 0; Row < Rows.Count(); ++Row) {
    // Col counts grid columns in this row. A null slot takes up one column, and a cell takes its
    // full ColSpan.
    int Col = 0;
    for (int I = 0; I < Rows[Row]->Count() && Col < N; ++I) {
      TCellObj* C = Rows[Row]->Items(I);
      if (!C) {
        ++Col;
        continue;
      }
      // Span is clipped so that First + Span never passes N.
      R.push_back({C, Col, std::min(C->ColSpan, N - Col)});
      Col += C->ColSpan;
    }
  }
  // A stable sort keeps document order among equal spans. Single-column cells are settled before
  // any spanning cell reads the sums of its columns.
  std::stable_sort(R.begin(), R.end(),
                   [](const TSpanEntry& A, const TSpanEntry& B) { return A.Span < B.Span; });
  return R;
}

// A cell's narrowest and widest, its padding, its borders and the spacing after it counted in.
void CellRange(TCanvas* Canvas, TCellObj& C, int Spacing, int& Min, int& Max) {
  C.Cell.WidthRange(Canvas, Min, Max);
  // Every range therefore includes one CellSpacing, the spacing after the cell. Arrange subtracts
  // it again to get the drawn width.
  Min += Spacing + C.HorzExtra;
  Max += Spacing + C.HorzExtra;
}

void FillRect(TCanvas* Canvas, const TRect& R, int32_t Colour) {
  Canvas->Brush()->SetStyle(bsSolid);
  // Only the low 24 bits of the colour are used.
  Canvas->Brush()->SetColor(static_cast<TColor>(Colour & 0xFFFFFF));
  Canvas->FillRect(R);
}

}  // namespace

// ---- cells and rows ----

TCellObj::TCellObj(TSectionList* ADocument, const TCellObj& Source)
    : Cell(ADocument, Source.Cell),
      ColSpan(Source.ColSpan),
      RowSpan(Source.RowSpan),
      WantedWidth(Source.WantedWidth),
      WantedWidthPercent(Source.WantedWidthPercent),
      WantedHeight(Source.WantedHeight),
      BgColor(ADocument && ADocument->PrintTableBackground ? Source.BgColor : Transparent),
      VertAlign(Source.VertAlign),
      Padding(Source.Padding),
      BorderWidth(Source.BorderWidth),
      HasBorderStyle(Source.HasBorderStyle),
      BorderColor(Source.BorderColor),
      HorzExtra(Source.HorzExtra),
      VertExtra(Source.VertExtra),
      BackgroundName(ADocument && ADocument->PrintTableBackground ? Source.BackgroundName : std::string()),
      BackgroundPos(Source.BackgroundPos) {
  Cell.OwnerTag = Source.Cell.OwnerTag;
  // The copy gets its own image object, and only when the document prints table backgrounds.
  // Otherwise BackgroundImage stays empty, matching the emptied BackgroundName and the Transparent
  // BgColor.
  if (Source.BackgroundImage && ADocument && ADocument->PrintTableBackground)
    BackgroundImage = std::make_unique<TImageObj>(ADocument, *Source.BackgroundImage);
}

void TCellObj::TakeAttributes(const TAttributeList& Attributes, TProperties& Props) {
  // HTML attributes come first, and the style values read below replace them: style width over
  // WIDTH, style height over HEIGHT, style background colour and image over BGCOLOR and
  // BACKGROUND.
  WidthAttribute(Attributes, WantedWidth, WantedWidthPercent);
  TAttribute* A = nullptr;
  // HEIGHT is clamped to 0..10000 pixels.
  if (FindAttribute(Attributes, HeightSy, A)) WantedHeight = std::clamp(A->Value, 0, 10000);
  ColourAttribute(Attributes, BGColorSy, BgColor);
  if (FindAttribute(Attributes, BackgroundSy, A)) BackgroundName = Trim(A->Text);

  TMarginArray VM;
  Props.GetMarginArray(VM);
  ThtMarginArray M{};
  ConvertPaddings(VM, Props.EmSize, Props.ExSize, M);
  int AutoCount = 0;
  ThtMarginArray Box{};
  // Box supplies the border widths and the style's width and height in pixels. M supplies the
  // paddings.
  ConvertMargins(VM, 100, 100, Props.EmSize, Props.ExSize, Box, AutoCount);
  // The sides are taken as top, right, bottom, left: the order that ApplyTableDefaults and
  // PaintCell index Padding and BorderWidth by.
  for (int K = 0; K < 4; ++K) {
    const int P = M[MI(PaddingTop + K)];
    // A negative padding is skipped, so the entry keeps its value; if that value is negative,
    // ApplyTableDefaults later fills it with the table's CELLPADDING. Paddings are capped at 1000.
    if (P >= 0) Padding[static_cast<size_t>(K)] = std::min(P, 1000);
    BorderWidth[static_cast<size_t>(K)] = std::clamp(Box[MI(BorderTopWidth + K)], 0, 1000);
  }
  // A border is drawn in the cell's own style when the style names a border style or gives any
  // side a width.
  HasBorderStyle =
      Props.HasBorderStyle() || BorderWidth[0] || BorderWidth[1] || BorderWidth[2] || BorderWidth[3];
  const TPropValue& BC = VM[MI(::BorderColor)];
  // With no usable border colour the font colour is used, and a font colour that is Transparent
  // then becomes 0.
  BorderColor = IsInt(BC) && std::get<int>(BC) != Transparent ? std::get<int>(BC) : Props.GetFontColor();
  if (BorderColor == Transparent) BorderColor = 0;
  // A style width replaces WIDTH: a percentage up to 100 as tenths of a percent, else pixels.
  const TPropValue& W = VM[MI(WidthProp)];
  if (GivenValue(W)) {
    const std::string T = Trim(PropString(W));
    // For example, "width: 25%" gives 250 as a percentage, and "width: 150%" changes nothing; atof
    // reads the number and stops at '%'.
    if (!T.empty() && T.back() == '%') {
      if (const double N = std::atof(T.c_str()); N > 0 && N <= 100) {
        WantedWidth = static_cast<int>(N * 10);
        WantedWidthPercent = true;
      }
    } else if (const int Px = Box[MI(WidthProp)]; Px > 0 && Px != Auto) {
      WantedWidth = std::min(Px, 32000);
      WantedWidthPercent = false;
    }
  }
  // A style height applies only when it is given and positive, and is capped at 10000.
  if (GivenValue(VM[MI(HeightProp)]) && Box[MI(HeightProp)] > 0)
    WantedHeight = std::min(Box[MI(HeightProp)], 10000);
  if (const int32_t Bg = Props.GetBackgroundColor(); Bg != Transparent) BgColor = Bg;
  if (const std::string Image = Props.GetBackgroundImage(); !Image.empty()) {
    BackgroundName = Image;
    BackgroundPos = BackgroundPosOf(Props);
  }
  // The codes are 1 for top (baseline counts as top), 2 for middle and 3 for bottom. Other
  // alignments keep the current code. Arrange places 1 at the top, 2 at half the free space and
  // any other code at the whole free space.
  switch (Props.GetVertAlign()) {
    case ATop:
    case ABaseline:
      VertAlign = 1;
      break;
    case AMiddle:
      VertAlign = 2;
      break;
    case ABottom:
      VertAlign = 3;
      break;
    default:
      break;
  }
}

// This must run before any measuring, because CellRange and Arrange read the HorzExtra and
// VertExtra computed here.
void TCellObj::ApplyTableDefaults(int TablePadding, const std::string& RowBackground,
                                  const TBackgroundPos& RowPos) {
  for (int& P : Padding)
    if (P < 0) P = TablePadding;
  // For example, padding 2 and border 1 on every side give HorzExtra = 2 + 1 + 1 + 2 = 6.
  HorzExtra = Padding[3] + BorderWidth[3] + BorderWidth[1] + Padding[1];
  VertExtra = Padding[0] + BorderWidth[0] + BorderWidth[2] + Padding[2];
  // The row's background picture and position are used only when the cell names none of its own.
  if (BackgroundName.empty() && !RowBackground.empty()) {
    BackgroundName = RowBackground;
    BackgroundPos = RowPos;
  }
  // The image is created once; later calls keep the existing object.
  if (!BackgroundName.empty() && !BackgroundImage)
    BackgroundImage = std::make_unique<TImageObj>(Cell.MasterList, BackgroundName);
}

TCellList::TCellList(const TAttributeList& Attributes, TProperties* Props) {
  // The row's BGCOLOR and BACKGROUND attributes come first, and when Props is given its style
  // colour and image replace them.
  ColourAttribute(Attributes, BGColorSy, BgColor);
  TAttribute* A = nullptr;
  if (FindAttribute(Attributes, BackgroundSy, A)) BackgroundName = Trim(A->Text);
  if (!Props) return;
  if (const int32_t Bg = Props->GetBackgroundColor(); Bg != Transparent) BgColor = Bg;
  if (const std::string Image = Props->GetBackgroundImage(); !Image.empty()) {
    BackgroundName = Image;
    BackgroundPos = BackgroundPosOf(*Props);
  }
}

// ---- the table ----

ThtmlTable::ThtmlTable(TSectionList* ADocument, const TAttributeList& Attributes) : ThtmlTable(ADocument) {
  TAttribute* A = nullptr;
  // Negative CELLSPACING and CELLPADDING values are ignored; the others are capped at 40 and 50.
  if (FindAttribute(Attributes, CellSpacingSy, A) && A->Value >= 0) CellSpacing = std::min(A->Value, 40);
  if (FindAttribute(Attributes, CellPaddingSy, A) && A->Value >= 0) CellPadding = std::min(A->Value, 50);
  // SetBorder runs after CELLSPACING is read, so its extra 2 is added to the attribute's spacing
  // whatever order the attributes came in.
  if (FindAttribute(Attributes, BorderSy, A)) SetBorder(A->Value);
  HasBorderColor = ColourAttribute(Attributes, BorderColorSy, BorderColor);
  ColourAttribute(Attributes, BorderColorLightSy, BorderColorLight);
  ColourAttribute(Attributes, BorderColorDarkSy, BorderColorDark);
  // BORDERCOLOR stands for the light and dark colours that are not given.
  if (HasBorderColor) {
    // A light or dark colour still equal to clBtnHighlight or clBtnShadow counts as not given,
    // even when it was given with that very value.
    if (BorderColorLight == clBtnHighlight) BorderColorLight = BorderColor;
    if (BorderColorDark == clBtnShadow) BorderColorDark = BorderColor;
  }
  WidthAttribute(Attributes, WantedTableWidth, WantedTableWidthPercent);
}

ThtmlTable::ThtmlTable(TSectionList* ADocument, const ThtmlTable& Source)
    : TSectionBase(ADocument, Source),
      CaptionOnTop(Source.CaptionOnTop),
      CellSpacing(Source.CellSpacing),
      CellPadding(Source.CellPadding),
      WantedTableWidth(Source.WantedTableWidth),
      WantedTableWidthPercent(Source.WantedTableWidthPercent),
      WantedWidthFromStyle(Source.WantedWidthFromStyle),
      WantedTableHeight(Source.WantedTableHeight),
      HasBorder(Source.HasBorder),
      BgColor(ADocument && ADocument->PrintTableBackground ? Source.BgColor : Transparent),
      HasBorderColor(Source.HasBorderColor),
      BorderColor(Source.BorderColor),
      BorderColorLight(Source.BorderColorLight),
      BorderColorDark(Source.BorderColorDark) {
  // Rows are rebuilt with fresh cells. Null slots stay null, so every later cell keeps its column.
  // Row backgrounds are copied only when the document prints table backgrounds, while
  // BackgroundPos is always copied.
  for (int R = 0; R < Source.Rows.Count(); ++R) {
    auto* Row = new TCellList();
    const TCellList* From = Source.Rows[R];
    const bool Backgrounds = ADocument && ADocument->PrintTableBackground;
    Row->BgColor = Backgrounds ? From->BgColor : Transparent;
    if (Backgrounds) Row->BackgroundName = From->BackgroundName;
    Row->BackgroundPos = From->BackgroundPos;
    for (int I = 0; I < From->Count(); ++I) {
      const TCellObj* C = From->Items(I);
      Row->Add(C ? new TCellObj(ADocument, *C) : nullptr);
    }
    Rows.Add(Row);
  }
  if (Source.Caption) Caption = std::make_unique<TCellObj>(ADocument, *Source.Caption);
}

void ThtmlTable::SetBorder(int Width) {
  // A width of zero or less leaves the table without a border.
  if (Width <= 0) return;
  HasBorder = true;
  // For example, CELLSPACING=2 with BORDER=1 gives a spacing of 4.
  CellSpacing = std::max(1, CellSpacing + 2);
}

int ThtmlTable::NumCols() const {
  // Returns the widest row, counting each cell's ColSpan and 1 for each null slot. A table without
  // rows has 0 columns.
  int N = 0;
  for (int R = 0; R < Rows.Count(); ++R) {
    int C = 0;
    for (int I = 0; I < Rows[R]->Count(); ++I) C += Rows[R]->Items(I) ? Rows[R]->Items(I)->ColSpan : 1;
    N = std::max(N, C);
  }
  return N;
}

void ThtmlTable::InitializeGrid() {
  // The body runs only on the first call. Later calls return at once, even if rows have changed
  // since.
  if (GridBuilt) return;
  GridBuilt = true;
  HasFixedCellWidths = false;
  for (int R = 0; R < Rows.Count(); ++R) {
    TCellList* Row = Rows[R];
    for (int I = 0; I < Row->Count(); ++I) {
      TCellObj* C = Row->Items(I);
      if (!C) continue;
      // A transparent cell takes the row's colour, and if that is transparent too, the table's
      // colour; TTableBlock sets the table's colour before measuring starts.
      if (C->BgColor == Transparent) C->BgColor = Row->BgColor;
      if (C->BgColor == Transparent) C->BgColor = BgColor;
      C->ApplyTableDefaults(CellPadding, Row->BackgroundName, Row->BackgroundPos);
      // HasFixedCellWidths records whether any cell asks for a width in pixels.
      if (C->WantedWidth > 0 && !C->WantedWidthPercent) HasFixedCellWidths = true;
    }
  }
  // The caption is as wide as the table and takes no padding of the table's.
  if (Caption) Caption->ApplyTableDefaults(0, std::string(), TBackgroundPos());
}

void ThtmlTable::RangesWithPercentages(TCanvas* Canvas, int W, std::vector<int>& Mins,
                                       std::vector<int>& Maxs) {
  const int N = static_cast<int>(Mins.size());
  // Cells of one column first, then cells of ever wider spans, each spreading what its columns
  // lack among them.
  for (const TSpanEntry& E : CellsBySpan(Rows, N)) {
    TCellObj* C = E.C;
    const int First = E.First, S = E.Span;
    int Mn = 0, Mx = 0;
    CellRange(Canvas, *C, CellSpacing, Mn, Mx);
    int Pct = 0;
    // A pixel width becomes a share of W: a 150 px cell in a 600 px table gives Scale(150, 1000,
    // 600) = 250. With W = 0, pixel widths are ignored.
    if (C->WantedWidth > 0 && C->WantedWidthPercent)
      Pct = C->WantedWidth;
    else if (C->WantedWidth > 0 && W > 0)
      Pct = std::min(1000, Scale(C->WantedWidth, 1000, W));
    const size_t F = static_cast<size_t>(First);
    // A single column keeps the largest minimum, maximum and percentage of its cells.
    if (S == 1) {
      Mins[F] = std::max(Mins[F], Mn);
      Maxs[F] = std::max(Maxs[F], Mx);
      Percents[F] = std::max(Percents[F], Pct);
      continue;
    }
    const int64_t SMin = Sum(Mins, First, First + S), SMax = Sum(Maxs, First, First + S);
    int64_t SPct = Sum(Percents, First, First + S);
    int NoPct = 0;
    for (int K = First; K < First + S; ++K) NoPct += Percents[static_cast<size_t>(K)] == 0 ? 1 : 0;
    // When neither the cell nor its columns have a percentage, the span is spread as in the
    // pixel-width pass.
    if (Pct == 0 && SPct == 0) {
      // Each spanned column becomes the cell's width in proportion to what it had.
      if (Mx > SMax) AddInProportion(Maxs, First, S, Mx - SMax, Maxs);
      if (Mn > SMin) AddInProportion(Mins, First, S, Mn - SMin, Mins);
      continue;
    }
    // The percentages first: scaled up to the cell's, or the cell's rest shared by the
    // columns that have none.
    if (NoPct == 0) {
      // For example, columns at 200 and 100 under a cell of 600 become 400 and 200. A cell whose
      // percentage is not above the sum changes nothing.
      if (Pct > SPct)
        for (int K = First; K < First + S; ++K)
          Percents[static_cast<size_t>(K)] = Scale(Percents[static_cast<size_t>(K)], Pct, SPct);
    } else {
      // For example, a cell of 500 over one column at 200 and two without gives those two (500 -
      // 200) / 2 = 150 each. A cell below the sum gives them 0, so they stay without a percentage.
      for (int K = First; K < First + S; ++K)
        if (Percents[static_cast<size_t>(K)] == 0)
          Percents[static_cast<size_t>(K)] = static_cast<int>(std::max<int64_t>(0, (Pct - SPct) / NoPct));
    }
    SPct = Sum(Percents, First, First + S);
    bool AllPct = true;
    int Without = 0;
    for (int K = First; K < First + S; ++K)
      if (Percents[static_cast<size_t>(K)] == 0) {
        AllPct = false;
        ++Without;
      }
    // A missing minimum follows the percentages when every spanned column has one, and the
    // columns' maximums otherwise.
    if (Mn > SMin) AddInProportion(Mins, First, S, Mn - SMin, AllPct ? Percents : Maxs);
    if (Mx > SMax) {
      const int64_t Excess = Mx - SMax;
      for (int K = First; K < First + S; ++K) {
        const size_t Kz = static_cast<size_t>(K);
        // Only the columns without a percentage take the missing maximum, in equal shares; the
        // remainder of Excess / Without is not added.
        if (!AllPct && Percents[Kz] == 0) Maxs[Kz] += static_cast<int>(Excess / Without);
      }
      if (AllPct) AddInProportion(Maxs, First, S, Excess, Percents);
    }
  }
}

void ThtmlTable::RangesWithPixelWidths(TCanvas* Canvas, std::vector<int>& Mins, std::vector<int>& Maxs) {
  const int N = static_cast<int>(Mins.size());
  for (const TSpanEntry& E : CellsBySpan(Rows, N)) {
    TCellObj* C = E.C;
    const int First = E.First, S = E.Span;
    int Mn = 0, Mx = 0;
    CellRange(Canvas, *C, CellSpacing, Mn, Mx);
    // A pixel width replaces the content's widest. With content 40..300, WIDTH=100 and spacing 2,
    // the range becomes 40..102. A single column keeps its content minimum, so content that cannot
    // shrink still raises the width.
    if (C->WantedWidth > 0 && !C->WantedWidthPercent) {
      // A cell with a width in pixels wants that width (and a spanning one needs it).
      if (S > 1) Mn = std::max(Mn, C->WantedWidth + CellSpacing);
      Mx = std::max(Mn, C->WantedWidth + CellSpacing);
    }
    const size_t F = static_cast<size_t>(First);
    if (S == 1) {
      Mins[F] = std::max(Mins[F], Mn);
      Maxs[F] = std::max(Maxs[F], Mx);
      continue;
    }
    // A span's excess goes to its columns in proportion to their present widths.
    auto Spread = [&](std::vector<int>& V, int Want) {
      const int64_t Have = Sum(V, First, First + S);
      if (Want <= Have) return;
      // With nothing to weigh by, the first spanned column takes all of it.
      if (Have == 0)
        V[F] += static_cast<int>(Want - Have);
      else
        AddInProportion(V, First, S, Want - Have, V);
    };
    Spread(Mins, Mn);
    Spread(Maxs, Mx);
  }
}

void ThtmlTable::ColumnRanges(TCanvas* Canvas, std::vector<int>& Mins, std::vector<int>& Maxs) {
  InitializeGrid();
  // After the first computation, each call copies the cached vectors. This also restores Percents,
  // which ColumnWidths edits in place while sharing out a width.
  if (FRangesKnown) {
    Mins = FMins;
    Maxs = FMaxs;
    Percents = FPercents;
    return;
  }
  const size_t N = static_cast<size_t>(NumCols());
  Mins.assign(N, 0);
  Maxs.assign(N, 0);
  Percents.assign(N, 0);
  // UsesPercentageRanges picks the pass. Only a table width in pixels reaches
  // RangesWithPercentages; a percentage table width passes 0.
  if (UsesPercentageRanges())
    RangesWithPercentages(Canvas, WantedTableWidth > 0 && !WantedTableWidthPercent ? WantedTableWidth : 0,
                          Mins, Maxs);
  else
    RangesWithPixelWidths(Canvas, Mins, Maxs);
  // No column's widest is narrower than its narrowest.
  for (size_t K = 0; K < N; ++K) Maxs[K] = std::max(Maxs[K], Mins[K]);
  FMins = Mins;
  FMaxs = Maxs;
  FPercents = Percents;
  FRangesKnown = true;
}

std::vector<int> ThtmlTable::DistributeForTableWidth(int W, const std::vector<int>& Mins,
                                                     const std::vector<int>& Maxs) {
  const int N = static_cast<int>(Mins.size());
  std::vector<int> Widths(static_cast<size_t>(N), 0);
  std::vector<bool> Fixed(static_cast<size_t>(N), false);
  int64_t OtherRoom = 0, PctTotal = 0;
  bool AnyWithout = false;
  // A percentage column starts at its share of W: at W = 1000, Percents 300 gives 300. If that is
  // not above its minimum, the column is fixed at the minimum. Other columns start at their
  // minimum, and their slack (max - min) is added to OtherRoom.
  for (int K = 0; K < N; ++K) {
    const size_t Kz = static_cast<size_t>(K);
    if (Percents[Kz] > 0) {
      const int Share = Scale(W, Percents[Kz], 1000);
      if (Share <= Mins[Kz]) {
        Widths[Kz] = Mins[Kz];
        Fixed[Kz] = true;
      } else {
        Widths[Kz] = Share;
        PctTotal += Percents[Kz];
      }
    } else {
      Widths[Kz] = Mins[Kz];
      OtherRoom += Maxs[Kz] - Mins[Kz];
      AnyWithout = true;
    }
  }
  int64_t Total = Sum(Widths, 0, N);
  if (Total > W) {
    // Percentage columns give up the excess in proportion to their percentages; one that would
    // fall below its minimum keeps that and the others give up the rest.
    int64_t Excess = Total - W;
    // At most four passes. Each pass fixes at minimum the columns that would fall below it, and
    // the excess left for the others shrinks accordingly.
    for (int Pass = 0; Pass < 4 && PctTotal > 0; ++Pass) {
      bool Changed = false;
      for (int K = 0; K < N; ++K) {
        const size_t Kz = static_cast<size_t>(K);
        if (Percents[Kz] == 0 || Fixed[Kz] || PctTotal <= 0) continue;
        // For example, width 300 at 300 tenths with 500 to lose over 500 tenths would lose 300;
        // with a minimum of 100 it keeps 100, and the excess drops by 200.
        if (Widths[Kz] - Scale(Excess, Percents[Kz], PctTotal) < Mins[Kz]) {
          Excess -= Widths[Kz] - Mins[Kz];
          PctTotal -= Percents[Kz];
          Widths[Kz] = Mins[Kz];
          Fixed[Kz] = true;
          Changed = true;
        }
      }
      if (!Changed) break;
    }
    // What remains comes off the unfixed percentage columns in proportion to their percentages.
    if (Excess > 0 && PctTotal > 0) {
      const int64_t All = PctTotal;
      for (int K = 0; K < N; ++K) {
        const size_t Kz = static_cast<size_t>(K);
        if (Percents[Kz] > 0 && !Fixed[Kz]) Widths[Kz] -= Scale(Excess, Percents[Kz], All);
      }
    }
  } else if (Total < W) {
    const int64_t Room = W - Total;
    // With only percentage columns, the unfixed ones grow by their percentages.
    if (!AnyWithout) {
      if (PctTotal > 0)
        for (int K = 0; K < N; ++K) {
          const size_t Kz = static_cast<size_t>(K);
          if (Percents[Kz] > 0 && !Fixed[Kz]) Widths[Kz] += Scale(Room, Percents[Kz], PctTotal);
        }
    } else if (Room / 2 <= OtherRoom && OtherRoom > 0) {
      for (int K = 0; K < N; ++K) {
        const size_t Kz = static_cast<size_t>(K);
        if (Percents[Kz] == 0) Widths[Kz] += Scale(Room, Maxs[Kz] - Mins[Kz], OtherRoom);
      }
    } else {
      // Otherwise the columns without a percentage share the room equally; there is at least one,
      // because AnyWithout is set.
      int Count = 0;
      for (int K = 0; K < N; ++K) Count += Percents[static_cast<size_t>(K)] == 0 ? 1 : 0;
      for (int K = 0; K < N; ++K)
        if (Percents[static_cast<size_t>(K)] == 0)
          Widths[static_cast<size_t>(K)] += static_cast<int>(Room / Count);
    }
  }
  // What integer shares leave over: the first column takes it, or the first that is not fixed
  // gives up what is too much.
  Total = Sum(Widths, 0, N);
  // Leftover room goes to the first column. An overshoot comes off the first unfixed column. If
  // every column is fixed, nothing is taken and the sum stays above W.
  if (N > 0 && Total <= W) {
    Widths[0] += static_cast<int>(W - Total);
  } else if (N > 0) {
    for (int K = 0; K < N; ++K)
      if (!Fixed[static_cast<size_t>(K)]) {
        Widths[static_cast<size_t>(K)] -= static_cast<int>(Total - W);
        break;
      }
  }
  return Widths;
}

// Mins and Maxs are copies, because the percentage path below pins some of them to their shares.
std::vector<int> ThtmlTable::ColumnWidths(int W, std::vector<int> Mins, std::vector<int> Maxs) {
  const int N = static_cast<int>(Mins.size());
  const int64_t SumMin = Sum(Mins, 0, N);
  // When the minimums alone fill W or more, they are returned and the table is wider than W.
  if (SumMin >= W) return Mins;  // the table keeps its minimum and overflows
  if (WantedTableWidth > 0) return DistributeForTableWidth(W, Mins, Maxs);
  if (UsesPercentageRanges()) {
    int64_t PctTotal = Sum(Percents, 0, N);
    if (PctTotal >= 1 && PctTotal <= 1000) {
      // The width that shows every percentage column at its widest and leaves the others theirs.
      int64_t Wanted = 0, OtherMax = 0;
      for (int K = 0; K < N; ++K) {
        const size_t Kz = static_cast<size_t>(K);
        if (Percents[Kz] > 0)
          Wanted = std::max<int64_t>(Wanted, static_cast<int64_t>(Maxs[Kz]) * 1000 / Percents[Kz]);
        else
          OtherMax += Maxs[Kz];
      }
      if (OtherMax > 0)
        Wanted = std::max<int64_t>(Wanted, PctTotal >= 1000 ? 30000 : OtherMax * 1000 / (1000 - PctTotal));
      if (Wanted <= W) {
        std::vector<int> Widths(static_cast<size_t>(N), 0);
        // Continuing the example at W = 600: the percentage column gets 400 * 250 / 1000 = 100 and
        // the others share 300 by their widest, so the table takes 400 rather than all of W.
        const int64_t Rest = Wanted * (1000 - PctTotal) / 1000;
        for (int K = 0; K < N; ++K) {
          const size_t Kz = static_cast<size_t>(K);
          Widths[Kz] = Percents[Kz] > 0 ? static_cast<int>(Wanted * Percents[Kz] / 1000)
                                        : MulDivDown(Rest, Maxs[Kz], OtherMax);
        }
        return Widths;
      }
      // Too wide: percentage columns whose minimum does not fit their share lose their
      // percentage; the others are held to their share once everything fits, the percentages
      // being scaled down to the room left until it does.
      for (int Pass = 0; PctTotal > 0; ++Pass) {
        for (int K = 0; K < N; ++K) {
          const size_t Kz = static_cast<size_t>(K);
          if (Percents[Kz] > 0 && Mins[Kz] > MulDivDown(W, Percents[Kz], 1000)) Percents[Kz] = 0;
        }
        PctTotal = Sum(Percents, 0, N);
        int64_t OtherMin = 0, Shares = 0;
        for (int K = 0; K < N; ++K) {
          const size_t Kz = static_cast<size_t>(K);
          if (Percents[Kz] > 0)
            Shares += MulDivDown(W, Percents[Kz], 1000);
          else
            OtherMin += Mins[Kz];
        }
        if (PctTotal == 0) break;
        if (Shares + OtherMin <= W) {
          for (int K = 0; K < N; ++K) {
            const size_t Kz = static_cast<size_t>(K);
            if (Percents[Kz] > 0) Mins[Kz] = Maxs[Kz] = MulDivDown(W, Percents[Kz], 1000);
          }
          break;
        }
        // Subtracting Pass takes one more pixel off each round. For example, W 1000, other
        // minimums 400 and two columns at 400 tenths: the shares (800) plus 400 do not fit, so the
        // target is 600 tenths and each column becomes 300. The next round fits, and both are
        // pinned at 300.
        const int64_t Left = W - OtherMin - Pass;
        if (Left <= 0) {
          // With no room left for them, every percentage is cleared and the general split below
          // decides.
          std::fill(Percents.begin(), Percents.end(), 0);
          break;
        }
        const int64_t Target = Left * 1000 / W;
        for (int K = 0; K < N; ++K) {
          const size_t Kz = static_cast<size_t>(K);
          Percents[Kz] = MulDivDown(Percents[Kz], Target, PctTotal);
        }
      }
    }
  }
  // Every column its widest when they fit; else its narrowest and a share of the rest in
  // proportion to how much more it would take.
  const int64_t SumMax = Sum(Maxs, 0, N);
  if (SumMax <= W) return Maxs;
  std::vector<int> Widths = Mins;
  const int64_t MinSum = Sum(Mins, 0, N);
  for (int K = 0; K < N; ++K) {
    const size_t Kz = static_cast<size_t>(K);
    // For example, minimums 100 and 100, widest 300 and 500, W 400: the columns get 100 + 200 *
    // 200 / 600 = 166 and 100 + 400 * 200 / 600 = 233. The pixel lost to rounding down is not
    // given out.
    Widths[Kz] += MulDivDown(static_cast<int64_t>(Maxs[Kz]) - Mins[Kz], W - MinSum, SumMax - MinSum);
  }
  return Widths;
}

void ThtmlTable::WidthRange(TCanvas* Canvas, int& Min, int& Max) {
  std::vector<int> Mins, Maxs;
  ColumnRanges(Canvas, Mins, Maxs);
  // Each column counts the spacing after it, so one more CellSpacing covers the left edge. Both
  // totals are capped at 1000000.
  Min =
      static_cast<int>(std::min<int64_t>(Sum(Mins, 0, static_cast<int>(Mins.size())) + CellSpacing, 1000000));
  Max =
      static_cast<int>(std::min<int64_t>(Sum(Maxs, 0, static_cast<int>(Maxs.size())) + CellSpacing, 1000000));
  // Only a WIDTH in pixels from the attribute raises both ends; a style width does not.
  if (WantedTableWidth > 0 && !WantedTableWidthPercent && !WantedWidthFromStyle) {
    Min = std::max(Min, WantedTableWidth);
    Max = std::max(Max, WantedTableWidth);
  }
  if (Caption) {
    int CMin = 0, CMax = 0;
    Caption->Cell.WidthRange(Canvas, CMin, CMax);
    Min = std::max(Min, CMin);
    // The widest is raised only to the caption's narrowest, not its widest.
    Max = std::max(Max, CMin);
  }
}

int ThtmlTable::WidthForRoom(TCanvas* Canvas, int Room) {
  int Min = 0, Max = 0;
  WidthRange(Canvas, Min, Max);
  if (WantedTableWidth > 0) {
    // For example, Room 800 with 500 tenths gives 400. A style width is capped at the room, and no
    // width goes below the table's narrowest.
    int W = WantedTableWidthPercent ? Scale(Room, WantedTableWidth, 1000) : WantedTableWidth;
    if (WantedWidthFromStyle) W = std::min(W, Room);
    return std::max(W, Min);
  }
  // Without a wanted width, the table takes its widest if it fits, and otherwise the room, but
  // never less than its narrowest.
  return Max <= Room ? Max : std::max(Min, Room);
}

int ThtmlTable::Arrange(TCanvas* Canvas, int X, int Y, int AWidth, int AHeight, IndentManager* IMgr,
                        int& MaxWidth, int& Curs) {
  (void)AHeight;
  FirstPosition = Curs;
  TopY = ContentTopY = PaintTopY = Y;
  // The left edge moves right past any indent at Y, and the room is cut to the indent's right
  // edge.
  LeftX = IMgr ? std::max(X, IMgr->LeftEdgeAt(Y)) : X;
  const int Room = std::max(0, IMgr ? std::min(IMgr->RightEdgeAt(Y) - LeftX, AWidth) : AWidth);
  std::vector<int> Mins, Maxs;
  ColumnRanges(Canvas, Mins, Maxs);
  const int N = static_cast<int>(Mins.size());
  int TableW = Room;
  // GivenWidth, set by TTableBlock::ResolveWidth, takes precedence over the table's own WIDTH.
  if (GivenWidth > 0)
    TableW = GivenWidth;
  else if (WantedTableWidth > 0)
    TableW = WantedTableWidthPercent ? Scale(Room, WantedTableWidth, 1000) : WantedTableWidth;
  // W leaves out the leading spacing and is at least 20.
  const int W = std::max(20, TableW - CellSpacing);
  const std::vector<int> Spec = ColumnWidths(W, Mins, Maxs);
  // Outside the rules above the columns are counted without the spacing after each.
  Widths.assign(static_cast<size_t>(N), 0);
  for (int K = 0; K < N; ++K)
    Widths[static_cast<size_t>(K)] = std::max(0, Spec[static_cast<size_t>(K)] - CellSpacing);
  const int GridWidth = static_cast<int>(std::min<int64_t>(Sum(Spec, 0, N) + CellSpacing, 1000000));
  TableWidth = GridWidth;
  if (Caption) {
    int CMin = 0, CMax = 0;
    Caption->Cell.WidthRange(Canvas, CMin, CMax);
    TableWidth = std::max(TableWidth, CMin);
  }
  // Under a caption wider than the grid, the grid is centred.
  GridOffset = (TableWidth - GridWidth) / 2;
  // ColX[K] is column K's left edge, and ColX[K + 1] - CellSpacing is its right edge. With spacing
  // 2 and widths 50 and 60: edges 2, 52, 112, so cell 0 has Wd = 52 - 2 - 2 = 48.
  std::vector<int> ColX(static_cast<size_t>(N) + 1, GridOffset + CellSpacing);
  for (int K = 0; K < N; ++K)
    ColX[static_cast<size_t>(K) + 1] = ColX[static_cast<size_t>(K)] + Spec[static_cast<size_t>(K)];

  int CaptionHeight = 0;
  if (Caption && CaptionOnTop) {
    int CaptionMax = 0;
    Caption->X = 0;
    Caption->Y = 0;
    Caption->Wd = TableWidth;
    // The caption's X and Y are relative to the table's top-left. Its content is arranged at the
    // table's left and at Y.
    CaptionHeight = Caption->Cell.Arrange(Canvas, Y, Curs, CaptionMax, LeftX, TableWidth);
    Caption->Ht = CaptionHeight;
  }

  // Every cell is arranged once, in document order, as if in the first row; the rows' heights
  // follow from the cells', and the cells are then moved down to their rows and alignment.
  struct Placed {
    TCellObj* C;
    int Row, Col, Span, Height;
  };
  std::vector<Placed> Cells;
  const int FirstTop = Y + CaptionHeight + CellSpacing;
  for (int R = 0; R < Rows.Count(); ++R) {
    int Col = 0;
    for (int I = 0; I < Rows[R]->Count() && Col < N; ++I) {
      TCellObj* C = Rows[R]->Items(I);
      if (!C) {
        ++Col;
        continue;
      }
      const int Span = std::min(C->ColSpan, N - Col);
      C->X = ColX[static_cast<size_t>(Col)];
      // A spanning cell reaches the right edge of its last column, taking in the spacings between.
      C->Wd = ColX[static_cast<size_t>(Col + Span)] - CellSpacing - C->X;
      int CellMax = 0;
      // The content is inset by the top and left padding and border, and its width excludes
      // HorzExtra.
      C->ContentHeight = C->Cell.Arrange(Canvas, FirstTop + C->Padding[0] + C->BorderWidth[0], Curs, CellMax,
                                         LeftX + C->X + C->Padding[3] + C->BorderWidth[3],
                                         std::max(0, C->Wd - C->HorzExtra));
      // A cell is at least as tall as its HEIGHT, or its content plus VertExtra if that is more.
      Cells.push_back({C, R, Col, Span, std::max(C->WantedHeight, C->ContentHeight + C->VertExtra)});
      // Col advances by the full ColSpan, which ends the row once it reaches N.
      Col += C->ColSpan;
    }
  }
  // Row heights (the spacing below each row counted in), in passes of increasing row span: a
  // spanning cell that needs more than its rows share the excess equally, the remainder going
  // to its last row.
  const int NRows = Rows.Count();
  std::vector<int> RowH(static_cast<size_t>(NRows), 0);
  std::vector<size_t> BySpan(Cells.size());
  std::iota(BySpan.begin(), BySpan.end(), size_t{0});
  // A row span is clipped to the rows that remain.
  auto RowSpanOf = [&](const Placed& P) { return std::min(P.C->RowSpan, NRows - P.Row); };
  std::stable_sort(BySpan.begin(), BySpan.end(),
                   [&](size_t A, size_t B) { return RowSpanOf(Cells[A]) < RowSpanOf(Cells[B]); });
  for (size_t Index : BySpan) {
    const Placed& P = Cells[Index];
    const int S = RowSpanOf(P);
    const int Need = P.Height + CellSpacing;
    if (S == 1) {
      RowH[static_cast<size_t>(P.Row)] = std::max(RowH[static_cast<size_t>(P.Row)], Need);
      continue;
    }
    const int64_t Have = Sum(RowH, P.Row, P.Row + S);
    if (Need <= Have) continue;
    const int64_t Excess = Need - Have;
    // For example, Need 100 over three rows holding 60 gives Excess 40: 13 to each row and 1 more
    // to the last.
    for (int K = P.Row; K < P.Row + S; ++K) RowH[static_cast<size_t>(K)] += static_cast<int>(Excess / S);
    RowH[static_cast<size_t>(P.Row + S - 1)] += static_cast<int>(Excess % S);
  }
  // A table asked to be taller shares the difference equally among its rows.
  if (const int64_t Grid = Sum(RowH, 0, NRows) + CellSpacing; NRows > 0 && WantedTableHeight > Grid) {
    const int64_t Diff = WantedTableHeight - Grid;
    for (int& H : RowH) H += static_cast<int>(Diff / NRows);
    RowH.back() += static_cast<int>(Diff % NRows);
  }
  // Row tops are relative to the table's top. The first row starts below the caption and the top
  // spacing, and FRowTops[R + 1] - FRowTops[R] = RowH[R].
  FRowTops.assign(static_cast<size_t>(NRows) + 1, CaptionHeight + CellSpacing);
  for (int R = 0; R < NRows; ++R)
    FRowTops[static_cast<size_t>(R) + 1] = FRowTops[static_cast<size_t>(R)] + RowH[static_cast<size_t>(R)];
  Heights.assign(static_cast<size_t>(NRows), 0);
  for (int R = 0; R < NRows; ++R)
    Heights[static_cast<size_t>(R)] = std::max(0, RowH[static_cast<size_t>(R)] - CellSpacing);
  for (const Placed& P : Cells) {
    TCellObj* C = P.C;
    const int Last = std::min(NRows - 1, P.Row + C->RowSpan - 1);
    C->Y = FRowTops[static_cast<size_t>(P.Row)];
    C->Ht = FRowTops[static_cast<size_t>(Last) + 1] - CellSpacing - C->Y;
    // The content stands at the top, middle or bottom of the cell.
    const int Free = std::max(0, C->Ht - C->ContentHeight - C->VertExtra);
    C->ContentOffsetY = C->VertAlign == 1 ? 0 : C->VertAlign == 2 ? Free / 2 : Free;
    // DY is the cell's distance from the first row's top plus its alignment offset; the content
    // was first arranged at the first row's top.
    const int DY = C->Y - (CaptionHeight + CellSpacing) + C->ContentOffsetY;
    if (DY != 0) C->Cell.ShiftY(DY);
    if (C->BackgroundImage) {
      // The background picture is measured at the cell's width.
      C->BackgroundImage->Measure(Canvas, nullptr, C->Wd);
      // A picture that did not load is dropped.
      if (!C->BackgroundImage->Image && !C->BackgroundImage->Gif && !C->BackgroundImage->IsPlaceholder)
        C->BackgroundImage.reset();
    }
  }
  // The rows' heights count the spacing below each; the first row's top counts the one above.
  FlowHeight = PaintHeight = FRowTops[static_cast<size_t>(NRows)];
  if (Caption && !CaptionOnTop) {
    int CaptionMax = 0;
    Caption->X = 0;
    Caption->Y = FlowHeight;
    Caption->Wd = TableWidth;
    // The bottom caption is arranged below the grid, and the table's height grows by the caption's
    // height.
    Caption->Ht = Caption->Cell.Arrange(Canvas, Y + FlowHeight, Curs, CaptionMax, LeftX, TableWidth);
    FlowHeight = PaintHeight = FlowHeight + Caption->Ht;
  }
  ContentBottomY = PaintBottomY = Y + FlowHeight;
  // PositionCount is how far the cells' arranging advanced Curs.
  PositionCount = Curs - FirstPosition;
  MaxWidth = TableWidth;
  return FlowHeight;
}

void ThtmlTable::KeepTogetherOnPage(const TRect& ARect, int YRef) {
  TSectionList* Doc = ParentSectionList;
  const int PageTop = YRef + ARect.Top, PageHeight = ARect.Bottom - ARect.Top;
  // For example, a page starting at 0 that is 900 high has LastThird 600. A table at 650 reaching
  // 1000 starts the next page there, if it is shorter than 900.
  const int LastThird = PageTop + PageHeight * 2 / 3;
  // Something that starts in the last third of the page, would cross its bottom and fits on a
  // page of its own starts the next page.
  auto MovesOn = [&](int Top, int Bottom) {
    // Top > PageTop keeps something already at the page's top from being moved again.
    return Top > PageTop && Top >= LastThird && Top < Doc->PrintPageBottom && Bottom > Doc->PrintPageBottom &&
           Bottom - Top < PageHeight;
  };
  if (MovesOn(TopY, TopY + FlowHeight)) {
    Doc->PrintPageBottom = TopY;
    return;
  }
  // The bound on FRowTops keeps this from reading row tops before Arrange has filled them. Only
  // the first row that qualifies moves the page bottom.
  for (int R = 0; R < Rows.Count() && R + 1 < static_cast<int>(FRowTops.size()); ++R) {
    const int RowTop = TopY + FRowTops[static_cast<size_t>(R)];
    const int RowBottom = RowTop + Heights[static_cast<size_t>(R)];
    if (!MovesOn(RowTop, RowBottom)) continue;
    // The first row takes the table's top (and a caption above it) along; a later row breaks in
    // the middle of the spacing above it.
    Doc->PrintPageBottom = R == 0 ? TopY : RowTop - (CellSpacing + 1) / 2;
    return;
  }
}

void ThtmlTable::PaintCell(TCanvas* Canvas, const TRect& ARect, IndentManager* IMgr, TCellObj* C, int Top,
                           int XRef, int YRef) {
  // Top is the table's top on the canvas. The cell's X and Y are offsets from LeftX and that top.
  const TRect Box(LeftX + C->X, Top + C->Y, LeftX + C->X + C->Wd, Top + C->Y + C->Ht);
  if (Box.Top > ARect.Bottom || Box.Bottom < ARect.Top) return;
  if (C->BgColor != Transparent) FillRect(Canvas, Box, C->BgColor);
  if (C->BackgroundImage) PaintBackgroundImage(Canvas, Box, ARect, *C->BackgroundImage, C->BackgroundPos);
  const std::array<int, 4>& B = C->BorderWidth;
  // A cell with a border style draws its four sides as filled strips in its own colour. Otherwise,
  // in a table with a border, each cell except the caption gets a raised frame in the table's
  // light and dark colours.
  if (C->HasBorderStyle && (B[0] || B[1] || B[2] || B[3])) {
    FillRect(Canvas, TRect(Box.Left, Box.Top, Box.Right, Box.Top + B[0]), C->BorderColor);
    FillRect(Canvas, TRect(Box.Right - B[1], Box.Top, Box.Right, Box.Bottom), C->BorderColor);
    FillRect(Canvas, TRect(Box.Left, Box.Bottom - B[2], Box.Right, Box.Bottom), C->BorderColor);
    FillRect(Canvas, TRect(Box.Left, Box.Top, Box.Left + B[3], Box.Bottom), C->BorderColor);
  } else if (HasBorder && C != Caption.get()) {
    DrawRaisedRectColors(Canvas, Box.Left, Box.Top, Box.Right - 1, Box.Bottom - 1, false, BorderColorLight,
                         BorderColorDark);
  }
  // The content is cut at the cell's edges.
  const TRect Clip(std::max(Box.Left, ARect.Left), std::max(Box.Top, ARect.Top),
                   std::min(Box.Right, ARect.Right), std::min(Box.Bottom, ARect.Bottom));
  // A cell with nothing visible inside ARect paints no content.
  if (Clip.Left >= Clip.Right || Clip.Top >= Clip.Bottom) return;
  // The clip is saved and restored around the content so the cut does not reach later cells.
  const int Saved = Canvas->SaveDC();
  Canvas->IntersectClipRect(Clip);
  // The content's left edge includes the left padding and border.
  C->Cell.Paint(Canvas, ARect, IMgr, LeftX + C->X + C->Padding[3] + B[3], XRef, YRef);
  Canvas->RestoreDC(Saved);
}

int ThtmlTable::Paint(TCanvas* Canvas, const TRect& ARect, IndentManager* IMgr, int X, int XRef, int YRef) {
  (void)X;
  TSectionList* Doc = ParentSectionList;
  // When printing, the page bottom is set first. A table that starts at or below it is not
  // painted, and its bottom is still returned.
  if (Doc && Doc->Printing) {
    KeepTogetherOnPage(ARect, YRef);
    if (TopY >= Doc->PrintPageBottom) return TopY - YRef + FlowHeight;
  }
  const int Top = TopY - YRef;
  // A table entirely above or below ARect is not painted.
  if (Top > ARect.Bottom || Top + FlowHeight < ARect.Top) return Top + FlowHeight;
  const int CaptionTop = Caption && CaptionOnTop ? Caption->Ht : 0;
  const int CaptionBottom = Caption && !CaptionOnTop ? Caption->Ht : 0;
  // Grid covers the cells and their spacing, leaving out the caption and the centring offset.
  const TRect Grid(LeftX + GridOffset, Top + CaptionTop, LeftX + TableWidth - GridOffset,
                   Top + FlowHeight - CaptionBottom);
  if (Caption && CaptionOnTop) PaintCell(Canvas, ARect, IMgr, Caption.get(), Top, XRef, YRef);
  if (HasBorderColor) {
    // The spacing between the cells in the border colour: the grid with the cells cut out.
    const int Saved = Canvas->SaveDC();
    Canvas->IntersectClipRect(ARect);
    for (int R = 0; R < Rows.Count(); ++R)
      for (int I = 0; I < Rows[R]->Count(); ++I)
        if (TCellObj* C = Rows[R]->Items(I))
          Canvas->ExcludeClipRect(TRect(LeftX + C->X, Top + C->Y, LeftX + C->X + C->Wd, Top + C->Y + C->Ht));
    // Each cell's box is cut out of the clip, so the fill reaches only the spacing.
    FillRect(Canvas, Grid, BorderColor);
    Canvas->RestoreDC(Saved);
  }
  for (int R = 0; R < Rows.Count(); ++R)
    for (int I = 0; I < Rows[R]->Count(); ++I)
      if (TCellObj* C = Rows[R]->Items(I)) PaintCell(Canvas, ARect, IMgr, C, Top, XRef, YRef);
  // The outer frame is drawn after the cells so they do not cover it.
  if (HasBorder)
    DrawRaisedRectColors(Canvas, Grid.Left, Grid.Top, Grid.Right - 1, Grid.Bottom - 1, true, BorderColorLight,
                         BorderColorDark);
  if (Caption && !CaptionOnTop) PaintCell(Canvas, ARect, IMgr, Caption.get(), Top, XRef, YRef);
  return Top + FlowHeight;
}

std::vector<TCellObj*> ThtmlTable::CellsInOrder() const {
  std::vector<TCellObj*> R;
  // The caption comes first or last, as it is shown. Null slots are skipped.
  if (Caption && CaptionOnTop) R.push_back(Caption.get());
  for (int Row = 0; Row < Rows.Count(); ++Row)
    for (int I = 0; I < Rows[Row]->Count(); ++I)
      if (TCellObj* C = Rows[Row]->Items(I)) R.push_back(C);
  if (Caption && !CaptionOnTop) R.push_back(Caption.get());
  return R;
}

TCellObj* ThtmlTable::CellAt(int X, int Y) const {
  for (TCellObj* C : CellsInOrder()) {
    // X and Y are document coordinates: the cell's offsets are added to LeftX and TopY. The first
    // cell in order that contains the point wins.
    const int L = LeftX + C->X, T = TopY + C->Y;
    if (X >= L && X < L + C->Wd && Y >= T && Y < T + C->Ht) return C;
  }
  return nullptr;
}

bool ThtmlTable::LinkAt(int X, int Y, TUrlTarget*& UrlTarget, int& FormControl) {
  TCellObj* C = CellAt(X, Y);
  return C && C->Cell.LinkAt(X, Y, UrlTarget, FormControl);
}

bool ThtmlTable::ObjectAt(int X, int Y, void*& Obj) {
  TCellObj* C = CellAt(X, Y);
  return C && C->Cell.ObjectAt(X, Y, Obj);
}

int ThtmlTable::CursorAt(int X, int Y) {
  TCellObj* C = CellAt(X, Y);
  // A point outside every cell gives -1.
  return C ? C->Cell.CursorAt(X, Y) : -1;
}

bool ThtmlTable::CaretPoint(int Pos, int& X, int& Y) {
  for (TCellObj* C : CellsInOrder())
    if (C->Cell.CaretPoint(Pos, X, Y)) return true;
  return false;
}

bool ThtmlTable::CharAt(int Pos, char& Ch, int& Font) {
  for (TCellObj* C : CellsInOrder())
    if (C->Cell.CharAt(Pos, Ch, Font)) return true;
  return false;
}

int ThtmlTable::DocToSource(int Pos) {
  for (TCellObj* C : CellsInOrder())
    if (const int R = C->Cell.DocToSource(Pos); R >= 0) return R;
  return -1;
}

int ThtmlTable::SourceToDoc(int Pos, bool Previous) {
  std::vector<TCellObj*> Cells = CellsInOrder();
  // When Previous is set, the cells are asked from the last to the first.
  if (Previous) std::reverse(Cells.begin(), Cells.end());
  for (TCellObj* C : Cells)
    if (const int R = C->Cell.SourceToDoc(Pos, Previous); R >= 0) return R;
  return -1;
}

int ThtmlTable::SearchText(const std::string& Text, bool MatchCase, int Start) {
  for (TCellObj* C : CellsInOrder())
    if (const int R = C->Cell.SearchText(Text, MatchCase, Start); R >= 0) return R;
  return -1;
}

// ---- the table's block ----

TTableBlock::TTableBlock(TSectionList* ADocument, TProperties& Props, TCellBasic* OwnerCell,
                         const TAttributeList& Attributes, ThtmlTable* ATable, uint8_t Align)
    : TBlock(ADocument, Props, OwnerCell, "table", TNoCollapse{}), Table(ATable) {
  TAttribute* A = nullptr;
  const std::string Own = FindAttribute(Attributes, AlignSy, A) ? LowerCase(Trim(A->Text)) : std::string();
  // ALIGN=LEFT or RIGHT makes the table float when its style gave no float, and gives it
  // StackOrder 1 if it had none.
  if (FloatSide == 0 && (Own == "left" || Own == "right")) {
    FloatSide = Own == "left" ? 5 : 6;
    if (StackOrder == 0) StackOrder = 1;
  }
  // ALIGN=CENTER centres the table; without an ALIGN of its own it follows the text around it.
  if (FloatSide == 0)
    Justify = Own == "center" ? static_cast<uint8_t>(ACenter)
              : Own.empty()   ? Align
                              : static_cast<uint8_t>(ANone);
  // HEIGHT counts only in pixels: a percentage is ignored, and the value is capped at 32000.
  if (FindAttribute(Attributes, HeightSy, A) && A->Text.find('%') == std::string::npos && A->Value > 0)
    Table->WantedTableHeight = std::min(A->Value, 32000);
  // A height from the style stretches the rows too, rather than leaving room under the table.
  if (BoxValues.Height > 0 && Table->WantedTableHeight == 0) Table->WantedTableHeight = BoxValues.Height;
  // The block's own height is cleared so that only the table's rows make up its height.
  BoxValues.Height = 0;
  // A width from the style replaces WIDTH; it is never more than the room.
  const TPropValue& W = (*StyleBoxValues)[MI(WidthProp)];
  if (GivenValue(W)) {
    const std::string T = Trim(PropString(W));
    double N = 0;
    // For example, "width: 40%" gives 400 tenths. A pixel style width is capped at 32000, and
    // either kind marks WantedWidthFromStyle.
    if (!T.empty() && T.back() == '%' && (N = std::atof(T.c_str())) > 0 && N <= 100) {
      Table->WantedTableWidth = static_cast<int>(N * 10);
      Table->WantedTableWidthPercent = true;
      Table->WantedWidthFromStyle = true;
    } else if (BoxValues.Width != AutoValue && BoxValues.Width > 0) {
      Table->WantedTableWidth = std::min(BoxValues.Width, 32000);
      Table->WantedTableWidthPercent = false;
      Table->WantedWidthFromStyle = true;
    }
  }
  (*StyleBoxValues)[MI(WidthProp)] = TPropValue();
  BoxValues.Width = AutoValue;
  int32_t Colour;
  // BGCOLOR applies only when the style gave no background colour.
  if (BgColor == Transparent && ColourAttribute(Attributes, BGColorSy, Colour)) BgColor = Colour;
  if (!BackgroundImage && FindAttribute(Attributes, BackgroundSy, A) && !Trim(A->Text).empty())
    BackgroundImage = std::make_unique<TImageObj>(ADocument, Trim(A->Text));
  // The colour goes to the cells unless a picture covers the table (then the block paints both).
  if (!BackgroundImage) Table->BgColor = BgColor;
  if (FloatSide != 0) {
    // A floating table keeps HSPACE beside it and VSPACE above and below, where its style gives no
    // margin.
    int HSpace = 3, VSpace = 0;
    if (FindAttribute(Attributes, HSpaceSy, A)) HSpace = std::min(40, std::abs(A->Value));
    if (FindAttribute(Attributes, VSpaceSy, A)) VSpace = std::min(200, std::abs(A->Value));
    TMarginArray& VM = *StyleBoxValues;
    for (int Side : {MarginLeft, MarginRight})
      if (!GivenValue(VM[MI(Side)]) || (IsInt(VM[MI(Side)]) && std::get<int>(VM[MI(Side)]) == 0))
        VM[MI(Side)] = HSpace;
    if (BoxValues.MarginTop == 0) BoxValues.MarginTop = VSpace;
    if (BoxValues.MarginBottom == 0) BoxValues.MarginBottom = VSpace;
  }
  // The table goes in as the block's content, which is where the copy constructor looks for it.
  Content.Add(ATable);
}

TTableBlock::TTableBlock(TSectionList* ADocument, const TTableBlock& Source)
    : TBlock(ADocument, Source), Table(nullptr), Justify(Source.Justify) {
  // Table becomes the first ThtmlTable among the copied content. It stays null if there is none,
  // and ResolveWidth then returns the whole room.
  for (int I = 0; I < Content.Count() && !Table; ++I) Table = dynamic_cast<ThtmlTable*>(Content[I]);
}

int TTableBlock::ResolveWidth(TCanvas* Canvas, int AWidth) {
  TBoxValues& B = BoxValues;
  const bool AutoL = B.MarginLeft == AutoValue, AutoR = B.MarginRight == AutoValue;
  // Auto margins count as 0 while the room is measured, and are then used to place the table.
  if (AutoL) B.MarginLeft = 0;
  if (AutoR) B.MarginRight = 0;
  const int Room = std::max(0, AWidth - B.MarginLeft - B.MarginRight - SidesLeft() - SidesRight());
  if (!Table) return Room;
  const int W = Table->WidthForRoom(Canvas, Room);
  // GivenWidth passes the chosen width to Arrange.
  Table->GivenWidth = W;
  // A narrower table without margins of its own stands centred or at the right of its room.
  const int Free = Room - W;
  if (FloatSide == 0 && Free > 0) {
    // For example, Room 600 and width 400 give a left margin of 100 when both margins are auto, or
    // when there are no margins and Justify is ACenter. A right placement gives 200.
    if ((AutoL && AutoR) || (B.MarginLeft == 0 && B.MarginRight == 0 && Justify == ACenter))
      B.MarginLeft += Free / 2;
    else if ((AutoL && !AutoR) || (B.MarginLeft == 0 && B.MarginRight == 0 && Justify == ARight))
      B.MarginLeft += Free;
  }
  // The table's width is returned, not the room.
  return W;
}

void TTableBlock::WidthRange(TCanvas* Canvas, int& Min, int& Max) {
  Content.WidthRange(Canvas, Min, Max);
  // The margins and sides are added to both ends of the content's range.
  const int Sides = Val(BoxValues.MarginLeft) + Val(BoxValues.MarginRight) + SidesLeft() + SidesRight();
  Min += Sides;
  Max += Sides;
}
