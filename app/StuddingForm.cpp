/*
 * Runs the course page. It reads the student's course from the student table, parses that course's
 * script, and shows one lesson at a time, marking each step done or open from the exercise table.
 * It then starts the chosen step: an HTML page, a typing exercise on the lesson screen, a game or
 * the certificate. The student's place is one row of the course table per student and course,
 * holding a lesson and an exercise number. NextExercise records the current step as done and moves
 * that row forward, but only when the row matches CurLesson and CurExercise. StartGame's two flags
 * let a game that ends during its own start count only after the start returns.
 */
#include "app/StuddingForm.h"

#include <algorithm>

#include "app/CertificateForm.h"
#include "app/LessonHtml.h"
#include "app/OptionsForm.h"
#include "app/ScenarioForm.h"
#include "app/StatForm.h"
#include "app/StdLesson.h"
#include "controls/jetbutton.h"
#include "controls/vxbutton.h"
#include "controls/vximage.h"
#include "htmlview/docfiles.h"
#include "platform/core/datetime.h"
#include "platform/core/fileutils.h"
#include "platform/core/sysutils.h"
#include "services/fmELog.h"
#include "services/translations.h"
#include "tutor/DataModule.h"
#include "tutor/PageHost.h"
#include "tutor/ResourceNames.h"

namespace {

// Text colour of the selected row in ExerciseListBoxDrawItem; other rows use kPageNavy.
constexpr TColor kSelectedText = static_cast<TColor>(255);

// Returns -1 when there is no data module, the student table is closed or empty, or COURSE is
// null. LoadScenario and FormShow compare the result with LoadedCourse to notice a change of
// course.
int StudentCourse() {
  if (!DM || !DM->TbStudent || !DM->TbStudent->Active() || DM->TbStudent->IsEmpty()) return -1;
  TField* F = DM->TbStudent->FieldByName("COURSE");
  return F->IsNull() ? -1 : F->AsInteger();
}

// Surrounding blanks are trimmed first, so " 12 " parses as 12; anything TryStrToInt rejects
// returns false.
bool ParseInt(const std::string& S, int& V) {
  return TryStrToInt(Trim(S), V);
}

}  // namespace

// LoadScenario comes last because it fills ScenarioLabel, LessonLabel and ExerciseListBox, which
// must exist by then.
TStuddingForm::TStuddingForm(TComponent* AOwner) : TSkinPage(AOwner, "StuddingForm", "studing_bcg") {
  // The course and its lesson at the top of the panel, the steps under them.
  const TRect L = Area("Lesson");
  TTextStyle Title = kPanelText;
  Title.Bold = true;
  ScenarioLabel = SkinLabel("ScenarioLabel", this, L.Left + 20, L.Top + 12, "", Title);
  ScenarioLabel->Font()->SetSize(14);
  LessonLabel = SkinLabel("LessonLabel", this, L.Left + 20, L.Top + 46, "", Title);
  LabelSteps = SkinLabel("LabelSteps", this, L.Left + 20, L.Top + 82, "", kPanelText);
  JetButton1 = StoredSkinButton("JetButton1", [this](TObject* S) { JetButton1Click(S); });
  JetButton2 = StoredSkinButton("JetButton2", [this](TObject* S) { JetButton2Click(S); });
  ExerciseListBox =
      NewControl<TListBox>("ExerciseListBox", this, L.Left + 20, L.Top + 110, L.Width() - 40, 340);
  ExerciseListBox->SetStyle(lbOwnerDrawFixed);
  ExerciseListBox->SetItemHeight(30);
  ExerciseListBox->OnDrawItem = [this](TWinControl* C, int I, TRect R, TOwnerDrawState S) {
    ExerciseListBoxDrawItem(C, I, R, S);
  };
  ExerciseListBox->OnDblClick = [this](TObject* S) { BtnStartClick(S); };
  // The two images stay hidden; they only hold the done and to-do pictures that
  // ExerciseListBoxDrawItem paints on each row.
  auto Mark = [this](const std::string& Name, const char* Picture) {
    auto* I = NewControl<TVxImage>(Name, this, 0, 0, 24, 24);
    I->SetVisible(false);
    I->SetArchive(PageArchive());
    I->SetBitmapName(Picture);
    return I;
  };
  Image1 = Mark("Image1", vx::res::kStepDonePicture);
  Image2 = Mark("Image2", vx::res::kStepToDoPicture);
  BtnHelp = SkinButton("BtnHelp", [this](TObject* S) { BtnHelpClick(S); });
  BtnCourses = SkinButton("BtnCourses", [this](TObject* S) { BtnCoursesClick(S); });
  BtnMenu = SkinButton("BtnMenu", [this](TObject* S) { BtnMenuClick(S); });
  BtnStart = SkinButton("BtnStart", [this](TObject* S) { BtnStartClick(S); });
  EnterBtn = EnterKeyButton("EnterBtn", [this](TObject* S) { BtnStartClick(S); });
  TranslateTexts({"StuddingForm.Caption", "LabelSteps.Caption", "BtnStart.Caption", "BtnCourses.Caption",
                  "BtnMenu.Caption", "BtnHelp.Caption"});
  OnShow = [this](TObject* S) { FormShow(S); };
  OnClose = [this](TObject* S, TCloseAction& A) { FormClose(S, A); };
  LoadScenario();
}

