/*
 * Shows the logged-on student's progress: a summary page and two bar charts of per-key speed and
 * accuracy for the latest exercise. The constructor builds three tabs over a notebook. Page "0"
 * holds six caption and value label rows. Pages "1" and "2" each hold a chart with left and right
 * paging buttons. FormShow first reads the current student row and the results table's current
 * row, then counts and sums that student's practices. FillCharts then reads the latest practice's
 * netstat rows. Any read failure is logged, the first reason is kept, and one warning is shown
 * after the page is filled.
 */
#include "app/StatForm.h"

#include <cmath>

#include "controls/vxbutton.h"
#include "controls/vxcheckbox.h"
#include "dbengine/sql/vxdb_query.h"
#include "platform/core/sysutils.h"
#include "services/fmELog.h"
#include "services/translations.h"
#include "tutor/DataModule.h"
#include "tutor/PageHost.h"
#include "tutor/Scenario.h"

namespace {
// Each chart shows 15 keys per page; the paging buttons move between pages of this size.
constexpr int kBarsPerPage = 15;
constexpr TColor kSpeedBars = static_cast<TColor>(0x00A05020);
constexpr TColor kAccuracyBars = static_cast<TColor>(0x002080C0);

// The student's row of the data module's student table is the current one (the logon puts it
// there); its detail tables follow it.
bool StudentRowIsCurrent() {
  // A negative id means nobody is logged on. The table must be open, non-empty and positioned on
  // exactly this student's row before its fields are read.
  const int S = HostStudent();
  return S >= 0 && DM && DM->TbStudent && DM->TbStudent->Active() && !DM->TbStudent->IsEmpty() &&
         DM->TbStudent->FieldByName("ID_STUDENT")->AsInteger() == S;
}
}  // namespace

// Space and Enter get translated words, codes outside 1..255 give an empty label, and any other
// code gives its single character, e.g. 65 gives "A".
std::string TStatForm::KeyLabel(int Key) {
  if (Key == 32) return Translate("Space");
  if (Key == 13) return Translate("Enter");
  if (Key <= 0 || Key > 255) return "";
  return std::string(1, static_cast<char>(Key));
}

