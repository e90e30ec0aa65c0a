// Every help page as the help screen shows it, in the page frame beside the contents: nothing runs
// past the frame's right edge (a line of code cannot wrap, so it must be written short enough),
// a table that asks for no spacing between its cells gets none, and every PRE is shown as written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>

#include "app/help.h"
#include "htmlview/framview.h"
#include "htmlview/htmlblock.h"
#include "htmlview/htmlsection.h"
#include "htmlview/htmltable.h"
#include "htmlview/htmlview.h"
#include "platform/core/cp1250.h"
#include "platform/core/fileutils.h"
#include "platform/gui/testing.h"
#include "services/tests/test_archive.h"

namespace {

std::string ReadFile(const std::filesystem::path& P) {
  std::ifstream In(P, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

// The tables and the preformatted blocks of a laid-out document, looking into blocks and cells.
void CollectTables(TCellBasic& Cell, std::vector<ThtmlTable*>& Out, int& Pre) {
  for (int I = 0; I < Cell.Count(); ++I) {
    ThtmlTable* T = nullptr;
    if (auto* B = dynamic_cast<TTableBlock*>(Cell[I]))
      T = B->Table;
    else
      T = dynamic_cast<ThtmlTable*>(Cell[I]);
    if (T) {
      Out.push_back(T);
      for (int R = 0; R < T->Rows.Count(); ++R)
        for (int C = 0; C < T->Rows[R]->Count(); ++C)
          if (TCellObj* Obj = T->Rows[R]->Items(C)) CollectTables(Obj->Cell, Out, Pre);
    } else if (auto* B = dynamic_cast<TBlock*>(Cell[I])) {
      if (B->Content.OwnerTag == "pre") ++Pre;
      CollectTables(B->Content, Out, Pre);
    }
  }
}

TEST(HelpPages, FitTheirFrameAndKeepTheSpacingTheyAskFor) {
  // The pages as the installation holds them: in code page 1250, in the program's help folder.
  TTempDir Folder;
  SetProgramFolder(Folder.Path() + "/");
  ForceDirectories(Folder.Path() + "/help");
  const std::filesystem::path Source = std::filesystem::path(VX_SOURCE_DIR) / "content" / "help";
  std::vector<std::string> Pages;
  for (const auto& E : std::filesystem::directory_iterator(Source)) {
    const std::string Name = E.path().filename().string();
    const std::string Text = ReadFile(E.path());
    if (E.path().extension() == ".htm") {
      Folder.Write("help/" + Name, Utf8ToCp1250(Text));
      if (Name != "index.htm" && Name != "contents.htm") Pages.push_back(Name);
    } else {
      Folder.Write("help/" + Name, Text);
    }
  }
  ASSERT_GT(Pages.size(), 20u);
  auto Help = std::make_unique<THelpForm>(nullptr);
  Help->Show();
  vxtest::Pump();
  ASSERT_EQ(Help->FrameViewer->ViewerCount(), 2);
  THTMLViewer* Frame = Help->FrameViewer->Viewers(1);
  ASSERT_LT(Frame->Width(), 600);
  static const std::regex NoSpacing("<table[^>]*cellspacing=\"?0\"?[^0-9]", std::regex::icase);
  for (const std::string& Page : Pages) {
    SCOPED_TRACE(Page);
    Frame->LoadFromFile(Folder.Path() + "/help/" + Page);
    vxtest::Pump();
    EXPECT_FALSE(Frame->HScrollBar()->Visible()) << "wider than the frame: " << Frame->ScrollWidth();
    const std::string Html = ReadFile(Source / Page);
    const auto Asked =
        std::distance(std::sregex_iterator(Html.begin(), Html.end(), NoSpacing), std::sregex_iterator());
    std::vector<ThtmlTable*> Tables;
    int Pre = 0;
    CollectTables(*Frame->SectionList(), Tables, Pre);
    int Unspaced = 0;
    for (ThtmlTable* T : Tables) Unspaced += T->CellSpacing == 0 ? 1 : 0;
    EXPECT_EQ(Unspaced, Asked);
    // Every PRE is shown as written (a PRE straight inside a list item would not be).
    static const std::regex PreTag("<pre[ >]", std::regex::icase);
    EXPECT_EQ(Pre,
              std::distance(std::sregex_iterator(Html.begin(), Html.end(), PreTag), std::sregex_iterator()));
  }
  Help.reset();
  vxtest::Pump();
}

// The help window reads its pages in the default character set: a page that declares none is set
// in fonts of that set (a page that declares one takes its own).
TEST(HelpPages, AreReadInTheDefaultCharacterSet) {
  TTempDir Folder;
  SetProgramFolder(Folder.Path() + "/");
  ForceDirectories(Folder.Path() + "/help");
  Folder.Write("help/index.htm", "<p>Pomoc bez zestawu znak\xF3w");
  auto Help = std::make_unique<THelpForm>(nullptr);
  Help->Show();
  vxtest::Pump();
  ASSERT_EQ(Help->FrameViewer->ViewerCount(), 1);
  TSectionList* Doc = Help->FrameViewer->Viewers(0)->SectionList();
  TSection* S = nullptr;
  for (int I = 0; I < Doc->Count() && !S; ++I)
    if (auto* B = dynamic_cast<TBlock*>((*Doc)[I])) S = dynamic_cast<TSection*>(B->Content[0]);
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->Fonts[0]->TheFont.Charset(), DEFAULT_CHARSET);
  Help.reset();
  vxtest::Pump();
  SetProgramFolder("");
}

}  // namespace
