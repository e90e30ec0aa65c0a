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

// Every number clause of the statements at its largest value and the next one, and below its
// smallest: the largest is taken as written, anything past it is a parse error naming the clause
// (they were cut to 16 or 32 bits: AT 4294967297 put a column first, LAST AUTOINC 4294967297 left
// the counter at 1 and the next insert damaged the table, BLOB BLOCK SIZE 66048 became 512).
TEST_F(LimitsTest, EveryNumberClauseTakesItsRangeAndRefusesWhatLiesPastIt) {
  struct TCase {
    std::string SQL;
    std::string Message;  // "" when the statement runs
  } Cases[] = {
      // AT: a column position, at most as many as a table's columns.
      {"ALTER TABLE n ADD X INTEGER AT 1024", "SQL error - AT column position must be between 1 and 4"},
      {"ALTER TABLE n ADD X INTEGER AT 1025",
       SQLError("Integer from 1 to 1024 expected in column position, instead found '1025'")},
      {"ALTER TABLE n ADD X INTEGER AT 4294967297",
       SQLError("Integer from 1 to 1024 expected in column position, instead found '4294967297'")},
      {"ALTER TABLE n ADD X INTEGER AT 0",
       SQLError("Integer from 1 to 1024 expected in column position, instead found '0'")},
      {"ALTER TABLE n REDEFINE NAME NAME CHAR(10) AT -4294967295",
       SQLError("Integer from 1 to 1024 expected in column position, instead found '-4294967295'")},
      // BLOB BLOCK SIZE: 16 bits, and no block smaller than 64 bytes.
      {"CREATE TABLE b1 (M BLOB(1, 1), BLOB BLOCK SIZE 65535)", ""},
      {"CREATE TABLE b2 (M BLOB(1, 1), BLOB BLOCK SIZE 65536)",
       SQLError("Integer from 64 to 65535 expected in BLOB block size, instead found '65536'")},
      {"CREATE TABLE b2 (M BLOB(1, 1), BLOB BLOCK SIZE 66048)",
       SQLError("Integer from 64 to 65535 expected in BLOB block size, instead found '66048'")},
      {"CREATE TABLE b3 (M BLOB(1, 1), BLOB BLOCK SIZE 64)", ""},
      {"CREATE TABLE b2 (M BLOB(1, 1), BLOB BLOCK SIZE 63)",
       SQLError("Integer from 64 to 65535 expected in BLOB block size, instead found '63'")},
      {"ALTER TABLE n ADD Y INTEGER BLOB BLOCK SIZE 65536",
       SQLError("Integer from 64 to 65535 expected in BLOB block size, instead found '65536'")},
      // USER MAJOR / MINOR VERSION: 16 bits.
      {"CREATE TABLE v1 (A INTEGER, USER MAJOR VERSION 65535 USER MINOR VERSION 65535)", ""},
      {"CREATE TABLE v2 (A INTEGER, USER MAJOR VERSION 65536)",
       SQLError("Integer from 0 to 65535 expected in user version number, instead found '65536'")},
      {"CREATE TABLE v2 (A INTEGER, USER MAJOR VERSION 65537)",
       SQLError("Integer from 0 to 65535 expected in user version number, instead found '65537'")},
      {"CREATE TABLE v2 (A INTEGER, USER MAJOR VERSION 1 USER MINOR VERSION 65536)",
       SQLError("Integer from 0 to 65535 expected in user version number, instead found '65536'")},
      {"ALTER TABLE n ADD Y INTEGER USER MINOR VERSION -1",
       SQLError("Integer from 0 to 65535 expected in user version number, instead found '-1'")},
      // LAST AUTOINC: an auto-increment value is a 32-bit integer.
      {"ALTER TABLE n ADD Y INTEGER LAST AUTOINC 2147483648",
       SQLError("Integer from 0 to 2147483647 expected in next auto-increment number, instead found "
                "'2147483648'")},
      {"ALTER TABLE n ADD Y INTEGER LAST AUTOINC 4294967297",
       SQLError("Integer from 0 to 2147483647 expected in next auto-increment number, instead found "
                "'4294967297'")},
      {"ALTER TABLE n ADD Y INTEGER LAST AUTOINC 99999999999999999999999",
       SQLError("Integer from 0 to 2147483647 expected in next auto-increment number, instead found "
                "'99999999999999999999999'")},
      // COMMIT INTERVAL: at least 1, an integer constant.
      {"DELETE FROM n WHERE ID = 99 COMMIT INTERVAL 2147483647", ""},
      {"DELETE FROM n WHERE ID = 99 COMMIT INTERVAL 2147483648",
       SQLError("Integer from -2147483648 to 2147483647 expected in commit interval, instead found "
                "'2147483648'")},
      {"DELETE FROM n WHERE ID = 99 COMMIT INTERVAL 0",
       SQLError("COMMIT INTERVAL specified (0) is invalid, it must be greater than 0")},
      // GROUP BY and ORDER BY column numbers.
      {"SELECT NAME FROM n ORDER BY 65536",
       SQLError("Column name or column number expected in ORDER BY clause, instead found '65536'")},
      {"SELECT NAME FROM n GROUP BY 4294967297",
       SQLError("Column name or column number expected in GROUP BY clause, instead found '4294967297'")},
      // The largest auto-increment value is taken last: the table is unchanged by what came before.
      {"ALTER TABLE n ADD Y INTEGER LAST AUTOINC 2147483647", ""},
  };
  for (const TCase& C : Cases) EXPECT_EQ(Failure(C.SQL), C.Message) << C.SQL;

  // What the largest values made: the columns and rows are where they were, the headers hold the
  // values as written, and a large BLOB goes through blocks of 65535 bytes.
  EXPECT_EQ(Query("SELECT * FROM n ORDER BY ID"),
            (TRows{{"1", "one", "first", ""}, {"2", "two", "second", ""}, {"3", "three", "third", ""}}));
  EXPECT_EQ(WithCursor("v1",
                       [](TDataCursor& C) {
                         return std::vector<int>{C.GetUserMajorVersion(), C.GetUserMinorVersion()};
                       }),
            (std::vector<int>{65535, 65535}));
  EXPECT_EQ(WithCursor("b1", [](TDataCursor& C) { return static_cast<int>(C.GetBlobBlockSize()); }), 65535);
  Exec("INSERT INTO b1 VALUES ('" + std::string(200, 'q') + "')");
  for (int I = 0; I < 10; ++I) Exec("UPDATE b1 SET M = M || M");
  const TRows Blob = Query("SELECT M FROM b1");
  ASSERT_EQ(Blob.size(), 1u);
  EXPECT_EQ(Blob[0][0].size(), 200u << 10);
  EXPECT_TRUE(Blob[0][0] == std::string(200 << 10, 'q'));
  EXPECT_TRUE(Sound("b1"));
  // The counter at its end refuses the next row with the engine's limit error; the table stays sound.
  EXPECT_EQ(Raised([&] { Exec("INSERT INTO n (NAME) VALUES ('four')"); }).Code, ecFieldLimit);
  EXPECT_TRUE(Sound("n"));
  EXPECT_EQ(Query("SELECT COUNT(*) FROM n"), (TRows{{"3"}}));
}

