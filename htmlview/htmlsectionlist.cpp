// The document as a whole: layout of all sections, painting with the scroll offset, hover
// tracking of links and images, form control placement, animation of GIF pictures and the
// image fetch through the shared image cache.
#include <algorithm>

#include "htmlview/docfiles.h"
#include "htmlview/htmlblock.h"
#include "htmlview/htmlforms.h"
#include "htmlview/htmlimages.h"
#include "htmlview/htmlobjects.h"
#include "htmlview/htmlsection.h"
#include "htmlview/htmlsubs.h"
#include "htmlview/imagecache.h"
#include "platform/core/classes.h"
#include "platform/core/fileutils.h"
#include "platform/gui/controls.h"
#include "platform/gui/graphics.h"
#include "platform/gui/stdctrls.h"

namespace {

// One image cache is shared by every document built with the first constructor and created on
// first use; printing copies reuse the source's pointer to it.
TStringBitmapList& SharedImageCache() {
  static TStringBitmapList Cache;
  return Cache;
}

// Reads the whole stream from its start into memory and rewinds it again, so a decoder can still
// read it afterwards. An empty stream or one over 256 MiB gives no data, and when fewer bytes come
// back than the size says, the buffer shrinks to what was read.
std::vector<uint8_t> ReadStream(TStream* S) {
  std::vector<uint8_t> Data;
  S->SetPosition(0);
  const int64_t Size = S->Size();
  if (Size <= 0 || Size > 256 * 1024 * 1024) return Data;
  Data.resize(static_cast<size_t>(Size));
  Data.resize(static_cast<size_t>(S->Read(Data.data(), Size)));
  S->SetPosition(0);
  return Data;
}

// The format is judged by the bytes, not by a name.
bool IsGifData(const std::vector<uint8_t>& D) {
  const TImageType T = DetectImageType(D.data(), D.size());
  return T == itGIF87 || T == itGIF89;
}

// A GIF of one frame becomes a plain picture; an animated one stays a GIF.
TBitmapItem* ItemFromGif(std::unique_ptr<TGIFImage> Gif) {
  // A single frame is copied out as plain pixels. Its mask is kept only when the GIF is
  // transparent and the mask holds something, and the mode follows the mask, so a transparent GIF
  // with an empty mask is stored as not transparent. A single frame with an empty bitmap falls
  // through and keeps the GIF.
  if (Gif->FrameCount() == 1) {
    const TPixelBuffer* B = Gif->GetBitmap();
    if (B && !B->Empty()) {
      auto Pixels = std::make_unique<TPixelBuffer>(*B);
      std::unique_ptr<TMaskBuffer> Mask;
      const TMaskBuffer* M = Gif->GetFirstMask();
      if (Gif->IsTransparent && M && !M->Empty()) Mask = std::make_unique<TMaskBuffer>(*M);
      const uint8_t Tr = Mask ? TrGif : NotTransp;
      return new TBitmapItem(std::move(Pixels), std::move(Mask), Tr);
    }
  }
  // No frames gives no item, which the callers treat as a failed load.
  if (Gif->FrameCount() == 0) return nullptr;
  const uint8_t Tr = Gif->IsTransparent ? TrGif : NotTransp;
  return new TBitmapItem(std::move(Gif), Tr);
}

}  // namespace

TSectionList::TSectionList(TWinControl* AOwner, TWinControl* APaintPanel)
    : TCell(this), OwnerControl(AOwner), PaintPanel(APaintPanel) {
  ImageCache = &SharedImageCache();
  // Sections whose characters all come from before the offset are skipped; when no TSection is
  // left, the answer is the page top, 0.
  IDNameList.PositionToY = [this](int Source) {
    // An ID read by the tokenizer names a source offset: the line of the first character that
    // comes from there or later.
    for (TSectionBase* S : PositionList)
      if (auto* Sec = dynamic_cast<TSection*>(S)) {
        const int Pos = Sec->SourceAtOrAfter(Source);
        if (Pos < 0) continue;
        int X = 0, Y = 0;
        // Falls back to the section's top when the caret point of that character cannot be found.
        return Sec->CaretPoint(Pos, X, Y) ? Y : Sec->YPosition();
      }
    return 0;
  };
}

