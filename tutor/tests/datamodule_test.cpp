// The data module on a real installation folder: opening, the classroom sessions between real
// processes (the probe stands for another PC), the rollback that must keep this copy alive, the
// activity report, the config lookup, and what is remembered at close.
#include "tutor/DataModule.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include "dbengine/sql/vxdb_query.h"
#include "platform/core/fileutils.h"
#include "platform/core/finally.h"
#include "platform/core/inifiles.h"
#include "services/OptionsReg.h"
#include "services/translations.h"
#include "tutor/EngineFailure.h"
#include "tutor/tests/install_fixture.h"
#include "tutor/tests/probe_process.h"

namespace {

class DataModuleTest : public ::testing::Test {
 protected:
  void SetUp() override { Install(TInstallOptions()); }
  void TearDown() override {
    Module.reset();
    FreePrgReg();
    SetProgramFolder("");
  }
  void Install(const TInstallOptions& Options) {
    Module.reset();
    Folder = std::make_unique<TInstallFolder>(Options);
    SetProgramFolder(Folder->Path());
    FreePrgReg();
    PrgReg = new TPrgReg(Folder->IniPath());
    Translations->Lines().SetText("ERR001=" + TInstallFolder::Message("ERR001") +
                                  "\nERR002=" + TInstallFolder::Message("ERR002") + "\n");
  }
  // A fresh data module on the folder, opened; Module holds it also when the open raises.
  TDM& Open() {
    Module = std::make_unique<TDM>(nullptr);
    Module->DataModuleCreate(Module.get());
    Module->Open();
    return *Module;
  }
  std::unique_ptr<TProbeProcess> Probe(int Student, int Group = -1) {
    return std::make_unique<TProbeProcess>(VX_SESSION_PROBE, Folder->Path(), Group, Student);
  }
  std::vector<std::string> Sessions() { return Folder->Rows("SESSIONS", "ID_SESSION;ID_STUDENT"); }
  std::vector<std::string> Locks() { return Folder->Rows("locks", "ID_SESSION;ID_STUDENT"); }

