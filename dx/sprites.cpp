/*
 * A sprite tree and its frame drawing. Each TSprite lists its children twice: FList in creation
 * order for moving and collision tests, and FDrawList sorted by Z for drawing. Every sprite under
 * a TSpriteEngine points to it, and the engine counts them and holds those marked dead until
 * FreeDead deletes them. Each frame the engine records a look per drawn sprite and compares it
 * with the last frame's; when it draws on the same surface again, it redraws only the cells whose
 * looks changed, through a clip. TCustomDXSpriteEngine ties an engine to a draw component, taking
 * its surface when it initializes and dropping it when it goes.
 */
#include "dx/sprites.h"

#include <algorithm>
#include <cmath>

// Edges that only touch do not overlap: (0,0,10,10) and (10,0,20,10) give false, and an empty
// rectangle never overlaps anything.
bool OverlapRect(const TRect& A, const TRect& B) {
  return A.Left < B.Right && A.Right > B.Left && A.Top < B.Bottom && A.Bottom > B.Top;
}

namespace {
// One counter is shared by serials and order stamps: each call returns one more than the last,
// starting at 1, so a stamp taken later is larger than any earlier one.
uint64_t NewSerial() {
  static uint64_t Counter = 0;
  return ++Counter;
}
// A goes in the high 32 bits and B in the low 32, each by its bit pattern, so negative values pack
// too: Pack(3, 5) is 3 << 32 | 5.
uint64_t Pack(int A, int B) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(A)) << 32) | static_cast<uint32_t>(B);
}
// The pointer's value serves as a look key: two images at different addresses give different keys.
uint64_t Address(const void* P) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(P));
}
}  // namespace

// ---------------------------------------------------------------------------------------------
TSprite::TSprite(TSprite* AParent) : FParent(AParent), FSerial(NewSerial()) {
  // A sprite with no parent is a root: it sits in no list and has no engine.
  if (!FParent) return;
  FParent->FList.push_back(this);
  FParent->AddToDrawList(this);
  // The engine is the parent itself when that is an engine, otherwise the parent's engine; every
  // sprite under it adds to its count.
  FEngine = dynamic_cast<TSpriteEngine*>(FParent);
  if (!FEngine) FEngine = FParent->FEngine;
  if (FEngine) ++FEngine->FAllCount;
}

TSprite::~TSprite() {
  Unlink();
}

// Children go first, each through its own Unlink, which takes it out of this sprite's FList.
// Leaving the dead list here is what lets FreeDead's loop end, and it keeps a sprite deleted
// directly from being freed a second time.
void TSprite::Unlink() {
  Clear();
  if (FParent) {
    if (FEngine) {
      --FEngine->FAllCount;
      auto& dead = FEngine->FDeadList;
      dead.erase(std::remove(dead.begin(), dead.end(), this), dead.end());
    }
    FParent->Remove(this);
  }
  FParent = nullptr;
  FEngine = nullptr;
}

// Among equal Z the newest goes first, so it is drawn under the older ones.
void TSprite::AddToDrawList(TSprite* Sprite) {
  // lower_bound puts the sprite before the first one whose Z is not smaller: with Zs [1, 2, 2, 3],
  // a new Z of 2 is inserted at index 1.
  auto at = std::lower_bound(FDrawList.begin(), FDrawList.end(), Sprite->FZ,
                             [](const TSprite* S, int Z) { return S->FZ < Z; });
  FDrawList.insert(at, Sprite);
}

void TSprite::Remove(TSprite* Sprite) {
  FList.erase(std::remove(FList.begin(), FList.end(), Sprite), FList.end());
  FDrawList.erase(std::remove(FDrawList.begin(), FDrawList.end(), Sprite), FDrawList.end());
  // An emptied child list gives its memory back.
  if (FList.empty()) {
    FList.shrink_to_fit();
    FDrawList.shrink_to_fit();
  }
}

TSprite* TSprite::Items(int Index) const {
  // An empty list throws ESpriteError whatever the index; a filled one throws EListError only for
  // an index outside 0 to Count() - 1.
  if (FList.empty()) throw ESpriteError(Format(SDXListIndex, {Index}));
  if (Index < 0 || Index >= Count()) throw EListError(Format("List index out of bounds (%d)", {Index}));
  return FList[static_cast<size_t>(Index)];
}

// Deletes the last child until none is left. Each child's destructor removes it from FList, which
// is what ends the loop, and first deletes that child's own children.
void TSprite::Clear() {
  while (!FList.empty()) delete FList.back();
}

// Only a sprite under an engine can be marked, and the flag keeps it from entering the dead list
// twice. The sprite stays in the tree, still drawn and moved, until FreeDead deletes it, but
// CheckCollisions on it returns 0.
void TSprite::MarkDead() {
  if (!FEngine || FDead) return;
  FDead = true;
  FEngine->FDeadList.push_back(this);
}

