// The sprite tree drawn onto a display's back surface: every game object is a sprite under one
// engine. Each frame the game moves the tree, frees the sprites that died and draws it in Z order.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "dx/dximagelist.h"

VX_DECLARE_EXCEPTION(ESpriteError, EDirectXError)

// True when A and B overlap; touching edges do not count.
bool OverlapRect(const TRect& A, const TRect& B);

class TSpriteEngine;

// What a sprite's drawing leaves on the engine's surface, so that the engine can redraw only where
// something changed from one frame to the next. Area holds every pixel the drawing may write
// (surface coordinates, empty when it draws nothing); Key whatever else decides those pixels
// (equal looks, equal pixels); Repeatable says that drawing the sprite again over its own result
// changes nothing: plain and colour-keyed copies do not, a blend does, so a blending sprite is
// redrawn in every frame together with everything under it.
// A drawing that copies a rectangle of one surface to a fixed place names it in Source,
// SourceRect and Offset (place = source position + Offset), and that surface's stamp in
// SourceStamp (its colour key belongs in Key): when only the pixels of the source changed, only
// the part of the area they reach is drawn again.
struct TSpriteLook {
  TRect Area;
  bool Repeatable = false;
  std::array<uint64_t, 6> Key{};
  const TDDSoftSurface* Source = nullptr;
  TRect SourceRect;
  TPoint Offset;
  uint64_t SourceStamp = 0;
  bool operator==(const TSpriteLook&) const = default;
};

class TSprite : public TObject {
 public:
  explicit TSprite(TSprite* AParent);
  ~TSprite() override;
  std::string ClassName() const override { return "TSprite"; }

  TSpriteEngine* Engine() const { return FEngine; }
  TSprite* Parent() const { return FParent; }
  int Count() const { return static_cast<int>(FList.size()); }
  // Raises ESpriteError without children, EListError when out of range.
  TSprite* Items(int Index) const;
  // Frees the children, last first.
  void Clear();
  // Marks the sprite for the engine's FreeDead (once).
  void MarkDead();
  void Move(int MoveCount);
  void Draw();
  int CheckCollisions();

  bool Dead() const { return FDead; }
  bool Collidable() const { return FCollidable; }
  void SetCollidable(bool V) { FCollidable = V; }
  bool Movable() const { return FMovable; }
  void SetMovable(bool V) { FMovable = V; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool V) { FVisible = V; }
  double X = 0, Y = 0;  // relative to the parent
  int Z() const { return FZ; }
  void SetZ(int Value);
  int Width = 0, Height = 0;
  double WorldX() const;
  double WorldY() const;
  TRect BoundsRect() { return GetBoundsRect(); }
  // What the sprite's drawing puts on the surface. By default the whole surface, not repeatable:
  // a sprite that draws in a way of its own is redrawn, with everything, in every frame. A sprite
  // that overrides DoDraw says here what it draws.
  virtual TSpriteLook Look();

 protected:
  virtual void DoCollision(TSprite* Sprite, bool& Done);
  virtual void DoDraw() {}
  virtual void DoMove(int MoveCount);
  virtual TRect GetBoundsRect();
  virtual bool TestCollision(TSprite* Sprite);
  // Frees the children and takes the sprite out of its parent's and its engine's lists, as its
  // destruction does; a sprite that must act once it is out of the tree calls it first in its
  // own destructor. Afterwards it has no parent and no engine.
  void Unlink();

 private:
  friend class TSpriteEngine;
  void AddToDrawList(TSprite* Sprite);
  void Remove(TSprite* Sprite);
  void CollisionVisit(TSprite* Node);
  TSpriteEngine* FEngine = nullptr;
  TSprite* FParent = nullptr;
  std::vector<TSprite*> FList, FDrawList;
  bool FDead = false, FCollidable = true, FMovable = true, FVisible = true;
  int FZ = 0;
  // Tells the sprite from one made later at the same address.
  uint64_t FSerial = 0;
  // When the sprite last moved among its siblings in the drawing order (a new Z): it and all its
  // children then come before or after others they may overlap.
  uint64_t FOrderStamp = 0;
};

class TImageSprite : public TSprite {
 public:
  explicit TImageSprite(TSprite* AParent) : TSprite(AParent) {}
  std::string ClassName() const override { return "TImageSprite"; }
  TPictureCollectionItem* Image() const { return FImage; }
  // Takes the image's cell size as the sprite's size.
  void SetImage(TPictureCollectionItem* Value);
  int FrameCount = 0;
  bool FrameLooped = false;
  double FramePos = 0, FrameSpeed = 0;
  int FirstPattern = 0;
  bool PatternCollision = false;
  bool Wrap = false;
  // The pattern drawn now and the rectangle it is drawn at.
  int DrawnPattern() const;
  TRect DrawRect();
  TSpriteLook Look() override;

 protected:
  void DoDraw() override;
  void DoMove(int MoveCount) override;
  TRect GetBoundsRect() override;
  bool TestCollision(TSprite* Sprite) override;

 private:
  TRect PatternBox();
  TPictureCollectionItem* FImage = nullptr;
};

