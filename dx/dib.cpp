/*
 * Implements TDIB as a copy-on-write bitmap whose pixels live in a TDIBSharedImage that copies
 * share until one of them writes. Every path that changes pixels or the table goes through
 * MakeUnique, ScanLine or a freshly built image. Reading checks the 14-byte file header, then
 * ReadDataWithin parses the info header, masks and colour table and checks sizes against fixed
 * limits before allocating. It then fills the new image from raw, top-down or RLE data and swaps
 * it in only at the end. Writing always emits a 40-byte header with masks for 16 and 32 bits and a
 * full colour table up to 8 bits.
 */
#include "dx/dib.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "platform/gui/ddraw_soft.h"
#include "platform/gui/pixelrow.h"

namespace {

// Limits against hostile headers: no picture of the framework comes near them.
constexpr int64_t kMaxPixels = 64ll * 1024 * 1024;
// Caps both row bytes times height and the size of RLE data read from a stream.
constexpr int64_t kMaxBytes = 256ll * 1024 * 1024;

// Every malformed header ends here, so callers see one exception type whatever field was wrong.
[[noreturn]] void Invalid() {
  throw EInvalidGraphic(SDXDIBInvalid);
}

// Little-endian reads, independent of host byte order. For example, Get16 of the two bytes "BM"
// that SaveToStream writes gives 0x42 | 0x4D << 8 = 19778.
uint16_t Get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
// Appends little-endian bytes, the inverse of Get16 and Get32.
void Put16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 255);
  s += static_cast<char>((v >> 8) & 255);
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

bool ValidBitCount(int b) {
  return b == 1 || b == 4 || b == 8 || b == 16 || b == 24 || b == 32;
}

// At 16 bits only 5-5-5 (0x7C00, 0x3E0, 0x1F) or 5-6-5 masks pass. Every other count, including 1,
// 4, 8 and 32, must carry 8-8-8 masks, which is why callers pass MakeDIBPixelFormat(8, 8, 8) for
// them.
void CheckFormat(int BitCount, const TDIBPixelFormat& F) {
  if (!ValidBitCount(BitCount)) throw EInvalidGraphicOperation(Format(SDXDIBBitCount, {BitCount}));
  bool ok;
  if (BitCount == 16)
    ok = F.BBitMask == 0x1F &&
         ((F.RBitMask == 0x7C00 && F.GBitMask == 0x3E0) || (F.RBitMask == 0xF800 && F.GBitMask == 0x7E0));
  else
    ok = F.RBitMask == 0xFF0000 && F.GBitMask == 0xFF00 && F.BBitMask == 0xFF;
  if (!ok) throw EInvalidGraphicOperation(SDXDIBPixelFormat);
}

// One process-wide image of size 0 with an 8-8-8 format, handed to every new or cleared TDIB.
// Because it is shared, MakeUnique always copies it before any write.
std::shared_ptr<TDIBSharedImage> EmptyImage() {
  static std::shared_ptr<TDIBSharedImage> empty = [] {
    auto e = std::make_shared<TDIBSharedImage>();
    e->PixelFormat = MakeDIBPixelFormat(8, 8, 8);
    return e;
  }();
  return empty;
}

// Rows are padded to a multiple of 4 bytes, computed in 64 bits before narrowing. For example, W=3
// at 24 bits gives (72+31)/32*4 = 12 bytes per row, 9 of them used. Bits start zero-filled, which
// RLE decoding relies on for skipped pixels.
std::shared_ptr<TDIBSharedImage> MakeImage(int W, int H, int BitCount, const TDIBPixelFormat& PF,
                                           const TRGBQuads& Table) {
  CheckFormat(BitCount, PF);
  auto img = std::make_shared<TDIBSharedImage>();
  img->BitCount = BitCount;
  img->Width = W;
  img->Height = H;
  img->WidthBytes = static_cast<int>(((static_cast<int64_t>(W) * BitCount + 31) / 32) * 4);
  img->Size = static_cast<int64_t>(img->WidthBytes) * H;
  img->PixelFormat = PF;
  img->ColorTable = Table;
  img->Bits.assign(static_cast<size_t>(img->Size), 0);
  return img;
}