TStatForm::TStatForm(TComponent* AOwner) : TSkinPage(AOwner, "StatForm", "stat_bcg") {
  // The tabs get tags 0..2 and all share one handler, which picks the notebook page from the
  // sender.
  for (int I = 0; I < 3; ++I)
    Tabs[I] = SkinTab("JetCheckbox" + std::to_string(I + 1), I, [this](TObject* S) { JetCheckbox1Click(S); });
  Tabs[0]->SetChecked(true);

  Notebook = PanelNotebook("Notebook", {"0", "1", "2", "3"});
  TWinControl* Summary = Notebook->PageByName("0");
  const char* const kCaptionNames[6] = {"LabelStudentCaption", "LabelCountCaption", "LabelCourseCaption",
                                        "LabelTimeCaption",    "LabelSpeedCaption", "LabelAccuracyCaption"};
  const char* const kValueNames[6] = {"LabelStudent", "LabelCount", "LabelCourse",
                                      "LabelTime",    "LabelSpeed", "LabelAccuracy"};
  TLabel** Captions[6] = {&LabelStudentCaption, &LabelCountCaption, &LabelCourseCaption,
                          &LabelTimeCaption,    &LabelSpeedCaption, &LabelAccuracyCaption};
  TLabel** Values[6] = {&LabelStudent, &LabelCount, &LabelCourse, &LabelTime, &LabelSpeed, &LabelAccuracy};
  TTextStyle Bold = kPanelText;
  Bold.Bold = true;
  // Rows are 56 pixels apart starting at 40, so the sixth row sits at 40 + 5*56 = 320; captions
  // are at x 40 and bold values at x 330.
  for (int I = 0; I < 6; ++I) {
    *Captions[I] = SkinLabel(kCaptionNames[I], Summary, 40, 40 + 56 * I, "", kPanelText);
    *Values[I] = SkinLabel(kValueNames[I], Summary, 330, 40 + 56 * I, "", Bold);
  }

  static const char* const kChartNames[2] = {"ChartCpm", "ChartAcc"};
  static const char* const kUnitNames[2] = {"LabelCpmUnit", "LabelAccUnit"};
  static const char* const kLeftNames[2] = {"BtnLeft1", "BtnLeft2"};
  static const char* const kRightNames[2] = {"BtnRight1", "BtnRight2"};
  for (int C = 0; C < 2; ++C) {
    // Chart 0 (speed) goes on page "1" and chart 1 (accuracy) on page "2".
    TWinControl* P = Notebook->PageByName(C == 0 ? "1" : "2");
    Charts[C] = NewControl<TChart>(kChartNames[C], P, 20, 34, 700, 336);
    Charts[C]->BackColor = clWhite;
    Charts[C]->SetMaxPointsPerPage(kBarsPerPage);
    Series[C] = Charts[C]->AddSeries(skBar);
    Series[C]->SeriesColor = C == 0 ? kSpeedBars : kAccuracyBars;
    Series[C]->MarksVisible = true;
    Series[C]->MarksFormat = "#,##0.";
    // FillCharts stores each point's key code as a decimal label. This handler turns the label
    // back into a code and shows KeyLabel's text. A label that is not a number becomes 0, which
    // gives an empty label.
    Charts[C]->OnGetAxisLabel = [](TObject*, TChartSeries* S, int I, std::string& Label) {
      Label = KeyLabel(StrToIntDef(S->Point(I).Label, 0));
    };
    // After every draw, the buttons follow whatever page the chart now shows.
    Charts[C]->OnAfterDraw = [this, C](TObject*) { UpdatePageButtons(C); };
    UnitLabels[C] = SkinLabel(kUnitNames[C], P, 24, 8, "", Bold);
    // The buttons sit below the chart on the notebook page.
    BtnLeft[C] = SkinButton(
        kLeftNames[C], [this, C](TObject*) { ChartPage(C, -1); }, P);
    BtnRight[C] = SkinButton(
        kRightNames[C], [this, C](TObject*) { ChartPage(C, +1); }, P);
  }
  Notebook->SetActivePage("0");

  BtnHelp = SkinButton("BtnHelp", [this](TObject* S) { HelpButtonClick(S); });
  BtnClose = SkinButton("BtnClose", [this](TObject* S) { BtnCloseClick(S); });
  EnterBtn = EnterKeyButton("EnterBtn", [this](TObject* S) { BtnCloseClick(S); });

  TranslateTexts({"StatForm.Caption", "LabelStudentCaption.Caption", "LabelCountCaption.Caption",
                  "LabelCourseCaption.Caption", "LabelTimeCaption.Caption", "LabelSpeedCaption.Caption",
                  "LabelAccuracyCaption.Caption", "LabelCpmUnit.Caption", "LabelAccUnit.Caption",
                  "BtnHelp.Caption", "BtnClose.Caption", "JetCheckbox1.Caption", "JetCheckbox2.Caption",
                  "JetCheckbox3.Caption"});
  OnShow = [this](TObject* S) { FormShow(S); };
  OnClose = [this](TObject* S, TCloseAction& A) { FormClose(S, A); };
  // Both charts start empty, so the buttons are set to match an empty chart.
  UpdatePageButtons(0);
  UpdatePageButtons(1);
}