// CurLesson counts from 1. With an empty script, CurLesson is still 1 but this returns null, which
// every caller checks.
const TCourseLesson* TStuddingForm::Lesson() const {
  if (CurLesson < 1 || CurLesson > static_cast<int>(Script.Lessons.size())) return nullptr;
  return &Script.Lessons[static_cast<size_t>(CurLesson - 1)];
}

// Both outputs are -1 unless the row for this student and LoadedCourse is found. Locate also
// leaves the table on that row, and NextExercise edits it straight after this call.
bool TStuddingForm::ReadPosition(int& L, int& E) {
  L = E = -1;
  if (!DM || !DM->TbCourse->Active()) return false;
  TVXDBTable* C = DM->TbCourse;
  if (!C->Locate("ID_STUDENT;ID_COURSE", VarArrayOf({Variant(HostStudent()), Variant(LoadedCourse)}), 0))
    return false;
  L = C->FieldByName("ID_LESSON")->AsInteger();
  E = C->FieldByName("ID_EXERCISE")->AsInteger();
  return true;
}

void TStuddingForm::LoadScenario() {
  SetErrorSection("TStuddingForm.LoadScenario");
  LoadedCourse = StudentCourse();
  Script = TCourseScript();
  std::vector<std::string> Lines;
  // With no course, or a script that cannot be read, Script stays empty and the title is cleared.
  // MSG301 is shown only when a course was actually set.
  if (LoadedCourse < 0 || !ReadCourseScript(LoadedCourse, Lines)) {
    ScenarioLabel->SetCaption("");
    if (LoadedCourse >= 0) HostMessage(Format(Translate("MSG301"), {CourseScriptMember(LoadedCourse)}));
  } else {
    Script = ParseCourseScript(Lines);
    LogSkippedScriptLines(CourseScriptMember(LoadedCourse), Script);
    ScenarioLabel->SetCaption(Script.Title);
  }
  // The exercise items are numbered by their place in the lesson.
  for (TCourseLesson& L : Script.Lessons)
    for (size_t I = 0; I < L.Exercises.size(); ++I) L.Exercises[I].Id = static_cast<int>(I) + 1;
  int L = 1, E = 1;
  // A course without a position row gets one at lesson 1, step 1. If the append fails, the insert
  // is cancelled and logged, and the page still starts at 1/1.
  if (LoadedCourse >= 0 && !ReadPosition(L, E) && DM && DM->TbCourse->Active()) {
    // A course chosen another way than on the course choice starts at its beginning.
    try {
      DM->TbCourse->Append();
      DM->TbCourse->FieldByName("ID_STUDENT")->SetAsInteger(HostStudent());
      DM->TbCourse->FieldByName("ID_COURSE")->SetAsInteger(LoadedCourse);
      DM->TbCourse->FieldByName("ID_LESSON")->SetAsInteger(1);
      DM->TbCourse->FieldByName("ID_EXERCISE")->SetAsInteger(1);
      DM->TbCourse->Post();
    } catch (const std::exception& Err) {
      if (DM->TbCourse->State() == dsInsert) DM->TbCourse->Cancel();
      LogAndContinue(Err);
    }
    L = E = 1;
  }
  // A stored lesson beyond the script is pulled back, e.g. lesson 7 of 5 becomes 5; with no
  // lessons it becomes 1.
  CurLesson = std::clamp(L, 1, std::max<int>(1, static_cast<int>(Script.Lessons.size())));
  ShowLesson(CurLesson);
  // ShowLesson has already selected the first open step; the stored exercise replaces that
  // selection only when it fits the list.
  CurExercise = E;
  if (E >= 1 && E <= ExerciseListBox->Items()->Count()) ExerciseListBox->SetItemIndex(E - 1);
}