class TBackgroundSprite : public TSprite {
 public:
  explicit TBackgroundSprite(TSprite* AParent);
  std::string ClassName() const override { return "TBackgroundSprite"; }
  TPictureCollectionItem* Image = nullptr;
  bool Tile = false;
  int MapWidth() const { return FMapWidth; }
  int MapHeight() const { return FMapHeight; }
  void SetMapSize(int AWidth, int AHeight);
  // Pattern index of a cell; -1 outside the map. Writing outside the map does nothing.
  int Chips(int X, int Y) const;
  void SetChips(int X, int Y, int Value);
  bool CollisionMap(int X, int Y) const;
  void SetCollisionMap(int X, int Y, bool Value);
  TSpriteLook Look() override;

 protected:
  void DoDraw() override;
  TRect GetBoundsRect() override;
  bool TestCollision(TSprite* Sprite) override;

 private:
  int CellWidth() const;
  int CellHeight() const;
  int FMapWidth = 0, FMapHeight = 0;
  uint64_t FMapChanges = 0;  // counts changes of the map's size and cells
  std::vector<int32_t> FMap;
  std::vector<uint8_t> FCollisionMap;
};

class TSpriteEngine : public TSprite {
 public:
  explicit TSpriteEngine(TSprite* AParent);
  ~TSpriteEngine() override;
  std::string ClassName() const override { return "TSpriteEngine"; }
  int AllCount() const { return FAllCount; }
  int CollisionCount() const { return FCollisionCount; }
  int DrawCount() const { return FDrawCount; }
  TDirectDrawSurface* Surface() const { return FSurface; }
  const TRect& SurfaceRect() const { return FSurfaceRect; }
  void SetSurface(TDirectDrawSurface* Value);
  // Frees the sprites marked dead, last marked first.
  void FreeDead();
  // Draws every visible sprite that lies on the surface, in Z order. When the surface still
  // holds the engine's last frame, only the areas that changed since are drawn again: where a
  // sprite's look changed, a sprite came or went or moved in the drawing order (a new Z of its
  // own or of a parent's), a blending sprite lies, or something else wrote the surface. The
  // picture is the one a draw of everything would leave.
  void Draw();
  // What a game draws over the sprites after Draw (its panel's figures) is kept from one frame
  // to the next like a sprite's drawing. Before Draw the game gives the looks of what it will
  // draw over them in this frame, in its order; after Draw, OverlayDue(I) tells whether item I
  // must be drawn (it is new or changed, Draw drew under it, or an earlier item due meets it:
  // the game draws an item whole), and once the game has drawn those, OverlayDrawn() makes
  // their pixels part of the frame, where the next Draw would otherwise draw over them as over
  // anything else written since.
  void SetOverlay(std::vector<TSpriteLook> Looks);
  bool OverlayDue(size_t I) const { return I >= FOverlayDue.size() || FOverlayDue[I]; }
  void OverlayDrawn();

 private:
  friend class TSprite;
  struct TDrawnSprite {
    uint64_t Serial;
    uint64_t Order;  // the latest order stamp of the sprite and its parents
    TSpriteLook Look;
  };
  void CollectLooks(TSprite* Sprite, uint64_t Order, std::vector<TDrawnSprite>& Out);
  // The area to draw again as rectangles that do not overlap; false when it is all the surface.
  bool ChangedArea(const std::vector<TDrawnSprite>& Now, const TDDSoftSurface* Soft, std::vector<TRect>& Out);
  // Which items of the overlay the game must draw after a draw of the area Clip (all: nullptr).
  void MarkOverlayDue(const std::vector<TRect>* Clip);
  int FAllCount = 0, FCollisionCount = 0, FDrawCount = 0;
  bool FCollisionDone = false;
  TRect FCollisionRect;
  TSprite* FCollisionSprite = nullptr;
  std::vector<TSprite*> FDeadList;
  TDirectDrawSurface* FSurface = nullptr;
  TRect FSurfaceRect;
  // The last frame: what each sprite drew, on which surface (nullptr: none) and its stamp after.
  std::vector<TDrawnSprite> FDrawn;
  const TDDSoftSurface* FDrawnOn = nullptr;
  TRect FDrawnRect;
  uint64_t FDrawnStamp = 0;
  // The overlay of this frame and of the last, and which items of it are due.
  std::vector<TSpriteLook> FOverlay, FDrawnOverlay;
  std::vector<bool> FOverlayDue;
};

class TCustomDXSpriteEngine : public TComponent {
 public:
  explicit TCustomDXSpriteEngine(TComponent* AOwner);
  ~TCustomDXSpriteEngine() override;
  std::string ClassName() const override { return "TCustomDXSpriteEngine"; }
  TCustomDXDraw* DXDraw() const { return FDXDraw; }
  void SetDXDraw(TCustomDXDraw* Value);
  TSpriteEngine* Engine() const { return FEngine.get(); }
  void Move(int MoveCount) { FEngine->Move(MoveCount); }
  void FreeDead() { FEngine->FreeDead(); }
  // Draws only onto an initialised display.
  void Draw();

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  void DXDrawNotify(TCustomDXDraw* Sender, TDXDrawNotifyType NotifyType);
  TCustomDXDraw* FDXDraw = nullptr;
  std::unique_ptr<TSpriteEngine> FEngine;
};

class TDXSpriteEngine : public TCustomDXSpriteEngine {
 public:
  using TCustomDXSpriteEngine::TCustomDXSpriteEngine;
  std::string ClassName() const override { return "TDXSpriteEngine"; }
};