// 40 header bytes, plus 12 for three masks at 16 or 32 bits, plus 4 bytes per table entry up to 8
// bits. At 8 bits this gives 40 + 1024 = 1064, the length WriteData writes before the bits.
int BitmapInfoSize(int BitCount) {
  int n = 40;
  if (BitCount == 16 || BitCount == 32) n += 12;
  if (BitCount <= 8) n += 4 << BitCount;
  return n;
}

// Expands RLE8 (Four false) or RLE4 data into the bottom-up rows of Img; every write is bounded.
void DecodeRLE(const std::vector<uint8_t>& D, TDIBSharedImage& Img, bool Four) {
  int64_t x = 0, y = 0;
  size_t p = 0;
  const size_t n = D.size();
  // Pixels outside the image are dropped, so deltas and over-long runs never write out of bounds.
  // In 4-bit mode an even X goes in the high nibble.
  auto put = [&](int64_t X, int64_t Y, uint8_t V) {
    if (X < 0 || Y < 0 || X >= Img.Width || Y >= Img.Height) return;
    uint8_t* row = Img.Bits.data() + static_cast<size_t>(Y) * static_cast<size_t>(Img.WidthBytes);
    if (Four) {
      uint8_t& b = row[X / 2];
      b = static_cast<uint8_t>(X % 2 == 0 ? ((b & 0x0F) | (V << 4)) : ((b & 0xF0) | (V & 0x0F)));
    } else {
      row[X] = V;
    }
  };
  // Stops once fewer than two bytes remain or the rows run out.
  while (p + 1 < n && y < Img.Height) {
    const uint8_t count = D[p], value = D[p + 1];
    p += 2;
    // Encoded run of count pixels. In RLE4 the value's two nibbles alternate, high first: count 5
    // with value 0x12 gives 1,2,1,2,1. A run stops at the row's end.
    if (count > 0) {
      for (int k = 0; k < count; ++k, ++x) {
        if (x >= Img.Width) break;
        put(x, y, Four ? static_cast<uint8_t>(k % 2 == 0 ? value >> 4 : value & 15) : value);
      }
      continue;
    }
    // Escape codes: 0 ends the line, 1 ends the bitmap, 2 moves right and up by the next two
    // bytes.
    if (value == 0) {
      x = 0;
      ++y;
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      if (p + 1 >= n) break;
      x += D[p];
      y += D[p + 1];
      p += 2;
    } else {
      // Absolute mode copies value pixels literally, then skips the data padded to an even byte
      // count. For example, RLE4 with value 5 uses 3 bytes plus 1 pad.
      const size_t bytes = Four ? (value + 1u) / 2u : value;
      for (int k = 0; k < value; ++k, ++x) {
        const size_t at = p + (Four ? static_cast<size_t>(k / 2) : static_cast<size_t>(k));
        if (at >= n) break;
        put(x, y, Four ? static_cast<uint8_t>(k % 2 == 0 ? D[at] >> 4 : D[at] & 15) : D[at]);
      }
      p += bytes + (bytes & 1);
    }
  }
}

}  // namespace

namespace {

// Count one bits moved left by Shift, keeping only what fits in 32 bits. Bit-field masks read from
// a file may be 32 bits wide each, so neither the count nor the shift is limited to below 32.
uint32_t MaskBits(int Count, int Shift) {
  // Returns 0 for shifts of 32 or more, because shifting a 32-bit value that far is undefined. A
  // count of 32 or more yields all ones instead of computing 1u << 32. Example: MaskBits(5, 10) =
  // 0x7C00.
  if (Count <= 0 || Shift < 0 || Shift >= 32) return 0;
  const uint32_t ones = Count >= 32 ? ~0u : (1u << Count) - 1;
  return ones << Shift;
}

}  // namespace

