/*
 * Implements a Windows-style drawing API over Qt: colour values and names, fonts with family
 * substitution, pens, brushes, regions, a canvas, raster-operation blits, bitmaps stored as ARGB32
 * images, and a picture holder with a registry of file formats. Each canvas drawing call opens a
 * Painting on the attached TCanvasTarget (the target's own painter, or a painter on its image),
 * which applies the canvas's device clip and its window/viewport mapping from TCanvas::State. The
 * call then draws in logical coordinates and reports the touched device rectangle through
 * NotifyChanged. Text goes through a mutex-guarded cache of fonts with their metrics, and
 * SaveDC/RestoreDC keep a stack of clip, mapping and text alignment.
 */
#include "platform/gui/graphics.h"

#include <fontconfig/fontconfig.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainterPath>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/core/cp1250.h"
#include "platform/core/largeblock.h"
#include "platform/gui/bmpcodec.h"
#include "platform/gui/qtbridge.h"

// ---------------------------------------------------------------------------------------------
// Colours

namespace {

// Classic Windows scheme, fixed so that screens look the same on every desktop.
constexpr TColor kSysColors[25] = {0xC0C0C0, 0x808000, 0x800000, 0x808080, 0xC0C0C0, 0xFFFFFF, 0x000000,
                                   0x000000, 0x000000, 0xFFFFFF, 0xC0C0C0, 0xC0C0C0, 0x808080, 0x800000,
                                   0xFFFFFF, 0xC0C0C0, 0x808080, 0x808080, 0x000000, 0xC0C0C0, 0xFFFFFF,
                                   0x000000, 0xC0C0C0, 0x000000, 0xE1FFFF};

// One entry of the table that serves both directions of lookup, value to name and name to value.
struct ColorName {
  TColor value;
  const char* name;
};
// Searched front to back, so when two constants share a value ColorToIdent reports the earlier
// name, and GetColorValues lists names in this order.
constexpr ColorName kColorNames[] = {{clBlack, "clBlack"},
                                     {clMaroon, "clMaroon"},
                                     {clGreen, "clGreen"},
                                     {clOlive, "clOlive"},
                                     {clNavy, "clNavy"},
                                     {clPurple, "clPurple"},
                                     {clTeal, "clTeal"},
                                     {clGray, "clGray"},
                                     {clSilver, "clSilver"},
                                     {clRed, "clRed"},
                                     {clLime, "clLime"},
                                     {clYellow, "clYellow"},
                                     {clBlue, "clBlue"},
                                     {clFuchsia, "clFuchsia"},
                                     {clAqua, "clAqua"},
                                     {clWhite, "clWhite"},
                                     {clScrollBar, "clScrollBar"},
                                     {clBackground, "clBackground"},
                                     {clActiveCaption, "clActiveCaption"},
                                     {clInactiveCaption, "clInactiveCaption"},
                                     {clMenu, "clMenu"},
                                     {clWindow, "clWindow"},
                                     {clWindowFrame, "clWindowFrame"},
                                     {clMenuText, "clMenuText"},
                                     {clWindowText, "clWindowText"},
                                     {clCaptionText, "clCaptionText"},
                                     {clActiveBorder, "clActiveBorder"},
                                     {clInactiveBorder, "clInactiveBorder"},
                                     {clAppWorkSpace, "clAppWorkSpace"},
                                     {clHighlight, "clHighlight"},
                                     {clHighlightText, "clHighlightText"},
                                     {clBtnFace, "clBtnFace"},
                                     {clBtnShadow, "clBtnShadow"},
                                     {clGrayText, "clGrayText"},
                                     {clBtnText, "clBtnText"},
                                     {clInactiveCaptionText, "clInactiveCaptionText"},
                                     {clBtnHighlight, "clBtnHighlight"},
                                     {cl3DDkShadow, "cl3DDkShadow"},
                                     {cl3DLight, "cl3DLight"},
                                     {clInfoText, "clInfoText"},
                                     {clInfoBk, "clInfoBk"},
                                     {clNone, "clNone"},
                                     {clDefault, "clDefault"}};

}  // namespace

// Negative values are system colours: their low byte indexes kSysColors, and a low byte of 25 or
// more falls back to entry 15. For example a low byte of 5 gives 0xFFFFFF; non-negative values are
// returned unchanged.
TColor ColorToRGB(TColor c) {
  if (c < 0) return kSysColors[(c & 0xFF) < 25 ? (c & 0xFF) : 15];
  return c;
}

// Linear search by exact value; on failure ident is left untouched and false is returned.
bool ColorToIdent(TColor c, std::string& ident) {
  for (const auto& e : kColorNames)
    if (e.value == c) {
      ident = e.name;
      return true;
    }
  return false;
}

// Names are compared with SameText; on failure c is left untouched, which StringToColor relies on
// only by ignoring it.
bool IdentToColor(const std::string& ident, TColor& c) {
  for (const auto& e : kColorNames)
    if (SameText(ident, e.name)) {
      c = e.value;
      return true;
    }
  return false;
}

// A colour without a name becomes "$" and eight hex digits of its unsigned value, e.g. 0x123456
// gives "$00123456"; a negative value prints all 32 bits.
std::string ColorToString(TColor c) {
  std::string s;
  if (ColorToIdent(c, s)) return s;
  char buf[16];
  std::snprintf(buf, sizeof buf, "$%.8X", unsigned(c));
  return buf;
}

// Anything that is not a colour name is handed to StrToInt, so its rules decide what a numeric
// string may look like and what happens on bad input.
TColor StringToColor(const std::string& s) {
  TColor c;
  if (IdentToColor(s, c)) return c;
  return TColor(StrToInt(s));
}

void GetColorValues(const std::function<void(const std::string&)>& proc) {
  for (const auto& e : kColorNames) proc(e.name);
}

// System colours are resolved first, so the QColor is always a plain opaque RGB colour.
QColor ToQColor(TColor c) {
  TColor v = ColorToRGB(c);
  return QColor(GetRValue(v), GetGValue(v), GetBValue(v));
}

// ---------------------------------------------------------------------------------------------
// Graphic objects

void TGraphicsObject::Changed() {
  if (OnChange) OnChange(this);
}

TFont::TFont() = default;
TFont::~TFont() = default;

// Copies all six fields and fires Changed once, even if nothing differed.
void TFont::Assign(const TFont& s) {
  FName = s.FName;
  FHeight = s.FHeight;
  FStyle = s.FStyle;
  FColor = s.FColor;
  FCharset = s.FCharset;
  FPitch = s.FPitch;
  Changed();
}
// An empty name is ignored, so the font keeps its previous family.
void TFont::SetName(const std::string& v) {
  if (v != FName && !v.empty()) {
    FName = v;
    Changed();
  }
}
// Converts the pixel height to points at 96 pixels per inch, taking the magnitude of either sign:
// a height of -16 or 16 gives MulDiv(16, 72, 96) = 12.
int TFont::Size() const {
  return FHeight < 0 ? MulDiv(-FHeight, 72, 96) : MulDiv(FHeight, 72, 96);
}
// Stores a negative height, which ToQFont uses directly as the pixel size: 12 points becomes -16.
void TFont::SetSize(int points) {
  SetHeight(-MulDiv(points, 96, 72));
}
// Like the other setters, fires Changed only when the value actually differs.
void TFont::SetHeight(int v) {
  if (v != FHeight) {
    FHeight = v;
    Changed();
  }
}
void TFont::SetStyle(TFontStyles v) {
  if (v != FStyle) {
    FStyle = v;
    Changed();
  }
}
void TFont::SetColor(TColor v) {
  if (v != FColor) {
    FColor = v;
    Changed();
  }
}
void TFont::SetCharset(int v) {
  if (v != FCharset) {
    FCharset = v;
    Changed();
  }
}
void TFont::SetPitch(TFontPitch v) {
  if (v != FPitch) {
    FPitch = v;
    Changed();
  }
}

namespace {
struct FontSubst {
  const char* from;
  const char* to;
};
// Every target has the Polish letters. Arial, Courier New and Times New Roman map to the
// Liberation families, whose glyph widths match them, so that pages laid out for those fonts
// (the HTML viewer's documents, certificates) break their lines in the same places; the other
// Windows families map to DejaVu. Both are installed with the program's dependencies; a missing
// family falls back to DejaVu.
constexpr FontSubst kFontSubst[] = {{"MS Sans Serif", "DejaVu Sans"},
                                    {"Microsoft Sans Serif", "DejaVu Sans"},
                                    {"Arial", "Liberation Sans"},
                                    {"Tahoma", "DejaVu Sans"},
                                    {"Verdana", "DejaVu Sans"},
                                    {"System", "DejaVu Sans"},
                                    {"MS Shell Dlg", "DejaVu Sans"},
                                    {"MS Shell Dlg 2", "DejaVu Sans"},
                                    {"Helvetica", "Liberation Sans"},
                                    {"Courier New", "Liberation Mono"},
                                    {"Courier", "Liberation Mono"},
                                    {"Lucida Console", "DejaVu Sans Mono"},
                                    {"Fixedsys", "DejaVu Sans Mono"},
                                    {"Terminal", "DejaVu Sans Mono"},
                                    {"Times New Roman", "Liberation Serif"},
                                    {"Times", "Liberation Serif"},
                                    {"Georgia", "DejaVu Serif"}};
}  // namespace

// A name without an entry is returned unchanged; entries are matched with SameText, first match
// wins.
std::string SubstituteFontFamily(const std::string& name) {
  for (const auto& s : kFontSubst)
    if (SameText(name, s.from)) return s.to;
  return name;
}

// Substitution runs first; if Qt's font database still lacks the family, the pitch picks a DejaVu
// fallback. EnsureQtApp is called before the database is queried.
std::string TFont::ResolvedFamily() const {
  std::string fam = SubstituteFontFamily(FName);
  EnsureQtApp();
  if (!QFontDatabase::hasFamily(ToQ(fam))) return FPitch == fpFixed ? "DejaVu Sans Mono" : "DejaVu Sans";
  return fam;
}

namespace {
// Pixel size whose cell height (ascent + descent) is h, per family.
int PixelSizeForCellHeight(const QString& family, int h) {
  // Ratio of pixel size to cell height, measured once per family at 100 px; 0.86 stands in when
  // the metrics report a zero height. If a 100 px font has height 116, the ratio is 0.862, so h =
  // 20 gives lround(17.24) = 17.
  static std::map<QString, double> ratio;
  auto it = ratio.find(family);
  if (it == ratio.end()) {
    QFont f(family);
    f.setPixelSize(100);
    QFontMetrics fm(f);
    it = ratio.emplace(family, fm.height() > 0 ? 100.0 / fm.height() : 0.86).first;
  }
  return std::max(1, int(std::lround(h * it->second)));
}
}  // namespace

QFont ToQFont(const TFont& f) {
  EnsureQtApp();
  QString fam = ToQ(f.ResolvedFamily());
  QFont q(fam);
  int h = f.Height();
  // A negative height is the pixel size itself, a positive one is a cell height converted through
  // the family's ratio, and zero gives 11 px.
  int px = h < 0 ? -h : (h > 0 ? PixelSizeForCellHeight(fam, h) : 11);
  q.setPixelSize(std::max(1, px));
  q.setBold(f.Style() & fsBold);
  q.setItalic(f.Style() & fsItalic);
  q.setUnderline(f.Style() & fsUnderline);
  q.setStrikeOut(f.Style() & fsStrikeOut);
  // Crisp text as the screens were designed for it; no kerning, so that the width of a string
  // is the sum of its characters' widths.
  q.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::NoSubpixelAntialias));
  q.setKerning(false);
  q.setHintingPreference(QFont::PreferFullHinting);
  return q;
}

