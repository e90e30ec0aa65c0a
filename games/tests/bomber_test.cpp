#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "controls/ezrgnbtn.h"
#include "dx/dximagelist.h"
#include "games/BomberScene.h"
#include "games/BomberStart.h"
#include "games/MessageSprite.h"
#include "games/TopTen.h"
#include "games/tests/scene_fixture.h"
#include "platform/core/fileutils.h"
#include "platform/core/random.h"
#include "platform/gui/testing.h"
#include "services/translations.h"

namespace {

class BomberTest : public GameSceneTest {
 protected:
  TBomberScene* Start(const std::string& Allowed = "a", const std::string& Preferred = "") {
    TBomberStart S;
    S.AllowedLetters = Allowed;
    S.PreferredLetters = Preferred;
    S.TimerHost = &TimerHost;
    EXPECT_TRUE(StartBomberGame(S)) << (Host->Messages.empty() ? "" : Host->Messages.back());
    return BomberScene;
  }
  TBombeSprite* FallingBomb() const {
    TSprite* Root = Host->Sprites->Engine();
    for (int I = 0; I < Root->Count(); ++I)
      if (auto* B = dynamic_cast<TBombeSprite*>(Root->Items(I)); B && B->Phase == TBombPhase::Falling)
        return B;
    return nullptr;
  }
  template <class T>
  int CountOf() const {
    int N = 0;
    TSprite* Root = Host->Sprites->Engine();
    for (int I = 0; I < Root->Count(); ++I)
      if (dynamic_cast<T*>(Root->Items(I))) ++N;
    return N;
  }
  void Type(const std::string& Text) { vxtest::TypeText(Host->DX, Text); }
  void Press(uint16_t Vk) { vxtest::KeyStroke(Host->DX, Vk); }
};

}  // namespace

