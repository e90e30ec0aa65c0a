// Reading an exercise file of Polish prose as the lesson and the own-file start do: 1 MB in CP1250
// against 1 MB in UTF-8 saved with separate accent marks (NFD, as some editors save it), which is
// composed, and 1 MB of composed UTF-8; the NFD file also at 200, 400 and 800 KB, to see how the
// time grows with the size; and 100 KB and 1 MB of one letter under a run of accent marks in
// alternating order, the hardest text to compose.
// The files are written to a temporary folder and removed at the end.
//
//   bench_owntext --benchmark_time_unit=ms
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/core/cp1250.h"
#include "tutor/OwnText.h"

namespace {

// A line of prose in CP1250 with every Polish letter, quotes, an ellipsis and a dash.
const std::string kLine = Utf8ToCp1250(
    "Zażółć gęślą jaźń, pchnąć w tę łódź jeża lub ośm skrzyń fig. „Chcę…” – powiedział ŻÓŁW ĆMIE.\r\n");

// UTF-8 whose Polish letters with accents are a base letter and a separate mark.
std::string Decomposed(const std::string& Cp1250) {
  std::string Out;
  for (const char C : Cp1250) {
    const std::string U = Cp1250ToUtf8(std::string(1, C));
    const std::string_view Polish = "ąćęńóśźżĄĆĘŃÓŚŹŻ";
    const std::string_view Bases = "acenoszzACENOSZZ";
    const std::size_t At = Polish.find(U);
    if (At == std::string_view::npos || U.size() != 2) {
      Out += U;
      continue;
    }
    const char Base = Bases[At / 2];
    const bool Ogonek = Base == 'a' || Base == 'e' || Base == 'A' || Base == 'E';
    const bool Dot = U == "ż" || U == "Ż";
    Out += std::string(1, Base) + (Ogonek ? "\xCC\xA8" : Dot ? "\xCC\x87" : "\xCC\x81");
  }
  return Out;
}

// Whole lines of Line up to Size bytes.
std::string Lines(const std::string& Line, std::size_t Size) {
  std::string Out;
  while (Out.size() + Line.size() <= Size) Out += Line;
  return Out;
}

std::string Folder() {
  static const std::string F = [] {
    std::string Template = std::filesystem::temp_directory_path().string() + "/bench_owntext.XXXXXX";
    if (!mkdtemp(Template.data())) std::abort();
    std::atexit([] { std::filesystem::remove_all(Folder()); });
    return Template;
  }();
  return F;
}

std::string Write(const std::string& Name, const std::string& Bytes) {
  const std::string Path = Folder() + "/" + Name;
  std::ofstream(Path, std::ios::binary) << Bytes;
  return Path;
}

void Read(benchmark::State& State, const std::string& File) {
  std::size_t Letters = 0;
  for (auto _ : State) {
    const TOwnText T = ReadOwnText(File);
    if (T.Fault != TOwnTextFault::None) State.SkipWithError(T.Message.c_str());
    Letters = T.Text.size();
    benchmark::DoNotOptimize(Letters);
  }
  State.counters["bytes"] = static_cast<double>(std::filesystem::file_size(File));
  State.counters["read"] = static_cast<double>(Letters);
}

void Cp1250(benchmark::State& State) {
  Read(State, Write("cp1250.txt", Lines(kLine, std::size_t(State.range(0)))));
}
BENCHMARK(Cp1250)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Composed UTF-8, as most editors save it.
void Utf8(benchmark::State& State) {
  Read(State, Write("utf8.txt", Lines(Cp1250ToUtf8(kLine), std::size_t(State.range(0)))));
}
BENCHMARK(Utf8)->Arg(1000000)->Unit(benchmark::kMillisecond);

void Nfd(benchmark::State& State) {
  Read(State, Write("nfd.txt", Lines(Decomposed(kLine), std::size_t(State.range(0)))));
}
BENCHMARK(Nfd)->Arg(200000)->Arg(400000)->Arg(800000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// "e", then U+0301 and U+0316 (classes 230 and 220) in turn, then U+0328: composing puts every mark
// in order by class first.
void AlternatingMarks(benchmark::State& State) {
  std::string Text = "e";
  while (Text.size() + 6 <= std::size_t(State.range(0))) Text += "\xCC\x81\xCC\x96";
  Read(State, Write("marks.txt", Text + "\xCC\xA8\r\n"));
}
BENCHMARK(AlternatingMarks)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
