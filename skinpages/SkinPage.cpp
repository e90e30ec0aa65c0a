/*
 * Builds skinned forms. The constructor sets the frame, the font and the background picture, and
 * ties a translator to the page archive. The builders create controls owned by the form, place
 * them from the layout entry for the form's background, and name their pictures from that entry.
 * Layout places are in page pixels and become parent coordinates by taking off PageOrigin. The
 * page archive is a process-wide pointer read as each form or control is made, so it must be set
 * before pages are built. The notebook tab helpers keep one tab check box checked and show the
 * notebook page named by its Tag.
 */
#include "skinpages/SkinPage.h"

#include <algorithm>

#include "controls/jetbutton.h"
#include "controls/skinpaint.h"
#include "controls/vxbutton.h"
#include "controls/vxcheckbox.h"
#include "controls/vximage.h"
#include "services/VxLang.h"
#include "services/ZLIBArchive.h"
#include "services/fmELog.h"
#include "skinpages/PageLayout.h"

namespace {

// Not owned here; each control is given the pointer's value when it is made, so a later
// SetPageArchive does not reach controls already built.
TZLBArchive* gPageArchive = nullptr;

// The colour of the skinned pictures that is not drawn (their transparent green).
constexpr TColor kSkinTransparent = static_cast<TColor>(0x0200FF00);
constexpr const char* kTranslationMember = "translation.txt";
constexpr int kPageWidth = 800, kPageHeight = 600;

}  // namespace

TZLBArchive* PageArchive() {
  return gPageArchive;
}
void SetPageArchive(TZLBArchive* Archive) {
  gPageArchive = Archive;
}

void ApplyTextStyle(TControl* Control, const TTextStyle& Style) {
  // A style with nothing set leaves ParentFont on, so the control keeps following its parent's
  // font.
  if (!Style.FontName && Style.Size == 0 && !Style.Colour && !Style.Bold) return;
  Control->SetParentFont(false);
  TFont* F = Control->Font();
  if (Style.FontName) F->SetName(Style.FontName);
  // Bold replaces the whole style set; a false Bold leaves the current style alone and never
  // clears bold.
  if (Style.Bold) F->SetStyle(fsBold);
  if (Style.Size != 0) F->SetSize(Style.Size);
  if (Style.Colour) F->SetColor(*Style.Colour);
}

void ShowNotebookTab(std::span<TVxCheckbox* const> Tabs, TNotebook* Notebook, int Tag) {
  const auto Chosen = std::ranges::find_if(Tabs, [Tag](const TVxCheckbox* T) { return T->Tag() == Tag; });
  if (Chosen == Tabs.end()) return;
  // All unchecked first: a click on the tab already checked has shown it unchecked, and only a
  // change of Checked shows it checked again.
  for (TVxCheckbox* T : Tabs) T->SetChecked(false);
  (*Chosen)->SetChecked(true);
  // Notebook pages must be named with the decimal text of their tab's Tag: Tag 1 shows page "1".
  Notebook->SetActivePage(std::to_string(Tag));
}

void ClickNotebookTab(std::span<TVxCheckbox* const> Tabs, TNotebook* Notebook, TObject* Sender) {
  const auto Clicked = std::ranges::find_if(Tabs, [Sender](const TVxCheckbox* T) { return T == Sender; });
  // A Sender that is not one of Tabs changes nothing.
  if (Clicked != Tabs.end()) ShowNotebookTab(Tabs, Notebook, static_cast<int>((*Clicked)->Tag()));
}

