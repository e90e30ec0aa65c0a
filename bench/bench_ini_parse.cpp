// Reading INI text of many keys in one section, as a settings file or an archive's ini member
// grown far beyond a real one would be: 9,046, 44,971 and 520,000 keys (the last about 50 MB
// with long values), every name twice (the second in another case, which the first one hides).
//
//   bench_ini_parse --benchmark_time_unit=ms
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/core/inifiles.h"

namespace {

TStringList* Lines(int Keys) {
  auto* L = new TStringList();
  L->Add("[Options]");
  const std::string Value(40, 'v');
  for (int Pass = 0; Pass < 2; ++Pass)
    for (int I = 0; I < Keys / 2; ++I) L->Add((Pass ? "klucz" : "KLUCZ") + std::to_string(I) + "=" + Value);
  return L;
}

void BM_ParseIni(benchmark::State& State) {
  const std::unique_ptr<TStringList> L(Lines(static_cast<int>(State.range(0))));
  for (auto _ : State) {
    TMemIniFile Ini;
    Ini.SetStrings(L.get());
    benchmark::DoNotOptimize(Ini.ValueExists("Options", "klucz1"));
  }
  State.SetItemsProcessed(State.iterations() * State.range(0));
}
BENCHMARK(BM_ParseIni)->Arg(9046)->Arg(44971)->Arg(520000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
