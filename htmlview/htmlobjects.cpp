/*
 * Builds and lays out the viewer's inline objects: pictures (TImageObj) and panels (TPanelObj),
 * read from tag attributes and then adjusted by style, plus a per-section list that finds them by
 * text position. Each object registers itself with the document when constructed (image set, ID
 * list, panel list) and takes itself out of those lists in its destructor. Layout calls Measure to
 * fix ImageWidth and ImageHeight, then Draw places the object and records DrawX and DrawYY in
 * document coordinates, which TImageObjList::HitImage later tests mouse points against. Pictures
 * are fetched lazily, on the first Measure while pictures are shown.
 */
#include "htmlview/htmlobjects.h"

#include <algorithm>
#include <charconv>

#include "htmlview/htmldraw.h"
#include "htmlview/htmlimages.h"
#include "htmlview/htmlsection.h"
#include "htmlview/imagecache.h"
#include "htmlview/readhtml.h"
#include "platform/core/classes.h"
#include "platform/core/fileutils.h"
#include "platform/gui/graphics.h"
#include "platform/gui/stdctrls.h"

// ALIGN of images and panels (upper case); other values keep Default.
static uint8_t AlignOfAttribute(const std::string& U, uint8_t Default) {
  // Only these values change the alignment; e.g. "BOTTOM" or "CENTER" keep Default, and since
  // callers pass the current alignment, an unknown later ALIGN leaves an earlier one in place.
  if (U == "TOP") return ATop;
  if (U == "MIDDLE" || U == "ABSMIDDLE") return AMiddle;
  if (U == "LEFT") return ALeft;
  if (U == "RIGHT") return ARight;
  return Default;
}

// Converts the style's margins, width and height to pixels, passing 400 as the reference sizes,
// then records per value whether the style set it. A margin counts as set when present, not NotSet
// and not resolved to Auto, and is clamped to 0..400; width and height only need to be present,
// and an Auto or negative result becomes 0.
TStyleSizes StyleSizes(TProperties& Props) {
  TMarginArray VM;
  Props.GetMarginArray(VM);
  ThtMarginArray M{};
  int AutoCount = 0;
  ConvertMargins(VM, 400, 400, Props.EmSize, Props.ExSize, M, AutoCount);
  bool TopPara = false, BottomPara = false;
  ConvertVertMargins(VM, 400, Props.EmSize, Props.ExSize, M, TopPara, BottomPara);
  auto Set = [](const TPropValue& V) { return !IsEmpty(V) && !(IsInt(V) && std::get<int>(V) == NotSet); };
  auto Size = [](int V) { return V == Auto ? 0 : std::max(0, V); };
  TStyleSizes Z;
  Z.HasLeft = Set(VM[MI(MarginLeft)]) && M[MI(MarginLeft)] != Auto;
  Z.HasRight = Set(VM[MI(MarginRight)]) && M[MI(MarginRight)] != Auto;
  Z.Left = std::clamp(M[MI(MarginLeft)], 0, 400);
  Z.Right = std::clamp(M[MI(MarginRight)], 0, 400);
  Z.HasTop = Set(VM[MI(MarginTop)]) && M[MI(MarginTop)] != Auto;
  Z.HasBottom = Set(VM[MI(MarginBottom)]) && M[MI(MarginBottom)] != Auto;
  Z.Top = std::clamp(M[MI(MarginTop)], 0, 400);
  Z.Bottom = std::clamp(M[MI(MarginBottom)], 0, 400);
  Z.HasWidth = Set(VM[MI(WidthProp)]);
  Z.HasHeight = Set(VM[MI(HeightProp)]);
  Z.Width = Size(M[MI(WidthProp)]);
  Z.Height = Size(M[MI(HeightProp)]);
  return Z;
}

