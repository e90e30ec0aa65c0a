/*
 * Software pixel routines that work on a surface's raw memory. DXRDescribeSurface locks a row
 * range of a surface and fills a TDXR_Surface with its bits, pitch and channel masks;
 * DXRReleaseSurface must follow to unlock it. Fetch and Store read and write single pixels through
 * that description, DXRBlendChannel combines one channel of two pixels, and TDXRMachine's DrawWave
 * uses all of these to draw a scaled, wave-shifted copy of one described surface onto another.
 */
#include "dx/dxrender.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <numbers>

#include "dx/dxdraws.h"
#include "platform/gui/pixelrow.h"

// Row Y starts Pitch bytes per row after Bits; only rows inside the locked range may be read.
uint32_t TDXR_Surface::Fetch(int X, int Y) const {
  return LoadRawPixel(Bits + static_cast<ptrdiff_t>(Y) * Pitch, X, BitCount);
}

void TDXR_Surface::Store(int X, int Y, uint32_t V) const {
  StoreRawPixel(Bits + static_cast<ptrdiff_t>(Y) * Pitch, X, BitCount, V);
}

// A negative Bottom means the full height, and a negative Top becomes 0. On a failed lock it
// returns false and leaves Out as it was.
bool DXRDescribeSurface(TDirectDrawSurface* Surface, TDXR_Surface& Out, bool ReadOnly, int Top, int Bottom) {
  if (!Surface) return false;
  if (Bottom < 0) Bottom = Surface->Height();
  Top = std::max(Top, 0);
  const TRect Rows(0, Top, Surface->Width(), Bottom);
  TDDSurfaceDesc d;
  if (!Surface->Lock(&Rows, d, ReadOnly)) return false;
  Out = TDXR_Surface();
  Out.Indexed = d.PixelFormat.Indexed;
  Out.Width = d.Width;
  Out.Height = d.Height;
  Out.BitCount = d.PixelFormat.BitCount;
  Out.Pitch = d.Pitch;
  // The lock gives the first locked row; the description starts at row 0.
  Out.Bits = d.Surface - static_cast<ptrdiff_t>(Top) * d.Pitch;
  if (Out.Indexed) {
    // An indexed pixel is its low BitCount bits, so 8 bits give the mask 255.
    Out.Index = TDDChannel{(1u << Out.BitCount) - 1, Out.BitCount, 0, 0};
  } else {
    Out.R = TDDChannel::FromMask(d.PixelFormat.RBitMask);
    Out.G = TDDChannel::FromMask(d.PixelFormat.GBitMask);
    Out.B = TDDChannel::FromMask(d.PixelFormat.BBitMask);
    Out.A = TDDChannel::FromMask(0);  // the alpha channel of a surface is never used
  }
  return true;
}

void DXRReleaseSurface(TDirectDrawSurface* Surface, TDXR_Surface& S) {
  if (Surface) Surface->Unlock();
  S.Bits = nullptr;
}

// Channel values run from 0 to 255, and >>8 divides by 256. For example, rbBlend with C1=200,
// C2=100 and A1=128 gives 100+(100*128>>8)=150. The saturating ops clamp their result to 0..255.
int DXRBlendChannel(int Op, int C1, int A1, int C2, int A2, bool AlphaLane) {
  auto sat = [](int v) { return std::clamp(v, 0, 255); };
  switch (Op) {
    case rbZero:
      return 0;
    case rbCopy:
      return C1;
    case rbSecond:
      return C2;
    case rbAdd:
      return sat(C1 + C2);
    case rbSubFirst:
      return sat(C1 - C2);
    case rbSubSecond:
      return sat(C2 - C1);
    case rbMul:
      return (C1 * C2) >> 8;
    case rbAlpha:
      return (C1 * A1) >> 8;
    case rbAddAlpha:
      return sat(((C1 * A1) >> 8) + C2);
    case rbSubAlpha:
      return sat(C2 - ((C1 * A1) >> 8));
    case rbBlend:
      return sat(C2 + (((C1 - C2) * A1) >> 8));
    case rbBlendInverse:
      return sat(C2 + (((C1 - C2) * (255 - A1)) >> 8));
    case rbColorAlphaFromSecond:
      return AlphaLane ? A2 : C1;
    case rbMulKeepAlpha:
      return AlphaLane ? A1 : (C1 * C2) >> 8;
    case rbAddAll:
      return sat(C1 + C2);
  }
  // An unknown Op gives 0.
  return 0;
}

TDXRMachine& TDXRMachine::Instance() {
  // Built on the first call and shared by every caller afterwards.
  static TDXRMachine machine;
  return machine;
}

