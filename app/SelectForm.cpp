/*
 * Builds the exercise choice page: six tabs over a notebook, four pages of lesson files listed
 * from the course folders with a document viewer beside each list, a page for the learner's own
 * text file, and a page that generates words or letters from chosen keys. FormCreate runs at the
 * end of the constructor; it fills the lists, loads the fixed help documents and works out the
 * weak keys. A start by the start button, Enter or a double click on a list opens the lesson page
 * with this page as its return page and hands it the chosen file or generator settings.
 */
#include "app/SelectForm.h"

#include <algorithm>

#include "app/LessonHtml.h"
#include "app/ResultsForm.h"
#include "app/StdLesson.h"
#include "app/panel.h"
#include "controls/fileedit.h"
#include "controls/spinedit.h"
#include "controls/vxbutton.h"
#include "controls/vxcheckbox.h"
#include "htmlview/framview.h"
#include "platform/core/datetime.h"
#include "platform/core/fileutils.h"
#include "platform/core/sysutils.h"
#include "services/fmELog.h"
#include "services/translations.h"
#include "tutor/DataModule.h"
#include "tutor/PageHost.h"
#include "tutor/ResourceNames.h"
#include "tutor/WeakKeys.h"

namespace {

// The default background of every viewer that MakeViewer creates.
constexpr TColor kTeal = static_cast<TColor>(0x808000);

// Only lines that start with '#' and contain '=' count. The text before '=' is trimmed and
// compared with Name without regard to case, so the '#' is part of the name. The line "#Title =
// Home row" with Name "#title" gives "Home row". The first match wins, and no match gives "".
std::string HeaderOf(const TStrings& Lines, const std::string& Name) {
  for (int I = 0; I < Lines.Count(); ++I) {
    const std::string& L = Lines.Strings(I);
    if (L.empty() || L[0] != '#') continue;
    const auto Eq = L.find('=');
    if (Eq == std::string::npos) continue;
    if (SameText(Trim(L.substr(0, Eq)), Name)) return Trim(L.substr(Eq + 1));
  }
  return "";
}

// Creates a document viewer owned by Owner inside Parent, with the given name and bounds and the
// page's viewer settings.
TFrameViewer* MakeViewer(TComponent* Owner, TWinControl* Parent, const char* Name, int X, int Y, int W,
                         int H) {
  auto* V = new TFrameViewer(Owner);
  V->SetName(Name);
  V->SetParent(Parent);
  V->SetBounds(X, Y, W, H);
  SetUpDocumentViewer(V, kTeal);
  return V;
}

}  // namespace

void SetUpDocumentViewer(TFrameViewer* Viewer, TColor Background) {
  // With no border, no history entries kept and a fixed default background and character set.
  Viewer->SetFvOptions(fvNoBorder);
  Viewer->SetHistoryMaxCount(0);
  Viewer->SetDefBackground(Background);
  Viewer->SetCharSet(EASTEUROPE_CHARSET);
}

// Loads a document given relative to the program folder. It returns false when the load failed,
// after logging the failure and putting the error on the viewer.
bool LoadViewerDocument(TFrameViewer* Viewer, const std::string& Document) {
  try {
    Viewer->LoadFromFile(ProgramPath(Document));
    return true;
  } catch (const std::exception& E) {
    // A document that cannot be shown: the page says which and why, the error goes to the log,
    // the program goes on.
    LogAndContinue(E);
    try {
      // Showing the error can itself throw, so that call has its own handler.
      Viewer->ShowLoadError(ProgramPath(Document), E);
    } catch (const std::exception& Shown) {
      // The page keeps what it showed before; both failures are in the log.
      LogAndContinue(Shown);
    }
    return false;
  }
}