// Attributes apply in order, so a later duplicate overrides an earlier one. A width with '%' is
// taken only from 1 to 100 and marks WidthIsPercent; pixel widths and heights are capped at
// MaxShownImageSide, and zero or negative ones leave the size unset.
TImageObj::TImageObj(TSectionList* ADocument, int Position, const TAttributeList& Attributes)
    : Document(ADocument) {
  if (Document) Document->ImageObjects.insert(this);
  Pos = Position;
  ObjAlign = ABaseline;
  int HSpace = -1;
  for (int I = 0; I < Attributes.Count(); ++I) {
    const TAttribute* A = Attributes[I];
    const std::string U = UpperCase(Trim(A->Text));
    switch (A->Symbol) {
      case SrcSy:
        Source = Trim(A->Text);
        break;
      case AltSy:
        Alt = A->Text;
        break;
      case AlignSy:
        ObjAlign = AlignOfAttribute(U, ObjAlign);
        break;
      case WidthSy:
        if (A->Text.find('%') != std::string::npos) {
          if (A->Value >= 1 && A->Value <= 100) {
            GivenWidth = A->Value;
            WidthIsPercent = true;
          }
        } else if (A->Value > 0) {
          GivenWidth = std::min(A->Value, MaxShownImageSide);
        }
        break;
      case HeightSy:
        if (A->Value >= 1) GivenHeight = std::min(A->Value, MaxShownImageSide);
        break;
      case HSpaceSy:
        // HSPACE and VSPACE take the absolute value capped at 40; e.g. -60 becomes 40.
        HSpace = std::min(40, std::abs(A->Value));
        break;
      case VSpaceSy:
        VSpaceT = VSpaceB = std::min(40, std::abs(A->Value));
        break;
      case BorderSy:
        NoBorder = A->Value == 0;
        break;
      case IsMapSy:
        IsMap = true;
        break;
      case UseMapSy:
        // The map name is upper-cased and a leading '#' dropped unless it is the whole name; e.g.
        // "#Nav" becomes "NAV".
        MapName = U;
        if (MapName.size() > 1 && MapName[0] == '#') MapName.erase(0, 1);
        HasUseMap = true;
        break;
      case TranspSy:
        Transparent = LLCorner;
        break;
      case ActiveSy:
        Active = true;
        break;
      case IDSy:
        // An empty ID registers nothing; HasID tells the destructor to remove the entry.
        if (ADocument && !A->Text.empty()) {
          ADocument->IDNameList.AddObject(A->Text, this);
          HasID = true;
        }
        break;
      default:
        break;
    }
  }
  // Without HSPACE a floating picture gets 3 pixels on each side and an inline one 0; an explicit
  // HSPACE 0 stays 0.
  HSpaceL = HSpace >= 0 ? HSpace : Floating() ? 3 : 0;
  HSpaceR = HSpaceL;
}

TImageObj::TImageObj(TSectionList* ADocument, const std::string& ASource)
    : Source(ASource), Document(ADocument) {
  if (Document) Document->ImageObjects.insert(this);
  ObjAlign = ABaseline;
  NoBorder = true;
}

// The decoded Image and Mask pointers are shared with S, while a GIF is cloned so each copy keeps
// its own frame state. HasID is not copied, so the copy has no ID entry. A copy holding a picture
// adds a cache user for Source, matching the RemoveUser in the destructor.
TImageObj::TImageObj(TSectionList* ADocument, const TImageObj& S)
    : GivenWidth(S.GivenWidth),
      WidthIsPercent(S.WidthIsPercent),
      GivenHeight(S.GivenHeight),
      ShownWidth(S.ShownWidth),
      ShownHeight(S.ShownHeight),
      SizeKnown(S.SizeKnown),
      Source(S.Source),
      Alt(S.Alt),
      MapName(S.MapName),
      NoBorder(S.NoBorder),
      Border(S.Border),
      IsMap(S.IsMap),
      HasUseMap(S.HasUseMap),
      Transparent(S.Transparent),
      Active(S.Active),
      Image(S.Image),
      Mask(S.Mask),
      IsError(S.IsError),
      IsPlaceholder(S.IsPlaceholder),
      Document(ADocument),
      FFetched(S.FFetched) {
  if (Document) Document->ImageObjects.insert(this);
  Pos = S.Pos;
  ImageHeight = S.ImageHeight;
  ImageWidth = S.ImageWidth;
  ObjAlign = S.ObjAlign;
  HSpaceL = S.HSpaceL;
  HSpaceR = S.HSpaceR;
  VSpaceT = S.VSpaceT;
  VSpaceB = S.VSpaceB;
  if (S.Gif) {
    FOwnGif = S.Gif->Clone();
    Gif = FOwnGif.get();
  }
  if (Document && Document->ImageCache && !Source.empty() && (Image || Gif))
    Document->ImageCache->AddUser(Source);
}

