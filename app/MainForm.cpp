#include "app/MainForm.h"

#include <iostream>

#include "app/HTMLInstruction.h"
#include "app/Hint.h"
#include "app/help.h"
#include "app/logon.h"
#include "app/panel.h"
#include "controls/image32.h"
#include "controls/vxbutton.h"
#include "services/OptionsReg.h"
#include "services/VxLang.h"
#include "services/ZLibTools.h"
#include "services/fmELog.h"
#include "services/translations.h"
#include "skinpages/PageLayout.h"
#include "tutor/DataModule.h"
#include "tutor/ResourceNames.h"

namespace {

bool gFirstPaint = false;

struct TButtonDef {
  const char* Name;
  const char* Switch;  // config parameter that enables it, or nullptr
};
// The menu's buttons by their Tag; their pictures, places and captions are the page layout's.
constexpr TButtonDef kButtons[10] = {
    {"CourseBtn", "course_enabled"},   {"ExercisesBtn", "exercises_enabled"},
    {"GamesBtn", "games_enabled"},     {"ResultsBtn", "results_enabled"},
    {"OptionsBtn", "options_enabled"}, {"StudentsBtn", "students_enabled"},
    {"HelpBtn", "help_enabled"},       {"AboutBtn", nullptr},
    {"SiteBtn", "site_enabled"},       {"CloseBtn", nullptr},
};
// The hint area takes the size of the hint pictures.
constexpr int kHintWidth = 380, kHintHeight = 300;

// The logon dialog, modal; afterwards the menu reports itself again.
void RunLogonDialog() {
  ShowLogonDialog();
  if (DM) DM->Ping(true, Translate("menu"), "", "");
}

}  // namespace

bool TMainForm::FirstPaintDone() {
  return gFirstPaint;
}
void TMainForm::ResetFirstPaint() {
  gFirstPaint = false;
}

TMainForm::TMainForm(TComponent* AOwner)
    : TSkinPage(AOwner, "MainForm", "main_bcg", TPageStyle().Font(0).Colour(kPageBlue)) {
  SetEraseBackground(false);

  TVxButton** Fields[10] = {&CourseBtn,   &ExercisesBtn, &GamesBtn, &ResultsBtn, &OptionsBtn,
                            &StudentsBtn, &HelpBtn,      &AboutBtn, &SiteBtn,    &CloseBtn};
  const std::function<void(TObject*)> Clicks[10] = {
      [this](TObject* S) { CourseBtnClick(S); },  [this](TObject* S) { ExercisesBtnClick(S); },
      [this](TObject* S) { GamesBtnClick(S); },   [this](TObject* S) { ResultsBtnClick(S); },
      [this](TObject* S) { OptionsBtnClick(S); }, [this](TObject* S) { StudentsBtnClick(S); },
      [this](TObject* S) { HelpBtnClick(S); },    [this](TObject* S) { AboutBtnClick(S); },
      [this](TObject* S) { SiteBtnClick(S); },    [this](TObject* S) { CloseBtnClick(S); }};
  for (int I = 0; I < 10; ++I) {
    // The five large buttons carry larger captions.
    CaptionStyle = TTextStyle{"MS Sans Serif", I < 5 ? 12 : 10, kPageBlue, true};
    TVxButton* B = SkinButton(kButtons[I].Name, Clicks[I]);
    B->SetTag(I);
    B->OnMouseEnter = [this](TObject* S) { JetButton1MouseEnter(S); };
    B->OnMouseLeave = [this](TObject* S) { JetButton1MouseLeave(S); };
    *Fields[I] = B;
    Buttons[static_cast<std::size_t>(I)] = B;
  }

  const TLayoutEntry& Hint = PictureEntry(Background(), "ImageBcg");
  ImageBcg = new TImage32(this);
  ImageBcg->SetName("ImageBcg");
  ImageBcg->SetParent(this);
  ImageBcg->SetBounds(Hint.X, Hint.Y, kHintWidth, kHintHeight);
  ImageBcg->SetColor(clBlack);
  ImageBcg->SetBitmapAlign(baCenter);
  ImageBcg->SetScale(1);
  ImageBcg->SetScaleMode(smNormal);
  Image32 = new TBitmapLayer32(this);
  Image32->SetName("Image32");
  Image32->SetParent(ImageBcg);
  Image32->SetBounds(0, 0, kHintWidth, kHintHeight);
  Image32->Bitmap()->SetDrawMode(dmBlend);
  Image32->Bitmap()->SetMasterAlpha(100);
  Image32->Bitmap()->SetStretchFilter(sfLinear);
  Image32->SetVisible(false);
  BitmapList = new TBitmapList32(this);
  BitmapList->SetName("BitmapList");
  for (int I = 0; I < 10; ++I) BitmapList->Bitmaps()->Add();

  HintTimer = new TTimer(this);
  HintTimer->SetName("HintTimer");
  HintTimer->SetEnabled(false);
  HintTimer->SetInterval(100);
  HintTimer->OnTimer = [this](TObject* S) { HintTimerTimer(S); };

  VxLanguage1->Properties()->Add("MainForm.Caption");
  for (const TButtonDef& D : kButtons) {
    VxLanguage1->Properties()->Add(std::string(D.Name) + ".Hint");
    VxLanguage1->Properties()->Add(std::string(D.Name) + ".Caption");
  }

  OnCreate = [this](TObject* S) { FormCreate(S); };
  OnShow = [this](TObject* S) { FormShow(S); };
  OnPaint = [this](TObject* S) { FormPaint(S); };
  OnClose = [this](TObject* S, TCloseAction& A) { FormClose(S, A); };
}

