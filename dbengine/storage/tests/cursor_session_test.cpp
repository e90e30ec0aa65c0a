/*
 * Exercises the storage engine's session layer: starting and stopping the engine and choosing the
 * current session, session passwords and private folder, directories shared by their resolved path
 * with reference counts, and opening, creating, renaming and deleting tables on disk and in
 * memory. It also covers temporary table names, directory-wide transactions, the sweeps that
 * remove stale temporary tables and the private folders of dead programs, and moving a table file
 * across file systems. The fixture installs MakeTestTableFiles as the table file factory, so
 * tables here are backed by header-only test files. Each test gets a fresh session and temporary
 * folder, and both are discarded afterwards. Several tests fork a child that holds files open,
 * using pipes to order the steps.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include "dbengine/storage/data_session.h"
#include "dbengine/storage/engine_common.h"
#include "dbengine/storage/engine_errors.h"
#include "dbengine/storage/private_folder.h"
#include "dbengine/storage/tests/cursor_test_files.h"
#include "dbengine/storage/tests/data_cursor_test_util.h"

namespace {

namespace fs = std::filesystem;

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installed before any table is made, so every table opened in these tests gets its files from
    // MakeTestTableFiles.
    SetTableFilesFactory(MakeTestTableFiles);
    // Tests join file names straight onto Dir, so it ends in a separator; an empty result means
    // the folder could not be made.
    Dir = cursortest::TempFolder("vxses");
    ASSERT_FALSE(Dir.empty());
    // Owned raw by the fixture and deleted in TearDown before the folder is removed.
    Session = new TDataSession();
  }
  void TearDown() override {
    delete Session;
    fs::remove_all(Dir);
  }
  // A one-field definition; with Blobs true the table gets a BLOB file as well, as the .BLB checks
  // below show.
  TTableDefinition Definition(bool Blobs = false) {
    TTableDefinition D;
    D.Fields.resize(1);
    D.Fields[0].fill(0);
    D.Fields[0][84] = Blobs ? 3 : 6;
    return D;
  }
  // Creates a table and closes it again.
  void Create(TDataDirectory* D, const std::string& Name, bool InMemory = false, bool Blobs = false) {
    TDataTable* T = nullptr;
    // Closing right away lets a test open the table fresh, so its RefCount starts from its own
    // opens.
    ASSERT_EQ(D->CreateTable(Name, T, false, InMemory, Definition(Blobs)), 0);
    ASSERT_EQ(D->CloseTable(T, false), 0);
  }
  std::string Dir;
  TDataSession* Session = nullptr;
};

// Before StartEngine, CurrentSession throws instead of returning null; after StopEngine it throws
// again.
TEST(EngineState, CurrentSessionNeedsTheEngineAndFollowsStartAndStop) {
  StopEngine();
  try {
    CurrentSession();
    FAIL() << "no error before the start";
  } catch (const EVXDBEngineError& E) {
    EXPECT_EQ(E.ErrorCode(), ecNotInitialized);
    // The message carries the code and its text in one fixed format.
    EXPECT_EQ(E.Message(), "VXDB Engine Error # 10758 Engine not initialized");
  }
  StartEngine();
  TDataSession* Global = CurrentSession();
  ASSERT_NE(Global, nullptr);
  StartEngine();  // a second start changes nothing
  EXPECT_EQ(CurrentSession(), Global);
  TDataSession* Own = nullptr;
  NewSession(Own);
  SetCurrentSession(Own);
  EXPECT_EQ(CurrentSession(), Own);
  // The values a freshly made session starts with.
  EXPECT_EQ(Own->LockRetryCount, 15);
  EXPECT_EQ(Own->LockWaitTime, 100);
  EXPECT_FALSE(Own->StrictChangeDetection);
  EXPECT_FALSE(Own->ForceBufferFlush);
  // FreeSession nulls the caller's pointer and makes the global session current again.
  FreeSession(Own);
  EXPECT_EQ(Own, nullptr);
  EXPECT_EQ(CurrentSession(), Global);
  TDataSession* None = nullptr;
  // Freeing a null session is expected to do nothing and not throw.
  FreeSession(None);  // ignored
  StopEngine();
  EXPECT_THROW(CurrentSession(), EVXDBEngineError);
}

TEST_F(SessionTest, PasswordsPrivateDirectoryAndStartDirectory) {
  EXPECT_EQ(Session->StartDirectory.back(), '/');
  EXPECT_EQ(Session->GetPrivateDir(), Session->StartDirectory);
  // Surrounding blanks are trimmed and the missing final separator is added, so the stored folder
  // equals Dir.
  Session->SetPrivateDir("  " + Dir.substr(0, Dir.size() - 1) + " ");
  EXPECT_EQ(Session->GetPrivateDir(), Dir);
  // An empty folder name leaves the earlier setting in place.
  Session->SetPrivateDir("");
  EXPECT_EQ(Session->GetPrivateDir(), Dir);

  // Four adds leave two entries: names are compared case-sensitively, so "Secret" and "secret"
  // differ, the repeat is dropped, and the empty name is ignored.
  Session->AddPassword("Secret");
  Session->AddPassword("secret");
  Session->AddPassword("Secret");
  Session->AddPassword("");
  EXPECT_EQ(Session->Passwords.size(), 2u);
  EXPECT_TRUE(Session->HasPassword("secret"));
  EXPECT_FALSE(Session->HasPassword("SECRET"));
  // Removal also matches exactly by case, so this removes nothing.
  Session->RemovePassword("SECRET");
  EXPECT_EQ(Session->Passwords.size(), 2u);
  Session->RemovePassword("Secret");
  EXPECT_FALSE(Session->HasPassword("Secret"));
  EXPECT_TRUE(Session->HasPassword("secret"));
  Session->RemoveAllPasswords();
  EXPECT_TRUE(Session->Passwords.empty());
}

TEST_F(SessionTest, DirectoriesAreSharedByTheirUniversalPath) {
  // The memory alias is matched without regard to case and its path is ignored, so both calls
  // return one object with two references and empty paths.
  TDataDirectory* M1 = Session->OpenDirectory("memory", "/anything");
  TDataDirectory* M2 = Session->OpenDirectory("MEMORY", "");
  EXPECT_EQ(M1, M2);
  EXPECT_EQ(M1->RefCount, 2u);
  EXPECT_TRUE(M1->Path.empty());
  EXPECT_TRUE(M1->UniversalPath.empty());

  fs::create_directory(Dir + "sub");
  fs::create_symlink(Dir + "sub", Dir + "link");
  // A real folder, a symbolic link to it, and a path with "..", "//" and a trailing slash all
  // resolve to one universal path, giving one shared object with three references.
  TDataDirectory* A = Session->OpenDirectory("db", Dir + "sub");
  TDataDirectory* B = Session->OpenDirectory("other", Dir + "link/");
  TDataDirectory* C = Session->OpenDirectory("third", Dir + "sub/../sub//");
  EXPECT_EQ(A, B);
  EXPECT_EQ(A, C);
  EXPECT_EQ(A->RefCount, 3u);
  EXPECT_EQ(A->Path, Dir + "sub/");
  EXPECT_NE(A, M1);

  // An empty path means the session's start folder, a separate entry from the memory directory.
  TDataDirectory* Cwd = Session->OpenDirectory("db", "");
  EXPECT_EQ(Cwd->Path, Session->StartDirectory);

  // Each close drops one reference; the object is freed when the last one goes.
  EXPECT_EQ(Session->CloseDirectory(A), 0);
  EXPECT_EQ(Session->CloseDirectory(A), 0);
  EXPECT_EQ(Session->CloseDirectory(A), 0);  // freed now
  TDataDirectory Stranger;
  // A directory not in the session's list is refused instead of being freed.
  EXPECT_EQ(Session->CloseDirectory(&Stranger), -ecAccessDenied);
  // Left are the memory directory and the start-folder directory.
  EXPECT_EQ(Session->Directories.size(), 2u);
}

TEST_F(SessionTest, OpenTableSharesOneTableAndRefusesExclusiveConflicts) {
  TDataDirectory* D = Session->OpenDirectory("db", Dir);
  Create(D, "student");
  TDataTable* T1 = nullptr;
  TDataTable* T2 = nullptr;
  // The table name is matched without case, and its ".dat" extension and surrounding blanks are
  // dropped, so both opens share one table with RefCount 2.
  ASSERT_EQ(D->OpenTable("STUDENT.dat", T1, false, false, false, false, false), 0);
  ASSERT_EQ(D->OpenTable(" student ", T2, false, false, false, false, false), 0);
  EXPECT_EQ(T1, T2);
  EXPECT_EQ(T1->RefCount, 2);
  TDataTable* T3 = nullptr;
  // The last flag asks for exclusive use, which is refused while the table is shared.
  EXPECT_EQ(D->OpenTable("student", T3, false, false, false, false, true), -ecAccessDenied);
  EXPECT_EQ(D->OpenTable("student", T3, false, false, false, true, true), 0);  // forced (a clone)
  EXPECT_EQ(T1->RefCount, 3);
  // Renaming or deleting an open table is refused.
  EXPECT_EQ(D->RenameTable("student", "pupil", false, false), -ecAccessDenied);
  EXPECT_EQ(D->DeleteTable("student", false), -ecAccessDenied);
  // Three closes take RefCount from 3 to 0 and drop the table from Tables, so a fourth close finds
  // nothing.
  for (int I = 0; I < 3; ++I) EXPECT_EQ(D->CloseTable(T1, false), 0);
  EXPECT_TRUE(D->Tables.empty());
  EXPECT_EQ(D->CloseTable(T1, false), -ecInvalidPath);  // no longer listed
  // A table opened exclusively refuses a shared open.
  ASSERT_EQ(D->OpenTable("student", T1, false, false, false, false, true), 0);
  EXPECT_EQ(D->OpenTable("student", T2, false, false, false, false, false), -ecAccessDenied);
  EXPECT_EQ(D->CloseTable(T1, false), 0);
}

TEST_F(SessionTest, MissingIndexFileIsRecreatedAndAMissingTableFails) {
  TDataDirectory* D = Session->OpenDirectory("db", Dir);
  Create(D, "lesson");
  // With the index file gone, opening the table rebuilds it and marks IndexRecreated.
  ASSERT_TRUE(fs::remove(Dir + "lesson.IDX"));
  TDataTable* T = nullptr;
  ASSERT_EQ(D->OpenTable("lesson", T, false, false, false, false, false), 0);
  EXPECT_TRUE(T->IndexRecreated);
  EXPECT_TRUE(fs::exists(Dir + "lesson.IDX"));
  // Must not throw on the rebuilt index.
  T->CheckVersion();
  EXPECT_EQ(D->CloseTable(T, false), 0);

  try {
    // A missing table makes OpenTable throw instead of returning an error code.
    D->OpenTable("nothere", T, false, false, false, false, false);
    FAIL() << "opened a missing table";
  } catch (const EVXDBEngineError& E) {
    EXPECT_EQ(E.ErrorCode(), ecInvalidPath);
  }
  // The failed table stays listed for the caller's CloseTable, which removes it.
  ASSERT_EQ(D->Tables.size(), 1u);
  EXPECT_EQ(D->CloseTable(D->Tables[0], false), 0);
  EXPECT_TRUE(D->Tables.empty());
}

TEST_F(SessionTest, TableExistsRenameAndDeleteOnDiskAndInMemory) {
  TDataDirectory* D = Session->OpenDirectory("db", Dir);
  TDataDirectory* M = Session->OpenDirectory("MEMORY", "");
  // With BLOB fields, the disk table has three files; the memory copy has none on disk.
  Create(D, "course", false, true);
  Create(M, "course", true, true);
  EXPECT_TRUE(fs::exists(Dir + "course.BLB"));
  // Lookups ignore case and a ".dat" extension; the second argument says whether the table is in
  // memory.
  EXPECT_TRUE(D->TableExists("Course", false));
  EXPECT_TRUE(M->TableExists("course.dat", true));
  EXPECT_FALSE(M->TableExists("other", true));

  // A rename moves every file of the table, and the new names get upper-case extensions.
  EXPECT_EQ(D->RenameTable("course", "lessons", false, false), 0);
  EXPECT_FALSE(D->TableExists("course", false));
  EXPECT_TRUE(fs::exists(Dir + "lessons.DAT"));
  EXPECT_TRUE(fs::exists(Dir + "lessons.IDX"));
  EXPECT_TRUE(fs::exists(Dir + "lessons.BLB"));
  // With the third argument true, renaming a table onto its own name leaves a backup of each file.
  EXPECT_EQ(D->RenameTable("lessons", "lessons", true, false), 0);
  EXPECT_TRUE(fs::exists(Dir + "lessons.DBK"));
  EXPECT_TRUE(fs::exists(Dir + "lessons.IBK"));
  EXPECT_TRUE(fs::exists(Dir + "lessons.BBK"));

  EXPECT_EQ(M->RenameTable("course", "memcopy", false, true), 0);
  EXPECT_TRUE(M->TableExists("memcopy", true));
  EXPECT_FALSE(M->TableExists("course", true));
  EXPECT_EQ(M->DeleteTable("memcopy", true), 0);
  EXPECT_FALSE(M->TableExists("memcopy", true));
}

// A rename onto a name that another file holds already, for any one of the table's files, is
// refused before the first file moves: the table keeps every file, and the other file stays.
TEST_F(SessionTest, ARenameOntoANameAnotherFileHoldsMovesNoFile) {
  TDataDirectory* D = Session->OpenDirectory("db", Dir);
  Create(D, "course", false, true);
  for (const char* Ext : {".DAT", ".IDX", ".BLB"}) {
    SCOPED_TRACE(Ext);
    // Each pass plants a file under the new name for one extension only, so every file of the
    // table is tested as the one that blocks.
    std::ofstream(Dir + "lessons" + Ext) << "another file";
    EXPECT_EQ(D->RenameTable("course", "lessons", false, false), -ecUnknownOSError);
    for (const char* Kept : {".DAT", ".IDX", ".BLB"}) {
      EXPECT_TRUE(fs::exists(Dir + "course" + Kept)) << Kept;
      // Only the planted file exists under the new name: no file of the table moved.
      EXPECT_EQ(fs::exists(Dir + "lessons" + std::string(Kept)), std::string(Kept) == Ext) << Kept;
    }
    // Removing the planted file lets the next pass test a single obstacle, and the final rename
    // then succeeds.
    fs::remove(Dir + "lessons" + Ext);
  }
  EXPECT_EQ(D->RenameTable("course", "lessons", false, false), 0);
}

TEST_F(SessionTest, InMemoryTablesOutliveTheirLastCursor) {
  TDataDirectory* M = Session->OpenDirectory("MEMORY", "");
  Create(M, "scratch", true);
  TDataTable* T = nullptr;
  ASSERT_EQ(M->OpenTable("scratch", T, false, false, true, false, false), 0);
  // AddRecords only marks the headers dirty; WriteAll stores the new count, so it outlives the
  // close.
  TestFiles(T)->AddRecords(3);
  T->Files->WriteAll();
  EXPECT_EQ(M->CloseTable(T, false), 0);
  EXPECT_TRUE(M->TableExists("scratch", true));
  ASSERT_EQ(M->OpenTable("scratch", T, false, false, true, false, false), 0);
  // The in-memory table was kept after its last close, so the reopen sees the three records.
  EXPECT_EQ(T->Files->RecordCount(), 3);
  EXPECT_EQ(M->CloseTable(T, false), 0);
  EXPECT_EQ(M->DeleteTable("scratch", true), 0);
}

TEST_F(SessionTest, TempTableNamesStartWithThreadDigitsAndSkipTakenNumbers) {
  TDataDirectory* D = Session->OpenDirectory("db", Dir);
  // The prefix is five characters long even when the thread id has fewer digits.
  std::string Prefix = TempNamePrefix();
  ASSERT_EQ(Prefix.size(), 5u);  // also for short thread ids
  std::string Name;
  // The first free number is 0; once the table "…0.DAT" exists, the next name takes 1.
  D->GetTempTableName(false, Name);
  EXPECT_EQ(Name, Prefix + "0.DAT");
  EXPECT_TRUE(IsTempTableFileName(Name));
  Create(D, Name);
  D->GetTempTableName(false, Name);
  EXPECT_EQ(Name, Prefix + "1.DAT");
  TDataDirectory* M = Session->OpenDirectory("MEMORY", "");
  // The memory directory keeps its own names, so 0 is free there again.
  M->GetTempTableName(true, Name);
  EXPECT_EQ(Name, Prefix + "0.DAT");
}

TEST_F(SessionTest, TransactionsSpanTheDirectoryAndKeepClosedTablesUntilTheEnd) {
  TDataDirectory* D = Session->OpenDirectory("db", Dir);
  Create(D, "a");
  Create(D, "b");
  TDataTable* A = nullptr;
  TDataTable* B = nullptr;
  ASSERT_EQ(D->OpenTable("a", A, false, false, false, false, false), 0);
  // The first call returns nullptr; a second call, made while the transaction is active, returns
  // the directory.
  EXPECT_EQ(D->StartTransaction(), nullptr);
  EXPECT_EQ(D->StartTransaction(), D);
  ASSERT_EQ(D->OpenTable("b", B, false, false, false, false, false), 0);
  EXPECT_TRUE(A->InTransaction);
  EXPECT_TRUE(B->InTransaction);  // joined the active transaction
  TestFiles(A)->AddRecords(2);
  TestFiles(B)->AddRecords(5);
  // Closing B during the transaction keeps it in Tables until the transaction ends.
  EXPECT_EQ(D->CloseTable(B, false), 0);
  ASSERT_EQ(D->Tables.size(), 2u);  // kept, closed, until the transaction ends
  // Commit drops the closed B from Tables and clears the transaction flags of the directory and of
  // A.
  D->Commit();
  EXPECT_FALSE(D->InTransaction);
  ASSERT_EQ(D->Tables.size(), 1u);
  EXPECT_EQ(D->Tables[0], A);
  EXPECT_FALSE(A->InTransaction);
  ASSERT_EQ(D->OpenTable("b", B, false, false, false, false, false), 0);
  EXPECT_EQ(B->Files->RecordCount(), 5);
  EXPECT_EQ(A->Files->RecordCount(), 2);

  // Rollback discards the 7 added records, so A's count goes back to 2.
  D->StartTransaction();
  TestFiles(A)->AddRecords(7);
  D->Rollback();
  EXPECT_EQ(A->Files->RecordCount(), 2);
  EXPECT_EQ(D->CloseTable(A, false), 0);
  EXPECT_EQ(D->CloseTable(B, false), 0);
}

TEST_F(SessionTest, CreateTableRefusesAnOpenTableAndLeavesNothingOnFailure) {
  TDataDirectory* D = Session->OpenDirectory("db", Dir);
  Create(D, "x");
  TDataTable* T = nullptr;
  ASSERT_EQ(D->OpenTable("x", T, false, false, false, false, false), 0);
  TDataTable* N = nullptr;
  // A table that is open cannot be created over.
  EXPECT_EQ(D->CreateTable("x", N, false, false, Definition()), -ecAccessDenied);
  EXPECT_EQ(D->CloseTable(T, false), 0);

  // A failing file set: the BLOB file cannot be made because a directory has its name.
  fs::create_directory(Dir + "Y.BLB");
  // The name "y" becomes files named "Y.*", so the folder Y.BLB blocks the third file; the .DAT
  // and .IDX files already made are removed again.
  EXPECT_THROW(D->CreateTable("y", N, false, false, Definition(true)), EVXDBEngineError);
  EXPECT_FALSE(fs::exists(Dir + "Y.DAT"));
  EXPECT_FALSE(fs::exists(Dir + "Y.IDX"));
  EXPECT_TRUE(D->Tables.empty());
}

// ---- Stale temporary tables and moves across file systems ----

void Touch(const std::string& Path, time_t Mtime) {
  // Writes one byte, then sets both access and change time to Mtime.
  std::ofstream(Path) << "x";
  struct utimbuf U = {Mtime, Mtime};
  utime(Path.c_str(), &U);
}

TEST_F(SessionTest, SweepRemovesOnlyOldUnusedTemporaryTables) {
  const struct {
    const char* Name;
    bool Old;
    bool Removed;
  } Cases[] = {
      {"123450.DAT", true, true},  {"1234512.IDX", true, true},  {"123459.blb", true, true},
      {"123450.TXT", true, false}, {"12345.DAT", true, false},   {"student.DAT", true, false},
      {"1234a0.DAT", true, false}, {"543210.DAT", false, false},
  };
  time_t Now = time(nullptr);
  // Names are digits followed by .DAT, .IDX or .BLB in any case; a time an hour before Now is old,
  // one a minute after is not. So "12345.DAT" (prefix only), "1234a0.DAT", ".TXT" and the new
  // "543210.DAT" stay, and three files go.
  for (const auto& C : Cases) Touch(Dir + C.Name, C.Old ? Now - 3600 : Now + 60);
  // A live process holding an old temporary table open keeps it.
  Touch(Dir + "999990.DAT", Now - 3600);
  // Ready lets the child report that it opened the file; Done keeps the child alive, holding the
  // file, until the parent writes.
  int Ready[2], Done[2];
  ASSERT_EQ(pipe(Ready), 0);
  ASSERT_EQ(pipe(Done), 0);
  pid_t Child = fork();
  if (Child == 0) {
    TAbstractFile* F = nullptr;
    bool Ro = false;
    // The child opens the file through the engine's own file list, so the sweep sees it as in use.
    int H = EngineFileList().FileOpen(Dir + "999990.DAT", false, false, false, false, false, Ro, F);
    char C = H > 0 ? 'y' : 'n';
    (void)!write(Ready[1], &C, 1);
    (void)!read(Done[0], &C, 1);
    _exit(0);
  }
  char C = 0;
  ASSERT_EQ(read(Ready[0], &C, 1), 1);
  ASSERT_EQ(C, 'y');
  // The held file is skipped, so only the three old files from Cases count.
  EXPECT_EQ(SweepStaleTempTables(Dir, Now), 3);
  for (const auto& Case : Cases) EXPECT_EQ(fs::exists(Dir + Case.Name), !Case.Removed) << Case.Name;
  EXPECT_TRUE(fs::exists(Dir + "999990.DAT"));
  (void)!write(Done[1], &C, 1);
  int Status = 0;
  waitpid(Child, &Status, 0);
  // With the child gone, the same file is removed at the second sweep.
  EXPECT_EQ(SweepStaleTempTables(Dir, Now), 1);  // its holder is gone now
  EXPECT_FALSE(fs::exists(Dir + "999990.DAT"));
}

// ---- Private folders of programs that died ----

// The folders a program's killed work leaves in the temporary folder are removed, and nothing else
// is: not the folder of a program still running (another process or this one), of another user, of
// an earlier version of the tools (no lock file), nor anything that is not such a folder. What a link
// inside a dead folder names stays where it is. Another user's sweep leaves this user's folders.
TEST_F(SessionTest, TheSweepRemovesThePrivateFoldersOfDeadProgramsAndNothingElse) {
  const std::string Tmp = Dir + "tmp/", Outside = Dir + "outside/";
  fs::create_directories(Tmp);
  fs::create_directories(Outside);
  std::ofstream(Outside + "keep.txt") << "x";
  // Private folders made in Tmp by this process.
  auto MadeInTmp = [&](const std::string& Prefix) {
    const char* Was = getenv("TMPDIR");
    const std::string Saved = Was != nullptr ? Was : "";
    setenv("TMPDIR", Tmp.c_str(), 1);
    auto F = std::make_unique<TPrivateFolder>(Prefix);
    Saved.empty() ? unsetenv("TMPDIR") : setenv("TMPDIR", Saved.c_str(), 1);
    return F;
  };
  // This process's own, in use.
  const std::unique_ptr<TPrivateFolder> Own = MadeInTmp("vxdb-check");
  std::ofstream(Own->Path() + "work.DAT") << "in use";
  // A child makes its private folder in Tmp, makes a work table there and holds it open, says where
  // the folder is, then waits for the end of its pipe.
  struct TOwner {
    pid_t Pid = -1;
    std::string Folder;
    int Done = -1;
  };
  // The child makes a private folder holding a temporary table, writes the folder's path, and
  // blocks on Done until its write end is closed. If a pipe cannot be made, Pid stays -1 and
  // Folder empty.
  auto Owner = [&]() {
    TOwner O;
    int Ready[2], Done[2];
    if (pipe(Ready) != 0 || pipe(Done) != 0) return O;
    O.Pid = fork();
    if (O.Pid == 0) {
      close(Ready[0]);
      close(Done[1]);
      setenv("TMPDIR", Tmp.c_str(), 1);
      TPrivateFolder F("vxdbsql");
      TDataSession S;
      S.SetPrivateDir(F.Path());
      TDataDirectory* D = S.OpenDirectory("work", F.Path());
      TDataTable* T = nullptr;
      std::string Name;
      D->GetTempTableName(false, Name);
      if (D->CreateTable(Name, T, false, false, Definition(true)) != 0) _exit(1);
      (void)!write(Ready[1], F.Path().data(), F.Path().size());
      close(Ready[1]);
      char C;
      (void)!read(Done[0], &C, 1);
      _exit(0);
    }
    close(Ready[1]);
    close(Done[0]);
    char B[512];
    const ssize_t N = read(Ready[0], B, sizeof B);
    close(Ready[0]);
    if (N > 0) O.Folder.assign(B, static_cast<size_t>(N));
    // Keeping Done's write end open keeps the child alive.
    O.Done = Done[1];
    return O;
  };
  const TOwner Killed = Owner(), Live = Owner();
  ASSERT_FALSE(Killed.Folder.empty());
  ASSERT_FALSE(Live.Folder.empty());
  ASSERT_FALSE(fs::is_empty(Killed.Folder));
  // SIGKILL stops the child without any cleanup, leaving its folder and lock file behind.
  kill(Killed.Pid, SIGKILL);
  int Status = 0;
  waitpid(Killed.Pid, &Status, 0);
  ASSERT_TRUE(WIFSIGNALED(Status));
  close(Killed.Done);

  // A folder with a lock file nobody holds: its owner is gone.
  auto Dead = [&](const std::string& Name) {
    fs::create_directories(Tmp + Name + "/table");
    std::ofstream(Tmp + Name + "/" + kPrivateFolderLockName) << "";
    std::ofstream(Tmp + Name + "/table/123450.DAT") << "half a table";
    return Tmp + Name;
  };
  const std::string LinkedDead = Dead("vxdb-linked");
  // Links from the dead folder to a file and a folder outside it; the files they name must stay.
  fs::create_symlink(Outside + "keep.txt", LinkedDead + "/table/link.DAT");
  fs::create_directory_symlink(Outside, LinkedDead + "/folderlink");
  // Made by this version and kept for looking at: nobody's private folder any more.
  std::string Kept;
  {
    // Kept after its object is gone, so it belongs to no running program.
    auto K = MadeInTmp("vxdb-check");
    K->Keep();
    Kept = K->Path();
    std::ofstream(Kept + "look.txt") << "x";
  }
  const std::string DeadOutside = Outside + "vxdb-elsewhere";
  fs::create_directories(DeadOutside);
  std::ofstream(DeadOutside + "/" + kPrivateFolderLockName) << "";
  // A dead-looking folder outside Tmp, reached from Tmp only through a link; the link is not
  // followed, so its lock file stays.
  fs::create_directory_symlink(DeadOutside, Tmp + "vxdb-link");
  // A folder without a lock file, a locked folder with another prefix, and a plain file: none are
  // removed.
  fs::create_directories(Tmp + "vxdbsql.older");
  std::ofstream(Tmp + "vxdbsql.older/123450.DAT") << "an earlier version's";
  fs::create_directories(Tmp + "tool.abcdef");
  std::ofstream(Tmp + "tool.abcdef/" + kPrivateFolderLockName) << "";
  std::ofstream(Tmp + "vxdb-file") << "x";
  // Folder ends in a separator, so parent_path drops only the empty last element and filename is
  // the folder's own name.
  std::set<std::string> Removed = {fs::path(Killed.Folder).parent_path().filename().string(), "vxdb-linked"};
  // Only root can give files to another user id, so this part runs only as root.
  if (geteuid() == 0) {
    const std::string Theirs = Dead("vxdb-theirs");
    for (const auto& E : fs::recursive_directory_iterator(Theirs)) lchown(E.path().c_str(), 4321, 4321);
    lchown(Theirs.c_str(), 4321, 4321);
    // This user's dead folder, which another user may not enter: that user's sweep leaves it, and
    // does not fail.
    const std::string Mine = Dead("vxdb-mine");
    chmod(Mine.c_str(), 0700);
    // Makes Dir reachable for the other user, while Mine stays closed to it.
    chmod(Dir.c_str(), 0755);
    std::string Said;
    EXPECT_EQ(cursortest::RunInChild(
                  [&](std::string&) {
                    // Returns 3 if dropping to the other user fails; otherwise its sweep must
                    // remove nothing and not fail.
                    if (setgid(65534) != 0 || setuid(65534) != 0) return 3;
                    return SweepDeadPrivateFolders(Tmp);
                  },
                  Said),
              0);
    EXPECT_TRUE(fs::exists(Mine + "/table/123450.DAT"));
    Removed.insert("vxdb-mine");
  }
  // Expected is this listing minus Removed, and it is compared with what is left after the sweep.
  std::set<std::string> Before;
  for (const auto& E : fs::directory_iterator(Tmp)) Before.insert(E.path().filename().string());

  EXPECT_EQ(SweepDeadPrivateFolders(Tmp), static_cast<int>(Removed.size()));
  std::set<std::string> Left, Expected;
  for (const auto& E : fs::directory_iterator(Tmp)) Left.insert(E.path().filename().string());
  std::set_difference(Before.begin(), Before.end(), Removed.begin(), Removed.end(),
                      std::inserter(Expected, Expected.end()));
  EXPECT_EQ(Left, Expected);
  EXPECT_TRUE(fs::exists(Outside + "keep.txt"));
  EXPECT_TRUE(fs::exists(DeadOutside + "/" + kPrivateFolderLockName));
  EXPECT_TRUE(fs::exists(Own->Path() + "work.DAT"));
  EXPECT_TRUE(fs::exists(Kept + "look.txt"));
  EXPECT_FALSE(fs::is_empty(Live.Folder));
  if (geteuid() == 0) {
    EXPECT_TRUE(fs::exists(Tmp + "vxdb-theirs/table/123450.DAT"));
  }

  // Its program gone, the live one's folder goes at the next sweep too.
  close(Live.Done);
  waitpid(Live.Pid, &Status, 0);
  EXPECT_EQ(SweepDeadPrivateFolders(Tmp), 1);
  EXPECT_FALSE(fs::exists(Live.Folder));
}

TEST_F(SessionTest, RenameIntoAnotherFileSystemCopiesTheTable) {
  // A folder under /dev/shm is taken as a second file system; the test is skipped when it cannot
  // be made or shares a device with Dir.
  std::string Other = cursortest::TempFolder("vxses", "/dev/shm");
  if (Other.empty()) GTEST_SKIP() << "no second file system";
  struct stat A, B;
  ASSERT_EQ(stat(Dir.c_str(), &A), 0);
  ASSERT_EQ(stat(Other.c_str(), &B), 0);
  if (A.st_dev == B.st_dev) {
    fs::remove_all(Other);
    GTEST_SKIP() << "both folders on one file system";
  }
  std::string Payload(200000, '\0');
  // A byte pattern that is not all zero, e.g. I = 9 gives 279 % 251 = 28, so a bad copy is seen in
  // the comparison below.
  for (size_t I = 0; I < Payload.size(); ++I) Payload[I] = static_cast<char>(I * 31 % 251);
  std::ofstream(Other + "RESULT.DAT", std::ios::binary) << Payload;
  EXPECT_EQ(MoveTableFile(Other + "RESULT.DAT", Dir + "KEPT.DAT"), 0);
  EXPECT_FALSE(fs::exists(Other + "RESULT.DAT"));
  std::ifstream In(Dir + "KEPT.DAT", std::ios::binary);
  std::string Got((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  EXPECT_EQ(Got, Payload);
  // Never over an existing file.
  std::ofstream(Other + "AGAIN.DAT") << "new";
  // An existing destination makes the move fail, and the source stays.
  EXPECT_LT(MoveTableFile(Other + "AGAIN.DAT", Dir + "KEPT.DAT"), 0);
  EXPECT_TRUE(fs::exists(Other + "AGAIN.DAT"));
  fs::remove_all(Other);
}

}  // namespace