// Takes itself out of the image set, the ID list, the animated and pending lists and the active
// image slot, so none of them keeps this pointer; the cache user is released only when a source
// and a picture are held.
TImageObj::~TImageObj() {
  if (Document) {
    Document->ImageObjects.erase(this);
    if (HasID) Document->IDNameList.RemoveObject(this);
    auto& A = Document->AnimatedImages;
    A.erase(std::remove(A.begin(), A.end(), this), A.end());
    auto& P = Document->PendingImages;
    P.erase(std::remove_if(P.begin(), P.end(), [this](const auto& E) { return E.second == this; }), P.end());
    if (Document->ActiveImage == this) Document->ActiveImage = nullptr;
    if (Document->ImageCache && !Source.empty() && (Image || Gif)) Document->ImageCache->RemoveUser(Source);
  }
}

// Only top, middle, baseline and bottom vertical-align change the alignment; a left or right float
// replaces it and gives 3-pixel side spaces only when no right space is set yet. Style margins
// then override HSPACE and VSPACE, and a style width counts in pixels, clearing a percent width
// from the attribute.
void TImageObj::ApplyStyle(TProperties& Props) {
  const int V = Props.GetVertAlign();
  if (V == ATop || V == AMiddle || V == ABaseline || V == ABottom) ObjAlign = static_cast<uint8_t>(V);
  const int F = Props.GetFloat();
  if (F == ALeft || F == ARight) {
    ObjAlign = static_cast<uint8_t>(F);
    if (HSpaceR == 0) HSpaceL = HSpaceR = 3;
  }
  const TStyleSizes Z = StyleSizes(Props);
  if (Z.HasLeft) HSpaceL = Z.Left;
  if (Z.HasRight) HSpaceR = Z.Right;
  if (Z.HasTop) VSpaceT = Z.Top;
  if (Z.HasBottom) VSpaceB = Z.Bottom;
  if (Z.HasWidth) {
    GivenWidth = std::min(Z.Width, MaxShownImageSide);
    WidthIsPercent = false;
  }
  if (Z.HasHeight) GivenHeight = std::min(Z.Height, MaxShownImageSide);
}

void TImageObj::Fetch() {
  // Set first so that every return below stops Measure from fetching again.
  FFetched = true;
  if (!Document || !Document->ImagesShown || Source.empty()) return;
  const std::string Name = Document->ExpandedImageName(Source);
  const std::string Key = UpperCase(Name);
  // The key is upper-cased, so names differing only in case share one wait; if that picture is
  // already pending this object joins as a placeholder without asking the document again.
  for (const auto& P : Document->PendingImages)
    if (P.first == Key) {
      IsPlaceholder = true;
      Document->PendingImages.emplace_back(Key, this);
      return;
    }
  uint8_t Transp = Transparent;
  bool FromCache = false, Delayed = false;
  TPixelBuffer* Bitmap = nullptr;
  TGIFImage* G = nullptr;
  TMaskBuffer* M = nullptr;
  Document->FetchImage(Name, Transp, FromCache, Delayed, Bitmap, G, M);
  // Outcomes are tested in order: a GIF, then a bitmap with its optional mask, then a delay; none
  // of them marks the picture as an error.
  if (G) {
    // Every animated picture keeps its own frame counter.
    FOwnGif = G->Clone();
    Gif = FOwnGif.get();
    // An active picture starts stopped and animates only on hover; others join AnimatedImages when
    // the GIF is animated.
    if (Active)
      Gif->SetAnimate(false, GetTickCount());
    else if (Gif->IsAnimated)
      Document->AnimatedImages.push_back(this);
    // Source takes the expanded name, which the destructor later passes to RemoveUser.
    Source = Name;
  } else if (Bitmap) {
    Image = Bitmap;
    Mask = M;
    Source = Name;
  } else if (Delayed) {
    IsPlaceholder = true;
    Document->PendingImages.emplace_back(Key, this);
  } else {
    IsError = true;
  }
}

void TImageObj::ImagesShownChanged() {
  // Forces Measure to recompute the box, since the placeholder and the real picture can differ in
  // size.
  SizeKnown = false;
  // A picture not fetched while pictures were off is fetched when it is next measured.
  if (!Image && !Gif && !IsError && !IsPlaceholder) FFetched = false;
}

