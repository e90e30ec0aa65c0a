#include "app/StdLesson.h"

#include <algorithm>

#include "app/HTMLInstruction.h"
#include "app/Keyboard.h"
#include "app/ResultsForm.h"
#include "app/TypingTable.h"
#include "app/panel.h"
#include "controls/slider.h"
#include "controls/vxbutton.h"
#include "controls/vxcheckbox.h"
#include "dx/dxsound.h"
#include "platform/core/datetime.h"
#include "platform/core/fileutils.h"
#include "platform/core/sysutils.h"
#include "services/OptionsReg.h"
#include "services/ZLIBArchive.h"
#include "services/fmELog.h"
#include "services/translations.h"
#include "tutor/DataModule.h"
#include "tutor/KeybList.h"
#include "tutor/OwnText.h"
#include "tutor/PageHost.h"
#include "tutor/ResourceNames.h"

namespace {

// A key sound may overlap itself this often; more would only add noise (and buffers).
constexpr int kMaxVoices = 4;

// The value of the first header line "Name=value" of Lines, the name matched without regard to case.
std::string HeaderValue(const TStrings* Lines, const std::string& Name) {
  if (!Lines) return "";
  for (int I = 0; I < Lines->Count(); ++I) {
    const std::string& L = Lines->Strings(I);
    const auto Eq = L.find('=');
    if (Eq == std::string::npos) continue;
    if (SameText(Trim(L.substr(0, Eq)), Name)) return Trim(L.substr(Eq + 1));
  }
  return "";
}

}  // namespace

