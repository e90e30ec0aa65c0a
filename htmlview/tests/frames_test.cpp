// The frames viewer: ROWS/COLS sizes, framesets loaded from a path, targets between frames,
// nesting limits, the error page, histories, and a help page as it looks on screen.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "htmlview/framview.h"
#include "htmlview/htmlsection.h"
#include "htmlview/imagecache.h"
#include "platform/core/fileutils.h"
#include "viewer_fixture.h"

namespace {

TEST(FrameSizes, RowsAndColsShareTheExtent) {
  struct Case {
    std::string Spec;
    int Extent;
    std::vector<int> Sizes;
  };
  const std::vector<Case> Cases = {
      {"100,*,2*", 400, {100, 100, 200}},
      {"25%,*", 400, {100, 300}},
      {"50%,50%,100", 400, {150, 150, 100}},
      {"500,500", 400, {200, 200}},
      {"*", 0, {0}},
      {"*,*", -10, {0, 0}},
      {"10%", 400, {40}},
      {"x,3*,,", 300, {50, 150, 50, 50}},
  };
  for (const Case& C : Cases) {
    std::array<int, MaxFrameDims + 1> Dims{};
    const int N = ParseFrameDimensions(C.Spec, Dims);
    std::vector<int> D(Dims.begin() + 1, Dims.begin() + 1 + N);
    EXPECT_EQ(FrameSizes(D, C.Extent), C.Sizes) << C.Spec;
  }
  // More than twenty items: the rest is ignored.
  std::string Many;
  for (int I = 0; I < 30; ++I) Many += "10,";
  std::array<int, MaxFrameDims + 1> Dims{};
  EXPECT_EQ(ParseFrameDimensions(Many, Dims), MaxFrameDims);
  // Star weights and percentages are bounded as written.
  EXPECT_EQ(ParseFrameDimensions("500*,5000%,99999", Dims), 3);
  EXPECT_EQ(Dims[1], -99);
  EXPECT_EQ(Dims[2], -1000);
  EXPECT_EQ(Dims[3], 5000);
}

// Every item of a ROWS or COLS list is counted before it is read: a comma always opens one more,
// whatever blanks or other characters follow it, and an item without a number is a "*".
TEST(FrameSizes, EveryItemAfterACommaCounts) {
  struct Case {
    std::string Spec;
    std::vector<int> Dims;
  };
  const std::vector<Case> Cases = {
      {"100,", {100, -1}},
      {"100, ", {100, -1}},
      {"100,  \t ", {100, -1}},
      {" 50% , * , ", {-150, -1, -1}},
      {"100,x", {100, -1}},
      {"*, ", {-1, -1}},
      {", ", {-1, -1}},
      {" 20 , * ", {20, -1}},
      {"100", {100}},
      {" ", {-1}},
      {"", {-1}},
  };
  for (const Case& C : Cases) {
    std::array<int, MaxFrameDims + 1> Dims{};
    const int N = ParseFrameDimensions(C.Spec, Dims);
    EXPECT_EQ(std::vector<int>(Dims.begin() + 1, Dims.begin() + 1 + N), C.Dims) << "'" << C.Spec << "'";
  }
}

class FramesTest : public ViewerTest {
 protected:
  TFrameViewer* NewFrames(int W = 400, int H = 300) {
    auto* F = new TFrameViewer(Form);
    F->SetParent(Form);
    F->SetDefFontName("Courier New");
    F->SetDefFontSize(10);
    F->SetDefBackground(clWhite);
    F->SetDefFontColor(clBlack);
    F->SetBounds(0, 0, W, H);
    return F;
  }
  static std::string Text(THTMLViewer* V) {
    V->SelectAll();
    return V->SelText();
  }
  static THTMLViewer* ViewerOf(TFrameViewer* F, const std::string& Name) {
    const int I = F->CurFrameSet()->FrameNames.IndexOf(UpperCase(Name));
    if (I < 0) return nullptr;
    return static_cast<TfvFrame*>(F->CurFrameSet()->FrameNames.Objects(I))->Viewer;
  }
  // Clicks the link with URL Url in viewer V.
  bool ClickLink(THTMLViewer* V, const std::string& Url) {
    int X = 0, Y = 0;
    if (!FindLink(V, Url, X, Y)) return false;
    vxtest::Click(V->PaintPanel(), X, Y);
    vxtest::Pump();
    return true;
  }
};

TEST_F(FramesTest, MissingFileRaisesTheLoadError) {
  TFrameViewer* F = NewFrames();
  const std::string Missing = (Dir / "help" / "none.htm").string();
  try {
    F->LoadFromFile(Missing + "#top");
    FAIL() << "no exception";
  } catch (const EfvLoadError& E) {
    EXPECT_EQ(E.Message(), "Can't locate file: " + Missing);
  }
  EXPECT_EQ(F->ViewerCount(), 0);
  EXPECT_FALSE(F->Processing());
}

TEST_F(FramesTest, TwoFramesLoadAndTargetsLoadIntoTheNamedFrame) {
  Write("index.htm",
        "<title>Help</title><frameset cols=\"100,*\"><frame name=\"menu\" src=\"menu.htm\">"
        "<frame name=\"main\" src=\"sub/first.htm\"></frameset>");
  Write("menu.htm",
        "<p><a href=\"sub/second.htm\" target=\"main\">second</a> <a href=\"other.htm\" "
        "target=\"_top\">top</a> "
        "<a href=\"x.htm\" target=\"nowhere\">lost</a>");
  Write("sub/first.htm", "<p>first page");
  Write("sub/second.htm", "<p>second page");
  Write("other.htm", "<title>Other</title><p>a whole page");
  TFrameViewer* F = NewFrames();
  F->LoadFromFile((Dir / "index.htm").string());
  ASSERT_EQ(F->ViewerCount(), 2);
  EXPECT_EQ(F->DocumentTitle(), "Help");
  THTMLViewer* Menu = ViewerOf(F, "menu");
  THTMLViewer* Main = ViewerOf(F, "MAIN");
  ASSERT_NE(Menu, nullptr);
  ASSERT_NE(Main, nullptr);
  EXPECT_NE(Text(Main).find("first page"), std::string::npos);
  // The frames share the width as COLS says: 100 pixels and the rest.
  EXPECT_EQ(Menu->Owner() ? static_cast<TControl*>(Menu->Owner())->Width() : 0, 100);
  EXPECT_FALSE(F->BackButtonEnabled());

  std::vector<std::pair<std::string, std::string>> Clicks;
  F->OnHotSpotTargetClick = [&](TObject*, const std::string& Target, const std::string& Url, bool&) {
    Clicks.emplace_back(Target, Url);
  };
  ASSERT_TRUE(ClickLink(Menu, "sub/second.htm"));
  ASSERT_EQ(Clicks.size(), 1u);
  EXPECT_EQ(Clicks[0].first, "main");
  EXPECT_NE(Text(Main).find("second page"), std::string::npos);
  EXPECT_EQ(Main->CurrentFile(), ExpandFileName((Dir / "sub" / "second.htm").string()));
  // The frame recorded its own history even with the application's HistoryMaxCount 0.
  EXPECT_TRUE(F->BackButtonEnabled());
  EXPECT_FALSE(F->FwdButtonEnabled());
  EXPECT_EQ(F->History()->Count(), 0);

  // The menu lies on the left, top and bottom edges, the main frame on the top, right and bottom.
  TStringList* Edges = F->ViewerEdges();
  ASSERT_EQ(Edges->Count(), 2);
  for (int I = 0; I < 2; ++I) EXPECT_EQ(Edges->Strings(I), Edges->Objects(I) == Menu ? "ltb" : "trb");
  // A target that names nothing does nothing, unless the program asks for such windows.
  ASSERT_TRUE(ClickLink(Menu, "x.htm"));
  EXPECT_EQ(F->ViewerCount(), 2);
  std::vector<std::string> Blank;
  F->OnBlankWindowRequest = [&](TObject*, const std::string& Target, const std::string& Url) {
    Blank.push_back(Target + " " + Url);
  };
  ASSERT_TRUE(ClickLink(Menu, "x.htm"));
  EXPECT_EQ(Blank, std::vector<std::string>{"nowhere x.htm"});
  EXPECT_EQ(F->ViewerCount(), 2);

  // Settings reach the viewers already shown.
  F->SetNoSelect(true);
  F->SetDefFontSize(14);
  EXPECT_TRUE(Menu->NoSelect() && Main->NoSelect());
  EXPECT_EQ(Main->DefFontSize(), 14);
  // A reload reads the files again.
  Write("sub/second.htm", "<p>second page, changed");
  F->Reload();
  EXPECT_NE(Text(ViewerOf(F, "main")).find("changed"), std::string::npos);

  // "_top" replaces the whole frameset.
  ASSERT_TRUE(ClickLink(Menu, "other.htm"));
  EXPECT_EQ(F->ViewerCount(), 1);
  EXPECT_EQ(F->DocumentTitle(), "Other");
  EXPECT_EQ(F->CurrentFile(), ExpandFileName((Dir / "other.htm").string()));
}

TEST_F(FramesTest, PlainDocumentLinksReplaceTheTopAndRecordHistory) {
  const std::string A = Write("a.htm", "<title>A</title><p><a href=\"b.htm\">to b</a>");
  Write("b.htm", "<title>B</title><p>page b");
  TFrameViewer* F = NewFrames();
  F->SetHistoryMaxCount(5);
  int Changes = 0;
  F->OnHistoryChange = [&](TObject*) { ++Changes; };
  F->LoadFromFile(A);
  ASSERT_EQ(F->ViewerCount(), 1);
  EXPECT_EQ(F->DocumentTitle(), "A");
  ASSERT_TRUE(ClickLink(F->Viewers(0), "b.htm"));
  EXPECT_EQ(F->DocumentTitle(), "B");
  ASSERT_EQ(F->History()->Count(), 2);
  EXPECT_EQ(F->History()->Strings(0), ExpandFileName((Dir / "b.htm").string()));
  EXPECT_EQ(F->History()->Strings(1), ExpandFileName(A));
  EXPECT_TRUE(F->BackButtonEnabled());
  EXPECT_FALSE(F->FwdButtonEnabled());
  EXPECT_GE(Changes, 2);
  EXPECT_EQ(F->VisitedList()->Strings(0), ExpandFileName((Dir / "b.htm").string()));
}

TEST_F(FramesTest, MissingFrameSourceShowsTheErrorPage) {
  Write("set.htm", "<frameset rows=\"*,*,*\"><frame src=\"gone<&>.htm\"><frame src=\"ok.htm\"></frameset>");
  Write("ok.htm", "<p>fine");
  TFrameViewer* F = NewFrames();
  F->LoadFromFile((Dir / "set.htm").string());
  // Three rows and two frames: a third, empty frame is added.
  EXPECT_EQ(F->CurFrameSet()->List.size(), 3u);
  ASSERT_EQ(F->ViewerCount(), 2);
  const std::string Error = Text(F->Viewers(0));
  EXPECT_NE(Error.find("Can't load"), std::string::npos) << Error;
  EXPECT_NE(Error.find("gone<&>.htm"), std::string::npos) << Error;
  EXPECT_NE(Text(F->Viewers(1)).find("fine"), std::string::npos);
}

TEST_F(FramesTest, NestingStopsAtItsDepthAndExtraFramesAreIgnored) {
  // A frameset that holds itself: loads stop at the nesting limit instead of recursing.
  Write("self.htm", "<frameset rows=\"*,*\"><frame src=\"self.htm\"><frame src=\"leaf.htm\"></frameset>");
  Write("leaf.htm", "<p>leaf");
  TFrameViewer* F = NewFrames(400, 400);
  F->LoadFromFile((Dir / "self.htm").string());
  // One leaf beside each frameset that was still loaded: levels 0 to 3.
  EXPECT_EQ(F->ViewerCount(), MaxFrameNesting);
  for (int I = 0; I < F->ViewerCount(); ++I) EXPECT_NE(Text(F->Viewers(I)).find("leaf"), std::string::npos);

  std::string Many = "<frameset cols=\"*\">";
  for (int I = 0; I < 30; ++I) Many += "<frame src=\"leaf.htm\">";
  Write("many.htm", Many + "<frameset><frame src=\"leaf.htm\"></frameset></frameset>");
  F->LoadFromFile((Dir / "many.htm").string());
  EXPECT_EQ(F->CurFrameSet()->List.size(), static_cast<size_t>(MaxFrameDims));
  EXPECT_EQ(F->ViewerCount(), MaxFrameDims);
}

TEST_F(FramesTest, AnchorInTheNameScrollsItsViewer) {
  std::string Body;
  for (int I = 0; I < 80; ++I) Body += "<p>row " + std::to_string(I);
  Write("help/index.htm", Body + "<p><a name=\"top2\">here</a>" + Body);
  TFrameViewer* F = NewFrames(300, 200);
  F->LoadFromFile((Dir / "help" / "index.htm").string() + "#top2");
  ASSERT_EQ(F->ViewerCount(), 1);
  EXPECT_GT(F->Viewers(0)->VScrollBarPosition(), 0);
}

// A COLS list ending in a comma, with or without blanks after it, gives the frameset one frame
// more than it names (an empty one, sharing the rest of the room).
TEST_F(FramesTest, ACommaAtTheEndOfColsAddsAFrame) {
  Write("leaf.htm", "<p>leaf");
  for (const char* Cols : {"100,", "100, ", "100 ,  "}) {
    Write("cols.htm", std::string("<frameset cols=\"") + Cols + "\"><frame src=\"leaf.htm\"></frameset>");
    TFrameViewer* F = NewFrames(400, 200);
    F->LoadFromFile((Dir / "cols.htm").string());
    TFrameSet* Set = F->CurFrameSet();
    ASSERT_EQ(Set->List.size(), 2u) << Cols;
    EXPECT_EQ(Set->List[0]->Width(), 100) << Cols;
    EXPECT_EQ(Set->List[0]->Width() + Set->List[1]->Width(), Set->DimFTot) << Cols;
    delete F;
  }
}

TEST_F(FramesTest, DraggingALineResizesTheFramesUnlessNoResize) {
  Write("cols.htm",
        "<frameset cols=\"100,*,*\"><frame src=\"leaf.htm\"><frame src=\"leaf.htm\">"
        "<frame src=\"leaf.htm\" noresize></frameset>");
  Write("leaf.htm", "<p>leaf");
  TFrameViewer* F = NewFrames(400, 200);
  F->LoadFromFile((Dir / "cols.htm").string());
  TFrameSet* Set = F->CurFrameSet();
  ASSERT_EQ(Set->List.size(), 3u);
  auto* First = static_cast<TfvFrame*>(Set->List[0]);
  const int Line = First->Left() + First->Width();
  EXPECT_EQ(First->Width(), 100);
  // The press lands on the first frame's border, next to the line.
  vxtest::MouseMove(First, First->Width() - 1, 50);
  EXPECT_EQ(Set->Cursor(), crHSplit);
  vxtest::MouseDown(First, First->Width() - 1, 50);
  EXPECT_EQ(Set->DragLine(), 1);
  // A 2-pixel line across the frameset follows the pointer while the border is dragged.
  TPanel* Bar = Set->DragBar();
  ASSERT_NE(Bar, nullptr);
  EXPECT_TRUE(Bar->Visible());
  EXPECT_EQ(Bar->Width(), 2);
  EXPECT_EQ(Bar->Height(), Set->Height());
  EXPECT_EQ(Bar->Left(), First->Left() + First->Width() - 2);
  vxtest::MouseMove(First, First->Width() - 1 + 60, 50, ssLeft);
  EXPECT_EQ(Bar->Left(), First->Left() + First->Width() - 2 + 60);
  TBitmap Shot;
  vxtest::Grab(Set, &Shot);
  EXPECT_EQ(static_cast<uint32_t>(Shot.PixelColor(Bar->Left(), 100)) & 0xFFFFFF,
            static_cast<uint32_t>(ColorToRGB(clGray)));
  vxtest::MouseUp(First, First->Width() - 1 + 60, 50);
  EXPECT_FALSE(Bar->Visible());
  EXPECT_EQ(Set->DragLine(), 0);
  EXPECT_NEAR(First->Width(), 160, 1);
  EXPECT_EQ(Set->List[0]->Width() + Set->List[1]->Width() + Set->List[2]->Width(), Set->DimFTot);
  // The line beside the NORESIZE frame does not move.
  const int Fixed = Set->Lines[2];
  EXPECT_EQ(Set->LineAt(Fixed), 0);
  EXPECT_EQ(Set->LineAt(Line + 60), 1);
}

TEST_F(FramesTest, MetaRefreshOfAFrameLoadsItsTarget) {
  Write("two.htm",
        "<frameset rows=\"*,*\"><frame name=\"a\" src=\"wait.htm\"><frame src=\"leaf.htm\"></frameset>");
  Write("wait.htm", "<meta http-equiv=\"refresh\" content=\"3; URL=next.htm\"><p>waiting");
  Write("next.htm", "<p>arrived");
  Write("leaf.htm", "<p>leaf");
  for (bool Enabled : {false, true}) {
    TFrameViewer* F = NewFrames();
    if (Enabled) F->SetFvOptions(F->fvOptions() | fvMetaRefresh);
    F->LoadFromFile((Dir / "two.htm").string());
    const int I = F->CurFrameSet()->FrameNames.IndexOf("A");
    ASSERT_GE(I, 0);
    auto* Frame = static_cast<TfvFrame*>(F->CurFrameSet()->FrameNames.Objects(I));
    if (!Enabled) {
      EXPECT_EQ(Frame->RefreshTimer, nullptr);
      continue;
    }
    ASSERT_NE(Frame->RefreshTimer, nullptr);
    EXPECT_TRUE(Frame->RefreshTimer->Enabled());
    EXPECT_EQ(Frame->RefreshTimer->Interval(), 3000u);
    Frame->RefreshTimer->OnTimer(Frame->RefreshTimer);
    EXPECT_FALSE(Frame->RefreshTimer->Enabled());
    EXPECT_NE(Text(Frame->Viewer).find("arrived"), std::string::npos);
  }
}

TEST_F(FramesTest, FramesetBaseTargetIsTheDefaultTargetOfItsFrames) {
  Write("index.htm",
        "<base target=\"main\"><frameset cols=\"100,*\"><frame name=\"menu\" src=\"menu.htm\">"
        "<frame name=\"main\" src=\"first.htm\"></frameset>");
  Write("menu.htm", "<p><a href=\"second.htm\">second</a> <a href=\"menu2.htm\" target=\"_self\">self</a>");
  Write("first.htm", "<p>first page");
  Write("second.htm", "<p>second page");
  Write("menu2.htm", "<p>other menu");
  TFrameViewer* F = NewFrames();
  F->LoadFromFile((Dir / "index.htm").string());
  EXPECT_EQ(F->CurFrameSet()->FBaseTarget, "main");
  THTMLViewer* Menu = ViewerOf(F, "menu");
  THTMLViewer* Main = ViewerOf(F, "main");
  ASSERT_NE(Menu, nullptr);
  ASSERT_NE(Main, nullptr);
  std::vector<std::string> Targets;
  F->OnHotSpotTargetClick = [&](TObject*, const std::string& Target, const std::string&, bool&) {
    Targets.push_back(Target);
  };
  ASSERT_TRUE(ClickLink(Menu, "second.htm"));
  EXPECT_NE(Text(Main).find("second page"), std::string::npos);
  EXPECT_EQ(Menu->CurrentFile(), ExpandFileName((Dir / "menu.htm").string()));
  // A link's own target still wins over the frameset's.
  ASSERT_TRUE(ClickLink(Menu, "menu2.htm"));
  EXPECT_EQ(Menu->CurrentFile(), ExpandFileName((Dir / "menu2.htm").string()));
  EXPECT_NE(Text(Main).find("second page"), std::string::npos);
  EXPECT_EQ(Targets, (std::vector<std::string>{"main", "_self"}));
}

TEST_F(FramesTest, MetaRefreshOfAFramesetReloadsTheWholeFrameset) {
  Write("set.htm",
        "<meta http-equiv=\"refresh\" content=\"2; url=next.htm\"><meta name=\"k\" content=\"v\">"
        "<frameset rows=\"*,*\"><frame src=\"leaf.htm\"><frame src=\"leaf.htm\"></frameset>");
  Write("next.htm", "<title>Next</title><p>arrived");
  Write("leaf.htm", "<p>leaf");
  for (bool Enabled : {false, true}) {
    TFrameViewer* F = NewFrames();
    std::vector<std::string> Metas;
    F->OnMeta = [&](TObject* Sender, const std::string& HttpEq, const std::string& Name, const std::string&) {
      EXPECT_EQ(Sender, F);
      Metas.push_back(HttpEq + Name);
    };
    if (Enabled) F->SetFvOptions(F->fvOptions() | fvMetaRefresh);
    F->LoadFromFile((Dir / "set.htm").string());
    EXPECT_EQ(Metas, (std::vector<std::string>{"refresh", "k"}));
    TFrameSet* Set = F->CurFrameSet();
    ASSERT_EQ(F->ViewerCount(), 2);
    if (!Enabled) {
      EXPECT_EQ(Set->RefreshTimer, nullptr);
      continue;
    }
    ASSERT_NE(Set->RefreshTimer, nullptr);
    EXPECT_TRUE(Set->RefreshTimer->Enabled());
    EXPECT_EQ(Set->RefreshTimer->Interval(), 2000u);
    Set->RefreshTimer->OnTimer(Set->RefreshTimer);
    EXPECT_EQ(F->CurrentFile(), ExpandFileName((Dir / "next.htm").string()));
    EXPECT_EQ(F->DocumentTitle(), "Next");
    ASSERT_EQ(F->ViewerCount(), 1);
    EXPECT_NE(Text(F->Viewers(0)).find("arrived"), std::string::npos);
  }
}

TEST_F(FramesTest, MetaRefreshWithoutUrlReloadsTheSameFrameset) {
  Write("self.htm",
        "<meta http-equiv=\"refresh\" content=\"0\">"
        "<frameset rows=\"*,*\"><frame src=\"leaf.htm\"><frame src=\"leaf.htm\"></frameset>");
  Write("leaf.htm", "<p>leaf");
  TFrameViewer* F = NewFrames();
  F->SetFvOptions(F->fvOptions() | fvMetaRefresh);
  F->LoadFromFile((Dir / "self.htm").string());
  TFrameSet* Set = F->CurFrameSet();
  ASSERT_NE(Set->RefreshTimer, nullptr);
  EXPECT_EQ(Set->RefreshTimer->Interval(), 1000u);
  Write("leaf.htm", "<p>changed");
  Set->RefreshTimer->OnTimer(Set->RefreshTimer);
  EXPECT_EQ(F->CurFrameSet(), Set);
  ASSERT_EQ(F->ViewerCount(), 2);
  EXPECT_NE(Text(F->Viewers(1)).find("changed"), std::string::npos);
  EXPECT_TRUE(Set->RefreshTimer->Enabled());
}

TEST_F(FramesTest, MetaRefreshOfANestedFramesetLoadsIntoItsFrame) {
  Write(
      "outer.htm",
      "<frameset cols=\"*,*\"><frame name=\"holder\" src=\"inner.htm\"><frame src=\"leaf.htm\"></frameset>");
  Write("inner.htm",
        "<meta http-equiv=\"refresh\" content=\"1\"><meta http-equiv=\"refresh\" content=\"1; url=next.htm\">"
        "<frameset rows=\"*,*\"><frame src=\"leaf.htm\"><frame src=\"leaf.htm\"></frameset>");
  Write("next.htm", "<p>arrived");
  Write("leaf.htm", "<p>leaf");
  TFrameViewer* F = NewFrames();
  F->SetFvOptions(F->fvOptions() | fvMetaRefresh);
  F->LoadFromFile((Dir / "outer.htm").string());
  const int I = F->CurFrameSet()->FrameNames.IndexOf("HOLDER");
  ASSERT_GE(I, 0);
  auto* Holder = static_cast<TfvFrame*>(F->CurFrameSet()->FrameNames.Objects(I));
  ASSERT_NE(Holder->FrameSet, nullptr);
  ASSERT_NE(Holder->FrameSet->RefreshTimer, nullptr);
  EXPECT_EQ(Holder->FrameSet->RefreshTimer->Interval(), 1000u);
  EXPECT_EQ(F->CurFrameSet()->RefreshTimer, nullptr);
  Holder->FrameSet->RefreshTimer->OnTimer(Holder->FrameSet->RefreshTimer);
  vxtest::Pump();
  ASSERT_NE(Holder->Viewer, nullptr);
  EXPECT_EQ(Holder->FrameSet, nullptr);
  EXPECT_NE(Text(Holder->Viewer).find("arrived"), std::string::npos);
  EXPECT_EQ(F->ViewerCount(), 2);
}

TEST_F(FramesTest, SetFocusGoesToTheActiveFrameViewer) {
  Write("two.htm",
        "<frameset cols=\"*,*\"><frame name=\"a\" src=\"leaf.htm\"><frame name=\"b\" src=\"leaf.htm\">"
        "</frameset>");
  Write("leaf.htm", "<p>leaf");
  auto* Other = new TEdit(Form);
  Other->SetParent(Form);
  Other->SetBounds(0, 290, 50, 20);
  TFrameViewer* F = NewFrames(400, 280);
  // A plain document: its one viewer is the active one.
  F->LoadFromFile((Dir / "leaf.htm").string());
  Other->SetFocus();
  vxtest::Pump();
  F->SetFocus();
  vxtest::Pump();
  ASSERT_EQ(F->ViewerCount(), 1);
  EXPECT_TRUE(F->Viewers(0)->Focused());
  // Two frames: the one that last had the focus gets it back.
  F->LoadFromFile((Dir / "two.htm").string());
  THTMLViewer* B = ViewerOf(F, "b");
  ASSERT_NE(B, nullptr);
  B->SetFocus();
  vxtest::Pump();
  EXPECT_EQ(F->ActiveViewer(), B);
  Other->SetFocus();
  vxtest::Pump();
  EXPECT_FALSE(B->Focused());
  F->SetFocus();
  vxtest::Pump();
  EXPECT_TRUE(B->Focused());
  EXPECT_FALSE(ViewerOf(F, "a")->Focused());
}

TEST_F(FramesTest, EventsReachEveryFrameViewer) {
  WriteBitmap("pic.bmp", 20, 10, clRed);
  Write("two.htm",
        "<frameset cols=\"*,*\"><frame name=\"a\" src=\"pic.htm\"><frame name=\"b\" src=\"pic.htm\">"
        "</frameset>");
  Write("pic.htm", "<p><img src=\"pic.bmp\"> picture");
  TFrameViewer* F = NewFrames();
  F->LoadFromFile((Dir / "two.htm").string());
  vxtest::Pump();
  THTMLViewer* B = ViewerOf(F, "b");
  ASSERT_NE(B, nullptr);
  // Without a request handler the pictures come from their files.
  auto PicturePoint = [](THTMLViewer* V, int& X, int& Y) {
    void* Obj = nullptr;
    for (Y = 0; Y < 40; ++Y)
      for (X = 0; X < 60; ++X)
        if (V->SectionList()->ObjectAt(X, Y, Obj) && static_cast<TImageObj*>(Obj)->Image) return true;
    return false;
  };
  int X = 0, Y = 0;
  ASSERT_TRUE(PicturePoint(B, X, Y));
  // A handler set after the load reaches the frame viewers already shown.
  std::vector<TObject*> Senders;
  F->SetOnImageClick(
      [&](TObject* Sender, void*, TMouseButton, TShiftState, int, int) { Senders.push_back(Sender); });
  vxtest::Click(B->PaintPanel(), X, Y);
  EXPECT_EQ(Senders, std::vector<TObject*>{B});
  F->SetOnImageClick(nullptr);
  vxtest::Click(B->PaintPanel(), X, Y);
  EXPECT_EQ(Senders.size(), 1u);
  // The program's pictures: asked for by name in every frame, also for frames made later.
  std::vector<std::string> Asked;
  F->SetOnBitmapRequest([&](TObject*, const std::string& Name, int32_t&, TPixelBuffer*& Bitmap) {
    Asked.push_back(ExtractFileName(Name));
    Bitmap = nullptr;
  });
  F->ImageCache()->Clear();
  F->Reload();
  EXPECT_EQ(Asked, (std::vector<std::string>{"pic.bmp", "pic.bmp"}));
}

TEST_F(FramesTest, RequestEventsSupplyTheDocuments) {
  // The top name must exist; its text and every frame's come from the program.
  const std::string Top = Write("top.htm", "<p>never shown");
  TStringList Set, Menu, Notes;
  // A source named like a text file is asked for too, and read as the HTML it is.
  Set.Add(
      "<frameset rows=\"40%,40%,*\"><frame name=\"m\" src=\"menu\"><frame name=\"b\" src=\"body\">"
      "<frame name=\"t\" src=\"notes.txt\"></frameset>");
  Menu.Add("<p><a href=\"other\" target=\"b\">other</a>");
  Notes.Add("<link rel=stylesheet href=\"site.css\"><p class=x>notes <b>from</b> the program");
  TStringList Site;
  Site.Add(".x { color: red }");
  const std::string Body = "<p>body from a buffer", Other = "<p>other from a stream";
  TMemoryStream OtherStream;
  OtherStream.Write(Other.data(), static_cast<int64_t>(Other.size()));
  TFrameViewer* F = NewFrames();
  std::vector<std::string> Asked;
  F->OnStringsRequest = [&](TObject*, const std::string& Src, TStrings*& S) {
    Asked.push_back(Src);
    if (Src == Top) S = &Set;
    if (Src == "menu") S = &Menu;
    if (Src == "notes.txt") S = &Notes;
    if (Src == "site.css") S = &Site;
  };
  F->OnBufferRequest = [&](TObject*, const std::string& Src, const char*& B, int& N) {
    if (Src == "body") {
      B = Body.data();
      N = static_cast<int>(Body.size());
    }
  };
  F->OnStreamRequest = [&](TObject*, const std::string& Src, TStream*& S) {
    if (Src == "other") S = &OtherStream;
  };
  F->LoadFromFile(Top);
  ASSERT_EQ(F->ViewerCount(), 3);
  EXPECT_NE(Text(ViewerOf(F, "b")).find("body from a buffer"), std::string::npos);
  EXPECT_NE(Text(ViewerOf(F, "t")).find("notes from the program"), std::string::npos)
      << Text(ViewerOf(F, "t"));
  ASSERT_TRUE(ClickLink(ViewerOf(F, "m"), "other"));
  EXPECT_NE(Text(ViewerOf(F, "b")).find("other from a stream"), std::string::npos);
  EXPECT_NE(std::find(Asked.begin(), Asked.end(), "other"), Asked.end());
}

// A help page with headings, a table, a picture and a list, as the frames viewer shows it. The
// picture was looked at and kept in the source tree; a change of the drawing shows up here.
TEST_F(FramesTest, HelpPageLooksAsKept) {
  TBitmap Pic;
  Pic.SetSize(40, 30);
  Pic.Canvas()->Brush()->SetColor(RGB(0, 128, 0));
  Pic.Canvas()->FillRect(TRect(0, 0, 40, 30));
  Pic.Canvas()->Brush()->SetColor(clYellow);
  Pic.Canvas()->FillRect(TRect(10, 8, 30, 22));
  std::filesystem::create_directories(Dir / "help");
  Pic.SaveToFile((Dir / "help" / "key.bmp").string());
  Write("help/page.htm",
        "<title>Pomoc</title><body bgcolor=\"#FFFFF0\"><h1>Pomoc</h1><h3>Klawiatura</h3>"
        "<p><img src=\"key.bmp\" align=\"left\">Trzymaj palce na klawiszach wyj\x9C\x63iowych.</p>"
        "<table border=\"1\" cellpadding=\"3\"><tr><th>Lekcja</th><th>Znaki</th></tr>"
        "<tr><td>1</td><td>a s d f</td></tr><tr><td>2</td><td>j k l</td></tr></table>"
        "<ul><li>pierwszy punkt</li><li>drugi punkt</li></ul></body>");
  TFrameViewer* F = NewFrames(400, 300);
  F->SetFvOptions(fvNoBorder | fvPrintTableBackground);
  F->LoadFromFile((Dir / "help" / "page.htm").string());
  ASSERT_EQ(F->ViewerCount(), 1);
  TBitmap Shot;
  vxtest::Grab(F, &Shot);
  // VX_UPDATE_REFERENCE=1 writes a new reference (look at the PNG written beside it first).
  const std::string Ref = std::string(VX_HTMLVIEW_TEST_DIR) + "/reference/help_page.bmp";
  if (const char* Update = std::getenv("VX_UPDATE_REFERENCE"); Update && std::string(Update) == "1") {
    std::filesystem::create_directories(std::filesystem::path(Ref).parent_path());
    Shot.SaveToFile(Ref);
    vxtest::SaveGrabPng(F, (std::filesystem::temp_directory_path() / "help_page.png").string());
  }
  ASSERT_TRUE(std::filesystem::exists(Ref)) << "no reference picture; run with VX_UPDATE_REFERENCE=1";
  TBitmap Kept;
  Kept.LoadFromFile(Ref);
  ASSERT_EQ(Kept.Width(), Shot.Width());
  ASSERT_EQ(Kept.Height(), Shot.Height());
  int Differ = 0;
  for (int Y = 0; Y < Shot.Height(); ++Y)
    for (int X = 0; X < Shot.Width(); ++X)
      if ((Shot.PixelColor(X, Y) & 0xFFFFFF) != (Kept.PixelColor(X, Y) & 0xFFFFFF)) ++Differ;
  EXPECT_EQ(Differ, 0);
  // What the page must show in any case: the picture's colours and the page background.
  bool Green = false, Yellow = false;
  for (int Y = 0; Y < Shot.Height(); ++Y)
    for (int X = 0; X < Shot.Width(); ++X) {
      const TColor C = Shot.PixelColor(X, Y) & 0xFFFFFF;
      Green = Green || C == RGB(0, 128, 0);
      Yellow = Yellow || C == clYellow;
    }
  EXPECT_TRUE(Green && Yellow);
  EXPECT_EQ(Shot.PixelColor(Shot.Width() - 30, Shot.Height() - 30) & 0xFFFFFF, RGB(0xFF, 0xFF, 0xF0));
}

// A link whose document cannot be shown: the frame shows why, naming it, with a way back, and
// nothing is raised; a FIFO is not waited on, and nothing outside the document folders is shown,
// whatever path leads there. In one frame of two, and in a single frame (which a link replaces).
TEST_F(FramesTest, LinksThatCannotBeShownTellWhyInTheirFrame) {
  std::filesystem::create_directories(Dir / "help" / "folder.htm");
  ::mkfifo((Dir / "help" / "fifo.htm").c_str(), 0600);
  Write("outside.htm", "<p>outside the help");
  Write("help/damaged.htm", "<p>text <!-- never closed");
  std::vector<std::string> Told;
  SetDocumentErrorPage([&Told](const std::string& Name, TDocumentFault Fault, const std::string& Back) {
    static const char* const Faults[] = {"none",     "missing",   "not regular", "outside",
                                         "web page", "too large", "unreadable",  "damaged"};
    Told.push_back(std::string(Faults[static_cast<int>(Fault)]) + " " + ExtractFileName(Name));
    return (Back.empty() ? "" : "<p><a href=\"" + HtmlEscape(Back) + "\">back</a>") + "<p>cannot show " +
           HtmlEscape(Name);
  });
  SetDocumentFolders({(Dir / "help").string()});
  const std::string Outside = (Dir / "outside.htm").string();
  struct Case {
    std::string Href, Told;
  } Cases[] = {
      {"none.htm", "missing none.htm"},
      {"fifo.htm", "not regular fifo.htm"},
      {"folder.htm", "not regular folder.htm"},
      {"damaged.htm", "damaged damaged.htm"},
      {"../outside.htm", "outside outside.htm"},
      {"..\\outside.htm", "outside outside.htm"},
      {"sub/../../outside.htm", "outside outside.htm"},
      {Outside, "outside outside.htm"},
      {"file://" + Outside, "outside outside.htm"},
      {"../../../../../../etc/hostname", "outside hostname"},
      {"http://example.org/page.htm", "web page page.htm"},
  };
  for (const bool TwoFrames : {false, true}) {
    const std::string Page = Write(
        "help/page.htm", "<p>the page " + [&] {
          std::string Links;
          for (const Case& C : Cases) Links += "<a href=\"" + HtmlEscape(C.Href) + "\">x</a> ";
          return Links;
        }());
    Write("help/set.htm",
          "<frameset cols=\"*,*\"><frame name=\"a\" src=\"page.htm\"><frame src=\"page.htm\"></frameset>");
    for (const Case& C : Cases) {
      Told.clear();
      TFrameViewer* F = NewFrames();
      F->LoadFromFile(TwoFrames ? (Dir / "help" / "set.htm").string() : Page);
      THTMLViewer* V = F->Viewers(0);
      ASSERT_TRUE(ClickLink(V, C.Href)) << C.Href;
      EXPECT_EQ(Told, std::vector<std::string>{C.Told}) << C.Href;
      V = TwoFrames ? ViewerOf(F, "a") : F->Viewers(0);
      ASSERT_NE(V, nullptr);
      EXPECT_EQ(Text(V).find("the page"), std::string::npos) << C.Href;
      EXPECT_NE(Text(V).find("cannot show"), std::string::npos) << C.Href;
      if (TwoFrames) {
        EXPECT_NE(Text(F->Viewers(1)).find("the page"), std::string::npos) << C.Href;
      }
      // The way back.
      ASSERT_TRUE(ClickLink(V, Page)) << C.Href;
      V = TwoFrames ? ViewerOf(F, "a") : F->Viewers(0);
      EXPECT_NE(Text(V).find("the page"), std::string::npos) << C.Href;
      EXPECT_FALSE(F->Processing());
      delete F;
    }
  }
  // The page the program opens is told the same way.
  TFrameViewer* F = NewFrames();
  try {
    F->LoadFromFile(Outside);
    ADD_FAILURE() << "no exception";
  } catch (const EDocumentError& E) {
    EXPECT_EQ(E.Fault, TDocumentFault::Outside);
    F->ShowLoadError(Outside, E);
  }
  ASSERT_EQ(F->ViewerCount(), 1);
  EXPECT_NE(Text(F->Viewers(0)).find("cannot show"), std::string::npos);
  EXPECT_EQ(Told.back(), "outside outside.htm");
  SetDocumentFolders({});
  SetDocumentErrorPage(nullptr);
}

// After a line is dragged the frames keep filling the frameset through later resizes: the top
// frameset sizes its frames from COLS again, a nested one keeps the proportions of its lines.
TEST_F(FramesTest, DraggedFramesStillFillTheFramesetAfterAResize) {
  Write("top.htm", "<frameset cols=\"100,*\"><frame src=\"leaf.htm\"><frame src=\"inner.htm\"></frameset>");
  Write("inner.htm", "<frameset cols=\"50,*\"><frame src=\"leaf.htm\"><frame src=\"leaf.htm\"></frameset>");
  Write("leaf.htm", "<p>leaf");
  TFrameViewer* F = NewFrames(400, 200);
  F->LoadFromFile((Dir / "top.htm").string());
  TFrameSet* Set = F->CurFrameSet();
  ASSERT_EQ(Set->List.size(), 2u);
  auto* Outer = static_cast<TfvFrame*>(Set->List[1]);
  TSubFrameSet* Inner = Outer->FrameSet;
  ASSERT_NE(Inner, nullptr);
  auto Children = [](TSubFrameSet* S) {
    int W = 0;
    for (TFrameBase* C : S->List) W += C->Width();
    return W;
  };
  auto Inside = [](TSubFrameSet* S) { return S->Width() - 2 * S->BorderSize; };
  // The top line to 200, the inner line by 30 pixels.
  auto* First = static_cast<TfvFrame*>(Set->List[0]);
  vxtest::MouseDown(First, First->Width() - 1, 50);
  vxtest::MouseMove(First, 199, 50, ssLeft);
  vxtest::MouseUp(First, 199, 50);
  auto* InnerFirst = static_cast<TfvFrame*>(Inner->List[0]);
  const int Before = InnerFirst->Width();
  Inner->MouseDown(mbLeft, 0, Inner->Lines[1], 50);
  Inner->MouseMove(ssLeft, Inner->Lines[1] + 30, 50);
  Inner->MouseUp(mbLeft, 0, Inner->Lines[1] + 30, 50);
  EXPECT_NEAR(InnerFirst->Width(), Before + 30, 1);
  const double Share = double(InnerFirst->Width()) / Inside(Inner);
  for (const int W : {600, 300, 500}) {
    F->SetBounds(0, 0, W, 200);
    vxtest::Pump();
    EXPECT_EQ(Children(Set), Inside(Set)) << W;
    EXPECT_EQ(Children(Inner), Inside(Inner)) << W;
    EXPECT_EQ(Inner->Lines.back(), Inside(Inner)) << W;
    EXPECT_NEAR(double(InnerFirst->Width()) / Inside(Inner), Share, 0.02) << W;
  }
  // The top frameset took its COLS again: 100 pixels and the rest.
  EXPECT_EQ(First->Width(), 100);
}

// A press within 4 pixels of a nested frameset's edge belongs to the lines of the frameset around
// it: the outer line can be dragged from the nested side too.
TEST_F(FramesTest, ANestedFramesetsEdgePassesThePointerOutward) {
  Write("top.htm", "<frameset cols=\"*,*\"><frame src=\"leaf.htm\"><frame src=\"inner.htm\"></frameset>");
  Write("inner.htm", "<frameset rows=\"*,*\"><frame src=\"leaf.htm\"><frame src=\"leaf.htm\"></frameset>");
  Write("leaf.htm", "<p>leaf");
  TFrameViewer* F = NewFrames(400, 200);
  F->LoadFromFile((Dir / "top.htm").string());
  TFrameSet* Set = F->CurFrameSet();
  TSubFrameSet* Inner = static_cast<TfvFrame*>(Set->List[1])->FrameSet;
  ASSERT_NE(Inner, nullptr);
  const int Line = Set->Lines[1];
  // Two pixels inside the nested frameset's left edge, in the middle of its upper frame.
  Inner->MouseMove(0, 2, 40);
  EXPECT_EQ(Inner->Cursor(), crHSplit);
  Inner->MouseDown(mbLeft, 0, 2, 40);
  EXPECT_EQ(Set->DragLine(), 1);
  EXPECT_EQ(Inner->DragLine(), 0);
  // The release point in the outer frameset's own coordinates.
  const int Released = Set->ScreenToClient(Inner->ClientToScreen(TPoint(-48, 40))).X;
  EXPECT_LT(Released, Line - 40);
  Inner->MouseMove(ssLeft, -48, 40);
  Inner->MouseUp(mbLeft, 0, -48, 40);
  EXPECT_EQ(Set->DragLine(), 0);
  EXPECT_NEAR(Set->Lines[1], Released, 1);
  // Away from the edge the nested frameset's own lines answer.
  Inner->MouseMove(0, 60, Inner->Lines[1]);
  EXPECT_EQ(Inner->Cursor(), crVSplit);
}

// The frameset document's BASE counts for its frames' sources (a relative one from the document's
// own folder).
TEST_F(FramesTest, FrameSourcesFollowTheFramesetsBase) {
  Write("set.htm",
        "<base href=\"sub/any.htm\"><frameset cols=\"*,*\"><frame name=\"a\" src=\"leaf.htm\">"
        "<frame name=\"b\" src=\"../top.htm\"></frameset>");
  Write("sub/leaf.htm", "<p>leaf in sub");
  Write("top.htm", "<p>beside the frameset");
  TFrameViewer* F = NewFrames();
  F->LoadFromFile((Dir / "set.htm").string());
  ASSERT_EQ(F->ViewerCount(), 2);
  EXPECT_EQ(ViewerOf(F, "a")->CurrentFile(), ExpandFileName((Dir / "sub" / "leaf.htm").string()));
  EXPECT_NE(Text(ViewerOf(F, "a")).find("leaf in sub"), std::string::npos);
  EXPECT_NE(Text(ViewerOf(F, "b")).find("beside the frameset"), std::string::npos);
}

// Settings and events given after the frames are shown reach the frame viewers already there:
// the cursor, the print events and the drag events (the top frameset's too), each drag event with
// this control as Sender.
TEST_F(FramesTest, CursorPrintAndDragEventsReachTheFrameViewersShown) {
  Write("two.htm", "<frameset cols=\"*,*\"><frame src=\"leaf.htm\"><frame src=\"leaf.htm\"></frameset>");
  Write("leaf.htm", "<p>leaf");
  TFrameViewer* F = NewFrames();
  F->LoadFromFile((Dir / "two.htm").string());
  ASSERT_EQ(F->ViewerCount(), 2);
  F->SetCursor(crHandPoint);
  int Headers = 0, Footers = 0;
  F->SetOnPrintHeader([&](TObject*, TCanvas*, int, int, int, bool&) { ++Headers; });
  F->SetOnPrintFooter([&](TObject*, TCanvas*, int, int, int, bool&) { ++Footers; });
  std::vector<TObject*> Drops, Overs;
  F->SetOnDragDrop([&](TObject* Sender, TObject*, int, int) { Drops.push_back(Sender); });
  F->SetOnDragOver([&](TObject* Sender, TObject*, int, int, TDragState, bool& Accept) {
    Overs.push_back(Sender);
    Accept = true;
  });
  TObject Dragged;
  for (int I = 0; I < F->ViewerCount(); ++I) {
    THTMLViewer* V = F->Viewers(I);
    EXPECT_EQ(V->Cursor(), crHandPoint);
    bool Stop = false;
    ASSERT_TRUE(V->OnPrintHeader && V->OnPrintFooter);
    V->OnPrintHeader(V, nullptr, 1, 0, 0, Stop);
    V->OnPrintFooter(V, nullptr, 1, 0, 0, Stop);
    bool Accept = false;
    V->PaintPanel()->DragOver(&Dragged, 1, 1, dsDragMove, Accept);
    EXPECT_TRUE(Accept);
    V->PaintPanel()->DragDrop(&Dragged, 1, 1);
  }
  F->CurFrameSet()->DragDrop(&Dragged, 1, 1);
  EXPECT_EQ(Headers, 2);
  EXPECT_EQ(Footers, 2);
  EXPECT_EQ(Drops, std::vector<TObject*>(3, F));
  EXPECT_EQ(Overs, std::vector<TObject*>(2, F));
  // A frameset shown later takes them too.
  Write("other.htm", "<p>other");
  F->LoadFromFile((Dir / "other.htm").string());
  ASSERT_EQ(F->ViewerCount(), 1);
  EXPECT_EQ(F->Viewers(0)->Cursor(), crHandPoint);
  F->Viewers(0)->PaintPanel()->DragDrop(&Dragged, 1, 1);
  F->CurFrameSet()->DragDrop(&Dragged, 1, 1);
  EXPECT_EQ(Drops.size(), 5u);
}

// A document the only frame loads in place with a history step enters the frames viewer's own
// history as well.
TEST_F(FramesTest, AnInPlaceLoadOfTheOnlyFrameEntersTheHistory) {
  const std::string A = Write("a.htm", "<title>A</title><p>a"), B = Write("b.htm", "<title>B</title><p>b");
  TFrameViewer* F = NewFrames();
  F->SetHistoryMaxCount(5);
  int Changes = 0;
  F->OnHistoryChange = [&](TObject*) { ++Changes; };
  F->LoadFromFile(A);
  ASSERT_EQ(F->History()->Count(), 1);
  auto* Frame = F->CurFrameSet()->Frames.front();
  Frame->frLoadFromFile(ExpandFileName(B), "", true, false);
  EXPECT_EQ(F->CurrentFile(), ExpandFileName(B));
  EXPECT_EQ(F->DocumentTitle(), "B");
  ASSERT_EQ(F->History()->Count(), 2);
  EXPECT_EQ(F->History()->Strings(0), ExpandFileName(B));
  EXPECT_EQ(F->History()->Strings(1), ExpandFileName(A));
  EXPECT_GE(Changes, 2);
}

// Documents that the program supplies are known by their names as written: a link to one is
// marked visited once its document was shown, and a link within a document once the place was
// shown in that frame; links not followed stay as they were.
TEST_F(FramesTest, RequestedDocumentsMarkTheLinksFollowed) {
  const std::string Top = Write("top.htm", "<p>never shown");
  TStringList Set, Menu, One, Two;
  Set.Add(
      "<frameset cols=\"50%,*\"><frame name=\"m\" src=\"menu\"><frame name=\"b\" src=\"p1.htm\"></frameset>");
  Menu.Add(
      "<p><a href=\"p1.htm\" target=\"b\">one</a> <a href=\"p2.htm\" target=\"b\">two</a> "
      "<a href=\"#end\">end</a> <a href=\"#top\">top</a><a name=\"end\">here</a>");
  One.Add("<p>page one");
  Two.Add("<p>page two");
  TFrameViewer* F = NewFrames();
  F->OnStringsRequest = [&](TObject*, const std::string& Src, TStrings*& S) {
    if (Src == Top) S = &Set;
    if (Src == "menu") S = &Menu;
    if (Src == "p1.htm") S = &One;
    if (Src == "p2.htm") S = &Two;
  };
  F->LoadFromFile(Top);
  ASSERT_EQ(F->ViewerCount(), 2);
  auto Marks = [&] {
    std::string R;
    for (TFontObj* L : ViewerOf(F, "m")->SectionList()->Links) R += L->Url + (L->Visited ? "=v " : "=n ");
    return R;
  };
  EXPECT_EQ(Marks(), "p1.htm=n p2.htm=n #end=n #top=n ");
  ASSERT_TRUE(ClickLink(ViewerOf(F, "m"), "p2.htm"));
  EXPECT_NE(Text(ViewerOf(F, "b")).find("page two"), std::string::npos);
  EXPECT_EQ(Marks(), "p1.htm=n p2.htm=v #end=n #top=n ");
  ASSERT_TRUE(ClickLink(ViewerOf(F, "m"), "#end"));
  EXPECT_EQ(Marks(), "p1.htm=n p2.htm=v #end=v #top=n ");
  ASSERT_TRUE(ClickLink(ViewerOf(F, "m"), "p1.htm"));
  EXPECT_EQ(Marks(), "p1.htm=v p2.htm=v #end=v #top=n ");
}

// The frames share one picture cache, which keeps a picture that no page shows for as many
// document loads as ImageCacheCount says (0 to 20): with 0 it is read again for every page that
// shows it, with 20 once for the five pages here.
TEST_F(FramesTest, TheImageCacheCountDecidesHowLongPicturesStay) {
  const std::string Pic = WriteBitmap("pic.bmp", 40, 30, clRed);
  const std::string A = Write("a.htm", "<p><img src=\"pic.bmp\">"), B = Write("b.htm", "<p>no picture");
  TFrameViewer* F = NewFrames();
  EXPECT_EQ(F->ImageCacheCount(), 5);
  EXPECT_EQ(F->ImageCache()->MaxAge, 5);
  F->SetImageCacheCount(50);
  EXPECT_EQ(F->ImageCacheCount(), 20);
  EXPECT_EQ(F->ImageCache()->MaxAge, 20);
  F->SetImageCacheCount(-1);
  EXPECT_EQ(F->ImageCacheCount(), 0);
  EXPECT_EQ(F->ImageCache()->MaxAge, 0);
  // How often the picture is read while the pages A, B, A, B, A are shown in turn.
  const uint64_t Size = std::filesystem::file_size(Pic);
  auto Reads = [&](int Count) {
    F->SetImageCacheCount(Count);
    F->ImageCache()->Clear();
    const uint64_t Before = PictureBytesRead();
    for (const std::string& Page : {A, B, A, B, A}) {
      F->LoadFromFile(Page);
      vxtest::Pump();
    }
    return (PictureBytesRead() - Before) / Size;
  };
  EXPECT_EQ(Reads(0), 3u);
  EXPECT_EQ(Reads(20), 1u);
}

// A frameset document that breaks off after its FRAMESET (a comment never closed) is a document
// that cannot be loaded: the load error names it, nothing is left processing, and the program's
// error page can be shown in its place.
TEST_F(FramesTest, AFramesetDocumentThatBreaksOffIsALoadError) {
  Write("a.htm", "<p>a");
  const std::string Broken =
      Write("broken.htm", "<frameset cols=\"*,*\"><frame src=\"a.htm\"><!-- never closed");
  TFrameViewer* F = NewFrames();
  try {
    F->LoadFromFile(Broken);
    FAIL() << "no exception";
  } catch (const EfvLoadError& E) {
    EXPECT_EQ(E.Message(), "Can't load: " + ExpandFileName(Broken) + " (damaged)");
    EXPECT_FALSE(F->Processing());
    F->ShowLoadError(Broken, E);
  }
  ASSERT_EQ(F->ViewerCount(), 1);
  const std::string Shown = Text(F->Viewers(0));
  EXPECT_NE(Shown.find("Can't load"), std::string::npos) << Shown;
  EXPECT_NE(Shown.find("broken.htm"), std::string::npos) << Shown;
}

}  // namespace