// The worked game: one bomb at a time on the two-column town, every random draw 0, so bombs
// alternate between the columns and carry the one allowed letter.
TEST_F(BomberTest, TheWorkedGameFromFirstBombToTheSavedScoreAndTheTopTenPage) {
  Content();
  TBomberScene* S = Start();
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->State, TBomberState::WaitingForStart);
  ASSERT_NE(S->Message, nullptr);
  EXPECT_EQ(Host->Pings.back(), Translate("bomber") + "|a|a");
  Type(" ");
  EXPECT_EQ(S->State, TBomberState::Playing);
  EXPECT_EQ(S->Message, nullptr);
  EXPECT_TRUE(S->KeyQueue.empty()) << "the space that started the game is not typed";

  // The first bomb comes a second after the start, in column 0, and falls 4 px per frame.
  Frames(24);
  EXPECT_EQ(FallingBomb(), nullptr);
  Frames(1);
  TBombeSprite* B = FallingBomb();
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(B->Column, 0);
  EXPECT_EQ(B->X, 190);
  EXPECT_EQ(B->Y, -16);
  EXPECT_EQ(B->Letter, 'a');
  Frames(5);
  EXPECT_LT(B->Y, 65);
  Type("a");
  Frames(1);
  EXPECT_DOUBLE_EQ(S->Score, 1.0);  // above half way to its hit line: the high score
  EXPECT_EQ(S->Hits, 1);
  EXPECT_EQ(B->Phase, TBombPhase::Exploding);

  // The second bomb, in column 1, lands on the intact building at y 132 after 38 moves.
  TPictureCollectionItem* Town = S->TownImages->Items()->ItemByName("background");
  TDirectDrawSurface* TownSurface = Town->PatternSurface(0);
  const uint32_t Sky = TownSurface->Pixels(450, 150);
  ASSERT_TRUE(FramesUntil([&] { return FallingBomb() != nullptr; }));
  B = FallingBomb();
  EXPECT_EQ(B->Column, 1);
  EXPECT_EQ(B->X, 590);
  int Moves = 0;
  while (S->Landed == 0 && Moves < 100) {
    Frames(1);
    ++Moves;
  }
  EXPECT_EQ(Moves + 1, 38) << "moves counting the one of the frame it came in";
  EXPECT_EQ(B->Phase, TBombPhase::Exploding);
  EXPECT_DOUBLE_EQ(S->Score, 0.8);
  EXPECT_EQ(S->Town.DestroyedBuildings, 1);
  EXPECT_EQ(S->Town.Columns[1].RemainingCount, 0);
  ASSERT_EQ(CountOf<TExplodeSprite>(), 1);
  for (int I = 0; I < Host->Sprites->Engine()->Count(); ++I)
    if (auto* E = dynamic_cast<TExplodeSprite*>(Host->Sprites->Engine()->Items(I))) {
      EXPECT_EQ(E->Frames, S->MidExplosions);
      EXPECT_EQ(E->Y, 130) << "its top where the bomb's top struck";
      EXPECT_EQ(E->X, 590 + (20 - 60) / 2);
    }
  // The ruin is drawn into the town picture: the overlay's colour over the building's place.
  const TPictureCollectionItem* Ruin = S->Town.Columns[1].BuildingPicture[0];
  EXPECT_NE(TownSurface->Pixels(450, 150), Sky);
  EXPECT_EQ(TownSurface->Pixels(450, 150), Ruin->PatternSurface(0)->Pixels(50, 50));
  EXPECT_EQ(TownSurface->Pixels(50, 150), Sky) << "column 0 still stands";
  vxtest::SaveGrabPng(Host, std::string(VX_TEST_OUTPUT_DIR) + "/bomber_frame.png");

  Type("b");
  Frames(1);
  EXPECT_EQ(S->Errors, 1);
  EXPECT_DOUBLE_EQ(S->Score, 0.6);

  // The third bomb (column 0) hit low: +0.5 and the second hit of level 1 raises the level.
  ASSERT_TRUE(FramesUntil([&] { return FallingBomb() != nullptr; }));
  B = FallingBomb();
  EXPECT_EQ(B->Column, 0);
  ASSERT_TRUE(FramesUntil([&] { return B->Y >= 65; }));
  Type("a");
  Frames(1);
  EXPECT_EQ(S->Level, 2);
  EXPECT_NEAR(S->Score, 11.1, 1e-9);
  EXPECT_NEAR(S->ScoreFloor, 11.1, 1e-9);
  EXPECT_EQ(S->BombsLeft, 2);
  ASSERT_NE(S->Message, nullptr);
  EXPECT_EQ(S->Message->Text(), Translate("LEVEL") + " 2");

  // The fourth lands on the ruined column 1: a big explosion on the ground, the score floored.
  ASSERT_TRUE(FramesUntil([&] { return S->Landed == 2; }));
  EXPECT_NEAR(S->Score, 11.1, 1e-9);
  EXPECT_EQ(S->Town.DestroyedBuildings, 1);
  // The fifth destroys column 0: the game is over and its score stored at once.
  ASSERT_TRUE(FramesUntil([&] { return S->State == TBomberState::Over; }));
  EXPECT_EQ(S->Landed, 3);
  EXPECT_EQ(S->Hits, 2);
  EXPECT_EQ(S->Errors, 1);
  ASSERT_NE(S->Message, nullptr);
  EXPECT_EQ(S->Message->Text(), Translate("GAME OVER"));
  EXPECT_EQ(BomberRows(), (std::vector<std::string>{std::to_string(Student) + "|11"}));

  Press(VK_RETURN);
  EXPECT_TRUE(S->Ended());
  EXPECT_EQ(Host->Sprites->Engine()->AllCount(), 0);
  auto* Page = dynamic_cast<TBomberTopTenForm*>(Host->FindPage(TPageId::BomberTopTen));
  ASSERT_NE(Page, nullptr);
  EXPECT_EQ(Page->LevelLabel->Caption(), "2");
  EXPECT_EQ(Page->ScoreLabel->Caption(), "11");
  EXPECT_EQ(Page->Names[0]->Caption(), "Ala");
  EXPECT_EQ(Page->Scores[0]->Caption(), "11");
  EXPECT_EQ(Host->StepsDone, 1);
  vxtest::Pump();
  EXPECT_EQ(BomberScene, nullptr) << "the scene frees itself after its end";
  EXPECT_EQ(BomberRows().size(), 1u);
}

