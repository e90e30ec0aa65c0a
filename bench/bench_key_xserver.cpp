// A key from the X server to the screen: the program runs in a child process of its own (this
// executable running the same start-up as vx, with the build's content) on a lesson of known text;
// this process types the lesson through the X server's test extension (XTest) and watches the
// program's window through the damage extension (XDamage). For each key it takes the time from the
// key going down to the first damage of the window and to the last damage of the burst that
// follows (no damage for 5 ms ends the burst). Reports the median and the 99th percentile of both,
// and the processor time per key of the program and of the X server.
//
//   SDL_AUDIODRIVER=dummy xvfb-run -a -s '-screen 0 1024x768x24' bench_key_xserver [--keys=200]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/StdLesson.h"
#include "bench/bench_measure.h"
#include "bench/bench_program.h"
#include "bench/key_xserver_x11.h"
#include "tutor/PageHost.h"

namespace {

using vxbench::Ms;
using vxbench::Percentile;
using vxbench::TClock;

const char* const kLine = "asdf jkl; fdsa ;lkj ala ma kota a kot ma ale sad las dal fajka";
constexpr int kLines = 30;

// Opens the lesson FileName once the menu is painted, then says "ready".
int Child(const std::string& Folder, const std::string& FileName) {
  return vxbench::RunProgramOnScreen(Folder, [&]() -> std::string {
    PageHost()->ShowPage(TPageId::StdLesson);
    auto* Lesson = dynamic_cast<TStdLessonForm*>(PageHost()->FindPage(TPageId::StdLesson));
    if (!Lesson || !Lesson->RunTextExercise(FileName, "Teksty", "Lekcja")) return "the lesson did not start";
    return std::string();
  });
}

}  // namespace

int main(int argc, char** argv) {
  int Keys = 200;
  for (int I = 1; I < argc; ++I) {
    if (std::strcmp(argv[I], "--child") == 0 && I + 2 < argc) return Child(argv[I + 1], argv[I + 2]);
    if (std::strncmp(argv[I], "--keys=", 7) == 0) Keys = std::max(1, std::atoi(argv[I] + 7));
  }
  vxbench::TXKeys X;
  if (!X.Open()) {
    std::fprintf(stderr, "bench_key_xserver: %s\n", X.Error().c_str());
    return 2;
  }
  vxbench::TProgramInstallation Install(VX_DIST_DIR);
  const std::string Lesson = Install.Path() + "bench_lesson.txt";
  {
    std::ofstream F(Lesson, std::ios::binary);
    F << "#title=Lekcja\r\n#HTMLInfo=help/none.htm\r\n";
    for (int L = 0; L < kLines; ++L) F << kLine << "\r\n";
  }
  vxbench::TChild Program({"--child", Install.Path(), Lesson});
  const std::string Ready = Program.ReadLine();
  if (Ready != "ready") {
    std::printf("the program did not get to the lesson: %s\n", Ready.empty() ? "it ended" : Ready.c_str());
    return 1;
  }
  bool Found = false;
  for (int I = 0; I < 100 && !Found; ++I) {
    Found = X.Watch(Program.Pid);
    if (!Found) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!Found) {
    std::printf("the program's window was not found\n");
    return 1;
  }
  X.WaitDamage(300);
  while (X.WaitDamage(50)) {
  }

  // The text in the order the lesson asks for it: each line, then Enter.
  std::vector<std::string> Names;
  for (int L = 0; static_cast<int>(Names.size()) < Keys && L < kLines; ++L) {
    for (const char* P = kLine; *P; ++P)
      Names.push_back(*P == ' ' ? "space" : *P == ';' ? "semicolon" : std::string(1, *P));
    Names.push_back("Return");
  }
  Names.resize(std::min<size_t>(Names.size(), static_cast<size_t>(Keys)));

  std::vector<double> First, Last;
  int Unseen = 0;
  const pid_t XServer = vxbench::XServerPid();
  const uint64_t Program0 = vxbench::Total(vxbench::ReadProcess(Program.Pid)).CpuNs,
                 XServer0 = XServer > 0 ? vxbench::Total(vxbench::ReadProcess(XServer)).CpuNs : 0;
  for (const std::string& K : Names) {
    const auto T0 = TClock::now();
    X.Key(K, true);
    if (X.WaitDamage(200)) {
      First.push_back(Ms(T0, TClock::now()));
      double End = First.back();
      while (X.WaitDamage(5)) End = Ms(T0, TClock::now());
      Last.push_back(End);
    } else {
      ++Unseen;
    }
    X.Key(K, false);
    while (X.WaitDamage(30)) {
    }
  }
  const uint64_t Program1 = vxbench::Total(vxbench::ReadProcess(Program.Pid)).CpuNs,
                 XServer1 = XServer > 0 ? vxbench::Total(vxbench::ReadProcess(XServer)).CpuNs : 0;
  std::printf("%zu keys through the X server, %d without a damage of the window\n", Names.size(), Unseen);
  // Processor time per key, each key's going up included: what the latency is made of besides waiting.
  std::printf("processor time per key: program %.3f ms, X server %.3f ms\n",
              (Program1 - Program0) / 1e6 / static_cast<double>(Names.size()),
              XServer > 0 ? (XServer1 - XServer0) / 1e6 / static_cast<double>(Names.size()) : 0.0);
  std::printf("key to first damage: median %.3f ms, p99 %.3f ms\n", Percentile(First, 0.5),
              Percentile(First, 0.99));
  std::printf("key to last damage:  median %.3f ms, p99 %.3f ms\n", Percentile(Last, 0.5),
              Percentile(Last, 0.99));
  return 0;
}