TSectionList::TSectionList(const TSectionList& Source, bool ForPrinting) : TCell(this) {
  Printing = ForPrinting;
  PrintTableBackground = Source.PrintTableBackground;
  ImageCache = Source.ImageCache;
  ImagesShown = Source.ImagesShown;
  HoverLinks = Source.HoverLinks;
  OwnerControl = Source.OwnerControl;
  PaintPanel = Source.PaintPanel;
  OnBitmapRequest = Source.OnBitmapRequest;
  OnImageRequest = Source.OnImageRequest;
  ExpandName = Source.ExpandName;
  ExpandHook = Source.ExpandHook;
  Background = Source.Background;
  BackgroundName = Source.BackgroundName;
  OwnerTag = Source.OwnerTag;
  // The body block is copied, not shared, so each document owns its own.
  if (Source.BodyBlock) BodyBlock = std::make_unique<TBodyBlock>(*Source.BodyBlock);
  // Each section is cloned for this document; Add completes a clone and drops it when it turns out
  // empty for a cell.
  for (int I = 0; I < Source.Count(); ++I) Add(Source[I]->CloneFor(this));
}

void TSectionList::SetBodyBlock(std::unique_ptr<TBodyBlock> Body) {
  BodyBlock = std::move(Body);
}

TSectionList::~TSectionList() {
  // Sections first: their images and controls leave the document's lists as they go.
  Clear();
}

void TSectionList::Clear() {
  // A printing copy leaves the ID and position lists, the forms and the styles as they are.
  if (!Printing) {
    IDNameList.Clear();
    PositionList.clear();
  }
  ReleaseBackground();
  BackgroundName.clear();
  // The link list goes first, so that freeing the sections does not search it.
  Links.clear();
  ActiveLink = nullptr;
  TCellBasic::Clear();
  CurrentForm = nullptr;
  if (!Printing) Forms.Clear();
  FormControlList.clear();
  AnimatedImages.clear();
  Panels.clear();
  PendingImages.clear();
  Links.clear();
  MapList.Clear();
  DrawList.clear();
  // With the timer deleted here, the next Arrange creates a new one if the page animates.
  delete AnimationTimer;
  AnimationTimer = nullptr;
  SelStart = SelEnd = 0;
  ActiveLink = nullptr;
  ActiveImage = nullptr;
  ActiveImageButton = nullptr;
  if (!Printing) Styles.Clear();
  BodyBlock.reset();
  Title.clear();
  BaseURL.clear();
  BaseTarget.clear();
  // The shared cache ages and prunes its entries after a page is cleared; printing copies never
  // trigger this.
  if (ImageCache && !Printing) ImageCache->AgeAndPrune();
}

void TSectionList::SetDefaults(const std::string& FontName, const std::string& PreFontName, double PointSize,
                               int32_t TextColour, int32_t LinkColour, int32_t VisitedColour,
                               int32_t HoverColour, bool LinksActive, int32_t BackgroundColour,
                               uint8_t CharSet, bool UnderlineLinks) {
  // The pre-formatted font name is cut to at most 32 characters.
  Styles.Initialize(FontName, PreFontName.substr(0, 32), 10, 5, CharSet, UnderlineLinks, HoverColour,
                    VisitedColour, LinkColour, TextColour, PointSize);
  HoverLinks = LinksActive;
  SetBackgroundColour(BackgroundColour);
}

