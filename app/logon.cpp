#include "app/logon.h"

#include "app/HTMLInstruction.h"
#include "app/panel.h"
#include "controls/vxbutton.h"
#include "controls/vximage.h"
#include "services/MsgDialog.h"
#include "services/OptionsReg.h"
#include "services/VxLang.h"
#include "services/fmELog.h"
#include "services/translations.h"
#include "tutor/DataModule.h"
#include "tutor/EngineFailure.h"
#include "tutor/ResourceNames.h"

TLogonForm* LogonForm = nullptr;

namespace {

constexpr int kNameLength = 45;  // the width of student.NAME

int Ask(const std::string& Id, TMsgDlgType Type, TMsgDlgButtons Buttons) {
  return TranslatedMessageDlg(Translate(Id), Type, Buttons, 0);
}

// A message with OK and Abort; Abort ends the program.
void TellOrEnd(const std::string& Text) {
  if (TranslatedMessageDlg(Text, mtInformation, MsgDlgButton(mbOK) | MsgDlgButton(mbAbort), 0) == mrAbort)
    Application->Terminate();
}

std::string Fmt(const std::string& Id, std::initializer_list<FormatArg> Args) {
  return Translations ? Translations->LookupFmt(Id, Args) : Id;
}

// What is wrong with the group a shared database is configured with, in the teacher's words;
// "" when the group is there.
std::string GroupProblemText(const TSharedGroup& G) {
  switch (G.State) {
    case TSharedGroup::sgOk:
      return std::string();
    case TSharedGroup::sgNotNumber:
      return Fmt("MSG206", {DM->DatabaseFolder(), G.Param, G.Value});
    case TSharedGroup::sgMissing:
      return Fmt("MSG207", {DM->DatabaseFolder(), G.Id, G.Param});
    case TSharedGroup::sgNotSet:
      break;
  }
  return Translate("MSG014");
}

// Why the data module's last logon failed, in the user's words. A database that this user cannot
// write is named first: every write of a logon fails there, whatever the engine reported.
std::string LogonFailureText() {
  if (!DM) return Translate("MSG008");
  switch (DM->LogonFailure) {
    case lfElsewhere:
      return Translate("MSG008");
    case lfNoStudent:
      return Translate("MSG204");
    default:
      break;
  }
  if (DM->LogonFailure == lfBusy) return Fmt("MSG203", {DM->DatabaseFolder()});
  const std::string Problem = DM->WriteProblem();
  if (!Problem.empty()) return Fmt("MSG200", {DM->DatabaseFolder(), Problem});
  return Fmt("MSG202", {DM->LogonReason.empty() ? DM->LogonError : DM->LogonReason});
}

}  // namespace