TStdLessonForm::TStdLessonForm(TComponent* AOwner)
    : TSkinPage(AOwner, "StdLessonForm", "stdlesson_bcg", TPageStyle().Font(10)) {
  // The live figures on their panel under the table: captions with their values, the progress.
  const TRect F = Area("Figures");
  const int Left = F.Left + 8, Values = F.Left + 118;
  const TTextStyle Text{"MS Sans Serif", 10, kPageNavy, false};
  const TTextStyle Value{"MS Sans Serif", 10, kPageNavy, true};
  LabelErrorsCaption = SkinLabel("LabelErrorsCaption", this, Left, F.Top + 8, "", Text);
  ErrorsLabel = SkinLabel("ErrorsLabel", this, Values, F.Top + 8, "0", Value);
  LabelSpeedCaption = SkinLabel("LabelSpeedCaption", this, F.Left + 168, F.Top + 8, "", Text);
  SpeedLabel = SkinLabel("SpeedLabel", this, F.Left + 308, F.Top + 8, "0,00", Value);
  LabelAccuracyCaption = SkinLabel("LabelAccuracyCaption", this, F.Left + 378, F.Top + 8, "", Text);
  AccuracyLabel = SkinLabel("AccuracyLabel", this, F.Left + 498, F.Top + 8, "100,00", Value);
  LabelTimeCaption = SkinLabel("LabelTimeCaption", this, Left, F.Top + 32, "", Text);
  TimeLabel = SkinLabel("TimeLabel", this, Values, F.Top + 32, "00:00:00", Value);
  LabelProgressCaption = SkinLabel("LabelProgressCaption", this, Left, F.Top + 54, "", Text);
  ProgressBar = NewControl<TProgressBar>("ProgressBar", this, Values, F.Top + 54, 500, 14);

  // Beside the figures, on the dark background: fingering, the metronome and its speed.
  CheckBoxFingers = NewControl<TCheckBox>("CheckBoxFingers", this, 652, 277, 130, 18);
  MetronomCheckBox = NewControl<TCheckBox>("MetronomCheckBox", this, 652, 295, 100, 18);
  Shape1 = NewControl<TShape>("Shape1", this, 760, 296, 16, 16);
  Shape1->Brush()->SetColor(clWhite);
  MetronomLabel = SkinLabel("MetronomLabel", this, 652, 314, "", {"MS Sans Serif", 10, clWhite, false});
  // Tall enough for the strip of ticks under the ruler, one every ten beats; a drag lands on them.
  // Not a tab stop: the keys belong to the typing table.
  MetronomSlider = NewControl<TVxSlider>("MetronomSlider", this, 652, 332, 136, 33);
  MetronomSlider->SetOptions(soShowPoints);
  MetronomSlider->SetTabStop(false);
  MetronomSlider->SetMinValue(60);
  MetronomSlider->SetMaxValue(300);
  MetronomSlider->SetValue(vx::setting::MetronomSpeed.Default);
  MetronomSlider->SetEnabled(false);

  BtsPauseCheckBox = SkinTab("BtsPauseCheckBox", 0, [this](TObject* S) { BtsPauseCheckBoxClick(S); });
  BtsTips = SkinButton("BtsTips", [this](TObject* S) { BtsTipsClick(S); });
  BtsHelp = SkinButton("BtsHelp", [this](TObject* S) { BtsHelpClick(S); });
  BtsExit = SkinButton("BtsExit", [this](TObject* S) { BtsExitClick(S); });
  // The pictures carry only an icon: the word beside it is the button's caption, from the form
  // texts as every other.

  Timer1 = new TTimer(this);
  Timer1->SetEnabled(false);
  Timer1->SetInterval(1000);
  Timer2 = new TTimer(this);
  Timer2->SetEnabled(false);
  Timer2->SetInterval(500);

  TranslateTexts({"StdLessonForm.Caption", "LabelErrorsCaption.Caption", "LabelSpeedCaption.Caption",
                  "LabelAccuracyCaption.Caption", "LabelTimeCaption.Caption", "LabelProgressCaption.Caption",
                  "CheckBoxFingers.Caption", "MetronomCheckBox.Caption", "BtsPauseCheckBox.Caption",
                  "BtsTips.Caption", "BtsHelp.Caption", "BtsExit.Caption", "BtsTips.Hint", "BtsHelp.Hint",
                  "BtsExit.Hint"});

  // FormCreate: sounds, table and keyboard.
  SetErrorSection("TStdLessonForm.FormCreate");
  WaveList = new TDXWaveList(this);
  if (PageHost() && PageHost()->Sound()) WaveList->SetDXSound(PageHost()->Sound());
  SoundOn = vx::setting::SoundOn.Read();
  SoundKeyOn = vx::setting::SoundKeyOn.Read();
  SoundErrorOn = vx::setting::SoundErrorOn.Read();
  SoundMetronomOn = vx::setting::SoundMetronomOn.Read();
  SoundMachineType = vx::setting::SoundMachineType.Read();
  LoadSounds();
  Table = AreaControl<TTypingTable>("Table");
  Table->OnKey = [this](char E, char T) { OnLessonKey(E, T); };
  SetActiveControl(Table);
  Keyboard = AreaControl<TKeyboard>("Keyboard");

  Timer1->OnTimer = [this](TObject* S) { Timer1Timer(S); };
  Timer2->OnTimer = [this](TObject* S) { Timer2Timer(S); };
  MetronomSlider->OnChange = [this](TObject* S) { MetronomSliderChange(S); };
  MetronomCheckBox->OnClick = [this](TObject* S) { MetronomCheckBoxClick(S); };
  CheckBoxFingers->OnClick = [this](TObject* S) { CheckBoxFingersClick(S); };
  OnShow = [this](TObject* S) { FormShow(S); };
  OnClose = [this](TObject* S, TCloseAction& A) { FormClose(S, A); };
}

TStdLessonForm::~TStdLessonForm() {
  Timer1->SetEnabled(false);
  Timer2->SetEnabled(false);
  if (Table) Table->OnKey = nullptr;
}

void TStdLessonForm::LoadSounds() {
  SetErrorSection("TStdLessonForm.LoadSounds");
  TDXSound* Sound = PageHost() ? PageHost()->Sound() : nullptr;
  if (!Sound || !Sound->Initialized()) return;
  try {
    TZLBArchive A;
    if (!A.OpenArchive(ProgramPath(vx::res::kSoundsArchive))) return;
    const std::string Names[4] = {vx::res::kMetronomeSound,
                                  Format(vx::res::kErrorSoundFormat, {SoundMachineType}),
                                  Format(vx::res::kEnterSoundFormat, {SoundMachineType}),
                                  Format(vx::res::kKeySoundFormat, {SoundMachineType})};
    for (const std::string& N : Names) {
      TWaveCollectionItem* Item = WaveList->Items()->Add();
      Item->SetMaxPlayingCount(kMaxVoices);
      A.ExtractAndLoad(N, [Item](TStream* S) { Item->Wave().LoadFromStream(S); });
    }
    WaveList->Items()->Initialize(Sound);
  } catch (const std::exception& E) {
    // The lesson runs silently.
    LogAndContinue(E);
  }
}

