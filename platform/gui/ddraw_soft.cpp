/*
 * Emulates a DirectDraw-style device in software, with every surface's pixels held in a byte array
 * in system memory. The device keeps the display modes and cooperative level, creates surfaces and
 * hands each change to a primary surface on to its OnPresent callback. Surfaces convert pixels
 * through per-channel masks or a shared palette, and they copy, fill, stretch, mirror and
 * colour-key pixels in Blt. Each surface splits itself into tiles that carry stamps from one
 * global counter. ChangedSince turns those stamps into rectangles, and Blt uses them to copy again
 * only what changed when the same copy is repeated.
 */
#include "platform/gui/ddraw_soft.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "platform/gui/pixelrow.h"

namespace {
// The stamps of every surface's changes come from one counter, so that a stamp once handed out
// never stands for another change, even on another surface at the same address.
uint64_t NewStamp() {
  static std::atomic<uint64_t> Counter{0};
  // Adding 1 makes the first stamp 1, so ChangedSince(0) reports every tile of any surface.
  return Counter.fetch_add(1, std::memory_order_relaxed) + 1;
}
}  // namespace

// 16 bits gives 5-6-5 masks and 24 or 32 bits give 8-8-8 masks; every other depth is marked
// indexed and keeps no masks.
TDDPixelFormat DDPixelFormatOf(int BitCount) {
  TDDPixelFormat f;
  f.BitCount = BitCount;
  switch (BitCount) {
    case 16:
      f.RBitMask = 0xF800;
      f.GBitMask = 0x07E0;
      f.BBitMask = 0x001F;
      break;
    case 24:
    case 32:
      f.RBitMask = 0xFF0000;
      f.GBitMask = 0x00FF00;
      f.BBitMask = 0x0000FF;
      break;
    default:
      f.Indexed = true;
      break;
  }
  return f;
}

// Left or Right holds the shift that moves the channel's top bit to bit 7. For 0xF800: low 11,
// Bits 5, d = 11 - 3 = 8, so Right is 8. For 0x1F: low 0, Bits 5, d = -3, so Left is 3. A zero
// mask only sets Mask.
TDDChannel TDDChannel::FromMask(uint32_t Mask) {
  TDDChannel c;
  c.Mask = Mask;
  if (Mask == 0) return c;
  const int low = std::countr_zero(Mask);
  c.Bits = std::popcount(Mask >> low);
  const int d = low - (8 - c.Bits);
  if (d >= 0)
    c.Right = d;
  else
    c.Left = -d;
  return c;
}

int32_t TDDSoftPalette::SetEntries(int Start, int Count, const TDDPaletteEntry* Entries) {
  // The palette has 256 slots. Start + Count must stay within them, and a null array is accepted
  // only when Count is 0.
  if (Start < 0 || Count < 0 || Start + Count > 256 || (Count > 0 && !Entries)) return ddErrInvalidParams;
  std::copy(Entries, Entries + Count, FEntries.begin() + Start);
  return ddOK;
}

int32_t TDDSoftPalette::GetEntries(int Start, int Count, TDDPaletteEntry* Entries) const {
  if (Start < 0 || Count < 0 || Start + Count > 256 || (Count > 0 && !Entries)) return ddErrInvalidParams;
  std::copy(FEntries.begin() + Start, FEntries.begin() + Start + Count, Entries);
  return ddOK;
}