TLogonForm::TLogonForm(TComponent* AOwner)
    : TSkinPage(AOwner, "LogonForm", "students_bcg", TPageStyle().Dialog().Font(12, true).Colour(clGreen)) {
  SetBorderStyle(bsNone);
  SetClientWidth(520);
  SetClientHeight(360);

  Notebook = NewControl<TNotebook>("Notebook", this, 0, 0, ClientWidth(), ClientHeight());
  Notebook->SetAlign(alClient);
  Notebook->SetPageNames({"0", "1"});
  TPage* P0 = Notebook->PageByName("0");
  TPage* P1 = Notebook->PageByName("1");
  // Each notebook page covers the dialog: each shows the background itself.
  VxImage1->SetParent(P0);
  VxImage2 = Backdrop("VxImage2", P1);

  // The list and the new student's name stand on the picture's panel.
  const TRect Panel = Area("StudentPanel");
  const int Left = Panel.Left + 10, Width = Panel.Width() - 20;
  Label1 = SkinLabel("Label1", P0, Left, Panel.Top + 10, "");
  Label1->SetBounds(Left, Panel.Top + 10, Width, 22);
  StudentsBox1 = NewControl<TComboBox>("StudentsBox1", P0, Left, Panel.Top + 40, Width, 28);
  StudentsBox1->SetStyle(csDropDownList);
  ShowAtStartupCheckBox =
      NewControl<TCheckBox>("ShowAtStartupCheckBox", P0, Left, Panel.Top + 156, Width, 24);
  CaptionStyle = TTextStyle{"MS Sans Serif", 10, kPageBlue, true};
  AddButton = SkinButton(
      "AddButton", [this](TObject* S) { AddButtonClick(S); }, P0);
  DelButton = SkinButton(
      "DelButton", [this](TObject* S) { DelButtonClick(S); }, P0);
  HelpButton = SkinButton(
      "HelpButton", [this](TObject* S) { JetButton2Click(S); }, P0);
  OkButton = SkinButton(
      "OkButton", [this](TObject* S) { OKButton1Click(S); }, P0);
  EnterBtn1 = EnterKeyButton(
      "EnterBtn1", [this](TObject* S) { OKButton1Click(S); }, P0);

  Label3 = SkinLabel("Label3", P1, Left, Panel.Top + 10, "");
  Label3->SetBounds(Left, Panel.Top + 10, Width, 22);
  Edit1 = NewControl<TEdit>("Edit1", P1, Left, Panel.Top + 40, Width, 28);
  Edit1->SetMaxLength(kNameLength);
  RadioButton1 = NewControl<TRadioButton>("RadioButton1", P1, Left, Panel.Top + 90, 200, 24);
  RadioButton1->SetChecked(true);
  RadioButton2 = NewControl<TRadioButton>("RadioButton2", P1, Left + 220, Panel.Top + 90, 200, 24);
  OkButton2 = SkinButton(
      "OkButton2", [this](TObject* S) { FlatButton3Click(S); }, P1);
  CancelButton = SkinButton(
      "CancelButton", [this](TObject* S) { FlatButton4Click(S); }, P1);
  EnterBtn2 = EnterKeyButton(
      "EnterBtn2", [this](TObject* S) { FlatButton3Click(S); }, P1);

  for (const char* P : {"LogonForm.Caption", "Label1.Caption", "ShowAtStartupCheckBox.Caption",
                        "EnterBtn1.Caption", "Label3.Caption", "RadioButton1.Caption", "RadioButton2.Caption",
                        "EnterBtn2.Caption", "AddButton.Caption", "DelButton.Caption", "HelpButton.Caption",
                        "OkButton.Caption", "OkButton2.Caption", "CancelButton.Caption"})
    VxLanguage1->Properties()->Add(P);

  OnCreate = [this](TObject* S) { FormCreate(S); };
  OnShow = [this](TObject* S) { FormShow(S); };
  OnClose = [this](TObject* S, TCloseAction& A) { FormClose(S, A); };
}

TLogonForm::~TLogonForm() {
  if (LogonForm == this) LogonForm = nullptr;
}

void TLogonForm::SetPage(const std::string& Name) {
  Notebook->SetActivePage(Name);
  EnterBtn1->SetEnabled(Name == "0");
  EnterBtn2->SetEnabled(Name == "1");
  if (Name == "1")
    Edit1->SetFocus();
  else if (StudentsBox1->CanFocus())
    StudentsBox1->SetFocus();
}

void TLogonForm::FormCreate(TObject*) {
  SetErrorSection("TLogonForm.FormCreate");
  LoggedOn = false;
  VxLanguage1->Translate();
  SetPage("0");
}

void TLogonForm::FormShow(TObject*) {
  SetErrorSection("TLogonForm.FormShow");
  const bool Local = !DM || DM->DBLocal;
  const bool AtStartup = vx::setting::ShowLogonAtStartup.Read();
  ShowAtStartupCheckBox->SetChecked(AtStartup || !Local);
  ShowAtStartupCheckBox->SetEnabled(Local);
  FillStudents();
  SetPage(Notebook->ActivePage());
  // An empty list because the shared database's group is wrong is explained over the dialog.
  if (!Local && DM && DM->SharedGroup.State != TSharedGroup::sgOk) {
    TLogonForm* Self = this;
    Application->QueueCall([Self] {
      if (LogonForm != Self || !DM) return;
      SetErrorSection("TLogonForm.FormShow");
      TranslatedMessageDlg(GroupProblemText(DM->SharedGroup), mtInformation, MsgDlgButton(mbOK), 0);
    });
  }
}

void TLogonForm::FillStudents() {
  Bookmarks.clear();
  StudentsBox1->Clear();
  if (!DM || !DM->TbStudent->Active()) return;
  TVXDBTable* T = DM->TbStudent;
  T->Refresh();
  const TBookmark Current = T->IsEmpty() ? TBookmark() : T->GetBookmark();
  int Selected = -1;
  T->DisableControls();
  try {
    for (T->First(); !T->Eof(); T->Next()) {
      const TBookmark B = T->GetBookmark();
      if (!Current.empty() && T->CompareBookmarks(B, Current) == 0)
        Selected = static_cast<int>(Bookmarks.size());
      StudentsBox1->Items()->Add(T->FieldByName("NAME")->AsString());
      Bookmarks.push_back(B);
    }
    if (!Current.empty() && T->BookmarkValid(Current)) T->GotoBookmark(Current);
  } catch (...) {
    T->EnableControls();
    throw;
  }
  T->EnableControls();
  if (Selected < 0 && !Bookmarks.empty()) Selected = 0;
  StudentsBox1->SetItemIndex(Selected);
}