TEST_F(BomberTest, PauseFreezesTheBombsAndKeysTypedWhileNotPlayingAreNotQueued) {
  Content();
  TBomberScene* S = Start();
  Type("a");  // waiting for the start
  EXPECT_TRUE(S->KeyQueue.empty());
  Type(" ");
  ASSERT_TRUE(FramesUntil([&] { return FallingBomb() && FallingBomb()->Y > 60; }));
  TBombeSprite* B = FallingBomb();
  const double Y = B->Y;
  Type(" ");
  EXPECT_EQ(S->State, TBomberState::Paused);
  Frames(1);
  ASSERT_NE(S->Message, nullptr);
  EXPECT_EQ(S->Message->Text(), Translate("PAUSE"));
  Type("a");
  EXPECT_TRUE(S->KeyQueue.empty());
  Frames(10);
  EXPECT_EQ(B->Y, Y);
  EXPECT_EQ(B->Phase, TBombPhase::Falling);
  Press(VK_F10);
  EXPECT_EQ(S->State, TBomberState::Playing);
  EXPECT_EQ(S->Message, nullptr);
  Frames(1);
  EXPECT_EQ(B->Y, Y + 4);
  // The pause button does the same.
  S->PauseButton->Click();
  EXPECT_EQ(S->State, TBomberState::Paused);
  S->PauseButton->Click();
  EXPECT_EQ(S->State, TBomberState::Playing);
  EXPECT_EQ(S->Score, 0);
}

TEST_F(BomberTest, TwoKeysInOneFrameAreMatchedOnePerFrame) {
  Content();
  TBomberScene* S = Start();
  Type(" ");
  ASSERT_TRUE(FramesUntil([&] { return FallingBomb() != nullptr; }));
  Type("ab");
  EXPECT_EQ(S->KeyQueue.size(), 2u);
  Frames(1);
  EXPECT_EQ(S->Hits, 1);
  EXPECT_EQ(S->Errors, 0);
  Frames(1);
  EXPECT_EQ(S->Errors, 1);
  EXPECT_DOUBLE_EQ(S->Score, 0.8);
}

TEST_F(BomberTest, AClockJumpMovesTheBombsByEveryIntervalThatPassed) {
  Content();
  TBomberScene* S = Start();
  Type(" ");
  ASSERT_TRUE(FramesUntil([&] { return FallingBomb() != nullptr; }));
  TBombeSprite* B = FallingBomb();
  const double Y = B->Y;
  Frames(1, 400);  // ten intervals in one step
  EXPECT_EQ(B->Y, Y + 40);
  EXPECT_EQ(S->State, TBomberState::Playing);
}

TEST_F(BomberTest, EscapeLeavesEarlyWithoutAScoreAndTheEndRunsOnce) {
  Content();
  TBomberScene* S = Start();
  Type(" ");
  ASSERT_TRUE(FramesUntil([&] { return FallingBomb() != nullptr; }));
  Press(VK_ESCAPE);
  EXPECT_TRUE(S->Ended());
  EXPECT_TRUE(BomberRows().empty());
  EXPECT_EQ(Host->StepsDone, 1);
  EXPECT_EQ(Host->ShownPages, (std::vector<TPageId>{TPageId::BomberTopTen}));
  EXPECT_EQ(Host->Sprites->Engine()->AllCount(), 0);
  // Further keys and frames end nothing again.
  Press(VK_ESCAPE);
  Frames(5);
  EXPECT_EQ(Host->StepsDone, 1);
  vxtest::Pump();
  EXPECT_EQ(BomberScene, nullptr);
  Press(VK_RETURN);
  EXPECT_EQ(Host->StepsDone, 1);
}

TEST_F(BomberTest, TheGameOverMessageEndsTheGameOnceWhenItExpires) {
  // A one-building town: the first bomb that lands ends the game.
  TBomberContent C;
  C.Towns = {
      {"w.zlb", TownArchive("W", "500", "#,1\r\n@,c,100,50\r\nb.bmp,100,50\r\n", {{"b.bmp", 800, 100}})}};
  Content(C);
  TBomberScene* S = Start();
  Type(" ");
  ASSERT_TRUE(FramesUntil([&] { return S->State == TBomberState::Over; }));
  EXPECT_EQ(BomberRows().size(), 1u);
  Frames(99);
  EXPECT_FALSE(S->Ended());
  Frames(1);
  EXPECT_TRUE(S->Ended());
  EXPECT_EQ(Host->StepsDone, 1);
  EXPECT_EQ(S->Message, nullptr);
  Frames(5);
  Press(VK_SPACE);
  vxtest::Pump();
  EXPECT_EQ(Host->StepsDone, 1);
  EXPECT_EQ(BomberScene, nullptr);
  EXPECT_EQ(BomberRows().size(), 1u);
}

