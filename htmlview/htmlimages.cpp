/*
 * Converts between the viewer's pixel buffers and platform bitmaps, decodes BMP, GIF and JPEG
 * bytes from files or streams into pixel buffers with optional transparency masks, and paints them
 * stretched, masked or tiled onto a canvas. Loading runs bytes through DecodePicture, which picks
 * the format from the bytes themselves, and MaskFor then builds a mask when Transparency asks for
 * one. Masked painting turns the buffer and mask into two bitmaps and combines them in two passes:
 * SRCAND with the mask clears the opaque area, then SRCPAINT ORs in the picture whose masked
 * pixels were blackened. TilePicture first repeats a small picture into a larger tile so its blit
 * loop runs only a few times. InstallViewerCursors registers the viewer's cursors with the screen
 * once Screen exists.
 */
#include "htmlview/htmlimages.h"

#include <algorithm>

#include "htmlview/docfiles.h"
#include "platform/core/fileutils.h"
#include "platform/gui/controls.h"

// Each pixel is written with its top byte forced to 0xFF, whatever that byte held in the buffer;
// the 24-bit format is set before the size.
std::unique_ptr<TBitmap> BitmapFromPixels(const TPixelBuffer& Pixels) {
  auto B = std::make_unique<TBitmap>();
  B->SetPixelFormat(pf24bit);
  B->SetSize(Pixels.Width, Pixels.Height);
  for (int Y = 0; Y < Pixels.Height; ++Y) {
    uint32_t* Row = B->ScanLine(Y);
    for (int X = 0; X < Pixels.Width; ++X) Row[X] = Pixels.At(X, Y) | 0xFF000000u;
  }
  return B;
}

// Reads the bitmap row by row through ScanLine, so the buffer takes the bitmap's size; the top
// byte is again forced to 0xFF.
TPixelBuffer PixelsFromBitmap(const TBitmap& Bitmap) {
  TPixelBuffer P;
  P.SetSize(Bitmap.Width(), Bitmap.Height());
  for (int Y = 0; Y < P.Height; ++Y) {
    const uint32_t* Row = Bitmap.ScanLine(Y);
    for (int X = 0; X < P.Width; ++X) P.At(X, Y) = Row[X] | 0xFF000000u;
  }
  return P;
}

// Set mask bits become white and clear bits black; under SRCAND a white pixel keeps the
// destination and a black one clears it, which is how DrawTransparentImage and TilePicture use
// this bitmap.
std::unique_ptr<TBitmap> BitmapFromMask(const TMaskBuffer& Mask) {
  auto B = std::make_unique<TBitmap>();
  B->SetSize(Mask.Width, Mask.Height);
  for (int Y = 0; Y < Mask.Height; ++Y) {
    uint32_t* Row = B->ScanLine(Y);
    for (int X = 0; X < Mask.Width; ++X) Row[X] = Mask.At(X, Y) ? 0xFFFFFFFFu : 0xFF000000u;
  }
  return B;
}