// Red sits above green above blue. For 5,6,5: masks 0xF800, 0x7E0, 0x1F; RShift 11-3 = 8, GShift
// 5-2 = 3, BShift 3. For 8,8,8: masks 0xFF0000, 0xFF00, 0xFF and shifts 16, 8, 0.
TDIBPixelFormat MakeDIBPixelFormat(int R, int G, int B) {
  TDIBPixelFormat f;
  f.RBitMask = MaskBits(R, G + B);
  f.GBitMask = MaskBits(G, B);
  f.BBitMask = MaskBits(B, 0);
  f.RBitCount = R;
  f.GBitCount = G;
  f.BBitCount = B;
  f.RShift = G + B - (8 - R);
  f.GShift = B - (8 - G);
  f.BShift = 8 - B;
  f.RShift2 = 8 - R;
  f.GShift2 = 8 - G;
  f.BShift2 = 8 - B;
  return f;
}

TDIBPixelFormat MakeDIBPixelFormatMask(uint32_t RBitMask, uint32_t GBitMask, uint32_t BBitMask) {
  // Counts the run of ones starting at the lowest set bit. For 0xF800, countr_zero is 11 and the
  // shifted 0x1F has 5 ones. The masks themselves are then kept exactly as given.
  auto bits = [](uint32_t m) { return m == 0 ? 0 : std::countr_one(m >> std::countr_zero(m)); };
  TDIBPixelFormat f = MakeDIBPixelFormat(bits(RBitMask), bits(GBitMask), bits(BBitMask));
  f.RBitMask = RBitMask;
  f.GBitMask = GBitMask;
  f.BBitMask = BBitMask;
  return f;
}

namespace {
// The picture system reads ".dib" files as TDIBs and the picture dialogs offer them.
const bool kRegistered = [] {
  RegisterFileFormat("dib", "Device Independent Bitmap", [] { return std::make_unique<TDIB>(); });
  return true;
}();
}  // namespace

// Starts on the shared empty image with an 8-8-8 wanted format.
TDIB::TDIB() : FImage(EmptyImage()), FWantedPixelFormat(MakeDIBPixelFormat(8, 8, 8)) {}
TDIB::~TDIB() = default;

// At 16 bits the wanted format is kept only if its red mask is 5-6-5 or 5-5-5, otherwise 5-5-5 is
// used. Every other bit count gets 8-8-8.
void TDIB::SetSize(int AWidth, int AHeight, int ABitCount) {
  TDIBPixelFormat pf = FWantedPixelFormat;
  if (ABitCount == 16) {
    if (!(pf.RBitMask == 0xF800 || pf.RBitMask == 0x7C00)) pf = MakeDIBPixelFormat(5, 5, 5);
  } else {
    pf = MakeDIBPixelFormat(8, 8, 8);
  }
  // Nothing changes, so no Changed notification is sent and the image stays shared.
  if (AWidth == Width() && AHeight == Height() && ABitCount == BitCount() && pf == FImage->PixelFormat)
    return;
  if (AWidth < 1 || AHeight < 1) {
    Clear();
    return;
  }
  // Both this check and CheckFormat inside MakeImage throw before FImage is replaced, so a
  // rejected size leaves the old image intact.
  if (static_cast<int64_t>(AWidth) * AHeight > kMaxPixels)
    throw EOutOfResources(Format(SDXCannotMake, {"DIB"}));
  // The new image keeps the current colour table.
  FImage = MakeImage(AWidth, AHeight, ABitCount, pf, FImage->ColorTable);
  Changed();
}

void TDIB::SetWidth(int Value) {
  // A positive width on an empty image raises the height to 1, and a bit count of 0 becomes 8. A
  // width below 1 clears through SetSize.
  SetSize(Value, std::max(Height(), Value >= 1 ? 1 : 0), BitCount() ? BitCount() : 8);
}
void TDIB::SetHeight(int Value) {
  SetSize(std::max(Width(), Value >= 1 ? 1 : 0), Value, BitCount() ? BitCount() : 8);
}
void TDIB::SetBitCount(int Value) {
  // A positive count on an empty image yields a 1x1 image of that depth.
  if (Value <= 0)
    Clear();
  else
    SetSize(std::max(Width(), 1), std::max(Height(), 1), Value);
}