void TStdLessonForm::PlayWave(int Index) {
  if (SoundOn && PageHost()) PageHost()->PlayWave(WaveList, Index);
}

void TStdLessonForm::LoadKeyboard(bool Fingers) {
  SetErrorSection("TStdLessonForm.LoadKeyboard");
  const int Index = vx::setting::Keyboard.Read();
  TKeybDefItem* L = KeybList ? KeybList->Item(Index) : nullptr;
  if (!L) return;  // no picture; the lesson still runs
  Keyboard->LoadKeyboard(KeybList->Archive(), Fingers ? L->FingersImage : L->Image, L->KeysFile,
                         L->CharsFile);
}

void TStdLessonForm::Setup() {
  SetErrorSection("TStdLessonForm.Setup");
  namespace S = vx::setting;
  Autopause = S::Autopause.Read();
  Table->BcgColor = static_cast<TColor>(S::BcgColor.Read());
  Table->TmpColor = static_cast<TColor>(S::TmpColor.Read());
  Table->ErrColor = static_cast<TColor>(S::ErrColor.Read());
  Table->CorColor = static_cast<TColor>(S::CorColor.Read());
  Table->Font()->SetName(S::LessonFont.Read());
  Table->Font()->SetCharset(238);
  Table->Font()->SetStyle(S::LessonFontBold.Read() ? fsBold : 0);
  Table->Font()->SetSize(S::LessonFontSize.Read());
  Table->Clear();
  LoadKeyboard(S::KeybHints.Read());
  if (Table->CanFocus()) Table->SetFocus();
}

bool TStdLessonForm::RunTextExercise(const std::string& FileName, const std::string& ADesc,
                                     const std::string& AInfo, bool Installed, const TOwnText* Read) {
  SetErrorSection("TStdLessonForm.RunTextExercise");
  // The statistics keep the list item's title as the parameters, the page's caption as the
  // description.
  PrepareExercise(ADesc, AInfo, std::make_unique<TStatList>(1, 1, AInfo, ExtractFileName(FileName), ADesc));
  return BeginFile(FileName, Installed, Read);
}

bool TStdLessonForm::RunCourseTextExercise(const std::string& FileName, const std::string& LessonName,
                                           const std::string& StepName) {
  SetErrorSection("TStdLessonForm.RunCourseTextExercise");
  // The statistics keep the lesson's name as the parameters, the step's as the description.
  PrepareExercise(LessonName, StepName,
                  std::make_unique<TStatList>(1, 1, LessonName, ExtractFileName(FileName), StepName));
  return BeginFile(FileName, true);
}

bool TStdLessonForm::RunWordExercise(const std::string& Allowed, const std::string& Emphasis, int Count,
                                     const std::string& ADesc, const std::string& AInfo) {
  SetErrorSection("TStdLessonForm.RunWordExercise");
  PrepareExercise(ADesc, AInfo, std::make_unique<TStatList>(0, 2, Allowed + " " + Emphasis, "", ADesc));
  Table->SetWords(Allowed, Emphasis, Count);
  FHasFileLines = false;
  return Begin(false);
}

bool TStdLessonForm::RunLetterExercise(const std::string& AAllowed, const std::string& AEmphasis, int Count,
                                       const std::string& ADesc, const std::string& AInfo) {
  SetErrorSection("TStdLessonForm.RunLetterExercise");
  PrepareExercise(ADesc, AInfo, std::make_unique<TStatList>(0, 3, AAllowed + " " + AEmphasis, "", ADesc));
  std::string Allowed = AAllowed;
  if (Allowed.empty())
    for (const TCharDef& C : Keyboard->Chars)
      if (C.Char != vx::key::kBlank && C.Char != vx::key::kEndOfLine &&
          Allowed.find(C.Char) == std::string::npos)
        Allowed += C.Char;
  const std::string Emphasis = AEmphasis.empty() ? Allowed : AEmphasis;
  FHasFileLines = false;
  // An empty layout map leaves nothing to draw letters from.
  if (!Allowed.empty())
    Table->SetLetters(Allowed, Emphasis, Count);
  else
    Table->SourceLines->Clear(), Table->Prepare();
  return Begin(false);
}

