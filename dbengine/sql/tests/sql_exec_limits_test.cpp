// Values at and past their limits in table statements: every number clause at the end of its range
// and one past it, the type arguments of column definitions, option values that look like the
// words around them, and decimals too large for the engine's decimal form. A value is kept as it
// was written or refused with a message that names it; never cut, wrapped or stored as another.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "dbengine/sql/expr_filters.h"
#include "dbengine/sql/tests/sql_exec_test_util.h"
#include "dbengine/storage/data_cursor.h"
#include "dbengine/storage/table_check.h"

using namespace sqltest;

namespace {

class LimitsTest : public SQLTest {
 protected:
  void SetUp() override {
    SQLTest::SetUp();
    RegisterEngineExpressions();
    Script({"CREATE TABLE n (ID AUTOINC, NAME CHAR(10), M BLOB(1, 1), PRIMARY KEY (ID))",
            "INSERT INTO n (NAME, M) VALUES ('one', 'first')",
            "INSERT INTO n (NAME, M) VALUES ('two', 'second')",
            "INSERT INTO n (NAME, M) VALUES ('three', 'third')"});
  }
  // The engine's message of the statement's failure, without its code ("" when it runs).
  std::string Failure(const std::string& SQL) {
    return Text([&] { Exec(SQL); });
  }
  template <class F>
  static std::string Text(F&& Body) {
    try {
      Body();
    } catch (const EVXDBEngineError& E) {
      return E.Errors.at(0).Text;
    }
    return std::string();
  }
  template <class F>
  auto WithCursor(const std::string& Table, F&& Body) {
    TDataCursor C(Dir);
    C.SetTableName(Table);
    C.Open();
    auto R = Body(C);
    C.Close();
    return R;
  }
  bool Sound(const std::string& Table) {
    // The statement lets go of the tables it kept open for the next one: the check takes them alone.
    Executor = std::make_unique<TSQLExecutor>(Dir);
    const TTableCheckResult R = CheckTable(Dir, Table);
    for (const std::string& P : R.Problems) ADD_FAILURE() << Table << ": " << P;
    return R.Sound();
  }
};

std::string SQLError(const std::string& Message) {
  return "SQL error - " + Message;
}

// A column definition's type arguments are checked as CAST checks them, with the same messages:
// DECIMAL(10,6) kept four decimals of what it was given, CHAR(0) kept nothing, CHAR('abc') and
// BLOB(1,9) were taken.
TEST_F(LimitsTest, ColumnTypeArgumentsAreCheckedAsCastChecksThem) {
  Exec("CREATE TABLE src (S CHAR(5), B BLOB(1, 1))");
  const std::string Length =
      "Length argument must be an integer greater than 0 and less than or equal to 250";
  struct TCase {
    const char* Type;
    const char* CastSource;  // a column CAST accepts for the type
    std::string Message;     // of the column definition; "" when the type is taken
  } Cases[] = {
      {"CHAR(0)", "S", Length + " in column definition"},
      {"CHAR(251)", "S", Length + " in column definition"},
      {"CHAR('abc')", "S", "Length argument must be an integer in column definition"},
      {"VARCHAR(0)", "S", Length + " in column definition"},
      {"BYTES(0)", "S", Length + " in column definition"},
      {"BYTES(251)", "S", Length + " in column definition"},
      {"DECIMAL(10,5)", "S",
       "Scale argument must be an integer less than or equal to 4 for the BCD data type column definition"},
      {"DECIMAL(10,6)", "S",
       "Scale argument must be an integer less than or equal to 4 for the BCD data type column definition"},
      {"DECIMAL(10,'x')", "S", "Scale argument must be an integer in column definition"},
      {"BLOB(1,0)", "B",
       "BLOB type argument must be an integer greater than 0 and less than or equal to 5 in column "
       "definition"},
      {"BLOB(1,8)", "B",
       "BLOB type argument must be an integer greater than 0 and less than or equal to 5 in column "
       "definition"},
      {"BLOB(1,9)", "B",
       "BLOB type argument must be an integer greater than 0 and less than or equal to 5 in column "
       "definition"},
      {"BLOB('a',1)", "B",
       "First BLOB type argument must be an integer with the value of 1 in column definition"},
      {"BLOB(1,'a')", "B", "BLOB type argument must be an integer in column definition"},
      {"CHAR(1)", "S", ""},
      {"CHAR(250)", "S", ""},
      {"BYTES(250)", "S", ""},
      {"DECIMAL(10,4)", "S", ""},
      {"BLOB(1,7)", "B", ""},
  };
  int N = 0;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Type);
    const std::string T = "c" + std::to_string(++N);
    const std::string Want = C.Message.empty() ? "" : SQLError(C.Message);
    EXPECT_EQ(Failure("CREATE TABLE " + T + " (K INTEGER, V " + C.Type + ")"), Want);
    EXPECT_EQ(Dir->TableExists(T, false), C.Message.empty());
    EXPECT_EQ(Failure("ALTER TABLE n ADD V " + std::string(C.Type)), Want);
    if (C.Message.empty()) {
      Exec("ALTER TABLE n DROP V");
      continue;
    }
    EXPECT_EQ(Failure("ALTER TABLE n REDEFINE NAME NAME " + std::string(C.Type)), Want);
    // CAST says the same of the same type, in its own clause.
    std::string Cast = Failure("SELECT CAST(" + std::string(C.CastSource) + " AS " + C.Type + ") FROM src");
    const std::string Clause = "source columns";
    ASSERT_GT(Cast.size(), Clause.size());
    EXPECT_EQ(Cast.substr(0, Cast.size() - Clause.size()) + "column definition", Want);
  }
  EXPECT_EQ(Query("SELECT * FROM n ORDER BY ID"),
            (TRows{{"1", "one", "first"}, {"2", "two", "second"}, {"3", "three", "third"}}));
  // The types taken keep what they are given.
  Exec("CREATE TABLE kept (P DECIMAL(10,4), C1 CHAR(1), C250 CHAR(250), M BLOB(1,1))");
  Exec("INSERT INTO kept VALUES (1.1234, 'x', '" + std::string(250, 'w') + "', 'memo')");
  EXPECT_EQ(Query("SELECT P, C1, C250, M FROM kept"),
            (TRows{{"1.1234", "x", std::string(250, 'w'), "memo"}}));
  // A memo redefined as a memo stays one (its kind was lost on REDEFINE).
  Exec("ALTER TABLE kept REDEFINE M M BLOB(1,1)");
  EXPECT_EQ(Query("SELECT M FROM kept WHERE M = 'memo'"), (TRows{{"memo"}}));
}

}  // namespace
