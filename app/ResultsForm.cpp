/*
 * Builds the results page and fills it from one exercise's figures. The constructor lays out
 * caption, value and level labels in rows inside the skin's "Figures" area, and a read-only
 * comment memo inside its "Comment" area. ShowExercise keeps the figures, writes the texts made by
 * the free helpers below and asks the comment library for a comment. Closing frees the page, and
 * the close button then asks the host for the return page.
 */
#include "app/ResultsForm.h"

#include "platform/core/datetime.h"
#include "platform/core/sysutils.h"
#include "services/fmELog.h"
#include "services/translations.h"
#include "tutor/Levels.h"
#include "tutor/PageHost.h"

std::string AccuracyText(double Accuracy) {
  return Format("%.2f %%", {Accuracy});
}
std::string SpeedText(double Cpm) {
  return Format("%.2f", {Cpm}) + Translate("cpm");
}
std::string DurationText(double Seconds) {
  // The seconds are rounded before they are split. 125.4 s gives 125, which is 2 minutes and 5
  // seconds; 59.6 s gives 60, which is 1 minute and 0 seconds rather than 0 and 60.
  const int64_t D = Round(Seconds);
  return TranslateFmt("LABEL002", {static_cast<int>(D / 60), static_cast<int>(D % 60)});
}
std::string SpeedLevelText(double Cpm) {
  // The speed is first turned into a level number. A number with no level gives null, and so the
  // empty text.
  const TLevel* L = SpeedLevelOf(SpeedLevel(Cpm));
  return L ? L->Text1 : "";
}
std::string AccuracyLevelText(double Accuracy) {
  const TLevel* L = AccuracyLevelOf(AccuracyLevel(Accuracy));
  return L ? L->Text1 : "";
}

TResultsForm::TResultsForm(TComponent* AOwner) : TSkinPage(AOwner, "ResultsForm", "results_bcg") {
  // The figures in rows on their panel: caption, value, level text.
  const TRect F = Area("Figures");
  // Rows are 38 pixels apart and start 16 below the area's top, so row 2 (accuracy) sits at Top +
  // 92.
  auto Row = [&F](int I) { return F.Top + 16 + 38 * I; };
  const int Caption = F.Left + 30, Value = F.Left + 260, Level = F.Left + 440;
  TTextStyle Bold = kPanelText;
  Bold.Bold = true;
  LabelDurationCaption = SkinLabel("LabelDurationCaption", this, Caption, Row(0), "", kPanelText);
  LabelSpeedCaption = SkinLabel("LabelSpeedCaption", this, Caption, Row(1), "", kPanelText);
  LabelAccuracyCaption = SkinLabel("LabelAccuracyCaption", this, Caption, Row(2), "", kPanelText);
  LabelErrorsCaption = SkinLabel("LabelErrorsCaption", this, Caption, Row(3), "", kPanelText);
  LabelDuration = SkinLabel("LabelDuration", this, Value, Row(0), "", Bold);
  LabelSpeed = SkinLabel("LabelSpeed", this, Value, Row(1), "", Bold);
  LabelAccuracy = SkinLabel("LabelAccuracy", this, Value, Row(2), "", Bold);
  LabelErrors = SkinLabel("LabelErrors", this, Value, Row(3), "", Bold);
  // Only speed and accuracy have a level, so the duration and error rows leave the third column
  // empty.
  LabelSpeedLevel = SkinLabel("LabelSpeedLevel", this, Level, Row(1), "", kPanelText);
  LabelAccuracyLevel = SkinLabel("LabelAccuracyLevel", this, Level, Row(2), "", kPanelText);

  const TRect C = Area("Comment");
  LabelCommentCaption = SkinLabel("LabelCommentCaption", this, C.Left + 14, C.Top + 6, "", kPanelText);
  // The memo fills the area's width, less a 14-pixel margin on each side.
  Memo1 = NewControl<TMemo>("Memo1", this, C.Left + 14, C.Top + 30, C.Width() - 28, 168);
  Memo1->SetReadOnly(true);
  // The comment is only read: Enter in it closes the page as everywhere else on it.
  Memo1->SetWantReturns(false);
  Memo1->SetWordWrap(true);
  Memo1->SetScrollBars(ssVertical);
  Memo1->Font()->SetColor(kPageNavy);

  BtnClose = SkinButton("BtnClose", [this](TObject* S) { BtnCloseClick(S); });
  // Enter does what the close button does.
  EnterBtn = EnterKeyButton("EnterBtn", [this](TObject* S) { BtnCloseClick(S); });
  TranslateTexts({"ResultsForm.Caption", "LabelDurationCaption.Caption", "LabelSpeedCaption.Caption",
                  "LabelAccuracyCaption.Caption", "LabelErrorsCaption.Caption", "LabelCommentCaption.Caption",
                  "BtnClose.Caption"});
  OnClose = [this](TObject* S, TCloseAction& A) { FormClose(S, A); };
}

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
    // A comment library that fails leaves Comment empty, and the figures above are already set.
    Comment = BuildComment("default.cmm", Passed, F);
  } catch (const std::exception& E) {
    // Without the library the figures still show; the missing comment is in the error log.
    LogAndContinue(E);
  }
  // With note "N" and comment "C" the memo reads "N", a line break, then "C". An empty comment
  // gives the note alone, with no trailing break. An empty note leaves the comment unchanged.
  if (!NotSavedNote.empty()) Comment = NotSavedNote + (Comment.empty() ? "" : "\r\n" + Comment);
  Memo1->SetText(Comment);
}

void TResultsForm::FormClose(TObject*, TCloseAction& Action) {
  SetErrorSection("TResultsForm.FormClose");
  // caFree frees the page once it closes, so nothing shown here carries over to a later results
  // page.
  Action = caFree;
}

void TResultsForm::BtnCloseClick(TObject*) {
  SetErrorSection("TResultsForm.BtnCloseClick");
  // The page closes before the host shows the return page.
  Close();
  if (PageHost()) PageHost()->ShowReturnPage();
}

void RegisterResultsPage() {
  RegisterPageFactory(TPageId::Results, [] { return static_cast<TForm*>(new TResultsForm(nullptr)); });
}
