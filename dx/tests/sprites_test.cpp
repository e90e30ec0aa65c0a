#include "dx/sprites.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/gui/controls.h"

namespace {

std::vector<std::string> g_log;

// A sprite that moves at a constant speed (pixels per millisecond), logs its drawing and freeing,
// and, when Killer, kills what it touches.
class TTestSprite : public TSprite {
 public:
  TTestSprite(TSprite* AParent, std::string AName, double Vx = 0, double Vy = 0)
      : TSprite(AParent), Name(std::move(AName)), VX(Vx), VY(Vy) {
    Width = Height = 10;
  }
  ~TTestSprite() override { g_log.push_back("free " + Name); }
  std::string Name;
  double VX, VY;
  bool Killer = false, DiesOnHit = false;
  std::vector<std::string> Hits;

 protected:
  void DoMove(int MoveCount) override {
    X += VX * MoveCount;
    Y += VY * MoveCount;
  }
  void DoDraw() override { g_log.push_back(Name); }
  void DoCollision(TSprite* Sprite, bool& Done) override {
    auto* t = dynamic_cast<TTestSprite*>(Sprite);
    Hits.push_back(t ? t->Name : "?");
    if (Killer && t) t->MarkDead();
    if (DiesOnHit) MarkDead();
    (void)Done;
  }
};

struct EngineFixture : ::testing::Test {
  TDirectDraw dd;
  std::unique_ptr<TDirectDrawSurface> surface;
  std::unique_ptr<TSpriteEngine> engine;
  void SetUp() override {
    g_log.clear();
    surface = std::make_unique<TDirectDrawSurface>(&dd);
    surface->SetSize(100, 80);
    engine = std::make_unique<TSpriteEngine>(nullptr);
    engine->SetSurface(surface.get());
  }
  void TearDown() override { engine.reset(); }
};

}  // namespace

TEST(OverlapRectTest, TouchingEdgesDoNotOverlap) {
  const TRect a(0, 0, 10, 10);
  EXPECT_TRUE(OverlapRect(a, TRect(9, 9, 20, 20)));
  EXPECT_FALSE(OverlapRect(a, TRect(10, 0, 20, 10)));
  EXPECT_FALSE(OverlapRect(a, TRect(0, 10, 10, 20)));
  EXPECT_TRUE(OverlapRect(a, TRect(2, 2, 3, 3)));
}

TEST_F(EngineFixture, DrawsInZOrderNewestFirstAmongEqualZAndSkipsWhatIsOffTheSurface) {
  auto* a = new TTestSprite(engine.get(), "a");
  a->SetZ(2);
  auto* b = new TTestSprite(engine.get(), "b");
  b->SetZ(2);
  auto* c = new TTestSprite(engine.get(), "c");
  c->SetZ(1);
  auto* child = new TTestSprite(a, "a.child");
  child->SetZ(-5);  // Z only orders among siblings
  auto* off = new TTestSprite(engine.get(), "off");
  off->X = 100;  // touches the right edge only: not drawn
  auto* offChild = new TTestSprite(off, "off.child");
  offChild->X = -50;  // its child is on the surface and still drawn
  engine->Draw();
  // "off" itself is skipped; Z 0 comes first, then 1, then the two of Z 2 newest first.
  EXPECT_EQ(g_log, (std::vector<std::string>{"off.child", "c", "b", "a", "a.child"}));
  EXPECT_EQ(engine->DrawCount(), 5);
  g_log.clear();
  b->SetZ(3);
  a->SetVisible(false);  // hides its child too
  engine->Draw();
  EXPECT_EQ(g_log, (std::vector<std::string>{"off.child", "c", "b"}));
  EXPECT_EQ(engine->DrawCount(), 3);
  EXPECT_EQ(engine->AllCount(), 6);
}

TEST_F(EngineFixture, HundredFramesOfATreeMoveToTheExpectedPositions) {
  auto* ship = new TTestSprite(engine.get(), "ship", 0.0125, 0);  // 0.5 px a 40 ms frame
  auto* gun = new TTestSprite(ship, "gun", 0, -0.00625);          // relative to the ship
  auto* anchor = new TTestSprite(engine.get(), "anchor", 1, 1);
  anchor->SetMovable(false);
  auto* held = new TTestSprite(anchor, "held", 1, 0);  // under an unmovable parent: never moves
  struct Check {
    int Frame;
    double ShipX, GunWorldX, GunWorldY;
  } checks[] = {
      {0, 0, 0, 0}, {1, 0.5, 0.5, -0.25}, {50, 25, 25, -12.5}, {99, 49.5, 49.5, -24.75}, {100, 50, 50, -25}};
  int frame = 0;
  for (const Check& c : checks) {
    while (frame < c.Frame) {
      engine->Move(40);
      ++frame;
    }
    SCOPED_TRACE(c.Frame);
    EXPECT_NEAR(ship->X, c.ShipX, 1e-9);
    EXPECT_NEAR(gun->WorldX(), c.GunWorldX, 1e-9);
    EXPECT_NEAR(gun->WorldY(), c.GunWorldY, 1e-9);
  }
  EXPECT_EQ(anchor->X, 0);
  EXPECT_EQ(held->X, 0);
  EXPECT_EQ(gun->BoundsRect(), TRect(50, -25, 60, -15));  // world position truncated toward zero
}

