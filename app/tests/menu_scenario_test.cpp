// The main menu of the running program: buttons switched by the database's config rows, the
// hint pictures that fade, the tip of the day, the help page, the site and course buttons, the
// return page of a page that is gone, the window leaving full screen, and a picture of the menu.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/Hint.h"
#include "app/MainForm.h"
#include "app/OptionsForm.h"
#include "app/SelectForm.h"
#include "app/help.h"
#include "app/logon.h"
#include "app/panel.h"
#include "app/tests/scenario.h"
#include "controls/image32.h"
#include "controls/vxbutton.h"
#include "controls/vxcheckbox.h"
#include "dx/dxdraws.h"
#include "htmlview/framview.h"
#include "htmlview/htmlview.h"
#include "platform/core/inifiles.h"
#include "platform/gui/testing.h"
#include "services/ZLibTools.h"
#include "services/tests/test_archive.h"
#include "tutor/DataModule.h"
#include "tutor/ResourceNames.h"

using namespace scenario;

namespace {

std::vector<TStartSetting> QuietStart(int Student, bool Tips = false) {
  return {{vx::setting::ShowLogonAtStartup, false},
          {vx::setting::ShowHintAtStartup, Tips},
          {vx::setting::LastID_STUDENT, Student},
          {vx::setting::LastID_GROUP, -1}};
}

TMainForm* Menu() {
  return dynamic_cast<TMainForm*>(VisibleForm("TMainForm"));
}

TForm* NamedForm(const std::string& Name) {
  for (int I = 0; I < Screen->FormCount(); ++I)
    if (TForm* F = Screen->Forms(I); F && F->Visible() && F->Name() == Name) return F;
  return nullptr;
}

// Mouse onto the middle of a skinned button (its opaque middle), as the user's pointer.
void PointAt(TControl* Button) {
  vxtest::MouseMove(Button, Button->Width() / 2, Button->Height() / 2);
  vxtest::Pump();
}

uint32_t CenterPixel(const TBitmap32* B) {
  return B->Pixel(B->Width() / 2, B->Height() / 2);
}

TEST(MenuScenario, ButtonsFollowTheConfigAndHintPicturesFade) {
  TInstallOptions IO;
  IO.Config = {{"exercises_enabled", "True"}, {"games_enabled", ""}, {"results_enabled", "false"}};
  TInstallFolder Folder(IO);
  const int S = Folder.AddStudent("Ala");
  TRunOptions O;
  O.Settings = QuietStart(S);
  O.Steps = {WaitForMenu(),
             {"switches", nullptr,
              [] {
                TMainForm* M = Menu();
                SCN_CHECK(!M->ExercisesBtn->Enabled());  // "True" is not "true"
                SCN_CHECK(M->GamesBtn->Enabled());       // an absent switch counts as on
                SCN_CHECK(!M->ResultsBtn->Enabled());
                SCN_CHECK(M->CourseBtn->Enabled() && M->AboutBtn->Enabled() && M->CloseBtn->Enabled());
                vxtest::Click(M->ExercisesBtn, M->ExercisesBtn->Width() / 2, M->ExercisesBtn->Height() / 2);
                vxtest::Pump();
                SCN_CHECK(PanelForm->ClearPanel->ClientForm() == M);
              }},
             {"a hint picture", nullptr,
              [] {
                TMainForm* M = Menu();
                PointAt(M->GamesBtn);
                SCN_CHECK_EQ(M->HintIndex, 2);
                SCN_CHECK(M->Image32->Visible());
                SCN_CHECK_EQ(static_cast<int>(M->Image32->Bitmap()->MasterAlpha()), 255);
                SCN_CHECK_EQ(CenterPixel(M->Image32->Bitmap()),
                             CenterPixel(M->BitmapList->Bitmaps()->Items(2)->Bitmap()));
                // Straight on to another button: its picture at full opacity, no fading.
                PointAt(M->OptionsBtn);
                SCN_CHECK_EQ(M->HintIndex, 4);
                SCN_CHECK(!M->HintTimer->Enabled());
                SCN_CHECK_EQ(static_cast<int>(M->Image32->Bitmap()->MasterAlpha()), 255);
                SCN_CHECK_EQ(CenterPixel(M->Image32->Bitmap()),
                             CenterPixel(M->BitmapList->Bitmaps()->Items(4)->Bitmap()));
                // Off the buttons: the picture fades.
                vxtest::MouseMove(M, 790, 300);
                vxtest::Pump();
                SCN_CHECK_EQ(M->HintIndex, -1);
                SCN_CHECK(M->HintTimer->Enabled());
              }},
             {"faded out", [] { return Menu() && !Menu()->Image32->Visible(); },
              [] {
                SCN_CHECK_EQ(static_cast<int>(Menu()->Image32->Bitmap()->MasterAlpha()), 0);
                SCN_CHECK(!Menu()->HintTimer->Enabled());
                // The same button again shows its picture again.
                PointAt(Menu()->OptionsBtn);
                SCN_CHECK(Menu()->Image32->Visible());
              }},
             CloseWithTheMenuButton()};
  const TRun Run = RunProgram(Folder, O);
  ExpectClean(Run);
  EXPECT_EQ(Run.Status, 0);
}

std::string TipShown() {
  return HintForm ? HintForm->HTMLViewer->DocumentSource() : std::string();
}

TEST(MenuScenario, TipOfTheDayWrapsAndRemembersTheNextOne) {
  TInstallFolder Folder;
  const int S = Folder.AddStudent("Ala");
  TRunOptions O;
  O.Settings = QuietStart(S, true);
  O.Settings.emplace_back(vx::setting::HintNumber, 7);  // five tips: 7 is past the end
  O.Steps = {{"the tip", [] { return VisibleForm("THintForm") != nullptr; },
              [] {
                SCN_CHECK(TipShown().find("Porada numer 1<") != std::string::npos);
                ClickSkin(HintForm->NextButton);
                SCN_CHECK(TipShown().find("Porada numer 2<") != std::string::npos);
                ClickSkin(HintForm->PrevButton);
                ClickSkin(HintForm->PrevButton);
                SCN_CHECK(TipShown().find("Porada numer 5<") != std::string::npos);
                ClickSkin(HintForm->NextButton);
                SCN_CHECK(TipShown().find("Porada numer 1<") != std::string::npos);
                SCN_CHECK(HintForm->ShowAtStartupCheckBox->Checked());
                HintForm->ShowAtStartupCheckBox->SetFocus();
                vxtest::KeyStroke(HintForm->ShowAtStartupCheckBox, VK_SPACE, " ");
                vxtest::Pump();
                SCN_CHECK(!HintForm->ShowAtStartupCheckBox->Checked());
                ClickSkin(HintForm->BtnOK);
              }},
             WaitForMenu(),
             {"the tip is gone", nullptr, [] { SCN_CHECK(HintForm == nullptr); }},
             CloseWithTheMenuButton()};
  const TRun Run = RunProgram(Folder, O);
  ExpectClean(Run);
  EXPECT_EQ(Run.Status, 0);
  const TPrgReg R(TPrgReg::DefaultFileName());
  EXPECT_EQ(vx::setting::HintNumber.Read(&R), 1);
  EXPECT_FALSE(vx::setting::ShowHintAtStartup.Read(&R));
}

// A tips archive with one tip damaged (its compressed bytes spoilt): the damage is told once, the
// next tip is shown in its place, Prev and Next pass over it, and the number goes on from the tip
// shown, so the other tips keep coming at the next starts instead of the warning at every start.
TEST(MenuScenario, ADamagedTipIsToldOnceAndPassedOverForTheNextOne) {
  TInstallOptions IO;
  IO.Hints = false;
  TInstallFolder Folder(IO);
  std::vector<TTestMember> Tips;
  for (int I = 1; I <= 4; ++I)
    Tips.emplace_back("tip" + std::to_string(I) + ".htm",
                      "<html><body><p>Porada numer " + std::to_string(I) + "</p></body></html>");
  std::string Archive = MakeArchive(Tips, false);
  const std::uint32_t Second = GetU32(Archive, EntryAt(Archive, 1) + 520);  // tip2's bytes
  Archive[Second] = Archive[Second + 1] = '\xFF';
  Reseal(Archive);
  std::ofstream(Folder.Path() + vx::res::kHintsArchive, std::ios::binary) << Archive;
  const int S = Folder.AddStudent("Ala");
  TRunOptions O;
  O.Settings = QuietStart(S, true);
  O.Settings.emplace_back(vx::setting::HintNumber, 1);  // tip2
  O.Steps = {WaitForText(Format(TInstallFolder::Message("ERR613"), {Folder.Path() + vx::res::kHintsArchive}),
                         "OK", "tip_damaged.png"),
             {"the next tip", [] { return VisibleForm("THintForm") != nullptr && !MessageDialog(); },
              [] {
                SCN_CHECK(TipShown().find("Porada numer 3<") != std::string::npos);
                ClickSkin(HintForm->PrevButton);
                SCN_CHECK(TipShown().find("Porada numer 1<") != std::string::npos);
                ClickSkin(HintForm->NextButton);
                SCN_CHECK(TipShown().find("Porada numer 3<") != std::string::npos);
                SCN_CHECK(MessageDialog() == nullptr);  // told once
                ClickSkin(HintForm->BtnOK);
              }},
             WaitForMenu(),
             CloseWithTheMenuButton()};
  const TRun Run = RunProgram(Folder, O);
  ExpectClean(Run);
  EXPECT_EQ(Run.Status, 0);
  const TPrgReg R(TPrgReg::DefaultFileName());
  EXPECT_EQ(vx::setting::HintNumber.Read(&R), 3);  // tip4 comes next
  const std::string Log = ProgramLog(Folder);
  EXPECT_NE(Log.find("tip2.htm"), std::string::npos) << Log;
}

// Esc closes the tip of the day as it closes the about box; closing counts as OK (the next tip is
// remembered).
TEST(MenuScenario, EscClosesTheTipAndTheAboutBox) {
  TInstallFolder Folder;
  const int S = Folder.AddStudent("Ala");
  TRunOptions O;
  O.Settings = QuietStart(S, true);
  O.Settings.emplace_back(vx::setting::HintNumber, 2);
  O.Steps = {
      {"the tip", [] { return VisibleForm("THintForm") != nullptr; }, [] { PressKey(HintForm, VK_ESCAPE); }},
      WaitForMenu(),
      {"the tip is gone", nullptr,
       [] {
         SCN_CHECK(HintForm == nullptr);
         ClickSkin(Menu()->AboutBtn);
       }},
      {"the about box", [] { return NamedForm("MessageForm2") != nullptr; },
       [] { PressKey(NamedForm("MessageForm2"), VK_ESCAPE); }},
      WaitForMenu(),
      {"the about box is gone", nullptr, [] { SCN_CHECK(NamedForm("MessageForm2") == nullptr); }},
      CloseWithTheMenuButton()};
  const TRun Run = RunProgram(Folder, O);
  ExpectClean(Run);
  EXPECT_EQ(Run.Status, 0);
  const TPrgReg R(TPrgReg::DefaultFileName());
  EXPECT_EQ(vx::setting::HintNumber.Read(&R), 3);
}

// The help buttons of the games page and of both top-ten pages open their help documents in the
// help window.
TEST(MenuScenario, TheGamePagesHelpButtonsOpenTheirHelp) {
  TInstallFolder Folder;
  const int S = Folder.AddStudent("Ala");
  for (const char* Doc : {"help_games_1", "help_topten_bom", "help_topten_gal"})
    std::ofstream(Folder.Path() + "help/" + Doc + ".htm", std::ios::binary)
        << "<html><body><p>" << Doc << "</p></body></html>";
  TRunOptions O;
  O.Settings = QuietStart(S);
  // Clicks a page's help button; the help window comes up over it.
  auto ClickHelp = [](const char* What, TPageId Page, const char* Button) {
    return TStep{What, [Page] { return PanelForm->FindPage(Page) && PanelForm->FindPage(Page)->Showing(); },
                 [Page, Button] {
                   auto* B = dynamic_cast<TControl*>(PanelForm->FindPage(Page)->FindComponent(Button));
                   SCN_CHECK(B != nullptr);
                   if (B) ClickSkin(B);
                 }};
  };
  auto HelpShows = [](const std::string& Doc) {
    return TStep{"the help window with " + Doc, [] { return NamedForm("PopUpHelpForm") != nullptr; },
                 [Doc] {
                   TForm* Box = NamedForm("PopUpHelpForm");
                   SCN_CHECK(DocumentShown(Box).find(Doc) != std::string::npos);
                   PressKey(Box, VK_RETURN);
                 }};
  };
  O.Steps = {WaitForMenu(),
             {"games", nullptr, [] { ClickSkin(Menu()->GamesBtn); }},
             // An installation without the gallery's files says so once on the games page.
             {"the games page", [] { return MessageDialog() || VisibleForm("TGameSelectForm"); },
              [] {
                if (TForm* D = MessageDialog()) Press(D, "OK");
              }},
             ClickHelp("games page help", TPageId::GameSelect, "VxButton1"),
             HelpShows("help_games_1"),
             {"bomber's top ten", [] { return NamedForm("PopUpHelpForm") == nullptr; },
              [] { PanelForm->ShowPage(TPageId::BomberTopTen); }},
             ClickHelp("bomber's top ten help", TPageId::BomberTopTen, "BtnHelp"),
             HelpShows("help_topten_bom"),
             {"gallery's top ten", [] { return NamedForm("PopUpHelpForm") == nullptr; },
              [] { PanelForm->ShowPage(TPageId::GalleryTopTen); }},
             ClickHelp("gallery's top ten help", TPageId::GalleryTopTen, "BtnHelp"),
             HelpShows("help_topten_gal"),
             {"back to the menu", [] { return NamedForm("PopUpHelpForm") == nullptr; },
              [] { PanelForm->ShowPage(TPageId::Main); }},
             WaitForMenu(),
             CloseWithTheMenuButton()};
  const TRun Run = RunProgram(Folder, O);
  ExpectClean(Run);
  EXPECT_EQ(Run.Status, 0);
}

// A tips archive whose tip would inflate far beyond a page (a damaged or hostile archive): the tip
// is refused before it is inflated, the user is told which tip of which file it is, and the menu
// comes. A tip is a page of a few kilobytes, so one of 3.9 MB is refused as well as one of 8 MB.
TEST(MenuScenario, ATipBeyondAPageIsRefusedAndTold) {
  for (const std::size_t Size :
       {std::size_t(8u << 20), std::size_t(3900u << 10), std::size_t(MaxPageMemberSize)}) {
    SCOPED_TRACE(Size);
    TInstallFolder Folder;
    std::ofstream(Folder.Path() + vx::res::kHintsArchive, std::ios::binary)
        << MakeArchive({{"tip1.htm", "<p>" + std::string(Size - 3 + 1, ' ')}}, false);
    const int S = Folder.AddStudent("Ala");
    TRunOptions O;
    O.Settings = QuietStart(S, true);
    O.Steps = {WaitForText(Format(TInstallFolder::Message("ERR631"),
                                  {"tip1.htm", Folder.Path() + vx::res::kHintsArchive,
                                   static_cast<int>(MaxPageMemberSize >> 10)}),
                           "OK", "tip_too_big.png"),
               WaitForMenu(),
               {"no tip", nullptr, [] { SCN_CHECK(HintForm == nullptr); }},
               CloseWithTheMenuButton()};
    const TRun Run = RunProgram(Folder, O);
    ExpectClean(Run);
    EXPECT_EQ(Run.Status, 0);
  }
}

TEST(MenuScenario, WithoutTipsNoDialogComesAndTheNumberStays) {
  TInstallOptions IO;
  IO.Hints = false;
  TInstallFolder Folder(IO);
  const int S = Folder.AddStudent("Ala");
  TRunOptions O;
  O.Settings = QuietStart(S, true);
  O.Settings.emplace_back(vx::setting::HintNumber, 3);
  O.Steps = {
      WaitForMenu(), {"no tip", nullptr, [] { SCN_CHECK(HintForm == nullptr); }}, CloseWithTheMenuButton()};
  const TRun Run = RunProgram(Folder, O);
  ExpectClean(Run);
  EXPECT_EQ(Run.Status, 0);
  const TPrgReg R(TPrgReg::DefaultFileName());
  EXPECT_EQ(vx::setting::HintNumber.Read(&R), 3);
}

TEST(MenuScenario, HelpSiteCourseAndAReturnPageThatIsGone) {
  TInstallFolder Folder;
  const int S = Folder.AddStudent("Ala", -1, "W", 0);  // a course under way
  TRunOptions O;
  O.Settings = QuietStart(S);
  static std::vector<std::string> Opened;
  O.Steps = {
      {"stand-ins", nullptr,
       [] {
         SetShellOpenHandler([](const std::string& T) {
           Opened.push_back(T);
           return true;
         });
         // The course pages belong to a later part of the program: plain stand-ins here.
         for (TPageId P : {TPageId::Scenario, TPageId::Studding})
           RegisterPageFactory(P, [P] {
             auto* F = new TForm(nullptr);
             F->SetName(PageClassName(P) + 1);
             return F;
           });
       }},
      WaitForMenu(),
      {"help", nullptr,
       [] {
         TMainForm* M = Menu();
         ClickSkin(M->HelpBtn);
         auto* H = dynamic_cast<THelpForm*>(PanelForm->ClearPanel->ClientForm());
         SCN_CHECK(H != nullptr);
         SCN_CHECK(!M->Visible());
         if (H) {
           SCN_CHECK(H->FrameViewer->CurrentFile().find("index.htm") != std::string::npos);
           SCN_CHECK_EQ(DM->TbSessions2->Locate("ID_SESSION", DM->SessionId, 0), true);
           SCN_CHECK_EQ(DM->TbSessions2->FieldByName("INFO1")->AsString(), TInstallFolder::Message("help"));
           // Remembered as the return page, then freed by its own close.
           PanelForm->SetReturnPage(H);
           PressKey(H, VK_RETURN);
         }
       }},
      {"back from help", [] { return Menu() != nullptr && PanelForm->FindPage(TPageId::Help) == nullptr; },
       [] {
         SCN_CHECK(PanelForm->ReturnPage() == nullptr);
         PanelForm->ShowReturnPage();  // nothing to go back to: the menu stays
         SCN_CHECK(PanelForm->ClearPanel->ClientForm() == Menu());
         ClickSkin(Menu()->SiteBtn);
         SCN_CHECK_EQ(Opened, (std::vector<std::string>{TInstallFolder::Message("HQSite")}));
         TMainForm* M = Menu();
         ClickSkin(M->CourseBtn);
         TForm* Shown = PanelForm->ClearPanel->ClientForm();
         SCN_CHECK(Shown && Shown->Name() == "StuddingForm");
         SCN_CHECK(PanelForm->ReturnPage() == M);
         PanelForm->ShowReturnPage();
         SCN_CHECK(PanelForm->ClearPanel->ClientForm() == M);
         SCN_CHECK(Shown && !Shown->Visible());  // hidden, not freed
         SCN_CHECK(PanelForm->FindPage(TPageId::Studding) == Shown);
       }},
      {"about", nullptr, [] { ClickSkin(Menu()->AboutBtn); }},
      {"the about box", [] { return NamedForm("MessageForm2") != nullptr; },
       [] {
         TForm* Box = NamedForm("MessageForm2");
         SCN_CHECK_EQ(Box->Caption(), Format(TInstallFolder::Message("MSG209"),
                                             {TInstallFolder::Message("About"), std::string(VX_VERSION)}));
         SCN_CHECK(DocumentShown(Box).find("Zorbelin 2") != std::string::npos);
         // The whole of its picture, not 20 pixels less.
         SCN_CHECK_EQ(Box->ClientWidth(), 540);
         SCN_CHECK_EQ(Box->ClientHeight(), 420);
         SCN_CHECK(vxtest::SaveGrabPng(Box, std::string(VX_TEST_OUTPUT_DIR) + "/about.png"));
         PressKey(Box, VK_RETURN);
       }},
      WaitForMenu(),
      CloseWithTheMenuButton()};
  const TRun Run = RunProgram(Folder, O);
  ExpectClean(Run);
  EXPECT_EQ(Run.Status, 0);
}

TEST(MenuScenario, EachMenuButtonOpensItsPageInTheRealProgram) {
  TInstallFolder Folder;
  const int S = Folder.AddStudent("Ala");  // no course under way: Kurs offers the course choice
  TRunOptions O;
  O.Settings = QuietStart(S);
  struct TCase {
    const char* What;
    TVxButton* TMainForm::*Button;
    TPageId Page;
  };
  static const std::vector<TCase> Cases = {
      {"exercises", &TMainForm::ExercisesBtn, TPageId::Select},
      {"games", &TMainForm::GamesBtn, TPageId::GameSelect},
      {"results", &TMainForm::ResultsBtn, TPageId::Stat},
      {"options", &TMainForm::OptionsBtn, TPageId::Options},
      {"course", &TMainForm::CourseBtn, TPageId::Scenario},
  };
  O.Steps = {WaitForMenu()};
  for (const TCase& C : Cases) {
    O.Steps.push_back({C.What, [] { return Menu() != nullptr && Menu()->Visible(); },
                       [C] {
                         ClickSkin(Menu()->*C.Button);
                         vxtest::Pump();
                         TForm* Shown = PanelForm->ClearPanel->ClientForm();
                         SCN_CHECK(Shown != nullptr && Shown == PanelForm->FindPage(C.Page));
                         PanelForm->ShowPage(TPageId::Main);
                       }});
  }
  O.Steps.push_back(CloseWithTheMenuButton());
  const TRun Run = RunProgram(Folder, O);
  ExpectClean(Run);
  EXPECT_EQ(Run.Status, 0);
}

TEST(MenuScenario, LeavingFullScreenReallyLeavesIt) {
  TInstallFolder Folder;
  const int S = Folder.AddStudent("Ala");
  TRunOptions O;
  O.ScreenWidth = 1024;
  O.ScreenHeight = 768;
  O.Settings = QuietStart(S);
  O.Steps = {WaitForMenu(),
             {"full screen and back", nullptr,
              [] {
                // The display stays down under the menu until a user of it asks for it.
                SCN_CHECK(!PanelForm->DXDraw->Visible() && !PanelForm->DXDraw->Initialized());
                SCN_CHECK(PageHost()->Display() == PanelForm->DXDraw);
                SCN_CHECK(PanelForm->DXDraw->Visible() && PanelForm->DXDraw->Initialized());
                PanelForm->EnterFullScreenIfNot();
                vxtest::Pump();
                if (PanelForm->InFullScreen()) {
                  SCN_CHECK(PanelForm->FullScreen());
                  SCN_CHECK((PanelForm->DXDraw->Options() & Opt(doFullScreen)) != 0);
                }
                // The window comes back once: a window unmapped and mapped again in quick
                // succession can be lost by the window manager.
                SCN_CHECK_EQ(vxtest::WindowShows(PanelForm, [] { PanelForm->LeaveFullScreenIfSet(); }), 1);
                SCN_CHECK(!PanelForm->InFullScreen());
                SCN_CHECK(!PanelForm->FullScreen());
                SCN_CHECK((PanelForm->DXDraw->Options() & Opt(doFullScreen)) == 0);
                SCN_CHECK(PanelForm->DXDraw->Initialized());
                SCN_CHECK_EQ(PanelForm->BorderStyle(), bsSingle);
                SCN_CHECK_EQ(PanelForm->ClientWidth(), 800);
                SCN_CHECK_EQ(PanelForm->Left(), (Screen->Width() - PanelForm->Width()) / 2);
              }},
             CloseWithTheMenuButton()};
  const TRun Run = RunProgram(Folder, O);
  ExpectClean(Run);
  EXPECT_EQ(Run.Status, 0);
}

// The user switches the display on the options page and, while the question is open, clicks the
// page's own OK behind it; then answers. The stray click reaches nothing, no switch runs inside
// another, and after each answer the window is on the screen with the options page working in it.
TEST(MenuScenario, DisplaySwitchWithAStrayClickBehindTheQuestionKeepsTheWindow) {
  TInstallFolder Folder;
  const int S = Folder.AddStudent("Ala");
  TRunOptions O;
  O.ScreenWidth = 1024;
  O.ScreenHeight = 768;
  O.Settings = QuietStart(S);
  auto Options = [] { return dynamic_cast<TOptionsForm*>(PanelForm->FindPage(TPageId::Options)); };
  auto Question = [](const char* Id) {
    return [Id] {
      return MessageDialog() != nullptr && MessageText(MessageDialog()) == TInstallFolder::Message(Id);
    };
  };
  // The window is shown, in the mode asked for, with the options page in it taking clicks.
  auto ShownAndUsable = [Options](bool Full) {
    vxtest::Pump();
    SCN_CHECK_EQ(PanelForm->InFullScreen(), Full);
    SCN_CHECK_EQ(PanelForm->FullScreen(), Full);
    SCN_CHECK(PanelForm->Visible());
    SCN_CHECK(vxtest::WindowOnScreen(PanelForm));
    TOptionsForm* P = Options();
    SCN_CHECK(P != nullptr);
    if (!P) return;
    SCN_CHECK(PanelForm->ClearPanel->ClientForm() == P);
    SCN_CHECK(P->Showing());
    SCN_CHECK_EQ(P->RadioDirectX->Checked(), Full);
    SCN_CHECK_EQ(P->RadioWindow->Checked(), !Full);
    ClickSkin(P->VxCheckbox1);
    SCN_CHECK_EQ(P->PageShown(), "0");
    ClickSkin(P->VxCheckbox3);
    SCN_CHECK_EQ(P->PageShown(), "2");
  };
  O.Steps = {WaitForMenu(),
             {"the options' display tab", nullptr,
              [Options] {
                ClickSkin(Menu()->OptionsBtn);
                SCN_CHECK(Options() != nullptr);
                if (Options()) ClickSkin(Options()->VxCheckbox3);
              }},
             {"full screen asked for", nullptr, [Options] { ClickCenter(Options()->RadioDirectX); }},
             {"the page's OK behind the question, then the question's OK", Question("MSG012"),
              [Options] {
                ClickSkin(Options()->OKButton);
                SCN_CHECK(MessageDialog() != nullptr);
                Press(MessageDialog(), "OK");
              }},
             {"full screen shown", [] { return !MessageDialog(); }, [=] { ShownAndUsable(true); }},
             {"the window asked for", nullptr, [Options] { ClickCenter(Options()->RadioWindow); }},
             {"the page's OK behind the question, then Enter", Question("MSG013"),
              [Options] {
                ClickSkin(Options()->OKButton);
                SCN_CHECK(MessageDialog() != nullptr);
                PressKey(MessageDialog(), VK_RETURN);
              }},
             {"the window shown", [] { return !MessageDialog(); }, [=] { ShownAndUsable(false); }},
             {"still shown once the window system had time to answer", nullptr,
              [=] {
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                vxtest::Pump(20);
                ShownAndUsable(false);
                vxtest::SaveGrabPng(PanelForm,
                                    std::string(VX_TEST_OUTPUT_DIR) + "/options_after_display_switch.png");
                PanelForm->ShowPage(TPageId::Main);
              }},
             CloseWithTheMenuButton()};
  const TRun Run = RunProgram(Folder, O);
  ExpectClean(Run);
  EXPECT_EQ(Run.Status, 0);
}

// A double click on a menu button: its first click brings the next page, its second click falls
// on nothing there (not on the lesson list now under the pointer). A click after it counts.
TEST(MenuScenario, DoubleClickOnAMenuButtonDoesNotClickThroughToTheNextPage) {
  TInstallFolder Folder;
  const int S = Folder.AddStudent("Ala");
  // A lesson list long enough to lie under the menu button.
  std::filesystem::create_directories(Folder.Path() + "courses/full");
  for (int N = 1; N <= 20; ++N) {
    char Name[16];
    std::snprintf(Name, sizeof Name, "l_%02d.txt", N);
    std::ofstream(Folder.Path() + "courses/full/" + Name) << "#title=Lekcja " << N << "\r\nasdf\r\n";
  }
  TRunOptions O;
  O.Settings = QuietStart(S);
  O.Steps = {WaitForMenu(),
             {"double click on the exercises", nullptr,
              [] {
                TControl* B = Menu()->ExercisesBtn;
                auto* Skin = dynamic_cast<TSkinControl*>(B);
                int X = B->Width() / 2, Y = B->Height() / 2;
                while (Skin && !Skin->IsOpaqueAt(X, Y) && X < B->Width() - 1) ++X;
                vxtest::Click(B, X, Y);
                vxtest::Click(B, X, Y);
                vxtest::Pump();
                auto* Select = dynamic_cast<TSelectForm*>(PanelForm->ClearPanel->ClientForm());
                SCN_CHECK(Select != nullptr);
                if (!Select) return;
                SCN_CHECK_EQ(Select->PageShown(), "0");
                SCN_CHECK_EQ(Select->ListBox1->ItemIndex(), 0);
                // The same click once the double click's time is over is a click on the list.
                std::this_thread::sleep_for(std::chrono::milliseconds(vxtest::DoubleClickIntervalMs() + 100));
                vxtest::Click(B, X, Y);
                vxtest::Pump();
                SCN_CHECK(Select->ListBox1->ItemIndex() > 0);
                PanelForm->ShowPage(TPageId::Main);
              }},
             CloseWithTheMenuButton()};
  const TRun Run = RunProgram(Folder, O);
  ExpectClean(Run);
  EXPECT_EQ(Run.Status, 0);
}

// "Strona" on a computer where no browser can be started: the user is told so, in his words and
// with the address, instead of nothing happening.
TEST(MenuScenario, SiteWithoutABrowserSaysSo) {
  TInstallFolder Folder;
  const int S = Folder.AddStudent("Ala");
  TRunOptions O;
  O.Settings = QuietStart(S);
  O.Steps = {{"no browser", nullptr, [] { SetShellOpenHandler([](const std::string&) { return false; }); }},
             WaitForMenu(),
             {"the site", nullptr, [] { ClickSkin(Menu()->SiteBtn); }},
             WaitForText(Format(TInstallFolder::Message("MSG015"), {TInstallFolder::Message("HQSite")}), "OK",
                         "menu_site_no_browser.png"),
             WaitForMenu(),
             CloseWithTheMenuButton()};
  const TRun Run = RunProgram(Folder, O);
  ExpectClean(Run);
  EXPECT_EQ(Run.Status, 0);
}

// A picture of the menu as the program shows it, with the installation's own pictures when the
// build has made them, else with the fixture's plain ones.
TEST(MenuScenario, PictureOfTheMenu) {
  TInstallFolder Folder;
  const std::string Built = std::string(VX_DIST_DIR) + "/interface.zlb";
  if (std::filesystem::exists(Built))
    std::filesystem::copy_file(Built, Folder.Path() + "interface.zlb",
                               std::filesystem::copy_options::overwrite_existing);
  const int S = Folder.AddStudent("Ala");
  TRunOptions O;
  O.Settings = QuietStart(S);
  const std::string Png = std::string(VX_TEST_OUTPUT_DIR) + "/menu.png";
  const std::string HintPng = std::string(VX_TEST_OUTPUT_DIR) + "/menu-hint.png";
  O.Steps = {WaitForMenu(),
             {"picture", nullptr,
              [Png, HintPng] {
                vxtest::Pump(8);
                SCN_CHECK(vxtest::SaveGrabPng(PanelForm, Png));
                PointAt(Menu()->GamesBtn);
                vxtest::Pump(8);
                SCN_CHECK(vxtest::SaveGrabPng(PanelForm, HintPng));
                // What the screen shows in the hint area is the games button's picture.
                TBitmap Shot;
                vxtest::Grab(PanelForm, &Shot);
                TMainForm* M = Menu();
                const TBitmap32* Hint = M->BitmapList->Bitmaps()->Items(2)->Bitmap();
                const uint32_t Want = CenterPixel(Hint) & 0xFFFFFF;
                const TPoint At =
                    M->ImageBcg->ClientToScreen(TPoint(M->ImageBcg->Width() / 2, M->ImageBcg->Height() / 2));
                const TPoint Local = PanelForm->ScreenToClient(At);
                const uint32_t Got =
                    reinterpret_cast<const uint32_t*>(Shot.ScanLine(Local.Y))[Local.X] & 0xFFFFFF;
                // (blending at full opacity may lose a step or two of each channel)
                for (int Shift : {0, 8, 16})
                  SCN_CHECK(std::abs(static_cast<int>((Got >> Shift) & 0xFF) -
                                     static_cast<int>((Want >> Shift) & 0xFF)) <= 4);
              }},
             CloseWithTheMenuButton()};
  const TRun Run = RunProgram(Folder, O);
  ExpectClean(Run);
  EXPECT_EQ(Run.Status, 0);
  EXPECT_TRUE(std::filesystem::exists(Png));
}

// Pictures of the logon dialog's two pages and of the tip of the day, as the first start shows them.
TEST(MenuScenario, PicturesOfTheDialogs) {
  TInstallFolder Folder;
  for (const char* Name : {"interface.zlb", "hints.zlb"}) {
    const std::string Built = std::string(VX_DIST_DIR) + "/" + Name;
    if (std::filesystem::exists(Built))
      std::filesystem::copy_file(Built, Folder.Path() + Name,
                                 std::filesystem::copy_options::overwrite_existing);
  }
  Folder.AddStudent("Ala");
  Folder.AddStudent("Bartek");
  const std::string Out = VX_TEST_OUTPUT_DIR;
  TRunOptions O;
  O.Steps = {{"the logon dialog", [] { return VisibleForm("TLogonForm") != nullptr && !MessageDialog(); },
              [Out] {
                vxtest::Pump(8);
                SCN_CHECK(vxtest::SaveGrabPng(LogonForm, Out + "/logon.png"));
                ClickSkin(LogonForm->AddButton);
                vxtest::TypeText(LogonForm->Edit1, "\xC5\x81ukasz");
                vxtest::Pump(8);
                SCN_CHECK(vxtest::SaveGrabPng(LogonForm, Out + "/logon-new.png"));
                PressKey(LogonForm->Edit1, VK_RETURN);
              }},
             {"the tip", [] { return VisibleForm("THintForm") != nullptr; },
              [Out] {
                vxtest::Pump(8);
                SCN_CHECK(vxtest::SaveGrabPng(HintForm, Out + "/tip.png"));
                ClickSkin(HintForm->BtnOK);
              }},
             WaitForMenu(),
             CloseWithTheMenuButton()};
  const TRun Run = RunProgram(Folder, O);
  ExpectClean(Run);
  EXPECT_EQ(Run.Status, 0);
}

}  // namespace