void TDIB::Clear() {
  // The colour table survives a clear; only the pixels and size go.
  TRGBQuads table = FImage->ColorTable;
  FImage = EmptyImage();
  if (table != FImage->ColorTable) {
    // The empty image is shared by everyone, so a table of one's own needs an image of its own.
    auto e = std::make_shared<TDIBSharedImage>(*FImage);
    e->ColorTable = table;
    FImage = e;
  }
  Changed();
}

void TDIB::SetColorTable(const TRGBQuads& Value) {
  // An equal table leaves the image shared.
  if (Value == FImage->ColorTable) return;
  MakeUnique();
  FImage->ColorTable = Value;
  Changed();
}

void TDIB::MakeUnique() {
  // Copies whenever another TDIB holds the image or it is the shared empty one, so writes never
  // reach any other TDIB.
  if (FImage.use_count() > 1 || FImage == EmptyImage()) FImage = std::make_shared<TDIBSharedImage>(*FImage);
}

void TDIB::Assign(const TDIB* Source) {
  // Shares the image without copying pixels; Changed fires even when the images are already the
  // same.
  if (!Source || Source == this) return;
  FImage = Source->FImage;
  FWantedPixelFormat = Source->FWantedPixelFormat;
  Changed();
}

void TDIB::Assign(const TGraphic* Source) {
  if (!Source) {
    Clear();
    return;
  }
  if (auto* dib = dynamic_cast<const TDIB*>(Source)) {
    Assign(dib);
    return;
  }
  // A TBitmap keeps 16 bits for its 15- and 16-bit formats and 32 for 32-bit, with 24 for the
  // rest. Other graphics are first drawn into a temporary bitmap of their size and become 24 bits.
  TBitmap tmp;
  const TBitmap* bmp = dynamic_cast<const TBitmap*>(Source);
  int bits = 24;
  if (bmp) {
    if (bmp->PixelFormat() == pf15bit || bmp->PixelFormat() == pf16bit) bits = 16;
    if (bmp->PixelFormat() == pf32bit) bits = 32;
  } else {
    tmp.SetSize(Source->Width(), Source->Height());
    tmp.Canvas()->Draw(0, 0, const_cast<TGraphic*>(Source));
    bmp = &tmp;
  }
  // Set before SetSize so that 16-bit images get 5-5-5. Clear makes SetSize allocate a fresh
  // zeroed image even when the sizes match.
  FWantedPixelFormat = bits == 16 ? MakeDIBPixelFormat(5, 5, 5) : MakeDIBPixelFormat(8, 8, 8);
  Clear();
  SetSize(bmp->Width(), bmp->Height(), bits);
  for (int y = 0; y < Height(); ++y) {
    const uint32_t* src = bmp->ScanLine(y);
    for (int x = 0; x < Width(); ++x) {
      const uint32_t rgb = src[x] & 0xFFFFFF;
      uint32_t v;
      // Pixels arrive as 0x00RRGGBB. For 16 bits the top 5 bits of each channel are kept: 0xFF8040
      // gives (31<<10)|(16<<5)|8 = 0x7E08. For 24 bits red and blue swap, so that SetPixels'
      // high-byte-first write stores bytes blue, green, red.
      if (bits == 16)
        v = (((rgb >> 19) & 31) << 10) | (((rgb >> 11) & 31) << 5) | ((rgb >> 3) & 31);
      else if (bits == 24)
        v = ((rgb & 255) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 255);
      else
        v = rgb;
      SetPixels(x, y, v);
    }
  }
}

const uint8_t* TDIB::ScanLineReadOnly(int Y) const {
  if (Y < 0 || Y >= Height()) throw ERangeError(Format("range check error (%d)", {Y}));
  // Y counts from the top and storage from the bottom: with Height 10, Y=0 is stored row 9.
  return FImage->Bits.data() + static_cast<size_t>(Height() - 1 - Y) * static_cast<size_t>(WidthBytes());
}