// Each step is listed with a leading "+" when the exercise table has STATE "X" for this lesson,
// student, step Id and course (stored as text), or a blank otherwise. A failed lookup counts the
// step as open. The first open step is selected, or the first step when all are done.
void TStuddingForm::ShowLesson(int Index) {
  SetErrorSection("TStuddingForm.ShowLesson");
  CurLesson = Index;
  ExerciseListBox->Clear();
  const TCourseLesson* L = Lesson();
  LessonLabel->SetCaption(L ? L->Name : "");
  if (!L) return;
  const std::string C = IntToStr(LoadedCourse);
  int FirstOpen = -1;
  for (const TCourseStep& S : L->Exercises) {
    bool Done = false;
    try {
      TVXDBTable* E = DM ? DM->TbExercise : nullptr;
      Done =
          E && E->Active() &&
          E->Locate("ID_LESSON;ID_STUDENT;ID_EXERCISE;COURSE",
                    VarArrayOf({Variant(CurLesson), Variant(HostStudent()), Variant(S.Id), Variant(C)}), 0) &&
          E->FieldByName("STATE")->AsString() == "X";
    } catch (const std::exception& Err) {
      LogAndContinue(Err);
    }
    if (!Done && FirstOpen < 0) FirstOpen = S.Id - 1;
    ExerciseListBox->Items()->Add((Done ? "+" : " ") + S.Name);
  }
  ExerciseListBox->SetItemIndex(FirstOpen >= 0 ? FirstOpen : 0);
  // Each arrow is enabled only when the neighbouring lesson exists.
  JetButton1->SetEnabled(CurLesson > 1);
  JetButton2->SetEnabled(CurLesson < static_cast<int>(Script.Lessons.size()));
}

void TStuddingForm::ExerciseListBoxDrawItem(TWinControl*, int Index, TRect Rect, TOwnerDrawState State) {
  TCanvas* C = ExerciseListBox->Canvas();
  if (!C || Index < 0 || Index >= ExerciseListBox->Items()->Count()) return;
  const std::string Line = ExerciseListBox->Items()->Strings(Index);
  // The first character is only the done marker; the text drawn below leaves it out.
  const bool Done = !Line.empty() && Line[0] == '+';
  C->Brush()->SetColor(clWhite);
  C->FillRect(Rect);
  // The mark before the step: the done picture or the other one, its transparent colour left out.
  const int Y = (Rect.Top + Rect.Bottom) / 2;
  TBitmap* Mark = (Done ? Image1 : Image2)->Picture();
  if (!Mark->Empty()) {
    Mark->SetTransparent(true);
    C->Draw(Rect.Left + 2, Y - Mark->Height() / 2, Mark);
  }
  // A clear brush keeps the text from painting over the mark; the solid brush is restored for
  // later fills.
  C->Brush()->SetStyle(bsClear);
  C->Font()->Assign(*ExerciseListBox->Font());
  C->Font()->SetColor((State & odSelected) ? kSelectedText : kPageNavy);
  C->TextOut(Rect.Left + 30, Y - C->TextHeight("Ag") / 2, Line.empty() ? "" : Line.substr(1));
  C->Brush()->SetStyle(bsSolid);
}

void TStuddingForm::JetButton1Click(TObject*) {
  SetErrorSection("TStuddingForm.JetButton1Click");
  if (CurLesson > 1) ShowLesson(CurLesson - 1);
}

void TStuddingForm::JetButton2Click(TObject*) {
  SetErrorSection("TStuddingForm.JetButton2Click");
  if (CurLesson < static_cast<int>(Script.Lessons.size())) ShowLesson(CurLesson + 1);
}