// ---------------------------------------------------------------------------------------------
TDDSoftSurface::TDDSoftSurface(TDDSoftDevice* Device, int Width, int Height, const TDDPixelFormat& Format,
                               uint32_t Caps)
    : FDevice(Device),
      FWidth(Width),
      FHeight(Height),
      FFormat(Format),
      FR(TDDChannel::FromMask(Format.RBitMask)),
      FG(TDDChannel::FromMask(Format.GBitMask)),
      FB(TDDChannel::FromMask(Format.BBitMask)),
      FCaps(Caps) {
  // These tables exist only for 16-bit direct formats. The RGB of a little-endian pixel is the OR
  // of FExpandLo for its low byte and FExpandHi for its high byte, which RowToARGB uses to avoid
  // per-pixel channel work.
  if (!Format.Indexed && Format.BitCount == 16) {
    FExpandLo.resize(256);
    FExpandHi.resize(256);
    for (uint32_t v = 0; v < 256; ++v) {
      FExpandLo[v] = (FR.Expand(v) << 16) | (FG.Expand(v) << 8) | FB.Expand(v);
      FExpandHi[v] = (FR.Expand(v << 8) << 16) | (FG.Expand(v << 8) << 8) | FB.Expand(v << 8);
    }
  }
  // Rows are padded to whole 32-bit words. For example, width 3 at 24 bits gives (72 + 31) / 32 *
  // 4 = 12 bytes instead of 9.
  FPitch = ((Width * Format.BitCount + 31) / 32) * 4;
  FBits.assign(static_cast<size_t>(FPitch) * static_cast<size_t>(Height), 0);
  FTileColumns = (Width + kTileWidth - 1) / kTileWidth;
  FStamp = NewStamp();
  // Every tile starts at the creation stamp, so a new surface counts as wholly changed for any
  // earlier stamp.
  FTileStamps.assign(
      static_cast<size_t>(FTileColumns) * static_cast<size_t>((Height + kTileHeight - 1) / kTileHeight),
      FStamp);
}

void TDDSoftSurface::MarkChanged(const TRect& R) {
  const TRect r = IntersectRect(R, TRect(0, 0, FWidth, FHeight));
  if (r.IsEmpty()) return;
  FStamp = NewStamp();
  // Right and Bottom are exclusive, so (Right - 1) / kTileWidth is the last tile the rectangle
  // touches. Tiles are marked whole, even when only partly covered.
  const int c0 = r.Left / kTileWidth, c1 = (r.Right - 1) / kTileWidth;
  for (int t = r.Top / kTileHeight; t <= (r.Bottom - 1) / kTileHeight; ++t) {
    uint64_t* band = FTileStamps.data() + static_cast<size_t>(t) * static_cast<size_t>(FTileColumns);
    std::fill(band + c0, band + c1 + 1, FStamp);
  }
}

std::vector<TRect> TDDSoftSurface::ChangedSince(uint64_t Since) const {
  std::vector<TRect> out;
  // FStamp is at least every tile's stamp, so a Since at or past it means nothing newer.
  if (Since >= FStamp) return out;
  const int bands = FTileColumns == 0 ? 0 : static_cast<int>(FTileStamps.size()) / FTileColumns;
  for (int t = 0; t < bands; ++t) {
    const uint64_t* band = FTileStamps.data() + static_cast<size_t>(t) * static_cast<size_t>(FTileColumns);
    const int top = t * kTileHeight, bottom = std::min(FHeight, top + kTileHeight);
    for (int c = 0; c < FTileColumns; ++c) {
      if (band[c] <= Since) continue;
      // Adjacent changed tiles in one tile row are merged into a single rectangle. The last tile
      // column and tile row are cut back to the surface size.
      int end = c;
      while (end + 1 < FTileColumns && band[end + 1] > Since) ++end;
      out.push_back(TRect(c * kTileWidth, top, std::min(FWidth, (end + 1) * kTileWidth), bottom));
      c = end;
    }
  }
  return out;
}

TDDSurfaceDesc TDDSoftSurface::Desc() const {
  TDDSurfaceDesc d;
  d.Caps = FCaps;
  d.Width = FWidth;
  d.Height = FHeight;
  d.Pitch = FPitch;
  d.PixelFormat = FFormat;
  d.HasSrcColorKey = FHasKey;
  d.ColorKeyLow = FKeyLow;
  d.ColorKeyHigh = FKeyHigh;
  d.BackBufferCount = FBackBuffer ? 1 : 0;
  return d;
}