uint8_t* TDIB::ScanLine(int Y) {
  if (Y < 0 || Y >= Height()) throw ERangeError(Format("range check error (%d)", {Y}));
  MakeUnique();
  return FImage->Bits.data() + static_cast<size_t>(Height() - 1 - Y) * static_cast<size_t>(WidthBytes());
}

uint32_t TDIB::Pixels(int X, int Y) const {
  // Out-of-range reads return 0 before ScanLineReadOnly could throw.
  if (X < 0 || Y < 0 || X >= Width() || Y >= Height()) return 0;
  const uint8_t* p = ScanLineReadOnly(Y);
  // 24-bit values are read with the first byte highest (the order SetPixels writes).
  if (BitCount() == 24)
    return (static_cast<uint32_t>(p[3 * X]) << 16) | (static_cast<uint32_t>(p[3 * X + 1]) << 8) |
           p[3 * X + 2];
  return LoadRawPixel(p, X, BitCount());
}

void TDIB::SetPixels(int X, int Y, uint32_t V) {
  if (X < 0 || Y < 0 || X >= Width() || Y >= Height()) return;
  // ScanLine makes the image unique on the first write; later calls find it already unique.
  uint8_t* p = ScanLine(Y);
  if (BitCount() == 24) {
    p[3 * X] = static_cast<uint8_t>(V >> 16);
    p[3 * X + 1] = static_cast<uint8_t>(V >> 8);
    p[3 * X + 2] = static_cast<uint8_t>(V);
    return;
  }
  StoreRawPixel(p, X, BitCount(), V);
}

uint32_t TDIB::PixelRGB(int X, int Y) const {
  const uint32_t v = Pixels(X, Y);
  // Up to 8 bits the low byte indexes the table. For 24 bits, Pixels returns stored bytes blue,
  // green, red as 0xBBGGRR, which is swapped back to 0xRRGGBB. Other depths are expanded through
  // TDDChannel built from each mask.
  if (BitCount() <= 8) {
    const TRGBQuad& q = ColorTable()[v & 255];
    return (static_cast<uint32_t>(q.rgbRed) << 16) | (static_cast<uint32_t>(q.rgbGreen) << 8) | q.rgbBlue;
  }
  if (BitCount() == 24) return ((v & 255) << 16) | (v & 0xFF00) | ((v >> 16) & 255);
  const TDIBPixelFormat& f = PixelFormat();
  const TDDChannel r = TDDChannel::FromMask(f.RBitMask), g = TDDChannel::FromMask(f.GBitMask),
                   b = TDDChannel::FromMask(f.BBitMask);
  return (r.Expand(v) << 16) | (g.Expand(v) << 8) | b.Expand(v);
}

void TDIB::LoadFromStream(TStream* Stream) {
  const int64_t start = Stream->Position();
  uint8_t h[14];
  const int64_t got = Stream->Read(h, 14);
  // An empty stream gives an empty image. A short or unmarked header throws, and byte 10 holds the
  // bits offset relative to where this file began.
  if (got == 0) {
    Clear();
    return;
  }
  if (got < 14 || Get16(h) != 19778) Invalid();
  ReadDataWithin(Stream, start + Get32(h + 10));
}

void TDIB::ReadData(TStream* Stream) {
  // -1 means no offset: the bits follow the colour table directly.
  ReadDataWithin(Stream, -1);
}

std::unique_ptr<TGraphic> TDIB::Copy() const {
  auto C = std::make_unique<TDIB>();
  C->Assign(this);
  return C;
}

void TDIB::SaveToClipboardFormat(TClipboard* Clipboard) {
  TMemoryStream S;
  WriteData(&S);
  const auto* P = static_cast<const uint8_t*>(S.Memory());
  Clipboard->SetDIB(std::vector<uint8_t>(P, P + S.Size()));
}

void TDIB::LoadFromClipboardFormat(const TClipboard* Clipboard) {
  const std::vector<uint8_t> Packed = Clipboard->GetDIB();
  TMemoryStream S;
  // An empty clipboard leaves the stream empty, so ReadDataWithin reads 0 bytes and clears.
  if (!Packed.empty()) S.WriteBuffer(Packed.data(), static_cast<int64_t>(Packed.size()));
  S.SetPosition(0);
  ReadData(&S);
}

