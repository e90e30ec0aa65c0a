/*
 * Tests Parse, FindPage and PanelsSvg against small layout texts given inline. One text uses every
 * entry kind and is checked field by field, another gives the panel SVG of a mixed page, and a
 * table of bad lines is matched against the start of each error message.
 */
#include "tools/pagelayout/pagelayout.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(PageLayout, EntriesKeepTheirNamesPicturesPlacesAndTexts) {
  const auto Pages = pagelayout::Parse(
      "# a comment\n"
      "page options_bcg\n"
      "at VxCheckbox1 BtpExerop:check 40 28 Ćwiczenia\n"
      "at BtnLeft1|BtnLeft2 BtnLeft 300 456\n"
      "area Notebook 30 76 740 436 strona opcji\n"
      "panel Figures 12 282 624 72\n"
      "\n"
      "page main_bcg\n"
      "pic ImageBcg MainHintX 320 150\n",
      "pages.txt");
  // The comment line and the blank line make no pages or entries.
  ASSERT_EQ(Pages.size(), 2u);
  const auto& E = Pages[0].entries;
  ASSERT_EQ(E.size(), 4u);
  EXPECT_EQ(E[0].names, std::vector<std::string>{"VxCheckbox1"});
  EXPECT_EQ(E[0].picture, "BtpExerop");
  EXPECT_EQ(E[0].state, "check");
  EXPECT_EQ(E[0].text, "Ćwiczenia");
  EXPECT_EQ(E[0].line, 3);
  EXPECT_EQ(E[1].names, (std::vector<std::string>{"BtnLeft1", "BtnLeft2"}));
  EXPECT_EQ(E[2].kind, pagelayout::Kind::Area);
  EXPECT_EQ(E[2].w, 740);
  // The label keeps its inner space because Rest takes the whole remainder of the line.
  EXPECT_EQ(E[2].text, "strona opcji");
  EXPECT_EQ(E[3].kind, pagelayout::Kind::Panel);
  EXPECT_EQ(Pages[1].entries[0].kind, pagelayout::Kind::Picture);
  EXPECT_EQ(Pages[1].entries[0].picture, "MainHintX");
  // FindPage points into the vector itself, not at a copy.
  EXPECT_EQ(pagelayout::FindPage(Pages, "main_bcg"), &Pages[1]);
  EXPECT_EQ(pagelayout::FindPage(Pages, "nothing"), nullptr);
}

// The panels go under areas and panels, with a margin, in the order of the file; skinned controls
// and pictures have none.
TEST(PageLayout, PanelsStandBehindAreasAndPanelsOnly) {
  const auto Pages = pagelayout::Parse(
      "page p\n"
      "area View 20 20 500 270\n"
      "at BtnOK BtnOK 190 350 OK\n"
      "pic Hint Hint 0 0\n"
      "panel Strip 20 304 500 22\n",
      "pages.txt");
  // View gives 16,16,508,278 and Strip gives 16,300,508,30; the at and pic lines add nothing.
  EXPECT_EQ(pagelayout::PanelsSvg(Pages[0], "<r {x},{y},{w},{h}/>"), "<r 16,16,508,278/><r 16,300,508,30/>");
}

TEST(PageLayout, ALineItCannotReadIsNamedWithItsFault) {
  // Each message is matched as a prefix only, so the explanation that follows "is not a control
  // name" need not be written out.
  const std::pair<const char*, const char*> Cases[] = {
      {"at BtnOK BtnOK 1 2\n", "pages.txt:1: 'at' before the first page line"},
      {"page p\nat BtnOK BtnOK 1\n", "pages.txt:2: no y"},
      {"page p\nat BtnOK BtnOK 1 -2\n", "pages.txt:2: y '-2' is not a position"},
      {"page p\narea View 1 2 3 x4\n", "pages.txt:2: height 'x4' is not a position"},
      {"page p\narea View 1 2 0 4\n", "pages.txt:2: an empty rectangle"},
      {"page p\nat Btn-OK BtnOK 1 2\n", "pages.txt:2: 'Btn-OK' is not a control name"},
      {"page p\nat A||B BtnOK 1 2\n", "pages.txt:2: 'A||B' is not a control name"},
      {"page p\npanel A|B 1 2 3 4\n", "pages.txt:2: a panel has one name"},
      {"page p\nat A Btn 1 2\narea B 1 2 3 4\nat B|A Btn 5 6\n", "pages.txt:4: page p places A twice"},
      {"page p\nbutton A Btn 1 2\n", "pages.txt:2: unknown entry 'button'"},
      {"page p q\n", "pages.txt:1: a page line names only its background"},
  };
  for (const auto& [Text, Message] : Cases) {
    try {
      pagelayout::Parse(Text, "pages.txt");
      // Reached only when Parse accepts a text that should have been refused.
      ADD_FAILURE() << "read: " << Text;
    } catch (const std::runtime_error& E) {
      EXPECT_EQ(std::string(E.what()).substr(0, std::string(Message).size()), Message) << Text;
    }
  }
  // A picture may stand in the area it fills; a page begins its names afresh.
  EXPECT_NO_THROW(pagelayout::Parse("page p\narea K 1 2 3 4\npic K k 1 2\npage q\narea K 1 2 3 4\n", "x"));
}

}  // namespace
