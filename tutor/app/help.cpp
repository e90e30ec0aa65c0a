/*
 * Builds the help page in code: a full-size background picture, an HTML viewer, a skinned OK
 * button, a hidden default button and a translator for the texts. Showing the page reports the
 * activity and loads help/index.htm into the viewer. Either button closes the form and asks the
 * panel for its main page, and closing frees the form.
 */
#include "tutor/app/help.h"

#include <iostream>

#include "controls/vxbutton.h"
#include "controls/vximage.h"
#include "htmlview/framview.h"
#include "platform/core/datetime.h"
#include "platform/core/fileutils.h"
#include "services/VxLang.h"
#include "services/fmELog.h"
#include "services/translations.h"
#include "tutor/app/panel.h"
#include "tutor/core/DataModule.h"
#include "tutor/core/ResourceNames.h"

namespace {
// One colour shared by the form's background and the OK button's text.
constexpr TColor kHelpColor = static_cast<TColor>(8204800);
}

THelpForm::THelpForm(TComponent* AOwner) : TForm(AOwner) {
  SetName("HelpForm");
  SetBorderStyle(bsNone);
  SetCaption("Pomoc");
  SetColor(kHelpColor);
  SetEraseBackground(false);
  SetBounds(0, 0, 800, 600);
  // Read once so the picture, the button and the translator all use the panel's archive; nullptr
  // when no panel exists.
  TZLBArchive* Archive = PanelForm ? PanelForm->MainArchive : nullptr;

  VxImage1 = new TVxImage(this);
  VxImage1->SetName("VxImage1");
  VxImage1->SetParent(this);
  VxImage1->SetBounds(0, 0, 800, 600);
  VxImage1->SetArchive(Archive);
  VxImage1->SetBitmapName("help_bcg.bmp");

  FrameViewer = new TFrameViewer(this);
  FrameViewer->SetName("FrameViewer");
  FrameViewer->SetParent(this);
  FrameViewer->SetBounds(20, 20, 760, 490);
  FrameViewer->SetFvOptions(fvNoBorder);
  FrameViewer->SetHistoryMaxCount(0);
  FrameViewer->SetDefFontName("Times New Roman");
  FrameViewer->SetDefPreFontName("Courier New");
  FrameViewer->SetDefHotSpotColor(clNavy);
  FrameViewer->SetDefOverLinkColor(clNavy);
  FrameViewer->SetDefVisitedLinkColor(clNavy);
  FrameViewer->SetCharSet(EASTEUROPE_CHARSET);

  BtnOK = new TVxButton(this);
  BtnOK->SetName("BtnOK");
  BtnOK->SetTransparentColor(static_cast<TColor>(0x0200FF00));
  BtnOK->SetParent(this);
  BtnOK->SetArchive(Archive);
  BtnOK->SetFNameUp("BtnOK_up.bmp");
  BtnOK->SetFNameDown("BtnOK_down.bmp");
  BtnOK->SetFNameOver("BtnOK_over.bmp");
  BtnOK->SetLeft(610);
  BtnOK->SetTop(532);
  BtnOK->SetCaption("OK");
  BtnOK->SetParentFont(false);
  BtnOK->Font()->SetName("MS Sans Serif");
  BtnOK->Font()->SetStyle(fsBold);
  BtnOK->Font()->SetSize(10);
  BtnOK->Font()->SetColor(kHelpColor);
  BtnOK->OnClick = [this](TObject* S) { EnterButtonClick(S); };

  // Hidden yet default, so pressing Enter runs the same handler as clicking OK.
  EnterButton = new TButton(this);
  EnterButton->SetName("EnterButton");
  EnterButton->SetParent(this);
  EnterButton->SetDefault(true);
  EnterButton->SetVisible(false);
  EnterButton->OnClick = [this](TObject* S) { EnterButtonClick(S); };

  VxLanguage1 = new TVxLanguage(this);
  VxLanguage1->SetName("VxLanguage1");
  VxLanguage1->SetArchive(Archive);
  VxLanguage1->SetLanguageFile(vx::res::kTranslationMember);
  VxLanguage1->SetSection("HelpForm");
  // The translator overwrites these named properties from the HelpForm section, so it must run
  // after the form and the button exist and are named.
  for (const char* P : {"HelpForm.Caption", "BtnOK.Caption"}) VxLanguage1->Properties()->Add(P);
  VxLanguage1->Translate();

  OnShow = [this](TObject* S) { FormShow(S); };
  OnClose = [this](TObject* S, TCloseAction& A) { FormClose(S, A); };
}

void THelpForm::FormShow(TObject*) {
  SetErrorSection("THelpForm.FormShow");
  // The data module may be absent, as in tests, and then no activity is reported.
  if (DM) DM->Ping(true, Translate("help"), "", "");
  try {
    FrameViewer->LoadFromFile(ProgramPath("help/index.htm"));
  } catch (const std::exception& E) {
    // A missing help document leaves the page empty; it must not end the program.
    std::cerr << "vx: " << E.what() << "\n";
    // Logging may throw too; swallowing that keeps the show handler from ever raising.
    try {
      if (ELogger) ELogger->LogException(E, nullptr, Now());
    } catch (...) {
    }
  }
}

void THelpForm::FormClose(TObject*, TCloseAction& Action) {
  SetErrorSection("THelpForm.FormClose");
  // The form is freed after closing, so each later showing needs a new instance.
  Action = caFree;
}

void THelpForm::EnterButtonClick(TObject*) {
  SetErrorSection("THelpForm.EnterButtonClick");
  // Without a panel the page only closes.
  Close();
  if (PanelForm) PanelForm->ShowMainPage();
}
