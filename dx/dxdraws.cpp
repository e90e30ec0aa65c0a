/*
 * Wraps a software draw device in objects that the device wrapper tracks: TDirectDraw owns the
 * device and deletes every surface, palette and clipper still registered with it, each of which
 * registers itself on construction and removes itself on destruction. A surface holds a shared
 * device surface plus a canvas made on demand that copies the surface into a bitmap and writes
 * back only the pixels drawn. Blits, fills, locks and copies flush that canvas first, so canvas
 * drawing reaches the surface before any other access. Drawing helpers clip destination and source
 * together, split draws over an optional clip list and handle mirrored copies.
 */
#include "dx/dxdraws.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "dx/dxrender.h"

// ---------------------------------------------------------------------------------------------
TDirectDraw::TDirectDraw(const void* GUID, bool DirectX7Mode) {
  (void)GUID;
  (void)DirectX7Mode;
  // Both arguments are unused: every instance gets its own new software device.
  FDevice = std::make_unique<TDDSoftDevice>();
}

// Deletes from the back; each destructor erases itself from its list, so every pass shrinks it by
// one. Surfaces go before palettes and clippers.
TDirectDraw::~TDirectDraw() {
  while (!FSurfaces.empty()) delete FSurfaces.back();
  while (!FPalettes.empty()) delete FPalettes.back();
  while (!FClippers.empty()) delete FClippers.back();
}

TDDSoftDevice* TDirectDraw::IDDraw() const {
  if (!FDevice) throw EDirectDrawError(Format(SDXNotMade, {"IDirectDraw"}));
  return FDevice.get();
}

// ---------------------------------------------------------------------------------------------
TDirectDrawPalette::TDirectDrawPalette(TDirectDraw* DDraw) : FDDraw(DDraw) {
  FDDraw->FPalettes.push_back(this);
}

TDirectDrawPalette::~TDirectDrawPalette() {
  auto& l = FDDraw->FPalettes;
  l.erase(std::remove(l.begin(), l.end(), this), l.end());
}

// Always succeeds: a new palette of these caps, filled with all 256 entries when some are given,
// replaces any previous one; holders of the old shared palette keep it.
bool TDirectDrawPalette::CreatePalette(uint32_t Caps, const TDDPaletteEntry* Entries) {
  auto p = std::make_shared<TDDSoftPalette>(Caps);
  if (Entries) p->SetEntries(0, 256, Entries);
  FPalette = p;
  SetDXResult(dxOK);
  return true;
}

// False with no palette yet; otherwise the device's result is stored and compared with dxOK.
bool TDirectDrawPalette::SetEntries(int Start, int Count, const TDDPaletteEntry* Entries) {
  if (!FPalette) return false;
  SetDXResult(FPalette->SetEntries(Start, Count, Entries));
  return DXResult() == dxOK;
}

std::shared_ptr<TDDSoftPalette> TDirectDrawPalette::IDDPalette() const {
  if (!FPalette) throw EDirectDrawPaletteError(Format(SDXNotMade, {"IDirectDrawPalette"}));
  return FPalette;
}

TDirectDrawClipper::TDirectDrawClipper(TDirectDraw* DDraw) : FDDraw(DDraw) {
  FDDraw->FClippers.push_back(this);
  FClipper = std::make_shared<TDDSoftClipper>();
}

TDirectDrawClipper::~TDirectDrawClipper() {
  auto& l = FDDraw->FClippers;
  l.erase(std::remove(l.begin(), l.end(), this), l.end());
}

// Binds the clipper to a control's client size, or unbinds it with a zero size for null. The
// control itself is not kept, so a resize needs another call.
void TDirectDrawClipper::SetHandle(TControl* Control) {
  FClipper->SetBound(Control != nullptr);
  if (Control)
    FClipper->SetWindowSize(Control->ClientWidth(), Control->ClientHeight());
  else
    FClipper->SetWindowSize(0, 0);
}

std::shared_ptr<TDDSoftClipper> TDirectDrawClipper::IDDClipper() const {
  if (!FClipper) throw EDirectDrawClipperError(Format(SDXNotMade, {"IDirectDrawClipper"}));
  return FClipper;
}