TSkinPage::TSkinPage(TComponent* AOwner, const std::string& Name, const std::string& Background,
                     const TPageStyle& Style)
    : TForm(AOwner), FBackground(Background), FFrame(Style.Frame) {
  SetName(Name);
  if (FFrame == TPageFrame::Page) {
    SetBorderStyle(bsNone);
    SetBounds(0, 0, kPageWidth, kPageHeight);
  } else {
    SetBorderStyle(bsSingle);
    SetBorderIcons(0);
    SetPosition(poMainFormCenter);
  }
  if (Style.FormColour) SetColor(*Style.FormColour);
  Font()->SetName("MS Sans Serif");
  if (Style.FontSize != 0) Font()->SetSize(Style.FontSize);
  if (Style.BoldFont) Font()->SetStyle(fsBold);
  Font()->SetCharset(EASTEUROPE_CHARSET);

  VxImage1 = Backdrop("VxImage1", this);

  VxLanguage1 = new TVxLanguage(this);
  VxLanguage1->SetName("VxLanguage1");
  VxLanguage1->SetArchive(PageArchive());
  VxLanguage1->SetLanguageFile(kTranslationMember);
  // An empty TextSection falls back to the form's name, e.g. form "StatForm" reads its texts from
  // section StatForm.
  VxLanguage1->SetSection(Style.TextSection.empty() ? Name : Style.TextSection);
}

TVxImage* TSkinPage::Backdrop(const std::string& Name, TWinControl* Parent) {
  auto* I = new TVxImage(this);
  I->SetName(Name);
  I->SetParent(Parent);
  // A page's image is fixed at 800x600, while a dialog's image sizes itself to the bitmap, which
  // DoShow then copies to the client area.
  if (FFrame == TPageFrame::Page)
    I->SetBounds(0, 0, kPageWidth, kPageHeight);
  else
    I->SetAutoSize(true);
  I->SetArchive(PageArchive());
  I->SetBitmapName(FBackground + ".bmp");
  return I;
}

void TSkinPage::DoShow() {
  SetErrorSection(ClassName() + ".FormShow");
  // A dialog whose picture is missing keeps the size its form gave it.
  if (FFrame == TPageFrame::Dialog && VxImage1->Width() > 0 && VxImage1->Height() > 0) {
    SetClientWidth(VxImage1->Width());
    SetClientHeight(VxImage1->Height());
  }
  TForm::DoShow();
}

void TSkinPage::Adopt(TControl* C, const std::string& Name, TWinControl* Parent) {
  static_cast<TComponent*>(C)->SetName(Name);
  // A null Parent puts the control straight on the form.
  C->SetParent(Parent ? Parent : this);
}

TPoint TSkinPage::PageOrigin(const TWinControl* Parent) const {
  TPoint O{0, 0};
  // Adds up Left and Top of each ancestor from Parent up to the form, not counting the form. A
  // notebook at 20,40 holding a page at 0,0 gives origin 20,40, so a layout X of 100 becomes Left
  // 80.
  for (const TWinControl* P = Parent; P && P != this; P = P->Parent()) {
    O.X += P->Left();
    O.Y += P->Top();
  }
  return O;
}

void TSkinPage::PlaceOnPage(TControl* Control, const TRect& R) const {
  const TPoint O = PageOrigin(Control->Parent());
  Control->SetBounds(R.Left - O.X, R.Top - O.Y, R.Width(), R.Height());
}

template <class T>
T* TSkinPage::NewSkinned(const std::string& Name, TWinControl* Parent) {
  auto* C = new T(this);
  C->SetTransparentColor(kSkinTransparent);
  Adopt(C, Name, Parent);
  C->SetArchive(PageArchive());
  return C;
}

void TSkinPage::PlaceSkinned(TControl* C, const TLayoutEntry& E, TNotifyEvent OnClick) {
  const TPoint O = PageOrigin(C->Parent());
  C->SetLeft(E.X - O.X);
  C->SetTop(E.Y - O.Y);
  if (CaptionStyle) ApplyTextStyle(C, *CaptionStyle);
  C->OnClick = std::move(OnClick);
}

TVxButton* TSkinPage::SkinButton(const std::string& Name, TNotifyEvent OnClick, TWinControl* Parent) {
  // The entry is looked up before anything is created, so a missing entry throws without leaving a
  // half-built control on the form.
  const TLayoutEntry& E = SkinEntry(FBackground, Name);
  auto* B = NewSkinned<TVxButton>(Name, Parent);
  const std::string P = E.Picture;
  // The four state pictures follow the entry's picture name: Picture "start" gives start_up.bmp,
  // start_down.bmp, start_over.bmp and start_disabled.bmp.
  B->SetFNameUp(P + "_up.bmp");
  B->SetFNameDown(P + "_down.bmp");
  B->SetFNameOver(P + "_over.bmp");
  B->SetFNameDisabled(P + "_disabled.bmp");
  PlaceSkinned(B, E, std::move(OnClick));
  return B;
}