// A score table damaged on the disk (here cut short by a few bytes) cannot take the score: the game
// ends as it would, the score page shows the player's result and says in place of the best ten why
// they are missing, and the learner is told that the score was not stored and how it is repaired.
TEST_F(BomberTest, AScoreThatCannotBeStoredIsToldAndTheScorePageStillShows) {
  TBomberContent C;
  C.Towns = {
      {"w.zlb", TownArchive("W", "500", "#,1\r\n@,c,100,50\r\nb.bmp,100,50\r\n", {{"b.bmp", 800, 100}})}};
  Content(C);
  Inst->Exec({"INSERT INTO bomber (ID_STUDENT, SCORE) VALUES (99, 5)",
              "INSERT INTO bomber (ID_STUDENT, SCORE) VALUES (99, 6)"});
  const std::string Table = Inst->DataPath() + "bomber.DAT";
  std::filesystem::resize_file(Table, std::filesystem::file_size(Table) - 3);
  TBomberScene* S = Start();
  Type(" ");
  ASSERT_TRUE(FramesUntil([&] { return S->State == TBomberState::Over; }));
  EXPECT_TRUE(Host->Messages.empty()) << "nothing is said while the game is over on the screen";
  Press(VK_RETURN);
  auto* Page = dynamic_cast<TBomberTopTenForm*>(Host->FindPage(TPageId::BomberTopTen));
  ASSERT_NE(Page, nullptr);
  EXPECT_TRUE(Page->Visible());
  EXPECT_EQ(Page->ScoreLabel->Caption(), std::to_string(static_cast<int>(std::nearbyint(S->Score))));
  const std::string Damage =
      Text("ERR500", {"bomber", "bomber.DAT", ExcludeTrailingPathDelimiter(Inst->DataPath())});
  EXPECT_EQ(Host->Messages, std::vector<std::string>{Text("ERR513", {Damage})});
  ASSERT_NE(Page->NoteLabel, nullptr);
  EXPECT_TRUE(Page->NoteLabel->Visible());
  EXPECT_EQ(Page->NoteLabel->Caption(), Text("ERR514", {Damage}));
  EXPECT_FALSE(Page->Names[0]->Visible());
  vxtest::SaveGrabPng(Page, std::string(VX_TEST_OUTPUT_DIR) + "/bomber_topten_not_stored.png");
  EXPECT_EQ(Host->StepsDone, 1);
}