void TSprite::SetZ(int Value) {
  if (Value == FZ) return;
  FZ = Value;
  if (!FParent) return;
  // A fresh stamp makes the drawing code treat this sprite and everything under it as new in the
  // order. The sprite goes back into the draw list as the newest of its Z, so under its equals.
  // Without a parent only the value is kept.
  FOrderStamp = NewSerial();
  auto& dl = FParent->FDrawList;
  dl.erase(std::remove(dl.begin(), dl.end(), this), dl.end());
  FParent->AddToDrawList(this);
}

// The sum of X down from the root, the engine's own X included.
double TSprite::WorldX() const {
  return FParent ? FParent->WorldX() + X : X;
}
double TSprite::WorldY() const {
  return FParent ? FParent->WorldY() + Y : Y;
}

void TSprite::DoCollision(TSprite*, bool&) {}
void TSprite::DoMove(int) {}

TRect TSprite::GetBoundsRect() {
  // std::trunc cuts toward zero: a world X of -0.5 gives 0, not -1.
  const int x = static_cast<int>(std::trunc(WorldX())), y = static_cast<int>(std::trunc(WorldY()));
  return TRect(x, y, x + Width, y + Height);
}

bool TSprite::TestCollision(TSprite*) {
  return true;
}

TSpriteLook TSprite::Look() {
  TSpriteLook L;
  // With no look of its own, a sprite claims the whole surface of its engine as its area.
  if (FEngine) L.Area = FEngine->SurfaceRect();
  return L;
}

// A sprite that is not movable holds back its whole subtree.
void TSprite::Move(int MoveCount) {
  if (!FMovable) return;
  DoMove(MoveCount);
  // By index: a sprite may create children while it moves.
  for (size_t i = 0; i < FList.size(); ++i) FList[i]->Move(MoveCount);
}

// An invisible sprite hides its children too. A sprite off the surface is not drawn, but its
// children still are, since their world positions may lie elsewhere; lower Z children come first,
// so higher Z ends up on top.
void TSprite::Draw() {
  if (!FVisible) return;
  if (FEngine && OverlapRect(GetBoundsRect(), FEngine->FSurfaceRect)) {
    DoDraw();
    ++FEngine->FDrawCount;
  }
  for (size_t i = 0; i < FDrawList.size(); ++i) FDrawList[i]->Draw();
}

// The engine's collision fields are scratch state reset for each test. The rectangle is this
// sprite's bounds, taken once at the start, and the search runs over the whole tree from the
// engine down, this sprite's own children included.
int TSprite::CheckCollisions() {
  if (!FEngine || FDead || !FCollidable) return 0;
  TSpriteEngine* e = FEngine;
  e->FCollisionCount = 0;
  e->FCollisionDone = false;
  e->FCollisionRect = GetBoundsRect();
  e->FCollisionSprite = this;
  CollisionVisit(e);
  e->FCollisionSprite = nullptr;
  return e->FCollisionCount;
}

// Depth first over Node's children; the tested sprite is the engine's collision sprite.
void TSprite::CollisionVisit(TSprite* Node) {
  TSpriteEngine* e = FEngine;
  for (size_t i = 0; i < Node->FList.size() && !e->FCollisionDone; ++i) {
    TSprite* s = Node->FList[i];
    // Bounds must overlap first, and then both sprites' TestCollision must agree, each by its own
    // rules.
    if (s != this && s->FCollidable && OverlapRect(s->GetBoundsRect(), e->FCollisionRect) &&
        TestCollision(s) && s->TestCollision(this)) {
      ++e->FCollisionCount;
      // DoCollision may set the done flag to stop the search; a sprite that made itself not
      // collidable or dead there also ends it.
      DoCollision(s, e->FCollisionDone);
      if (!FCollidable || FDead) e->FCollisionDone = true;
    }
    if (e->FCollisionDone) return;
    // DoCollision may have changed the list, so s is entered only if it still sits at index i,
    // compared by pointer before it is read. It is entered only while collidable, so a sprite that
    // is not collidable hides its whole subtree from the test.
    if (i < Node->FList.size() && Node->FList[i] == s && s->FCollidable) CollisionVisit(s);
  }
}

// ---------------------------------------------------------------------------------------------
void TImageSprite::SetImage(TPictureCollectionItem* Value) {
  // The sprite takes the image's size; no image leaves it 0 by 0.
  FImage = Value;
  if (FImage) {
    Width = FImage->Width();
    Height = FImage->Height();
  } else {
    Width = Height = 0;
  }
}

int TImageSprite::DrawnPattern() const {
  // FramePos 2.7 with FirstPattern 4 draws pattern 6.
  return static_cast<int>(std::trunc(FramePos)) + FirstPattern;
}

