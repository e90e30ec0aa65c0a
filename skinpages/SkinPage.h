// One shape for every page and dialog of the program. A page is a borderless 800x600 form of the
// host window, a dialog a window over it the size of its picture; each has its background picture
// from the main archive, its font, and the form translator that sets its texts from its section of
// translation.txt (the code gives a control no text of its own). The builders make the skinned
// buttons, tab check boxes, labels and notebook panels of a page, placed where the page layout puts
// them (skinpages/PageLayout.h) and with the pictures it names.
#pragma once

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/gui/controls.h"
#include "platform/gui/stdctrls.h"

class TJetButton;
class TVxButton;
class TVxCheckbox;
class TVxImage;
class TVxLanguage;
class TZLBArchive;
struct TLayoutEntry;

// The archive the pages and dialogs take their pictures and texts from: the host window's main
// archive, which the host sets when it makes it (a test sets its own). nullptr: pages without
// pictures and untranslated.
TZLBArchive* PageArchive();
void SetPageArchive(TZLBArchive* Archive);

// The colours the pages share: the blue under every picture (also the skinned captions'), the
// navy of texts on the light panels and the colour of the notebook panels.
inline constexpr TColor kPageBlue = static_cast<TColor>(8204800);
inline constexpr TColor kPageNavy = static_cast<TColor>(0x800000);
inline constexpr TColor kPageNotebookColor = static_cast<TColor>(14860437);

// How a text is drawn; what is not given is taken from the control's parent.
struct TTextStyle {
  const char* FontName = nullptr;
  int Size = 0;  // points
  std::optional<TColor> Colour;
  bool Bold = false;
};
// The texts on a page's panels: 12-point navy.
inline const TTextStyle kPanelText{"MS Sans Serif", 12, kPageNavy, false};

enum class TPageFrame {
  Page,    // a borderless page of the host window, 800x600
  Dialog,  // a window over the host window, given the size of its picture when it is shown
};

// How a page differs from the plain one: TPageStyle().Dialog().Font(10).Colour(kPageBlue).
struct TPageStyle {
  TPageFrame Frame = TPageFrame::Page;
  int FontSize = 12;  // the form's 'MS Sans Serif' in points; 0 leaves the class library's size
  bool BoldFont = false;
  std::optional<TColor> FormColour;  // the form's own colour under its picture
  std::string TextSection;           // its section of translation.txt; empty: the form's name

  TPageStyle& Dialog() {
    Frame = TPageFrame::Dialog;
    return *this;
  }
  TPageStyle& Font(int Size, bool Bold = false) {
    FontSize = Size;
    BoldFont = Bold;
    return *this;
  }
  TPageStyle& Colour(TColor C) {
    FormColour = C;
    return *this;
  }
  TPageStyle& Section(const std::string& S) {
    TextSection = S;
    return *this;
  }
};

class TSkinPage : public TForm {
 public:
  // Name: the form's name; Background: the member name of its picture without ".bmp", which is
  // also its page in the layout.
  TSkinPage(TComponent* AOwner, const std::string& Name, const std::string& Background,
            const TPageStyle& Style = TPageStyle());

  const std::string& Background() const { return FBackground; }

  TVxImage* VxImage1 = nullptr;  // the background picture
  TVxLanguage* VxLanguage1 = nullptr;

  // The style of the skinned controls' captions built from here on; none: the parent's font.
  std::optional<TTextStyle> CaptionStyle;

  // A skinned button or tab check box of the layout's entry Name: its pictures and its place; its
  // caption comes from the form texts. Parent defaults to the page; the place is the layout's in
  // page pixels whatever the parent.
  TVxButton* SkinButton(const std::string& Name, TNotifyEvent OnClick, TWinControl* Parent = nullptr);
  TVxCheckbox* SkinTab(const std::string& Name, int Tag, TNotifyEvent OnClick, TWinControl* Parent = nullptr);
  // A skinned button of the layout's entry Name that keeps its own copies of its four pictures,
  // taken from the page's archive as it is made (nothing reloads them later).
  TJetButton* StoredSkinButton(const std::string& Name, TNotifyEvent OnClick, TWinControl* Parent = nullptr);
  // The hidden default button that Enter presses.
  TButton* EnterKeyButton(const std::string& Name, TNotifyEvent OnClick, TWinControl* Parent = nullptr);
  // A transparent label at X, Y of its parent.
  TLabel* SkinLabel(const std::string& Name, TWinControl* Parent, int X, int Y, const std::string& Caption,
                    const TTextStyle& Style = TTextStyle());
  // Another copy of the background picture, for a notebook page that covers the page's own.
  TVxImage* Backdrop(const std::string& Name, TWinControl* Parent);
  // A notebook in the panel colours filling the layout's area Name, with one page a name.
  TNotebook* PanelNotebook(const std::string& Name, const std::vector<std::string>& Pages);
  // The layout's area or panel Name, in page pixels.
  TRect Area(const std::string& Name) const;
  // A control of the layout's area Name, filling it.
  template <class T>
  T* AreaControl(const std::string& Name, TWinControl* Parent = nullptr) {
    auto* C = new T(this);
    Adopt(C, Name, Parent);
    PlaceOnPage(C, Area(Name));
    return C;
  }
  // A plain control at X, Y, W, H of its parent, with its caption when one is given.
  template <class T>
  T* NewControl(const std::string& Name, TWinControl* Parent, int X, int Y, int W, int H,
                const std::string& Caption = "") {
    auto* C = new T(this);
    Adopt(C, Name, Parent);
    C->SetBounds(X, Y, W, H);
    if (!Caption.empty()) C->SetCaption(Caption);
    return C;
  }
  // Sets Control's bounds from a rectangle in page pixels, whatever its parent.
  void PlaceOnPage(TControl* Control, const TRect& R) const;

  // Adds the property paths (Component.Property) to the translator and runs its pass.
  void TranslateTexts(std::initializer_list<const char*> Paths);

 protected:
  // A dialog takes the size of its picture before it is placed and shown.
  void DoShow() override;

 private:
  void Adopt(TControl* C, const std::string& Name, TWinControl* Parent);
  // A skinned control of the page's archive, named and adopted; its pictures are its own.
  template <class T>
  T* NewSkinned(const std::string& Name, TWinControl* Parent);
  // A skinned control at the place of its layout entry, in page pixels, with its click.
  void PlaceSkinned(TControl* C, const TLayoutEntry& E, TNotifyEvent OnClick);
  TPoint PageOrigin(const TWinControl* Parent) const;
  std::string FBackground;
  TPageFrame FFrame;
};

// Sets the font of a control from a style (what the style leaves out stays as it is).
void ApplyTextStyle(TControl* Control, const TTextStyle& Style);

// Tab check boxes over a notebook, each standing for the notebook page named by its Tag: the tab
// of Tag is checked alone and its page shown. A Tag of no tab changes nothing.
void ShowNotebookTab(std::span<TVxCheckbox* const> Tabs, TNotebook* Notebook, int Tag);
// A click on one of Tabs (the Sender): its page.
void ClickNotebookTab(std::span<TVxCheckbox* const> Tabs, TNotebook* Notebook, TObject* Sender);
