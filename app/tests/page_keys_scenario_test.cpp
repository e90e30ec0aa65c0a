// Enter and Escape on the pages of the running program, sent as the window system sends them: to
// the control that holds the focus, or to the window when none does. Every page and dialog with a
// default or cancel button answers them right after it is shown, after a click on its background
// and after Tab; the games page starts the chosen game on Enter, and a top-ten page closes on it
// after every way a game ends.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>

#include "app/HTMLInstruction.h"
#include "app/Hint.h"
#include "app/MainForm.h"
#include "app/logon.h"
#include "app/panel.h"
#include "app/tests/all_pages.h"
#include "app/tests/scenario.h"
#include "controls/vxbutton.h"
#include "controls/vxcheckbox.h"
#include "controls/vximage.h"
#include "games/BomberScene.h"
#include "games/GalleryScene.h"
#include "games/GameSelect.h"
#include "platform/core/fileutils.h"
#include "platform/gui/testing.h"
#include "skinpages/SkinPage.h"

using namespace scenario;

namespace {

// The games' content as the build installs it (towns, pictures, the gallery's themes).
bool InstallBuiltGames(const TInstallFolder& Folder) {
  if (!InstallBuiltArchives(Folder)) return false;
  for (const char* Dir : {"bomber", "gallery"}) {
    const std::string Built = std::string(VX_DIST_DIR) + "/" + Dir;
    if (!std::filesystem::exists(Built)) return false;
    std::filesystem::copy(
        Built, Folder.Path() + Dir,
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  }
  return true;
}

TMainForm* Menu() {
  return dynamic_cast<TMainForm*>(VisibleForm("TMainForm"));
}

TForm* Page(TPageId Id) {
  return PanelForm ? PanelForm->FindPage(Id) : nullptr;
}

// A key as the keyboard sends it: to the focused control, or to the active window when no
// control holds the focus.
void Key(uint16_t Vk, const std::string& Text = "") {
  vxtest::KeyStroke(nullptr, Vk, Text);
  vxtest::Pump();
}

// What a click at X, Y of the form lands on: the innermost visible control there, and the point in
// its coordinates.
std::pair<TControl*, TPoint> ControlAt(TWinControl* W, int X, int Y) {
  for (int I = W->ControlCount() - 1; I >= 0; --I) {
    TControl* C = W->Controls(I);
    if (!C->Visible() || X < C->Left() || X >= C->Left() + C->Width() || Y < C->Top() ||
        Y >= C->Top() + C->Height())
      continue;
    if (auto* Inner = dynamic_cast<TWinControl*>(C)) return ControlAt(Inner, X - C->Left(), Y - C->Top());
    return {C, {X - C->Left(), Y - C->Top()}};
  }
  return {W, {X, Y}};
}

// A click on the form's background: on its picture, a text or a bare panel, never on a control
// that does something.
void ClickBackground(TWinControl* Form) {
  for (int Y = Form->ClientHeight() - 6; Y > 0; Y -= 12)
    for (int X = 6; X < Form->ClientWidth(); X += 12) {
      auto [C, At] = ControlAt(Form, X, Y);
      if (C == Form || dynamic_cast<TVxImage*>(C) || dynamic_cast<TLabel*>(C) ||
          dynamic_cast<TNotebook*>(C) || dynamic_cast<TPage*>(C) || dynamic_cast<TGroupBox*>(C)) {
        vxtest::Click(C, At.X, At.Y);
        vxtest::Pump();
        return;
      }
    }
  Fail(Form->ClassName() + " shows no background");
}

// The enabled buttons of a form that Enter (a default button) or Escape (a cancel button) press,
// with their key.
std::vector<std::pair<TButton*, uint16_t>> KeyButtons(TComponent* Form) {
  std::vector<std::pair<TButton*, uint16_t>> Out;
  for (int I = 0; I < Form->ComponentCount(); ++I)
    if (auto* B = dynamic_cast<TButton*>(Form->Components(I)); B && B->Enabled()) {
      if (B->Default()) Out.emplace_back(B, VK_RETURN);
      if (B->Cancel()) Out.emplace_back(B, VK_ESCAPE);
    }
  return Out;
}

// Whether a page or dialog made on its own has a default or cancel button at all.
bool HasKeyButton(TComponent* Form) {
  for (int I = 0; I < Form->ComponentCount(); ++I)
    if (auto* B = dynamic_cast<TButton*>(Form->Components(I)); B && (B->Default() || B->Cancel()))
      return true;
  return false;
}

// Presses each key of the form's buttons three times: as the form is now (just shown), after a
// click on its background and after Tab. Each press must click its button once; the buttons' own
// work is held back meanwhile.
void PressTheKeyButtons(TForm* Form, const std::string& What) {
  for (auto [Button, Vk] : KeyButtons(Form)) {
    const std::string Name = What + " " + Button->Name() + (Vk == VK_RETURN ? " Enter" : " Escape");
    int Clicks = 0;
    const TNotifyEvent Saved = Button->OnClick;
    const int Result = Button->ModalResult();
    Button->OnClick = [&Clicks](TObject*) { ++Clicks; };
    Button->SetModalResult(mrNone);
    const char* const Situations[] = {"shown", "a click on the background", "Tab"};
    const std::function<void()> Before[] = {[] {}, [Form] { ClickBackground(Form); }, [] { Key(VK_TAB); }};
    for (int I = 0; I < 3; ++I) {
      Before[I]();
      const int Was = Clicks;
      Key(Vk);
      if (Clicks != Was + 1)
        Fail(Name + " after " + Situations[I] + ": " + std::to_string(Clicks - Was) + " clicks");
    }
    Button->OnClick = Saved;
    Button->SetModalResult(Result);
  }
}

// Every page the host window shows.
constexpr TPageId kPages[] = {TPageId::Main,         TPageId::Select,        TPageId::GameSelect,
                              TPageId::BomberTopTen, TPageId::GalleryTopTen, TPageId::StdLesson,
                              TPageId::Options,      TPageId::Help,          TPageId::Stat,
                              TPageId::Results,      TPageId::Scenario,      TPageId::LessonHtml,
                              TPageId::Certificate,  TPageId::Studding};

// A dialog of the program shown as the program shows it (modal, over the host window), found by
// its class once it is up.
struct TDialogCase {
  const char* ClassName;
  std::function<void()> Open;
  // Closes it as a user would (the logon dialog only by a logon, or the program ends).
  std::function<void(TForm*)> Close;
};

TEST(PageKeysScenario, EveryPageAndDialogAnswersEnterAndEscapeWhateverHoldsTheFocus) {
  TInstallFolder Folder;
  if (!InstallBuiltGames(Folder)) GTEST_SKIP() << "the installation has not been built";
  const int S = Folder.AddStudent("Ala");
  TRunOptions O;
  O.Settings = QuietStart(S);
  // The classes of the forms tried, and those that have such a button, made on their own.
  auto Tried = std::make_shared<std::set<std::string>>();
  auto Expected = std::make_shared<std::set<std::string>>();
  O.Steps = {WaitForMenu(), {"every form made on its own", nullptr, [Expected] {
                               for (const TPageMaker& M : AllPages()) {
                                 std::unique_ptr<TSkinPage> F(M.Make());
                                 if (HasKeyButton(F.get())) Expected->insert(M.Name);
                               }
                             }}};
  for (TPageId Id : kPages)
    O.Steps.push_back({PageClassName(Id), nullptr, [Id, Tried] {
                         PanelForm->ShowPage(TPageId::Main);
                         vxtest::Pump();
                         PanelForm->ShowPage(Id);
                         vxtest::Pump();
                         // A page that says something as it comes (a course without steps, say) is
                         // answered first.
                         if (TForm* D = MessageDialog()) Press(D, "OK");
                         TForm* P = Page(Id);
                         SCN_CHECK(P != nullptr && P->Showing());
                         if (!P) return;
                         if (!KeyButtons(P).empty()) Tried->insert(P->ClassName());
                         PressTheKeyButtons(P, P->ClassName());
                       }});
  auto Cancel = [](TForm* F) { F->SetModalResult(mrCancel); };
  const TDialogCase Dialogs[] = {
      {"TLogonForm", [] { ShowLogonDialog(); }, [](TForm*) { Key(VK_RETURN); }},
      {"THintForm", [] { RunHintDialog(PanelForm); }, Cancel},
      {"TPopUpHelpForm", [] { ShowPopUpHelp("help/index.htm"); }, Cancel},
      {"TMessageForm2", [] { ShowInstructionBox("Instrukcja", "help/index.htm"); }, Cancel},
  };
  for (const TDialogCase& D : Dialogs) {
    const std::string Class = D.ClassName;
    O.Steps.push_back({"open " + Class, [] { return !MessageDialog(); },
                       [Open = D.Open] {
                         PanelForm->ShowPage(TPageId::Main);
                         Application->QueueCall(Open);
                       }});
    O.Steps.push_back({Class, [Class] { return VisibleForm(Class) != nullptr; },
                       [Class, Tried, Close = D.Close] {
                         TForm* F = VisibleForm(Class);
                         if (!KeyButtons(F).empty()) Tried->insert(Class);
                         PressTheKeyButtons(F, Class);
                         Close(F);
                       }});
  }
  O.Steps.push_back({"back to the menu", [] { return Menu() != nullptr && !MessageDialog(); },
                     [Tried, Expected] {
                       SCN_CHECK(*Tried == *Expected);
                       // The pages the players meet most are among them.
                       for (const char* C : {"TGameSelectForm", "TBomberTopTenForm", "TGalleryTopTenForm",
                                             "TSelectForm", "TOptionsForm", "THintForm"})
                         SCN_CHECK(Tried->count(C) == 1);
                       PanelForm->Close();
                     }});
  const TRun Run = RunProgram(Folder, O);
  ExpectClean(Run);
}

bool Showing(TPageId Id) {
  TForm* F = Page(Id);
  return F && F->Showing();
}

TGameSelectForm* Games() {
  return dynamic_cast<TGameSelectForm*>(Page(TPageId::GameSelect));
}

// The games run ten times faster than the clock on the wall, so that a town falls in seconds.
uint32_t FastTicks() {
  static const auto Start = std::chrono::steady_clock::now();
  const auto Ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Start);
  return static_cast<uint32_t>(Ms.count() * 10);
}

bool BomberRunning() {
  return BomberScene && BomberScene->Visible();
}

// The games page is up again and no game runs.
bool BackOnTheGamesPage() {
  return Showing(TPageId::GameSelect) && !BomberRunning() && !GalleryScene && !Page(TPageId::BomberTopTen) &&
         !Page(TPageId::GalleryTopTen);
}

// Enter on the top-ten page that is up closes it as its OK button does: the games page comes back.
TStep EnterClosesTheTopTen(const std::string& What, TPageId TopTen, std::function<void()> Before = nullptr) {
  return {What, [TopTen] { return Showing(TopTen); },
          [TopTen, Before] {
            // The key that brought the page did not close it.
            vxtest::Pump(8);
            SCN_CHECK(Showing(TopTen));
            if (Before) Before();
            Key(VK_RETURN);
            vxtest::Pump(8);
            SCN_CHECK(Page(TopTen) == nullptr);
            SCN_CHECK(BackOnTheGamesPage());
          }};
}

// Enter starts the game of the tab shown on the games page; Escape leaves the bomber for its top
// ten, the gallery back to the games page.
TStep EnterStarts(const std::string& What, std::function<void()> Before) {
  return {What, [] { return BackOnTheGamesPage(); },
          [Before] {
            Before();
            const bool Bomber = Games()->Notebook->ActivePage() == "0";
            Key(VK_RETURN);
            SCN_CHECK(!Showing(TPageId::GameSelect));
            SCN_CHECK(Bomber ? BomberRunning() : GalleryScene != nullptr);
            Key(VK_ESCAPE);
          }};
}

TEST(PageKeysScenario, EnterStartsTheGameAndClosesTheTopTenAfterEveryEnding) {
  TInstallFolder Folder;
  if (!InstallBuiltGames(Folder)) GTEST_SKIP() << "the installation has not been built";
  const int S = Folder.AddStudent("Ala");
  TRunOptions O;
  O.Settings = QuietStart(S);
  O.Before = [] { SetTickSource(FastTicks); };
  const TPageId Bomber = TPageId::BomberTopTen, Gallery = TPageId::GalleryTopTen;
  O.Steps = {
      WaitForMenu(),
      {"games", nullptr, [] { ClickSkin(Menu()->GamesBtn); }},
      // The gallery's tab is shown first.
      EnterStarts("Enter on the freshly opened page", [] {}),
      EnterStarts("Enter after the bomber's tab", [] { ClickSkin(Games()->VxCheckbox1); }),
      EnterClosesTheTopTen("Enter after Escape", Bomber),
      EnterStarts("Enter after Tab", [] { Key(VK_TAB); }),
      EnterClosesTheTopTen("Enter after a click on the page", Bomber,
                           [] { ClickBackground(Page(TPageId::BomberTopTen)); }),
      EnterStarts("Enter after a click on the games page", [] { ClickBackground(Games()); }),
      EnterClosesTheTopTen("Enter after Tab on the page", Bomber, [] { Key(VK_TAB); }),
      EnterStarts("Enter after the gallery's tab", [] { ClickSkin(Games()->VxCheckbox2); }),
      // A whole game on the smallest town, to its end.
      {"the bomber on Wioska", [] { return BackOnTheGamesPage(); },
       [] {
         ClickSkin(Games()->VxCheckbox1);
         Games()->ComboBox2->SetItemIndex(Games()->ComboBox2->Items()->IndexOf("Wioska"));
         Key(VK_RETURN);
         SCN_CHECK(BomberRunning());
         Key(VK_SPACE, " ");
         SCN_CHECK(BomberScene && BomberScene->State == TBomberState::Playing);
       }},
      {"GAME OVER", [] { return BomberRunning() && BomberScene->State == TBomberState::Over; },
       [] {
         // The fallen town, to look at its ruins.
         SCN_CHECK(vxtest::SaveGrabPng(PanelForm, std::string(VX_TEST_OUTPUT_DIR) + "/bomber-game-over.png"));
         Key(VK_RETURN);
       }},
      EnterClosesTheTopTen("Enter after GAME OVER", Bomber),
      // A whole gallery game on the smallest grid, every word typed.
      {"the gallery", [] { return BackOnTheGamesPage(); },
       [] {
         ClickSkin(Games()->VxCheckbox2);
         Games()->ComboBox4->SetItemIndex(0);
         Key(VK_RETURN);
         SCN_CHECK(GalleryScene != nullptr);
         Key(VK_SPACE, " ");
       }}};
  // Each word as it comes, until the picture is uncovered.
  auto Finished = [] { return GalleryScene && GalleryScene->State == TGalleryState::Finished; };
  for (int I = 0; I < 40; ++I)
    O.Steps.push_back({"a word",
                       [Finished] {
                         return Finished() ||
                                (GalleryScene && GalleryScene->State == TGalleryState::Playing &&
                                 !GalleryScene->Word.empty() && GalleryScene->Lock == 0);
                       },
                       [Finished] {
                         if (!Finished()) vxtest::TypeText(nullptr, GalleryScene->Word);
                       }});
  O.Steps.insert(O.Steps.end(), {{"the picture uncovered", Finished, [] { Key(VK_RETURN); }},
                                 EnterClosesTheTopTen("Enter after a finished gallery game", Gallery),
                                 {"back to the menu", [] { return BackOnTheGamesPage(); },
                                  [] { ClickSkin(Games()->VxButton2); }},
                                 {"close", [] { return Menu() != nullptr; }, [] { PanelForm->Close(); }}});
  const TRun Run = RunProgram(Folder, O);
  ExpectClean(Run);
  EXPECT_EQ(Run.Status, 0);
  // The games that ended by themselves stored their scores; those left by Escape did not.
  EXPECT_EQ(Folder.Rows("bomber", "ID_STUDENT").size(), 1u);
  EXPECT_EQ(Folder.Rows("gallery", "ID_STUDENT").size(), 1u);
}

}  // namespace
