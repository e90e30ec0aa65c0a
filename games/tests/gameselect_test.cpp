/*
 * Tests of the games selection page: the letters it suggests from the student's last practice, how
 * it starts the bomber or refuses to, a course step started without the page, its help buttons,
 * and how a damaged town archive is reported. Each test writes its practice rows into netstat with
 * Practice, calls Content to install the bomber's files and towns, then builds the page with Page.
 * Page clears the host's messages, so a test's message checks see only what its own clicks and
 * starts produced. The bomber scene a start creates is read back through BomberScene and checked
 * against the difficulty and letters chosen.
 */
#include "games/GameSelect.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "controls/vxbutton.h"
#include "controls/vxcheckbox.h"
#include "games/BomberScene.h"
#include "games/BomberStart.h"
#include "games/TopTen.h"
#include "games/tests/scene_fixture.h"
#include "platform/gui/testing.h"
#include "services/fmELog.h"
#include "services/translations.h"

namespace {

class GameSelectTest : public GameSceneTest {
 protected:
  // Each tuple becomes one netstat row for the logged-on student under practice Id: key code, the
  // fixed 'k' and 10, then speed and accuracy. All rows go to the database in one Exec call.
  void Practice(int Id, const std::vector<std::tuple<int, double, double>>& Keys) {
    std::vector<std::string> Rows;
    for (const auto& [Key, Cpm, Acc] : Keys)
      Rows.push_back("insert into netstat values (" + std::to_string(Student) + ", " + std::to_string(Id) +
                     ", " + std::to_string(Key) + ", 'k', 10, " + std::to_string(Cpm) + ", " +
                     std::to_string(Acc) + ")");
    Inst->Exec(Rows);
  }
  // The page on an installation with the bomber only: the gallery's lists stay empty after its
  // warning, which these tests leave aside.
  std::unique_ptr<TGameSelectForm> Page() {
    auto P = std::make_unique<TGameSelectForm>(nullptr);
    P->SetParent(Host);
    P->Show();
    Host->Messages.clear();
    return P;
  }
};

}  // namespace

// Only practice 2 counts. Keys 13 and 32 are not letters. The rest sort by accuracy, and on equal
// accuracy the slower key comes first: s (90 cpm, 90) before a (120, 90), then f at 95, j at 97, k
// at 98 and d at 99. The weak set takes the first four and the practiced set takes all six. The
// captions put a space after each letter.
TEST_F(GameSelectTest, TheSuggestionIsTheWorstKeysOfTheLastPracticeSlowerFirstOnEqualAccuracy) {
  Practice(1, {{100, 50, 10}});  // an older practice is not looked at
  Practice(2, {{97, 120, 90},
               {115, 90, 90},
               {13, 10, 1},
               {32, 10, 1},
               {100, 200, 99},
               {102, 150, 95},
               {106, 150, 97},
               {107, 150, 98}});
  Content();
  auto P = Page();
  EXPECT_EQ(P->WeakLetters, "safj");
  EXPECT_EQ(P->PracticedLetters, "safjkd");
  EXPECT_EQ(P->Label2->Caption(), "s a f j ");
  EXPECT_EQ(P->Label22->Caption(), "s a f j k d ");
  vxtest::SaveGrabPng(P.get(), std::string(VX_TEST_OUTPUT_DIR) + "/games_page.png");
}

// The same test runs twice: once with no practice rows, then with a practice holding only Enter
// and Space. A fresh page is built on each pass, so both passes fall back to the home row.
TEST_F(GameSelectTest, WithoutPracticeOrWithOnlyEnterAndSpaceBothSetsAreTheHomeRow) {
  Content();
  for (bool OnlyBlanks : {false, true}) {
    if (OnlyBlanks) Practice(3, {{13, 10, 1}, {32, 10, 1}});
    auto P = Page();
    EXPECT_EQ(P->WeakLetters, "asdfjkl;");
    EXPECT_EQ(P->PracticedLetters, "asdfjkl;");
  }
}