TSelectForm::TSelectForm(TComponent* AOwner) : TSkinPage(AOwner, "SelectForm", "exercises_bcg") {
  // The six captions share one row of narrow tabs: the finger exercises' caption fits its tab only
  // a size smaller than the page's text.
  CaptionStyle = TTextStyle{nullptr, 10, std::nullopt, false};
  for (int I = 0; I < 6; ++I)
    Tabs[I] = SkinTab("JetCheckbox" + std::to_string(I + 1), I, [this](TObject* S) { JetCheckbox1Click(S); });
  CaptionStyle.reset();

  // The page names "0" to "5" are what PageShown returns. Button2Click picks its action by them,
  // and the help file name is built from them.
  Notebook = PanelNotebook("Notebook", {"0", "1", "2", "3", "4", "5"});
  auto Page = [this](const char* N) { return Notebook->PageByName(N); };
  // The lists are wide enough for every lesson's whole name (the learner picks a lesson by it);
  // the description beside them wraps its text.
  auto MakeList = [this](TWinControl* P, const char* Name) {
    // A list is 360 wide from x 8, and its viewer starts at x 376, leaving an 8-pixel gap.
    auto* L = NewControl<TListBox>(Name, P, 8, 8, 360, 420);
    L->Font()->SetColor(kPageNavy);
    return L;
  };
  ListBox1 = MakeList(Page("0"), "ListBox1");
  Viewer0 = MakeViewer(this, Page("0"), "Viewer0", 376, 8, 356, 420);
  ListBox3 = MakeList(Page("2"), "ListBox3");
  Viewer2 = MakeViewer(this, Page("2"), "Viewer2", 376, 8, 356, 420);
  ListBox4 = MakeList(Page("3"), "ListBox4");
  Viewer3 = MakeViewer(this, Page("3"), "Viewer3", 376, 8, 356, 420);
  ListBox2 = MakeList(Page("4"), "ListBox2");
  Viewer4 = MakeViewer(this, Page("4"), "Viewer4", 376, 8, 356, 420);
  LabelFileName = NewControl<TLabel>("LabelFileName", Page("5"), 8, 12, 100, 20);
  FilenameEdit1 = NewControl<TFilenameEdit>("FilenameEdit1", Page("5"), 110, 8, 620, 24);
  FilenameEdit1->SetFilter(Translate("TextFileFilter"));
  FilenameEdit1->SetDialogTitle(Translate("TextFileDialogTitle"));
  Viewer5 = MakeViewer(this, Page("5"), "Viewer5", 8, 40, 724, 388);

  TWinControl* G = Page("1");
  // The keys a group's choices stand for, wrapped under them.
  auto KeysLabel = [this](TWinControl* Group, const char* Name) {
    auto* L = NewControl<TLabel>(Name, Group, 12, 120, 320, 60);
    L->SetAutoSize(false);
    L->SetWordWrap(true);
    // The bounds are set again once auto-size is off, so the wrapped label keeps its 320 by 60
    // box.
    L->SetBounds(12, 120, 320, 60);
    return L;
  };
  LabLetterNum = NewControl<TLabel>("LabLetterNum", G, 16, 16, 120, 20);
  VxSpinEdit1 = NewControl<TVxSpinEdit>("VxSpinEdit1", G, 140, 12, 80, 24);
  // The box allows 30 to 1000 letters and starts at 100. LetterCount clamps to the same range
  // again.
  VxSpinEdit1->SetMinValue(30);
  VxSpinEdit1->SetMaxValue(1000);
  VxSpinEdit1->SetValue(100);
  VxSpinEdit1->OnExit = [this](TObject* S) { VxSpinEdit1Exit(S); };
  GroupAllow = NewControl<TGroupBox>("GroupAllow", G, 16, 50, 350, 200);
  RadioAll = NewControl<TRadioButton>("RadioAll", GroupAllow, 12, 24, 320, 22);
  RadioDone = NewControl<TRadioButton>("RadioDone", GroupAllow, 12, 50, 320, 22);
  RadioButton5 = NewControl<TRadioButton>("RadioButton5", GroupAllow, 12, 78, 20, 22);
  LabelOther = NewControl<TLabel>("LabelOther", GroupAllow, 34, 80, 130, 20);
  Edit1 = NewControl<TEdit>("Edit1", GroupAllow, 170, 76, 160, 24);
  Keys1Label = KeysLabel(GroupAllow, "Keys1Label");
  GroupPrefer = NewControl<TGroupBox>("GroupPrefer", G, 376, 50, 350, 200);
  RadioSuggest = NewControl<TRadioButton>("RadioSuggest", GroupPrefer, 12, 24, 320, 22);
  RadioOther = NewControl<TRadioButton>("RadioOther", GroupPrefer, 12, 50, 80, 22);
  Edit2 = NewControl<TEdit>("Edit2", GroupPrefer, 100, 48, 200, 24);
  RadioAllOld = NewControl<TRadioButton>("RadioAllOld", GroupPrefer, 12, 78, 330, 22);
  Keys2Label = KeysLabel(GroupPrefer, "Keys2Label");
  GroupExKind = NewControl<TGroupBox>("GroupExKind", G, 16, 260, 710, 90);
  RadioWords = NewControl<TRadioButton>("RadioWords", GroupExKind, 12, 24, 300, 22);
  RadioRandom = NewControl<TRadioButton>("RadioRandom", GroupExKind, 12, 52, 400, 22);
  RadioWords->SetChecked(true);

  BtnHelp = SkinButton("BtnHelp", [this](TObject* S) { HelpButtonClick(S); });
  BtnMenu = SkinButton("BtnMenu", [this](TObject* S) { Button1Click(S); });
  BtnStart = SkinButton("BtnStart", [this](TObject* S) { Button2Click(S); });
  EnterBtn = EnterKeyButton("EnterBtn", [this](TObject* S) { Button2Click(S); });

  // Only the standard exercises list starts a course exercise. The other three start a plain text
  // exercise.
  ListBox1->OnDblClick = [this](TObject*) { StartList(ListBox1, Items1, "Standard Exercises", true); };
  ListBox3->OnDblClick = [this](TObject*) { StartList(ListBox3, Items3, "Mankografs", false); };
  ListBox4->OnDblClick = [this](TObject*) { StartList(ListBox4, Items4, "Drills", false); };
  ListBox2->OnDblClick = [this](TObject*) { StartList(ListBox2, Items2, "Texts", false); };
  // Only these two lists change their viewer when the selection changes. Viewer0 and Viewer3 keep
  // the fixed documents that FormCreate loads.
  ListBox2->OnClick = [this](TObject* S) { ListBox2Click(S); };
  ListBox3->OnClick = [this](TObject* S) { ListBox3Click(S); };

  TranslateTexts(
      {"SelectForm.Caption",   "LabLetterNum.Caption",  "GroupAllow.Caption",   "RadioAll.Caption",
       "RadioDone.Caption",    "LabelOther.Caption",    "GroupPrefer.Caption",  "RadioSuggest.Caption",
       "RadioOther.Caption",   "RadioAllOld.Caption",   "GroupExKind.Caption",  "RadioWords.Caption",
       "RadioRandom.Caption",  "LabelFileName.Caption", "JetCheckbox1.Caption", "JetCheckbox2.Caption",
       "JetCheckbox3.Caption", "JetCheckbox4.Caption",  "JetCheckbox5.Caption", "JetCheckbox6.Caption",
       "BtnHelp.Caption",      "BtnMenu.Caption",       "BtnStart.Caption"});

  OnShow = [this](TObject* S) { FormShow(S); };
  OnClose = [this](TObject* S, TCloseAction& A) { FormClose(S, A); };
  // FormCreate runs last, once every control it touches exists.
  FormCreate();
}

