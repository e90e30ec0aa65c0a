// The lesson screen: every typing exercise runs here, a lesson file, generated words or generated
// letters. It places a typing table and the keyboard picture, keeps the exercise clock with pauses
// and an automatic pause, shows live errors, speed, accuracy, time and progress, plays the key,
// Enter, error and metronome sounds, feeds every checked key into the keystroke statistics and,
// at the end, saves them and shows the results screen. The exit button leaves without saving.
//
// Clock: the live time and speed are those the results will show, kept by the keystroke
// statistics: the intervals of the counted keys (see TempStat.h), and while the clock runs the
// time since the last key. The clock starts with the first key, so the wait before it is no
// exercise time, and a pause (the automatic one begins at the last key) is none either. One
// reading of the tick count per key; tick differences are taken modulo 2^32, so they survive the
// wrap of the millisecond counter.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "services/OptionsReg.h"
#include "skinpages/SkinPage.h"
#include "tutor/OwnText.h"
#include "tutor/TempStat.h"

class TVxButton;
class TVxCheckbox;
class TVxSlider;
class TDXWaveList;
class TTypingTable;
class TKeyboard;

// The states of the lesson's clock, numbered as the lesson has always numbered them (1 was a
// command to the clock, never a state).
enum class TLessonState { Paused = 0, Running = 2 };

// The wave items of the lesson.
enum TLessonWave { lwMetronome = 0, lwError = 1, lwEnter = 2, lwKey = 3 };

class TStdLessonForm : public TSkinPage {
 public:
  explicit TStdLessonForm(TComponent* AOwner);
  ~TStdLessonForm() override;
  std::string ClassName() const override { return "TStdLessonForm"; }

  TLabel *LabelErrorsCaption = nullptr, *LabelSpeedCaption = nullptr, *LabelAccuracyCaption = nullptr,
         *LabelTimeCaption = nullptr, *LabelProgressCaption = nullptr;
  TLabel *ErrorsLabel = nullptr, *SpeedLabel = nullptr, *AccuracyLabel = nullptr, *TimeLabel = nullptr;
  TLabel* MetronomLabel = nullptr;
  TShape* Shape1 = nullptr;
  TProgressBar* ProgressBar = nullptr;
  TVxButton *BtsTips = nullptr, *BtsHelp = nullptr, *BtsExit = nullptr;
  TVxCheckbox* BtsPauseCheckBox = nullptr;
  TCheckBox* CheckBoxFingers = nullptr;
  TCheckBox* MetronomCheckBox = nullptr;
  TVxSlider* MetronomSlider = nullptr;
  TTimer* Timer1 = nullptr;
  TTimer* Timer2 = nullptr;

  TTypingTable* Table = nullptr;
  TKeyboard* Keyboard = nullptr;
  std::unique_ptr<TStatList> StatList;
  TDXWaveList* WaveList = nullptr;

  // The previous keystroke, or the last resume: the next key's interval starts here.
  uint32_t LastKeyTick = 0;
  int Autopause = vx::setting::Autopause.Default;
  TLessonState State = TLessonState::Paused;
  bool SoundOn = vx::setting::SoundOn.Default, SoundKeyOn = vx::setting::SoundKeyOn.Default,
       SoundErrorOn = vx::setting::SoundErrorOn.Default,
       SoundMetronomOn = vx::setting::SoundMetronomOn.Default;
  int SoundMachineType = vx::setting::SoundMachineType.Default;
  std::string Desc, Info;
  // How the last save went (the results screen says when it failed).
  TSaveOutcome LastSave;

  // Each returns false when there is nothing to type: a message is shown, nothing is stored and
  // the return page comes back.
  // Installed: a text of the installation's lists rather than one the learner chose himself.
  // Read: the text of a learner's own file that the caller has read already (ReadOwnText), typed
  // as it was read instead of reading the file again.
  bool RunTextExercise(const std::string& FileName, const std::string& Desc, const std::string& Info,
                       bool Installed = false, const TOwnText* Read = nullptr);
  bool RunCourseTextExercise(const std::string& FileName, const std::string& LessonName,
                             const std::string& StepName);
  bool RunWordExercise(const std::string& Allowed, const std::string& Emphasis, int Count,
                       const std::string& Desc, const std::string& Info);
  bool RunLetterExercise(const std::string& Allowed, const std::string& Emphasis, int Count,
                         const std::string& Desc, const std::string& Info);

  void Setup();
  void Start();
  void ShowInstruction();
  void SetLessonState(TLessonState S);
  void OnLessonKey(char Expected, char Typed);
  void FinishLesson();
  void Timer1Timer(TObject* Sender);
  void Timer2Timer(TObject* Sender);
  void UpdateLessonDisplay();
  void MetronomSliderChange(TObject* Sender);
  void MetronomCheckBoxClick(TObject* Sender);
  void BtsPauseCheckBoxClick(TObject* Sender);
  void BtsHelpClick(TObject* Sender);
  void BtsTipsClick(TObject* Sender);
  void BtsExitClick(TObject* Sender);
  void CheckBoxFingersClick(TObject* Sender);
  void FormShow(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void LoadKeyboard(bool Fingers);
  void LoadSounds();
  void PlayWave(int Index);

 private:
  void SetLessonState(TLessonState S, uint32_t Now);
  // What every exercise does first: keeps its texts and statistics, reports the texts as what
  // the student does and sets the screen up.
  void PrepareExercise(const std::string& ADesc, const std::string& AInfo, std::unique_ptr<TStatList> Stats);
  // The text of a lesson file (none: nothing to type), then the start.
  // Installed: a text of the installation (a lesson or a course step), which the learner cannot
  // mend: a refusal sends him to the teacher instead of asking him to choose another file.
  // Read: the file's text when the caller has read it already.
  bool BeginFile(const std::string& FileName, bool Installed, const TOwnText* Read = nullptr);
  bool Begin(bool HasText);
  // The exercise does not start: Text is told, the lesson closes and the return page shows.
  bool Refuse(const std::string& Text);
  bool FFinishing = false;
  bool FHasFileLines = false;
};

// Registers the lesson page with the host.
void RegisterLessonPage();