TRect TImageSprite::DrawRect() {
  TRect r = GetBoundsRect();
  if (!FImage) return r;
  // The image is centred on the sprite: Width 40 with a 32 wide image shifts it right by 4, and a
  // sprite smaller than its image shifts it left.
  const int dx = (Width - FImage->Width()) / 2, dy = (Height - FImage->Height()) / 2;
  return TRect(r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy);
}

namespace {
// The look of pattern P drawn with its top left at (X, Y).
void PatternLook(TSpriteLook& L, const TPictureCollectionItem::TPatternSource& P, int X, int Y) {
  // Area is narrowed to where the pattern lands. A surface point is a source point plus Offset,
  // and Key[5] is or-ed so that bits a caller set before are kept.
  L.Area = IntersectRect(L.Area, TRect(X, Y, X + P.Rect.Width(), Y + P.Rect.Height()));
  L.Source = P.Surface;
  L.SourceRect = P.Rect;
  L.Offset = TPoint(X - P.Rect.Left, Y - P.Rect.Top);
  L.SourceStamp = P.Stamp;
  L.Key[4] = (static_cast<uint64_t>(P.KeyLow) << 32) | P.KeyHigh;
  L.Key[5] |= P.Transparent ? 1u : 0u;
}
}  // namespace

TSpriteLook TImageSprite::Look() {
  TSpriteLook L;
  // Repeatable is set from the start, so the early return with no pattern to show still gives a
  // look that ChangedArea may match against the last one.
  L.Repeatable = true;
  TPictureCollectionItem::TPatternSource P;
  if (!FImage || !Engine() || !Engine()->Surface() || !FImage->PatternSource(DrawnPattern(), P)) return L;
  const TRect r = DrawRect();
  L.Area = Engine()->SurfaceRect();
  PatternLook(L, P, r.Left, r.Top);
  return L;
}

void TImageSprite::DoDraw() {
  if (!FImage || !Engine()) return;
  const TRect r = DrawRect();
  FImage->Draw(Engine()->Surface(), r.Left, r.Top, DrawnPattern());
}

void TImageSprite::DoMove(int MoveCount) {
  // Frames advance by FrameSpeed for each interval passed.
  FramePos += MoveCount * FrameSpeed;
  if (FrameLooped) {
    if (FrameCount < 1) {
      FramePos = 0;
    } else {
      // A looped animation wraps into 0 to FrameCount: with FrameCount 4, 5.5 becomes 1.5 and -0.5
      // becomes 3.5. A FrameCount under 1 pins it at 0.
      FramePos = std::fmod(FramePos, FrameCount);
      if (FramePos < 0) FramePos += FrameCount;
    }
  } else {
    // Without looping, it stops at the last frame or the first and sets FrameSpeed to 0: with
    // FrameCount 4, 4.2 becomes 3.
    if (FramePos >= FrameCount) {
      FramePos = FrameCount - 1;
      FrameSpeed = 0;
    }
    if (FramePos < 0) {
      FramePos = 0;
      FrameSpeed = 0;
    }
  }
}

TRect TImageSprite::GetBoundsRect() {
  int x = static_cast<int>(std::trunc(WorldX())), y = static_cast<int>(std::trunc(WorldY()));
  if (Wrap && Engine()) {
    const TRect& s = Engine()->SurfaceRect();
    // Wraps into -Size + 1 .. Edge, so a sprite crossing the right or bottom edge reappears partly
    // at the other side: with Edge 640 and Size 32, m is 672, V 650 gives -22 and V 700 gives 28.
    // A non-positive m leaves V as it is.
    auto wrap = [](int V, int Edge, int Size) {
      const int m = Edge + Size;
      if (m <= 0) return V;
      V %= m;
      if (V < 0) V += m;
      if (V > Edge) V -= m;
      return V;
    };
    x = wrap(x, s.Right, Width);
    y = wrap(y, s.Bottom, Height);
  }
  return TRect(x, y, x + Width, y + Height);
}

// The draw rectangle cut to the size of the pattern drawn now.
TRect TImageSprite::PatternBox() {
  TRect r = DrawRect();
  if (!FImage) return r;
  const TRect p = FImage->PatternRect(DrawnPattern());
  // Before the image is initialized, its whole size is used instead of the pattern's.
  const int w = FImage->Initialized() ? p.Right - p.Left : FImage->Width();
  const int h = FImage->Initialized() ? p.Bottom - p.Top : FImage->Height();
  return TRect(r.Left, r.Top, std::min(r.Right, r.Left + w), std::min(r.Bottom, r.Top + h));
}

bool TImageSprite::TestCollision(TSprite* Sprite) {
  auto* other = dynamic_cast<TImageSprite*>(Sprite);
  // Only this sprite's PatternCollision is read here; the other sprite's own TestCollision applies
  // its own flag when CollisionVisit asks it. Anything else passes, since the bounds were checked
  // already.
  if (other && PatternCollision) return OverlapRect(PatternBox(), other->PatternBox());
  return true;
}