int32_t TDDSoftSurface::Lock(const TRect* R, TDDSurfaceDesc& D, uint32_t Flags) {
  // A lost or already locked surface refuses the lock. The rectangle must be non-empty and lie
  // wholly inside the surface.
  if (FLost) return ddErrSurfaceLost;
  if (FLocked) return ddErrSurfaceBusy;
  TRect r = R ? *R : TRect(0, 0, FWidth, FHeight);
  if (r.Left < 0 || r.Top < 0 || r.Right > FWidth || r.Bottom > FHeight || r.IsEmpty())
    return ddErrInvalidRect;
  D = Desc();
  // This points at the byte holding the rectangle's top-left pixel. For example, Left 3 at 4 bits
  // gives byte 3 * 4 / 8 = 1.
  D.Surface = Row(r.Top) + static_cast<size_t>(r.Left) * static_cast<size_t>(FFormat.BitCount) / 8;
  FLocked = true;
  FLockRect = r;
  // Read-only locks leave the stamps alone on Unlock, so they never trigger recopies.
  FLockWrites = !(Flags & DDLOCK_READONLY);
  return ddOK;
}

int32_t TDDSoftSurface::Unlock() {
  if (!FLocked) return ddErrNotLocked;
  FLocked = false;
  // The whole locked rectangle counts as changed, whatever the caller wrote.
  if (FLockWrites) MarkChanged(FLockRect);
  if (FCaps & DDSCAPS_PRIMARYSURFACE) FDevice->Present(this);
  return ddOK;
}

int32_t TDDSoftSurface::SetColorKey(uint32_t Flags, uint32_t Low, uint32_t High) {
  if (!(Flags & DDCKEY_SRCBLT)) return ddErrInvalidParams;
  FHasKey = true;
  FKeyLow = Low;
  FKeyHigh = High;
  // A new stamp stops a repeated copy onto this surface from taking the shortcut, because its
  // DestStamp no longer matches.
  FStamp = NewStamp();
  return ddOK;
}

int32_t TDDSoftSurface::GetColorKey(uint32_t& Low, uint32_t& High) const {
  if (!FHasKey) return ddErrGeneric;
  Low = FKeyLow;
  High = FKeyHigh;
  return ddOK;
}

int32_t TDDSoftSurface::SetClipper(std::shared_ptr<TDDSoftClipper> Clipper) {
  FClipper = std::move(Clipper);
  return ddOK;
}

int32_t TDDSoftSurface::SetPalette(std::shared_ptr<TDDSoftPalette> Palette) {
  FPalette = std::move(Palette);
  // The back buffer shares the palette, so swapped buffers keep their colours after Flip.
  if (FBackBuffer) FBackBuffer->FPalette = FPalette;
  return ddOK;
}

int32_t TDDSoftSurface::Restore() {
  // Only the lost flags are cleared; the pixels are kept.
  FLost = false;
  if (FBackBuffer) FBackBuffer->FLost = false;
  return ddOK;
}

uint32_t TDDSoftSurface::GetPixel(int X, int Y) const {
  // Coordinates outside the surface read as 0.
  if (X < 0 || Y < 0 || X >= FWidth || Y >= FHeight) return 0;
  return LoadRawPixel(Row(Y), X, FFormat.BitCount);
}

void TDDSoftSurface::SetPixel(int X, int Y, uint32_t V) {
  if (X < 0 || Y < 0 || X >= FWidth || Y >= FHeight) return;
  StoreRawPixel(Row(Y), X, FFormat.BitCount, V);
  // Only the single tile holding the pixel gets the new stamp.
  FStamp = NewStamp();
  FTileStamps[static_cast<size_t>(Y / kTileHeight) * static_cast<size_t>(FTileColumns) +
              static_cast<size_t>(X / kTileWidth)] = FStamp;
}

uint32_t TDDSoftSurface::PixelToRGB(uint32_t Pixel) const {
  if (FFormat.Indexed) {
    // Without a palette, an index reads as grey, so index 0x7F gives 0x7F7F7F.
    if (!FPalette) return (Pixel & 0xFF) * 0x010101u;
    const TDDPaletteEntry& e = FPalette->Entries()[Pixel & 0xFF];
    return (static_cast<uint32_t>(e.peRed) << 16) | (static_cast<uint32_t>(e.peGreen) << 8) | e.peBlue;
  }
  return (FR.Expand(Pixel) << 16) | (FG.Expand(Pixel) << 8) | FB.Expand(Pixel);
}

