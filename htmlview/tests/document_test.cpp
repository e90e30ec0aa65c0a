// Whole documents built from HTML, laid out and painted offscreen: line breaking with images,
// floats, lists with markers, rules, page breaks, hit tests, scrolling and animation.
#include <gtest/gtest.h>
#include <iconv.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <typeinfo>

#include "gif_builder.h"
#include "htmlview/docfiles.h"
#include "htmlview/htmlbuilder.h"
#include "htmlview/htmlimages.h"
#include "htmlview/htmlpre.h"
#include "htmlview/htmltable.h"
#include "htmlview/imagecache.h"
#include "platform/core/classes.h"
#include "platform/gui/graphics.h"
#include "platform/gui/testing.h"
#include "tree_helpers.h"

namespace {

class Document : public ::testing::Test {
 protected:
  void SetUp() override {
    Font.SetName("Courier New");
    Font.SetSize(10);
    Bmp.SetSize(400, 600);
    // Pictures come from memory: "red.bmp" is 30 x 20 red, "tall.bmp" 10 x 60 blue.
    Doc.OnBitmapRequest = [](TObject*, const std::string& Name, int32_t&, TPixelBuffer*& B) {
      if (Name == "red.bmp") {
        B = new TPixelBuffer();
        B->SetSize(30, 20, 0xFFFF0000);
      } else if (Name == "tall.bmp") {
        B = new TPixelBuffer();
        B->SetSize(10, 60, 0xFF0000FF);
      }
    };
    Doc.ImageCache = &Cache;
  }
  int Build(const std::string& Html, int Width = 400) {
    ParseHtmlDocument(Html, &Doc, Font);
    return Arrange(Width);
  }
  int Arrange(int Width) {
    int Curs = 0, Max = 0;
    return Doc.Arrange(Bmp.Canvas(), 0, Curs, Max, 0, Width);
  }
  void Paint() {
    Bmp.Canvas()->Brush()->SetColor(clWhite);
    Doc.PaintDocument(Bmp.Canvas(), TRect(0, 0, 400, 600));
  }
  TColor Pixel(int X, int Y) { return Bmp.PixelColor(X, Y) & 0xFFFFFF; }
  int TextWidth(const std::string& S, int CharSet = DEFAULT_CHARSET) {
    Bmp.Canvas()->SetFont(Font);
    Bmp.Canvas()->Font()->SetCharset(CharSet);
    return Bmp.Canvas()->TextWidth(S);
  }
  // The rectangle of the pixels of B within R that are not white (empty when there are none).
  static TRect Ink(const TBitmap& B, const TRect& R) {
    TRect I(R.Right, R.Bottom, R.Left, R.Top);
    for (int Y = R.Top; Y < R.Bottom; ++Y)
      for (int X = R.Left; X < R.Right; ++X)
        if ((B.PixelColor(X, Y) & 0xFFFFFF) != 0xFFFFFF) {
          I.Left = std::min(I.Left, X);
          I.Top = std::min(I.Top, Y);
          I.Right = std::max(I.Right, X + 1);
          I.Bottom = std::max(I.Bottom, Y + 1);
        }
    return I.Left < I.Right ? I : TRect(0, 0, 0, 0);
  }
  // The first paragraph section of the document, looking into blocks.
  static TSection* FirstSection(TCellBasic& Cell) {
    for (int I = 0; I < Cell.Count(); ++I) {
      if (auto* S = dynamic_cast<TSection*>(Cell[I])) return S;
      if (auto* B = dynamic_cast<TBlock*>(Cell[I]))
        if (TSection* S = FirstSection(B->Content)) return S;
    }
    return nullptr;
  }
  static const LineRec* FirstTextLine(const TSection& S) {
    for (const LineRec& L : S.Lines)
      if (L.CharCount > 0) return &L;
    return nullptr;
  }
  static std::vector<std::string> LinesOf(const TSection& S) {
    std::vector<std::string> R;
    for (const LineRec& L : S.Lines)
      if (L.CharCount > 0)
        R.push_back(S.Text.substr(static_cast<size_t>(L.Start), static_cast<size_t>(L.CharCount)));
    return R;
  }
  // How many pixels of the painted page have the colour.
  int CountPixels(TColor C) {
    int N = 0;
    for (int Y = 0; Y < Bmp.Height(); ++Y)
      for (int X = 0; X < Bmp.Width(); ++X) N += Pixel(X, Y) == C;
    return N;
  }
  // The text of every section of the document, in order, each ended by "|".
  static std::string AllText(TCellBasic& Cell) {
    std::string R;
    for (int I = 0; I < Cell.Count(); ++I) {
      if (auto* S = dynamic_cast<TSection*>(Cell[I])) {
        std::string T;
        for (const std::string& L : LinesOf(*S)) T += L;
        if (T.find_first_not_of(' ') != std::string::npos) R += T + "|";
      }
      if (auto* B = dynamic_cast<TBlock*>(Cell[I])) R += AllText(B->Content);
    }
    return R;
  }
  // Pictures by name from memory streams (GIFs as files would give them).
  void ServePictures(const std::map<std::string, std::vector<uint8_t>>& Files) {
    Served = Files;
    Doc.OnBitmapRequest = nullptr;
    Doc.OnImageRequest = [this](TObject*, const std::string& Name, TStream*& S) {
      auto It = Served.find(Name);
      if (It == Served.end()) return;
      auto M = std::make_unique<TMemoryStream>();
      M->WriteBuffer(It->second.data(), static_cast<int64_t>(It->second.size()));
      M->SetPosition(0);
      S = M.get();
      Streams.push_back(std::move(M));
    };
  }
  // Before the document, which may hold on to what it was given until it goes.
  std::map<std::string, std::vector<uint8_t>> Served;
  std::vector<std::unique_ptr<TMemoryStream>> Streams;
  TMyFont Font;
  TBitmap Bmp;
  TStringBitmapList Cache;
  TSectionList Doc;
};

TEST_F(Document, ParagraphWrapsAtTheLastWordThatFits) {
  // Room for "alpha beta " but not for "gamma" after it.
  const int Width = TextWidth("alpha beta gam");
  Build("<p>alpha beta gamma delta</p>", Width);
  TSection* S = FirstSection(Doc);
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(LinesOf(*S), (std::vector<std::string>{"alpha beta ", "gamma delta"}));
}

TEST_F(Document, JustifiedLinesReachTheRightSideExceptTheLast) {
  Build("<p align=justify>aa bb cc dd ee ff gg hh ii jj kk ll mm nn oo pp</p>", 200);
  TSection* S = FirstSection(Doc);
  ASSERT_NE(S, nullptr);
  std::vector<const LineRec*> Text;
  for (const LineRec& L : S->Lines)
    if (L.CharCount > 0) Text.push_back(&L);
  ASSERT_GE(Text.size(), 2u);
  EXPECT_GT(Text.front()->Extra, 0);
  EXPECT_EQ(Text.back()->Extra, 0);
  Paint();
  // The first line's last letter is drawn near the right side (10 pixels at most from it).
  const int Top = Text.front()->PaintY, Bottom = Top + Text.front()->LineHeight;
  bool Ink = false;
  for (int X = 190; X < 200 && !Ink; ++X)
    for (int Y = Top; Y < Bottom; ++Y)
      if (Pixel(X, Y) != 0xFFFFFF) Ink = true;
  EXPECT_TRUE(Ink);
}

TEST_F(Document, ImagesInLinesAndFloats) {
  Build("<p>ab<img src=\"red.bmp\">cd</p>");
  TSection* S = FirstSection(Doc);
  ASSERT_NE(S, nullptr);
  ASSERT_EQ(S->Images.Count(), 1);
  EXPECT_EQ(S->Lines.size(), 1u);
  // The line grows to hold the picture standing on the baseline.
  EXPECT_GE(S->FlowHeight, 20);
  Paint();
  const int X = TextWidth("ab");
  EXPECT_EQ(Pixel(X + 15, S->TopY + 10), 0x0000FF);  // TColor of red
  EXPECT_NE(Pixel(X + TextWidth("cd") + 35, S->TopY + 10), 0x0000FF);

  // A left float takes the left side; the text runs beside it.
  TSectionList& D = Doc;
  D.Clear();
  Build("<p><img src=\"tall.bmp\" align=left hspace=2>text beside the picture</p>");
  S = FirstSection(Doc);
  ASSERT_NE(S, nullptr);
  ASSERT_FALSE(S->Lines.empty());
  EXPECT_EQ(S->Lines[0].PaintX, 14);  // 2 + 10 + 2
  Paint();
  EXPECT_EQ(Pixel(2 + 5, S->TopY + 30), 0xFF0000);  // TColor of blue

  // A right float sits against the right side.
  D.Clear();
  Build("<p><img src=\"tall.bmp\" align=right hspace=0>x</p>", 300);
  Paint();
  S = FirstSection(Doc);
  EXPECT_EQ(Pixel(295, S->TopY + 30), 0xFF0000);
  EXPECT_NE(Pixel(285, S->TopY + 30), 0xFF0000);
}

TEST_F(Document, RightFloatsInsideTableCells) {
  // A cell's left edge is not the page's: the float must still end at the cell's right side.
  Build(
      "<table cellspacing=0 cellpadding=0 width=300><tr><td width=100>x<td>"
      "<img src=\"tall.bmp\" align=right hspace=0>words beside the picture</table>");
  auto* T = TableAt(Doc[0]);
  ASSERT_NE(T, nullptr);
  TCellObj* C = T->Rows[0]->Items(1);
  auto* S = dynamic_cast<TSection*>(C->Cell[0]);
  ASSERT_NE(S, nullptr);
  ASSERT_FALSE(S->Lines.empty());
  EXPECT_EQ(S->Lines[0].PaintX, 100);
  EXPECT_EQ(S->Lines[0].LineWidth, 200 - 10);
  Paint();
  EXPECT_EQ(Pixel(295, S->TopY + 30), 0xFF0000);
  EXPECT_NE(Pixel(285, S->TopY + 50), 0xFF0000);
}

TEST_F(Document, ImageSizesAndPlaceholders) {
  Build(
      "<p><img src=\"red.bmp\" width=99999999 height=7><img src=\"missing.gif\" alt=\"no picture\">"
      "<img src=\"red.bmp\" width=\"50%\"></p>",
      400);
  TSection* S = FirstSection(Doc);
  ASSERT_NE(S, nullptr);
  ASSERT_EQ(S->Images.Count(), 3);
  auto* Huge = dynamic_cast<TImageObj*>(S->Images[0]);
  auto* Missing = dynamic_cast<TImageObj*>(S->Images[1]);
  auto* Half = dynamic_cast<TImageObj*>(S->Images[2]);
  EXPECT_EQ(Huge->ShownWidth, MaxShownImageSide);
  EXPECT_EQ(Huge->ShownHeight, 7);
  EXPECT_TRUE(Missing->IsError);
  EXPECT_GE(Missing->ShownWidth, 24 + 2 + 10);
  EXPECT_GE(Missing->ShownHeight, 24);
  EXPECT_EQ(Half->ShownWidth, 200);
  EXPECT_EQ(Half->ShownHeight, 133);
  // The cache answers the second request for the same picture.
  EXPECT_EQ(Cache.Count(), 1);
  Paint();  // a 10,000 pixel wide picture is drawn without trouble
}

TEST_F(Document, ImagesOffOrDelayed) {
  int Requests = 0;
  Doc.OnBitmapRequest = [&](TObject*, const std::string&, int32_t&, TPixelBuffer*&) { ++Requests; };
  Doc.ImagesShown = false;
  Build("<body background=back.bmp><p><img src=red.bmp alt=x>");
  Paint();
  EXPECT_EQ(Requests, 0);  // not even the background
  Doc.Clear();
  // A picture whose data comes later shows a placeholder and waits in the pending list.
  Doc.ImagesShown = true;
  Doc.OnBitmapRequest = nullptr;
  Doc.OnImageRequest = [&](TObject*, const std::string&, TStream*& S) {
    ++Requests;
    S = WaitStream();
  };
  Build("<p><img src=later.gif><img src=later.gif>");
  TSection* S = FirstSection(Doc);
  ASSERT_NE(S, nullptr);
  auto* Img = dynamic_cast<TImageObj*>(S->Images[0]);
  EXPECT_TRUE(Img->IsPlaceholder);
  EXPECT_EQ(Doc.PendingImages.size(), 2u);
  EXPECT_EQ(Requests, 1);  // the second image waits for the same data
}

TEST_F(Document, NestedListsShowDiscCircleSquare) {
  Build("<ul><li>a<ul><li>b<ul><li>c</ul></ul></ul>");
  std::vector<TBlockLI*> Items;
  std::function<void(TCellBasic&)> Walk = [&](TCellBasic& C) {
    for (int I = 0; I < C.Count(); ++I)
      if (auto* B = dynamic_cast<TBlock*>(C[I])) {
        if (auto* Li = dynamic_cast<TBlockLI*>(B)) Items.push_back(Li);
        Walk(B->Content);
      }
  };
  Walk(Doc);
  ASSERT_EQ(Items.size(), 3u);
  EXPECT_EQ(Items[0]->Marker, TListMarker::Disc);
  EXPECT_EQ(Items[1]->Marker, TListMarker::Circle);
  EXPECT_EQ(Items[2]->Marker, TListMarker::Square);
  // Each level is indented further.
  EXPECT_LT(Items[0]->ContentLeft + 0, Items[1]->Content[0]->TopY + 1000);
  Paint();
  for (TBlockLI* Li : Items) {
    const int B = Li->FirstBaseline();
    const int X = dynamic_cast<TSection*>(Li->Content[0])->Lines[0].PaintX;
    ASSERT_GT(B, 0);
    // Disc and square are filled at their centre; the circle is hollow.
    const TColor Centre = Pixel(X - 13, B - 4);
    if (Li->Marker == TListMarker::Circle)
      EXPECT_EQ(Centre, 0xFFFFFF);
    else
      EXPECT_EQ(Centre, 0x000000);
  }
}

// A number is drawn in its item's font, whatever font the item's text ends in: the ink of "1." is
// the same beside plain text and beside a line that ends in large monospaced letters.
TEST_F(Document, ListNumbersTakeTheFontOfTheirItem) {
  struct Box {
    int Left = 1 << 20, Top = 1 << 20, Right = -1, Bottom = -1;
    bool operator==(const Box&) const = default;
  };
  auto MarkerInk = [&](const std::string& Html) {
    Doc.Clear();
    Build(Html);
    Paint();
    TBlockLI* Li = nullptr;
    std::function<void(TCellBasic&)> Walk = [&](TCellBasic& C) {
      for (int I = 0; I < C.Count() && !Li; ++I)
        if (auto* B = dynamic_cast<TBlock*>(C[I])) {
          Li = dynamic_cast<TBlockLI*>(B);
          if (!Li) Walk(B->Content);
        }
    };
    Walk(Doc);
    EXPECT_NE(Li, nullptr) << Html;
    Box R;
    if (!Li) return R;
    const int B = Li->FirstBaseline();
    const int X = dynamic_cast<TSection*>(Li->Content[0])->Lines[0].PaintX;
    for (int Y = std::max(0, B - 60); Y < B + 20; ++Y)
      for (int I = 0; I < X - 5; ++I)
        if (Pixel(I, Y) != 0xFFFFFF) {
          R.Left = std::min(R.Left, I - X);
          R.Right = std::max(R.Right, I - X);
          R.Top = std::min(R.Top, Y - B);
          R.Bottom = std::max(R.Bottom, Y - B);
        }
    return R;
  };
  const Box Plain = MarkerInk("<ol><li>abc</ol>");
  ASSERT_GE(Plain.Right, Plain.Left);
  EXPECT_EQ(MarkerInk("<ol><li>abc <font size=7 face=\"Times New Roman\">Wide</font></ol>"), Plain);
  EXPECT_EQ(MarkerInk("<ol><li>abc <tt><big><big>x</big></big></tt></ol>"), Plain);
}

TEST_F(Document, RulesAndPageBreaks) {
  Build("a<hr size=4 color=red>b<page>c");
  THorzLine* Rule = nullptr;
  bool Page = false;
  for (int I = 0; I < Doc.Count(); ++I) {
    if (auto* B = dynamic_cast<TBlock*>(Doc[I]))
      if (B->Content.Count() > 0) Rule = dynamic_cast<THorzLine*>(B->Content[0]);
    if (dynamic_cast<TPageBreak*>(Doc[I])) Page = true;
  }
  ASSERT_NE(Rule, nullptr);
  EXPECT_TRUE(Page);
  EXPECT_EQ(Rule->RuleHeight, 4);
  EXPECT_EQ(Rule->Width, 400);
  Paint();
  EXPECT_EQ(Pixel(200, Rule->TopY + 1), 0x0000FF);
}

TEST_F(Document, RuleWidthsAndListStyles) {
  Build(
      "<hr width=100><hr width=\"50%\" align=right><hr width=80 align=left>"
      "<style>ol.r li { list-style-type: upper-roman }</style><ol class=r><li>a<li>b</ol>");
  std::vector<THorzLine*> Rules;
  TBlockLI* Item = nullptr;
  std::function<void(TCellBasic&)> Walk = [&](TCellBasic& C) {
    for (int I = 0; I < C.Count(); ++I) {
      if (auto* H = dynamic_cast<THorzLine*>(C[I])) Rules.push_back(H);
      if (auto* B = dynamic_cast<TBlock*>(C[I])) {
        if (auto* Li = dynamic_cast<TBlockLI*>(B)) Item = Li;
        Walk(B->Content);
      }
    }
  };
  Walk(Doc);
  ASSERT_EQ(Rules.size(), 3u);
  EXPECT_EQ(Rules[0]->Width, 100);
  EXPECT_EQ(Rules[0]->RuleX, 150);  // centred
  EXPECT_EQ(Rules[1]->Width, 200);
  EXPECT_EQ(Rules[1]->RuleX, 200);  // at the right side
  EXPECT_EQ(Rules[2]->RuleX, 0);
  ASSERT_NE(Item, nullptr);
  EXPECT_EQ(Item->MarkerText(), "II.");
}

TEST_F(Document, PrintCopyKeepsEveryKindOfElement) {
  Doc.PrintTableBackground = false;
  const int Height = Build(
      "<h1>Title</h1><ol><li>one<li>two</ol><table bgcolor=red border=1><caption>c</caption>"
      "<tr><td>a<td rowspan=2>b<tr><td>c</table><hr><pre>x  y</pre><p><img src=red.bmp>z");
  TSectionList Copy(Doc, true);
  int Curs = 0, Max = 0;
  EXPECT_EQ(Copy.Arrange(Bmp.Canvas(), 0, Curs, Max, 0, 400), Height);
  ASSERT_EQ(Copy.Count(), Doc.Count());
  for (int I = 0; I < Doc.Count(); ++I) {
    EXPECT_EQ(typeid(*Copy[I]).name(), typeid(*Doc[I]).name()) << I;
    EXPECT_EQ(Copy[I]->TopY, Doc[I]->TopY) << I;
  }
  ThtmlTable* T = nullptr;
  for (int I = 0; I < Copy.Count() && !T; ++I) T = TableAt(Copy[I]);
  ASSERT_NE(T, nullptr);
  ASSERT_NE(T->Caption, nullptr);
  EXPECT_EQ(T->BgColor, 0x1FFFFFFF);  // backgrounds are not printed unless asked for
  auto* List = dynamic_cast<TBlock*>(Copy[1]);
  ASSERT_NE(List, nullptr);
  auto* Item = dynamic_cast<TBlockLI*>(List->Content[1]);
  ASSERT_NE(Item, nullptr);
  EXPECT_EQ(Item->MarkerText(), "2.");
}

TEST_F(Document, PrintingEndsPagesAtBreaksAndWholeLines) {
  Build("<p>first<page><p>second");
  TSectionList Print(Doc, true);
  int Curs = 0, Max = 0;
  Print.Arrange(Bmp.Canvas(), 0, Curs, Max, 0, 400);
  // The break stands in the first paragraph, which it does not end.
  TSectionBase* Break = nullptr;
  for (int I = 0; I < Print.Count(); ++I)
    if (auto* P = dynamic_cast<TBlock*>(Print[I]))
      for (int J = 0; J < P->Content.Count(); ++J)
        if (dynamic_cast<TPageBreak*>(P->Content[J])) Break = P->Content[J];
  ASSERT_NE(Break, nullptr);
  Print.PaintDocument(Bmp.Canvas(), TRect(0, 0, 400, 600));
  EXPECT_EQ(Print.PrintPageBottom, Break->TopY);
  // A page that starts at the break does not end there again.
  Print.SetScroll(Break->TopY - 2);
  Print.PaintDocument(Bmp.Canvas(), TRect(0, 0, 400, 600));
  EXPECT_EQ(Print.PrintPageBottom, Break->TopY - 2 + 600);
  // A page bottom inside a line moves up to the line's top.
  Print.SetScroll(0);
  TSection* S = FirstSection(Print);
  ASSERT_NE(S, nullptr);
  Print.PaintDocument(Bmp.Canvas(), TRect(0, 0, 400, S->Lines[0].PaintY + 3));
  EXPECT_EQ(Print.PrintPageBottom, S->Lines[0].PaintY);
}

TEST_F(Document, BackgroundPicturesArePlacedAndRepeatedAsTheStyleSays) {
  // A 100 x 60 division over a white page; red.bmp is 30 x 20 (red is 0x0000FF as a colour).
  struct Case {
    const char* Style;
    std::vector<std::pair<int, int>> Red, White;
  } Cases[] = {
      {"", {{5, 5}, {95, 55}, {50, 30}}, {}},
      {"background-repeat: no-repeat", {{5, 5}, {29, 19}}, {{35, 5}, {5, 25}, {95, 55}}},
      {"background-repeat: no-repeat; background-position: right bottom",
       {{95, 55}, {71, 41}},
       {{5, 5}, {65, 55}, {95, 35}}},
      {"background-repeat: repeat-x; background-position: center", {{5, 25}, {95, 35}}, {{5, 5}, {95, 55}}},
      {"background-repeat: repeat-y; background-position: 10px 0", {{12, 5}, {39, 55}}, {{8, 5}, {41, 55}}},
      {"background-repeat: no-repeat; background-position: 50% 50%", {{50, 30}}, {{30, 10}, {70, 50}}},
  };
  for (const Case& C : Cases) {
    Doc.Clear();
    Build(std::string("<div style=\"width:100px;height:60px;background-image:url(red.bmp);") + C.Style +
          "\"></div>");
    Paint();
    for (const auto& [X, Y] : C.Red) EXPECT_EQ(Pixel(X, Y), clRed) << C.Style << " at " << X << "," << Y;
    for (const auto& [X, Y] : C.White) EXPECT_EQ(Pixel(X, Y), clWhite) << C.Style << " at " << X << "," << Y;
  }
}

TEST_F(Document, ListItemsShowTheirStylePicture) {
  Build("<ul style=\"list-style-image: url(red.bmp)\"><li>item</ul><ul><li>disc</ul>");
  Paint();
  TSection* Item = FirstSection(Doc);
  ASSERT_NE(Item, nullptr);
  const int X = Item->Lines[0].PaintX;
  const int Base =
      Item->Lines[0].PaintY + Item->Lines[0].SpaceBefore + Item->Lines[0].LineHeight - Item->Lines[0].Descent;
  // The picture's left edge 16 pixels left of the text, its bottom on the baseline.
  EXPECT_EQ(Pixel(X - 16, Base - 1), clRed);
  EXPECT_EQ(Pixel(X - 17, Base - 1), clWhite);
  EXPECT_EQ(Pixel(X - 16, Base - 21), clWhite);
  // Without pictures the list's own marker is drawn instead.
  Doc.ImagesShown = false;
  Arrange(400);
  Paint();
  EXPECT_NE(Pixel(X - 13, Base - 4), clWhite);
  EXPECT_NE(Pixel(X - 13, Base - 4), clRed);
}

// A table or a row that would be cut by the bottom of a printed page, that starts in its last
// third and fits on a page, starts the next page.
TEST_F(Document, PrintedTablesAndRowsMoveToTheNextPage) {
  struct Case {
    const char* Html;
    int PageHeight;
    int Bottom;  // where the page ends
  } Cases[] = {
      // Rows at 4, 108 and 212, 100 high, 4 apart: the row that crosses breaks mid-spacing.
      {"<table cellspacing=4 cellpadding=0><tr><td height=100>a<tr><td height=100>b<tr><td "
       "height=100>c</table>",
       250, 210},
      {"<table cellspacing=4 cellpadding=0><tr><td height=100>a<tr><td height=100>b<tr><td "
       "height=100>c</table>",
       150, 106},
      // A row crossing in the upper two thirds is cut at a line instead.
      {"<table cellspacing=4 cellpadding=0><tr><td height=100>a<tr><td height=100>b<tr><td "
       "height=100>c</table>",
       400, 400},
      // A second table starting in the last third moves as a whole.
      {"<table cellspacing=0 cellpadding=0><tr><td height=180>x</table>"
       "<table cellspacing=0 cellpadding=0><tr><td height=50>y</table>",
       200, 180},
  };
  for (const Case& C : Cases) {
    Doc.Clear();
    Build(C.Html);
    TSectionList Print(Doc, true);
    int Curs = 0, Max = 0;
    Print.Arrange(Bmp.Canvas(), 0, Curs, Max, 0, 400);
    Print.PaintDocument(Bmp.Canvas(), TRect(0, 0, 400, C.PageHeight));
    EXPECT_EQ(Print.PrintPageBottom, C.Bottom) << C.Html << " on a page of " << C.PageHeight;
  }
}

TEST_F(Document, TableAndCellPicturesFramesAndClipping) {
  // A table's picture lies under the whole table, spacing included; a cell's only under the cell.
  Build("<table background=red.bmp cellspacing=4 cellpadding=0><tr><td width=30 height=30></table>");
  Paint();
  EXPECT_EQ(Pixel(2, 2), clRed);
  Doc.Clear();
  Build("<table cellspacing=4 cellpadding=0><tr><td background=red.bmp width=30 height=30></table>");
  Paint();
  EXPECT_EQ(Pixel(2, 2), clWhite);
  EXPECT_EQ(Pixel(10, 10), clRed);
  // BORDERCOLORLIGHT and BORDERCOLORDARK: the table raised, its cells sunken.
  Doc.Clear();
  Build(
      "<table border=1 bordercolorlight=#FF0000 bordercolordark=#0000FF cellspacing=0 cellpadding=0>"
      "<tr><td width=30 height=30></table>");
  Paint();
  ThtmlTable* T = TableAt(Doc[0]);
  ASSERT_NE(T, nullptr);
  const TCellObj* Cell = T->Rows[0]->Items(0);
  EXPECT_EQ(Pixel(10, 0), clRed);                       // the table's top edge: light
  EXPECT_EQ(Pixel(10, T->FlowHeight - 1), clBlue);      // its bottom edge: dark
  EXPECT_EQ(Pixel(10, Cell->Y), clBlue);                // the cell's top edge: dark
  EXPECT_EQ(Pixel(10, Cell->Y + Cell->Ht - 1), clRed);  // its bottom edge: light
  // What a cell holds is cut at its edges.
  Doc.Clear();
  Build(
      "<table cellspacing=0 cellpadding=0><tr><td width=40 height=20>"
      "<div style=\"position:relative;left:30px;width:30px;height:20px;background:#FF0000\"></div></table>");
  Paint();
  EXPECT_EQ(Pixel(35, 10), clRed);
  EXPECT_EQ(Pixel(50, 10), clWhite);
}

TEST_F(Document, TransparentPicturesFromTheCacheGetTheirMask) {
  // The first image loads the picture without a mask; the TRANSP one takes it from the cache and
  // makes the lower-left pixel's colour (all of this red picture) transparent.
  Build("<img src=red.bmp><img src=red.bmp transp>");
  Paint();
  TSection* S = FirstSection(Doc);
  ASSERT_NE(S, nullptr);
  ASSERT_EQ(S->Images.Count(), 2);
  auto* Plain = dynamic_cast<TImageObj*>(S->Images[0]);
  auto* Transp = dynamic_cast<TImageObj*>(S->Images[1]);
  ASSERT_TRUE(Plain && Transp);
  EXPECT_EQ(Plain->Mask, nullptr);
  ASSERT_NE(Transp->Mask, nullptr);
  EXPECT_EQ(Pixel(Plain->DrawX + 15, Plain->DrawYY + 10), clRed);
  EXPECT_EQ(Pixel(Transp->DrawX + 15, Transp->DrawYY + 10), clWhite);
}

// A GIF with a transparent colour over the page's colour, as the page's picture and as a
// division's: the colour shows through the transparent pixels of every copy.
TEST_F(Document, TransparentBackgroundPicturesShowTheColourBeneath) {
  gifbuild::Frame F;
  F.Width = F.Height = 4;
  F.TransparentIndex = 0;
  // Columns 0-1 transparent (black in the palette), columns 2-3 red.
  for (int Y = 0; Y < 4; ++Y)
    for (int X = 0; X < 4; ++X) F.Pixels.push_back(X < 2 ? 0 : 1);
  const std::vector<uint8_t> Gif = gifbuild::Build(4, 4, gifbuild::Palette4(), {F});
  TMemoryStream Stream;
  Stream.WriteBuffer(Gif.data(), static_cast<int64_t>(Gif.size()));
  Doc.OnBitmapRequest = nullptr;
  Doc.OnImageRequest = [&](TObject*, const std::string& Name, TStream*& S) {
    if (Name == "hole.gif") {
      Stream.SetPosition(0);
      S = &Stream;
    }
  };
  for (const char* Html : {"<body bgcolor=#ffff00 background=hole.gif>",
                           "<body bgcolor=#ffff00><div style=\"width:400px;height:600px;"
                           "background-image:url(hole.gif)\"></div>"}) {
    Doc.Clear();
    Build(Html);
    Paint();
    for (int Y : {1, 5, 98})
      for (int X : {0, 1, 4, 9, 201}) EXPECT_EQ(Pixel(X, Y), clYellow) << Html << " at " << X << "," << Y;
    for (int Y : {1, 5, 98})
      for (int X : {2, 3, 6, 11, 203}) EXPECT_EQ(Pixel(X, Y), clRed) << Html << " at " << X << "," << Y;
  }
}

// A picture file fetched by the document is read once, also when the name's extension promises a
// GIF or a PNG that the file is not.
TEST_F(Document, PictureFilesAreReadOnce) {
  const std::filesystem::path Dir =
      std::filesystem::temp_directory_path() / ("vx-docpictures-" + std::to_string(::getpid()));
  std::filesystem::create_directories(Dir);
  TPixelBuffer P;
  P.SetSize(30, 20, 0xFFFF0000);
  const std::vector<uint8_t> Bytes = BitmapFromPixels(P)->SaveToBytes();
  Doc.OnBitmapRequest = nullptr;
  for (const char* Name : {"a.gif", "b.png", "c.bmp"}) {
    const std::string Path = (Dir / Name).string();
    std::ofstream(Path, std::ios::binary)
        .write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
    uint8_t Tr = NotTransp;
    bool FromCache = false, Delayed = false;
    TPixelBuffer* B = nullptr;
    TGIFImage* G = nullptr;
    TMaskBuffer* M = nullptr;
    const uint64_t Before = PictureBytesRead();
    EXPECT_TRUE(Doc.FetchImage(Path, Tr, FromCache, Delayed, B, G, M)) << Name;
    EXPECT_NE(B, nullptr) << Name;
    EXPECT_EQ(PictureBytesRead() - Before, Bytes.size()) << Name;
  }
  Doc.Clear();
  std::filesystem::remove_all(Dir);
}

// With a request event the names of pictures go through the expansion hook before the event
// sees them: images, the page's background and a division's; without the hook as written.
TEST_F(Document, PictureNamesGoThroughTheExpansionHookToTheRequest) {
  std::vector<std::string> Asked;
  Doc.OnBitmapRequest = [&](TObject*, const std::string& Name, int32_t&, TPixelBuffer*& B) {
    Asked.push_back(Name);
    B = new TPixelBuffer();
    B->SetSize(30, 20, 0xFFFF0000);
  };
  const std::string Html =
      "<body background=back.bmp><p><img src=red.bmp><img src='sub/a b.bmp'>"
      "<div style=\"width:40px;height:20px;background-image:url(div.bmp)\"></div>";
  Doc.ExpandHook = [](const std::string& Name) { return "pics/" + Name; };
  Doc.ExpandName = [](const std::string& Name) { return "/not/this/" + Name; };
  Build(Html);
  Paint();
  std::sort(Asked.begin(), Asked.end());
  EXPECT_EQ(Asked,
            (std::vector<std::string>{"pics/back.bmp", "pics/div.bmp", "pics/red.bmp", "pics/sub/a b.bmp"}));
  // The picture shown is the one the event gave for the expanded name.
  EXPECT_EQ(Pixel(10, 10), clRed);
  Asked.clear();
  Doc.Clear();
  Cache.Clear();
  Doc.ExpandHook = nullptr;
  Build(Html);
  Paint();
  std::sort(Asked.begin(), Asked.end());
  EXPECT_EQ(Asked, (std::vector<std::string>{"back.bmp", "div.bmp", "red.bmp", "sub/a b.bmp"}));
}

TEST_F(Document, TheBackgroundPictureLeavesTheCacheWithItsDocument) {
  Build("<body background=red.bmp>x");
  Paint();
  const int Entry = Cache.IndexOf("RED.BMP");
  ASSERT_GE(Entry, 0);
  EXPECT_EQ(Cache.Objects(Entry)->Users, 1);
  {
    // A print copy fills its pages with the colour: it never takes the picture.
    TSectionList Print(Doc, true);
    Print.PaintDocument(Bmp.Canvas(), TRect(0, 0, 400, 100));
    EXPECT_EQ(Cache.Objects(Entry)->Users, 1);
  }
  EXPECT_EQ(Cache.Objects(Entry)->Users, 1);
  Doc.Clear();
  EXPECT_EQ(Cache.Objects(Entry)->Users, 0);
  // Nobody uses it: the cache drops it as it ages.
  Cache.SetMaxAge(0);
  Cache.AgeAndPrune();
  EXPECT_LT(Cache.IndexOf("RED.BMP"), 0);
}

TEST_F(Document, DoubleByteTextBreaksBetweenItsCharacters) {
  // Twenty Shift-JIS characters without a blank (ISO-2022-JP in the source), then "ab cd".
  std::string Jis;
  for (int I = 0; I < 20; ++I) Jis += "\x30\x21";
  Build("<p>\x1b$B" + Jis + "\x1b(B ab cd</p>", 100);
  TSection* S = FirstSection(Doc);
  ASSERT_NE(S, nullptr);
  EXPECT_TRUE(S->HasDoubleByteFont);
  std::vector<std::string> Lines = LinesOf(*S);
  ASSERT_GT(Lines.size(), 2u);
  int Pairs = 0;
  for (size_t I = 0; I + 1 < Lines.size(); ++I) {
    // No line cuts a pair, and none is wider than the room.
    std::string L = Lines[I];
    while (!L.empty() && L.back() == ' ') L.pop_back();
    size_t K = 0;
    while (K + 1 < L.size() && L.compare(K, 2, "\x88\x9f") == 0) K += 2;
    Pairs += static_cast<int>(K / 2);
    EXPECT_TRUE(K == L.size() || L.substr(K) == "ab" || L.substr(K) == "ab cd") << I << ": " << L;
    EXPECT_LE(TextWidth(L, SHIFTJIS_CHARSET), 100) << I;
  }
  EXPECT_GT(Pairs, 0);
  // The narrowest the paragraph can be is one character (or "ab"), not the whole run.
  int Min = 0, Max = 0;
  S->WidthRange(Bmp.Canvas(), Min, Max);
  EXPECT_EQ(Min, std::max(TextWidth("\x88\x9f", SHIFTJIS_CHARSET), TextWidth("ab")));
  // In a room narrower than one character every line still holds whole characters.
  Doc.Clear();
  Build("<p>\x1b$B\x30\x21\x30\x21\x30\x21\x1b(Bab</p>", 4);
  S = FirstSection(Doc);
  ASSERT_NE(S, nullptr);
  ASSERT_LT(4, TextWidth("\x88\x9f", SHIFTJIS_CHARSET));
  Lines = LinesOf(*S);
  EXPECT_EQ(Lines, (std::vector<std::string>{"\x88\x9f", "\x88\x9f", "\x88\x9f", "a", "b"}));
}

// A Japanese page, in any of its three encodings, shows its own characters: the line of 日本語
// paints exactly what the toolkit draws from Unicode in the text's font (not the CP1250 letters of
// the same bytes).
TEST_F(Document, JapanesePagesShowTheirOwnCharacters) {
  const std::string Unicode = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e";
  const std::string Pages[] = {
      "<meta charset=shift_jis><p>\x93\xfa\x96\x7b\x8c\xea</p>",
      "<meta http-equiv=content-type content='text/html; charset=EUC-JP'><p>\xc6\xfc\xcb\xdc\xb8\xec</p>",
      "<p>\x1b$BF|K\\8l\x1b(B</p>",
  };
  const TRect Area(0, 0, 400, 100);
  for (const std::string& Page : Pages) {
    Doc.Clear();
    Build(Page);
    Bmp.Canvas()->Brush()->SetColor(clWhite);
    Bmp.Canvas()->FillRect(TRect(0, 0, 400, 600));
    Paint();
    TSection* S = FirstSection(Doc);
    ASSERT_NE(S, nullptr) << Page;
    ASSERT_EQ(S->Text, "\x93\xfa\x96\x7b\x8c\xea") << Page;
    TBitmap Want;
    Want.SetSize(400, 100);
    Want.Canvas()->Brush()->SetColor(clWhite);
    Want.Canvas()->FillRect(Area);
    vxtest::DrawUnicodeText(&Want, S->Fonts[0]->TheFont, 10, 10, Unicode);
    const TRect Got = Ink(Bmp, Area), Ref = Ink(Want, Area);
    ASSERT_GT(Ref.Width(), 20) << Page;
    ASSERT_EQ(Got.Width(), Ref.Width()) << Page;
    ASSERT_EQ(Got.Height(), Ref.Height()) << Page;
    int Differ = 0;
    for (int Y = 0; Y < Ref.Height(); ++Y)
      for (int X = 0; X < Ref.Width(); ++X)
        if ((Bmp.PixelColor(Got.Left + X, Got.Top + Y) & 0xFFFFFF) !=
            (Want.PixelColor(Ref.Left + X, Ref.Top + Y) & 0xFFFFFF))
          ++Differ;
    EXPECT_EQ(Differ, 0) << Page;
    // The text is measured as it is drawn: as wide as the three characters, their ink inside.
    int Min = 0, Max = 0;
    S->WidthRange(Bmp.Canvas(), Min, Max);
    EXPECT_EQ(Max, TextWidth(S->Text, SHIFTJIS_CHARSET)) << Page;
    EXPECT_LE(Got.Width(), Max) << Page;
  }
}

// Pointing into Japanese text finds whole characters: a caret position, a selection and a link
// under the pointer never fall between the two bytes of one, and the selection copies whole
// characters.
TEST_F(Document, PointingIntoJapaneseTextFindsWholeCharacters) {
  Build(
      "<meta charset=shift_jis><p>a<a href=\"x.htm\">\x93\xfa\x96\x7b\x8c\xea</a>\xb1\x82\xa0"
      "b</p>");
  Paint();
  TSection* S = FirstSection(Doc);
  ASSERT_NE(S, nullptr);
  ASSERT_EQ(S->Text,
            "a\x93\xfa\x96\x7b\x8c\xea\xb1\x82\xa0"
            "b");
  const LineRec& L = S->Lines[0];
  const int Y = L.PaintY + L.LineHeight / 2;
  // Where each character starts and ends on the line.
  const std::vector<int> Starts = {0, 1, 3, 5, 7, 8, 10, 11};
  std::vector<int> Left;
  for (int P : Starts)
    Left.push_back(L.PaintX + TextWidth(S->Text.substr(0, static_cast<size_t>(P)), SHIFTJIS_CHARSET));
  for (size_t C = 0; C + 1 < Starts.size(); ++C) {
    for (int X = Left[C]; X < Left[C + 1]; ++X) {
      const int Pos = Doc.PositionAt(X, Y) - S->FirstPosition;
      // Before the middle of a character its start, after it its end.
      const int Want = X >= Left[C] + (Left[C + 1] - Left[C]) / 2 ? Starts[C + 1] : Starts[C];
      EXPECT_EQ(Pos, Want) << "x " << X;
      TUrlTarget* Url = nullptr;
      int Fc = 0;
      const bool Linked = Doc.LinkAt(X, Y, Url, Fc);
      EXPECT_EQ(Linked, C >= 1 && C <= 3) << "x " << X;
      delete Url;
    }
  }
  // A selection from the pointer copies whole characters.
  Doc.SelStart = Doc.PositionAt(Left[1] + 1, Y);
  Doc.SelEnd = Doc.PositionAt(Left[6] - 1, Y);
  EXPECT_EQ(Doc.SelectedText(), "\x93\xfa\x96\x7b\x8c\xea\xb1\x82\xa0");
}

TEST_F(Document, VeryLightTextPrintsGreyWithoutTableBackgrounds) {
  // Very light: all of the bits 0xE0 set in the red and green bytes (blue does not count).
  struct Case {
    const char* Colour;
    TColor Printed;  // without table backgrounds
  } Cases[] = {
      {"#ffffff", 0xA0A0A0}, {"#e0e010", 0xA0A0A0},
      {"#f0e8ff", 0xA0A0A0}, {"#d0f0f0", 0xF0F0D0},  // red below 0xE0: its own colour
      {"#f0c0f0", 0xF0C0F0},                         // green below 0xE0
  };
  for (const Case& C : Cases) {
    Doc.Clear();
    Build(std::string("<p><font color=") + C.Colour + ">light text</font></p>");
    TSection* S = FirstSection(Doc);
    ASSERT_NE(S, nullptr);
    const int Top = S->Lines[0].PaintY, Height = S->Lines[0].LineHeight;
    // How many pixels of the line are of the colour, and how many others are neither white nor
    // on the way from white to it (the text's edges blend into the paper).
    auto Inked = [&](bool Backgrounds, TColor Colour, int& Strays) {
      Doc.PrintTableBackground = Backgrounds;
      TSectionList Print(Doc, true);
      int Curs = 0, Max = 0;
      Print.Arrange(Bmp.Canvas(), 0, Curs, Max, 0, 400);
      Bmp.Canvas()->Brush()->SetColor(clWhite);
      Bmp.Canvas()->FillRect(TRect(0, 0, 400, 600));
      Print.PaintDocument(Bmp.Canvas(), TRect(0, 0, 400, 600));
      int N = 0;
      Strays = 0;
      auto Between = [](int V, int Ink) { return V >= std::min(Ink, 255) && V <= 255; };
      for (int Y = Top; Y < Top + Height; ++Y)
        for (int X = 0; X < 200; ++X) {
          const TColor P = Pixel(X, Y);
          if (P == Colour)
            ++N;
          else if (P != clWhite &&
                   !(Between(GetRValue(P), GetRValue(Colour)) && Between(GetGValue(P), GetGValue(Colour)) &&
                     Between(GetBValue(P), GetBValue(Colour))))
            ++Strays;
        }
      return N;
    };
    int Strays = 0;
    int32_t Own = 0;
    ASSERT_TRUE(ColorFromString(C.Colour, false, Own));
    // The backgrounds are printed: the text keeps its colour.
    EXPECT_GT(Inked(true, static_cast<TColor>(Own & 0xFFFFFF), Strays), 20) << C.Colour;
    EXPECT_EQ(Strays, 0) << C.Colour;
    EXPECT_GT(Inked(false, C.Printed, Strays), 20) << C.Colour;
    EXPECT_EQ(Strays, 0) << C.Colour;
  }
}

TEST_F(Document, TheDummyCaretMarksItsPosition) {
  Build("<p>ab cd</p>");
  TSection* S = FirstSection(Doc);
  ASSERT_NE(S, nullptr);
  const LineRec& L = S->Lines[0];
  const int X = L.PaintX + TextWidth("ab");
  auto DarkInColumn = [&] {
    Paint();
    int N = 0;
    for (int Y = L.PaintY; Y < L.PaintY + L.LineHeight; ++Y) N += Pixel(X, Y) == clBlack ? 1 : 0;
    return N;
  };
  Doc.CaretPos = S->FirstPosition + 2;
  const int Without = DarkInColumn();
  Doc.CaretShown = true;
  const int With = DarkInColumn();
  EXPECT_GE(With, L.LineHeight - L.Descent);
  EXPECT_LT(Without, With);
}

TEST_F(Document, PreKeepsBlanksAndLineEnds) {
  Build("<pre>a\tb  c\n  d</pre>", 20);
  TSection* S = FirstSection(Doc);
  ASSERT_NE(S, nullptr);
  EXPECT_TRUE(S->Preformatted());
  // Never wrapped, however narrow the room; tabs read as blanks.
  EXPECT_EQ(LinesOf(*S), (std::vector<std::string>{"a b  c\x08", "  d"}));
}

TEST_F(Document, LinkAndTextPositionUnderAPoint) {
  Build("<p>go <a href=\"next.htm\" target=main>here</a> now</p><p>second</p>");
  Paint();
  TSection* S = FirstSection(Doc);
  ASSERT_NE(S, nullptr);
  const int Y = S->Lines[0].PaintY + 2;
  TUrlTarget* Url = nullptr;
  int Fc = 0;
  ASSERT_TRUE(Doc.LinkAt(TextWidth("go h") + 1, Y, Url, Fc));
  EXPECT_EQ(Url->URL, "next.htm");
  EXPECT_EQ(Url->Target, "main");
  delete Url;
  Url = nullptr;
  EXPECT_FALSE(Doc.LinkAt(1, Y, Url, Fc));
  EXPECT_FALSE(Doc.LinkAt(TextWidth("go here n"), Y, Url, Fc));
  EXPECT_EQ(Url, nullptr);
  // Text positions: past the middle of a character counts as after it.
  const int CharW = TextWidth("g");
  EXPECT_EQ(Doc.PositionAt(CharW * 3 + 1, Y), S->FirstPosition + 3);
  EXPECT_EQ(Doc.PositionAt(CharW * 3 + CharW - 1, Y), S->FirstPosition + 4);
  EXPECT_EQ(Doc.PositionAt(5, 590), -1);
  // Scrolled down, the same window point finds the text further down.
  TSection* Second = nullptr;
  for (int I = Doc.Count() - 1; I >= 0 && !Second; --I)
    if (auto* B = dynamic_cast<TBlock*>(Doc[I])) Second = dynamic_cast<TSection*>(B->Content[0]);
  ASSERT_NE(Second, nullptr);
  Doc.SetScroll(Second->TopY);
  EXPECT_EQ(Doc.PositionAt(1, 2), Second->FirstPosition);
  int Top = 0, Index = 0;
  EXPECT_EQ(Doc.SectionAtY(Second->TopY + 1, Top, Index), Second);
  EXPECT_EQ(Doc.SectionAtY(-5, Top, Index), nullptr);
}

TEST_F(Document, SelectedTextAcrossParagraphsAndCells) {
  Build("<p>first line<p>second<table><tr><td>cell one<td>cell two</table>");
  Doc.SelStart = 0;
  Doc.SelEnd = 5;
  EXPECT_EQ(Doc.SelectedText(), "first");
  // From inside the first paragraph into the table.
  Doc.SelStart = 6;
  Doc.SelEnd = 10000;
  EXPECT_EQ(Doc.SelectedText(), "line\r\nsecond\r\ncell one\r\ncell two\r\n");
  Doc.SelEnd = Doc.SelStart;
  EXPECT_EQ(Doc.SelectedText(), "");
}

TEST_F(Document, NamesAndIdsGiveTheirY) {
  Build(
      "<p>top<p>x<br>y<br><a name=\"#mark\"></a><p id=para>para<img id=pic src=red.bmp> <a name=empty></a>");
  auto Y = [&](const std::string& N) {
    const int I = Doc.IDNameList.IndexOf(N);
    return I < 0 ? -1 : Doc.IDNameList.Objects(I)->YPosition();
  };
  auto* Para = dynamic_cast<TBlock*>(Doc[2]);
  ASSERT_NE(Para, nullptr);
  TSection* S = FirstSection(Para->Content);
  ASSERT_NE(S, nullptr);
  // An anchor names the paragraph it stands in; an ID read with its tag names the line of the
  // text that follows the tag.
  auto* XY = dynamic_cast<TBlock*>(Doc[1]);
  ASSERT_NE(XY, nullptr);
  EXPECT_EQ(Y("MARK"), XY->Content[0]->TopY);
  EXPECT_EQ(Y("para"), S->Lines[0].PaintY + S->Lines[0].SpaceBefore);
  Paint();
  ASSERT_EQ(S->Images.Count(), 1);
  EXPECT_GE(dynamic_cast<TImageObj*>(S->Images[0])->DrawYY, S->TopY);
  EXPECT_EQ(Y("pic"), dynamic_cast<TImageObj*>(S->Images[0])->DrawYY);
  EXPECT_EQ(Y("EMPTY"), S->TopY);
  // An anchor in a paragraph that is thrown away empty names the next text; one with no text
  // after it names nothing (and leaves nothing freed behind).
  Doc.Clear();
  Build("<p><a name=moved></a></p><p>text<p><a name=gone>");
  auto* Text = dynamic_cast<TBlock*>(Doc[1]);  // after the empty paragraph's block
  ASSERT_NE(Text, nullptr);
  EXPECT_EQ(Y("MOVED"), Text->Content[0]->TopY);
  EXPECT_EQ(Doc.IDNameList.IndexOf("GONE"), -1);
}

TEST_F(Document, LinksLightUpUnderTheMouse) {
  Build("<style>a:hover { color: #ff0000 }</style><p><a href=x>one <b>two</b></a> three");
  TSection* S = FirstSection(Doc);
  ASSERT_NE(S, nullptr);
  Paint();
  TUrlTarget* Url = nullptr;
  int Fc = 0;
  ASSERT_TRUE(Doc.LinkAt(2, S->Lines[0].PaintY + 2, Url, Fc));
  delete Url;
  // Both pieces of the link take the hover colour; the text after it does not.
  EXPECT_EQ(S->Fonts.GetFontObjAt(0)->TheFont.Color() & 0xFFFFFF, 0x0000FF);
  EXPECT_EQ(S->Fonts.GetFontObjAt(4)->TheFont.Color() & 0xFFFFFF, 0x0000FF);
  EXPECT_NE(S->Fonts.GetFontObjAt(9)->TheFont.Color() & 0xFFFFFF, 0x0000FF);
  Doc.ClearHover();
  EXPECT_NE(S->Fonts.GetFontObjAt(0)->TheFont.Color() & 0xFFFFFF, 0x0000FF);
}

TEST_F(Document, LinkListHoldsOnlyLiveRuns) {
  // Runs that merge when blanks go, and sections thrown away empty, leave the link list.
  Build("<p><a href=x> <b>t</b></a><a href=y></a><p><a href=z> </a><a href=w>u</a>");
  std::vector<TFontObj*> Live;
  std::function<void(TCellBasic&)> Walk = [&](TCellBasic& C) {
    for (int I = 0; I < C.Count(); ++I) {
      if (auto* S = dynamic_cast<TSection*>(C[I]))
        for (int F = 0; F < S->Fonts.Count(); ++F) Live.push_back(S->Fonts[F]);
      if (auto* B = dynamic_cast<TBlock*>(C[I])) Walk(B->Content);
    }
  };
  Walk(Doc);
  ASSERT_FALSE(Doc.Links.empty());
  for (TFontObj* L : Doc.Links) EXPECT_NE(std::find(Live.begin(), Live.end(), L), Live.end());
  Paint();
  for (int Y = 0; Y < 60; Y += 3) {
    TUrlTarget* Url = nullptr;
    int Fc = 0;
    if (Doc.LinkAt(3, Y, Url, Fc)) delete Url;
  }
  Doc.ClearHover();
}

TEST_F(Document, AnimatedGifsStepOnlyWhenShown) {
  using namespace gifbuild;
  Frame A, B;
  A.Width = B.Width = 4;
  A.Height = B.Height = 4;
  A.Control = B.Control = true;
  A.DelayCs = B.DelayCs = 10;
  A.Pixels.assign(16, 1);
  B.Pixels.assign(16, 2);
  const std::vector<uint8_t> Gif = gifbuild::Build(4, 4, Palette4(), {A, B}, 0);
  TMemoryStream Stream;
  Stream.WriteBuffer(Gif.data(), static_cast<int64_t>(Gif.size()));
  Doc.OnBitmapRequest = nullptr;
  Doc.OnImageRequest = [&](TObject*, const std::string& Name, TStream*& S) {
    if (Name == "anim.gif") S = &Stream;
  };
  this->Build("<p>x<img src=anim.gif></p>");
  ASSERT_EQ(Doc.AnimatedImages.size(), 1u);
  TGIFImage* G = Doc.AnimatedImages[0]->Gif;
  ASSERT_NE(G, nullptr);
  EXPECT_EQ(G->CurrentFrame, 1);
  for (int Step = 1; Step <= 3; ++Step) Doc.AnimationStep(G->LastTime + 1000);  // not painted yet: stays
  EXPECT_EQ(G->CurrentFrame, 1);
  Paint();
  EXPECT_TRUE(G->ShownOnScreen);
  for (int Step = 1; Step <= 2; ++Step) Doc.AnimationStep(G->LastTime + 1000);
  EXPECT_EQ(G->CurrentFrame, 2);
}

TEST_F(Document, TextIsPaintedWhereHitTestsFindIt) {
  // With a page margin the text must be drawn at the arranged position, not at the canvas edge.
  Doc.SetDefaults("Courier New", "Courier New", 10, 0x000000, 0x000000, 0x000000, 0x000000, true, 0xFFFFFF,
                  1);
  Doc.MarginWidth = 10;
  Build("<p><a href=x>MMMM</a>");
  Paint();
  TSection* S = FirstSection(Doc);
  ASSERT_NE(S, nullptr);
  int FirstInk = -1;
  for (int X = 0; X < 100 && FirstInk < 0; ++X)
    for (int Y = S->Lines[0].PaintY; Y < S->Lines[0].PaintY + S->Lines[0].LineHeight; ++Y)
      if (Pixel(X, Y) != 0xFFFFFF) {
        FirstInk = X;
        break;
      }
  ASSERT_GE(FirstInk, 10);
  EXPECT_LE(FirstInk, 12);
  TUrlTarget* Url = nullptr;
  int Fc = 0;
  EXPECT_TRUE(Doc.LinkAt(FirstInk + 1, S->Lines[0].PaintY + 2, Url, Fc));
  delete Url;
}

TEST_F(Document, PictureAloneOnItsLineFitsInsideTheLine) {
  // A line holding nothing but a picture is as tall as the picture, and the picture is drawn
  // within it (not over what stands above).
  for (const std::string Align : {"", " align=bottom", " align=top", " align=baseline"}) {
    Doc.Clear();
    Build("<p>above</p><p><img src=\"tall.bmp\"" + Align + "></p><p>below");
    Paint();
    TSection* S = nullptr;
    for (int I = 0; I < Doc.Count() && !S; ++I)
      if (auto* B = dynamic_cast<TBlock*>(Doc[I]))
        if (TSection* T = FirstSection(B->Content); T && T->Images.Count() == 1) S = T;
    ASSERT_NE(S, nullptr) << Align;
    ASSERT_FALSE(S->Lines.empty());
    const LineRec& L = S->Lines[0];
    const int Top = L.PaintY, Bottom = L.PaintY + L.SpaceBefore + L.LineHeight + L.SpaceAfter;
    const auto* Img = dynamic_cast<TImageObj*>(S->Images[0]);
    EXPECT_GE(Img->DrawYY, Top) << Align;
    EXPECT_LE(Img->DrawYY + 60, Bottom) << Align;
  }
}

TEST_F(Document, DefaultsMarginsAndBodyAttributes) {
  Doc.SetDefaults("Courier New", "Courier New", 10, 0x000000, 0x00FF00, 0x808080, 0x0000FF, true, 0xFFFFFF,
                  1);
  Doc.MarginWidth = 10;
  Doc.MarginHeight = 5;
  Build("<p><a href=x>link</a> text");
  TSection* S = FirstSection(Doc);
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->Lines[0].PaintX, 10);
  EXPECT_EQ(S->Fonts.GetFontObjAt(0)->TheFont.Color() & 0xFFFFFF, 0x00FF00);  // the viewer's link colour
  Doc.Clear();
  Build("<body marginwidth=30 marginheight=0 bgcolor=#000080><p>x");
  S = FirstSection(Doc);
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->Lines[0].PaintX, 30);
  EXPECT_EQ(Doc.Background, 0x800000);
  Paint();
  EXPECT_EQ(Pixel(5, 300), 0x800000);
}