TSelectForm::~TSelectForm() = default;

void TSelectForm::FormCreate() {
  SetErrorSection("TSelectForm.FormCreate");
  // With these states the key generator page uses its typed-in branches. As set here, the allowed
  // keys come from "e" plus the home row, and the preferred keys from "asdfjkl;e".
  RadioAll->SetEnabled(false);
  RadioDone->SetEnabled(false);
  RadioSuggest->SetEnabled(false);
  RadioAllOld->SetEnabled(false);
  RadioButton5->SetEnabled(true);
  RadioButton5->SetChecked(true);
  RadioOther->SetEnabled(true);
  RadioOther->SetChecked(true);
  Edit1->SetCaption("e");
  Edit2->SetCaption("asdfjkl;e");
  Edit1->SetEnabled(false);
  Edit2->SetEnabled(false);
  ShowTab(0);
  LoadViewerDocument(Viewer5, "help/text_tab.htm");
  LoadViewerDocument(Viewer0, "help/exerc_tab.htm");
  LoadViewerDocument(Viewer3, "help/fingers_tab.htm");
  ListLessonFiles("courses/full/l_*.txt", ListBox1, Items1);
  ListLessonFiles("courses/poems/pm_*.txt", ListBox3, Items3);
  ListLessonFiles("courses/fingers/ph_*.txt", ListBox4, Items4);
  ListLessonFiles("courses/texts/mt_*.txt", ListBox2, Items2);
  // Called with no sender, so the first item's description shows before any click.
  ListBox2Click(nullptr);
  ListBox3Click(nullptr);
  try {
    // Any failure to find the weak keys falls back to the home row below.
    FindWeakKeys();
  } catch (const std::exception& E) {
    // Without the figures of the last exercise the home row is practised.
    LogAndContinue(E);
    WeakKeys.clear();
    WeakKeysTop.clear();
  }
  // An empty result also falls back to the home row, so both key labels always name some keys.
  if (WeakKeys.empty()) WeakKeys = kHomeRowKeys;
  if (WeakKeysTop.empty()) WeakKeysTop = kHomeRowKeys;
  Keys1Label->SetCaption(KeysToText(WeakKeys));
  Keys2Label->SetCaption(KeysToText(WeakKeysTop));
}