// The family Qt actually matched for the built font, which can differ from ResolvedFamily when the
// system substitutes another face.
std::string TFont::InstalledFamily() const {
  return FromQ(QFontInfo(ToQFont(*this)).family());
}

namespace {
// Every family name of the fonts the system's font configuration has installed.
QStringList FontconfigFamilies() {
  // Each font contributes every family name it carries (index n counts up until no match), so
  // names repeat across fonts. A failed pattern or object set yields an empty list, and each
  // object that was created is destroyed.
  QStringList names;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* set = pattern && objects ? FcFontList(nullptr, pattern, objects) : nullptr;
  for (int i = 0; set && i < set->nfont; ++i) {
    FcChar8* family = nullptr;
    for (int n = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, n, &family) == FcResultMatch; ++n)
      names << QString::fromUtf8(reinterpret_cast<const char*>(family));
  }
  if (set) FcFontSetDestroy(set);
  if (objects) FcObjectSetDestroy(objects);
  if (pattern) FcPatternDestroy(pattern);
  return names;
}

// The character set a Windows font list gives a family of these writing systems.
int CharSetOf(const QList<QFontDatabase::WritingSystem>& systems) {
  if (systems.contains(QFontDatabase::Latin)) return ANSI_CHARSET;
  if (systems.contains(QFontDatabase::Symbol)) return SYMBOL_CHARSET;
  static const std::pair<QFontDatabase::WritingSystem, int> scripts[] = {
      {QFontDatabase::Cyrillic, RUSSIAN_CHARSET},
      {QFontDatabase::Greek, GREEK_CHARSET},
      {QFontDatabase::Hebrew, HEBREW_CHARSET},
      {QFontDatabase::Arabic, ARABIC_CHARSET},
      {QFontDatabase::Thai, THAI_CHARSET},
      {QFontDatabase::Vietnamese, VIETNAMESE_CHARSET},
      {QFontDatabase::Japanese, SHIFTJIS_CHARSET},
      {QFontDatabase::Korean, HANGEUL_CHARSET},
      {QFontDatabase::SimplifiedChinese, GB2312_CHARSET},
      {QFontDatabase::TraditionalChinese, CHINESEBIG5_CHARSET},
  };
  for (const auto& [system, charSet] : scripts)
    if (systems.contains(system)) return charSet;
  return DEFAULT_CHARSET;
}

// The families of Qt's font list; only those of installed fonts when InstalledOnly (Qt adds generic
// names of its own, "Monospace", "Serif" and "Sans Serif", that no font has).
std::vector<TFontFamilyInfo> QtFontFamilies(bool InstalledOnly) {
  EnsureQtApp();
  std::vector<TFontFamilyInfo> out;
  // The fontconfig list is only fetched when filtering; otherwise the empty list is never
  // consulted.
  const QStringList installed = InstalledOnly ? FontconfigFamilies() : QStringList();
  const QStringList fams = QFontDatabase::families();
  for (const QString& f : fams) {
    // Names are compared case-insensitively against fontconfig's families.
    if (InstalledOnly && !installed.contains(f, Qt::CaseInsensitive)) continue;
    TFontFamilyInfo i;
    i.Name = FromQ(f);
    if (i.Name.empty()) continue;
    i.FixedPitch = QFontDatabase::isFixedPitch(f);
    i.TrueType = QFontDatabase::isSmoothlyScalable(f);
    i.CharSet = CharSetOf(QFontDatabase::writingSystems(f));
    out.push_back(i);
  }
  // Sorted case-insensitively, regardless of the order the font database reports.
  std::sort(out.begin(), out.end(), [](const TFontFamilyInfo& a, const TFontFamilyInfo& b) {
    return QString::compare(ToQ(a.Name), ToQ(b.Name), Qt::CaseInsensitive) < 0;
  });
  return out;
}
}  // namespace

std::vector<TFontFamilyInfo> InstalledFontFamilies() {
  return QtFontFamilies(true);
}

// Also lists the Windows family names of kFontSubst that Qt lacks, so a font name stored in a form
// or document can still be chosen. Their FixedPitch comes from the substitute family, while
// TrueType and CharSet keep their defaults. The list is sorted again after these additions.
std::vector<TFontFamilyInfo> EnumFontFamilies() {
  std::vector<TFontFamilyInfo> out = QtFontFamilies(false);
  for (const auto& s : kFontSubst) {
    if (std::any_of(out.begin(), out.end(),
                    [&](const TFontFamilyInfo& i) { return SameText(i.Name, s.from); }))
      continue;
    TFontFamilyInfo i;
    i.Name = s.from;
    i.FixedPitch = QFontDatabase::isFixedPitch(QString::fromLatin1(s.to));
    out.push_back(i);
  }
  std::sort(out.begin(), out.end(), [](const TFontFamilyInfo& a, const TFontFamilyInfo& b) {
    return QString::compare(ToQ(a.Name), ToQ(b.Name), Qt::CaseInsensitive) < 0;
  });
  return out;
}

// Copies all four fields and fires Changed once, whether or not anything differed.
void TPen::Assign(const TPen& s) {
  FColor = s.FColor;
  FWidth = s.FWidth;
  FStyle = s.FStyle;
  FMode = s.FMode;
  Changed();
}
void TPen::SetColor(TColor v) {
  if (v != FColor) {
    FColor = v;
    Changed();
  }
}
void TPen::SetWidth(int v) {
  if (v != FWidth) {
    FWidth = v;
    Changed();
  }
}
void TPen::SetStyle(TPenStyle v) {
  if (v != FStyle) {
    FStyle = v;
    Changed();
  }
}
void TPen::SetMode(TPenMode v) {
  if (v != FMode) {
    FMode = v;
    Changed();
  }
}

TBrush::TBrush() = default;
TBrush::~TBrush() = default;
void TBrush::Assign(const TBrush& s) {
  FColor = s.FColor;
  FStyle = s.FStyle;
  FBitmap = s.FBitmap;
  Changed();
}
void TBrush::SetColor(TColor v) {
  // Setting any colour on a clear brush, even the same one, turns the brush solid. For example,
  // bsClear plus SetColor(clRed) gives a red solid brush.
  if (v != FColor || FStyle == bsClear) {
    FColor = v;
    if (FStyle == bsClear) FStyle = bsSolid;
    Changed();
  }
}
void TBrush::SetStyle(TBrushStyle v) {
  if (v != FStyle) {
    FStyle = v;
    Changed();
  }
}
// Only the pointer is stored (Assign copies it too), and MakeBrush reads the picture at drawing
// time, so the picture has to remain alive while the brush uses it.
void TBrush::SetBitmap(TBitmap* b) {
  FBitmap = b;
  Changed();
}

// ---------------------------------------------------------------------------------------------
// Regions

TRegion::TRegion() : FImpl(new Impl) {}
TRegion::TRegion(const TRect& r) : FImpl(new Impl{QRegion(ToQRect(r))}) {}
// Copying builds a separate Impl holding a copy of the region, while assignment overwrites the
// region inside this object's existing Impl.
TRegion::TRegion(const TRegion& o) : FImpl(new Impl{o.FImpl->r}) {}
TRegion& TRegion::operator=(const TRegion& o) {
  FImpl->r = o.FImpl->r;
  return *this;
}
TRegion::~TRegion() = default;
// Collects, row by row, the runs of pixels whose RGB differs from the key, one rectangle one pixel
// high per run; alpha is ignored. A row K A A K B with key K adds [1,3) and [4,5).
TRegion TRegion::FromMask(const TBitmap& bmp, TColor keyColor) {
  TRegion out;
  const uint32_t key = ToArgb(keyColor & 0xFFFFFF) & 0xFFFFFF;
  for (int y = 0; y < bmp.Height(); ++y) {
    const uint32_t* s = bmp.ScanLine(y);
    int x = 0;
    while (x < bmp.Width()) {
      while (x < bmp.Width() && (s[x] & 0xFFFFFF) == key) ++x;
      int start = x;
      while (x < bmp.Width() && (s[x] & 0xFFFFFF) != key) ++x;
      if (x > start) out.FImpl->r += QRect(start, y, x - start, 1);
    }
  }
  return out;
}
// Every set operation returns a new region and leaves both operands unchanged.
TRegion TRegion::United(const TRegion& o) const {
  TRegion t;
  t.FImpl->r = FImpl->r.united(o.FImpl->r);
  return t;
}
TRegion TRegion::Subtracted(const TRegion& o) const {
  TRegion t;
  t.FImpl->r = FImpl->r.subtracted(o.FImpl->r);
  return t;
}
TRegion TRegion::Intersected(const TRegion& o) const {
  TRegion t;
  t.FImpl->r = FImpl->r.intersected(o.FImpl->r);
  return t;
}
TRegion TRegion::Translated(int dx, int dy) const {
  TRegion t;
  t.FImpl->r = FImpl->r.translated(dx, dy);
  return t;
}
bool TRegion::Contains(int x, int y) const {
  return FImpl->r.contains(QPoint(x, y));
}
bool TRegion::IsEmpty() const {
  return FImpl->r.isEmpty();
}
TRect TRegion::BoundingRect() const {
  return FromQRect(FImpl->r.boundingRect());
}
// The rectangles the QRegion is made of, in the region's own coordinates.
std::vector<TRect> TRegion::Rects() const {
  std::vector<TRect> v;
  for (const QRect& r : FImpl->r) v.push_back(FromQRect(r));
  return v;
}

// ---------------------------------------------------------------------------------------------
// Canvas

struct TCanvas::State {
  struct Saved {
    bool hasClip;
    QRegion clip;
    int mapMode;
    QPoint winOrg, vpOrg;
    QSize winExt, vpExt;
    unsigned align;
  };
  bool hasClip = false;
  // Kept in device pixels, so later changes of the mapping do not move an existing clip.
  QRegion clip;  // device pixels
  int mapMode = MM_TEXT;
  QPoint winOrg, vpOrg;
  QSize winExt{1, 1}, vpExt{1, 1};
  // Extra pixels per break character set by SetTextJustification; text calls pass it as the font's
  // word spacing.
  double justify = 0;
  std::vector<Saved> saved;
};

TCanvas::TCanvas() : FFont(new TFont), FPen(new TPen), FBrush(new TBrush), FState(new State) {}
TCanvas::~TCanvas() = default;

void TCanvas::Attach(std::shared_ptr<TCanvasTarget> t) {
  FTarget = std::move(t);
}
void TCanvas::Detach() {
  FTarget.reset();
}
// A canvas counts as usable when its target has either an external painter or a drawable.
bool TCanvas::HandleAllocated() const {
  return FTarget && (FTarget->painter || FTarget->Drawable());
}
// The target's callback receives the device rectangle as a QRect, and OnChanged receives the same
// rectangle; either one may be unset.
void TCanvas::NotifyChanged(const TRect& r) {
  if (FTarget && FTarget->changed) FTarget->changed(ToQRect(r));
  if (OnChanged) OnChanged(r);
}

