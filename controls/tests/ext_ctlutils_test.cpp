// The shared control routines: built-in pictures, transparent and disabled drawing, text
// shortening, command-line splitting and file-name checks.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "controls/chckfree.h"
#include "controls/ctlutils.h"
#include "controls/glyphs.h"
#include "controls/vectors.h"
#include "ext_fixture.h"
#include "platform/core/fileutils.h"

namespace {

class CtlUtilsTest : public ExtControlTest {};

// Every built-in picture must have its listed size and depth and contain both key-coloured and
// drawn pixels; the key is white for monochrome pictures and fuchsia for coloured ones, and an
// unknown name raises EResNotFound.
TEST_F(CtlUtilsTest, BuiltinPicturesHaveTheirSizesAndAKeyedBackground) {
  struct Case {
    const char* Name;
    int W, H;
    bool Mono;
  } Cases[] = {
      {"RXSPINUP", 6, 6, true},        {"RXSPINDOWN", 6, 6, true},    {"W95_HTB", 18, 17, false},
      {"W95_HRL", 10, 8, false},       {"W95_VTB", 38, 9, false},     {"W95_VRL", 8, 10, false},
      {"TRUETYPE_FNT", 20, 12, false}, {"DEVICE_FNT", 20, 12, false}, {"FEDITBMP", 14, 12, false},
  };
  // The name list and the table must be the same length, so a picture added without a row here
  // fails this check.
  EXPECT_EQ(BuiltinBitmapNames().size(), std::size(Cases));
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::unique_ptr<TBitmap> B(MakeModuleBitmap(C.Name));
    EXPECT_EQ(B->Width(), C.W);
    EXPECT_EQ(B->Height(), C.H);
    EXPECT_EQ(B->Monochrome(), C.Mono);
    int Keyed = 0, Drawn = 0;
    // Each pixel counts as keyed when it equals the key colour and as drawn otherwise; both counts
    // above zero mean the picture is neither blank nor wholly key.
    for (int Y = 0; Y < C.H; ++Y)
      for (int X = 0; X < C.W; ++X) (B->PixelColor(X, Y) == (C.Mono ? clWhite : clFuchsia) ? Keyed : Drawn)++;
    EXPECT_GT(Keyed, 0);
    EXPECT_GT(Drawn, 0);
    // The high byte is masked off so that only the RGB part is compared with the key colour.
    EXPECT_EQ(B->TransparentColor() & 0xFFFFFF, C.Mono ? clWhite : clFuchsia);
  }
  // A lower-case name finds the same 14-pixel-wide picture, so the lookup ignores case.
  std::unique_ptr<TBitmap> Lower(MakeModuleBitmap("feditbmp"));
  EXPECT_EQ(Lower->Width(), 14);
  try {
    delete MakeModuleBitmap("NOPE");
    FAIL() << "no error";
  } catch (const EResNotFound& E) {
    EXPECT_EQ(E.Message(), "Resource NOPE not found");
  }
}

// The 18-pixel strip is two 9-pixel frames side by side; for each pixel, column X and column X+9
// must agree on being key-coloured.
TEST_F(CtlUtilsTest, ThumbStripHoldsANormalAndAPressedFrame) {
  std::unique_ptr<TBitmap> H(MakeModuleBitmap("W95_HTB"));
  // Same outline in both frames, a plain face left and a checkered one right.
  for (int Y = 0; Y < 17; ++Y)
    for (int X = 0; X < 9; ++X)
      EXPECT_EQ(H->PixelColor(X, Y) == clFuchsia, H->PixelColor(X + 9, Y) == clFuchsia) << X << "," << Y;
  EXPECT_EQ(H->PixelColor(4, 5), clSilver);
  // Neighbouring pixels of the second frame's face differ because that face is checkered, while
  // the first frame's face is plain silver.
  EXPECT_NE(H->PixelColor(13, 5), H->PixelColor(14, 5));
  EXPECT_EQ(H->PixelColor(4, 16), clBlack);  // the point at the bottom
  std::unique_ptr<TBitmap> V(MakeModuleBitmap("W95_VTB"));
  // Column 18 is the last column of the first 19-pixel frame of the 38-pixel vertical strip: black
  // at row 4 where the point is, key colour in the corner row 0.
  EXPECT_EQ(V->PixelColor(18, 4), clBlack);  // the point on the right
  EXPECT_EQ(V->PixelColor(18, 0), clFuchsia);
}

