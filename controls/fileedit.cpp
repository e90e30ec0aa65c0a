/*
 * Implements an edit box with a button drawn inside its right frame, an optional drop-down window,
 * and a file-name edit whose button runs a file dialog. A button press goes from TEditButton
 * through the button's OnClick to ButtonClick. ButtonClick fires OnButtonClick, then either calls
 * DoButtonWork (no drop-down) or opens or closes the drop-down through PopupDropDown and
 * PopupCloseUp. TEditButton and the edit share FSwallowClick: MouseDown sets it when its press
 * closes the drop-down, ButtonClick consumes it, and MouseUp clears it. Dropped names pass through
 * DropFiles into ReceptFileDir, which fills the Files list.
 */
#include "controls/fileedit.h"

#include "controls/ctlutils.h"
#include "platform/core/fileutils.h"

namespace {

const int DefaultButtonWidth = 21;
const int DropDownButtonWidth = 16;  // as wide as a scroll bar

// A file name with a blank is shown in double quotes, unless it already starts with one.
std::string QuotedFileName(const std::string& Name) {
  // Example: a b becomes "a b" with quotes added; ab and a text already starting with a quote are
  // returned unchanged.
  if (Name.find(' ') != std::string::npos && (Name.empty() || Name[0] != '"')) return "\"" + Name + "\"";
  return Name;
}

// The text cut to one file name.
std::string ClipFileName(const std::string& Text) {
  // A text that names an existing file is kept whole, so a name with blanks is not split.
  // Otherwise only the name part from SplitCommandLine is kept and its parameters are dropped.
  if (FileExists(Text)) return Text;
  std::string Name, Params;
  SplitCommandLine(Text, Name, Params);
  return Name;
}

// The folder picture of the file button, made once and shared by every file edit.
TBitmap* SharedFolderPicture() {
  // Made on the first call and kept until the program ends; callers get a borrowed pointer and
  // must not delete it.
  static std::unique_ptr<TBitmap> Picture(MakeModuleBitmap("FEDITBMP"));
  return Picture.get();
}

// A small arrow pointing down: the picture of a drop-down button.
std::unique_ptr<TBitmap> DropDownArrow() {
  auto B = std::make_unique<TBitmap>();
  B->SetPixelFormat(pf24bit);
  B->SetSize(7, 4);
  B->Canvas()->Brush()->SetColor(clWhite);
  B->Canvas()->FillRect(TRect(0, 0, 7, 4));
  // Row Y covers X from Y to 6 - Y: 7, 5, 3 and then 1 black pixels, which form a triangle with
  // its point at the bottom.
  for (int Y = 0; Y < 4; ++Y)
    for (int X = Y; X < 7 - Y; ++X) B->Canvas()->SetPixel(X, Y, clBlack);
  B->SetMonochrome(true);
  return B;
}

// Three 2 x 2 dots on a picture 4 pixels high and Width wide, centred.
std::unique_ptr<TBitmap> Ellipsis(int Width) {
  Width = Max(Width, 1);
  auto B = std::make_unique<TBitmap>();
  B->SetPixelFormat(pf24bit);
  B->SetSize(Width, 4);
  B->Canvas()->Brush()->SetColor(clWhite);
  B->Canvas()->FillRect(TRect(0, 0, Width, 4));
  // The gap is kept between 1 and 3. Example: Width 15 (a 21-pixel button less 6) gives Gap min(4,
  // 3) = 3 and Start (15 - 12) / 2 = 1, so the dots sit at X 1, 6 and 11.
  const int Gap = Min(Max((Width - 6) / 2, 1), 3);
  const int Start = (Width - (6 + 2 * Gap)) / 2;
  for (int Dot = 0; Dot < 3; ++Dot) {
    const int X = Start + Dot * (2 + Gap);
    B->Canvas()->Brush()->SetColor(clBlack);
    B->Canvas()->FillRect(TRect(X, 1, X + 2, 3));
  }
  B->SetMonochrome(true);
  return B;
}

}  // namespace

// Only the low byte of Key is kept. Example: Alt with VK_DOWN (0x28) gives 0x8028, the default
// ClickKey.
TShortCut ShortCut(uint16_t Key, TShiftState Shift) {
  TShortCut S = TShortCut(Key & 0xFF);
  if (Shift & ssShift) S |= scShift;
  if (Shift & ssCtrl) S |= scCtrl;
  if (Shift & ssAlt) S |= scAlt;
  return S;
}

// ---------------------------------------------------------------------------------------------
// TEditButton

TEditButton::TEditButton(TComponent* AOwner) : TVxSpeedButton(AOwner) {}