// Gives the helpers below access to the canvas's private target and state.
struct CanvasAccess {
  // Device point = target origin + viewport origin + (logical - window origin) * scale, with
  // scaling only in MM_ANISOTROPIC and only for nonzero window extents. With winOrg (5,5), winExt
  // 100x100, vpExt 200x50 and origin (10,0), the logical point (15,25) maps to (30,10).
  static QTransform Transform(const TCanvas* c) {
    const auto& s = *c->FState;
    QTransform t;
    QPoint o = c->FTarget ? c->FTarget->origin : QPoint();
    t.translate(o.x() + s.vpOrg.x(), o.y() + s.vpOrg.y());
    if (s.mapMode == MM_ANISOTROPIC && s.winExt.width() && s.winExt.height())
      t.scale(double(s.vpExt.width()) / s.winExt.width(), double(s.vpExt.height()) / s.winExt.height());
    t.translate(-s.winOrg.x(), -s.winOrg.y());
    return t;
  }
  // The clip always stays within the target's bounds; with no clip set, the bounds themselves are
  // the clip.
  static QRegion DeviceClip(const TCanvas* c) {
    QRect b = c->FTarget->Bounds();
    if (c->FState->hasClip) return c->FState->clip.intersected(b);
    return QRegion(b);
  }
  static QRect MapRect(const TCanvas* c, const TRect& r) {
    return Transform(c).mapRect(QRectF(r.Left, r.Top, r.Width(), r.Height())).toAlignedRect();
  }
  // Rounds both mapped corners to the nearest pixel and builds an inclusive QRect from the smaller
  // to the larger, so flipped extents come out normalised. Under identity, (2,3) sized 4x5 covers
  // columns 2..5 and rows 3..7; a zero width gives an empty rectangle.
  static QRect MapRectExact(const TCanvas* c, int x, int y, int w, int h) {
    QTransform t = Transform(c);
    QPointF a = t.map(QPointF(x, y)), b = t.map(QPointF(x + w, y + h));
    int x0 = int(std::lround(a.x())), y0 = int(std::lround(a.y()));
    int x1 = int(std::lround(b.x())), y1 = int(std::lround(b.y()));
    return QRect(QPoint(std::min(x0, x1), std::min(y0, y1)),
                 QPoint(std::max(x0, x1) - 1, std::max(y0, y1) - 1));
  }
  static TCanvasTarget* T(const TCanvas* c) { return c->FTarget.get(); }
  static TCanvas::State& S(TCanvas* c) { return *c->FState; }
};

namespace {

// Opens a painter on the canvas target with its clip and mapping applied.
class Painting {
 public:
  // Uses the target's own painter when there is one, saving its state for the destructor to
  // restore; otherwise opens a painter on the target's image. With neither, p_ stays null, and
  // every caller returns on a false Painting.
  explicit Painting(TCanvas* c) : c_(c) {
    TCanvasTarget* t = c->Target();
    if (!t) return;
    if (t->painter) {
      p_ = t->painter;
      p_->save();
      external_ = true;
    } else if (QImage* image = t->Image(); image && !image->isNull()) {
      own_.begin(image);
      p_ = &own_;
    } else {
      return;
    }
    // The clip is set under the identity transform because the device clip is in device pixels and
    // Qt interprets a clip region in the current world transform; only then is the mapping
    // installed.
    p_->setWorldTransform(QTransform());
    p_->setClipRegion(CanvasAccess::DeviceClip(c));
    p_->setWorldTransform(CanvasAccess::Transform(c));
    // Antialiasing is off so shapes and images land on whole pixels, as the screens expect.
    p_->setRenderHint(QPainter::Antialiasing, false);
    p_->setRenderHint(QPainter::TextAntialiasing, false);
    p_->setRenderHint(QPainter::SmoothPixmapTransform, false);
  }
  // An external painter gets back its earlier state; an own painter is ended, which finishes
  // drawing into the image.
  ~Painting() {
    if (!p_) return;
    if (external_)
      p_->restore();
    else
      own_.end();
  }
  QPainter* operator->() { return p_; }
  QPainter* get() { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  TCanvas* c_;
  QPainter own_;
  QPainter* p_ = nullptr;
  bool external_ = false;
};

// Widths of 0 or 1 become Qt's cosmetic width 0, one device pixel whatever the mapping. psClear
// gives no pen, and any style not listed is drawn solid.
QPen MakePen(const TPen* p) {
  if (p->Style() == psClear) return QPen(Qt::NoPen);
  QPen q(ToQColor(p->Color()));
  q.setWidth(p->Width() <= 1 ? 0 : p->Width());
  switch (p->Style()) {
    case psDash:
      q.setStyle(Qt::DashLine);
      break;
    case psDot:
      q.setStyle(Qt::DotLine);
      break;
    case psDashDot:
      q.setStyle(Qt::DashDotLine);
      break;
    case psDashDotDot:
      q.setStyle(Qt::DashDotDotLine);
      break;
    default:
      q.setStyle(Qt::SolidLine);
  }
  return q;
}

// Pen modes not listed draw normally with source-over.
QPainter::CompositionMode PenComposition(const TPen* p) {
  switch (p->Mode()) {
    case pmXor:
      return QPainter::RasterOp_SourceXorDestination;
    case pmNot:
      return QPainter::RasterOp_NotDestination;
    case pmMask:
      return QPainter::RasterOp_SourceAndDestination;
    case pmMerge:
      return QPainter::RasterOp_SourceOrDestination;
    case pmNotXor:
      return QPainter::RasterOp_NotSourceXorDestination;
    default:
      return QPainter::CompositionMode_SourceOver;
  }
}

// A non-empty brush bitmap overrides both style and colour and is tiled as a texture; otherwise
// the style picks a hatch pattern in the brush colour.
QBrush MakeBrush(const TBrush* b) {
  if (b->Style() == bsClear) return QBrush(Qt::NoBrush);
  if (b->Bitmap() && !b->Bitmap()->Empty()) return QBrush(b->Bitmap()->Data()->image);
  Qt::BrushStyle st = Qt::SolidPattern;
  switch (b->Style()) {
    case bsHorizontal:
      st = Qt::HorPattern;
      break;
    case bsVertical:
      st = Qt::VerPattern;
      break;
    case bsFDiagonal:
      st = Qt::FDiagPattern;
      break;
    case bsBDiagonal:
      st = Qt::BDiagPattern;
      break;
    case bsCross:
      st = Qt::CrossPattern;
      break;
    case bsDiagCross:
      st = Qt::DiagCrossPattern;
      break;
    default:
      break;
  }
  return QBrush(ToQColor(b->Color()), st);
}

// Maps a logical rectangle to device pixels and widens it by one pixel on every side, so change
// notices also cover rounding and pen overhang.
QRect DevRect(TCanvas* c, const QRectF& logical) {
  return CanvasAccess::Transform(c).mapRect(logical).toAlignedRect().adjusted(-1, -1, 1, 1);
}

}  // namespace

// Fills with the brush alone, ignoring the pen; a clear brush or an empty rectangle draws nothing
// and reports nothing.
void TCanvas::FillRect(const TRect& r) {
  if (r.IsEmpty() || FBrush->Style() == bsClear) return;
  Painting p(this);
  if (!p) return;
  p->fillRect(QRect(r.Left, r.Top, r.Width(), r.Height()), MakeBrush(FBrush.get()));
  NotifyChanged(FromQRect(DevRect(this, ToQRect(r))));
}

// Draws a frame one logical pixel wide with the brush, not the pen; QRect's right() and bottom()
// are the last pixels inside, so the four strips stay inside r.
void TCanvas::FrameRect(const TRect& r) {
  if (r.IsEmpty()) return;
  Painting p(this);
  if (!p) return;
  QBrush b = MakeBrush(FBrush.get());
  QRect q = ToQRect(r);
  p->fillRect(QRect(q.left(), q.top(), q.width(), 1), b);
  p->fillRect(QRect(q.left(), q.bottom(), q.width(), 1), b);
  p->fillRect(QRect(q.left(), q.top(), 1, q.height()), b);
  p->fillRect(QRect(q.right(), q.top(), 1, q.height()), b);
  NotifyChanged(FromQRect(DevRect(this, q)));
}

// Corners are normalised first so either order works. The fill uses the default composition; the
// pen's raster mode is applied only afterwards, to the outline.
void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  Painting p(this);
  if (!p) return;
  QRect q(x1, y1, x2 - x1, y2 - y1);
  if (FBrush->Style() != bsClear) {
    // Without a pen the filled area is one pixel smaller on the right and bottom.
    QRect f = FPen->Style() == psClear ? q.adjusted(0, 0, -1, -1) : q;
    p->fillRect(f, MakeBrush(FBrush.get()));
  }
  if (FPen->Style() != psClear && q.width() > 0 && q.height() > 0) {
    p->setCompositionMode(PenComposition(FPen.get()));
    p->setPen(MakePen(FPen.get()));
    p->setBrush(Qt::NoBrush);
    int w = std::max(1, FPen->Width());
    // A one-pixel pen runs along the outermost pixels inside q. A wider pen is centred half its
    // width inside, so the stroke stays within the rectangle: w = 3 on 0..10 strokes along
    // 1.5..8.5 and covers 0..10.
    if (w <= 1)
      p->drawRect(q.adjusted(0, 0, -1, -1));
    else
      p->drawRect(QRectF(q).adjusted(w / 2.0, w / 2.0, -w / 2.0, -w / 2.0));
  }
  NotifyChanged(FromQRect(DevRect(this, q)));
}

// rx and ry are the corner ellipse's diameters, halved into Qt's radii. The rectangle loses one
// pixel for Qt's inclusive outline, corners are not normalised, and the pen mode is not applied.
void TCanvas::RoundRect(int x1, int y1, int x2, int y2, int rx, int ry) {
  Painting p(this);
  if (!p) return;
  p->setPen(MakePen(FPen.get()));
  p->setBrush(MakeBrush(FBrush.get()));
  p->drawRoundedRect(QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1), rx / 2.0, ry / 2.0);
  NotifyChanged(FromQRect(DevRect(this, QRect(x1, y1, x2 - x1, y2 - y1))));
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2) {
  Painting p(this);
  if (!p) return;
  p->setPen(MakePen(FPen.get()));
  p->setBrush(MakeBrush(FBrush.get()));
  p->drawEllipse(QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1));
  NotifyChanged(FromQRect(DevRect(this, QRect(x1, y1, x2 - x1, y2 - y1))));
}

namespace {
// Angle in degrees counterclockwise from the positive x axis around the box centre, with y negated
// because screen y grows downward. In the box (0,0,10,10), the point (10,5) gives 0 and (5,0)
// gives 90.
double RadialAngle(int x1, int y1, int x2, int y2, int px, int py) {
  double cx = (x1 + x2) / 2.0, cy = (y1 + y2) / 2.0;
  return std::atan2(-(py - cy), px - cx) * 180.0 / M_PI;
}
}  // namespace

// Runs counterclockwise from the start radial to the end radial; equal angles give a span of 0,
// which becomes a full circle of 360. Qt takes angles in sixteenths of a degree.
void TCanvas::Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  Painting p(this);
  if (!p) return;
  double a0 = RadialAngle(x1, y1, x2, y2, x3, y3), a1 = RadialAngle(x1, y1, x2, y2, x4, y4);
  double span = a1 - a0;
  if (span <= 0) span += 360;
  p->setPen(MakePen(FPen.get()));
  p->drawArc(QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1), int(std::lround(a0 * 16)), int(std::lround(span * 16)));
  NotifyChanged(FromQRect(DevRect(this, QRect(x1, y1, x2 - x1, y2 - y1))));
}

void TCanvas::Pie(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  Painting p(this);
  if (!p) return;
  double a0 = RadialAngle(x1, y1, x2, y2, x3, y3), a1 = RadialAngle(x1, y1, x2, y2, x4, y4);
  double span = a1 - a0;
  if (span <= 0) span += 360;
  p->setPen(MakePen(FPen.get()));
  p->setBrush(MakeBrush(FBrush.get()));
  p->drawPie(QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1), int(std::lround(a0 * 16)), int(std::lround(span * 16)));
  NotifyChanged(FromQRect(DevRect(this, QRect(x1, y1, x2 - x1, y2 - y1))));
}

