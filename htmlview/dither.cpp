/*
 * Turns 32-bit pixels into 8-bit palette indices. A palette comes from one of three fixed builders
 * or from an octree quantiser fed with the picture's own pixels. A colour lookup maps a wanted
 * colour to a palette index. A dither engine walks the rows alternately left to right and right to
 * left, asks the lookup for each pixel and, in the Floyd-Steinberg engine, spreads each pixel's
 * error onto pixels still to come. ReduceBitmap ties these together, and ReduceForScreen picks the
 * palette from the screen's depth.
 */
#include "htmlview/dither.h"

#include <algorithm>

// Alignment is in bits and must be a power of two; the bit count is rounded up to it and turned
// into bytes. Example: 10 pixels at 24 bits aligned to 32: 240 + 31 = 271, masked to 256, gives 32
// bytes.
int RowBytes(int Pixels, int BitsPerPixel, int Alignment) {
  return ((Pixels * BitsPerPixel + Alignment - 1) & ~(Alignment - 1)) / 8;
}

// Twenty colours; ViewerPalette and QuantisedPalette put the first ten at indices 0 to 9 and the
// last ten at 246 to 255.
TPalette DefaultPalette() {
  static const uint8_t C[20][3] = {
      {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
      {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
      {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
      {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
  };
  TPalette P;
  for (const auto& E : C) P.push_back({E[0], E[1], E[2], 0});
  return P;
}

// 216 colours, six levels per channel in steps of 51, red changing slowest, so levels (r, g, b)
// sit at index 36r + 6g + b, which TNetscapeColorLookup relies on.
TPalette NetscapePalette() {
  TPalette P;
  for (int R = 0; R < 6; ++R)
    for (int G = 0; G < 6; ++G)
      for (int B = 0; B < 6; ++B)
        P.push_back(
            {static_cast<uint8_t>(51 * R), static_cast<uint8_t>(51 * G), static_cast<uint8_t>(51 * B), 0});
  return P;
}

// Fills all 256 entries: 10 system colours, the cube's 215 colours at 10 to 224, 21 greys at 225
// to 245, then 10 system colours at 246 to 255.
TPalette ViewerPalette() {
  TPalette System = DefaultPalette();
  TPalette P(256);
  for (int I = 0; I < 10; ++I) {
    P[I] = System[I];
    P[246 + I] = System[10 + I];
  }
  static const uint8_t Levels[6] = {55, 115, 165, 205, 235, 255};
  int N = 10;
  for (int R = 0; R < 6; ++R)
    for (int G = 0; G < 6; ++G)
      for (int B = 0; B < 6; ++B) {
        if (R == 5 && G == 5 && B == 5) continue;  // white is among the system colours
        P[N++] = {Levels[R], Levels[G], Levels[B], 0};
      }
  for (int I = 1; I <= 24; ++I) {
    // 5I + 130 gives 165, 205 and 235 for these three, which are cube levels.
    if (I == 7 || I == 15 || I == 21) continue;  // greys the cube already holds
    uint8_t V = static_cast<uint8_t>(5 * I + 130);
    P[N++] = {V, V, V, 0};
  }
  return P;
}

// ---- lookups ----

namespace {
// The five high bits of each channel packed into 15 bits, red lowest: 32768 keys, one per cell of
// FInverse.
inline int Key(uint8_t R, uint8_t G, uint8_t B) {
  return (R >> 3) | ((G & 0xF8) << 2) | ((B & 0xF8) << 7);
}
}  // namespace

// Entries past 256 are dropped so every index fits a byte; each cell starts unfilled (0xFFFF) and
// is seeded with the first palette entry whose colour falls in it.
TFastColorLookup::TFastColorLookup(const TPalette& Palette) : FInverse(32768, 0xFFFF) {
  FPalette.assign(Palette.begin(),
                  Palette.begin() + static_cast<long>(std::min<size_t>(Palette.size(), 256)));
  Colors = static_cast<int>(FPalette.size());
  for (int I = 0; I < Colors; ++I) {
    uint16_t& E = FInverse[static_cast<size_t>(Key(FPalette[I].R, FPalette[I].G, FPalette[I].B))];
    if (E == 0xFFFF) E = static_cast<uint16_t>(I);
  }
}

// Returns the chosen index and sets R, G, B to that entry's colour; an empty palette gives index 0
// and black.
int TFastColorLookup::NearestIndex(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G,
                                   uint8_t& B) {
  if (Colors == 0) {
    R = G = B = 0;
    return 0;
  }
  uint16_t& E = FInverse[static_cast<size_t>(Key(Red, Green, Blue))];
  // An unfilled cell is searched once, for the smallest sum of channel differences (the first
  // index wins a tie), and the answer is kept, so later colours in the same cell get it without a
  // search.
  if (E == 0xFFFF) {
    int Best = 0, BestSum = 0x30000;
    for (int I = 0; I < Colors; ++I) {
      int Sum =
          std::abs(Red - FPalette[I].R) + std::abs(Green - FPalette[I].G) + std::abs(Blue - FPalette[I].B);
      if (Sum < BestSum) {
        BestSum = Sum;
        Best = I;
      }
    }
    E = static_cast<uint16_t>(Best);
  }
  R = FPalette[E].R;
  G = FPalette[E].G;
  B = FPalette[E].B;
  return E;
}

// Example: (255, 0, 128) gives levels 5, 0 and 2 (131 / 51), colour (255, 0, 102) and index 182.
int TNetscapeColorLookup::NearestIndex(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G,
                                       uint8_t& B) {
  int LR = (Red + 3) / 51, LG = (Green + 3) / 51, LB = (Blue + 3) / 51;
  R = static_cast<uint8_t>(LR * 51);
  G = static_cast<uint8_t>(LG * 51);
  B = static_cast<uint8_t>(LB * 51);
  return LR * 36 + LG * 6 + LB;
}

// ---- engines ----

int TDitherEngine::MapPixel(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G, uint8_t& B) {
  // Column moves one step in the current direction after each pixel; ReduceBitmap reads it to
  // learn which pixel comes next.
  int I = ColorLookup.NearestIndex(Red, Green, Blue, R, G, B);
  Column += Direction;
  return I;
}

// Rows alternate direction, so Column restarts at the other end: 0 going right, Width - 1 going
// left.
void TDitherEngine::NextRow() {
  Direction = -Direction;
  Column = Direction == 1 ? 0 : Width - 1;
}

TFloydSteinbergEngine::TFloydSteinbergEngine(int AWidth, TColorLookup& ALookup)
    : TDitherEngine(AWidth, ALookup) {
  // Width + 2 cells per channel, because NextRow starts a leftward row at Width + 1.
  for (auto& E : FErrors) E.assign(static_cast<size_t>(AWidth) + 2, 0);
}

int TFloydSteinbergEngine::MapPixel(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& R, uint8_t& G,
                                    uint8_t& B) {
  // Per channel, the wanted value is the input plus the row above's error for this place and the
  // carry from the previous pixel; errors are kept sixteen times too large and rounded by adding 8
  // before dividing. The clamped value waits in FCarry until the lookup has chosen.
  const uint8_t In[3] = {Red, Green, Blue};
  uint8_t Clamped[3];
  for (int C = 0; C < 3; ++C) {
    int E = (FErrors[C][static_cast<size_t>(FCurrent + Direction)] + FCarry[C] + 8) / 16 + In[C];
    E = std::clamp(E, 0, 255);
    FCarry[C] = E;
    Clamped[C] = static_cast<uint8_t>(E);
  }
  int Index = TDitherEngine::MapPixel(Clamped[0], Clamped[1], Clamped[2], R, G, B);
  const uint8_t Chosen[3] = {R, G, B};
  // The error is shared out: 7 parts to the next pixel through FCarry, and 5, 3 and 1 parts toward
  // next-row cells, gathered in FPending0 and FPending1 so each cell is written once, as the walk
  // leaves it.
  for (int C = 0; C < 3; ++C) {
    int E = FCarry[C] - Chosen[C];
    FErrors[C][static_cast<size_t>(FCurrent)] = FPending1[C] + 3 * E;
    FPending1[C] = FPending0[C] + 5 * E;
    FPending0[C] = E;
    FCarry[C] = 7 * E;
  }
  FCurrent += Direction;
  return Index;
}

// The last cell still owes its pending share, so it is written before the carries are cleared and
// the walk turns.
void TFloydSteinbergEngine::NextRow() {
  for (int C = 0; C < 3; ++C) {
    FErrors[C][static_cast<size_t>(FCurrent)] = FPending1[C];
    FCarry[C] = FPending0[C] = FPending1[C] = 0;
  }
  TDitherEngine::NextRow();
  FCurrent = Direction == 1 ? 0 : Width + 1;
}

// ---- octree ----

struct TColorQuantizer::Node {
  // A leaf sums the channels and counts the pixels that reach it; a non-leaf node links through
  // Next to the other reducible nodes of its level.
  bool IsLeaf = false;
  int PixelCount = 0;
  int RedSum = 0, GreenSum = 0, BlueSum = 0;
  Node* Next = nullptr;
  std::array<std::unique_ptr<Node>, 8> Child;
};

// At least one colour and 1 to 8 bits, so leaves lie 1 to 8 levels below the root.
TColorQuantizer::TColorQuantizer(int AMaxColors, int AColorBits)
    : FMaxColors(std::max(1, AMaxColors)), FColorBits(std::clamp(AColorBits, 1, 8)) {}

TColorQuantizer::~TColorQuantizer() = default;

// Descends one level per call, choosing the child from bit 7 - Level of red, green and blue, red
// highest. Example at level 0 for (200, 100, 50): bits 1, 0, 0 give child 4.
TColorQuantizer::Node* TColorQuantizer::AddPixel(Node* N, uint8_t R, uint8_t G, uint8_t B, int Level) {
  if (N->IsLeaf) {
    ++N->PixelCount;
    N->RedSum += R;
    N->GreenSum += G;
    N->BlueSum += B;
    return N;
  }
  const int Shift = 7 - Level;
  const int Index = (((R >> Shift) & 1) << 2) | (((G >> Shift) & 1) << 1) | ((B >> Shift) & 1);
  std::unique_ptr<Node>& C = N->Child[static_cast<size_t>(Index)];
  if (!C) {
    C = std::make_unique<Node>();
    // Nodes at depth FColorBits are leaves and raise the count; shallower new nodes go to the
    // front of their level's reducible list.
    C->IsLeaf = Level + 1 == FColorBits;
    if (C->IsLeaf) {
      ++FLeafCount;
    } else {
      C->Next = FReducible[static_cast<size_t>(Level + 1)];
      FReducible[static_cast<size_t>(Level + 1)] = C.get();
    }
  }
  return AddPixel(C.get(), R, G, B, Level + 1);
}

// After each colour, leaves are merged until at most FMaxColors remain or nothing more can merge.
void TColorQuantizer::AddColor(uint8_t R, uint8_t G, uint8_t B) {
  if (!FTree) {
    FTree = std::make_unique<Node>();
    FTree->IsLeaf = FColorBits == 0;
    FTree->Next = FReducible[0];
    FReducible[0] = FTree.get();
  }
  AddPixel(FTree.get(), R, G, B, 0);
  while (FLeafCount > FMaxColors) {
    int Before = FLeafCount;
    MergeDeepest();
    if (FLeafCount == Before && !FReducible[0] && FTree->IsLeaf) break;
  }
}

// Merges the newest reducible node of the deepest level that has one; deeper lists are empty by
// then, so its children are leaves, their sums fold into it and it becomes one leaf. Example:
// three leaf children take the count from L to L - 2.
void TColorQuantizer::MergeDeepest() {
  int Level = FColorBits - 1;
  while (Level > 0 && !FReducible[static_cast<size_t>(Level)]) --Level;
  Node* N = FReducible[static_cast<size_t>(Level)];
  if (!N) return;
  FReducible[static_cast<size_t>(Level)] = N->Next;
  int Children = 0;
  for (auto& C : N->Child)
    if (C) {
      N->RedSum += C->RedSum;
      N->GreenSum += C->GreenSum;
      N->BlueSum += C->BlueSum;
      N->PixelCount += C->PixelCount;
      C.reset();
      ++Children;
    }
  N->IsLeaf = true;
  FLeafCount -= Children - 1;
}

// Pixels are read as 0xRRGGBB in the low 24 bits; the top byte plays no part.
void TColorQuantizer::ProcessImage(const TPixelBuffer& Image) {
  for (uint32_t P : Image.Pixels)
    AddColor(static_cast<uint8_t>(P >> 16), static_cast<uint8_t>(P >> 8), static_cast<uint8_t>(P));
}

// One entry per leaf in depth-first order, each the mean colour of its pixels, black for a leaf
// with none.
TPalette TColorQuantizer::GetColorTable() const {
  TPalette P;
  std::vector<const Node*> Stack;
  if (FTree) Stack.push_back(FTree.get());
  // Depth first, children 0 to 7.
  while (!Stack.empty()) {
    const Node* N = Stack.back();
    Stack.pop_back();
    if (N->IsLeaf) {
      if (N->PixelCount > 0)
        P.push_back({static_cast<uint8_t>(N->RedSum / N->PixelCount),
                     static_cast<uint8_t>(N->GreenSum / N->PixelCount),
                     static_cast<uint8_t>(N->BlueSum / N->PixelCount), 0});
      else
        P.push_back({0, 0, 0, 0});
      continue;
    }
    for (int I = 7; I >= 0; --I)
      if (N->Child[static_cast<size_t>(I)]) Stack.push_back(N->Child[static_cast<size_t>(I)].get());
  }
  return P;
}

TPalette QuantisedPalette(const TPixelBuffer& Image, int Colors, int ColorBits, bool KeepSystemColors) {
  // Keeping the system colours leaves 236 places, and Colors is then not used.
  TColorQuantizer Q(KeepSystemColors ? 236 : Colors, ColorBits);
  Q.ProcessImage(Image);
  TPalette Quantised = Q.GetColorTable();
  if (!KeepSystemColors) return Quantised;
  TPalette System = DefaultPalette();
  TPalette P(256);
  for (int I = 0; I < 10; ++I) {
    P[I] = System[I];
    P[246 + I] = System[10 + I];
  }
  // Quantised colours fill from index 10, between the two groups of system colours; slots past
  // their count keep the default entry.
  for (size_t I = 0; I < Quantised.size() && I < 236; ++I) P[10 + I] = Quantised[I];
  return P;
}

// False only for rmNone, with Out empty; otherwise true, with Width x Height indices. An unknown
// reduction leaves no palette, and an empty source or another dither mode leaves every index 0.
bool ReduceBitmap(const TPixelBuffer& Source, int Reduction, int DitherMode, T8BitImage& Out) {
  Out = T8BitImage();
  if (Reduction == rmNone) return false;
  Out.Width = Source.Width;
  Out.Height = Source.Height;
  Out.Indices.assign(
      static_cast<size_t>(std::max(0, Source.Width)) * static_cast<size_t>(std::max(0, Source.Height)), 0);
  switch (Reduction) {
    case rmWindows20:
      Out.Palette = DefaultPalette();
      break;
    case rmNetscape:
      Out.Palette = NetscapePalette();
      break;
    case rmViewerPalette:
      Out.Palette = ViewerPalette();
      break;
    case rmOptimized:
      Out.Palette = QuantisedPalette(Source, 256, 8, true);
      break;
    default:
      return true;
  }
  if (Source.Empty() || (DitherMode != dmNearest && DitherMode != dmFloydSteinberg)) return true;
  std::unique_ptr<TColorLookup> Lookup;
  // The Netscape palette is reckoned arithmetically; the other palettes get the cached
  // nearest-colour lookup.
  if (Reduction == rmNetscape)
    Lookup = std::make_unique<TNetscapeColorLookup>();
  else
    Lookup = std::make_unique<TFastColorLookup>(Out.Palette);
  std::unique_ptr<TDitherEngine> Engine;
  if (DitherMode == dmFloydSteinberg)
    Engine = std::make_unique<TFloydSteinbergEngine>(Source.Width, *Lookup);
  else
    Engine = std::make_unique<TDitherEngine>(Source.Width, *Lookup);
  // X comes from the engine's Column, so alternate rows fill right to left, each row still writing
  // Width pixels.
  for (int Y = 0; Y < Source.Height; ++Y) {
    for (int N = 0; N < Source.Width; ++N) {
      const int X = Engine->Column;
      const uint32_t P = Source.At(X, Y);
      uint8_t R, G, B;
      Out.Indices[static_cast<size_t>(Y) * static_cast<size_t>(Source.Width) + static_cast<size_t>(X)] =
          static_cast<uint8_t>(Engine->MapPixel(static_cast<uint8_t>(P >> 16), static_cast<uint8_t>(P >> 8),
                                                static_cast<uint8_t>(P), R, G, B));
    }
    Engine->NextRow();
  }
  return true;
}

// Deeper screens need no reduction: false with Out empty. Below 8 bits the 20-colour palette is
// used, at 8 bits the viewer's 256 colours, both with Floyd-Steinberg dithering.
bool ReduceForScreen(const TPixelBuffer& Source, int ScreenBits, T8BitImage& Out) {
  if (Source.Empty() || ScreenBits > 8) {
    Out = T8BitImage();
    return false;
  }
  return ReduceBitmap(Source, ScreenBits < 8 ? rmWindows20 : rmViewerPalette, dmFloydSteinberg, Out);
}
