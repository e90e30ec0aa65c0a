// Processor time of the program while it waits and while a game runs: the program is started
// afresh for each screen (this executable runs the same start-up as vx on an installation with
// the build's content), put on the screen, left alone for a fixed time, and its own process is
// measured from outside: processor time per second of wall time (the scheduler's nanoseconds,
// summed over every thread) and wake-ups per second (context switches of every thread), with the
// threads that woke. Under Xvfb the X server's share over the same time is printed beside it.
//
// Screens: menu (the main menu), gallery (the gallery's "press space" screen), bomber (a bomber
// game running, nobody typing), bomber-paused, topten (the bomber's top-ten page).
//
// --settle=S waits S seconds on the screen before measuring (6 by default: the waiting message of
// the gallery and of the bomber wobbles for its first five seconds and then stands still, which is
// the waiting screen measured; --settle=0 counts the wobble in).
//
//   QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy bench_idle_cpu [--seconds=20] [--settle=6] [SCREEN...]
//   SDL_AUDIODRIVER=dummy xvfb-run -a bench_idle_cpu [--seconds=20] [--settle=6] [SCREEN...]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_program.h"
#include "games/BomberScene.h"
#include "games/GameSelect.h"
#include "tutor/PageHost.h"

namespace {

// Puts the program on the screen named, then says "ready" and leaves it alone.
int Child(const std::string& Folder, const std::string& Screen) {
  return vxbench::RunProgramOnScreen(Folder, [&]() -> std::string {
    TPageHost* Host = PageHost();
    if (Screen == "menu") return std::string();
    if (Screen == "topten") {
      Host->ShowPage(TPageId::BomberTopTen);
      return std::string();
    }
    Host->ShowPage(TPageId::GameSelect);
    auto* Page = dynamic_cast<TGameSelectForm*>(Host->FindPage(TPageId::GameSelect));
    if (!Page) return "no games page";
    const bool Bomber = Screen.rfind("bomber", 0) == 0;
    Page->Notebook->SetActivePage(Bomber ? "0" : "1");
    if (!(Bomber ? Page->StartBomber() : Page->StartGallery())) return "the game did not start";
    if (Bomber && BomberScene) BomberScene->KeyDownMessage(VK_SPACE);
    if (Screen == "bomber-paused" && BomberScene) BomberScene->KeyDownMessage(VK_PAUSE);
    return std::string();
  });
}

double Percent(uint64_t CpuNs, double Seconds) {
  return static_cast<double>(CpuNs) / (Seconds * 1e9) * 100.0;
}

}  // namespace

int main(int argc, char** argv) {
  double Seconds = 20, Settle = 6;
  std::vector<std::string> Screens;
  for (int I = 1; I < argc; ++I) {
    if (std::strcmp(argv[I], "--child") == 0 && I + 2 < argc) return Child(argv[I + 1], argv[I + 2]);
    if (std::strncmp(argv[I], "--seconds=", 10) == 0)
      Seconds = std::max(1.0, std::atof(argv[I] + 10));
    else if (std::strncmp(argv[I], "--settle=", 9) == 0)
      Settle = std::max(0.0, std::atof(argv[I] + 9));
    else
      Screens.push_back(argv[I]);
  }
  if (Screens.empty()) Screens = {"menu", "gallery", "bomber", "bomber-paused", "topten"};
  vxbench::TProgramInstallation Install(VX_DIST_DIR);
  const pid_t XServer = vxbench::XServerPid();
  const char* Qpa = getenv("QT_QPA_PLATFORM");
  std::printf("display: %s, %g s per screen after %g s on it%s\n",
              Qpa && *Qpa ? Qpa : (getenv("DISPLAY") ? getenv("DISPLAY") : "?"), Seconds, Settle,
              XServer > 0 ? ", X server measured" : "");
  for (const std::string& Screen : Screens) {
    vxbench::TChild Program({"--child", Install.Path(), Screen});
    const std::string Line = Program.ReadLine();
    if (Line != "ready") {
      std::printf("%s: %s\n", Screen.c_str(), Line.empty() ? "the program ended" : Line.c_str());
      continue;
    }
    // The start-up's own after-effects (the first session ping, late paints) pass first.
    std::this_thread::sleep_for(std::chrono::duration<double>(Settle));
    const vxbench::TProcessFigures P0 = vxbench::ReadProcess(Program.Pid);
    const vxbench::TThreadFigures X0 =
        XServer > 0 ? vxbench::Total(vxbench::ReadProcess(XServer)) : vxbench::TThreadFigures();
    const auto T0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(Seconds));
    const vxbench::TProcessFigures P1 = vxbench::ReadProcess(Program.Pid);
    const vxbench::TThreadFigures X1 =
        XServer > 0 ? vxbench::Total(vxbench::ReadProcess(XServer)) : vxbench::TThreadFigures();
    const double Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count();
    const vxbench::TThreadFigures A = vxbench::Total(P0), B = vxbench::Total(P1);
    std::printf("%-14s program %.3f %% of a core, %.1f wake-ups/s", Screen.c_str(),
                Percent(B.CpuNs - A.CpuNs, Wall), (B.Switches - A.Switches) / Wall);
    if (XServer > 0)
      std::printf("; X server %.3f %% of a core, %.1f wake-ups/s", Percent(X1.CpuNs - X0.CpuNs, Wall),
                  (X1.Switches - X0.Switches) / Wall);
    std::printf("\n");
    for (const auto& [Name, F] : P1) {
      const auto Before = P0.find(Name);
      const vxbench::TThreadFigures F0 = Before != P0.end() ? Before->second : vxbench::TThreadFigures();
      if (F.Switches == F0.Switches) continue;
      std::printf("    thread %-16s %.3f %% of a core, %.1f wake-ups/s\n", Name.c_str(),
                  Percent(F.CpuNs - F0.CpuNs, Wall), (F.Switches - F0.Switches) / Wall);
    }
    std::fflush(stdout);
  }
  return 0;
}