// Closed and filled with the brush; an empty point list changes nothing.
void TCanvas::Polygon(const std::vector<TPoint>& pts) {
  if (pts.empty()) return;
  Painting p(this);
  if (!p) return;
  QPolygon poly;
  for (auto& pt : pts) poly << QPoint(pt.X, pt.Y);
  p->setPen(MakePen(FPen.get()));
  p->setBrush(MakeBrush(FBrush.get()));
  p->drawPolygon(poly);
  NotifyChanged(FromQRect(DevRect(this, poly.boundingRect())));
}

// Pen only; the pen position moves to the last point, and an empty list changes nothing, not even
// the pen position.
void TCanvas::Polyline(const std::vector<TPoint>& pts) {
  if (pts.empty()) return;
  Painting p(this);
  if (!p) return;
  QPolygon poly;
  for (auto& pt : pts) poly << QPoint(pt.X, pt.Y);
  p->setCompositionMode(PenComposition(FPen.get()));
  p->setPen(MakePen(FPen.get()));
  p->drawPolyline(poly);
  FPenPos = pts.back();
  NotifyChanged(FromQRect(DevRect(this, poly.boundingRect())));
}

void TCanvas::MoveTo(int x, int y) {
  FPenPos = TPoint(x, y);
}

// The pen position moves to (x, y) even when nothing is drawn, whether from a missing target, a
// clear pen or a zero-length line.
void TCanvas::LineTo(int x, int y) {
  Painting p(this);
  TPoint from = FPenPos;
  FPenPos = TPoint(x, y);
  if (!p || FPen->Style() == psClear) return;
  p->setCompositionMode(PenComposition(FPen.get()));
  p->setPen(MakePen(FPen.get()));
  // The end point itself is not drawn, as with the Windows line.
  QLineF line(from.X, from.Y, x, y);
  if (from.X == x && from.Y == y) return;
  double len = line.length();
  // The line is shortened by one unit along its direction, then rounded, to leave out the end
  // point: (0,0) to (10,0) draws through (9,0). A line of length 1 or less draws only its start
  // pixel.
  if (len > 1) {
    QPointF d = (line.p2() - line.p1()) / len;
    QPointF end = line.p2() - d;
    p->drawLine(QPointF(from.X, from.Y), QPointF(std::round(end.x()), std::round(end.y())));
  } else {
    p->drawPoint(from.X, from.Y);
  }
  NotifyChanged(FromQRect(DevRect(this, QRect(QPoint(std::min(from.X, x), std::min(from.Y, y)),
                                              QPoint(std::max(from.X, x), std::max(from.Y, y))))));
}

// Only on image targets, and straight into the pixels without a Painting: each pixel is checked
// against the device clip, and its RGB is inverted while alpha is forced opaque. On a 5-pixel top
// edge, offsets 0, 2 and 4 are inverted; the side loop skips the corner rows already done.
void TCanvas::DrawFocusRect(const TRect& r) {
  // Dotted frame inverting every other pixel, so that drawing it twice removes it.
  TCanvasTarget* t = FTarget.get();
  if (!t || !t->Image() || r.IsEmpty()) return;
  QRect d = CanvasAccess::MapRectExact(this, r.Left, r.Top, r.Width(), r.Height());
  QRegion clip = CanvasAccess::DeviceClip(this);
  auto inv = [&](int x, int y) {
    if (!clip.contains(QPoint(x, y))) return;
    QRgb* px = reinterpret_cast<QRgb*>(t->image->scanLine(y)) + x;
    *px = (*px ^ 0x00FFFFFFu) | 0xFF000000u;
  };
  for (int x = d.left(); x <= d.right(); ++x) {
    if (((x - d.left()) & 1) == 0) {
      inv(x, d.top());
      if (d.bottom() != d.top()) inv(x, d.bottom());
    }
  }
  for (int y = d.top() + 1; y < d.bottom(); ++y) {
    if (((y - d.top()) & 1) == 0) {
      inv(d.left(), y);
      if (d.right() != d.left()) inv(d.right(), y);
    }
  }
  NotifyChanged(FromQRect(d));
}

// Each ring paints top and left in topColor without their last pixel, and right and bottom in
// bottomColor at full length, so bottomColor owns the top-right and bottom-left corners. r shrinks
// by one per ring and is returned shrunk: width 2 on (0,0,10,10) leaves (2,2,8,8). The loop stops
// early once r is empty.
void TCanvas::Frame3D(TRect& r, TColor topColor, TColor bottomColor, int width) {
  Painting p(this);
  if (!p) return;
  QRect start = ToQRect(r);
  for (int i = 0; i < width; ++i) {
    QRect q = ToQRect(r);
    if (q.width() <= 0 || q.height() <= 0) break;
    QColor tc = ToQColor(topColor), bc = ToQColor(bottomColor);
    p->fillRect(QRect(q.left(), q.top(), q.width() - 1, 1), tc);
    p->fillRect(QRect(q.left(), q.top(), 1, q.height() - 1), tc);
    p->fillRect(QRect(q.right(), q.top(), 1, q.height()), bc);
    p->fillRect(QRect(q.left(), q.bottom(), q.width(), 1), bc);
    r = InflateRect(r, -1, -1);
  }
  NotifyChanged(FromQRect(DevRect(this, start)));
}

void Frame3D(TCanvas* c, TRect& r, TColor topColor, TColor bottomColor, int width) {
  c->Frame3D(r, topColor, bottomColor, width);
}

// SetColor turns a clear brush solid, so the style is put back separately after the fill; each
// setter fires the brush's Changed.
void TCanvas::FloodFillRect(const TRect& r, TColor c) {
  TColor old = FBrush->Color();
  TBrushStyle st = FBrush->Style();
  FBrush->SetColor(c);
  FillRect(r);
  FBrush->SetColor(old);
  FBrush->SetStyle(st);
}

// --- text -------------------------------------------------------------------------------------

namespace {
// A font as the canvas draws and measures with it. Building one (the family lookup in the font
// database, the metrics of a new font) costs far more than measuring a string, and layout code
// measures thousands of strings in a handful of fonts, so fonts are kept by what the QFont is
// built from: name, height, style, pitch and the word spacing of justified text. A changed font
// simply has another key, so no notification is needed.
struct CanvasFontKey {
  std::string name;
  int height = 0;
  TFontStyles style = 0;
  TFontPitch pitch = fpDefault;
  double wordSpacing = 0;
  bool operator==(const CanvasFontKey&) const = default;
};

// Folds the fields together with a multiplier; a collision only costs an extra key comparison.
struct CanvasFontKeyHash {
  size_t operator()(const CanvasFontKey& k) const {
    size_t h = std::hash<std::string>()(k.name);
    for (size_t v : {size_t(k.height), size_t(k.style), size_t(k.pitch), std::hash<double>()(k.wordSpacing)})
      h = h * 1000003u ^ v;
    return h;
  }
};

struct CanvasFontEntry {
  // The metrics are built once with the font; fixedPitch comes from QFontInfo, so it describes the
  // face Qt actually matched.
  explicit CanvasFontEntry(const QFont& f) : font(f), metrics(f), fixedPitch(QFontInfo(f).fixedPitch()) {}
  QFont font;
  QFontMetrics metrics;
  bool fixedPitch;
};

// The mutex covers both lookup and insertion, so a font is also built under the lock. Entries are
// shared pointers, so a caller keeps its entry when the cache is cleared. At 256 entries the whole
// cache is dropped before the new one is added, and a word spacing of 0 leaves Qt's spacing alone.
std::shared_ptr<const CanvasFontEntry> CanvasFont(TCanvas* c, double wordSpacing = 0) {
  const TFont& tf = *c->Font();
  CanvasFontKey key{tf.Name(), tf.Height(), tf.Style(), tf.Pitch(), wordSpacing};
  // Never freed: fonts must not outlive the toolkit at exit. Bounded: a program uses few fonts,
  // and the cache starts over should something keep making new ones.
  static auto* cache =
      new std::unordered_map<CanvasFontKey, std::shared_ptr<const CanvasFontEntry>, CanvasFontKeyHash>();
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  auto it = cache->find(key);
  if (it != cache->end()) return it->second;
  QFont f = ToQFont(tf);
  if (wordSpacing) f.setWordSpacing(wordSpacing);
  if (cache->size() >= 256) cache->clear();
  auto entry = std::make_shared<const CanvasFontEntry>(f);
  cache->emplace(std::move(key), entry);
  return entry;
}
}  // namespace

void TCanvas::SetTextJustification(int extra, int breakCount) {
  // Spreads the extra pixels evenly over the breaks: 10 over 4 gives 2.5 per blank. A break count
  // of zero or less turns justification off.
  FState->justify = (breakCount > 0) ? double(extra) / breakCount : 0;
}

namespace {
// Where TextOut puts a text: the top left of its cell, by the canvas's alignment.
QPoint TextCellOrigin(unsigned align, const QFontMetrics& fm, int x, int y, int w) {
  int left = x;
  // TA_CENTER is tested as a whole mask first because it shares a bit with TA_RIGHT (likewise
  // TA_BASELINE with TA_BOTTOM). A centred text of width 40 at x = 100 starts at 80, and with the
  // baseline at y = 50 and ascent 12 its cell starts at 38.
  if ((align & TA_CENTER) == TA_CENTER)
    left = x - w / 2;
  else if (align & TA_RIGHT)
    left = x - w;
  int top = y;
  if ((align & TA_BASELINE) == TA_BASELINE)
    top = y - fm.ascent();
  else if (align & TA_BOTTOM)
    top = y - fm.height();
  return QPoint(left, top);
}

// The cell of a text put at Origin and the ink of its glyphs, which may reach past the cell.
QRect TextCellAndInk(const QFontMetrics& fm, const QString& s, QPoint Origin, int w) {
  // Qt's glyph bounding rectangle is relative to the baseline, so it is moved down by the ascent
  // before being united with the cell.
  return QRect(Origin.x(), Origin.y(), w, fm.height()) |
         fm.boundingRect(s).translated(Origin.x(), Origin.y() + fm.ascent());
}
}  // namespace

namespace {
// The characters of a text in the canvas's font: the program's CP1250 bytes, except in a font of
// the Shift-JIS character set, whose text is in code page 932 (a Japanese page keeps its bytes).
// Ends, when given, receives for each character the offset in text just past its bytes.
QString CanvasText(const TFont& f, const std::string& text, std::vector<size_t>* ends = nullptr) {
  // In a Shift-JIS font one character may take two bytes, so the converter fills the byte ends;
  // the other branch records one byte per character, giving ends of 1, 2, ..., n.
  if (f.Charset() == SHIFTJIS_CHARSET) {
    const std::u16string u = CodePageToUtf16(text, 932, ends);
    return QString(reinterpret_cast<const QChar*>(u.data()), qsizetype(u.size()));
  }
  if (ends) {
    ends->resize(text.size());
    for (size_t i = 0; i < text.size(); ++i) (*ends)[i] = i + 1;
  }
  return ToQ(text);
}
}  // namespace