// Out is indexed by absolute x, so it must hold at least X1 entries. X0 and X1 are clamped to the
// row first.
void TDDSoftSurface::RowToARGB(int Y, uint32_t* Out, int X0, int X1) const {
  if (Y < 0 || Y >= FHeight) return;
  X0 = std::max(X0, 0);
  X1 = std::min(X1, FWidth);
  if (X1 <= X0) return;
  const uint8_t* row = Row(Y);
  if (!FExpandLo.empty()) {
    for (int x = X0; x < X1; ++x) Out[x] = 0xFF000000u | FExpandLo[row[2 * x]] | FExpandHi[row[2 * x + 1]];
    return;
  }
  if (!FFormat.Indexed && FFormat.BitCount == 32) {
    const bool plain = FFormat.RBitMask == 0xFF0000 && FFormat.GBitMask == 0xFF00 && FFormat.BBitMask == 0xFF;
    // The raw 32-bit words are copied first. Then either alpha is forced on for the plain 8-8-8
    // layout, or each word is re-expanded through its masks.
    std::memcpy(Out + X0, row + 4 * static_cast<size_t>(X0), 4 * static_cast<size_t>(X1 - X0));
    if (plain)
      for (int x = X0; x < X1; ++x) Out[x] |= 0xFF000000u;
    else
      for (int x = X0; x < X1; ++x)
        Out[x] = 0xFF000000u | (FR.Expand(Out[x]) << 16) | (FG.Expand(Out[x]) << 8) | FB.Expand(Out[x]);
    return;
  }
  for (int x = X0; x < X1; ++x) Out[x] = 0xFF000000u | PixelToRGB(GetPixel(x, Y));
}

uint32_t TDDSoftSurface::RGBToPixel(uint32_t RGB) const {
  const int rr = (RGB >> 16) & 255, gg = (RGB >> 8) & 255, bb = RGB & 255;
  if (FFormat.Indexed) {
    // Without a palette, the colour maps to the grey index (r + g + b) / 3.
    if (!FPalette) return static_cast<uint32_t>((rr + gg + bb) / 3);
    int best = 0, bestDist = 1 << 30;
    // Only the first 2^BitCount entries are searched, for example 16 at 4 bits. On equal distances
    // the lowest index wins.
    const int n = std::min(256, 1 << FFormat.BitCount);
    for (int i = 0; i < n; ++i) {
      const TDDPaletteEntry& e = FPalette->Entries()[static_cast<size_t>(i)];
      const int d = (e.peRed - rr) * (e.peRed - rr) + (e.peGreen - gg) * (e.peGreen - gg) +
                    (e.peBlue - bb) * (e.peBlue - bb);
      if (d < bestDist) {
        bestDist = d;
        best = i;
      }
    }
    return static_cast<uint32_t>(best);
  }
  return FR.Pack(static_cast<uint32_t>(rr)) | FG.Pack(static_cast<uint32_t>(gg)) |
         FB.Pack(static_cast<uint32_t>(bb));
}

namespace {

template <class T>
void FillRow(uint8_t* Row, int Left, int Right, uint32_t Value) {
  // Value is truncated to T. memcpy stores it whatever the row's alignment.
  const T v = static_cast<T>(Value);
  for (int x = Left; x < Right; ++x) std::memcpy(Row + sizeof(T) * static_cast<size_t>(x), &v, sizeof(T));
}

// Copies Count pixels except those whose value lies within the colour key. Without branches, so
// that the compiler can copy several pixels at once.
template <class T>
void KeyedRow(uint8_t* Dst, const uint8_t* Src, size_t Count, uint32_t Low, uint32_t High) {
  // One unsigned compare covers Low <= p <= High, because values below Low wrap around to large
  // numbers. With Low 5 and High 10: p 7 gives 2 <= 5 and is kept back, while p 3 gives 3 - 5 =
  // 0xFFFFFFFE and is copied. Low > High keys nothing.
  const uint32_t Span = High - Low;
  for (size_t i = 0; i < Count; ++i) {
    T p, d;
    std::memcpy(&p, Src + sizeof(T) * i, sizeof(T));
    std::memcpy(&d, Dst + sizeof(T) * i, sizeof(T));
    const bool keyed = Low <= High && static_cast<uint32_t>(p) - Low <= Span;
    d = keyed ? d : p;
    std::memcpy(Dst + sizeof(T) * i, &d, sizeof(T));
  }
}

// Converts pixels between two formats (raw copy when they are the same).
struct TConverter {
  const TDDSoftSurface* Src;
  const TDDSoftSurface* Dst;
  bool Same;
  // When the formats match, the raw pixel passes through unchanged; otherwise it goes through RGB
  // into the destination format.
  uint32_t operator()(uint32_t P) const { return Same ? P : Dst->RGBToPixel(Src->PixelToRGB(P)); }
};

}  // namespace

