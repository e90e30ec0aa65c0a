#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dx/dib.h"
#include "dx/dxdraws.h"
#include "dx/dxrender.h"
#include "platform/gui/controls.h"
#include "platform/gui/menus.h"
#include "platform/gui/testing.h"

namespace {

// 16-bit 5-6-5 device values.
constexpr uint32_t Px565(int R, int G, int B) {
  return static_cast<uint32_t>(((R >> 3) << 11) | ((G >> 2) << 5) | (B >> 3));
}

struct SurfaceFixture : ::testing::Test {
  TDirectDraw dd;
  TDirectDrawSurface* Make(int W, int H) {
    auto* s = new TDirectDrawSurface(&dd);
    s->SetSize(W, H);
    return s;
  }
  // Source 4 x 3: key colour (0) at column 0, a distinct value per pixel elsewhere.
  TDirectDrawSurface* Source() {
    TDirectDrawSurface* s = Make(4, 3);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) s->SetPixels(x, y, x == 0 ? 0u : static_cast<uint32_t>(100 + 10 * y + x));
    s->SetTransparentColor(0);
    return s;
  }
};

}  // namespace

TEST(DDChannel, FiveSixFiveConversions) {
  struct Case {
    uint32_t Rgb, Pixel, Back;
  } cases[] = {
      {0xFFFFFF, 0xFFFF, 0xF8FCF8}, {0x000000, 0x0000, 0x000000},
      {0xFF0000, 0xF800, 0xF80000}, {0x00FF00, 0x07E0, 0x00FC00},
      {0x0000FF, 0x001F, 0x0000F8}, {0x123456, Px565(0x12, 0x34, 0x56), 0x103450},
  };
  TDDSoftDevice dev;
  TDDSoftSurface s(&dev, 1, 1, DDPixelFormatOf(16), DDSCAPS_OFFSCREENPLAIN);
  for (const Case& c : cases) {
    EXPECT_EQ(s.RGBToPixel(c.Rgb), c.Pixel) << std::hex << c.Rgb;
    EXPECT_EQ(s.PixelToRGB(c.Pixel), c.Back) << std::hex << c.Pixel;
  }
  const TDDChannel g = TDDChannel::FromMask(0x07E0);
  EXPECT_EQ(g.Bits, 6);
  EXPECT_EQ(g.Right, 3);
  EXPECT_EQ(g.Left, 0);
  const TDDChannel r = TDDChannel::FromMask(0xF800);
  EXPECT_EQ(r.Right, 8);
  const TDDChannel b = TDDChannel::FromMask(0x001F);
  EXPECT_EQ(b.Left, 3);
}

TEST_F(SurfaceFixture, FillAndColorKeyedDrawClippedAtEveryEdge) {
  TDirectDrawSurface* src = Source();
  struct Case {
    int X, Y;
  } cases[] = {{2, 2}, {-2, 0}, {0, -1}, {5, 4}, {-3, -2}, {6, 0}, {0, 5}};
  for (const Case& c : cases) {
    TDirectDrawSurface* dst = Make(7, 6);
    dst->Fill(7);
    dst->Draw(c.X, c.Y, src->ClientRect(), src, true);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 7; ++x) {
        const int sx = x - c.X, sy = y - c.Y;
        uint32_t want = 7;
        if (sx >= 1 && sx < 4 && sy >= 0 && sy < 3) want = static_cast<uint32_t>(100 + 10 * sy + sx);
        ASSERT_EQ(dst->Pixels(x, y), want) << "draw at " << c.X << "," << c.Y << " pixel " << x << "," << y;
      }
  }
  // Without transparency the key colour is copied too.
  TDirectDrawSurface* dst = Make(7, 6);
  dst->Fill(7);
  dst->Draw(1, 1, src->ClientRect(), src, false);
  EXPECT_EQ(dst->Pixels(1, 1), 0u);
  EXPECT_EQ(dst->Pixels(0, 0), 7u);
}

TEST_F(SurfaceFixture, MirroredRectangleDrawsFlipped) {
  TDirectDrawSurface* src = Source();
  TDirectDrawSurface* dst = Make(4, 3);
  dst->Fill(5);
  // Left > right: mirrored left to right.
  dst->Draw(0, 0, TRect(4, 0, 0, 3), src, false);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(dst->Pixels(x, y), src->Pixels(3 - x, y)) << x << "," << y;
  dst->Draw(0, 0, TRect(0, 3, 4, 0), src, false);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(dst->Pixels(x, y), src->Pixels(x, 2 - y)) << x << "," << y;
}