namespace {

// Reads from the stream's start whatever its current position; a size of zero or below gives an
// empty vector, and the vector is shrunk to the count Read returns, so a short read yields fewer
// bytes rather than trailing zeros.
std::vector<uint8_t> ReadAll(TStream& S) {
  int64_t Size = S.Size();
  std::vector<uint8_t> Data(static_cast<size_t>(Size > 0 ? Size : 0));
  S.SetPosition(0);
  if (!Data.empty()) Data.resize(static_cast<size_t>(S.Read(Data.data(), static_cast<int64_t>(Data.size()))));
  return Data;
}

// Decodes BMP, GIF (first frame composed) or JPEG bytes; nullptr for other formats.
std::unique_ptr<TPixelBuffer> DecodePicture(const uint8_t* Data, size_t Size, bool AllowGif) {
  // The format comes from the bytes via DetectImageType, never from a file name.
  switch (DetectImageType(Data, Size)) {
    case itBMP: {
      TBitmap B;
      B.LoadFromBytes(Data, Size);
      return std::make_unique<TPixelBuffer>(PixelsFromBitmap(B));
    }
    case itGIF87:
    case itGIF89: {
      // Streams pass AllowGif false, so GIF bytes decode to nothing on that path.
      if (!AllowGif) return nullptr;
      bool NonAnimated = false;
      // Only the composed bitmap returned by GetBitmap is kept; NonAnimated is filled by the call
      // and not used here.
      auto G = CreateGifFromBytes(Data, Size, NonAnimated);
      if (!G || !G->GetBitmap()) return nullptr;
      return std::make_unique<TPixelBuffer>(*G->GetBitmap());
    }
    case itJPEG: {
      TJPEGImage J;
      J.LoadFromBytes(Data, Size);
      if (!J.Bitmap()) return nullptr;
      return std::make_unique<TPixelBuffer>(PixelsFromBitmap(*J.Bitmap()));
    }
    default:
      return nullptr;  // PNG is recognised but not decoded
  }
}

// LLCorner builds the mask with false and no colour, while GIF and PNG transparency pass the
// colour read from the file; any other Transparency value gives no mask.
std::unique_ptr<TMaskBuffer> MaskFor(const TPixelBuffer& P, uint8_t Transparency, int32_t Color) {
  if (Transparency == LLCorner) return std::make_unique<TMaskBuffer>(MakeImageMask(P, false, 0));
  if (Transparency == TrGif || Transparency == TrPng)
    return std::make_unique<TMaskBuffer>(MakeImageMask(P, true, Color));
  return nullptr;
}

}  // namespace

// Convert is ignored, and the file's own transparency is not looked at; a decoder Exception
// becomes nullptr.
std::unique_ptr<TPixelBuffer> LoadImageFile(const std::string& FileName, bool /*Convert*/) {
  // Only a regular file is read: a folder, FIFO or device is no picture.
  std::string Bytes;
  if (!ReadPictureFile(FileName, Bytes)) return nullptr;
  try {
    return DecodePicture(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size(), true);
  } catch (const Exception&) {
    return nullptr;
  }
}

// Mask is cleared first so a failed read leaves no mask from an earlier call; Transparency passes
// through to DecodePictureAndMask.
std::unique_ptr<TPixelBuffer> LoadImageAndMask(const std::string& FileName, uint8_t& Transparency,
                                               std::unique_ptr<TMaskBuffer>& Mask) {
  Mask.reset();
  std::string Bytes;
  if (!ReadPictureFile(FileName, Bytes)) return nullptr;
  return DecodePictureAndMask(FileName, reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size(),
                              Transparency, Mask);
}

// Transparency keeps the caller's value unless the lower-cased extension is .gif or .png and the
// file declares a transparent colour; then it is overwritten, e.g. a ".GIF" with a transparent
// colour sets TrGif even if the caller had set LLCorner, and the mask is built from that colour.
std::unique_ptr<TPixelBuffer> DecodePictureAndMask(const std::string& FileName, const uint8_t* Data,
                                                   size_t Size, uint8_t& Transparency,
                                                   std::unique_ptr<TMaskBuffer>& Mask) {
  Mask.reset();
  int32_t Color = 0;
  const std::string Ext = LowerCase(ExtractFileExt(FileName));
  if (Ext == ".gif" && GifTransparentColor(Data, Size, Color))
    Transparency = TrGif;
  else if (Ext == ".png" && PngTransparentColor(Data, Size, Color))
    Transparency = TrPng;
  std::unique_ptr<TPixelBuffer> P;
  try {
    P = DecodePicture(Data, Size, true);
  } catch (const Exception&) {
    return nullptr;
  }
  // No mask is built when decoding failed or Transparency is NotTransp.
  if (P && Transparency != NotTransp) Mask = MaskFor(*P, Transparency, Color);
  return P;
}

