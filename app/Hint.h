// The tip of the day: a dialog over the menu that shows one HTML tip of hints.zlb, with Prev and
// Next, and remembers which tip comes next time.
#pragma once

#include <memory>

#include "skinpages/SkinPage.h"

class TVxButton;
class THTMLViewer;
class TZLBArchive;

class THintForm : public TSkinPage {
 public:
  explicit THintForm(TComponent* AOwner);
  ~THintForm() override;
  std::string ClassName() const override { return "THintForm"; }

  TVxButton *BtnOK = nullptr, *PrevButton = nullptr, *NextButton = nullptr;
  TButton* EnterButton = nullptr;
  TCheckBox* ShowAtStartupCheckBox = nullptr;
  THTMLViewer* HTMLViewer = nullptr;

  int HintNumber = 0;
  std::unique_ptr<TStringList> HintNames;  // sorted member names, or none
  std::unique_ptr<TZLBArchive> HintArchive;

  void FormCreate(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void BtnOKClick(TObject* Sender);
  void NextButtonClick(TObject* Sender);
  bool LoadHintList();
  // Shows tip HintNumber (wrapped into the list). A tip that cannot be shown is passed over for
  // the next one in the direction Step (+1 or -1), so one damaged tip never hides the others; the
  // first such tip of the dialog is told, every one is logged. False when no tip can be shown.
  bool ShowHint(int Step = 1);

 private:
  // Shows tip HintNumber; false, with what the user is told in Problem, when it cannot be shown.
  bool ShowTip(std::string& Problem);
  bool FProblemTold = false;
};

// The tips global: the dialog while it is shown.
extern THintForm* HintForm;

// Creates the dialog owned by Owner and shows it modally when a tip can be shown; otherwise it
// is freed unseen.
void RunHintDialog(TComponent* Owner);