// The second call must leave both cursors registered and must not fail.
TEST_F(CtlUtilsTest, HandCursorsAreRegisteredOnce) {
  RegisterControlCursors();
  RegisterControlCursors();
  EXPECT_TRUE(Screen->HasCursor(crHand));
  EXPECT_TRUE(Screen->HasCursor(crDragHand));
}

// The 4 x 2 picture is fuchsia apart from red at (1,0) and blue at (2,1); drawn into 8 x 4, each
// source pixel becomes a 2 x 2 block.
TEST_F(CtlUtilsTest, TransparentDrawingLeavesTheKeyColourOut) {
  TBitmap Pic;
  Pic.SetPixelFormat(pf24bit);
  Pic.SetSize(4, 2);
  Pic.Canvas()->Brush()->SetColor(clFuchsia);
  Pic.Canvas()->FillRect(TRect(0, 0, 4, 2));
  Pic.Canvas()->SetPixel(1, 0, clRed);
  Pic.Canvas()->SetPixel(2, 1, clBlue);
  struct Case {
    TColor Transparent;
    bool KeyDrawn;
  } Cases[] = {{clNone, true}, {clDefault, false}, {clFuchsia, false}, {clRed, true}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Transparent);
    TBitmap Dst;
    Dst.SetPixelFormat(pf24bit);
    Dst.SetSize(8, 4);
    Dst.Canvas()->Brush()->SetColor(clWhite);
    Dst.Canvas()->FillRect(TRect(0, 0, 8, 4));
    // Stretched to twice its size; a source rectangle of 0 x 0 means the whole picture.
    DrawTransparentBitmapRect(Dst.Canvas(), 0, 0, 8, 4, TRect(), &Pic, C.Transparent);
    // (2,0) and (3,1) both lie in the 2 x 2 block of the red source pixel at (1,0).
    EXPECT_EQ(Dst.PixelColor(2, 0), C.Transparent == clRed ? clWhite : clRed);
    EXPECT_EQ(Dst.PixelColor(3, 1), C.Transparent == clRed ? clWhite : clRed);
    // The blue source pixel at (2,1) covers columns 4 to 5 and rows 2 to 3, so (5,3) is blue in
    // every case.
    EXPECT_EQ(Dst.PixelColor(5, 3), clBlue);
    EXPECT_EQ(Dst.PixelColor(0, 0), C.KeyDrawn ? clFuchsia : clWhite);
    EXPECT_EQ(Dst.PixelColor(7, 3), C.KeyDrawn ? clFuchsia : clWhite);
  }
  // A monochrome picture keeps its black pixels only.
  std::unique_ptr<TBitmap> Up(MakeModuleBitmap("RXSPINUP"));
  TBitmap Dst;
  Dst.SetPixelFormat(pf24bit);
  Dst.SetSize(6, 6);
  Dst.Canvas()->Brush()->SetColor(clLime);
  Dst.Canvas()->FillRect(TRect(0, 0, 6, 6));
  // The monochrome arrow's white is its key, so the lime background stays at (0,0) and only black
  // lands, as at (0,3).
  DrawBitmapTransparent(Dst.Canvas(), 0, 0, Up.get(), clDefault);
  EXPECT_EQ(Dst.PixelColor(0, 0), clLime);
  EXPECT_EQ(Dst.PixelColor(0, 3), clBlack);
  // Part of a picture at its own size.
  DrawBitmapRectTransparent(Dst.Canvas(), 0, 0, TRect(2, 1, 4, 2), Up.get(), clDefault);
  EXPECT_EQ(Dst.PixelColor(0, 0), clBlack);
  EXPECT_EQ(Dst.PixelColor(2, 0), clLime);
}