void TDIB::ReadDataWithin(TStream* Stream, int64_t BitsOffset) {
  uint8_t hs[4];
  const int64_t got = Stream->Read(hs, 4);
  if (got == 0) {
    Clear();
    return;
  }
  if (got < 4) Invalid();
  const uint32_t headerSize = Get32(hs);
  int64_t w, h;
  int bits;
  uint32_t compression = 0, sizeImage = 0, clrUsed = 0;
  bool core = false;
  // 12-byte core headers have 16-bit width and height, 3-byte table entries and no compression. In
  // the 40-byte header the offsets count from after the size field, so bit count is at 10,
  // compression at 12, image size at 16 and colours used at 28.
  if (headerSize == 12) {
    uint8_t c[8];
    if (Stream->Read(c, 8) != 8) Invalid();
    w = Get16(c);
    h = Get16(c + 2);
    bits = Get16(c + 6);
    core = true;
  } else if (headerSize == 40) {
    uint8_t c[36];
    if (Stream->Read(c, 36) != 36) Invalid();
    w = static_cast<int32_t>(Get32(c));
    h = static_cast<int32_t>(Get32(c + 4));
    bits = Get16(c + 10);
    compression = Get32(c + 12);
    sizeImage = Get32(c + 16);
    clrUsed = Get32(c + 28);
  } else {
    Invalid();
  }
  if (!ValidBitCount(bits)) throw EInvalidGraphicOperation(Format(SDXDIBBitCount, {bits}));
  TDIBPixelFormat pf;
  // Compression 3 reads three masks and allows only 16 or 32 bits; 0 is uncompressed. 1 is
  // accepted only with 8 bits and 2 only with 4 bits; anything else throws.
  if (compression == 3) {
    if (bits != 16 && bits != 32) Invalid();
    uint8_t m[12];
    if (Stream->Read(m, 12) != 12) Invalid();
    pf = MakeDIBPixelFormatMask(Get32(m), Get32(m + 4), Get32(m + 8));
  } else if (compression == 0) {
    pf = bits == 16 ? MakeDIBPixelFormat(5, 5, 5) : MakeDIBPixelFormat(8, 8, 8);
  } else if ((compression == 1 && bits == 8) || (compression == 2 && bits == 4)) {
    pf = MakeDIBPixelFormat(8, 8, 8);
  } else {
    Invalid();
  }
  TRGBQuads table{};
  int64_t colors = clrUsed;
  // With colours used at 0, up to 8 bits reads 2^bits entries. Counts above 256 read only the
  // first 256 entries.
  if (colors == 0 && bits <= 8) colors = int64_t{1} << bits;
  colors = std::min<int64_t>(colors, 256);
  const int entry = core ? 3 : 4;
  for (int64_t i = 0; i < colors; ++i) {
    uint8_t q[4] = {0, 0, 0, 0};
    if (Stream->Read(q, entry) != entry) Invalid();
    table[static_cast<size_t>(i)] = TRGBQuad{q[0], q[1], q[2], 0};
  }
  // A negative height means top-down rows, which RLE data may not use.
  const bool topDown = h < 0;
  const int64_t absH = topDown ? -h : h;
  if (w < 1 || absH < 1) Invalid();
  const int64_t widthBytes = ((w * bits + 31) / 32) * 4;
  // Checked in 64 bits before allocating. 8192x8192 at 32 bits gives exactly 64M pixels and 256M
  // bytes, which still passes.
  if (w * absH > kMaxPixels || widthBytes * absH > kMaxBytes) Invalid();
  // Seeks only forward within the stream; an offset behind the current position or past the end is
  // ignored.
  if (BitsOffset >= 0 && BitsOffset > Stream->Position() && BitsOffset <= Stream->Size())
    Stream->SetPosition(BitsOffset);
  // Uncompressed bits must be there before the image is allocated, so that a few corrupt header
  // bytes cannot claim hundreds of megabytes.
  if (compression != 1 && compression != 2 && widthBytes * absH > Stream->Size() - Stream->Position())
    throw EReadError("Stream read error");
  // The new image replaces FImage only after every read succeeds, so a throw keeps the previous
  // image.
  auto img = MakeImage(static_cast<int>(w), static_cast<int>(absH), bits, pf, table);
  if (compression == 1 || compression == 2) {
    if (topDown) Invalid();
    const int64_t left = Stream->Size() - Stream->Position();
    // The RLE size field must fit in what remains and under the byte limit before the buffer is
    // allocated.
    if (sizeImage > left || sizeImage > kMaxBytes) Invalid();
    std::vector<uint8_t> data(sizeImage);
    Stream->ReadBuffer(data.data(), sizeImage);
    DecodeRLE(data, *img, compression == 2);
  } else if (!topDown) {
    Stream->ReadBuffer(img->Bits.data(), img->Size);
  } else {
    // File row i goes to stored row absH-1-i, turning top-down data into the bottom-up layout.
    for (int64_t i = 0; i < absH; ++i)
      Stream->ReadBuffer(
          img->Bits.data() + static_cast<size_t>(absH - 1 - i) * static_cast<size_t>(widthBytes), widthBytes);
  }
  FImage = img;
  Changed();
}

