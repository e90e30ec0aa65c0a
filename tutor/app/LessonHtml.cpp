/*
 * A full-window, borderless lesson page that shows one HTML document under a title, with a button
 * captioned Dalej. The page host creates it through the factory that RegisterLessonHtmlPage
 * installs and fills it through ShowHtmlLesson. BtnOKClick hands control back to the host.
 */
#include "tutor/app/LessonHtml.h"

#include "controls/vxbutton.h"
#include "controls/vximage.h"
#include "htmlview/htmlview.h"
#include "services/VxLang.h"
#include "services/fmELog.h"
#include "tutor/app/SelectForm.h"
#include "tutor/app/panel.h"
#include "tutor/core/PageHost.h"
#include "tutor/core/ResourceNames.h"

TLessonHtmlForm::TLessonHtmlForm(TComponent* AOwner) : TForm(AOwner) {
  SetName("LessonHtmlForm");
  SetBorderStyle(bsNone);
  SetClientWidth(800);
  SetClientHeight(600);
  Font()->SetName("MS Sans Serif");
  Font()->SetSize(12);
  TZLBArchive* Archive = PanelForm ? PanelForm->MainArchive : nullptr;
  VxImage1 = new TVxImage(this);
  VxImage1->SetName("VxImage1");
  VxImage1->SetParent(this);
  VxImage1->SetBounds(0, 0, 800, 600);
  VxImage1->SetArchive(Archive);
  VxImage1->SetBitmapName("lessonhtml_bcg.bmp");
  TitleLabel = new TLabel(this);
  TitleLabel->SetName("TitleLabel");
  TitleLabel->SetParent(this);
  TitleLabel->SetTransparent(true);
  TitleLabel->SetBounds(24, 540, 560, 24);
  TitleLabel->Font()->SetStyle(fsBold);
  TitleLabel->Font()->SetColor(clWhite);  // under the panel, on the dark background
  HTMLViewer = new THTMLViewer(this);
  HTMLViewer->SetName("HTMLViewer");
  HTMLViewer->SetParent(this);
  HTMLViewer->SetBounds(20, 20, 760, 490);
  HTMLViewer->SetBorderStyle(htNone);
  HTMLViewer->SetHistoryMaxCount(0);
  HTMLViewer->CharSet = EASTEUROPE_CHARSET;
  BtnOK = new TVxButton(this);
  BtnOK->SetName("BtnOK");
  BtnOK->SetTransparentColor(static_cast<TColor>(0x0200FF00));
  BtnOK->SetParent(this);
  BtnOK->SetArchive(Archive);
  BtnOK->SetFNameUp("BtnOK_up.bmp");
  BtnOK->SetFNameDown("BtnOK_down.bmp");
  BtnOK->SetFNameOver("BtnOK_over.bmp");
  BtnOK->SetFNameDisabled("BtnOK_up.bmp");
  BtnOK->SetLeft(610);
  BtnOK->SetTop(532);
  BtnOK->SetCaption("Dalej");
  BtnOK->OnClick = [this](TObject* S) { BtnOKClick(S); };
  // A hidden default button, so Enter goes on as the button does; unlike the dialogs' hidden
  // button, it is not made a cancel button.
  EnterBtn = new TButton(this);
  EnterBtn->SetName("EnterBtn");
  EnterBtn->SetParent(this);
  EnterBtn->SetDefault(true);
  EnterBtn->SetVisible(false);
  EnterBtn->OnClick = [this](TObject* S) { BtnOKClick(S); };
  VxLanguage1 = new TVxLanguage(this);
  VxLanguage1->SetName("VxLanguage1");
  VxLanguage1->SetArchive(Archive);
  VxLanguage1->SetLanguageFile(vx::res::kTranslationMember);
  VxLanguage1->SetSection("LessonHtmlForm");
  VxLanguage1->Properties()->Add("LessonHtmlForm.Caption");
  VxLanguage1->Properties()->Add("BtnOK.Caption");
  // Translation runs once, here in the constructor, after every caption it covers has been set.
  VxLanguage1->Translate();
}

void TLessonHtmlForm::ShowHtmlLesson(const std::string& FileName, const std::string& Text1,
                                     const std::string& Text2) {
  SetErrorSection("TLessonHtmlForm.ShowHtmlLesson");
  // The title is the two texts joined by one blank, e.g. "Lesson" and "3" give "Lesson 3".
  TitleLabel->SetCaption(Text1 + " " + Text2);
  // The page also works without a host; only the report is skipped.
  if (PageHost()) PageHost()->Ping(Text1, Text2);
  LoadViewerDocument(HTMLViewer, FileName);
}

void TLessonHtmlForm::BtnOKClick(TObject*) {
  SetErrorSection("TLessonHtmlForm.BtnOKClick");
  // The return page is shown first, then the step is reported done; with no host the click does
  // nothing.
  if (TPageHost* H = PageHost()) {
    H->ShowReturnPage();
    H->StepDone();
  }
}

void RegisterLessonHtmlPage() {
  // Each page the factory makes is created without an owner.
  RegisterPageFactory(TPageId::LessonHtml, [] { return static_cast<TForm*>(new TLessonHtmlForm(nullptr)); });
}