// Streams shorter than 20 bytes are rejected before any read. A JPEG forces Transparency to
// NotTransp, so only a BMP can get the LLCorner mask; a TrGif or TrPng value set by the caller is
// left as it is but builds no mask here.
std::unique_ptr<TPixelBuffer> LoadImageFromStream(TStream* Stream, uint8_t& Transparency,
                                                  std::unique_ptr<TMaskBuffer>& Mask) {
  Mask.reset();
  if (!Stream) return nullptr;
  try {
    if (Stream->Size() < 20) return nullptr;
    std::vector<uint8_t> Data = ReadAll(*Stream);
    TImageType T = DetectImageType(Data.data(), Data.size());
    if (T != itBMP && T != itJPEG) return nullptr;
    if (T == itJPEG) Transparency = NotTransp;
    std::unique_ptr<TPixelBuffer> P = DecodePicture(Data.data(), Data.size(), false);
    if (P && Transparency == LLCorner) Mask = MaskFor(*P, LLCorner, 0);
    return P;
  } catch (const Exception&) {
    return nullptr;
  }
}

// A mask of another size gives the unmasked picture. Otherwise each masked pixel of Copy is set to
// opaque black, so the later OR pass leaves the destination there as the mask pass left it; Pixels
// and Bits are indexed alike, one element per pixel in row order.
std::unique_ptr<TBitmap> MaskedPictureBitmap(const TPixelBuffer& Image, const TMaskBuffer& Mask) {
  if (Mask.Width != Image.Width || Mask.Height != Image.Height) return BitmapFromPixels(Image);
  TPixelBuffer Copy = Image;
  for (size_t I = 0; I < Copy.Pixels.size(); ++I)
    if (Mask.Bits[I]) Copy.Pixels[I] = 0xFF000000u;
  return BitmapFromPixels(Copy);
}

// Without a fitting mask the picture is copied opaquely with SRCCOPY. Both masked passes stretch
// their source onto the same destination rectangle, so mask and picture stay aligned at any scale.
void DrawTransparentImage(TCanvas* Canvas, const TPixelBuffer& Image, const TMaskBuffer* Mask, int X, int Y,
                          int Width, int Height) {
  if (!Canvas || Image.Empty()) return;
  if (!Mask || Mask->Width != Image.Width || Mask->Height != Image.Height) {
    auto B = BitmapFromPixels(Image);
    StretchBlt(Canvas, X, Y, Width, Height, B->Canvas(), 0, 0, Image.Width, Image.Height, SRCCOPY);
    return;
  }
  // The mask clears the opaque area of the destination, then the picture with its transparent
  // pixels black is ORed in.
  auto M = BitmapFromMask(*Mask);
  auto B = MaskedPictureBitmap(Image, *Mask);
  StretchBlt(Canvas, X, Y, Width, Height, M->Canvas(), 0, 0, Mask->Width, Mask->Height, SRCAND);
  StretchBlt(Canvas, X, Y, Width, Height, B->Canvas(), 0, 0, Image.Width, Image.Height, SRCPAINT);
}

namespace {

// Repeats the rows of a W x H picture (RX across, RY down) into To, RX * W wide and RY * H high.
template <class T>
void RepeatRows(const std::vector<T>& From, int W, int H, int RX, int RY, std::vector<T>& To) {
  // Destination row Y copies source row Y % H, RX times side by side; e.g. W 2, H 3, RX 4, RY 2
  // gives 6 rows of 8, and row 4 repeats source row 1 four times. To must already hold W*RX*H*RY
  // elements, which the Repeated callers set up with SetSize.
  const size_t ToWidth = static_cast<size_t>(W) * static_cast<size_t>(RX);
  for (int Y = 0; Y < H * RY; ++Y) {
    const T* Row = &From[static_cast<size_t>(Y % H) * static_cast<size_t>(W)];
    T* At = &To[static_cast<size_t>(Y) * ToWidth];
    for (int K = 0; K < RX; ++K) std::copy_n(Row, W, At + static_cast<size_t>(K) * W);
  }
}

// Repeats a picture (RX across, RY down) into one larger picture.
TPixelBuffer Repeated(const TPixelBuffer& P, int RX, int RY) {
  TPixelBuffer R;
  R.SetSize(P.Width * RX, P.Height * RY);
  RepeatRows(P.Pixels, P.Width, P.Height, RX, RY, R.Pixels);
  return R;
}
// The mask is sized with fill 0 before RepeatRows overwrites every bit.
TMaskBuffer Repeated(const TMaskBuffer& M, int RX, int RY) {
  TMaskBuffer R;
  R.SetSize(M.Width * RX, M.Height * RY, 0);
  RepeatRows(M.Bits, M.Width, M.Height, RX, RY, R.Bits);
  return R;
}

}  // namespace