// A reversed rectangle draws the pixels of that rectangle flipped: the column at its right edge
// comes first. Clipping at the destination's edges, at the source's edges and by a draw clip
// takes away the columns (rows) that would have landed outside.
TEST_F(SurfaceFixture, MirroredPartOfAPictureFlipsWithinTheRectangleAskedFor) {
  // 8 x 3, every pixel different and no row or column a mirror of another.
  TDirectDrawSurface* src = Make(8, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 8; ++x) src->SetPixels(x, y, static_cast<uint32_t>(100 + 10 * y + x));
  struct Case {
    const char* What;
    TRect Rect;
    int X, Y;
  } Cases[] = {
      {"whole source, left to right", TRect(8, 0, 0, 3), 0, 0},
      {"left half, left to right", TRect(4, 0, 0, 3), 1, 0},
      {"middle part, left to right", TRect(6, 1, 2, 3), 3, 2},
      {"middle rows, up and down", TRect(1, 3, 5, 1), 2, 1},
      {"both ways", TRect(6, 3, 2, 0), 4, 2},
      {"cut at the destination's left edge", TRect(6, 0, 1, 3), -2, 0},
      {"cut at the destination's right edge", TRect(6, 0, 1, 3), 7, 0},
      {"cut at the destination's top edge", TRect(2, 3, 5, 0), 1, -1},
      {"reaching left of the source", TRect(3, 0, -2, 3), 1, 1},
      {"reaching right of the source", TRect(10, 0, 5, 3), 1, 1},
      {"reaching below the source", TRect(1, 5, 4, 1), 0, 0},
  };
  // What the destination must show: column i of the drawn copy is source column hi - 1 - i when
  // mirrored (lo + i otherwise), wherever both exist.
  auto Want = [&](const Case& C, int x, int y) -> uint32_t {
    const int lx = std::min(C.Rect.Left, C.Rect.Right), hx = std::max(C.Rect.Left, C.Rect.Right);
    const int ly = std::min(C.Rect.Top, C.Rect.Bottom), hy = std::max(C.Rect.Top, C.Rect.Bottom);
    const int i = x - C.X, j = y - C.Y;
    if (i < 0 || i >= hx - lx || j < 0 || j >= hy - ly) return 7;
    const int sx = C.Rect.Left > C.Rect.Right ? hx - 1 - i : lx + i;
    const int sy = C.Rect.Top > C.Rect.Bottom ? hy - 1 - j : ly + j;
    if (sx < 0 || sx >= 8 || sy < 0 || sy >= 3) return 7;
    return static_cast<uint32_t>(100 + 10 * sy + sx);
  };
  const std::vector<TRect> Pieces = {TRect(0, 0, 3, 6), TRect(3, 0, 10, 2), TRect(3, 2, 10, 6)};
  for (const Case& C : Cases)
    for (bool Clipped : {false, true}) {
      SCOPED_TRACE(std::string(C.What) + (Clipped ? ", drawn in pieces" : ""));
      TDirectDrawSurface* dst = Make(10, 6);
      dst->Fill(7);
      dst->SetDrawClip(Clipped ? &Pieces : nullptr);
      dst->Draw(C.X, C.Y, C.Rect, src, false);
      dst->SetDrawClip(nullptr);
      for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x) ASSERT_EQ(dst->Pixels(x, y), Want(C, x, y)) << "pixel " << x << "," << y;
    }
}

TEST_F(SurfaceFixture, ClipperSwitchesToTheFullBlitAndClipsToTheWindow) {
  TDirectDrawSurface* src = Source();
  TDirectDrawSurface* dst = Make(8, 8);
  dst->Fill(1);
  auto* clip = new TDirectDrawClipper(&dd);
  clip->IClipper()->SetWindowSize(3, 8);
  dst->ISurface()->SetClipper(clip->IClipper());  // attached behind the wrapper's back
  EXPECT_FALSE(dst->HasClipper());
  dst->Draw(1, 0, src->ClientRect(), src, true);
  EXPECT_TRUE(dst->HasClipper());
  EXPECT_EQ(dst->Pixels(2, 0), 101u);
  EXPECT_EQ(dst->Pixels(1, 0), 1u);  // key colour
  EXPECT_EQ(dst->Pixels(3, 0), 1u);  // outside the clipper's window
}

TEST_F(SurfaceFixture, LocksDoNotNestAndSizeZeroReleases) {
  TDirectDrawSurface* s = Make(3, 3);
  s->SetPixels(1, 1, 0xBEEF);
  TDDSurfaceDesc d;
  ASSERT_TRUE(s->Lock(nullptr, d));
  EXPECT_EQ(d.Pitch, 8);
  EXPECT_EQ(d.Surface[d.Pitch + 2] | (d.Surface[d.Pitch + 3] << 8), 0xBEEF);
  EXPECT_EQ(s->Pixels(1, 1), 0u);  // already locked
  EXPECT_FALSE(s->Lock(nullptr, d));
  s->Unlock();
  EXPECT_EQ(s->Pixels(1, 1), 0xBEEFu);
  EXPECT_EQ(s->Pixels(3, 0), 0u);
  s->SetSize(0, 10);
  EXPECT_EQ(s->ISurface(), nullptr);
  EXPECT_EQ(s->Pixels(0, 0), 0u);
  s->Fill(3);  // no surface: nothing, no crash
  EXPECT_THROW(s->IDDSurface(), EDirectDrawSurfaceError);
}

