// The texts of every page and dialog come from its section of translation.txt or from the message
// table, never from the code, and the two HTML dialogs take their pictures' size and let no text
// be selected.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "app/HTMLInstruction.h"
#include "app/tests/all_pages.h"
#include "controls/combos.h"
#include "controls/fileedit.h"
#include "controls/vxbutton.h"
#include "controls/vxcheckbox.h"
#include "htmlview/framview.h"
#include "htmlview/htmlview.h"
#include "platform/core/cp1250.h"
#include "platform/core/fileutils.h"
#include "platform/core/inifiles.h"
#include "platform/gui/testing.h"
#include "services/VxLang.h"
#include "services/ZLIBArchive.h"
#include "services/tests/test_archive.h"
#include "services/translations.h"
#include "skinpages/SkinPage.h"
#include "tools/pagelayout/pagelayout.h"
#include "tutor/tests/install_fixture.h"

namespace {

// The archive the pages take their pictures and texts from, for one test.
class TPageArchive {
 public:
  explicit TPageArchive(const std::vector<TTestMember>& Members) {
    Archive.OpenArchive(Dir.Write("interface.zlb", MakeArchive(Members, false)));
    SetPageArchive(&Archive);
  }
  ~TPageArchive() { SetPageArchive(nullptr); }
  TTempDir Dir;
  TZLBArchive Archive;
};

// translation.txt as the build ships it, every value replaced by a marker naming its section and
// key: a text that no translator sets, or sets from another line, cannot look right by chance.
void MarkTranslations(TMemIniFile& Marked) {
  std::ifstream In(std::string(VX_SOURCE_DIR) + "/content/text/translation.txt", std::ios::binary);
  EXPECT_TRUE(In.good());
  TStringList Lines;
  Lines.SetText(Utf8ToCp1250(std::string(std::istreambuf_iterator<char>(In), {})));
  TMemIniFile Shipped;
  Shipped.SetStrings(&Lines);
  TStringList Sections, Keys;
  Shipped.ReadSections(&Sections);
  for (int S = 0; S < Sections.Count(); ++S) {
    Shipped.ReadSection(Sections.Strings(S), &Keys);
    for (int K = 0; K < Keys.Count(); ++K)
      Marked.WriteString(Sections.Strings(S), Keys.Strings(K), "<" + Keys.Strings(K) + ">");
  }
}

TEST(PageTexts, EveryLineOfTranslationTxtSetsItsTextOnItsFormAndEveryTextHasItsLine) {
  TMemIniFile Marked;
  MarkTranslations(Marked);
  TStringList Text;
  Marked.GetStrings(&Text);
  TPageArchive Pictures({{"translation.txt", Text.Text()}});
  std::vector<std::unique_ptr<TSkinPage>> Forms;
  std::map<std::string, std::vector<TSkinPage*>> BySection;  // a section may serve several forms
  for (const TPageMaker& M : AllPages()) {
    Forms.emplace_back(M.Make());
    Forms.back()->AfterConstruction();  // the forms built in code translate when they are loaded
    BySection[Forms.back()->VxLanguage1->Section()].push_back(Forms.back().get());
  }
  TStringList Sections, Keys;
  Marked.ReadSections(&Sections);
  for (int S = 0; S < Sections.Count(); ++S) {
    const std::string Section = Sections.Strings(S);
    auto It = BySection.find(Section);
    if (It == BySection.end()) {
      ADD_FAILURE() << "no form translates the section [" << Section << "]";
      continue;
    }
    Marked.ReadSection(Section, &Keys);
    for (int K = 0; K < Keys.Count(); ++K) {
      const std::string Key = Keys.Strings(K);
      int Found = 0;
      for (TSkinPage* F : It->second) {
        std::string Property;
        TComponent* C = ResolvePropertyPath(F, Key, Property);
        if (!C) continue;
        ++Found;
        EXPECT_EQ(GetPropertyText(C, Property), "<" + Key + ">")
            << F->Name() << " [" << Section << "] " << Key;
      }
      EXPECT_GT(Found, 0) << "[" << Section << "] " << Key << " names nothing on its forms";
    }
  }
  // And every text a form asks for has its line.
  for (const auto& F : Forms) {
    TStrings* Paths = F->VxLanguage1->Properties();
    for (int I = 0; I < Paths->Count(); ++I)
      EXPECT_TRUE(Marked.ValueExists(F->VxLanguage1->Section(), Paths->Strings(I)))
          << F->Name() << " asks for [" << F->VxLanguage1->Section() << "] " << Paths->Strings(I);
  }
  Forms.clear();
  vxtest::Pump();
}

// The message table with every text replaced by a marker naming its id, while it lives.
class TMarkedMessages {
 public:
  TMarkedMessages() {
    FSaved.Assign(&Translations->Lines());
    std::ifstream In(std::string(VX_SOURCE_DIR) + "/content/text/messages.txt", std::ios::binary);
    EXPECT_TRUE(In.good());
    TStringList Marked;
    for (std::string Line; std::getline(In, Line);) {
      const auto Eq = Line.find('=');
      if (Eq != std::string::npos && Eq > 0) Marked.Add(Line.substr(0, Eq) + "={" + Line.substr(0, Eq) + "}");
    }
    Translations->Lines().Assign(&Marked);
  }
  ~TMarkedMessages() { Translations->Lines().Assign(&FSaved); }