// ---------------------------------------------------------------------------------------------
TDirectDrawSurfaceCanvas::TDirectDrawSurfaceCanvas(TDirectDrawSurface* Surface) : FSurface(Surface) {
  TCanvas* C = FBitmap.Canvas();
  // Every change the canvas reports is recorded, widened by the pen width and at least by 1, as a
  // region Release must check: a rectangle (10,10,20,20) drawn with a 3-pixel pen records
  // (7,7,23,23).
  C->OnChanged = [this, C](const TRect& R) {
    // A wide pen reaches past the outline it was given.
    const int Margin = std::max(1, C->Pen()->Width());
    FDrawn.push_back(InflateRect(R, Margin, Margin));
  };
}

// On first use after a Release, brings the bitmap up to date and keeps FTaken as the exact
// converted copy Release compares against. A whole copy is taken when the surface, its size or
// format differ from last time; otherwise only tiles changed since FTakenStamp are reconverted.
// Without a surface the bitmap is 1x1 and FTaken empty. While held, later calls return the same
// canvas without rereading.
TCanvas* TDirectDrawSurfaceCanvas::Canvas() {
  if (!FHeld) {
    TDDSoftSurface* s = FSurface->ISurface();
    const int w = s ? s->Width() : 1, h = s ? s->Height() : 1;
    const size_t Pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
    // Indexed pixels depend on the palette as well as on their bytes: those are taken whole.
    const bool Whole = !s || s->PixelFormat().Indexed || s != FTakenFrom || FBitmap.Width() != w ||
                       FBitmap.Height() != h || FTaken.size() != Pixels;
    std::vector<TRect> Pieces;
    if (Whole) {
      FBitmap.SetSize(w, h);
      FTaken.assign(s ? Pixels : 0, 0);
      if (s) Pieces.push_back(TRect(0, 0, w, h));
    } else {
      Pieces = s->ChangedSince(FTakenStamp);
    }
    for (const TRect& R : Pieces)
      for (int y = R.Top; y < R.Bottom; ++y) {
        uint32_t* taken = FTaken.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
        s->RowToARGB(y, taken, R.Left, R.Right);
        // Each row is converted once into FTaken and copied from there to the bitmap, so both
        // start equal and Release sees only the canvas's own drawing as a difference.
        std::memcpy(FBitmap.ScanLine(y) + R.Left, taken + R.Left, static_cast<size_t>(R.Width()) * 4);
      }
    FTakenFrom = s;
    FTakenStamp = s ? s->Stamp() : 0;
    // Drawing reported before this hold is discarded.
    FDrawn.clear();
    FHeld = true;
  }
  return FBitmap.Canvas();
}

// Writes back canvas drawing once per hold. If the surface was swapped, resized or removed
// meanwhile, the taken copy is dropped and nothing is written; the next Canvas call then takes the
// surface whole.
void TDirectDrawSurfaceCanvas::Release() {
  if (!FHeld) return;
  FHeld = false;
  std::vector<TRect> Drawn;
  Drawn.swap(FDrawn);
  TDDSoftSurface* s = FSurface->ISurface();
  const int w = FBitmap.Width(), h = FBitmap.Height();
  if (!s || s != FTakenFrom || s->Width() != w || s->Height() != h ||
      FTaken.size() != static_cast<size_t>(w) * static_cast<size_t>(h)) {
    FTaken.clear();
    FTakenFrom = nullptr;
    return;
  }
  // Nothing else wrote the surface while the canvas was held: after the write-back the canvas
  // holds the surface as it stands.
  const bool Alone = s->Stamp() == FTakenStamp;
  // Only pixels the canvas changed are stored back, and only where its drawing went; the others
  // keep their exact device value.
  for (const TRect& D : Drawn) {
    const TRect R = IntersectRect(D, TRect(0, 0, w, h));
    const size_t Len = static_cast<size_t>(std::max(R.Width(), 0)) * 4;
    for (int y = R.Top; y < R.Bottom; ++y) {
      uint32_t* row = FBitmap.ScanLine(y);
      uint32_t* taken = FTaken.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
      // A row identical to the taken copy within R was not drawn there and is skipped.
      if (std::memcmp(row + R.Left, taken + R.Left, Len) == 0) continue;
      // Only the RGB bits are compared, so a difference in alpha alone writes nothing: canvas
      // 0xFF102030 against taken 0x00102030 leaves the device pixel alone.
      for (int x = R.Left; x < R.Right; ++x)
        if ((row[x] & 0xFFFFFF) != (taken[x] & 0xFFFFFF)) s->SetPixel(x, y, s->RGBToPixel(row[x] & 0xFFFFFF));
      // The canvas's picture of these pixels becomes the surface's again, as the device stored it.
      s->RowToARGB(y, taken, R.Left, R.Right);
      std::memcpy(row + R.Left, taken + R.Left, Len);
    }
  }
  // If another writer touched the surface during the hold, the old stamp stays, so the next Canvas
  // call still reconverts those tiles.
  if (Alone) FTakenStamp = s->Stamp();
}

