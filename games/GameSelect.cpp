/*
 * Builds the games page: a notebook with the gallery's settings on one page and the bomber's on
 * the other, two tab boxes to switch between them, and buttons for help, going back and starting.
 * FormCreate fills the lists. It leaves only the "other" radio of each letter group enabled and
 * checked, and puts the student's practised and weak keys in the labels. A start reads the active
 * page's letter sets through LetterSets and accepts none or at least four allowed letters. It then
 * hands the settings to the bomber or gallery starter, and the page hides only once that start
 * succeeds.
 */
#include "games/GameSelect.h"

#include <array>

#include "controls/vxcheckbox.h"
#include "games/BomberStart.h"
#include "games/BomberTowns.h"
#include "games/GalleryPage.h"
#include "services/fmELog.h"
#include "services/translations.h"
#include "tutor/DataModule.h"
#include "tutor/PageHost.h"
#include "tutor/WeakKeys.h"

namespace {

// The light panel of the page picture the settings stand on.
constexpr TColor kPanelColour = 0xFBF7F4;

// Both letter groups of one notebook page, as LetterGroups returns them, so that each page's pair
// can be split into the form's fields.
struct TLetterPage {
  TGroupBox *Allow, *Pref;
};

}  // namespace

// Every control is made here before FormCreate runs at the end, because FormCreate needs them all.
// The Enter key and VxButton3 both start a game through Button2Click.
TGameSelectForm::TGameSelectForm(TComponent* AOwner)
    : TSkinPage(AOwner, "GameSelectForm", "games_bcg", TPageStyle().Font(0)) {
  CaptionStyle = TTextStyle{nullptr, 11, kPageBlue, true};
  VxCheckbox1 = SkinTab("VxCheckbox1", 0, [this](TObject* S) { JetCheckboxClick(S); });
  VxCheckbox2 = SkinTab("VxCheckbox2", 1, [this](TObject* S) { JetCheckboxClick(S); });
  VxCheckbox2->SetChecked(true);
  VxButton1 = SkinButton("VxButton1", [this](TObject* S) { HelpButtonClick(S); });
  VxButton2 = SkinButton("VxButton2", [this](TObject* S) { Button1Click(S); });
  VxButton3 = SkinButton("VxButton3", [this](TObject* S) { Button2Click(S); });
  EnterButton = EnterKeyButton("EnterButton", [this](TObject* S) { Button2Click(S); });

  // The two games' settings on the page picture's panel, under its top edge.
  const TRect Settings = Area("Settings");
  // The notebook starts 24 pixels below the area's top and is 24 pixels shorter, so its bottom
  // stays on the area's bottom: an area at top 100 and 300 high gives 124 and 276, and both end at
  // 400.
  Notebook = NewControl<TNotebook>("Notebook", this, Settings.Left, Settings.Top + 24, Settings.Width(),
                                   Settings.Height() - 24);
  // Page 0, the gallery, is named "1", and page 1, the bomber, is named "0". Button2Click,
  // LetterSets and the help file name all go by these names, so "help/help_games_1.htm" is the
  // gallery's help.
  Notebook->SetPageNames({"1", "0"});
  Notebook->SetColor(kPanelColour);
  auto Label = [this](TWinControl* Parent, const std::string& Name, int X, int Y) {
    return SkinLabel(Name, Parent, X, Y, "");
  };
  auto Radio = [this](TWinControl* Parent, const std::string& Name, int X, int Y, int W = 260) {
    return NewControl<TRadioButton>(Name, Parent, X, Y, W, 20);
  };
  auto Combo = [this](TWinControl* Parent, const std::string& Name, int X, int Y) {
    auto* C = NewControl<TComboBox>(Name, Parent, X, Y, 200, 24);
    C->SetStyle(csDropDownList);
    return C;
  };
  auto Edit = [this](TWinControl* Parent, const std::string& Name, const std::string& Text, int X, int Y) {
    return NewControl<TEdit>(Name, Parent, X, Y, 150, 22, Text);
  };
  // The two letter groups of a page, placed the same on both pages.
  auto LetterGroups = [this](TWinControl* Page, const std::string& Suffix) {
    TLetterPage P{};
    // With Suffix "" or "Bom", the names become GroupAllow and GroupPref, or GroupBomAllow and
    // GroupBomPref. These match the keys TranslateTexts looks up below.
    P.Allow = NewControl<TGroupBox>("Group" + Suffix + "Allow", Page, 20, 190, 330, 185);
    P.Allow->SetColor(kPanelColour);
    P.Pref = NewControl<TGroupBox>("Group" + Suffix + "Pref", Page, 370, 190, 330, 185);
    P.Pref->SetColor(kPanelColour);
    return P;
  };
  TPage* Gallery = Notebook->Pages(0);
  TPage* Bomber = Notebook->Pages(1);
  for (TPage* P : {Gallery, Bomber}) P->SetColor(kPanelColour);
  Label5 = Label(Bomber, "Label5", 40, 160);
  // The greatest number of bombs comes with the difficulty; no control here sets it, so the label
  // would promise a setting that is not there. Kept for the translations.
  Label5->SetVisible(false);

  LabelLevel = Label(Gallery, "LabelLevel", 40, 40);
  ComboBox4 = Combo(Gallery, "ComboBox4", 230, 36);
  LabelPicKind = Label(Gallery, "LabelPicKind", 40, 90);
  ComboBox1 = Combo(Gallery, "ComboBox1", 230, 86);
  TLetterPage G = LetterGroups(Gallery, "");
  GroupAllow = G.Allow;
  GroupPref = G.Pref;
  RadioAll = Radio(GroupAllow, "RadioAll", 12, 24);
  RadioDone = Radio(GroupAllow, "RadioDone", 12, 54);
  Label1 = Label(GroupAllow, "Label1", 32, 78);
  // At 20 wide only the circle shows; LabelOther, at 34, carries its text. RadioButton6 and
  // RadioButton15 have no key in the translation list, and their labels LabelOther and Label8 do.
  RadioButton6 = Radio(GroupAllow, "RadioButton6", 12, 110, 20);
  LabelOther = Label(GroupAllow, "LabelOther", 34, 112);
  Edit3 = Edit(GroupAllow, "Edit3", "e", 150, 108);
  RadioEqual = Radio(GroupPref, "RadioEqual", 12, 24, 300);
  RadioPref = Radio(GroupPref, "RadioPref", 12, 54);
  Label2 = Label(GroupPref, "Label2", 32, 78);
  RadioOther = Radio(GroupPref, "RadioOther", 12, 110, 70);
  Label7 = Label(GroupPref, "Label7", 34, 140);
  Label7->SetVisible(false);  // describes nothing on this group; kept for the translations
  Edit4 = Edit(GroupPref, "Edit4", "asdfjkle", 150, 108);

  Label4 = Label(Bomber, "Label4", 40, 40);
  ComboBox3 = Combo(Bomber, "ComboBox3", 230, 36);
  Label23 = Label(Bomber, "Label23", 40, 90);
  ComboBox2 = Combo(Bomber, "ComboBox2", 230, 86);
  TLetterPage B = LetterGroups(Bomber, "Bom");
  GroupBomAllow = B.Allow;
  GroupBomPref = B.Pref;
  RadioBomAll = Radio(GroupBomAllow, "RadioBomAll", 12, 24);
  RadioBomDone = Radio(GroupBomAllow, "RadioBomDone", 12, 54);
  Label22 = Label(GroupBomAllow, "Label22", 32, 78);
  RadioButton15 = Radio(GroupBomAllow, "RadioButton15", 12, 110, 20);
  Label8 = Label(GroupBomAllow, "Label8", 34, 112);
  Edit6 = Edit(GroupBomAllow, "Edit6", "e", 150, 108);
  RadioBomEqual = Radio(GroupBomPref, "RadioBomEqual", 12, 24, 300);
  RadioBomPref = Radio(GroupBomPref, "RadioBomPref", 12, 54);
  Label19 = Label(GroupBomPref, "Label19", 32, 78);
  RadioBomOther = Radio(GroupBomPref, "RadioBomOther", 12, 110, 70);
  Edit5 = Edit(GroupBomPref, "Edit5", "asdfjkl;e", 150, 108);

  TranslateTexts(
      {"GameSelectForm.Caption", "Label5.Caption",       "LabelLevel.Caption",    "LabelPicKind.Caption",
       "GroupAllow.Caption",     "RadioAll.Caption",     "RadioDone.Caption",     "LabelOther.Caption",
       "GroupPref.Caption",      "RadioEqual.Caption",   "RadioPref.Caption",     "RadioOther.Caption",
       "Label7.Caption",         "Label4.Caption",       "Label23.Caption",       "GroupBomAllow.Caption",
       "RadioBomAll.Caption",    "RadioBomDone.Caption", "Label8.Caption",        "GroupBomPref.Caption",
       "RadioBomEqual.Caption",  "RadioBomPref.Caption", "RadioBomOther.Caption", "EnterButton.Caption",
       "VxCheckbox1.Caption",    "VxCheckbox2.Caption",  "VxButton1.Caption",     "VxButton2.Caption",
       "VxButton3.Caption"});

  OnShow = [this](TObject* S) { FormShow(S); };
  OnClose = [this](TObject* S, TCloseAction& A) { FormClose(S, A); };
  FormCreate();
}