TEST_F(GameSelectTest, StartingWithTheControlsAsCreatedPlaysTheHomeRowWithE) {
  Content();
  auto P = Page();
  // The notebook opens on page "1", which is not the bomber. Ticking VxCheckbox1 turns to page "0"
  // and lists the one worked town and the three difficulties.
  EXPECT_EQ(P->Notebook->ActivePage(), "1");
  vxtest::Click(P->VxCheckbox1, 5, 5);
  EXPECT_EQ(P->Notebook->ActivePage(), "0");
  EXPECT_TRUE(P->VxCheckbox1->Checked());
  EXPECT_FALSE(P->VxCheckbox2->Checked());
  EXPECT_EQ(P->ComboBox2->Items()->Count(), 1);
  EXPECT_EQ(P->ComboBox3->Items()->Count(), 3);
  EXPECT_FALSE(P->Label5->Visible()) << "the bombs' number has no control of its own: the difficulty sets it";
  std::string A, Pref;
  P->LetterSets(A, Pref);
  EXPECT_EQ(A, "easdfjkl;");
  EXPECT_EQ(Pref, "asdfjkl;e");
  // Index 2 is difficulty 3, whose BombsMax column in WorkedLevels is 6.
  P->ComboBox3->SetItemIndex(2);
  P->Button2Click(nullptr);
  ASSERT_NE(BomberScene, nullptr) << (Host->Messages.empty() ? "" : Host->Messages.back());
  EXPECT_EQ(BomberScene->LevelRec.BombsMax, 6) << "difficulty 3";
  EXPECT_EQ(BomberScene->LevelRec.AllowedLetters, "easdfjkl;");
  EXPECT_FALSE(P->Visible());
  EXPECT_EQ(Host->ReturnPage(), P.get());
  delete BomberScene;
  // The gallery page's own default preference.
  P->JetCheckboxClick(P->VxCheckbox2);
  P->LetterSets(A, Pref);
  EXPECT_EQ(A, "easdfjkl;");
  EXPECT_EQ(Pref, "asdfjkle");
}

// With RadioBomDone checked, only 'a' and 's' are practiced, and StartBomber refuses with MSG002
// as the only message. The second half installs no towns: the town box has no selection and the
// refusal names the missing town instead.
TEST_F(GameSelectTest, TooFewLettersOrNoTownKeepTheStudentOnThePage) {
  Practice(4, {{97, 100, 50}, {115, 100, 60}});
  TBomberContent C;
  Content(C);
  auto P = Page();
  P->JetCheckboxClick(P->VxCheckbox1);
  P->RadioBomDone->SetChecked(true);
  EXPECT_FALSE(P->StartBomber());
  ASSERT_EQ(Host->Messages.size(), 1u);
  EXPECT_EQ(Host->Messages[0], Translate("MSG002"));
  EXPECT_EQ(BomberScene, nullptr);
  EXPECT_TRUE(P->Visible());

  C.Towns.clear();
  Content(C);
  auto Q = Page();
  EXPECT_EQ(Q->ComboBox2->ItemIndex(), -1);
  Q->JetCheckboxClick(Q->VxCheckbox1);
  EXPECT_FALSE(Q->StartBomber());
  ASSERT_EQ(Host->Messages.size(), 1u);
  EXPECT_EQ(Host->Messages[0], Translate("There is no town to play in"));
  EXPECT_EQ(BomberScene, nullptr);
  EXPECT_TRUE(Q->Visible());
}