// ---------------------------------------------------------------------------------------------
TBackgroundSprite::TBackgroundSprite(TSprite* AParent) : TSprite(AParent) {
  // Not collidable by default, so collision searches skip it and everything under it until this is
  // turned on.
  SetCollidable(false);
}

void TBackgroundSprite::SetMapSize(int AWidth, int AHeight) {
  if (AWidth == FMapWidth && AHeight == FMapHeight) return;
  // A size with either side below 1 becomes 0 by 0. Both grids are rebuilt, with every chip 0 and
  // every cell solid, and the change count moves so the look differs from the last frame's.
  if (AWidth < 1 || AHeight < 1) AWidth = AHeight = 0;
  FMapWidth = AWidth;
  FMapHeight = AHeight;
  const size_t n = static_cast<size_t>(AWidth) * static_cast<size_t>(AHeight);
  ++FMapChanges;
  FMap.assign(n, 0);
  FCollisionMap.assign(n, 1);
}

int TBackgroundSprite::Chips(int X, int Y) const {
  if (X < 0 || Y < 0 || X >= FMapWidth || Y >= FMapHeight) return -1;
  // The map is row-major: cell (X, Y) sits at Y * FMapWidth + X. Outside the map gives -1, which
  // drawing treats as no chip.
  return FMap[static_cast<size_t>(Y) * static_cast<size_t>(FMapWidth) + static_cast<size_t>(X)];
}
void TBackgroundSprite::SetChips(int X, int Y, int Value) {
  if (X < 0 || Y < 0 || X >= FMapWidth || Y >= FMapHeight) return;
  // Counted even when Value is the same, which redraws the map's area once more.
  ++FMapChanges;
  FMap[static_cast<size_t>(Y) * static_cast<size_t>(FMapWidth) + static_cast<size_t>(X)] = Value;
}
bool TBackgroundSprite::CollisionMap(int X, int Y) const {
  // Outside the map counts as not solid.
  if (X < 0 || Y < 0 || X >= FMapWidth || Y >= FMapHeight) return false;
  return FCollisionMap[static_cast<size_t>(Y) * static_cast<size_t>(FMapWidth) + static_cast<size_t>(X)] != 0;
}
void TBackgroundSprite::SetCollisionMap(int X, int Y, bool Value) {
  // The collision grid is not part of the look, so no change is counted.
  if (X < 0 || Y < 0 || X >= FMapWidth || Y >= FMapHeight) return;
  FCollisionMap[static_cast<size_t>(Y) * static_cast<size_t>(FMapWidth) + static_cast<size_t>(X)] =
      Value ? 1 : 0;
}

int TBackgroundSprite::CellWidth() const {
  // A cell is the size of the whole image; no image gives 0, which stops drawing and collision
  // tests.
  return Image ? Image->Width() : 0;
}
int TBackgroundSprite::CellHeight() const {
  return Image ? Image->Height() : 0;
}

void TBackgroundSprite::DoDraw() {
  if (!Image || FMapWidth == 0 || !Engine() || !Engine()->Surface()) return;
  const int cw = CellWidth(), ch = CellHeight();
  if (cw <= 0 || ch <= 0) return;
  const TRect s = Engine()->SurfaceRect();
  const int ox = static_cast<int>(std::trunc(WorldX())), oy = static_cast<int>(std::trunc(WorldY()));
  // Rounds down, not toward zero: floorDiv(-5, 32) is -1 while -5 / 32 is 0, so a map lying partly
  // left of the surface still finds its first visible column.
  auto floorDiv = [](int A, int B) { return A >= 0 ? A / B : -((-A + B - 1) / B); };
  if (!Tile) {
    // Only the cells that fall on the surface.
    const int x0 = std::max(0, floorDiv(s.Left - ox, cw)), y0 = std::max(0, floorDiv(s.Top - oy, ch));
    // With the surface at 0..640, ox at -100 and cells 32 wide, columns 3 through 23 are drawn,
    // clamped to the map.
    const int x1 = std::min(FMapWidth - 1, floorDiv(s.Right - ox, cw));
    const int y1 = std::min(FMapHeight - 1, floorDiv(s.Bottom - oy, ch));
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        const int v = Chips(x, y);
        if (v >= 0) Image->Draw(Engine()->Surface(), ox + x * cw, oy + y * ch, v);
      }
    return;
  }
  // The map repeats over the whole surface, with one extra row and column on each side.
  const int startX = floorDiv(s.Left - ox, cw) - 1, startY = floorDiv(s.Top - oy, ch) - 1;
  const int endX = floorDiv(s.Right - ox, cw) + 1, endY = floorDiv(s.Bottom - oy, ch) + 1;
  for (int y = startY; y <= endY; ++y)
    for (int x = startX; x <= endX; ++x) {
      // Negative indexes wrap too: x = -1 with FMapWidth 5 reads column 4.
      const int mx = ((x % FMapWidth) + FMapWidth) % FMapWidth,
                my = ((y % FMapHeight) + FMapHeight) % FMapHeight;
      const int v = Chips(mx, my);
      if (v >= 0) Image->Draw(Engine()->Surface(), ox + x * cw, oy + y * ch, v);
    }
}

