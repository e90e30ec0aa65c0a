/*
 * Builds and tears down the games' test world. SetUp creates an installation folder, opens its
 * interface archive for the pages, logs a new student on, and builds a host with an 800 x 600,
 * 16-bit display and a sprite engine. It then injects a fixed clock and a zero random source and
 * drops any town list a previous test left. TearDown undoes these in reverse: it frees the scene
 * and the sprites before the host, and resets the injected sources and program folder before the
 * installation goes. Content rewrites the bomber's files and reloads the town list.
 */
#include "games/tests/scene_fixture.h"

#include <filesystem>

#include "games/BomberScene.h"
#include "games/BomberTowns.h"
#include "games/GameServices.h"
#include "platform/core/fileutils.h"
#include "platform/core/random.h"
#include "platform/gui/testing.h"
#include "services/translations.h"
#include "skinpages/SkinPage.h"
#include "tutor/ResourceNames.h"

uint32_t GameSceneTest::Tick = 0;

void GameSceneTest::SetUp() {
  TInstallOptions O;
  O.SharedGroup = "1";
  Inst = std::make_unique<TInstallFolder>(O);
  SetProgramFolder(Inst->Path());
  Interface = std::make_unique<TZLBArchive>();
  ASSERT_TRUE(Interface->OpenArchive(Inst->Path() + vx::res::kInterfaceArchive));
  SetPageArchive(Interface.get());
  Student = Inst->AddStudent("Ala", 1, "W");
  DM = Inst->OpenDataModule();
  ASSERT_EQ(DM->Logon(1, Student), 0);
  RegisterGamePages();

  Host = new TTestHost(nullptr);
  Host->DX = new TDXDraw(Host);
  Host->DX->SetParent(Host);
  Host->DX->SetBounds(0, 0, 800, 600);
  Host->DX->SetOptions(Opts(doNoWindowChange, doCenter, doRetainedMode, doHardware));
  Host->DX->Display()->SetBitCount(16);
  Host->DX->Display()->SetWidth(800);
  Host->DX->Display()->SetHeight(600);
  Host->Sprites = new TDXSpriteEngine(Host);
  Host->Sprites->SetDXDraw(Host->DX);
  Host->Show();
  Host->DX->Initialize();
  ASSERT_TRUE(Host->DX->ReadyToDraw());

  // The clock starts at 100000 ms and moves only when a test advances Tick.
  Tick = 100000;
  SetTickSource(FakeTick);
  SetRandomSource(ZeroRandom);
  // The program's own texts, of the pages and of what the games tell about their files and scores.
  TInstallFolder::LoadShippedMessages();
  FreeTowns();
}

void GameSceneTest::TearDown() {
  // Pending window messages are handled before the scene and the host they refer to are freed.
  vxtest::Pump();
  delete BomberScene;
  // Sprites that hold surfaces of the display go before it.
  Host->Sprites->Engine()->Clear();
  delete Host;
  Host = nullptr;
  SetPageArchive(nullptr);
  Interface.reset();
  Translations->Lines().Clear();
  SetRandomSource(nullptr);
  SetTickSource(nullptr);
  FreeTowns();
  if (DM) {
    DM->Close();
    delete DM;
    DM = nullptr;
  }
  SetProgramFolder("");
  Inst.reset();
}

void GameSceneTest::Content(const TBomberContent& C) {
  // The towns folder is removed first, so towns written by an earlier Content call do not remain
  // when C lists fewer. LoadTowns keeps a list it already has, which is why FreeTowns runs before
  // it.
  std::filesystem::remove_all(ToOsPath(Inst->Path() + "bomber/towns"));
  WriteBomberContent(Inst->Path(), C);
  FreeTowns();
  LoadTowns();
}

void GameSceneTest::Frames(int N, uint32_t Step) {
  for (int I = 0; I < N; ++I) {
    Tick += Step;
    // Each step calls the idle handler the timer registered exactly once.
    TimerHost.Step();
  }
}

void GameSceneTest::Key(uint16_t Vk, const std::string& Text) {
  vxtest::KeyStroke(nullptr, Vk, Text);
}

std::vector<std::string> GameSceneTest::BomberRows() const {
  return Inst->Rows("bomber", "ID_STUDENT;SCORE");
}