TDirectDrawSurface::TDirectDrawSurface(TDirectDraw* DDraw) : FDDraw(DDraw) {
  FDDraw->FSurfaces.push_back(this);
}

// The canvas goes before the surface it reads; then the object leaves the device's list.
TDirectDrawSurface::~TDirectDrawSurface() {
  FCanvas.reset();
  FSurface.reset();
  auto& l = FDDraw->FSurfaces;
  l.erase(std::remove(l.begin(), l.end(), this), l.end());
}

TDDSoftSurface* TDirectDrawSurface::IDDSurface() const {
  if (!FSurface) throw EDirectDrawSurfaceError(Format(SDXNotMade, {"IDirectDrawSurface"}));
  return FSurface.get();
}

// Pending canvas drawing is flushed into the old surface first; the lock count, clipper flag and
// description are then reset and, for a new surface, read from it. Null leaves the object without
// a surface.
void TDirectDrawSurface::SetISurface(std::shared_ptr<TDDSoftSurface> Value) {
  if (FCanvas) FCanvas->Release();
  FSurface.reset();
  FHasClipper = false;
  FLockCount = 0;
  FDesc = TDDSurfaceDesc();
  if (Value) {
    FSurface = std::move(Value);
    FHasClipper = FSurface->Clipper() != nullptr;
    FDesc = FSurface->Desc();
  }
}

// The current surface is dropped even when creation then fails, so a failed call leaves the object
// empty with the error in DXResult. A new surface gets transparent colour 0.
bool TDirectDrawSurface::CreateSurface(const TDDSurfaceDesc& Desc) {
  SetISurface(nullptr);
  std::unique_ptr<TDDSoftSurface> s;
  SetDXResult(FDDraw->IDDraw()->CreateSurface(Desc, s));
  if (DXResult() != dxOK) return false;
  SetISurface(std::shared_ptr<TDDSoftSurface>(std::move(s)));
  SetTransparentColor(0);
  return true;
}

// Sizes below 1 release the surface. A failure outside system memory retries there and, if that
// works, keeps FSystemMemory set for later sizes; a final failure throws.
void TDirectDrawSurface::SetSize(int AWidth, int AHeight) {
  if (AWidth < 1 || AHeight < 1) {
    SetISurface(nullptr);
    return;
  }
  TDDSurfaceDesc d;
  d.Width = AWidth;
  d.Height = AHeight;
  d.Caps = DDSCAPS_OFFSCREENPLAIN | (FSystemMemory ? DDSCAPS_SYSTEMMEMORY : 0);
  if (!CreateSurface(d)) {
    if (!FSystemMemory) {
      d.Caps = (d.Caps & ~DDSCAPS_VIDEOMEMORY) | DDSCAPS_SYSTEMMEMORY;
      if (CreateSurface(d)) {
        FSystemMemory = true;
        return;
      }
    }
    throw EDirectDrawSurfaceError(Format(SDXCannotMake, {SDXNameSurface}));
  }
}

void TDirectDrawSurface::FlushCanvas() {
  if (FCanvas) FCanvas->Release();
}

void TDirectDrawSurface::SetTransparentColor(uint32_t Value) {
  // One value serves as both ends of the source colour key range.
  SetColorKey(DDCKEY_SRCBLT, Value, Value);
}