TSpriteLook TBackgroundSprite::Look() {
  TSpriteLook L;
  L.Repeatable = true;
  const int cw = CellWidth(), ch = CellHeight();
  if (!Image || FMapWidth == 0 || !Engine() || !Engine()->Surface() || cw <= 0 || ch <= 0) return L;
  const TRect s = Engine()->SurfaceRect();
  const int ox = static_cast<int>(std::trunc(WorldX())), oy = static_cast<int>(std::trunc(WorldY()));
  // The keys keep the look equal only while the image, the map's content and size, the tiling and
  // the image's initialized state stay the same.
  L.Key[0] = Address(Image);
  L.Key[1] = FMapChanges;
  L.Key[2] = Pack(FMapWidth, FMapHeight);
  L.Key[5] = (Tile ? 2u : 0u) | (Image->Initialized() ? 4u : 0u);
  // One cell, the way the games use a background: one pattern copied to one place.
  TPictureCollectionItem::TPatternSource P;
  // Here the look is an image sprite's: the pattern at the map's origin, clipped to the surface,
  // or an empty area when the chip is negative or has no pattern.
  if (!Tile && FMapWidth * FMapHeight == 1) {
    L.Area = s;
    if (Chips(0, 0) >= 0 && Image->PatternSource(Chips(0, 0), P))
      PatternLook(L, P, ox, oy);
    else
      L.Area = TRect();
    return L;
  }
  // Otherwise the look is the map's footprint on the surface, or the whole surface when tiled. It
  // is keyed by position, the image's stamp, transparency (bit 0) and the surface count from bit 3
  // up, so a change in any of these redraws that area.
  L.Area = Tile ? s : IntersectRect(TRect(ox, oy, ox + FMapWidth * cw, oy + FMapHeight * ch), s);
  L.Key[3] = Pack(ox, oy);
  L.Key[4] = Image->Stamp();
  L.Key[5] |= (Image->Transparent() ? 1u : 0u) | (static_cast<uint64_t>(Image->SurfaceCount()) << 3);
  return L;
}

TRect TBackgroundSprite::GetBoundsRect() {
  // A tiled map covers the whole surface. Without an image it has an empty rectangle, which
  // neither draws nor collides.
  if (Tile && Engine()) return Engine()->SurfaceRect();
  if (!Image) return TRect();
  const int x = static_cast<int>(std::trunc(WorldX())), y = static_cast<int>(std::trunc(WorldY()));
  return TRect(x, y, x + FMapWidth * CellWidth(), y + FMapHeight * CellHeight());
}

bool TBackgroundSprite::TestCollision(TSprite* Sprite) {
  const int cw = CellWidth(), ch = CellHeight();
  if (cw <= 0 || ch <= 0 || FMapWidth == 0) return false;
  const TRect o = Sprite->BoundsRect();
  const int ox = static_cast<int>(std::trunc(WorldX())), oy = static_cast<int>(std::trunc(WorldY()));
  // Each solid cell, at its untiled place, is tested against the other sprite's bounds, so the
  // cost grows with the map's area.
  for (int y = 0; y < FMapHeight; ++y)
    for (int x = 0; x < FMapWidth; ++x)
      if (CollisionMap(x, y) &&
          OverlapRect(TRect(ox + x * cw, oy + y * ch, ox + (x + 1) * cw, oy + (y + 1) * ch), o))
        return true;
  return false;
}

// ---------------------------------------------------------------------------------------------
TSpriteEngine::TSpriteEngine(TSprite* AParent) : TSprite(AParent) {}

// Clearing here rather than in the base destructor lets each child's Unlink reach this engine's
// count and dead list while they still exist.
TSpriteEngine::~TSpriteEngine() {
  // The children leave while the engine is still whole.
  Clear();
}

void TSpriteEngine::SetSurface(TDirectDrawSurface* Value) {
  FSurface = Value;
  if (FSurface) {
    // The engine takes the surface's client size as its own.
    FSurfaceRect = FSurface->ClientRect();
    Width = FSurfaceRect.Right - FSurfaceRect.Left;
    Height = FSurfaceRect.Bottom - FSurfaceRect.Top;
  } else {
    FSurfaceRect = TRect();
    Width = Height = 0;
  }
}