TEST_F(EngineFixture, CollisionRules) {
  struct Case {
    const char* What;
    int OtherX, OtherY;
    bool OtherCollidable, SelfCollidable, SelfDead;
    int Count;
  } cases[] = {
      {"overlap", 5, 5, true, true, false, 1},
      {"touching edge", 10, 0, true, true, false, 0},
      {"far", 50, 50, true, true, false, 0},
      {"other not collidable", 5, 5, false, true, false, 0},
      {"self not collidable", 5, 5, true, false, false, 0},
      {"self dead", 5, 5, true, true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    engine->Clear();
    auto* self = new TTestSprite(engine.get(), "self");
    auto* other = new TTestSprite(engine.get(), "other");
    other->X = c.OtherX;
    other->Y = c.OtherY;
    other->SetCollidable(c.OtherCollidable);
    self->SetCollidable(c.SelfCollidable);
    if (c.SelfDead) self->MarkDead();
    EXPECT_EQ(self->CheckCollisions(), c.Count);
    EXPECT_EQ(self->Hits.size(), static_cast<size_t>(c.Count));
    engine->FreeDead();
  }
}

TEST_F(EngineFixture, CollisionVisitsChildrenOfCollidableSpritesOnly) {
  auto* self = new TTestSprite(engine.get(), "self");
  auto* group = new TTestSprite(engine.get(), "group");
  group->X = 50;  // not itself hit
  auto* inGroup = new TTestSprite(group, "inGroup");
  inGroup->X = -45;  // world 5: hit
  auto* hidden = new TTestSprite(engine.get(), "hidden");
  hidden->X = 60;
  hidden->SetCollidable(false);
  auto* underHidden = new TTestSprite(hidden, "underHidden");
  underHidden->X = -58;  // overlaps but its parent is not collidable: not visited
  EXPECT_EQ(self->CheckCollisions(), 1);
  EXPECT_EQ(self->Hits, std::vector<std::string>{"inGroup"});
  (void)underHidden;
}

TEST_F(EngineFixture, DeadSpritesAreFreedAtFreeDeadOnceAndParentsFreeChildrenLastFirst) {
  auto* killer = new TTestSprite(engine.get(), "killer");
  killer->Killer = true;
  auto* v1 = new TTestSprite(engine.get(), "v1");
  v1->X = 3;
  auto* v2 = new TTestSprite(engine.get(), "v2");
  v2->X = 6;
  new TTestSprite(v2, "v2.a");
  new TTestSprite(v2, "v2.b");
  EXPECT_EQ(killer->CheckCollisions(), 4);  // v1, v2 and v2's two children (all at world 0..6)
  EXPECT_TRUE(v1->Dead());
  v1->MarkDead();  // twice: still freed once
  EXPECT_EQ(engine->AllCount(), 5);
  EXPECT_TRUE(g_log.empty()) << "nothing is freed during the frame";
  engine->FreeDead();
  // Last marked first; v2 frees its children last first, then the children already gone from the list.
  EXPECT_EQ(g_log, (std::vector<std::string>{"free v2.b", "free v2.a", "free v2", "free v1"}));
  EXPECT_EQ(engine->AllCount(), 1);
  EXPECT_EQ(engine->Count(), 1);
  EXPECT_EQ(engine->Items(0), killer);
  try {
    killer->Items(0);
    ADD_FAILURE();
  } catch (const ESpriteError& e) {
    EXPECT_EQ(e.Message(), "Index of the list exceeds the range. (0)");
  }
  EXPECT_THROW(engine->Items(1), EListError);
}

TEST_F(EngineFixture, ImageSpriteAnimatesThroughItsPatterns) {
  struct Case {
    const char* What;
    int FrameCount;
    bool Looped;
    double Speed;
    int Moves, MoveCount;
    double Pos, SpeedAfter;
  } cases[] = {
      {"looped wraps", 4, true, 0.0125, 8, 40, 0.0, 0.0125},  // 4 frames of 4: back at 0
      {"looped partway", 4, true, 0.0125, 5, 40, 2.5, 0.0125},
      {"looped backwards", 4, true, -0.0125, 1, 40, 3.5, -0.0125},
      {"not looped stops at the last", 5, false, 0.025, 10, 40, 4.0, 0.0},
      {"one frame, 100 ms", 1, false, 0.015, 1, 100, 0.0, 0.0},
      {"before the first", 3, false, -0.0125, 1, 40, 0.0, 0.0},
      {"no frames looped", 0, true, 0.5, 1, 40, 0.0, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    auto* s = new TImageSprite(engine.get());
    s->FrameCount = c.FrameCount;
    s->FrameLooped = c.Looped;
    s->FrameSpeed = c.Speed;
    s->FirstPattern = 2;
    for (int i = 0; i < c.Moves; ++i) engine->Move(c.MoveCount);
    EXPECT_NEAR(s->FramePos, c.Pos, 1e-9);
    EXPECT_NEAR(s->FrameSpeed, c.SpeedAfter, 1e-12);
    EXPECT_EQ(s->DrawnPattern(), static_cast<int>(c.Pos) + 2);
    delete s;
  }
}

TEST_F(EngineFixture, ImageAndBackgroundSpritesDrawTheirPatternsWithTheColourKey) {
  TForm form(nullptr);
  auto* dx = new TDXDraw(&form);
  dx->SetParent(&form);
  dx->SetBounds(0, 0, 64, 48);
  auto* list = new TDXImageList(&form);
  list->SetDXDraw(dx);
  auto* sprites = new TDXSpriteEngine(&form);
  sprites->SetDXDraw(dx);
  // Three 4 x 4 cells: red, blue, green (raw 24-bit values read 0xBBGGRR); black is the key.
  TPictureCollectionItem* cells = list->Items()->Add();
  cells->SetName("cells");
  auto pic = std::make_unique<TDIB>();
  pic->SetSize(12, 4, 24);
  const uint32_t raw[] = {0x0000FF, 0xFF0000, 0x00FF00};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 12; ++x) pic->SetPixels(x, y, raw[x / 4]);
  pic->SetPixels(5, 1, 0);
  cells->Picture()->SetGraphic(std::move(pic));
  cells->SetPatternWidth(4);
  cells->SetPatternHeight(4);
  dx->Initialize();
  ASSERT_EQ(sprites->Engine()->Width, dx->Surface()->Width());
  TDirectDrawSurface* back = dx->Surface();
  const uint32_t red = back->ColorMatch(clRed), blue = back->ColorMatch(clBlue),
                 green = back->ColorMatch(clLime);

  auto* bg = new TBackgroundSprite(sprites->Engine());
  bg->Image = cells;
  bg->SetMapSize(1, 1);
  bg->SetChips(0, 0, 2);  // green
  bg->X = 8;
  bg->Y = 8;
  bg->SetZ(-1);
  auto* s = new TImageSprite(sprites->Engine());
  s->SetImage(cells);
  s->FirstPattern = 1;  // blue
  s->X = 10;
  s->Y = 10;
  auto* wrapped = new TImageSprite(sprites->Engine());
  wrapped->SetImage(cells);
  wrapped->Wrap = true;
  wrapped->X = dx->Surface()->Width() + 4 + 20;  // one surface width plus one sprite width further: at 20
  wrapped->Y = 30;
  back->Fill(0);
  sprites->Draw();
  EXPECT_EQ(back->Pixels(8, 8), green);
  EXPECT_EQ(back->Pixels(10, 10), blue);
  EXPECT_EQ(back->Pixels(11, 11), green) << "the key pixel shows the background sprite";
  EXPECT_EQ(back->Pixels(20, 30), red);
  EXPECT_EQ(sprites->Engine()->DrawCount(), 3);
  // The background collides through its collision map only.
  EXPECT_EQ(s->CheckCollisions(), 0) << "a background is created not collidable";
  bg->SetCollidable(true);
  EXPECT_EQ(s->CheckCollisions(), 1);
  bg->SetCollisionMap(0, 0, false);
  EXPECT_EQ(s->CheckCollisions(), 0);
  dx->Finalize();
  EXPECT_EQ(sprites->Engine()->Surface(), nullptr);
  g_log.clear();
  sprites->Draw();  // no display: nothing, no crash
  delete dx;
  EXPECT_EQ(sprites->DXDraw(), nullptr);
}

// A game-like script: each frame moves the tree, lets the bomb test its collisions, draws, and
// frees the dead after the frame.
TEST_F(EngineFixture, ScriptedHundredFramesOfABombFallingOntoAHouse) {
  auto* house = new TTestSprite(engine.get(), "house");
  house->X = 40;
  house->Y = 40;
  house->SetZ(1);
  auto* bomb = new TTestSprite(engine.get(), "bomb", 0, 0.0125);  // 0.5 px a frame
  bomb->X = 40;
  bomb->SetZ(2);
  bomb->Killer = true;
  bomb->DiesOnHit = true;
  auto* cloud = new TTestSprite(engine.get(), "cloud", 0.025, 0);  // 1 px a frame, wraps nothing
  cloud->SetZ(3);
  int hitFrame = 0;
  for (int frame = 1; frame <= 100; ++frame) {
    engine->Move(40);
    if (!hitFrame && bomb->CheckCollisions() > 0) hitFrame = frame;
    g_log.clear();
    engine->Draw();
    if (frame == 10) {
      EXPECT_EQ(g_log, (std::vector<std::string>{"house", "bomb", "cloud"}));
    }
    if (frame == 61) {
      EXPECT_EQ(bomb->BoundsRect(), TRect(40, 30, 50, 40)) << "touching the roof: no hit yet";
    }
    if (frame == hitFrame) {
      EXPECT_TRUE(bomb->Dead());
      EXPECT_EQ(engine->AllCount(), 3) << "the dead stay until the frame is over";
      EXPECT_EQ(g_log, (std::vector<std::string>{"house", "bomb", "cloud"}));
    }
    engine->FreeDead();
    if (frame == hitFrame) {
      EXPECT_EQ(g_log, (std::vector<std::string>{"house", "bomb", "cloud", "free bomb", "free house"}))
          << "last marked first";
    }
  }
  EXPECT_EQ(hitFrame, 62);
  EXPECT_EQ(engine->AllCount(), 1);
  EXPECT_EQ(engine->Items(0), cloud);
  EXPECT_EQ(cloud->X, 100);
  g_log.clear();
  engine->Draw();
  EXPECT_TRUE(g_log.empty()) << "the cloud has left the surface";
  EXPECT_EQ(engine->DrawCount(), 0);
}

namespace {

// A display with a few pictures, shared by the engines that draw the same tree side by side.
struct SpriteTreeDrawTest : ::testing::Test {
  static constexpr int kWidth = 96, kHeight = 72;
  TForm Form{nullptr};
  TDXDraw* DX = nullptr;
  std::vector<TPictureCollectionItem*> Pictures;

  void SetUp() override {
    DX = new TDXDraw(&Form);
    DX->SetParent(&Form);
    DX->SetBounds(0, 0, kWidth, kHeight);
    auto* List = new TDXImageList(&Form);
    List->SetDXDraw(DX);
    // Cells of changing colours with holes of the colour key (black) in most of them.
    struct Kind {
      int Width, Height, PatternWidth, PatternHeight;
      bool Transparent, SystemMemory;
    } Kinds[] = {{24, 8, 8, 8, true, false},
                 {32, 12, 16, 12, false, true},
                 {20, 14, 0, 0, true, false},
                 {12, 12, 6, 6, true, true}};
    for (const Kind& K : Kinds) {
      TPictureCollectionItem* Item = List->Items()->Add();
      auto Pic = std::make_unique<TDIB>();
      Pic->SetSize(K.Width, K.Height, 24);
      for (int Y = 0; Y < K.Height; ++Y)
        for (int X = 0; X < K.Width; ++X)
          Pic->SetPixels(X, Y,
                         (X * 7 + Y * 3) % 11 == 0
                             ? 0
                             : 0x402010u * static_cast<uint32_t>(1 + (X / 5 + Y / 3 + K.Width) % 6));
      Item->Picture()->SetGraphic(std::move(Pic));
      Item->SetPatternWidth(K.PatternWidth);
      Item->SetPatternHeight(K.PatternHeight);
      Item->SetTransparent(K.Transparent);
      Item->SetSystemMemory(K.SystemMemory);
      Pictures.push_back(Item);
    }
    DX->Initialize();
  }
};

// One engine with its own surface. Nodes lists the tree depth first, the engine first, so that
// the same index names the same sprite in two engines given the same changes.
struct TWorld {
  TDirectDrawSurface Surface;
  TSpriteEngine Engine{nullptr};
  std::vector<TSprite*> Nodes;
  std::vector<std::pair<TRect, uint32_t>> Overlay;  // rectangles filled over the sprites
  int ParentZs = 0;                                 // new Zs given to sprites with children
  int64_t Written = 0;                              // pixels of the surface's tiles the frames wrote
  TWorld(TDirectDraw* DD, int W, int H) : Surface(DD) {
    Surface.SetSize(W, H);
    Surface.Fill(Surface.ColorMatch(clGray));
    Engine.SetSurface(&Surface);
    List();
  }
  void List() {
    Nodes.clear();
    Walk(&Engine);
  }
  void Walk(TSprite* S) {
    Nodes.push_back(S);
    for (int I = 0; I < S->Count(); ++I) Walk(S->Items(I));
  }
  void Fill(const TRect& R, uint32_t Colour) {
    TDDBltFx Fx;
    Fx.FillColor = Colour;
    Surface.Blt(R, TRect(), DDBLT_COLORFILL | DDBLT_WAIT, &Fx, nullptr);
  }
  // One frame as a game draws it; Everything makes the engine draw all it holds.
  void Frame(bool Everything) {
    const uint64_t Before = Surface.ISurface()->Stamp();
    Engine.Move(40);
    std::vector<TSpriteLook> Looks;
    for (const auto& [R, Colour] : Overlay) {
      TSpriteLook L;
      L.Area = IntersectRect(R, Engine.SurfaceRect());
      L.Repeatable = true;
      L.Key[0] = Colour;
      Looks.push_back(L);
    }
    Engine.SetOverlay(std::move(Looks));
    if (Everything) {
      // A lock for writing counts every pixel as changed.
      TDDSurfaceDesc D;
      if (Surface.Lock(nullptr, D)) Surface.Unlock();
    }
    Engine.Draw();
    for (size_t I = 0; I < Overlay.size(); ++I)
      if (Engine.OverlayDue(I)) Fill(Overlay[I].first, Overlay[I].second);
    Engine.OverlayDrawn();
    Engine.FreeDead();
    List();
    for (const TRect& R : Surface.ISurface()->ChangedSince(Before))
      Written += int64_t{R.Width()} * R.Height();
  }
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> Out;
    const TDDSoftSurface* S = Surface.ISurface();
    for (int Y = 0; Y < S->Height(); ++Y)
      Out.insert(Out.end(), S->Row(Y), S->Row(Y) + S->Width() * S->BytesPerPixel());
    return Out;
  }
};

}  // namespace

