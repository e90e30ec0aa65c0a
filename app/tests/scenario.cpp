/*
 * Runs the program in a forked child and drives it from inside that child. RunProgram writes the
 * start settings, forks, and the child calls VxProgramMain with hooks: Started creates a
 * TStepRunner, and AfterLoop checks for unfinished steps and runs the final checks. The runner's
 * timer waits for each step's condition, then queues its action on the event loop, one step at a
 * time. Fail collects messages through gFailures, and the child sends them down a pipe as
 * newline-ended lines. The parent reads them back with the exit status. The remaining helpers find
 * forms, read dialogs and simulate input inside the child.
 */
#include "app/tests/scenario.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/MainForm.h"
#include "app/Program.h"
#include "app/SelectForm.h"
#include "app/logon.h"
#include "app/tests/skin_click.h"
#include "controls/skincontrol.h"
#include "controls/vxbutton.h"
#include "htmlview/framview.h"
#include "htmlview/htmlview.h"
#include "platform/core/fileutils.h"
#include "platform/core/inifiles.h"
#include "platform/gui/testing.h"

namespace scenario {

namespace {

// Points at the child's local failure list only while the program runs in RunProgram's child;
// otherwise null, and Fail drops the message.
std::vector<std::string>* gFailures = nullptr;

constexpr int kTickMs = 20;
// 30000 / 20 gives 1500 ticks. The count restarts whenever a step is queued, and ticks spent
// waiting for the previous action do not count.
constexpr int kMaxTicks = 30000 / kTickMs;  // a step that never comes ends the run after 30 s

// Advances through the steps on a timer, queueing at most one action per tick, and never starts a
// step while the previous action is still running at the current loop level.
class TStepRunner {
 public:
  // The timer has no owner and its handler captures this, so the destructor must delete it before
  // the runner goes.
  explicit TStepRunner(std::vector<TStep> Steps) : FSteps(std::move(Steps)) {
    FTimer = new TTimer(nullptr);
    FTimer->SetInterval(kTickMs);
    FTimer->OnTimer = [this](TObject*) { Tick(); };
    FTimer->SetEnabled(true);
  }
  ~TStepRunner() { delete FTimer; }
  // FNext advances when a step is queued, not when it finishes, so Done can be true while the last
  // action still runs.
  bool Done() const { return FNext >= FSteps.size(); }
  std::string Pending() const { return Done() ? "" : FSteps[FNext].What; }

 private:
  void Tick() {
    if (Done()) return;
    // The previous action must have started, and must have finished unless it waits in a dialog
    // of its own (a loop deeper than the one it runs in): a step that pumps events itself must
    // not see the next step run inside it.
    if (FStartedCount < FNext) return;
    // A timer tick during an action means that action pumps events. Only when it sits in a deeper
    // loop (a modal dialog) may the next step begin. A plain Pump at the same level makes the tick
    // wait.
    if (!FRunning.empty() && Application->LoopLevel() <= FRunning.back()) return;
    if (++FTicks > kMaxTicks) {
      // Builds the list of visible forms with any message or error text they show, so the failure
      // tells what was on screen instead.
      std::string Shown;
      for (int I = 0; I < Screen->FormCount(); ++I)
        if (TForm* F = Screen->Forms(I); F && F->Visible())
          Shown += " " + F->ClassName() + (F->FindComponent("Message") ? " '" + MessageText(F) + "'" : "") +
                   (dynamic_cast<TLabel*>(F->FindComponent("ErrMsgLabel"))
                        ? " '" + dynamic_cast<TLabel*>(F->FindComponent("ErrMsgLabel"))->Caption() + "'"
                        : "");
      Fail("the step never came: " + FSteps[FNext].What + " (windows shown:" + Shown + ")");
      // Skipping to the end makes later ticks return at once, and keeps AfterLoop from reporting
      // the same step again.
      FNext = FSteps.size();
      Application->Terminate();
      return;
    }
    TStep& S = FSteps[FNext];
    bool Ready = true;
    try {
      // A null condition means ready at once. A condition that throws counts as not ready and is
      // retried next tick.
      Ready = !S.Ready || S.Ready();
    } catch (const std::exception&) {
      Ready = false;
    }
    if (!Ready) return;
    // FNext moves before the queued call runs, so the next tick sees FStartedCount < FNext and
    // waits for the call to begin.
    const std::size_t I = FNext++;
    FTicks = 0;
    Application->QueueCall([this, I] {
      // Kept monotonic, so it is never lowered.
      if (FStartedCount < I + 1) FStartedCount = I + 1;
      FRunning.push_back(Application->LoopLevel());
      try {
        if (FSteps[I].Act) FSteps[I].Act();
      } catch (const std::exception& E) {
        Fail("step '" + FSteps[I].What + "' raised: " + E.what());
      }
      FRunning.pop_back();
    });
  }

