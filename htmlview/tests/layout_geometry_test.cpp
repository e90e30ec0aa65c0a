// HTML fragments and the geometry each must give: column widths and row heights of tables, where
// the text beside a floating table starts, cell padding, borders and backgrounds, the body's box.
// Sizes come from pictures and HEIGHT attributes, so that no case depends on a font's metrics.
#include <gtest/gtest.h>

#include <tuple>

#include "htmlview/htmlbuilder.h"
#include "htmlview/htmlsection.h"
#include "htmlview/htmltable.h"
#include "htmlview/imagecache.h"
#include "platform/gui/graphics.h"
#include "tree_helpers.h"

namespace {

struct Geometry {
  const char* Why;
  const char* Html;
  std::vector<int> Widths = {};   // column widths of the first table (the spacing not counted)
  std::vector<int> Heights = {};  // its row heights (likewise)
  const char* Word = nullptr;     // the line that starts with this word...
  int WordX = -1, WordY = -1;     // ...starts here (-1: not checked)
  // Window points of the painted document and their colours.
  std::vector<std::tuple<int, int, TColor>> Pixels = {};
};

// The section whose text starts with Word, anywhere in the cell (blocks and tables included).
TSection* SectionStartingWith(TCellBasic& Cell, const std::string& Word) {
  for (int I = 0; I < Cell.Count(); ++I) {
    TSectionBase* S = Cell[I];
    if (auto* Sec = dynamic_cast<TSection*>(S); Sec && Sec->Text.rfind(Word, 0) == 0) return Sec;
    if (auto* B = dynamic_cast<TBlock*>(S))
      if (TSection* R = SectionStartingWith(B->Content, Word)) return R;
    if (auto* T = dynamic_cast<ThtmlTable*>(S))
      for (int R = 0; R < T->Rows.Count(); ++R)
        for (int C = 0; C < T->Rows[R]->Count(); ++C)
          if (TCellObj* Cl = T->Rows[R]->Items(C))
            if (TSection* Found = SectionStartingWith(Cl->Cell, Word)) return Found;
  }
  return nullptr;
}

TEST(LayoutGeometry, FragmentsGiveTheirGeometry) {
  const TColor KeyBlue = RGB(0xE8, 0xF0, 0xFF), KeyBorder = RGB(0x1A, 0x4A, 0x8A);
  const Geometry Cases[] = {
      // Row spans: the excess height is shared equally, the remainder going to the last row.
      {"rowspan over two rows",
       "<table cellspacing=0 cellpadding=0><tr><td rowspan=2 height=100>a<td height=20>b"
       "<tr><td height=20>c</table>",
       {},
       {50, 50}},
      {"rowspan over three rows",
       "<table cellspacing=0 cellpadding=0><tr><td rowspan=3 height=160>a<td height=20>b"
       "<tr><td height=20>c<tr><td height=20>d</table>",
       {},
       {53, 53, 54}},
      // A column span's excess width goes to its columns in proportion to their widths.
      {"colspan in proportion",
       "<table cellspacing=0 cellpadding=0><tr><td><img src=red.bmp width=8 height=5>"
       "<td><img src=red.bmp width=160 height=5><tr><td colspan=2><img src=red.bmp width=480 "
       "height=5></table>",
       {23, 457}},
      // A percentage column in a table without WIDTH asks for a table just wide enough.
      {"50% column without a table width",
       "<table cellspacing=0 cellpadding=0><tr><td width=\"50%\"><img src=red.bmp><td><img "
       "src=red.bmp></table>",
       {30, 30}},
      {"percentages of a table with WIDTH=50%",
       "<table width=\"50%\" cellspacing=0 cellpadding=0><tr><td width=\"25%\">a<td>b</table>",
       {50, 150}},
      // Percentages adding up to 100 % with another column wanting room ask for a table too wide to
      // have (30000 pixels): the columns fall back to fitting the table's width.
      {"percentages that leave no room for the other column",
       "<table cellspacing=0 cellpadding=0><tr><td width=\"100%\"><img src=red.bmp><td><img "
       "src=red.bmp></table>",
       {30, 30}},
      {"a table narrower than its minimum overflows",
       "<table width=10 cellspacing=0 cellpadding=0><tr><td><img src=red.bmp><td><img src=red.bmp></table>",
       {30, 30}},
      // HEIGHT stretches the rows equally.
      {"table HEIGHT",
       "<table height=200 cellspacing=0 cellpadding=0><tr><td height=20>a<tr><td height=20>b</table>",
       {},
       {100, 100}},
      // A floating table: text beside it, HSPACE on both sides (3 by default).
      {"ALIGN=LEFT floats with the text beside it",
       "<table align=left width=100 cellspacing=0 cellpadding=0><tr><td height=50>x</table><p>beside</p>",
       {100},
       {50},
       "beside",
       106,
       0},
      {"ALIGN=RIGHT floats with the text beside it",
       "<table align=right width=100 hspace=10 cellspacing=0 cellpadding=0><tr><td height=50>x</table>beside",
       {100},
       {50},
       "beside",
       0,
       0,
       {{285, 10, clWhite}}},
      {"a table floating left with VSPACE",
       "<table align=left vspace=10 hspace=0 cellspacing=0 cellpadding=0><tr><td width=40 height=20>x</table>"
       "beside",
       {},
       {},
       "beside",
       40,
       0,
       {{20, 5, clWhite}}},
      // Only beside a floating table does a paragraph lose its default space above.
      {"a paragraph beside a floating division keeps its space",
       "<div style=\"float:left;width:50px;height:20px\"></div><p>beside</p>",
       {},
       {},
       "beside",
       50,
       14},
      {"a table after a floating picture stands beside it",
       "<img src=red.bmp align=left hspace=0><table cellspacing=0 cellpadding=0><tr><td>inside</table>",
       {},
       {},
       "inside",
       30,
       0},
      // Widths from the style.
      {"table style width",
       "<table style=\"width:300px\" cellspacing=0 cellpadding=0><tr><td>a<td>b</table>",
       {150, 150}},
      {"cell style width",
       "<table cellspacing=0 cellpadding=0><tr><td style=\"width:200px\">a<td>b</table>",
       {200}},
      // Padding and borders of a cell from its style, and its background.
      {"cell style padding",
       "<table cellspacing=0 cellpadding=0><tr><td style=\"padding:20px\" height=100>pad</table>",
       {},
       {100},
       "pad",
       20,
       -1},
      {"the program's key boxes (td.klawisz)",
       "<style>td.klawisz { border: 1px solid #1A4A8A; background: #E8F0FF; text-align: center; width: 32px; "
       "}"
       "</style><table cellspacing=3 cellpadding=4><tr><td class=klawisz height=30>F</table>",
       {32},
       {30},
       nullptr,
       -1,
       -1,
       {{3, 20, KeyBorder}, {34, 20, KeyBorder}, {5, 20, KeyBlue}, {32, 5, KeyBlue}, {1, 20, clWhite}}},
      {"list cells: padding 3/6 and the content at the top",
       "<style>.lista td { padding: 3px 6px; vertical-align: top }</style>"
       "<table class=lista cellspacing=0 cellpadding=1><tr><td height=60>top</table>",
       {},
       {60},
       "top",
       6,
       3},
      {"header cells shaded by the style",
       "<style>th { background: #E8F0FF }</style><table cellspacing=2><tr><th height=30>h</table>",
       {},
       {},
       nullptr,
       -1,
       -1,
       {{4, 28, KeyBlue}, {1, 28, clWhite}}},
      // Colours: the table's go to its cells (the spacing shows the page), a row's to its cells,
      // BORDERCOLOR fills the spacing.
      {"table colour given to the cells",
       "<table bgcolor=#00FF00 cellspacing=4><tr><td height=30 width=30>a</table>",
       {},
       {},
       nullptr,
       -1,
       -1,
       {{2, 10, clWhite}, {30, 30, clLime}}},
      {"row colour given to its cells",
       "<table cellspacing=4><tr bgcolor=#0000FF><td height=30 width=30>a</table>",
       {},
       {},
       nullptr,
       -1,
       -1,
       {{2, 10, clWhite}, {30, 30, clBlue}}},
      {"BORDERCOLOR fills the spacing",
       "<table bordercolor=#FF0000 cellspacing=4><tr><td height=30 width=30>a</table>",
       {},
       {},
       nullptr,
       -1,
       -1,
       {{2, 10, clRed}, {30, 30, clWhite}}},
      // A picture's style margins above and below keep the line's room around it.
      {"picture margins above and below from the style",
       "<img src=red.bmp style=\"margin-top:20px;margin-bottom:10px\"><div>below</div>",
       {},
       {},
       "below",
       0,
       50,
       {{5, 10, clWhite}, {5, 25, clRed}, {5, 45, clWhite}}},
      // Blocks: a float's auto right margin is no room of its own; absolute positions count from
      // the positioned block around them.
      {"a float's auto right margin",
       "<div style=\"float:left;width:50px;margin-right:auto;height:20px\"></div>beside",
       {},
       {},
       "beside",
       50,
       0},
      {"absolute inside a positioned block",
       "<div style=\"position:relative;margin-left:40px;margin-top:30px;height:100px\">"
       "<div style=\"position:absolute;left:10px;top:5px;width:60px\">abs</div></div>",
       {},
       {},
       "abs",
       50,
       35},
      // The body's box.
      {"body margin from the STYLE attribute",
       "<body style=\"margin-left:50px\">text",
       {},
       {},
       "text",
       50,
       -1},
      {"body margin and padding from a sheet",
       "<style>body { margin-left: 50px; padding-left: 20px; margin-top: 7px }</style><body>text",
       {},
       {},
       "text",
       70,
       7},
  };
  TBitmap Bmp;
  Bmp.SetSize(400, 300);
  TMyFont Font;
  Font.SetName("Courier New");
  Font.SetSize(10);
  TStringBitmapList Cache;
  for (const Geometry& C : Cases) {
    SCOPED_TRACE(C.Why);
    TSectionList Doc;
    Doc.ImageCache = &Cache;
    // "red.bmp" is a 30 x 20 red picture.
    Doc.OnBitmapRequest = [](TObject*, const std::string& Name, int32_t&, TPixelBuffer*& B) {
      if (Name != "red.bmp") return;
      B = new TPixelBuffer();
      B->SetSize(30, 20, 0xFFFF0000);
    };
    ParseHtmlDocument(C.Html, &Doc, Font);
    int Curs = 0, Max = 0;
    Doc.Arrange(Bmp.Canvas(), 0, Curs, Max, 0, 400);
    Bmp.Canvas()->Brush()->SetColor(clWhite);
    Doc.PaintDocument(Bmp.Canvas(), TRect(0, 0, 400, 300));
    if (!C.Widths.empty() || !C.Heights.empty()) {
      ThtmlTable* T = FirstTable(Doc);
      ASSERT_NE(T, nullptr);
      for (size_t K = 0; K < C.Widths.size(); ++K) {
        ASSERT_LT(K, T->Widths.size());
        EXPECT_EQ(T->Widths[K], C.Widths[K]) << "column " << K;
      }
      for (size_t K = 0; K < C.Heights.size(); ++K) {
        ASSERT_LT(K, T->Heights.size());
        EXPECT_EQ(T->Heights[K], C.Heights[K]) << "row " << K;
      }
    }
    if (C.Word) {
      TSection* S = SectionStartingWith(Doc, C.Word);
      ASSERT_NE(S, nullptr);
      const LineRec* L = nullptr;
      for (const LineRec& R : S->Lines)
        if (R.CharCount > 0 && !L) L = &R;
      ASSERT_NE(L, nullptr);
      if (C.WordX >= 0) {
        EXPECT_EQ(L->PaintX, C.WordX);
      }
      if (C.WordY >= 0) {
        EXPECT_EQ(L->PaintY + L->SpaceBefore, C.WordY);
      }
    }
    for (const auto& [X, Y, Colour] : C.Pixels)
      EXPECT_EQ(Bmp.PixelColor(X, Y) & 0xFFFFFF, Colour & 0xFFFFFF) << "at " << X << "," << Y;
  }
}

}  // namespace
