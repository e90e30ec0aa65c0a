// The statistics screen: a summary of the logged-on student's progress and two bar charts of the
// per-key speed and accuracy of the latest exercise's keystroke snapshot, 15 keys a page.
#pragma once

#include <string>

#include "platform/gui/chart.h"
#include "skinpages/SkinPage.h"

class TVxButton;
class TVxCheckbox;

class TStatForm : public TSkinPage {
 public:
  explicit TStatForm(TComponent* AOwner);
  std::string ClassName() const override { return "TStatForm"; }

  TVxCheckbox* Tabs[3] = {};
  TNotebook* Notebook = nullptr;
  TLabel *LabelStudentCaption = nullptr, *LabelCountCaption = nullptr, *LabelCourseCaption = nullptr,
         *LabelTimeCaption = nullptr, *LabelSpeedCaption = nullptr, *LabelAccuracyCaption = nullptr;
  TLabel *LabelStudent = nullptr, *LabelCount = nullptr, *LabelCourse = nullptr, *LabelTime = nullptr,
         *LabelSpeed = nullptr, *LabelAccuracy = nullptr;
  // Index 0: speed chart (page "1"), 1: accuracy chart (page "2").
  TChart* Charts[2] = {};
  TChartSeries* Series[2] = {};
  TLabel* UnitLabels[2] = {};
  TVxButton* BtnLeft[2] = {};
  TVxButton* BtnRight[2] = {};
  TVxButton* BtnHelp = nullptr;
  TVxButton* BtnClose = nullptr;
  TButton* EnterBtn = nullptr;

  // The label of a key code on the charts' bottom axis.
  static std::string KeyLabel(int Key);

  void FormShow(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void JetCheckbox1Click(TObject* Sender);
  void ShowTab(int Tag);
  // Moves chart C (0 or 1) by Delta pages and updates its page buttons.
  void ChartPage(int C, int Delta);
  void UpdatePageButtons(int C);
  void HelpButtonClick(TObject* Sender);
  void BtnCloseClick(TObject* Sender);
  std::string PageShown() const { return Notebook->ActivePage(); }
  // The practice whose snapshot the charts show (-1: none).
  int ShownPractice() const { return FPractice; }

 private:
  void FillCharts(int Practice);
  // Keeps the first reason a read of the page failed, told once the page is filled.
  void NoteFailure(const std::exception& E);
  int FPractice = -1;
  std::string FFailure;
};

void RegisterStatPage();
