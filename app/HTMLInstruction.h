// The instruction box and the pop-up help: a dialog over the page, the size of its picture, that
// shows one HTML document of the program folder without letting its text be selected, closed
// with OK.
#pragma once

#include <string>

#include "skinpages/SkinPage.h"

class TVxButton;
class TFrameViewer;

// What the two dialogs share: the document view, OK and the Enter and Esc keys that close.
class THtmlBox : public TSkinPage {
 public:
  // Style: what the dialog adds to the boxes' look (its section of translation.txt).
  THtmlBox(TComponent* AOwner, const std::string& Name, const std::string& Background,
           const TPageStyle& Style = TPageStyle());
  TFrameViewer* FrameViewer = nullptr;
  TVxButton* BtnOK = nullptr;
  TButton* EnterButton = nullptr;
  // Shows the document (relative to the program folder; a page or a frameset); one that cannot be
  // shown is replaced by the page that says why.
  void LoadDocument(const std::string& Document);
};

// The help window of a dialog or page (its texts: the main menu's section).
class TPopUpHelpForm : public THtmlBox {
 public:
  explicit TPopUpHelpForm(TComponent* AOwner);
  std::string ClassName() const override { return "TPopUpHelpForm"; }
};

// The about box and the instruction boxes of the lessons.
class TMessageForm2 : public THtmlBox {
 public:
  explicit TMessageForm2(TComponent* AOwner);
  std::string ClassName() const override { return "TMessageForm2"; }
};

// The about box and instruction boxes (Document relative to the program folder), under Caption.
void ShowInstructionBox(const std::string& Caption, const std::string& Document);
// The help window of a dialog or page.
void ShowPopUpHelp(const std::string& Document);
