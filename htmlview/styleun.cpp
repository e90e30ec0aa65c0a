/*
 * Holds style values as variants indexed by property number, one TProperties per element or rule,
 * and TStyleList as the sorted set of rules. Initialize fills the built-in rules; the sheet reader
 * then adds rules through AddModifyProp and SetProp. An element's TProperties takes inherited
 * values with Inherit, then Combine merges the matching rules from least to most specific,
 * followed by its STYLE attribute. The Convert functions turn the remaining length text into
 * pixels. For links, SetLinkFontInfos builds font records for the visited and hover states by
 * inserting derived properties into the property stack for a moment.
 */
#include "htmlview/styleun.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "htmlview/colornames.h"

// A name's position in this table is its property index: PropIndexOf returns it, and the rest of
// the code uses it against the index names such as FontFamily.
const char* const PropNames[PropCount] = {
    "font-family",
    "font-size",
    "font-style",
    "font-weight",
    "text-align",
    "text-decoration",
    "border-style",
    "color",
    "background-color",
    "border-color",
    "margin-top",
    "margin-right",
    "margin-bottom",
    "margin-left",
    "padding-top",
    "padding-right",
    "padding-bottom",
    "padding-left",
    "border-top-width",
    "border-right-width",
    "border-bottom-width",
    "border-left-width",
    "border-top-style",
    "border-right-style",
    "border-bottom-style",
    "border-left-style",
    "width",
    "height",
    "top",
    "left",
    "visibility",
    "line-height",
    "background-image",
    "background-position",
    "background-repeat",
    "vertical-align",
    "position",
    "z-index",
    "list-style-type",
    "list-style-image",
    "float",
    "clear",
};

// An exact, case-sensitive match; callers pass lower-cased names. An unknown name gives -1, which
// AssignByName and SetProp ignore.
int PropIndexOf(const std::string& Name) {
  for (int I = 0; I < PropCount; ++I)
    if (Name == PropNames[I]) return I;
  return -1;
}

