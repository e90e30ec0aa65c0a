// Every way a table's files are deleted, renamed or made anew, tried while another program has the
// table open (as a running vx keeps its tables open): the engine refuses each with "Access denied",
// the database creator refuses the folder and says who uses it, the table keeps its files, and a
// row the other program adds afterwards is stored in them.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "dbengine/sql/sql_exec.h"
#include "dbengine/sql/tests/sql_exec_test_util.h"
#include "dbengine/storage/data_cursor.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/file_layer.h"
#include "dbengine/storage/journal.h"
#include "dbengine/storage/table_check.h"
#include "dbengine/storage/table_files.h"
#include "dbengine/storage/tests/crash_fixture.h"
#include "tools/vxdb-create/tests/creator_fixture.h"
#include "tools/vxdb-create/vxdb_schema.h"

namespace {

using sqltest::TCommandPeer;

// Another program on the database: it keeps table config open (unless told "close"), answers
// "ready" once it holds it, and runs the statements it is sent.
void HoldConfig(TCommandPeer& Peer, const std::string& Dir, const std::string& Private) {
  TDataSession S;
  S.SetPrivateDir(Private);
  TDataDirectory* D = S.OpenDirectory("db", Dir);
  TDataCursor Holder(D);
  Holder.SetTableName("config");
  Holder.Open();
  TSQLExecutor X(D);
  Peer.Serve([&](const std::string& Command) {
    if (Command == "close")
      Holder.Close();
    else if (Command != "ready")
      X.ExecSQL(Command);
  });
  Holder.Close();
}

class HeldTableTest : public CreatorFixture {
 public:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(CreatorFixture::SetUp());
    ASSERT_EQ(Run(Data), 0) << Err;
  }
  // The PARAM column of config, read by a session of this process that ends with the call.
  std::vector<std::string> Params() {
    TDataSession S;
    S.SetPrivateDir(Private);
    TDataDirectory* D = S.OpenDirectory("db", Data);
    TSQLExecutor X(D);
    X.ExecSQL("SELECT PARAM FROM config");
    std::vector<std::string> R;
    for (const auto& Row : sqltest::CursorRows(X.ResultCursor())) R.push_back(Row.front());
    return R;
  }
  bool Exists(const std::string& File) const { return std::filesystem::exists(Data + File); }
};

TEST_F(HeldTableTest, NoTableIsDeletedRenamedOrMadeAnewWhileAnotherProgramHasItOpen) {
  const std::vector<std::string> Made = Params();
  ASSERT_EQ(Made.size(), 9u);
  auto Peer = std::make_unique<TCommandPeer>(
      [Where = Data, Priv = Private](TCommandPeer& P) { HoldConfig(P, Where, Priv); });
  ASSERT_EQ(Peer->Do("ready"), 'y');
  const std::string Refused = "VXDB Engine Error # 11013 Access denied to table 'config.DAT'";
  const std::string FolderInUse =
      "status 1: vxdb-create: The directory " + Data +
      " is in use by 1 session on this computer: no table is replaced; close vx (and "
      "every other program using the database) on every computer and run "
      "vxdb-create --force again\n";
  std::vector<std::string> Expected = Made;
  int N = 0;
  for (const TTableChange& R : TableChanges()) {
    SCOPED_TRACE(R.What);
    std::string Message;
    {
      TDataSession S;
      S.SetPrivateDir(Private);
      Message = R.Act(*this, S.OpenDirectory("db", Data), "config");
    }
    EXPECT_EQ(Message, R.TheCreator ? FolderInUse : Refused);
    EXPECT_TRUE(Exists("config.DAT") && Exists("config.IDX"));
    EXPECT_FALSE(Exists("config_old.DAT") || Exists("config.DBK") || Exists("config.IBK"));
    // The other program goes on, and what it adds is in the table.
    const std::string Row = "held " + std::to_string(++N);
    EXPECT_EQ(Peer->Do("INSERT INTO config (PARAM, [VALUE]) VALUES ('" + Row + "', 'x')"), 'y');
    Expected.push_back(Row);
    EXPECT_EQ(Params(), Expected);
  }
  // With no table open the other program still uses the folder (its journal): the creator refuses
  // the folder all the same.
  ASSERT_EQ(Peer->Do("close"), 'y');
  EXPECT_EQ(Run("--force " + Data), 1);
  EXPECT_EQ("status 1: " + Err, FolderInUse);
  EXPECT_EQ(Params(), Expected);
  // Once it ends, the folder is made anew.
  Peer.reset();
  EXPECT_EQ(Run("--force " + Data), 0) << Err;
  EXPECT_EQ(Params(), Made);
}