// Each letter group is left with its "other" radio as the only enabled and checked choice, and
// with its edit disabled. The letters therefore come from the edits' starting texts, and the
// labels beside the narrow radios are enabled along with them.
void TGameSelectForm::FormCreate() {
  for (TControl* C :
       std::initializer_list<TControl*>{RadioAll, RadioDone, RadioEqual, RadioPref, Edit3, Edit4, RadioBomAll,
                                        RadioBomDone, RadioBomEqual, RadioBomPref, Edit6, Edit5})
    C->SetEnabled(false);
  RadioDone->SetChecked(false);
  RadioPref->SetChecked(false);
  for (TRadioButton* R : {RadioButton6, RadioOther, RadioButton15, RadioBomOther}) {
    R->SetEnabled(true);
    R->SetChecked(true);
  }
  LabelOther->SetEnabled(true);
  Label8->SetEnabled(true);
  for (const char* K : {"BLEVEL1", "BLEVEL2", "BLEVEL3"}) ComboBox3->Items()->Add(Translate(K));
  Notebook->SetActivePage("1");
  FillGalleryPageLists(ComboBox4, ComboBox1);
  ComboBox3->SetItemIndex(0);
  if (TStringList* Towns = TownList()) ComboBox2->Items()->Assign(Towns);
  // No towns: nothing is selected, and the bomber refuses to start.
  ComboBox2->SetItemIndex(ComboBox2->Items()->Count() > 0 ? 0 : -1);
  // The suggestion: the four weakest keys of the student's last practice; all its keys, worst
  // first, for the letters practised so far.
  TWeakKeys Keys = FindWeakKeys(DM, HostStudent());
  // When the student has no practice to draw on, either list falls back to kHomeRowKeys. Label1
  // and Label22 show the practised keys; Label2 and Label19 show the weak ones.
  WeakLetters = Keys.Top.empty() ? kHomeRowKeys : std::move(Keys.Top);
  PracticedLetters = Keys.All.empty() ? kHomeRowKeys : std::move(Keys.All);
  Label1->SetCaption(KeysToText(PracticedLetters));
  Label22->SetCaption(KeysToText(PracticedLetters));
  Label2->SetCaption(KeysToText(WeakLetters));
  Label19->SetCaption(KeysToText(WeakLetters));
}