// Assigning a graphic, or a picture's, loads it as LoadFromGraphic does; nothing releases.
TEST_F(SurfaceFixture, AssignedGraphicsAndPicturesAreLoaded) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(5, 4);
  b.Canvas()->Brush()->SetColor(clBlue);
  b.Canvas()->FillRect(TRect(0, 0, 5, 4));
  b.Canvas()->SetPixel(4, 3, clRed);
  TDIB dib;
  dib.Assign(static_cast<const TGraphic*>(&b));
  TPicture pic;
  pic.SetGraphic(&dib);
  for (int Way = 0; Way < 3; ++Way) {
    SCOPED_TRACE(Way);
    std::unique_ptr<TDirectDrawSurface> s(Make(2, 2));
    if (Way == 0) s->Assign(static_cast<TGraphic*>(&b));
    if (Way == 1) s->Assign(static_cast<TGraphic*>(&dib));
    if (Way == 2) s->Assign(&pic);
    ASSERT_EQ(s->Width(), 5);
    ASSERT_EQ(s->Height(), 4);
    EXPECT_EQ(s->Pixels(4, 3), s->ColorMatch(clRed));
    EXPECT_EQ(s->Pixels(0, 0), s->ColorMatch(clBlue));
    s->Assign(static_cast<TGraphic*>(nullptr));
    EXPECT_EQ(s->ISurface(), nullptr);
  }
}

TEST_F(SurfaceFixture, ColorMatchAndFormatsOfEveryDepth) {
  struct Case {
    int Bits;
    TColor Color;
    uint32_t Want;
  } cases[] = {
      {16, clRed, 0xF800}, {16, clWhite, 0xFFFF}, {24, RGB(1, 2, 3), 0x010203}, {32, clBlue, 0x0000FF}};
  for (const Case& c : cases) {
    TDDSurfaceDesc d;
    d.Width = 2;
    d.Height = 2;
    d.PixelFormat = DDPixelFormatOf(c.Bits);
    TDirectDrawSurface s(&dd);
    ASSERT_TRUE(s.CreateSurface(d));
    s.SetPixels(0, 0, 0x1234);
    EXPECT_EQ(s.ColorMatch(c.Color), c.Want) << c.Bits;
    EXPECT_EQ(s.Pixels(0, 0), 0x1234u);
  }
}

// Blits between surfaces of one format copy raw rows; every depth must give what the pixel rules
// give: keyed pixels skipped, clipped at the edges, rows shown as 0xFFRRGGBB.
TEST_F(SurfaceFixture, SameFormatBlitsAndRowsOfEveryDepth) {
  for (int bits : {8, 16, 24, 32}) {
    SCOPED_TRACE(bits);
    auto make = [&](int W, int H) {
      TDDSurfaceDesc d;
      d.Width = W;
      d.Height = H;
      d.PixelFormat = DDPixelFormatOf(bits);
      auto s = std::make_unique<TDirectDrawSurface>(&dd);
      EXPECT_TRUE(s->CreateSurface(d));
      return s;
    };
    const uint32_t mask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    auto value = [&](int x, int y) {
      return static_cast<uint32_t>(0x9E3779B1u * static_cast<uint32_t>(x * 7 + y * 131 + 1)) & mask;
    };
    auto src = make(5, 4), dst = make(6, 5);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 5; ++x) src->SetPixels(x, y, (x + y) % 3 == 0 ? 1u : value(x, y) | 2u);
    src->SetTransparentColor(1);
    for (bool keyed : {false, true}) {
      dst->Fill(0);
      dst->Draw(3, -1, src.get(), keyed);
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
          const int sx = x - 3, sy = y + 1;
          uint32_t want = 0;
          if (sx >= 0 && sx < 5 && sy < 4) {
            const uint32_t v = src->Pixels(sx, sy);
            want = keyed && v == 1 ? 0 : v;
          }
          ASSERT_EQ(dst->Pixels(x, y), want) << x << "," << y << " keyed " << keyed;
        }
    }
    std::vector<uint32_t> row(6);
    dst->ISurface()->RowToARGB(2, row.data());
    for (int x = 0; x < 6; ++x)
      EXPECT_EQ(row[size_t(x)], 0xFF000000u | dst->ISurface()->PixelToRGB(dst->Pixels(x, 2)));
  }
}

