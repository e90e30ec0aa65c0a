// Painting a page of 1000 x 800 pixels whose background is a tiled picture, the whole page in one
// paint as the viewer does after a scroll: a picture of one pixel (opaque and with a transparent
// colour), one of 6 x 6 pixels, and the same one-pixel picture behind a division. A page should
// paint within a frame or two (16 to 33 ms) whatever its picture.
//
//   bench_html_background --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "htmlview/htmlbuilder.h"
#include "htmlview/imagecache.h"
#include "htmlview/tests/gif_builder.h"
#include "platform/core/classes.h"
#include "platform/gui/graphics.h"

namespace {

constexpr int W = 1000, H = 800;

std::vector<uint8_t> Picture(int Side, bool Transparent) {
  gifbuild::Frame F;
  F.Width = F.Height = Side;
  for (int I = 0; I < Side * Side; ++I) F.Pixels.push_back(static_cast<uint8_t>(1 + (I + I / Side) % 2));
  if (Transparent) {
    F.Pixels[0] = 0;
    F.TransparentIndex = 0;
  }
  return gifbuild::Build(Side, Side, gifbuild::Palette4(), {F});
}

// The argument picks the page: 0 a 1x1 opaque picture, 1 a 1x1 transparent one, 2 a 6x6 one with
// a transparent pixel, 3 the 1x1 opaque picture as a division's background.
void PaintTiledPage(benchmark::State& State) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const int Case = static_cast<int>(State.range(0));
  const std::vector<uint8_t> Gif = Picture(Case == 2 ? 6 : 1, Case == 1 || Case == 2);
  TStringBitmapList Cache;
  TSectionList Doc;
  Doc.ImageCache = &Cache;
  std::vector<std::unique_ptr<TMemoryStream>> Streams;
  Doc.OnImageRequest = [&](TObject*, const std::string&, TStream*& S) {
    auto M = std::make_unique<TMemoryStream>();
    M->WriteBuffer(Gif.data(), static_cast<int64_t>(Gif.size()));
    M->SetPosition(0);
    S = M.get();
    Streams.push_back(std::move(M));
  };
  TMyFont Font;
  Font.SetName("Times New Roman");
  Font.SetSize(12);
  const std::string Html =
      Case == 3 ? "<div style=\"width:1000px;height:800px;background-image:url(tile.gif)\">text</div>"
                : "<body bgcolor=#ffff00 background=tile.gif><p>text";
  ParseHtmlDocument(Html, &Doc, Font);
  TBitmap Screen;
  Screen.SetSize(W, H);
  int Curs = 0, Max = 0;
  Doc.Arrange(Screen.Canvas(), 0, Curs, Max, 0, W);
  for (auto _ : State) {
    Doc.PaintDocument(Screen.Canvas(), TRect(0, 0, W, H));
    benchmark::ClobberMemory();
  }
}

}  // namespace

BENCHMARK(PaintTiledPage)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
