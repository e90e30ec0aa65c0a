// The course screen: one lesson of the student's course with its steps and which of them are
// done; it starts a step (an HTML page, a text, word or letter exercise, one of the two games, the
// certificate) and, when a step ends, records it and moves the student's position on.
#pragma once

#include <string>

#include "skinpages/SkinPage.h"
#include "tutor/PageHost.h"
#include "tutor/Scenario.h"

class TJetButton;
class TVxButton;
class TVxImage;

class TStuddingForm : public TSkinPage, public TCourseRunner {
 public:
  explicit TStuddingForm(TComponent* AOwner);
  std::string ClassName() const override { return "TStuddingForm"; }

  TLabel *ScenarioLabel = nullptr, *LessonLabel = nullptr, *LabelSteps = nullptr;
  // The previous and next lesson's arrows: buttons that keep their own pictures.
  TJetButton *JetButton1 = nullptr, *JetButton2 = nullptr;
  TListBox* ExerciseListBox = nullptr;
  // The pictures the step list draws before a done step (Image1) and before the others (Image2);
  // not shown themselves.
  TVxImage *Image1 = nullptr, *Image2 = nullptr;
  TVxButton *BtnStart = nullptr, *BtnCourses = nullptr, *BtnMenu = nullptr, *BtnHelp = nullptr;
  TButton* EnterBtn = nullptr;

  TCourseScript Script;
  int LoadedCourse = -1;
  int CurLesson = 1;    // 1-based
  int CurExercise = 1;  // 1-based

  // Reads the script of the student's course and shows the student's position in it.
  void LoadScenario();
  void ShowLesson(int Index);
  // Records the step just done and advances the position, when that step is the stored position.
  void NextExercise() override;
  void BtnStartClick(TObject* Sender);

  void FormShow(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void ExerciseListBoxDrawItem(TWinControl* Control, int Index, TRect Rect, TOwnerDrawState State);
  void JetButton1Click(TObject* Sender);
  void JetButton2Click(TObject* Sender);
  void BtnCoursesClick(TObject* Sender);
  void BtnMenuClick(TObject* Sender);
  void BtnHelpClick(TObject* Sender);

  const TCourseLesson* Lesson() const;

 private:
  bool ReadPosition(int& Lesson, int& Exercise);
  void RecordStep();
  bool StartGame(bool Bomber, const std::vector<std::string>& P);
  // False, with the pupil told which course and step and sent to the teacher, when the text of a
  // course step is missing or lies outside the program's document folders.
  bool CourseTextStepReadable(const std::string& FileName, const std::string& StepName);
  bool FStartingGame = false;
  bool FEndedWhileStarting = false;
};

void RegisterCoursePages();
