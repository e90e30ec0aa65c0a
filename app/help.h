// The help page: the help documents in a frames viewer, and OK back to the menu.
#pragma once

#include "skinpages/SkinPage.h"

class TVxButton;
class TFrameViewer;

class THelpForm : public TSkinPage {
 public:
  explicit THelpForm(TComponent* AOwner);
  std::string ClassName() const override { return "THelpForm"; }

  TVxButton* BtnOK = nullptr;
  TButton* EnterButton = nullptr;
  TFrameViewer* FrameViewer = nullptr;

  void FormShow(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void EnterButtonClick(TObject* Sender);
};