void TilePicture(TCanvas* Canvas, const TRect& Area, const TPixelBuffer& Picture, const TMaskBuffer* Mask,
                 int OriginX, int OriginY, bool XRepeat, bool YRepeat) {
  const int W = Picture.Width, H = Picture.Height;
  if (!Canvas || W <= 0 || H <= 0 || Area.Left >= Area.Right || Area.Top >= Area.Bottom) return;
  const bool Masked = Mask && Mask->Width == W && Mask->Height == H;
  // A small picture is repeated into a tile about 256 pixels on a side (no larger than the area
  // needs, and of at most a quarter million pixels), so that a page tiled with a picture of one
  // pixel takes a few dozen copies instead of one for every pixel.
  auto Repeats = [](bool Repeat, int Size, int Span) {
    // E.g. a picture 10 wide over a 1000-pixel area: min(1000, 256) = 256, (256 + 9) / 10 = 26
    // copies, a tile 260 wide; over a 30-pixel area, 3 copies. A non-repeating direction, or a
    // picture wider than the span, gives 1.
    return Repeat ? std::max(1, (std::min(Span, 256) + Size - 1) / Size) : 1;
  };
  constexpr int64_t TilePixels = 512 * 512;
  int RX = Repeats(XRepeat, W, Area.Width()), RY = Repeats(YRepeat, H, Area.Height());
  // Halves the larger count until the tile holds at most 512*512 pixels or both counts are 1; e.g.
  // a 1 x 4000 picture starts at RX 256 (1,024,000 pixels) and ends at RX 64 (256,000).
  while (static_cast<int64_t>(W) * RX * H * RY > TilePixels && (RX > 1 || RY > 1)) {
    if (RX >= RY)
      RX /= 2;
    else
      RY /= 2;
  }
  const int TW = W * RX, TH = H * RY;
  // In a repeating direction the first copy starts at or before the area's edge; otherwise the
  // one copy stands at the origin.
  auto First = [](bool Repeat, int Origin, int Edge, int Step) {
    // Steps back from the edge by the positive remainder of (Edge - Origin) modulo Step, keeping
    // copies on the origin's grid; e.g. Origin 5, Edge 0, Step 20: (-5 % 20 + 20) % 20 = 15, so
    // the first copy starts at -15 and the next at 5.
    return Repeat ? Edge - ((Edge - Origin) % Step + Step) % Step : Origin;
  };
  const int FirstX = First(XRepeat, OriginX, Area.Left, TW), FirstY = First(YRepeat, OriginY, Area.Top, TH);
  // In a repeating direction the loop runs to the area's last pixel; otherwise exactly one column
  // or row of tiles is drawn.
  const int LastX = XRepeat ? Area.Right - 1 : FirstX, LastY = YRepeat ? Area.Bottom - 1 : FirstY;
  // A picture that does not repeat may lie wholly outside the area.
  if ((!XRepeat && (FirstX >= Area.Right || FirstX + TW <= Area.Left)) ||
      (!YRepeat && (FirstY >= Area.Bottom || FirstY + TH <= Area.Top)))
    return;
  std::unique_ptr<TBitmap> Tile, TileMask;
  if (Masked) {
    const TMaskBuffer BigMask = Repeated(*Mask, RX, RY);
    Tile = MaskedPictureBitmap(Repeated(Picture, RX, RY), BigMask);
    TileMask = BitmapFromMask(BigMask);
  } else {
    // An unrepeated, unmasked picture is converted as it is, without building a repeated buffer.
    Tile = BitmapFromPixels(RX == 1 && RY == 1 ? Picture : Repeated(Picture, RX, RY));
  }
  // The clip to Area sits inside a saved DC state and is restored after the loop, so tiles hanging
  // over the edges are cut and the caller's clipping is untouched.
  const int Saved = Canvas->SaveDC();
  Canvas->IntersectClipRect(Area);
  for (int TY = FirstY; TY <= LastY; TY += TH)
    for (int TX = FirstX; TX <= LastX; TX += TW) {
      if (TX >= Area.Right || TX + TW <= Area.Left || TY >= Area.Bottom || TY + TH <= Area.Top) continue;
      if (TileMask) {
        // The mask clears the opaque part of the destination, then the picture is ORed in.
        StretchBlt(Canvas, TX, TY, TW, TH, TileMask->Canvas(), 0, 0, TW, TH, SRCAND);
        StretchBlt(Canvas, TX, TY, TW, TH, Tile->Canvas(), 0, 0, TW, TH, SRCPAINT);
      } else {
        StretchBlt(Canvas, TX, TY, TW, TH, Tile->Canvas(), 0, 0, TW, TH, SRCCOPY);
      }
    }
  Canvas->RestoreDC(Saved);
}

