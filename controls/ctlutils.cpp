/*
 * Implements the shared helpers declared in ctlutils.h. The three transparent-drawing routines all
 * end in DrawKeyed: StretchBltTransparent copies a canvas rectangle, and DrawTransparentBitmapRect
 * cuts out part of a bitmap, into a 24-bit bitmap, and DrawKeyed stretches that onto the target
 * without its key colour. The disabled-image builder and CopyPart read pixels straight from scan
 * lines as 0xAARRGGBB words. SplitCommandLine calls ReadCommandItem repeatedly, sharing one
 * position in the line. The file-name routines treat short and long names as one and the same.
 */
#include "controls/ctlutils.h"

#include <memory>

#include "controls/chckfree.h"
#include "controls/glyphs.h"
#include "platform/core/fileutils.h"

namespace {

// Packs the resolved colour as an opaque 0xAARRGGBB word, the layout the scan lines hold, so pixel
// words can be compared with it directly; pure red gives 0xFFFF0000.
uint32_t Argb(TColor C) {
  C = ColorToRGB(C);
  return 0xFF000000u | (uint32_t(GetRValue(C)) << 16) | (uint32_t(GetGValue(C)) << 8) |
         uint32_t(GetBValue(C));
}

// A copy of the part R of Bitmap (pixels outside the bitmap come out black).
std::unique_ptr<TBitmap> CopyPart(TBitmap* Bitmap, const TRect& R) {
  auto Part = std::make_unique<TBitmap>();
  Part->SetPixelFormat(pf24bit);
  Part->SetSize(R.Width(), R.Height());
  for (int Y = 0; Y < R.Height(); ++Y) {
    uint32_t* D = Part->ScanLine(Y);
    const int Sy = R.Top + Y;
    for (int X = 0; X < R.Width(); ++X) {
      const int Sx = R.Left + X;
      // Each pixel is bounds-checked, so R may reach past the bitmap: with R.Left of -2, the first
      // two columns of the copy come out black. Source pixels get their alpha forced to opaque.
      D[X] = (Sy >= 0 && Sy < Bitmap->Height() && Sx >= 0 && Sx < Bitmap->Width())
                 ? Bitmap->ScanLine(Sy)[Sx] | 0xFF000000u
                 : 0xFF000000u;
    }
  }
  return Part;
}

// Draws Part stretched to Dest with Key left out.
void DrawKeyed(TCanvas* Canvas, const TRect& Dest, TBitmap* Part, TColor Key) {
  // ColorToRGB resolves system colours, and the mask drops the flag byte so the key matches plain
  // pixel colours.
  Part->SetTransparentColor(ColorToRGB(Key) & 0xFFFFFF);
  Part->SetTransparent(true);
  Canvas->StretchDraw(Dest, Part);
}

}  // namespace

void RegisterControlCursors() {
  // Only crHand is checked, because both cursors are always registered together. Without a screen,
  // nothing is registered.
  if (!Screen || Screen->HasCursor(crHand)) return;
  int HotX = 0, HotY = 0;
  std::unique_ptr<TBitmap> Hand(CreateBuiltinCursor("RX_HANDCUR", HotX, HotY));
  // CreateBuiltinCursor rewrites HotX and HotY on each call, so each cursor gets its own hot spot.
  Screen->SetCustomCursor(crHand, *Hand, HotX, HotY);
  std::unique_ptr<TBitmap> Drag(CreateBuiltinCursor("RX_DRAGCUR", HotX, HotY));
  Screen->SetCustomCursor(crDragHand, *Drag, HotX, HotY);
}

int Max(int A, int B) {
  return A > B ? A : B;
}
int Min(int A, int B) {
  return A < B ? A : B;
}

bool PointInRect(const TPoint& P, const TRect& R) {
  // Right and Bottom count as inside, so (10,10) lies in the rectangle (0,0,10,10).
  return P.X >= R.Left && P.X <= R.Right && P.Y >= R.Top && P.Y <= R.Bottom;
}

TColor PaletteColor(TColor Color) {
  return (ColorToRGB(Color) & 0xFFFFFF) | clPaletteFlag;
}

void ResourceNotFound(const std::string& Name) {
  throw EResNotFound(Format("Resource %s not found", {Name}));
}
void ResourceNotFound(int Id) {
  ResourceNotFound(IntToStr(Id));
}

TBitmap* MakeModuleBitmap(const std::string& Name) {
  TBitmap* B = CreateBuiltinBitmap(Name);
  // ResourceNotFound always throws, so a returned B is never null.
  if (!B) ResourceNotFound(Name);
  return B;
}

