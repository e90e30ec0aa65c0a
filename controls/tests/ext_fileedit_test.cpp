// The file-name edit: FileName in both directions, the dialog (driven by the test) through the
// button, Alt+Down, read-only and direct-input switches, dropped names and the button's pictures.
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "controls/fileedit.h"
#include "ext_fixture.h"
#include "platform/core/fileutils.h"

namespace {

// The dialog answers with what the test put in Answer (empty: cancelled) and records what it
// was opened with.
class TScriptedFilenameEdit : public TFilenameEdit {
 public:
  using TFilenameEdit::TFilenameEdit;
  std::string Answer;
  int Shown = 0;
  std::string OpenedWithName, OpenedInDir;

 protected:
  bool ExecuteDialog() override {
    ++Shown;
    OpenedWithName = Dialog()->FileName;
    OpenedInDir = Dialog()->InitialDir;
    if (Answer.empty()) return false;
    Dialog()->FileName = Answer;
    return true;
  }
};

class FileEditTest : public ExtControlTest {
 protected:
  void SetUp() override {
    ExtControlTest::SetUp();
    char Tmpl[] = "/tmp/vx-fileedit-XXXXXX";
    Dir = mkdtemp(Tmpl);
  }
  void TearDown() override {
    ExtControlTest::TearDown();
    for (const std::string& F : Made) DeleteFile(F);
    RemoveDir(JoinPath(Dir, "My texts"));
    RemoveDir(Dir);
  }
  std::string MakeFile(const std::string& Name) {
    const std::string Path = JoinPath(Dir, Name);
    std::ofstream(Path) << "x";
    Made.push_back(Path);
    return Path;
  }
  TScriptedFilenameEdit* NewEdit(TForm* F) {
    auto* E = new TScriptedFilenameEdit(F);
    E->SetParent(F);
    E->SetBounds(10, 10, 200, 21);
    vxtest::Pump();
    return E;
  }
  std::string Dir;
  std::vector<std::string> Made;
};

TEST_F(FileEditTest, FileNameReadsTheTextWithoutQuotes) {
  TForm* F = NewForm();
  auto* E = NewEdit(F);
  const std::string Existing = MakeFile("with blank.txt");
  struct Case {
    std::string Text, Name;
  } Cases[] = {
      {"\"C:\\My texts\\a.txt\"", "C:\\My texts\\a.txt"},
      {"C:\\My texts\\a.txt", "C:\\My"},  // no such file: the part before the blank
      {Existing, Existing},               // an existing file is taken whole
      {"\"" + Existing + "\"", Existing},
      {"", ""},
      {"  plain.txt  ", "plain.txt"},
  };
  for (const Case& C : Cases) {
    E->SetText(C.Text);
    EXPECT_EQ(E->FileName(), C.Name) << C.Text;
  }
}

TEST_F(FileEditTest, FileNameWriteQuotesOrRefuses) {
  TForm* F = NewForm();
  auto* E = NewEdit(F);
  E->SetFileName("/tmp/My texts/a.txt");
  EXPECT_EQ(E->Text(), "\"/tmp/My texts/a.txt\"");
  EXPECT_EQ(E->FileName(), "/tmp/My texts/a.txt");
  E->SetFileName("\"/tmp/x y.txt\"");  // already quoted
  EXPECT_EQ(E->Text(), "\"/tmp/x y.txt\"");
  E->SetFileName("/tmp/plain.txt");
  EXPECT_EQ(E->Text(), "/tmp/plain.txt");
  try {
    E->SetFileName("a|b.txt");
    FAIL() << "no error";
  } catch (const EComboEditError& Err) {
    EXPECT_EQ(Err.Message(), "Invalid file name - a|b.txt");
  }
  EXPECT_EQ(E->Text(), "/tmp/plain.txt");
  EXPECT_THROW(E->SetFileName("<x>"), EComboEditError);
  E->SetFileName("");
  EXPECT_EQ(E->Text(), "");
}

TEST_F(FileEditTest, DialogDefaultsAndKindChangeKeepSettings) {
  TForm* F = NewForm();
  auto* E = NewEdit(F);
  EXPECT_EQ(E->DialogTitle(), "Browse");
  EXPECT_EQ(E->Filter(), "All files (*.*)|*.*");
  EXPECT_EQ(E->DialogOptions(), ofHideReadOnly);
  E->SetFilter("All files (*.*)|*.txt");
  E->SetInitialDir(Dir);
  E->SetFilterIndex(2);
  E->Dialog()->HelpContext = 12;
  TOpenDialog* Before = E->Dialog();
  E->SetDialogKind(dkSave);
  EXPECT_NE(E->Dialog(), Before);
  EXPECT_EQ(E->Filter(), "All files (*.*)|*.txt");
  EXPECT_EQ(E->InitialDir(), Dir);
  EXPECT_EQ(E->FilterIndex(), 2);
  EXPECT_EQ(E->DialogTitle(), "Browse");
  EXPECT_EQ(E->Dialog()->HelpContext, 12);
  // Each kind makes its dialog.
  const struct {
    TFileDialogKind Kind;
    std::string Class;
  } Kinds[] = {{dkOpenPicture, "TOpenPictureDialog"},
               {dkSavePicture, "TSavePictureDialog"},
               {dkSave, "TSaveDialog"},
               {dkOpen, "TOpenDialog"}};
  for (const auto& K : Kinds) {
    E->SetDialogKind(K.Kind);
    EXPECT_EQ(E->Dialog()->ClassName(), K.Class);
    EXPECT_EQ(E->Filter(), "All files (*.*)|*.txt") << K.Class;
  }
  E->SetDialogOptions(ofHideReadOnly | ofAllowMultiSelect);
  EXPECT_TRUE(E->MultipleDirs());
}

TEST_F(FileEditTest, ButtonRunsTheDialogAndShowsTheChoice) {
  TForm* F = NewForm();
  auto* E = NewEdit(F);
  const std::string Start = MakeFile("start.txt");
  E->SetFileName(Start);
  int Clicks = 0;
  E->OnButtonClick = [&](TObject*) { ++Clicks; };
  E->Answer = "/srv/My texts/b.txt";
  TEditButton* B = E->Button();
  vxtest::Click(B, 5, 5);
  EXPECT_EQ(Clicks, 1);
  EXPECT_EQ(E->Shown, 1);
  EXPECT_EQ(E->OpenedWithName, Start);
  EXPECT_EQ(E->OpenedInDir, Dir);
  EXPECT_EQ(E->Text(), "\"/srv/My texts/b.txt\"");
  EXPECT_EQ(E->FileName(), "/srv/My texts/b.txt");
  EXPECT_EQ(E->InitialDir(), "/srv/My texts");
  // Cancelled: the text stays.
  E->Answer.clear();
  vxtest::Click(B, 5, 5);
  EXPECT_EQ(E->Shown, 2);
  EXPECT_EQ(E->Text(), "\"/srv/My texts/b.txt\"");
  // The dialog starts in the folder of the last choice.
  EXPECT_EQ(E->OpenedInDir, "/srv/My texts");
}

// The button of a save edit asks for a name to save under.
TEST_F(FileEditTest, TheButtonOfASaveEditOpensASaveDialog) {
  TForm* F = NewForm();
  auto* E = new TFilenameEdit(F);
  E->SetParent(F);
  E->SetBounds(10, 10, 200, 21);
  E->SetDialogKind(dkSave);
  E->SetInitialDir(Dir);
  const std::string Name = JoinPath(Dir, "nowy wynik.txt");
  std::string Mode;
  Application->QueueCall([&] {
    if (!vxtest::AnswerFileDialog(Name, &Mode)) ADD_FAILURE() << "no file dialog";
  });
  vxtest::Click(E->Button(), 5, 5);
  EXPECT_EQ(Mode, "save");
  EXPECT_EQ(E->FileName(), Name);
}

TEST_F(FileEditTest, DialogEventsMayChangeOrCancel) {
  TForm* F = NewForm();
  auto* E = NewEdit(F);
  E->Answer = "/tmp/chosen.txt";
  E->OnBeforeDialog = [](TObject*, std::string&, bool& Action) { Action = false; };
  E->Button()->Click();
  EXPECT_EQ(E->Shown, 0);
  E->OnBeforeDialog = [](TObject*, std::string& Name, bool&) { Name = "/tmp/suggested.txt"; };
  E->OnAfterDialog = [](TObject*, std::string& Name, bool& Action) {
    EXPECT_TRUE(Action);
    EXPECT_EQ(Name, "/tmp/chosen.txt");
    Name = "/tmp/changed name.txt";
  };
  E->Button()->Click();
  EXPECT_EQ(E->OpenedWithName, "/tmp/suggested.txt");
  EXPECT_EQ(E->Text(), "\"/tmp/changed name.txt\"");
}

TEST_F(FileEditTest, AltDownOpensTheDialogUnlessReadOnly) {
  TForm* F = NewForm();
  auto* E = NewEdit(F);
  E->Answer = "/tmp/k.txt";
  vxtest::KeyStroke(E, VK_DOWN, "", ssAlt);
  EXPECT_EQ(E->Shown, 1);
  EXPECT_EQ(E->Text(), "/tmp/k.txt");
  vxtest::KeyStroke(E, VK_DOWN);  // Down alone is no click key
  EXPECT_EQ(E->Shown, 1);
  E->SetReadOnly(true);
  vxtest::KeyStroke(E, VK_DOWN, "", ssAlt);
  vxtest::Click(E->Button(), 5, 5);
  EXPECT_EQ(E->Shown, 1);
}

TEST_F(FileEditTest, WithoutDirectInputOnlyTheDialogSetsTheText) {
  TForm* F = NewForm();
  auto* E = NewEdit(F);
  E->SetDirectInput(false);
  vxtest::TypeText(E, "abc");
  EXPECT_EQ(E->Text(), "");
  E->Answer = "/tmp/picked.txt";
  vxtest::Click(E->Button(), 5, 5);
  EXPECT_EQ(E->Text(), "/tmp/picked.txt");
  E->SetDirectInput(true);
  vxtest::TypeText(E, "x");
  EXPECT_NE(E->Text(), "/tmp/picked.txt");
}

TEST_F(FileEditTest, DroppedNames) {
  TForm* F = NewForm();
  auto* E = NewEdit(F);
  int Drops = 0;
  E->OnDropFiles = [&](TObject*) { ++Drops; };
  E->DropFiles({"/tmp/one.txt", "/tmp/two.txt"});
  EXPECT_EQ(E->FileName(), "/tmp/one.txt");
  EXPECT_EQ(E->Files()->Count(), 0);
  E->SetMultipleDirs(true);
  E->DropFiles({"/tmp/three.txt", "/tmp/four.txt"});
  EXPECT_EQ(E->FileName(), "/tmp/three.txt");
  EXPECT_EQ(E->Files()->Count(), 2);
  EXPECT_EQ(Drops, 2);
  E->SetFileName("/tmp/typed.txt");  // a written name clears the list
  EXPECT_EQ(E->Files()->Count(), 0);
}

// Files dragged from the file manager onto the edit: taken only while AcceptFiles is set, and then
// as dropped names; the edit does not take them as text.
TEST_F(FileEditTest, FilesDraggedOntoTheEditAreTakenWhileAcceptFilesIsSet) {
  TForm* F = NewForm();
  auto* E = NewEdit(F);
  int Drops = 0;
  E->OnDropFiles = [&](TObject*) { ++Drops; };
  const std::string Dropped = MakeFile("dropped text.txt");
  E->SetFileName("/tmp/kept.txt");
  EXPECT_FALSE(E->AcceptFiles());
  EXPECT_FALSE(vxtest::DropFiles(E, {Dropped}));
  EXPECT_EQ(E->FileName(), "/tmp/kept.txt");
  EXPECT_EQ(Drops, 0);
  E->SetAcceptFiles(true);
  EXPECT_TRUE(vxtest::DropFiles(E, {Dropped, "/tmp/other.txt"}));
  EXPECT_EQ(E->Text(), "\"" + Dropped + "\"");
  EXPECT_EQ(E->FileName(), Dropped);
  EXPECT_EQ(Drops, 1);
  E->SetAcceptFiles(false);
  EXPECT_FALSE(vxtest::DropFiles(E, {"/tmp/third.txt"}));
  EXPECT_EQ(E->FileName(), Dropped);
}

TEST_F(FileEditTest, ButtonPictures) {
  TForm* F = NewForm();
  auto* E = NewEdit(F);
  EXPECT_EQ(E->GlyphKind(), gkDefault);
  EXPECT_EQ(E->ButtonWidth(), 21);
  ASSERT_NE(E->Glyph(), nullptr);
  EXPECT_EQ(E->Glyph()->Width(), 14);
  EXPECT_EQ(E->Glyph()->Height(), 12);
  // The folder picture on the button, which sits at the right edge inside the frame.
  TBitmap Shot;
  vxtest::Grab(E, &Shot);
  int Yellow = 0;
  for (int Y = 0; Y < Shot.Height(); ++Y)
    for (int X = 200 - 23; X < 200; ++X) Yellow += Shot.PixelColor(X, Y) == clYellow;
  EXPECT_GT(Yellow, 10);
  // Three dots for the ellipsis kind.
  E->SetGlyphKind(gkEllipsis);
  TBitmap* G = E->Glyph();
  ASSERT_EQ(G->Width(), 15);
  ASSERT_EQ(G->Height(), 4);
  std::string Row;
  for (int X = 0; X < G->Width(); ++X) Row += G->PixelColor(X, 1) == clBlack ? '#' : '.';
  EXPECT_EQ(Row, ".##...##...##..");
  E->SetGlyphKind(gkDropDown);
  EXPECT_EQ(E->ButtonWidth(), 16);
  E->SetButtonWidth(1);
  EXPECT_FALSE(E->Button()->Parent()->Visible());
}

// A name longer than the field scrolls so that its end shows: the last character and the caret
// stay left of the button instead of running under it (the exercise selection's own-text path).
TEST_F(FileEditTest, TheEndOfALongNameStaysClearOfTheButton) {
  TForm* F = NewForm();
  auto* E = NewEdit(F);
  const int ButtonLeft = E->Button()->Parent()->Left();
  const std::string Long = "/home/ala/Dokumenty/teksty do przepisania/" + std::string(40, 'x');
  TBitmap EndsI, EndsW;
  GrabEndOfText(E, Long + "i", &EndsI);
  GrabEndOfText(E, Long + "W", &EndsW);
  // The one character that differs shows, and it shows before the button's two-pixel margin.
  EXPECT_GT(PixelsThatDiffer(EndsI, EndsW, TRect(0, 2, ButtonLeft - 2, E->Height() - 2)), 10);
  const auto [First, Last] = InkColumns(EndsW, TRect(0, 3, ButtonLeft, E->Height() - 3));
  EXPECT_GE(Last, ButtonLeft - 12);
  EXPECT_LT(Last, ButtonLeft - 1);
  // A short name is not scrolled: it starts at the field's left edge.
  GrabEndOfText(E, "a.txt", &EndsI);
  EXPECT_LT(InkColumns(EndsI, TRect(0, 3, ButtonLeft, E->Height() - 3)).first, 8);
  // Without a button the text has the whole field.
  E->SetButtonWidth(0);
  GrabEndOfText(E, Long + "W", &EndsW);
  EXPECT_GE(InkColumns(EndsW, TRect(0, 3, E->Width(), E->Height() - 3)).second, ButtonLeft);
}

TEST_F(FileEditTest, EnterGoesToTheForm) {
  TForm* F = NewForm();
  auto* E = NewEdit(F);
  int Clicks = 0;
  AddDefaultButton(F, Clicks);
  vxtest::KeyStroke(E, VK_RETURN, "\r");
  EXPECT_EQ(Clicks, 1);
  EXPECT_EQ(E->Shown, 0);
}

}  // namespace

