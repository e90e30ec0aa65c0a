/*
 * Lets the student pick a course. Each time the form is shown it lists every readable course
 * script of the scenario archive by title, preselects the student's current course and loads the
 * selected course's description page into the viewer. OK writes the chosen course number to the
 * student record and, when the student has no row for that course yet, appends one starting at
 * lesson 1, exercise 1, then opens the studding page. Items holds one entry per list row in the
 * same order, so a list index is also an index into Items. Cancel returns to the previous page,
 * and every close frees the form.
 */
#include "tutor/app/ScenarioForm.h"

#include "controls/vxbutton.h"
#include "controls/vximage.h"
#include "htmlview/framview.h"
#include "platform/core/fileutils.h"
#include "platform/core/sysutils.h"
#include "services/VxLang.h"
#include "services/fmELog.h"
#include "services/translations.h"
#include "tutor/app/SkinParts.h"
#include "tutor/app/StuddingForm.h"
#include "tutor/core/DataModule.h"
#include "tutor/core/PageHost.h"
#include "tutor/core/ResourceNames.h"
#include "tutor/core/Scenario.h"

TScenarioForm::TScenarioForm(TComponent* AOwner) : TForm(AOwner) {
  SetName("ScenarioForm");
  SetBorderStyle(bsNone);
  SetClientWidth(800);
  SetClientHeight(600);
  Font()->SetName("MS Sans Serif");
  Font()->SetSize(12);
  Font()->SetCharset(EASTEUROPE_CHARSET);
  // The background, the skin buttons and the language file all come from the ScreenArchive
  // archive.
  TZLBArchive* Archive = ScreenArchive();
  VxImage1 = new TVxImage(this);
  VxImage1->SetName("VxImage1");
  VxImage1->SetParent(this);
  VxImage1->SetBounds(0, 0, 800, 600);
  VxImage1->SetArchive(Archive);
  VxImage1->SetBitmapName("scenario_bcg.bmp");
  LabelChoose = MakePageLabel(this, this, "LabelChoose", 44, 14,
                              Translate("Choose one of the available courses:"), true);
  LabelChoose->Font()->SetColor(clWhite);
  ListBox = new TListBox(this);
  ListBox->SetName("ListBox");
  ListBox->SetParent(this);
  ListBox->SetBounds(40, 40, 340, 470);
  ListBox->Font()->SetColor(kPageNavy);
  ListBox->OnClick = [this](TObject* S) { ListBoxClick(S); };
  FrameViewer = new TFrameViewer(this);
  FrameViewer->SetName("FrameViewer");
  FrameViewer->SetParent(this);
  FrameViewer->SetBounds(400, 40, 360, 470);
  BtnHelp = MakeSkinButton(this, this, "BtnHelp", "BtnHelp", 40, 532, "");
  BtnHelp->OnClick = [this](TObject* S) { BtnHelpClick(S); };
  BtnCancel = MakeSkinButton(this, this, "BtnCancel", "BtnCancel", 410, 532, "");
  BtnCancel->OnClick = [this](TObject* S) { BtnCancelClick(S); };
  BtnOK = MakeSkinButton(this, this, "BtnOK", "BtnOK", 600, 532, "");
  BtnOK->OnClick = [this](TObject* S) { BtnOKClick(S); };
  EnterBtn = MakeEnterButton(this, this, "EnterBtn");
  // Enter runs the OK handler too, so it confirms the selected course.
  EnterBtn->OnClick = [this](TObject* S) { BtnOKClick(S); };
  VxLanguage1 = new TVxLanguage(this);
  VxLanguage1->SetName("VxLanguage1");
  VxLanguage1->SetArchive(Archive);
  VxLanguage1->SetLanguageFile(vx::res::kTranslationMember);
  VxLanguage1->SetSection("ScenarioForm");
  for (const char* P : {"ScenarioForm.Caption", "BtnOK.Caption", "BtnCancel.Caption", "BtnHelp.Caption"})
    VxLanguage1->Properties()->Add(P);
  VxLanguage1->Translate();
  OnShow = [this](TObject* S) { FormShow(S); };
  OnClose = [this](TObject* S, TCloseAction& A) { FormClose(S, A); };
}