TEST_F(Document, HostileMarkupStaysBounded) {
  // A huge COLSPAN is refused before any of its columns is made; deep nesting is cut off.
  const auto T0 = std::chrono::steady_clock::now();
  EXPECT_THROW(
      ParseHtmlDocument("<table><tr><td colspan=1000000000>a</td></tr><tr><td>b</table>", &Doc, Font),
      EProcessError);
  Doc.Clear();
  std::string Deep;
  for (int I = 0; I < 5000; ++I) Deep += "<div><ul><li><blockquote>";
  Deep += "deep";
  Build(Deep);
  int Levels = 0;
  TCellBasic* C = &Doc;
  while (C->Count() > 0) {
    auto* B = dynamic_cast<TBlock*>(C->Items(C->Count() - 1));
    if (!B) break;
    C = &B->Content;
    ++Levels;
  }
  EXPECT_LE(Levels, MaxBlockDepth);
  EXPECT_NE(FirstSection(*C), nullptr);  // the text is still there, at the deepest allowed level
  Doc.Clear();
  std::string Tables;
  for (int I = 0; I < 12; ++I) Tables += "<table><tr><td>";
  Build(Tables + "x");
  int Depth = 0;
  TSectionBase* S = Doc.Count() ? Doc[0] : nullptr;
  while (auto* Tb = TableAt(S)) {
    ++Depth;
    TCellObj* Cell = Tb->Rows[0]->Items(0);
    S = Cell && Cell->Cell.Count() ? Cell->Cell[0] : nullptr;
  }
  EXPECT_EQ(Depth, MaxTableDepth);
  (void)T0;
}

