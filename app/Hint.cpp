#include "app/Hint.h"

#include <memory>

#include "app/panel.h"
#include "controls/vxbutton.h"
#include "htmlview/htmlview.h"
#include "platform/core/fileutils.h"
#include "services/MsgDialog.h"
#include "services/OptionsReg.h"
#include "services/VxLang.h"
#include "services/ZLIBArchive.h"
#include "services/ZLibTools.h"
#include "services/fmELog.h"
#include "services/translations.h"
#include "tutor/ResourceNames.h"

THintForm* HintForm = nullptr;

THintForm::THintForm(TComponent* AOwner)
    : TSkinPage(AOwner, "HintForm", "instruction_bcg",
                TPageStyle().Dialog().Font(12, true).Colour(kPageBlue)) {
  SetPosition(poOwnerFormCenter);
  SetClientWidth(540);
  SetClientHeight(420);

  HTMLViewer = AreaControl<THTMLViewer>("HTMLViewer");
  HTMLViewer->SetDefBackground(kPageBlue);
  HTMLViewer->SetBorderStyle(htNone);
  HTMLViewer->SetHistoryMaxCount(0);
  HTMLViewer->DefFontName = "Times New Roman";
  HTMLViewer->SetDefPreFontName("Courier New");
  HTMLViewer->DefFontColor = clBlack;
  HTMLViewer->CharSet = EASTEUROPE_CHARSET;

  CaptionStyle = TTextStyle{"MS Sans Serif", 10, kPageBlue, true};
  PrevButton = SkinButton("PrevButton", [this](TObject* S) { NextButtonClick(S); });
  BtnOK = SkinButton("BtnOK", [this](TObject* S) { BtnOKClick(S); });
  NextButton = SkinButton("NextButton", [this](TObject* S) { NextButtonClick(S); });
  PrevButton->SetTag(-1);
  NextButton->SetTag(1);

  EnterButton = EnterKeyButton("EnterButton", [this](TObject* S) { BtnOKClick(S); });
  // Esc closes the tip as OK does, as it closes the about box.
  EnterButton->SetCancel(true);

  ShowAtStartupCheckBox = new TCheckBox(this);
  ShowAtStartupCheckBox->SetName("ShowAtStartupCheckBox");
  ShowAtStartupCheckBox->SetParent(this);
  // On the background's own strip under the text panel; a box placed higher straddles the
  // panel's edge and loses the descenders of its caption.
  const TRect Strip = Area("StartupStrip");
  PlaceOnPage(ShowAtStartupCheckBox, TRect(Strip.Left + 8, Strip.Top, Strip.Right - 8, Strip.Bottom));
  ShowAtStartupCheckBox->Font()->SetColor(kPageBlue);  // dark on the panel's light foot

  for (const char* P : {"PrevButton.Caption", "NextButton.Caption", "EnterButton.Caption", "BtnOK.Caption",
                        "ShowAtStartupCheckBox.Caption", "HintForm.Caption"})
    VxLanguage1->Properties()->Add(P);

  OnCreate = [this](TObject* S) { FormCreate(S); };
  OnClose = [this](TObject* S, TCloseAction& A) { FormClose(S, A); };
}

THintForm::~THintForm() {
  if (HintForm == this) HintForm = nullptr;
}

void THintForm::FormCreate(TObject*) {
  SetErrorSection("THintForm.FormCreate");
  HintNumber = vx::setting::HintNumber.Read();
  ShowAtStartupCheckBox->SetChecked(vx::setting::ShowHintAtStartup.Read());
  VxLanguage1->Translate();
  LoadHintList();
}