bool TLogonForm::LogonStudent(int GroupId, int StudentId) {
  SetErrorSection("TLogonForm.LogonStudent");
  // The student logged on here now logs out.
  SettleKeptExercises();
  if (DM && DM->Logon(GroupId, StudentId) == 0) return true;
  TellOrEnd(LogonFailureText());
  return false;
}

void TLogonForm::OKButton1Click(TObject*) {
  SetErrorSection("TLogonForm.OKButton1Click");
  const int Item = StudentsBox1->ItemIndex();
  if (StudentsBox1->Items()->Count() == 0 || Item < 0 || Item >= static_cast<int>(Bookmarks.size())) {
    if (Ask("MSG011", mtInformation, MsgDlgButton(mbOK) | MsgDlgButton(mbAbort)) == mrAbort)
      Application->Terminate();
    return;
  }
  TVXDBTable* T = DM->TbStudent;
  bool Gone = false;
  try {
    // The row the item names, found by its bookmark; another PC may have removed it meanwhile.
    const TBookmark& B = Bookmarks[static_cast<std::size_t>(Item)];
    Gone = !T->BookmarkValid(B);
    if (!Gone) {
      DM->GotoStudent(B);
      Gone = T->FieldByName("NAME")->AsString() != StudentsBox1->Items()->Strings(Item);
    }
  } catch (const std::exception& E) {
    // The database cannot show this student (a table damaged where his rows lie, another copy
    // holding it): said why, and every other student can still be chosen.
    if (!DamagedTableFile(E).empty() || IsLockConflict(E)) {
      LogAndContinue(E);
      TellOrEnd(Fmt("MSG202", {DM->FailureReason(E)}));
      return;
    }
    Gone = true;
  }
  if (Gone) {
    // Removed at another PC since the list was filled: the list is shown as it is now.
    FillStudents();
    TellOrEnd(Translate("MSG204"));
    return;
  }
  vx::setting::ShowLogonAtStartup.Write(ShowAtStartupCheckBox->Checked());
  if (LogonStudent(T->FieldByName("ID_GROUP")->AsInteger(), T->FieldByName("ID_STUDENT")->AsInteger())) {
    LoggedOn = true;
    SetModalResult(mrOk);
  }
}

bool TLogonForm::EditingAllowed() {
  if (!DM || DM->DBLocal) return true;
  return DM->GetParam("allow_edit", "1") == "1";
}

void TLogonForm::AddButtonClick(TObject*) {
  SetErrorSection("TLogonForm.AddButtonClick");
  if (!EditingAllowed()) {
    Ask("MSG007", mtInformation, MsgDlgButton(mbOK));
    return;
  }
  Edit1->Clear();
  SetPage("1");
}

void TLogonForm::FlatButton4Click(TObject*) {
  SetErrorSection("TLogonForm.FlatButton4Click");
  SetPage("0");
}

void TLogonForm::DelButtonClick(TObject*) {
  SetErrorSection("TLogonForm.DelButtonClick");
  if (!EditingAllowed()) {
    Ask("MSG006", mtInformation, MsgDlgButton(mbOK));
    return;
  }
  if (StudentsBox1->Items()->Count() <= 1) {
    Ask("MSG004", mtInformation, MsgDlgButton(mbOK));
    return;
  }
  const int Item = StudentsBox1->ItemIndex();
  if (Item < 0 || Item >= static_cast<int>(Bookmarks.size())) return;
  const std::string Name = StudentsBox1->Items()->Strings(Item);
  if (Ask("MSG005", mtConfirmation, mbYesNo) != mrYes) return;
  // The row is found by the item's own bookmark and checked by name: rows that other PCs added
  // or removed meanwhile must not make another student go.
  TVXDBTable* T = DM->TbStudent;
  try {
    const TBookmark& B = Bookmarks[static_cast<std::size_t>(Item)];
    if (T->BookmarkValid(B)) {
      DM->GotoStudent(B);
      if (T->FieldByName("NAME")->AsString() == Name) T->Delete();
    }
  } catch (const std::exception& E) {
    // Gone at another PC: the list is shown again as it is now. A database this user cannot write,
    // a damaged table or another copy holding the database is told.
    const std::string Problem = DM->WriteProblem();
    if (!Problem.empty())
      TranslatedMessageDlg(Fmt("MSG208", {DM->DatabaseFolder(), Problem}), mtInformation, MsgDlgButton(mbOK),
                           0);
    else if (!DamagedTableFile(E).empty() || IsLockConflict(E))
      TranslatedMessageDlg(Fmt("MSG213", {DM->FailureReason(E)}), mtInformation, MsgDlgButton(mbOK), 0);
  }
  FillStudents();
}