 private:
  TStringList FSaved;
};

// What a text shown on a page says besides the markers of the two tables: "" when it has no word
// of its own, two letters in a row (a number, a time, a sign, a set of keys "a s d f").
std::string OwnText(const std::string& Text) {
  static const std::regex Marker("<[^<>]*>|\\{[^{}]*\\}");
  const std::string Rest = std::regex_replace(Text, Marker, "");
  auto Letter = [](char C) {
    return std::isalpha(static_cast<unsigned char>(C)) || static_cast<unsigned char>(C) >= 0x80;
  };
  const bool Word = std::adjacent_find(Rest.begin(), Rest.end(),
                                       [&](char A, char B) { return Letter(A) && Letter(B); }) != Rest.end();
  return Word ? Rest : std::string();
}

// Every text that C and the components it owns show, with the path that names it.
void CollectTexts(TComponent* C, const std::string& Path,
                  std::vector<std::pair<std::string, std::string>>& Out) {
  const std::string Here = Path.empty() ? C->Name() : Path + "." + C->Name();
  // The installed fonts' names, and colours shown as swatches only.
  if (dynamic_cast<TFontComboBox*>(C)) return;
  if (auto* Colours = dynamic_cast<TColorComboBox*>(C); Colours && !Colours->DisplayNames()) return;
  // An edit's text is what the user types, and its first value a setting, not a text of the page.
  if (auto* Control = dynamic_cast<TControl*>(C); Control && !dynamic_cast<TEdit*>(C))
    Out.emplace_back(Here + ".Caption", Control->Caption());
  if (auto* Control = dynamic_cast<TControl*>(C)) Out.emplace_back(Here + ".Hint", Control->Hint());
  if (auto* F = dynamic_cast<TFilenameEdit*>(C)) {
    Out.emplace_back(Here + ".Filter", F->Filter());
    Out.emplace_back(Here + ".DialogTitle", F->DialogTitle());
  }
  TStrings* Items = nullptr;
  if (auto* L = dynamic_cast<TListBox*>(C)) Items = L->Items();
  if (auto* B = dynamic_cast<TComboBox*>(C)) Items = B->Items();
  for (int I = 0; Items && I < Items->Count(); ++I)
    Out.emplace_back(Here + ".Items[" + std::to_string(I) + "]", Items->Strings(I));
  for (int I = 0; I < C->ComponentCount(); ++I) CollectTexts(C->Components(I), Here, Out);
}

TEST(PageTexts, APageMadeShowsOnlyTextsOfTheTwoTables) {
  EXPECT_EQ(OwnText("<RadioAll.Caption>"), "");
  EXPECT_EQ(OwnText("{LEVEL} 3"), "");
  EXPECT_EQ(OwnText("00:00:00"), "");
  EXPECT_EQ(OwnText("100,00 %"), "");
  EXPECT_EQ(OwnText("a s d f j k l ; "), "");
  EXPECT_EQ(OwnText("OK"), "OK");
  EXPECT_EQ(OwnText("Show at startup"), "Show at startup");
  EXPECT_EQ(OwnText("<x> min, <y> sec"), " min,  sec");

  TMemIniFile Marked;
  MarkTranslations(Marked);
  TStringList Text;
  Marked.GetStrings(&Text);
  TMarkedMessages Messages;
  // With the form texts, and without them: a text that a line misses shows nothing, not the code's.
  for (const std::string& Translation : {Text.Text(), std::string()}) {
    SCOPED_TRACE(Translation.empty() ? "no form texts" : "the form texts marked");
    TPageArchive Pictures({{"translation.txt", Translation}});
    for (const TPageMaker& M : AllPages()) {
      std::unique_ptr<TSkinPage> F(M.Make());
      F->AfterConstruction();
      std::vector<std::pair<std::string, std::string>> Texts;
      CollectTexts(F.get(), "", Texts);
      for (const auto& [Path, Shown] : Texts)
        EXPECT_EQ(OwnText(Shown), "")
            << M.Name << " shows a text of its own at " << Path << ": \"" << Shown << "\"";
    }
    vxtest::Pump();
  }
}

// The contact sheet draws each skinned control with the caption the page layout gives it: the
// forms show that caption, from translation.txt as the build ships it, and a control the layout
// draws without one (an arrow) shows none.
TEST(PageTexts, EverySkinnedControlShowsTheCaptionTheLayoutDrawsItWith) {
  std::ifstream In(std::string(VX_SOURCE_DIR) + "/content/text/translation.txt", std::ios::binary);
  ASSERT_TRUE(In.good());
  TPageArchive Pictures(
      {{"translation.txt", Utf8ToCp1250(std::string(std::istreambuf_iterator<char>(In), {}))}});
  std::vector<std::unique_ptr<TSkinPage>> Forms;
  std::map<std::string, std::vector<TSkinPage*>> ByPage;
  for (const TPageMaker& M : AllPages()) {
    Forms.emplace_back(M.Make());
    Forms.back()->AfterConstruction();
    ByPage[Forms.back()->Background()].push_back(Forms.back().get());
  }
  int Checked = 0;
  for (const pagelayout::Page& P :
       pagelayout::ReadFile(std::string(VX_SOURCE_DIR) + "/content/layout/pages.txt")) {
    for (const pagelayout::Entry& E : P.entries) {
      if (E.kind != pagelayout::Kind::Skin) continue;
      const std::string Drawn = Utf8ToCp1250(E.text);
      for (const std::string& Name : E.names) {
        std::vector<std::string> Shown;
        for (TSkinPage* F : ByPage[P.background])
          if (auto* C = dynamic_cast<TControl*>(F->FindComponent(Name))) {
            Shown.push_back(C->Caption());
            EXPECT_EQ(C->Caption().empty(), Drawn.empty())
                << F->Name() << "." << Name << " shows \"" << C->Caption() << "\", the layout draws \""
                << E.text << "\"";
          }
        ASSERT_FALSE(Shown.empty()) << P.background << ": no form has " << Name;
        // Forms that share a picture may name one button differently; one of them shows the
        // layout's caption.
        EXPECT_NE(std::find(Shown.begin(), Shown.end(), Drawn), Shown.end())
            << P.background << ": no form shows " << Name << " as \"" << E.text << "\"";
        ++Checked;
      }
    }
  }
  EXPECT_GT(Checked, 50);
  Forms.clear();
  vxtest::Pump();
}

TEST(HtmlBoxes, TakeTheSizeOfTheirPicturesAndLetNoTextBeSelected) {
  TTempDir Folder;
  SetProgramFolder(Folder.Path() + "/");
  std::string Html = "<html><body>";
  for (int I = 0; I < 30; ++I)
    Html += "<p>Pisz bez patrzenia na klawiatur\xEA, palce na swoich klawiszach.</p>";
  ForceDirectories(Folder.Path() + "/help");
  Folder.Write("help/box.htm", Html + "</body></html>");
  // Pictures of other sizes than the forms are made with, as a changed picture would be.
  TPageArchive Pictures({{"instruction_bcg.bmp", MakeTestBmp(550, 430, 0x7D3200, false)},
                         {"popuphelp_bcg.bmp", MakeTestBmp(610, 470, 0x7D3200, false)}});
  struct {
    std::unique_ptr<THtmlBox> Box;
    int Width, Height;
  } Cases[] = {{std::make_unique<TMessageForm2>(nullptr), 550, 430},
               {std::make_unique<TPopUpHelpForm>(nullptr), 610, 470}};
  for (auto& C : Cases) {
    SCOPED_TRACE(C.Box->Name());
    C.Box->LoadDocument("help/box.htm");
    C.Box->Show();
    vxtest::Pump();
    EXPECT_EQ(C.Box->ClientWidth(), C.Width);
    EXPECT_EQ(C.Box->ClientHeight(), C.Height);
    ASSERT_EQ(C.Box->FrameViewer->ViewerCount(), 1);
    THTMLViewer* V = C.Box->FrameViewer->Viewers(0);
    auto Drag = [V] {
      vxtest::MouseDown(V->PaintPanel(), 30, 30);
      vxtest::MouseMove(V->PaintPanel(), V->PaintPanel()->Width() - 20, 120, ssLeft);
      vxtest::MouseUp(V->PaintPanel(), V->PaintPanel()->Width() - 20, 120);
    };
    Drag();
    EXPECT_EQ(V->SelLength(), 0);
    // The same drag over a viewer that allows selection selects the text under it.
    C.Box->FrameViewer->SetNoSelect(false);
    Drag();
    EXPECT_GT(V->SelLength(), 20);
    C.Box->Hide();
  }
  SetProgramFolder("");
}

}  // namespace
