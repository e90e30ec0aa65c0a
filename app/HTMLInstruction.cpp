/*
 * Gives the pop-up help and the instruction box one base that holds an HTML frame viewer and an OK
 * button. The two subclasses differ only in name, background, style section and size. Each Show
 * function creates its dialog, loads a document and runs it modally.
 */
#include "app/HTMLInstruction.h"

#include <memory>

#include "app/SelectForm.h"
#include "app/panel.h"
#include "controls/vxbutton.h"
#include "htmlview/framview.h"
#include "platform/core/datetime.h"
#include "platform/core/fileutils.h"
#include "services/VxLang.h"
#include "services/fmELog.h"

THtmlBox::THtmlBox(TComponent* AOwner, const std::string& Name, const std::string& Background,
                   const TPageStyle& Style)
    : TSkinPage(AOwner, Name, Background, TPageStyle(Style).Dialog().Font(0).Colour(kPageBlue)) {
  FrameViewer = AreaControl<TFrameViewer>("FrameViewer");
  SetUpDocumentViewer(FrameViewer, kPageBlue);
  FrameViewer->SetNoSelect(true);
  CaptionStyle = TTextStyle{nullptr, 10, kPageBlue, true};
  BtnOK = SkinButton("BtnOK", [this](TObject*) { SetModalResult(mrOk); });
  // This button has no handler: being the cancel button with result mrOk, it ends the modal run
  // with mrOk.
  EnterButton = EnterKeyButton("EnterButton", nullptr);
  EnterButton->SetCancel(true);
  EnterButton->SetModalResult(mrOk);
}

void THtmlBox::LoadDocument(const std::string& Document) {
  // A document that cannot be shown: the box says which and why; it must not end the program.
  LoadViewerDocument(FrameViewer, Document);
}

TPopUpHelpForm::TPopUpHelpForm(TComponent* AOwner)
    : THtmlBox(AOwner, "PopUpHelpForm", "popuphelp_bcg", TPageStyle().Section("MainForm")) {
  SetClientWidth(600);
  SetClientHeight(450);
  TranslateTexts({"PopUpHelpForm.Caption", "BtnOK.Caption"});
}

TMessageForm2::TMessageForm2(TComponent* AOwner) : THtmlBox(AOwner, "MessageForm2", "instruction_bcg") {
  SetClientWidth(540);
  SetClientHeight(420);
  TranslateTexts({"MessageForm2.Caption", "BtnOK.Caption"});
}

void ShowInstructionBox(const std::string& Caption, const std::string& Document) {
  // The unique_ptr frees the dialog when the function returns, also when loading or showing
  // throws.
  std::unique_ptr<TMessageForm2> F(new TMessageForm2(PanelForm));
  F->SetCaption(Caption);
  F->LoadDocument(Document);
  F->ShowModal();
}

void ShowPopUpHelp(const std::string& Document) {
  std::unique_ptr<TPopUpHelpForm> F(new TPopUpHelpForm(PanelForm));
  F->LoadDocument(Document);
  F->ShowModal();
}