  std::unique_ptr<TInstallFolder> Folder;
  std::unique_ptr<TDM> Module;
};

TEST_F(DataModuleTest, CopiesShareTheDatabaseAndAKilledCopyBlocksNobody) {
  const int S = Folder->AddStudent("Ala"), T = Folder->AddStudent("Ola"), U = Folder->AddStudent("Ula");
  auto A = Probe(S);
  ASSERT_TRUE(A->LoggedOn()) << A->First();
  TDM& D = Open();
  EXPECT_EQ(D.Logon(-1, S), -1);  // logged on at the other PC
  EXPECT_EQ(D.SessionId, -1);
  EXPECT_EQ(D.Logon(-1, T), 0);
  EXPECT_TRUE(D.HoldsSessionLock());
  EXPECT_EQ(Sessions().size(), 2u);

  // The other PC dies: its rows stay, but nothing holds them any more.
  A->Kill();
  ASSERT_EQ(D.Logon(-1, S), 0);
  const std::string Own = std::to_string(D.SessionId);
  EXPECT_EQ(Sessions(), (std::vector<std::string>{Own + "|" + std::to_string(S)}));
  EXPECT_EQ(Locks(), (std::vector<std::string>{Own + "|" + std::to_string(S)}));

  // Two copies die one after the other: their rows lie next to each other and one sweep takes both.
  auto B = Probe(T);
  auto C = Probe(U);
  ASSERT_TRUE(B->LoggedOn() && C->LoggedOn());
  EXPECT_EQ(Sessions().size(), 3u);
  B->Kill();
  C->Kill();
  ASSERT_EQ(D.Logon(-1, T), 0);
  EXPECT_EQ(Sessions(), (std::vector<std::string>{std::to_string(D.SessionId) + "|" + std::to_string(T)}));
  EXPECT_EQ(Locks().size(), 1u);

  // A living copy keeps its rows through this copy's sweeps and blocks its student.
  auto E = Probe(U);
  ASSERT_TRUE(E->LoggedOn());
  EXPECT_EQ(D.Logon(-1, T), 0);
  EXPECT_EQ(D.Logon(-1, U), -1);  // a new logon logs the old student out first
  EXPECT_EQ(D.SessionId, -1);
  ASSERT_EQ(D.Logon(-1, T), 0);
  EXPECT_EQ(E->Command("logon -1 " + std::to_string(T)), "fail");
  D.Logout();  // (the probe's failed logon logged its own student out first)
  EXPECT_EQ(D.SessionId, -1);
  EXPECT_TRUE(Sessions().empty());
  EXPECT_TRUE(Locks().empty());
  EXPECT_EQ(E->Command("logon -1 " + std::to_string(T)).rfind("ok", 0), 0u);
}

TEST_F(DataModuleTest, RollbackKeepsThisCopysSessionAlive) {
  const int S = Folder->AddStudent("Ala");
  TDM& D = Open();
  ASSERT_EQ(D.Logon(-1, S), 0);
  D.DB->StartTransaction();
  D.TbPractice->AppendRecord({Variant(), 250.0, Variant(), -1, S});
  D.Rollback();
  EXPECT_FALSE(D.DB->InTransaction());
  EXPECT_TRUE(Folder->Rows("practice", "ID_PRACTICE").empty());
  EXPECT_TRUE(D.HoldsSessionLock());
  // The other PC still sees the student at work and cannot sweep the session away.
  auto B = Probe(S);
  EXPECT_FALSE(B->LoggedOn());
  EXPECT_EQ(Sessions().size(), 1u);
  D.Ping(true, "menu");
  EXPECT_NE(D.SessionId, -1);
}

TEST_F(DataModuleTest, PingWritesOnlyTheOwnRowAndNeverRaises) {
  const int S = Folder->AddStudent("Ala"), T = Folder->AddStudent("Ola");
  auto Other = Probe(T);
  ASSERT_TRUE(Other->LoggedOn());
  TDM& D = Open();
  ASSERT_EQ(D.Logon(-1, S), 0);
  ASSERT_NE(D.SessionTimer, nullptr);
  EXPECT_TRUE(D.SessionTimer->Enabled());
  EXPECT_EQ(D.SessionTimer->Interval(), 5000u);
  // Leave the table positioned on the other copy's row: the report must still find its own.
  ASSERT_TRUE(D.TbSessions2->Locate("ID_STUDENT", T, 0));

  const std::string Long(300, 'x');
  D.Ping(true, "menu", Long, "");
  EXPECT_EQ(Folder->Rows("SESSIONS", "ID_STUDENT;INFO1;INFO2"),
            (std::vector<std::string>{std::to_string(T) + "|logowanie|",
                                      std::to_string(S) + "|menu|" + std::string(100, 'x')}));
  auto PingTime = [&] {
    EXPECT_TRUE(D.TbSessions2->Locate("ID_SESSION", D.SessionId, 0));
    return D.TbSessions2->FieldByName("PING_TIME")->AsDateTime();
  };
  const TDateTime Before = PingTime();
  Sleep(20);
  D.FSessionTimerOnTimer(D.SessionTimer);  // the timer's report keeps the activity texts
  EXPECT_GT(PingTime(), Before);
  EXPECT_EQ(Folder->Rows("SESSIONS", "INFO1")[1], "menu");

  // Another copy swept this session away: the report raises nothing and counts as logged out.
  Folder->Exec({"DELETE FROM SESSIONS WHERE ID_SESSION = " + std::to_string(D.SessionId)});
  EXPECT_NO_THROW(D.Ping(true, "help"));
  EXPECT_EQ(D.SessionId, -1);
  EXPECT_FALSE(D.SessionTimer->Enabled());
  D.Logout();
  EXPECT_EQ(Folder->Rows("SESSIONS", "ID_STUDENT;INFO1"),
            (std::vector<std::string>{std::to_string(T) + "|logowanie"}));
}

TEST_F(DataModuleTest, ConfigLookupIsExactAndFallsBackToTheDefault) {
  TInstallOptions O;
  O.Config = {{"Course_enabled", "true"}, {"course_enabled", ""}, {"games_enabled", "True"}};
  Install(O);
  TDM& D = Open();
  const struct {
    const char *Param, *Default, *Expect;
  } Cases[] = {
      {"course_enabled", "dflt", "dflt"},  // only "Course_enabled" is there
      {"Course_enabled", "", "true"},
      {"games_enabled", "true", "True"},  // returned as stored
      {"absent", "x", "x"},
      {"allow_edit", "", "1"},
  };
  for (const auto& C : Cases) EXPECT_EQ(D.GetParam(C.Param, C.Default), C.Expect) << C.Param;
}

TEST_F(DataModuleTest, LogonNeedsTheStudentAndCloseRemembersHisOwnGroup) {
  const int S = Folder->AddStudent("Ala");
  {
    TDM& D = Open();
    EXPECT_EQ(D.Logon(-1, S + 10), -1);  // no such student
    EXPECT_EQ(D.Logon(0, S), -1);        // not in that group
    EXPECT_TRUE(Sessions().empty());
    D.Close();  // nobody logged on: nothing to remember
    EXPECT_FALSE(PrgReg->ValueExists(vx::setting::LastID_STUDENT.Section, vx::setting::LastID_STUDENT.Name));
  }
  TDM& D = Open();
  ASSERT_EQ(D.Logon(-1, S), 0);
  D.Close();
  EXPECT_EQ(vx::setting::LastID_STUDENT.Read(), S);
  EXPECT_TRUE(PrgReg->ValueExists(vx::setting::LastID_GROUP.Section, vx::setting::LastID_GROUP.Name));
  EXPECT_EQ(vx::setting::LastID_GROUP.Read(), -1);
  EXPECT_TRUE(Sessions().empty());
  EXPECT_TRUE(Locks().empty());
  // The next start positions the student table on him.
  TDM& Next = Open();
  EXPECT_EQ(Next.TbStudent->FieldByName("NAME")->AsString(), "Ala");
}

TEST_F(DataModuleTest, MissingDirectoryNamesItAndLeavesTheDatabaseClosed) {
  TInstallOptions O;
  O.Data = false;
  Install(O);
  try {
    Open();
    FAIL() << "opened a missing directory";
  } catch (const EDBNotExists& E) {
    EXPECT_EQ(E.Message(), Format(TInstallFolder::Message("ERR002"), {Folder->Path() + "data"}));
  }
  EXPECT_FALSE(Module->DB->Connected());
}

TEST_F(DataModuleTest, SharedDatabaseShowsOnlyTheConfiguredGroup) {
  using S = TSharedGroup;
  const struct {
    std::vector<std::pair<std::string, std::string>> Config;  // over id_group=2 and group=2
    std::vector<std::string> Names;
    S::TState State;
    int Id;
  } Cases[] = {
      {{}, {"Bartek", "Beata"}, S::sgOk, 2},
      {{{"group", ""}}, {"Bartek", "Beata"}, S::sgOk, 2},     // "id_group" alone chooses the group
      {{{"id_group", ""}}, {"Bartek", "Beata"}, S::sgOk, 2},  // an older database's "group" alone
      {{{"id_group", " 1 "}}, {"Adam", "Anna"}, S::sgOk, 1},  // "id_group" wins over "group"
      {{{"id_group", "7"}}, {}, S::sgMissing, 7},             // a group that does not exist lists nobody
      {{{"id_group", "2a"}}, {}, S::sgNotNumber, -2},         // not a number: nobody, not every class
      {{{"id_group", "99999999999"}}, {}, S::sgNotNumber, -2},
      {{{"id_group", ""}, {"group", ""}}, {}, S::sgNotSet, -2},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Config.empty() ? "as created" : C.Config[0].first + "=" + C.Config[0].second);
    TInstallOptions O;
    O.SharedGroup = "2";
    O.Config = C.Config;
    Install(O);
    // Group 1 is another class; a configured group 7 is one that was removed since.
    Folder->Exec({"INSERT INTO [group] (ID_GROUP, NAME) VALUES (1, '1a') NOAUTOINC"});
    Folder->AddStudent("Adam", 1);
    Folder->AddStudent("Bartek", 2);
    Folder->AddStudent("Anna", 1);
    Folder->AddStudent("Beata", 2, "W");
    vx::setting::DBLocal.Write(false);
    vx::setting::DBPath.Write(Folder->DataPath());
    TDM& D = Open();
    std::vector<std::string> Names;
    for (D.TbStudent->First(); !D.TbStudent->Eof(); D.TbStudent->Next())
      Names.push_back(D.TbStudent->FieldByName("NAME")->AsString());
    EXPECT_EQ(Names, C.Names);
    EXPECT_EQ(D.SharedGroup.State, C.State);
    EXPECT_EQ(D.SharedGroup.Id, C.Id);
    if (C.State == S::sgOk) {
      ASSERT_TRUE(D.TbStudent->Locate("NAME", C.Names.back(), 0));
      const int Id = D.TbStudent->FieldByName("ID_STUDENT")->AsInteger();
      EXPECT_EQ(D.Logon(3 - C.Id, Id), -1);  // not in the other group
      EXPECT_EQ(D.LogonFailure, lfNoStudent);
      ASSERT_EQ(D.Logon(C.Id, Id), 0);
      D.Close();
      EXPECT_EQ(vx::setting::LastID_GROUP.Read(), C.Id);
    }
  }
}