// A start that fails tells the learner in Polish which file is damaged or missing (the details go
// to the log), and leaves the game as if it had never been started.
TEST_F(BomberTest, AStartThatFailsShowsItsErrorAndLeavesNoSceneNorHook) {
  int SeenByOldHook = 0;
  Application->OnMessage = [&](TMsg& M, bool&) {
    if (M.message == WM_KEYDOWN) ++SeenByOldHook;
  };
  struct TUnhook {
    ~TUnhook() { Application->OnMessage = nullptr; }
  } Unhook;
  const std::string Bomber = Inst->Path() + "bomber/bomber.zlb";
  const std::string Junk = "not an archive at all";
  struct Case {
    const char* What;
    TBomberContent Content;
    int Difficulty;
    std::string Said;
    std::string DamagedFile;  // written with junk after the content, before the towns are listed
  };
  TBomberContent NoBombs;
  NoBombs.Bombs = false;
  TBomberContent BadLevels;
  BadLevels.Levels = "Speed=1,2,3\r\n";
  TBomberContent BadTown;
  BadTown.Towns = {{"x.zlb", TownArchive("X", "500", "#,2\r\n@,c,1,1\r\nb.bmp,1,1\r\n", {{"b.bmp"}})}};
  TBomberContent NoTowns;
  NoTowns.Towns.clear();
  const Case Cases[] = {
      {"a collection missing", NoBombs, 1, Text("ERR600", {Bomber}), ""},
      {"levels without a value", BadLevels, 1, Text("ERR600", {Bomber}), ""},
      {"a town outside the format", BadTown, 1, Text("ERR600", {Inst->Path() + "bomber/towns/x.zlb"}), ""},
      {"a town archive of junk", TBomberContent(), 1,
       Text("ERR600", {Inst->Path() + "bomber/towns/wioska.zlb"}), "bomber/towns/wioska.zlb"},
      {"an interface archive of junk", TBomberContent(), 1,
       Text("ERR600", {Inst->Path() + "bomber/interface.zlb"}), "bomber/interface.zlb"},
      {"a configuration archive of junk", TBomberContent(), 1, Text("ERR600", {Bomber}), "bomber/bomber.zlb"},
      {"no town", NoTowns, 1, Translate("There is no town to play in"), ""},
      {"difficulty", TBomberContent(), 4, Format(Translate("MSG300"), {"4"}), ""}};
  for (const Case& K : Cases) {
    SCOPED_TRACE(K.What);
    Host->Messages.clear();
    Content(K.Content);
    if (!K.DamagedFile.empty()) {
      std::ofstream(Inst->Path() + K.DamagedFile, std::ios::binary) << Junk;
      FreeTowns();
      LoadTowns();  // as at start-up: it never raises
    }
    TBomberStart St;
    St.AllowedLetters = "a";
    St.Difficulty = K.Difficulty;
    St.TimerHost = &TimerHost;
    EXPECT_FALSE(StartBomberGame(St)) << K.What;
    ASSERT_EQ(Host->Messages.size(), 1u) << K.What;
    EXPECT_EQ(Host->Messages[0], K.Said);
    EXPECT_EQ(BomberScene, nullptr) << K.What;
    EXPECT_EQ(Host->Sprites->Engine()->AllCount(), 0) << K.What;
    const int Before = SeenByOldHook;
    Press(VK_SPACE);
    EXPECT_EQ(SeenByOldHook, Before + 1) << K.What << ": the hook before the start is back";
  }
  // Without the display of the host window no game starts either.
  Content();
  Host->Messages.clear();
  TDXDraw* Display = Host->DX;
  Host->DX = nullptr;
  TBomberStart St;
  EXPECT_FALSE(StartBomberGame(St));
  Host->DX = Display;
  EXPECT_EQ(Host->Messages, std::vector<std::string>{Text("ERR602", {})});
  EXPECT_EQ(BomberScene, nullptr);
  EXPECT_TRUE(Host->ShownPages.empty());
  EXPECT_EQ(Host->StepsDone, 0);
}

TEST_F(BomberTest, ASceneFreedMidGameFreesItsSpritesAndPutsTheHookBack) {
  Content();
  TBomberScene* S = Start();
  Type(" ");
  ASSERT_TRUE(FramesUntil([&] { return FallingBomb() != nullptr; }));
  EXPECT_GT(Host->Sprites->Engine()->AllCount(), 2);
  delete S;
  EXPECT_EQ(BomberScene, nullptr);
  EXPECT_EQ(Host->Sprites->Engine()->AllCount(), 0);
  EXPECT_FALSE(static_cast<bool>(Application->OnMessage));
  EXPECT_TRUE(Host->ShownPages.empty());
}

// Draws that spread over their range, the same in every run.
int32_t Spread(int32_t Range) {
  static uint32_t X = 1;
  X = X * 1103515245u + 12345u;
  return Range > 0 ? static_cast<int32_t>((X >> 16) % static_cast<uint32_t>(Range)) : 0;
}