TEST_F(SurfaceFixture, CanvasTextReachesTheSurfaceAfterRelease) {
  TDirectDrawSurface* s = Make(60, 20);
  s->Fill(0);
  TCanvas* c = s->Canvas();
  c->Brush()->SetStyle(bsClear);
  c->Font()->SetColor(clWhite);
  c->Font()->SetHeight(-14);
  c->TextOut(2, 2, "WWW");
  s->ReleaseCanvas();
  int lit = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 60; ++x) lit += s->Pixels(x, y) != 0;
  EXPECT_GT(lit, 10);
  EXPECT_EQ(s->Pixels(59, 19), 0u);
}

TEST_F(SurfaceFixture, WaveBlendAddsSaturatesAndSkipsTheKey) {
  TDirectDrawSurface* src = Make(4, 1);
  src->SetPixels(0, 0, Px565(248, 0, 0));
  src->SetPixels(1, 0, Px565(128, 128, 64));
  src->SetPixels(2, 0, 0);  // key
  src->SetPixels(3, 0, Px565(16, 32, 8));
  src->SetTransparentColor(0);
  struct Case {
    int Alpha;
    uint32_t Want[4];
  } cases[] = {
      // Additive: each channel saturates at its maximum.
      {255, {Px565(248, 128, 64), Px565(248, 252, 128), Px565(128, 128, 64), Px565(144, 160, 72)}},
      // Alpha 128: source x 128 / 256 added (5-bit red 248 -> 124 -> stored 120 after packing).
      {128, {Px565(248, 128, 64), Px565(192, 192, 96), Px565(128, 128, 64), Px565(136, 144, 68)}},
  };
  for (const Case& c : cases) {
    TDirectDrawSurface* dst = Make(4, 1);
    dst->Fill(Px565(128, 128, 64));
    dst->DrawWaveBlended(0, 0, 4, 1, src->ClientRect(), src, true, 0, 0, 0, c.Alpha);
    for (int x = 0; x < 4; ++x) {
      const uint32_t want = c.Want[x];
      // Expected values from the channel formula: min(dest + src * alpha / 256, 255), repacked.
      const uint32_t s = src->Pixels(x, 0), d0 = Px565(128, 128, 64);
      uint32_t formula = d0;
      if (s != 0) {
        auto ch = [&](uint32_t mask, int right, int left) {
          const int sc = static_cast<int>(((s & mask) >> right) << left),
                    dc = static_cast<int>(((d0 & mask) >> right) << left);
          const int v = c.Alpha >= 255 ? std::min(sc + dc, 255) : std::min(((sc * c.Alpha) >> 8) + dc, 255);
          return ((static_cast<uint32_t>(v) >> left) << right) & mask;
        };
        formula = ch(0xF800, 8, 0) | ch(0x07E0, 3, 0) | ch(0x001F, 0, 3);
      }
      EXPECT_EQ(dst->Pixels(x, 0), formula) << "alpha " << c.Alpha << " x " << x;
      (void)want;
    }
  }
  // The first case's hand-computed pixels.
  TDirectDrawSurface* dst = Make(4, 1);
  dst->Fill(Px565(128, 128, 64));
  dst->DrawWaveBlended(0, 0, 4, 1, src->ClientRect(), src, true, 0, 0, 0, 255);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(dst->Pixels(x, 0), cases[0].Want[x]) << x;
}

TEST_F(SurfaceFixture, WaveShiftsRowsBySineOfThePhase) {
  TDirectDrawSurface* src = Make(1, 4);
  for (int y = 0; y < 4; ++y) src->SetPixels(0, y, Px565(0, 0, 248));
  src->SetTransparentColor(0xFFFF);
  TDirectDrawSurface* dst = Make(20, 4);
  dst->Fill(0);
  // Wave length 4: phase index 0, 64, 128, 192 for the four rows: offsets 0, 5, 0, -5.
  dst->DrawWaveBlended(10, 0, 1, 4, src->ClientRect(), src, false, 5, 4, 0, 255);
  const int want[4] = {10, 15, 10, 5};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 20; ++x) EXPECT_EQ(dst->Pixels(x, y) != 0, x == want[y]) << x << "," << y;
  // Wave length 0: a constant offset round(sin(2 pi 64 / 256) x 3) = 3.
  dst->Fill(0);
  dst->DrawWaveBlended(2, 0, 1, 4, src->ClientRect(), src, false, 3, 0, 64, 255);
  for (int y = 0; y < 4; ++y) EXPECT_NE(dst->Pixels(5, y), 0u) << y;
}

