/*
 * Holds the 32-bit pixel bitmap and its change-notification base. TThreadPersistent calls
 * OnChanging and OnChange from Changing() and Changed() unless an update is open, and counts locks
 * under one global mutex while each object holds its own. TBitmap32 wraps each mutation of its
 * pixel vector in Changing()/Changed(), keeps no pixels when either side is 0, and draws stippled
 * lines from a pattern indexed by a fractional counter that advances per pixel. WriteData and
 * ReadData store the size followed by the raw pixels.
 */
#include "controls/bitmaps32.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "controls/transform32.h"
#include "platform/core/sysutils.h"

namespace {
// Guards every bitmap's lock count.
std::mutex& GlobalLock() {
  // This one mutex, shared by all objects, guards only the lock counters, never pixels.
  static std::mutex M;
  return M;
}

// Larger bitmaps are refused like a failed allocation (1 GiB of pixels).
const int64_t MaxPixels = int64_t(1) << 28;
}  // namespace

// ---- TThreadPersistent ----------------------------------------------------------------------------

void TThreadPersistent::Changing() {
  if (FUpdateCount == 0 && OnChanging) OnChanging(this);
}

void TThreadPersistent::Changed() {
  if (FUpdateCount == 0 && OnChange) OnChange(this);
}

void TThreadPersistent::EndUpdate() {
  // EndUpdate only closes the update; it fires no notification itself.
  if (FUpdateCount < 1) throw EAssertionFailed("Unpaired TThreadPersistent.EndUpdate");
  --FUpdateCount;
}

void TThreadPersistent::Lock() {
  {
    std::lock_guard<std::mutex> G(GlobalLock());
    // The count rises before waiting on FLock, so LockCount includes threads still waiting, not
    // only the holder.
    ++FLockCount;
  }
  FLock.lock();
}

void TThreadPersistent::Unlock() {
  FLock.unlock();
  std::lock_guard<std::mutex> G(GlobalLock());
  --FLockCount;
}

int TThreadPersistent::LockCount() const {
  std::lock_guard<std::mutex> G(GlobalLock());
  return FLockCount;
}

// ---- TCustomMap -----------------------------------------------------------------------------------

void TCustomMap::SetSize(int NewWidth, int NewHeight) {
  FWidth = NewWidth;
  FHeight = NewHeight;
}

// ---- TBitmap32 ------------------------------------------------------------------------------------

void TBitmap32::SetSize(int NewWidth, int NewHeight) {
  // Negative sizes become 0, and a 0 in either side leaves the bitmap 0x0: SetSize(5, 0) stores
  // nothing.
  if (NewWidth < 0) NewWidth = 0;
  if (NewHeight < 0) NewHeight = 0;
  if (NewWidth == FWidth && NewHeight == FHeight) return;
  Changing();
  // Swapping with an empty vector releases the memory, which clear() would keep.
  std::vector<TColor32>().swap(FBits);
  FWidth = FHeight = 0;
  if (NewWidth >= 1 && NewHeight >= 1) {
    const int64_t N = int64_t(NewWidth) * NewHeight;
    // 20000x20000 is 4e8 pixels, above 2^28 (about 2.68e8), and is refused; the bitmap is then
    // left 0x0.
    if (N > MaxPixels) throw Exception("Can't allocate the DIB handle");
    try {
      FBits.assign(static_cast<size_t>(N), 0);
    } catch (const std::bad_alloc&) {
      throw Exception("Can't allocate the DIB handle");
    }
    FWidth = NewWidth;
    FHeight = NewHeight;
  }
  Changed();
}

void TBitmap32::Delete() {
  Changing();
  // When the bitmap is not empty, SetSize fires its own pair inside this one, so listeners see two
  // pairs.
  SetSize(0, 0);
  Changed();
}

void TBitmap32::SetDrawMode(TDrawMode V) {
  if (V == FDrawMode) return;
  Changing();
  FDrawMode = V;
  Changed();
}

void TBitmap32::SetMasterAlpha(Byte V) {
  if (V == FMasterAlpha) return;
  Changing();
  FMasterAlpha = V;
  Changed();
}