  std::vector<TStep> FSteps;
  TTimer* FTimer = nullptr;
  std::size_t FNext = 0;
  std::size_t FStartedCount = 0;
  std::vector<int> FRunning;  // loop level of each action running now, innermost last
  int FTicks = 0;
};

// Describes one W×H screen at 96 DPI and scale 1, for Qt's offscreen platform to load through its
// configfile option.
void WriteScreenConfig(const std::string& File, int W, int H) {
  std::ofstream(File) << "{\"screens\":[{\"name\":\"s\",\"x\":0,\"y\":0,\"width\":" << W
                      << ",\"height\":" << H << ",\"logicalDpi\":96,\"logicalBaseDpi\":96,\"dpr\":1}]}";
}

}  // namespace

void Fail(const std::string& Message) {
  if (gFailures) gFailures->push_back(Message);
}

std::vector<TStartSetting> QuietStart(int Student) {
  return {{vx::setting::ShowLogonAtStartup, false},
          {vx::setting::ShowHintAtStartup, false},
          {vx::setting::LastID_STUDENT, Student},
          {vx::setting::LastID_GROUP, -1}};
}

TRun RunProgram(const TInstallFolder& Folder, const TRunOptions& Options) {
  ::setenv("XDG_CONFIG_HOME", (Folder.Path() + "config").c_str(), 1);
  {
    // Written in the parent within its own scope, so the file is finished before the fork and the
    // child reads it through the same XDG_CONFIG_HOME.
    TPrgReg Settings(TPrgReg::DefaultFileName());
    for (const TStartSetting& S : Options.Settings) S.Write(Settings);
  }
  int Pipe[2];
  TRun Run;
  if (::pipe(Pipe) != 0) {
    Run.Failures.push_back("no pipe");
    return Run;
  }
  // Buffered output would otherwise be written twice, once by each process.
  std::fflush(nullptr);
  const pid_t Pid = ::fork();
  if (Pid == 0) {
    ::close(Pipe[0]);
    if (Options.ScreenWidth > 0) {
      const std::string Config = Folder.Path() + "screen.json";
      WriteScreenConfig(Config, Options.ScreenWidth, Options.ScreenHeight);
      ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + Config).c_str(), 1);
    }
    std::vector<std::string> Failures;
    gFailures = &Failures;
    SetProgramFolder(Folder.Path());
    std::unique_ptr<TStepRunner> Runner;
    TProgramHooks Hooks;
    // Runs before VxProgramMain, so its effects (environment, overrides) are in place at start-up.
    if (Options.Before) Options.Before();
    Hooks.Started = [&] { Runner = std::make_unique<TStepRunner>(Options.Steps); };
    // Destroys the runner and its timer while the application still exists, after reporting any
    // step not reached.
    Hooks.AfterLoop = [&] {
      if (Runner && !Runner->Done()) Fail("the program ended before the step: " + Runner->Pending());
      try {
        if (Options.AtEnd) Options.AtEnd();
      } catch (const std::exception& E) {
        Fail(std::string("the final checks raised: ") + E.what());
      }
      Runner.reset();
    };
    // Stays 1 when VxProgramMain throws.
    int Status = 1;
    try {
      Status = VxProgramMain(Hooks);
    } catch (const std::exception& E) {
      Fail(std::string("the program raised: ") + E.what());
    }
    // Catches the case where AfterLoop never ran. When it did run, Runner is already null and
    // nothing is reported twice.
    if (Runner && !Runner->Done()) Fail("the program ended before the step: " + Runner->Pending());
    Runner.reset();
    std::string Out;
    for (const std::string& F : Failures) Out += F + "\n";
    std::size_t At = 0;
    // write may take fewer bytes than asked, so it loops until all are sent, or stops on an error.
    while (At < Out.size()) {
      const ssize_t N = ::write(Pipe[1], Out.data() + At, Out.size() - At);
      if (N <= 0) break;
      At += static_cast<std::size_t>(N);
    }
    ::close(Pipe[1]);
    // _exit neither flushes stdio nor runs static destructors, hence the explicit flush.
    std::fflush(nullptr);
    ::_exit(Status);
  }
  ::close(Pipe[1]);
  std::string In;
  char Buf[4096];
  // Reads to EOF before waitpid, so a child that fills the pipe is not left blocked. EOF comes
  // only because the parent closed its own write end.
  for (ssize_t N; (N = ::read(Pipe[0], Buf, sizeof Buf)) > 0;) In.append(Buf, static_cast<std::size_t>(N));
  ::close(Pipe[0]);
  int WStatus = 0;
  ::waitpid(Pid, &WStatus, 0);
  // A child killed by signal 11 gives -11.
  Run.Status = WIFEXITED(WStatus) ? WEXITSTATUS(WStatus) : -WTERMSIG(WStatus);
  std::size_t Start = 0;
  // Splits on newlines. The child ends every message with one, so no text is left over.
  for (std::size_t End; (End = In.find('\n', Start)) != std::string::npos; Start = End + 1)
    Run.Failures.push_back(In.substr(Start, End - Start));
  return Run;
}