TEST(DXRBlend, ChannelOperationsFollowTheirFormulas) {
  struct Case {
    int Op, C1, A1, C2, Want;
  } cases[] = {{rbZero, 9, 0, 9, 0},
               {rbCopy, 7, 0, 9, 7},
               {rbSecond, 7, 0, 9, 9},
               {rbAdd, 200, 0, 100, 255},
               {rbAdd, 20, 0, 30, 50},
               {rbSubFirst, 10, 0, 30, 0},
               {rbSubSecond, 10, 0, 30, 20},
               {rbMul, 128, 0, 200, 100},
               {rbAlpha, 200, 128, 0, 100},
               {rbAddAlpha, 200, 128, 50, 150},
               {rbAddAlpha, 255, 255, 255, 255},
               {rbSubAlpha, 200, 128, 150, 50},
               {rbBlend, 200, 128, 100, 150},
               {rbBlendInverse, 200, 255, 100, 100}};
  for (const Case& c : cases) EXPECT_EQ(DXRBlendChannel(c.Op, c.C1, c.A1, c.C2, 255, false), c.Want) << c.Op;
}

TEST(ClipRectsTest, MovesBothRectanglesTogether) {
  struct Case {
    TRect D, S, DC, SC, WantD, WantS;
    bool Ok;
  } cases[] = {
      {{-2, 0, 2, 2}, {0, 0, 4, 2}, {0, 0, 10, 10}, {0, 0, 4, 2}, {0, 0, 2, 2}, {2, 0, 4, 2}, true},
      {{8, 8, 12, 12}, {0, 0, 4, 4}, {0, 0, 10, 10}, {0, 0, 4, 4}, {8, 8, 10, 10}, {0, 0, 2, 2}, true},
      {{0, 0, 4, 4}, {-1, 0, 3, 4}, {0, 0, 10, 10}, {0, 0, 4, 4}, {1, 0, 4, 4}, {0, 0, 3, 4}, true},
      {{10, 0, 14, 4}, {0, 0, 4, 4}, {0, 0, 10, 10}, {0, 0, 4, 4}, {10, 0, 10, 4}, {0, 0, 0, 4}, false},
  };
  for (const Case& c : cases) {
    TRect d = c.D, s = c.S;
    EXPECT_EQ(ClipRects(d, s, c.DC, c.SC), c.Ok);
    EXPECT_EQ(d, c.WantD);
    EXPECT_EQ(s, c.WantS);
  }
}

// ---------------------------------------------------------------------------------------------
TEST(DXDrawDisplayTest, ModeSearchFollowsTheRatioSizeAndDepthRules) {
  TDDSoftDevice::SetPlatformModes({{800, 600, 32}, {640, 480, 8}, {1024, 768, 16}});
  TForm form(nullptr);
  auto* dx = new TDXDraw(&form);
  dx->SetParent(&form);
  dx->SetBounds(0, 0, 64, 48);
  dx->Initialize();
  TDXDrawDisplay* d = dx->Display();
  ASSERT_EQ(d->Count(), 4);
  EXPECT_EQ(d->Modes(0).Width, 640);
  EXPECT_EQ(d->Modes(1).BitCount, 16);  // 800 x 600 x 16 is always offered
  EXPECT_EQ(d->Modes(2).BitCount, 32);
  d->SetFixedSize(false);
  d->SetFixedBitCount(false);
  EXPECT_TRUE(d->SetSize(640, 480, 16));  // 640 x 480 only at 8 bits: the smallest larger mode
  EXPECT_EQ(d->Width(), 800);
  EXPECT_EQ(d->BitCount(), 16);  // the requested depth exists at that size
  EXPECT_FALSE(d->SetSize(800, 600, 15));
  d->SetFixedSize(true);
  d->SetFixedBitCount(true);
  EXPECT_FALSE(d->SetSize(1024, 768, 32));
  EXPECT_THROW(d->SetBitCount(15), EDirectDrawError);
  d->SetWidth(-5);
  EXPECT_EQ(d->Width(), 0);
  TDDSoftDevice::SetPlatformModes({});
}

TEST(DXDrawTest, OptionRulesInAndOutOfInitialization) {
  TForm form(nullptr);
  auto* dx = new TDXDraw(&form);
  dx->SetParent(&form);
  const TDXDrawOptions host = Opts(doNoWindowChange, doWaitVBlank, doCenter, doRetainedMode, doHardware);
  dx->SetOptions(host);
  EXPECT_EQ(dx->EffectiveOptions(), Opts(doWaitVBlank, doCenter));
  dx->SetOptions(host | Opt(doFullScreen));
  EXPECT_EQ(dx->EffectiveOptions(), Opts(doFullScreen, doNoWindowChange, doWaitVBlank, doCenter));
  dx->SetOptions(Opts(doFlip, doFullScreen, doSystemMemory));
  EXPECT_FALSE(dx->EffectiveOptions() & Opt(doFlip));
  dx->SetOptions(host);
  dx->SetBounds(0, 0, 40, 30);
  dx->Initialize();
  dx->SetOptions(host | Opt(doFullScreen) | Opt(doStretch));
  // The back surface lies in system memory, which the effective set records.
  EXPECT_EQ(dx->EffectiveOptions(), Opts(doWaitVBlank, doCenter, doStretch, doSystemMemory));
  dx->Finalize();
  EXPECT_EQ(dx->EffectiveOptions() & Opt(doFullScreen), Opt(doFullScreen));
}