void TGameSelectForm::FormShow(TObject*) {
  SetErrorSection("TGameSelectForm.FormShow");
  if (PageHost()) PageHost()->Ping(Translate("Game Chose"));
}

void TGameSelectForm::FormClose(TObject*, TCloseAction& Action) {
  SetErrorSection("TGameSelectForm.FormClose");
  Action = caFree;
}

void TGameSelectForm::JetCheckboxClick(TObject* Sender) {
  SetErrorSection("TGameSelectForm.JetCheckboxClick");
  ClickNotebookTab(std::array{VxCheckbox1, VxCheckbox2}, Notebook, Sender);
}

void TGameSelectForm::HelpButtonClick(TObject*) {
  SetErrorSection("TGameSelectForm.HelpButtonClick");
  if (PageHost()) PageHost()->ShowHelp("help/help_games_" + Notebook->ActivePage() + ".htm");
}

void TGameSelectForm::Button1Click(TObject*) {
  SetErrorSection("TGameSelectForm.Button1Click");
  // Close goes through FormClose, which asks for caFree, before the main page is shown.
  Close();
  if (PageHost()) PageHost()->ShowPage(TPageId::Main);
}

void TGameSelectForm::Button2Click(TObject*) {
  SetErrorSection("TGameSelectForm.Button2Click");
  if (PageHost()) PageHost()->SetReturnPage(this);
  // Any active page name other than "1" starts the bomber.
  if (Notebook->ActivePage() == "1")
    StartGallery();
  else
    StartBomber();
}

