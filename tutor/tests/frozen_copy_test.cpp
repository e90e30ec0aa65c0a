// A classroom PC that hangs inside a save (stopped with SIGSTOP, as a PC that hangs on the share):
// what it holds keeps the others out of the database while it hangs, but never longer than one
// lock's budget per call; they are told the database is busy, "logged on at another computer" only
// when that is so, and an exercise finished meanwhile is stored once the PC goes on.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "platform/core/fileutils.h"
#include "platform/core/inifiles.h"
#include "platform/core/sysutils.h"
#include "services/OptionsReg.h"
#include "tutor/DataModule.h"
#include "tutor/TempStat.h"
#include "tutor/tests/install_fixture.h"
#include "tutor/tests/probe_process.h"

namespace {

class FrozenCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TInstallFolder::LoadShippedMessages();
    SetProgramFolder(Folder.Path());
    FreePrgReg();
    PrgReg = new TPrgReg(Folder.IniPath());
  }
  void TearDown() override {
    FreePrgReg();
    SetProgramFolder("");
  }
  std::unique_ptr<TProbeProcess> Probe(int Student) {
    return std::make_unique<TProbeProcess>(VX_SESSION_PROBE, Folder.Path(), -1, Student);
  }
  std::unique_ptr<TStatList> Exercise() {
    auto L = std::make_unique<TStatList>(1, 1, "", "lesson.txt", "Alfa");
    for (char K : std::string("xaabb")) L->AddKeystroke(K, K, 200);
    return L;
  }

  TInstallFolder Folder;
};

// Milliseconds a call took: the figures of what a frozen copy costs the others, printed, never
// asserted.
class TStopwatch {
 public:
  double Ms() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - FStart).count();
  }

 private:
  std::chrono::steady_clock::time_point FStart = std::chrono::steady_clock::now();
};

TEST_F(FrozenCopyTest, OthersWaitOneLocksBudgetAreToldItIsBusyAndTheirExerciseIsStoredLater) {
  const int Ala = Folder.AddStudent("Ala"), Ula = Folder.AddStudent("Ula"), Ela = Folder.AddStudent("Ela");
  const struct {
    const char* Where;
    const char* Step;  // the probe's step where it stops
    bool Opens;        // whether a copy started meanwhile can open the database
  } Cases[] = {
      // Between its first row and its commit it holds the header byte of every table.
      {"inside its save", "netstat", true},
      // In its commit it holds the writer ranges and the directory's log too, with a commit half in
      // place that nobody may read.
      {"writing its commit", "write", false},
  };
  int Saved = 0;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Where);
    auto Frozen = Probe(Ala);
    ASSERT_TRUE(Frozen->LoggedOn()) << Frozen->First();
    TDM Here(nullptr);
    Here.DataModuleCreate(&Here);
    Here.Open();
    ASSERT_EQ(Here.Logon(-1, Ula), 0);
    ASSERT_TRUE(Here.TbStudent->Locate("ID_STUDENT", Ula, 0));
    const std::string Freeze = std::string("freeze ") + C.Step;
    ASSERT_EQ(Frozen->Command(Freeze), "frozen");

    // This copy finishes an exercise: not stored, for a reason the learner is told, and kept.
    TStopwatch SaveTime;
    auto L = Exercise();
    const TSaveOutcome O = L->SaveStatistics(&Here);
    const double SaveMs = SaveTime.Ms();
    EXPECT_FALSE(O.Saved);
    EXPECT_TRUE(O.Busy) << O.Error;
    EXPECT_EQ(O.Attempts, 1);
    EXPECT_EQ(O.Reason, Format(TInstallFolder::Message("ERR502"), {Here.DatabaseFolder()}));
    ASSERT_TRUE(Here.KeepForLater(std::move(L)));
    // The timer's report and its try of the kept exercise wait for nobody.
    TStopwatch TickTime;
    Here.FSessionTimerOnTimer(nullptr);
    const double TickMs = TickTime.Ms();
    EXPECT_EQ(Here.PendingSaves(), 1);
    // The PC goes on: its save lands, and the kept exercise with the next tick.
    Frozen->Continue();
    EXPECT_EQ(Frozen->Next(), "saved");
    Here.FSessionTimerOnTimer(nullptr);
    EXPECT_EQ(Here.PendingSaves(), 0);
    Saved += 2;

    ASSERT_EQ(Frozen->Command(Freeze), "frozen");
    // The student logged on here chosen anew in the logon dialog: busy, not "elsewhere".
    TStopwatch AgainTime;
    EXPECT_EQ(Here.Logon(-1, Ula), -1);
    const double AgainMs = AgainTime.Ms();
    EXPECT_EQ(Here.LogonFailure, lfBusy);
    // A student logged on nowhere, at a PC that starts now.
    TStopwatch NewTime;
    auto Late = Probe(Ela);
    const double NewMs = NewTime.Ms();
    EXPECT_FALSE(Late->LoggedOn());
    if (C.Opens) {
      EXPECT_EQ(Late->Command("failure"), "busy");
    }
    std::printf(
        "frozen %s: a save waited %.0f ms, the timer %.0f ms, a logon again %.0f ms, a new PC %.0f ms\n",
        C.Where, SaveMs, TickMs, AgainMs, NewMs);
    Frozen->Continue();
    EXPECT_EQ(Frozen->Next(), "saved");
    ++Saved;
    EXPECT_EQ(Here.Logon(-1, Ula), 0);
    if (C.Opens) {
      EXPECT_EQ(Late->Command("logon -1 " + std::to_string(Ela)).rfind("ok", 0), 0u);
    }
    Frozen.reset();
    Late.reset();
    Here.Close();
  }
  EXPECT_EQ(Folder.Rows("practice", "ID_PRACTICE").size(), static_cast<std::size_t>(Saved));
}

}  // namespace