// A parent raised over a sibling raises its child with it, in the very next frame.
TEST_F(SpriteTreeDrawTest, ParentRaisedOverASiblingShowsItsChildOverItAtOnce) {
  TWorld W(DX->DDraw(), kWidth, kHeight);
  auto Sprite = [&](TSprite* Parent, int Picture, int X, int Y) {
    auto* S = new TImageSprite(Parent);
    S->SetImage(Pictures[static_cast<size_t>(Picture)]);
    S->X = X;
    S->Y = Y;
    return S;
  };
  TImageSprite* P = Sprite(&W.Engine, 0, 0, 0);
  TImageSprite* C = Sprite(P, 2, 30, 20);
  TImageSprite* Q = Sprite(&W.Engine, 1, 25, 15);  // opaque, over C's top left
  Q->SetZ(1);
  W.Frame(false);
  const uint32_t OfQ = Pictures[1]->PatternSurface(0)->Pixels(6, 6),
                 OfC = Pictures[2]->PatternSurface(0)->Pixels(1, 1);
  ASSERT_NE(OfQ, OfC);
  EXPECT_EQ(W.Surface.Pixels(31, 21), OfQ);
  P->SetZ(2);
  W.Frame(false);
  EXPECT_EQ(W.Surface.Pixels(31, 21), OfC) << "C shows over Q";
  (void)C;
}

