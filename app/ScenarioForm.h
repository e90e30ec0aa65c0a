// The course choice: the courses of scenario.zlb by title, each with its description page, and the
// choice written to the student (with the start of the course when the student never began it).
#pragma once

#include <string>
#include <vector>

#include "skinpages/SkinPage.h"

class TVxButton;
class TFrameViewer;

struct TCourseItem {
  std::string Member;  // "INDEX_nn.SCN"
  std::string Note;    // the description page, relative to the program folder
  std::string Title;
  int Course = -1;  // nn
};

class TScenarioForm : public TSkinPage {
 public:
  explicit TScenarioForm(TComponent* AOwner);
  std::string ClassName() const override { return "TScenarioForm"; }

  TLabel* Label1 = nullptr;  // over the list: choose a course
  TListBox* ListBox = nullptr;
  TFrameViewer* FrameViewer = nullptr;
  TVxButton *BtnOK = nullptr, *BtnCancel = nullptr, *BtnHelp = nullptr;
  TButton* EnterBtn = nullptr;
  std::vector<TCourseItem> Items;

  void FormShow(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void ListBoxClick(TObject* Sender);
  void BtnOKClick(TObject* Sender);
  void BtnCancelClick(TObject* Sender);
  void BtnHelpClick(TObject* Sender);
};

void RegisterScenarioPage();
