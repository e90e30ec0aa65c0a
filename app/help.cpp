/*
 * Shows the installation's help index in a frames viewer and goes back to the main page on OK or
 * Enter. The constructor sets up the viewer and both buttons, which share one handler. Showing the
 * form loads help/index.htm, and closing it frees the form.
 */
#include "app/help.h"

#include "app/panel.h"
#include "htmlview/framview.h"
#include "platform/core/datetime.h"
#include "platform/core/fileutils.h"
#include "services/fmELog.h"
#include "services/translations.h"
#include "tutor/DataModule.h"

THelpForm::THelpForm(TComponent* AOwner)
    : TSkinPage(AOwner, "HelpForm", "help_bcg", TPageStyle().Font(0).Colour(kPageBlue)) {
  SetEraseBackground(false);

  FrameViewer = AreaControl<TFrameViewer>("FrameViewer");
  FrameViewer->SetFvOptions(fvNoBorder);
  // A history limit of zero keeps no pages to go back to.
  FrameViewer->SetHistoryMaxCount(0);
  FrameViewer->SetDefFontName("Times New Roman");
  FrameViewer->SetDefPreFontName("Courier New");
  FrameViewer->SetDefHotSpotColor(clNavy);
  FrameViewer->SetDefOverLinkColor(clNavy);
  FrameViewer->SetDefVisitedLinkColor(clNavy);
  FrameViewer->SetCharSet(DEFAULT_CHARSET);

  CaptionStyle = TTextStyle{"MS Sans Serif", 10, kPageBlue, true};
  BtnOK = SkinButton("BtnOK", [this](TObject* S) { EnterButtonClick(S); });
  EnterButton = EnterKeyButton("EnterButton", [this](TObject* S) { EnterButtonClick(S); });
  TranslateTexts({"HelpForm.Caption", "BtnOK.Caption"});

  OnShow = [this](TObject* S) { FormShow(S); };
  OnClose = [this](TObject* S, TCloseAction& A) { FormClose(S, A); };
}

void THelpForm::FormShow(TObject*) {
  SetErrorSection("THelpForm.FormShow");
  // The data module may be absent, and then no ping is sent.
  if (DM) DM->Ping(true, Translate("help"), "", "");
  const std::string Index = ProgramPath("help/index.htm");
  try {
    FrameViewer->LoadFromFile(Index);
  } catch (const std::exception& E) {
    // A help document that cannot be shown: the page says which and why; it must not end the
    // program.
    LogAndContinue(E);
    // Showing the load error can throw as well; that is logged too, so nothing escapes the show
    // handler.
    try {
      FrameViewer->ShowLoadError(Index, E);
    } catch (const std::exception& Shown) {
      LogAndContinue(Shown);
    }
  }
}

void THelpForm::FormClose(TObject*, TCloseAction& Action) {
  SetErrorSection("THelpForm.FormClose");
  Action = caFree;
}

void THelpForm::EnterButtonClick(TObject*) {
  SetErrorSection("THelpForm.EnterButtonClick");
  Close();
  // The main page is shown only when the panel form exists.
  if (PanelForm) PanelForm->ShowMainPage();
}