// The return page is set before any check, so every page opened from here comes back. CurExercise
// follows the selection even when nothing starts; no selection gives 0.
void TStuddingForm::BtnStartClick(TObject*) {
  SetErrorSection("TStuddingForm.BtnStartClick");
  TPageHost* H = PageHost();
  if (H) H->SetReturnPage(this);
  const int Sel = ExerciseListBox->ItemIndex();
  CurExercise = Sel + 1;
  const TCourseLesson* L = Lesson();
  if (!H || !L || Sel < 0 || Sel >= static_cast<int>(L->Exercises.size())) return;
  const TCourseStep Step = L->Exercises[static_cast<size_t>(Sel)];
  const std::vector<std::string> P = SplitStepParams(Step.Params);
  const std::string& Type = P[0];
  if (Type == "HTML") {
    H->ShowPage(TPageId::LessonHtml);
    if (auto* F = dynamic_cast<TLessonHtmlForm*>(H->FindPage(TPageId::LessonHtml)))
      F->ShowHtmlLesson(P[1], L->Name, Step.Name);
  } else if (Type == "ExFix" || Type == "ExWords" || Type == "ExRandom") {
    int Count = 0;
    // ExWords and ExRandom need a positive count in the second field. For example, "0" or "abc"
    // shows MSG302 with the raw parameters, and nothing opens.
    if (Type != "ExFix" && (!ParseInt(P[1], Count) || Count <= 0)) {
      HostMessage(Format(Translate("MSG302"), {Step.Params}));
      return;
    }
    // ExFix's second field is a path under the program folder, expanded to a full path before the
    // folder check.
    const std::string TextFile = Type == "ExFix" ? ExpandFileName(ProgramPath(P[1])) : std::string();
    if (Type == "ExFix" && !CourseTextStepReadable(TextFile, Step.Name)) return;
    H->ShowPage(TPageId::StdLesson);
    auto* F = dynamic_cast<TStdLessonForm*>(H->FindPage(TPageId::StdLesson));
    if (!F) return;
    // Word and letter steps take the allowed letters and emphasis from the third and fourth
    // fields, with the lesson and step names as description and info.
    if (Type == "ExFix")
      F->RunCourseTextExercise(TextFile, L->Name, Step.Name);
    else if (Type == "ExWords")
      F->RunWordExercise(P[2], P[3], Count, L->Name, Step.Name);
    else
      F->RunLetterExercise(P[2], P[3], Count, L->Name, Step.Name);
  } else if (Type == "Gallery" || Type == "Bomber") {
    StartGame(Type == "Bomber", P);
  } else if (Type == "Certificate") {
    // The position is read fresh. With a stored 3/2, step 2 of lesson 3 qualifies and step 3 does
    // not. No position row gives -1, so the click does nothing.
    int Ls = -1, Es = -1;
    ReadPosition(Ls, Es);
    // Only a student who has reached the certificate step gets it.
    if (!(Ls > CurLesson || (Ls == CurLesson && CurExercise <= Es))) return;
    H->SetReturnPage(this);
    Hide();
    H->ShowPage(TPageId::Certificate);
    if (auto* F = dynamic_cast<TCertificateForm*>(H->FindPage(TPageId::Certificate))) F->Prepare(P[1]);
  }
}

// Only a missing file or one outside the document folders is refused here. The English log line
// names course, step and file; the pupil sees ERR632 or ERR633.
bool TStuddingForm::CourseTextStepReadable(const std::string& FileName, const std::string& StepName) {
  // The text of a step is a file of the course folders, confined to them as the course's pages
  // are: a script that leads elsewhere reads nothing. What is wrong is the installation's or the
  // script's, so the pupil hears the course and step and is sent to the teacher.
  const TDocumentFault Fault = DocumentPathFault(FileName);
  // Anything else wrong with the file the lesson screen names.
  if (Fault != TDocumentFault::Missing && Fault != TDocumentFault::Outside) return true;
  const bool Missing = Fault == TDocumentFault::Missing;
  LogAndContinue(Exception("course " + Script.Title + ", step " + StepName + ": " + FileName +
                           (Missing ? " is missing" : " lies outside the document folders")));
  HostMessage(TranslateFmt(Missing ? "ERR632" : "ERR633", {StepName, Script.Title, FileName}));
  return false;
}