int TSectionList::Arrange(TCanvas* Canvas, int Y, int& Curs, int& MaxWidth, int X, int AWidth) {
  // The timer stays stopped for the whole layout and is re-enabled at the end only when animated
  // images exist.
  if (AnimationTimer) AnimationTimer->SetEnabled(false);
  // Controls get their size before any section is arranged.
  for (int I = 0; I < Forms.Count(); ++I) Forms[I]->SizeControls(Canvas);
  // The body's sides: margins, borders and padding, never more than leaves the page some room.
  int Left = MarginWidth, Right = MarginWidth, Top = MarginHeight, Bottom = MarginHeight;
  if (BodyBlock) {
    const TBoxValues B = BodyBlock->Sides(AWidth, MarginWidth, MarginHeight);
    Left = B.MarginLeft + B.BorderLeft + B.PaddingLeft;
    Right = B.MarginRight + B.BorderRight + B.PaddingRight;
    Top = B.MarginTop + B.BorderTop + B.PaddingTop;
    Bottom = B.MarginBottom + B.BorderBottom + B.PaddingBottom;
  }
  // Each side is limited to just under half the width: at AWidth 600 a side is at most 299, and at
  // AWidth 1 or less both sides become 0. Top and bottom are only kept from going negative.
  Left = std::clamp(Left, 0, std::max(0, AWidth / 2 - 1));
  Right = std::clamp(Right, 0, std::max(0, AWidth / 2 - 1));
  Top = std::max(0, Top);
  Bottom = std::max(0, Bottom);
  // PaintDocument paints from ArrangedLeft, so the body's left side is kept here.
  ArrangedLeft = X + Left;
  PositionOriginX = PositionOriginY = 0;
  // The cell is laid out inside the sides and the top and bottom are added back to its height;
  // MaxWidth likewise gains both sides.
  const int Height =
      TCell::Arrange(Canvas, Y + Top, Curs, MaxWidth, X + Left, AWidth - Left - Right) + Top + Bottom;
  MaxWidth += Left + Right;
  const uint32_t Now = GetTickCount();
  // Every animated GIF restarts from frame 1 at the same tick; a printing copy leaves them stopped
  // on that frame.
  for (TImageObj* Img : AnimatedImages)
    if (Img->Gif) {
      Img->Gif->SetCurrentFrame(1);
      Img->Gif->SetAnimate(false, Now);
      if (!Printing) Img->Gif->SetAnimate(true, Now);
    }
  // The animation timer exists only for pages that animate and are shown on a panel.
  if (!Printing && !AnimationTimer && !AnimatedImages.empty() && PaintPanel) {
    AnimationTimer = new TTimer(nullptr);
    AnimationTimer->SetInterval(50);
    AnimationTimer->OnTimer = [this](TObject*) { AnimationStep(GetTickCount()); };
  }
  if (AnimationTimer) AnimationTimer->SetEnabled(!AnimatedImages.empty());
  PlaceFormControls();
  // Positions are registered only when PositionList is empty, on the first layout or after Clear,
  // so a re-layout of the same page does not add the sections again.
  if (!Printing && PositionList.empty()) TCellBasic::Register();
  return Height;
}

int TSectionList::Paint(TCanvas* Canvas, const TRect& ARect, IndentManager* AIMgr, int X, int XRef,
                        int YRef) {
  return TCell::Paint(Canvas, ARect, AIMgr, X, XRef, YRef);
}