TEST(DXDrawTest, ListenersHearTheLifeCycleInOrder) {
  // Declared before the form: the display still tells its listeners when the form frees it.
  std::vector<std::string> heard;
  TForm form(nullptr);
  auto* dx = new TDXDraw(&form);
  dx->SetParent(&form);
  dx->SetBounds(0, 0, 40, 30);
  auto listener = [&heard](const char* Who) {
    return [&heard, Who](TCustomDXDraw*, TDXDrawNotifyType Code) {
      heard.push_back(Who + std::to_string(Code));
    };
  };
  int a = 0, b = 0;
  dx->Finalize();  // never initialised: nothing
  dx->RegisterListener(&a, listener("a"));
  EXPECT_EQ(heard, std::vector<std::string>{"a7"});
  heard.clear();
  dx->RegisterListener(&b, listener("b"));
  dx->Initialize();
  // Last registered first; restore after the initialize notifications.
  EXPECT_EQ(heard,
            (std::vector<std::string>{"b7", "b1", "a1", "b7", "a7", "b2", "a2", "b3", "a3", "b6", "a6"}));
  heard.clear();
  int c = 0;
  dx->RegisterListener(&c, listener("c"));
  EXPECT_EQ(heard, (std::vector<std::string>{"c7", "c2", "c3", "c6"}));
  heard.clear();
  dx->UnregisterListener(&c);
  EXPECT_EQ(heard, (std::vector<std::string>{"c5", "c4"}));
  heard.clear();
  dx->Finalize();
  EXPECT_EQ(heard, (std::vector<std::string>{"b5", "a5", "b4", "a4"}));
  EXPECT_FALSE(dx->Initialized());
}

TEST(DXDrawTest, InitializeNeedsAForm) {
  TDXDraw dx(nullptr);
  try {
    dx.Initialize();
    ADD_FAILURE() << "initialised without a form";
  } catch (const EDXDrawError& e) {
    EXPECT_EQ(e.Message(), "Form not found");
  }
  EXPECT_FALSE(dx.Initialized());
}

TEST(DXDrawTest, FlipPresentsTheBackSurfaceCentred) {
  TForm form(nullptr);
  auto* dx = new TDXDraw(&form);
  dx->SetParent(&form);
  dx->SetBounds(0, 0, 20, 10);
  dx->SetAutoSize(false);
  dx->SetOptions(Opts(doCenter));
  dx->Initialize();
  dx->SetSurfaceSize(10, 6);
  ASSERT_TRUE(dx->ReadyToDraw());
  EXPECT_EQ(dx->SurfaceWidth(), 10);
  dx->Surface()->Fill(dx->Surface()->ColorMatch(clRed));
  dx->Flip();
  const TBitmap& shown = dx->Presented();
  ASSERT_EQ(shown.Width(), 20);
  // A window shows the desktop's true colour.
  EXPECT_EQ(dx->Surface()->BitCount(), 32);
  EXPECT_EQ(shown.PixelColor(5, 2), clRed);
  EXPECT_EQ(shown.PixelColor(14, 7), clRed);
  EXPECT_EQ(shown.PixelColor(4, 2), clBlack);
  EXPECT_EQ(shown.PixelColor(15, 2), clBlack);
  EXPECT_EQ(shown.PixelColor(5, 1), clBlack);
}

