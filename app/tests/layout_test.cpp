// Every page and dialog against the page layout the build draws their pictures from: each control
// the layout names stands on its form where the layout puts it, with the picture the layout names,
// and no skinned control stands where the layout does not put one.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/tests/all_pages.h"
#include "controls/jetbutton.h"
#include "controls/vxbutton.h"
#include "controls/vxcheckbox.h"
#include "platform/gui/testing.h"
#include "skinpages/PageLayout.h"
#include "skinpages/SkinPage.h"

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

// The picture name a skinned control shows at rest, without its state ("BtnOK" of "BtnOK_up.bmp").
std::string PictureOf(TComponent* C) {
  std::string Name;
  if (auto* B = dynamic_cast<TVxButton*>(C))
    Name = B->FNameUp();
  else if (auto* K = dynamic_cast<TVxCheckbox*>(C))
    Name = K->FNameUnchecked();
  const auto Cut = Name.rfind('_');
  return Cut == std::string::npos ? std::string() : Name.substr(0, Cut);
}

// What is wrong with the control of a layout entry on one form ("" when it stands right).
std::string Misplaced(const TLayoutEntry& E, TControl* C, TForm* F) {
  const TRect R = OnForm(C, F);
  const std::string At = std::to_string(R.Left) + "," + std::to_string(R.Top);
  switch (E.Kind) {
    case TLayoutKind::Skin:
      // A button that keeps its own pictures names none; the course screen's tests compare them.
      if (!dynamic_cast<TJetButton*>(C) && PictureOf(C) != E.Picture)
        return "shows " + PictureOf(C) + ", not " + E.Picture;
      [[fallthrough]];
    case TLayoutKind::Picture:
      if (R.Left != E.X || R.Top != E.Y) return "stands at " + At;
      return "";
    case TLayoutKind::Area:
      if (R != TRect(E.X, E.Y, E.X + E.W, E.Y + E.H))
        return "fills " + At + " " + std::to_string(R.Width()) + "x" + std::to_string(R.Height());
      return "";
    case TLayoutKind::Panel:
      return "";
  }
  return "";
}

TEST(PageLayout, EveryControlTheLayoutNamesStandsOnItsFormAtItsPlace) {
  std::vector<std::unique_ptr<TSkinPage>> Forms;
  std::map<std::string, std::vector<TSkinPage*>> ByPage;  // a picture may serve several forms
  for (const TPageMaker& M : AllPages()) {
    Forms.emplace_back(M.Make());
    ByPage[Forms.back()->Background()].push_back(Forms.back().get());
  }
  std::set<std::string> Pages;
  for (const TLayoutEntry& E : PageLayoutTable()) {
    Pages.insert(E.Page);
    auto It = ByPage.find(E.Page);
    if (It == ByPage.end()) {
      ADD_FAILURE() << "the layout's page " << E.Page << " is no form's picture";
      continue;
    }
    if (E.Kind == TLayoutKind::Panel) continue;  // several controls stand on it, as their form places them
    int Found = 0;
    for (TSkinPage* F : It->second) {
      auto* C = dynamic_cast<TControl*>(F->FindComponent(E.Name));
      if (!C) continue;
      ++Found;
      EXPECT_EQ(Misplaced(E, C, F), "") << E.Page << ": " << F->Name() << "." << E.Name;
    }
    EXPECT_GT(Found, 0) << E.Page << ": no form has the control " << E.Name;
  }
  for (const auto& F : Forms) {
    EXPECT_TRUE(Pages.count(F->Background())) << F->Name() << ": its picture has no page in the layout";
    for (int I = 0; I < F->ComponentCount(); ++I) {
      TComponent* C = F->Components(I);
      if (PictureOf(C).empty()) continue;
      EXPECT_NE(FindSkinEntry(F->Background(), C->Name()), nullptr)
          << F->Name() << "." << C->Name() << " is a skinned control the layout does not place";
    }
  }
  Forms.clear();
  vxtest::Pump();
}

}  // namespace

// Every skinned button of every page names a disabled picture of its own, one the picture list
// makes (its "button" family draws _up, _down, _over and _disabled alike): a button the program
// disables (menu entries, the lesson's tips button, the chart pages' arrows, the lessons' arrows
// on the course screen) shows the picture drawn for it, never a greyed copy of its normal one.
TEST(PageLayout, EverySkinnedButtonHasADisabledPictureOfItsOwn) {
  std::map<std::string, std::string> Families;  // picture name -> family
  {
    std::ifstream In(std::string(VX_SOURCE_DIR) + "/content/pictures/interface.txt");
    ASSERT_TRUE(In.good());
    std::string Family, Name;
    for (std::string Line; std::getline(In, Line);) {
      std::istringstream Words(Line);
      if (Line.empty() || Line[0] == '#' || !(Words >> Family >> Name)) continue;
      Families[Name] = Family;
    }
  }
  int Buttons = 0;
  for (const TPageMaker& M : AllPages()) {
    std::unique_ptr<TSkinPage> F(M.Make());
    for (int I = 0; I < F->ComponentCount(); ++I) {
      auto* B = dynamic_cast<TVxButton*>(F->Components(I));
      if (!B) continue;
      ++Buttons;
      const std::string Base = PictureOf(B);
      SCOPED_TRACE(M.Name + " " + B->Name());
      EXPECT_EQ(B->FNameDisabled(), Base + "_disabled.bmp");
      EXPECT_EQ(Families[Base], "button");
    }
  }
  EXPECT_GT(Buttons, 40);
}
