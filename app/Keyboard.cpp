/*
 * Draws a keyboard picture with the keys of one character tinted. LoadKeyboard fills Keys and
 * Chars from archive members. Paint draws the picture, keeps an untinted copy in FPlain and tints
 * the current keys. HighlightChar then repaints only the key areas that change, by restoring them
 * from FPlain and tinting them again; FBufferReady tells the next Paint to leave the buffer alone.
 * Changed clears both flags, so any other change forces a full paint.
 */
#include "app/Keyboard.h"

#include <algorithm>

#include "services/ZLibTools.h"

TKeyboard::TKeyboard(TComponent* AOwner) : TImage32(AOwner) {}

bool TKeyboard::LoadKeyboard(TZLBArchive* Archive, const std::string& ImageName, const std::string& KeysFile,
                             const std::string& CharsFile) {
  // Everything is reset first, so a failed load leaves no stale keys or highlight.
  Current = -1;
  Keys.clear();
  Chars.clear();
  bool Ok = true;
  TBitmap32 Picture;
  if (!Archive ||
      !ReadArchiveMember(ImageName, Archive, [&Picture](TStream* S) { Picture.LoadFromStream(S); })) {
    Picture.SetSize(0, 0);
    Ok = false;
  }
  // This is called even after a failed read, so the old picture is replaced by an empty one.
  SetBitmap(&Picture);
  TStringList Lines;
  if (Archive && LoadStringsFromArchive(&Lines, KeysFile, Archive))
    Keys = ReadKeysFile(Lines);
  else
    Ok = false;
  Lines.Clear();
  if (Archive && LoadStringsFromArchive(&Lines, CharsFile, Archive))
    Chars = ReadCharsFile(Lines, Keys);
  else
    Ok = false;
  Changed();
  return Ok;
}

void TKeyboard::HighlightChar(char C) {
  for (std::size_t i = 0; i < Chars.size(); ++i) {
    if (Chars[i].Char != C) continue;
    // The same character again repaints nothing.
    if (Current == static_cast<int>(i)) return;
    // Without a matching full paint, the change is left to a full repaint.
    if (!BufferCurrent()) {
      Current = static_cast<int>(i);
      Changed();
      return;
    }
    // Only the keys that change: restored from the plain picture and tinted again where the new
    // highlight covers them, then shown.
    std::vector<TRect> Areas = HighlightAreas(Current);
    Current = static_cast<int>(i);
    for (const TRect& R : HighlightAreas(Current)) Areas.push_back(R);
    TBitmap32* Buf = Buffer();
    for (const TRect& A : Areas) {
      for (int Y = A.Top; Y < A.Bottom; ++Y)
        std::copy(FPlain.ScanLine(Y) + A.Left, FPlain.ScanLine(Y) + A.Right, Buf->ScanLine(Y) + A.Left);
      // Only Current's keys are tinted, so the old highlight's areas stay plain.
      BlendHighlight(A);
    }
    // The paint caused by the invalidations below then keeps this buffer as it is.
    FBufferReady = true;
    for (const TRect& A : Areas) InvalidateRect(A);
    return;
  }
}

void TKeyboard::Changed() {
  FPlainValid = false;
  FBufferReady = false;
  TImage32::Changed();
}

bool TKeyboard::BufferCurrent() const {
  const TBitmap32* Buf = Buffer();
  // UpdateCount must be 0, meaning the image is not inside an update.
  return FPlainValid && Buf && !Buf->Empty() && FPlain.Width() == Buf->Width() &&
         FPlain.Height() == Buf->Height() && FPlainRect == GetBitmapRect() && UpdateCount() == 0;
}

std::vector<TRect> TKeyboard::HighlightAreas(int Index) const {
  std::vector<TRect> Areas;
  const TBitmap32* Buf = Buffer();
  if (Index < 0 || Index >= static_cast<int>(Chars.size()) || !Buf || Buf->Empty()) return Areas;
  // Key rectangles are in picture pixels: moved to where the picture lands, clipped to the
  // picture and to the buffer, so that a rectangle of a wrong size tints nothing outside.
  const TRect Pic = GetBitmapRect();
  const int ClipL = std::max(0, Pic.Left), ClipT = std::max(0, Pic.Top);
  const int ClipR = std::min(Buf->Width(), Pic.Right), ClipB = std::min(Buf->Height(), Pic.Bottom);
  const TCharDef& Def = Chars[static_cast<std::size_t>(Index)];
  for (int K : {Def.Key1, Def.Key2}) {
    if (K < 0 || K >= static_cast<int>(Keys.size())) continue;
    for (const TKeyRect& R : Keys[static_cast<std::size_t>(K)].Rects) {
      if (R.Empty()) continue;
      // With the picture at (10,5), key rectangle (0,0,30,20) becomes (10,5,40,25), which is then
      // clipped.
      const int L = std::max(ClipL, Pic.Left + R.Left), T = std::max(ClipT, Pic.Top + R.Top);
      const int Rt = std::min(ClipR, Pic.Left + R.Right), B = std::min(ClipB, Pic.Top + R.Bottom);
      if (Rt <= L || B <= T) continue;
      Areas.push_back(TRect(L, T, Rt, B));
    }
  }
  return Areas;
}

void TKeyboard::BlendHighlight(const TRect& Area) {
  TBitmap32* Buf = Buffer();
  // Every rectangle in its order, as a full paint tints them: where two overlap, the tint is
  // laid twice there too.
  for (const TRect& R : HighlightAreas(Current)) {
    const int L = std::max(R.Left, Area.Left), T = std::max(R.Top, Area.Top);
    const int Rt = std::min(R.Right, Area.Right), B = std::min(R.Bottom, Area.Bottom);
    if (Rt <= L || B <= T) continue;
    Buf->BlendFillRect(L, T, Rt - 1, B - 1, HighlightColor);
  }
}

void TKeyboard::Paint() {
  if (FBufferReady && BufferCurrent()) {
    // The flag is cleared, so the following paint is a full one unless it is set again.
    FBufferReady = false;
    return;
  }
  FBufferReady = false;
  TImage32::Paint();
  TBitmap32* Buf = Buffer();
  if (!Buf || Buf->Empty()) {
    FPlainValid = false;
    return;
  }
  // The untinted copy is taken before the tint is laid.
  FPlain.Assign(Buf);
  FPlainRect = GetBitmapRect();
  FPlainValid = true;
  BlendHighlight(TRect(0, 0, Buf->Width(), Buf->Height()));
}
