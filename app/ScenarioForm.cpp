/*
 * Lists the courses found in the scenario archive and records the one the learner picks. FormShow
 * rebuilds Items and the list box together, so an item's index in Items is its row in the list.
 * ListBoxClick shows the chosen course's description page. BtnOKClick writes the course number to
 * the student row. When the course table has no row for that student and course, it adds one at
 * lesson 1, exercise 1, then shows the studding page.
 */
#include "app/ScenarioForm.h"

#include "app/SelectForm.h"
#include "app/StuddingForm.h"
#include "htmlview/framview.h"
#include "platform/core/fileutils.h"
#include "platform/core/sysutils.h"
#include "services/fmELog.h"
#include "services/translations.h"
#include "tutor/DataModule.h"
#include "tutor/PageHost.h"
#include "tutor/ResourceNames.h"
#include "tutor/Scenario.h"

TScenarioForm::TScenarioForm(TComponent* AOwner) : TSkinPage(AOwner, "ScenarioForm", "scenario_bcg") {
  // Over the list, on the dark background.
  Label1 = SkinLabel("Label1", this, 44, 14, Translate("Choose one of the available courses:"),
                     {"MS Sans Serif", 12, clWhite, true});
  ListBox = AreaControl<TListBox>("ListBox");
  ListBox->Font()->SetColor(kPageNavy);
  ListBox->OnClick = [this](TObject* S) { ListBoxClick(S); };
  FrameViewer = AreaControl<TFrameViewer>("FrameViewer");
  SetUpDocumentViewer(FrameViewer, clBtnFace);
  BtnHelp = SkinButton("BtnHelp", [this](TObject* S) { BtnHelpClick(S); });
  BtnCancel = SkinButton("BtnCancel", [this](TObject* S) { BtnCancelClick(S); });
  BtnOK = SkinButton("BtnOK", [this](TObject* S) { BtnOKClick(S); });
  EnterBtn = EnterKeyButton("EnterBtn", [this](TObject* S) { BtnOKClick(S); });
  TranslateTexts(
      {"ScenarioForm.Caption", "Label1.Caption", "BtnOK.Caption", "BtnCancel.Caption", "BtnHelp.Caption"});
  OnShow = [this](TObject* S) { FormShow(S); };
  OnClose = [this](TObject* S, TCloseAction& A) { FormClose(S, A); };
}

void TScenarioForm::FormShow(TObject*) {
  SetErrorSection("TScenarioForm.FormShow");
  if (PageHost()) PageHost()->Ping(Translate("scenario"));
  // Both are cleared and then filled in the same loop. A member that cannot be read is skipped for
  // both, so the rows and Items stay aligned.
  Items.clear();
  ListBox->Clear();
  for (const std::string& Member : CourseScriptMembers()) {
    TCourseItem It;
    It.Member = Member;
    It.Course = CourseNumberOfMember(Member);
    std::vector<std::string> Lines;
    if (!ReadArchiveLines(ProgramPath(vx::res::kScenarioArchive), Member, Lines)) continue;
    const TCourseScript S = ParseCourseScript(Lines);
    // A script without a title is listed under its member name.
    It.Title = S.Title.empty() ? Member : S.Title;
    It.Note = S.Note;
    Items.push_back(It);
    ListBox->Items()->Add(It.Title);
  }
  // -1 stands for no course: no open student row, or a null COURSE field.
  int Course = -1;
  if (DM && DM->TbStudent && DM->TbStudent->Active() && !DM->TbStudent->IsEmpty() &&
      !DM->TbStudent->FieldByName("COURSE")->IsNull())
    Course = DM->TbStudent->FieldByName("COURSE")->AsInteger();
  // The student's course by its number (the members need not be numbered without gaps).
  int Index = Items.empty() ? -1 : 0;
  // The last item whose number equals the student's course wins. With courses 1, 3 and 7 and a
  // student on course 3, row 1 is selected. With no match, the first row is selected, or none when
  // the list is empty.
  for (size_t I = 0; I < Items.size(); ++I)
    if (Items[I].Course == Course) Index = static_cast<int>(I);
  ListBox->SetItemIndex(Index);
  // The description is loaded for the row just selected, so it matches the list from the first
  // show.
  ListBoxClick(this);
}