void TImageObj::ReplaceImage(TStream* Stream) {
  (void)Stream;
  // The document fetches again on the next layout: the data is now in the cache.
  FFetched = false;
  IsPlaceholder = false;
  SizeKnown = false;
}

// The natural size comes, in order, from the GIF, the bitmap, the error icon or the placeholder
// icon; the GIF and bitmap count only while pictures are shown.
void TImageObj::Measure(TCanvas* Canvas, TFontObj* Font, int AvailableWidth) {
  if (!FFetched && Document && Document->ImagesShown) Fetch();
  const bool Shown = Document && Document->ImagesShown;
  int PicW = 0, PicH = 0;
  bool Real = false;
  if (Shown && Gif) {
    PicW = Gif->Width;
    PicH = Gif->Height;
    Real = true;
  } else if (Shown && Image) {
    PicW = Image->Width;
    PicH = Image->Height;
    Real = true;
  } else if (Shown && IsError) {
    PicW = ErrorImage().Width;
    PicH = ErrorImage().Height;
  } else {
    PicW = PlaceholderImage().Width;
    PicH = PlaceholderImage().Height;
  }
  // The size is computed once and kept while SizeKnown; a placeholder fixes it only when both
  // pixel WIDTH and HEIGHT are given, so otherwise it is recomputed once the real picture arrives.
  if (!SizeKnown) {
    if (!Real) {
      if (GivenWidth > 0 && GivenHeight > 0 && !WidthIsPercent) {
        ShownWidth = GivenWidth;
        ShownHeight = GivenHeight;
        SizeKnown = true;
      } else {
        ShownWidth = PicW;
        ShownHeight = PicH;
      }
    } else if (WidthIsPercent) {
      // E.g. 50% of 600 available gives 300; without HEIGHT the picture keeps its proportions, so
      // a 200 x 100 picture becomes 300 x 150.
      ShownWidth = static_cast<int>(static_cast<int64_t>(std::max(0, AvailableWidth)) * GivenWidth / 100);
      ShownHeight =
          GivenHeight > 0
              ? GivenHeight
              : (PicW > 0 ? static_cast<int>(static_cast<int64_t>(ShownWidth) * PicH / PicW) : PicH);
    } else {
      if (GivenWidth > 0 && GivenHeight > 0) {
        ShownWidth = GivenWidth;
        ShownHeight = GivenHeight;
      } else if (GivenHeight > 0) {
        ShownHeight = GivenHeight;
        ShownWidth = PicH > 0 ? static_cast<int>(static_cast<int64_t>(GivenHeight) * PicW / PicH) : PicW;
      } else if (GivenWidth > 0) {
        ShownWidth = GivenWidth;
        ShownHeight = PicW > 0 ? static_cast<int>(static_cast<int64_t>(GivenWidth) * PicH / PicW) : PicH;
      } else {
        ShownWidth = PicW;
        ShownHeight = PicH;
      }
      SizeKnown = true;
    }
    // E.g. an ALT text 60 pixels wide gives a box at least 86 wide: 24 for the icon, 2 of gap and
    // the text; the height is at least 24 or the text height.
    if (!Real && !SizeKnown && Canvas) {
      // The placeholder box is wide enough for its ALT text beside the icon.
      TFont F;
      F.SetName("Arial");
      F.SetSize(8);
      Canvas->SetFont(F);
      const TSize T = Alt.empty() ? TSize(0, 0) : Canvas->TextExtent(Alt);
      ShownWidth = std::max(ShownWidth, Alt.empty() ? 24 : T.cx + 2 + 24);
      ShownHeight = std::max(ShownHeight, std::max(24, T.cy));
    }
    ShownWidth = std::clamp(ShownWidth, 0, MaxShownImageSide);
    ShownHeight = std::clamp(ShownHeight, 0, MaxShownImageSide);
  }
  ImageWidth = ShownWidth;
  ImageHeight = ShownHeight;
  // A border is drawn only inside a link (the font has a URL) and when BORDER was not 0; it adds a
  // pixel on each side to the laid-out size but not to ShownWidth or ShownHeight.
  Border = !NoBorder && Font && !Font->Url.empty();
  if (Border) {
    ImageWidth += 2;
    ImageHeight += 2;
  }
}