// Always draws opaquely; a null canvas or empty picture draws nothing.
void PrintImage(TCanvas* Canvas, int X, int Y, int Width, int Height, const TPixelBuffer& Image) {
  if (!Canvas || Image.Empty()) return;
  DrawTransparentImage(Canvas, Image, nullptr, X, Y, Width, Height);
}

// A strip outside the picture, a mask of another size or a null canvas draws nothing; a strip of
// all rows goes straight to DrawTransparentImage.
void PrintTransparentImage(TCanvas* Canvas, int X, int Y, int NewWidth, int NewHeight,
                           const TPixelBuffer& Image, const TMaskBuffer& Mask, int FirstRow, int Rows) {
  if (!Canvas || Rows < 1 || Image.Width < 1 || FirstRow < 0 || FirstRow + Rows > Image.Height) return;
  if (Mask.Width != Image.Width || Mask.Height != Image.Height) return;
  if (FirstRow == 0 && Rows == Image.Height) {
    DrawTransparentImage(Canvas, Image, &Mask, X, Y, NewWidth, NewHeight);
    return;
  }
  TPixelBuffer Strip;
  TMaskBuffer StripMask;
  Strip.SetSize(Image.Width, Rows);
  StripMask.SetSize(Image.Width, Rows, 0);
  // Rows are stored one after another, so the strip is one run starting at FirstRow * Width; e.g.
  // Width 100, FirstRow 30, Rows 20 copies elements 3000 to 4999 of both pixels and mask.
  const size_t From = static_cast<size_t>(FirstRow) * static_cast<size_t>(Image.Width);
  std::copy_n(Image.Pixels.begin() + static_cast<long>(From), Strip.Pixels.size(), Strip.Pixels.begin());
  std::copy_n(Mask.Bits.begin() + static_cast<long>(From), StripMask.Bits.size(), StripMask.Bits.begin());
  DrawTransparentImage(Canvas, Strip, &StripMask, X, Y, NewWidth, NewHeight);
}