TMainForm::~TMainForm() {
  if (HintTimer) HintTimer->SetEnabled(false);
}

void TMainForm::FormCreate(TObject*) {
  SetErrorSection("TMainForm.FormCreate");
  TZLBArchive* Archive = PageArchive();
  if (!Archive) return;
  // The ten hint pictures are read when the mouse first comes onto their button: the menu need
  // not hold all of them to show one.
  ReadArchiveMember("MainHintX.bmp", Archive, [this](TStream* S) {
    TBitmap32 Picture;
    Picture.LoadFromStream(S);
    ImageBcg->SetBitmap(&Picture);
  });
  VxLanguage1->Translate();
}

void TMainForm::FormShow(TObject*) {
  SetErrorSection("TMainForm.FormShow");
  if (DM) DM->Ping(true, Translate("menu"), "", "");
  HintIndex = -1;
  for (int I = 0; I < 10; ++I) {
    const char* Switch = kButtons[I].Switch;
    if (!Switch) continue;
    const std::string V = DM ? DM->GetParam(Switch, "true") : "true";
    Buttons[static_cast<std::size_t>(I)]->SetEnabled(V == "true");
  }
  SetActiveControl(nullptr);
}

void TMainForm::FormPaint(TObject*) {
  SetErrorSection("TMainForm.FormPaint");
  if (gFirstPaint) return;
  gFirstPaint = true;
  // The dialogs must not open inside this paint: the buttons are painted after the form, so a
  // modal dialog opened here would cover a menu that shows only its background.
  Application->QueueCall([this] { FirstPaintWork(); });
}

void TMainForm::FirstPaintWork() {
  SetErrorSection("TMainForm.FormPaint");
  const bool ShowLogon = vx::setting::ShowLogonAtStartup.Read();
  const bool ShowHint = vx::setting::ShowHintAtStartup.Read();
  bool LoggedOn = false;
  if (!ShowLogon && DM && DM->DBLocal) {
    const int Group = vx::setting::LastID_GROUP.Read();
    const int Student = vx::setting::LastID_STUDENT.Read();
    LoggedOn = DM->Logon(Group, Student) == 0;
    if (LoggedOn) DM->Ping(true, Translate("menu"), "", "");
    // The database's own failure (a damaged table) is said before the dialog offers the others;
    // a student removed or at work elsewhere is simply chosen anew.
    if (!LoggedOn && DM->LogonFailure == lfEngine) TellLogonFailure();
  }
  if (Application->Terminated()) return;
  if (!LoggedOn) {
    Repaint();
    RunLogonDialog();
  }
  // A logon dialog that ended the program leaves nothing more to offer.
  if (Application->Terminated()) return;
  if (ShowHint) ShowHints();
}

void TMainForm::FormClose(TObject*, TCloseAction& Action) {
  SetErrorSection("TMainForm.FormClose");
  if (HintTimer) HintTimer->SetEnabled(false);
  Action = caFree;
}

void TMainForm::CourseBtnClick(TObject*) {
  SetErrorSection("TMainForm.CourseBtnClick");
  int Course = -1;
  if (DM && DM->TbStudent->Active() && !DM->TbStudent->IsEmpty()) {
    TField* F = DM->TbStudent->FieldByName("COURSE");
    // A student without a course value has no course under way.
    Course = F->IsNull() ? -1 : F->AsInteger();
  }
  if (!PanelForm) return;
  PanelForm->SetReturnPage(this);
  if (Course >= 0)
    PanelForm->ShowStuddingPage();
  else
    PanelForm->ShowScenarioPage();
}

void TMainForm::ExercisesBtnClick(TObject*) {
  SetErrorSection("TMainForm.ExercisesBtnClick");
  if (PanelForm) PanelForm->ShowSelectPage();
}

void TMainForm::GamesBtnClick(TObject*) {
  SetErrorSection("TMainForm.GamesBtnClick");
  if (PanelForm) PanelForm->ShowGameSelectPage();
}