// The pen position moves to x plus the text width at the same y, whatever the alignment and even
// when there is nothing to draw on. A non-clear brush fills the text cell behind the glyphs, which
// are drawn at the baseline, top plus ascent.
void TCanvas::TextOut(int x, int y, const std::string& text) {
  QString s = CanvasText(*FFont, text);
  const auto cf = CanvasFont(this, FState->justify);
  const QFont& f = cf->font;
  const QFontMetrics& fm = cf->metrics;
  int w = fm.horizontalAdvance(s);
  FPenPos = TPoint(x + w, y);
  Painting p(this);
  if (!p) return;
  const QPoint o = TextCellOrigin(FTextAlign, fm, x, y, w);
  const int left = o.x(), top = o.y();
  const QRect cell(left, top, w, fm.height());
  if (FBrush->Style() != bsClear) p->fillRect(cell, ToQColor(FBrush->Color()));
  p->setFont(f);
  p->setPen(ToQColor(FFont->Color()));
  p->drawText(QPoint(left, top + fm.ascent()), s);
  // A listener that keeps the pixels hears of the glyphs' ink too; a repaint of the cell is
  // enough for a window.
  NotifyChanged(FromQRect(DevRect(this, OnChanged ? TextCellAndInk(fm, s, o, w) : cell)));
}

// Measures only: the device rectangle TextOut would report to a pixel-keeping listener, cell and
// ink plus the one-pixel margin, without drawing anything.
TRect TCanvas::TextOutRect(int x, int y, const std::string& text) {
  QString s = CanvasText(*FFont, text);
  const auto cf = CanvasFont(this, FState->justify);
  const QFontMetrics& fm = cf->metrics;
  const int w = fm.horizontalAdvance(s);
  return FromQRect(DevRect(this, TextCellAndInk(fm, s, TextCellOrigin(FTextAlign, fm, x, y, w), w)));
}

// Clips to r through SaveDC/RestoreDC and fills all of r with the brush. The text is then drawn
// with the brush cleared, so only r is filled and the text cell is not painted a second time; the
// brush style is restored afterwards.
void TCanvas::TextRect(const TRect& r, int x, int y, const std::string& text) {
  int saved = SaveDC();
  IntersectClipRect(r);
  if (FBrush->Style() != bsClear) FillRect(r);
  TBrushStyle st = FBrush->Style();
  FBrush->SetStyle(bsClear);
  TextOut(x, y, text);
  FBrush->SetStyle(st);
  RestoreDC(saved);
}

int TCanvas::TextWidth(const std::string& text) {
  return TextExtent(text).cx;
}
int TCanvas::TextHeight(const std::string& text) {
  return TextExtent(text).cy;
}
// The height is always the font's cell height, whatever the text; the width includes the
// justification spacing.
TSize TCanvas::TextExtent(const std::string& text) {
  const auto cf = CanvasFont(this, FState->justify);
  const QFontMetrics& fm = cf->metrics;
  return TSize(fm.horizontalAdvance(CanvasText(*FFont, text)), fm.height());
}

// dx gets one entry per byte: the width of the prefix through the character holding that byte. fit
// counts the bytes of the leading characters whose prefix fits, and a negative maxExtent lets
// every character fit. For "ab" with prefix widths 6 and 13 and a maxExtent of 10, fit is 1 and dx
// is {6, 13}; empty text returns width 0.
TSize TCanvas::GetTextExtentExPoint(const std::string& text, int maxExtent, int* fit, std::vector<int>* dx) {
  // Counted in bytes: both bytes of a double-byte character end where the character ends, and
  // the characters that fit never end inside one.
  std::vector<size_t> ends;
  QString s = CanvasText(*FFont, text, &ends);
  const auto cf = CanvasFont(this, FState->justify);
  const QFontMetrics& fm = cf->metrics;
  if (dx) dx->assign(text.size(), 0);
  int count = 0;
  bool stopped = false;
  int w = 0;
  size_t from = 0;
  for (int i = 0; i < s.size(); ++i) {
    w = fm.horizontalAdvance(s.left(i + 1));
    const size_t end = ends[size_t(i)];
    if (dx)
      for (size_t b = from; b < end; ++b) (*dx)[b] = w;
    // Once a character fails to fit, stopped keeps any later character from counting, even if its
    // prefix came out narrower.
    if (!stopped && (maxExtent < 0 || w <= maxExtent))
      count = int(end);
    else
      stopped = true;
    from = end;
  }
  if (fit) *fit = count;
  return TSize(w, fm.height());
}

// Uses the font without justification spacing. Internal leading is the cell height minus the pixel
// size, the average width is at least 1, and the overhang is always 0.
TTextMetric TCanvas::GetTextMetrics() {
  const auto cf = CanvasFont(this);
  const QFont& f = cf->font;
  const QFontMetrics& fm = cf->metrics;
  TTextMetric m;
  m.tmAscent = fm.ascent();
  m.tmDescent = fm.descent();
  m.tmHeight = fm.height();
  m.tmInternalLeading = std::max(0, fm.height() - f.pixelSize());
  m.tmExternalLeading = std::max(0, fm.leading());
  m.tmAveCharWidth = std::max(1, int(std::lround(fm.averageCharWidth())));
  m.tmMaxCharWidth = std::max(m.tmAveCharWidth, fm.maxWidth());
  m.tmOverhang = 0;
  m.FixedPitch = cf->fixedPitch;
  return m;
}

namespace {
struct TextLine {
  QString text;
  int underline = -1;  // index of the accelerator character in text
};

// Removes '&' prefixes ("&&" stays one '&'); returns the underlined index or -1.
int StripPrefix(QString& s) {
  QString out;
  int ul = -1;
  for (int i = 0; i < s.size(); ++i) {
    if (s[i] == QLatin1Char('&') && i + 1 < s.size()) {
      ++i;
      if (s[i] != QLatin1Char('&') && ul < 0) ul = out.size();
    }
    out += s[i];
  }
  s = out;
  return ul;
}

// Single-line mode turns line breaks into blanks; otherwise text splits at CR LF, CR and LF. Tabs
// become eight blanks, not tab stops. Prefixes are stripped per paragraph before breaking, and the
// accelerator index is moved into whichever line holds it.
std::vector<TextLine> BreakText(const QString& text, const QFontMetrics& fm, int width, unsigned flags) {
  std::vector<TextLine> lines;
  QStringList paras;
  if (flags & DT_SINGLELINE) {
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
    paras << t;
  } else {
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    paras = t.split(QLatin1Char('\n'));
  }
  for (QString para : paras) {
    if (flags & DT_EXPANDTABS) para.replace(QLatin1Char('\t'), QLatin1String("        "));
    int ul = (flags & DT_NOPREFIX) ? -1 : StripPrefix(para);
    // No breaking is needed without DT_WORDBREAK, in single-line mode, or when the whole paragraph
    // already fits.
    if (!(flags & DT_WORDBREAK) || (flags & DT_SINGLELINE) || fm.horizontalAdvance(para) <= width) {
      lines.push_back({para, ul});
      continue;
    }
    // Greedy breaking at blanks; a word wider than the line stays whole.
    int start = 0;
    while (start < para.size()) {
      int lastBreak = -1;
      int i = start;
      for (; i < para.size(); ++i) {
        if (para[i] == QLatin1Char(' ')) lastBreak = i;
        // The line grows a character at a time until it is wider than width; i > start guarantees
        // at least one character per line, so the loop always advances.
        if (fm.horizontalAdvance(para.mid(start, i - start + 1)) > width && i > start) break;
      }
      int end;
      int next;
      if (i >= para.size()) {
        end = para.size();
        next = end;
      } else if (lastBreak > start) {
        end = lastBreak;
        next = lastBreak + 1;
      } else {
        // no blank: run to the next blank
        int b = para.indexOf(QLatin1Char(' '), i);
        end = b < 0 ? para.size() : b;
        next = b < 0 ? end : b + 1;
      }
      TextLine l{para.mid(start, end - start), -1};
      if (ul >= start && ul < end) l.underline = ul - start;
      lines.push_back(l);
      start = next;
      // Drops the blanks that start the next line.
      while (start < para.size() && para[start] == QLatin1Char(' ') && start != end) {
        if (start < para.size() && para[start] == QLatin1Char(' '))
          ++start;
        else
          break;
      }
    }
  }
  return lines;
}
}  // namespace

// The line breaking uses r's incoming width. DT_CALCRECT sets r to the widest line and the total
// height, returning without drawing. Vertical centring and bottom alignment apply only in
// single-line mode. The returned height is the same whether or not anything was drawn.
int TCanvas::DrawText(const std::string& text, TRect& r, unsigned flags) {
  const auto cf = CanvasFont(this);
  const QFont& f = cf->font;
  const QFontMetrics& fm = cf->metrics;
  auto lines = BreakText(CanvasText(*FFont, text), fm, r.Width(), flags);
  const int lh = fm.height();
  int height = int(lines.size()) * lh;
  int maxw = 0;
  for (auto& l : lines) maxw = std::max(maxw, fm.horizontalAdvance(l.text));
  if (flags & DT_CALCRECT) {
    r.Right = r.Left + maxw;
    r.Bottom = r.Top + height;
    return height;
  }
  Painting p(this);
  if (!p) return height;
  // The clip to r is added to the device clip already set by Painting, never replacing it.
  if (!(flags & DT_NOCLIP)) p->setClipRect(ToQRect(r), Qt::IntersectClip);
  int y = r.Top;
  if (flags & DT_SINGLELINE) {
    if (flags & DT_VCENTER)
      y = r.Top + (r.Height() - lh) / 2;
    else if (flags & DT_BOTTOM)
      y = r.Bottom - lh;
  }
  p->setFont(f);
  QColor fg = ToQColor(FFont->Color());
  for (auto& l : lines) {
    int w = fm.horizontalAdvance(l.text);
    int x = r.Left;
    if (flags & DT_CENTER)
      x = r.Left + (r.Width() - w) / 2;
    else if (flags & DT_RIGHT)
      x = r.Right - w;
    QRect cell(x, y, w, lh);
    if (FBrush->Style() != bsClear) p->fillRect(cell, ToQColor(FBrush->Color()));
    p->setPen(fg);
    // Qt is told to draw a single line without clipping, because the breaking and clipping have
    // already been done above.
    int qflags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip;
    if (flags & DT_RTLREADING) qflags |= Qt::TextForceRightToLeft;
    p->drawText(cell, qflags, l.text);
    // The accelerator is shown as a one-pixel bar just below the baseline, as wide as that
    // character; it is skipped for right-to-left text.
    if (l.underline >= 0 && !(flags & DT_RTLREADING)) {
      int ux = x + fm.horizontalAdvance(l.text.left(l.underline));
      int uw = fm.horizontalAdvance(l.text.mid(l.underline, 1));
      p->fillRect(QRect(ux, y + fm.ascent() + 1, uw, 1), fg);
    }
    y += lh;
  }
  NotifyChanged(FromQRect(DevRect(this, ToQRect(r))));
  return height;
}

// --- pictures ---------------------------------------------------------------------------------

void TCanvas::Draw(int x, int y, TGraphic* g) {
  // Draws the graphic at its own size; StretchDraw scales it into r instead.
  if (!g || g->Empty()) return;
  g->Draw(this, Bounds(x, y, g->Width(), g->Height()));
}

void TCanvas::StretchDraw(const TRect& r, TGraphic* g) {
  if (!g || g->Empty()) return;
  g->Draw(this, r);
}

// Uses the canvas's copy mode as the raster operation.
void TCanvas::CopyRect(const TRect& d, TCanvas* src, const TRect& s) {
  StretchBlt(this, d.Left, d.Top, d.Width(), d.Height(), src, s.Left, s.Top, s.Width(), s.Height(),
             FCopyMode);
}