void TStdLessonForm::PrepareExercise(const std::string& ADesc, const std::string& AInfo,
                                     std::unique_ptr<TStatList> Stats) {
  Desc = ADesc;
  Info = AInfo;
  if (PageHost()) PageHost()->Ping(Desc, Info);
  StatList = std::move(Stats);
  Setup();
}

bool TStdLessonForm::BeginFile(const std::string& FileName, bool Installed, const TOwnText* Read) {
  if (!FileName.empty() && (Read ? Table->LoadLessonText(*Read) : Table->LoadLessonText(FileName)) != 0) {
    SetErrorSection("TStdLessonForm.BeginFile");
    // The exercise does not start: the teacher finds the file and why in the log; the learner is
    // told which file it is and why when it is his own, and sent to the teacher when it is the
    // installation's.
    LogAndContinue(EOwnTextError(Table->LoadProblem()));
    return Refuse(Installed ? TranslateFmt("ERR634", {Info, FileName}) : Table->LoadProblem());
  }
  FHasFileLines = !FileName.empty();
  return Begin(true);
}

bool TStdLessonForm::Refuse(const std::string& Text) {
  StatList.reset();
  HostMessage(Text);
  Close();
  if (PageHost()) PageHost()->ShowReturnPage();
  return false;
}

bool TStdLessonForm::Begin(bool) {
  if (Table->NothingToType()) {
    SetErrorSection("TStdLessonForm.NothingToType");
    return Refuse(Translate("ERR004"));
  }
  Start();
  if (Table->CanFocus()) Table->SetFocus();
  return true;
}

void TStdLessonForm::Start() {
  SetErrorSection("TStdLessonForm.Start");
  UpdateLessonDisplay();
  BtsTips->SetEnabled(FHasFileLines);
  ShowInstruction();
  MetronomSlider->SetValue(std::clamp(vx::setting::MetronomSpeed.Read(), 60, 300));
  MetronomSliderChange(nullptr);
  MetronomCheckBox->SetChecked(vx::setting::Metronom.Read());
  MetronomCheckBoxClick(nullptr);
}

void TStdLessonForm::ShowInstruction() {
  SetErrorSection("TStdLessonForm.ShowInstruction");
  SetLessonState(TLessonState::Paused);
  if (FHasFileLines) {
    std::string Doc = HeaderValue(Table->FileLines.get(), "#inst");
    if (Doc.empty()) Doc = HeaderValue(Table->FileLines.get(), "#htmlinst");
    if (!Doc.empty()) {
      // The header names a document of the program folder; a missing one is logged, not shown.
      if (FileExists(ProgramPath(Doc)))
        ShowInstructionBox(Translate("Instruction"), Doc);
      else
        LogAndContinue(Exception("The instruction " + Doc + " of the lesson does not exist"));
    }
  }
  SetLessonState(TLessonState::Running);
}

void TStdLessonForm::SetLessonState(TLessonState S) {
  SetLessonState(S, GetTickCount());
}

void TStdLessonForm::SetLessonState(TLessonState S, uint32_t Now) {
  if (S != State) {
    const bool Running = S == TLessonState::Running;
    Timer1->SetEnabled(Running);
    if (MetronomCheckBox->Checked()) Timer2->SetEnabled(Running);
    // A resume starts the next key's interval: the pause is no exercise time.
    if (Running) LastKeyTick = Now;
    State = S;
  }
  BtsPauseCheckBox->SetChecked(State != TLessonState::Running);
}

void TStdLessonForm::OnLessonKey(char Expected, char Typed) {
  SetErrorSection("TStdLessonForm.OnLessonKey");
  const uint32_t Now = GetTickCount();
  SetLessonState(TLessonState::Running, Now);
  if (Table->Finished() && Expected == vx::key::kNone) {
    FinishLesson();
    return;
  }
  // A backspace carries no keystroke.
  if (Expected == vx::key::kNone) return;
  Keyboard->HighlightChar(Table->NextChar());
  // The announcement of the first key is no keystroke either.
  if (Typed != vx::key::kNone && Typed != vx::key::kBackspace) {
    if (StatList) StatList->AddKeystroke(Expected, Typed, static_cast<int32_t>(Now - LastKeyTick));
    if (Typed != Expected) {
      if (SoundErrorOn) PlayWave(lwError);
    } else if (Typed == vx::key::kEnter) {
      if (SoundKeyOn) PlayWave(lwEnter);
    } else if (SoundKeyOn) {
      PlayWave(lwKey);
    }
  }
  LastKeyTick = Now;
}