namespace {

// From margin-top to left in table order: margins, paddings, border side widths and styles, width,
// height, top and left. These start as NotSet.
bool IsBoxIndex(int I) {
  return I >= MarginTop && I <= LeftPos;
}

// NaN gives 0 (V == V is false only for NaN), values out of range saturate, and nearbyint uses the
// current rounding mode; in the default mode 2.5 gives 2.
int RoundInt(double V) {
  if (!(V == V)) return 0;
  if (V >= 2147483647.0) return 2147483647;
  if (V <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(std::nearbyint(V));
}

// The leading number of a style value and the unit after it ("2em" reads 2 and "em").
bool SplitNumber(const std::string& Text, double& N, std::string& Unit) {
  // The number is the leading run of digits, '.', '-' and '+'. strtod must use the whole run, so
  // "1-2px" and "." fail. "-.5 em" gives -0.5 and "em". A run too long to be finite is rejected.
  std::string T = LowerCase(Trim(Text));
  size_t I = 0;
  while (I < T.size() && ((T[I] >= '0' && T[I] <= '9') || T[I] == '.' || T[I] == '-' || T[I] == '+')) ++I;
  Unit = Trim(T.substr(I));
  std::string Num = T.substr(0, I);
  if (Num.empty()) return false;
  char* End = nullptr;
  N = std::strtod(Num.c_str(), &End);
  return End == Num.c_str() + Num.size() && std::isfinite(N);
}

// These properties take the parent's value when an element does not set them.
bool IsInherited(int I) {
  switch (I) {
    case FontFamily:
    case FontSize:
    case FontStyle:
    case FontWeight:
    case TextAlign:
    case TextDecoration:
    case Color:
    case Visibility:
    case LineHeight:
    case ZIndex:
    case ListStyleType:
    case ListStyleImage:
      return true;
    default:
      return false;
  }
}

// Box properties start at the NotSet marker, z-index at 0, and everything else as empty
// (monostate).
TPropValue InitialValue(int I) {
  if (IsBoxIndex(I)) return NotSet;
  if (I == ZIndex) return 0;
  return std::monostate();
}

int32_t ColorRef(int32_t C) {
  // A plain RGB value from 0 to 0xFFFFFF gets the PaletteRelative flag. Negative values, and
  // values that already carry flag bits, pass through unchanged.
  return (C >= 0 && C <= 0xFFFFFF) ? (C | PaletteRelative) : C;
}

// Empty text and "none" give "". "url(" is found in any case, and the text after it is cut at the
// last ')'. Text without "url(" is returned as it is, minus matching outer quotes.
std::string UrlInside(const std::string& V) {
  std::string S = Trim(V);
  if (S.empty() || LowerCase(S) == "none") return std::string();
  size_t P = LowerCase(S).find("url(");
  if (P != std::string::npos) {
    S = S.substr(P + 4);
    size_t E = S.rfind(')');
    if (E != std::string::npos) S.erase(E);
    S = Trim(S);
  }
  if (S.size() >= 2 && (S[0] == '"' || S[0] == '\'') && S.back() == S[0]) S = S.substr(1, S.size() - 2);
  return S;
}

}  // namespace

std::string PropString(const TPropValue& V) {
  if (const std::string* S = std::get_if<std::string>(&V)) return *S;
  if (const int* I = std::get_if<int>(&V)) return std::to_string(*I);
  if (const double* D = std::get_if<double>(&V)) {
    // std::to_string prints six decimals, and the trailing zeros and point are then removed: 12.5
    // gives "12.500000" and then "12.5"; 12.0 gives "12".
    std::string S = std::to_string(*D);
    while (!S.empty() && S.back() == '0') S.pop_back();
    if (!S.empty() && S.back() == '.') S.pop_back();
    return S;
  }
  return std::string();
}

// Only int and double count; a numeric string such as "12" gives false.
bool PropNumber(const TPropValue& V, double& N) {
  if (const int* I = std::get_if<int>(&V)) {
    N = *I;
    return true;
  }
  if (const double* D = std::get_if<double>(&V)) {
    N = *D;
    return true;
  }
  return false;
}

// A table lookup. When the set is absent, CodePage is left untouched and the result is false.
bool CodePageOfCharSet(uint8_t CharSet, int& CodePage) {
  static const struct {
    uint8_t Set;
    int Page;
  } Table[] = {{0, 1252},   {1, 0},      {2, 0},      {77, 2},     {128, 932},  {129, 949},  {130, 1361},
               {134, 936},  {136, 950},  {161, 1253}, {162, 1254}, {163, 1258}, {177, 1255}, {178, 1256},
               {186, 1257}, {204, 1251}, {222, 874},  {238, 1250}, {255, 1}};
  for (const auto& E : Table)
    if (E.Set == CharSet) {
      CodePage = E.Page;
      return true;
    }
  return false;
}

bool IsDoubleByteCodePage(int Page) {
  return Page == 932 || Page == 936 || Page == 949 || Page == 950 || Page == 1361;
}

bool IsDoubleByteCharSet(int CharSet) {
  int Page = 0;
  // The range check comes before the cast, so a value such as 256 cannot wrap to 0.
  return CharSet >= 0 && CharSet <= 255 && CodePageOfCharSet(static_cast<uint8_t>(CharSet), Page) &&
         IsDoubleByteCodePage(Page);
}

bool IsLeadByte(int CharSet, char C) {
  int Page = 0;
  if (CharSet < 0 || CharSet > 255 || !CodePageOfCharSet(static_cast<uint8_t>(CharSet), Page)) return false;
  // The cast to unsigned makes bytes of 0x80 and above compare by their value rather than as
  // negative chars.
  const unsigned char B = static_cast<unsigned char>(C);
  switch (Page) {
    case 932:  // Shift-JIS
      return (B >= 0x81 && B <= 0x9F) || (B >= 0xE0 && B <= 0xFC);
    case 936:  // GBK
    case 949:  // Unified Hangul
    case 950:  // Big5
      return B >= 0x81 && B <= 0xFE;
    case 1361:  // Johab
      return (B >= 0x84 && B <= 0xD3) || (B >= 0xD8 && B <= 0xDE) || (B >= 0xE0 && B <= 0xF9);
    default:
      return false;
  }
}

// ---- value conversions ----

double FontSizeToPoints(const std::string& Text, double Parent, double Default) {
  // A bare number or "px" is taken as pixels: with ScreenPixelsPerInch at 96, "16px" gives 12pt.
  // em, ex and % are taken relative to Parent ("150%" of 10 gives 15). An unknown unit gives
  // Default, and the size keywords scale Default (medium is 1.2 × Default).
  double N;
  std::string Unit;
  if (SplitNumber(Text, N, Unit)) {
    if (Unit.empty() || Unit == "px") return N * 72.0 / ScreenPixelsPerInch;
    if (Unit == "in") return N * 72.0;
    if (Unit == "cm") return N * 72.0 / 2.54;
    if (Unit == "mm") return N * 72.0 / 25.4;
    if (Unit == "pt") return N;
    if (Unit == "pc") return N * 12.0;
    if (Unit == "em") return N * Parent;
    if (Unit == "ex") return N * Parent / 2.0;
    if (Unit == "%") return N * Parent / 100.0;
    return Default;
  }
  std::string W = LowerCase(Trim(Text));
  if (W == "smaller") return 0.75 * Parent;
  if (W == "larger") return 1.25 * Parent;
  if (W == "xx-small") return Default / 1.5;
  if (W == "x-small") return Default / 1.2;
  if (W == "small") return Default;
  if (W == "medium") return 1.2 * Default;
  if (W == "large") return 1.5 * Default;
  if (W == "x-large") return 2.0 * Default;
  if (W == "xx-large") return 3.0 * Default;
  return Default;
}

int LengthToPixels(const std::string& Text, bool BareIsFactor, int Base, int Default, int ExPixels,
                   int EmPixels) {
  // A bare number means pixels, or a multiple of Base when BareIsFactor is set; % takes a share of
  // Base. "50%" with Base 600 gives 300, and "2em" with EmPixels 16 gives 32. A failed parse or an
  // unknown unit gives Default.
  double N;
  std::string Unit;
  if (!SplitNumber(Text, N, Unit)) return Default;
  double R;
  if (Unit.empty())
    R = BareIsFactor ? N * Base : N;
  else if (Unit == "px")
    R = N;
  else if (Unit == "in")
    R = N * ScreenPixelsPerInch;
  else if (Unit == "cm")
    R = N * ScreenPixelsPerInch / 2.54;
  else if (Unit == "mm")
    R = N * ScreenPixelsPerInch / 25.4;
  else if (Unit == "pt")
    R = N * ScreenPixelsPerInch / 72.0;
  else if (Unit == "pc")
    R = N * ScreenPixelsPerInch / 6.0;
  else if (Unit == "em")
    R = N * EmPixels;
  else if (Unit == "ex")
    R = N * ExPixels;
  else if (Unit == "%")
    R = N * Base / 100.0;
  else
    return Default;
  return RoundInt(R);
}

namespace {

bool ParseRgb(const std::string& S, int32_t& Color) {
  size_t Open = S.find('(');
  size_t Close = S.find(')', Open == std::string::npos ? 0 : Open);
  if (Open == std::string::npos || Close == std::string::npos) return false;
  std::string Inner = S.substr(Open + 1, Close - Open - 1);
  int C[3];
  size_t Start = 0;
  for (int K = 0; K < 3; ++K) {
    size_t Comma = Inner.find(',', Start);
    // The first two parts must end at a comma and the third must not, so exactly three parts are
    // accepted: "rgb(1,2)" and "rgb(1,2,3,4)" both fail.
    if ((K < 2) != (Comma != std::string::npos)) return false;
    std::string Part =
        Trim(Inner.substr(Start, Comma == std::string::npos ? std::string::npos : Comma - Start));
    bool Percent = !Part.empty() && Part.back() == '%';
    if (Percent) Part.pop_back();
    Part = Trim(Part);
    if (Part.empty()) return false;
    char* End = nullptr;
    double V = std::strtod(Part.c_str(), &End);
    if (End != Part.c_str() + Part.size() || !std::isfinite(V)) return false;
    if (!Percent && V != std::floor(V)) return false;
    // A percentage is scaled by 2.55 and rounded: 50% gives 127.5, which rounds to 128. Plain
    // parts must be whole numbers, and every part is clamped to 0–255.
    if (Percent) V = std::nearbyint(V * 2.55);
    C[K] = static_cast<int>(std::clamp(V, 0.0, 255.0));
    Start = Comma == std::string::npos ? Inner.size() : Comma + 1;
  }
  // Red goes in the low byte and blue in bits 16–23: rgb(255,0,0) gives 0xFF with the flag set.
  Color = C[0] | (C[1] << 8) | (C[2] << 16) | PaletteRelative;
  return true;
}

}  // namespace

// Tries a colour name first (only when the text has no '#' and no "rgb("), then rgb(), then hex
// digits. The text is trimmed and lower-cased before the cache check, so "Red " hits a cached
// "red". Only successful results reach the cache.
bool ColorFromString(const std::string& Text, bool NeedHash, int32_t& Color) {
  // One-entry cache; the "#" flag is part of the key, since it decides the result.
  static std::string LastText;
  static bool LastNeedHash = false;
  static int32_t LastColor = 0;
  static bool HaveLast = false;
  std::string S = LowerCase(Trim(Text));
  if (HaveLast && S == LastText && NeedHash == LastNeedHash) {
    Color = LastColor;
    return true;
  }
  bool Ok = false;
  int32_t C = 0;
  if (!S.empty() && S[0] != '#' && S.find("rgb(") == std::string::npos) {
    for (const TColorName& N : ColorNames)
      if (S == N.Name) {
        // Name table entries are stored as 0xRRGGBB and swapped so red is in the low byte; a
        // negative entry means Transparent.
        C = N.RGB < 0
                ? Transparent
                : (((N.RGB >> 16) & 0xFF) | (N.RGB & 0xFF00) | ((N.RGB & 0xFF) << 16) | PaletteRelative);
        Ok = true;
        break;
      }
  }
  if (!Ok && S.rfind("rgb", 0) == 0) {
    Ok = ParseRgb(S, C);
    // Text starting with "rgb" that fails to parse is rejected without trying hex.
    if (!Ok) return false;
  }
  // The hex digits come after the last '#'. Without a '#', the bare text is read as digits only
  // when NeedHash is false.
  if (!Ok) {
    size_t Hash = S.rfind('#');
    std::string H;
    if (Hash != std::string::npos)
      H = S.substr(Hash + 1);
    else if (NeedHash)
      return false;
    else
      H = S;
    if (H.empty() || H.size() > 6) return false;
    // One to three digits are each doubled: "#f00" becomes "ff0000", which is red.
    if (H.size() < 4) {
      std::string D;
      for (char Ch : H) D += std::string(2, Ch);
      H = D;
    }
    uint32_t V = 0;
    for (char Ch : H) {
      int Digit = (Ch >= '0' && Ch <= '9') ? Ch - '0' : (Ch >= 'a' && Ch <= 'f') ? Ch - 'a' + 10 : -1;
      if (Digit < 0) return false;
      V = V * 16 + static_cast<uint32_t>(Digit);
    }
    C = static_cast<int32_t>(((V >> 16) & 0xFF) | (V & 0xFF00) | ((V & 0xFF) << 16)) | PaletteRelative;
    Ok = true;
  }
  LastText = S;
  LastNeedHash = NeedHash;
  LastColor = C;
  HaveLast = true;
  Color = C;
  return true;
}

// ---- fonts ----

std::function<bool(const std::string& Family)> FontAvailable;

// Walks the comma-separated list and maps the generic families to fixed faces. It returns the
// first name FontAvailable accepts, or the first non-empty name when FontAvailable is unset, and
// "" when none qualifies. The generic names are mapped before quotes are removed, so "'serif'" is
// not mapped.
std::string FirstAvailableFont(const std::string& Families) {
  std::string Rest = Families;
  while (!Rest.empty()) {
    size_t Comma = Rest.find(',');
    std::string Name = Trim(Rest.substr(0, Comma));
    Rest = Comma == std::string::npos ? std::string() : Rest.substr(Comma + 1);
    std::string L = LowerCase(Name);
    if (L == "serif")
      Name = "Times New Roman";
    else if (L == "monospace")
      Name = "Courier New";
    else if (L == "sans-serif")
      Name = "Arial";
    else if (L == "cursive")
      Name = "Lucida Handwriting";
    // Each end loses a quote on its own, without checking that the two quotes match.
    if (!Name.empty() && (Name.front() == '"' || Name.front() == '\'')) Name.erase(0, 1);
    if (!Name.empty() && (Name.back() == '"' || Name.back() == '\'')) Name.pop_back();
    if (Name.empty()) continue;
    if (!FontAvailable || FontAvailable(Name)) return Name;
  }
  return std::string();
}

// ---- TProperties ----

TProperties::TProperties() {
  // Every property starts at its initial value, with nothing marked assigned.
  for (int I = 0; I < PropCount; ++I) Props[I] = InitialValue(I);
}

TProperties::~TProperties() = default;

// Clears every assigned flag, so the element's own rules can set any property afresh. The parent's
// font records are copied into a new array this object owns, and the cached font is dropped. With
// a parent size of 12pt and 96 PPI, EmSize becomes 16 and ExSize 8.
void TProperties::Inherit(const TProperties& Parent) {
  for (int I = 0; I < PropCount; ++I) {
    Props[I] = IsInherited(I) ? Parent.Props[I] : InitialValue(I);
    Assigned[I] = false;
  }
  BackgroundColorField = Parent.BackgroundColorField;
  CharSet = Parent.CharSet;
  CodePage = Parent.CodePage;
  IsLink = Parent.IsLink;
  if (Parent.FFontInfo) {
    FFontInfo = std::make_unique<TFontInfoArray>();
    FFontInfo->Assign(*Parent.FFontInfo);
  } else {
    FFontInfo.reset();
  }
  FFont.reset();
  // The em of a font is its height without internal leading: the point size at the screen's PPI.
  double Size;
  if (PropNumber(Parent.Props[FontSize], Size) && Size > 0) {
    EmSize = RoundInt(Size * ScreenPixelsPerInch / 72.0);
    ExSize = EmSize / 2;
  } else {
    EmSize = Parent.EmSize;
    ExSize = Parent.ExSize;
  }
}

// Takes the values and assigned flags, and the character set through AssignCharSet so that
// CodePage follows. Font records, class, ID and pseudo are left as they were, and PropTag becomes
// "default".
void TProperties::Copy(const TProperties& Source) {
  Props = Source.Props;
  Assigned = Source.Assigned;
  AssignCharSet(Source.CharSet);
  PropTag = "default";
  FFont.reset();
}

// Copies only the values and assigned flags, leaving every other field unchanged.
void TProperties::CopyValues(const TProperties& Source) {
  Props = Source.Props;
  Assigned = Source.Assigned;
}

void TProperties::Update(const TProperties& Parent, TStyleList& Styles, TPropStack& Stack, int StackIndex) {
  // Values this element did not set itself follow the parent again; values that do not inherit
  // go back to their initial state.
  for (int I = 0; I < PropCount; ++I)
    if (!Assigned[I]) Props[I] = IsInherited(I) ? Parent.Props[I] : InitialValue(I);
  FFont.reset();
  // The font records always follow the parent. A link whose parent has none builds its own.
  if (Parent.FFontInfo) {
    FFontInfo = std::make_unique<TFontInfoArray>();
    FFontInfo->Assign(*Parent.FFontInfo);
  } else {
    FFontInfo.reset();
    if (PropPseudo == "link") SetLinkFontInfos(Styles, Stack, StackIndex);
  }
}

// Applies one property to each link-state record, so a rule that reaches an element changes all
// four of its font states the same way. Nothing happens without records. Properties other than the
// listed ones leave at the first record.
void TProperties::WriteFontRecords(int Index, const TPropValue& Value) {
  if (!FFontInfo) return;
  for (ThtFontInfo& F : FFontInfo->Ar) {
    std::string S = LowerCase(PropString(Value));
    double N;
    switch (Index) {
      case FontFamily: {
        std::string Face = FirstAvailableFont(PropString(Value));
        if (!Face.empty()) F.iName = Face;
        break;
      }
      case FontSize:
        // A number is taken as points. Text is converted against the record's own size, so
        // "1.25em" on a 12pt record gives 15.
        if (PropNumber(Value, N))
          F.iSize = RoundInt(N);
        else if (!S.empty())
          F.iSize = RoundInt(FontSizeToPoints(S, F.iSize, F.iSize));
        break;
      case FontStyle:
        F.iStyle = (S == "italic" || S == "oblique") ? (F.iStyle | ThtFontInfo::fsItalic)
                                                     : (F.iStyle & ~ThtFontInfo::fsItalic);
        break;
      case FontWeight: {
        bool Bold = S.find("bold") != std::string::npos || (PropNumber(Value, N) && N >= 600) ||
                    std::atoi(S.c_str()) >= 600;
        F.iStyle = Bold ? (F.iStyle | ThtFontInfo::fsBold) : (F.iStyle & ~ThtFontInfo::fsBold);
        break;
      }
      case TextDecoration:
        // Both flags are cleared first, so a new decoration replaces the old one rather than
        // adding to it.
        F.iStyle &= ~(ThtFontInfo::fsUnderline | ThtFontInfo::fsStrikeOut);
        if (S == "underline") F.iStyle |= ThtFontInfo::fsUnderline;
        if (S == "line-through") F.iStyle |= ThtFontInfo::fsStrikeOut;
        break;
      case Color:
        if (IsInt(Value)) F.iColor = std::get<int>(Value);
        break;
      case BackgroundColor:
        if (IsInt(Value)) F.ibgColor = std::get<int>(Value);
        break;
      default:
        return;
    }
  }
}

// The first assignment wins: once a property is marked assigned, later values are ignored. Only
// font-family, font-size and color are passed on to the font records.
void TProperties::AssignProp(const TPropValue& Value, int Index) {
  if (Index < 0 || Index >= PropCount) return;
  if (!Assigned[Index]) {
    Props[Index] = Value;
    FFont.reset();
    if (Index == FontFamily || Index == FontSize || Index == Color) WriteFontRecords(Index, Value);
  }
  Assigned[Index] = true;
}

// Converts text into stored values and, unlike AssignProp, overwrites a value already assigned.
// Unknown names are ignored.
void TProperties::AssignByName(const std::string& Name, const std::string& Value) {
  int I = PropIndexOf(Name);
  if (I < 0) return;
  int32_t C;
  switch (I) {
    case BorderStyle:
      // "border-style" sets all four side styles as well.
      for (int K = BorderTopStyle; K <= BorderLeftStyle; ++K) {
        Props[K] = Value;
        Assigned[K] = true;
      }
      Props[I] = Value;
      break;
    case Color:
      // A colour that cannot be parsed becomes 0 for the text colour, and Transparent for
      // background and border colours.
      Props[I] = ColorFromString(Value, false, C) ? C : 0;
      break;
    case BackgroundColor:
    case BorderColor:
      Props[I] = ColorFromString(Value, false, C) ? C : Transparent;
      break;
    case BorderTopStyle:
    case BorderRightStyle:
    case BorderBottomStyle:
    case BorderLeftStyle:
      Props[I] = Value;
      // A side style also sets the overall border style, so HasBorderStyle reports true.
      Props[BorderStyle] = Value;
      Assigned[BorderStyle] = true;
      break;
    case Visibility: {
      std::string V = LowerCase(Trim(Value));
      // Stored as 2 for visible and 1 for hidden. Any other word returns before the property is
      // marked assigned.
      if (V == "visible")
        Props[I] = 2;
      else if (V == "hidden")
        Props[I] = 1;
      else
        return;
      break;
    }
    default:
      Props[I] = Value;
  }
  Assigned[I] = true;
  FFont.reset();
}

// When the set is unknown, the previous CodePage stays.
void TProperties::AssignCharSet(uint8_t Set) {
  CharSet = Set;
  int Page;
  if (CodePageOfCharSet(Set, Page)) CodePage = Page;
  FFont.reset();
}

// Copies only what the rule assigned, and later merges override earlier ones; this is why Combine
// merges from least to most specific. A box value still at NotSet is skipped so it cannot wipe out
// an earlier value.
void TProperties::Merge(const TProperties& Rule) {
  for (int I = 0; I < PropCount; ++I) {
    if (!Rule.Assigned[I]) continue;
    const TPropValue& V = Rule.Props[I];
    if (IsBoxIndex(I) && IsInt(V) && std::get<int>(V) == NotSet) continue;
    Props[I] = V;
    Assigned[I] = true;
    WriteFontRecords(I, V);
  }
  FFont.reset();
}

namespace {

struct TSelectorPart {
  std::string Tag, Class, ID, Pseudo;
};

// Each mark switches which field receives the following characters: "p.note#x:hover" gives tag p,
// class note, ID x and pseudo hover.
TSelectorPart SplitSelector(const std::string& S) {
  TSelectorPart R;
  std::string* Cur = &R.Tag;
  for (char C : S) {
    if (C == '.')
      Cur = &R.Class;
    else if (C == '#')
      Cur = &R.ID;
    else if (C == ':')
      Cur = &R.Pseudo;
    else
      *Cur += C;
  }
  return R;
}

// An empty field matches anything; all comparisons are exact.
bool PartMatches(const TSelectorPart& P, const std::string& Tag, const std::string& Class,
                 const std::string& ID, const std::string& Pseudo) {
  return (P.Tag.empty() || P.Tag == Tag) && (P.Class.empty() || P.Class == Class) &&
         (P.ID.empty() || P.ID == ID) && (P.Pseudo.empty() || P.Pseudo == Pseudo);
}

}  // namespace

void TProperties::Combine(TStyleList& Styles, const std::string& Tag, const std::string& AClass,
                          const std::string& ID, const std::string& Pseudo, TProperties* StyleAttr,
                          TPropStack& Stack, int StackIndex) {
  // The size is read before any merge: the inherited size in points, or the list's default when
  // there is none.
  double BaseSize;
  if (!PropNumber(Props[FontSize], BaseSize) || BaseSize <= 0) BaseSize = Styles.DefPointSize;

  // Merges every entry whose key equals Key, ignoring case, in stored order.
  auto MergeKey = [&](const std::string& Key) {
    for (int I = Styles.IndexOf(Key); I >= 0 && I < Styles.Count() && SameText(Styles.Strings(I), Key); ++I)
      Merge(*Styles.Objects(I));
  };
  // For :hover and :visited, the plain tag and class rules are skipped, and only keys that name
  // the pseudo-class are merged.
  const bool P = Pseudo.empty() || (Pseudo != "hover" && Pseudo != "visited");
  const bool HasTag = !Tag.empty(), HasClass = !AClass.empty(), HasPseudo = !Pseudo.empty(),
             HasID = !ID.empty();

  // The built-in "::" defaults for links go in first, so any sheet rule merged after them
  // overrides them.
  if (HasPseudo && Tag == "a") MergeKey("::" + Pseudo);
  if (HasTag && P) MergeKey(Tag);
  if (HasPseudo) MergeKey(":" + Pseudo);
  if (HasClass && P) MergeKey("." + AClass);
  if (HasTag && HasClass && P) MergeKey(Tag + "." + AClass);
  if (HasTag && HasPseudo) MergeKey(Tag + ":" + Pseudo);
  if (HasClass && HasPseudo) MergeKey("." + AClass + ":" + Pseudo);
  if (HasTag && HasClass && HasPseudo) MergeKey(Tag + "." + AClass + ":" + Pseudo);
  if (HasID) {
    MergeKey("#" + ID);
    if (HasTag) MergeKey(Tag + "#" + ID);
    if (HasClass) MergeKey("." + AClass + "#" + ID);
    if (HasPseudo) MergeKey("#" + ID + ":" + Pseudo);
    if (HasTag && HasPseudo) MergeKey(Tag + "#" + ID + ":" + Pseudo);
    if (HasTag && HasClass) MergeKey(Tag + "." + AClass + "#" + ID);
    if (HasClass && HasPseudo) MergeKey("." + AClass + "#" + ID + ":" + Pseudo);
    if (HasTag && HasClass && HasPseudo) MergeKey(Tag + "." + AClass + "#" + ID + ":" + Pseudo);
  }

  // Descendant rules: keys "element <count><seq>parent ... ".
  auto Scan = [&](const std::string& Prefix) {
    // Keys are sorted, so the scan starts at Prefix and stops at the first key that no longer
    // begins with it. Within one element, fewer ancestors sort first (count digit), then sheet
    // order (sequence code). As a result, later and longer rules are merged later and win.
    for (int I = Styles.LowerBound(Prefix); I < Styles.Count(); ++I) {
      const std::string& Key = Styles.Strings(I);
      if (Key.size() < Prefix.size() || !SameText(Key.substr(0, Prefix.size()), Prefix)) break;
      std::vector<std::string> Parts;
      size_t Start = 0;
      while (Start < Key.size() && Parts.size() < 10) {
        size_t Blank = Key.find(' ', Start);
        std::string Part = Key.substr(Start, Blank == std::string::npos ? std::string::npos : Blank - Start);
        if (!Part.empty()) Parts.push_back(Part);
        if (Blank == std::string::npos) break;
        Start = Blank + 1;
      }
      if (Parts.empty()) continue;
      if (Parts.size() > 1) {
        // Removes the count and sequence digits that SelectorKey put in front of the nearest
        // ancestor: "210p" becomes "p".
        size_t D = 0;
        while (D < Parts[1].size() && Parts[1][D] >= '0' && Parts[1][D] <= '9') ++D;
        Parts[1].erase(0, D);
      }
      TSelectorPart E = SplitSelector(Parts[0]);
      if (E.Tag != Tag && E.Class != AClass && E.Pseudo != Pseudo) break;
      if (Parts.size() < 2 || !PartMatches(E, Tag, AClass, ID, Pseudo)) continue;
      // Ancestor parts are matched going up the stack from just above this element. Each part must
      // be found above the level where the previous one matched. For key "a 210p div ", a P must
      // be found first and then a DIV above it.
      int Level = StackIndex - 1;
      bool All = true;
      for (size_t K = 1; K < Parts.size() && All; ++K) {
        TSelectorPart A = SplitSelector(Parts[K]);
        bool Found = false;
        for (; Level >= 0 && !Found; --Level) {
          const TProperties* Q = Stack[Level];
          // A part with every field empty never matches an ancestor.
          if (PartMatches(A, Q->PropTag, Q->PropClass, Q->PropID, Q->PropPseudo) &&
              (!A.Tag.empty() || !A.Class.empty() || !A.ID.empty() || !A.Pseudo.empty()))
            Found = true;
        }
        All = Found;
      }
      if (All) Merge(*Styles.Objects(I));
    }
  };
  if (StackIndex > Stack.Count()) StackIndex = Stack.Count();
  if (HasTag) Scan(Tag);
  if (HasClass) Scan("." + AClass);
  if (HasPseudo) Scan(":" + Pseudo);

  if (StyleAttr) Merge(*StyleAttr);

  // Font-size text is resolved against the size read at the start: "1.25em" on a base of 12 gives
  // 15 points.
  if (const std::string* S = std::get_if<std::string>(&Props[FontSize]))
    Props[FontSize] = FontSizeToPoints(*S, BaseSize, Styles.DefPointSize);

  // Stored so that descendant rules for children and SetLinkFontInfos can match this element.
  PropTag = Tag;
  PropClass = AClass;
  PropID = ID;
  PropPseudo = Pseudo;
  PropStyle = StyleAttr;
  FFont.reset();
  if (Pseudo == "link") {
    IsLink = true;
    SetLinkFontInfos(Styles, Stack, StackIndex);
  }
}

// Reads BackgroundColorField, which only GetBackgroundColor refreshes, so that must be called
// first, as SetLinkFontInfos does. Bold is "bold"/"bolder" or a weight of 600 or more, and a size
// that is not numeric gives 12.
void TProperties::GetFontInfo(ThtFontInfo& Info) const {
  Info.ibgColor = BackgroundColorField;
  Info.iColor = IsInt(Props[Color]) ? std::get<int>(Props[Color]) : 0;
  std::string Weight = LowerCase(PropString(Props[FontWeight]));
  double N;
  bool Bold = Weight.find("bold") != std::string::npos ||
              (PropNumber(Props[FontWeight], N) ? N >= 600 : std::atoi(Weight.c_str()) >= 600);
  std::string Style = LowerCase(PropString(Props[FontStyle]));
  std::string Decoration = LowerCase(PropString(Props[TextDecoration]));
  Info.iStyle = (Bold ? ThtFontInfo::fsBold : 0) |
                ((Style == "italic" || Style == "oblique") ? ThtFontInfo::fsItalic : 0) |
                (Decoration == "underline" ? ThtFontInfo::fsUnderline : 0) |
                (Decoration == "line-through" ? ThtFontInfo::fsStrikeOut : 0);
  Info.iSize = PropNumber(Props[FontSize], N) ? RoundInt(N) : 12;
  Info.iCharSet = CharSet;
  Info.iName = FirstAvailableFont(PropString(Props[FontFamily]));
  // A face name containing "dings", in any case, gets char set 1.
  if (LowerCase(Info.iName).find("dings") != std::string::npos) Info.iCharSet = 1;
}

void TProperties::SetLinkFontInfos(TStyleList& Styles, TPropStack& Stack, int StackIndex) {
  auto Records = std::make_unique<TFontInfoArray>();
  // Records are cleared first, so the derived sets created below cannot inherit stale ones.
  FFontInfo.reset();
  GetBackgroundColor();
  GetFontInfo(Records->Ar[LFont]);
  // Derived states need this object at StackIndex: each derived set is inserted right above it, so
  // its Combine sees this element as the nearest ancestor. Otherwise all four records copy the
  // plain link record.
  if (StackIndex >= 0 && StackIndex < Stack.Count() && Stack[StackIndex] == this) {
    auto Derive = [&](const TProperties& From, int At, const char* PseudoName, ThtFontInfo& Into) {
      auto* V = new TProperties();
      Stack.Insert(At, V);
      V->Inherit(From);
      // The pseudo-classes passed here are never "link", so these Combine calls never come back
      // into SetLinkFontInfos.
      V->Combine(Styles, PropTag, PropClass, PropID, PseudoName, nullptr, Stack, At);
      V->GetBackgroundColor();
      V->GetFontInfo(Into);
      return V;
    };
    TProperties* Visited = Derive(*this, StackIndex + 1, "visited", Records->Ar[VFont]);
    // Hover-over-visited inherits from the visited set, which is still on the stack. The higher
    // index is deleted first so the lower one still points at the right entry.
    Derive(*Visited, StackIndex + 2, "hover", Records->Ar[HVFont]);
    Stack.Delete(StackIndex + 2);
    Stack.Delete(StackIndex + 1);
    Derive(*this, StackIndex + 1, "hover", Records->Ar[HLFont]);
    Stack.Delete(StackIndex + 1);
  } else {
    Records->Ar[VFont] = Records->Ar[HLFont] = Records->Ar[HVFont] = Records->Ar[LFont];
  }
  FFontInfo = std::move(Records);
}

// ---- conversions of the layout ----

void TProperties::GetMarginArray(TMarginArray& M) const {
  // Side styles become 1 for any non-empty text other than "none", and 0 otherwise; ConvertMargins
  // reads these integers to decide whether a border width counts. All other values are copied
  // unchanged.
  for (int I = FirstMargin; I <= LastMargin; ++I) {
    const TPropValue& V = Props[I];
    if (I >= BorderTopStyle && I <= BorderLeftStyle) {
      std::string S = LowerCase(Trim(PropString(V)));
      M[MI(I)] = (IsString(V) && !S.empty() && S != "none") ? 1 : 0;
    } else {
      M[MI(I)] = V;
    }
  }
}

// Turns every entry into pixels: horizontal entries and percentages use Width, height uses Height.
// AutoCount counts "auto" left and right margins plus an auto width, so it ranges from 0 to 3. Top
// and bottom margins are left to ConvertVertMargins.
void ConvertMargins(const TMarginArray& VM, int Width, int Height, int EmSize, int ExSize, ThtMarginArray& M,
                    int& AutoCount) {
  AutoCount = 0;
  // NotSet counts as no value; a double is rounded.
  auto IntOf = [](const TPropValue& V, int& Out) {
    if (IsInt(V) && std::get<int>(V) != NotSet) {
      Out = std::get<int>(V);
      return true;
    }
    if (const double* D = std::get_if<double>(&V)) {
      Out = RoundInt(*D);
      return true;
    }
    return false;
  };
  for (int I = FirstMargin; I <= LastMargin; ++I) {
    const TPropValue& V = VM[MI(I)];
    int& R = M[MI(I)];
    int N;
    switch (I) {
      case BackgroundColor:
      case BorderColor:
        R = IsInt(V) ? std::get<int>(V) : Transparent;
        break;
      case MarginRight:
      case MarginLeft:
        if (IsString(V) && LowerCase(Trim(std::get<std::string>(V))) == "auto") {
          R = Auto;
          ++AutoCount;
        } else if (IsString(V)) {
          R = LengthToPixels(std::get<std::string>(V), false, Width, 0, ExSize, EmSize);
        } else {
          R = IntOf(V, N) ? N : 0;
        }
        break;
      case MarginTop:
      case MarginBottom:
        R = 0;  // converted by ConvertVertMargins
        break;
      case PaddingTop:
      case PaddingRight:
      case PaddingBottom:
      case PaddingLeft:
      case HeightProp:
        if (IsString(V))
          R = LengthToPixels(std::get<std::string>(V), false, I == HeightProp ? Height : Width, 0, ExSize,
                             EmSize);
        else
          R = IntOf(V, N) ? N : 0;
        break;
      case BorderTopWidth:
      case BorderRightWidth:
      case BorderBottomWidth:
      case BorderLeftWidth: {
        const TPropValue& Style = VM[MI(I - BorderTopWidth + BorderTopStyle)];
        // A side whose style entry is not 1 (no style or "none") gets no width, whatever width was
        // given.
        if (!IsInt(Style) || std::get<int>(Style) == 0) {
          R = 0;
        } else if (IsString(V)) {
          std::string S = LowerCase(Trim(std::get<std::string>(V)));
          // The keywords thin, medium and thick give 2, 4 and 6 pixels; an unreadable width gives
          // 4.
          R = S == "thin"     ? 2
              : S == "medium" ? 4
              : S == "thick"  ? 6
                              : LengthToPixels(S, false, Width, 4, ExSize, EmSize);
        } else {
          R = IntOf(V, N) ? N : 4;
        }
        break;
      }
      case WidthProp:
        if (IsString(V))
          R = LengthToPixels(std::get<std::string>(V), false, Width, Auto, ExSize, EmSize);
        else
          R = IntOf(V, N) ? N : Auto;
        if (R == Auto) ++AutoCount;
        break;
      case TopPos:
      case LeftPos:
        if (IsString(V))
          R = LengthToPixels(std::get<std::string>(V), false, I == TopPos ? Height : Width, Auto, ExSize,
                             EmSize);
        else
          R = IntOf(V, N) ? N : Auto;
        break;
      default:  // border side styles
        R = IsInt(V) ? std::get<int>(V) : 0;
    }
  }
}

// Percentages are taken of Height. The ParagraphSpace marker becomes ParagraphSpacePixels, and the
// matching flag reports that the value came from the marker.
void ConvertVertMargins(const TMarginArray& VM, int Height, int EmSize, int ExSize, ThtMarginArray& M,
                        bool& TopParaSpace, bool& BottomParaSpace) {
  for (int I : {MarginTop, MarginBottom}) {
    const TPropValue& V = VM[MI(I)];
    bool& Para = I == MarginTop ? TopParaSpace : BottomParaSpace;
    Para = false;
    int& R = M[MI(I)];
    if (IsString(V)) {
      R = LengthToPixels(std::get<std::string>(V), false, Height, 0, ExSize, EmSize);
    } else if (IsInt(V)) {
      int N = std::get<int>(V);
      if (N == NotSet) {
        R = 0;
      } else if (N == ParagraphSpace) {
        R = ParagraphSpacePixels;
        Para = true;
      } else {
        R = N;
      }
    } else if (const double* D = std::get_if<double>(&V)) {
      R = RoundInt(*D);
    } else {
      R = 0;
    }
  }
}

// A base of -100 makes a percentage come out as its negative, so "50%" gives -50. Values that are
// not set, including doubles, give -1.
void ConvertPaddings(const TMarginArray& VM, int EmSize, int ExSize, ThtMarginArray& M) {
  for (int I = PaddingTop; I <= PaddingLeft; ++I) {
    const TPropValue& V = VM[MI(I)];
    if (IsString(V))
      M[MI(I)] = LengthToPixels(std::get<std::string>(V), false, -100, 0, ExSize, EmSize);
    else if (IsInt(V) && std::get<int>(V) != NotSet)
      M[MI(I)] = std::get<int>(V);
    else
      M[MI(I)] = -1;
  }
}

// Only text values are converted; numbers, including the integers Initialize stores, give NotSet.
// A width or height that cannot be read gives Auto.
void ConvertImageMargins(const TMarginArray& VM, int Width, int Height, int EmSize, int ExSize,
                         ThtMarginArray& M) {
  for (int I = MarginTop; I <= MarginLeft; ++I) {
    const TPropValue& V = VM[MI(I)];
    int Base = (I == MarginTop || I == MarginBottom) ? Height : Width;
    M[MI(I)] =
        IsString(V) ? LengthToPixels(std::get<std::string>(V), false, Base, 0, ExSize, EmSize) : NotSet;
  }
  for (int I : {WidthProp, HeightProp}) {
    const TPropValue& V = VM[MI(I)];
    M[MI(I)] = IsString(V) ? LengthToPixels(std::get<std::string>(V), false, I == WidthProp ? Width : Height,
                                            Auto, ExSize, EmSize)
                           : NotSet;
  }
}

int TProperties::GetVertAlign() const {
  std::string S = LowerCase(Trim(PropString(Props[VerticalAlign])));
  if (S == "top" || S == "text-top") return ATop;
  if (S == "middle") return AMiddle;
  if (S == "baseline") return ABaseline;
  if (S == "bottom") return ABottom;
  return ANone;
}

int TProperties::GetFloat() const {
  std::string S = LowerCase(Trim(PropString(Props[FloatProp])));
  if (S == "left") return ALeft;
  if (S == "right") return ARight;
  return ANone;
}

int TProperties::GetClear() const {
  std::string S = LowerCase(Trim(PropString(Props[ClearProp])));
  if (S == "left") return clLeft;
  if (S == "right") return clRight;
  if (S == "both") return clAll;
  return clrNone;
}

// Returns the word's position in Names; an unknown word gives lbBlank.
int TProperties::GetListStyleType() const {
  static const char* const Names[] = {"blank",       "circle", "decimal", "disc",        "lower-alpha",
                                      "lower-roman", "none",   "square",  "upper-alpha", "upper-roman"};
  std::string S = LowerCase(Trim(PropString(Props[ListStyleType])));
  for (int I = 0; I < 10; ++I)
    if (S == Names[I]) return I;
  return lbBlank;
}

std::string TProperties::GetListStyleImage() const {
  return UrlInside(PropString(Props[ListStyleImage]));
}

std::string TProperties::GetBackgroundImage() const {
  return UrlInside(PropString(Props[BackgroundImage]));
}

int TProperties::GetPosition() const {
  std::string S = LowerCase(Trim(PropString(Props[PositionProp])));
  if (S == "absolute") return posAbsolute;
  if (S == "relative") return posRelative;
  return posStatic;
}

int TProperties::GetVisibility() const {
  // Only the stored hidden value (1) reports 1.
  return IsInt(Props[Visibility]) && std::get<int>(Props[Visibility]) == 1 ? 1 : 0;
}

int TProperties::GetZIndex() const {
  double N;
  if (PropNumber(Props[ZIndex], N)) return RoundInt(N);
  // Text falls back to atoi: "3" gives 3 and "auto" gives 0.
  return std::atoi(PropString(Props[ZIndex]).c_str());
}

// A bare number multiplies NormalHeight: 1.5 with 16 gives 24. Units go through LengthToPixels,
// with a percentage taken of EmSize ("150%" with EmSize 16 gives 24). A value not set, or one that
// cannot be read, gives 0.
int TProperties::GetLineHeight(int NormalHeight) const {
  const TPropValue& V = Props[LineHeight];
  double N;
  if (PropNumber(V, N)) return RoundInt(N * NormalHeight);
  if (!IsString(V)) return 0;
  std::string Unit;
  if (!SplitNumber(std::get<std::string>(V), N, Unit)) return 0;
  if (Unit.empty()) return RoundInt(N * NormalHeight);
  // A percentage is taken of the em size.
  return LengthToPixels(std::get<std::string>(V), false, EmSize, 0, ExSize, EmSize);
}

int32_t TProperties::GetBackgroundColor() {
  const TPropValue& V = Props[BackgroundColor];
  // Counts only an assigned integer. The result is stored because GetFontInfo and Inherit read the
  // field.
  BackgroundColorField = (Assigned[BackgroundColor] && IsInt(V)) ? std::get<int>(V) : Transparent;
  return BackgroundColorField;
}

int32_t TProperties::GetFontColor() const {
  const TPropValue& V = Props[Color];
  return (Assigned[Color] && IsInt(V)) ? std::get<int>(V) : Transparent;
}

bool TProperties::HasBorderStyle() const {
  std::string S = LowerCase(Trim(PropString(Props[BorderStyle])));
  return !S.empty() && S != "none";
}

// Reads up to two words. left/right and top/bottom pick their own axis, "center" gives 50%, and a
// length goes to X unless X is already set. "right 10px" gives X 100% and Y 10 pixels. When only
// one axis is set, the other becomes 50%. Repeat defaults to both directions.
void TProperties::GetBackgroundPos(int Em, int Ex, int& XPos, int& YPos, bool& XPercent, bool& YPercent,
                                   bool& XRepeat, bool& YRepeat) const {
  // Positions come back in percent (XPercent/YPercent set) or in pixels.
  XPos = YPos = 0;
  XPercent = YPercent = true;
  std::vector<std::string> Words;
  std::string S = LowerCase(Trim(PropString(Props[BackgroundPosition])));
  size_t Start = 0;
  while (Start < S.size() && Words.size() < 2) {
    size_t Blank = S.find(' ', Start);
    std::string W = S.substr(Start, Blank == std::string::npos ? std::string::npos : Blank - Start);
    if (!W.empty()) Words.push_back(W);
    if (Blank == std::string::npos) break;
    Start = Blank + 1;
  }
  bool HaveX = false, HaveY = false;
  auto SetOne = [&](const std::string& W, bool PreferX) {
    if (W == "left" || W == "right") {
      XPos = W == "left" ? 0 : 100;
      XPercent = true;
      HaveX = true;
    } else if (W == "top" || W == "bottom") {
      YPos = W == "top" ? 0 : 100;
      YPercent = true;
      HaveY = true;
    } else {
      int V;
      bool Pct;
      if (W == "center") {
        V = 50;
        Pct = true;
      } else {
        Pct = !W.empty() && W.back() == '%';
        V = LengthToPixels(W, false, 100, 0, Ex, Em);
      }
      if (PreferX && !HaveX) {
        XPos = V;
        XPercent = Pct;
        HaveX = true;
      } else {
        YPos = V;
        YPercent = Pct;
        HaveY = true;
      }
    }
  };
  for (size_t I = 0; I < Words.size(); ++I) SetOne(Words[I], I == 0 || !HaveX);
  if (HaveX && !HaveY) YPos = 50, YPercent = true;
  if (HaveY && !HaveX) XPos = 50, XPercent = true;
  std::string Repeat = LowerCase(Trim(PropString(Props[BackgroundRepeat])));
  XRepeat = YRepeat = true;
  if (Repeat == "no-repeat")
    XRepeat = YRepeat = false;
  else if (Repeat == "repeat-x")
    YRepeat = false;
  else if (Repeat == "repeat-y")
    XRepeat = false;
}

// ---- TStyleList ----

TStyleList::TStyleList() = default;
TStyleList::~TStyleList() = default;

// Orders keys ignoring case through CompareText; IndexOf, AddObject and Combine's scans depend on
// that order.
int TStyleList::LowerBound(const std::string& Key) const {
  auto It = std::lower_bound(FItems.begin(), FItems.end(), Key,
                             [](const Item& A, const std::string& K) { return CompareText(A.Key, K) < 0; });
  return static_cast<int>(It - FItems.begin());
}

int TStyleList::IndexOf(const std::string& Key) const {
  int I = LowerBound(Key);
  if (I < Count() && SameText(FItems[static_cast<size_t>(I)].Key, Key)) return I;
  return -1;
}

// upper_bound puts a key after any equal ones, keeping entries in the order they were added. The
// list takes ownership of Props and stamps the key into its PropTag.
int TStyleList::AddObject(const std::string& Key, TProperties* Props) {
  auto It = std::upper_bound(FItems.begin(), FItems.end(), Key,
                             [](const std::string& K, const Item& A) { return CompareText(K, A.Key) < 0; });
  Props->PropTag = Key;
  It = FItems.insert(It, Item{Key, std::unique_ptr<TProperties>(Props)});
  return static_cast<int>(It - FItems.begin());
}

void TStyleList::Clear() {
  FItems.clear();
  // Starting at 10 makes every code below 90 exactly two digits, which keeps the codes sorting as
  // numbers.
  FSeq = 10;
  DefProp = nullptr;
  HasHoverRules = false;
}

// Written so that the text sorts as the number does (the list compares keys as text): two digits
// up to 89, then "9", the count of digits that follow and the rest above 90 ("910" is 90, "9210"
// is 100). No code begins another, so the selector after it cannot change the order.
std::string TStyleList::GetSeq() {
  const int N = FSeq++;
  if (N < 90) return std::to_string(N);
  const std::string Rest = std::to_string(N - 90);
  return "9" + std::to_string(Rest.size()) + Rest;
}

TProperties* TStyleList::FindOrAdd(const std::string& Key) {
  int I = IndexOf(Key);
  if (I >= 0) return Objects(I);
  auto* P = new TProperties();
  AddObject(Key, P);
  return P;
}

void TStyleList::SetProp(const std::string& Key, const std::string& Prop, const std::string& Value) {
  // An unknown name returns before any rule is created.
  int I = PropIndexOf(Prop);
  if (I < 0) return;
  TProperties* P = FindOrAdd(Key);
  int32_t C;
  switch (I) {
    case Color:
      // A colour that cannot be parsed leaves the text colour unassigned, although the rule has
      // already been created.
      if (ColorFromString(Value, false, C)) {
        P->Props[I] = C;
        P->Assigned[I] = true;
        auto Also = [&](const char* Other) {
          TProperties* Q = FindOrAdd(Other);
          Q->Props[Color] = C;
          Q->Assigned[Color] = true;
        };
        // Sheet colours for :link and :visited are also copied into the built-in "::hover" and
        // "::visited" defaults.
        if (Key == ":link") {
          Also("::hover");
          Also("::visited");
        } else if (Key == ":visited") {
          Also("::hover");
        }
      }
      break;
    case BackgroundColor:
    case BorderColor:
      // Unlike the text colour, these are always marked assigned, as Transparent when the colour
      // cannot be parsed.
      P->Props[I] = ColorFromString(Value, false, C) ? C : Transparent;
      P->Assigned[I] = true;
      break;
    default:
      P->AssignByName(Prop, Value);
  }
}

void TStyleList::AddModifyProp(const std::string& Selector, const std::string& Prop,
                               const std::string& Value) {
  if (Selector.find(":hover") != std::string::npos) HasHoverRules = true;
  SetProp(Selector, Prop, Value);
  // Rules for "a" also go into "::link", which Combine merges first for a link.
  if (Selector == "a") SetProp("::link", Prop, Value);
}

void TStyleList::Initialize(const std::string& FontName, const std::string& PreFontName, int MarginWidth,
                            int MarginHeight, uint8_t CharSet, bool UnderlineLinks, int32_t HoverColor,
                            int32_t VisitedColor, int32_t LinkColor, int32_t TextColor, double PointSize) {
  // Clear comes first, so earlier sheet rules and the sequence counter are reset as well.
  Clear();
  DefPointSize = PointSize;
  const double S = PointSize;
  auto Set = [this](const std::string& Key, int Index, TPropValue Value) {
    TProperties* P = FindOrAdd(Key);
    P->Props[Index] = std::move(Value);
    P->Assigned[Index] = true;
  };
  auto SetFontBasics = [&](const std::string& Key, const std::string& Family, TPropValue Size) {
    Set(Key, FontFamily, Family);
    Set(Key, FontSize, std::move(Size));
    Set(Key, FontStyle, std::string("none"));
    Set(Key, FontWeight, std::string("normal"));
    Set(Key, TextAlign, std::string("left"));
    Set(Key, TextDecoration, std::string("none"));
  };

  SetFontBasics("default", FontName, S);
  Set("default", Color, ColorRef(TextColor));
  Set("default", MarginTop, MarginHeight);
  Set("default", MarginBottom, MarginHeight);
  Set("default", MarginLeft, MarginWidth);
  Set("default", MarginRight, MarginWidth);
  Set("default", Visibility, 2);
  DefProp = FindOrAdd("default");
  DefProp->AssignCharSet(CharSet);

  Set("::link", Color, ColorRef(LinkColor));
  Set("::link", TextDecoration, std::string(UnderlineLinks ? "underline" : "none"));
  Set("::visited", Color, ColorRef(VisitedColor));
  Set("::hover", Color, ColorRef(HoverColor));
  FindOrAdd("null");

  // PRE gets 10/12 of the base size: 10pt on a 12pt base.
  SetFontBasics("pre", PreFontName, S * 10 / 12);
  Set("p", MarginTop, ParagraphSpace);
  Set("p", MarginBottom, ParagraphSpace);
  // A descendant key in SelectorKey's form: a P inside PRE gets no top margin.
  Set("p 11pre", MarginTop, 0);
  for (const char* K : {"ul", "ol", "menu", "dir"}) {
    Set(K, MarginLeft, 35);
    Set(K, MarginTop, 0);
    Set(K, MarginBottom, 0);
    Set(K, ListStyleType, std::string("blank"));
  }
  Set("dl", MarginLeft, 0);
  Set("dl", MarginTop, 0);
  Set("dl", MarginBottom, 0);
  Set("dl", ListStyleType, std::string("none"));
  Set("dd", MarginLeft, 40);
  Set("dd", MarginTop, 0);
  Set("dd", MarginBottom, 0);
  Set("blockquote", MarginLeft, 35);
  Set("blockquote", MarginTop, ParagraphSpace);
  Set("blockquote", MarginBottom, 14);
  for (const char* K : {"code", "tt", "kbd", "samp"}) {
    Set(K, FontFamily, PreFontName);
    Set(K, FontSize, std::string("0.833em"));
  }
  for (const char* K : {"b", "strong", "th"}) Set(K, FontWeight, std::string("bold"));
  for (const char* K : {"sup", "sub"}) Set(K, FontSize, std::string("75%"));
  Set("big", FontSize, std::string("1.25em"));
  Set("small", FontSize, std::string("0.75em"));
  Set("table", TextAlign, std::string("none"));
  for (const char* K : {"i", "em", "cite", "var", "address"}) Set(K, FontStyle, std::string("italic"));
  Set("u", TextDecoration, std::string("underline"));
  for (const char* K : {"s", "strike"}) Set(K, TextDecoration, std::string("line-through"));
  for (const char* K : {"center", "caption"}) Set(K, TextAlign, std::string("center"));
  for (const char* K : {"input", "select", "textarea"}) {
    SetFontBasics(K, std::string(K) == "textarea" ? PreFontName : std::string("MS sans serif, sans-serif"),
                  std::string("10pt"));
    Set(K, Color, ColorRef(TextColor));
  }
  Set("hr", MarginLeft, 0);
  Set("hr", MarginRight, 0);
  Set("hr", MarginTop, 10);
  Set("hr", MarginBottom, 10);
  const int HSizes[6] = {24, 18, 14, 12, 10, 8};
  for (int H = 1; H <= 6; ++H) {
    std::string K = "h" + std::to_string(H);
    // Heading sizes scale with the base: on a 12pt base H1 is 24pt and H6 is 8pt.
    Set(K, FontSize, S / 12 * HSizes[H - 1]);
    Set(K, MarginTop, 19);
    Set(K, MarginBottom, 19);
    Set(K, FontWeight, std::string("bold"));
  }
}