// Lists the files that match Mask in one program folder and fills the list box and Items with one
// row per file, in the same order. Names are matched and sorted in upper case, so "l_10.txt" and
// "L_02.TXT" list as L_02 before L_10, whatever their case on disk.
void TSelectForm::ListLessonFiles(const std::string& Mask, TListBox* ListBox, std::vector<TItem>& Items) {
  const std::string Path = ProgramPath(Mask);
  const std::string Folder = ExtractFilePath(Path);
  const std::string NameMask = UpperCase(ExtractFileName(Path));
  std::vector<std::pair<std::string, std::string>> Names;  // upper-case name, name on disk
  TSearchRec F;
  // Directories are left out. A folder that cannot be searched gives an empty list.
  if (FindFirst(Folder + "*", faAnyFile & ~faDirectory, F) == 0) {
    do {
      const std::string Upper = UpperCase(F.Name);
      if (MatchesMask(Upper, NameMask)) Names.emplace_back(Upper, F.Name);
    } while (FindNext(F) == 0);
    FindClose(F);
  }
  std::sort(Names.begin(), Names.end());
  ListBox->Clear();
  Items.clear();
  for (const auto& [Upper, Name] : Names) {
    TItem It;
    It.FileName = Folder + Name;
    TStringList Lines;
    // A file that cannot be read is still listed with no lines, so its title falls back to its
    // upper-cased name.
    try {
      Lines.LoadFromFile(It.FileName);
    } catch (const std::exception& E) {
      LogAndContinue(E);
    }
    It.Title = HeaderOf(Lines, "#title");
    if (It.Title.empty()) It.Title = Upper;
    It.HTMLInfo = HeaderOf(Lines, "#HTMLInfo");
    It.Inst = HeaderOf(Lines, "#inst");
    It.Info = HeaderOf(Lines, "#info");
    It.Params = HeaderOf(Lines, "#params");
    ListBox->Items()->Add(It.Title);
    Items.push_back(std::move(It));
  }
  // The first lesson is selected, so a start without a click takes it.
  if (!Items.empty()) ListBox->SetItemIndex(0);
}

