// A fresh application object per test for the extended controls, and a visible form to put them on.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/gui/controls.h"
#include "platform/gui/stdctrls.h"
#include "platform/gui/testing.h"

// What an edit field shows of its text: the columns of dark pixels (the glyphs) in Area of the
// control's picture, first and last; {-1, -1} when there are none.
inline std::pair<int, int> InkColumns(const TBitmap& Shot, const TRect& Area) {
  int First = -1, Last = -1;
  for (int X = Area.Left; X < Area.Right; ++X)
    for (int Y = Area.Top; Y < Area.Bottom; ++Y) {
      const TColor C = Shot.PixelColor(X, Y);
      if (C < 0 || GetRValue(C) + GetGValue(C) + GetBValue(C) > 3 * 0x60) continue;
      if (First < 0) First = X;
      Last = X;
      break;
    }
  return {First, Last};
}

// How many pixels of Area differ between two pictures of one control.
inline int PixelsThatDiffer(const TBitmap& A, const TBitmap& B, const TRect& Area) {
  int N = 0;
  for (int Y = Area.Top; Y < Area.Bottom; ++Y)
    for (int X = Area.Left; X < Area.Right; ++X) N += A.PixelColor(X, Y) != B.PixelColor(X, Y);
  return N;
}

// The picture of Edit showing Text with the caret (unfocused, so not drawn) after its end, as a
// field scrolls a text longer than itself.
inline void GrabEndOfText(TEdit* Edit, const std::string& Text, TBitmap* Out) {
  Edit->SetText(Text);
  Edit->SetSelStart(static_cast<int>(Text.size()));
  vxtest::Grab(Edit, Out);
}

class ExtControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Saved = Application;
    Application = new TApplication(nullptr);
    Application->Initialize();
  }
  void TearDown() override {
    vxtest::Pump();
    delete Application;
    Application = Saved;
    vxtest::Pump();
  }
  TForm* NewForm(int W = 320, int H = 200) {
    TForm* F = new TForm(Application);
    F->SetBounds(10, 10, W, H);
    F->Show();
    vxtest::Pump();
    return F;
  }
  // The form's default button, counting its clicks in Clicks.
  TButton* AddDefaultButton(TForm* F, int& Clicks) {
    auto* Ok = new TButton(F);
    Ok->SetParent(F);
    Ok->SetBounds(10, 100, 75, 25);
    Ok->SetDefault(true);
    Ok->OnClick = [&Clicks](TObject*) { ++Clicks; };
    return Ok;
  }

 private:
  TApplication* Saved = nullptr;
};