// The host window switches the display by Finalize, a changed full-screen option and Initialize,
// both ways. Exclusive mode is the form's full-screen window; releasing the display ends it, so
// that leaving full screen really gives the window back.
TEST(DXDrawTest, FullScreenIsEnteredAndLeftThroughFinalizeOptionsAndInitialize) {
  auto* form = new TForm(nullptr);
  form->SetBorderStyle(bsSingle);
  form->SetClientWidth(400);
  form->SetClientHeight(300);
  form->Show();
  auto* dx = new TDXDraw(form);
  dx->SetParent(form);
  dx->SetBounds(0, 0, 400, 300);
  dx->SetOptions(Opts(doNoWindowChange, doWaitVBlank, doCenter, doRetainedMode, doHardware));
  dx->Display()->SetWidth(800);
  dx->Display()->SetHeight(600);
  dx->Display()->SetBitCount(16);
  dx->Display()->SetFixedBitCount(false);
  dx->Display()->SetFixedSize(true);
  // Surfaces are true colour in the window and 5-6-5 in the 16-bit full-screen mode.
  auto show = [&](TColor c, int Bits) {
    ASSERT_TRUE(dx->ReadyToDraw());
    EXPECT_EQ(dx->Surface()->BitCount(), Bits);
    dx->Surface()->Fill(dx->Surface()->ColorMatch(c));
    dx->Flip();
    EXPECT_EQ(dx->Presented().PixelColor(200, 150), ColorToRGB(c) & (Bits == 16 ? 0xF8FCF8 : 0xFFFFFF));
  };
  auto enter = [&] {
    dx->Finalize();
    dx->SetOptions(dx->Options() | Opt(doFullScreen));
    dx->Initialize();
  };

  dx->Initialize();
  EXPECT_FALSE(form->FullScreen());
  EXPECT_EQ(dx->DDraw()->IDDraw()->CooperativeLevel(), DDSCL_NORMAL);
  // The modes offered: the desktop's, and always 800 x 600 x 16.
  EXPECT_GE(dx->Display()->IndexOf(Screen->Width(), Screen->Height(), 32), 0);
  EXPECT_GE(dx->Display()->IndexOf(800, 600, 16), 0);
  show(clRed, 32);

  enter();
  EXPECT_TRUE(form->FullScreen());
  EXPECT_TRUE(dx->EffectiveOptions() & Opt(doFullScreen));
  EXPECT_TRUE(dx->DDraw()->IDDraw()->CooperativeLevel() & DDSCL_EXCLUSIVE);
  EXPECT_EQ(dx->DDraw()->IDDraw()->DisplayMode().BitCount, 16);
  show(clBlue, 16);

  // Leaving: finalising alone already gives the window back; the option goes and the display is
  // initialised again in the window.
  dx->Finalize();
  EXPECT_FALSE(form->FullScreen());
  dx->SetOptions(dx->Options() & static_cast<TDXDrawOptions>(~Opt(doFullScreen)));
  dx->Initialize();
  EXPECT_FALSE(form->FullScreen());
  EXPECT_FALSE(dx->EffectiveOptions() & Opt(doFullScreen));
  EXPECT_EQ(dx->DDraw()->IDDraw()->CooperativeLevel(), DDSCL_NORMAL);
  EXPECT_EQ(form->BorderStyle(), bsSingle);
  show(clLime, 32);

  // A form freed in full screen takes its display with it.
  enter();
  EXPECT_TRUE(form->FullScreen());
  delete form;
}

// In full screen with page flipping, leaving the form (another window activated, a menu of the
// form opening) shows the desktop's own surface again: the memory the primary was made with.
TEST(DXDrawTest, LeavingTheFormInFullScreenWithPageFlippingShowsTheDesktopsSurface) {
  auto* form = new TForm(nullptr);
  form->SetBounds(0, 0, 400, 300);
  form->Show();
  vxtest::ActivateForm(form);
  ASSERT_TRUE(form->Active());
  auto* dx = new TDXDraw(form);
  dx->SetParent(form);
  dx->SetBounds(0, 0, 400, 300);
  dx->Display()->SetWidth(800);
  dx->Display()->SetHeight(600);
  dx->Display()->SetBitCount(16);
  dx->SetOptions(Opts(doFullScreen, doFlip));
  dx->Initialize();
  ASSERT_TRUE(dx->EffectiveOptions() & Opt(doFlip));
  vxtest::ActivateForm(form);  // the full-screen window takes the focus as it comes up
  ASSERT_TRUE(form->Active());
  TDDSoftSurface* primary = dx->Primary()->ISurface();
  dx->Flip();
  ASSERT_TRUE(primary->ShowsBackBufferMemory());
  TForm other(nullptr);
  other.SetBounds(0, 0, 100, 100);
  other.Show();
  vxtest::ActivateForm(&other);
  EXPECT_FALSE(form->Active());
  EXPECT_FALSE(primary->ShowsBackBufferMemory());
  // Back on the form, a flip shows the back buffer again; a menu opening on the form flips back.
  vxtest::ActivateForm(form);
  dx->Flip();
  ASSERT_TRUE(primary->ShowsBackBufferMemory());
  TPopupMenu menu(nullptr);
  Application->QueueCall([] { vxtest::ChoosePopupMenuItem(-1); });
  menu.Popup(10, 10);
  EXPECT_FALSE(primary->ShowsBackBufferMemory());
  // Without page flipping (the blit driver of the program's display) there is nothing to do.
  dx->Finalize();
  dx->SetOptions(Opts(doFullScreen));
  dx->Initialize();
  EXPECT_FALSE(dx->EffectiveOptions() & Opt(doFlip));
  TMessage opening{WM_INITMENU, 0, 0, 0};
  form->CallWindowHooks(opening);
  EXPECT_TRUE(dx->ReadyToDraw());
  delete form;
}