void TEditButton::Paint() {
  TVxSpeedButton::Paint();
  // A pressed button keeps the base look; otherwise a face-coloured line and a highlight line are
  // drawn on its two left columns.
  if (State() == rbsDown || State() == rbsExclusive) return;
  TCanvas* C = Canvas();
  C->Pen()->SetColor(clBtnFace);
  C->MoveTo(0, 0);
  C->LineTo(0, Height());
  C->Pen()->SetColor(clBtnHighlight);
  C->MoveTo(1, 1);
  C->LineTo(1, Height() - 1);
}

void TEditButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (Button == mbLeft) {
    if (auto* Edit = dynamic_cast<TCustomComboEdit*>(Owner())) {
      // The edit takes the focus before the base handler runs, so the button's work always sees a
      // focused edit.
      if (Edit->CanFocus() && !Edit->Focused()) Edit->SetFocus();
      if (Edit->PopupVisible()) {
        // This press closes the drop-down and accepts its value; the flag stops the click from the
        // same press from opening it again in ButtonClick.
        Edit->PopupCloseUp(true);
        Edit->FSwallowClick = true;
      }
    }
  }
  TVxSpeedButton::MouseDown(Button, Shift, X, Y);
}

void TEditButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  // The flag is cleared only after the base call, so it is still set for any click that call
  // raises.
  TVxSpeedButton::MouseUp(Button, Shift, X, Y);
  // The click of the press that closed the drop-down came now, or never will.
  if (auto* Edit = dynamic_cast<TCustomComboEdit*>(Owner())) Edit->FSwallowClick = false;
}

// ---------------------------------------------------------------------------------------------
// TCustomComboEdit

TCustomComboEdit::TCustomComboEdit(TComponent* AOwner) : TEdit(AOwner) {
  // The button sits in its own child control that takes no tab stop; both are made with the edit
  // as owner.
  FBtnControl = new TCustomControl(this);
  FBtnControl->SetTabStop(false);
  FBtnControl->SetBounds(0, 0, DefaultButtonWidth, 17);
  FBtnControl->SetParent(this);
  FButton = new TEditButton(this);
  FButton->SetParent(FBtnControl);
  FButton->SetBounds(0, 0, DefaultButtonWidth, 17);
  FButton->OnClick = [this](TObject*) { ButtonClick(); };
  // This goes through the overridden SetBounds, so the height is raised to the minimum and the
  // button is placed.
  SetBounds(Left(), Top(), Width(), 21);
}

TCustomComboEdit::~TCustomComboEdit() {
  // The button is deleted before its parent control. Nulling the pointers lets the guards in
  // PlaceButton and EnabledChanged skip any later call.
  delete FButton;
  FButton = nullptr;
  delete FBtnControl;
  FBtnControl = nullptr;
}

int TCustomComboEdit::ButtonWidth() const {
  return FButton->Width();
}

// A width under 2 hides the button's control, which also drops the text margin. The width is
// applied only when it is less than the client width. The glyph rebuild can override it:
// gkDropDown resets it to 16, and gkDefault raises it to the picture's width plus 6.
void TCustomComboEdit::SetButtonWidth(int V) {
  if (V == ButtonWidth()) return;
  FBtnControl->SetVisible(V >= 2);
  PlaceButton();
  if (V < ClientWidth()) {
    FButton->SetWidth(V);
    PlaceButton();
    RecreateGlyph();
  }
}

void TCustomComboEdit::SetGlyph(TBitmap* V) {
  FButton->SetGlyph(V);
  // Marking the kind custom makes RecreateGlyph leave this picture alone.
  FGlyphKind = gkCustom;
}

void TCustomComboEdit::SetNumGlyphs(TVxNumGlyphs V) {
  FButton->SetNumGlyphs(V == 2 || V == 3 ? 1 : V);
}

void TCustomComboEdit::SetGlyphKind(TGlyphKind V) {
  if (V == FGlyphKind) return;
  FGlyphKind = V;
  RecreateGlyph();
}