bool TStuddingForm::StartGame(bool Bomber, const std::vector<std::string>& P) {
  int Level = 0;
  // The fourth field is the level. Gallery accepts any integer, the bomber only 1 to 3.
  if (!ParseInt(P[3], Level) || (Bomber && (Level < 1 || Level > 3))) {
    // The bomber has three levels; anything else would read past its level table.
    HostMessage(Format(Translate("MSG300"), {P[3]}));
    return false;
  }
  TPageHost* H = PageHost();
  if (!H) return false;
  Hide();
  bool Started = false;
  // A start that fails must not count the step as done, whatever the game reports meanwhile; an
  // end reported by a game that did start counts once the start is over.
  FStartingGame = true;
  FEndedWhileStarting = false;
  try {
    Started = H->StartGameStep(Bomber ? TGameKind::Bomber : TGameKind::Gallery, P[1], P[2], Level);
  } catch (const std::exception& E) {
    LogAndContinue(E);
    HostMessage(TranslateFmt("ERR601", {E.what()}));
    Started = false;
  }
  FStartingGame = false;
  // The page was hidden before the start, so a failed start shows the course page again.
  if (!Started) H->ShowPage(TPageId::Studding);
  // This is the deferred completion that NextExercise noted while the start was still running.
  if (Started && FEndedWhileStarting) NextExercise();
  return Started;
}

// Inside one transaction, this adds a lesson row with STATE "P" if none exists, then inserts or
// updates the step's row with STATE "X". Any error cancels open edits, rolls back and rethrows for
// NextExercise to report. DM must be set, which NextExercise checks first.
void TStuddingForm::RecordStep() {
  const TCourseLesson* L = Lesson();
  if (!L || CurExercise < 1 || CurExercise > static_cast<int>(L->Exercises.size())) return;
  const TCourseStep& Step = L->Exercises[static_cast<size_t>(CurExercise - 1)];
  const int S = HostStudent();
  const std::string C = IntToStr(LoadedCourse);
  TVXDBTable* Les = DM->TbLesson;
  TVXDBTable* Ex = DM->TbExercise;
  try {
    DM->DB->StartTransaction();
    if (!Les->Locate("ID_LESSON;ID_STUDENT;COURSE", VarArrayOf({Variant(CurLesson), Variant(S), Variant(C)}),
                     0)) {
      Les->Append();
      Les->FieldByName("ID_LESSON")->SetAsInteger(CurLesson);
      Les->FieldByName("ID_STUDENT")->SetAsInteger(S);
      Les->FieldByName("COURSE")->SetAsString(C);
      Les->FieldByName("STATE")->SetAsString("P");
      Les->FieldByName("DATE")->SetAsDateTime(Date());
      Les->FieldByName("TIME")->SetAsDateTime(Time());
      Les->Post();
    }
    if (Ex->Locate("ID_STUDENT;COURSE;ID_LESSON;ID_EXERCISE",
                   VarArrayOf({Variant(S), Variant(C), Variant(CurLesson), Variant(CurExercise)}), 0))
      Ex->Edit();
    else
      Ex->Append();
    Ex->FieldByName("ID_STUDENT")->SetAsInteger(S);
    Ex->FieldByName("ID_LESSON")->SetAsInteger(CurLesson);
    Ex->FieldByName("ID_EXERCISE")->SetAsInteger(CurExercise);
    Ex->FieldByName("COURSE")->SetAsString(C);
    Ex->FieldByName("STATE")->SetAsString("X");
    Ex->FieldByName("DATE")->SetAsDateTime(Date());
    Ex->FieldByName("TIME")->SetAsDateTime(Time());
    Ex->FieldByName("NAME")->SetAsString(Step.Name);
    Ex->FieldByName("PARAMETERS")->SetAsString(Step.Params);
    Ex->FieldByName("TYPE")->SetAsString(Step.Type);
    Ex->Post();
    DM->DB->Commit();
  } catch (...) {
    for (TVXDBTable* T : {Les, Ex})
      if (T->State() == dsEdit || T->State() == dsInsert) T->Cancel();
    if (DM->DB->InTransaction()) DM->Rollback();
    throw;
  }
}