bool TDirectDrawSurface::SetColorKey(uint32_t Flags, uint32_t Low, uint32_t High) {
  if (!FSurface) return false;
  SetDXResult(FSurface->SetColorKey(Flags, Low, High));
  // The description is re-read so the stored key matches the device's.
  FDesc = FSurface->Desc();
  return DXResult() == dxOK;
}

bool TDirectDrawSurface::SetPalette(TDirectDrawPalette* Palette) {
  if (!FSurface) return false;
  SetDXResult(FSurface->SetPalette(Palette ? Palette->IPalette() : nullptr));
  return DXResult() == dxOK;
}

bool TDirectDrawSurface::SetClipper(TDirectDrawClipper* Clipper) {
  if (!FSurface) return false;
  SetDXResult(FSurface->SetClipper(Clipper ? Clipper->IClipper() : nullptr));
  FHasClipper = Clipper && DXResult() == dxOK;
  return DXResult() == dxOK;
}

bool TDirectDrawSurface::Restore() {
  if (!FSurface) return false;
  SetDXResult(FSurface->Restore());
  return DXResult() == dxOK;
}

// Only one lock at a time: a second Lock fails rather than nesting. A rectangle equal to the whole
// surface is passed as null, locking all of it.
bool TDirectDrawSurface::Lock(const TRect* R, TDDSurfaceDesc& Desc, bool ReadOnly) {
  if (!FSurface || FLockCount >= 1) return false;
  FlushCanvas();
  const TRect whole = ClientRect();
  SetDXResult(FSurface->Lock(R && !(*R == whole) ? R : nullptr, Desc, ReadOnly ? DDLOCK_READONLY : 0));
  if (DXResult() != dxOK) return false;
  ++FLockCount;
  return true;
}

void TDirectDrawSurface::Unlock() {
  // Extra Unlock calls are ignored.
  if (FLockCount < 1) return;
  if (--FLockCount == 0 && FSurface) SetDXResult(FSurface->Unlock());
}

// Out-of-range coordinates, no surface or a failed lock all read as 0, the same as a device value
// of 0.
uint32_t TDirectDrawSurface::Pixels(int X, int Y) {
  if (!FSurface || X < 0 || Y < 0 || X >= Width() || Y >= Height()) return 0;
  TDDSurfaceDesc d;
  if (!Lock(nullptr, d, true)) return 0;
  const uint32_t v = FSurface->GetPixel(X, Y);
  Unlock();
  return v;
}

void TDirectDrawSurface::SetPixels(int X, int Y, uint32_t Value) {
  if (!FSurface || X < 0 || Y < 0 || X >= Width() || Y >= Height()) return;
  TDDSurfaceDesc d;
  if (!Lock(nullptr, d)) return;
  FSurface->SetPixel(X, Y, Value);
  Unlock();
}

// System colours are resolved to RGB, packed as 0xRRGGBB and mapped by the surface into its pixel
// format: pure red is 0xFF0000 before mapping.
uint32_t TDirectDrawSurface::ColorMatch(TColor Color) {
  if (!FSurface) return 0;
  const TColor c = ColorToRGB(Color);
  const uint32_t rgb = (static_cast<uint32_t>(GetRValue(c)) << 16) |
                       (static_cast<uint32_t>(GetGValue(c)) << 8) | static_cast<uint32_t>(GetBValue(c));
  return FSurface->RGBToPixel(rgb);
}

void TDirectDrawSurface::Fill(uint32_t DevColor) {
  if (!FSurface) return;
  FlushCanvas();
  TDDBltFx fx;
  fx.FillColor = DevColor;
  SetDXResult(FSurface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx));
}

bool TDirectDrawSurface::Blt(const TRect& Dest, const TRect& Src, uint32_t Flags, const TDDBltFx* Fx,
                             TDirectDrawSurface* Source) {
  if (!FSurface) return false;
  FlushCanvas();
  if (Source) Source->FlushCanvas();
  SetDXResult(FSurface->Blt(&Dest, Source ? Source->ISurface() : nullptr, &Src, Flags, Fx));
  return DXResult() == dxOK;
}

bool TDirectDrawSurface::BltFast(int X, int Y, TDirectDrawSurface* Source, const TRect& Src, uint32_t Flags) {
  if (!FSurface) return false;
  FlushCanvas();
  if (Source) Source->FlushCanvas();
  SetDXResult(FSurface->BltFast(X, Y, Source ? Source->ISurface() : nullptr, &Src, Flags));
  return DXResult() == dxOK;
}