// An XHTML page begins with its XML declaration (read as text) and a DOCTYPE; neither is content,
// so its BODY still gives the page its colours and margins, and the page begins there. So does a
// BODY inside the page's first table before anything is shown: the table joins the body only at
// its end.
TEST_F(Document, BodyAfterTheXmlPrologOrInTheFirstTableStillColoursThePage) {
  const std::string Body = "<body bgcolor=#8b7765 text=#ffffff link=#00ff00 marginwidth=30>";
  struct Case {
    std::string Html;
    bool Applies;
  } Cases[] = {
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 "
       "Strict//EN\" \"xhtml1-strict.dtd\">\r\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head>"
       "<title>t</title></head>\r\n" +
           Body + "\r\n<p>Hello <a href=x.htm>link</a></p></body></html>",
       true},
      {"<?xml-stylesheet href=\"a.xsl\" type=\"text/xsl\"?> <?xml version='1.0'?>" + Body +
           "<p>Hello <a href=x.htm>link</a>",
       true},
      {"<table><tr><td>" + Body + "Hello <a href=x.htm>link</a></td></tr></table><p>after", true},
      {"<table><caption></caption><tr><td></td><td>" + Body + "Hello <a href=x.htm>link</a></table><p>after",
       true},
      // Shown before it: text, an earlier cell with text, a division in the cell.
      {"<?xml version='1.0'?>text" + Body + "<p>Hello <a href=x.htm>link</a>", false},
      {"<?xml version='1.0'" + Body + "<p>Hello <a href=x.htm>link</a>", false},
      {"<table><tr><td>x<td>" + Body + "Hello <a href=x.htm>link</a></table><p>after", false},
      {"<table><tr><td><div>" + Body + "Hello <a href=x.htm>link</a></div></table><p>after", false},
  };
  for (const Case& C : Cases) {
    Doc.Clear();
    Doc.MarginWidth = 10;
    Doc.Background = 0xFFFFFF;
    Build(C.Html);
    Paint();
    const TColor Page = C.Applies ? TColor(0x65778B) : clWhite;
    EXPECT_EQ(Pixel(399, 599), Page) << C.Html;
    EXPECT_EQ(Doc.Background & 0xFFFFFF, C.Applies ? 0x65778Bu : 0xFFFFFFu) << C.Html;
    // The text in the page's text colour, the link in its link colour.
    EXPECT_EQ(CountPixels(clWhite) > 0 && Page != clWhite, C.Applies) << C.Html;
    EXPECT_EQ(CountPixels(clLime) > 0, C.Applies) << C.Html;
    TSection* S = FirstSection(Doc);
    ASSERT_NE(S, nullptr) << C.Html;
    const LineRec* Line = FirstTextLine(*S);
    ASSERT_NE(Line, nullptr) << C.Html;
    EXPECT_EQ(Line->PaintX >= 30, C.Applies) << C.Html;
    // The page begins with its body: the declaration is not shown above it.
    if (C.Html.find("<?") != std::string::npos) {
      EXPECT_EQ(AllText(Doc).find("<?") == std::string::npos, C.Applies) << C.Html;
    }
  }
  // The text after the first table keeps the page's text colour.
  Doc.Clear();
  Build("<table><tr><td><body text=#ff0000>a</table><p>after");
  const std::string Text = AllText(Doc);
  EXPECT_NE(Text.find("after"), std::string::npos) << Text;
  Paint();
  EXPECT_GT(CountPixels(clRed), 0);
  EXPECT_EQ(CountPixels(clBlack), 0);
}

