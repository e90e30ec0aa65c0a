/*
 * Keeps named pictures in a collection, cuts each picture into pattern cells held on device
 * surfaces while a display is initialised, and reads and writes the collection in the .DXG
 * component stream. A TCustomDXImageList binds to a TCustomDXDraw through Rebind and forwards its
 * notices: dnInitialize initialises the TPictureCollection and each item, dnRestore makes every
 * item rebuild its surfaces and pattern list, and dnFinalize drops them. Each item owns the
 * surfaces in FSurfaces, and its FPatterns entries point into them, so patterns are cleared before
 * surfaces are deleted. Items get surfaces only from Restore, after Initialize has found the
 * display ready.
 */
#include "dx/dximagelist.h"

#include <algorithm>
#include <climits>

#include "platform/core/cp1250.h"

// ---------------------------------------------------------------------------------------------
void TDXPicture::SetGraphic(const TGraphic* Value) {
  // No graphic clears the picture; any other graphic is turned into a new TDIB that the picture
  // owns, so the picture holds a DIB or nothing.
  if (!Value) {
    FGraphic.reset();
    return;
  }
  auto dib = std::make_unique<TDIB>();
  dib->Assign(Value);
  FGraphic = std::move(dib);
}

// ---------------------------------------------------------------------------------------------
TPictureCollectionItem::TPictureCollectionItem(TCollection* ACollection)
    : THashCollectionItem(ACollection), FPicture(std::make_unique<TDXPicture>()) {}

// Finalize deletes the surfaces the item owns.
TPictureCollectionItem::~TPictureCollectionItem() {
  Finalize();
}

TPictureCollection* TPictureCollectionItem::PictureCollection() const {
  return static_cast<TPictureCollection*>(Collection());
}

// An unchanged colour returns before touching the surfaces; each existing surface gets the colour
// as its own device value through ColorMatch.
void TPictureCollectionItem::SetTransparentColor(TColor Value) {
  if (Value == FTransparentColor) return;
  FTransparentColor = Value;
  for (TDirectDrawSurface* s : FSurfaces) s->SetTransparentColor(s->ColorMatch(Value));
}

// A pattern size of zero or less means the whole picture's size.
int TPictureCollectionItem::Width() const {
  return FPatternWidth > 0 ? FPatternWidth : FPicture->Width();
}
int TPictureCollectionItem::Height() const {
  return FPatternHeight > 0 ? FPatternHeight : FPicture->Height();
}

// Once surfaces exist the count is what Restore actually made; before that it is worked out from
// the picture. Example: width 100, pattern 30, skip 5 gives pitch 35, 100 / 35 = 2 and 100 % 35 =
// 30, equal to the pattern, so a third cell fits without its trailing gap: 3 columns.
int TPictureCollectionItem::PatternCount() const {
  if (!FSurfaces.empty()) return static_cast<int>(FPatterns.size());
  // A cell pitch of zero or less counts as one column (or row): the whole picture.
  auto cells = [](int Pic, int Pattern, int Skip) {
    const int64_t pitch = int64_t{Pattern} + Skip;
    if (pitch <= 0) return 1;
    return static_cast<int>(Pic / pitch + (Pic % pitch == Pattern ? 1 : 0));
  };
  return cells(FPicture->Width(), FPatternWidth, FSkipWidth) *
         cells(FPicture->Height(), FPatternHeight, FSkipHeight);
}

// An index outside the built patterns gives an empty rectangle.
TRect TPictureCollectionItem::PatternRect(int Index) const {
  if (Index < 0 || Index >= static_cast<int>(FPatterns.size())) return TRect();
  return FPatterns[static_cast<size_t>(Index)].Rect;
}

// An index outside the built patterns gives nullptr.
TDirectDrawSurface* TPictureCollectionItem::PatternSurface(int Index) const {
  if (Index < 0 || Index >= static_cast<int>(FPatterns.size())) return nullptr;
  return FPatterns[static_cast<size_t>(Index)].Surface;
}

// Does nothing before Initialize, without a destination, or for an index outside the built
// patterns; the item's Transparent flag chooses colour-keyed drawing.
void TPictureCollectionItem::Draw(TDirectDrawSurface* Dest, int X, int Y, int PatternIndex) {
  if (!FInitialized || !Dest || PatternIndex < 0 || PatternIndex >= static_cast<int>(FPatterns.size()))
    return;
  const TPictureCollectionItemPattern& p = FPatterns[static_cast<size_t>(PatternIndex)];
  Dest->Draw(X, Y, p.Rect, p.Surface, FTransparent);
}