bool TSelectForm::FindWeakKeys() {
  SetErrorSection("TSelectForm.FindWeakKeys");
  // The global function is meant here; an unqualified call would name this method. It always
  // returns true, and a failure reaches FormCreate as an exception.
  TWeakKeys Keys = ::FindWeakKeys(DM, HostStudent());
  WeakKeys = std::move(Keys.All);
  WeakKeysTop = std::move(Keys.Top);
  return true;
}

void TSelectForm::FormShow(TObject*) {
  SetErrorSection("TSelectForm.FormShow");
  if (PageHost()) PageHost()->Ping(Translate("exercises"));
}

void TSelectForm::FormClose(TObject*, TCloseAction& Action) {
  SetErrorSection("TSelectForm.FormClose");
  Action = caFree;
}

void TSelectForm::Button1Click(TObject*) {
  SetErrorSection("TSelectForm.Button1Click");
  Close();
  if (PageHost()) PageHost()->ShowPage(TPageId::Main);
}

void TSelectForm::ShowTab(int Tag) {
  ShowNotebookTab(Tabs, Notebook, Tag);
}

std::string TSelectForm::PageShown() const {
  return Notebook->ActivePage();
}

void TSelectForm::JetCheckbox1Click(TObject* Sender) {
  SetErrorSection("TSelectForm.JetCheckbox1Click");
  ClickNotebookTab(Tabs, Notebook, Sender);
}

void TSelectForm::ShowInfo(TListBox* List, const std::vector<TItem>& Items, TFrameViewer* Viewer) {
  const int I = List->ItemIndex();
  // The viewer is hidden when no row is selected, the item names no document, the file is missing
  // or the load failed.
  if (I >= 0 && I < static_cast<int>(Items.size()) && !Items[I].HTMLInfo.empty() &&
      FileExists(ProgramPath(Items[I].HTMLInfo))) {
    Viewer->SetVisible(LoadViewerDocument(Viewer, Items[I].HTMLInfo));
  } else {
    Viewer->SetVisible(false);
  }
}

void TSelectForm::ListBox2Click(TObject*) {
  SetErrorSection("TSelectForm.ListBox2Click");
  ShowInfo(ListBox2, Items2, Viewer4);
}
void TSelectForm::ListBox3Click(TObject*) {
  SetErrorSection("TSelectForm.ListBox3Click");
  ShowInfo(ListBox3, Items3, Viewer2);
}

int TSelectForm::LetterCount() const {
  // The value is rounded, then held to 30..1000: 25.4 gives 30, 99.6 gives 100 and 1234 gives
  // 1000.
  return static_cast<int>(std::clamp<int64_t>(Round(VxSpinEdit1->Value()), 30, 1000));
}

void TSelectForm::VxSpinEdit1Exit(TObject*) {
  SetErrorSection("TSelectForm.VxSpinEdit1Exit");
  // The box is set to the value a start will use.
  VxSpinEdit1->SetValue(LetterCount());
}

TStdLessonForm* TSelectForm::OpenLesson() {
  TPageHost* Host = PageHost();
  if (!Host) return nullptr;
  // The return page is set before the lesson page is shown. The lesson page is looked up only
  // after ShowPage. A page that is not a TStdLessonForm gives null, and nothing starts.
  Host->SetReturnPage(this);
  Host->ShowPage(TPageId::StdLesson);
  return dynamic_cast<TStdLessonForm*>(Host->FindPage(TPageId::StdLesson));
}