void TLogonForm::JetButton2Click(TObject*) {
  SetErrorSection("TLogonForm.JetButton2Click");
  ShowPopUpHelp("help/help_logon.htm");
}

void TLogonForm::FlatButton3Click(TObject*) {
  SetErrorSection("TLogonForm.FlatButton3Click");
  const std::string Name = Trim(Edit1->Text()).substr(0, kNameLength);
  if (Name.empty() || !DM) return;
  int Group = -1;
  if (!DM->DBLocal) {
    TSharedGroup G = DM->SharedGroup;
    if (G.State == TSharedGroup::sgOk) {
      // The group may have been removed since the start.
      try {
        if (!DM->TbGroup->Locate("ID_GROUP", G.Id, 0)) G.State = TSharedGroup::sgMissing;
      } catch (const std::exception&) {
        G.State = TSharedGroup::sgMissing;
      }
    }
    if (G.State != TSharedGroup::sgOk) {
      // Without a group nothing is saved, whether the user goes back or ends the program.
      TellOrEnd(GroupProblemText(G));
      return;
    }
    Group = G.Id;
  }
  TVXDBTable* T = DM->TbStudent;
  try {
    if (!DM->DB->InTransaction()) DM->DB->StartTransaction();
    T->Append();
    T->FieldByName("SEX")->SetAsString(RadioButton1->Checked() ? "M" : "W");
    T->FieldByName("NAME")->SetAsString(Name);
    T->FieldByName("COURSE")->SetAsInteger(-1);
    T->FieldByName("ID_GROUP")->SetAsInteger(Group);
    T->Post();
    DM->DB->Commit();
    vx::setting::ShowLogonAtStartup.Write(ShowAtStartupCheckBox->Checked());
    const int Student = T->FieldByName("ID_STUDENT")->AsInteger();
    const int RowGroup = T->FieldByName("ID_GROUP")->AsInteger();
    if (DM->DB->InTransaction()) DM->DB->Commit();
    if (LogonStudent(RowGroup, Student)) {
      LoggedOn = true;
      SetModalResult(mrOk);
      return;
    }
    SetPage("0");
    FillStudents();
  } catch (const std::exception& E) {
    try {
      if (T->State() == dsInsert || T->State() == dsEdit) T->Cancel();
      if (DM->DB->InTransaction()) DM->Rollback();
    } catch (const std::exception&) {
      // The failure of the add is the one told below.
    }
    // Nothing was saved; the dialog stays open with the name typed, and says why.
    const std::string Problem = DM->WriteProblem();
    TellOrEnd(Problem.empty() ? Fmt("MSG205", {DM->FailureReason(E)})
                              : Fmt("MSG201", {DM->DatabaseFolder(), Problem}));
  }
}

void TLogonForm::FormClose(TObject*, TCloseAction& Action) {
  SetErrorSection("TLogonForm.FormClose");
  if (!LoggedOn) Application->Terminate();
  Action = caFree;
}

void TellLogonFailure() {
  TellOrEnd(LogonFailureText());
}

void SettleKeptExercises() {
  if (!DM || DM->PendingSaves() == 0) return;
  DM->SavePending(true);
  const int Lost = DM->PendingSaves();
  // A program ended from outside (a signal, the session's end) has nobody to tell; the log has it.
  if (Lost == 0 || Application->Terminated()) return;
  TranslatedMessageDlg(Fmt("ERR522", {Lost, DM->DatabaseFolder()}), mtWarning, MsgDlgButton(mbOK), 0);
}

void ShowLogonDialog() {
  if (!LogonForm) LogonForm = new TLogonForm(nullptr);
  TLogonForm* F = LogonForm;
  F->ShowModal();
  // Closing released it for later; it goes now (a release of a freed form is left alone).
  delete F;
}