TJetButton* TSkinPage::StoredSkinButton(const std::string& Name, TNotifyEvent OnClick, TWinControl* Parent) {
  const TLayoutEntry& E = SkinEntry(FBackground, Name);
  auto* B = new TJetButton(this);
  B->SetTransparentColor(kSkinTransparent);
  Adopt(B, Name, Parent);
  const std::string P = E.Picture;
  const std::pair<const char*, void (TJetButton::*)(const TBitmap*)> Pictures[] = {
      {"_down.bmp", &TJetButton::SetBitmapDown},
      {"_up.bmp", &TJetButton::SetBitmapUp},
      {"_over.bmp", &TJetButton::SetBitmapOver},
      {"_disabled.bmp", &TJetButton::SetBitmapDisabled}};
  for (const auto& [Suffix, Set] : Pictures) {
    TBitmap Picture;
    // A picture that fails to load is skipped, leaving that state as the button had it. Picture is
    // destroyed at the end of each pass, so the button keeps only what the setter took from it.
    if (LoadSkinPicture(PageArchive(), &Picture, P + Suffix)) (B->*Set)(&Picture);
  }
  PlaceSkinned(B, E, std::move(OnClick));
  return B;
}

TVxCheckbox* TSkinPage::SkinTab(const std::string& Name, int Tag, TNotifyEvent OnClick, TWinControl* Parent) {
  const TLayoutEntry& E = SkinEntry(FBackground, Name);
  auto* T = NewSkinned<TVxCheckbox>(Name, Parent);
  const std::string P = E.Picture;
  T->SetFNameUnchecked(P + "_out.bmp");
  T->SetFNameChecked(P + "_check.bmp");
  T->SetFNameOverUnchecked(P + "_over.bmp");
  T->SetFNameOverChecked(P + "_overcheck.bmp");
  // The Tag names the notebook page that ShowNotebookTab shows for this tab.
  T->SetTag(Tag);
  PlaceSkinned(T, E, std::move(OnClick));
  return T;
}

TButton* TSkinPage::EnterKeyButton(const std::string& Name, TNotifyEvent OnClick, TWinControl* Parent) {
  auto* B = new TButton(this);
  Adopt(B, Name, Parent);
  B->SetDefault(true);
  B->SetVisible(false);
  B->OnClick = std::move(OnClick);
  return B;
}

TLabel* TSkinPage::SkinLabel(const std::string& Name, TWinControl* Parent, int X, int Y,
                             const std::string& Caption, const TTextStyle& Style) {
  auto* L = new TLabel(this);
  Adopt(L, Name, Parent);
  L->SetTransparent(true);
  L->SetLeft(X);
  L->SetTop(Y);
  ApplyTextStyle(L, Style);
  L->SetCaption(Caption);
  return L;
}

TNotebook* TSkinPage::PanelNotebook(const std::string& Name, const std::vector<std::string>& Pages) {
  // Throws EInvalidOperation when the layout has no area or panel of that name on this background.
  auto* N = AreaControl<TNotebook>(Name);
  N->SetColor(kPageNotebookColor);
  N->Font()->SetColor(kPageNavy);
  N->SetPageNames(Pages);
  return N;
}

TRect TSkinPage::Area(const std::string& Name) const {
  // The background name is the form's page key in the layout.
  return AreaRect(FBackground, Name);
}

void TSkinPage::TranslateTexts(std::initializer_list<const char*> Paths) {
  // Paths are appended to the translator's list, which may already hold those of earlier calls,
  // before the pass runs.
  for (const char* P : Paths) VxLanguage1->Properties()->Add(P);
  VxLanguage1->Translate();
}
