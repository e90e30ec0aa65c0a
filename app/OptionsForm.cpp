/*
 * Builds the options page: three skin tabs switch a three-page notebook of typing and sound
 * options, the keyboard layout with its preview, and the display, font and colours. The first
 * FormShow reads the stored settings into the controls. Later shows only re-sync the display
 * radios, so edits survive the hide and show that SwitchDisplay does. OKButtonClick writes every
 * control back to vx::setting and returns to the main page, while cancel closes without writing.
 * The display-mode radios act at once through the page host after a question, and ShowDisplayMode
 * always re-syncs them with the real mode.
 */
#include "app/OptionsForm.h"

#include <array>
#include <cmath>

#include "app/Keyboard.h"
#include "app/TypingTable.h"
#include "controls/combos.h"
#include "controls/spinedit.h"
#include "controls/vxbutton.h"
#include "controls/vxcheckbox.h"
#include "platform/core/sysutils.h"
#include "services/OptionsReg.h"
#include "services/VxLang.h"
#include "services/fmELog.h"
#include "services/translations.h"
#include "tutor/KeybList.h"
#include "tutor/PageHost.h"
#include "tutor/ResourceNames.h"

TOptionsForm::TOptionsForm(TComponent* AOwner)
    : TSkinPage(AOwner, "OptionsForm", "options_bcg", TPageStyle().Colour(kPageBlue)) {
  // All three tabs share one handler, which passes them in this order with the notebook to
  // ClickNotebookTab, so the order matches the pages "0", "1" and "2".
  VxCheckbox1 = SkinTab("VxCheckbox1", 0, [this](TObject* S) { JetCheckbox1Click(S); });
  VxCheckbox2 = SkinTab("VxCheckbox2", 1, [this](TObject* S) { JetCheckbox1Click(S); });
  VxCheckbox3 = SkinTab("VxCheckbox3", 2, [this](TObject* S) { JetCheckbox1Click(S); });
  // Checked to match page "0", which is made active once the pages are built.
  VxCheckbox1->SetChecked(true);

  // These page names are used by PageByName, SetActivePage and, through PageShown(), the help file
  // name; a shown page "1" asks for help/help_options_1.htm.
  Notebook = PanelNotebook("Notebook", {"0", "1", "2"});

  // Page '0': scrolling, line end, sounds, errors.
  TWinControl* P0 = Notebook->PageByName("0");
  GroupTextScroll = NewControl<TGroupBox>("GroupTextScroll", P0, 16, 12, 340, 130);
  RadioScrollLine = NewControl<TRadioButton>("RadioScrollLine", GroupTextScroll, 14, 26, 310, 26);
  RadioScrollPage = NewControl<TRadioButton>("RadioScrollPage", GroupTextScroll, 14, 60, 310, 26);
  RadioScrollFine = NewControl<TRadioButton>("RadioScrollFine", GroupTextScroll, 14, 94, 310, 26);
  GroupLineEnd = NewControl<TGroupBox>("GroupLineEnd", P0, 16, 154, 340, 130);
  RadioEndEnter = NewControl<TRadioButton>("RadioEndEnter", GroupLineEnd, 14, 26, 310, 26);
  RadioEndSpace = NewControl<TRadioButton>("RadioEndSpace", GroupLineEnd, 14, 60, 310, 26);
  RadioEndBoth = NewControl<TRadioButton>("RadioEndBoth", GroupLineEnd, 14, 94, 310, 26);
  GroupSound = NewControl<TGroupBox>("GroupSound", P0, 372, 12, 352, 220);
  SoundCheckBox = NewControl<TCheckBox>("SoundCheckBox", GroupSound, 14, 26, 320, 26);
  SoundKeyCheckBox = NewControl<TCheckBox>("SoundKeyCheckBox", GroupSound, 34, 56, 300, 26);
  SoundEMachineRadioButton =
      NewControl<TRadioButton>("SoundEMachineRadioButton", GroupSound, 54, 86, 280, 26);
  SoundOldMachineRadioButton =
      NewControl<TRadioButton>("SoundOldMachineRadioButton", GroupSound, 54, 116, 280, 26);
  SoundErrorCheckBox = NewControl<TCheckBox>("SoundErrorCheckBox", GroupSound, 34, 150, 300, 26);
  SoundMetronomCheckBox = NewControl<TCheckBox>("SoundMetronomCheckBox", GroupSound, 34, 182, 300, 26);
  GroupErrors = NewControl<TGroupBox>("GroupErrors", P0, 16, 296, 708, 100);
  BackspaceCheckBox = NewControl<TCheckBox>("BackspaceCheckBox", GroupErrors, 14, 26, 680, 26);
  WaitCheckBox = NewControl<TCheckBox>("WaitCheckBox", GroupErrors, 14, 60, 680, 26);
  // Both boxes run SoundCheckBoxClick, because the other sound controls are enabled from their two
  // states.
  for (TCheckBox* C : {SoundCheckBox, SoundKeyCheckBox})
    C->OnClick = [this](TObject* S) { SoundCheckBoxClick(S); };

  // Page '1': the layout and its picture.
  TWinControl* P1 = Notebook->PageByName("1");
  LabelKeybChoice = SkinLabel("LabelKeybChoice", P1, 50, 30, "", kPanelText);
  ComboBox1 = NewControl<TComboBox>("ComboBox1", P1, 250, 26, 250, 28);
  ComboBox1->SetStyle(csDropDownList);
  ComboBox1->OnChange = [this](TObject* S) { ComboBox1Change(S); };
  CheckBoxColorKeyb = NewControl<TCheckBox>("CheckBoxColorKeyb", P1, 250, 66, 400, 26);
  // The colour box reuses ComboBox1Change, which picks the fingers picture or the plain one from
  // it and reloads the preview.
  CheckBoxColorKeyb->OnClick = [this](TObject* S) { ComboBox1Change(S); };
  // The hidden shape only supplies the rectangle (51, 140, 638 by 210) that the keyboard preview
  // takes.
  KeybShape = NewControl<TShape>("KeybShape", P1, 51, 140, 638, 210);
  KeybShape->SetVisible(false);
  Keyboard = NewControl<TKeyboard>("Keyboard", P1, KeybShape->Left(), KeybShape->Top(), KeybShape->Width(),
                                   KeybShape->Height());

  // Page '2': display, font, colours, the tip.
  TWinControl* P2 = Notebook->PageByName("2");
  GroupScreenMode = NewControl<TGroupBox>("GroupScreenMode", P2, 16, 12, 340, 100);
  RadioDirectX = NewControl<TRadioButton>("RadioDirectX", GroupScreenMode, 14, 26, 310, 26);
  RadioWindow = NewControl<TRadioButton>("RadioWindow", GroupScreenMode, 14, 60, 310, 26);
  RadioDirectX->OnClick = [this](TObject* S) { RadioDirectXClick(S); };
  RadioWindow->OnClick = [this](TObject* S) { RadioWindowClick(S); };
  GroupFont = NewControl<TGroupBox>("GroupFont", P2, 16, 124, 340, 150);
  LabelFontFace = SkinLabel("LabelFontFace", GroupFont, 14, 26, "", kPanelText);
  FontComboBox2 = NewControl<TFontComboBox>("FontComboBox2", GroupFont, 14, 54, 220, 28);
  // Only fixed-pitch families are listed.
  FontComboBox2->SetOptions(foFixedPitchOnly);
  // Each family's name in its own face: the list shows what the lesson would look like.
  FontComboBox2->SetUseFonts(true);
  VxSpinEdit1 = NewControl<TVxSpinEdit>("VxSpinEdit1", GroupFont, 246, 54, 76, 28);
  // Sizes run from 8 to 24; 10 stands until LoadSettings writes the stored size.
  VxSpinEdit1->SetMinValue(8);
  VxSpinEdit1->SetMaxValue(24);
  VxSpinEdit1->SetValue(10);
  CheckBoxBold = NewControl<TCheckBox>("CheckBoxBold", GroupFont, 14, 100, 300, 26);
  GroupColours = NewControl<TGroupBox>("GroupColours", P2, 372, 12, 352, 262);
  const char* const kLabelNames[4] = {"LabelBcgColor", "LabelTmpColor", "LabelCorColor", "LabelErrColor"};
  const char* const kComboNames[4] = {"CBBcgColor", "CBTmpColor", "CBCorColor", "CBErrColor"};
  TLabel** Labels[4] = {&LabelBcgColor, &LabelTmpColor, &LabelCorColor, &LabelErrColor};
  TColorComboBox** Combos[4] = {&CBBcgColor, &CBTmpColor, &CBCorColor, &CBErrColor};
  // Rows are 58 pixels apart: labels at y 28, 86, 144, 202 and their combos 4 pixels higher at 24,
  // 82, 140, 198.
  for (int I = 0; I < 4; ++I) {
    *Labels[I] = SkinLabel(kLabelNames[I], GroupColours, 14, 28 + 58 * I, "", kPanelText);
    *Combos[I] = NewControl<TColorComboBox>(kComboNames[I], GroupColours, 204, 24 + 58 * I, 136, 28);
    // Swatches only: the colour names would be the class library's English ones.
    (*Combos[I])->SetDisplayNames(false);
  }
  ShowHintAtStartupCheckBox = NewControl<TCheckBox>("ShowHintAtStartupCheckBox", P2, 30, 300, 400, 26);
  // Page "0" is shown first, matching the checked first tab.
  Notebook->SetActivePage("0");

  HelpButton = SkinButton("HelpButton", [this](TObject* S) { HelpButtonClick(S); });
  CancelButton = SkinButton("CancelButton", [this](TObject* S) { Button2Click(S); });
  OKButton = SkinButton("OKButton", [this](TObject* S) { OKButtonClick(S); });
  // The Enter key saves, like the OK button.
  EnterButton = EnterKeyButton("EnterButton", [this](TObject* S) { OKButtonClick(S); });

  // The translation keys of the page; of the colour combos only the first gets a translated hint.
  for (const char* P : {"OptionsForm.Caption",
                        "GroupTextScroll.Caption",
                        "GroupLineEnd.Caption",
                        "GroupSound.Caption",
                        "GroupErrors.Caption",
                        "GroupScreenMode.Caption",
                        "GroupFont.Caption",
                        "GroupColours.Caption",
                        "RadioScrollLine.Caption",
                        "RadioScrollPage.Caption",
                        "RadioScrollFine.Caption",
                        "RadioEndEnter.Caption",
                        "RadioEndSpace.Caption",
                        "RadioEndBoth.Caption",
                        "SoundCheckBox.Caption",
                        "SoundKeyCheckBox.Caption",
                        "SoundEMachineRadioButton.Caption",
                        "SoundOldMachineRadioButton.Caption",
                        "SoundErrorCheckBox.Caption",
                        "SoundMetronomCheckBox.Caption",
                        "BackspaceCheckBox.Caption",
                        "WaitCheckBox.Caption",
                        "LabelKeybChoice.Caption",
                        "CheckBoxColorKeyb.Caption",
                        "RadioDirectX.Caption",
                        "RadioWindow.Caption",
                        "LabelFontFace.Caption",
                        "CheckBoxBold.Caption",
                        "LabelBcgColor.Caption",
                        "LabelTmpColor.Caption",
                        "LabelCorColor.Caption",
                        "LabelErrColor.Caption",
                        "CBBcgColor.Hint",
                        "ShowHintAtStartupCheckBox.Caption",
                        "VxCheckbox1.Caption",
                        "VxCheckbox2.Caption",
                        "VxCheckbox3.Caption",
                        "HelpButton.Caption",
                        "CancelButton.Caption",
                        "OKButton.Caption"})
    VxLanguage1->Properties()->Add(P);
  // Translates once every key has been added.
  VxLanguage1->Translate();

  // Sets the display radios before the first show, so they are right even before FormShow runs.
  ShowDisplayMode();
  OnShow = [this](TObject* S) { FormShow(S); };
  OnClose = [this](TObject* S, TCloseAction& A) { FormClose(S, A); };
}