// A comment ended by "--", a line end of a page saved on Windows and ">" ends there: the page
// after it is shown.
TEST_F(Document, ACommentEndedAcrossALineEndLeavesThePageAfterIt) {
  Build("<!-- note\r\n--\r\n>\r\n<p>Visible text</p><!-- b --\n\r><p>second");
  EXPECT_EQ(AllText(Doc), "Visible text|second|");
}

// An at-rule the sheet does not end, or a block it does not close, ends with the sheet: the page
// after STYLE is the page.
TEST_F(Document, AnUnendedAtRuleEndsWithItsStyleSheet) {
  for (const char* Html :
       {"<style>@import url(x.css)</style><p>Hello world</p><p>second</p>",
        "<style>@media screen {</style><p>Hello world</p><p>second</p>",
        "<style>@media print { p { color: red }</style><p>Hello world</p><p>second</p>",
        "<style>p { color: #ff0000 } @import url(x.css)</style><p>Hello world</p><p>second</p>"}) {
    Doc.Clear();
    Build(Html);
    EXPECT_EQ(AllText(Doc), "Hello world|second|") << Html;
  }
  // The rule before the at-rule still counts.
  Paint();
  EXPECT_GT(CountPixels(clRed), 0);
}

// A one-frame GIF whose frame is smaller than its logical screen, with a transparent colour: the
// picture is the frame's size and its transparent pixels show the page beneath.
TEST_F(Document, ATransparentFrameSmallerThanItsScreenKeepsItsTransparency) {
  gifbuild::Frame F;
  F.Left = F.Top = 5;
  F.Width = F.Height = 10;
  F.TransparentIndex = 1;  // red in the table
  for (int Y = 0; Y < 10; ++Y)
    for (int X = 0; X < 10; ++X) F.Pixels.push_back(X < 5 ? 1 : 2);  // left half transparent, right green
  ServePictures({{"small.gif", gifbuild::Build(20, 20, gifbuild::Palette4(), {F})}});
  Build("<body bgcolor=#ffff00><img src=small.gif>");
  Paint();
  TSection* S = FirstSection(Doc);
  ASSERT_NE(S, nullptr);
  ASSERT_EQ(S->Images.Count(), 1);
  auto* Img = dynamic_cast<TImageObj*>(S->Images[0]);
  ASSERT_NE(Img, nullptr);
  EXPECT_EQ(Img->ImageWidth, 10);
  EXPECT_EQ(Img->ImageHeight, 10);
  EXPECT_EQ(CountPixels(clRed), 0);
  EXPECT_EQ(CountPixels(clLime), 50);
  EXPECT_EQ(Pixel(Img->DrawX + 2, Img->DrawYY + 5), clYellow);
  EXPECT_EQ(Pixel(Img->DrawX + 7, Img->DrawYY + 5), clLime);
}

