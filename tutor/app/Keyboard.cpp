/*
 * A keyboard picture that tints the key or keys of one character. LoadKeyboard reads the picture,
 * the key rectangles and the character table from an archive. HighlightChar picks the character,
 * and Paint draws the tint over the picture.
 */
#include "tutor/app/Keyboard.h"

#include <algorithm>

#include "services/ZLibTools.h"

TKeyboard::TKeyboard(TComponent* AOwner) : TImage32(AOwner) {}

bool TKeyboard::LoadKeyboard(TZLBArchive* Archive, const std::string& ImageName, const std::string& KeysFile,
                             const std::string& CharsFile) {
  // Everything is reset first, so a failed load leaves no highlight and no stale keys or
  // characters.
  Current = -1;
  Keys.clear();
  Chars.clear();
  bool Ok = true;
  TBitmap32 Picture;
  // A missing archive or picture leaves an empty bitmap, but the key and character files are still
  // read.
  if (!Archive ||
      !ReadArchiveMember(ImageName, Archive, [&Picture](TStream* S) { Picture.LoadFromStream(S); })) {
    Picture.SetSize(0, 0);
    Ok = false;
  }
  SetBitmap(&Picture);
  TStringList Lines;
  if (Archive && LoadStringsFromArchive(&Lines, KeysFile, Archive))
    Keys = ReadKeysFile(Lines);
  else
    Ok = false;
  Lines.Clear();
  // The character table is read after the keys because reading it takes them; any part that fails
  // makes the result false.
  if (Archive && LoadStringsFromArchive(&Lines, CharsFile, Archive))
    Chars = ReadCharsFile(Lines, Keys);
  else
    Ok = false;
  Changed();
  return Ok;
}

void TKeyboard::HighlightChar(char C) {
  // The first entry for C wins. A character not in the table leaves the current highlight as it
  // is, and Changed is called only when the highlight moves.
  for (std::size_t i = 0; i < Chars.size(); ++i) {
    if (Chars[i].Char != C) continue;
    if (Current != static_cast<int>(i)) {
      Current = static_cast<int>(i);
      Changed();
    }
    return;
  }
}

void TKeyboard::Paint() {
  TImage32::Paint();
  if (Current < 0 || Current >= static_cast<int>(Chars.size())) return;
  TBitmap32* Buf = Buffer();
  if (!Buf || Buf->Empty()) return;
  // Key rectangles are in picture pixels: moved to where the picture lands, clipped to the
  // picture and to the buffer, so that a rectangle of a wrong size tints nothing outside.
  const TRect Pic = GetBitmapRect();
  const int ClipL = std::max(0, Pic.Left), ClipT = std::max(0, Pic.Top);
  const int ClipR = std::min(Buf->Width(), Pic.Right), ClipB = std::min(Buf->Height(), Pic.Bottom);
  const TCharDef& Def = Chars[static_cast<std::size_t>(Current)];
  for (int K : {Def.Key1, Def.Key2}) {
    if (K < 0 || K >= static_cast<int>(Keys.size())) continue;
    for (const TKeyRect& R : Keys[static_cast<std::size_t>(K)].Rects) {
      if (R.Empty()) continue;
      const int L = std::max(ClipL, Pic.Left + R.Left), T = std::max(ClipT, Pic.Top + R.Top);
      const int Rt = std::min(ClipR, Pic.Left + R.Right), B = std::min(ClipB, Pic.Top + R.Bottom);
      // Rt and B are one past the last pixel. With the picture at x 10, a key at picture x 5..40
      // tints columns 15 to 49.
      if (Rt <= L || B <= T) continue;
      Buf->BlendFillRect(L, T, Rt - 1, B - 1, HighlightColor);
    }
  }
}
