// What the benchmarks that run the whole program share: an installation folder with the build's
// content, the program started in a child process of its own (this executable running the same
// start-up as vx, so that a benchmark can put it on a given screen), and the processor time and
// wake-ups of a process read from /proc.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/MainForm.h"
#include "app/Program.h"
#include "platform/core/fileutils.h"
#include "platform/core/inifiles.h"
#include "platform/gui/controls.h"
#include "services/OptionsReg.h"
#include "tutor/DataModule.h"
#include "tutor/tests/install_fixture.h"

extern char** environ;

namespace vxbench {

// An installation with the build's content (its own fresh database) and one student who is logged
// on at start-up without the logon dialog or the tip. Names: the entries of the build's
// installation folder to copy, when they are there (none given: every one but the database and the
// program).
struct TProgramInstallation {
  TInstallFolder Folder;
  int Copied = 0;
  explicit TProgramInstallation(const std::string& DistDir, const std::vector<std::string>& Names = {}) {
    namespace fs = std::filesystem;
    std::error_code Ec;
    for (const fs::directory_entry& E : fs::directory_iterator(DistDir, Ec)) {
      const std::string Name = E.path().filename().string();
      const bool Wanted = Names.empty() ? Name != "data" && Name != "vx"
                                        : std::find(Names.begin(), Names.end(), Name) != Names.end();
      if (!Wanted) continue;
      fs::copy(E.path(), Folder.Path() + Name,
               fs::copy_options::recursive | fs::copy_options::overwrite_existing);
      ++Copied;
    }
    const int S = Folder.AddStudent("Ala");
    const std::string Config = Folder.Path() + "config";
    setenv("XDG_CONFIG_HOME", Config.c_str(), 1);
    TPrgReg R(TPrgReg::DefaultFileName());
    vx::setting::ShowLogonAtStartup.Write(false, &R);
    vx::setting::ShowHintAtStartup.Write(false, &R);
    vx::setting::LastID_STUDENT.Write(S, &R);
    vx::setting::LastID_GROUP.Write(-1, &R);
  }
  std::string Path() const { return Folder.Path(); }
};

// Runs the program in this process from the installation Folder. Once its menu is painted with the
// student logged on, PutOnScreen runs (it returns what went wrong, or nothing); a few turns later
// "ready" (or "failed: " and the reason) is printed on the standard output, and the program is left
// alone: no timer of the benchmark keeps running.
inline int RunProgramOnScreen(const std::string& Folder, const std::function<std::string()>& PutOnScreen) {
  SetProgramFolder(Folder);
  TProgramHooks Hooks;
  TTimer* Watch = nullptr;
  int Step = 0;
  std::string Failure;
  Hooks.Started = [&] {
    Watch = new TTimer(nullptr);
    Watch->SetInterval(20);
    Watch->OnTimer = [&](TObject*) {
      if (Step == 0) {
        if (!TMainForm::FirstPaintDone() || !DM || DM->SessionId == -1) return;
        Step = 1;
        Failure = PutOnScreen();
        return;
      }
      // A few more turns for the first frames and paints, then quiet.
      if (++Step < 10) return;
      Watch->SetEnabled(false);
      if (Failure.empty())
        std::printf("ready\n");
      else
        std::printf("failed: %s\n", Failure.c_str());
      std::fflush(stdout);
    };
  };
  Hooks.AfterLoop = [&] {
    delete Watch;
    Watch = nullptr;
  };
  return VxProgramMain(Hooks);
}

// A child process running this executable with Args; its standard output comes through a pipe
// read line by line.
struct TChild {
  pid_t Pid = -1;
  FILE* Out = nullptr;
  explicit TChild(const std::vector<std::string>& Args) {
    int Pipe[2];
    if (pipe(Pipe) != 0) return;
    posix_spawn_file_actions_t A;
    posix_spawn_file_actions_init(&A);
    posix_spawn_file_actions_adddup2(&A, Pipe[1], 1);
    posix_spawn_file_actions_addclose(&A, Pipe[0]);
    const std::string Self = ProgramFileName();
    std::vector<std::string> All{Self};
    All.insert(All.end(), Args.begin(), Args.end());
    std::vector<char*> Argv;
    for (std::string& S : All) Argv.push_back(S.data());
    Argv.push_back(nullptr);
    if (posix_spawn(&Pid, Self.c_str(), &A, nullptr, Argv.data(), environ) != 0) Pid = -1;
    posix_spawn_file_actions_destroy(&A);
    close(Pipe[1]);
    Out = fdopen(Pipe[0], "r");
  }
  ~TChild() { Stop(); }
  // The next line the child printed; empty when it has ended.
  std::string ReadLine() {
    char Buf[512];
    if (!Out || !std::fgets(Buf, sizeof Buf, Out)) return std::string();
    std::string L(Buf);
    while (!L.empty() && (L.back() == '\n' || L.back() == '\r')) L.pop_back();
    return L;
  }
  void Stop() {
    if (Pid > 0) {
      kill(Pid, SIGKILL);
      int St = 0;
      waitpid(Pid, &St, 0);
      Pid = -1;
    }
    if (Out) std::fclose(Out);
    Out = nullptr;
  }
};

// Processor time (nanoseconds on a processor, from the scheduler's own accounting, finer than
// clock ticks) and context switches of every thread of a process, by thread name.
struct TThreadFigures {
  uint64_t CpuNs = 0;
  uint64_t Switches = 0;  // voluntary and involuntary: each one a wake-up of the thread
};
using TProcessFigures = std::map<std::string, TThreadFigures>;

inline TProcessFigures ReadProcess(pid_t Pid) {
  namespace fs = std::filesystem;
  TProcessFigures R;
  std::error_code Ec;
  const std::string Tasks = "/proc/" + std::to_string(Pid) + "/task";
  for (const fs::directory_entry& E : fs::directory_iterator(Tasks, Ec)) {
    const std::string Dir = E.path().string();
    std::string Name;
    std::getline(std::ifstream(Dir + "/comm") >> std::ws, Name);
    TThreadFigures F;
    std::ifstream(Dir + "/schedstat") >> F.CpuNs;
    std::ifstream St(Dir + "/status");
    for (std::string L; std::getline(St, L);)
      if (L.rfind("voluntary_ctxt_switches:", 0) == 0 || L.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        F.Switches += std::stoull(L.substr(L.find(':') + 1));
    TThreadFigures& Sum = R[Name];
    Sum.CpuNs += F.CpuNs;
    Sum.Switches += F.Switches;
  }
  return R;
}

inline TThreadFigures Total(const TProcessFigures& P) {
  TThreadFigures T;
  for (const auto& [Name, F] : P) {
    T.CpuNs += F.CpuNs;
    T.Switches += F.Switches;
  }
  return T;
}

// The X server of $DISPLAY when it is an Xvfb of this machine (found by its display argument), or -1.
inline pid_t XServerPid() {
  const char* D = getenv("DISPLAY");
  if (!D || !*D) return -1;
  std::string Display(D);
  Display = Display.substr(Display.find(':'));
  if (const size_t Dot = Display.find('.'); Dot != std::string::npos) Display.resize(Dot);
  namespace fs = std::filesystem;
  std::error_code Ec;
  for (const fs::directory_entry& E : fs::directory_iterator("/proc", Ec)) {
    const std::string Name = E.path().filename().string();
    if (Name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream In(E.path() / "cmdline", std::ios::binary);
    std::string All((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    std::vector<std::string> Args;
    std::stringstream SS(All);
    for (std::string A; std::getline(SS, A, '\0');) Args.push_back(A);
    if (Args.empty() || Args[0].find("Xvfb") == std::string::npos) continue;
    for (const std::string& A : Args)
      if (A == Display) return static_cast<pid_t>(std::stol(Name));
  }
  return -1;
}

}  // namespace vxbench
