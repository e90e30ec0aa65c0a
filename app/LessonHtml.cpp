/*
 * Builds the HTML lesson page: a title label on the dark background, a document viewer, and two
 * controls that both run BtnOKClick. ShowHtmlLesson fills the page. The OK action hands control
 * back to the page host.
 */
#include "app/LessonHtml.h"

#include "app/SelectForm.h"
#include "htmlview/framview.h"
#include "services/fmELog.h"
#include "tutor/PageHost.h"

TLessonHtmlForm::TLessonHtmlForm(TComponent* AOwner) : TSkinPage(AOwner, "LessonHtmlForm", "lessonhtml_bcg") {
  // Under the panel, on the dark background.
  TitleLabel = SkinLabel("TitleLabel", this, 24, 540, "", TTextStyle{nullptr, 0, clWhite, true});
  // Fixes the label at 560 by 24 pixels so that a long title from Text1 and Text2 has room on one
  // line.
  TitleLabel->SetBounds(24, 540, 560, 24);
  FrameViewer = AreaControl<TFrameViewer>("FrameViewer");
  SetUpDocumentViewer(FrameViewer, clBtnFace);
  BtnOK = SkinButton("BtnOK", [this](TObject* S) { BtnOKClick(S); });
  EnterBtn = EnterKeyButton("EnterBtn", [this](TObject* S) { BtnOKClick(S); });
  TranslateTexts({"LessonHtmlForm.Caption", "BtnOK.Caption"});
}

void TLessonHtmlForm::ShowHtmlLesson(const std::string& FileName, const std::string& Text1,
                                     const std::string& Text2) {
  SetErrorSection("TLessonHtmlForm.ShowHtmlLesson");
  TitleLabel->SetCaption(Text1 + " " + Text2);
  // Reports only when a page host exists; the title and the document are set either way.
  if (PageHost()) PageHost()->Ping(Text1, Text2);
  LoadViewerDocument(FrameViewer, FileName);
}

void TLessonHtmlForm::BtnOKClick(TObject*) {
  SetErrorSection("TLessonHtmlForm.BtnOKClick");
  if (TPageHost* H = PageHost()) {
    // The return page is shown first, then the course step is reported done.
    H->ShowReturnPage();
    H->StepDone();
  }
}

void RegisterLessonHtmlPage() {
  RegisterPageFactory(TPageId::LessonHtml, [] { return static_cast<TForm*>(new TLessonHtmlForm(nullptr)); });
}
