// The form translator: texts of a form's component tree from its section of translation.txt.
#include "services/VxLang.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/tests/gui_fixture.h"
#include "services/tests/test_archive.h"

namespace {

// Only the LogonForm section applies to the fixture's form; the OtherForm line uses the same key
// to show that another section's values are ignored. The keys cover a lower-case key, a path
// through a panel, a list, a valid and an invalid integer, the form's own caption, an empty value,
// an unknown component and an unknown property.
const char* const TranslationTxt =
    "[OtherForm]\r\n"
    "EnterBtn.Caption=Wrong section\r\n"
    "\r\n"
    "[LogonForm]\r\n"
    "enterbtn.caption=&Wejd\x9F\r\n"
    "EnterBtn.Hint=Zaloguj si\xEA\r\n"
    "Panel1.Button2.Caption=Drugi\r\n"
    "GroupList.Items= a , b ,c ,\r\n"
    "NameEdit.MaxLength=12\r\n"
    "NameEdit.Width=oops\r\n"
    "LogonForm.Caption=Logowanie\r\n"
    "EmptyLabel.Caption=\r\n"
    "Ghost.Caption=Nobody\r\n"
    "EnterBtn.Flavour=sweet\r\n";

class VxLangTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // The archive holds one zlib-packed member under a compressed directory, built byte by byte
    // apart from the packer.
    ArchiveFile =
        Dir.Write("interface.zlb", MakeArchive({TTestMember("translation.txt", TranslationTxt)}, true));
    Archive = new TZLBArchive(Application);
    Archive->OpenArchive(ArchiveFile);

    Form = new TForm(Application);
    Form->SetName("LogonForm");
    Form->SetCaption("Logon");
    EnterBtn = new TButton(Form);
    EnterBtn->SetName("EnterBtn");
    EnterBtn->SetParent(Form);
    EnterBtn->SetCaption("Enter");
    Panel1 = new TPanel(Form);
    Panel1->SetName("Panel1");
    Panel1->SetParent(Form);
    // Owned by the panel, so the path walks into the panel's components.
    Button2 = new TButton(Panel1);
    Button2->SetName("Button2");
    Button2->SetParent(Panel1);
    Button2->SetCaption("Second");
    GroupList = new TListBox(Form);
    GroupList->SetName("GroupList");
    GroupList->SetParent(Form);
    GroupList->Items()->Add("old");
    NameEdit = new TEdit(Form);
    NameEdit->SetName("NameEdit");
    NameEdit->SetParent(Form);
    NameEdit->SetMaxLength(5);
    EmptyLabel = new TLabel(Form);
    EmptyLabel->SetName("EmptyLabel");
    EmptyLabel->SetParent(Form);
    EmptyLabel->SetCaption("kept");

    // Owned by the form, whose name becomes the default section. Loading stays true while archive,
    // file and AutoTranslate are set; the first test shows translation happens only once loading
    // is switched off.
    Lang = new TVxLanguage(Form);
    Lang->SetLoading(true);
    Lang->SetArchive(Archive);
    Lang->SetLanguageFile("translation.txt");
    Lang->SetAutoTranslate(true);
  }
  void AddPaths(const std::vector<std::string>& Paths) {
    // Paths enter the translator's property list in order, which is also the order in which they
    // are applied and reported.
    for (const auto& P : Paths) Lang->Properties()->Add(P);
  }

  TTempDir Dir;
  std::string ArchiveFile;
  TZLBArchive* Archive = nullptr;
  TForm* Form = nullptr;
  TButton* EnterBtn = nullptr;
  TPanel* Panel1 = nullptr;
  TButton* Button2 = nullptr;
  TListBox* GroupList = nullptr;
  TEdit* NameEdit = nullptr;
  TLabel* EmptyLabel = nullptr;
  TVxLanguage* Lang = nullptr;
};

std::vector<std::string> Items(TStrings* S) {
  std::vector<std::string> V;
  for (int i = 0; i < S->Count(); ++i) V.push_back(S->Strings(i));
  return V;
}

