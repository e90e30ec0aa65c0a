#include <gtest/gtest.h>

#include "controls/ezrgnbtn.h"
#include "controls/tests/skinned_fixture.h"

namespace {

// A picture of Fill whose first KeyColumns columns have the key colour green (so its top-left
// pixel is green).
std::unique_ptr<TPicture> Pic(int W, int H, TColor Fill, int KeyColumns = 0) {
  auto B = MakePicture(W, H, Fill, clLime, KeyColumns);
  auto P = std::make_unique<TPicture>();
  P->SetGraphic(B.get());
  return P;
}

class RgnButtonTest : public SkinnedTest {
 protected:
  TEzRgnBtn* Button(TForm* F) {
    auto* B = new TEzRgnBtn(F);
    B->SetParent(F);
    B->SetLeft(20);
    B->SetTop(20);
    B->SetPicIdle(Pic(30, 10, clRed, 10).get());
    B->SetPicUp(Pic(30, 12, clYellow, 10).get());
    B->SetPicDown(Pic(30, 10, clBlue, 10).get());
    return B;
  }
};

TEST_F(RgnButtonTest, PicturesByStateAndSizeFollowsThePicture) {
  TForm* F = Form();
  TEzRgnBtn* B = Button(F);
  int Clicks = 0;
  B->OnClick = [&](TObject*) { ++Clicks; };
  std::vector<std::string> Log;
  B->OnMouseEnter = [&](TWMMouse& M) { Log.push_back(M.Msg == CM_MOUSEENTER ? "enter" : "?"); };
  B->OnMouseDown = [&](TWMMouse& M) {
    Log.push_back("down " + std::to_string(M.XPos) + "," + std::to_string(M.YPos));
  };
  B->OnMouseUp = [&](TWMMouse&) { Log.push_back("up"); };
  B->OnMouseLeave = [&](TWMMouse&) { Log.push_back("leave"); };
  EXPECT_EQ(B->Width(), 30);
  EXPECT_EQ(B->Height(), 10);
  EXPECT_EQ(Shot(F, 20 + 15, 25), clRed);
  EXPECT_EQ(Shot(F, 20 + 2, 25), clLime);  // pmNormal draws the key colour too

  B->Perform(CM_MOUSEENTER);
  EXPECT_EQ(B->Height(), 12);  // the hover picture is taller
  EXPECT_EQ(Shot(F, 20 + 15, 31), clYellow);
  vxtest::MouseDown(B, 15, 5);
  EXPECT_EQ(B->Height(), 10);
  EXPECT_EQ(Shot(F, 20 + 15, 25), clBlue);
  vxtest::MouseUp(B, 15, 5);
  EXPECT_EQ(Clicks, 1);
  EXPECT_EQ(Shot(F, 20 + 15, 25), clYellow);
  B->Perform(CM_MOUSELEAVE);
  EXPECT_EQ(Shot(F, 20 + 15, 25), clRed);
  EXPECT_EQ(Log, (std::vector<std::string>{"enter", "down 15,5", "up", "leave"}));

  // Disabled without a disabled picture: the idle picture greyed, and no clicks.
  B->SetEnabled(false);
  EXPECT_TRUE(B->Disabled());
  B->Perform(CM_MOUSEENTER);
  EXPECT_NE(Shot(F, 20 + 15, 25), clRed);
  EXPECT_EQ(B->Height(), 10);
  vxtest::Click(B, 15, 5);
  EXPECT_EQ(Clicks, 1);
  B->SetPicDsbld(Pic(30, 10, clGray, 10).get());
  EXPECT_EQ(Shot(F, 20 + 15, 25), clGray);
  B->SetEnabled(true);
  // A double click does not click twice.
  vxtest::DoubleClick(B, 15, 5);
  EXPECT_EQ(Clicks, 2);
}

TEST_F(RgnButtonTest, CroppedWindowLetsClicksOnKeyPixelsFallThrough) {
  TForm* F = Form();
  TEzRgnBtn* B = Button(F);
  int Clicks = 0, FormClicks = 0;
  B->OnClick = [&](TObject*) { ++Clicks; };
  F->OnClick = [&](TObject*) { ++FormClicks; };
  B->SetPaintMode(pmCrop);
  EXPECT_TRUE(B->RegionApplied());
  EXPECT_EQ(Shot(F, 20 + 2, 25), Background);  // not part of the window
  EXPECT_EQ(Shot(F, 20 + 15, 25), clRed);
  vxtest::Click(F, 20 + 2, 25);
  EXPECT_EQ(Clicks, 0);
  EXPECT_EQ(FormClicks, 1);
  vxtest::Click(F, 20 + 12, 25);
  EXPECT_EQ(Clicks, 1);
  EXPECT_EQ(FormClicks, 1);

  // A new idle picture reshapes the window.
  B->SetPicIdle(Pic(30, 10, clRed, 20).get());
  vxtest::Click(F, 20 + 12, 25);
  EXPECT_EQ(Clicks, 1);
  EXPECT_EQ(FormClicks, 2);
  // Leaving the crop mode makes the whole rectangle the window again.
  B->SetPaintMode(pmNormal);
  EXPECT_FALSE(B->RegionApplied());
  vxtest::Click(F, 20 + 2, 25);
  EXPECT_EQ(Clicks, 2);
}

TEST_F(RgnButtonTest, TransparentModeLeavesTheKeyColourOut) {
  TForm* F = Form();
  TEzRgnBtn* B = Button(F);
  B->SetColor(clNavy);
  B->SetPaintMode(pmTransparent);
  EXPECT_FALSE(B->RegionApplied());
  EXPECT_EQ(Shot(F, 20 + 2, 25), clNavy);  // the button's own background
  EXPECT_EQ(Shot(F, 20 + 15, 25), clRed);
}

TEST_F(RgnButtonTest, RepeatRunsOnlyWhileHeldOverTheButton) {
  TForm* F = Form();
  TEzRgnBtn* B = Button(F);
  int Clicks = 0;
  B->OnClick = [&](TObject*) { ++Clicks; };
  B->SetAutoRepeat(true);
  EXPECT_EQ(B->RepeatTimer()->Interval(), 300u);
  EXPECT_FALSE(B->RepeatTimer()->Enabled());
  B->Perform(CM_MOUSEENTER);
  vxtest::MouseDown(B, 15, 5);
  EXPECT_TRUE(B->RepeatTimer()->Enabled());
  B->RepeatTimer()->OnTimer(B->RepeatTimer());  // one tick clicks once
  EXPECT_EQ(Clicks, 1);
  B->Perform(CM_MOUSELEAVE);
  EXPECT_FALSE(B->RepeatTimer()->Enabled());
  B->Perform(CM_MOUSEENTER);
  EXPECT_TRUE(B->RepeatTimer()->Enabled());
  vxtest::MouseUp(B, 15, 5);
  EXPECT_FALSE(B->RepeatTimer()->Enabled());
  EXPECT_EQ(Clicks, 2);  // the release clicks too
  B->SetEnabled(false);
  B->RepeatTimer()->OnTimer(B->RepeatTimer());
  EXPECT_EQ(Clicks, 2);
}

// Pointer events in the order an X server sends them: a crossing into the button, the press, then
// only moves while the button is held (the pressed window keeps the pointer, so no crossing comes
// when it goes out or back), the release, and the leave after it when the pointer is outside.
// Between the events the repeat timer ticks whenever it runs. The repeat stops as soon as the
// pointer is off the button (for a cropped button: off its shape) and runs again when it is back.
TEST_F(RgnButtonTest, HeldRepeatFollowsThePointerWhenTheWindowSystemReportsNoCrossing) {
  struct Step {
    char Kind;  // e enter, d press, h move while held, u release, l leave
    int X, Y;
  };
  struct Case {
    const char* What;
    TPaintMode Mode;
    std::vector<Step> Steps;
    std::vector<std::string> Log;
  } Cases[] = {
      {"out to the right and above, back in, out again and released outside",
       pmNormal,
       {{'e', 15, 5},
        {'d', 15, 5},
        {'h', 45, 5},
        {'h', 15, -3},
        {'h', 15, 5},
        {'h', 45, 5},
        {'u', 45, 5},
        {'l', 0, 0}},
       {"enter", "down", "click", "leave pressed>idle", "enter idle>pressed", "click", "leave pressed>idle",
        "up"}},
      {"cropped: onto a key-colour pixel and back, released on the button",
       pmCrop,
       {{'e', 15, 5}, {'d', 15, 5}, {'h', 2, 5}, {'h', 12, 5}, {'u', 12, 5}},
       {"enter", "down", "click", "leave pressed>idle", "enter idle>pressed", "click", "click", "up"}},
      {"held still over the button",
       pmNormal,
       {{'e', 15, 5}, {'d', 15, 5}, {'h', 16, 6}, {'u', 16, 6}},
       {"enter", "down", "click", "click", "click", "up"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    TForm* F = Form();
    TEzRgnBtn* B = Button(F);
    B->SetPaintMode(C.Mode);
    B->SetAutoRepeat(true);
    std::vector<std::string> Log;
    const auto Shown = [&] {
      const TPicture* P = B->CurrentPicture();
      return std::string(P == B->PicDown() ? "pressed" : P == B->PicUp() ? "hover" : "idle");
    };
    std::string Before;
    B->OnClick = [&](TObject*) { Log.push_back("click"); };
    B->OnMouseDown = [&](TWMMouse&) { Log.push_back("down"); };
    B->OnMouseUp = [&](TWMMouse&) { Log.push_back("up"); };
    B->OnMouseEnter = [&](TWMMouse&) {
      Log.push_back(B->MouseIsDown() ? "enter " + Before + ">" + Shown() : "enter");
    };
    B->OnMouseLeave = [&](TWMMouse&) { Log.push_back("leave " + Before + ">" + Shown()); };
    TTimer* T = B->RepeatTimer();
    for (const Step& S : C.Steps) {
      Before = Shown();
      switch (S.Kind) {
        case 'e':
          vxtest::PointerCrossing(B, true);
          vxtest::MouseMove(B, S.X, S.Y);
          break;
        case 'd':
          vxtest::MouseDown(B, S.X, S.Y);
          break;
        case 'h':
          vxtest::MouseMove(B, S.X, S.Y, ssLeft);
          break;
        case 'u':
          vxtest::MouseUp(B, S.X, S.Y);
          break;
        case 'l':
          vxtest::PointerCrossing(B, false);
          break;
      }
      if (T->Enabled()) T->OnTimer(T);
      // The timer runs exactly while the button is held with the pointer on it.
      EXPECT_EQ(T->Enabled(), B->MouseIsDown() && B->MouseInside()) << S.Kind << " " << S.X << "," << S.Y;
    }
    EXPECT_EQ(Log, C.Log);
    EXPECT_FALSE(T->Enabled());
    delete F;
  }
}

}  // namespace

// The pictures from an image list by index: idle, hover, pressed, disabled, as far as the list
// has them; a list that goes away is let go.
TEST_F(RgnButtonTest, AnImageListGivesThePicturesByIndex) {
  TForm* F = Form();
  auto* B = new TEzRgnBtn(F);
  B->SetParent(F);
  B->SetLeft(20);
  B->SetTop(20);
  auto* List = new TImageList(nullptr);
  List->SetSize(12, 8);
  for (TColor C : {clRed, clYellow, clBlue}) {
    auto P = MakePicture(12, 8, C, clLime, 2);
    List->AddMasked(P.get(), clLime);
  }
  B->SetImageList(List);
  EXPECT_EQ(B->ImageList(), List);
  ASSERT_EQ(B->Width(), 12);
  EXPECT_EQ(Shot(F, 20 + 6, 24), clRed);
  EXPECT_EQ(Shot(F, 20 + 0, 24), clLime);  // the image's own key pixels stay in the picture
  EXPECT_EQ(B->PicUp()->Bitmap()->PixelColor(6, 4), clYellow);
  EXPECT_EQ(B->PicDown()->Bitmap()->PixelColor(6, 4), clBlue);
  EXPECT_EQ(B->PicDsbld()->Graphic(), nullptr);  // the list has no fourth image
  B->Perform(CM_MOUSEENTER);
  EXPECT_EQ(Shot(F, 20 + 6, 24), clYellow);
  delete List;
  EXPECT_EQ(B->ImageList(), nullptr);
}