// While the engine is hidden nothing is drawn; what changed meanwhile shows once it shows again.
TEST_F(SpriteTreeDrawTest, WhatChangedWhileTheEngineWasHiddenShowsWhenItShowsAgain) {
  TWorld W(DX->DDraw(), kWidth, kHeight);
  auto* S = new TImageSprite(&W.Engine);
  S->SetImage(Pictures[1]);  // opaque
  W.Frame(false);
  const uint32_t Background = W.Surface.Pixels(50, 40), Of = Pictures[1]->PatternSurface(0)->Pixels(2, 2);
  ASSERT_NE(Background, Of);
  W.Engine.SetVisible(false);
  S->X = 48;
  S->Y = 38;
  W.Frame(false);
  EXPECT_EQ(W.Surface.Pixels(50, 40), Background);
  W.Engine.SetVisible(true);
  W.Frame(false);
  EXPECT_EQ(W.Surface.Pixels(50, 40), Of);
}

// The game draws an overlay item whole: when one is drawn again because a sprite under it
// changed, the items over it are drawn again too.
TEST_F(SpriteTreeDrawTest, OverlayItemsOverOneDrawnAgainAreDrawnAgain) {
  TWorld W(DX->DDraw(), kWidth, kHeight);
  auto* S = new TImageSprite(&W.Engine);
  S->SetImage(Pictures[0]);
  S->X = 6;
  S->Y = 6;
  const uint32_t Under = W.Surface.ColorMatch(clRed), Over = W.Surface.ColorMatch(clBlue);
  W.Overlay = {{TRect(5, 5, 40, 30), Under}, {TRect(20, 20, 26, 24), Over}};
  W.Frame(false);
  EXPECT_EQ(W.Surface.Pixels(22, 22), Over);
  S->X = 7;  // meets the first item only
  W.Frame(false);
  EXPECT_TRUE(W.Engine.OverlayDue(1));
  EXPECT_EQ(W.Surface.Pixels(22, 22), Over);
}

