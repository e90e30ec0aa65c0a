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
#include "dbengine/storage/table_files.h"
#include "tools/vxdb-create/tests/creator_fixture.h"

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

}  // namespace