// LAST AUTOINC below a row number in use would hand that number out again: the next insert met the
// row's own key ("Index page buffers corrupt") and the check called the table damaged. It is
// refused, naming the lowest value the counter may take; down to that value it is taken.
TEST_F(LimitsTest, ACounterBelowTheRowsInUseIsRefused) {
  // Whether the table is rewritten (a column added) or only its header (nothing else changed).
  EXPECT_EQ(Failure("ALTER TABLE n ADD Y INTEGER LAST AUTOINC 1"),
            SQLError("LAST AUTOINC 1 is below the highest row number in use (3) in table n"));
  EXPECT_EQ(Failure("ALTER TABLE n REDEFINE NAME NAME CHAR(10) LAST AUTOINC 0"),
            SQLError("LAST AUTOINC 0 is below the highest row number in use (3) in table n"));
  EXPECT_EQ(Query("SELECT * FROM n ORDER BY ID"),
            (TRows{{"1", "one", "first"}, {"2", "two", "second"}, {"3", "three", "third"}}));
  // Deleted rows hand their numbers back: the counter may go down to the highest one left.
  Exec("DELETE FROM n WHERE ID = 3");
  Exec("ALTER TABLE n REDEFINE NAME NAME CHAR(10) LAST AUTOINC 2");
  Exec("INSERT INTO n (NAME) VALUES ('again')");
  EXPECT_EQ(Query("SELECT ID, NAME FROM n ORDER BY ID"), (TRows{{"1", "one"}, {"2", "two"}, {"3", "again"}}));
  EXPECT_TRUE(Sound("n"));

  // The engine's restructure refuses such a counter from any caller, before it changes anything.
  TDataCursor C(Dir);
  C.SetTableName("n");
  C.SetExclusive(true);
  C.Open();
  TRestructureParams P;
  for (const TFieldDescriptor& D : C.FieldDescs) {
    std::array<uint8_t, 768> A{};
    std::memcpy(A.data(), D.Bytes, 768);
    P.Fields.push_back(A);
  }
  for (int I = 0; I <= C.GetIndexCount(); ++I) {
    std::array<uint8_t, 120> D{};
    C.GetIndexDesc(static_cast<uint8_t>(I), D.data());
    P.Indexes.push_back(D);
  }
  C.Close();
  for (int64_t Counter : {int64_t{2}, int64_t{0}, int64_t{4294967297}}) {
    P.LastAutoInc = Counter;
    EXPECT_EQ(Raised([&] { C.RestructureTable(P); }).Code, ecFieldLimit) << Counter;
  }
  P.LastAutoInc = 10;
  C.RestructureTable(P);
  Exec("INSERT INTO n (NAME) VALUES ('next')");
  EXPECT_EQ(Query("SELECT ID FROM n WHERE NAME = 'next'"), (TRows{{"11"}}));
  EXPECT_TRUE(Sound("n"));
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

// An option value is one token, whatever its text: the token after a string was skipped too when
// its text equalled the value, so DEFAULT ',' swallowed the comma before the next column.
TEST_F(LimitsTest, EachOptionValueIsOneToken) {
  Exec("CREATE TABLE d1 (A CHAR(3) DEFAULT ',', B INTEGER)");
  Exec("CREATE TABLE d2 (B INTEGER, A CHAR(3) DEFAULT ')')");
  Exec("CREATE TABLE d3 (B INTEGER, A CHAR(3) DEFAULT 'MAX' MAX 'zzz')");
  Exec("CREATE TABLE d4 (B INTEGER, A CHAR(5) DEFAULT 'MAX' MIN 'MAX' MAX 'MAX')");
  Exec("CREATE TABLE d5 (B INTEGER, A CHAR(5) DESCRIPTION 'NOT' NOT NULL DEFAULT 'x')");
  Exec("CREATE TABLE d6 (B INTEGER DEFAULT 5 MIN 5 MAX 9, A CHAR(8) DEFAULT 'CHARCASE' CHARCASE UPPER)");
  struct TCase {
    const char* Table;
    std::vector<std::string> Texts;  // default, minimum, maximum of A
  } Cases[] = {
      {"d1", {",", "", ""}},         {"d2", {")", "", ""}}, {"d3", {"MAX", "", "zzz"}},
      {"d4", {"MAX", "MAX", "MAX"}}, {"d5", {"x", "", ""}}, {"d6", {"CHARCASE", "", ""}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Table);
    const auto Texts = WithCursor(C.Table, [](TDataCursor& Cur) {
      const TFieldDescriptor& A = Cur.FieldDescs[static_cast<size_t>(Cur.GetFieldDescByName("A") - 1)];
      return std::vector<std::string>{A.Default(), A.Minimum(), A.Maximum()};
    });
    EXPECT_EQ(Texts, C.Texts);
    Exec(std::string("INSERT INTO ") + C.Table + " (B) VALUES (7)");
    EXPECT_EQ(Query(std::string("SELECT A FROM ") + C.Table), (TRows{{C.Texts[0]}}));
  }
  EXPECT_EQ(WithCursor("d5", [](TDataCursor& Cur) { return Cur.FieldDescs[1].Description(); }), "NOT");
  EXPECT_EQ(Failure("CREATE TABLE d7 (A CHAR(3) DEFAULT"), SQLError("Value expected, instead found ''"));
}

// A decimal constant too large for the engine's decimal form never becomes a zero: PRICE = 1E20
// found the rows whose price is 0. Compared with a column it is taken as written (greater or less
// than every value the column can hold); stored, it is refused.
TEST_F(LimitsTest, ADecimalTooLargeForTheDecimalFormIsNeverAZero) {
  Script({"CREATE TABLE price (ID INTEGER, P DECIMAL(18,2), PRIMARY KEY (ID))",
          "INSERT INTO price VALUES (1, 0)", "INSERT INTO price VALUES (2, 12.5)"});
  const struct {
    const char* Where;
    TRows Ids;
  } Cases[] = {
      {"P = 1E20", {}},
      {"P < 1E20", {{"1"}, {"2"}}},
      {"P > -1E20", {{"1"}, {"2"}}},
      {"P IN (1E19, 2)", {}},
      {"P BETWEEN 0 AND 1E30", {{"1"}, {"2"}}},
      {"P = 1E17", {}},
      {"P <> 1E17", {{"1"}, {"2"}}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Where);
    EXPECT_EQ(Query(std::string("SELECT ID FROM price WHERE ") + C.Where + " ORDER BY ID"), C.Ids);
    // The same condition as a filter of the table.
    TDataCursor Cur(Dir);
    Cur.SetTableName("price");
    Cur.Open();
    TFilterHandle H = Cur.AddFilter(nullptr, C.Where, false, false, true, false, nullptr, true);
    Cur.ActivateFilter(H);
    size_t Visible = 0;
    std::vector<uint8_t> B(Cur.RecordBufferSize);
    Cur.MoveToBegin();
    while (Cur.GetNextRecord(B.data()) == 0) ++Visible;
    EXPECT_EQ(Visible, C.Ids.size());
    Cur.Close();
  }
  EXPECT_EQ(Exec("DELETE FROM price WHERE P = 1E20"), 0u);
  EXPECT_EQ(Query("SELECT ID FROM price WHERE P = 12.5 OR P < 1E15 ORDER BY ID"), (TRows{{"1"}, {"2"}}));
  EXPECT_EQ(Query("SELECT COUNT(*) FROM price"), (TRows{{"2"}}));
  // Stored: a value whose digits with four decimals pass 64 bits is refused, not kept as the largest
  // form (100,000,000,000,000 read back as 92,233,720,368.5478); so is such a default or limit.
  Exec("CREATE TABLE fine (ID INTEGER, P DECIMAL(18,4))");
  EXPECT_EQ(Failure("INSERT INTO fine VALUES (1, 1E14)"),
            SQLError("Type mismatch between column 'P' and constant '1E14' in update values"));
  Exec("INSERT INTO fine VALUES (2, 90000000000000.0)");
  EXPECT_EQ(Query("SELECT ID, P FROM fine"), (TRows{{"2", "90000000000000"}}));
  for (const auto& [Option, Named] : {std::pair{"DEFAULT 100000000000000", "default '100000000000000'"},
                                      std::pair{"MIN '-100000000000000'", "minimum '-100000000000000'"},
                                      std::pair{"MAX 100000000000000", "maximum '100000000000000'"}})
    EXPECT_EQ(
        Failure(std::string("CREATE TABLE bounds (P DECIMAL(18,4) ") + Option + ")"),
        std::string("Invalid default, min or max validity check, or expression specified for 'P' in table "
                    "'bounds.DAT': its ") +
            Named + " cannot be stored in the field")
        << Option;
}

}  // namespace