void TSelectForm::StartList(TListBox* List, const std::vector<TItem>& Items, const std::string& CaptionId,
                            bool Course) {
  SetErrorSection("TSelectForm.Button2Click");
  const int I = List->ItemIndex();
  if (I < 0 || I >= static_cast<int>(Items.size())) return;  // nothing chosen: nothing to start
  // A copy, so the values handed to the lesson do not refer into Items.
  const TItem It = Items[I];
  TStdLessonForm* L = OpenLesson();
  if (!L) return;
  if (Course)
    L->RunCourseTextExercise(It.FileName, Translate(CaptionId), It.Title);
  else
    L->RunTextExercise(It.FileName, Translate(CaptionId), It.Title, true);
}

void TSelectForm::Button2Click(TObject*) {
  SetErrorSection("TSelectForm.Button2Click");
  // The pages map to their lists: "0" to ListBox1, "2" to ListBox3, "3" to ListBox4 and "4" to
  // ListBox2. Any other page name starts nothing.
  const std::string P = PageShown();
  if (P == "0") return StartList(ListBox1, Items1, "Standard Exercises", true);
  if (P == "2") return StartList(ListBox3, Items3, "Mankografs", false);
  if (P == "3") return StartList(ListBox4, Items4, "Drills", false);
  if (P == "4") return StartList(ListBox2, Items2, "Texts", false);
  if (P == "5") {
    const std::string File = FilenameEdit1->FileName();
    if (File.empty()) {
      // A start that does nothing leaves the learner guessing: say there is nothing to type.
      HostMessage(Translate("ERR004"));
      return;
    }
    // Only a regular text file of bounded size is read, once: the lesson types what was read here.
    // A name that gives no file is told as what it is (missing, a link loop, unreadable).
    const TOwnText Own = ReadOwnText(File);
    if (Own.Fault != TOwnTextFault::None) {
      HostMessage(Own.Message);
      return;
    }
    TStdLessonForm* L = OpenLesson();
    if (L) L->RunTextExercise(File, Translate("Owned Texsts"), ExtractFileName(File), false, &Own);
    return;
  }
  if (P == "1") {
    // Allowed keys: "" with RadioAll, the weak keys with RadioDone, otherwise Edit1's text plus
    // the home row, with blanks removed.
    const std::string A = RadioAll->Checked()    ? ""
                          : RadioDone->Checked() ? WeakKeys
                                                 : WithoutBlanks(Edit1->Text() + kHomeRowKeys);
    // Preferred keys: "" with RadioAllOld, the top weak keys without blanks with RadioSuggest,
    // otherwise Edit2's text as typed.
    const std::string E = RadioAllOld->Checked()    ? ""
                          : RadioSuggest->Checked() ? WithoutBlanks(WeakKeysTop)
                                                    : Edit2->Text();
    const int N = LetterCount();
    const bool Words = RadioWords->Checked();
    TStdLessonForm* L = OpenLesson();
    if (!L) return;
    // The settings in one line: allowed keys "x", preferred "y" and 100 letters give "x ; y ;
    // 100".
    const std::string Info = A + " ; " + E + " ; " + IntToStr(N);
    if (Words)
      L->RunWordExercise(A, E, N, Translate("Word Generator"), Info);
    else
      L->RunLetterExercise(A, E, N, Translate("Letters Generator"), Info);
  }
}

void TSelectForm::HelpButtonClick(TObject*) {
  SetErrorSection("TSelectForm.HelpButtonClick");
  // Each page has its own help file: page "3" opens "help/help_exerc_3.htm".
  if (PageHost()) PageHost()->ShowHelp(Format("help/help_exerc_%s.htm", {PageShown()}));
}

void RegisterSelectPage() {
  RegisterPageFactory(TPageId::Select, [] { return static_cast<TForm*>(new TSelectForm(nullptr)); });
}

// Registers the select page and the pages it leads to: the lesson, the results and the lesson HTML
// page.
void RegisterExercisePages() {
  RegisterSelectPage();
  RegisterLessonPage();
  RegisterResultsPage();
  RegisterLessonHtmlPage();
}
