// Reading INI text of many keys in one section, as a settings file or an archive's ini member
// grown far beyond a real one would be: 9,046, 44,971 and 520,000 keys (the last about 27 MB),
// every name twice (the second in another case and with another value, which the first one
// hides). Before its runs each size checks what it read: every name once, each with the value
// of its first line; a wrong result fails the size and the program ends with status 1.
//
//   bench_ini_parse --benchmark_time_unit=ms
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/core/inifiles.h"

namespace {

bool gWrongResult = false;

const std::string kFirst(40, 'v'), kSecond(40, 'w');

TStringList* Lines(int Keys) {
  auto* L = new TStringList();
  L->Add("[Options]");
  for (int Pass = 0; Pass < 2; ++Pass)
    for (int I = 0; I < Keys / 2; ++I)
      L->Add((Pass ? "klucz" : "KLUCZ") + std::to_string(I) + "=" + (Pass ? kSecond : kFirst));
  return L;
}

// What reading Lines(Keys) must give; "" when it does, else the first difference.
std::string WrongRead(const TMemIniFile& Ini, int Keys) {
  TStringList Names;
  Ini.ReadSection("Options", &Names);
  if (Names.Count() != Keys / 2)
    return std::to_string(Names.Count()) + " names read, " + std::to_string(Keys / 2) + " written";
  for (int I = 0; I < Keys / 2; ++I) {
    const std::string Name = "KLUCZ" + std::to_string(I);
    if (Names.Strings(I) != Name) return "name " + std::to_string(I) + " is " + Names.Strings(I);
  }
  TStringList Values;
  Ini.ReadSectionValues("Options", &Values);
  for (int I = 0; I < Values.Count(); ++I)
    if (Values.Strings(I) != "KLUCZ" + std::to_string(I) + "=" + kFirst) return "line " + Values.Strings(I);
  if (Ini.ReadString("Options", "klucz1", "") != kFirst) return "klucz1 is not the first one's value";
  if (Ini.ValueExists("Options", "klucz" + std::to_string(Keys / 2))) return "a name never written";
  return "";
}

void BM_ParseIni(benchmark::State& State) {
  const int Keys = static_cast<int>(State.range(0));
  const std::unique_ptr<TStringList> L(Lines(Keys));
  {
    TMemIniFile Ini;
    Ini.SetStrings(L.get());
    if (const std::string Wrong = WrongRead(Ini, Keys); !Wrong.empty()) {
      State.SkipWithError(("wrong result: " + Wrong).c_str());
      gWrongResult = true;
      return;
    }
  }
  for (auto _ : State) {
    TMemIniFile Ini;
    Ini.SetStrings(L.get());
    benchmark::DoNotOptimize(Ini.ValueExists("Options", "klucz1"));
  }
  State.SetItemsProcessed(State.iterations() * State.range(0));
}
BENCHMARK(BM_ParseIni)->Arg(9046)->Arg(44971)->Arg(520000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gWrongResult) std::fprintf(stderr, "bench_ini_parse: reading gave a wrong result (see above)\n");
  return gWrongResult ? 1 : 0;
}
