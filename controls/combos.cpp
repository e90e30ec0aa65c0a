/*
 * Owner-drawn combo boxes: a base that keeps its item height in step with its font, a picker of
 * the 16 basic colours, and a picker of screen or printer font families. RecreateList sets the
 * item height from the virtual GetItemHeight and then calls the subclass's PopulateList; style and
 * font changes lead there. Each picker keeps its value (FColorValue, or a written font name) apart
 * from the selected item and rebuilds the list around it. Each picker reports changes through its
 * own Change, which stays silent while the component is loading or reading.
 */
#include "controls/combos.h"

#include <algorithm>

#include "controls/ctlutils.h"
#include "platform/gui/printers.h"

namespace {

const TColor BasicColors[16] = {clBlack,  clMaroon, clGreen, clOlive,  clNavy, clPurple,  clTeal, clGray,
                                clSilver, clRed,    clLime,  clYellow, clBlue, clFuchsia, clAqua, clWhite};

// The colour's name without its "cl" (a hexadecimal form for colours without a name).
std::string ShortColorName(TColor C) {
  std::string S = ColorToString(C);
  if (S.compare(0, 2, "cl") == 0) S.erase(0, 2);
  return S;
}

const unsigned ItemTextFlags = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;

// The installed family that draws text in the family Name.
std::string InstalledFamilyOf(const std::string& Name) {
  TFont F;
  F.SetName(Name);
  return F.InstalledFamily();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TOwnerDrawComboBox

TOwnerDrawComboBox::TOwnerDrawComboBox(TComponent* AOwner) : TComboBox(AOwner) {
  TComboBox::SetStyle(csOwnerDrawFixed);
  // Every list item is drawn by the virtual DrawItem on the combo's canvas.
  OnDrawItem = [this](TWinControl*, int Index, TRect Rect, TOwnerDrawState State) {
    DrawItem(TComboBox::Canvas(), Index, Rect, State);
  };
}

void TOwnerDrawComboBox::SetStyle(TComboBoxStyle V) {
  // Every style but the two editable ones becomes csDropDownList. For example, csOwnerDrawFixed is
  // stored as csDropDownList and handed to the base as csOwnerDrawFixed again.
  if (V != csDropDown && V != csSimple) V = csDropDownList;
  if (V == FStyle) return;
  FStyle = V;
  // The drop-down list is drawn by the program; the editable styles keep an edit field.
  TComboBox::SetStyle(V == csDropDownList ? csOwnerDrawFixed : V);
  RecreateList();
}

int TOwnerDrawComboBox::FontItemHeight() const {
  // The height is at least 9; a text height of 12 gives 13.
  return Max(FontTextHeight(*Font()) + 1, 9);
}

int TOwnerDrawComboBox::GetItemHeight() {
  return FontItemHeight();
}

void TOwnerDrawComboBox::RecreateList() {
  // While FChanging is set, a FontChanged that arrives during SetItemHeight does not start another
  // RecreateList.
  FChanging = true;
  SetItemHeight(GetItemHeight());
  FChanging = false;
  PopulateList();
}

void TOwnerDrawComboBox::FontChanged() {
  TComboBox::FontChanged();
  if (!FChanging) RecreateList();
}

// ---------------------------------------------------------------------------------------------
// TColorComboBox

TColorComboBox::TColorComboBox(TComponent* AOwner)
    : TOwnerDrawComboBox(AOwner), FColorNames(std::make_unique<TStringList>()) {
  FColorNames->OnChange = [this](TObject*) {
    // The value is read before the rebuild, including a typed colour, so PopulateList can select
    // it again.
    FColorValue = ColorValue();
    RecreateList();
  };
  RecreateList();
}

TColorComboBox::~TColorComboBox() {
  // With the handler cleared, the name list, which is destroyed after this body, cannot call back
  // into the picker.
  FColorNames->OnChange = nullptr;
}

TColor TColorComboBox::Colors(int Index) const {
  // Any index out of range, -1 included, gives clNone.
  return Index >= 0 && size_t(Index) < FColors.size() ? FColors[size_t(Index)] : clNone;
}

void TColorComboBox::PopulateList() {
  Clear();
  FColors.clear();
  Items()->BeginUpdate();
  for (int I = 0; I < 16; ++I) {
    // Missing or empty names fall back to the colour's short name, such as "Maroon" for clMaroon.
    std::string Name = I < FColorNames->Count() ? FColorNames->Strings(I) : std::string();
    if (Name.empty()) Name = ShortColorName(BasicColors[I]);
    Items()->Add(Name);
    FColors.push_back(BasicColors[I]);
  }
  Items()->EndUpdate();
  // The kept colour is looked up among the rebuilt items, and Change reports it.
  SetColorValue(FColorValue);
}

int TColorComboBox::SelectedIndex() const {
  const int I = ItemIndex();
  // In an editable picker a typed text that differs from the item's name means no choice.
  if (I >= 0 && Style() != csDropDownList && Items()->Strings(I) != Text()) return -1;
  return I;
}

TColor TColorComboBox::ColorValue() const {
  // In an editable picker without a valid choice, the text is matched against item names ignoring
  // case, then read as an integer ("255" gives 255); if neither works, the stored value stands.
  if (Style() != csDropDownList && SelectedIndex() < 0) {
    const std::string& T = Text();
    for (int I = 0; I < Items()->Count(); ++I)
      if (AnsiSameText(Items()->Strings(I), T)) return Colors(I);
    int32_t V;
    if (TryStrToInt(T, V)) return V;
  }
  return FColorValue;
}

void TColorComboBox::SetColorValue(TColor V) {
  // This returns early only when an item is selected and the value is unchanged; every other call
  // re-syncs the selection and fires Change.
  if (SelectedIndex() >= 0 && V == FColorValue) return;
  FColorValue = V;
  auto It = std::find(FColors.begin(), FColors.end(), V);
  if (It != FColors.end()) {
    const int I = int(It - FColors.begin());
    if (SelectedIndex() != I) SetItemIndex(I);
  } else {
    SetItemIndex(-1);
    // A colour outside the 16 selects nothing; an editable picker shows its name or hexadecimal
    // form instead.
    if (Style() != csDropDownList) SetText(ShortColorName(V));
  }
  Change();
}

void TColorComboBox::SetDisplayNames(bool V) {
  if (V == FDisplayNames) return;
  FDisplayNames = V;
  Invalidate();
}

void TColorComboBox::SetColorNames(TStrings* V) {
  FColorNames->Assign(V);
}

void TColorComboBox::Change() {
  if (!HasState(csLoading | csReading) && OnChange) OnChange(this);
}

void TColorComboBox::EditTextChanged() {
  const TColor V = ColorValue();
  // Typing fires Change only when the text resolves to a different colour.
  if (V == FColorValue) return;
  FColorValue = V;
  Change();
}

void TColorComboBox::Click() {
  if (ItemIndex() >= 0) SetColorValue(Colors(ItemIndex()));
  TOwnerDrawComboBox::Click();
}

void TColorComboBox::DrawItem(TCanvas* Canvas, int Index, const TRect& Rect, TOwnerDrawState) {
  Canvas->Brush()->SetStyle(bsSolid);
  Canvas->FillRect(Rect);
  const TColor Back = Canvas->Brush()->Color();
  // With names, the swatch is 22 pixels wide and the text starts at 28; without, the swatch spans
  // the item less its margins.
  TRect Swatch(Rect.Left + 2, Rect.Top + 2, FDisplayNames ? Rect.Left + 2 + 22 : Rect.Right - 3,
               Rect.Bottom - 2);
  Canvas->Brush()->SetColor(clWindowText);
  Canvas->FillRect(Swatch);
  Canvas->Brush()->SetColor(Colors(Index));
  // The window-text fill shows as a 1-pixel frame around the colour.
  Canvas->FillRect(InflateRect(Swatch, -1, -1));
  Canvas->Brush()->SetColor(Back);
  // For an index outside the items, only the swatch is drawn.
  if (FDisplayNames && Index >= 0 && Index < Items()->Count()) {
    TRect TextRect(Rect.Left + 28, Rect.Top, Rect.Right, Rect.Bottom);
    Canvas->Brush()->SetStyle(bsClear);
    Canvas->DrawText(Items()->Strings(Index), TextRect, ItemTextFlags);
  }
}

// ---------------------------------------------------------------------------------------------
// TFontComboBox

TFontComboBox::TFontComboBox(TComponent* AOwner)
    : TOwnerDrawComboBox(AOwner),
      FTrueTypeBmp(MakeModuleBitmap("TRUETYPE_FNT")),
      FDeviceBmp(MakeModuleBitmap("DEVICE_FNT")) {
  RecreateList();
}

TFontComboBox::~TFontComboBox() = default;

std::vector<TFontFamilyInfo> TFontComboBox::GetFontFamilies() {
  return InstalledFontFamilies();
}

std::vector<TFontFamilyInfo> TFontComboBox::GetPrinterFontFamilies() {
  return Printer()->Fonts();
}

std::string TFontComboBox::FontName() const {
  // The unlisted name applies only while the item it was matched to stays selected; otherwise the
  // edit text is the name.
  return !FUnlistedName.empty() && ItemIndex() == FUnlistedIndex ? FUnlistedName : Text();
}

int TFontComboBox::GetItemHeight() {
  // Items are also at least as tall as the TrueType mark less one pixel.
  return Max(FontItemHeight(), FTrueTypeBmp->Height() - 1);
}

int TFontComboBox::FontType(int Index) const {
  return Index >= 0 && size_t(Index) < FFontTypes.size() ? FFontTypes[size_t(Index)] : 0;
}

void TFontComboBox::PopulateList() {
  // The name in force before the rebuild is restored afterwards. FUpdate keeps Change silent
  // meanwhile and is reset even when the rebuild throws. One Change fires at the end if the name
  // was lost.
  const std::string Kept = FontName();
  FUnlistedName.clear();
  FUpdate = true;
  try {
    Clear();
    FFontTypes.clear();
    std::vector<TFontFamilyInfo> Families;
    if (FDevice != fdPrinter) Families = GetFontFamilies();
    if (FDevice != fdScreen) {
      try {
        const std::vector<TFontFamilyInfo> P = GetPrinterFontFamilies();
        Families.insert(Families.end(), P.begin(), P.end());
      } catch (const std::exception&) {
        // A printer that cannot be asked adds nothing: the list has the screen's families.
      }
    }
    // The sort is stable, so of two families with the same name, the screen one comes first and
    // the duplicate check keeps its flags.
    std::stable_sort(Families.begin(), Families.end(),
                     [](const TFontFamilyInfo& A, const TFontFamilyInfo& B) {
                       return AnsiCompareText(A.Name, B.Name) < 0;
                     });
    std::vector<std::string> Added;
    Items()->BeginUpdate();
    for (const TFontFamilyInfo& F : Families) {
      if ((FOptions & foAnsiOnly) && F.CharSet != ANSI_CHARSET) continue;
      if ((FOptions & foTrueTypeOnly) && !F.TrueType) continue;
      if ((FOptions & foFixedPitchOnly) && !F.FixedPitch) continue;
      if ((FOptions & foOEMFontsOnly) && F.CharSet != OEM_CHARSET) continue;
      if ((FOptions & foNoOEMFonts) && F.CharSet == OEM_CHARSET) continue;
      if ((FOptions & foNoSymbolFonts) && F.CharSet == SYMBOL_CHARSET) continue;
      if ((FOptions & foScalableOnly) && !F.TrueType) continue;
      // Only exact name matches count as duplicates.
      if (std::find(Added.begin(), Added.end(), F.Name) != Added.end()) continue;
      Added.push_back(F.Name);
      Items()->Add(F.Name);
      // A symbol font draws no letters: its name is shown in the list's own font.
      FFontTypes.push_back((F.TrueType ? TRUETYPE_FONTTYPE : RASTER_FONTTYPE) |
                           (F.CharSet == SYMBOL_CHARSET ? 0 : TEXT_FONTTYPE));
    }
    Items()->EndUpdate();
    // The unlisted name was cleared above, so SetFontName compares Kept with the edit text.
    SetFontName(Kept);
  } catch (...) {
    FUpdate = false;
    throw;
  }
  FUpdate = false;
  if (FontName() != Kept) Change();
}

void TFontComboBox::FontsChanged() {
  PopulateList();
}

void TFontComboBox::WndProc(TMessage& Message) {
  if (Message.Msg == WM_FONTCHANGE) FontsChanged();
  TOwnerDrawComboBox::WndProc(Message);
}

void TFontComboBox::EditTextChanged() {
  FUnlistedName.clear();
  // A typed name equal to an item selects it and takes the list's spelling; any other text changes
  // no selection and fires no Change.
  const int I = Items()->IndexOf(Text());
  if (I < 0 || I == ItemIndex()) return;
  SetItemIndex(I);
  SetText(Items()->Strings(I));  // the listed spelling, as a choice in the list shows it
  Change();
}

void TFontComboBox::SetFontName(const std::string& V) {
  if (V == FontName()) return;
  // WasUnlisted is true while a written, unlisted name is in force; clearing it then changes
  // FontName, so Change fires even when V equals the text.
  const bool WasUnlisted = FontName() != Text();
  FUnlistedName.clear();
  if (V == Text()) {
    if (WasUnlisted) Change();
    return;
  }
  // While loading, the name is only stored as text: no lookup and no Change.
  if (HasState(csLoading)) {
    SetText(V);
    return;
  }
  auto Find = [this](const std::string& Name) {
    for (int I = 0; I < Items()->Count(); ++I)
      if (AnsiSameText(Items()->Strings(I), Name)) return I;
    return -1;
  };
  if (const int I = Find(V); I >= 0) {
    SetItemIndex(I);
    Change();
    return;
  }
  if (Style() == csDropDownList) {
    // A drop-down list cannot show unlisted text, so V is resolved to the installed family that
    // would draw it. That item is selected, and V is kept as the written name FontName returns. An
    // empty V selects nothing.
    const int I = V.empty() ? -1 : Find(InstalledFamilyOf(V));
    SetItemIndex(I);
    if (I >= 0) {
      FUnlistedName = V;
      FUnlistedIndex = I;
    }
  } else {
    SetText(V);
  }
  Change();
}

void TFontComboBox::SetOptions(TFontListOptions V) {
  if (V == FOptions) return;
  FOptions = V;
  PopulateList();
}

void TFontComboBox::SetTrueTypeOnly(bool V) {
  // Only the foTrueTypeOnly bit changes; SetOptions rebuilds only when the set differs.
  SetOptions(V ? FOptions | foTrueTypeOnly : FOptions & ~foTrueTypeOnly);
}

void TFontComboBox::SetDevice(TFontDevice V) {
  if (V == FDevice) return;
  FDevice = V;
  PopulateList();
}

void TFontComboBox::SetUseFonts(bool V) {
  if (V == FUseFonts) return;
  FUseFonts = V;
  Invalidate();
}

void TFontComboBox::Change() {
  if (!FUpdate && !HasState(csLoading | csReading) && OnChange) OnChange(this);
}

void TFontComboBox::Click() {
  // A family chosen by the user replaces a written name that is not listed.
  FUnlistedName.clear();
  TOwnerDrawComboBox::Click();
  // Change fires on every click, even one on the item already chosen.
  Change();
}

void TFontComboBox::DrawItem(TCanvas* Canvas, int Index, const TRect& Rect, TOwnerDrawState) {
  Canvas->Brush()->SetStyle(bsSolid);
  Canvas->FillRect(Rect);
  const int Type = FontType(Index);
  // The TrueType mark wins over the device mark. Other fonts get none, and their text is indented
  // by 20 as if a mark were there.
  TBitmap* Mark = (Type & TRUETYPE_FONTTYPE) ? FTrueTypeBmp.get()
                  : (Type & DEVICE_FONTTYPE) ? FDeviceBmp.get()
                                             : nullptr;
  if (Mark)
    DrawBitmapTransparent(Canvas, Rect.Left + 2, (Rect.Top + Rect.Bottom - Mark->Height()) / 2, Mark,
                          Mark->TransparentColor());
  const int GlyphWidth = Mark ? Mark->Width() : 20;
  if (Index < 0 || Index >= Items()->Count()) return;
  const std::string& Name = Items()->Strings(Index);
  // Symbol fonts and a picker without FUseFonts keep the canvas font.
  if (FUseFonts && (Type & TEXT_FONTTYPE)) Canvas->Font()->SetName(Name);
  TRect TextRect(Rect.Left + 2 + GlyphWidth + 6, Rect.Top, Rect.Right, Rect.Bottom);
  Canvas->Brush()->SetStyle(bsClear);
  Canvas->DrawText(Name, TextRect, ItemTextFlags);
}