void TImageObj::Draw(TCanvas* Canvas, int X, int Top, int Baseline, TFontObj* Font) {
  const int Scroll = Document ? Document->ScrollY : 0;
  const bool Shown = Document && Document->ImagesShown;
  const bool PlaceholderMode = !Shown || (!Gif && !Image);
  int Y;
  // Top and floating pictures hang from the line top plus VSPACE, middle ones are centred on the
  // font's mid-height, and all others sit on the baseline above their bottom space.
  switch (ObjAlign) {
    case ATop:
    case ALeft:
    case ARight:
      Y = Top + VSpaceT;
      break;
    case AMiddle:
      Y = Baseline + (Font ? Font->Descent - Font->FontHeight / 2 : 0) -
          (ImageHeight - VSpaceT + VSpaceB) / 2;
      break;
    default:
      Y = Baseline - ImageHeight - VSpaceB;
      break;
  }
  // DrawX and DrawYY keep the position in document coordinates (Y plus the scroll offset) for
  // HitImage.
  DrawX = X;
  DrawYY = Y + Scroll;
  int PX = X, PY = Y;
  // The picture itself sits one pixel inside the border.
  if (Border) {
    ++PX;
    ++PY;
  }
  if (!PlaceholderMode) {
    if (Gif) {
      Gif->ShownOnScreen = true;
      DrawGif(Canvas, *Gif, PX, PY, ShownWidth, ShownHeight);
    } else {
      DrawTransparentImage(Canvas, *Image, Mask, PX, PY, ShownWidth, ShownHeight);
    }
  } else {
    // The icon is drawn only in a box of at least 24 by 24, and the ALT text wraps to its right.
    if (ShownWidth >= 24 && ShownHeight >= 24) {
      if (Shown && IsError)
        DrawTransparentImage(Canvas, ErrorImage(), &ErrorImageMask(), PX, PY + 4, ErrorImage().Width,
                             ErrorImage().Height);
      else
        DrawTransparentImage(Canvas, PlaceholderImage(), nullptr, PX, PY + 4, PlaceholderImage().Width,
                             PlaceholderImage().Height);
    }
    TFont F;
    F.SetName("Arial");
    F.SetSize(8);
    if (Font) F.SetColor(Font->TheFont.Color());
    Canvas->SetFont(F);
    Canvas->Brush()->SetStyle(bsClear);
    if (!Alt.empty()) WrapTextInRect(Canvas, PX + 24, PY + 4, PX + ShownWidth - 2, PY + ShownHeight - 1, Alt);
    // Without a border the placeholder gets its own frame, drawn with the document background.
    if (!Border)
      DrawRaisedRect(Canvas, X, Y, X + ShownWidth - 1, Y + ShownHeight - 1, false, false, false,
                     static_cast<TColor>(Document ? Document->Background : 0xFFFFFF));
  }
  if (Border) {
    Canvas->Pen()->SetColor(Font ? static_cast<TColor>(Font->TheFont.Color() & 0xFFFFFF) : 0);
    Canvas->Brush()->SetStyle(bsClear);
    Canvas->Rectangle(X, Y, X + ImageWidth, Y + ImageHeight);
  }
}

// Repeated calls with the same value do nothing, so a picture is pushed onto AnimatedImages once
// per hover. Only active GIFs react: leaving stops the animation, shows frame 1 and drops it from
// the list; entering a two-frame GIF shows frame 2, and any other starts animating.
void TImageObj::SetHover(bool Value) {
  if (Value == Hover) return;
  Hover = Value;
  if (!Active || !Gif || !Document) return;
  auto& A = Document->AnimatedImages;
  if (!Value) {
    Gif->SetAnimate(false, GetTickCount());
    Gif->SetCurrentFrame(1);
    A.erase(std::remove(A.begin(), A.end(), this), A.end());
  } else if (Gif->FrameCount() == 2) {
    Gif->SetCurrentFrame(2);
  } else {
    Gif->SetAnimate(true, GetTickCount());
    A.push_back(this);
  }
}

// ---- TPanelObj ----