namespace {

int Depth(const TSprite* S) {
  int D = 0;
  for (; S->Parent(); S = S->Parent()) ++D;
  return D;
}

// Every kind of change a caller can make to what the engine draws.
enum class TTreeChange {
  Create,     // a sprite, a background or a group without a picture under any sprite
  Free,       // a sprite deleted with its children
  Die,        // MarkDead, freed after the frame
  Clear,      // a sprite's children freed
  Z,          // re-orders the sprite and its children among its siblings
  Visible,    // hides or shows the sprite and its children (the engine too)
  Position,   // moves the sprite and its children (the engine too)
  Size,       // an image sprite's size: its picture is centred in it
  Pattern,    // FramePos, FirstPattern
  Animation,  // FrameSpeed, FrameCount, FrameLooped: the pattern moves with Move
  Movable,    // stops or restarts the animation of the sprite and its children
  Image,      // another picture or none
  Wrap,       // an image sprite drawn wrapped around the surface
  Cells,      // a background's cells
  MapSize,    // a background's map size
  Tile,       // a background repeated over the surface
  BackgroundImage,
  Collidable,      // and a collision check: nothing to draw
  PicturePixels,   // a picture's pixels written after it was made
  PictureKey,      // a picture drawn with or without its colour key
  PictureRestore,  // a picture's surfaces made anew
  SurfaceWritten,  // something else writes the surface between frames
  Overlay,         // what the game draws over the sprites
  Count
};

constexpr const char* kChangeNames[] = {"Create",
                                        "Free",
                                        "Die",
                                        "Clear",
                                        "Z",
                                        "Visible",
                                        "Position",
                                        "Size",
                                        "Pattern",
                                        "Animation",
                                        "Movable",
                                        "Image",
                                        "Wrap",
                                        "Cells",
                                        "MapSize",
                                        "Tile",
                                        "BackgroundImage",
                                        "Collidable",
                                        "PicturePixels",
                                        "PictureKey",
                                        "PictureRestore",
                                        "SurfaceWritten",
                                        "Overlay"};
static_assert(std::size(kChangeNames) == static_cast<size_t>(TTreeChange::Count), "a name for every kind");

// The random numbers a change uses, drawn once and given to both engines.
struct TChange {
  TTreeChange Kind;
  std::array<uint32_t, 6> R;
};

// The sprites of type T under the engine.
template <class T>
std::vector<T*> Of(const std::vector<TSprite*>& Nodes) {
  std::vector<T*> Out;
  for (TSprite* S : Nodes)
    if (auto* P = dynamic_cast<T*>(S); P && S->Parent()) Out.push_back(P);
  return Out;
}

// Applies C to W; false when W has no sprite the change fits or it changes nothing.
bool Apply(TWorld& W, const TChange& C, const std::vector<TPictureCollectionItem*>& Pictures) {
  using enum TTreeChange;
  const auto& R = C.R;
  auto Pick = [&](const auto& V) { return V.empty() ? nullptr : V[R[0] % V.size()]; };
  auto Range = [](uint32_t V, int Lo, int Hi) {
    return Lo + static_cast<int>(V % static_cast<uint32_t>(Hi - Lo + 1));
  };
  auto Picture = [&](uint32_t V) { return V % 5 == 4 ? nullptr : Pictures[V % 5 % Pictures.size()]; };
  auto Colour = [&](uint32_t V) { return W.Surface.ColorMatch(static_cast<TColor>(V & 0xFFFFFF)); };
  // The sprite the change acts on, of each class; the engine now and then where it fits.
  const auto Sprites = Of<TSprite>(W.Nodes);
  TSprite* S = Pick(Sprites);
  TSprite* SOrEngine = R[1] % 8 == 0 ? &W.Engine : S;
  TImageSprite* I = Pick(Of<TImageSprite>(W.Nodes));
  TBackgroundSprite* B = Pick(Of<TBackgroundSprite>(W.Nodes));
  const TTreeChange K = C.Kind;
  auto Among = [&](std::initializer_list<TTreeChange> Kinds) {
    return std::find(Kinds.begin(), Kinds.end(), K) != Kinds.end();
  };
  if ((Among({Z, Free, Die, Clear, Movable, Collidable}) && !S) ||
      (Among({Visible, Position}) && !SOrEngine) || (Among({Size, Pattern, Animation, Image, Wrap}) && !I) ||
      (Among({Cells, MapSize, Tile, BackgroundImage}) && !B))
    return false;
  switch (K) {
    case Create: {
      std::vector<TSprite*> Parents;
      for (TSprite* P : W.Nodes)
        if (Depth(P) < 4) Parents.push_back(P);
      TSprite* Parent = Pick(Parents);
      if (R[1] % 6 == 0) {
        auto* New = new TBackgroundSprite(Parent);
        New->Image = Picture(R[2]);
        New->SetMapSize(1 + static_cast<int>(R[3] % 2), 1 + static_cast<int>(R[4] % 2));
        S = New;
      } else {
        auto* New = new TImageSprite(Parent);
        if (R[1] % 6 != 1) New->SetImage(Picture(R[2]));  // else a group: it draws nothing itself
        New->FirstPattern = Range(R[3], 0, 3);
        S = New;
      }
      S->X = Range(R[4], -20, 80) - (Parent->Parent() ? Parent->WorldX() / 2 : 0);
      S->Y = Range(R[5], -15, 60) - (Parent->Parent() ? Parent->WorldY() / 2 : 0);
      S->SetZ(Range(R[5] >> 8, -2, 2));
      break;
    }
    case Free:
      delete S;
      break;
    case Die:
      S->MarkDead();
      break;
    case Clear:
      S->Clear();
      break;
    case Z: {
      // Mostly sprites with children: the change whose picture depends on more than one sprite.
      std::vector<TSprite*> Parents;
      for (TSprite* P : Sprites)
        if (P->Count() > 0) Parents.push_back(P);
      if (!Parents.empty() && R[1] % 3 != 0) S = Pick(Parents);
      const int NewZ = Range(R[2], -2, 2);
      if (NewZ == S->Z()) return false;
      S->SetZ(NewZ);
      if (S->Count() > 0) ++W.ParentZs;
      break;
    }
    case Visible:
      SOrEngine->SetVisible(!SOrEngine->Visible());
      break;
    case Position:
      if (R[2] % 2) {
        SOrEngine->X += Range(R[3], -6, 6) + 0.5 * (R[4] % 2);
        SOrEngine->Y += Range(R[5], -6, 6);
      } else if (TSprite* P = SOrEngine->Parent()) {
        SOrEngine->X = Range(R[3], -30, 100) - P->WorldX();
        SOrEngine->Y = Range(R[5], -20, 80) - P->WorldY();
      } else {
        SOrEngine->X = Range(R[3], -8, 8);
        SOrEngine->Y = Range(R[5], -8, 8);
      }
      break;
    case Size:
      I->Width = Range(R[1], 0, 30);
      I->Height = Range(R[2], 0, 20);
      break;
    case Pattern:
      I->FramePos = Range(R[1], -1, 4) + 0.25 * (R[2] % 4);
      I->FirstPattern = Range(R[3], -1, 3);
      break;
    case Animation:
      I->FrameCount = Range(R[1], 0, 4);
      I->FrameLooped = R[2] % 2;
      I->FrameSpeed = Range(R[3], -2, 2) * 0.0125;
      break;
    case Movable:
      S->SetMovable(!S->Movable());
      break;
    case Image:
      I->SetImage(Picture(R[1]));
      break;
    case Wrap:
      I->Wrap = !I->Wrap;
      break;
    case Cells:
      B->SetChips(static_cast<int>(R[1] % 3), static_cast<int>(R[2] % 3), Range(R[3], -1, 3));
      break;
    case MapSize:
      B->SetMapSize(Range(R[1], 0, 3), Range(R[2], 0, 3));
      break;
    case Tile:
      B->Tile = !B->Tile;
      break;
    case BackgroundImage:
      B->Image = Picture(R[1]);
      break;
    case Collidable:
      S->SetCollidable(!S->Collidable());
      Pick(Sprites)->CheckCollisions();
      break;
    case SurfaceWritten: {
      const int X = Range(R[1], -10, W.Surface.Width()), Y = Range(R[2], -10, W.Surface.Height());
      W.Fill(TRect(X, Y, X + Range(R[3], 1, 30), Y + Range(R[4], 1, 20)), Colour(R[5]));
      break;
    }
    case Overlay: {
      if (!W.Overlay.empty() && R[1] % 3 == 0) {
        W.Overlay.erase(W.Overlay.begin() + static_cast<ptrdiff_t>(R[2] % W.Overlay.size()));
        break;
      }
      const int X = Range(R[2], -5, 90), Y = Range(R[3], -5, 65);
      const std::pair<TRect, uint32_t> Item{TRect(X, Y, X + Range(R[4], 1, 12), Y + Range(R[4] >> 8, 1, 8)),
                                            Colour(R[5])};
      if (!W.Overlay.empty() && R[1] % 3 == 1)
        W.Overlay[R[2] % W.Overlay.size()] = Item;
      else
        W.Overlay.push_back(Item);
      break;
    }
    case PicturePixels:
    case PictureKey:
    case PictureRestore:
    case Count:
      return false;  // the pictures are shared: see ApplyToPictures
  }
  W.List();
  return true;
}

// The changes of the pictures both engines draw.
bool ApplyToPictures(const TChange& C, const std::vector<TPictureCollectionItem*>& Pictures) {
  TPictureCollectionItem* P = Pictures[C.R[0] % Pictures.size()];
  switch (C.Kind) {
    case TTreeChange::PicturePixels: {
      const int I = static_cast<int>(C.R[1] % static_cast<uint32_t>(std::max(P->PatternCount(), 1)));
      TDirectDrawSurface* S = P->PatternSurface(I);
      if (!S) return false;
      const TRect Cell = P->PatternRect(I);
      const int X = Cell.Left + static_cast<int>(C.R[2] % static_cast<uint32_t>(Cell.Width()));
      const int Y = Cell.Top + static_cast<int>(C.R[3] % static_cast<uint32_t>(Cell.Height()));
      TDDBltFx Fx;
      Fx.FillColor = C.R[4] % 4 == 0 ? 0 : S->ColorMatch(static_cast<TColor>(C.R[5] & 0xFFFFFF));
      S->Blt(TRect(X, Y, X + 3, Y + 2), TRect(), DDBLT_COLORFILL | DDBLT_WAIT, &Fx, nullptr);
      return true;
    }
    case TTreeChange::PictureKey:
      P->SetTransparent(!P->Transparent());
      return true;
    case TTreeChange::PictureRestore:
      P->Restore();
      return true;
    default:
      return false;
  }
}

bool Shared(TTreeChange K) {
  return K == TTreeChange::PicturePixels || K == TTreeChange::PictureKey || K == TTreeChange::PictureRestore;
}

}  // namespace