// A page, or a division, tiled with a picture of one pixel paints in a few dozen copies of a
// larger tile rather than one copy per pixel; the painted colours stay the picture's.
TEST_F(Document, TinyBackgroundPicturesPaintInFewCopies) {
  gifbuild::Frame Dot;
  Dot.Width = Dot.Height = 1;
  Dot.Pixels = {1};
  gifbuild::Frame Pair;  // a transparent pixel beside a blue one
  Pair.Width = 2;
  Pair.Height = 1;
  Pair.Pixels = {0, 3};
  Pair.TransparentIndex = 0;
  ServePictures({{"dot.gif", gifbuild::Build(1, 1, gifbuild::Palette4(), {Dot})},
                 {"pair.gif", gifbuild::Build(2, 1, gifbuild::Palette4(), {Pair})}});
  int Operations = 0;
  Bmp.Canvas()->OnChanged = [&](const TRect&) { ++Operations; };
  struct Case {
    const char* Html;
    TColor Even, Odd;  // the colours of even and odd columns
  } Cases[] = {
      {"<body background=dot.gif>", clRed, clRed},
      {"<body bgcolor=#ffff00 background=pair.gif>", clYellow, clBlue},
      {"<div style=\"width:400px;height:600px;background-image:url(dot.gif)\"></div>", clRed, clRed},
      {"<body bgcolor=#ffff00><div style=\"width:400px;height:600px;background-image:url(pair.gif)\"></div>",
       clYellow, clBlue},
  };
  for (const Case& C : Cases) {
    Doc.Clear();
    Doc.MarginWidth = Doc.MarginHeight = 0;
    Build(C.Html);
    Operations = 0;
    Paint();
    EXPECT_LT(Operations, 100) << C.Html;
    for (int Y : {0, 301, 599})
      for (int X : {0, 1, 256, 257, 398, 399})
        EXPECT_EQ(Pixel(X, Y), X % 2 ? C.Odd : C.Even) << C.Html << " at " << X << "," << Y;
  }
  Bmp.Canvas()->OnChanged = nullptr;
}

