/*
 * Renders the text once, at construction, into its own surface as white on black. In each frame it
 * blends that surface twice onto the engine's surface, centred, with a wave that shrinks as DoMove
 * adds up elapsed milliseconds. DoMove also counts down a positive lifetime and marks the sprite
 * dead at zero. The destructor unlinks the sprite and then calls OnGone.
 */
#include "games/MessageSprite.h"

#include "dx/dxdraws.h"
#include "platform/core/fileutils.h"

namespace {
constexpr TColor kTextColour = 0xFFFFFF;
constexpr int kCentralEuropeanCharset = 238;
}  // namespace

TMessageSprite::TMessageSprite(TCustomDXDraw* DXDraw, TCustomDXSpriteEngine* SpriteEngine,
                               const std::string& Text, int FontSize, const std::string& FontName,
                               TFontStyles FontStyle, int Lifetime,
                               std::function<void(TMessageSprite* Sender)> AOnGone)
    : TSprite(SpriteEngine->Engine()),
      OnGone(std::move(AOnGone)),
      FDXDraw(DXDraw),
      FText(Text),
      FLifetime(Lifetime),
      FTextSurface(std::make_unique<TDirectDrawSurface>(DXDraw->DDraw())) {
  // A 1x1 surface only provides a canvas for measuring the text in the chosen font. The surface is
  // then resized to the measured extent, at least 1x1, so an empty text still gets a surface.
  FTextSurface->SetSize(1, 1);
  auto SetFont = [&](TCanvas* C) {
    C->Font()->SetSize(FontSize);
    C->Font()->SetStyle(FontStyle);
    C->Font()->SetName(FontName);
    C->Font()->SetCharset(kCentralEuropeanCharset);
  };
  TCanvas* C = FTextSurface->Canvas();
  SetFont(C);
  C->Brush()->SetColor(0x00FF00);
  const TSize Extent = C->TextExtent(Text);
  FTextSurface->ReleaseCanvas();
  Width = Extent.cx;
  Height = Extent.cy;
  FTextSurface->SetSize(std::max(Width, 1), std::max(Height, 1));
  FTextSurface->Fill(0);
  C = FTextSurface->Canvas();
  SetFont(C);
  C->Brush()->SetColor(0);
  C->Font()->SetColor(kTextColour);
  // Shifted by two pixels, as the message has always looked: its last two columns and rows fall off.
  C->TextOut(2, 2, Text);
  FTextSurface->ReleaseCanvas();
  FLastTick = GetTickCount();
}

TMessageSprite::~TMessageSprite() {
  // The owner is told once the message is out of the engine's lists, so that what it finds
  // there no longer holds the message.
  Unlink();
  if (OnGone) {
    auto Notify = std::move(OnGone);
    OnGone = nullptr;
    Notify(this);
  }
}

int TMessageSprite::Amplitude() const {
  // FElapsed is in milliseconds: after 100 ms this gives 2500 / 51 = 49, plus 1, which is 50.
  return static_cast<int>(2500.0 / (FElapsed / 2.0 + 1)) + 1;
}

TPoint TMessageSprite::Origin(int SurfaceWidth, int SurfaceHeight) const {
  return TPoint((SurfaceWidth - Width) / 2, (SurfaceHeight - Height) / 2);
}

TSpriteLook TMessageSprite::Look() {
  TSpriteLook L;
  TDirectDrawSurface* Dest = Engine() ? Engine()->Surface() : nullptr;
  if (!Dest || Width <= 0 || Height <= 0) return L;
  // The two copies lie one pixel apart, each row shifted by at most the amplitude.
  const TPoint O = Origin(Dest->Width(), Dest->Height());
  const int Amp = Amplitude();
  // Reaches Amp columns on each side of the text, plus one extra column and row for the copy drawn
  // at (+1,+1), clipped to the surface.
  L.Area = IntersectRect(TRect(O.X - Amp, O.Y, O.X + 1 + Width + Amp, O.Y + 1 + Height), Dest->ClientRect());
  return L;
}

void TMessageSprite::DoMove(int MoveCount) {
  TSprite::DoMove(MoveCount);
  const uint32_t Now = GetTickCount();
  if (Now != FLastTick) {
    // The unsigned difference still comes out right when the 32-bit tick count wraps.
    FElapsed += Now - FLastTick;
    FLastTick = Now;
  }
  // Counts calls, not MoveCount: with a lifetime of 3, the third DoMove marks the sprite dead.
  if (FLifetime > 0) {
    --FLifetime;
    if (FLifetime == 0) MarkDead();
  }
}

void TMessageSprite::DoDraw() {
  TDirectDrawSurface* Dest = Engine() ? Engine()->Surface() : nullptr;
  if (!Dest || Width <= 0 || Height <= 0) return;
  // Pixel (0,0) keeps the black fill because the text starts at (2,2), so black becomes
  // transparent and only the lettering is blended.
  FTextSurface->SetTransparentColor(FTextSurface->Pixels(0, 0));
  const TPoint O = Origin(Dest->Width(), Dest->Height());
  const int Amp = Amplitude();
  const int Phase = static_cast<int>(FElapsed >> 2);
  const TRect Src = FTextSurface->ClientRect();
  // The copy one pixel right and down goes first, so the copy at the origin is drawn over it.
  Dest->DrawWaveBlended(O.X + 1, O.Y + 1, Width, Height, Src, FTextSurface.get(), true, Amp, Height, Phase,
                        60);
  Dest->DrawWaveBlended(O.X, O.Y, Width, Height, Src, FTextSurface.get(), true, Amp, Height, Phase, 75);
}
