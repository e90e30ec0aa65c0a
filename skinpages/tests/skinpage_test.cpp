// The page base on its own: where its builders put the controls the page layout names.
#include "skinpages/SkinPage.h"

#include <gtest/gtest.h>

#include "controls/vxbutton.h"
#include "skinpages/PageLayout.h"

namespace {

// A control's rectangle in the pixels of its form, whatever its parents.
TRect OnForm(TControl* C, TForm* F) {
  int X = C->Left(), Y = C->Top();
  for (TWinControl* P = C->Parent(); P && P != F; P = P->Parent()) {
    X += P->Left();
    Y += P->Top();
  }
  return TRect(X, Y, X + C->Width(), Y + C->Height());
}

// A control inside a notebook page gets its place from the layout in page pixels: the builder
// takes the notebook's own place off.
TEST(PageLayout, PlacesAreInPagePixelsWhateverTheParent) {
  TSkinPage Page(nullptr, "StatForm", "stat_bcg");
  auto* Notebook = Page.PanelNotebook("Notebook", {"0", "1"});
  auto* Left = Page.SkinButton("BtnLeft1", nullptr, Notebook->PageByName("1"));
  const TLayoutEntry& E = SkinEntry("stat_bcg", "BtnLeft1");
  EXPECT_EQ(OnForm(Left, &Page).Left, E.X);
  EXPECT_EQ(OnForm(Left, &Page).Top, E.Y);
  EXPECT_EQ(Left->Left(), E.X - Notebook->Left());
  EXPECT_THROW(Page.SkinButton("NoSuchButton", nullptr), EInvalidOperation);
  EXPECT_THROW(Page.Area("NoSuchArea"), EInvalidOperation);
}

}  // namespace