// Builds a temporary copy of srcRect in which pixels matching the key's RGB take the brush colour
// and all others become opaque. Source pixels outside the bitmap come out black, and the copy is
// then stretched onto dest with SRCCOPY.
void TCanvas::BrushCopy(const TRect& dest, TBitmap* bmp, const TRect& srcRect, TColor key) {
  if (!bmp || bmp->Empty()) return;
  TBitmap tmp;
  tmp.SetSize(srcRect.Width(), srcRect.Height());
  const uint32_t k = ToArgb(key) & 0xFFFFFF;
  const uint32_t repl = ToArgb(FBrush->Color());
  for (int y = 0; y < tmp.Height(); ++y) {
    uint32_t* d = tmp.ScanLine(y);
    int sy = srcRect.Top + y;
    for (int x = 0; x < tmp.Width(); ++x) {
      int sx = srcRect.Left + x;
      uint32_t px = (sy >= 0 && sy < bmp->Height() && sx >= 0 && sx < bmp->Width()) ? bmp->ScanLine(sy)[sx]
                                                                                    : 0xFF000000u;
      d[x] = ((px & 0xFFFFFF) == k) ? repl : (px | 0xFF000000u);
    }
  }
  StretchBlt(this, dest.Left, dest.Top, dest.Width(), dest.Height(), tmp.Canvas(), 0, 0, tmp.Width(),
             tmp.Height(), SRCCOPY);
}

// The point goes through the mapping; -1 comes back for a target without an image or a pixel
// outside the device clip.
TColor TCanvas::Pixel(int x, int y) {
  TCanvasTarget* t = FTarget.get();
  if (!t || !t->Image()) return -1;
  QPoint d = CanvasAccess::Transform(this).map(QPoint(x, y));
  if (!CanvasAccess::DeviceClip(this).contains(d)) return -1;
  return FromArgb(t->image->pixel(d));
}

// Same checks as Pixel; only the one changed pixel is reported.
void TCanvas::SetPixel(int x, int y, TColor c) {
  TCanvasTarget* t = FTarget.get();
  if (!t || !t->Image()) return;
  QPoint d = CanvasAccess::Transform(this).map(QPoint(x, y));
  if (!CanvasAccess::DeviceClip(this).contains(d)) return;
  t->image->setPixel(d, ToArgb(c));
  NotifyChanged(TRect(d.x(), d.y(), d.x() + 1, d.y() + 1));
}

// --- clip and mapping -------------------------------------------------------------------------

void TCanvas::IntersectClipRect(const TRect& r) {
  // The rectangle is mapped into device pixels; the first clip starts from the whole target, and
  // later calls narrow the current clip. Without a target nothing happens.
  if (!FTarget) return;
  QRect d = CanvasAccess::MapRectExact(this, r.Left, r.Top, r.Width(), r.Height());
  QRegion base = FState->hasClip ? FState->clip : QRegion(FTarget->Bounds());
  FState->clip = base.intersected(d);
  FState->hasClip = true;
}

void TCanvas::ExcludeClipRect(const TRect& r) {
  if (!FTarget) return;
  QRect d = CanvasAccess::MapRectExact(this, r.Left, r.Top, r.Width(), r.Height());
  QRegion base = FState->hasClip ? FState->clip : QRegion(FTarget->Bounds());
  FState->clip = base.subtracted(d);
  FState->hasClip = true;
}

// The region is taken in target coordinates, shifted only by the target origin and not by the
// mapping, and it replaces any current clip. A null region removes clipping.
void TCanvas::SelectClipRegion(const TRegion* rgn) {
  if (!rgn) {
    FState->hasClip = false;
    FState->clip = QRegion();
    return;
  }
  QPoint o = FTarget ? FTarget->origin : QPoint();
  FState->clip = rgn->impl()->r.translated(o);
  FState->hasClip = true;
}

// The bounding box of the device clip, mapped back through the inverse of the mapping into logical
// coordinates.
TRect TCanvas::ClipRect() {
  if (!FTarget) return TRect();
  QRect d = CanvasAccess::DeviceClip(this).boundingRect();
  bool ok = false;
  QTransform inv = CanvasAccess::Transform(this).inverted(&ok);
  return FromQRect(inv.mapRect(QRectF(d)).toAlignedRect());
}

std::vector<TRect> TCanvas::ClipRects() {
  std::vector<TRect> R;
  if (!FTarget) return R;
  bool ok = false;
  const QTransform inv = CanvasAccess::Transform(this).inverted(&ok);
  for (const QRect& d : CanvasAccess::DeviceClip(this))
    R.push_back(FromQRect(inv.mapRect(QRectF(d)).toAlignedRect()));
  return R;
}

// Saves clip, mapping and text alignment, but not font, pen, brush or justification; returns the
// new depth, counting from 1.
int TCanvas::SaveDC() {
  auto& s = *FState;
  s.saved.push_back({s.hasClip, s.clip, s.mapMode, s.winOrg, s.vpOrg, s.winExt, s.vpExt, FTextAlign});
  return int(s.saved.size());
}

// Id n restores the nth save and discards it and every later one; a negative id restores the
// latest, and an id out of range is ignored. With three saves, RestoreDC(2) restores the second
// and leaves only the first on the stack.
void TCanvas::RestoreDC(int id) {
  auto& s = *FState;
  if (s.saved.empty()) return;
  size_t idx = id < 0 ? s.saved.size() - 1 : size_t(id - 1);
  if (idx >= s.saved.size()) return;
  const auto& v = s.saved[idx];
  s.hasClip = v.hasClip;
  s.clip = v.clip;
  s.mapMode = v.mapMode;
  s.winOrg = v.winOrg;
  s.vpOrg = v.vpOrg;
  s.winExt = v.winExt;
  s.vpExt = v.vpExt;
  FTextAlign = v.align;
  s.saved.resize(idx);
}

// The mapping setters only store values; Transform is rebuilt on every call, so they take effect
// with the next drawing call.
void TCanvas::SetMapMode(int mode) {
  FState->mapMode = mode;
}
void TCanvas::SetWindowExt(int cx, int cy) {
  FState->winExt = QSize(cx, cy);
}
void TCanvas::SetViewportExt(int cx, int cy) {
  FState->vpExt = QSize(cx, cy);
}
void TCanvas::SetWindowOrg(int x, int y) {
  FState->winOrg = QPoint(x, y);
}
void TCanvas::SetViewportOrg(int x, int y) {
  FState->vpOrg = QPoint(x, y);
}
TPoint TCanvas::WindowOrg() const {
  return TPoint(FState->winOrg.x(), FState->winOrg.y());
}
TPoint TCanvas::ViewportOrg() const {
  return TPoint(FState->vpOrg.x(), FState->vpOrg.y());
}
// Maps through the mapping, then removes the target origin again, giving coordinates within the
// target itself.
TPoint TCanvas::LogicalToDevice(TPoint p) const {
  QPointF d = CanvasAccess::Transform(this).map(QPointF(p.X, p.Y));
  QPoint o = FTarget ? FTarget->origin : QPoint();
  return TPoint(int(std::lround(d.x())) - o.x(), int(std::lround(d.y())) - o.y());
}

// dx and dy are device pixels: the painter here is not a Painting, so no mapping applies to the
// shift. Pixels the shift uncovers keep their old contents, and the write is limited to the device
// clip and to clip when that is not empty.
void TCanvas::ScrollRect(int dx, int dy, const TRect& r, const TRect& clip) {
  TCanvasTarget* t = FTarget.get();
  if (!t || !t->Image()) return;
  QRect src = CanvasAccess::MapRectExact(this, r.Left, r.Top, r.Width(), r.Height()).intersected(t->Bounds());
  QRegion limit = CanvasAccess::DeviceClip(this);
  if (!clip.IsEmpty())
    limit =
        limit.intersected(CanvasAccess::MapRectExact(this, clip.Left, clip.Top, clip.Width(), clip.Height()));
  QImage part = t->image->copy(src);
  QPainter p(t->image);
  p.setClipRegion(limit);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.drawImage(src.topLeft() + QPoint(dx, dy), part);
  p.end();
  NotifyChanged(FromQRect(src.united(src.translated(dx, dy))));
}

// --- raster operations ------------------------------------------------------------------------

namespace {
// Works bitwise on RGB only; callers mask the result to 24 bits, so the complements below lose
// their high byte. Operations not listed copy the source.
inline uint32_t ApplyRop(uint32_t rop, uint32_t s, uint32_t d) {
  switch (rop) {
    case SRCCOPY:
      return s;
    case SRCPAINT:
      return s | d;
    case SRCAND:
      return s & d;
    case SRCINVERT:
      return s ^ d;
    case SRCERASE:
      return s & ~d;
    case NOTSRCCOPY:
      return ~s;
    case NOTSRCERASE:
      return ~(s | d);
    case MERGEPAINT:
      return ~s | d;
    case DSTINVERT:
      return ~d;
    case BLACKNESS:
      return 0;
    case WHITENESS:
      return 0xFFFFFF;
    case DSna:
      return d & ~s;
    default:
      return s;
  }
}
bool IsMonochrome(TCanvasTarget* t) {
  return t->monochrome;
}
}  // namespace

namespace {
// The common case of a blit: an unscaled colour copy. Row by row without the per-pixel scaling
// and raster-operation work of the general path; pixels outside the source come out black, as
// they do there.
void CopyPixels(TCanvas* dest, const QImage& source, QRect srect, const QRect& drect) {
  TCanvasTarget* dt = dest->Target();
  QImage own;
  const QImage* from = &source;
  // When blitting within one image, the source area is copied first so an overlapping move reads
  // the old pixels.
  if (&source == dt->image) {  // source and destination may overlap
    own = source.copy(srect);
    from = &own;
    srect.moveTo(0, 0);
  }
  const QRegion clip = CanvasAccess::DeviceClip(dest).intersected(drect);
  for (const QRect& part : clip) {
    const int dx0 = part.left(), dx1 = part.right() + 1;
    // Source column = destination column + shiftX. in0 and in1 limit the loop to columns whose
    // source column lies inside the image: with srect.left -3, drect.left 0 and a width of 10 on
    // part 0..10, shiftX is -3, in0 3 and in1 10, so columns 0..2 turn black.
    const int shiftX = srect.left() - drect.left();
    // The columns of this part that the source covers.
    const int in0 = std::clamp(-shiftX, dx0, dx1), in1 = std::clamp(from->width() - shiftX, in0, dx1);
    for (int yy = part.top(); yy <= part.bottom(); ++yy) {
      QRgb* row = reinterpret_cast<QRgb*>(dt->image->scanLine(yy));
      const int syy = srect.top() + (yy - drect.top());
      if (syy < 0 || syy >= from->height()) {
        std::fill(row + dx0, row + dx1, 0xFF000000u);
        continue;
      }
      const QRgb* srow = reinterpret_cast<const QRgb*>(from->constScanLine(syy)) + shiftX;
      std::fill(row + dx0, row + in0, 0xFF000000u);
      for (int xx = in0; xx < in1; ++xx) row[xx] = 0xFF000000u | srow[xx];
      std::fill(row + in1, row + dx1, 0xFF000000u);
    }
  }
  dest->NotifyChanged(FromQRect(drect));
}
}  // namespace

