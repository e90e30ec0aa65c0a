// Every control family shows that it is disabled: each control is drawn enabled and disabled and
// the two pictures are compared.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "controls/combos.h"
#include "controls/ezrgnbtn.h"
#include "controls/fileedit.h"
#include "controls/jetbutton.h"
#include "controls/slider.h"
#include "controls/speedbutton.h"
#include "controls/spinedit.h"
#include "controls/tests/skinned_fixture.h"
#include "controls/vxcheckbox.h"

namespace {

class DisabledLookTest : public SkinnedTest {};

bool IsGrey(TColor C) {
  return GetRValue(C) == GetGValue(C) && GetGValue(C) == GetBValue(C);
}

// The pixels of the form's picture inside R that differ between A and B.
int Differing(const TBitmap& A, const TBitmap& B, const TRect& R) {
  int N = 0;
  for (int Y = R.Top; Y < R.Bottom; ++Y)
    for (int X = R.Left; X < R.Right; ++X) N += A.PixelColor(X, Y) != B.PixelColor(X, Y);
  return N;
}

// A picture control without a picture of its own for the disabled state washes its normal one out
// to grey; its transparent pixels keep showing what lies beneath.
TEST_F(DisabledLookTest, PictureControlsWithoutADisabledPictureShowTheirNormalOneGreyed) {
  struct TCase {
    const char* What;
    std::function<TControl*(TForm*)> Make;
  };
  const auto Red = MakePicture(30, 10, clRed, clLime, 10);
  const std::vector<TCase> Cases = {
      {"skinned button",
       [&](TForm* F) {
         auto* B = new TJetButton(F);
         B->SetParent(F);
         B->SetBounds(20, 30, 30, 10);
         B->SetBitmapUp(Red.get());
         return B;
       }},
      {"skinned check box",
       [&](TForm* F) {
         TZLBArchive* A = Archive(F, {{"u.bmp", BmpBytes(Red)}}, "box.zlb");
         A->SetActive(true);
         auto* B = new TVxCheckbox(F);
         B->SetParent(F);
         B->SetBounds(20, 30, 30, 10);
         B->SetArchive(A);
         B->SetFNameUnchecked("u.bmp");
         return B;
       }},
      {"region button",
       [&](TForm* F) {
         auto* B = new TEzRgnBtn(F);
         B->SetParent(F);
         B->SetBounds(20, 30, 30, 10);
         B->SetPaintMode(pmTransparent);
         TPicture P;
         P.SetGraphic(Red.get());
         B->SetPicIdle(&P);
         return B;
       }},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TForm* F = Form();
    TControl* Control = C.Make(F);
    vxtest::Pump();
    ASSERT_EQ(Shot(F, 20 + 20, 35), clRed);
    const TColor Beneath = Shot(F, 20 + 5, 35);  // where the picture has its key colour
    Control->SetEnabled(false);
    vxtest::Pump();
    const TColor Opaque = Shot(F, 20 + 20, 35);
    EXPECT_TRUE(IsGrey(Opaque)) << std::hex << Opaque;
    EXPECT_NE(Opaque, Beneath);
    EXPECT_EQ(Shot(F, 20 + 5, 35), Beneath);
    Control->SetEnabled(true);
    vxtest::Pump();
    EXPECT_EQ(Shot(F, 20 + 20, 35), clRed);
    delete F;
  }
}

// Each control looks different disabled; where it shows text, the text loses its colour (greyed or
// embossed).
TEST_F(DisabledLookTest, ExtendedControlsLookDisabled) {
  struct TCase {
    const char* What;
    std::function<TControl*(TForm*)> Make;
    TColor Ink = clNone;  // the colour of its text while enabled
  };
  const std::vector<TCase> Cases = {
      {"spin edit",
       [](TForm* F) {
         auto* S = new TVxSpinEdit(F);
         S->SetParent(F);
         S->SetBounds(10, 10, 80, 24);
         S->SetValue(10);
         return S;
       },
       clBlack},
      {"spin edit with the standard button",
       [](TForm* F) {
         auto* S = new TVxSpinEdit(F);
         S->SetParent(F);
         S->SetBounds(10, 10, 80, 24);
         S->SetButtonKind(bkStandard);
         S->SetValue(10);
         return S;
       },
       clBlack},
      {"slider",
       [](TForm* F) {
         auto* S = new TVxSlider(F);
         S->SetParent(F);
         S->SetBounds(10, 10, 181, 33);
         S->SetMinValue(60);
         S->SetMaxValue(300);
         S->SetValue(120);
         S->SetOptions(soShowPoints);
         S->SetTabStop(false);
         return S;
       }},
      {"speed button",
       [](TForm* F) {
         auto* B = new TVxSpeedButton(F);
         B->SetParent(F);
         B->SetBounds(10, 10, 60, 25);
         B->SetCaption("Start");
         return B;
       },
       clBlack},
      {"font list",
       [](TForm* F) {
         auto* C = new TFontComboBox(F);
         C->SetParent(F);
         C->SetBounds(10, 10, 180, 24);
         C->SetFontName("DejaVu Sans Mono");
         return C;
       },
       clBlack},
      {"colour list",
       [](TForm* F) {
         auto* C = new TColorComboBox(F);
         C->SetParent(F);
         C->SetBounds(10, 10, 100, 24);
         C->SetColorValue(clNavy);
         return C;
       },
       clBlack},
      {"file-name edit",
       [](TForm* F) {
         auto* E = new TFilenameEdit(F);
         E->SetParent(F);
         E->SetBounds(10, 10, 180, 24);
         E->SetFileName("/tmp/tekst.txt");
         return E;
       },
       clBlack},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TForm* F = NewForm(220, 80);
    TControl* Control = C.Make(F);
    TBitmap On, Off;
    vxtest::GrabEnabledAndDisabled(F, Control, &On, &Off);
    const TRect R = Control->BoundsRect();
    EXPECT_GE(Differing(On, Off, R), 20);
    // The text leaves its colour (frames drawn in the same colour may stay).
    if (C.Ink != clNone) {
      EXPECT_GE(vxtest::CountPixels(On, R, C.Ink) - vxtest::CountPixels(Off, R, C.Ink), 10);
    }
    delete F;
  }
}

}  // namespace