bool THintForm::LoadHintList() {
  try {
    HintArchive = std::make_unique<TZLBArchive>(nullptr);
    if (!HintArchive->OpenArchive(ProgramPath(vx::res::kHintsArchive))) throw Exception("no tips");
    auto Names = std::make_unique<TStringList>();
    TZLBEntry E;
    for (int I = 0; I < HintArchive->Count(); ++I) {
      HintArchive->GetEntry(I, E);
      Names->Add(E.Name());
    }
    Names->Sort();
    HintNames = std::move(Names);
    return true;
  } catch (const std::exception& E) {
    // Without its tips archive the program goes on without the tip of the day.
    LogAndContinue(E);
    HintNames.reset();
    return false;
  }
}

bool THintForm::ShowHint(int Step) {
  if (!HintNames || HintNames->Count() == 0) return false;
  for (int Tried = 0; Tried < HintNames->Count(); ++Tried, HintNumber += Step < 0 ? -1 : 1) {
    std::string Problem;
    if (ShowTip(Problem)) return true;
    // A damaged tips archive is told once a dialog, not once a tip.
    if (!FProblemTold) {
      FProblemTold = true;
      TranslatedMessageDlg(Problem, mtWarning, MsgDlgButton(mbOK), 0);
    }
  }
  return false;
}

bool THintForm::ShowTip(std::string& Problem) {
  if (HintNumber >= HintNames->Count()) HintNumber = 0;
  if (HintNumber < 0) HintNumber = HintNames->Count() - 1;
  const std::string Name = HintNames->Strings(HintNumber);
  try {
    // A tip is a page of a few kilobytes: one that would inflate far beyond that is not shown,
    // and the user hears which one it is instead of waiting for it.
    const int Index = HintArchive->IndexOf(Name);
    TZLBEntry E;
    if (Index >= 0) HintArchive->GetEntry(Index, E);
    if (Index >= 0 && E.Size() > MaxPageMemberSize) {
      LogAndContinue(Exception(ProgramPath(vx::res::kHintsArchive) + ": " + Name + " inflates to " +
                               std::to_string(E.Size()) + " bytes"));
      Problem = TranslateFmt(
          "ERR631", {Name, ProgramPath(vx::res::kHintsArchive), static_cast<int>(MaxPageMemberSize >> 10)});
      return false;
    }
    TStringList Tip;
    HintArchive->ExtractAndLoad(
        Name, [&Tip](TStream* S) { Tip.LoadFromStream(S); }, MaxPageMemberSize);
    HTMLViewer->LoadFromStrings(&Tip);
    return true;
  } catch (const std::exception& E) {
    // The user hears which file is damaged; the log has the tip and why.
    LogAndContinue(Exception(ProgramPath(vx::res::kHintsArchive) + ": " + Name + ": " + E.what()));
    Problem = TranslateFmt("ERR613", {ProgramPath(vx::res::kHintsArchive)});
    return false;
  }
}

void THintForm::NextButtonClick(TObject* Sender) {
  SetErrorSection("THintForm.NextButtonClick");
  auto* Button = dynamic_cast<TComponent*>(Sender);
  const int Step = Button ? static_cast<int>(Button->Tag()) : 0;
  HintNumber += Step;
  ShowHint(Step);
}

void THintForm::BtnOKClick(TObject*) {
  SetErrorSection("THintForm.BtnOKClick");
  Close();
}

void THintForm::FormClose(TObject*, TCloseAction& Action) {
  SetErrorSection("THintForm.FormClose");
  HintNames.reset();
  HintArchive.reset();
  ++HintNumber;
  vx::setting::HintNumber.Write(HintNumber);
  vx::setting::ShowHintAtStartup.Write(ShowAtStartupCheckBox->Checked());
  Action = caFree;
  if (PanelForm && PanelForm->ClearPanel->ClientForm()) PanelForm->ClearPanel->ClientForm()->Repaint();
}

void RunHintDialog(TComponent* Owner) {
  // The dialog lives while it runs. Closing released it for later; it goes when this returns (a
  // release of a freed form is left alone), and so it does when showing it fails.
  auto F = std::make_unique<THintForm>(Owner);
  HintForm = F.get();
  F->AfterConstruction();
  if (!F->ShowHint()) return;
  F->ShowModal();
}