// A letter that has no bomb picture (a course or a letter set may hold one) gives no bomb in the
// frame that chose it; the game goes on and a later frame, choosing again, drops a bomb of a
// letter that has one.
TEST_F(BomberTest, ALetterWithoutABombPictureGivesNoBombAndALaterFrameTriesAgain) {
  Content();  // bombs a s d f j k l ; e
  struct Case {
    const char* Letters;
    bool AnyBomb;
  } Cases[] = {{"=\\` ", false}, {"=a\\s` ", true}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Letters);
    SetRandomSource(Spread);
    TBomberScene* S = Start(C.Letters, "");
    ASSERT_NE(S, nullptr);
    Type(" ");
    int DueWithoutBomb = 0, Bombs = 0;
    bool RetriedAfterNone = false;
    int Played = 0;
    for (; Played < 400 && S->State == TBomberState::Playing; ++Played) {
      const bool Due = S->LiveBombs < S->LevelRec.BombsMax &&
                       static_cast<int32_t>(Tick + 40 - S->LastSpawn) >= S->SpawnInterval;
      const int Frame = S->FrameCount, Live = S->LiveBombs;
      ASSERT_NO_THROW(Frames(1)) << "frame " << Played;
      EXPECT_EQ(S->FrameCount, Frame + 1) << "every frame is drawn";
      if (!Due) continue;
      if (S->LiveBombs > Live) {
        ++Bombs;
        RetriedAfterNone = RetriedAfterNone || DueWithoutBomb > 0;
        const TBombeSprite* B = FallingBomb();
        ASSERT_NE(B, nullptr);
        EXPECT_TRUE(B->Letter == 'a' || B->Letter == 's') << B->Letter;
      } else {
        ++DueWithoutBomb;
      }
    }
    EXPECT_GT(DueWithoutBomb, 0);
    EXPECT_EQ(Bombs > 0, C.AnyBomb);
    EXPECT_EQ(RetriedAfterNone, C.AnyBomb);
    // Without a single bomb the town stands and the game runs on; with bombs it may fall.
    if (!C.AnyBomb) {
      EXPECT_EQ(Played, 400);
    }
    Press(VK_ESCAPE);
    vxtest::Pump();
    SetRandomSource(ZeroRandom);
  }
}

TEST_F(BomberTest, ScoreFactorsOfZeroCountOneAndTheFloorHolds) {
  TBomberContent C;
  C.Levels = StringReplace(StringReplace(WorkedLevels(), "BombScore1=100", "BombScore1=0", rfReplaceAll),
                           "ErrorScore=20", "ErrorScore=0", rfReplaceAll);
  Content(C);
  TBomberScene* S = Start("asdf", "");
  EXPECT_EQ(S->LetterWeight, 4);
  EXPECT_DOUBLE_EQ(S->HitScoreHigh, 1.0);
  EXPECT_DOUBLE_EQ(S->HitScoreLow, 2.0);
  EXPECT_DOUBLE_EQ(S->ErrorPenalty, 1.0);
  Type(" ");
  Type("x");
  Frames(1);
  EXPECT_EQ(S->Errors, 1);
  EXPECT_DOUBLE_EQ(S->Score, 0) << "never below the floor";
}

TEST_F(BomberTest, WithSoundTheWavesAreLoadedAndF2MutesThem) {
  Host->SoundComponent = new TDXSound(Host);
  Host->SoundComponent->Initialize();
  ASSERT_TRUE(Host->SoundComponent->Initialized());
  Content();
  TBomberScene* S = Start();
  ASSERT_NE(S, nullptr);
  EXPECT_TRUE(S->SoundAvailable);
  EXPECT_TRUE(S->SoundOn);
  ASSERT_EQ(S->WaveList->Items()->Count(), 4);
  EXPECT_EQ(S->WaveList->Items()->Items(3)->Name(), "error0.wav");
  EXPECT_TRUE(S->WaveList->Items()->Items(3)->Initialized());
  EXPECT_GT(S->WaveList->Items()->Items(3)->Wave().Size(), 0);
  Press(VK_F2);
  EXPECT_FALSE(S->SoundOn);
  Press(VK_F2);
  EXPECT_TRUE(S->SoundOn);
  Type(" ");
  Type("x");
  Frames(1);  // the error sound plays
  EXPECT_EQ(S->Errors, 1);
  delete S;

  // With the sound on, a missing sound archive is an error, not a silent game.
  TBomberContent C;
  C.Sounds = false;
  Content(C);
  TBomberStart St;
  St.AllowedLetters = "a";
  St.TimerHost = &TimerHost;
  EXPECT_FALSE(StartBomberGame(St));
  ASSERT_EQ(Host->Messages.size(), 1u);
  EXPECT_EQ(BomberScene, nullptr);
}