void TSpriteEngine::FreeDead() {
  while (!FDeadList.empty()) delete FDeadList.back();  // the sprite takes itself off the list
}

void TSpriteEngine::CollectLooks(TSprite* Sprite, uint64_t Order, std::vector<TDrawnSprite>& Out) {
  // The sprites Draw will draw, in its order and by its rules.
  for (TSprite* S : Sprite->FDrawList) {
    if (!S->FVisible) continue;
    // A sprite's order is the largest stamp on its path from the engine, so a Z change on a parent
    // makes all its descendants new in ChangedArea.
    const uint64_t Own = std::max(Order, S->FOrderStamp);
    // As in Draw, an off-surface sprite gives no look, yet its children are still visited.
    if (OverlapRect(S->GetBoundsRect(), FSurfaceRect)) Out.push_back({S->FSerial, Own, S->Look()});
    CollectLooks(S, Own, Out);
  }
}

namespace {
// An area made of square cells of the surface, given back as rectangles that do not overlap.
class TCellArea {
 public:
  // Cells are 8 by 8 pixels, and a last column or row of partial cells is rounded up: a width of
  // 100 gives 13 columns.
  static constexpr int kCell = 8;
  explicit TCellArea(const TRect& Bounds)
      : FBounds(Bounds),
        FColumns((Bounds.Width() + kCell - 1) / kCell),
        FRows((Bounds.Height() + kCell - 1) / kCell),
        FCells(static_cast<size_t>(std::max(FColumns, 0)) * static_cast<size_t>(std::max(FRows, 0))) {}
  void Add(const TRect& R) {
    ForRuns(R, [](auto First, auto Last) {
      std::fill(First, Last, 1);
      return false;
    });
  }
  void AddAll(const std::vector<TRect>& Rects) {
    for (const TRect& R : Rects) Add(R);
  }
  // True when every cell is marked, and also for an area with no cells.
  bool Full() const { return std::find(FCells.begin(), FCells.end(), 0) == FCells.end(); }
  // Whether R meets a cell of the area (a whole cell counts: the answer may be yes on a miss by
  // less than a cell).
  bool Meets(const TRect& R) {
    return ForRuns(R, [](auto First, auto Last) { return std::find(First, Last, 1) != Last; });
  }
  // Runs of cells along each row, each run carried down while the rows below repeat it.
  std::vector<TRect> Rects() const {
    // Cells 2..4 marked in rows 0 and 1 give one rectangle two rows high. A run is carried down
    // only when the run below has exactly its left and right.
    std::vector<TRect> Out;
    std::vector<size_t> Open;  // runs of the row above, by index into Out
    for (int y = 0; y < FRows; ++y) {
      std::vector<size_t> Next;
      for (int c = 0; c < FColumns; ++c) {
        if (!FCells[Index(c, y)]) continue;
        int End = c;
        while (End + 1 < FColumns && FCells[Index(End + 1, y)]) ++End;
        // The last partial cell is cut back to the bounds.
        const TRect Run =
            IntersectRect(TRect(FBounds.Left + c * kCell, FBounds.Top + y * kCell,
                                FBounds.Left + (End + 1) * kCell, FBounds.Top + (y + 1) * kCell),
                          FBounds);
        auto Above = std::find_if(Open.begin(), Open.end(), [&](size_t I) {
          return Out[I].Left == Run.Left && Out[I].Right == Run.Right;
        });
        if (Above != Open.end()) {
          Out[*Above].Bottom = Run.Bottom;
          Next.push_back(*Above);
        } else {
          Out.push_back(Run);
          Next.push_back(Out.size() - 1);
        }
        // Skips past the run just taken.
        c = End;
      }
      Open.swap(Next);
    }
    return Out;
  }

 private:
  // Calls Run(first, last) on the cells R covers, one row after the other, until it says true.
  template <class F>
  bool ForRuns(const TRect& R, F Run) {
    // Columns c0 to c1, and the rows between, are the cells R touches; Right - 1 and Bottom - 1
    // are used because those edges are exclusive, so R of 0..8 touches only cell 0 while 0..9
    // touches cells 0 and 1.
    const TRect r = IntersectRect(R, FBounds);
    if (r.IsEmpty()) return false;
    const int c0 = (r.Left - FBounds.Left) / kCell, c1 = (r.Right - 1 - FBounds.Left) / kCell;
    for (int y = (r.Top - FBounds.Top) / kCell; y <= (r.Bottom - 1 - FBounds.Top) / kCell; ++y)
      if (Run(FCells.begin() + Index(c0, y), FCells.begin() + Index(c1, y) + 1)) return true;
    return false;
  }
  size_t Index(int C, int Y) const {
    return static_cast<size_t>(Y) * static_cast<size_t>(FColumns) + static_cast<size_t>(C);
  }
  TRect FBounds;
  int FColumns, FRows;
  std::vector<uint8_t> FCells;
};
}  // namespace