// A folder in which one table file is marked read-only (nobody may write it) keeps every table:
// the creator says which file stops it before it replaces any, whoever runs it.
TEST_F(HeldTableTest, TheCreatorReplacesNoTableOfAFolderWithAReadOnlyFile) {
  const std::vector<std::string> Made = Params();
  {
    TDataSession S;
    S.SetPrivateDir(Private);
    TSQLExecutor(S.OpenDirectory("db", Data)).ExecSQL("INSERT INTO config (PARAM) VALUES ('kept')");
  }
  ASSERT_EQ(chmod((Data + "bomber.DAT").c_str(), 0444), 0);
  EXPECT_EQ(Run("--force " + Data), 1);
  EXPECT_EQ(Err, "vxdb-create: The file " + Data +
                     "bomber.DAT is read-only (nobody may write it): no table is replaced\n");
  std::vector<std::string> Expected = Made;
  Expected.push_back("kept");
  EXPECT_EQ(Params(), Expected);
  for (const char* T : {"group", "student", "bomber"}) EXPECT_TRUE(Exists(std::string(T) + ".DAT")) << T;
}

// A program that ended without leaving the folder (killed between two saves or inside one, or gone
// with the machine in a power cut, after which the machine started again) leaves its log of
// commits behind, and no running program holds it: the creator settles it as the check does, says
// what it did, and makes the folder anew. Every table is then the creator's, sound, and no log is
// left.
TEST_F(HeldTableTest, ALogThatNoRunningProgramHoldsIsSettledAndTheFolderMadeAnew) {
  struct TCase {
    const char* What;
    bool PowerCut, InsideACommit;
    const char* Said;
  };
  const std::string Settled =
      "vxdb-create: VXDB.JNL: left by a program that ended: every commit in it is in the tables, and it "
      "is emptied\n";
  const std::string Completed =
      "vxdb-create: VXDB.JNL: a commit of a program that ended while writing it is completed\n";
  const TCase Cases[] = {
      {"a program of this machine start killed between saves", false, false, Settled.c_str()},
      {"a program of this machine start killed inside a commit", false, true, Completed.c_str()},
      {"a power cut between saves", true, false, Completed.c_str()},
      {"a power cut inside a commit", true, true, Completed.c_str()},
  };
  const std::vector<std::string> Made = Params();
  static bool GPowerCut = false;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    std::filesystem::remove_all(Data);
    ASSERT_EQ(Run(Data), 0) << Err;
    GPowerCut = C.PowerCut;
    std::string Text;
    const int Ended = cursortest::RunInChild(
        [&](std::string&) {
          // Writes in place reach the disk only when synced: a power cut loses those not synced.
          if (C.PowerCut) KeepUnsyncedWrites(true);
          TDataSession S;
          S.SetPrivateDir(Private);
          TSQLExecutor X(S.OpenDirectory("db", Data));
          for (int I = 1; I <= 3; ++I)
            X.ExecSQL("INSERT INTO config (PARAM) VALUES ('saved " + std::to_string(I) + "')");
          if (C.InsideACommit) {
            // The commit is in the log; its first write in place is not made.
            SetDiskFaultHook([](TDiskOp Op, const char* Path) {
              if (Op == TDiskOp::Write && !crashtest::IsLogPath(Path)) {
                if (GPowerCut) DropUnsyncedWrites();
                _exit(42);
              }
              return 0;
            });
            X.ExecSQL("INSERT INTO config (PARAM) VALUES ('saved 4')");
          }
          if (C.PowerCut) DropUnsyncedWrites();
          _exit(42);
          return 0;
        },
        Text);
    ASSERT_EQ(Ended, 42) << Text;
    const TJournalInfo Left = InspectJournal(Data);
    ASSERT_TRUE(Left.Exists && Left.Frames > 0);
    // A power cut also loses the log's note that the last commit is in place.
    ASSERT_EQ(Left.Pending, C.InsideACommit || C.PowerCut);
    EXPECT_EQ(Run("--force " + Data), 0);
    EXPECT_EQ(Err, C.Said);
    EXPECT_EQ(Params(), Made);
    {
      TDataSession S;
      S.SetPrivateDir(Private);
      TDataDirectory* D = S.OpenDirectory("db", Data);
      for (const std::string& T : VXSchemaTables()) EXPECT_TRUE(CheckTable(D, T).Sound()) << T;
    }
    EXPECT_FALSE(InspectJournal(Data).Exists);
    EXPECT_EQ(KeptJournals(Data), std::vector<std::string>());
  }
}

}  // namespace