void TStatForm::FormShow(TObject*) {
  SetErrorSection("TStatForm.FormShow");
  if (PageHost()) PageHost()->Ping(Translate("results"));
  const bool Current = StudentRowIsCurrent();
  LabelStudent->SetCaption(Current ? DM->TbStudent->FieldByName("NAME")->AsString() : "");
  int Course = -1;
  if (Current && !DM->TbStudent->FieldByName("COURSE")->IsNull())
    Course = DM->TbStudent->FieldByName("COURSE")->AsInteger();
  // Only a positive course id gets a title; a null or non-positive one leaves the label blank.
  LabelCourse->SetCaption(Course > 0 ? CourseTitle(Course) : "");

  // Cleared so each showing reports only failures from its own reads.
  FFailure.clear();
  int Practice = -1;
  double Cpm = 0, Accuracy = 0;
  try {
    TVXDBTable* R = Current ? DM->TbResults : nullptr;
    // The results row counts only if it belongs to the same student and has a practice id.
    // Otherwise Practice stays -1, and speed, accuracy and both charts stay blank.
    if (R && R->Active() && !R->IsEmpty() && R->FieldByName("ID_STUDENT")->AsInteger() == HostStudent() &&
        !R->FieldByName("ID_PRACTICE")->IsNull()) {
      Practice = R->FieldByName("ID_PRACTICE")->AsInteger();
      Cpm = R->FieldByName("CPM")->AsFloat();
      Accuracy = R->FieldByName("ACCURACY")->AsFloat();
    }
  } catch (const std::exception& E) {
    // The page shows what it could read, and says why the rest is missing.
    LogAndContinue(E);
    NoteFailure(E);
    // Values read before the failure are discarded, so no half-read exercise is shown.
    Practice = -1;
  }

  // The count and the total time are figures of every exercise: a student without any has done
  // 0 of them in 00:00:00. Speed and accuracy are the latest exercise's, blank without one.
  LabelCount->SetCaption("");
  LabelTime->SetCaption("");
  if (Current) {
    try {
      TVXDBQuery Q(nullptr);
      Q.SetSessionName(DM->VXSession->SessionName());
      Q.SetDatabaseName("db");
      Q.SQL()->SetText(Format("select count(*) cnt, sum(duration) dur from practice where id_student = %d",
                              {HostStudent()}));
      Q.Open();
      if (!Q.Eof()) {
        LabelCount->SetCaption(IntToStr(Q.FieldByName("cnt")->AsInteger()));
        // The summed duration is rounded to whole seconds and split into hours, minutes and
        // seconds, e.g. 3725 gives 01:02:05.
        const int64_t D = Round(Q.FieldByName("dur")->AsFloat());
        LabelTime->SetCaption(
            Format("%0.2d:%0.2d:%0.2d",
                   {static_cast<int>(D / 3600), static_cast<int>(D / 60 % 60), static_cast<int>(D % 60)}));
      }
      Q.Close();
    } catch (const std::exception& E) {
      // The page shows what it could read, and says why the rest is missing.
      LogAndContinue(E);
      NoteFailure(E);
    }
  }
  // A positive practice id is required; -1 after no row or after a failure leaves both figures
  // blank.
  LabelSpeed->SetCaption(Practice > 0 ? Format("%.2f", {Cpm}) + Translate("cpm") : "");
  LabelAccuracy->SetCaption(Practice > 0 ? Format("%.2f %%", {Accuracy}) : "");
  FillCharts(Practice);
  // At most one warning is shown, carrying the first failure reason from the summary or chart
  // reads.
  if (!FFailure.empty()) HostMessage(TranslateFmt("ERR512", {FFailure}), mtWarning);
}

void TStatForm::NoteFailure(const std::exception& E) {
  // Only the first reason is kept. The data module's wording is used when it exists, otherwise the
  // exception text.
  if (FFailure.empty()) FFailure = DM ? DM->FailureReason(E) : std::string(E.what());
}