void StretchBltTransparent(TCanvas* Dest, int X, int Y, int W, int H, TCanvas* Src, int SrcX, int SrcY,
                           int SrcW, int SrcH, TColor TransparentColor) {
  // An empty source or a zero destination size draws nothing.
  if (!Dest || !Src || SrcW <= 0 || SrcH <= 0 || W == 0 || H == 0) return;
  TBitmap Part;
  Part.SetPixelFormat(pf24bit);
  Part.SetSize(SrcW, SrcH);
  // The source rectangle is copied into a bitmap of its own first, because the key colour is set
  // on a bitmap, not on a canvas.
  Part.Canvas()->CopyRect(TRect(0, 0, SrcW, SrcH), Src, Bounds(SrcX, SrcY, SrcW, SrcH));
  DrawKeyed(Dest, Bounds(X, Y, W, H), &Part, TransparentColor);
}

void DrawTransparentBitmapRect(TCanvas* Canvas, int X, int Y, int W, int H, const TRect& SourceRect,
                               TBitmap* Bitmap, TColor TransparentColor) {
  if (!Canvas || !Bitmap || Bitmap->Empty()) return;
  TRect Src = SourceRect;
  // Either zero-sized case falls back to the whole bitmap. For example, W of 0 draws at the
  // bitmap's own size.
  if (Src.Width() < 1 || Src.Height() < 1) Src = TRect(0, 0, Bitmap->Width(), Bitmap->Height());
  if (W < 1 || H < 1) {
    W = Bitmap->Width();
    H = Bitmap->Height();
  }
  const TRect Dest = Bounds(X, Y, W, H);
  if (TransparentColor == clNone) {
    Canvas->CopyRect(Dest, Bitmap->Canvas(), Src);
    return;
  }
  TColor Key;
  // Monochrome wins over the argument. clDefault samples the pixel at x 0, y Height-1.
  if (Bitmap->Monochrome())
    Key = clWhite;
  else if (TransparentColor == clDefault)
    Key = Bitmap->PixelColor(0, Bitmap->Height() - 1);
  else
    Key = ColorToRGB(TransparentColor) & 0xFFFFFF;
  std::unique_ptr<TBitmap> Part = CopyPart(Bitmap, Src);
  DrawKeyed(Canvas, Dest, Part.get(), Key);
}

void DrawBitmapTransparent(TCanvas* Canvas, int X, int Y, TBitmap* Bitmap, TColor TransparentColor) {
  if (!Bitmap) return;
  DrawTransparentBitmapRect(Canvas, X, Y, Bitmap->Width(), Bitmap->Height(),
                            TRect(0, 0, Bitmap->Width(), Bitmap->Height()), Bitmap, TransparentColor);
}

void DrawBitmapRectTransparent(TCanvas* Canvas, int X, int Y, const TRect& Rect, TBitmap* Bitmap,
                               TColor TransparentColor) {
  DrawTransparentBitmapRect(Canvas, X, Y, Rect.Width(), Rect.Height(), Rect, Bitmap, TransparentColor);
}

// The caller owns the result. A null or empty input gives a 24-bit bitmap with no size.
TBitmap* CreateDisabledBitmapEx(TBitmap* Bitmap, TColor OutlineColor, TColor BackColor, TColor HighlightColor,
                                TColor ShadowColor, bool DrawHighlight) {
  auto Result = std::make_unique<TBitmap>();
  Result->SetPixelFormat(pf24bit);
  if (!Bitmap || Bitmap->Empty()) return Result.release();
  const int W = Bitmap->Width(), H = Bitmap->Height();
  Result->SetSize(W, H);
  const uint32_t Outline = Argb(OutlineColor) & 0xFFFFFF;
  // Points outside the bitmap count as unmarked, so the highlight at the left and top edges falls
  // back to the background.
  auto Marked = [&](int X, int Y) {
    return X >= 0 && Y >= 0 && X < W && Y < H && (Bitmap->ScanLine(Y)[X] & 0xFFFFFF) != Outline;
  };
  const uint32_t Back = Argb(BackColor), Light = Argb(HighlightColor), Shadow = Argb(ShadowColor);
  for (int Y = 0; Y < H; ++Y) {
    uint32_t* D = Result->ScanLine(Y);
    for (int X = 0; X < W; ++X) {
      // Shadow takes priority over highlight. For a single marked pixel at (3,3), that pixel
      // becomes shadow, (4,4) becomes highlight, and every other pixel becomes background.
      if (Marked(X, Y))
        D[X] = Shadow;
      else if (DrawHighlight && Marked(X - 1, Y - 1))
        D[X] = Light;
      else
        D[X] = Back;
    }
  }
  return Result.release();
}

TBitmap* CreateDisabledBitmap(TBitmap* Bitmap, TColor OutlineColor) {
  return CreateDisabledBitmapEx(Bitmap, OutlineColor, clBtnFace, clBtnHighlight, clBtnShadow, true);
}