void TSectionList::PaintDocument(TCanvas* Canvas, const TRect& ARect) {
  // PrintPageBottom is the document Y of the bottom of the painted area: ScrollY 300 with a rect
  // bottom of 500 gives 800.
  PrintPageBottom = ScrollY + ARect.Bottom;
  if (AnimationTimer) AnimationTimer->SetEnabled(false);
  // Every GIF is marked as not shown before painting; AnimationStep skips each one whose flag
  // stays false.
  for (TImageObj* Img : AnimatedImages)
    if (Img->Gif) Img->Gif->ShownOnScreen = false;
  // A printed page, and a page without pictures, is filled with the colour alone.
  const bool Picture = !Printing && ImagesShown;
  if (Picture) LoadBackground();
  Canvas->Brush()->SetStyle(bsSolid);
  // Only the low 24 bits of Background are used as the colour.
  Canvas->Brush()->SetColor(static_cast<TColor>(Background & 0xFFFFFF));
  Canvas->FillRect(ARect);
  // The background tiles the page from its top left corner and scrolls with it; the page's
  // colour shows through the transparent pixels of its picture.
  if (Picture && BackgroundBitmap && !BackgroundBitmap->Empty())
    TilePicture(Canvas, ARect, *BackgroundBitmap, BackgroundMask, 0, -ScrollY, true, true);
  // Controls the paint does not place are hidden afterwards.
  if (ScrollChanged) {
    for (TFormControlObj* C : FormControlList) C->Placed = false;
    for (TPanelObj* P : Panels) P->Placed = false;
  }
  // DrawList gathers images during the sections' paint; they are drawn after all sections, over
  // them, and the list is emptied on both sides so no entry outlives one paint.
  DrawList.clear();
  // Sections paint with ScrollY as the Y reference, from the body's left side.
  TCell::Paint(Canvas, ARect, nullptr, ArrangedLeft, 0, ScrollY);
  for (const TImageRec& R : DrawList) R.Image->Draw(Canvas, R.X, R.Y, R.Y + R.Image->ImageHeight, nullptr);
  DrawList.clear();
  // After a scroll, controls and panels that the paint left unplaced are hidden or parked, and the
  // flag is reset so later paints skip this step.
  if (ScrollChanged) {
    PlaceFormControls();
    for (TPanelObj* P : Panels)
      if (!P->Placed && P->Panel) P->Panel->SetVisible(false);
    ScrollChanged = false;
  }
  if (AnimationTimer) AnimationTimer->SetEnabled(!AnimatedImages.empty());
}

void TSectionList::PlaceFormControls() {
  if (Printing || FormControlList.empty()) return;
  bool FocusInside = false;
  // Focus is checked across all controls first, since it decides for every unplaced control
  // whether it is hidden or parked.
  for (TFormControlObj* C : FormControlList)
    if (TWinControl* W = C->WindowedControl(); W && W->Focused()) FocusInside = true;
  for (TFormControlObj* C : FormControlList) {
    // Placed controls, and objects without a control, are left alone.
    if (C->Placed || !C->Control) continue;
    if (FocusInside) {
      // The focus may move through controls out of view: they are parked outside the panel.
      C->Control->SetLeft(-4000);
      C->Control->SetVisible(true);
    } else {
      C->Control->SetVisible(false);
    }
  }
}

// Linear search for the image-button control whose image is Image; null input or no match gives
// null.
TImageFormControlObj* TSectionList::ImageButtonOf(const TImageObj* Image) const {
  if (!Image) return nullptr;
  for (TFormControlObj* C : FormControlList)
    if (auto* B = dynamic_cast<TImageFormControlObj*>(C); B && B->MyImage == Image) return B;
  return nullptr;
}

bool TSectionList::LinkAt(int X, int Y, TUrlTarget*& UrlTarget, int& FormControl) {
  // The old link and image are remembered so that hover flags change only when the target under
  // the point changes.
  TFontObj* OldLink = ActiveLink;
  TImageObj* OldImage = ActiveImage;
  ActiveLink = nullptr;
  ActiveImage = nullptr;
  ActiveImageButton = nullptr;
  // Y is shifted by ScrollY into document coordinates; X is passed as is.
  const int DocY = Y + ScrollY;
  const bool Result = TCellBasic::LinkAt(X, DocY, UrlTarget, FormControl);
  if (!Result) ActiveLink = nullptr;
  void* Obj = nullptr;
  // An object found at the point is taken as the hovered image.
  if (TCellBasic::ObjectAt(X, DocY, Obj)) ActiveImage = static_cast<TImageObj*>(Obj);
  bool Changed = false;
  // Link hover is tracked only when HoverLinks is set; image hover always is.
  if (HoverLinks && ActiveLink != OldLink) {
    // Every piece of a link lights up together.
    auto SetLinkHover = [this](TFontObj* F, bool Value) {
      if (!F) return;
      // A piece with LinkID 0 matches only itself, so runs without an ID are never lit together.
      for (TFontObj* L : Links)
        if (L == F || (F->LinkID != 0 && L->LinkID == F->LinkID)) L->SetHover(Value);
    };
    SetLinkHover(OldLink, false);
    SetLinkHover(ActiveLink, true);
    Changed = true;
  }
  if (ActiveImage != OldImage) {
    if (OldImage) OldImage->SetHover(false);
    if (ActiveImage) ActiveImage->SetHover(true);
    Changed = true;
  }
  // The whole panel is repainted once for any hover change.
  if (Changed && PaintPanel) PaintPanel->Invalidate();
  return Result;
}

