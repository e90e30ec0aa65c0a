// The games' tests: the test host window with the 800 x 600 display and the sprite engine, a
// database with a logged-on student, the bomber's content, and an injected clock, random source
// and frame timer host.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dx/dxdraws.h"
#include "dx/dxsound.h"
#include "dx/dxtimer.h"
#include "dx/sprites.h"
#include "games/tests/game_fixture.h"
#include "platform/gui/controls.h"
#include "services/ZLIBArchive.h"
#include "tutor/DataModule.h"
#include "tutor/PageHost.h"
#include "tutor/tests/install_fixture.h"
#include "tutor/tests/test_host.h"

// Idle steps only when the test asks for them.
struct TStepTimerHost : TDXTimerHost {
  TIdleHandler Idle;
  bool Active() const override { return true; }
  void SetIdleHandler(TIdleHandler H) override { Idle = std::move(H); }
  void AddActivationHandler(void*, std::function<void(bool)>) override {}
  void RemoveActivationHandler(void*) override {}
  void Step() {
    bool Done = true;
    if (Idle) Idle(Done);
  }
};

class GameSceneTest : public ::testing::Test {
 protected:
  static uint32_t Tick;
  static uint32_t FakeTick() { return Tick; }
  static int32_t ZeroRandom(int32_t) { return 0; }

  std::unique_ptr<TInstallFolder> Inst;
  // The installation's main archive, which the host gives the pages.
  std::unique_ptr<TZLBArchive> Interface;
  TTestHost* Host = nullptr;
  TStepTimerHost TimerHost;
  int Student = -1;

  void SetUp() override;
  void TearDown() override;
  // Writes the bomber's content into the installation.
  void Content(const TBomberContent& C = TBomberContent());
  // Frames on the injected clock: each advances it by Step ms and lets the timer run.
  void Frames(int N, uint32_t Step = 40);
  // Runs frames until Done() holds (at most Max); true when it did.
  template <class F>
  bool FramesUntil(F Done, int Max = 2000) {
    for (int I = 0; I < Max; ++I) {
      if (Done()) return true;
      Frames(1);
    }
    return Done();
  }
  // A key as typed on the keyboard, into the focused window.
  void Key(uint16_t Vk, const std::string& Text = "");
  std::vector<std::string> BomberRows() const;
  // Id's text with Args, as the learner reads it.
  static std::string Text(const std::string& Id, std::initializer_list<FormatArg> Args) {
    return Format(TInstallFolder::Message(Id), Args);
  }
};