TDXRMachine::TDXRMachine() {
  for (int i = 0; i < 256; ++i) FCos[static_cast<size_t>(i)] = std::cos(2 * std::numbers::pi * i / 256);
}

void TDXRMachine::DrawWave(const TDXR_Surface& Dest, const TDXR_Surface& Src, int X, uint32_t ColorKey,
                           bool Transparent, int Alpha, int Blend, int Phase, int WaveLength, int Amplitude,
                           const TRect& SrcRect, int Height, int Width, int Y) {
  if (Width <= 0 || Height <= 0 || !Dest.Bits || !Src.Bits) return;
  if (SrcRect.IsEmpty() || SrcRect.Left < 0 || SrcRect.Top < 0 || SrcRect.Right > Src.Width ||
      SrcRect.Bottom > Src.Height)
    return;
  // Vertical clipping.
  int y0 = Y, y1 = Y + Height, k0 = 0;
  if (y0 < 0) {
    k0 = -y0;
    y0 = 0;
  }
  y1 = std::min(y1, Dest.Height);
  if (y0 >= y1) return;
  const int rows = y1 - y0;
  // Steps are 16.16 fixed point. A source 64 wide drawn 128 wide gives du=32768, which is half a
  // source pixel per destination pixel.
  const int64_t du = static_cast<int64_t>(SrcRect.Width()) * 65536 / Width;
  const int64_t dv = static_cast<int64_t>(SrcRect.Height()) * 65536 / Height;
  // Each row advances 256 table steps per WaveLength rows, so WaveLength 32 gives 8 steps per row.
  // A WaveLength of 0 keeps the phase constant.
  const int64_t dp = WaveLength != 0 ? int64_t{256} * 65536 / WaveLength : 0;
  // Rows clipped off the top still advance the phase and the source row, so the visible rows match
  // an unclipped draw.
  int64_t p = static_cast<int64_t>(Phase) * 65536 + k0 * dp;
  int64_t sv = k0 * dv + static_cast<int64_t>(SrcRect.Top) * 65536;
  if (((rows * dv + sv) >> 16) > Src.Height) return;
  const uint32_t keyMask = ~Src.A.Mask;
  const int alphaLane = Alpha;  // the source has no alpha channel: its alpha is the constant
  // A copy onto an indexed destination stores the masked source value without any blending.
  const bool raw = Blend == rbCopy && Dest.Indexed;
  const int oldRound = std::fegetround();
  // nearbyint follows the current rounding mode, so the mode is set here and restored after the
  // loop.
  std::fesetround(FE_TONEAREST);
  for (int y = y0; y < y1; ++y, p += dp, sv += dv) {
    // The integer part of the phase wraps into the 256-entry table.
    const int i = static_cast<int>(static_cast<int32_t>(p / 65536) & 255);
    const int offset = static_cast<int>(std::nearbyint(Sine(i) * Amplitude));
    int64_t x0 = static_cast<int64_t>(X) + offset, x1 = x0 + Width, k = 0;
    if (x0 < 0) {
      k = -x0;
      x0 = 0;
    }
    x1 = std::min<int64_t>(x1, Dest.Width);
    if (x1 - x0 < 1) continue;
    const int64_t su = k * du + static_cast<int64_t>(SrcRect.Left) * 65536;
    const int64_t count = x1 - x0;
    // This break ends all remaining rows, not only the current one.
    if (su < 0 || sv < 0 || ((su + (count - 1) * du) >> 16) >= Src.Width || (sv >> 16) >= Src.Height) break;
    const int srow = static_cast<int>(sv >> 16);
    for (int64_t j = 0; j < count; ++j) {
      const int sx = static_cast<int>((su + j * du) >> 16);
      const uint32_t t = Src.Fetch(sx, srow);
      if (Transparent && (t & keyMask) == (ColorKey & keyMask)) continue;
      const int dx = static_cast<int>(x0 + j);
      if (raw) {
        Dest.Store(dx, y, t & Dest.Index.Mask);
        continue;
      }
      const uint32_t d = Dest.Fetch(dx, y);
      auto chan = [&](const TDDChannel& dc, const TDDChannel& sc) {
        // A channel with no source mask takes the constant Alpha.
        const int c1 = sc.Mask ? static_cast<int>(sc.Expand(t)) : alphaLane;
        const int c2 = static_cast<int>(dc.Expand(d));
        return dc.Pack(static_cast<uint32_t>(DXRBlendChannel(Blend, c1, alphaLane, c2, 255, false)));
      };
      const uint32_t out = chan(Dest.R, Src.R) | chan(Dest.G, Src.G) | chan(Dest.B, Src.B);
      Dest.Store(dx, y, out);
    }
  }
  std::fesetround(oldRound);
}