void CopyParentImage(TControl* Control, TCanvas* Canvas) {
  auto* G = dynamic_cast<TGraphicControl*>(Control);
  // Windowed controls, a null canvas and a control without a parent leave Canvas untouched.
  if (!G || !Canvas || !G->Parent()) return;
  // A window-less control paints into its parent's buffer, which already holds the parent's own
  // painting and the siblings painted before it.
  const TRect R(0, 0, G->Width(), G->Height());
  Canvas->CopyRect(R, G->Canvas(), R);
}

int FontTextHeight(const TFont& Font) {
  // Measured on a 1x1 bitmap, so no window or control is needed.
  TBitmap Probe;
  Probe.SetSize(1, 1);
  Probe.Canvas()->SetFont(Font);
  return Probe.Canvas()->GetTextMetrics().tmHeight;
}

std::string MinimizeText(const std::string& Text, TCanvas* Canvas, int MaxWidth) {
  if (Canvas->TextWidth(Text) <= MaxWidth) return Text;
  const int L = int(Text.size());
  std::string Candidate;
  // The first try keeps all but two characters. With "abcdef" that gives "abcd...", then "abc...",
  // down to "...". The last try is kept even when it does not fit, and empty text skips the loop
  // entirely.
  for (int K = 2; K <= L + 1; ++K) {
    Candidate = Text.substr(0, size_t(Max(L - K, 0))) + "...";
    if (Canvas->TextWidth(Candidate) <= MaxWidth) break;
  }
  return Candidate.empty() ? std::string("...") : Candidate;
}

void KillMessage(TControl* Window, unsigned Message) {
  TMessage Removed;
  if (!Window || !Window->RemovePostedMessage(Message, &Removed)) return;
  // Only a removed quit message is put back, and its exit code is passed on in WParam.
  if (Removed.Msg == WM_QUIT) Window->PostMessage(WM_QUIT, Removed.WParam);
}

bool IsForegroundTask() {
  return Application && Application->Active();
}

void UseMessageBoxForCheckFree() {
  CheckFreeConfirm = [](const std::string& Text, const std::string& Caption) {
    // Without an application the answer is No, so no report is written.
    return Application && Application->MessageBox(Text, Caption, MB_YESNO | MB_ICONWARNING) == IDYES;
  };
}

std::string ReadCommandItem(const std::string& Line, size_t& Pos) {
  const size_t N = Line.size();
  auto Blank = [&](size_t I) { return static_cast<unsigned char>(Line[I]) < 33; };
  // Tracing the line with two leading blanks, an empty quote pair, a blank, then the quoted run a
  // b followed by c, a blank and d: the blanks and the pair are skipped, the quoted run reads "a
  // b", c is appended, and the call stops at the blank. It returns "a bc" with Pos left on that
  // blank.
  for (;;) {
    while (Pos < N && Blank(Pos)) ++Pos;
    if (Pos + 1 < N && Line[Pos] == '"' && Line[Pos + 1] == '"')
      Pos += 2;
    else
      break;
  }
  std::string Item;
  while (Pos < N && !Blank(Pos)) {
    if (Line[Pos] == '"') {
      ++Pos;
      while (Pos < N && Line[Pos] != '"') Item += Line[Pos++];
      // An unclosed quote runs to the end of the line.
      if (Pos < N) ++Pos;
    } else {
      Item += Line[Pos++];
    }
  }
  return Item;
}

void SplitCommandLine(const std::string& Line, std::string& Name, std::string& Params) {
  size_t Pos = 0;
  Name = ReadCommandItem(Line, Pos);
  Params.clear();
  for (;;) {
    std::string Item = ReadCommandItem(Line, Pos);
    if (Item.empty()) {
      // Reading stops once an empty item is read at the end of the line.
      if (Pos >= Line.size()) break;
      continue;
    }
    // Only a space character triggers re-quoting. For example, prog "a b" c gives Params "a b" c
    // with the quotes put back.
    if (Item.find(' ') != std::string::npos) Item = "\"" + Item + "\"";
    Params += (Params.empty() ? "" : " ") + Item;
  }
}

bool DirExists(const std::string& Name) {
  return DirectoryExists(Name);
}

bool HasAny(const std::string& Text, const std::string& Chars) {
  return Text.find_first_of(Chars) != std::string::npos;
}

bool ValidFileName(const std::string& Name) {
  return !Name.empty() && !HasAny(Name, "<>\"[]|") && ExtractFileName(Name).find('\\') == std::string::npos;
}

std::string ShortToLongFileName(const std::string& Name) {
  // An empty name gives an empty text, even though the check would otherwise fail anyway.
  return !Name.empty() && (FileExists(Name) || DirectoryExists(Name)) ? Name : std::string();
}

std::string LongToShortFileName(const std::string& Name) {
  return ShortToLongFileName(Name);
}

bool FourDigitYear() {
  // The format is upper-cased first, so yyyy matches as well.
  return Pos("YYYY", UpperCase(FormatSettings.ShortDateFormat)) > 0;
}