// Shrinks D and S together so the copy stays one-to-one: an edge of D cut by DC moves the same
// edge of S by the same amount, and the reverse for SC. Example: D=(-5,0,10,10), S=(0,0,15,10),
// DC=(0,0,100,100) gives D.Left 0 and S.Left 5. False when either rectangle ends empty.
bool ClipRects(TRect& D, TRect& S, const TRect& DC, const TRect& SC) {
  // Left and top edges.
  if (DC.Left > D.Left) {
    S.Left += DC.Left - D.Left;
    D.Left = DC.Left;
  }
  if (DC.Top > D.Top) {
    S.Top += DC.Top - D.Top;
    D.Top = DC.Top;
  }
  if (SC.Left > S.Left) {
    D.Left += SC.Left - S.Left;
    S.Left = SC.Left;
  }
  if (SC.Top > S.Top) {
    D.Top += SC.Top - S.Top;
    S.Top = SC.Top;
  }
  // Right and bottom edges.
  if (DC.Right < D.Right) {
    S.Right -= D.Right - DC.Right;
    D.Right = DC.Right;
  }
  if (DC.Bottom < D.Bottom) {
    S.Bottom -= D.Bottom - DC.Bottom;
    D.Bottom = DC.Bottom;
  }
  if (SC.Right < S.Right) {
    D.Right -= S.Right - SC.Right;
    S.Right = SC.Right;
  }
  if (SC.Bottom < S.Bottom) {
    D.Bottom -= S.Bottom - SC.Bottom;
    S.Bottom = SC.Bottom;
  }
  return D.Left < D.Right && D.Top < D.Bottom && S.Left < S.Right && S.Top < S.Bottom;
}