namespace {
// Why the exercise is not in the database: a database this user cannot write (now, or when the save
// wrote) is named with its folder; a damaged table (with the way to repair it), a full disk or any other
// failure of the database is named as the data module words it.
std::string NotSavedNote(const TSaveOutcome& Save) {
  if (!DM) return Translate("ERR005");
  if (Save.DamagedTable.empty() && !Save.Busy) {
    std::string Problem = DM->WriteProblem();
    if (Problem.empty()) Problem = Save.Refusal;
    if (!Problem.empty()) return TranslateFmt("ERR201", {DM->DatabaseFolder(), Problem});
  }
  if (Save.Reason.empty()) return Translate("ERR005");
  return TranslateFmt("ERR511", {Save.Reason});
}
}  // namespace

void TStdLessonForm::FinishLesson() {
  if (FFinishing || !StatList) return;
  FFinishing = true;
  SetErrorSection("TStdLessonForm.FinishLesson");
  SetLessonState(TLessonState::Paused);
  TKeyStatsArray Stats;
  StatList->ComputeKeyStats(Stats);
  std::string Name, Sex;
  if (DM && DM->TbStudent && DM->TbStudent->Active() && !DM->TbStudent->IsEmpty()) {
    try {
      Name = DM->TbStudent->FieldByName("NAME")->AsString();
      Sex = DM->TbStudent->FieldByName("SEX")->AsString();
    } catch (const std::exception& E) {
      LogAndContinue(E);
    }
  }
  if (DM) {
    LastSave = StatList->SaveStatistics(DM);
  } else {
    LastSave = TSaveOutcome();
    LastSave.Error = "no database";
  }
  std::string Note;
  if (!LastSave.Saved) {
    LogAndContinue(Exception("The exercise was not saved: " + LastSave.Error));
    // Another copy kept the database busy: the exercise waits to be stored once it is free.
    if (LastSave.Busy && DM && DM->KeepForLater(std::move(StatList)))
      Note = TranslateFmt("ERR521", {DM->DatabaseFolder()});
    else
      Note = NotSavedNote(LastSave);
  }
  const TExerciseFigures Figures = FiguresOf(Stats[0], Name, Sex);
  // The screen is freed later, after the key handler that got here has returned.
  Close();
  if (TPageHost* Host = PageHost()) {
    Host->ShowPage(TPageId::Results);
    if (auto* R = dynamic_cast<TResultsForm*>(Host->FindPage(TPageId::Results)))
      R->ShowExercise(Figures, Note);
  }
  StatList.reset();
  if (TPageHost* Host = PageHost()) Host->StepDone();
}

void TStdLessonForm::Timer1Timer(TObject*) {
  SetErrorSection("TStdLessonForm.Timer1Timer");
  const uint32_t Now = GetTickCount();
  if (State == TLessonState::Running &&
      static_cast<uint32_t>(Now - LastKeyTick) > static_cast<uint32_t>(std::max(0, Autopause)) * 1000u) {
    // The clock stands at the last key: the idle seconds are no exercise time.
    SetLessonState(TLessonState::Paused, Now);
  }
  UpdateLessonDisplay();
}

void TStdLessonForm::UpdateLessonDisplay() {
  ProgressBar->SetMax(std::max(1, Table->TextLength()));
  ProgressBar->SetPosition(std::clamp(Table->Progress(), 0, std::max(1, Table->TextLength())));
  ErrorsLabel->SetCaption(IntToStr(Table->Errors()));
  // The results' clock and count; while the clock runs, the time since the last key is the next
  // key's interval already. Before the first key, and while paused, nothing runs.
  int64_t T = 0;
  int Counted = 0;
  if (StatList) {
    T = StatList->CountedMilliseconds();
    Counted = StatList->CountedKeys();
    if (State == TLessonState::Running && StatList->Count() > 0)
      T += static_cast<uint32_t>(GetTickCount() - LastKeyTick);
  }
  TimeLabel->SetCaption(
      Format("%0.2d:%0.2d:%0.2d", {static_cast<int>(T / 3600000), static_cast<int>((T / 60000) % 60),
                                   static_cast<int>((T / 1000) % 60)}));
  const double Speed = T > 0 ? Counted * 60000.0 / T : 0;
  SpeedLabel->SetCaption(Format("%.2f", {Speed}));
  // Over the keys checked so far: a backspace takes a key off the count but never its error, so
  // the count less backspaces would give a share of errors above 100 % (a negative accuracy).
  const int Checked = StatList ? StatList->Count() : Table->Keystrokes();
  const double Accuracy =
      Checked >= 1 ? std::clamp((Checked - Table->Errors()) * 100.0 / Checked, 0.0, 100.0) : 100.0;
  AccuracyLabel->SetCaption(Format("%.2f", {Accuracy}));
}