// The one red pixel differs from the white background, so it takes the shadow colour and the
// highlight appears one pixel right and down at (2,2); everything else becomes button face.
TEST_F(CtlUtilsTest, DisabledBitmapIsEmbossed) {
  TBitmap Pic;
  Pic.SetPixelFormat(pf24bit);
  Pic.SetSize(4, 4);
  Pic.Canvas()->Brush()->SetColor(clWhite);
  Pic.Canvas()->FillRect(TRect(0, 0, 4, 4));
  Pic.Canvas()->SetPixel(1, 1, clRed);
  std::unique_ptr<TBitmap> D(CreateDisabledBitmap(&Pic, clWhite));
  EXPECT_EQ(D->PixelColor(1, 1), ColorToRGB(clBtnShadow));
  EXPECT_EQ(D->PixelColor(2, 2), ColorToRGB(clBtnHighlight));
  EXPECT_EQ(D->PixelColor(0, 0), ColorToRGB(clBtnFace));
  EXPECT_EQ(D->PixelColor(3, 3), ColorToRGB(clBtnFace));
  // With the last flag off no highlight is drawn: (2,2) keeps the given fuchsia and the shape
  // takes gray.
  std::unique_ptr<TBitmap> NoLight(CreateDisabledBitmapEx(&Pic, clWhite, clFuchsia, clWhite, clGray, false));
  EXPECT_EQ(NoLight->PixelColor(2, 2), clFuchsia);
  EXPECT_EQ(NoLight->PixelColor(1, 1), clGray);
}

// Text that fits comes back unchanged; otherwise the longest prefix that fits together with three
// dots is kept, and zero room leaves only the dots.
TEST_F(CtlUtilsTest, MinimizeTextCutsToTheRoomWithDots) {
  TBitmap B;
  B.SetSize(10, 10);
  TCanvas* C = B.Canvas();
  const std::string Text = "Exercise";
  EXPECT_EQ(MinimizeText(Text, C, C->TextWidth(Text)), Text);
  const int Room = C->TextWidth("Exer");
  const std::string Short = MinimizeText(Text, C, Room);
  ASSERT_GE(Short.size(), 3u);
  EXPECT_EQ(Short.substr(Short.size() - 3), "...");
  EXPECT_LE(C->TextWidth(Short), Room);
  EXPECT_EQ(Text.substr(0, Short.size() - 3), Short.substr(0, Short.size() - 3));
  // One more character would not fit.
  EXPECT_GT(C->TextWidth(Text.substr(0, Short.size() - 2) + "..."), Room);
  EXPECT_EQ(MinimizeText(Text, C, 0), "...");
}

// Quoted runs join the name without their quotes, empty quoted tokens are skipped, leading blanks
// are dropped, and runs of blanks in the parameters shrink to one while their quotes stay; an
// unterminated quote runs to the end.
TEST_F(CtlUtilsTest, CommandLineSplitting) {
  struct Case {
    const char* Line;
    const char* Name;
    const char* Params;
  } Cases[] = {
      {"\"C:\\My texts\\a.txt\" second", "C:\\My texts\\a.txt", "second"},
      {"plain", "plain", ""},
      {"   lead  a   b", "lead", "a b"},
      {"\"\" \"\"name x", "name", "x"},
      {"a \"b c\" d", "a", "\"b c\" d"},
      {"pre\"mid dle\"post", "premid dlepost", ""},
      {"\"unterminated quote", "unterminated quote", ""},
      {"", "", ""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Line);
    // Both outputs start as "?" so that a case in which the routine leaves either one unwritten
    // fails.
    std::string Name = "?", Params = "?";
    SplitCommandLine(C.Line, Name, Params);
    EXPECT_EQ(Name, C.Name);
    EXPECT_EQ(Params, C.Params);
  }
}

// Empty names and names containing |, <, >, the double quote or brackets are rejected; slashes and
// blanks are allowed.
TEST_F(CtlUtilsTest, FileNameChecks) {
  struct Case {
    const char* Name;
    bool Valid;
  } Cases[] = {{"", false},     {"a|b.txt", false}, {"a<b", false},        {"a>b", false},
               {"a\"b", false}, {"a[1]", false},    {"/tmp/ok.txt", true}, {"with space", true}};
  for (const Case& C : Cases) EXPECT_EQ(ValidFileName(C.Name), C.Valid) << C.Name;
  EXPECT_TRUE(HasAny("abc", "xc"));
  EXPECT_FALSE(HasAny("abc", "xyz"));
  const std::string Dir = GetTempDir();
  EXPECT_TRUE(DirExists(Dir));
  EXPECT_FALSE(DirExists(JoinPath(Dir, "no-such-folder-xyz")));
  // An existing folder converts to itself, and a path that does not exist gives an empty short
  // name.
  EXPECT_EQ(ShortToLongFileName(Dir), Dir);
  EXPECT_EQ(LongToShortFileName(JoinPath(Dir, "no-such-file-xyz")), "");
}