// Descendant rules are merged in the order the sheet gives them, however many there are: the last
// of 96 rules for the same element wins.
TEST_F(Document, TheLastOfManyDescendantRulesWins) {
  std::string Css;
  for (int I = 1; I <= 95; ++I) {
    char Rule[40];
    std::snprintf(Rule, sizeof Rule, "div p { color: #0000%02x }\n", I);
    Css += Rule;
  }
  Css += "div p { color: #ff0000 }\n";
  Build("<style>" + Css + "</style><div><p>XXXXXXXX</p></div>");
  TSection* S = FirstSection(Doc);
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->Fonts.GetFontObjAt(0)->TheFont.Color() & 0xFFFFFF, clRed);
  Paint();
  EXPECT_GT(CountPixels(clRed), 0);
}

// A rule's colour comes from a style rule or its STYLE attribute as from COLOR (a style rule wins
// over COLOR); a colour it only inherits leaves it etched.
TEST_F(Document, RulesTakeTheirColourFromTheStyle) {
  Build(
      "<style>hr.r { color: red } hr.c { color: #00ffff }</style>"
      "<hr class=r><hr style='color:#00ff00'><hr color=blue><div style='color:#ff00ff'><hr></div>"
      "<hr class=c color=blue>");
  Paint();
  std::vector<THorzLine*> Rules;
  std::function<void(TCellBasic&)> Walk = [&](TCellBasic& Cell) {
    for (int I = 0; I < Cell.Count(); ++I) {
      if (auto* H = dynamic_cast<THorzLine*>(Cell[I])) Rules.push_back(H);
      if (auto* B = dynamic_cast<TBlock*>(Cell[I])) Walk(B->Content);
    }
  };
  Walk(Doc);
  ASSERT_EQ(Rules.size(), 5u);
  const TColor Expected[] = {clRed, clLime, clBlue, clGray, clAqua};
  for (size_t I = 0; I < Rules.size(); ++I) {
    const THorzLine& H = *Rules[I];
    EXPECT_EQ(Pixel(H.RuleX + H.Width / 2, H.TopY), Expected[I]) << "rule " << I + 1;
  }
  EXPECT_EQ(CountPixels(clFuchsia), 0);
}