void TStdLessonForm::MetronomSliderChange(TObject*) {
  SetErrorSection("TStdLessonForm.MetronomSliderChange");
  const int Bpm = MetronomSlider->Value();
  std::string Caption;
  try {
    Caption = TranslateFmt("LABEL001", {Bpm});
  } catch (const EConvertError&) {
    // A message table whose text is no pattern for one number: the speed alone still tells it.
    Caption = IntToStr(Bpm);
  }
  MetronomLabel->SetCaption(Caption);
  if (Bpm <= 0) {
    Timer2->SetEnabled(false);
  } else {
    Timer2->SetInterval(static_cast<unsigned>(Round(60000.0 / Bpm)));
  }
  if (Table->CanFocus()) Table->SetFocus();
}

void TStdLessonForm::MetronomCheckBoxClick(TObject*) {
  SetErrorSection("TStdLessonForm.MetronomCheckBoxClick");
  const bool On = MetronomCheckBox->Checked();
  MetronomSlider->SetEnabled(On);
  Timer2->SetEnabled(On && State == TLessonState::Running);
  if (Table->CanFocus()) Table->SetFocus();
}

void TStdLessonForm::Timer2Timer(TObject*) {
  SetErrorSection("TStdLessonForm.Timer2Timer");
  Shape1->Brush()->SetColor(Shape1->Brush()->Color() == clWhite ? clBlack : clWhite);
  Shape1->Invalidate();
  if (SoundMetronomOn) PlayWave(lwMetronome);
}

void TStdLessonForm::BtsPauseCheckBoxClick(TObject*) {
  SetErrorSection("TStdLessonForm.BtsPauseCheckBoxClick");
  SetLessonState(State != TLessonState::Paused ? TLessonState::Paused : TLessonState::Running);
  if (Table->CanFocus()) Table->SetFocus();
}

void TStdLessonForm::BtsHelpClick(TObject*) {
  SetErrorSection("TStdLessonForm.BtsHelpClick");
  const TLessonState Was = State;
  SetLessonState(TLessonState::Paused);
  if (PageHost()) PageHost()->ShowHelp("help/help_lesson.htm");
  SetLessonState(Was);
  if (Table->CanFocus()) Table->SetFocus();
}

void TStdLessonForm::BtsTipsClick(TObject*) {
  SetErrorSection("TStdLessonForm.BtsTipsClick");
  ShowInstruction();
  if (Table->CanFocus()) Table->SetFocus();
}

void TStdLessonForm::CheckBoxFingersClick(TObject*) {
  SetErrorSection("TStdLessonForm.CheckBoxFingersClick");
  LoadKeyboard(CheckBoxFingers->Checked());
  Keyboard->HighlightChar(Table->NextChar());
  if (Table->CanFocus()) Table->SetFocus();
}

void TStdLessonForm::BtsExitClick(TObject*) {
  SetErrorSection("TStdLessonForm.BtsExitClick");
  Timer1->SetEnabled(false);
  FFinishing = true;  // nothing of this exercise is stored
  StatList.reset();
  Close();
  if (PageHost()) PageHost()->ShowReturnPage();
}

void TStdLessonForm::FormShow(TObject*) {
  SetErrorSection("TStdLessonForm.FormShow");
  MetronomSliderChange(nullptr);
  CheckBoxFingers->SetChecked(vx::setting::KeybHints.Read());
}

void TStdLessonForm::FormClose(TObject*, TCloseAction& Action) {
  SetErrorSection("TStdLessonForm.FormClose");
  Timer1->SetEnabled(false);
  Timer2->SetEnabled(false);
  vx::setting::MetronomSpeed.Write(MetronomSlider->Value());
  vx::setting::Metronom.Write(MetronomCheckBox->Checked());
  Action = caFree;
}

void RegisterLessonPage() {
  RegisterPageFactory(TPageId::StdLesson, [] { return static_cast<TForm*>(new TStdLessonForm(nullptr)); });
}