// Drops the hover of the active link, with all its pieces, and of the active image, repainting
// only when something was active.
void TSectionList::ClearHover() {
  bool Changed = false;
  if (ActiveLink) {
    for (TFontObj* L : Links)
      if (L == ActiveLink || (ActiveLink->LinkID != 0 && L->LinkID == ActiveLink->LinkID)) L->SetHover(false);
    ActiveLink = nullptr;
    Changed = true;
  }
  if (ActiveImage) {
    ActiveImage->SetHover(false);
    ActiveImage = nullptr;
    Changed = true;
  }
  if (Changed && PaintPanel) PaintPanel->Invalidate();
}

void TSectionList::SetScroll(int Y) {
  // Setting the same offset again changes nothing, so no controls are re-placed.
  if (Y == ScrollY) return;
  ScrollY = Y;
  ScrollChanged = true;
  // Every control and panel must be placed again by the next PaintDocument.
  for (TFormControlObj* C : FormControlList) C->Placed = false;
  for (TPanelObj* P : Panels) P->Placed = false;
}

void TSectionList::SetBackgroundColour(int32_t Colour) {
  Background = Colour;
  // Listeners are told on every set, even when the colour stays the same.
  if (OnBackgroundChange) OnBackgroundChange();
}

void TSectionList::SetBackgroundName(const std::string& Name) {
  // The old picture's cache use is given back before the name changes, so the next LoadBackground
  // fetches the new one.
  ReleaseBackground();
  BackgroundName = Name;
}

// Gives back the cache use taken by a successful background fetch (the key is set only then), then
// forgets the picture and its mask; the cleared flag lets LoadBackground try again.
void TSectionList::ReleaseBackground() {
  // The cache may drop the picture once no document uses it.
  if (!BackgroundKey.empty() && ImageCache) ImageCache->RemoveUser(BackgroundKey);
  BackgroundKey.clear();
  BackgroundBitmap = nullptr;
  BackgroundMask = nullptr;
  BackgroundLoaded = false;
}

std::string TSectionList::ExpandedImageName(const std::string& Name) const {
  // With neither request hook, ExpandName maps the name when set; with either hook, ExpandHook
  // does; without the chosen function the name is used as is.
  if (!OnBitmapRequest && !OnImageRequest) return ExpandName ? ExpandName(Name) : Name;
  return ExpandHook ? ExpandHook(Name) : Name;
}

// Binary search for the last registered element whose YPosition is at most Y: with tops 0, 40 and
// 90, Y 50 gives index 1 and Top 40, Y 95 gives index 2, and Y below 0 gives null with Top and
// Index untouched.
TSectionBase* TSectionList::SectionAtY(int Y, int& Top, int& Index) {
  // The registered elements are in document order, so their Y values rise.
  int Lo = 0, Hi = static_cast<int>(PositionList.size()) - 1, Found = -1;
  while (Lo <= Hi) {
    const int Mid = (Lo + Hi) / 2;
    if (PositionList[static_cast<size_t>(Mid)]->YPosition() <= Y) {
      Found = Mid;
      Lo = Mid + 1;
    } else {
      Hi = Mid - 1;
    }
  }
  if (Found < 0) return nullptr;
  TSectionBase* S = PositionList[static_cast<size_t>(Found)];
  Top = S->YPosition();
  Index = Found;
  return S;
}

// Called by the timer with the current tick; a GIF whose step reports a change has only its drawn
// rectangle repainted.
void TSectionList::AnimationStep(uint32_t Now) {
  if (Printing) return;
  for (TImageObj* Img : AnimatedImages) {
    TGIFImage* G = Img->Gif;
    if (!G || !G->ShownOnScreen) continue;
    if (G->AnimationStep(Now) && PaintPanel)
      PaintPanel->InvalidateRect(
          TRect(G->DrawLeft, G->DrawTop, G->DrawLeft + G->DrawWidth, G->DrawTop + G->DrawHeight));
  }
  // The interval is set back to 50 ms on every step.
  if (AnimationTimer) AnimationTimer->SetInterval(50);
}