bool TSpriteEngine::ChangedArea(const std::vector<TDrawnSprite>& Now, const TDDSoftSurface* Soft,
                                std::vector<TRect>& Out) {
  // Called only when the surface and its rectangle are those of the last frame, so FDrawn
  // describes what is on it. Returns false when the whole surface must be drawn anyway; otherwise
  // Out holds the areas to redraw.
  TCellArea Area(FSurfaceRect);
  // What others wrote since the last frame: the sprites are drawn over it again.
  Area.AddAll(Soft->ChangedSince(FDrawnStamp));
  // A sprite keeps its place in the drawing order among the others unless it or one of its
  // parents got a new Z since, and then it counts as a new sprite: so a pixel that no changed
  // look covers gets the same copies in the same order as before, and keeps its value.
  std::vector<const TDrawnSprite*> Before(FDrawn.size());
  for (size_t I = 0; I < FDrawn.size(); ++I) Before[I] = &FDrawn[I];
  // Sorted by serial so that each current sprite finds its last look by binary search.
  std::sort(Before.begin(), Before.end(),
            [](const TDrawnSprite* A, const TDrawnSprite* B) { return A->Serial < B->Serial; });
  std::vector<bool> Kept(Before.size());
  for (const TDrawnSprite& S : Now) {
    auto It = std::lower_bound(Before.begin(), Before.end(), S.Serial,
                               [](const TDrawnSprite* A, uint64_t Serial) { return A->Serial < Serial; });
    // A match needs the same serial and the same order stamp; a sprite moved in the order counts
    // as gone and new.
    const bool Found = It != Before.end() && (*It)->Serial == S.Serial && (*It)->Order == S.Order;
    if (Found) Kept[static_cast<size_t>(It - Before.begin())] = true;
    if (Found && S.Look.Repeatable) {
      const TSpriteLook& Was = (*It)->Look;
      if (Was == S.Look) continue;
      // Only the source's pixels changed: the part of the area the changed ones reach.
      TSpriteLook Same = Was;
      Same.SourceStamp = S.Look.SourceStamp;
      if (S.Look.Source && Same == S.Look) {
        // A changed source rectangle (10,10,20,20) inside SourceRect, with Offset (100,50), marks
        // (110,60,120,70) of the surface, cut to the look's area.
        for (const TRect& C : S.Look.Source->ChangedSince(Was.SourceStamp)) {
          const TRect R = IntersectRect(C, S.Look.SourceRect);
          Area.Add(IntersectRect(TRect(R.Left + S.Look.Offset.X, R.Top + S.Look.Offset.Y,
                                       R.Right + S.Look.Offset.X, R.Bottom + S.Look.Offset.Y),
                                 S.Look.Area));
        }
        continue;
      }
    }
    // Anything else redraws both the new area and the old one, so the old place is painted over.
    Area.Add(S.Look.Area);
    if (Found) Area.Add((*It)->Look.Area);
  }
  // Sprites that are gone, hidden or moved off the surface since the last frame leave their old
  // area to be redrawn.
  for (size_t I = 0; I < Before.size(); ++I)
    if (!Kept[I]) Area.Add(Before[I]->Look.Area);
  // The overlay comes after every sprite, item by item in its order.
  for (size_t I = 0; I < std::max(FOverlay.size(), FDrawnOverlay.size()); ++I) {
    const bool Was = I < FDrawnOverlay.size(), Is = I < FOverlay.size();
    // Overlay items are compared by position: an identical repeatable item at the same index costs
    // nothing.
    if (Was && Is && FDrawnOverlay[I] == FOverlay[I] && FOverlay[I].Repeatable) continue;
    if (Was) Area.Add(FDrawnOverlay[I].Area);
    if (Is) Area.Add(FOverlay[I].Area);
  }
  // When nothing is left undrawn, a full redraw needs no clip.
  if (Area.Full()) return false;
  Out = Area.Rects();
  return true;
}

void TSpriteEngine::SetOverlay(std::vector<TSpriteLook> Looks) {
  FOverlay = std::move(Looks);
  // Every item starts due. The list lasts one frame: Draw hands it to FDrawnOverlay and empties
  // it, so an overlay not set again before the next Draw counts as removed.
  FOverlayDue.assign(FOverlay.size(), true);
}

