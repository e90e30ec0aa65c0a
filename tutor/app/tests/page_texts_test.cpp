// The texts of every page and dialog come from its section of translation.txt, and the two HTML
// dialogs take their pictures' size and let no text be selected.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "htmlview/htmlview.h"
#include "platform/core/cp1250.h"
#include "platform/core/fileutils.h"
#include "platform/core/inifiles.h"
#include "platform/gui/testing.h"
#include "services/VxLang.h"
#include "services/ZLIBArchive.h"
#include "services/tests/test_archive.h"
#include "skinpages/SkinPage.h"
#include "tutor/app/HTMLInstruction.h"
#include "tutor/app/tests/all_pages.h"
#include "tutor/core/tests/install_fixture.h"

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
    THTMLViewer* V = C.Box->HTMLViewer;
    auto Drag = [V] {
      vxtest::MouseDown(V->PaintPanel(), 30, 30);
      vxtest::MouseMove(V->PaintPanel(), V->PaintPanel()->Width() - 20, 120, ssLeft);
      vxtest::MouseUp(V->PaintPanel(), V->PaintPanel()->Width() - 20, 120);
    };
    Drag();
    EXPECT_EQ(V->SelLength(), 0);
    // The same drag over a viewer that allows selection selects the text under it.
    V->SetNoSelect(false);
    Drag();
    EXPECT_GT(V->SelLength(), 20);
    C.Box->Hide();
  }
  SetProgramFolder("");
}

}  // namespace