// False before Initialize or for a bad index; otherwise Out gets the pattern's soft surface,
// rectangle, that surface's stamp and the transparency, and the colour key is read only when a
// soft surface exists.
bool TPictureCollectionItem::PatternSource(int Index, TPatternSource& Out) const {
  if (!FInitialized || Index < 0 || Index >= static_cast<int>(FPatterns.size())) return false;
  const TPictureCollectionItemPattern& p = FPatterns[static_cast<size_t>(Index)];
  const TDDSoftSurface* s = p.Surface ? p.Surface->ISurface() : nullptr;
  Out = TPatternSource{s, p.Rect, s ? s->Stamp() : 0, FTransparent};
  if (s) s->GetColorKey(Out.KeyLow, Out.KeyHigh);
  return true;
}

// The newest stamp among the item's surfaces, 0 with none: a caller holding an older value can
// tell that some pattern's pixels changed.
uint64_t TPictureCollectionItem::Stamp() const {
  uint64_t Latest = 0;
  for (const TDirectDrawSurface* s : FSurfaces)
    if (s->ISurface()) Latest = std::max(Latest, s->ISurface()->Stamp());
  return Latest;
}

// Finalize drops old surfaces first; the item counts as initialised only when its collection's
// display is ready, and it gets surfaces later from Restore.
void TPictureCollectionItem::Initialize() {
  Finalize();
  FInitialized = PictureCollection() && PictureCollection()->DisplayReady();
}

// Patterns go first because each points at one of the surfaces deleted next.
void TPictureCollectionItem::ClearSurfaces() {
  FPatterns.clear();
  for (TDirectDrawSurface* s : FSurfaces) delete s;
  FSurfaces.clear();
}

// Returns at once when not initialised, so a second call does nothing.
void TPictureCollectionItem::Finalize() {
  if (!FInitialized) return;
  FInitialized = false;
  ClearSurfaces();
}

// Needs the collection's display, which Restore has checked through FInitialized. The surface
// joins FSurfaces before it loads, so ClearSurfaces deletes it even if loading throws.
TDirectDrawSurface* TPictureCollectionItem::AddSurface(const TRect& R) {
  auto* s = new TDirectDrawSurface(PictureCollection()->DXDraw()->DDraw());
  FSurfaces.push_back(s);
  s->SetSystemMemory(FSystemMemory);
  s->LoadFromGraphicRect(FPicture->Graphic(), 0, 0, R);
  s->SetTransparentColor(s->ColorMatch(FTransparentColor));
  return s;
}