// A normal source rectangle is clipped against both surfaces and drawn directly, or once per
// rectangle of FDrawClip when that list is set. A reversed rectangle draws mirrored.
void TDirectDrawSurface::Draw(int X, int Y, const TRect& SrcRect, TDirectDrawSurface* Source,
                              bool Transparent) {
  if (!Source || !FSurface || !Source->ISurface()) return;
  // A position past the right or bottom edge draws nothing.
  if (X > Width() || Y > Height()) return;
  TRect src = SrcRect;
  if (src.Left <= src.Right && src.Top <= src.Bottom) {
    TRect dst(X, Y, X + src.Width(), Y + src.Height());
    if (!ClipRects(dst, src, ClientRect(), Source->ClientRect())) return;
    auto Put = [&](const TRect& D, const TRect& S) {
      // With a clipper known, Blt is used. Otherwise BltFast is tried, and Blt only when BltFast
      // reports it cannot clip; FHasClipper is then set if the surface has a clipper, so later
      // draws go straight to Blt.
      if (FHasClipper) {
        Blt(D, S, DDBLT_WAIT | (Transparent ? DDBLT_KEYSRC : 0), nullptr, Source);
        return;
      }
      if (!BltFast(D.Left, D.Top, Source, S, DDBLTFAST_WAIT | (Transparent ? DDBLTFAST_SRCCOLORKEY : 0)) &&
          DXResult() == ddErrBltFastCantClip) {
        if (FSurface->Clipper()) FHasClipper = true;
        Blt(D, S, DDBLT_WAIT | (Transparent ? DDBLT_KEYSRC : 0), nullptr, Source);
      }
    };
    if (!FDrawClip) {
      Put(dst, src);
      return;
    }
    for (const TRect& C : *FDrawClip) {
      TRect D = dst, S = src;
      if (ClipRects(D, S, C, Source->ClientRect())) Put(D, S);
    }
    return;
  }
  // Mirrored: a reversed rectangle draws flipped.
  if (std::abs(src.Left - src.Right) + X <= 0 || std::abs(src.Top - src.Bottom) + Y <= 0) return;
  TDDBltFx fx;
  if (src.Left > src.Right) {
    std::swap(src.Left, src.Right);
    fx.DDFX |= DDBLTFX_MIRRORLEFTRIGHT;
  }
  if (src.Top > src.Bottom) {
    std::swap(src.Top, src.Bottom);
    fx.DDFX |= DDBLTFX_MIRRORUPDOWN;
  }
  // The blit flips the pixels within the source rectangle, so the copy's first column is the
  // rectangle's last. Clipping is done on the copy as it lands: reflected inside the rectangle on
  // a mirrored axis, the source's edges cut the copy where their columns (rows) would land, and
  // the part left is reflected back to the source columns (rows) it shows.
  const TRect Whole = src;
  const auto Reflect = [&](TRect R) {
    if (fx.DDFX & DDBLTFX_MIRRORLEFTRIGHT) {
      // Mirrors R inside Whole: with Whole 10..30, R 10..15 becomes 25..30.
      const int l = Whole.Left + Whole.Right - R.Right, r = Whole.Left + Whole.Right - R.Left;
      R.Left = l;
      R.Right = r;
    }
    if (fx.DDFX & DDBLTFX_MIRRORUPDOWN) {
      const int t = Whole.Top + Whole.Bottom - R.Bottom, b = Whole.Top + Whole.Bottom - R.Top;
      R.Top = t;
      R.Bottom = b;
    }
    return R;
  };
  TRect dst(X, Y, X + src.Width(), Y + src.Height());
  if (!ClipRects(dst, src, ClientRect(), Reflect(Source->ClientRect()))) return;
  src = Reflect(src);
  const uint32_t Flags = DDBLT_WAIT | DDBLT_DDFX | (Transparent ? DDBLT_KEYSRC : 0);
  if (!FDrawClip) {
    Blt(dst, src, Flags, &fx, Source);
    return;
  }
  // A piece of the destination takes the source columns (rows) that the whole mirrored copy
  // puts there: counted from the far edge where the copy is mirrored.
  auto Cut = [](int& From, int& To, int DestFrom, int DestTo, int PieceFrom, int PieceTo, bool Mirrored) {
    const int Near = PieceFrom - DestFrom, Far = DestTo - PieceTo;
    From += Mirrored ? Far : Near;
    To -= Mirrored ? Near : Far;
  };
  for (const TRect& C : *FDrawClip) {
    const TRect D = IntersectRect(dst, C);
    if (D.IsEmpty()) continue;
    TRect S = src;
    Cut(S.Left, S.Right, dst.Left, dst.Right, D.Left, D.Right, fx.DDFX & DDBLTFX_MIRRORLEFTRIGHT);
    Cut(S.Top, S.Bottom, dst.Top, dst.Bottom, D.Top, D.Bottom, fx.DDFX & DDBLTFX_MIRRORUPDOWN);
    Blt(D, S, Flags, &fx, Source);
  }
}

// Draws a wave-distorted copy through the render machine on described views of both surfaces.
// Indexed targets copy, full alpha adds, partial alpha adds with blending. The source's colour key
// is passed along with Transparent.
void TDirectDrawSurface::DrawWaveBlended(int X, int Y, int AWidth, int AHeight, const TRect& SrcRect,
                                         TDirectDrawSurface* Source, bool Transparent, int Amplitude,
                                         int WaveLength, int Phase, int Alpha) {
  if (Alpha <= 0 || !Source || !FSurface || !Source->ISurface()) return;
  if (Width() == 0 || Height() == 0 || Source->Width() == 0 || Source->Height() == 0 || AWidth == 0 ||
      AHeight == 0)
    return;
  // The wave writes only the rows of its rectangle: the lock for writing covers those, so the
  // surface counts only them as changed.
  const int Top = std::max(Y, 0), Bottom = std::min(Y + AHeight, Height());
  if (Top >= Bottom) return;
  TDXR_Surface dst, src;
  if (!DXRDescribeSurface(this, dst, false, Top, Bottom)) return;
  // The target was already described, so a refused self-draw or failed source description releases
  // it before returning.
  if (Source == this || !DXRDescribeSurface(Source, src, true)) {
    DXRReleaseSurface(this, dst);
    return;
  }
  int blend;
  if (dst.Indexed)
    blend = rbCopy;
  else if (Alpha >= 255)
    blend = rbAdd;
  else
    blend = rbAddAlpha;
  uint32_t key = 0, keyHigh = 0;
  Source->ISurface()->GetColorKey(key, keyHigh);
  TDXRMachine::Instance().DrawWave(dst, src, X, key, Transparent, Alpha, blend, Phase, WaveLength, Amplitude,
                                   SrcRect, AHeight, AWidth, Y);
  DXRReleaseSurface(Source, src);
  DXRReleaseSurface(this, dst);
}

