// SELECT … INTO a table of a folder that already holds it, with a select list whose table the files
// refuse (a record past 65,535 bytes, more than 64 BLOB fields) or a disk error while the new files
// are written: the statement fails and the table it was to replace keeps every row and memo, sound,
// with nothing of the new table left beside it or in the private folder.
#include "dbengine/sql/sql_exec.h"
#include "dbengine/storage/tests/restructure_kill_fixture.h"

namespace {

using namespace restructkill;

class SelectIntoReplaceTest : public RestructureKillFixture {};

// The select list's columns: Count of them, each the column Column of src.
std::string Columns(const char* Column, int Count) {
  std::string S;
  for (int I = 1; I <= Count; ++I)
    S += std::string(I > 1 ? ", " : "") + Column + " AS " + Column + std::to_string(I);
  return S;
}

TEST_F(SelectIntoReplaceTest, ASelectListTheFilesRefuseLeavesTheTableItWasToReplaceWhole) {
  ASSERT_EQ(InChild([](TDataDirectory* D) {
              TSQLExecutor X(D);
              X.ExecSQL("CREATE TABLE src (C CHAR(250), M BLOB(1, 1))");
              X.ExecSQL("INSERT INTO src (C, M) VALUES ('text', 'memo')");
              return 0;
            }),
            0);
  const std::vector<std::string> Source = {"src.BLB", "src.DAT", "src.IDX"};
  ASSERT_EQ(Strays(Path), Source);
  struct TCase {
    const char* What;
    std::string Select;
    bool DiskError;
    const char* Message;
  };
  const TCase Cases[] = {
      {"a record past 65,535 bytes", Columns("C", 262), false,
       "VXDB Engine Error # 9477 Maximum record size exceeded in table 't.DAT'"},
      {"65 BLOB fields", Columns("M", 65), false,
       "VXDB Engine Error # 9498 Too many blob fields or invalid blob block size specified for table "
       "'t.DAT'"},
      {"a disk error while the new files are written", "C, M", true,
       "VXDB Engine Error # 9218 Error writing to table 't.DAT': Input/output error"},
  };
  for (const TCase& K : Cases) {
    SCOPED_TRACE(K.What);
    std::string Text;
    const int Rc = InChild(
        [&](TDataDirectory* D) {
          TSQLExecutor X(D);
          if (K.DiskError) crashtest::FailFirstTableWrite();
          X.ExecSQL("SELECT " + K.Select + " INTO \"" + Path + "t\" FROM src");
          return 0;
        },
        &Text);
    EXPECT_EQ(Rc, 99);
    EXPECT_EQ(Text, K.Message);
    EXPECT_EQ(Found(), "NAME(20) BYNAME BYAGE");
    EXPECT_EQ(Strays(Path), Source);
    std::vector<std::string> Left;
    for (const auto& E : std::filesystem::directory_iterator(Private))
      if (E.path().filename() != kJournalName) Left.push_back(E.path().filename().string());
    EXPECT_EQ(Left, std::vector<std::string>());
  }
}

}  // namespace
