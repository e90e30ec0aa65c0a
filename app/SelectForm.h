// The exercise selection page: six tabs over the course lessons, the generator, poems, finger
// drills, texts and an own text file. The lists show the lesson files of the course folders
// under their titles; the generator makes words or letter groups around the weakest keys of the
// student's last exercise. Starting hands the chosen exercise to the lesson screen.
#pragma once

#include <string>
#include <vector>

#include "skinpages/SkinPage.h"
#include "tutor/OwnText.h"

class TVxButton;
class TVxCheckbox;
class TVxSpinEdit;
class TFilenameEdit;
class TFrameViewer;
class TStdLessonForm;

// One lesson file of a list: its path and the header values it was listed with.
struct TItem {
  std::string FileName;  // full path
  std::string Title;
  std::string HTMLInfo;
  std::string Inst, Info, Params;
};

// A frames viewer loads a document of the program folder (a page or a frameset); one that cannot
// be shown is replaced by the page that says why, and is logged: it never ends the program. False
// when it could not be shown.
bool LoadViewerDocument(TFrameViewer* Viewer, const std::string& Document);
// How the program's screens show their documents: no border, no history, on the screen's
// background, in Central European text.
void SetUpDocumentViewer(TFrameViewer* Viewer, TColor Background);

class TSelectForm : public TSkinPage {
 public:
  explicit TSelectForm(TComponent* AOwner);
  ~TSelectForm() override;
  std::string ClassName() const override { return "TSelectForm"; }

  TVxButton *BtnHelp = nullptr, *BtnMenu = nullptr, *BtnStart = nullptr;
  TButton* EnterBtn = nullptr;
  TVxCheckbox* Tabs[6] = {};
  TNotebook* Notebook = nullptr;
  TListBox *ListBox1 = nullptr, *ListBox2 = nullptr, *ListBox3 = nullptr, *ListBox4 = nullptr;
  TFrameViewer *Viewer0 = nullptr, *Viewer2 = nullptr, *Viewer3 = nullptr, *Viewer4 = nullptr,
               *Viewer5 = nullptr;
  TLabel* LabelFileName = nullptr;
  TFilenameEdit* FilenameEdit1 = nullptr;
  TLabel* LabLetterNum = nullptr;
  TVxSpinEdit* VxSpinEdit1 = nullptr;
  TGroupBox *GroupAllow = nullptr, *GroupPrefer = nullptr, *GroupExKind = nullptr;
  TRadioButton *RadioAll = nullptr, *RadioDone = nullptr, *RadioButton5 = nullptr;
  TLabel* LabelOther = nullptr;
  TEdit* Edit1 = nullptr;
  TLabel* Keys1Label = nullptr;
  TRadioButton *RadioSuggest = nullptr, *RadioOther = nullptr, *RadioAllOld = nullptr;
  TEdit* Edit2 = nullptr;
  TLabel* Keys2Label = nullptr;
  TRadioButton *RadioWords = nullptr, *RadioRandom = nullptr;

  std::string WeakKeys, WeakKeysTop;
  // The items of ListBox1..ListBox4, in list order.
  std::vector<TItem> Items1, Items2, Items3, Items4;

  void FormCreate();
  void FormShow(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void Button1Click(TObject* Sender);  // menu
  void Button2Click(TObject* Sender);  // start
  void HelpButtonClick(TObject* Sender);
  void JetCheckbox1Click(TObject* Sender);
  void ListBox2Click(TObject* Sender);
  void ListBox3Click(TObject* Sender);
  void VxSpinEdit1Exit(TObject* Sender);
  void ListLessonFiles(const std::string& Mask, TListBox* ListBox, std::vector<TItem>& Items);
  bool FindWeakKeys();
  // The clamped letter count of the generator.
  int LetterCount() const;
  // The page shown ("0".."5").
  std::string PageShown() const;
  void ShowTab(int Tag);

 private:
  TStdLessonForm* OpenLesson();
  void StartList(TListBox* List, const std::vector<TItem>& Items, const std::string& CaptionId, bool Course);
  void ShowInfo(TListBox* List, const std::vector<TItem>& Items, TFrameViewer* Viewer);
};

// Registers the exercise selection page with the host.
void RegisterSelectPage();
// The pages of exercise selection, lesson and results.
void RegisterExercisePages();