TEST_F(VxLangTest, EndOfLoadingTranslatesTheFormsSectionByPath) {
  // A path with surrounding spaces still resolves, while the empty and blank paths and the unknown
  // Ghost component produce no OnTranslate call.
  AddPaths({"EnterBtn.Caption", "EnterBtn.Hint", "  Panel1.Button2.Caption  ", "GroupList.Items",
            "NameEdit.MaxLength", "LogonForm.Caption", "EmptyLabel.Caption", "Ghost.Caption",
            "EnterBtn.Flavour", "", "   "});
  EXPECT_EQ(Lang->Section(), "LogonForm");  // the owning form's name
  std::vector<std::string> Seen;
  // Each handler records its sender, so a wrong sender shows up as "?".
  Lang->OnBeforeTranslation = [&](TObject* S) { Seen.push_back(S == Lang ? "before" : "?"); };
  Lang->OnAfterTranslation = [&](TObject* S) { Seen.push_back(S == Lang ? "after" : "?"); };
  Lang->OnTranslate = [&](TObject*, TComponent* C, std::string& Value, const std::string& Old,
                          const std::string& Path) {
    // Entries read component|old value|new value|path; the list value is reported raw, before it
    // is split into items.
    Seen.push_back(C->Name() + "|" + Old + "|" + Value + "|" + Path);
  };
  EXPECT_EQ(EnterBtn->Caption(), "Enter");  // nothing happens before loading ends
  // Switching loading off with AutoTranslate on runs the translation once.
  Lang->SetLoading(false);

  EXPECT_EQ(EnterBtn->Caption(), "&Wejd\x9F");
  EXPECT_EQ(EnterBtn->Hint(), "Zaloguj si\xEA");
  EXPECT_EQ(Button2->Caption(), "Drugi");
  // The value is split at commas and each item trimmed; the final comma ends the list instead of
  // adding an empty item.
  EXPECT_EQ(Items(GroupList->Items()), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(NameEdit->MaxLength(), 12);
  EXPECT_EQ(Form->Caption(), "Logowanie");   // the form's own name names the form itself
  EXPECT_EQ(EmptyLabel->Caption(), "kept");  // empty value: unchanged
  // Unknown components and properties are skipped; OnTranslate sees every path that resolved.
  EXPECT_EQ(Seen,
            (std::vector<std::string>{
                "before", "EnterBtn|Enter|&Wejd\x9F|EnterBtn.Caption",
                "EnterBtn||Zaloguj si\xEA|EnterBtn.Hint", "Button2|Second|Drugi|Panel1.Button2.Caption",
                "GroupList|old|a , b ,c ,|GroupList.Items", "NameEdit|5|12|NameEdit.MaxLength",
                "LogonForm|Logon|Logowanie|LogonForm.Caption", "EnterBtn||sweet|EnterBtn.Flavour", "after"}));
}

TEST_F(VxLangTest, WithoutAutoTranslateLoadingEndsQuietlyAndTranslateRunsOnDemand) {
  AddPaths({"EnterBtn.Caption"});
  Lang->SetAutoTranslate(false);
  Lang->SetLoading(false);
  EXPECT_EQ(EnterBtn->Caption(), "Enter");
  Lang->Translate();
  EXPECT_EQ(EnterBtn->Caption(), "&Wejd\x9F");
}

TEST_F(VxLangTest, OnTranslateMayChangeTheValue) {
  AddPaths({"EnterBtn.Caption"});
  Lang->OnTranslate = [](TObject*, TComponent*, std::string& Value, const std::string&, const std::string&) {
    // Value arrives by reference, and whatever the handler leaves in it is what gets applied.
    Value = "[" + Value + "]";
  };
  Lang->Translate();
  EXPECT_EQ(EnterBtn->Caption(), "[&Wejd\x9F]");
}

TEST_F(VxLangTest, AnInvalidIntegerRaisesTheConversionError) {
  AddPaths({"EnterBtn.Caption", "NameEdit.Width"});
  const int Width = NameEdit->Width();
  // Paths are applied in list order, so the caption is set before the non-numeric width throws,
  // and the width keeps its old value.
  EXPECT_THROW(Lang->Translate(), EConvertError);
  EXPECT_EQ(NameEdit->Width(), Width);
  EXPECT_EQ(EnterBtn->Caption(), "&Wejd\x9F");  // lines before the bad one were applied
}

TEST_F(VxLangTest, MissingLanguageFileTranslatesNothingAndShowsNoError) {
  AddPaths({"EnterBtn.Caption", "Panel1.Button2.Caption"});
  struct TCase {
    const char* What;
    std::function<void()> Arrange;
  };
  const std::vector<TCase> Cases = {
      {"no such member", [&] { Lang->SetLanguageFile("language.txt"); }},
      {"no member name", [&] { Lang->SetLanguageFile(""); }},
      {"archive closed", [&] { Archive->CloseArchive(); }},
      {"no archive", [&] { Lang->SetArchive(nullptr); }},
      {"section missing", [&] { Lang->SetSection("NoSuchForm"); }},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    // Each case starts from a working setup, with the archive open and linked, the member named
    // and the section reset, and then breaks one thing.
    Archive->OpenArchive(ArchiveFile);
    Lang->SetArchive(Archive);
    Lang->SetLanguageFile("translation.txt");
    Lang->SetSection("");
    C.Arrange();
    int Events = 0;
    Lang->OnBeforeTranslation = [&](TObject*) { ++Events; };
    Lang->OnAfterTranslation = [&](TObject*) { ++Events; };
    EXPECT_NO_THROW(Lang->Translate());
    // The before and after events still fire once each when nothing could be read.
    EXPECT_EQ(Events, 2);
    EXPECT_EQ(EnterBtn->Caption(), "Enter");
    EXPECT_EQ(Button2->Caption(), "Second");
  }
}

TEST_F(VxLangTest, SeparatorSplitsListValuesAndBlankRestoresTheComma) {
  const std::string Txt = "[LogonForm]\r\nGroupList.Items=x ; y;z;;  \r\nGroupList.Hint=a,b\r\n";
  TZLBArchive* Semi = new TZLBArchive(Application);
  // Unlike the fixture's archive, the member and the directory are stored unpacked.
  Semi->OpenArchive(Dir.Write("semi.zlb", MakeArchive({TTestMember("translation.txt", Txt, true)}, false)));
  Lang->SetArchive(Semi);
  AddPaths({"GroupList.Items"});
  Lang->SetSeparator(";");
  Lang->Translate();
  // With ';' as separator, "x ; y;z;;" (its trailing spaces already gone) gives x, y, z and an
  // empty item between the last two separators; the final separator adds none.
  EXPECT_EQ(Items(GroupList->Items()), (std::vector<std::string>{"x", "y", "z", ""}));
  for (const char* Blank : {"", "   "}) {
    Lang->SetSeparator(Blank);
    // A blank separator falls back to the comma.
    EXPECT_EQ(Lang->Separator(), ",");
  }
  Lang->Translate();
  // With the comma back, the value contains no separator and becomes a single item.
  EXPECT_EQ(Items(GroupList->Items()), (std::vector<std::string>{"x ; y;z;;"}));
}

TEST_F(VxLangTest, ArchiveLinksFollowTheTranslatorAndTheArchivesLifetime) {
  auto* Other = new TZLBArchive(Application);
  // The fixture's translator counts as one link on its archive; switching to Other moves that
  // link.
  EXPECT_EQ(Archive->LinkedControlCount(), 1);
  Lang->SetArchive(Other);
  EXPECT_EQ(Archive->LinkedControlCount(), 0);
  EXPECT_EQ(Other->LinkedControlCount(), 1);
  // Deleting the archive clears the translator's pointer, and Translate still does not throw
  // afterwards.
  delete Other;  // the translator forgets an archive that is freed first
  EXPECT_EQ(Lang->Archive(), nullptr);
  EXPECT_NO_THROW(Lang->Translate());
  Lang->SetArchive(Archive);
  EXPECT_EQ(Archive->LinkedControlCount(), 1);
  // Deleting the translator removes its link from the archive.
  delete Lang;
  Lang = nullptr;
  EXPECT_EQ(Archive->LinkedControlCount(), 0);
}

TEST_F(VxLangTest, SectionDefaultsToTheOwningFormOnly) {
  TVxLanguage Loose(nullptr);
  // A section default comes only from a form owner: no owner and a panel owner both give "".
  EXPECT_EQ(Loose.Section(), "");
  auto* OnPanel = new TVxLanguage(Panel1);
  EXPECT_EQ(OnPanel->Section(), "");
  Lang->SetSection("BomberTopTenForm");
  EXPECT_EQ(Lang->Section(), "BomberTopTenForm");
  // A translator without owner finds no components, so nothing is set and nothing fails.
  Loose.SetArchive(Archive);
  Loose.SetLanguageFile("translation.txt");
  Loose.SetSection("LogonForm");
  Loose.Properties()->Add("EnterBtn.Caption");
  // Without an owner, Translate finds no component for the path, so EnterBtn keeps its caption.
  EXPECT_NO_THROW(Loose.Translate());
  EXPECT_EQ(EnterBtn->Caption(), "Enter");
  // Unlinks from the fixture's archive before Loose goes out of scope at the end of the test.
  Loose.SetArchive(nullptr);
}

}  // namespace
