// A list of images of one size, each kept with its mask: the pictures of toolbar buttons, menu
// items and actions. A button copies its pictures out of one (GetBitmap) or draws them (Draw).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/classes.h"
#include "platform/gui/graphics.h"

class TImageList : public TComponent {
 public:
  explicit TImageList(TComponent* AOwner);
  ~TImageList() override;
  std::string ClassName() const override { return "TImageList"; }

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  // A new size empties the list.
  void SetSize(int AWidth, int AHeight);
  int Count() const { return static_cast<int>(FImages.size()); }

  // Adds Image (its top-left Width x Height pixels; what lies outside Image is black) with the
  // pixels of MaskColor transparent; returns the new index.
  int AddMasked(const TBitmap* Image, TColor MaskColor);
  // Adds Image with Mask's white pixels transparent (no mask: none); returns the new index.
  int Add(const TBitmap* Image, const TBitmap* Mask);
  void Delete(int Index);
  void Clear();
  // Image Index as a bitmap of the list's size; transparent pixels show BkColor, or the image's
  // own colour when that is clNone. Nothing for an index out of range.
  void GetBitmap(int Index, TBitmap* Image) const;
  // Draws image Index at X, Y, its transparent pixels left out.
  void Draw(TCanvas* Canvas, int X, int Y, int Index) const;
  // True where image Index is transparent.
  bool IsTransparent(int Index, int X, int Y) const;

  TColor BkColor() const { return FBkColor; }
  void SetBkColor(TColor C) { FBkColor = C; }
  TNotifyEvent OnChange;

 private:
  struct TImage {
    std::unique_ptr<TBitmap> Picture;
    std::vector<bool> Transparent;  // Width x Height, row by row
  };
  TImage& Take(const TBitmap* Image);
  void Changed();
  int FWidth = 16, FHeight = 16;
  TColor FBkColor = clNone;
  std::vector<TImage> FImages;
};