TOptionsForm::~TOptionsForm() = default;

// Full screen counts only with a page host that reports it; without a host the window radio is
// checked.
void TOptionsForm::ShowDisplayMode() {
  const bool Full = PageHost() && PageHost()->InFullScreen();
  RadioDirectX->SetChecked(Full);
  RadioWindow->SetChecked(!Full);
}

void TOptionsForm::FormShow(TObject*) {
  SetErrorSection("TOptionsForm.FormShow");
  // The activity in the session row is the fixed word "opcje", not a text of the screen.
  if (PageHost()) PageHost()->Ping("opcje");
  // The display switch hides and shows this page again: the user's edits must survive that, so
  // the stored settings are read only on the first show.
  if (FLoaded) {
    // Already loaded: only the display mode may have changed meanwhile, so only its radios are
    // refreshed.
    ShowDisplayMode();
    return;
  }
  // FLoaded is set only after loading, so the read happens once per page object.
  LoadSettings();
  FLoaded = true;
}

void TOptionsForm::LoadSettings() {
  // Cleared first so that a repeated load does not list the layouts twice.
  ComboBox1->Clear();
  // Without a layout list the combo stays empty and no layout is selected.
  if (KeybList)
    for (int I = 0; I < KeybList->Count(); ++I) ComboBox1->Items()->Add(KeybList->Items()->Strings(I));
  namespace S = vx::setting;
  const int Layout = S::Keyboard.Read();
  // A stored index outside the list selects nothing: a stored 5 with three layouts gives -1, and
  // the preview is then cleared.
  ComboBox1->SetItemIndex(Layout >= 0 && Layout < ComboBox1->Items()->Count() ? Layout : -1);
  CheckBoxColorKeyb->SetChecked(S::KeybHints.Read());
  CBBcgColor->SetColorValue(static_cast<TColor>(S::BcgColor.Read()));
  CBTmpColor->SetColorValue(static_cast<TColor>(S::TmpColor.Read()));
  CBErrColor->SetColorValue(static_cast<TColor>(S::ErrColor.Read()));
  CBCorColor->SetColorValue(static_cast<TColor>(S::CorColor.Read()));
  // Kept so that OK can write back this font when the combo shows none.
  FLoadedFont = S::LessonFont.Read();
  FontComboBox2->SetFontName(FLoadedFont);
  CheckBoxBold->SetChecked(S::LessonFontBold.Read());
  VxSpinEdit1->SetValue(S::LessonFontSize.Read());
  // A stored number matching none of the three steps leaves all three radios unchecked, and OK
  // would then store 0.
  const auto Scroll = static_cast<TScrollStep>(S::ScrollStyle.Read());
  RadioScrollLine->SetChecked(Scroll == TScrollStep::Line);
  RadioScrollPage->SetChecked(Scroll == TScrollStep::Page);
  RadioScrollFine->SetChecked(Scroll == TScrollStep::PageLessOneLine);
  const auto End = static_cast<TEndLineMode>(S::EndLineMode.Read());
  RadioEndEnter->SetChecked(End == TEndLineMode::Enter);
  RadioEndSpace->SetChecked(End == TEndLineMode::Blank);
  RadioEndBoth->SetChecked(End == TEndLineMode::Either);
  SoundCheckBox->SetChecked(S::SoundOn.Read());
  SoundKeyCheckBox->SetChecked(S::SoundKeyOn.Read());
  SoundErrorCheckBox->SetChecked(S::SoundErrorOn.Read());
  SoundMetronomCheckBox->SetChecked(S::SoundMetronomOn.Read());
  // Only 1 means the old machine; any other stored value selects the electric one, and OK writes 1
  // or 2.
  const bool Old = S::SoundMachineType.Read() == 1;
  SoundOldMachineRadioButton->SetChecked(Old);
  SoundEMachineRadioButton->SetChecked(!Old);
  BackspaceCheckBox->SetChecked(S::UseBackspace.Read());
  WaitCheckBox->SetChecked(S::WaitForCorrect.Read());
  ShowHintAtStartupCheckBox->SetChecked(S::ShowHintAtStartup.Read());
  // Called directly so that the preview and the enabling of the sound controls follow the values
  // just loaded.
  ComboBox1Change(this);
  SoundCheckBoxClick(this);
}