void TDIB::SaveToStream(TStream* Stream) {
  // An empty image writes nothing. For 8 bits at 2x2: info 1064 and Size 8, so the total is 1086
  // and the bits offset is 1078.
  if (Empty()) return;
  const uint32_t info = static_cast<uint32_t>(BitmapInfoSize(BitCount()));
  std::string h = "BM";
  Put32(h, static_cast<uint32_t>(14 + info + Size()));
  Put32(h, 0);
  Put32(h, 14 + info);
  Stream->WriteString(h);
  WriteData(Stream);
}

void TDIB::WriteData(TStream* Stream) {
  // Always writes positive height, so rows go out bottom-up as stored, and never RLE. The four
  // zero dwords fill resolution, colours used and colours important, and the full 2^bits table
  // follows even if fewer entries are in use.
  if (Empty()) return;
  std::string h;
  Put32(h, 40);
  Put32(h, static_cast<uint32_t>(Width()));
  Put32(h, static_cast<uint32_t>(Height()));
  Put16(h, 1);
  Put16(h, static_cast<uint32_t>(BitCount()));
  Put32(h, BitCount() == 16 || BitCount() == 32 ? 3 : 0);
  Put32(h, static_cast<uint32_t>(Size()));
  for (int i = 0; i < 4; ++i) Put32(h, 0);
  if (BitCount() == 16 || BitCount() == 32) {
    Put32(h, PixelFormat().RBitMask);
    Put32(h, PixelFormat().GBitMask);
    Put32(h, PixelFormat().BBitMask);
  }
  if (BitCount() <= 8)
    for (int i = 0; i < (1 << BitCount()); ++i) {
      const TRGBQuad& q = ColorTable()[static_cast<size_t>(i)];
      h += static_cast<char>(q.rgbBlue);
      h += static_cast<char>(q.rgbGreen);
      h += static_cast<char>(q.rgbRed);
      h += static_cast<char>(0);
    }
  Stream->WriteString(h);
  Stream->WriteBuffer(FImage->Bits.data(), Size());
}

void TDIB::ToBitmap(TBitmap& Bitmap) const {
  Bitmap.SetSize(Width(), Height());
  for (int y = 0; y < Height(); ++y) {
    uint32_t* row = Bitmap.ScanLine(y);
    // Every pixel is made opaque with alpha 0xFF.
    for (int x = 0; x < Width(); ++x) row[x] = 0xFF000000u | PixelRGB(x, y);
  }
}

void TDIB::Draw(TCanvas* Canvas, const TRect& R) {
  // Converts the whole image on every call, then stretches it into R.
  if (Empty() || !Canvas) return;
  TBitmap bmp;
  ToBitmap(bmp);
  Canvas->StretchDraw(R, &bmp);
}