void ExpectClean(const TRun& Run) {
  for (const std::string& F : Run.Failures) ADD_FAILURE() << F;
}

TForm* VisibleForm(const std::string& ClassName) {
  for (int I = 0; I < Screen->FormCount(); ++I) {
    TForm* F = Screen->Forms(I);
    if (F && F->Visible() && F->ClassName() == ClassName) return F;
  }
  return nullptr;
}

TForm* MessageDialog() {
  for (int I = 0; I < Screen->FormCount(); ++I) {
    TForm* F = Screen->Forms(I);
    // A form with a parent is embedded in another control, such as a page in the panel, so it is
    // not taken for a dialog.
    if (F && F->Visible() && F->FindComponent("Message") && !F->Parent()) return F;
  }
  return nullptr;
}

std::string MessageText(TForm* Dialog) {
  auto* L = Dialog ? dynamic_cast<TLabel*>(Dialog->FindComponent("Message")) : nullptr;
  return L ? L->Caption() : std::string();
}

std::string DocumentShown(TForm* Box) {
  auto* View = Box ? dynamic_cast<TFrameViewer*>(Box->FindComponent("FrameViewer")) : nullptr;
  // Empty unless exactly one viewer exists; a frameset has several.
  return View && View->ViewerCount() == 1 ? View->Viewers(0)->DocumentSource() : std::string();
}

void ClickCenter(TControl* C) {
  if (!C) {
    Fail("no control to click");
    return;
  }
  // Pumps so the click's handlers have run before the caller goes on.
  vxtest::Click(C, C->Width() / 2, C->Height() / 2);
  vxtest::Pump();
}

void ClickSkin(TControl* Button) {
  auto* S = dynamic_cast<TSkinControl*>(Button);
  if (!S) {
    Fail("not a skinned control");
    return;
  }
  if (!ClickOpaquePixel(S)) Fail("no opaque pixel on " + S->Name());
}