// Random trees, every kind of change in random mix: after every frame the engine that draws only
// what changed shows, pixel for pixel, what a second engine given the same changes and made to
// draw everything shows.
TEST_F(SpriteTreeDrawTest, RandomTreesDrawnInPartsLookAsDrawnWhole) {
  constexpr int kRuns = 40, kFrames = 150;
  constexpr auto kKinds = static_cast<size_t>(TTreeChange::Count);
  std::array<int, kKinds> Applied{};
  int ParentZs = 0, Differ = 0;
  int64_t Written = 0;
  std::string First;  // where the first difference showed and the changes before it
  for (int Run = 0; Run < kRuns; ++Run) {
    std::mt19937 Random(static_cast<uint32_t>(1234 + Run));
    TWorld Parts(DX->DDraw(), kWidth, kHeight), Whole(DX->DDraw(), kWidth, kHeight);
    std::string Made;  // the changes of the frame
    auto Change = [&](TTreeChange Kind) {
      TChange C{Kind, {}};
      for (uint32_t& V : C.R) V = static_cast<uint32_t>(Random());
      const bool Done = Shared(Kind) ? ApplyToPictures(C, Pictures)
                                     : Apply(Parts, C, Pictures) && Apply(Whole, C, Pictures);
      if (!Done) return;
      ++Applied[static_cast<size_t>(Kind)];
      Made += std::string(" ") + kChangeNames[static_cast<size_t>(Kind)];
    };
    // A tree of some depth to begin with.
    for (int I = 0; I < 25; ++I) Change(TTreeChange::Create);
    for (int Frame = 0; Frame < kFrames; ++Frame) {
      Made.clear();
      const int N = static_cast<int>(Random() % 4);
      for (int I = 0; I < N; ++I) {
        // Creating a little more often than freeing keeps the trees full.
        const uint32_t K = static_cast<uint32_t>(Random() % (kKinds + 5));
        Change(K >= kKinds ? TTreeChange::Create : static_cast<TTreeChange>(K));
      }
      Parts.Frame(false);
      Whole.Frame(true);
      ASSERT_EQ(Parts.Nodes.size(), Whole.Nodes.size());
      if (Parts.Bytes() != Whole.Bytes() && Differ++ == 0)
        First = "run " + std::to_string(Run) + " frame " + std::to_string(Frame) + " after" + Made;
    }
    ParentZs += Parts.ParentZs;
    Written += Parts.Written;
  }
  EXPECT_EQ(Differ, 0) << "of " << kRuns * kFrames << " frames differ, the first in " << First;
  // Every kind of change was made, and the Z of sprites with children often.
  for (size_t K = 0; K < kKinds; ++K) EXPECT_GT(Applied[K], 20) << kChangeNames[K];
  EXPECT_GT(ParentZs, 100);
  // And the engine drew in parts: it wrote far less than a draw of everything would.
  EXPECT_LT(Written, int64_t{kRuns} * kFrames * kWidth * kHeight / 4);
}