// Picks the controls of the active page by its name, "0" for the bomber. Allowed is empty for all
// letters, the practised keys, or the edit's text with kHomeRowKeys added and blanks removed.
void TGameSelectForm::LetterSets(std::string& Allowed, std::string& Preferred) const {
  const bool Bomber = Notebook->ActivePage() == "0";
  TRadioButton* All = Bomber ? RadioBomAll : RadioAll;
  TRadioButton* Done = Bomber ? RadioBomDone : RadioDone;
  TEdit* AllowEdit = Bomber ? Edit6 : Edit3;
  TRadioButton* Equal = Bomber ? RadioBomEqual : RadioEqual;
  TRadioButton* Pref = Bomber ? RadioBomPref : RadioPref;
  TEdit* PrefEdit = Bomber ? Edit5 : Edit4;
  if (All->Checked())
    Allowed.clear();
  else if (Done->Checked())
    Allowed = PracticedLetters;
  else
    Allowed = WithoutBlanks(AllowEdit->Text() + kHomeRowKeys);
  // Preferred is decided after Allowed because the "equal" choice copies it; the "other" choice
  // takes the edit's text as typed.
  if (Equal->Checked())
    Preferred = Allowed;
  else if (Pref->Checked())
    Preferred = WithoutBlanks(WeakLetters);
  else
    Preferred = PrefEdit->Text();
}

bool TGameSelectForm::StartBomber() {
  std::string A, P;
  LetterSets(A, P);
  // Empty means every letter, so it passes. One to three letters are refused with MSG002: "abc"
  // (3) is refused and "abcd" (4) passes.
  if (!A.empty() && A.size() < 4) {
    HostMessage(Translate("MSG002"), mtWarning);
    return false;
  }
  // Without a town the start says why (no town at all, or a configuration that cannot be read).
  TBomberStart S;
  // ItemIndex 0 to 2 of the three BLEVEL entries gives difficulty 1 to 3. TownIndex is -1 when
  // ComboBox2 has no towns.
  S.Difficulty = ComboBox3->ItemIndex() + 1;
  S.AllowedLetters = A;
  S.PreferredLetters = P;
  S.TownIndex = ComboBox2->ItemIndex();
  if (PageHost()) PageHost()->SetReturnPage(this);
  // The page stays until the game has started: a start that fails leaves the student here.
  if (!StartBomberGame(S)) return false;
  SetVisible(false);
  return true;
}

bool TGameSelectForm::StartGallery() {
  std::string A, P;
  LetterSets(A, P);
  // The same rule as in StartBomber: no allowed letters, or at least four.
  if (!A.empty() && A.size() < 4) {
    HostMessage(Translate("MSG002"), mtWarning);
    return false;
  }
  if (PageHost()) PageHost()->SetReturnPage(this);
  // ComboBox4 and ComboBox1 give the level and picture kind in the order FillGalleryPageLists
  // filled them. As with the bomber, the page hides only once the start succeeds.
  if (!StartGalleryFromGamePage(ComboBox4->ItemIndex(), ComboBox1->ItemIndex(), A, P)) return false;
  SetVisible(false);
  return true;
}