TPanelObj::TPanelObj(TSectionList* ADocument, int Position, const TAttributeList& Attributes)
    : Document(ADocument) {
  // Panels default to bottom alignment with 3 pixels on each side. HEIGHT and pixel WIDTH are
  // clamped to 0..MaxShownImageSide and a percent WIDTH to 1..100.
  Pos = Position;
  ObjAlign = ABottom;
  HSpaceL = HSpaceR = 3;
  for (int I = 0; I < Attributes.Count(); ++I) {
    const TAttribute* A = Attributes[I];
    const std::string U = UpperCase(Trim(A->Text));
    switch (A->Symbol) {
      case HeightSy:
        SetHeight = std::clamp(A->Value, 0, MaxShownImageSide);
        break;
      case WidthSy:
        if (A->Text.find('%') != std::string::npos) {
          SetWidth = std::clamp(A->Value, 1, 100);
          IsPercent = true;
        } else {
          SetWidth = std::clamp(A->Value, 0, MaxShownImageSide);
        }
        break;
      case HSpaceSy:
        HSpaceL = HSpaceR = std::min(40, std::abs(A->Value));
        break;
      case VSpaceSy:
        VSpaceT = VSpaceB = std::min(40, std::abs(A->Value));
        break;
      case RatioSy: {
        // Read with a point whatever the locale says.
        const std::string T = Trim(A->Text);
        // An unreadable value leaves R at 0, which means no ratio; the result is clamped to
        // 0..100.
        double R = 0;
        std::from_chars(T.data(), T.data() + T.size(), R);
        Ratio = std::clamp(R, 0.0, 100.0);
        break;
      }
      case AlignSy:
        ObjAlign = AlignOfAttribute(U, ObjAlign);
        break;
      case AltSy:
        Alt = A->Text;
        break;
      case NameSy:
        Name = A->Text;
        break;
      case SrcSy:
        Source = A->Text;
        break;
      case TypeSy:
        Type = A->Text;
        break;
      default:
        break;
    }
  }
  // The control starts hidden and off view at (-400, -400); only Draw places and shows it.
  // OnPanelCreate receives the name, type and source with the new panel.
  Panel = new TPanel(nullptr);
  Panel->SetBounds(-400, -400, 30, 20);
  Panel->SetBevelOuter(bvNone);
  Panel->SetBevelInner(bvNone);
  Panel->SetBorderStyle(bsSingleBorder);
  Panel->SetColor(clWhite);
  Panel->SetParentFont(false);
  Panel->SetVisible(false);
  if (Document && Document->PaintPanel) Panel->SetParent(Document->PaintPanel);
  if (Document) {
    Document->Panels.push_back(this);
    if (Document->OnPanelCreate) Document->OnPanelCreate(Document->OwnerControl, Name, Type, Source, Panel);
  }
}

TPanelObj::TPanelObj(TSectionList* ADocument, const TPanelObj& S)
    : Document(ADocument),
      Alt(S.Alt),
      Name(S.Name),
      Source(S.Source),
      Type(S.Type),
      SetWidth(S.SetWidth),
      SetHeight(S.SetHeight),
      IsPercent(S.IsPercent),
      Ratio(S.Ratio) {
  // The printed copy draws a look-alike of the same panel; it owns no control.
  Pos = S.Pos;
  // This copy is not added to the document's Panels.
  ObjAlign = S.ObjAlign;
  HSpaceL = S.HSpaceL;
  HSpaceR = S.HSpaceR;
  VSpaceT = S.VSpaceT;
  VSpaceB = S.VSpaceB;
  ImageWidth = S.ImageWidth;
  ImageHeight = S.ImageHeight;
}

// Leaves Panels and calls OnPanelDestroy before deleting the control it owns.
TPanelObj::~TPanelObj() {
  if (Document) {
    auto& P = Document->Panels;
    P.erase(std::remove(P.begin(), P.end(), this), P.end());
    if (Panel && Document->OnPanelDestroy) Document->OnPanelDestroy(Document->OwnerControl, Panel);
  }
  delete Panel;
}