// The arguments are the allowed letters, the preferred letters and a difficulty. With no towns,
// and then with difficulty 4, the step does not start. Each failure adds one message and neither
// counts as a finished step. After the default content is installed, difficulty 2 starts with
// BombsMax 4, and Escape ends the step once.
TEST_F(GameSelectTest, ACourseStepThatCannotStartTellsTheStudentAndReportsNoEnd) {
  TBomberContent C;
  C.Towns.clear();
  Content(C);
  EXPECT_FALSE(StartBomberCourseStep("asdf", "jk", 2));
  EXPECT_EQ(Host->Messages.size(), 1u);
  EXPECT_EQ(BomberScene, nullptr);
  EXPECT_FALSE(StartBomberCourseStep("asdf", "jk", 4)) << "difficulty outside 1..3";
  EXPECT_EQ(Host->Messages.size(), 2u);
  EXPECT_EQ(Host->StepsDone, 0);

  Content();
  ASSERT_TRUE(StartBomberCourseStep("asdf", "jk", 2));
  ASSERT_NE(BomberScene, nullptr);
  EXPECT_EQ(BomberScene->LevelRec.AllowedLetters, "asdf");
  EXPECT_EQ(BomberScene->LevelRec.PreferredLetters, "jk");
  EXPECT_EQ(BomberScene->LevelRec.BombsMax, 4);
  vxtest::KeyStroke(Host->DX, VK_ESCAPE);
  EXPECT_EQ(Host->StepsDone, 1) << "a game left early ends the step once";
}

// The help buttons of the games page (for the game on view) and of both top-ten pages ask the host
// for their help documents.
TEST_F(GameSelectTest, EachGamePagesHelpButtonOpensItsHelp) {
  // The first click happens while the notebook is still on page "1", so help_games_1 comes before
  // help_games_0.
  auto P = Page();
  P->VxButton1->OnClick(P->VxButton1);
  P->JetCheckboxClick(P->VxCheckbox1);
  P->VxButton1->OnClick(P->VxButton1);
  for (TPageId Id : {TPageId::BomberTopTen, TPageId::GalleryTopTen}) {
    Host->ShowPage(Id);
    auto* T = dynamic_cast<TTopTenForm*>(Host->FindPage(Id));
    ASSERT_NE(T, nullptr);
    T->BtnHelp->OnClick(T->BtnHelp);
  }
  EXPECT_EQ(Host->Helps, (std::vector<std::string>{"help/help_games_1.htm", "help/help_games_0.htm",
                                                   "help/help_topten_bom.htm", "help/help_topten_gal.htm"}));
}

// A town whose archive is damaged is offered under its file name; starting it names the file, the
// student stays on the games page, and the log has the details under the step that failed. The
// other towns still play.
TEST_F(GameSelectTest, ADamagedTownIsNamedAndTheStudentStaysOnThePage) {
  const std::string OldLogFolder = ELogger->LogFolder();
  // The log is pointed at the installation so the file can be read back below. It is set back
  // before the log's contents are checked.
  ELogger->SetLogFolder(Inst->Path());
  TBomberContent C;
  C.Towns = {{"a.zlb", "not an archive"}, {"wioska.zlb", WorkedTown()}};
  Content(C);
  auto P = Page();
  P->JetCheckboxClick(P->VxCheckbox1);
  // The damaged archive is listed under its file name at index 0, beside the worked town.
  ASSERT_EQ(P->ComboBox2->Items()->Count(), 2);
  EXPECT_EQ(P->ComboBox2->Items()->Strings(0), "a.zlb");
  P->ComboBox2->SetItemIndex(0);
  P->Button2Click(nullptr);
  EXPECT_EQ(Host->Messages, std::vector<std::string>{Text("ERR600", {Inst->Path() + "bomber/towns/a.zlb"})});
  EXPECT_EQ(BomberScene, nullptr);
  EXPECT_TRUE(P->Visible());
  std::ifstream In(Inst->Path() + ELogger->FileName(), std::ios::binary);
  const std::string Log((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  ELogger->SetLogFolder(OldLogFolder);
  EXPECT_NE(Log.find("Section: TBomberScene.StartBomberScene\r\nException Class: EGameFileError\r\n"
                     "Exception Message: " +
                     Inst->Path() + "bomber/towns/a.zlb: "),
            std::string::npos)
      << Log;

  // The worked town still starts from the same page, and the message count stays at the one from
  // the failed start.
  P->ComboBox2->SetItemIndex(1);
  P->Button2Click(nullptr);
  EXPECT_NE(BomberScene, nullptr);
  EXPECT_FALSE(P->Visible());
  EXPECT_EQ(Host->Messages.size(), 1u);
}