// Operations without a source skip every source check. Differing signs of w and sw, or h and sh,
// mirror the picture. Printer pages, the plain-copy fast path and the general per-pixel path are
// taken in that order.
void StretchBlt(TCanvas* dest, int x, int y, int w, int h, TCanvas* src, int sx, int sy, int sw, int sh,
                uint32_t rop) {
  if (!dest || !dest->Target() || w == 0 || h == 0) return;
  TCanvasTarget* dt = dest->Target();
  const bool needsSource = !(rop == BLACKNESS || rop == WHITENESS || rop == DSTINVERT);
  TCanvasTarget* st = src ? src->Target() : nullptr;
  if (needsSource && (!st || !st->Image() || sw == 0 || sh == 0)) return;
  dt->Image();  // a pending back buffer is made before it is drawn into
  QRect drect = CanvasAccess::MapRectExact(dest, x, y, w, h);
  QRect srect = needsSource ? CanvasAccess::MapRectExact(src, sx, sy, sw, sh) : QRect();
  const bool flipX = (w < 0) != (sw < 0), flipY = (h < 0) != (sh < 0);

  if (!dt->image) {
    // Printer pages: only copying is possible; every operation draws the source picture.
    if (!needsSource || !dt->painter) return;
    Painting p(dest);
    QImage part = st->image->copy(srect).convertToFormat(QImage::Format_RGB32);
    p->setWorldTransform(QTransform());
    p->drawImage(drect, part.mirrored(flipX, flipY));
    return;
  }
  // Colour to monochrome: a pixel equal to the source brush colour becomes white, any other black.
  // Monochrome to colour: white takes the destination brush colour and black the destination font
  // colour.
  const bool srcMono = needsSource && IsMonochrome(st);
  const bool dstMono = IsMonochrome(dt);
  if (rop == SRCCOPY && !srcMono && !dstMono && !flipX && !flipY && srect.size() == drect.size()) {
    CopyPixels(dest, *st->image, srect, drect);
    return;
  }
  QImage srcCopy;
  if (needsSource) srcCopy = st->image->copy(srect);  // separate copy: source and destination may overlap
  const uint32_t srcBk = needsSource ? (ToArgb(src->Brush()->Color()) & 0xFFFFFF) : 0;
  const uint32_t dstBk = ToArgb(dest->Brush()->Color()) & 0xFFFFFF;
  const uint32_t dstFg = ToArgb(dest->Font()->Color()) & 0xFFFFFF;
  QRegion clip = CanvasAccess::DeviceClip(dest).intersected(drect);
  const int dw = drect.width(), dh = drect.height();
  for (const QRect& part : clip) {
    for (int yy = part.top(); yy <= part.bottom(); ++yy) {
      QRgb* row = reinterpret_cast<QRgb*>(dt->image->scanLine(yy));
      int ry = yy - drect.top();
      if (flipY) ry = dh - 1 - ry;
      // Nearest-neighbour scaling in 64 bits so large pictures cannot overflow: with dh = 20 and a
      // source 10 high, row 7 reads source row 3.
      int syy = needsSource ? int((long long)ry * srcCopy.height() / dh) : 0;
      const QRgb* srow = needsSource && syy < srcCopy.height()
                             ? reinterpret_cast<const QRgb*>(srcCopy.constScanLine(syy))
                             : nullptr;
      for (int xx = part.left(); xx <= part.right(); ++xx) {
        uint32_t s = 0;
        if (needsSource) {
          // Destination pixels with no source row or column are left as they were.
          if (!srow) continue;
          int rx = xx - drect.left();
          if (flipX) rx = dw - 1 - rx;
          int sxx = int((long long)rx * srcCopy.width() / dw);
          if (sxx >= srcCopy.width()) continue;
          s = srow[sxx] & 0xFFFFFF;
          if (dstMono && !srcMono)
            s = (s == srcBk) ? 0xFFFFFF : 0;
          else if (srcMono && !dstMono)
            s = (s == 0xFFFFFF) ? dstBk : dstFg;
        }
        uint32_t d = row[xx] & 0xFFFFFF;
        uint32_t v = ApplyRop(rop, s, d) & 0xFFFFFF;
        // A monochrome destination keeps only pure white; every other result becomes black.
        if (dstMono) v = (v == 0xFFFFFF) ? 0xFFFFFF : 0;
        row[xx] = 0xFF000000u | v;
      }
    }
  }
  dest->NotifyChanged(FromQRect(drect));
}

// Same operation at the same size on both sides.
void BitBlt(TCanvas* dest, int x, int y, int w, int h, TCanvas* src, int sx, int sy, uint32_t rop) {
  StretchBlt(dest, x, y, w, h, src, sx, sy, w, h, rop);
}

// ---------------------------------------------------------------------------------------------
// Pictures

void TGraphic::SetTransparent(bool v) {
  if (v != FTransparent) {
    FTransparent = v;
    Changed();
  }
}
void TGraphic::Changed() {
  if (OnChange) OnChange(this);
}

// The target points at the image inside FData, so the bitmap's canvas draws straight into its
// pixels.
TBitmap::TBitmap() : FData(new TBitmapData) {
  FData->target = std::make_shared<TCanvasTarget>();
  FData->target->image = &FData->image;
}
TBitmap::~TBitmap() = default;

namespace {
void SetMonoTarget(TCanvasTarget* t, bool v) {
  t->monochrome = v;
}

// A picture's pixels; a big one in a large block, whose pages hold many rows (a game's frame
// picture is taken a few tiles at a time).
QImage NewPicture(int w, int h) {
  // Computed in size_t so large sizes do not overflow int. The large block's size is kept with its
  // pointer because FreeLargeBlock needs both, and the cleanup runs when the last QImage sharing
  // the buffer goes.
  const size_t Bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
  if (Bytes < vx::kLargeBlockFrom) return QImage(w, h, QImage::Format_ARGB32);
  struct TBlock {
    void* Data;
    size_t Size;
  };
  auto* Block = new TBlock{vx::AllocateLargeBlock(Bytes), Bytes};
  return QImage(
      static_cast<uchar*>(Block->Data), w, h, w * 4, QImage::Format_ARGB32,
      [](void* Info) {
        auto* B = static_cast<TBlock*>(Info);
        vx::FreeLargeBlock(B->Data, B->Size);
        delete B;
      },
      Block);
}
}  // namespace

// Negative sizes are clamped to 0, and a zero dimension leaves a null image. The same size returns
// early without firing Changed. New pixels are opaque white, and the old picture is copied to the
// top left and cropped.
void TBitmap::Reallocate(int w, int h) {
  w = std::max(0, w);
  h = std::max(0, h);
  if (w == FData->image.width() && h == FData->image.height()) return;
  QImage n;
  if (w && h) {
    n = NewPicture(w, h);
    n.fill(0xFFFFFFFF);
    if (!FData->image.isNull()) {
      QPainter p(&n);
      p.setCompositionMode(QPainter::CompositionMode_Source);
      p.drawImage(0, 0, FData->image);
    }
  }
  FData->image = n;
  Changed();
}

int TBitmap::Width() const {
  return FData->image.width();
}
int TBitmap::Height() const {
  return FData->image.height();
}
void TBitmap::SetWidth(int w) {
  Reallocate(w, Height());
}
void TBitmap::SetHeight(int h) {
  Reallocate(Width(), h);
}
void TBitmap::SetSize(int w, int h) {
  Reallocate(w, h);
}

// Created on first use and attached to the bitmap's shared target.
TCanvas* TBitmap::Canvas() {
  if (!FCanvas) {
    FCanvas.reset(new TCanvas);
    FCanvas->Attach(FData->target);
  }
  return FCanvas.get();
}

// Only switching to pf1bit touches the pixels: pure white stays white and every other colour turns
// black. Leaving pf1bit brings nothing back.
void TBitmap::SetPixelFormat(TPixelFormat pf) {
  if (pf == FPixelFormat) return;
  FPixelFormat = pf;
  SetMonoTarget(FData->target.get(), pf == pf1bit);
  if (pf == pf1bit) {
    for (int y = 0; y < Height(); ++y) {
      uint32_t* s = ScanLine(y);
      for (int x = 0; x < Width(); ++x) s[x] = ((s[x] & 0xFFFFFF) == 0xFFFFFF) ? 0xFFFFFFFFu : 0xFF000000u;
    }
  }
  Changed();
}

void TBitmap::SetMonochrome(bool v) {
  // Turning monochrome off changes the format only if the bitmap is currently pf1bit.
  if (v)
    SetPixelFormat(pf1bit);
  else if (FPixelFormat == pf1bit)
    SetPixelFormat(pfDevice);
}

TColor TBitmap::TransparentColor() const {
  if (FTransparentMode == tmFixed) return FTransparentColor;
  if (Empty()) return clDefault;
  // Auto mode takes the bottom-left pixel and marks it with clPaletteFlag, which Draw masks away
  // again; an empty bitmap gives clDefault.
  return FromArgb(FData->image.pixel(0, Height() - 1)) | clPaletteFlag;
}
void TBitmap::SetTransparentColor(TColor c) {
  FTransparentColor = c;
  // Setting clDefault switches to automatic mode.
  FTransparentMode = c == clDefault ? tmAuto : tmFixed;
  Changed();
}
void TBitmap::SetTransparentMode(TTransparentMode m) {
  FTransparentMode = m;
  if (m == tmAuto) FTransparentColor = clDefault;
  Changed();
}

// Pixels matching the colour's RGB become white and all others black, and the bitmap is then
// monochrome.
void TBitmap::Mask(TColor c) {
  const uint32_t k = ToArgb(c) & 0xFFFFFF;
  for (int y = 0; y < Height(); ++y) {
    uint32_t* s = ScanLine(y);
    for (int x = 0; x < Width(); ++x) s[x] = ((s[x] & 0xFFFFFF) == k) ? 0xFFFFFFFFu : 0xFF000000u;
  }
  FPixelFormat = pf1bit;
  SetMonoTarget(FData->target.get(), true);
  Changed();
}

uint32_t* TBitmap::ScanLine(int y) {
  // Rows outside the picture throw; a row holds Width ARGB32 values.
  if (y < 0 || y >= Height()) throw EInvalidGraphicOperation("Scan line index out of range");
  return reinterpret_cast<uint32_t*>(FData->image.scanLine(y));
}
const uint32_t* TBitmap::ScanLine(int y) const {
  if (y < 0 || y >= Height()) throw EInvalidGraphicOperation("Scan line index out of range");
  return reinterpret_cast<const uint32_t*>(FData->image.constScanLine(y));
}
TColor TBitmap::PixelColor(int x, int y) const {
  if (x < 0 || y < 0 || x >= Width() || y >= Height()) return -1;
  return FromArgb(FData->image.pixel(x, y));
}

// Deep copy of the pixels, palette and settings. The canvas and target are kept, because the
// target points at FData->image, which is overwritten in place. A null source clears only the
// pixels and keeps the other settings.
void TBitmap::Assign(const TBitmap* src) {
  if (src == this) return;
  if (!src) {
    FData->image = QImage();
    Changed();
    return;
  }
  FData->image = src->FData->image.copy();
  FData->palette = src->FData->palette;
  FData->hasAlpha = src->FData->hasAlpha;
  FPixelFormat = src->FPixelFormat;
  SetMonoTarget(FData->target.get(), FPixelFormat == pf1bit);
  FTransparentMode = src->FTransparentMode;
  FTransparentColor = src->FTransparentColor;
  FTransparent = src->FTransparent;
  Changed();
}

void TBitmap::Assign(const TGraphic* src) {
  if (auto b = dynamic_cast<const TBitmap*>(src)) return Assign(b);
  // A JPEG is copied from its bitmap and then marked 24-bit.
  if (auto j = dynamic_cast<const TJPEGImage*>(src)) {
    Assign(j->Bitmap());
    FPixelFormat = pf24bit;
    return;
  }
  // Any other graphic: the image is cleared first, SetSize then makes a white picture of the
  // graphic's size, and the graphic is drawn into it. Draw is not const, hence the const_cast.
  Assign(static_cast<const TBitmap*>(nullptr));
  // Any other graphic is drawn at its own size (drawing does not change it).
  if (src && !src->Empty()) {
    FPixelFormat = pf24bit;
    SetSize(src->Width(), src->Height());
    const_cast<TGraphic*>(src)->Draw(Canvas(), TRect(0, 0, src->Width(), src->Height()));
  }
}