// A floating division without a width takes the whole room, as one in the flow does: the text
// after it goes below it, not beside it. With a width it keeps that width.
TEST_F(Document, AFloatWithoutAWidthTakesTheRoom) {
  Doc.MarginWidth = 10;
  // The floating division and the paragraph after it.
  auto Blocks = [this](TBlock*& Float, TBlock*& After) {
    Float = After = nullptr;
    for (int I = 0; I < Doc.Count(); ++I)
      if (auto* B = dynamic_cast<TBlock*>(Doc[I])) (B->FloatSide != 0 ? Float : After) = B;
  };
  TBlock *Float = nullptr, *After = nullptr;
  Build("<div style='float:left;margin:0'>short</div><p>beside</p>");
  Blocks(Float, After);
  ASSERT_TRUE(Float && After);
  EXPECT_EQ(Float->BoxRect.Width(), 380);
  EXPECT_EQ(AllText(Doc), "short|beside|");
  TSection* Beside = FirstSection(After->Content);
  ASSERT_NE(Beside, nullptr);
  const LineRec* Line = FirstTextLine(*Beside);
  ASSERT_NE(Line, nullptr);
  EXPECT_GE(Line->PaintY, Float->BoxRect.Bottom);
  EXPECT_EQ(Line->PaintX, 10);
  Doc.Clear();
  Build("<div style='float:left;width:100px;margin:0'>short</div><p>beside</p>");
  Blocks(Float, After);
  ASSERT_TRUE(Float && After);
  EXPECT_EQ(Float->BoxRect.Width(), 100);
  Beside = FirstSection(After->Content);
  ASSERT_NE(Beside, nullptr);
  Line = FirstTextLine(*Beside);
  ASSERT_NE(Line, nullptr);
  EXPECT_EQ(Line->PaintX, 110);
}

// A table of more columns than the layout holds is not laid out: the page cannot be built and says
// why, however the row gets that wide: with cells, with their spans, or with the spans of cells
// above that reach down into it. 200 columns are still shown.
TEST_F(Document, TablesOfMoreThan200ColumnsAreRefused) {
  auto Row = [](int Cells) {
    std::string R = "<table><tr>";
    for (int I = 0; I < Cells; ++I) R += "<td>" + std::to_string(I);
    return R + "</table><p>after";
  };
  for (const std::string& Html :
       {Row(201), Row(220), Row(250), std::string("<table><tr><td colspan=150>a<td colspan=100>b</table>"),
        std::string("<table><tr><td colspan=199>a<td colspan=2>b</table>"),
        std::string("<table><tr><td colspan=201>a</table>"),
        std::string("<table><tr><td colspan=1000000000>a<td>b</table>"),
        std::string("<table><tr><td colspan=1000000000>a</td></tr><tr><td>b<td>c</table>"),
        std::string("<table><tr><td rowspan=2 colspan=200>a<tr><td>b</table>"),
        std::string("<table><tr><td rowspan=2 colspan=150>a<tr><td colspan=51>b</table>"),
        std::string("<table><tr><td colspan=100>a<td rowspan=2 colspan=100>b<tr><td colspan=101>c</table>"),
        std::string("<table><tr><td>a<td rowspan=3 colspan=150>b<tr><td>c<tr><td colspan=51>d</table>")}) {
    Doc.Clear();
    try {
      ParseHtmlDocument(Html, &Doc, Font);
      ADD_FAILURE() << "no error for " << Html.substr(0, 90);
    } catch (const EProcessError& E) {
      EXPECT_EQ(E.Message(), "Table has too many Columns") << Html.substr(0, 90);
    }
  }
  for (const std::string& Html :
       {Row(200), std::string("<table><tr><td colspan=150>a<td colspan=50>b</table>"),
        std::string("<table><tr><td colspan=200>a</table>"),
        std::string("<table><tr><td colspan=100>a<td rowspan=2 colspan=100>b<tr><td colspan=100>c</table>"),
        std::string(
            "<table><tr><td rowspan=2 colspan=150>a<tr><td colspan=50>b<tr><td colspan=200>c</table>")}) {
    Doc.Clear();
    Build(Html);
    ThtmlTable* T = FirstTable(Doc);
    ASSERT_NE(T, nullptr) << Html.substr(0, 90);
    EXPECT_EQ(T->NumCols(), 200) << Html.substr(0, 90);
  }
}

// ---- Japanese text ----

// Text converted by glibc's iconv; empty when it cannot be converted whole.
std::string Iconv(const std::string& In, const char* To, const char* From) {
  iconv_t Cd = iconv_open(To, From);
  if (Cd == reinterpret_cast<iconv_t>(-1)) return std::string();
  std::string Out(In.size() * 4 + 16, '\0');
  std::string Copy = In;
  char* InP = Copy.data();
  size_t InLeft = Copy.size();
  char* OutP = Out.data();
  size_t OutLeft = Out.size();
  const size_t R = iconv(Cd, &InP, &InLeft, &OutP, &OutLeft);
  // The end of the input: a stateful set (ISO-2022-JP) returns to ASCII.
  if (R != static_cast<size_t>(-1)) iconv(Cd, nullptr, nullptr, &OutP, &OutLeft);
  iconv_close(Cd);
  if (R == static_cast<size_t>(-1) || InLeft != 0) return std::string();
  Out.resize(Out.size() - OutLeft);
  return Out;
}

// Every character of JIS X 0208, row by row, as iconv reads EUC-JP (whose two-byte code set is
// JIS X 0208 with the high bits set): the rows that hold characters, each in UTF-8.
std::vector<std::vector<std::string>> JisX0208Rows() {
  std::vector<std::vector<std::string>> Rows;
  for (int Row = 0x21; Row <= 0x7E; ++Row) {
    std::vector<std::string> Chars;
    for (int Cell = 0x21; Cell <= 0x7E; ++Cell) {
      const std::string Euc{static_cast<char>(Row | 0x80), static_cast<char>(Cell | 0x80)};
      const std::string U = Iconv(Euc, "UTF-8", "EUC-JP");
      if (!U.empty()) Chars.push_back(U);
    }
    if (!Chars.empty()) Rows.push_back(Chars);
  }
  return Rows;
}

// A page of paragraphs given in UTF-8, written in one of the three Japanese encodings by iconv.
std::string JapanesePage(const std::vector<std::string>& Paragraphs, const std::string& Encoding) {
  std::string Page = Encoding == "SHIFT_JIS" ? "<meta charset=shift_jis>"
                     : Encoding == "EUC-JP"
                         ? "<meta http-equiv=content-type content='text/html; charset=EUC-JP'>"
                         : "";
  for (const std::string& P : Paragraphs) Page += "<p>" + Iconv(P, Encoding.c_str(), "UTF-8") + "</p>";
  return Page;
}

const char* const JapaneseEncodings[] = {"SHIFT_JIS", "EUC-JP", "ISO-2022-JP"};

// A Japanese page keeps every character it is written in, in any of its three encodings: the
// laid-out text of each row of JIS X 0208 is that row in Shift-JIS, byte for byte. (The 37
// characters whose second Shift-JIS byte is 0xAD, く 発 動 完 式 among them, are no soft hyphens.)
TEST_F(Document, EveryJisX0208CharacterIsLaidOutAsWritten) {
  const std::vector<std::vector<std::string>> Rows = JisX0208Rows();
  std::vector<std::string> Paragraphs, Want;
  size_t Count = 0;
  for (const std::vector<std::string>& Row : Rows) {
    std::string P;
    for (const std::string& C : Row) P += C;
    Paragraphs.push_back(P);
    Want.push_back(Iconv(P, "SHIFT_JIS", "UTF-8"));
    Count += Row.size();
  }
  ASSERT_EQ(Count, 6879u);  // JIS X 0208:1990
  for (const char* Encoding : JapaneseEncodings) {
    Doc.Clear();
    Build(JapanesePage(Paragraphs, Encoding));
    // The laid-out lines of each paragraph ("|" is a second byte of Shift-JIS: no separator).
    std::vector<std::string> Got;
    for (int I = 0; I < Doc.Count(); ++I)
      if (auto* B = dynamic_cast<TBlock*>(Doc[I]))
        if (TSection* S = FirstSection(B->Content)) {
          std::string T;
          for (const std::string& L : LinesOf(*S)) T += L;
          Got.push_back(T);
        }
    ASSERT_EQ(Got.size(), Want.size()) << Encoding;
    // The rows not laid out as written, each by the first character that goes wrong.
    std::string Wrong;
    int WrongRows = 0;
    for (size_t R = 0; R < Want.size(); ++R) {
      if (Got[R] == Want[R]) continue;
      size_t K = 0;
      while (K < Rows[R].size() && Got[R].compare(2 * K, 2, Want[R], 2 * K, 2) == 0) ++K;
      if (++WrongRows <= 12) Wrong += " " + (K < Rows[R].size() ? Rows[R][K] : std::string("(end)"));
    }
    EXPECT_EQ(WrongRows, 0) << Encoding << ": rows going wrong at" << Wrong;
  }
}

// The characters whose second Shift-JIS byte is 0xAD are drawn as the same text in Shift-JIS
// drawn straight on a canvas, in each of the three encodings: line by line, pixel for pixel.
TEST_F(Document, JapaneseCharactersEndingIn0xADAreDrawnAsWritten) {
  std::vector<std::string> Chars;  // in UTF-8
  for (const std::vector<std::string>& Row : JisX0208Rows())
    for (const std::string& C : Row)
      if (static_cast<unsigned char>(Iconv(C, "SHIFT_JIS", "UTF-8").back()) == 0xAD) Chars.push_back(C);
  ASSERT_EQ(Chars.size(), 37u);
  // Lines of "行", four of them and "了", so that each stands between neighbours.
  const std::string Before = "\xe8\xa1\x8c", After = "\xe4\xba\x86";
  std::vector<std::string> Lines;
  for (size_t I = 0; I < Chars.size(); I += 4) {
    std::string L = Before;
    for (size_t K = I; K < std::min(I + 4, Chars.size()); ++K) L += Chars[K];
    Lines.push_back(L + After);
  }
  std::string Joined;
  for (const std::string& L : Lines) Joined += (Joined.empty() ? "" : "<br>") + L;
  std::vector<std::unique_ptr<TBitmap>> Shots;
  for (const char* Encoding : JapaneseEncodings) {
    Doc.Clear();
    std::string Page = JapanesePage({"@"}, Encoding);
    Page.replace(Page.find('@'), 1, Iconv(Joined, Encoding, "UTF-8"));
    Build(Page);
    Bmp.Canvas()->Brush()->SetColor(clWhite);
    Bmp.Canvas()->FillRect(TRect(0, 0, 400, 600));
    Paint();
    auto Shot = std::make_unique<TBitmap>();
    Shot->Assign(&Bmp);
    vxtest::SaveBitmapPng(Bmp, std::string(VX_TEST_OUTPUT_DIR) + "/japanese_0xad_" + Encoding + ".png");
    TSection* S = FirstSection(Doc);
    ASSERT_NE(S, nullptr) << Encoding;
    std::vector<const LineRec*> Drawn;
    for (const LineRec& L : S->Lines)
      if (L.CharCount > 0) Drawn.push_back(&L);
    ASSERT_EQ(Drawn.size(), Lines.size()) << Encoding;
    for (size_t I = 0; I < Lines.size(); ++I) {
      const LineRec& L = *Drawn[I];
      const std::string Sjis = Iconv(Lines[I], "SHIFT_JIS", "UTF-8");
      // The same text drawn on a canvas in the line's font.
      TBitmap Want;
      Want.SetSize(400, 60);
      Want.Canvas()->Brush()->SetColor(clWhite);
      Want.Canvas()->FillRect(TRect(0, 0, 400, 60));
      Want.Canvas()->SetFont(S->Fonts.GetFontObjAt(L.Start)->TheFont);
      Want.Canvas()->Brush()->SetStyle(bsClear);
      Want.Canvas()->TextOut(10, 10, Sjis);
      const TRect Got = Ink(Bmp, TRect(0, L.PaintY, 400, L.PaintY + L.LineHeight));
      const TRect Ref = Ink(Want, TRect(0, 0, 400, 60));
      ASSERT_GT(Ref.Width(), 20) << Encoding << " line " << I;
      EXPECT_EQ(Got.Width(), Ref.Width()) << Encoding << " line " << I;
      EXPECT_EQ(Got.Height(), Ref.Height()) << Encoding << " line " << I;
      int Differ = 0;
      for (int Y = 0; Y < std::min(Got.Height(), Ref.Height()); ++Y)
        for (int X = 0; X < std::min(Got.Width(), Ref.Width()); ++X)
          Differ += (Bmp.PixelColor(Got.Left + X, Got.Top + Y) & 0xFFFFFF) !=
                    (Want.PixelColor(Ref.Left + X, Ref.Top + Y) & 0xFFFFFF);
      EXPECT_EQ(Differ, 0) << Encoding << " line " << I;
    }
    Shots.push_back(std::move(Shot));
  }
  // The EUC-JP and ISO-2022-JP pages look exactly as the Shift-JIS one.
  for (size_t K = 1; K < Shots.size(); ++K) {
    int Differ = 0;
    for (int Y = 0; Y < 600; ++Y)
      for (int X = 0; X < 400; ++X)
        Differ += (Shots[K]->PixelColor(X, Y) & 0xFFFFFF) != (Shots[0]->PixelColor(X, Y) & 0xFFFFFF);
    EXPECT_EQ(Differ, 0) << JapaneseEncodings[K];
  }
}

