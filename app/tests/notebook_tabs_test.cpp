// The tabbed pages (exercise selection, statistics, options, games): each tab shows the notebook
// page named by its Tag and stands checked alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/tests/all_pages.h"
#include "controls/vxcheckbox.h"
#include "platform/gui/testing.h"
#include "skinpages/SkinPage.h"

namespace {

// A click shows a skinned check box the other way round until the program sets Checked, so a
// click on the tab already checked must leave it checked, not drawn unchecked over its own page.
TEST(NotebookTabs, EveryTabShowsItsPageCheckedAloneAlsoWhenClickedAgain) {
  struct TCase {
    std::string Form;
    std::vector<std::string> Tabs;
  };
  const std::vector<TCase> Cases = {
      {"TSelectForm",
       {"JetCheckbox1", "JetCheckbox2", "JetCheckbox3", "JetCheckbox4", "JetCheckbox5", "JetCheckbox6"}},
      {"TStatForm", {"JetCheckbox1", "JetCheckbox2", "JetCheckbox3"}},
      {"TOptionsForm", {"VxCheckbox1", "VxCheckbox2", "VxCheckbox3"}},
      {"TGameSelectForm", {"VxCheckbox1", "VxCheckbox2"}},
  };
  size_t Seen = 0;
  for (const TPageMaker& M : AllPages()) {
    const auto C = std::find_if(Cases.begin(), Cases.end(), [&](const TCase& K) { return K.Form == M.Name; });
    if (C == Cases.end()) continue;
    ++Seen;
    std::unique_ptr<TSkinPage> F(M.Make());
    F->Show();
    auto* Notebook = dynamic_cast<TNotebook*>(F->FindComponent("Notebook"));
    ASSERT_NE(Notebook, nullptr) << M.Name;
    std::vector<TVxCheckbox*> Tabs;
    for (const std::string& N : C->Tabs) {
      Tabs.push_back(dynamic_cast<TVxCheckbox*>(F->FindComponent(N)));
      ASSERT_NE(Tabs.back(), nullptr) << M.Name << "." << N;
    }
    for (TVxCheckbox* Tab : Tabs)
      for (int Click : {1, 2}) {
        SCOPED_TRACE(M.Name + "." + Tab->Name() + ", click " + std::to_string(Click));
        vxtest::Click(Tab, Tab->Width() / 2, Tab->Height() / 2);
        EXPECT_EQ(Notebook->ActivePage(), std::to_string(Tab->Tag()));
        for (TVxCheckbox* T : Tabs) {
          EXPECT_EQ(T->Checked(), T == Tab) << T->Name();
          EXPECT_EQ(T->State(), T == Tab ? TVxCheckbox::csChecked : TVxCheckbox::csUnchecked) << T->Name();
        }
      }
    F.reset();
    vxtest::Pump();
  }
  EXPECT_EQ(Seen, Cases.size());
}

}  // namespace