TEST_F(CtlUtilsTest, SmallHelpers) {
  EXPECT_EQ(Max(-3, 2), 2);
  EXPECT_EQ(Min(-3, 2), -3);
  const TRect R(1, 2, 5, 8);
  EXPECT_EQ(WidthOf(R), 4);
  EXPECT_EQ(HeightOf(R), 6);
  // Both the right and bottom edges count as inside: (5,8) passes while (6,8) does not.
  EXPECT_TRUE(PointInRect(TPoint(5, 8), R));
  EXPECT_TRUE(PointInRect(TPoint(1, 2), R));
  EXPECT_FALSE(PointInRect(TPoint(6, 8), R));
  // Red, 0x0000FF, comes back with the high byte set to 0x02.
  EXPECT_EQ(PaletteColor(clRed), 0x020000FF);
  // FormatSettings is global, so the saved date format is put back for the tests that follow.
  const std::string Saved = FormatSettings.ShortDateFormat;
  FormatSettings.ShortDateFormat = "dd.mm.yyyy";
  EXPECT_TRUE(FourDigitYear());
  FormatSettings.ShortDateFormat = "dd.mm.yy";
  EXPECT_FALSE(FourDigitYear());
  FormatSettings.ShortDateFormat = Saved;
}

}  // namespace

namespace {

// CheckFreeConfirm is saved first and restored at the end, since UseMessageBoxForCheckFree
// replaces it.
TEST_F(CtlUtilsTest, LeakReportAsksThroughTheMessageBox) {
  const auto Saved = CheckFreeConfirm;
  UseMessageBoxForCheckFree();
  ASSERT_TRUE(CheckFreeConfirm);
  char Tmpl[] = "/tmp/vx-checkfree-XXXXXX";
  const std::string Dir = mkdtemp(Tmpl);
  auto* Alive = new TPointerVector();
  // A box that is not answered with Yes (here: the application is ending) writes nothing.
  Application->Terminate();
  EXPECT_FALSE(CheckFreeReport(Dir));
  EXPECT_FALSE(FileExists(JoinPath(Dir, "free_err.log")));
  delete Alive;
  RemoveDir(Dir);
  CheckFreeConfirm = Saved;
}

}  // namespace

namespace {

// Records the messages its window receives.
class TRecordingControl : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
  std::vector<std::pair<unsigned, intptr_t>> Received;
  void WndProc(TMessage& M) override {
    // Only messages in the user range below CM_BASE, plus WM_QUIT, are recorded, so painting and
    // control traffic stay out of the list.
    if ((M.Msg >= WM_USER && M.Msg < CM_BASE) || M.Msg == WM_QUIT) Received.emplace_back(M.Msg, M.WParam);
    TCustomControl::WndProc(M);
  }
};

}  // namespace

// KillMessage takes the first waiting message of its number for its window off the queue; the
// others, and those of other windows, still arrive. A quit so taken is posted again.
TEST_F(CtlUtilsTest, KillMessageTakesOneQueuedMessageOfTheWindow) {
  TForm* F = NewForm();
  auto* A = new TRecordingControl(F);
  auto* B = new TRecordingControl(F);
  A->SetParent(F);
  B->SetParent(F);
  const unsigned Click = WM_USER + 1, Other = WM_USER + 2;
  A->PostMessage(Click, 1);
  A->PostMessage(Other, 2);
  B->PostMessage(Click, 3);
  A->PostMessage(Click, 4);
  // Only Click 1, the first of A's two waiting clicks, is removed; B's click 3 and A's click 4
  // stay queued.
  KillMessage(A, Click);
  KillMessage(A, WM_USER + 9);  // none waiting: nothing happens
  A->PostMessage(WM_QUIT, 7);
  A->PostMessage(Other, 5);
  // The quit with 7 is taken off the queue and posted again, so it now arrives after Other 5: A
  // receives Other 2, Click 4, Other 5, Quit 7.
  KillMessage(A, WM_QUIT);
  vxtest::Pump();
  using R = std::vector<std::pair<unsigned, intptr_t>>;
  EXPECT_EQ(A->Received, (R{{Other, 2}, {Click, 4}, {Other, 5}, {WM_QUIT, 7}}));
  EXPECT_EQ(B->Received, (R{{Click, 3}}));
}