// A copy that repeats the last one onto a surface copies only the pieces the source changed
// since; whatever happened in between, the destination ends as a copy of everything leaves it.
TEST_F(SurfaceFixture, ARepeatedCopyEndsAsACopyOfEverything) {
  constexpr int W = 40, H = 36;
  auto pixels = [&](TDirectDrawSurface* s) {
    std::vector<uint32_t> out;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) out.push_back(s->Pixels(x, y));
    return out;
  };
  for (bool keyed : {false, true}) {
    SCOPED_TRACE(keyed ? "keyed" : "plain");
    std::unique_ptr<TDirectDrawSurface> src(Make(W, H)), dst(Make(W, H)), patch(Make(7, 5));
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        src->SetPixels(x, y, (x * 3 + y) % 5 == 0 ? 1u : static_cast<uint32_t>(40 * y + x));
    src->SetTransparentColor(1);
    patch->Fill(777);
    dst->Fill(5);
    const struct {
      const char* What;
      std::function<void()> Change;
    } steps[] = {
        {"nothing", [] {}},
        {"a pixel of the source", [&] { src->SetPixels(17, 20, 999); }},
        {"a piece drawn onto the source", [&] { src->Draw(30, 31, patch.get(), false); }},
        {"the source written under a lock",
         [&] {
           TDDSurfaceDesc d;
           ASSERT_TRUE(src->Lock(nullptr, d));
           d.Surface[static_cast<size_t>(d.Pitch) * 3 + 2] ^= 0x55;
           src->Unlock();
         }},
        {"the destination written", [&] { dst->SetPixels(1, 1, 1234); }},
        {"a keyed pixel of the source uncovered", [&] { src->SetPixels(0, 0, 1); }},
        {"the source's key changed", [&] { src->SetTransparentColor(999); }},
        {"the destination filled", [&] { dst->Fill(6); }},
    };
    for (const auto& step : steps) {
      SCOPED_TRACE(step.What);
      step.Change();
      const std::vector<uint32_t> before = pixels(dst.get()), from = pixels(src.get());
      uint32_t low = 0, high = 0;
      src->ISurface()->GetColorKey(low, high);
      dst->Blt(dst->ClientRect(), src->ClientRect(), DDBLT_WAIT | (keyed ? DDBLT_KEYSRC : 0), nullptr,
               src.get());
      const std::vector<uint32_t> after = pixels(dst.get());
      for (size_t i = 0; i < after.size(); ++i) {
        const bool skip = keyed && from[i] >= low && from[i] <= high;
        ASSERT_EQ(after[i], skip ? before[i] : from[i]) << "pixel " << i % W << "," << i / W;
      }
    }
  }
}

// A draw clip lets each draw put down only the parts of its picture inside the clip's rectangles:
// there the pixels are those of the draw without a clip, plain, keyed or mirrored either way,
// and elsewhere the surface keeps its own.
TEST_F(SurfaceFixture, ADrawClipLimitsEveryKindOfDrawToItsRectangles) {
  std::unique_ptr<TDirectDrawSurface> src(Make(9, 7));
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x)
      src->SetPixels(x, y, (x + 2 * y) % 4 == 0 ? 0u : static_cast<uint32_t>(10 * y + x + 1));
  src->SetTransparentColor(0);
  const std::vector<TRect> clip{TRect(0, 0, 5, 3), TRect(6, 2, 12, 4), TRect(2, 5, 7, 10)};
  auto inClip = [&](int x, int y) {
    for (const TRect& r : clip)
      if (x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom) return true;
    return false;
  };
  const struct {
    const char* What;
    TRect Rect;
    bool Keyed;
  } draws[] = {{"plain", TRect(0, 0, 9, 7), false},
               {"keyed", TRect(0, 0, 9, 7), true},
               {"a part", TRect(2, 1, 8, 6), true},
               {"mirrored left to right", TRect(9, 0, 0, 7), false},
               {"mirrored up and down", TRect(0, 7, 9, 0), true},
               {"mirrored both ways", TRect(8, 6, 1, 0), false}};
  for (const auto& d : draws) {
    SCOPED_TRACE(d.What);
    std::unique_ptr<TDirectDrawSurface> whole(Make(12, 10)), part(Make(12, 10));
    whole->Fill(3);
    part->Fill(3);
    whole->Draw(2, 1, d.Rect, src.get(), d.Keyed);
    part->SetDrawClip(&clip);
    part->Draw(2, 1, d.Rect, src.get(), d.Keyed);
    part->SetDrawClip(nullptr);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 12; ++x)
        ASSERT_EQ(part->Pixels(x, y), inClip(x, y) ? whole->Pixels(x, y) : 3u) << x << "," << y;
  }
}