// Rebuilds Items and the list together from scratch on every show, which keeps their indexes in
// step.
void TScenarioForm::FormShow(TObject*) {
  SetErrorSection("TScenarioForm.FormShow");
  if (PageHost()) PageHost()->Ping(Translate("scenario"));
  Items.clear();
  ListBox->Clear();
  for (const std::string& Member : CourseScriptMembers()) {
    TCourseItem It;
    It.Member = Member;
    It.Course = CourseNumberOfMember(Member);
    std::vector<std::string> Lines;
    // A member whose lines cannot be read from the scenario archive is left out of both Items and
    // the list.
    if (!ReadArchiveLines(ProgramPath(vx::res::kScenarioArchive), Member, Lines)) continue;
    const TCourseScript S = ParseCourseScript(Lines);
    // A script without a title is listed under its member name.
    It.Title = S.Title.empty() ? Member : S.Title;
    It.Note = S.Note;
    Items.push_back(It);
    ListBox->Items()->Add(It.Title);
  }
  // -1 stands for no current course: no data module or table, an inactive or empty table, or a
  // null COURSE.
  int Course = -1;
  if (DM && DM->TbStudent && DM->TbStudent->Active() && !DM->TbStudent->IsEmpty() &&
      !DM->TbStudent->FieldByName("COURSE")->IsNull())
    Course = DM->TbStudent->FieldByName("COURSE")->AsInteger();
  // The student's course by its number (the members need not be numbered without gaps).
  int Index = Items.empty() ? -1 : 0;
  for (size_t I = 0; I < Items.size(); ++I)
    if (Items[I].Course == Course) Index = static_cast<int>(I);
  ListBox->SetItemIndex(Index);
  // Loads the preselected description at once; with an empty list the index is -1 and ListBoxClick
  // returns without doing anything.
  ListBoxClick(this);
}

// Shows the description page of the selected course; an index outside Items, such as -1 for no
// selection, does nothing.
void TScenarioForm::ListBoxClick(TObject*) {
  SetErrorSection("TScenarioForm.ListBoxClick");
  const int I = ListBox->ItemIndex();
  if (I < 0 || I >= static_cast<int>(Items.size())) return;
  const std::string& Note = Items[static_cast<size_t>(I)].Note;
  try {
    // An empty note or a missing file becomes an exception, so it takes the same log-and-message
    // path as a failure of the viewer.
    if (Note.empty() || !FileExists(ProgramPath(Note))) throw Exception("file not found: " + Note);
    FrameViewer->LoadFromFile(ProgramPath(Note));
  } catch (const std::exception& E) {
    LogScreenError(E);
    HostMessage(Format(Translate("MSG303"), {Note}));
  }
}

// Stores the chosen course for the current student; without a valid selection, a data module with
// an active student table and a course number of 0 or more it does nothing.
void TScenarioForm::BtnOKClick(TObject*) {
  SetErrorSection("TScenarioForm.BtnOKClick");
  const int I = ListBox->ItemIndex();
  if (I < 0 || I >= static_cast<int>(Items.size()) || !DM || !DM->TbStudent->Active()) return;
  const int Course = Items[static_cast<size_t>(I)].Course;
  if (Course < 0) return;
  // The student id is read before editing because it keys the course row below.
  const int Student = DM->TbStudent->FieldByName("ID_STUDENT")->AsInteger();
  try {
    DM->TbStudent->Edit();
    DM->TbStudent->FieldByName("COURSE")->SetAsInteger(Course);
    DM->TbStudent->Post();
    TVXDBTable* C = DM->TbCourse;
    // A student who already has a row for this course keeps its progress; only a first choice
    // appends a row at lesson 1, exercise 1.
    if (!C->Locate("ID_STUDENT;ID_COURSE", VarArrayOf({Variant(Student), Variant(Course)}), 0)) {
      C->Append();
      C->FieldByName("ID_STUDENT")->SetAsInteger(Student);
      C->FieldByName("ID_COURSE")->SetAsInteger(Course);
      C->FieldByName("ID_LESSON")->SetAsInteger(1);
      C->FieldByName("ID_EXERCISE")->SetAsInteger(1);
      C->Post();
    }
  } catch (const std::exception& E) {
    // Any table left in edit or insert state is cancelled so no half-written record stays pending;
    // the form stays open and shows the error.
    for (TVXDBTable* T : {DM->TbStudent, DM->TbCourse})
      if (T->State() == dsEdit || T->State() == dsInsert) T->Cancel();
    LogScreenError(E);
    HostMessage(E.what());
    return;
  }
  // The form closes and the studding page opens only after both tables were written without an
  // exception.
  Close();
  if (PageHost()) PageHost()->ShowPage(TPageId::Studding);
}

// Leaves without writing anything to the tables.
void TScenarioForm::BtnCancelClick(TObject*) {
  Close();
  if (PageHost()) PageHost()->ShowReturnPage();
}

void TScenarioForm::BtnHelpClick(TObject*) {
  if (PageHost()) PageHost()->ShowHelp("help/help_scenario.htm");
}

void TScenarioForm::FormClose(TObject*, TCloseAction& Action) {
  Action = caFree;
}

void RegisterScenarioPage() {
  RegisterPageFactory(TPageId::Scenario, [] { return static_cast<TForm*>(new TScenarioForm(nullptr)); });
}