void TCustomComboEdit::RecreateGlyph() {
  switch (FGlyphKind) {
    case gkDefault:
      // The base class has no default picture, so nothing happens here until a descendant supplies
      // one. The button is widened to fit the picture and never narrowed.
      if (TBitmap* B = GetDefaultBitmap()) {
        FButton->SetGlyph(B);
        if (ButtonWidth() < B->Width() + 6) {
          FButton->SetWidth(B->Width() + 6);
          PlaceButton();
        }
      }
      break;
    case gkDropDown:
      // A new arrow is made on each call and kept in FMadeGlyph, which releases the previous one.
      FMadeGlyph = DropDownArrow();
      FButton->SetGlyph(FMadeGlyph.get());
      if (ButtonWidth() != DropDownButtonWidth) {
        FButton->SetWidth(DropDownButtonWidth);
        PlaceButton();
      }
      break;
    case gkEllipsis:
      // The dots fill the button's width less 6: a 21-pixel button gives a 15-pixel ellipsis.
      FMadeGlyph = Ellipsis(ButtonWidth() - 6);
      FButton->SetGlyph(FMadeGlyph.get());
      break;
    case gkCustom:
      break;
  }
}

void TCustomComboEdit::ApplyReadOnly() {
  // The inner edit is read-only when ReadOnly is set or DirectInput is cleared. PopupCloseUp also
  // calls this to undo the read-only state that PopupDropDown set.
  TEdit::SetReadOnly(FReadOnly || !FDirectInput);
}

void TCustomComboEdit::SetReadOnly(bool V) {
  FReadOnly = V;
  ApplyReadOnly();
}

void TCustomComboEdit::SetDirectInput(bool V) {
  FDirectInput = V;
  ApplyReadOnly();
}

void TCustomComboEdit::PlaceButton() {
  if (!FBtnControl || !FButton) return;
  // Inside the edit's two-pixel frame, at its right edge.
  const int W = ButtonWidth();
  // Example: an edit 121 x 21 with a 21-pixel button puts the button's control at (98, 2) with
  // size 21 x 17.
  FBtnControl->SetBounds(Width() - W - 2, 2, W, Max(Height() - 4, 1));
  FButton->SetBounds(0, 0, W, FBtnControl->Height());
  // The formatting rectangle ends two pixels before the button, so that the end of a long name
  // and the caret after it stay visible instead of running under the button.
  SetTextMargins(0, FBtnControl->Visible() ? FBtnControl->Width() + 2 : 0);
}

int TCustomComboEdit::GetMinHeight() const {
  const TFont SystemFont;
  // The smaller of the system font's and the edit's font's text height, plus 5. Example: 13 and 16
  // give 18.
  return Min(FontTextHeight(SystemFont), FontTextHeight(*Font())) + 4 * 1 + 1;
}

void TCustomComboEdit::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  // Every resize is clamped to the minimum height and places the button again.
  TEdit::SetBounds(ALeft, ATop, AWidth, Max(AHeight, GetMinHeight()));
  PlaceButton();
}

void TCustomComboEdit::EnabledChanged() {
  TEdit::EnabledChanged();
  if (FButton) FButton->SetEnabled(Enabled());
}

void TCustomComboEdit::FontChanged() {
  TEdit::FontChanged();
  // A larger font can raise the height, but a smaller font never lowers it.
  if (Height() < GetMinHeight()) SetHeight(GetMinHeight());
  PlaceButton();
}

void TCustomComboEdit::ButtonClick() {
  // This check comes first, so a swallowed click clears the flag even when the edit is read-only.
  if (FSwallowClick) {
    FSwallowClick = false;
    return;
  }
  // Read-only stops OnButtonClick as well as the work.
  if (FReadOnly) return;
  if (OnButtonClick) OnButtonClick(this);
  if (!FPopup) return DoButtonWork();
  if (FPopupVisible)
    PopupCloseUp(true);
  else
    PopupDropDown(true);
}

void TCustomComboEdit::KeyDown(uint16_t& Key, TShiftState Shift) {
  // Enter accepts and Escape cancels the open drop-down. The key is zeroed so the base edit never
  // sees it.
  if (FPopupVisible && (Key == VK_RETURN || Key == VK_ESCAPE)) {
    PopupCloseUp(Key == VK_RETURN);
    Key = 0;
    return;
  }
  TEdit::KeyDown(Key, Shift);
  // A key the base handler left alone and that matches ClickKey acts as a button press. A ClickKey
  // of 0, or a button of width 0, turns this off.
  if (Key != 0 && FClickKey != 0 && ShortCut(Key, Shift) == FClickKey && ButtonWidth() > 0) {
    Key = 0;
    ButtonClick();
  }
}

void TCustomComboEdit::DoExit() {
  // The focus going elsewhere closes the drop-down without taking its value.
  if (FPopupVisible) PopupCloseUp(false);
  TEdit::DoExit();
}