void TBitmap32::SetStretchFilter(TStretchFilter V) {
  if (V == FStretchFilter) return;
  Changing();
  FStretchFilter = V;
  Changed();
}

void TBitmap32::Assign(const TBitmap32* Source) {
  if (Source == this) return;
  Changing();
  // BeginUpdate silences the notifications from SetSize, so listeners see one pair; the catch
  // closes the update before rethrowing so the count stays paired.
  BeginUpdate();
  try {
    if (!Source) {
      SetSize(0, 0);
    } else {
      SetSize(Source->Width(), Source->Height());
      FBits = Source->FBits;
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
  Changed();
}

void TBitmap32::Clear(TColor32 Color) {
  if (Empty()) return;
  Changing();
  FillLongword(FBits.data(), static_cast<int>(FBits.size()), Color);
  Changed();
}

void TBitmap32::FillRectUnclipped(int X1, int Y1, int X2, int Y2, TColor32 Color) {
  // Coordinates outside the bitmap are cut off rather than written to foreign memory.
  if (X1 < 0) X1 = 0;
  if (Y1 < 0) Y1 = 0;
  // Coordinates are inclusive: on a 100-wide bitmap, X2 = 150 becomes 99.
  if (X2 > FWidth - 1) X2 = FWidth - 1;
  if (Y2 > FHeight - 1) Y2 = FHeight - 1;
  if (X2 < X1 || Y2 < Y1) return;
  Changing();
  for (int Y = Y1; Y <= Y2; ++Y) FillLongword(PixelPtr(X1, Y), X2 - X1 + 1, Color);
  Changed();
}

void TBitmap32::FillRectClipped(int X1, int Y1, int X2, int Y2, TColor32 Color) {
  if (!ClipRange(X1, X2, FWidth) || !ClipRange(Y1, Y2, FHeight)) return;
  FillRectUnclipped(X1, Y1, X2, Y2, Color);
}

void TBitmap32::BlendFillRect(int X1, int Y1, int X2, int Y2, TColor32 Color) {
  // The top byte is alpha; a fully opaque colour is a plain fill. Otherwise each pixel is mixed,
  // and EndMixing runs once after the loop.
  const uint32_t A = Color >> 24;
  if (A == 255) {
    FillRectUnclipped(X1, Y1, X2, Y2, Color);
    return;
  }
  if (X1 < 0) X1 = 0;
  if (Y1 < 0) Y1 = 0;
  if (X2 > FWidth - 1) X2 = FWidth - 1;
  if (Y2 > FHeight - 1) Y2 = FHeight - 1;
  if (X2 < X1 || Y2 < Y1) return;
  Changing();
  for (int Y = Y1; Y <= Y2; ++Y) {
    TColor32* P = PixelPtr(X1, Y);
    for (int X = X1; X <= X2; ++X, ++P) MixColorInto(Color, *P, A);
  }
  EndMixing();
  Changed();
}

void TBitmap32::MakeOpaque() {
  Changing();
  for (TColor32& P : FBits) P |= 0xFF000000u;
  Changed();
}

void TBitmap32::DrawTo(TBitmap32* Dst, const TRect& DstRect) const {
  if (Empty() || !Dst || Dst->Empty()) return;
  Dst->Changing();
  // The whole source is drawn into DstRect with this bitmap's mode and filter; the notifications
  // fire on Dst.
  ResampleDraw(Dst, DstRect, this, TRect(0, 0, FWidth, FHeight), FDrawMode, FStretchFilter);
  Dst->Changed();
}

// ---- Stipple --------------------------------------------------------------------------------------

void TBitmap32::SetStipplePattern(const std::vector<TColor32>& Pattern) {
  FStipplePattern = Pattern;
  FStippleCounter = 0;
}

TColor32 TBitmap32::NextStippleColor() {
  const int N = static_cast<int>(FStipplePattern.size());
  if (N == 0) return clBlack32;
  if (!std::isfinite(FStippleCounter)) FStippleCounter = 0;
  // The counter is wrapped into [0, N). With N = 4 and a counter of 1.25, I = 1 and W = 255 - 64 =
  // 191, so the colour mixes entries 1 and 2; the last entry mixes with entry 0.
  FStippleCounter = std::fmod(FStippleCounter, static_cast<float>(N));
  if (FStippleCounter < 0) FStippleCounter += N;
  int I = static_cast<int>(std::nearbyint(FStippleCounter - 0.5f));
  if (I < 0) {
    I = N - 1;
    FStippleCounter = static_cast<float>(N - 1);
  }
  if (I >= N) I = N - 1;
  const int W = 255 - static_cast<int>(std::nearbyint((FStippleCounter - I) * 255.0f));
  int Next = I + 1;
  if (Next >= N) Next = 0;
  const TColor32 Result = W == 255 ? FStipplePattern[static_cast<size_t>(I)]
                                   : MixColors(FStipplePattern[static_cast<size_t>(I)],
                                               FStipplePattern[static_cast<size_t>(Next)],
                                               static_cast<uint32_t>(std::clamp(W, 0, 255)));
  FStippleCounter += FStippleStep;
  return Result;
}

void TBitmap32::StippleHorzLine(int X1, int Y, int X2) {
  if (Y < 0 || Y >= FHeight || FWidth == 0) return;
  // The line runs from X1 towards X2 so the pattern follows that direction; both ends are
  // inclusive and clipped.
  const int Step = X1 <= X2 ? 1 : -1;
  const int Lo = std::max(std::min(X1, X2), 0), Hi = std::min(std::max(X1, X2), FWidth - 1);
  if (Hi < Lo) return;
  int From = Step > 0 ? Lo : Hi;
  const int To = Step > 0 ? Hi : Lo;
  for (int X = From;; X += Step) {
    BlendPixel(X, Y, NextStippleColor());
    if (X == To) break;
  }
  EndMixing();
}

void TBitmap32::StippleVertLine(int X, int Y1, int Y2) {
  if (X < 0 || X >= FWidth || FHeight == 0) return;
  const int Step = Y1 <= Y2 ? 1 : -1;
  const int Lo = std::max(std::min(Y1, Y2), 0), Hi = std::min(std::max(Y1, Y2), FHeight - 1);
  if (Hi < Lo) return;
  int From = Step > 0 ? Lo : Hi;
  const int To = Step > 0 ? Hi : Lo;
  for (int Y = From;; Y += Step) {
    BlendPixel(X, Y, NextStippleColor());
    if (Y == To) break;
  }
  EndMixing();
}

void TBitmap32::StippleFrameRect(int X1, int Y1, int X2, int Y2) {
  // The sides skip the corner rows, and the left side and the bottom are skipped when they would
  // repeat the right side or the top, so no pixel is drawn twice.
  OrderPair(X1, X2);
  OrderPair(Y1, Y2);
  StippleHorzLine(X1, Y1, X2);
  if (Y2 - Y1 >= 2) StippleVertLine(X2, Y1 + 1, Y2 - 1);
  if (X2 > X1 && Y2 - Y1 >= 2) StippleVertLine(X1, Y1 + 1, Y2 - 1);
  if (Y2 > Y1) StippleHorzLine(X1, Y2, X2);
}

// ---- Data image -----------------------------------------------------------------------------------

void TBitmap32::WriteData(TStream* Stream) const {
  // An empty bitmap writes nothing; otherwise width, height, then W*H 4-byte pixels in memory
  // order.
  if (Empty()) return;
  const int32_t W = FWidth, H = FHeight;
  Stream->WriteBuffer(&W, 4);
  Stream->WriteBuffer(&H, 4);
  Stream->WriteBuffer(FBits.data(), static_cast<int64_t>(FBits.size()) * 4);
}

void TBitmap32::ReadData(TStream* Stream) {
  Changing();
  int32_t W, H;
  Stream->ReadBuffer(&W, 4);
  Stream->ReadBuffer(&H, 4);
  // The length is checked before SetSize, so a header claiming more pixels than the stream holds
  // is refused before anything is allocated; 100x100 needs 40000 bytes.
  const int64_t Need = (W > 0 && H > 0) ? int64_t(W) * H * 4 : 0;
  if (Need > Stream->Size() - Stream->Position()) throw EReadError("Stream read error");
  SetSize(W, H);
  if (!Empty()) Stream->ReadBuffer(FBits.data(), Need);
  Changed();
}