void TOptionsForm::ComboBox1Change(TObject*) {
  SetErrorSection("TOptionsForm.ComboBox1Change");
  // A null item, from no list or from the index asked for, clears the preview instead of loading
  // one.
  TKeybDefItem* L = KeybList ? KeybList->Item(ComboBox1->ItemIndex()) : nullptr;
  // Cleared before the choice so that it stays empty when no layout is selected.
  FPreview.clear();
  if (!L) {
    Keyboard->LoadKeyboard(nullptr, "", "", "");
  } else {
    // The fingers picture when the colour box is checked, else the plain layout picture; the
    // layout's key and character files go with it.
    FPreview = CheckBoxColorKeyb->Checked() ? L->FingersImage : L->Image;
    Keyboard->LoadKeyboard(KeybList->Archive(), FPreview, L->KeysFile, L->CharsFile);
  }
  Keyboard->Invalidate();
}

void TOptionsForm::JetCheckbox1Click(TObject* Sender) {
  SetErrorSection("TOptionsForm.JetCheckbox1Click");
  ClickNotebookTab(std::array{VxCheckbox1, VxCheckbox2, VxCheckbox3}, Notebook, Sender);
}

void TOptionsForm::SoundCheckBoxClick(TObject*) {
  SetErrorSection("TOptionsForm.SoundCheckBoxClick");
  // Sound off disables all four dependents. Sound on with key sound off enables the error,
  // metronome and key boxes but not the two machine radios, which need both.
  const bool S = SoundCheckBox->Checked();
  const bool K = SoundKeyCheckBox->Checked();
  SoundKeyCheckBox->SetEnabled(S);
  SoundMetronomCheckBox->SetEnabled(S);
  SoundErrorCheckBox->SetEnabled(S);
  SoundEMachineRadioButton->SetEnabled(S && K);
  SoundOldMachineRadioButton->SetEnabled(S && K);
}