void Press(TForm* Dialog, const std::string& Button) {
  auto* B = Dialog ? dynamic_cast<TButton*>(Dialog->FindComponent(Button)) : nullptr;
  if (!B) {
    Fail("no button " + Button + " on the dialog");
    return;
  }
  ClickCenter(B);
}

void PressKey(TWinControl* Target, uint16_t Key) {
  vxtest::KeyStroke(Target, Key);
  vxtest::Pump();
}

TStep WaitForMessage(const std::string& Id, const std::string& Button) {
  return {"message " + Id, [] { return MessageDialog() != nullptr; },
          [Id, Button] {
            TForm* D = MessageDialog();
            SCN_CHECK_EQ(MessageText(D), TInstallFolder::Message(Id));
            Press(D, Button);
          }};
}

TStep WaitForText(const std::string& Text, const std::string& Button, const std::string& Png) {
  return {"message '" + Text + "'", [] { return MessageDialog() != nullptr; },
          [Text, Button, Png] {
            TForm* D = MessageDialog();
            SCN_CHECK_EQ(MessageText(D), Text);
#ifdef VX_TEST_OUTPUT_DIR
            if (!Png.empty()) vxtest::SaveGrabPng(D, std::string(VX_TEST_OUTPUT_DIR) + "/" + Png);
#endif
            Press(D, Button);
          }};
}

TStep WaitForMenu() {
  return {"the main menu",
          [] {
            TForm* M = VisibleForm("TMainForm");
            // Has no action. It only waits until the menu shows with no message, logon or hint
            // window over it.
            return M && M->Showing() && !MessageDialog() && !VisibleForm("TLogonForm") &&
                   !VisibleForm("THintForm");
          },
          nullptr};
}

TStep CloseWithTheMenuButton() {
  return {"close", nullptr, [] {
            auto* M = dynamic_cast<TMainForm*>(VisibleForm("TMainForm"));
            SCN_CHECK(M != nullptr);
            if (M) ClickSkin(M->CloseBtn);
          }};
}

TStep BackToTheMenuFromTheSelection() {
  return {"back at the selection", [] { return VisibleForm("TSelectForm") != nullptr; },
          [] { ClickSkin(dynamic_cast<TSelectForm*>(VisibleForm("TSelectForm"))->BtnMenu); }};
}

TStep LogonDialog(const std::string& What, std::function<void()> Act) {
  return {What, [] { return VisibleForm("TLogonForm") != nullptr && !MessageDialog(); }, std::move(Act)};
}

void ChooseStudent(const std::string& Name) {
  TComboBox* Box = LogonForm->StudentsBox1;
  Box->SetFocus();
  vxtest::KeyStroke(Box, VK_HOME);
  // Home, then Down at most Count times until the text matches. The check afterwards reports a
  // name not in the list.
  for (int I = 0; I < Box->Items()->Count() && Box->Text() != Name; ++I) vxtest::KeyStroke(Box, VK_DOWN);
  vxtest::Pump();
  SCN_CHECK_EQ(Box->Text(), Name);
}

std::string ProgramLog(const TInstallFolder& Folder) {
  std::string Log;
  TSearchRec F;
  // Only the first file matching *.log is read.
  if (FindFirst(Folder.Path() + "*.log", 0, F) == 0) Log = ReadFileBytes(Folder.Path() + F.Name);
  FindClose(F);
  return Log;
}

bool InstallBuiltArchives(const TInstallFolder& Folder) {
  for (const char* Name : {"interface.zlb", "keyboards.zlb", "sounds.zlb", "vx.zlb"}) {
    const std::string Built = std::string(VX_DIST_DIR) + "/" + Name;
    // Stops at the first missing archive; those copied before it stay in Folder.
    if (!std::filesystem::exists(Built)) return false;
    std::filesystem::copy_file(Built, Folder.Path() + Name,
                               std::filesystem::copy_options::overwrite_existing);
  }
  return true;
}

}  // namespace scenario