namespace {

// A drop-down holding a value the test sets, as a calendar or a list would after a choice.
class TValuePopup : public TPopupWindow {
 public:
  using TPopupWindow::TPopupWindow;
  std::string Value;
};

// A combo edit with such a drop-down; what goes to it while it is open is counted.
class TDropDownEdit : public TCustomComboEdit {
 public:
  explicit TDropDownEdit(TComponent* AOwner) : TCustomComboEdit(AOwner), List(new TValuePopup(this)) {
    List->SetBounds(0, 0, 120, 80);
    SetPopup(List);
  }
  TValuePopup* List;
  int PopupChanges = 0;
  bool Refuse = false;

 protected:
  void SetPopupValue(const std::string& V) override { List->Value = V; }
  std::string GetPopupValue() override { return List->Value; }
  bool AcceptPopup(std::string& V) override { return !Refuse && !V.empty(); }
  void PopupChange() override { ++PopupChanges; }
};

class DropDownTest : public ExtControlTest {
 protected:
  TDropDownEdit* NewEdit(TForm* F, int X, int Y) {
    auto* E = new TDropDownEdit(F);
    E->SetParent(F);
    E->SetBounds(X, Y, 200, 21);
    E->SetText("pierwszy");
    E->OnChange = [this](TObject*) { ++Changes; };
    vxtest::Pump();
    Changes = 0;
    return E;
  }
  int Changes = 0;
};

}  // namespace