// While a game is starting, the call is only noted and StartGame repeats it later. Completion
// counts only for the stored position: redoing step 2/1 while the row says 2/4 records and moves
// nothing.
void TStuddingForm::NextExercise() {
  SetErrorSection("TStuddingForm.NextExercise");
  if (FStartingGame) {
    FEndedWhileStarting = true;
    return;
  }
  if (!DM) return;
  int Ls = -1, Es = -1;
  if (!ReadPosition(Ls, Es) || Ls != CurLesson || Es != CurExercise) return;
  try {
    RecordStep();
  } catch (const std::exception& E) {
    // Nothing is recorded and the position stays: the step can be done again.
    LogAndContinue(E);
    HostMessage(TranslateFmt("MSG307", {DM->FailureReason(E)}));
    return;
  }
  const TCourseLesson* L = Lesson();
  bool Complete = false;
  // For example, finishing step 5 of 5 in lesson 2 of 3 moves to lesson 3, step 1. Finishing the
  // last step of the last lesson keeps CurLesson and sets Complete, so the stored row is not
  // written.
  ++CurExercise;
  if (!L || CurExercise > static_cast<int>(L->Exercises.size())) {
    CurExercise = 1;
    ++CurLesson;
    if (CurLesson > static_cast<int>(Script.Lessons.size())) {
      --CurLesson;
      Complete = true;
    }
  }
  ShowLesson(CurLesson);
  if (Complete) return;
  try {
    // ReadPosition places the course table on the student's row again before Edit. If the write
    // fails, the step stays recorded but the row keeps the old position.
    if (ReadPosition(Ls, Es)) {
      DM->TbCourse->Edit();
      DM->TbCourse->FieldByName("ID_EXERCISE")->SetAsInteger(CurExercise);
      DM->TbCourse->FieldByName("ID_LESSON")->SetAsInteger(CurLesson);
      DM->TbCourse->Post();
    }
  } catch (const std::exception& E) {
    if (DM->TbCourse->State() == dsEdit) DM->TbCourse->Cancel();
    LogAndContinue(E);
  }
  if (CurExercise <= ExerciseListBox->Items()->Count()) ExerciseListBox->SetItemIndex(CurExercise - 1);
}

void TStuddingForm::FormShow(TObject*) {
  SetErrorSection("TStuddingForm.FormShow");
  // A course changed elsewhere, such as on the course choice page, reloads the script. Otherwise
  // the marks are refreshed and the selection that ShowLesson reset is put back.
  if (StudentCourse() != LoadedCourse)
    LoadScenario();
  else {
    const int Sel = ExerciseListBox->ItemIndex();
    ShowLesson(CurLesson);
    if (Sel >= 0 && Sel < ExerciseListBox->Items()->Count()) ExerciseListBox->SetItemIndex(Sel);
  }
}

void TStuddingForm::FormClose(TObject*, TCloseAction& Action) {
  SetErrorSection("TStuddingForm.FormClose");
  // Closing frees the page; the page factory builds a new one when it is needed again.
  Action = caFree;
}

void TStuddingForm::BtnCoursesClick(TObject*) {
  SetErrorSection("TStuddingForm.BtnCoursesClick");
  if (PageHost()) {
    PageHost()->SetReturnPage(this);
    PageHost()->ShowPage(TPageId::Scenario);
  }
}

void TStuddingForm::BtnMenuClick(TObject*) {
  SetErrorSection("TStuddingForm.BtnMenuClick");
  Close();
  if (PageHost()) PageHost()->ShowPage(TPageId::Main);
}

void TStuddingForm::BtnHelpClick(TObject*) {
  SetErrorSection("TStuddingForm.BtnHelpClick");
  if (PageHost()) PageHost()->ShowHelp("help/help_course.htm");
}

// Registers this page's factory together with the course choice, certificate, statistics and
// options pages.
void RegisterCoursePages() {
  RegisterScenarioPage();
  RegisterPageFactory(TPageId::Studding, [] { return static_cast<TForm*>(new TStuddingForm(nullptr)); });
  RegisterCertificatePage();
  RegisterStatPage();
  RegisterOptionsPage();
}