TEST_F(DataModuleTest, AnUnwritableLocalDatabaseIsCopiedForTheUser) {
  const int S = Folder->AddStudent("Ala");
  TTempDir Home;
  const std::string OldData = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
  const bool HadData = std::getenv("XDG_DATA_HOME") != nullptr;
  setenv("XDG_DATA_HOME", Home.Path().c_str(), 1);
  TFinally Restore([&] {
    if (HadData)
      setenv("XDG_DATA_HOME", OldData.c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
    std::filesystem::permissions(Folder->DataPath(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add);
  });
  {
    TDM& D = Open();  // a writable installation keeps its own folder
    EXPECT_EQ(D.DatabaseFolder() + "/", Folder->DataPath());
    EXPECT_EQ(D.WriteProblem(), "");
    Module.reset();
  }
  // The installation is read-only (as under /usr, or owned by another account).
  for (const auto& F : std::filesystem::directory_iterator(Folder->DataPath()))
    std::filesystem::permissions(F.path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
  std::filesystem::permissions(Folder->DataPath(), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  TNoFileOverride AsAStudent;
  const std::string Own = Home.Path() + "/vx/data";
  TDM& D = Open();
  EXPECT_EQ(D.DatabaseFolder(), Own);
  EXPECT_EQ(D.WriteProblem(), "");
  // The copy holds what the installation held, and takes what this user writes.
  ASSERT_EQ(D.Logon(-1, S), 0);
  D.Close();
  Module.reset();
  EXPECT_FALSE(std::filesystem::exists(Own + ".part"));
  // The next start uses the same copy; the installation's folder is never written.
  TDM& Next = Open();
  EXPECT_EQ(Next.DatabaseFolder(), Own);
  EXPECT_EQ(Next.TbStudent->FieldByName("NAME")->AsString(), "Ala");
}

// Whoever runs an installed program, root too, it never writes its installation: the template
// database stays empty and the user's own copy takes the students.
TEST_F(DataModuleTest, AnInstalledProgramUsesTheUsersCopyEvenWhereItCouldWriteItsInstallation) {
  TTempDir Home;
  const std::string OldData = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
  const bool HadData = std::getenv("XDG_DATA_HOME") != nullptr;
  setenv("XDG_DATA_HOME", Home.Path().c_str(), 1);
  SetProgramFolder(Folder->Path(), true);
  TFinally Restore([&] {
    if (HadData)
      setenv("XDG_DATA_HOME", OldData.c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
  });
  auto Snapshot = [&] {
    std::map<std::string, std::string> Files;
    // The settings file the fixture keeps in the folder, and the lock file of its writers beside
    // it, are the user's, not the installation's.
    for (const auto& F : std::filesystem::recursive_directory_iterator(Folder->Path()))
      if (F.is_regular_file() && F.path().string() != Folder->IniPath() &&
          F.path().string() != Folder->IniPath() + ".lock") {
        std::ifstream In(F.path(), std::ios::binary);
        Files[F.path().string()] = std::string(std::istreambuf_iterator<char>(In), {});
      }
    return Files;
  };
  const auto Before = Snapshot();
  ASSERT_EQ(FolderWriteProblem(Folder->DataPath()), "");  // as the superuser finds it
  TDM& D = Open();
  EXPECT_EQ(D.DatabaseFolder(), Home.Path() + "/vx/data");
  D.TbStudent->Append();
  D.TbStudent->FieldByName("ID_GROUP")->SetAsInteger(-1);
  D.TbStudent->FieldByName("NAME")->SetAsString("Root");
  D.TbStudent->FieldByName("SEX")->SetAsString("M");
  D.TbStudent->Post();
  ASSERT_EQ(D.Logon(-1, D.TbStudent->FieldByName("ID_STUDENT")->AsInteger()), 0);
  D.Close();
  Module.reset();
  EXPECT_EQ(Snapshot(), Before) << "the installation was written";
  EXPECT_TRUE(Folder->Rows("student", "NAME").empty());
}

TEST_F(DataModuleTest, WriteProblemsNameTheFolderOrTheFile) {
  Translations->Lines().SetText(
      "MSG210=read-only file system\nMSG211=%s may not write here\n"
      "MSG212=%s may not write %s\n");
  TDM& D = Open();
  EXPECT_EQ(D.WriteProblem(), "");
  const std::string Table = Folder->DataPath() + "student.DAT";
  std::filesystem::permissions(Table,
                               std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                   std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove);
  TFinally Restore([&] {
    std::filesystem::permissions(Table, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
  });
  TNoFileOverride AsAStudent;
  EXPECT_EQ(D.WriteProblem(), GetUserNameStr() + " may not write student.DAT");
}

// Bits flipped in statcalc's header left it counting 3 of its 15 records: the open refuses the
// table instead of reading a fifth of it, and the reason the program gives names the table, its
// file and the command that repairs it, in Polish.
TEST_F(DataModuleTest, ATableWhoseHeaderCountsFewerRecordsThanItsFileIsNamedWithItsRepair) {
  std::vector<std::string> Rows;
  for (int I = 1; I <= 15; ++I)
    Rows.push_back("INSERT INTO statcalc (ID_PRACTICE, [KEY], CPM, ID_STUDENT) VALUES (" + std::to_string(I) +
                   ", 65, 100, 1)");
  Folder->Exec(Rows);
  const std::string Table = Folder->DataPath() + "statcalc.DAT";
  {
    std::fstream F(Table, std::ios::in | std::ios::out | std::ios::binary);
    const uint32_t Next = 4;  // records 1 to 3
    F.seekp(13).write(reinterpret_cast<const char*>(&Next), 4);
  }
  Translations->Lines().SetText("ERR500=" + TInstallFolder::Message("ERR500") + "\n");
  try {
    Open();
    FAIL() << "statcalc was opened";
  } catch (const std::exception& E) {
    const std::string Dir = ExcludeTrailingPathDelimiter(Folder->DataPath());
    EXPECT_EQ(Module->FailureReason(E),
              Format(TInstallFolder::Message("ERR500"), {"statcalc", "statcalc.DAT", Dir}));
  }
}

// Every file of every table the start opens, emptied (as `truncate -s 0` or a crash leaves it):
// the start cannot open it, and what the user is told names the table with the command that
// repairs it, never the engine's English words ("Error reading from table ...").
TEST_F(DataModuleTest, EveryTableFileTheStartCannotReadIsNamedWithItsRepair) {
  Translations->Lines().SetText("ERR500=" + TInstallFolder::Message("ERR500") +
                                "\nERR501=" + TInstallFolder::Message("ERR501") + "\n");
  const std::string Dir = ExcludeTrailingPathDelimiter(Folder->DataPath());
  int Files = 0;
  for (const char* Table : {"config", "group", "student", "practice", "statistics", "lesson", "exercise",
                            "statcalc", "netstat", "course", "SESSIONS", "locks", "results"})
    for (const char* Ext : {".DAT", ".IDX", ".BLB"}) {
      const std::string File = std::string(Table) + Ext;
      const std::string Path = Folder->DataPath() + File;
      if (!std::filesystem::exists(Path)) continue;
      SCOPED_TRACE(File);
      ++Files;
      const std::string Saved = ReadFileBytes(Path);
      std::filesystem::resize_file(Path, 0);
      try {
        Open();
        ADD_FAILURE() << "opened";
      } catch (const std::exception& E) {
        EXPECT_EQ(Module->UnopenedTable, File.substr(0, File.size() - 4) + ".DAT");
        EXPECT_EQ(Module->OpenFailureReason(E),
                  Format(TInstallFolder::Message("ERR500"), {Table, File, Dir}));
      }
      Module.reset();
      std::ofstream(Path, std::ios::binary | std::ios::trunc) << Saved;
    }
  EXPECT_GE(Files, 26);  // a data file and an index of each, and the BLOB files there are
}

// An exercise table made as its oldest layout has it, without COURSE, which the course runner
// reads and writes: the start names the table, the field and the check, instead of opening and
// failing every finished course step afterwards.
TEST_F(DataModuleTest, AnExerciseTableWithoutItsCourseFieldIsNamedAtTheStart) {
  Folder->Exec(
      {"DROP TABLE exercise",
       "CREATE TABLE exercise (ID_STUDENT INTEGER, ID_LESSON INTEGER, ID_EXERCISE INTEGER, NAME CHAR(40), "
       "[NUMBER] CHAR(10), PARAMETERS CHAR(50), [TYPE] CHAR(8), [DATE] DATE, [TIME] TIME, STATE CHAR(1), "
       "PRIMARY KEY (ID_EXERCISE, ID_STUDENT, ID_LESSON))",
       "CREATE INDEX SK1 ON exercise (ID_STUDENT, ID_LESSON)"});
  Translations->Lines().SetText("ERR504=" + TInstallFolder::Message("ERR504") + "\n");
  try {
    Open();
    FAIL() << "exercise was opened";
  } catch (const ETableFields& E) {
    EXPECT_EQ(E.TableFile, "exercise.DAT");
    EXPECT_EQ(E.Field, "COURSE");
    const std::string Dir = ExcludeTrailingPathDelimiter(Folder->DataPath());
    EXPECT_EQ(Module->OpenFailureReason(E),
              Format(TInstallFolder::Message("ERR504"), {"exercise", "COURSE", "exercise.DAT", Dir}));
  }
  EXPECT_EQ(Module->UnopenedTable, "exercise.DAT");
}

}  // namespace