int32_t TDDSoftSurface::Blt(const TRect* Dest, TDDSoftSurface* Src, const TRect* SrcRect, uint32_t Flags,
                            const TDDBltFx* Fx) {
  if (FLost) return ddErrSurfaceLost;
  if (FLocked) return ddErrSurfaceBusy;
  // The destination rectangle is only clipped, never rejected, so it may extend past the surface.
  TRect d = Dest ? *Dest : TRect(0, 0, FWidth, FHeight);
  TRect clip(0, 0, FWidth, FHeight);
  // An empty clipper window leaves the whole surface as the clip.
  if (FClipper && !FClipper->Window().IsEmpty()) clip = IntersectRect(clip, FClipper->Window());
  // A colour fill stores FillColor raw, with no format conversion, and ignores Src.
  if (Flags & DDBLT_COLORFILL) {
    if (!Fx) return ddErrInvalidParams;
    const TRect r = IntersectRect(d, clip);
    for (int y = r.Top; y < r.Bottom; ++y) {
      if (FFormat.BitCount == 16)
        FillRow<uint16_t>(Row(y), r.Left, r.Right, Fx->FillColor);
      else if (FFormat.BitCount == 32)
        FillRow<uint32_t>(Row(y), r.Left, r.Right, Fx->FillColor);
      else
        for (int x = r.Left; x < r.Right; ++x) StoreRawPixel(Row(y), x, FFormat.BitCount, Fx->FillColor);
    }
    MarkChanged(r);
    if (FCaps & DDSCAPS_PRIMARYSURFACE) FDevice->Present(this);
    return ddOK;
  }
  if (!Src) return ddErrInvalidParams;
  if (Src->FLost) return ddErrSurfaceLost;
  if (Src->FLocked && Src != this) return ddErrSurfaceBusy;
  const TRect s = SrcRect ? *SrcRect : TRect(0, 0, Src->FWidth, Src->FHeight);
  // Empty rectangles succeed without drawing anything.
  if (s.IsEmpty() || d.IsEmpty()) return ddOK;
  // Unlike the destination, the source rectangle must lie wholly inside its surface.
  if (s.Left < 0 || s.Top < 0 || s.Right > Src->FWidth || s.Bottom > Src->FHeight) return ddErrInvalidRect;
  // Mirroring needs both DDBLT_DDFX and an Fx carrying the flag.
  const bool mirrorX = Fx && (Flags & DDBLT_DDFX) && (Fx->DDFX & DDBLTFX_MIRRORLEFTRIGHT);
  const bool mirrorY = Fx && (Flags & DDBLT_DDFX) && (Fx->DDFX & DDBLTFX_MIRRORUPDOWN);
  // Keying is skipped when the source has no key set.
  const bool keyed = (Flags & DDBLT_KEYSRC) && Src->FHasKey;
  const TRect r = IntersectRect(d, clip);
  if (r.IsEmpty()) return ddOK;
  // A copy of the source when it is this surface, so that overlapping rectangles read old pixels.
  std::unique_ptr<TDDSoftSurface> copy;
  const TDDSoftSurface* from = Src;
  if (Src == this) {
    copy =
        std::make_unique<TDDSoftSurface>(FDevice, FWidth, FHeight, FFormat, FCaps & ~DDSCAPS_PRIMARYSURFACE);
    copy->FBits = FBits;
    copy->FPalette = FPalette;
    from = copy.get();
  }
  const TConverter conv{from, this, from->FFormat == FFormat};
  const int64_t dw = d.Width(), dh = d.Height(), sw = s.Width(), sh = s.Height();
  // This fast path needs equal sizes, no mirroring, identical formats and whole-byte pixels.
  if (dw == sw && dh == sh && !mirrorX && !mirrorY && conv.Same && FFormat.BitCount >= 8) {
    // Same format, no stretching: rows are copied as they are, keyed pixels skipped.
    const size_t bpp = static_cast<size_t>(FFormat.BitCount / 8);
    // The pieces of the destination to copy: all of it, or in a repeat of the last copy onto
    // this surface only those whose source pixels changed since.
    std::vector<TRect> pieces;
    const TLastCopy& last = FLastCopy;
    // A repeat needs the same source, rectangles, clip and key. DestStamp == FStamp also requires
    // that nothing else has written to this surface since the last copy; any other write forces a
    // full copy.
    const bool repeat = from == Src && last.Source == Src && last.Dest == d && last.SourceRect == s &&
                        last.Clip == r && last.Keyed == keyed && last.DestStamp == FStamp &&
                        (!keyed || (last.KeyLow == Src->FKeyLow && last.KeyHigh == Src->FKeyHigh));
    if (repeat) {
      // Each changed source rectangle is moved into destination coordinates. With s at (100,50)
      // and d at (0,0), a change at (100,50,164,114) becomes (0,0,64,64) before clipping to r.
      for (const TRect& c : Src->ChangedSince(last.SourceStamp)) {
        const TRect piece = IntersectRect(TRect(c.Left - s.Left + d.Left, c.Top - s.Top + d.Top,
                                                c.Right - s.Left + d.Left, c.Bottom - s.Top + d.Top),
                                          r);
        if (!piece.IsEmpty()) pieces.push_back(piece);
      }
    } else {
      pieces.push_back(r);
    }
    // When nothing changed, pieces stays empty, so FStamp is not bumped and the next identical
    // call still counts as a repeat.
    for (const TRect& p : pieces) {
      const size_t n = static_cast<size_t>(p.Width());
      const int sx = s.Left + (p.Left - d.Left);
      for (int y = p.Top; y < p.Bottom; ++y) {
        const uint8_t* sp = from->Row(s.Top + (y - d.Top)) + static_cast<size_t>(sx) * bpp;
        uint8_t* dp = Row(y) + static_cast<size_t>(p.Left) * bpp;
        if (!keyed)
          std::memmove(dp, sp, n * bpp);
        else if (bpp == 2)
          KeyedRow<uint16_t>(dp, sp, n, Src->FKeyLow, Src->FKeyHigh);
        else if (bpp == 4)
          KeyedRow<uint32_t>(dp, sp, n, Src->FKeyLow, Src->FKeyHigh);
        else
          for (int x = 0; x < p.Width(); ++x) {
            const uint32_t px = from->GetPixel(sx + x, s.Top + (y - d.Top));
            if (px < Src->FKeyLow || px > Src->FKeyHigh) StoreRawPixel(dp, x, FFormat.BitCount, px);
          }
      }
      // MarkChanged bumps FStamp for each piece. The record below saves the final value, so the
      // next identical call matches it.
      MarkChanged(p);
    }
    // Nothing is recorded for a copy within one surface, since the temporary copy is freed on
    // return.
    if (from == Src)
      FLastCopy = TLastCopy{Src, d, s, r, keyed, Src->FKeyLow, Src->FKeyHigh, Src->FStamp, FStamp};
    if (FCaps & DDSCAPS_PRIMARYSURFACE) FDevice->Present(this);
    return ddOK;
  }
  for (int y = r.Top; y < r.Bottom; ++y) {
    // Scaling picks the nearest source pixel by truncation. With dw 200 and sw 100, offset 151
    // reads source offset 151 * 100 / 200 = 75. 64-bit products avoid overflow.
    int64_t oy = (static_cast<int64_t>(y - d.Top) * sh) / dh;
    // Mirroring reflects the offset inside the source rectangle, so offset 0 reads sh - 1.
    if (mirrorY) oy = sh - 1 - oy;
    const int sy = s.Top + static_cast<int>(oy);
    for (int x = r.Left; x < r.Right; ++x) {
      int64_t ox = (static_cast<int64_t>(x - d.Left) * sw) / dw;
      if (mirrorX) ox = sw - 1 - ox;
      const uint32_t p = from->GetPixel(s.Left + static_cast<int>(ox), sy);
      // The key is tested on the raw source pixel, before conversion.
      if (keyed && p >= Src->FKeyLow && p <= Src->FKeyHigh) continue;
      StoreRawPixel(Row(y), x, FFormat.BitCount, conv(p));
    }
  }
  MarkChanged(r);
  if (FCaps & DDSCAPS_PRIMARYSURFACE) FDevice->Present(this);
  return ddOK;
}