void TSpriteEngine::MarkOverlayDue(const std::vector<TRect>* Clip) {
  // After a full draw, every item is due.
  FOverlayDue.assign(FOverlay.size(), true);
  if (!Clip) return;
  // The game draws an item whole, over the items before it: every later item it meets must be
  // drawn again on top of it.
  TCellArea Drawn(FSurfaceRect);
  Drawn.AddAll(*Clip);
  for (size_t I = 0; I < FOverlay.size(); ++I) {
    const TSpriteLook& L = FOverlay[I];
    const bool Same = I < FDrawnOverlay.size() && FDrawnOverlay[I] == L && L.Repeatable;
    // An item is due when it differs from last frame's item at its index, is not repeatable, or
    // meets anything drawn so far. A due item joins the drawn area, so the later items it covers
    // are due too. FOverlayDue then indexes the items that Draw moves into FDrawnOverlay.
    FOverlayDue[I] = !Same || Drawn.Meets(L.Area);
    if (FOverlayDue[I]) Drawn.Add(L.Area);
  }
}

void TSpriteEngine::OverlayDrawn() {
  // Taking the surface's stamp after the overlay is drawn keeps the overlay's own writes from
  // counting as outside changes next frame. This only happens while the surface drawn on last is
  // still this engine's.
  if (FDrawnOn && FSurface && FSurface->ISurface() == FDrawnOn) FDrawnStamp = FDrawnOn->Stamp();
}

void TSpriteEngine::Draw() {
  FDrawCount = 0;
  const TDDSoftSurface* Soft = FSurface ? FSurface->ISurface() : nullptr;
  std::vector<TDrawnSprite> Now;
  // A hidden engine draws nothing: what it holds counts as drawn only once it shows again.
  if (Soft && Visible()) CollectLooks(this, 0, Now);
  std::vector<TRect> Clip;
  // A partial draw needs a software surface, the same one and the same rectangle as the last
  // frame, and a changed area that is not the whole surface. ChangedArea runs only when the rest
  // holds.
  const bool Partly = Soft && Soft == FDrawnOn && FSurfaceRect == FDrawnRect && ChangedArea(Now, Soft, Clip);
  // Should a sprite's drawing fail, the next frame draws everything.
  FDrawnOn = nullptr;
  if (Partly) {
    // The guard resets the clip even when a sprite's drawing throws.
    struct TClipGuard {
      TDirectDrawSurface* Surface;
      ~TClipGuard() { Surface->SetDrawClip(nullptr); }
    } Guard{FSurface};
    FSurface->SetDrawClip(&Clip);
    TSprite::Draw();
  } else {
    TSprite::Draw();
  }
  // Due flags are set for the overlay given for this frame, before it becomes the drawn one.
  MarkOverlayDue(Partly ? &Clip : nullptr);
  FDrawnOverlay = std::move(FOverlay);
  FOverlay.clear();
  // Without a software surface nothing is recorded and FDrawnOn stays null, so the next frame
  // draws in full.
  if (!Soft) return;
  FDrawn = std::move(Now);
  FDrawnOn = Soft;
  FDrawnRect = FSurfaceRect;
  FDrawnStamp = Soft->Stamp();
}

// ---------------------------------------------------------------------------------------------
TCustomDXSpriteEngine::TCustomDXSpriteEngine(TComponent* AOwner)
    : TComponent(AOwner), FEngine(std::make_unique<TSpriteEngine>(nullptr)) {}

TCustomDXSpriteEngine::~TCustomDXSpriteEngine() {
  // Detaches from the draw component first, then frees the engine and, through its destructor,
  // every sprite.
  SetDXDraw(nullptr);
  FEngine.reset();
}

void TCustomDXSpriteEngine::SetDXDraw(TCustomDXDraw* Value) {
  // The listener routes the draw component's notifications to DXDrawNotify.
  TCustomDXDraw::Rebind(this, FDXDraw, Value,
                        [this](TCustomDXDraw* S, TDXDrawNotifyType N) { DXDrawNotify(S, N); });
}

void TCustomDXSpriteEngine::Draw() {
  // Nothing is drawn until the draw component is attached and initialized.
  if (FDXDraw && FDXDraw->Initialized()) FEngine->Draw();
}

void TCustomDXSpriteEngine::DXDrawNotify(TCustomDXDraw* Sender, TDXDrawNotifyType NotifyType) {
  // The engine's surface follows the draw component: it is set on initialize, cleared on finalize,
  // and cleared along with the pointer when the component is destroyed.
  switch (NotifyType) {
    case dnDestroying:
      FDXDraw = nullptr;
      FEngine->SetSurface(nullptr);
      break;
    case dnInitialize:
      FEngine->SetSurface(Sender->Surface());
      break;
    case dnFinalize:
      FEngine->SetSurface(nullptr);
      break;
    default:
      break;
  }
}

void TCustomDXSpriteEngine::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  // When the draw component is removed, the listener is dropped and the engine loses its surface,
  // as on dnDestroying.
  if (Operation == opRemove && AComponent == FDXDraw) {
    FDXDraw->UnregisterListener(this);
    FDXDraw = nullptr;
    FEngine->SetSurface(nullptr);
  }
}