TEST_F(BomberTest, AfterAClickOnThePauseButtonASpaceStillOnlyTogglesThePause) {
  Content();
  TBomberScene* S = Start();
  Type(" ");
  ASSERT_EQ(S->State, TBomberState::Playing);
  ASSERT_TRUE(S->PauseButton->Visible());
  EXPECT_FALSE(S->EndButton->TabStop());
  vxtest::Click(S->PauseButton, 20, 12);
  EXPECT_EQ(S->State, TBomberState::Paused);
  // Were the buttons to hold the focus, a space typed to them only toggles the pause.
  vxtest::KeyStroke(S->PauseButton, VK_SPACE, " ");
  EXPECT_EQ(S->State, TBomberState::Playing);
  vxtest::KeyStroke(S->EndButton, VK_SPACE, " ");
  EXPECT_EQ(S->State, TBomberState::Paused);
  EXPECT_FALSE(S->Ended()) << "the end button is not clicked by a space";
  vxtest::KeyStroke(S->EndButton, VK_SPACE, " ");
  vxtest::KeyStroke(S->EndButton, VK_RETURN);
  EXPECT_FALSE(S->Ended()) << "Enter while playing does not end the game";
  EXPECT_EQ(Host->StepsDone, 0);
}

TEST_F(BomberTest, AnExplosionShowsEveryPictureOfItsSetOnceInTheBoxOfTheFirst) {
  TBomberContent C;
  C.Mid = {{"m0", 60, 40, 0x30A0F0}, {"m1", 30, 20, 0x3070F0}, {"m2", 90, 50, 0x3040F0}};
  Content(C);
  TBomberScene* S = Start();
  Type(" ");
  ASSERT_TRUE(FramesUntil([&] { return S->Landed == 1; }));
  TExplodeSprite* E = nullptr;
  for (int I = 0; I < Host->Sprites->Engine()->Count(); ++I)
    if (auto* X = dynamic_cast<TExplodeSprite*>(Host->Sprites->Engine()->Items(I))) E = X;
  ASSERT_NE(E, nullptr);
  std::vector<std::string> Shown;
  for (int Frame = 0; Frame < 10 && CountOf<TExplodeSprite>() == 1; ++Frame) {
    Shown.push_back(E->Image()->Name());
    EXPECT_EQ(E->Width, 60);
    EXPECT_EQ(E->Height, 40);
    Frames(1);
  }
  EXPECT_EQ(Shown, (std::vector<std::string>{"m0", "m1", "m2"}));
  EXPECT_EQ(CountOf<TExplodeSprite>(), 0);
}

TEST_F(BomberTest, AStillPictureRestsTheFrameTimerAndAKeyStartsItAgain) {
  Content();
  TBomberScene* S = Start();
  // Waiting: frames run while "press space" wobbles, and stop once it has calmed down.
  Frames(5);
  EXPECT_FALSE(S->Resting());
  ASSERT_TRUE(FramesUntil([&] { return S->Resting(); }, 300));
  EXPECT_LE(S->Message->Amplitude(), 1);
  EXPECT_FALSE(S->Timer->Enabled());
  const int Drawn = S->FrameCount;
  Frames(50);
  EXPECT_EQ(S->FrameCount, Drawn) << "nothing is drawn while the picture stands still";

  // A key starts the frames again; a running game never rests.
  Type(" ");
  EXPECT_EQ(S->State, TBomberState::Playing);
  EXPECT_FALSE(S->Resting());
  ASSERT_TRUE(FramesUntil([&] { return FallingBomb() && FallingBomb()->Y > 60; }));
  EXPECT_FALSE(S->Resting());

  // Paused over a bomb whose fuse flickers (two pictures): the frames go on, the bomb stays put;
  // resuming moves it on from where it stood.
  TBombeSprite* B = FallingBomb();
  ASSERT_GT(B->FrameCount, 1);
  const double Y = B->Y;
  Type(" ");
  Frames(300);
  EXPECT_EQ(S->State, TBomberState::Paused);
  EXPECT_LE(S->Message->Amplitude(), 1);
  EXPECT_FALSE(S->Resting());
  EXPECT_EQ(B->Y, Y);
  Press(VK_F10);
  Frames(1);
  EXPECT_GT(B->Y, Y);
}