void TPanelObj::Measure(TCanvas* Canvas, TFontObj* Font, int AvailableWidth) {
  (void)Canvas, (void)Font;
  // E.g. WIDTH 50% of 400 gives 200; a RATIO of 0.5 then gives height 100, rounded to nearest, in
  // place of HEIGHT. The control is resized but stays where it is.
  ImageWidth = IsPercent
                   ? static_cast<int>(static_cast<int64_t>(std::max(0, AvailableWidth)) * SetWidth / 100)
                   : SetWidth;
  ImageHeight =
      Ratio > 0 ? std::clamp(static_cast<int>(ImageWidth * Ratio + 0.5), 0, MaxShownImageSide) : SetHeight;
  if (Panel) Panel->SetBounds(Panel->Left(), Panel->Top(), ImageWidth, ImageHeight);
}

void TPanelObj::Draw(TCanvas* Canvas, int X, int Top, int Baseline, TFontObj* Font) {
  (void)Font;
  int Y;
  switch (ObjAlign) {
    case ATop:
    case ALeft:
    case ARight:
      Y = Top + VSpaceT;
      break;
    case AMiddle:
      // Middle centres the panel on the baseline itself, unlike pictures, which use the font.
      Y = Baseline - ImageHeight / 2;
      break;
    default:
      Y = Baseline - ImageHeight - VSpaceB;
      break;
  }
  DrawX = X;
  DrawYY = Y + (Document ? Document->ScrollY : 0);
  // While printing the live control is neither moved nor shown.
  if (Document && Document->Printing) {
    // Printed: a rectangle in the panel's colour with its ALT text.
    Canvas->Brush()->SetStyle(bsSolid);
    Canvas->Brush()->SetColor(clWhite);
    Canvas->Pen()->SetColor(clBlack);
    Canvas->Rectangle(X, Y, X + ImageWidth, Y + ImageHeight);
    if (!Alt.empty()) {
      Canvas->Brush()->SetStyle(bsClear);
      WrapTextInRect(Canvas, X + 15, Y + 15, X + ImageWidth - 15, Y + ImageHeight - 15, Alt);
    }
    return;
  }
  Placed = true;
  if (Panel) {
    Panel->SetBounds(X, Y, ImageWidth, ImageHeight);
    Panel->SetVisible(true);
  }
}

// ---- TImageObjList ----

TFloatingObj* TImageObjList::FindAt(int Position) const {
  // Linear search; the first object at Position wins.
  for (int I = 0; I < Count(); ++I)
    if (Items(I)->Pos == Position) return Items(I);
  return nullptr;
}

// Returns -1 with Align untouched when no object is there; the height includes both vertical
// spaces.
int TImageObjList::HeightAt(int Position, uint8_t& Align, TFloatingObj*& Obj) const {
  Obj = FindAt(Position);
  if (!Obj) return -1;
  Align = Obj->ObjAlign;
  return Obj->ImageHeight + Obj->VSpaceT + Obj->VSpaceB;
}

// The width excludes the side spaces, which are returned separately.
int TImageObjList::WidthAt(int Position, uint8_t& Align, int& SpaceLeft, int& SpaceRight,
                           TFloatingObj*& Obj) const {
  Obj = FindAt(Position);
  if (!Obj) return -1;
  Align = Obj->ObjAlign;
  SpaceLeft = Obj->HSpaceL;
  SpaceRight = Obj->HSpaceR;
  return Obj->ImageWidth;
}

// Objects at N or before keep their position; each later one moves back by one.
void TImageObjList::RemovePosition(int N) {
  for (int I = 0; I < Count(); ++I)
    if (Items(I)->Pos > N) --Items(I)->Pos;
}

// Only pictures are tested, panels are skipped, and the first hit in list order wins. The area
// starts at DrawX, DrawYY and, for a bordered picture, is two pixels smaller than ImageWidth and
// ImageHeight; IX and IY are offsets from that corner.
bool TImageObjList::HitImage(int X, int Y, int& IX, int& IY, TImageObj*& Image) const {
  for (int I = 0; I < Count(); ++I) {
    auto* Img = dynamic_cast<TImageObj*>(Items(I));
    if (!Img) continue;
    int W = Img->ImageWidth, H = Img->ImageHeight;
    if (Img->Border) {
      W -= 2;
      H -= 2;
    }
    if (X >= Img->DrawX && X < Img->DrawX + W && Y >= Img->DrawYY && Y < Img->DrawYY + H) {
      IX = X - Img->DrawX;
      IY = Y - Img->DrawYY;
      Image = Img;
      return true;
    }
  }
  return false;
}