void TScenarioForm::ListBoxClick(TObject*) {
  SetErrorSection("TScenarioForm.ListBoxClick");
  const int I = ListBox->ItemIndex();
  // No row selected (-1) or an out-of-range row leaves the viewer unchanged.
  if (I < 0 || I >= static_cast<int>(Items.size())) return;
  const std::string& Note = Items[static_cast<size_t>(I)].Note;
  try {
    // A missing note is turned into an exception, so it takes the same path as a failed load: it
    // is logged, and MSG303 names the note.
    if (Note.empty() || !FileExists(ProgramPath(Note))) throw Exception("file not found: " + Note);
    FrameViewer->LoadFromFile(ProgramPath(Note));
  } catch (const std::exception& E) {
    LogAndContinue(E);
    HostMessage(Format(Translate("MSG303"), {Note}));
  }
}

void TScenarioForm::BtnOKClick(TObject*) {
  SetErrorSection("TScenarioForm.BtnOKClick");
  const int I = ListBox->ItemIndex();
  // Nothing is written without a selected row or an open student table.
  if (I < 0 || I >= static_cast<int>(Items.size()) || !DM || !DM->TbStudent->Active()) return;
  const int Course = Items[static_cast<size_t>(I)].Course;
  // A course number below zero is never written to the student.
  if (Course < 0) return;
  // The student's id is read before the row is put into edit.
  const int Student = DM->TbStudent->FieldByName("ID_STUDENT")->AsInteger();
  try {
    DM->TbStudent->Edit();
    DM->TbStudent->FieldByName("COURSE")->SetAsInteger(Course);
    DM->TbStudent->Post();
    TVXDBTable* C = DM->TbCourse;
    // An existing row for this student and course is kept as it is. Only a course the student
    // never began gets a new row, which starts at lesson 1, exercise 1.
    if (!C->Locate("ID_STUDENT;ID_COURSE", VarArrayOf({Variant(Student), Variant(Course)}), 0)) {
      C->Append();
      C->FieldByName("ID_STUDENT")->SetAsInteger(Student);
      C->FieldByName("ID_COURSE")->SetAsInteger(Course);
      C->FieldByName("ID_LESSON")->SetAsInteger(1);
      C->FieldByName("ID_EXERCISE")->SetAsInteger(1);
      C->Post();
    }
  } catch (const std::exception& E) {
    // Any edit or insert left open on either table is cancelled, so a failed post does not leave a
    // table in edit state. The page then stays open and shows the reason.
    for (TVXDBTable* T : {DM->TbStudent, DM->TbCourse})
      if (T->State() == dsEdit || T->State() == dsInsert) T->Cancel();
    LogAndContinue(E);
    HostMessage(TranslateFmt("MSG306", {DM->FailureReason(E)}));
    return;
  }
  // The page closes only after both writes succeeded.
  Close();
  if (PageHost()) PageHost()->ShowPage(TPageId::Studding);
}

void TScenarioForm::BtnCancelClick(TObject*) {
  SetErrorSection("TScenarioForm.BtnCancelClick");
  Close();
  if (PageHost()) PageHost()->ShowReturnPage();
}

void TScenarioForm::BtnHelpClick(TObject*) {
  SetErrorSection("TScenarioForm.BtnHelpClick");
  if (PageHost()) PageHost()->ShowHelp("help/help_scenario.htm");
}

void TScenarioForm::FormClose(TObject*, TCloseAction& Action) {
  SetErrorSection("TScenarioForm.FormClose");
  Action = caFree;
}

void RegisterScenarioPage() {
  RegisterPageFactory(TPageId::Scenario, [] { return static_cast<TForm*>(new TScenarioForm(nullptr)); });
}