// Without a picture the item keeps what it has. An item not yet initialised initialises itself
// when the display has become ready.
void TPictureCollectionItem::Restore() {
  if (!FPicture->Graphic() || FPicture->Graphic()->Empty()) return;
  if (!FInitialized) {
    if (PictureCollection() && PictureCollection()->DisplayReady()) Initialize();
    if (!FInitialized) return;
  }
  ClearSurfaces();
  const int picW = FPicture->Width(), picH = FPicture->Height();
  const int w = Width(), h = Height();
  // A pattern the size of the picture gives one surface and one pattern.
  if (w == picW && h == picH) {
    TDirectDrawSurface* s = AddSurface(TRect(0, 0, picW, picH));
    FPatterns.push_back({TRect(0, 0, picW, picH), s});
    return;
  }
  // In 64 bits: the sizes come from files and may be anything a 32-bit field holds. Wherever a
  // cell fits the picture, its place and size lie inside the picture.
  const int64_t cellW = int64_t{w} + FSkipWidth, cellH = int64_t{h} + FSkipHeight;
  // A pitch of zero or less makes no patterns; the old surfaces are already gone.
  if (cellW <= 0 || cellH <= 0) return;
  // The last cell needs no trailing gap, hence the added skip. Example: picture 100, cell 30, skip
  // 5: (100 + 5) / 35 = 3 columns.
  const int64_t rows = (int64_t{picH} + FSkipHeight) / cellH, cols = (int64_t{picW} + FSkipWidth) / cellW;
  const auto Cell = [&](int64_t X, int64_t Y) {
    return TRect(static_cast<int>(X), static_cast<int>(Y), static_cast<int>(X + w), static_cast<int>(Y + h));
  };
  // With system memory the whole picture goes on one surface and every cell points into it at its
  // own place.
  if (FSystemMemory) {
    TDirectDrawSurface* s = AddSurface(TRect(0, 0, picW, picH));
    for (int64_t r = 0; r < rows; ++r)
      for (int64_t c = 0; c < cols; ++c) FPatterns.push_back({Cell(c * cellW, r * cellH), s});
    return;
  }
  // Blocks of whole cells about 512 pixels wide and high, so that each surface stays small.
  const int64_t blockW = std::min(((cellW + 511) / cellW) * cellW, cols * cellW);
  const int64_t blockH = std::min(((cellH + 511) / cellH) * cellH, rows * cellH);
  if (blockW <= 0 || blockH <= 0) return;
  // Blocks needed to cover the picture, rounding up: width 100 with blocks of 105 needs 1.
  const int64_t blocksX = (picW + blockW - 1) / blockW, blocksY = (picH + blockH - 1) / blockH;
  // Cells that overlap (a negative gap) reach past their block's last pitch: a block's surface
  // takes that much more of the picture, so that each of its cells lies wholly on it.
  const int64_t overW = std::max<int64_t>(w - cellW, 0), overH = std::max<int64_t>(h - cellH, 0);
  for (int64_t by = 0; by < blocksY; ++by)
    for (int64_t bx = 0; bx < blocksX; ++bx) {
      // A block's surface is cut off at the picture's edge; a remainder of zero falls back to a
      // full block.
      int64_t sw = std::min(blockW + overW, std::max<int64_t>(picW - bx * blockW, 0));
      if (sw == 0) sw = blockW;
      int64_t sh = std::min(blockH + overH, std::max<int64_t>(picH - by * blockH, 0));
      if (sh == 0) sh = blockH;
      AddSurface(TRect(static_cast<int>(bx * blockW), static_cast<int>(by * blockH),
                       static_cast<int>(bx * blockW + sw), static_cast<int>(by * blockH + sh)));
    }
  // Each cell goes on the block holding its top-left corner, at its offset there. Example: pitch
  // 35, block 525: the cell at x = 560 is on block 1 at x = 35.
  for (int64_t r = 0; r < rows; ++r)
    for (int64_t c = 0; c < cols; ++c) {
      const int64_t x = c * cellW, y = r * cellH;
      const size_t n = static_cast<size_t>(x / blockW + (y / blockH) * blocksX);
      // A cell whose block was never made is left out.
      if (n >= FSurfaces.size()) continue;
      FPatterns.push_back({Cell(x % blockW, y % blockH), FSurfaces[n]});
    }
}

// Another class of source goes to the base class. Restore runs only when this item was initialised
// before, and initialises it again since Finalize cleared the flag.
void TPictureCollectionItem::Assign(TPersistent* Source) {
  auto* s = dynamic_cast<TPictureCollectionItem*>(Source);
  if (!s) {
    THashCollectionItem::Assign(Source);
    return;
  }
  const bool was = FInitialized;
  Finalize();
  SetName(s->Name());
  FPatternHeight = s->FPatternHeight;
  FPatternWidth = s->FPatternWidth;
  FSkipHeight = s->FSkipHeight;
  FSkipWidth = s->FSkipWidth;
  FSystemMemory = s->FSystemMemory;
  FTransparent = s->FTransparent;
  FTransparentColor = s->FTransparentColor;
  FPicture->Assign(s->FPicture.get());
  if (was) Restore();
}

// ---------------------------------------------------------------------------------------------
TPictureCollection::TPictureCollection(TPersistent* AOwner)
    : THashCollection([](TCollection* C) { return new TPictureCollectionItem(C); }), FOwner(AOwner) {}

// Items lose their surfaces before the collection empties.
TPictureCollection::~TPictureCollection() {
  Finalize();
  Clear();
}

TPictureCollectionItem* TPictureCollection::Items(int Index) const {
  return static_cast<TPictureCollectionItem*>(TCollection::Items(Index));
}

// An unknown name throws rather than giving nullptr.
TPictureCollectionItem* TPictureCollection::ItemByName(const std::string& Name) const {
  const int i = IndexByName(Name);
  if (i < 0) throw EPictureCollectionError(Format(SDXImageNotFound, {Name}));
  return Items(i);
}

bool TPictureCollection::DisplayReady() const {
  return FDXDraw && FDXDraw->Initialized();
}

// FDXDraw is set before the test so DisplayReady checks the new display; items are only
// initialised here and get surfaces from Restore.
void TPictureCollection::Initialize(TCustomDXDraw* DXDraw) {
  Finalize();
  FDXDraw = DXDraw;
  if (!DisplayReady()) throw EPictureCollectionError(Format(SDXCannotInitialize, {ClassName()}));
  for (int i = 0; i < Count(); ++i) Items(i)->Initialize();
}

// Items are finalised while the display pointer is still set.
void TPictureCollection::Finalize() {
  for (int i = 0; i < Count(); ++i) Items(i)->Finalize();
  FDXDraw = nullptr;
}