void TStatForm::FillCharts(int Practice) {
  // The practice is recorded even if its snapshot then fails to load.
  FPractice = Practice;
  // Clearing first keeps the previous showing's keys from staying on the charts.
  for (int C = 0; C < 2; ++C) Series[C]->Clear();
  if (Practice > 0) {
    try {
      TVXDBQuery Q(nullptr);
      Q.SetSessionName(DM->VXSession->SessionName());
      Q.SetDatabaseName("db");
      Q.SQL()->Add("SELECT key, cpm, acc ");
      Q.SQL()->Add("FROM netstat");
      // The student's condition lets the engine read the snapshot through the netstat index
      // (student, practice) instead of every row; a practice id belongs to one student anyway.
      Q.SQL()->Add("WHERE id_student = :id_student AND id_practice = :id_practice");
      Q.SQL()->Add("ORDER BY key");
      Q.ParamByName("id_student")->SetAsInteger(HostStudent());
      Q.ParamByName("id_practice")->SetAsInteger(Practice);
      Q.Open();
      // Every row adds one point to both series under the same key label, so both charts have the
      // same points and pages.
      for (; !Q.Eof(); Q.Next()) {
        const std::string Key = IntToStr(Q.FieldByName("key")->AsInteger());
        Series[0]->Add(Q.FieldByName("cpm")->AsFloat(), Key);
        Series[1]->Add(Q.FieldByName("acc")->AsFloat(), Key);
      }
      Q.Close();
    } catch (const std::exception& E) {
      // The page shows what it could read, and says why the rest is missing.
      LogAndContinue(E);
      NoteFailure(E);
      // On a failure, the rows already added are dropped, so the charts show nothing rather than a
      // partial snapshot.
      for (int C = 0; C < 2; ++C) Series[C]->Clear();
    }
  }
  for (int C = 0; C < 2; ++C) {
    // Both charts go back to the first page and redraw, and their buttons are updated to match.
    Charts[C]->SetPage(1);
    Charts[C]->Changed();
    UpdatePageButtons(C);
  }
}

void TStatForm::UpdatePageButtons(int C) {
  SetErrorSection("TStatForm.UpdatePageButtons");
  // Pages count from 1. Left is enabled past the first page, and right is enabled while pages
  // remain after the current one.
  if (C < 0 || C > 1 || !Charts[C]) return;
  const int Page = Charts[C]->Page();
  BtnLeft[C]->SetEnabled(Page > 1);
  BtnRight[C]->SetEnabled(Charts[C]->NumPages() > Page);
}

void TStatForm::ChartPage(int C, int Delta) {
  SetErrorSection("TStatForm.ChartPage");
  if (C < 0 || C > 1) return;
  // The page is not clamped here; the buttons disabled at the first and last page keep clicks in
  // range.
  Charts[C]->SetPage(Charts[C]->Page() + Delta);
  UpdatePageButtons(C);
}

void TStatForm::ShowTab(int Tag) {
  ShowNotebookTab(Tabs, Notebook, Tag);
}

void TStatForm::JetCheckbox1Click(TObject* Sender) {
  SetErrorSection("TStatForm.JetCheckbox1Click");
  ClickNotebookTab(Tabs, Notebook, Sender);
}

void TStatForm::HelpButtonClick(TObject*) {
  SetErrorSection("TStatForm.HelpButtonClick");
  // The help document follows the shown notebook page, e.g. page "1" opens help/help_stat_1.htm.
  if (PageHost()) PageHost()->ShowHelp(Format("help/help_stat_%s.htm", {PageShown()}));
}

void TStatForm::FormClose(TObject*, TCloseAction& Action) {
  SetErrorSection("TStatForm.FormClose");
  // Closing frees the page.
  Action = caFree;
}

void TStatForm::BtnCloseClick(TObject*) {
  SetErrorSection("TStatForm.BtnCloseClick");
  Close();
  // The page closes first, and then the host shows the main page.
  if (PageHost()) PageHost()->ShowPage(TPageId::Main);
}

void RegisterStatPage() {
  // The factory creates the page with no owner.
  RegisterPageFactory(TPageId::Stat, [] { return static_cast<TForm*>(new TStatForm(nullptr)); });
}