namespace {

// The back surface's device bytes, row after row.
std::vector<uint8_t> SurfaceBytes(TDirectDrawSurface* S) {
  std::vector<uint8_t> Out;
  TDDSurfaceDesc D;
  if (!S->Lock(nullptr, D, true)) return Out;
  const size_t Row = static_cast<size_t>(S->Width()) * static_cast<size_t>(D.PixelFormat.BitCount / 8);
  for (int Y = 0; Y < S->Height(); ++Y) {
    const uint8_t* P = D.Surface + static_cast<ptrdiff_t>(Y) * D.Pitch;
    Out.insert(Out.end(), P, P + Row);
  }
  S->Unlock();
  return Out;
}

std::vector<uint32_t> BitmapPixels(const TBitmap& B) {
  std::vector<uint32_t> Out;
  for (int Y = 0; Y < B.Height(); ++Y) Out.insert(Out.end(), B.ScanLine(Y), B.ScanLine(Y) + B.Width());
  return Out;
}

}  // namespace

// A frame draws again only what changed; the picture it leaves, on the back surface and in the
// window, is the one a drawing of everything gives, through falling, hit and landed bombs, the
// ruins drawn into the town, a wobbling level message, the panel's changing figures, the debug
// lines, a pause and the end of the game.
TEST_F(BomberTest, EveryFrameShowsWhatDrawingEverythingShows) {
  Content();
  TBomberScene* S = Start();
  TDXDraw* DX = Host->DX;
  int Frame = 0, Different = 0;
  auto Check = [&] {
    ++Frame;
    // What the frame changed after its drawing (a message it put up) is drawn in part as well.
    S->DrawFrame();
    DX->Flip();
    const std::vector<uint8_t> Drawn = SurfaceBytes(DX->Surface());
    const std::vector<uint32_t> Shown = BitmapPixels(DX->Presented());
    // A lock for writing counts every pixel as changed: the next drawing draws everything.
    TDDSurfaceDesc D;
    ASSERT_TRUE(DX->Surface()->Lock(nullptr, D));
    DX->Surface()->Unlock();
    S->DrawFrame();
    DX->Flip();
    if (SurfaceBytes(DX->Surface()) != Drawn || BitmapPixels(DX->Presented()) != Shown) {
      ADD_FAILURE() << "frame " << Frame << " (state " << static_cast<int>(S->State)
                    << ") differs from a drawing of everything";
      ++Different;
    }
  };
  auto Run = [&](int N) {
    for (int I = 0; I < N && Different < 3; ++I) {
      Frames(1);
      if (S->Ended()) return;
      Check();
    }
  };
  Run(3);
  Type(" ");
  Run(30);
  Press(VK_F3);  // the debug lines, whose frame rate changes
  Run(10);
  Type("b");  // an error: the score and the error count change
  Run(5);
  Press(VK_F3);
  ASSERT_TRUE(FramesUntil([&] { return FallingBomb() && FallingBomb()->Y > 30; }));
  Type("a");
  Run(10);
  Type(" ");  // paused: the wobbling "PAUSE"
  Run(20);
  Type(" ");
  Run(60);  // a bomb lands on a building
  EXPECT_GE(S->Landed, 1);
  ASSERT_TRUE(FramesUntil([&] { return FallingBomb() && FallingBomb()->Y > 60; }));
  Type("a");  // the level rises: its message wobbles over the town
  Run(40);
  EXPECT_GE(S->Level, 2);
  while (!S->Ended() && S->State != TBomberState::Over && Frame < 1000 && Different < 3) Run(1);
  EXPECT_EQ(S->State, TBomberState::Over);
  Run(20);  // "GAME OVER"
  EXPECT_EQ(Different, 0);
}

// A frame with the installation's own panel, when the build has made it: a picture to look at (the
// game's name on the panel, the boxes and the buttons beside it).
TEST_F(BomberTest, PictureOfAFrameWithTheInstalledPanel) {
  const std::string Built = std::string(VX_DIST_DIR) + "/bomber/interface.zlb";
  if (!std::filesystem::exists(Built)) GTEST_SKIP() << "the bomber's pictures are not built";
  Content();
  std::filesystem::copy_file(Built, Inst->Path() + "bomber/interface.zlb",
                             std::filesystem::copy_options::overwrite_existing);
  TBomberScene* S = Start();
  ASSERT_NE(S, nullptr);
  Frames(2);
  vxtest::SaveGrabPng(Host, std::string(VX_TEST_OUTPUT_DIR) + "/bomber_frame_installed_panel.png");
}
