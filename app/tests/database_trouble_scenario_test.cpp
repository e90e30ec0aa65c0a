// The real program meeting trouble of its database while it runs, driven through real input: a
// table damaged where one student's rows lie (found at his logon, not at the start), a disk that
// fills up as an exercise is stored, and another PC that hangs inside its own save. Each is said
// in Polish, naming the cause, and the program goes on; the error window that ends it never shows.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/MainForm.h"
#include "app/ResultsForm.h"
#include "app/SelectForm.h"
#include "app/StdLesson.h"
#include "app/TypingTable.h"
#include "app/logon.h"
#include "app/tests/scenario.h"
#include "controls/vxbutton.h"
#include "dbengine/storage/file_layer.h"
#include "platform/core/fileutils.h"
#include "platform/core/sysutils.h"
#include "platform/gui/testing.h"
#include "tutor/DataModule.h"
#include "tutor/tests/probe_process.h"

namespace {

using namespace scenario;

std::string Fmt(const std::string& Id, std::initializer_list<FormatArg> Args) {
  return Format(TInstallFolder::Message(Id), Args);
}

std::string DataFolder(const TInstallFolder& Folder) {
  return ExcludeTrailingPathDelimiter(Folder.DataPath());
}

// The 4 KiB page of the table's data file that holds row Row (of Rows, none deleted), zeroed, as a
// disk that lost a page leaves it.
void ZeroPageOfRow(const std::string& File, int Rows, int Row) {
  std::fstream F(File, std::ios::in | std::ios::out | std::ios::binary);
  const std::string B((std::istreambuf_iterator<char>(F)), {});
  const int RecordSize = static_cast<uint8_t>(B[21]) | static_cast<uint8_t>(B[22]) << 8;
  const int64_t Header = static_cast<int64_t>(B.size()) - static_cast<int64_t>(Rows) * RecordSize;
  const int64_t Page = (Header + static_cast<int64_t>(Row) * RecordSize) / 4096 * 4096;
  F.clear();
  F.seekp(Page);
  F.write(std::string(4096, '\0').data(), 4096);
}

// The rows of one student in practice lie in a page that a disk fault zeroed; the start reads no
// practice row and finds nothing. His logon reads them: the automatic one at the start and the
// one chosen in the dialog both say which table is damaged and how the teacher repairs it, and
// another student logs on and works.
TEST(DatabaseTroubleScenario, PracticeRowsInAZeroedPageAreNamedAtTheLogonAndTheOthersGoOn) {
  TInstallFolder Folder;
  const int Ola = Folder.AddStudent("Ola", -1, "W"), Ala = Folder.AddStudent("Ala", -1, "W");
  std::vector<std::string> Sql;
  for (const auto& [Student, Rows] : {std::pair{Ola, 120}, std::pair{Ala, 40}})
    for (int I = 0; I < Rows; ++I)
      Sql.push_back("INSERT INTO practice (ID_STUDENT, ID_GROUP, CPM) VALUES (" + std::to_string(Student) +
                    ", -1, 100)");
  Folder.Exec(Sql);
  ZeroPageOfRow(Folder.DataPath() + "practice.DAT", 160, 140);
  const std::string Text = Fmt("MSG202", {Fmt("ERR500", {"practice", "practice.DAT", DataFolder(Folder)})});
  TRunOptions O;
  O.Settings = {{vx::setting::ShowHintAtStartup, false},
                {vx::setting::ShowLogonAtStartup, false},
                {vx::setting::LastID_STUDENT, Ala},
                {vx::setting::LastID_GROUP, -1}};
  O.Steps = {WaitForText(Text, "OK", "logon_damaged_practice.png"),
             LogonDialog("Ala chosen again",
                         [] {
                           ChooseStudent("Ala");
                           ClickSkin(LogonForm->OkButton);
                         }),
             WaitForText(Text, "OK"),
             LogonDialog("Ola chosen",
                         [] {
                           ChooseStudent("Ola");
                           ClickSkin(LogonForm->OkButton);
                         }),
             WaitForMenu(),
             {"Ola at work", nullptr,
              [Ola] {
                SCN_CHECK_EQ(DM->CurrentStudent, Ola);
                SCN_CHECK(VisibleForm("TErrorForm") == nullptr);
              }},
             CloseWithTheMenuButton()};
  const TRun Run = RunProgram(Folder, O);
  ExpectClean(Run);
  EXPECT_EQ(Run.Status, 0);
  EXPECT_TRUE(Folder.Rows("SESSIONS", "ID_STUDENT").empty());
}

#ifdef VXDB_CHECK_EXE
// The teacher's check of the data folder (with --repair: the repair): its exit status, and what it
// printed in Out.
int CheckTool(const TInstallFolder& Folder, bool Repair, std::string& Out) {
  const std::string Command = std::string("'") + VXDB_CHECK_EXE + "'" + (Repair ? " --repair '" : " '") +
                              Folder.DataPath() + "' 2>&1";
  FILE* P = popen(Command.c_str(), "r");
  if (P == nullptr) return -1;
  Out.clear();
  char Buffer[512];
  for (size_t N; (N = fread(Buffer, 1, sizeof Buffer, P)) > 0;) Out.append(Buffer, N);
  const int Status = pclose(P);
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

// A student chosen in the logon dialog at the start reaches the menu as the current student.
void LogsOn(const TInstallFolder& Folder, const std::string& Name, int Student) {
  SCOPED_TRACE(Name + " logs on");
  TRunOptions O;
  O.Settings = {{vx::setting::ShowHintAtStartup, false}, {vx::setting::ShowLogonAtStartup, true}};
  O.Steps = {LogonDialog(Name + " chosen",
                         [Name] {
                           ChooseStudent(Name);
                           ClickSkin(LogonForm->OkButton);
                         }),
             WaitForMenu(),
             {Name + " at work", nullptr,
              [Student] {
                SCN_CHECK_EQ(DM->CurrentStudent, Student);
                SCN_CHECK(MessageDialog() == nullptr);
                SCN_CHECK(VisibleForm("TErrorForm") == nullptr);
              }},
             CloseWithTheMenuButton()};
  const TRun Run = RunProgram(Folder, O);
  ExpectClean(Run);
  EXPECT_EQ(Run.Status, 0);
}

// SESSIONS and locks of a class that has logged off hold deleted records only. Their index file
// lost (emptied, as a copy cut short leaves it) and repaired by the teacher with vxdb-check, the
// check after the repair finds the folder sound, and the students log on again.
TEST(DatabaseTroubleScenario, AfterARepairOfTheSessionTablesTheStudentsLogOn) {
  for (const std::string Table : {"SESSIONS", "locks"}) {
    SCOPED_TRACE(Table);
    TInstallFolder Folder;
    const int Ola = Folder.AddStudent("Ola", -1, "W"), Ala = Folder.AddStudent("Ala", -1, "W");
    // A lesson of the class: both work and log off.
    for (int Student : {Ola, Ala}) {
      TRunOptions O;
      O.Settings = QuietStart(Student);
      O.Steps = {WaitForMenu(), CloseWithTheMenuButton()};
      const TRun Run = RunProgram(Folder, O);
      ExpectClean(Run);
      ASSERT_EQ(Run.Status, 0);
    }
    ASSERT_TRUE(Folder.Rows(Table, "ID_SESSION").empty());
    std::filesystem::resize_file(Folder.DataPath() + Table + ".IDX", 0);

    std::string Before, Repair, After;
    EXPECT_EQ(CheckTool(Folder, false, Before), 1) << Before;
    EXPECT_EQ(CheckTool(Folder, true, Repair), 0) << Repair;
    EXPECT_NE(Repair.find(Table + ": repaired: 0 records kept, 0 lost"), std::string::npos) << Repair;
    EXPECT_EQ(CheckTool(Folder, false, After), 0) << After;
    EXPECT_NE(After.find(Table + ": sound, 0 records"), std::string::npos) << After;
    std::printf("before the repair:\n%s\nthe repair:\n%s\nafter it:\n%s\n", Before.c_str(), Repair.c_str(),
                After.c_str());

    LogsOn(Folder, "Ola", Ola);
    LogsOn(Folder, "Ala", Ala);
    EXPECT_TRUE(Folder.Rows(Table, "ID_SESSION").empty());
  }
}
#endif

// ---- An exercise typed through the real lesson screen ------------------------------------------

uint32_t gNow = 5000;
uint32_t FakeTick() {
  return gNow;
}

// The installation's own archives and one course lesson, so that the lesson screen and the results
// are the real ones. False when the installation has not been built.
bool InstallLesson(const TInstallFolder& Folder) {
  if (!InstallBuiltArchives(Folder)) return false;
  std::filesystem::create_directories(Folder.Path() + "courses/full");
  std::ofstream(Folder.Path() + "courses/full/l_01.txt", std::ios::binary) << "#title=Lekcja\r\nasdf\r\n";
  return true;
}

TStdLessonForm* Lesson() {
  return dynamic_cast<TStdLessonForm*>(VisibleForm("TStdLessonForm"));
}
TSelectForm* Select() {
  return dynamic_cast<TSelectForm*>(VisibleForm("TSelectForm"));
}
TResultsForm* Results() {
  return dynamic_cast<TResultsForm*>(VisibleForm("TResultsForm"));
}

// From the menu: the lesson chosen and typed without an error; Before runs before its last key.
std::vector<TStep> TypeTheLesson(std::function<void()> Before) {
  return {WaitForMenu(),
          {"exercises", nullptr,
           [] { ClickSkin(dynamic_cast<TMainForm*>(VisibleForm("TMainForm"))->ExercisesBtn); }},
          {"the selection", [] { return Select() != nullptr; },
           [] {
             TSelectForm* F = Select();
             F->ShowTab(0);
             const TRect R = F->ListBox1->ItemRect(0);
             vxtest::DoubleClick(F->ListBox1, R.Left + 5, (R.Top + R.Bottom) / 2);
           }},
          {"the lesson", [] { return Lesson() != nullptr; },
           [Before] {
             TTypingTable* T = Lesson()->Table;
             for (char C : std::string("asdf")) {
               gNow += 200;
               vxtest::TypeText(T, std::string(1, C));
             }
             Before();
             gNow += 200;
             vxtest::KeyStroke(T, VK_RETURN, "\r");
           }}};
}

// The note under the results (its first line), a picture of them taken, and back to the menu.
TStep ResultsSay(const std::string& Note, const std::string& Png) {
  return {
      "the results", [] { return Results() != nullptr && !MessageDialog(); },
      [Note, Png] {
        vxtest::Pump(8);
        SCN_CHECK_EQ(Results()->Memo1->Lines()->Strings(0), Note);
        SCN_CHECK_EQ(Results()->LabelErrors->Caption(), std::string("0"));  // the figures still show
        SCN_CHECK(vxtest::SaveGrabPng(Application->MainForm(), std::string(VX_TEST_OUTPUT_DIR) + "/" + Png));
        ClickSkin(Results()->BtnClose);
      }};
}

std::vector<TStep> Then(std::vector<TStep> A, const std::vector<TStep>& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

bool gDiskFull = false;
std::string gFullDir;
int FullDisk(TDiskOp Op, const char* Path) {
  return gDiskFull && Op == TDiskOp::Write && Path && std::string(Path).rfind(gFullDir, 0) == 0 ? -ENOSPC : 0;
}

// The disk has no room left when the exercise is stored: the results say so, naming the
// database's folder, the figures still show, nothing of the exercise is in the tables, and once
// there is room again the next exercise is stored.
TEST(DatabaseTroubleScenario, AFullDiskAtTheEndOfAnExerciseIsNamedUnderTheResults) {
  TInstallFolder Folder;
  if (!InstallLesson(Folder)) GTEST_SKIP() << "the installation has not been built";
  const int S = Folder.AddStudent("Ala", -1, "W");
  TRunOptions O;
  O.Settings = QuietStart(S);
  O.Before = [] {
    RegisterExercisePages();
    SetTickSource(FakeTick);
    SetDiskFaultHook(FullDisk);
  };
  gFullDir = Folder.DataPath();
  const std::string Full = Fmt("ERR511", {Fmt("ERR503", {DataFolder(Folder)})});
  O.Steps = Then(TypeTheLesson([] { gDiskFull = true; }), {ResultsSay(Full, "results_disk_full.png"),
                                                           {"room again", [] { return Select() != nullptr; },
                                                            [] {
                                                              gDiskFull = false;
                                                              ClickSkin(Select()->BtnMenu);
                                                            }}});
  O.Steps =
      Then(O.Steps, Then(TypeTheLesson([] {}), {{"stored", [] { return Results() != nullptr; },
                                                 [Full] {
                                                   SCN_CHECK(Results()->Memo1->Lines()->Strings(0) != Full);
                                                   ClickSkin(Results()->BtnClose);
                                                 }},
                                                BackToTheMenuFromTheSelection(),
                                                CloseWithTheMenuButton()}));
  const TRun Run = RunProgram(Folder, O);
  ExpectClean(Run);
  EXPECT_EQ(Run.Status, 0);
  EXPECT_EQ(Folder.Rows("practice", "ID_STUDENT").size(), 1u);
}

std::unique_ptr<TProbeProcess> gOtherPc;

// Another PC hangs inside its save. This PC's exercise cannot be stored: the results say that
// another computer keeps the database busy and that it will be stored later, and it is, once the
// other PC goes on. A second one kept when the program is closed while the other PC still hangs
// is said to be lost.
TEST(DatabaseTroubleScenario, AnExerciseKeptOutByAFrozenPcIsStoredOnceItGoesOnOrSaidToBeLost) {
  TInstallFolder Folder;
  if (!InstallLesson(Folder)) GTEST_SKIP() << "the installation has not been built";
  const int Ola = Folder.AddStudent("Ola", -1, "W"), S = Folder.AddStudent("Ala", -1, "W");
  TRunOptions O;
  O.Settings = QuietStart(S);
  const std::string Path = Folder.Path();
  O.Before = [Path, Ola] {
    RegisterExercisePages();
    SetTickSource(FakeTick);
    gOtherPc = std::make_unique<TProbeProcess>(VX_SESSION_PROBE, Path, -1, Ola);
    SCN_CHECK(gOtherPc->LoggedOn());
  };
  auto Freeze = [] { SCN_CHECK_EQ(gOtherPc->Command("freeze netstat"), std::string("frozen")); };
  const std::string Kept = Fmt("ERR521", {DataFolder(Folder)});
  O.Steps = Then(TypeTheLesson(Freeze), {ResultsSay(Kept, "results_database_busy.png"),
                                         {"the other PC goes on", [] { return Select() != nullptr; },
                                          [&Folder] {
                                            gOtherPc->Continue();
                                            SCN_CHECK_EQ(gOtherPc->Next(), std::string("saved"));
                                            SCN_CHECK_EQ(DM->PendingSaves(), 1);
                                            DM->FSessionTimerOnTimer(nullptr);
                                            SCN_CHECK_EQ(DM->PendingSaves(), 0);
                                            SCN_CHECK_EQ(Folder.Rows("practice", "ID_STUDENT").size(), 2u);
                                            ClickSkin(Select()->BtnMenu);
                                          }}});
  O.Steps = Then(
      O.Steps, Then(TypeTheLesson(Freeze),
                    {ResultsSay(Kept, "results_database_busy_again.png"), BackToTheMenuFromTheSelection(),
                     CloseWithTheMenuButton(),
                     WaitForText(Fmt("ERR522", {1, DataFolder(Folder)}), "OK", "close_exercise_lost.png")}));
  O.AtEnd = [] { gOtherPc.reset(); };
  const TRun Run = RunProgram(Folder, O);
  ExpectClean(Run);
  EXPECT_EQ(Run.Status, 0);
  EXPECT_EQ(Folder.Rows("practice", "ID_STUDENT"),
            (std::vector<std::string>{std::to_string(Ola), std::to_string(S), std::to_string(Ola)}));
}

}  // namespace