// The button opens the drop-down under the edit, lined up with its right edge, holding the text;
// the button again closes it and its value becomes the text. Enter takes the value too, Escape
// and a press elsewhere do not; a press on the drop-down itself keeps it open.
TEST_F(DropDownTest, TheButtonOpensTheDropDownAndItsValueBecomesTheText) {
  TForm* F = NewForm(400, 300);
  TDropDownEdit* E = NewEdit(F, 10, 10);
  vxtest::Click(E->Button(), 5, 5);
  ASSERT_TRUE(E->PopupVisible());
  EXPECT_TRUE(E->List->Visible());
  EXPECT_EQ(E->List->Value, "pierwszy");
  const TPoint Edge = E->ClientToScreen(TPoint(E->Width(), E->Height()));
  EXPECT_EQ(E->List->Left(), Edge.X - 120);
  EXPECT_EQ(E->List->Top(), Edge.Y);
  EXPECT_TRUE(E->ReadOnly() == false && vxtest::HasFocus(E));
  vxtest::TypeText(E, "x");  // the edit is read-only while its drop-down is open
  EXPECT_EQ(E->Text(), "pierwszy");
  E->List->Value = "drugi";
  vxtest::Click(E->Button(), 5, 5);
  EXPECT_FALSE(E->PopupVisible());
  EXPECT_FALSE(E->List->Visible());
  EXPECT_EQ(E->Text(), "drugi");
  EXPECT_TRUE(E->Modified());
  EXPECT_EQ(Changes, 1);
  vxtest::TypeText(E, "!");  // typing works again
  EXPECT_EQ(Changes, 2);

  struct Case {
    const char* What;
    std::function<void()> Close;
    bool Taken;
  } Cases[] = {
      {"Enter", [&] { vxtest::KeyStroke(E, VK_RETURN, "\r"); }, true},
      {"Escape", [&] { vxtest::KeyStroke(E, VK_ESCAPE); }, false},
      {"a press elsewhere", [&] { vxtest::MouseDown(F, 300, 250); }, false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    E->SetText("stary");
    vxtest::Click(E->Button(), 5, 5);
    ASSERT_TRUE(E->PopupVisible());
    vxtest::MouseDown(E->List, 5, 5);  // on the drop-down: it stays
    ASSERT_TRUE(E->PopupVisible());
    E->List->Value = "nowy";
    C.Close();
    EXPECT_FALSE(E->PopupVisible());
    EXPECT_FALSE(E->List->Visible());
    EXPECT_EQ(E->Text(), C.Taken ? "nowy" : "stary");
  }
  // A value the edit refuses leaves the text.
  E->Refuse = true;
  vxtest::Click(E->Button(), 5, 5);
  E->List->Value = "odrzucony";
  vxtest::Click(E->Button(), 5, 5);
  EXPECT_EQ(E->Text(), "stary");
}

// Room below the edit or not: the drop-down opens over an edit at the screen's bottom, lined up
// with its left edge when asked, and never past the screen's sides. While it is open a change of
// the text goes to it, not to the change notification; read-only edits do not open it.
TEST_F(DropDownTest, TheDropDownStaysOnTheScreenAndTakesTheTextChanges) {
  TForm* F = NewForm(400, 300);
  TDropDownEdit* E = NewEdit(F, 10, 10);
  E->SetPopupAlign(epaLeft);
  E->PopupDropDown(false);
  EXPECT_EQ(E->List->Left(), E->ClientToScreen(TPoint(0, 0)).X);
  E->SetText("zmieniony");
  EXPECT_EQ(E->PopupChanges, 1);
  EXPECT_EQ(Changes, 0);
  E->PopupCloseUp(false);
  F->SetBounds(Screen->Width() - 150, Screen->Height() - 60, 150, 60);
  vxtest::Pump();
  E->SetLeft(0);
  E->SetTop(30);
  E->SetPopupAlign(epaRight);
  E->PopupDropDown(true);
  const TPoint Top = E->ClientToScreen(TPoint(0, 0));
  EXPECT_EQ(E->List->Top(), Top.Y - 80);
  EXPECT_EQ(E->List->Left() + 120, Screen->Width());
  E->PopupCloseUp(false);
  E->SetReadOnly(true);
  E->PopupDropDown(true);
  EXPECT_FALSE(E->PopupVisible());
}