// The rectangle is stored on the GIF before the early return, so even a hidden, empty or scan-only
// GIF keeps where it was to be drawn. The canvas mask is used only when IsTransparent.
void DrawGif(TCanvas* Canvas, TGIFImage& Gif, int X, int Y, int Width, int Height) {
  Gif.DrawLeft = X;
  Gif.DrawTop = Y;
  Gif.DrawWidth = Width;
  Gif.DrawHeight = Height;
  if (!Gif.Visible || Gif.Empty || Gif.ScanOnly || Gif.FrameCount() == 0) return;
  DrawTransparentImage(Canvas, Gif.Canvas(), Gif.IsTransparent ? &Gif.CanvasMask() : nullptr, X, Y, Width,
                       Height);
}

namespace {

// 16 x 16 pictures: 'X' black, 'o' white, '.' transparent (the lower-left pixel's colour).
void Cursor(int Id, const char* const Rows[16], int HotX, int HotY) {
  // Each character of the 16 rows sets one pixel: 'X' and 'o' as the comment above says, and any
  // other character the one colour meant as transparent.
  TBitmap B;
  B.SetSize(16, 16);
  for (int Y = 0; Y < 16; ++Y) {
    uint32_t* Row = B.ScanLine(Y);
    for (int X = 0; X < 16; ++X)
      Row[X] = Rows[Y][X] == 'X' ? 0xFF000000u : Rows[Y][X] == 'o' ? 0xFFFFFFFFu : 0xFFFF00FFu;
  }
  Screen->SetCustomCursor(Id, B, HotX, HotY);
}

}  // namespace

// Does nothing before Screen exists. Hot spots: both hands at column 5 of the top row, the two-way
// arrow at (7, 8), the up arrow at its top tip and the down arrow at its bottom tip.
void InstallViewerCursors() {
  if (!Screen) return;
  static const char* const Hand[16] = {
      ".....XX.........", "....XooX........", "....XooX........", "....XooX........",
      "....XooXXX......", "....XooXooXXX...", "....XooXooXooXX.", ".XX.XooXooXooXoX",
      "XooXXooooooooXoX", "XoooXoooooooooX.", ".XooXoooooooooX.", "..XoooooooooooX.",
      "...XooooooooooX.", "....XooooooooX..", ".....XooooooX...", "................"};
  static const char* const HandBusy[16] = {
      ".....XX.........", "....XooX........", "....XooX........", "....XooX........",
      "....XooXXX......", "....XooXooXXX...", "....XooXooXooXX.", ".XX.XooXooXooXoX",
      "XooXXooooooooXoX", "XoooXooXXXXXXXX.", ".XooXooXooooooX.", "..XooooXXooooXX.",
      "...XoooXoXooXoX.", "....XooXooXXooX.", ".....XoXooooooX.", ".......XXXXXXXX."};
  static const char* const UpDown[16] = {
      ".......X........", "......XoX.......", ".....XoooX......", "....XoooooX.....",
      "...XXXXoXXXX....", "......XoX.......", "......XoX.......", ".....XXoXX......",
      ".....XoooX......", ".....XXoXX......", "......XoX.......", "......XoX.......",
      "...XXXXoXXXX....", "....XoooooX.....", ".....XoooX......", "......XoX......."};
  static const char* const Up[16] = {
      ".......X........", "......XoX.......", ".....XoooX......", "....XoooooX.....",
      "...XoooooooX....", "..XXXXXoXXXXX...", "......XoX.......", "......XoX.......",
      "......XoX.......", ".....XXoXX......", ".....XoooX......", ".....XXXXX......",
      "................", "................", "................", "................"};
  static const char* const Down[16] = {
      "................", "................", "................", "................",
      ".....XXXXX......", ".....XoooX......", ".....XXoXX......", "......XoX.......",
      "......XoX.......", "......XoX.......", "..XXXXXoXXXXX...", "...XoooooooX....",
      "....XoooooX.....", ".....XoooX......", "......XoX.......", ".......X........"};
  Cursor(crLinkHand, Hand, 5, 0);
  Cursor(crLinkBusy, HandBusy, 5, 0);
  Cursor(crUpDownScroll, UpDown, 7, 8);
  Cursor(crUpScroll, Up, 7, 0);
  Cursor(crDownScroll, Down, 7, 15);
}