void TCustomComboEdit::SetPopup(TPopupWindow* V) {
  FPopup = V;
  if (!FPopup) return;
  FPopup->PopupOwner = this;
  // A press elsewhere closes it without taking its value.
  FPopup->OnHide = [this](TObject*) {
    // PopupCloseUp clears FPopupVisible before it hides the window, so this handler does nothing
    // when the hide comes from the edit itself.
    if (FPopupVisible) PopupCloseUp(false);
  };
}

void TCustomComboEdit::PopupDropDown(bool DisableEdit) {
  // ReadOnly here is the edit's own flag, not the inner edit's state.
  if (!FPopup || FPopupVisible || ReadOnly()) return;
  // Under the edit, or over it when it would pass the screen's bottom; lined up with the edit's
  // right edge (PopupAlign right) and kept inside the screen's width.
  TPoint P = ClientToScreen(TPoint(0, 0));
  const int W = FPopup->Width(), H = FPopup->Height();
  int Y = P.Y + Height();
  // Example: an edit at screen Y 700, 21 high, with a popup 150 high on a 768-pixel screen: 721 +
  // 150 passes the bottom, so Y becomes 550.
  if (Screen && Y + H > Screen->Height()) Y = P.Y - H;
  // Right alignment example: edit at X 100 and 120 wide, popup 200 wide, gives X 20.
  int X = FPopupAlign == epaRight ? P.X + Width() - W : P.X;
  if (Screen) X = Min(X, Screen->Width() - W);
  X = Max(X, 0);
  SetPopupValue(Text());
  if (CanFocus()) SetFocus();
  // This bypasses FReadOnly, so PopupCloseUp's ApplyReadOnly restores the edit from the
  // properties.
  if (DisableEdit) TEdit::SetReadOnly(true);
  FPopupVisible = true;
  ShowPopup(TPoint(X, Y));
}

void TCustomComboEdit::PopupCloseUp(bool Accept) {
  if (!FPopupVisible) return;
  // The flag is cleared before the hide, so the popup's OnHide does not close it a second time.
  FPopupVisible = false;
  ReleaseCapture();
  // The value is read while the popup still shows it.
  std::string Value = GetPopupValue();
  HidePopup();
  if (CanFocus()) SetFocus();
  ApplyReadOnly();
  Invalidate();
  // AcceptPopup may change Value or refuse it; nothing is taken while ReadOnly is set.
  if (Accept && AcceptPopup(Value) && !FReadOnly) AcceptValue(Value);
  if (Focused()) SelectAll();
}

void TCustomComboEdit::ShowPopup(TPoint Origin) {
  FPopup->Popup(Origin.X, Origin.Y);
}

void TCustomComboEdit::HidePopup() {
  FPopup->Hide();
}

void TCustomComboEdit::AcceptValue(const std::string& Value) {
  // Equal text leaves the edit unmodified.
  if (Value == Text()) return;
  SetText(Value);
  SetModified(true);
}

void TCustomComboEdit::SetPopupValue(const std::string&) {}

std::string TCustomComboEdit::GetPopupValue() {
  return Text();
}

void TCustomComboEdit::EditChange() {
  if (FPopupVisible)
    PopupChange();
  else
    TEdit::EditChange();
}

void TCustomComboEdit::DoEnter() {
  TEdit::DoEnter();
  // The text is not selected while the left button is held (GetKeyState's high bit). This keeps a
  // click that gives the focus free to place the caret.
  if (FAutoSelect && !(GetKeyState(VK_LBUTTON) & 0x8000)) SelectAll();
}

// ---------------------------------------------------------------------------------------------
// TFileDirEdit

TFileDirEdit::TFileDirEdit(TComponent* AOwner) : TCustomComboEdit(AOwner) {
  // Inside this constructor the virtual call reaches TFileDirEdit's GetDefaultBitmap, so the
  // shared folder picture goes on the button.
  SetGlyphKind(gkDefault);
}

TBitmap* TFileDirEdit::GetDefaultBitmap() {
  return SharedFolderPicture();
}

void TFileDirEdit::SetAcceptFiles(bool V) {
  FAcceptFiles = V;
  // The drop target is registered only at run time.
  if (!HasState(csDesigning)) DragAcceptFiles(V);
}

void TFileDirEdit::DropFiles(const std::vector<std::string>& Names) {
  ClearFileList();
  for (size_t I = 0; I < Names.size(); ++I) {
    // Each name is cut to 255 characters. Without MultipleDirs only the first name is taken.
    // OnDropFiles still fires for an empty list.
    const std::string Name = Names[I].substr(0, 255);
    if (I == 0 || FMultipleDirs) ReceptFileDir(Name);
    if (!FMultipleDirs) break;
  }
  if (OnDropFiles) OnDropFiles(this);
}