// Transparency is in and out: the requested mode goes in, and the stored item's mode comes back
// unless it is NotTransp. On success the outputs point into the cache entry; Delayed reports a
// stream that will come later.
bool TSectionList::FetchImage(const std::string& Name, uint8_t& Transparency, bool& FromCache, bool& Delayed,
                              TPixelBuffer*& Bitmap, TGIFImage*& Gif, TMaskBuffer*& Mask) {
  Bitmap = nullptr;
  Gif = nullptr;
  Mask = nullptr;
  FromCache = Delayed = false;
  if (Name.empty() || !ImageCache) return false;
  // Names are cached in upper case, so lookups ignore case.
  const std::string Key = UpperCase(Name);
  const int Index = ImageCache->IndexOf(Key);
  if (Index >= 0) {
    TBitmapItem* Item = ImageCache->TakeImage(Index);
    FromCache = true;
    // A TRANSP image of a picture first loaded without a mask: the lower-left pixel's colour
    // becomes transparent, for every later user of the entry too.
    if (Transparency == LLCorner && Item->Bitmap() && !Item->Mask())
      Item->SetMask(std::make_unique<TMaskBuffer>(MakeImageMask(*Item->Bitmap(), false, 0)), LLCorner);
    Bitmap = Item->Bitmap();
    Gif = Item->Gif();
    Mask = Item->Mask();
    if (Item->Transparency != NotTransp) Transparency = Item->Transparency;
    // A cached entry with neither a bitmap nor a GIF counts as a failure.
    return Bitmap || Gif;
  }
  TBitmapItem* Item = nullptr;
  try {
    if (OnBitmapRequest) {
      int32_t Colour = -1;
      TPixelBuffer* B = nullptr;
      OnBitmapRequest(OwnerControl, Name, Colour, B);
      if (B) {
        // The hook's bitmap is taken over and freed with the item.
        std::unique_ptr<TPixelBuffer> Pixels(B);
        std::unique_ptr<TMaskBuffer> M;
        uint8_t Tr = NotTransp;
        // Colour -1 means the hook named no transparent colour; any other value is masked out.
        if (Colour != -1) {
          M = std::make_unique<TMaskBuffer>(MakeImageMask(*Pixels, true, Colour));
          Tr = TrGif;
        } else if (Transparency == LLCorner) {
          M = std::make_unique<TMaskBuffer>(MakeImageMask(*Pixels, false, 0));
          Tr = LLCorner;
        }
        Item = new TBitmapItem(std::move(Pixels), std::move(M), Tr);
      }
    } else if (OnImageRequest) {
      TStream* S = nullptr;
      OnImageRequest(OwnerControl, Name, S);
      // The wait stream means the picture is not ready: nothing is cached and Delayed is set for
      // the caller.
      if (S == WaitStream()) {
        Delayed = true;
        return false;
      }
      if (S && S->Size() > 0) {
        std::vector<uint8_t> Data = ReadStream(S);
        // A GIF is recognised by content; one that fails to load or has no frames falls through to
        // the general decoder, which reads the stream that ReadStream rewound.
        if (IsGifData(Data)) {
          auto G = std::make_unique<TGIFImage>();
          if (G->LoadFromBytes(Data.data(), Data.size())) Item = ItemFromGif(std::move(G));
        }
        if (!Item) {
          uint8_t Tr = Transparency;
          std::unique_ptr<TMaskBuffer> M;
          auto Pixels = LoadImageFromStream(S, Tr, M);
          const bool HasMask = M != nullptr;
          if (Pixels)
            Item = new TBitmapItem(std::move(Pixels), std::move(M),
                                   HasMask ? Tr : static_cast<uint8_t>(NotTransp));
        }
      }
    } else {
      // The file is read once; the GIF reader, the transparency probe and the decoder share it.
      const std::string Ext = LowerCase(ExtractFileExt(Name)).substr(0, 10);
      std::string Bytes;
      const bool Read = ReadPictureFile(Name, Bytes);
      const auto* Data = reinterpret_cast<const uint8_t*>(Bytes.data());
      // Ext is lower-cased and cut to 10 characters; only ".gif" goes to the GIF reader first.
      if (Read && Ext == ".gif") {
        auto G = std::make_unique<TGIFImage>();
        if (G->LoadFromBytes(Data, Bytes.size())) Item = ItemFromGif(std::move(G));
      }
      // The decoder gets the requested mode in Tr and may change it; the item keeps it only when a
      // mask came back.
      if (Read && !Item) {
        uint8_t Tr = Transparency;
        std::unique_ptr<TMaskBuffer> M;
        auto Pixels = DecodePictureAndMask(Name, Data, Bytes.size(), Tr, M);
        if (Pixels) {
          const bool HasMask = M != nullptr;
          Item = new TBitmapItem(std::move(Pixels), std::move(M),
                                 HasMask ? Tr : static_cast<uint8_t>(NotTransp));
        }
      }
    }
  } catch (const Exception&) {
    // A picture that cannot be read shows the error picture.
    delete Item;
    Item = nullptr;
  }
  // On any failure nothing is cached, so a later fetch of the same name tries again.
  if (!Item) return false;
  // A loaded picture is added to the cache under the upper-case key.
  ImageCache->AddObject(Key, Item);
  Bitmap = Item->Bitmap();
  Gif = Item->Gif();
  Mask = Item->Mask();
  if (Item->Transparency != NotTransp) Transparency = Item->Transparency;
  return true;
}