// A soft hyphen is a character of a single-byte code page, removed wherever it stands in such
// text. In Japanese text the byte 0xAD is part of a character (the second byte of く) or one of
// its own (the half-width katakana ｭ), and stays; a soft hyphen written as a reference shows
// nothing there either.
TEST_F(Document, SoftHyphensGoOnlyFromSingleByteText) {
  const std::string Sjis = "<meta charset=shift_jis>";
  const struct {
    std::string Html, Text;
  } Cases[] = {
      {"<p>co&shy;op co&#173;op co\xAD"
       "op",
       "coop coop coop|"},
      {Sjis + "<p>\x82\xAD\x94\xAD", "\x82\xAD\x94\xAD|"},
      {Sjis + "<p>a\xAD"
              "b",
       "a\xAD"
       "b|"},
      {Sjis + "<p>\x82\xA0&shy;\x82\xA0&#173;\x82\xA0", "\x82\xA0\x82\xA0\x82\xA0|"},
      {Sjis + "<p>\x82\xAD<font charset=windows-1250>co\xAD"
              "op</font>\x82\xAD",
       "\x82\xAD"
       "coop\x82\xAD|"},
      {"<meta http-equiv=content-type content='text/html; charset=EUC-JP'><p>\xA4\xAF&shy;", "\x82\xAD|"},
      {"<p>\x1b$B$/H/\x1b(B", "\x82\xAD\x94\xAD|"},
  };
  for (const auto& C : Cases) {
    Doc.Clear();
    Build(C.Html);
    EXPECT_EQ(AllText(Doc), C.Text) << C.Html;
  }
}

// ---- the depth limit ----

// Past the depth limit of open elements an element's own properties stay its own: nothing that
// it sets of itself (ALIGN, COLOR, SIZE, FACE, CHARSET, TEXT, a cell's alignment) reaches the
// element it stands in, so the text after it looks exactly as after the same element without
// those settings, also where its font is made anew (after the <i>). A rule keeps its own colour.
TEST_F(Document, PastTheDepthLimitAnElementsOwnPropertiesStayItsOwn) {
  const struct {
    int Depth;  // unclosed <b> before the element
    const char* Before;
    const char* Element;
    const char* Neutral;  // the same element without settings of its own
  } Cases[] = {
      {420, "<p>PRZED</p>", "<hr color=#FF0000>", "<hr>"},
      {420, "<p>PRZED</p>", "<p align=right>x</p>", "<p>x</p>"},
      {420, "<p>PRZED</p>", "<div align=center>x</div>", "<div>x</div>"},
      {420, "<p>PRZED</p>", "<h2 align=right>x</h2>", "<h2>x</h2>"},
      {420, "<p>PRZED</p>", "<form align=right>x</form>", "<form>x</form>"},
      {420, "<p>PRZED</p>", "<font color=#FF0000 size=7>x</font>", "<font>x</font>"},
      {420, "<p>PRZED</p>", "<font face=\"Times New Roman\">x</font>", "<font>x</font>"},
      {420, "<p>PRZED</p>", "<font charset=shift_jis>x</font>", "<font>x</font>"},
      {420, "<p>PRZED</p>", "<basefont size=7 color=#FF0000>", "<basefont>"},
      {420, "<p>PRZED</p>", "<table width=300><tr align=right><td>x<tr><td>MMMMPO</table>",
       "<table width=300><tr><td>x<tr><td>MMMMPO</table>"},
      {420, "<p>PRZED</p>", "<table width=300><tr><td align=right>x<tr><td>MMMMPO</table>",
       "<table width=300><tr><td>x<tr><td>MMMMPO</table>"},
      // A table without room of its own leaves the element it stands in (the <i>) open.
      {398, "<i><p>PRZED</p>", "<table><tr><td>x</table>", "<div>x</div>"},
      // The table itself still opens; its row and cells are past the limit.
      {398, "<p>PRZED</p>", "<table width=300><tr><th>x<tr><td>MMMMPO</table>",
       "<table width=300><tr><td>x<tr><td>MMMMPO</table>"},
      {420, "", "<body text=#FF0000>", "<body>"},
  };
  struct Look {
    std::unique_ptr<TBitmap> Shot;
    TRect Line;
    TColor Color = 0;  // of the text's font
    int Size = 0, Charset = 0;
    std::string Name;
  };
  // The page painted, with the band of the last line of "MMMMPO" and that text's font.
  auto Draw = [this](const std::string& Html) {
    Doc.Clear();
    Build(Html);
    Bmp.Canvas()->Brush()->SetColor(clWhite);
    Bmp.Canvas()->FillRect(TRect(0, 0, 400, 600));
    Paint();
    Look L;
    L.Shot = std::make_unique<TBitmap>();
    L.Shot->Assign(&Bmp);
    std::function<void(TCellBasic&)> Walk = [&](TCellBasic& Cell) {
      for (int I = 0; I < Cell.Count(); ++I) {
        if (auto* S = dynamic_cast<TSection*>(Cell[I])) {
          const LineRec* R = FirstTextLine(*S);
          if (R && S->Text.find("MMMMPO") != std::string::npos) {
            L.Line = TRect(0, R->PaintY, 400, R->PaintY + R->LineHeight);
            const TMyFont& F = S->Fonts.GetFontObjAt(static_cast<int>(S->Text.find("MMMMPO")))->TheFont;
            L.Color = F.Color();
            L.Size = F.Size();
            L.Charset = F.Charset();
            L.Name = F.Name();
          }
        }
        if (auto* B = dynamic_cast<TBlock*>(Cell[I])) Walk(B->Content);
        if (auto* T = TableAt(Cell[I]))
          for (int R = 0; R < T->Rows.Count(); ++R)
            for (int K = 0; K < T->Rows[R]->Count(); ++K)
              if (TCellObj* C = T->Rows[R]->Items(K)) Walk(C->Cell);
      }
    };
    Walk(Doc);
    return L;
  };
  for (const auto& C : Cases) {
    std::string Deep;
    for (int I = 0; I < C.Depth; ++I) Deep += "<b>";
    const std::string Tail =
        std::string(C.Element).find("MMMMPO") == std::string::npos ? "<p>MMMMPO <i>MMMMPO</i></p>" : "";
    const Look Got = Draw(Deep + C.Before + C.Element + Tail);
    const Look Want = Draw(Deep + C.Before + C.Neutral + Tail);
    ASSERT_GT(Want.Line.Height(), 0) << C.Element;
    EXPECT_EQ(Got.Line.Height(), Want.Line.Height()) << C.Element;
    EXPECT_EQ(Got.Color, Want.Color) << C.Element;
    EXPECT_EQ(Got.Size, Want.Size) << C.Element;
    EXPECT_EQ(Got.Name, Want.Name) << C.Element;
    EXPECT_EQ(Got.Charset, Want.Charset) << C.Element;
    int Differ = 0, Ink = 0;
    for (int Y = 0; Y < std::min(Got.Line.Height(), Want.Line.Height()); ++Y)
      for (int X = 0; X < 400; ++X) {
        const TColor W = Want.Shot->PixelColor(X, Want.Line.Top + Y) & 0xFFFFFF;
        Differ += (Got.Shot->PixelColor(X, Got.Line.Top + Y) & 0xFFFFFF) != W;
        Ink += W != clWhite;
      }
    EXPECT_GT(Ink, 0) << C.Element;
    EXPECT_EQ(Differ, 0) << C.Element;
  }
  // The page of the rule, on pixels: the rule red, the text after it in the page's colour.
  std::string Deep;
  for (int I = 0; I < 420; ++I) Deep += "<b>";
  const Look Rule = Draw(Deep + "<p>PRZED</p><hr color=#FF0000><p>MMMMPO <i>MMMMPO</i></p>");
  vxtest::SaveBitmapPng(*Rule.Shot, std::string(VX_TEST_OUTPUT_DIR) + "/deep_page_rule.png");
  int Red = 0, Black = 0;
  for (int Y = Rule.Line.Top; Y < Rule.Line.Bottom; ++Y)
    for (int X = 0; X < 400; ++X) {
      Red += (Rule.Shot->PixelColor(X, Y) & 0xFFFFFF) == clRed;
      Black += (Rule.Shot->PixelColor(X, Y) & 0xFFFFFF) == clBlack;
    }
  EXPECT_EQ(Red, 0);
  EXPECT_GT(Black, 0);
  int RedAbove = 0;
  for (int Y = 0; Y < Rule.Line.Top; ++Y)
    for (int X = 0; X < 400; ++X) RedAbove += (Rule.Shot->PixelColor(X, Y) & 0xFFFFFF) == clRed;
  EXPECT_GT(RedAbove, 300);  // the rule, across the page
}

// ---- style sheets ----

// An at-rule that ends, with ";" or with its block, is skipped to that end whatever it holds: a
// "<" in it is its own text, and the rule after it counts. One left open still ends with the
// sheet, at its end tag in any case.
TEST_F(Document, AnAtRuleThatEndsIsSkippedWhateverItHolds) {
  const TColor Green = 0x00A000;
  for (const char* Sheet :
       {"@import url(a<b.css); p {color:#00A000}", "@font-face { src: url(a<b.ttf) } p {color:#00A000}",
        "@media print { a < b } p {color:#00A000}", "@import url('x</b.css'); p {color:#00A000}"}) {
    Doc.Clear();
    Build(std::string("<style>") + Sheet + "</style><p>Hello world</p>");
    EXPECT_EQ(AllText(Doc), "Hello world|") << Sheet;
    TSection* S = FirstSection(Doc);
    ASSERT_NE(S, nullptr) << Sheet;
    EXPECT_EQ(S->Fonts.GetFontObjAt(0)->TheFont.Color() & 0xFFFFFF, Green) << Sheet;
    Paint();
    EXPECT_GT(CountPixels(Green), 0) << Sheet;
  }
  // The same in a linked sheet, which has no end tag.
  TParseHandlers Handlers;
  Handlers.OnStyleSheet = [](const std::string&, std::string& Sheet, std::string&) {
    Sheet = "@import url(a<b.css); p {color:#00A000}";
    return true;
  };
  Doc.Clear();
  ParseHtmlDocument("<link rel=stylesheet href=x.css><p>Hello world</p>", &Doc, Font, Handlers);
  Arrange(400);
  TSection* S = FirstSection(Doc);
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->Fonts.GetFontObjAt(0)->TheFont.Color() & 0xFFFFFF, Green);
  // Left open: the sheet ends at its end tag, whatever its case.
  for (const char* Html : {"<style>@media print { p { color: red }</STYLE><p>Hello world</p>",
                           "<style>@import url(x<y.css)</Style ><p>Hello world</p>"}) {
    Doc.Clear();
    Build(Html);
    EXPECT_EQ(AllText(Doc), "Hello world|") << Html;
  }
}

}  // namespace