// ---------------------------------------------------------------------------------------------
// TFilenameEdit

TFilenameEdit::TFilenameEdit(TComponent* AOwner)
    : TFileDirEdit(AOwner),
      FHistoryList(std::make_unique<TStringList>()),
      FFiles(std::make_unique<TStringList>()) {
  // The dialog is made with the edit as owner and is replaced whenever DialogKind changes.
  FDialog = new TOpenDialog(this);
  FDialog->Title = "Browse";
  FDialog->Filter = "All files (*.*)|*.*";
  FDialog->Options = ofHideReadOnly;
}

TFilenameEdit::~TFilenameEdit() = default;

std::string TFilenameEdit::FileName() const {
  return ClipFileName(Text());
}

void TFilenameEdit::SetFileName(const std::string& V) {
  // An empty name is allowed. An invalid name throws before the text or the file list changes.
  if (!V.empty() && !ValidFileName(ClipFileName(V)))
    throw EComboEditError(Format("Invalid file name - %s", {V}));
  SetText(QuotedFileName(V));
  ClearFileList();
}

void TFilenameEdit::SetDialogKind(TFileDialogKind V) {
  if (V == FDialogKind) return;
  // A new dialog of the kind takes over the old one's settings (the history list and the
  // file-edit style are the edit's own and stay).
  TOpenDialog* Old = FDialog;
  // The old dialog is deleted below, so a pointer fetched from Dialog() must be fetched again
  // after the kind changes.
  switch (V) {
    case dkSave:
      FDialog = new TSaveDialog(this);
      break;
    case dkOpenPicture:
      FDialog = new TOpenPictureDialog(this);
      break;
    case dkSavePicture:
      FDialog = new TSavePictureDialog(this);
      break;
    default:
      FDialog = new TOpenDialog(this);
      break;
  }
  FDialog->HelpContext = Old->HelpContext;
  FDialog->Title = Old->Title;
  FDialog->Filter = Old->Filter;
  FDialog->FilterIndex = Old->FilterIndex;
  FDialog->InitialDir = Old->InitialDir;
  FDialog->FileName = Old->FileName;
  FDialog->DefaultExt = Old->DefaultExt;
  FDialog->Options = Old->Options;
  delete Old;
  FDialogKind = V;
}

void TFilenameEdit::SetDialogOptions(unsigned V) {
  if (V == FDialog->Options) return;
  FDialog->Options = V;
  // Multiple selection in the dialog drives MultipleDirs; turning it off empties Files.
  SetMultipleDirs((V & ofAllowMultiSelect) != 0);
  if (!MultipleDirs()) ClearFileList();
}

bool TFilenameEdit::ExecuteDialog() {
  return FDialog->Execute();
}

void TFilenameEdit::DoButtonWork() {
  std::string Temp = FileName();
  bool Action = true;
  if (OnBeforeDialog) OnBeforeDialog(this, Temp, Action);
  if (!Action) return;
  // Example: a name ending in a folder separator has an empty name part, so the dialog starts in
  // that folder (if it exists) with no file name.
  if (ValidFileName(Temp)) {
    try {
      if (DirExists(ExtractFileDir(Temp))) FDialog->InitialDir = ExtractFileDir(Temp);
      const std::string NamePart = ExtractFileName(Temp);
      if (NamePart.empty() || !ValidFileName(NamePart)) Temp.clear();
      FDialog->FileName = Temp;
    } catch (const Exception&) {
      // A name the dialog cannot start from is simply not offered.
    }
  }
  Action = ExecuteDialog();
  if (Action) Temp = FDialog->FileName;
  // OnAfterDialog may still change the name or the outcome. The text is then set directly, so the
  // name is not validated and Files is kept.
  if (CanFocus()) SetFocus();
  if (OnAfterDialog) OnAfterDialog(this, Temp, Action);
  if (Action) {
    SetText(QuotedFileName(Temp));
    FDialog->InitialDir = ExtractFileDir(Temp);
  }
}

std::string TFilenameEdit::GetLongName() {
  return ShortToLongFileName(FileName());
}

std::string TFilenameEdit::GetShortName() {
  return LongToShortFileName(FileName());
}

void TFilenameEdit::ReceptFileDir(const std::string& AFileName) {
  if (MultipleDirs()) {
    // SetFileName clears Files, so it runs before the first Add; later names are only added.
    if (FFiles->Count() == 0) SetFileName(AFileName);
    FFiles->Add(AFileName);
  } else {
    SetFileName(AFileName);
  }
}

void TFilenameEdit::ClearFileList() {
  FFiles->Clear();
}