void TSectionList::LoadBackground() {
  // Fetched at most once per name: the flag is set before the fetch, so a failed or delayed one is
  // not retried until ReleaseBackground resets it.
  if (!ImagesShown || BackgroundLoaded || BackgroundName.empty()) return;
  BackgroundLoaded = true;
  const std::string Name = ExpandedImageName(BackgroundName);
  uint8_t Tr = NotTransp;
  bool FromCache = false, Delayed = false;
  TPixelBuffer* B = nullptr;
  TGIFImage* G = nullptr;
  TMaskBuffer* M = nullptr;
  // The key is kept only on success, matching the use that ReleaseBackground gives back.
  if (FetchImage(Name, Tr, FromCache, Delayed, B, G, M)) BackgroundKey = UpperCase(Name);
  if (B) {
    BackgroundBitmap = B;
    BackgroundMask = M;
  } else if (G) {
    // An animated background uses the GIF's canvas, with its mask only when the GIF is
    // transparent.
    BackgroundBitmap = &G->Canvas();
    BackgroundMask = G->IsTransparent ? &G->CanvasMask() : nullptr;
  } else if (Delayed) {
    // A delayed picture is queued under its key with no image object.
    PendingImages.emplace_back(UpperCase(Name), nullptr);
  }
}

std::string TSectionList::SelectedText() {
  // The sections' CopySelection fills CopyBuffer; the swap hands the text over and leaves the
  // buffer empty, and an empty or reversed selection gives an empty string.
  CopyBuffer.clear();
  if (SelEnd > SelStart) TCellBasic::CopySelection();
  std::string R;
  R.swap(CopyBuffer);
  return R;
}

std::vector<std::vector<std::string>> TSectionList::SaveFormState() {
  std::vector<std::vector<std::string>> R;
  // One list of values per form, in form order; RestoreFormState pairs them back by that order.
  for (int I = 0; I < Forms.Count(); ++I) R.push_back(Forms[I]->CollectSubmission());
  return R;
}

void TSectionList::RestoreFormState(const std::vector<std::vector<std::string>>& State) {
  // Forms and saved lists are paired by index; extras on either side are ignored.
  for (int I = 0; I < Forms.Count() && I < static_cast<int>(State.size()); ++I)
    Forms[I]->RestoreData(State[static_cast<size_t>(I)]);
}