int32_t TDDSoftSurface::BltFast(int X, int Y, TDDSoftSurface* Src, const TRect* SrcRect, uint32_t Flags) {
  // BltFast refuses any surface with a clipper. The destination must fit wholly, whereas Blt would
  // clip it.
  if (FClipper) return ddErrBltFastCantClip;
  if (!Src) return ddErrInvalidParams;
  const TRect s = SrcRect ? *SrcRect : TRect(0, 0, Src->FWidth, Src->FHeight);
  if (s.Left < 0 || s.Top < 0 || s.Right > Src->FWidth || s.Bottom > Src->FHeight) return ddErrInvalidRect;
  const TRect d(X, Y, X + s.Width(), Y + s.Height());
  if (d.Left < 0 || d.Top < 0 || d.Right > FWidth || d.Bottom > FHeight) return ddErrInvalidRect;
  // The destination has the source's size, so Blt never stretches here. Only the source-key flag
  // is carried over.
  return Blt(&d, Src, &s, (Flags & DDBLTFAST_SRCCOLORKEY) ? DDBLT_KEYSRC : 0, nullptr);
}

int32_t TDDSoftSurface::Flip() {
  if (!FBackBuffer) return ddErrGeneric;
  if (FLost || FBackBuffer->FLost) return ddErrSurfaceLost;
  // Only the pixel buffers swap; tile stamps stay, so both surfaces are marked wholly changed.
  std::swap(FBits, FBackBuffer->FBits);
  // FFlipped records odd parity, and FlipToGDISurface flips once more to undo it.
  FFlipped = !FFlipped;
  MarkChanged(TRect(0, 0, FWidth, FHeight));
  FBackBuffer->MarkChanged(TRect(0, 0, FBackBuffer->FWidth, FBackBuffer->FHeight));
  FDevice->Present(this);
  return ddOK;
}

