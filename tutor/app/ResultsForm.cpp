/*
 * Builds the borderless 800x600 results screen and fills it from one exercise's figures. The
 * constructor lays out the background, the caption and value labels, a comment memo and two
 * buttons over PanelForm's main archive when PanelForm exists, then translates the listed captions
 * from the ResultsForm section. ShowExercise copies the figures, sets each value label through the
 * text helpers below, and puts any not-saved note above the comment built from default.cmm. The OK
 * button and the invisible default button both close the form, which frees itself, and then ask
 * the page host for the return page.
 */
#include "tutor/app/ResultsForm.h"

#include <iostream>

#include "controls/vxbutton.h"
#include "controls/vximage.h"
#include "platform/core/datetime.h"
#include "platform/core/sysutils.h"
#include "services/VxLang.h"
#include "services/fmELog.h"
#include "services/translations.h"
#include "tutor/app/panel.h"
#include "tutor/core/Levels.h"
#include "tutor/core/PageHost.h"
#include "tutor/core/ResourceNames.h"

namespace {

constexpr TColor kNavy = static_cast<TColor>(0x800000);

// Creates a transparent label owned and parented by Owner at (X, Y), 12-point in kNavy; Bold adds
// the bold style before the caption is set.
TLabel* MakeLabel(TForm* Owner, const char* Name, int X, int Y, const std::string& Caption,
                  bool Bold = false) {
  auto* L = new TLabel(Owner);
  L->SetName(Name);
  L->SetParent(Owner);
  L->SetTransparent(true);
  L->SetLeft(X);
  L->SetTop(Y);
  L->Font()->SetName("MS Sans Serif");
  L->Font()->SetSize(12);
  L->Font()->SetColor(kNavy);
  if (Bold) L->Font()->SetStyle(fsBold);
  L->SetCaption(Caption);
  return L;
}

// Reports a failure the screen carries on after, first to stderr and then to ELogger when one
// exists; an exception thrown by the logger itself is swallowed so it cannot escape the caller's
// catch block.
void LogError(const std::exception& E) {
  std::cerr << "vx: " << E.what() << "\n";
  try {
    if (ELogger) ELogger->LogException(E, nullptr, Now());
  } catch (...) {
  }
}

}  // namespace

// Two decimals and a percent sign, e.g. 97.456 gives "97.46 %".
std::string AccuracyText(double Accuracy) {
  return Format("%.2f %%", {Accuracy});
}
// Two decimals followed directly by the translated "cpm" text, with no separator added here.
std::string SpeedText(double Cpm) {
  return Format("%.2f", {Cpm}) + Translate("cpm");
}
std::string DurationText(double Seconds) {
  const int64_t D = Round(Seconds);
  return Format("%.2d min, %.2d sec", {static_cast<int>(D / 60), static_cast<int>(D % 60)});
}
// Maps the speed to its level and returns that level's Text1, or an empty string when no level is
// found.
std::string SpeedLevelText(double Cpm) {
  const TLevel* L = SpeedLevelOf(SpeedLevel(Cpm));
  return L ? L->Text1 : "";
}
// The same lookup as SpeedLevelText, on the accuracy levels.
std::string AccuracyLevelText(double Accuracy) {
  const TLevel* L = AccuracyLevelOf(AccuracyLevel(Accuracy));
  return L ? L->Text1 : "";
}