void TOptionsForm::SwitchDisplay(const std::function<void()>& Switch) {
  // The page steps aside while the window changes and comes back on it, if it is still the page
  // shown: the answer came from a dialog, and the page may have been left meanwhile.
  const bool Shown = Visible();
  // The page is hidden only if it was shown, and shown again only then.
  if (Shown) Hide();
  Switch();
  if (Shown) Show();
}

void TOptionsForm::RadioDirectXClick(TObject*) {
  SetErrorSection("TOptionsForm.RadioDirectXClick");
  TPageHost* H = PageHost();
  // With no host, or already in full screen, nothing is asked; the radios are just set back to the
  // mode there is.
  if (!H || H->InFullScreen()) return ShowDisplayMode();
  // Switches only on a yes to MSG012; the lambda keeps the host pointer taken above.
  if (H->Question(Translate("MSG012"))) SwitchDisplay([H] { H->EnterFullScreenIfNot(); });
  // Declined, or the display could not be switched: the radio buttons tell the mode there is.
  ShowDisplayMode();
}

void TOptionsForm::RadioWindowClick(TObject*) {
  SetErrorSection("TOptionsForm.RadioWindowClick");
  TPageHost* H = PageHost();
  // Mirrors the full-screen case: without a host or already windowed, only the radios are
  // re-synced.
  if (!H || !H->InFullScreen()) return ShowDisplayMode();
  // Leaves full screen only on a yes to MSG013.
  if (H->Question(Translate("MSG013"))) SwitchDisplay([H] { H->LeaveFullScreenIfSet(); });
  ShowDisplayMode();
}