int32_t TDDSoftSurface::FlipToGDISurface() {
  return FFlipped ? Flip() : ddOK;
}

// ---------------------------------------------------------------------------------------------
namespace {
// One mode list is shared by every device in the process.
std::vector<TDDDisplayMode>& PlatformModeStore() {
  static std::vector<TDDDisplayMode> modes;
  return modes;
}
// A surface larger than this many pixels is refused (no display needs more).
constexpr int64_t kMaxSurfacePixels = 64ll * 1024 * 1024;
}  // namespace

TDDSoftDevice::TDDSoftDevice() {
  // 800x600 at 16 bits is the mode until the desktop or the caller sets another.
  FMode = FDesktop = {800, 600, 16};
}

void TDDSoftDevice::SetDesktopMode(const TDDDisplayMode& Mode) {
  FDesktop = Mode;
  FHasDesktop = true;
  // While exclusive, the desktop mode is only stored, and it is restored when exclusive mode ends.
  if (!(FCooperative & DDSCL_EXCLUSIVE)) FMode = Mode;
}

void TDDSoftDevice::SetPlatformModes(std::vector<TDDDisplayMode> Modes) {
  PlatformModeStore() = std::move(Modes);
}

std::vector<TDDDisplayMode> TDDSoftDevice::PlatformModes() {
  return PlatformModeStore();
}