TResultsForm::TResultsForm(TComponent* AOwner) : TForm(AOwner) {
  SetName("ResultsForm");
  SetBorderStyle(bsNone);
  SetClientWidth(800);
  SetClientHeight(600);
  Font()->SetName("MS Sans Serif");
  Font()->SetSize(12);
  // PanelForm may be absent; the image, the button and the language component then get a null
  // archive.
  TZLBArchive* Archive = PanelForm ? PanelForm->MainArchive : nullptr;
  VxImage1 = new TVxImage(this);
  VxImage1->SetName("VxImage1");
  VxImage1->SetParent(this);
  VxImage1->SetBounds(0, 0, 800, 600);
  VxImage1->SetArchive(Archive);
  VxImage1->SetBitmapName("results_bcg.bmp");

  // Captions sit in a column at x 90 and values at x 320, one row every 38 pixels; these captions
  // are among the properties translated at the end of the constructor.
  LabelDurationCaption = MakeLabel(this, "LabelDurationCaption", 90, 112, "czas trwania lekcji");
  LabelSpeedCaption = MakeLabel(this, "LabelSpeedCaption", 90, 150, "szybko\x9C\xE6 pisania");
  LabelAccuracyCaption = MakeLabel(this, "LabelAccuracyCaption", 90, 188, "poprawno\x9C\xE6");
  LabelErrorsCaption = MakeLabel(this, "LabelErrorsCaption", 90, 226, "ilo\x9C\xE6 b\xB3\xEA\x64\xF3w");
  LabelDuration = MakeLabel(this, "LabelDuration", 320, 112, "", true);
  LabelSpeed = MakeLabel(this, "LabelSpeed", 320, 150, "", true);
  LabelAccuracy = MakeLabel(this, "LabelAccuracy", 320, 188, "", true);
  LabelErrors = MakeLabel(this, "LabelErrors", 320, 226, "", true);
  // The level texts form a third column at x 500, beside speed and accuracy only.
  LabelSpeedLevel = MakeLabel(this, "LabelSpeedLevel", 500, 150, "");
  LabelAccuracyLevel = MakeLabel(this, "LabelAccuracyLevel", 500, 188, "");
  LabelCommentCaption = MakeLabel(this, "LabelCommentCaption", 74, 306, "komentarz");
  Memo1 = new TMemo(this);
  Memo1->SetName("Memo1");
  Memo1->SetParent(this);
  Memo1->SetBounds(74, 330, 652, 168);
  Memo1->SetReadOnly(true);
  Memo1->SetWordWrap(true);
  Memo1->SetScrollBars(ssVertical);
  Memo1->Font()->SetColor(kNavy);

  BtnClose = new TVxButton(this);
  BtnClose->SetName("BtnClose");
  BtnClose->SetTransparentColor(static_cast<TColor>(0x0200FF00));
  BtnClose->SetParent(this);
  BtnClose->SetArchive(Archive);
  BtnClose->SetFNameUp("BtnOK_up.bmp");
  BtnClose->SetFNameDown("BtnOK_down.bmp");
  BtnClose->SetFNameOver("BtnOK_over.bmp");
  BtnClose->SetFNameDisabled("BtnOK_up.bmp");
  BtnClose->SetLeft(600);
  BtnClose->SetTop(532);
  BtnClose->SetCaption("OK");
  BtnClose->OnClick = [this](TObject* S) { BtnCloseClick(S); };
  // An invisible default button, so Enter runs the same close handler as OK.
  EnterBtn = new TButton(this);
  EnterBtn->SetName("EnterBtn");
  EnterBtn->SetParent(this);
  EnterBtn->SetDefault(true);
  EnterBtn->SetVisible(false);
  EnterBtn->OnClick = [this](TObject* S) { BtnCloseClick(S); };

  VxLanguage1 = new TVxLanguage(this);
  VxLanguage1->SetName("VxLanguage1");
  VxLanguage1->SetArchive(Archive);
  VxLanguage1->SetLanguageFile(vx::res::kTranslationMember);
  VxLanguage1->SetSection("ResultsForm");
  // Only these captions are translated; the value and level labels keep what ShowExercise writes
  // into them.
  for (const char* P : {"ResultsForm.Caption", "LabelDurationCaption.Caption", "LabelSpeedCaption.Caption",
                        "LabelAccuracyCaption.Caption", "LabelErrorsCaption.Caption",
                        "LabelCommentCaption.Caption", "BtnClose.Caption"})
    VxLanguage1->Properties()->Add(P);
  VxLanguage1->Translate();
  // Closing always frees the form (caFree), so nothing may use it after Close.
  OnClose = [this](TObject* S, TCloseAction& A) { FormClose(S, A); };
}

// Fills the screen for one finished exercise; the figures are stored in FFigures before the labels
// are set.
void TResultsForm::ShowExercise(const TExerciseFigures& F, const std::string& NotSavedNote) {
  SetErrorSection("TResultsForm.FormShow");
  FFigures = F;
  if (PageHost()) PageHost()->Ping(Translate("results"));
  LabelAccuracy->SetCaption(AccuracyText(F.Accuracy));
  LabelSpeed->SetCaption(SpeedText(F.Cpm));
  LabelDuration->SetCaption(DurationText(F.Duration));
  LabelErrors->SetCaption(Format("%d", {F.Errors}));
  LabelAccuracyLevel->SetCaption(AccuracyLevelText(F.Accuracy));
  LabelSpeedLevel->SetCaption(SpeedLevelText(F.Cpm));
  std::string Comment;
  try {
    bool Passed = false;
    // The comment comes from the default.cmm library for these figures; if building it throws,
    // Comment stays empty.
    Comment = BuildComment("default.cmm", Passed, F);
  } catch (const std::exception& E) {
    // Without the library the figures still show; the missing comment is in the error log.
    LogError(E);
  }
  // The note comes first and a line break is added only when a comment follows: note "N" with
  // comment "C" gives "N\r\nC", with no comment just "N".
  if (!NotSavedNote.empty()) Comment = NotSavedNote + (Comment.empty() ? "" : "\r\n" + Comment);
  Memo1->SetText(Comment);
}

void TResultsForm::FormClose(TObject*, TCloseAction& Action) {
  Action = caFree;
}

// Closes this screen, then asks the page host, when there is one, to show the page to return to.
void TResultsForm::BtnCloseClick(TObject*) {
  SetErrorSection("TResultsForm.BtnCloseClick");
  Close();
  if (PageHost()) PageHost()->ShowReturnPage();
}

// Registers a factory that builds a new results form without an owner on each call; the form frees
// itself when closed.
void RegisterResultsPage() {
  RegisterPageFactory(TPageId::Results, [] { return static_cast<TForm*>(new TResultsForm(nullptr)); });
}
