// The viewer control: loading from files, lists and buffers, missing files, anchors, painting
// and scrolling against a full render, links, selection, history and META refresh.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "htmlview/htmlblock.h"
#include "htmlview/htmlforms.h"
#include "htmlview/htmlobjects.h"
#include "htmlview/htmlsection.h"
#include "platform/core/fileutils.h"
#include "tree_helpers.h"
#include "viewer_fixture.h"

namespace {

// Drives a THTMLViewer made by the ViewerTest fixture through its load calls, simulated mouse, key
// and scroll input from the vxtest helpers, and its events, then checks the built document, the
// scroll positions and the painted pixels. Each test gets a fresh application, form and temporary
// folder, so files saved with Write or WriteBitmap are found by the relative names in pages beside
// them. Panel points come from FindLink, FindPosition or the DrawX and DrawYY of pictures, and
// those are read only after a Grab or Pump has painted the document. Lines pads a page taller than
// the panel, and Px and SameRows compare grabbed bitmaps.
std::string Lines(int N, const std::string& Prefix = "line") {
  std::string S;
  for (int I = 1; I <= N; ++I) S += "<p>" + Prefix + " " + std::to_string(I) + "</p>";
  return S;
}

// Only the low 24 bits are kept, so the top byte of a colour never decides a comparison. The tests
// expect red as 0x0000FF and blue as 0xFF0000, so red is in the low byte.
uint32_t Px(const TBitmap& B, int X, int Y) {
  return static_cast<uint32_t>(B.PixelColor(X, Y)) & 0xFFFFFF;
}

// True when rows [Y0, Y0 + H) of A equal rows [Y1, Y1 + H) of B over columns [X0, X0 + W).
bool SameRows(const TBitmap& A, int Y0, const TBitmap& B, int Y1, int X0, int W, int H) {
  // Stops at the first differing pixel. A zero W or H compares nothing and gives true.
  for (int Y = 0; Y < H; ++Y)
    for (int X = X0; X < X0 + W; ++X)
      if (Px(A, X, Y0 + Y) != Px(B, X, Y1 + Y)) return false;
  return true;
}

// A failed load must leave the earlier document in place: its title, its file and a viewer that is
// no longer processing.
TEST_F(ViewerTest, MissingFileRaisesAndKeepsTheDocument) {
  THTMLViewer* V = NewViewer();
  const std::string Good = Write("good.htm", "<title>Good</title><p>kept");
  V->LoadFromFile(Good);
  const std::string Missing = (Dir / "nothing.htm").string();
  try {
    // The "#part" anchor is removed before the error is built, so the message names the bare path
    // only.
    V->LoadFromFile(Missing + "#part");
    FAIL() << "no exception";
  } catch (const EfvLoadError& E) {
    EXPECT_EQ(E.Message(), "Can't locate file: " + Missing);
  }
  EXPECT_FALSE(V->Processing());
  EXPECT_EQ(V->DocumentTitle(), "Good");
  EXPECT_EQ(V->CurrentFile(), ExpandFileName(Good));
  // The error is an input/output error as well.
  EXPECT_THROW(V->LoadTextFile(Missing), EInOutError);
}

TEST_F(ViewerTest, BufferStringsAndStreamGiveTheSameDocument) {
  THTMLViewer* V = NewViewer();
  const std::string Html = "<title>T</title><p>alpha beta</p><p>gamma</p>";
  // The buffer is read for exactly its length: what follows is not part of the document.
  const std::string WithTail = Html + "<p>TAIL";
  V->LoadFromBuffer(WithTail.data(), static_cast<int>(Html.size()));
  EXPECT_EQ(V->DocumentSource(), Html);
  EXPECT_EQ(V->DocumentTitle(), "T");
  EXPECT_TRUE(V->CurrentFile().empty());
  // The text selected from the buffer load is the reference that the strings and stream loads must
  // match.
  V->SelectAll();
  const std::string FromBuffer = V->SelText();
  EXPECT_NE(FromBuffer.find("alpha beta"), std::string::npos);
  EXPECT_EQ(FromBuffer.find("TAIL"), std::string::npos);

  TStringList L;
  L.Add("<title>T</title><p>alpha beta</p>");
  L.Add("<p>gamma</p>");
  V->LoadFromStrings(&L);
  // Each list line is joined with CRLF after it, including the last. The source therefore differs
  // from Html, but the laid-out text, and so SelText, must not.
  EXPECT_EQ(V->DocumentSource(), "<title>T</title><p>alpha beta</p>\r\n<p>gamma</p>\r\n");
  V->SelectAll();
  EXPECT_EQ(V->SelText(), FromBuffer);

  TMemoryStream M;
  // The stream holds exactly Html, and the loaded source must equal it byte for byte.
  M.Write(Html.data(), static_cast<int64_t>(Html.size()));
  V->LoadFromStream(&M);
  EXPECT_EQ(V->DocumentSource(), Html);
  V->SelectAll();
  EXPECT_EQ(V->SelText(), FromBuffer);
}

TEST_F(ViewerTest, FileWithRelativeImageAndAnchor) {
  // A 20 x 10 red BMP beside the page.
  TBitmap Red;
  Red.SetSize(20, 10);
  Red.Canvas()->Brush()->SetColor(clRed);
  Red.Canvas()->FillRect(TRect(0, 0, 20, 10));
  std::filesystem::create_directories(Dir / "pics");
  Red.SaveToFile((Dir / "pics" / "red.bmp").string());
  const std::string Page =
      Write("page.htm", "<p><img src=\"pics/red.bmp\"></p>" + Lines(60) + "<a name=\"part\"></a><p>here");
  THTMLViewer* V = NewViewer();
  // Sixty filler paragraphs push the anchor below a 200-pixel viewer, so reaching it needs a
  // vertical position above zero. CurrentFile holds the expanded path without the anchor.
  V->LoadFromFile(Page + "#part");
  EXPECT_EQ(V->CurrentFile(), ExpandFileName(Page));
  EXPECT_GT(V->VScrollBarPosition(), 0);
  const int AtAnchor = V->VScrollBarPosition();
  // The same file again keeps its place; an anchor the page lacks does not move it.
  V->LoadFromFile(Page + "#nothing");
  EXPECT_EQ(V->VScrollBarPosition(), AtAnchor);
  // The name "part" is found from "#PART", so anchor lookup ignores case. A name the page lacks
  // returns false.
  EXPECT_TRUE(V->PositionTo("#PART"));
  EXPECT_FALSE(V->PositionTo("absent"));
  V->SetVScrollBarPosition(0);
  TBitmap Shot;
  vxtest::Grab(V, &Shot);
  // The picture sits at the top left inside the margins (border 1, margin 10 by 5).
  bool SawRed = false;
  // The search covers only the top-left 40 by 30 pixels, where the 20 by 10 picture falls after
  // the border and margins.
  for (int Y = 0; Y < 30 && !SawRed; ++Y)
    for (int X = 0; X < 40; ++X)
      if (Px(Shot, X, Y) == 0x0000FF) SawRed = true;
  EXPECT_TRUE(SawRed);
}

TEST_F(ViewerTest, ImageDocumentShowsOnePicture) {
  TBitmap Blue;
  Blue.SetSize(8, 8);
  Blue.Canvas()->Brush()->SetColor(clBlue);
  Blue.Canvas()->FillRect(TRect(0, 0, 8, 8));
  // The ampersand in the file name is the case under test: the name must not be altered on its way
  // to the picture.
  const std::string Name = (Dir / "a&b.bmp").string();
  Blue.SaveToFile(Name);
  THTMLViewer* V = NewViewer();
  V->LoadImageDocument(Name);
  EXPECT_EQ(V->CurrentFile(), ExpandFileName(Name));
  TBitmap Shot;
  vxtest::Grab(V, &Shot);
  bool SawBlue = false;
  for (int Y = 0; Y < 30; ++Y)
    for (int X = 0; X < 40; ++X)
      if (Px(Shot, X, Y) == 0xFF0000) SawBlue = true;
  EXPECT_TRUE(SawBlue) << "the name with an ampersand reaches the picture loader intact";
}

// Each scroll step must paint the same rows that a second viewer shows when it is tall enough for
// the whole document. Both viewers use the same width and fonts, so their layouts, and their
// document heights, agree.
TEST_F(ViewerTest, ScrollingRepaintsWhatAFullRenderShows) {
  const std::string Html = Lines(80);
  THTMLViewer* Small = NewViewer(300, 150);
  Small->LoadFromBuffer(Html.data(), static_cast<int>(Html.size()));
  const int Doc = Small->DocumentHeight();
  ASSERT_GT(Doc, 1000);
  // The full render: the same width, tall enough for the whole document.
  auto* Form2 = new TForm(Application);
  Form2->SetBounds(0, 0, 320, Doc + 40);
  Form2->Show();
  auto* Tall = new THTMLViewer(Form2);
  Tall->SetParent(Form2);
  Tall->DefFontName = "Courier New";
  Tall->SetDefFontSize(10);
  Tall->SetDefBackground(clWhite);
  Tall->DefFontColor = clBlack;
  // Ten pixels more than the document, so this viewer needs no scroll bar. The grab then holds
  // every row of the page.
  Tall->SetBounds(0, 0, 300, Doc + 10);
  Tall->LoadFromBuffer(Html.data(), static_cast<int>(Html.size()));
  ASSERT_EQ(Tall->DocumentHeight(), Doc);
  EXPECT_FALSE(Tall->VScrollBar()->Visible());
  TBitmap Full;
  vxtest::Grab(Tall, &Full);

  TPaintPanel* P = Small->PaintPanel();
  EXPECT_TRUE(Small->VScrollBar()->Visible());
  EXPECT_EQ(Small->VScrollBar()->Max(), Doc);
  // The largest position that still fills the panel. For example, a 1300-pixel document in a
  // 148-pixel panel gives 1152.
  const int MaxPos = Doc - P->Height();
  auto Check = [&](const char* What) {
    TBitmap Shot;
    vxtest::Grab(Small, &Shot);
    const int Y = Small->VScrollBarPosition();
    // Panel row 0 at scroll position Y is compared with full-render row Y + 1. The columns start
    // at 1 and leave two pixels out of the width, so the frames of the two viewers are not
    // compared.
    EXPECT_TRUE(SameRows(Shot, P->Top(), Full, 1 + Y, 1, P->Width() - 2, P->Height())) << What << " at " << Y;
  };
  struct Step {
    const char* What;
    std::function<void()> Do;
    int Expected;
  };
  auto Scroll = [&](TScrollCode Code, int Pos = 0) {
    Small->VScrollBar()->OnScroll(Small->VScrollBar(), Code, Pos);
  };
  uint16_t Down = VK_DOWN, Next = VK_NEXT, End = VK_END, Home = VK_HOME;
  // The steps run in order, and each expected value follows from the position the step before
  // left. A line is 16 pixels. A page moves the panel height less one line, so one line stays in
  // view. A wheel notch of -120 moves 60 pixels. End and Home go to the limits, and further line
  // steps stay clamped there. With a 148-pixel panel, page down from 16 lands on 148.
  const std::vector<Step> Steps = {
      {"line down", [&] { Scroll(scLineDown); }, 16},
      {"page down", [&] { Scroll(scPageDown); }, 16 + P->Height() - 16},
      {"thumb", [&] { Scroll(scTrack, 700); }, 700},
      {"key down", [&] { Small->KeyDown(Down, 0); }, 716},
      {"key page down", [&] { Small->KeyDown(Next, 0); }, 716 + P->Height() - 16},
      {"wheel", [&] { Small->PanelWheel(-120); }, 716 + P->Height() - 16 + 60},
      {"end", [&] { Small->KeyDown(End, 0); }, MaxPos},
      {"line down at the end", [&] { Scroll(scLineDown); }, MaxPos},
      {"home", [&] { Small->KeyDown(Home, 0); }, 0},
      {"line up at the top", [&] { Scroll(scLineUp); }, 0},
  };
  for (const Step& S : Steps) {
    S.Do();
    EXPECT_EQ(Small->VScrollBarPosition(), S.Expected) << S.What;
    Check(S.What);
  }
}

// A document over 40000 pixels tall must still reach its last position by dragging the thumb.
TEST_F(ViewerTest, VeryTallDocumentScrollsToItsEndByTheThumb) {
  THTMLViewer* V = NewViewer(300, 150);
  std::string Html;
  for (int I = 0; I < 3000; ++I) Html += "x<br>";
  V->LoadFromBuffer(Html.data(), static_cast<int>(Html.size()));
  ASSERT_GT(V->DocumentHeight(), 40000);
  const int End = V->DocumentHeight() - V->PaintPanel()->Height();
  int Pos = End;
  // Pos is passed by reference. After the call it must still be End, with the viewer and the bar
  // both at End.
  V->VScrollBar()->OnScroll(V->VScrollBar(), scTrack, Pos);
  EXPECT_EQ(V->VScrollBarPosition(), End);
  EXPECT_EQ(V->VScrollBar()->Position(), End);
  EXPECT_EQ(Pos, End);
}

TEST_F(ViewerTest, VerticalBarAppearsAtTheClientHeight) {
  THTMLViewer* V = NewViewer(300, 200);
  // ssVertical shows the bar only when the document outgrows the client height.
  V->SetScrollBars(ssVertical);
  const std::string One = "<p>x";
  V->LoadFromBuffer(One.data(), static_cast<int>(One.size()));
  EXPECT_FALSE(V->VScrollBar()->Visible());
  const std::string Long = Lines(40);
  V->LoadFromBuffer(Long.data(), static_cast<int>(Long.size()));
  EXPECT_TRUE(V->VScrollBar()->Visible());
  // The panel gives up the bar's width and two more pixels. For example, a 17-pixel bar leaves a
  // panel 281 wide.
  EXPECT_EQ(V->PaintPanel()->Width(), 300 - V->VScrollBar()->Width() - 2);
}

TEST_F(ViewerTest, LinkClickRaisesTheEventAndFollowsAnAnchor) {
  THTMLViewer* V = NewViewer(300, 150);
  const std::string Html = "<p><a href=\"#down\">go</a> <a href=\"other.htm\">other</a></p>" + Lines(60) +
                           "<p><a name=\"down\">target</a>";
  V->LoadFromBuffer(Html.data(), static_cast<int>(Html.size()));
  std::vector<std::string> Clicked, Covered;
  // Stop is what the handler reports as Handled. While it is true, the viewer must not act on the
  // link itself.
  bool Stop = true;
  V->OnHotSpotClick = [&](TObject*, const std::string& Src, bool& Handled) {
    Clicked.push_back(Src);
    Handled = Stop;
  };
  V->OnHotSpotCovered = [&](TObject*, const std::string& Src) { Covered.push_back(Src); };
  int X = 0, Y = 0;
  ASSERT_TRUE(FindLink(V, "#down", X, Y));
  vxtest::MouseMove(V->PaintPanel(), X, Y);
  ASSERT_FALSE(Covered.empty());
  EXPECT_EQ(Covered.back(), "#down");
  EXPECT_EQ(V->PaintPanel()->Cursor(), HandCursor);
  // A handled click stays put.
  vxtest::Click(V->PaintPanel(), X, Y);
  ASSERT_EQ(Clicked, std::vector<std::string>{"#down"});
  EXPECT_EQ(V->VScrollBarPosition(), 0);
  // Unhandled, the viewer goes to the anchor.
  Stop = false;
  vxtest::Click(V->PaintPanel(), X, Y);
  // Anchor names are kept upper-cased in IDNameList, so "down" is found as "DOWN".
  const int I = V->SectionList()->IDNameList.IndexOf("DOWN");
  ASSERT_GE(I, 0);
  // The viewer scrolls to the anchor's y but no further than the last full panel. The expected
  // value is whichever of the two is smaller.
  const int Expected = std::min(V->SectionList()->IDNameList.Objects(I)->YPosition(),
                                V->DocumentHeight() - V->PaintPanel()->Height());
  EXPECT_EQ(V->VScrollBarPosition(), Expected);
  EXPECT_GT(Expected, 0);
}

TEST_F(ViewerTest, DragSelectsAndCopiesTheText) {
  THTMLViewer* V = NewViewer(300, 150);
  const std::string Html = "<p>alpha beta gamma</p><p>delta epsilon</p>";
  V->LoadFromBuffer(Html.data(), static_cast<int>(Html.size()));
  // From the "b" of beta to just after "delta" (the second paragraph follows the first directly).
  int X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
  const std::string Text = "alpha beta gamma";
  // Position 6 is the "b" of beta: alpha takes 0 to 4 and the space takes 5. The second paragraph
  // starts at 16, right after the 16 characters of the first, so 16 + 5 = 21 lies just after
  // "delta".
  ASSERT_TRUE(FindPosition(V, 6, X0, Y0));
  ASSERT_TRUE(FindPosition(V, static_cast<int>(Text.size()) + 5, X1, Y1));
  vxtest::MouseDown(V->PaintPanel(), X0, Y0);
  vxtest::MouseMove(V->PaintPanel(), X1, Y1, ssLeft);
  vxtest::MouseUp(V->PaintPanel(), X1, Y1);
  EXPECT_EQ(V->SelStart(), 6);
  // No position sits between the paragraphs, yet the copied text puts CRLF between them.
  EXPECT_EQ(V->SelText(), "beta gamma\r\ndelta");
  // With NoSelect the same drag selects nothing.
  V->SetNoSelect(true);
  vxtest::MouseDown(V->PaintPanel(), X0, Y0);
  vxtest::MouseMove(V->PaintPanel(), X1, Y1, ssLeft);
  vxtest::MouseUp(V->PaintPanel(), X1, Y1);
  EXPECT_EQ(V->SelLength(), 0);
}

TEST_F(ViewerTest, DraggingBelowThePanelScrollsAndSelects) {
  THTMLViewer* V = NewViewer(300, 150);
  const std::string Html = Lines(80);
  V->LoadFromBuffer(Html.data(), static_cast<int>(Html.size()));
  int X = 0, Y = 0;
  ASSERT_TRUE(FindPosition(V, 0, X, Y));
  vxtest::MouseDown(V->PaintPanel(), X, Y);
  // Far below the panel: eight small changes a step, until the button comes up.
  TTimer Release(nullptr);
  Release.SetInterval(350);
  Release.OnTimer = [&](TObject*) {
    Release.SetEnabled(false);
    vxtest::MouseUp(V->PaintPanel(), X, V->PaintPanel()->Height() + 40);
  };
  Release.SetEnabled(true);
  vxtest::MouseMove(V->PaintPanel(), X, V->PaintPanel()->Height() + 40, ssLeft);
  vxtest::Pump();
  EXPECT_GT(V->VScrollBarPosition(), 0);
  // Each automatic step scrolls eight lines of 16 pixels, so the position is a multiple of 128.
  // Three steps, for example, give 384.
  EXPECT_EQ(V->VScrollBarPosition() % (8 * 16), 0);
  EXPECT_GT(V->SelLength(), 0);
  // The selection still starts where the button went down, at position 0.
  EXPECT_EQ(V->SelStart(), 0);
}

TEST_F(ViewerTest, RightClickReportsTheWordAndTheLink) {
  THTMLViewer* V = NewViewer(300, 150);
  const std::string Html = "<p>plain words <a href=\"next.htm\" target=\"main\">linked</a></p>";
  V->LoadFromBuffer(Html.data(), static_cast<int>(Html.size()));
  std::vector<TRightClickParameters> Got;
  V->OnRightClick = [&](TObject*, const TRightClickParameters& P) { Got.push_back(P); };
  int X = 0, Y = 0;
  // Position 7 is the "o" of "words": "plain" is 0 to 4, the space is 5 and "w" is 6.
  ASSERT_TRUE(FindPosition(V, 7, X, Y));  // inside "words"
  vxtest::MouseDown(V->PaintPanel(), X, Y, mbRight);
  vxtest::MouseUp(V->PaintPanel(), X, Y, mbRight);
  ASSERT_TRUE(FindLink(V, "next.htm", X, Y));
  vxtest::MouseDown(V->PaintPanel(), X, Y, mbRight);
  vxtest::MouseUp(V->PaintPanel(), X, Y, mbRight);
  ASSERT_EQ(Got.size(), 2u);
  EXPECT_EQ(Got[0].ClickWord, "words");
  EXPECT_TRUE(Got[0].URL.empty());
  EXPECT_EQ(Got[1].URL, "next.htm");
  EXPECT_EQ(Got[1].Target, "main");
  EXPECT_EQ(Got[1].ClickWord, "linked");
  // A right click follows no link.
  EXPECT_TRUE(V->CurrentFile().empty());
  // On a picture: the picture and the pointer within it.
  WriteBitmap("pic.bmp", 40, 30, clRed);
  V->LoadFromFile(Write("pic.htm", "<p>x<img src=\"pic.bmp\">"));
  TBitmap Shot;
  vxtest::Grab(V, &Shot);  // painted: the picture has its place
  void* Obj = nullptr;
  for (Y = 0; Y < 60 && !Obj; ++Y)
    for (X = 0; X < 200 && !Obj; ++X) V->SectionList()->ObjectAt(X, Y, Obj);
  ASSERT_NE(Obj, nullptr);
  const auto* Img = static_cast<TImageObj*>(Obj);
  // DrawX and DrawYY are the picture's corner in the document. The scroll positions are still zero
  // here, so the panel point 7 and 5 pixels in must be reported as ImageX 7 and ImageY 5.
  X = Img->DrawX + 7;
  Y = Img->DrawYY + 5;
  vxtest::MouseDown(V->PaintPanel(), X, Y, mbRight);
  vxtest::MouseUp(V->PaintPanel(), X, Y, mbRight);
  ASSERT_EQ(Got.size(), 3u);
  EXPECT_EQ(Got[2].Image, Obj);
  EXPECT_EQ(Got[2].ImageX, 7);
  EXPECT_EQ(Got[2].ImageY, 5);
  // Scrolled down and to the right: the pointer within the picture is still counted from its
  // corner, wherever the picture stands on the panel.
  std::string Long = "<p>";
  for (int I = 0; I < 40; ++I) Long += "line " + std::to_string(I) + "<br>";
  WriteBitmap("wide.bmp", 500, 10, clBlue);
  V->LoadFromFile(
      Write("far.htm", Long + "<table><tr><td><img src=\"wide.bmp\"><td><img src=\"pic.bmp\"></table>"));
  vxtest::Grab(V, &Shot);
  // The 40-pixel picture, looked for in the document's paragraphs.
  Obj = nullptr;
  // Searches paragraphs, blocks and every table cell, since the picture sits inside a cell. A
  // later match replaces an earlier one.
  std::function<void(TCellBasic&)> Walk = [&](TCellBasic& C) {
    for (int K = 0; K < C.Count(); ++K) {
      if (auto* S = dynamic_cast<TSection*>(C[K]))
        for (int J = 0; J < S->Images.Count(); ++J)
          if (auto* Im = dynamic_cast<TImageObj*>(S->Images[J]); Im && Im->ImageWidth == 40) Obj = Im;
      if (auto* B = dynamic_cast<TBlock*>(C[K])) Walk(B->Content);
      if (ThtmlTable* T = TableAt(C[K]))
        for (int R = 0; R < T->Rows.Count(); ++R)
          for (int Col = 0; Col < T->Rows[R]->Count(); ++Col)
            if (TCellObj* Cell = T->Rows[R]->Items(Col)) Walk(Cell->Cell);
    }
  };
  Walk(*V->SectionList());
  ASSERT_NE(Obj, nullptr);
  const auto* Far = static_cast<TImageObj*>(Obj);
  // As far down and right as the page goes: the picture is painted in its lower right corner.
  V->SetVScrollBarPosition(100000);
  V->SetHScrollBarPosition(100000);
  vxtest::Grab(V, &Shot);
  ASSERT_GT(Far->DrawYY, 150);
  ASSERT_GT(Far->DrawX, 300);
  const int Scrolled = V->VScrollBarPosition(), Shifted = V->HScrollBarPosition();
  ASSERT_GT(Scrolled, 0);
  ASSERT_GT(Shifted, 0);
  // DrawX and DrawYY are document coordinates, so the scroll offsets are taken off to get a panel
  // point 11 and 13 pixels into the picture. The event must give those offsets back unchanged.
  X = Far->DrawX - Shifted + 11;
  Y = Far->DrawYY - Scrolled + 13;
  ASSERT_LT(X, 300);
  ASSERT_LT(Y, 150);
  vxtest::MouseDown(V->PaintPanel(), X, Y, mbRight);
  vxtest::MouseUp(V->PaintPanel(), X, Y, mbRight);
  ASSERT_EQ(Got.size(), 4u);
  EXPECT_EQ(Got[3].Image, Obj);
  EXPECT_EQ(Got[3].ImageX, 11);
  EXPECT_EQ(Got[3].ImageY, 13);
}

// Dragging over the drawing panel reaches the viewer's drag events with the viewer as Sender;
// the dummy-caret option reaches the document.
TEST_F(ViewerTest, DragEventsAndTheCaretOptionReachTheViewer) {
  THTMLViewer* V = NewViewer();
  std::vector<std::string> Log;
  TObject Dragged;
  V->SetOnDragOver([&](TObject* Sender, TObject* Source, int X, int Y, TDragState, bool& Accept) {
    // Each entry holds "1" or "0" for Sender being the viewer, the same for Source, then the
    // point. A correct call therefore logs "over 11".
    Log.push_back("over " + std::to_string(Sender == V) + std::to_string(Source == &Dragged) + " " +
                  std::to_string(X) + "," + std::to_string(Y));
    Accept = X > 10;
  });
  V->SetOnDragDrop([&](TObject* Sender, TObject* Source, int X, int Y) {
    Log.push_back("drop " + std::to_string(Sender == V) + std::to_string(Source == &Dragged) + " " +
                  std::to_string(X) + "," + std::to_string(Y));
  });
  bool Accept = true;
  // At X 5 the handler rejects the drag (5 is not above 10), and at X 15 it accepts it.
  V->PaintPanel()->DragOver(&Dragged, 5, 6, dsDragMove, Accept);
  EXPECT_FALSE(Accept);
  V->PaintPanel()->DragOver(&Dragged, 15, 6, dsDragMove, Accept);
  EXPECT_TRUE(Accept);
  V->PaintPanel()->DragDrop(&Dragged, 15, 7);
  EXPECT_EQ(Log, (std::vector<std::string>{"over 11 5,6", "over 11 15,6", "drop 11 15,7"}));
  V->SetOnDragOver(nullptr);
  V->SetOnDragDrop(nullptr);
  // With both handlers cleared, the panel rejects the drag and logs nothing.
  V->PaintPanel()->DragOver(&Dragged, 15, 6, dsDragMove, Accept);
  EXPECT_FALSE(Accept);
  V->PaintPanel()->DragDrop(&Dragged, 15, 7);
  EXPECT_EQ(Log.size(), 3u);
  EXPECT_FALSE(V->SectionList()->CaretShown);
  // The option takes effect on the loaded document at once, without a reload.
  V->SetHtOptions(V->htOptions() | htShowDummyCaret);
  EXPECT_TRUE(V->SectionList()->CaretShown);
}

// A linked style sheet of a document read from memory comes from OnhtStreamRequest, asked for by
// the name the document gives; without the event such a sheet (with no folder to be found in) is
// not read.
TEST_F(ViewerTest, LinkedSheetsOfDocumentsFromMemoryComeFromTheStreamRequest) {
  THTMLViewer* V = NewViewer();
  const std::string Html = "<link rel=stylesheet href=\"site.css\"><p class=x>text";
  std::vector<std::string> Asked;
  TMemoryStream Sheet;
  const std::string Css = ".x { color: red }";
  Sheet.Write(Css.data(), static_cast<int64_t>(Css.size()));
  // Gives the colour of the first font of the first paragraph, as plain RGB, or -1 when the
  // document has no paragraph.
  auto Colour = [V] {
    for (TSectionBase* S : V->SectionList()->PositionList)
      if (auto* T = dynamic_cast<TSection*>(S)) return ColorToRGB(T->Fonts[0]->TheFont.Color()) & 0xFFFFFF;
    return -1;
  };
  V->LoadFromBuffer(Html.data(), static_cast<int>(Html.size()));
  // With no event and no folder, the sheet is not read and the text keeps the black default.
  EXPECT_EQ(Colour(), 0);
  V->OnhtStreamRequest = [&](TObject* Sender, const std::string& Src, TStream*& Stream) {
    // A call from any sender other than the viewer changes the recorded string, so the comparison
    // below fails.
    Asked.push_back(Src + (Sender == V ? "" : " (another sender)"));
    Stream = &Sheet;
  };
  V->LoadFromBuffer(Html.data(), static_cast<int>(Html.size()));
  EXPECT_EQ(Asked, std::vector<std::string>{"site.css"});
  // The sheet sets class x to red, which here reads 0x0000FF.
  EXPECT_EQ(Colour(), 0x0000FF);
}

TEST_F(ViewerTest, DoubleClickSelectsTheWord) {
  THTMLViewer* V = NewViewer(300, 150);
  const std::string Html = "<p>alpha beta gamma</p>";
  V->LoadFromBuffer(Html.data(), static_cast<int>(Html.size()));
  int X = 0, Y = 0;
  // Position 7 lies inside "beta", which takes positions 6 to 9.
  ASSERT_TRUE(FindPosition(V, 7, X, Y));
  vxtest::DoubleClick(V->PaintPanel(), X, Y);
  EXPECT_EQ(V->SelText(), "beta");
}

TEST_F(ViewerTest, LinksToFilesRecordHistoryAndVisitedLinks) {
  const std::string A = Write("a.htm", "<title>A</title><p><a href=\"b.htm\">to b</a>");
  const std::string B = Write("b.htm", "<title>B</title><p><a href=\"a.htm\">to a</a>");
  THTMLViewer* V = NewViewer();
  int Changes = 0;
  V->OnHistoryChange = [&](TObject*) { ++Changes; };
  // With the application's setting nothing is ever recorded.
  V->LoadFromFile(A);
  int X = 0, Y = 0;
  ASSERT_TRUE(FindLink(V, "b.htm", X, Y));
  vxtest::Click(V->PaintPanel(), X, Y);
  EXPECT_EQ(V->CurrentFile(), ExpandFileName(B));
  EXPECT_EQ(V->History()->Count(), 0);
  EXPECT_EQ(Changes, 0);

  // The first recorded load enters only the document now shown.
  V->SetHistoryMaxCount(2);
  ASSERT_TRUE(FindLink(V, "a.htm", X, Y));
  vxtest::Click(V->PaintPanel(), X, Y);
  EXPECT_EQ(V->DocumentTitle(), "A");
  ASSERT_EQ(V->History()->Count(), 1);
  EXPECT_EQ(V->History()->Strings(0), ExpandFileName(A));
  EXPECT_EQ(Changes, 1);
  // The link to b was visited before, so the new page marks it.
  ASSERT_FALSE(V->SectionList()->Links.empty());
  // b.htm went on the visited list when its link was followed before, and the new page's link
  // picks that up.
  EXPECT_TRUE(V->SectionList()->Links.front()->Visited);
  ASSERT_TRUE(FindLink(V, "b.htm", X, Y));
  vxtest::Click(V->PaintPanel(), X, Y);
  // The list keeps HistoryMaxCount entries, newest first.
  ASSERT_EQ(V->History()->Count(), 2);
  EXPECT_EQ(V->History()->Strings(0), ExpandFileName(B));
  EXPECT_EQ(V->History()->Strings(1), ExpandFileName(A));
  EXPECT_EQ(V->TitleHistory()->Strings(1), "A");
  EXPECT_EQ(Changes, 2);
  EXPECT_EQ(V->VisitedList()->Strings(0), ExpandFileName(B));
}

TEST_F(ViewerTest, MetaRefreshAndSettingLimits) {
  THTMLViewer* V = NewViewer();
  struct Case {
    std::string Content;
    int Delay;
    std::string Url;
  };
  // Expected results: a plain or signed number with optional "url=" in any case. Zero becomes 1,
  // and spaces around the number are ignored. Text that is not a number, and negative delays,
  // leave Delay at -1, its value before the load.
  const std::vector<Case> Cases = {{"5; url=next.htm", 5, "next.htm"}, {"0", 1, ""},   {"soon", -1, ""},
                                   {"+5;URL=a.htm", 5, "a.htm"},       {"-5", -1, ""}, {" 7 ", 7, ""}};
  for (const Case& C : Cases) {
    int Delay = -1;
    std::string Url = "unset";
    V->OnMetaRefresh = [&](TObject*, int D, const std::string& U) {
      Delay = D;
      Url = U;
    };
    const std::string Html = "<meta http-equiv=\"Refresh\" content=\"" + C.Content + "\"><p>x";
    V->LoadFromBuffer(Html.data(), static_cast<int>(Html.size()));
    EXPECT_EQ(Delay, C.Delay) << C.Content;
    // A URL is only compared when a refresh was reported.
    if (C.Delay > 0) {
      EXPECT_EQ(Url, C.Url) << C.Content;
    }
  }
  // Settings are clamped, not refused: font size 4 becomes 6, a cache of 50 becomes 20 and -1
  // becomes 0.
  V->SetDefFontSize(4);
  EXPECT_EQ(V->DefFontSize(), 6);
  V->SetImageCacheCount(50);
  EXPECT_EQ(V->ImageCacheCount(), 20);
  V->SetImageCacheCount(-1);
  EXPECT_EQ(V->ImageCacheCount(), 0);
}

TEST_F(ViewerTest, NoLinkUnderlineOptionReachesTheDocument) {
  THTMLViewer* V = NewViewer();
  const std::string Html = "<p><a href=\"x.htm\">link</a> text";
  struct Case {
    ThtmlViewerOptions Options;
    bool Underlined;
  };
  for (const Case& C :
       {Case{htPrintTableBackground, true}, Case{htPrintTableBackground | htNoLinkUnderline, false}}) {
    V->SetHtOptions(C.Options);
    V->LoadFromBuffer(Html.data(), static_cast<int>(Html.size()));
    ASSERT_FALSE(V->SectionList()->Links.empty());
    const bool Underlined = (V->SectionList()->Links.front()->TheFont.Style() & fsUnderline) != 0;
    EXPECT_EQ(Underlined, C.Underlined) << C.Options;
  }
}

TEST_F(ViewerTest, ImageButtonSubmitsTheFormWithTheClickPoint) {
  WriteBitmap("btn.bmp", 40, 20, clRed);
  const std::string Page = Write("form.htm",
                                 "<form action=\"go.cgi\" method=\"post\"><input type=hidden name=h value=1>"
                                 "Send <input type=image name=pt src=\"btn.bmp\"> now</form><p>after");
  THTMLViewer* V = NewViewer();
  V->LoadFromFile(Page);
  vxtest::Pump();  // painted: the picture has its place
  std::vector<std::string> Results;
  std::string Action, Method;
  int Submits = 0;
  V->OnFormSubmit = [&](TObject*, const std::string& A, const std::string&, const std::string&,
                        const std::string& M, const std::vector<std::string>& R) {
    ++Submits;
    Action = A;
    Method = M;
    Results = R;
  };
  TImageFormControlObj* Button = nullptr;
  for (TFormControlObj* C : V->SectionList()->FormControlList)
    if (auto* B = dynamic_cast<TImageFormControlObj*>(C)) Button = B;
  ASSERT_NE(Button, nullptr);
  // The point lies 7 across and 4 down inside the button's picture. The vertical scroll position
  // is taken off DrawYY to turn the document y into a panel y.
  const int X = Button->MyImage->DrawX + 7, Y = Button->MyImage->DrawYY - V->VScrollBarPosition() + 4;
  vxtest::MouseMove(V->PaintPanel(), X, Y);
  EXPECT_EQ(V->PaintPanel()->Cursor(), HandCursor);
  vxtest::Click(V->PaintPanel(), X, Y);
  EXPECT_EQ(Submits, 0) << "the submit event runs after the click has finished";
  // The submit is run by the event loop, and Pump runs it.
  vxtest::Pump();
  ASSERT_EQ(Submits, 1);
  EXPECT_EQ(Action, "go.cgi");
  EXPECT_EQ(LowerCase(Method), "post");
  // The hidden field comes first, then the picture's name with ".x" and ".y" and the click offsets
  // within it.
  EXPECT_EQ(Results, (std::vector<std::string>{"h=1", "pt.x=7", "pt.y=4"}));
  // A click beside the button is no click on it.
  vxtest::Click(V->PaintPanel(), Button->MyImage->DrawX + 60, Y);
  vxtest::Pump();
  EXPECT_EQ(Submits, 1);
}

// A link whose page or picture cannot be shown: the pane tells why in place of the page, with
// the way back; nothing is raised and a FIFO is not waited on.
TEST_F(ViewerTest, LinksThatCannotBeShownTellWhyInThePane) {
  std::filesystem::create_directories(Dir / "help");
  ::mkfifo((Dir / "help" / "fifo.htm").c_str(), 0600);
  Write("outside.htm", "<p>outside");
  Write("help/damaged.htm", "<p>x <!-- never closed");
  // A table of more columns than the layout holds.
  std::string Wide = "<table><tr>";
  for (int I = 0; I < 250; ++I) Wide += "<td>" + std::to_string(I);
  Write("help/wide.htm", Wide + "</table>");
  // As wide through its spans, and through a span carried down from the row above.
  Write("help/spans.htm", "<table><tr><td colspan=150>a<td colspan=100>b</table>");
  Write("help/carried.htm", "<table><tr><td>a<td rowspan=2 colspan=150>b<tr><td colspan=60>c</table>");
  const std::string Page =
      Write("help/page.htm",
            "<p>the page <a href=\"none.htm\">a</a> <a href=\"fifo.htm\">b</a> "
            "<a href=\"../outside.htm\">c</a> <a href=\"https://example.org/a.htm\">d</a> "
            "<a href=\"damaged.htm\">e</a> <a href=\"none.gif\">f</a> <a href=\"wide.htm\">g</a> "
            "<a href=\"spans.htm\">h</a> <a href=\"carried.htm\">i</a>");
  std::vector<std::string> Told;
  // Records the file name and fault of each refusal. The page built in its place carries a link to
  // Back, and clicking it is the way back to the page.
  SetDocumentErrorPage([&Told](const std::string& Name, TDocumentFault Fault, const std::string& Back) {
    Told.push_back(ExtractFileName(Name) + " " + std::to_string(static_cast<int>(Fault)));
    return "<p><a href=\"" + HtmlEscape(Back) + "\">back</a> cannot show";
  });
  // Only the help folder may be shown, so "../outside.htm" is refused as outside it.
  SetDocumentFolders({(Dir / "help").string()});
  THTMLViewer* V = NewViewer();
  V->LoadFromFile(Page);
  using F = TDocumentFault;
  const std::pair<const char*, TDocumentFault> Cases[] = {
      {"none.htm", F::Missing},       {"fifo.htm", F::NotRegular},
      {"../outside.htm", F::Outside}, {"https://example.org/a.htm", F::WebAddress},
      {"damaged.htm", F::Damaged},    {"none.gif", F::Missing},
      {"wide.htm", F::Damaged},       {"spans.htm", F::Damaged},
      {"carried.htm", F::Damaged}};
  for (const auto& [Href, Fault] : Cases) {
    Told.clear();
    int X = 0, Y = 0;
    ASSERT_TRUE(FindLink(V, Href, X, Y)) << Href;
    vxtest::Click(V->PaintPanel(), X, Y);
    vxtest::Pump();
    const std::string Name = ExtractFileName(std::string(Href));
    EXPECT_EQ(Told, std::vector<std::string>{Name + " " + std::to_string(static_cast<int>(Fault))}) << Href;
    EXPECT_NE(V->DocumentSource().find("cannot show"), std::string::npos) << Href;
    EXPECT_FALSE(V->Processing());
    // Back is the path of the page that held the link, so following it must show Page again before
    // the next case.
    ASSERT_TRUE(FindLink(V, Page, X, Y)) << Href;
    vxtest::Click(V->PaintPanel(), X, Y);
    vxtest::Pump();
    EXPECT_EQ(V->CurrentFile(), Page) << Href;
  }
  // These free functions set values that outlast the viewer, so they are cleared before the next
  // test.
  SetDocumentFolders({});
  SetDocumentErrorPage(nullptr);
}

// Switching pictures off and on lays the built document out again: pictures take their places
// (or the placeholder's), but nothing is read or parsed again, so META and background sounds are
// not told twice and what was typed into the page stays.
TEST_F(ViewerTest, ViewImagesLaysTheBuiltDocumentOutAgain) {
  const std::string Pic = WriteBitmap("pic.bmp", 40, 30, clRed);
  const std::string Page = Write("page.htm",
                                 "<meta name=a content=b><bgsound src=s.wav><p><img src=\"pic.bmp\"> text"
                                 "<form><input name=t value=v></form>");
  THTMLViewer* V = NewViewer();
  int Metas = 0, Sounds = 0;
  V->OnMeta = [&](TObject*, const std::string&, const std::string&, const std::string&) { ++Metas; };
  V->OnSoundRequest = [&](TObject*, const std::string&, int, bool Stop) { Sounds += Stop ? 0 : 1; };
  // The document's only picture object, or nullptr when there is no picture or more than one.
  auto Picture = [V] {
    return V->SectionList()->ImageObjects.size() == 1 ? *V->SectionList()->ImageObjects.begin() : nullptr;
  };
  V->LoadFromFile(Page);
  ASSERT_NE(Picture(), nullptr);
  TImageObj* Img = Picture();
  EXPECT_EQ(Img->ImageWidth, 40);
  auto* Edit = dynamic_cast<TEditFormControlObj*>(V->SectionList()->FormControlList.at(0));
  ASSERT_NE(Edit, nullptr);
  Edit->Edit()->SetCaption("typed");
  V->SetViewImages(false);
  // The same picture object stays in the document, showing that the page was laid out again and
  // not parsed again. Only its width changes, to the placeholder's.
  EXPECT_EQ(Picture(), Img);
  EXPECT_NE(Img->ImageWidth, 40);
  V->SetViewImages(true);
  EXPECT_EQ(Img->ImageWidth, 40);
  // One META and one background sound were reported for the single load, so the two switches
  // reported neither again.
  EXPECT_EQ(Metas, 1);
  EXPECT_EQ(Sounds, 1);
  EXPECT_EQ(Edit->Edit()->Text(), "typed");
  // Read while pictures are off, shown when they come on; an image document as well.
  for (const bool ImageDocument : {false, true}) {
    V->SetViewImages(false);
    // Loaded while pictures are off, the picture must still reach its 40 pixels once they are
    // switched on, both in a page and in an image document.
    if (ImageDocument)
      V->LoadImageDocument(Pic);
    else
      V->LoadFromFile(Write("other.htm", "<p>x<img src=\"pic.bmp\">"));
    ASSERT_NE(Picture(), nullptr);
    EXPECT_NE(Picture()->ImageWidth, 40) << ImageDocument;
    V->SetViewImages(true);
    EXPECT_EQ(Picture()->ImageWidth, 40) << ImageDocument;
  }
}

}  // namespace