std::vector<TDDDisplayMode> TDDSoftDevice::EnumDisplayModes() const {
  std::vector<TDDDisplayMode> out = PlatformModeStore();
  // The desktop mode is offered only when the platform listed nothing. 800x600x16 is appended
  // whenever it is missing.
  if (out.empty() && FHasDesktop) out.push_back(FDesktop);
  const bool has = std::any_of(out.begin(), out.end(), [](const TDDDisplayMode& m) {
    return m.Width == 800 && m.Height == 600 && m.BitCount == 16;
  });
  if (!has) out.push_back({800, 600, 16});
  return out;
}

// Only an exact match in the enumerated list is accepted, whatever the cooperative level.
int32_t TDDSoftDevice::SetDisplayMode(int Width, int Height, int BitCount) {
  for (const TDDDisplayMode& m : EnumDisplayModes())
    if (m.Width == Width && m.Height == Height && m.BitCount == BitCount) {
      FMode = m;
      return ddOK;
    }
  return ddErrUnsupportedMode;
}

int32_t TDDSoftDevice::SetCooperativeLevel(uint32_t Flags) {
  const bool full = (Flags & DDSCL_FULLSCREEN) != 0;
  // Fullscreen is refused unless exclusive is also requested.
  if (full && !(Flags & DDSCL_EXCLUSIVE)) return ddErrInvalidParams;
  // Leaving exclusive mode gives the desktop its own mode back.
  if ((FCooperative & DDSCL_EXCLUSIVE) && !(Flags & DDSCL_EXCLUSIVE)) FMode = FDesktop;
  FCooperative = Flags;
  if (OnCooperativeLevel) OnCooperativeLevel(full);
  return ddOK;
}

void TDDSoftDevice::SetPrimarySize(int Width, int Height) {
  // Sizes are clamped to at least 1, so CreateSurface never fails a primary surface for a zero
  // size.
  FPrimaryWidth = std::max(Width, 1);
  FPrimaryHeight = std::max(Height, 1);
}

int32_t TDDSoftDevice::CreateSurface(const TDDSurfaceDesc& Desc, std::unique_ptr<TDDSoftSurface>& Out) {
  Out.reset();
  // A zero BitCount in the description takes the current display mode's format.
  const TDDPixelFormat fmt = Desc.PixelFormat.BitCount ? Desc.PixelFormat : DDPixelFormatOf(FMode.BitCount);
  if (fmt.BitCount != 1 && fmt.BitCount != 4 && fmt.BitCount != 8 && fmt.BitCount != 16 &&
      fmt.BitCount != 24 && fmt.BitCount != 32)
    return ddErrInvalidParams;
  int w = Desc.Width, h = Desc.Height;
  // A primary surface takes the device's primary size and ignores the requested one.
  if (Desc.Caps & DDSCAPS_PRIMARYSURFACE) {
    w = FPrimaryWidth;
    h = FPrimaryHeight;
  }
  if (w < 1 || h < 1 || static_cast<int64_t>(w) * h > kMaxSurfacePixels) return ddErrInvalidParams;
  // Everything lives in system memory; the capability says so.
  const uint32_t caps = (Desc.Caps & ~DDSCAPS_VIDEOMEMORY) | DDSCAPS_SYSTEMMEMORY;
  auto s = std::make_unique<TDDSoftSurface>(this, w, h, fmt, caps);
  // At most one back buffer is made, whatever the count. It has the primary's size and format and
  // carries the back-buffer capability instead of the primary one.
  if ((Desc.Caps & DDSCAPS_PRIMARYSURFACE) && Desc.BackBufferCount > 0)
    s->FBackBuffer = std::make_unique<TDDSoftSurface>(this, w, h, fmt,
                                                      (caps & ~DDSCAPS_PRIMARYSURFACE) | DDSCAPS_BACKBUFFER);
  Out = std::move(s);
  return ddOK;
}

// Present does nothing when no OnPresent callback is set.
void TDDSoftDevice::Present(TDDSoftSurface* Primary) {
  if (OnPresent) OnPresent(Primary);
}