std::vector<TColor> TBitmap::PaletteColors() const {
  std::vector<TColor> Colours;
  Colours.reserve(FData->palette.size());
  for (uint32_t Argb : FData->palette) Colours.push_back(FromArgb(Argb));
  return Colours;
}

// The picture is decoded into a local first, so the bitmap is left unchanged when the codec's
// error is turned into EInvalidGraphic.
void TBitmap::LoadFromBytes(const uint8_t* data, size_t size) {
  bmp::Image img;
  try {
    img = bmp::Decode(data, size);
  } catch (const bmp::Error& e) {
    throw EInvalidGraphic(e.message);
  }
  QImage q(img.width, img.height, QImage::Format_ARGB32);
  // Rows are copied one at a time through scanLine because QImage rows are addressed by their own
  // line stride.
  for (int y = 0; y < img.height; ++y)
    std::memcpy(q.scanLine(y), &img.pixels[size_t(y) * img.width], size_t(img.width) * 4);
  FData->image = q;
  FData->palette = img.palette;
  FData->hasAlpha = img.hasAlpha;
  switch (img.bitsPerPixel) {
    case 1:
      FPixelFormat = pf1bit;
      break;
    case 4:
      FPixelFormat = pf4bit;
      break;
    case 8:
      FPixelFormat = pf8bit;
      break;
    case 16:
      FPixelFormat = pf16bit;
      break;
    case 24:
      FPixelFormat = pf24bit;
      break;
    default:
      FPixelFormat = pf32bit;
  }
  // A 1-bit picture is only a monochrome mask when its palette is black and white.
  bool bw = img.bitsPerPixel == 1 && img.palette.size() >= 2 &&
            std::all_of(img.palette.begin(), img.palette.begin() + 2,
                        [](uint32_t c) { return (c & 0xFFFFFF) == 0 || (c & 0xFFFFFF) == 0xFFFFFF; });
  // A 1-bit picture whose first two palette entries are not black or white is stored as pf4bit, so
  // it is not treated as a mask.
  if (img.bitsPerPixel == 1 && !bw) FPixelFormat = pf4bit;
  SetMonoTarget(FData->target.get(), FPixelFormat == pf1bit);
  Changed();
}

// Assumes the image rows are in the ARGB32 layout written by the loaders; formats not listed, such
// as pfDevice, are saved at 24 bits.
std::vector<uint8_t> TBitmap::SaveToBytes() const {
  bmp::Image img;
  img.width = Width();
  img.height = Height();
  img.palette = FData->palette;
  img.hasAlpha = FData->hasAlpha;
  img.pixels.resize(size_t(img.width) * img.height);
  for (int y = 0; y < img.height; ++y)
    std::memcpy(&img.pixels[size_t(y) * img.width], FData->image.constScanLine(y), size_t(img.width) * 4);
  int depth = 24;
  switch (FPixelFormat) {
    case pf1bit:
      depth = 1;
      break;
    case pf4bit:
      depth = 4;
      break;
    case pf8bit:
      depth = 8;
      break;
    case pf15bit:
      depth = 15;
      break;
    case pf16bit:
      depth = 16;
      break;
    case pf32bit:
      depth = 32;
      break;
    default:
      depth = 24;
  }
  try {
    return bmp::Encode(img, depth);
  } catch (const bmp::Error& e) {
    throw EInvalidGraphic(e.message);
  }
}

void TBitmap::Draw(TCanvas* c, const TRect& r) {
  if (Empty() || !c->Target()) return;
  Painting p(c);
  if (!p) return;
  QImage src;
  // Transparent drawing works on a copy: key pixels get alpha 0 and the rest become opaque, so the
  // bitmap's own pixels are left alone.
  if (FTransparent) {
    src = FData->image.copy();
    const uint32_t key = ToArgb(TransparentColor() & 0xFFFFFF) & 0xFFFFFF;
    for (int y = 0; y < src.height(); ++y) {
      QRgb* s = reinterpret_cast<QRgb*>(src.scanLine(y));
      for (int x = 0; x < src.width(); ++x) s[x] = ((s[x] & 0xFFFFFF) == key) ? 0 : (s[x] | 0xFF000000u);
    }
  } else {
    // Pictures are opaque whatever their fourth byte holds.
    src = QImage(FData->image.constBits(), Width(), Height(), FData->image.bytesPerLine(),
                 QImage::Format_RGB32);
  }
  // Stretched into r through the canvas mapping and clip set by Painting.
  p->drawImage(ToQRect(r), src);
  c->NotifyChanged(FromQRect(DevRect(c, ToQRect(r))));
}

namespace {
// A short read shrinks the buffer to what was actually read.
std::vector<uint8_t> ReadStreamRest(TStream* s) {
  int64_t n = s->Size() - s->Position();
  std::vector<uint8_t> buf(n > 0 ? size_t(n) : 0);
  if (!buf.empty()) buf.resize(size_t(s->Read(buf.data(), int64_t(buf.size()))));
  return buf;
}
}  // namespace

void TBitmap::LoadFromStream(TStream* s) {
  // Honour the size in the file header so that several pictures can follow each other.
  int64_t start = s->Position();
  uint8_t head[14];
  int64_t got = s->Read(head, 14);
  s->SetPosition(start);
  size_t claimed = got == 14 ? bmp::ClaimedFileSize(head, 14) : 0;
  int64_t avail = s->Size() - start;
  std::vector<uint8_t> buf;
  // The header's size is used only when it is at least 26 bytes and fits in what the stream has
  // left. Two 1000-byte pictures back to back then load one at a time, each leaving the stream at
  // the start of the next.
  if (claimed >= 26 && int64_t(claimed) <= avail) {
    buf.resize(claimed);
    buf.resize(size_t(s->Read(buf.data(), int64_t(claimed))));
  } else {
    buf = ReadStreamRest(s);
  }
  LoadFromBytes(buf.data(), buf.size());
}

void TBitmap::SaveToStream(TStream* s) {
  auto bytes = SaveToBytes();
  s->Write(bytes.data(), int64_t(bytes.size()));
}

// Dispatches to the virtual LoadFromStream, so each graphic type reads its own format.
void TGraphic::LoadFromFile(const std::string& fileName) {
  TFileStream f(fileName, fmOpenRead);
  LoadFromStream(&f);
}

void TGraphic::SaveToFile(const std::string& fileName) {
  TFileStream f(fileName, fmCreate);
  SaveToStream(&f);
}

// --- TPicture ---------------------------------------------------------------------------------

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

void TPicture::Changed() {
  if (OnChange) OnChange(this);
}

// The picture always keeps its own copy. Bitmaps and JPEGs become TBitmap copies, other graphics
// use Copy() or, failing that, are drawn into a bitmap, and null clears the picture. Changed fires
// in every case.
void TPicture::SetGraphic(TGraphic* g) {
  if (!g) {
    FGraphic.reset();
  } else if (auto b = dynamic_cast<TBitmap*>(g)) {
    auto n = std::make_unique<TBitmap>();
    n->Assign(b);
    FGraphic = std::move(n);
  } else if (auto j = dynamic_cast<TJPEGImage*>(g)) {
    auto n = std::make_unique<TBitmap>();
    n->Assign(j);
    FGraphic = std::move(n);
  } else if (std::unique_ptr<TGraphic> c = g->Copy()) {
    FGraphic = std::move(c);
  } else {
    auto n = std::make_unique<TBitmap>();
    n->Assign(static_cast<const TGraphic*>(g));
    FGraphic = std::move(n);
  }
  // The graphic's change notices are passed on as the picture's own.
  if (FGraphic) FGraphic->OnChange = [this](TObject*) { Changed(); };
  Changed();
}

// A graphic that is not a bitmap is discarded and replaced by an empty bitmap.
TBitmap* TPicture::Bitmap() {
  auto b = dynamic_cast<TBitmap*>(FGraphic.get());
  if (!b) {
    FGraphic = std::make_unique<TBitmap>();
    FGraphic->OnChange = [this](TObject*) { Changed(); };
    b = static_cast<TBitmap*>(FGraphic.get());
  }
  return b;
}

void TPicture::Assign(const TPicture* src) {
  SetGraphic(src ? src->Graphic() : nullptr);
}

namespace {
// Returns the text after the last dot only if that dot lies in the last path component: "a.tar.gz"
// gives "GZ", while "dir.v/file" gives "".
std::string UpperExt(const std::string& fileName) {
  auto dot = fileName.find_last_of('.');
  auto slash = fileName.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string e = fileName.substr(dot + 1);
  for (auto& ch : e) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  return e;
}
}  // namespace

namespace {
struct TFileFormat {
  std::string extension;  // upper case
  std::string description;
  TGraphicMaker make;
};
std::vector<TFileFormat>& FileFormats() {
  // Built on first use; the order of the list is the order of the filter string.
  static std::vector<TFileFormat> formats = {
      {"BMP", "Bitmaps", [] { return std::make_unique<TBitmap>(); }},
      {"JPG", "JPEG Image File", [] { return std::make_unique<TJPEGImage>(); }},
      {"JPEG", "JPEG Image File", [] { return std::make_unique<TJPEGImage>(); }},
  };
  return formats;
}
std::string Upper(std::string s) {
  for (auto& ch : s) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}
std::string Lower(std::string s) {
  for (auto& ch : s) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}
}  // namespace

// Extensions are matched in upper case; registering one again replaces its description and maker
// in place, keeping its position.
void RegisterFileFormat(const std::string& extension, const std::string& description, TGraphicMaker make) {
  const std::string ext = Upper(extension);
  for (TFileFormat& f : FileFormats())
    if (f.extension == ext) {
      f.description = description;
      f.make = std::move(make);
      return;
    }
  FileFormats().push_back({ext, description, std::move(make)});
}

// Null for an unknown extension or for one whose maker is empty.
std::unique_ptr<TGraphic> MakeGraphicFor(const std::string& extension) {
  const std::string ext = Upper(extension);
  for (const TFileFormat& f : FileFormats())
    if (f.extension == ext && f.make) return f.make();
  return nullptr;
}

// Produces "All (*.bmp;*.jpg;*.jpeg)|*.bmp;*.jpg;*.jpeg|Bitmaps (*.bmp)|*.bmp|..." with one
// description and mask pair per format.
std::string GraphicFilter() {
  std::string all, each;
  for (const TFileFormat& f : FileFormats()) {
    const std::string mask = "*." + Lower(f.extension);
    all += (all.empty() ? "" : ";") + mask;
    each += "|" + f.description + " (" + mask + ")|" + mask;
  }
  return "All (" + all + ")|" + all + each;
}

// The format is chosen by the file's extension, not its content. The current graphic is replaced
// only after loading succeeds, so a throwing load leaves the picture unchanged.
void TPicture::LoadFromFile(const std::string& fileName) {
  std::unique_ptr<TGraphic> g = MakeGraphicFor(UpperExt(fileName));
  if (!g) throw EInvalidGraphic("unknown extension");
  g->LoadFromFile(fileName);
  FGraphic = std::move(g);
  FGraphic->OnChange = [this](TObject*) { Changed(); };
  Changed();
}

// Without a graphic nothing is written.
void TPicture::SaveToFile(const std::string& fileName) {
  if (FGraphic) FGraphic->SaveToFile(fileName);
}