void TPictureCollection::Restore() {
  for (int i = 0; i < Count(); ++i) Items(i)->Restore();
}

// Sixteen fixed entries take slots 0 to 7 and 248 to 255; then each item's colours fill the lowest
// free slots, skipping any colour already in the table, until all 256 are used. TRGBQuad keeps
// blue, green, red in that order.
void TPictureCollection::BuildColorTable() {
  ColorTable = TRGBQuads{};
  std::array<bool, 256> used{};
  int count = 0;
  auto fixed = [&](int i, uint8_t r, uint8_t g, uint8_t b) {
    ColorTable[static_cast<size_t>(i)] = TRGBQuad{b, g, r, 0};
    used[static_cast<size_t>(i)] = true;
    ++count;
  };
  fixed(0, 0, 0, 0);
  fixed(1, 128, 0, 0);
  fixed(2, 0, 128, 0);
  fixed(3, 128, 128, 0);
  fixed(4, 0, 0, 128);
  fixed(5, 128, 0, 128);
  fixed(6, 0, 128, 128);
  fixed(7, 192, 192, 192);
  fixed(248, 128, 128, 128);
  fixed(249, 255, 0, 0);
  fixed(250, 0, 255, 0);
  fixed(251, 255, 255, 0);
  fixed(252, 0, 0, 255);
  fixed(253, 255, 0, 255);
  fixed(254, 0, 255, 255);
  fixed(255, 255, 255, 255);
  for (int i = 0; i < Count() && count < 256; ++i) {
    const TGraphic* g = Items(i)->Picture()->Graphic();
    if (!g) continue;
    // A DIB of up to 8 bits gives its whole table; any other graphic its palette, if it has one.
    std::vector<TRGBQuad> colours;
    if (auto* dib = dynamic_cast<const TDIB*>(g)) {
      if (dib->BitCount() <= 8) colours.assign(dib->ColorTable().begin(), dib->ColorTable().end());
    } else {
      for (TColor c : g->PaletteColors())
        colours.push_back(TRGBQuad{static_cast<uint8_t>(GetBValue(c)), static_cast<uint8_t>(GetGValue(c)),
                                   static_cast<uint8_t>(GetRValue(c)), 0});
    }
    for (const TRGBQuad& q : colours) {
      bool present = false;
      for (size_t k = 0; k < 256 && !present; ++k) present = used[k] && ColorTable[k] == q;
      if (present) continue;
      const auto freeIt = std::find(used.begin(), used.end(), false);
      // With the table full this graphic stops, and the outer loop ends because count has reached
      // 256.
      if (freeIt == used.end()) break;
      const size_t k = static_cast<size_t>(freeIt - used.begin());
      ColorTable[k] = q;
      used[k] = true;
      ++count;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The .DXG image: a resource header followed by a binary component stream whose root is a picture
// collection component with the properties "List.ColorTable" and "List".
namespace {

// The tag byte in front of each value in the stream; the numbers follow the order of declaration
// from 0.
enum TValueType : uint8_t {
  vaNull = 0,
  vaList,
  vaInt8,
  vaInt16,
  vaInt32,
  vaExtended,
  vaString,
  vaIdent,
  vaFalse,
  vaTrue,
  vaBinary,
  vaSet,
  vaLString,
  vaNil,
  vaCollection,
  vaSingle,
  vaCurrency,
  vaDate,
  vaWString,
  vaInt64,
  vaUTF8String
};

// Every malformed stream ends here as EInvalidImage.
[[noreturn]] void BadFormat() {
  throw EInvalidImage(SInvalidStreamFormat);
}

// Reads the component stream with every length checked against what is left.
class TDXGReader {
 public:
  // FEnd is the stream's size at construction; the reader does not own FS.
  explicit TDXGReader(TStream* S) : FS(S), FEnd(S->Size()) {}

  // A short read is a bad format, not a silent zero.
  uint8_t Byte() {
    uint8_t b;
    if (FS->Read(&b, 1) != 1) BadFormat();
    return b;
  }
  // Reads one byte and steps back over it.
  uint8_t PeekByte() {
    const uint8_t b = Byte();
    FS->Seek(-1, soFromCurrent);
    return b;
  }
  // The length is checked against the bytes left before anything is allocated, so a length from
  // the file cannot ask for more than the stream holds; zero gives an empty string without
  // reading.
  std::string Bytes(int64_t N) {
    if (N < 0 || N > FEnd - FS->Position()) BadFormat();
    std::string s(static_cast<size_t>(N), '\0');
    if (N > 0) FS->ReadBuffer(s.data(), N);
    return s;
  }
  // Little-endian: bytes 01 02 00 00 give 513.
  uint32_t U32() {
    const std::string b = Bytes(4);
    return static_cast<uint32_t>(static_cast<uint8_t>(b[0])) |
           (static_cast<uint32_t>(static_cast<uint8_t>(b[1])) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(b[2])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(b[3])) << 24);
  }
  // One length byte, then up to 255 bytes.
  std::string ShortString() { return Bytes(Byte()); }

  // Each width is sign-extended: a vaInt8 byte 0xFF gives -1. vaInt64 has its low word first; any
  // other tag is a bad format.
  int64_t IntegerOf(uint8_t Tag) {
    switch (Tag) {
      case vaInt8:
        return static_cast<int8_t>(Byte());
      case vaInt16: {
        const std::string b = Bytes(2);
        return static_cast<int16_t>(
            static_cast<uint16_t>(static_cast<uint8_t>(b[0]) | (static_cast<uint8_t>(b[1]) << 8)));
      }
      case vaInt32:
        return static_cast<int32_t>(U32());
      case vaInt64: {
        const uint64_t lo = U32(), hi = U32();
        return static_cast<int64_t>(lo | (hi << 32));
      }
    }
    BadFormat();
  }
  // A vaInt64 value outside 32 bits is rejected rather than cut short.
  int32_t Integer() {
    const int64_t v = IntegerOf(Byte());
    if (v < INT32_MIN || v > INT32_MAX) BadFormat();
    return static_cast<int32_t>(v);
  }
  // Only the two boolean tags are accepted.
  bool Boolean() {
    const uint8_t t = Byte();
    if (t == vaFalse) return false;
    if (t == vaTrue) return true;
    BadFormat();
  }
  // Short, long, UTF-8 and UTF-16 strings all come back as CP1250 text.
  std::string String() {
    const uint8_t t = Byte();
    switch (t) {
      case vaString:
        return ShortString();
      case vaLString:
        return Bytes(U32());
      case vaUTF8String:
        return Utf8ToCp1250(Bytes(U32()));
      case vaWString: {
        const uint32_t n = U32();
        // The count is of 16-bit units, so it is checked against half the bytes left.
        if (n > (FEnd - FS->Position()) / 2) BadFormat();
        const std::string raw = Bytes(int64_t{n} * 2);
        std::u16string w(n, u'\0');
        for (size_t i = 0; i < n; ++i)
          w[i] = static_cast<char16_t>(static_cast<uint8_t>(raw[2 * i]) |
                                       (static_cast<uint8_t>(raw[2 * i + 1]) << 8));
        return Utf16ToCp1250(w);
      }
    }
    BadFormat();
  }
  // A vaBinary tag, a 32-bit length, then that many bytes.
  std::string Binary() {
    if (Byte() != vaBinary) BadFormat();
    return Bytes(U32());
  }
  // A property value of any kind, skipped.
  void SkipValue() {
    const uint8_t t = Byte();
    switch (t) {
      case vaNull:
      case vaNil:
      case vaFalse:
      case vaTrue:
        return;
      case vaInt8:
      case vaInt16:
      case vaInt32:
      case vaInt64:
        IntegerOf(t);
        return;
      case vaExtended:
        Bytes(10);
        return;
      case vaSingle:
        Bytes(4);
        return;
      case vaCurrency:
      case vaDate:
        Bytes(8);
        return;
      case vaString:
      case vaIdent:
        ShortString();
        return;
      case vaLString:
      case vaUTF8String:
        Bytes(U32());
        return;
      case vaWString:
        Bytes(int64_t{U32()} * 2);
        return;
      case vaBinary:
        Bytes(U32());
        return;
      case vaSet:
        while (!ShortString().empty()) {
        }
        return;
    }
    BadFormat();
  }

  TStream* FS;
  int64_t FEnd;
};

// The graphic of an item's "Picture.Data": after its class name, a TDIB's own data (its header
// and bits), or a bitmap's or JPEG picture's: the length of its file, then the file. A class of
// which the program knows no data is no picture it can read.
std::unique_ptr<TGraphic> ReadPictureData(const std::string& Class, TDXGReader& In, TStream* Data) {
  // A TDIB reads its own data from the property's stream, positioned just past the class name;
  // read errors of either form become a bad format.
  if (SameText(Class, "TDIB")) {
    auto Dib = std::make_unique<TDIB>();
    try {
      Dib->ReadData(Data);
    } catch (const EReadError&) {
      BadFormat();
    }
    return Dib;
  }
  std::unique_ptr<TGraphic> G;
  if (SameText(Class, "TBitmap"))
    G = std::make_unique<TBitmap>();
  else if (SameText(Class, "TJPEGImage"))
    G = std::make_unique<TJPEGImage>();
  else
    BadFormat();
  // A bitmap or JPEG is loaded from a memory copy of exactly the stored file.
  const std::string File = In.Bytes(In.U32());
  TMemoryStream S;
  S.WriteString(File);
  S.SetPosition(0);
  try {
    G->LoadFromStream(&S);
  } catch (const EReadError&) {
    BadFormat();
  }
  return G;
}

// A property name not listed here throws EReadError naming it.
void ReadItemProperty(TDXGReader& R, TPictureCollectionItem* Item, const std::string& Name) {
  // The cell sizes are signed: a pattern size of 0 or less stands for the picture's, a negative
  // gap makes the cells overlap.
  if (SameText(Name, "Name")) {
    Item->SetName(R.String());
  } else if (SameText(Name, "PatternHeight")) {
    Item->SetPatternHeight(R.Integer());
  } else if (SameText(Name, "PatternWidth")) {
    Item->SetPatternWidth(R.Integer());
  } else if (SameText(Name, "SkipHeight")) {
    Item->SetSkipHeight(R.Integer());
  } else if (SameText(Name, "SkipWidth")) {
    Item->SetSkipWidth(R.Integer());
  } else if (SameText(Name, "SystemMemory")) {
    Item->SetSystemMemory(R.Boolean());
  } else if (SameText(Name, "Transparent")) {
    Item->SetTransparent(R.Boolean());
  } else if (SameText(Name, "TransparentColor")) {
    // A peek lets a colour stored by name be looked up, and any other form be read as an integer.
    const uint8_t t = R.PeekByte();
    if (t == vaIdent) {
      R.Byte();
      TColor c;
      if (!IdentToColor(R.ShortString(), c)) BadFormat();
      Item->SetTransparentColor(c);
    } else {
      Item->SetTransparentColor(R.Integer());
    }
  } else if (SameText(Name, "Picture.Data")) {
    // The graphic is read from exactly the bytes of the property, so that a picture whose own
    // header disagrees with the length cannot desynchronise the rest of the stream.
    TMemoryStream sub;
    // An empty class name clears the item's graphic.
    sub.WriteString(R.Binary());
    sub.SetPosition(0);
    TDXGReader in(&sub);
    const std::string cls = in.ShortString();
    if (cls.empty()) {
      Item->Picture()->SetGraphic(nullptr);
      return;
    }
    Item->Picture()->SetGraphic(ReadPictureData(cls, in, &sub));
  } else {
    throw EReadError(Format("Property %s does not exist", {Name}));
  }
}

// Items are added before their properties are read, so a failure leaves a partly read item in the
// list. An order value before an item's list is read and dropped; vaNull ends the collection and
// an empty name ends an item.
void ReadCollection(TDXGReader& R, TPictureCollection* List) {
  if (R.Byte() != vaCollection) BadFormat();
  for (;;) {
    uint8_t t = R.Byte();
    if (t == vaNull) return;
    if (t == vaInt8 || t == vaInt16 || t == vaInt32) {
      R.IntegerOf(t);  // order value
      t = R.Byte();
    }
    if (t != vaList) BadFormat();
    TPictureCollectionItem* item = List->Add();
    for (;;) {
      const std::string name = R.ShortString();
      if (name.empty()) break;
      ReadItemProperty(R, item, name);
    }
  }
}

// Accepts 0xFF and a 16-bit 10, then a zero-ended name of at most 4096 bytes counted from the
// start; the six bytes SaveToStream writes after the name (a 16-bit value and the body's length)
// are skipped unchecked.
void ReadResourceHeader(TStream* S) {
  const int64_t start = S->Position();
  uint8_t h[3];
  if (S->Read(h, 3) != 3 || h[0] != 0xFF || (h[1] | (h[2] << 8)) != 10) BadFormat();
  // The resource name, byte by byte up to its terminating zero.
  for (;;) {
    uint8_t b;
    if (S->Read(&b, 1) != 1) BadFormat();
    if (b == 0) break;
    if (S->Position() - start > 4096) BadFormat();
  }
  const int64_t pos = S->Position() + 6;
  if (pos > S->Size()) BadFormat();
  S->SetPosition(pos);
}

// Little-endian, N bytes: V = 0x1234 with N = 2 appends 0x34, 0x12.
void Put(std::string& S, uint32_t V, int N) {
  for (int i = 0; i < N; ++i) S += static_cast<char>((V >> (8 * i)) & 255);
}
// One length byte, so V must stay under 256 bytes; PutString switches to the long form beyond 255.
void PutShort(std::string& S, const std::string& V) {
  S += static_cast<char>(V.size());
  S += V;
}
// The smallest form that holds V: 100 is vaInt8, 1000 vaInt16, 70000 vaInt32, each read back by
// Integer.
void PutInteger(std::string& S, int32_t V) {
  if (V >= -128 && V <= 127) {
    S += static_cast<char>(vaInt8);
    Put(S, static_cast<uint32_t>(V), 1);
  } else if (V >= -32768 && V <= 32767) {
    S += static_cast<char>(vaInt16);
    Put(S, static_cast<uint32_t>(V), 2);
  } else {
    S += static_cast<char>(vaInt32);
    Put(S, static_cast<uint32_t>(V), 4);
  }
}
void PutString(std::string& S, const std::string& V) {
  if (V.size() <= 255) {
    S += static_cast<char>(vaString);
    PutShort(S, V);
  } else {
    S += static_cast<char>(vaLString);
    Put(S, static_cast<uint32_t>(V.size()), 4);
    S += V;
  }
}

}  // namespace

// The stream's root class must carry this name; List points at the collection being read and is
// not owned.
class TPictureCollectionComponent : public TComponent {
 public:
  TPictureCollectionComponent() : TComponent(nullptr) {}
  std::string ClassName() const override { return "TPictureCollectionComponent"; }
  TPictureCollection* List = nullptr;
};

// Clear runs first, so a load that fails keeps the items read up to that point.
void TPictureCollection::LoadFromStream(TStream* Stream) {
  Clear();
  TPictureCollectionComponent root;
  root.List = this;
  ReadResourceHeader(Stream);
  TDXGReader r(Stream);
  if (r.Bytes(4) != "TPF0") BadFormat();
  uint8_t first = r.PeekByte();
  // A first byte with its high four bits set is a flags byte, and with bit 0x02 an integer follows
  // it.
  if ((first & 0xF0) == 0xF0) {
    r.Byte();
    if (first & 0x02) r.Integer();  // child position
  }
  if (!SameText(r.ShortString(), root.ClassName())) BadFormat();
  r.ShortString();  // object name
  for (;;) {
    const std::string name = r.ShortString();
    if (name.empty()) break;
    if (SameText(name, "List.ColorTable")) {
      const std::string t = r.Binary();
      // 256 entries of four bytes each, in the blue, green, red, reserved order that SaveToStream
      // writes.
      if (t.size() != 1024) BadFormat();
      for (size_t i = 0; i < 256; ++i)
        ColorTable[i] = TRGBQuad{static_cast<uint8_t>(t[4 * i]), static_cast<uint8_t>(t[4 * i + 1]),
                                 static_cast<uint8_t>(t[4 * i + 2]), static_cast<uint8_t>(t[4 * i + 3])};
    } else if (SameText(name, "List")) {
      ReadCollection(r, this);
    } else {
      throw EReadError(Format("Property %s does not exist", {name}));
    }
  }
  if (r.Byte() != vaNull) BadFormat();  // no child objects
  // A collection bound to a ready display gets surfaces for the new items at once.
  if (DisplayReady()) {
    Initialize(FDXDraw);
    Restore();
  }
}

void TPictureCollection::LoadFromFile(const std::string& FileName) {
  TFileStream f(FileName, fmOpenRead);
  LoadFromStream(&f);
}

// The body is built in a string first because the header in front of it needs its length. Each
// property is written only when it differs from its default: a size or skip of zero, SystemMemory
// false, Transparent true, TransparentColor 0.
void TPictureCollection::SaveToStream(TStream* Stream) {
  std::string c = "TPF0";
  PutShort(c, "TPictureCollectionComponent");
  PutShort(c, "");
  PutShort(c, "List.ColorTable");
  c += static_cast<char>(vaBinary);
  Put(c, 1024, 4);
  for (const TRGBQuad& q : ColorTable) {
    c += static_cast<char>(q.rgbBlue);
    c += static_cast<char>(q.rgbGreen);
    c += static_cast<char>(q.rgbRed);
    c += static_cast<char>(q.rgbReserved);
  }
  PutShort(c, "List");
  c += static_cast<char>(vaCollection);
  for (int i = 0; i < Count(); ++i) {
    TPictureCollectionItem* it = Items(i);
    c += static_cast<char>(vaList);
    if (!it->Name().empty()) {
      PutShort(c, "Name");
      PutString(c, it->Name());
    }
    const std::pair<const char*, int> ints[] = {{"PatternHeight", it->PatternHeight()},
                                                {"PatternWidth", it->PatternWidth()}};
    for (const auto& [n, v] : ints)
      if (v != 0) {
        PutShort(c, n);
        PutInteger(c, v);
      }
    // A graphic of any other class is written as a TDIB, so loading always takes the TDIB path; an
    // empty or missing graphic writes no Picture.Data.
    TGraphic* g = it->Picture()->Graphic();
    auto* dib = dynamic_cast<TDIB*>(g);
    std::unique_ptr<TDIB> converted;
    if (g && !dib) {
      converted = std::make_unique<TDIB>();
      converted->Assign(static_cast<const TGraphic*>(g));
      dib = converted.get();
    }
    if (dib && !dib->Empty()) {
      TMemoryStream data;
      dib->WriteData(&data);
      data.SetPosition(0);
      std::string v;
      PutShort(v, "TDIB");
      v += data.ReadString(data.Size());
      PutShort(c, "Picture.Data");
      c += static_cast<char>(vaBinary);
      Put(c, static_cast<uint32_t>(v.size()), 4);
      c += v;
    }
    const std::pair<const char*, int> skips[] = {{"SkipHeight", it->SkipHeight()},
                                                 {"SkipWidth", it->SkipWidth()}};
    for (const auto& [n, v] : skips)
      if (v != 0) {
        PutShort(c, n);
        PutInteger(c, v);
      }
    if (it->SystemMemory()) {
      PutShort(c, "SystemMemory");
      c += static_cast<char>(vaTrue);
    }
    if (!it->Transparent()) {
      PutShort(c, "Transparent");
      c += static_cast<char>(vaFalse);
    }
    if (it->TransparentColor() != 0) {
      PutShort(c, "TransparentColor");
      std::string ident;
      // A colour with a name is written as vaIdent, which ReadItemProperty resolves by name.
      if (ColorToIdent(it->TransparentColor(), ident)) {
        c += static_cast<char>(vaIdent);
        PutShort(c, ident);
      } else {
        PutInteger(c, it->TransparentColor());
      }
    }
    // The empty name ending this item's properties.
    c += '\0';
  }
  c += '\0';  // end of the collection
  c += '\0';  // end of the root's properties
  c += '\0';  // no child objects
  // The layout ReadResourceHeader checks: 0xFF, 10, the upper-case name, a zero, a 16-bit value
  // and the body's length.
  std::string h;
  h += static_cast<char>(0xFF);
  Put(h, 10, 2);
  h += "TPICTURECOLLECTIONCOMPONENT";
  h += '\0';
  Put(h, 0x1030, 2);
  Put(h, static_cast<uint32_t>(c.size()), 4);
  Stream->WriteString(h);
  Stream->WriteString(c);
}

void TPictureCollection::SaveToFile(const std::string& FileName) {
  TFileStream f(FileName, fmCreate);
  SaveToStream(&f);
}

// ---------------------------------------------------------------------------------------------
TCustomDXImageList::TCustomDXImageList(TComponent* AOwner)
    : TComponent(AOwner), FItems(std::make_unique<TPictureCollection>(nullptr)) {}

// Leaving the display first means no later notice reaches the collection once it is gone.
TCustomDXImageList::~TCustomDXImageList() {
  SetDXDraw(nullptr);
  FItems.reset();
}

// Rebind moves the listener and free notices from the old display to Value, with a callback that
// passes every notice to DXDrawNotify.
void TCustomDXImageList::SetDXDraw(TCustomDXDraw* Value) {
  TCustomDXDraw::Rebind(this, FDXDraw, Value,
                        [this](TCustomDXDraw* S, TDXDrawNotifyType N) { DXDrawNotify(S, N); });
}

void TCustomDXImageList::DXDrawNotify(TCustomDXDraw* Sender, TDXDrawNotifyType NotifyType) {
  switch (NotifyType) {
    // The display is going away, so it is only forgotten, not unregistered.
    case dnDestroying:
      FDXDraw = nullptr;
      break;
    case dnInitialize:
      FItems->Initialize(Sender);
      break;
    case dnFinalize:
      FItems->Finalize();
      break;
    case dnRestore:
      FItems->Restore();
      break;
    default:
      break;
  }
}

void TCustomDXImageList::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  // When the bound display is freed, the list leaves its listeners before forgetting it.
  if (Operation == opRemove && AComponent == FDXDraw) {
    FDXDraw->UnregisterListener(this);
    FDXDraw = nullptr;
  }
}