void TOptionsForm::HelpButtonClick(TObject*) {
  SetErrorSection("TOptionsForm.HelpButtonClick");
  // One help document per notebook page, named by the page shown.
  if (PageHost()) PageHost()->ShowHelp(Format("help/help_options_%s.htm", {PageShown()}));
}

void TOptionsForm::OKButtonClick(TObject*) {
  SetErrorSection("TOptionsForm.OKButtonClick");
  {
    namespace S = vx::setting;
    // May store -1 when nothing is selected; LoadSettings reads any out-of-range index back as no
    // selection.
    S::Keyboard.Write(ComboBox1->ItemIndex());
    S::KeybHints.Write(CheckBoxColorKeyb->Checked());
    S::BcgColor.Write(static_cast<int32_t>(CBBcgColor->ColorValue()));
    S::TmpColor.Write(static_cast<int32_t>(CBTmpColor->ColorValue()));
    S::ErrColor.Write(static_cast<int32_t>(CBErrColor->ColorValue()));
    S::CorColor.Write(static_cast<int32_t>(CBCorColor->ColorValue()));
    // A stored font that is not installed is kept rather than replaced by nothing.
    const std::string FontName = FontComboBox2->FontName();
    S::LessonFont.Write(FontName.empty() ? FLoadedFont : FontName);
    S::LessonFontBold.Write(CheckBoxBold->Checked());
    // The spin value is rounded to the nearest whole size before it is stored.
    S::LessonFontSize.Write(static_cast<int32_t>(std::lround(VxSpinEdit1->Value())));
    // One button of each group is checked; none checked stores 0, as before.
    auto Choice = [](std::initializer_list<std::pair<TRadioButton*, int>> Buttons) {
      int V = 0;
      for (const auto& [B, N] : Buttons) V += B->Checked() ? N : 0;
      return V;
    };
    S::ScrollStyle.Write(Choice({{RadioScrollLine, static_cast<int>(TScrollStep::Line)},
                                 {RadioScrollPage, static_cast<int>(TScrollStep::Page)},
                                 {RadioScrollFine, static_cast<int>(TScrollStep::PageLessOneLine)}}));
    S::EndLineMode.Write(Choice({{RadioEndEnter, static_cast<int>(TEndLineMode::Enter)},
                                 {RadioEndSpace, static_cast<int>(TEndLineMode::Blank)},
                                 {RadioEndBoth, static_cast<int>(TEndLineMode::Either)}}));
    S::SoundOn.Write(SoundCheckBox->Checked());
    S::SoundKeyOn.Write(SoundKeyCheckBox->Checked());
    S::SoundErrorOn.Write(SoundErrorCheckBox->Checked());
    S::SoundMetronomOn.Write(SoundMetronomCheckBox->Checked());
    // Electric is stored as 2 whenever the old-machine radio is unchecked.
    S::SoundMachineType.Write(SoundOldMachineRadioButton->Checked() ? 1 : 2);
    S::UseBackspace.Write(BackspaceCheckBox->Checked());
    S::WaitForCorrect.Write(WaitCheckBox->Checked());
    S::ShowHintAtStartup.Write(ShowHintAtStartupCheckBox->Checked());
  }
  // FormClose answers caFree, so after the main page is asked for, closing frees this page.
  if (PageHost()) PageHost()->ShowPage(TPageId::Main);
  Close();
}

void TOptionsForm::Button2Click(TObject*) {
  SetErrorSection("TOptionsForm.Button2Click");
  // Nothing is written: the edits are dropped with the page, which FormClose frees.
  Close();
  if (PageHost()) PageHost()->ShowPage(TPageId::Main);
}

void TOptionsForm::FormClose(TObject*, TCloseAction& Action) {
  SetErrorSection("TOptionsForm.FormClose");
  // Each close frees the page.
  Action = caFree;
}

void RegisterOptionsPage() {
  // The factory builds the page without an owner.
  RegisterPageFactory(TPageId::Options, [] { return static_cast<TForm*>(new TOptionsForm(nullptr)); });
}