void TMainForm::ResultsBtnClick(TObject*) {
  SetErrorSection("TMainForm.ResultsBtnClick");
  if (PanelForm) PanelForm->ShowStatPage();
}

void TMainForm::OptionsBtnClick(TObject*) {
  SetErrorSection("TMainForm.OptionsBtnClick");
  if (PanelForm) PanelForm->ShowOptionsPage();
}

void TMainForm::StudentsBtnClick(TObject*) {
  SetErrorSection("TMainForm.StudentsBtnClick");
  RunLogonDialog();
}

void TMainForm::HelpBtnClick(TObject*) {
  SetErrorSection("TMainForm.HelpBtnClick");
  if (PanelForm) PanelForm->ShowHelpPage();
}

void TMainForm::AboutBtnClick(TObject*) {
  SetErrorSection("TMainForm.AboutBtnClick");
  // The box's caption carries the program's version.
  ShowInstructionBox(
      Translations ? Translations->LookupFmt("MSG209", {Translate("About"), VX_VERSION}) : Translate("About"),
      "help/about.htm");
}

void TMainForm::SiteBtnClick(TObject*) {
  SetErrorSection("TMainForm.SiteBtnClick");
  const std::string Site = Translate("HQSite");
  // A message table without the address gives back the id itself, which is no address to open.
  // Either way the user who clicked is told why nothing opens, not only the terminal.
  if (Site.find("://") == std::string::npos && Site.rfind("www.", 0) != 0) {
    std::cerr << "vx: no web address in the message table (HQSite)\n";
    if (PageHost()) PageHost()->Message(Translate("MSG016"), mtWarning);
    return;
  }
  if (!ShellOpen(Site)) {
    std::cerr << "vx: no web browser could be started for " << Site << "\n";
    if (PageHost()) PageHost()->Message(TranslateFmt("MSG015", {Site}), mtWarning);
  }
}

void TMainForm::CloseBtnClick(TObject*) {
  SetErrorSection("TMainForm.CloseBtnClick");
  if (Application->MainForm()) Application->MainForm()->Close();
}

void TMainForm::JetButton1MouseEnter(TObject* Sender) {
  SetErrorSection("TMainForm.JetButton1MouseEnter");
  auto* B = dynamic_cast<TComponent*>(Sender);
  if (!B || B->Tag() == HintIndex) return;
  const int Tag = static_cast<int>(B->Tag());
  if (Tag < 0 || Tag >= BitmapList->Bitmaps()->Count()) return;
  HintTimer->SetEnabled(false);
  HintIndex = Tag;
  LoadHintPicture(Tag);
  Image32->SetBitmap(BitmapList->Bitmaps()->Items(Tag)->Bitmap());
  Image32->Bitmap()->SetMasterAlpha(255);
  Image32->SetVisible(true);
  Image32->Changed();
  ImageBcg->Invalidate();
}

void TMainForm::LoadHintPicture(int Index) {
  if (Index < 0 || Index >= static_cast<int>(FHintRead.size()) || FHintRead[static_cast<std::size_t>(Index)])
    return;
  FHintRead[static_cast<std::size_t>(Index)] =
      true;  // a missing picture stays empty; it is not looked for again
  TZLBArchive* Archive = PageArchive();
  if (!Archive) return;
  TBitmap32* B = BitmapList->Bitmaps()->Items(Index)->Bitmap();
  ReadArchiveMember(Format("MainHint%d.bmp", {Index}), Archive, [B](TStream* S) { B->LoadFromStream(S); });
}

void TMainForm::JetButton1MouseLeave(TObject*) {
  SetErrorSection("TMainForm.JetButton1MouseLeave");
  HintIndex = -1;
  HintTimer->SetEnabled(true);
}

void TMainForm::HintTimerTimer(TObject*) {
  SetErrorSection("TMainForm.HintTimerTimer");
  const int Alpha = std::max(0, static_cast<int>(Image32->Bitmap()->MasterAlpha()) - 10);
  Image32->Bitmap()->SetMasterAlpha(static_cast<Byte>(Alpha));
  if (Alpha == 0) {
    HintTimer->SetEnabled(false);
    Image32->SetVisible(false);
  }
  Image32->Changed();
  ImageBcg->Invalidate();
}

void TMainForm::ShowHints() {
  SetErrorSection("TMainForm.ShowHints");
  RunHintDialog(PanelForm);
}

void RegisterMenuPages() {
  RegisterPageFactory(TPageId::Main, [] {
    auto* F = new TMainForm(nullptr);
    return static_cast<TForm*>(F);
  });
  RegisterPageFactory(TPageId::Help, [] {
    auto* F = new THelpForm(nullptr);
    return static_cast<TForm*>(F);
  });
}