TDirectDrawSurfaceCanvas* TDirectDrawSurface::SurfaceCanvas() {
  // The canvas is made on first request and lives until the surface object is destroyed.
  if (!FCanvas) FCanvas = std::make_unique<TDirectDrawSurfaceCanvas>(this);
  return FCanvas.get();
}

TCanvas* TDirectDrawSurface::Canvas() {
  return SurfaceCanvas()->Canvas();
}

void TDirectDrawSurface::ReleaseCanvas() {
  FlushCanvas();
}

void TDirectDrawSurface::LoadFromGraphic(TGraphic* Graphic) {
  if (!Graphic) return;
  LoadFromGraphicRect(Graphic, 0, 0, TRect(0, 0, Graphic->Width(), Graphic->Height()));
}

// Resizes to AWidth x AHeight, where zero means the source rectangle's own size, and fills by
// nearest-neighbour sampling: a 100-wide source into 50 columns takes every second column, sx =
// Left + x*100/50. Samples outside the image leave the new surface's pixel as it was. Non-DIB
// graphics go through a temporary DIB.
void TDirectDrawSurface::LoadFromGraphicRect(TGraphic* Graphic, int AWidth, int AHeight, const TRect& Src) {
  if (!Graphic) return;
  const int w = AWidth ? AWidth : Src.Width(), h = AHeight ? AHeight : Src.Height();
  SetSize(w, h);
  if (!FSurface) return;
  FlushCanvas();
  TDIB tmp;
  const TDIB* dib = dynamic_cast<const TDIB*>(Graphic);
  if (!dib) {
    tmp.Assign(static_cast<const TGraphic*>(Graphic));
    dib = &tmp;
  }
  // The 64-bit products keep x*sw and y*sh from overflowing on large images.
  const int64_t sw = Src.Width(), sh = Src.Height();
  if (sw <= 0 || sh <= 0) return;
  for (int y = 0; y < h; ++y) {
    const int sy = Src.Top + static_cast<int>(y * sh / h);
    for (int x = 0; x < w; ++x) {
      const int sx = Src.Left + static_cast<int>(x * sw / w);
      if (sx < 0 || sy < 0 || sx >= dib->Width() || sy >= dib->Height()) continue;
      FSurface->SetPixel(x, y, FSurface->RGBToPixel(dib->PixelRGB(sx, sy)));
    }
  }
}

// A null source or a surface without memory leaves this object empty; a surface source is flushed
// and then shares its memory; anything else goes to the base class.
void TDirectDrawSurface::Assign(TPersistent* Source) {
  if (!Source) {
    SetISurface(nullptr);
    return;
  }
  if (auto* s = dynamic_cast<TDirectDrawSurface*>(Source)) {
    if (!s->ISurface()) {
      SetISurface(nullptr);
      return;
    }
    s->FlushCanvas();
    // A duplicate shares the source's memory.
    SetISurface(s->FSurface);
    return;
  }
  TPersistent::Assign(Source);
}

void TDirectDrawSurface::Assign(TGraphic* Source) {
  if (!Source) {
    SetISurface(nullptr);
    return;
  }
  LoadFromGraphic(Source);
}

void TDirectDrawSurface::Assign(TPicture* Source) {
  Assign(Source ? Source->Graphic() : nullptr);
}

// Writes a 24-bit DIB of the same size, passing each surface RGB value with red and blue swapped:
// 0x112233 becomes 0x332211.
void TDirectDrawSurface::AssignTo(TDIB* Dest) {
  if (!Dest) return;
  FlushCanvas();
  Dest->SetSize(Width(), Height(), 24);
  for (int y = 0; y < Height(); ++y)
    for (int x = 0; x < Width(); ++x) {
      const uint32_t rgb = FSurface->PixelToRGB(FSurface->GetPixel(x, y));
      Dest->SetPixels(x, y, ((rgb & 255) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 255));
    }
}
