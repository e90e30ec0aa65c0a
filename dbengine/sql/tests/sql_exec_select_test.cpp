// SELECT end to end on real tables: filters, ordering (DESC, NOCASE), result names, aggregates with
// and without GROUP BY (AVG and SUM over their edge cases), HAVING, DISTINCT, joins and IN.
#include "dbengine/sql/sql_plan.h"
#include "dbengine/sql/tests/sql_exec_test_util.h"
#include "dbengine/storage/data_cursor_files.h"
#include "dbengine/storage/data_file.h"
#include "dbengine/storage/table_files.h"

using namespace sqltest;

namespace {

class SelectTest : public SQLTest {
 protected:
  void SetUp() override {
    SQLTest::SetUp();
    Script({"CREATE TABLE people (ID AUTOINC, NAME CHAR(20), AGE INTEGER, CITY CHAR(10), PRIMARY KEY (ID))",
            "INSERT INTO people (NAME, AGE, CITY) VALUES ('Ola', 31, 'Krakow')",
            "INSERT INTO people (NAME, AGE, CITY) VALUES ('ala', 25, 'Gdansk')",
            "INSERT INTO people (NAME, AGE, CITY) VALUES ('Ela', 40, 'Krakow')",
            "INSERT INTO people (NAME, AGE, CITY) VALUES ('Iza', 25, NULL)",
            "INSERT INTO people (NAME, AGE, CITY) VALUES ('Ula', NULL, 'Gdansk')"});
  }
};

TEST_F(SelectTest, WhereAndOrderByPickAndSortRows) {
  EXPECT_EQ(Query("SELECT NAME, AGE FROM people WHERE AGE > 25 ORDER BY AGE"),
            (TRows{{"Ola", "31"}, {"Ela", "40"}}));
  EXPECT_EQ(Columns(), (std::vector<std::string>{"NAME", "AGE"}));
  // DESC on the first key, the second key ascending; NULL sorts first ascending, so last here.
  EXPECT_EQ(Query("SELECT NAME, AGE FROM people ORDER BY AGE DESC, NAME"),
            (TRows{{"Ela", "40"}, {"Ola", "31"}, {"Iza", "25"}, {"ala", "25"}, {"Ula", ""}}));
  // Byte order puts lower case after upper case; NOCASE does not.
  EXPECT_EQ(Query("SELECT NAME FROM people ORDER BY NAME"),
            (TRows{{"Ela"}, {"Iza"}, {"Ola"}, {"Ula"}, {"ala"}}));
  EXPECT_EQ(Query("SELECT NAME FROM people ORDER BY NAME NOCASE"),
            (TRows{{"ala"}, {"Ela"}, {"Iza"}, {"Ola"}, {"Ula"}}));
  EXPECT_EQ(Query("SELECT NAME FROM people WHERE CITY IS NULL OR NAME LIKE 'O%' ORDER BY 1"),
            (TRows{{"Iza"}, {"Ola"}}));
  EXPECT_EQ(Query("SELECT ID, NAME FROM people WHERE AGE BETWEEN 25 AND 31 AND CITY IN ('Krakow', 'Gdansk') "
                  "ORDER BY ID"),
            (TRows{{"1", "Ola"}, {"2", "ala"}}));
}

TEST_F(SelectTest, StarExpressionsAndGeneratedNames) {
  TRows R = Query("SELECT * FROM people WHERE ID = 3");
  EXPECT_EQ(R, (TRows{{"3", "Ela", "40", "Krakow"}}));
  EXPECT_EQ(Columns(), (std::vector<std::string>{"ID", "NAME", "AGE", "CITY"}));
  EXPECT_EQ(Query("SELECT AGE + 1, UPPER(NAME) AS BIG, AGE FROM people WHERE ID = 1"),
            (TRows{{"32", "OLA", "31"}}));
  EXPECT_EQ(Columns(), (std::vector<std::string>{"Expression", "BIG", "AGE"}));
  Query("SELECT SUM(AGE), SUM(AGE + 1), COUNT(*), AGE AS NAME_1, NAME, NAME FROM people GROUP BY NAME");
  EXPECT_EQ(Columns(),
            (std::vector<std::string>{"AGE", "Sum Of Expr", "Count Of *", "NAME_1", "NAME_2", "NAME"}));
}

TEST_F(SelectTest, WholeTableAggregates) {
  EXPECT_EQ(Query("SELECT COUNT(*), COUNT(AGE), SUM(AGE), MIN(AGE), MAX(AGE), AVG(AGE) FROM people"),
            (TRows{{"5", "4", "121", "25", "40", "30.25"}}));
  EXPECT_EQ(Query("SELECT COUNT(*) FROM people"), (TRows{{"5"}}));
  EXPECT_EQ(Columns(), (std::vector<std::string>{"Count Of *"}));
  EXPECT_EQ(Query("SELECT COUNT(*) FROM people WITH LOCKS"), (TRows{{"5"}}));
  EXPECT_EQ(Query("SELECT NAME FROM people WHERE ID = 2 WITH LOCKS"), (TRows{{"ala"}}));
  Exec("DELETE FROM people");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM people"), (TRows{{"0"}}));
  // No rows: COUNT 0, every other aggregate NULL.
  EXPECT_EQ(Query("SELECT COUNT(*), SUM(AGE), AVG(AGE), MIN(AGE) FROM people WHERE AGE > 100"),
            (TRows{{"0", "", "", ""}}));
}

TEST_F(SelectTest, AverageCountsEveryNonNullValue) {
  struct TCase {
    const char* Where;
    const char* Average;
  } Cases[] = {
      {"ID = 1", "31"},   // one row: that value, not 0
      {"ID <= 3", "32"},  // (31 + 25 + 40) / 3, not / 2
      {"ID = 5", ""},     // only NULL: NULL
      {"ID >= 4", "25"},  // NULL is not counted
  };
  for (const TCase& C : Cases) {
    EXPECT_EQ(Query(std::string("SELECT AVG(AGE) FROM people WHERE ") + C.Where), (TRows{{C.Average}}))
        << C.Where;
  }
  EXPECT_EQ(Query("SELECT CITY, AVG(AGE), COUNT(*) FROM people GROUP BY CITY"),
            (TRows{{"", "25", "1"}, {"Gdansk", "25", "2"}, {"Krakow", "35.5", "2"}}));
}

TEST_F(SelectTest, SumAccumulatesIn64BitsAndRefusesResultsOutOfRange) {
  Script({"CREATE TABLE big (K INTEGER, V INTEGER, S SMALLINT)",
          "INSERT INTO big VALUES (1, 2000000000, 30000)", "INSERT INTO big VALUES (1, 2000000000, 30000)",
          "INSERT INTO big VALUES (1, -2000000000, 30000)", "INSERT INTO big VALUES (2, 2147483647, -5)"});
  // The running sum passes 2^31 and comes back: the result fits.
  EXPECT_EQ(Query("SELECT SUM(V) FROM big WHERE K = 1"), (TRows{{"2000000000"}}));
  // A smallint sum widens to integer.
  EXPECT_EQ(Query("SELECT SUM(S) FROM big"), (TRows{{"89995"}}));
  // A result beyond the integer range raises instead of wrapping.
  TRaised E = Raised([&] { Query("SELECT SUM(V) FROM big WHERE V > 0"); });
  EXPECT_EQ(E.Code, kSQLErrorCode) << E.Message;
  EXPECT_NE(E.Message.find("SUM"), std::string::npos);
  E = Raised([&] { Query("SELECT K, SUM(V) FROM big WHERE V > 0 GROUP BY K"); });
  EXPECT_EQ(E.Code, kSQLErrorCode);
}

TEST_F(SelectTest, GroupByHavingDistinct) {
  EXPECT_EQ(Query("SELECT CITY, COUNT(*) FROM people GROUP BY CITY HAVING COUNT(*) > 1 ORDER BY CITY DESC"),
            (TRows{{"Krakow", "2"}, {"Gdansk", "2"}}));
  EXPECT_EQ(Query("SELECT DISTINCT CITY FROM people ORDER BY CITY"), (TRows{{""}, {"Gdansk"}, {"Krakow"}}));
  EXPECT_EQ(Query("SELECT DISTINCT AGE FROM people WHERE AGE IS NOT NULL ORDER BY 1 DESC"),
            (TRows{{"40"}, {"31"}, {"25"}}));
}

// An ORDER BY or GROUP BY item written as correlation.column names that source's column in the
// select list, whether or not the select list qualifies it; a column of the source that is not
// selected (even under another column's name) is no item.
TEST_F(SelectTest, QualifiedOrderAndGroupItemsBindToTheSelectedColumn) {
  Script({"CREATE TABLE pets (OWNER INTEGER, PET CHAR(10))", "INSERT INTO pets VALUES (1, 'cat')",
          "INSERT INTO pets VALUES (3, 'ant')", "INSERT INTO pets VALUES (3, 'fish')"});
  struct TCase {
    const char* SQL;
    TRows Rows;
  } Cases[] = {
      {"SELECT NAME, AGE FROM people WHERE AGE > 25 ORDER BY people.AGE DESC",
       {{"Ela", "40"}, {"Ola", "31"}}},
      {"SELECT NAME, AGE FROM people p WHERE AGE IS NOT NULL ORDER BY p.AGE, p.NAME",
       {{"Iza", "25"}, {"ala", "25"}, {"Ola", "31"}, {"Ela", "40"}}},
      {"SELECT CITY, COUNT(*) FROM people t GROUP BY t.CITY", {{"", "1"}, {"Gdansk", "2"}, {"Krakow", "2"}}},
      {"SELECT NAME, PET FROM people p, pets q WHERE p.ID = q.OWNER ORDER BY q.PET",
       {{"Ela", "ant"}, {"Ola", "cat"}, {"Ela", "fish"}}},
      {"SELECT NAME, COUNT(*) FROM people p JOIN pets q ON q.OWNER = p.ID GROUP BY p.NAME ORDER BY p.NAME",
       {{"Ela", "2"}, {"Ola", "1"}}},
  };
  for (const TCase& C : Cases) EXPECT_EQ(Query(C.SQL), C.Rows) << C.SQL;
  const struct {
    const char* SQL;
    const char* Message;
  } Refused[] = {
      {"SELECT AGE AS NAME FROM people p ORDER BY p.NAME",
       "Invalid column name 'NAME' or table correlation name 'p' specified in ORDER BY clause"},
      {"SELECT NAME FROM people p ORDER BY x.NAME",
       "Invalid column name 'NAME' or table correlation name 'x' specified in ORDER BY clause"},
      {"SELECT CITY, COUNT(*) FROM people p GROUP BY q.CITY",
       "Invalid column name 'CITY' or table correlation name 'q' specified in GROUP BY clause"},
  };
  for (const auto& R : Refused) {
    const TRaised E = Raised([&] { Exec(R.SQL); });
    EXPECT_EQ(E.Code, kSQLErrorCode) << R.SQL;
    EXPECT_NE(E.Message.find(R.Message), std::string::npos) << R.SQL << " -> " << E.Message;
  }
}
TEST_F(SelectTest, JoinsInnerLeftAndInSubSelect) {
  Script({"CREATE TABLE pets (OWNER INTEGER, PET CHAR(10))", "INSERT INTO pets VALUES (1, 'cat')",
          "INSERT INTO pets VALUES (1, 'dog')", "INSERT INTO pets VALUES (3, 'fish')",
          "INSERT INTO pets VALUES (9, 'bird')"});
  EXPECT_EQ(Query("SELECT p.NAME, q.PET FROM people p, pets q WHERE p.ID = q.OWNER ORDER BY 1, 2"),
            (TRows{{"Ela", "fish"}, {"Ola", "cat"}, {"Ola", "dog"}}));
  EXPECT_EQ(
      Query(
          "SELECT p.NAME, q.PET FROM people p JOIN pets q ON q.OWNER = p.ID WHERE q.PET <> 'dog' ORDER BY 2"),
      (TRows{{"Ola", "cat"}, {"Ela", "fish"}}));
  EXPECT_EQ(Query("SELECT p.ID, p.NAME, q.PET FROM people p LEFT OUTER JOIN pets q ON p.ID = q.OWNER ORDER "
                  "BY p.ID, 3"),
            (TRows{{"1", "Ola", "cat"},
                   {"1", "Ola", "dog"},
                   {"2", "ala", ""},
                   {"3", "Ela", "fish"},
                   {"4", "Iza", ""},
                   {"5", "Ula", ""}}));
  EXPECT_EQ(Query("SELECT q.PET, p.NAME FROM people p RIGHT JOIN pets q ON p.ID = q.OWNER ORDER BY 1"),
            (TRows{{"bird", ""}, {"cat", "Ola"}, {"dog", "Ola"}, {"fish", "Ela"}}));
  EXPECT_EQ(Query("SELECT NAME FROM people WHERE ID IN (SELECT OWNER FROM pets) ORDER BY NAME"),
            (TRows{{"Ela"}, {"Ola"}}));
  EXPECT_EQ(Query("SELECT NAME FROM people WHERE ID NOT IN (SELECT OWNER FROM pets) ORDER BY NAME"),
            (TRows{{"Iza"}, {"Ula"}, {"ala"}}));
  EXPECT_EQ(Query("SELECT p.NAME, COUNT(*) AS N FROM people p, pets q WHERE p.ID = q.OWNER GROUP BY p.NAME"),
            (TRows{{"Ela", "1"}, {"Ola", "2"}}));
}

// Long flat expressions, as programs generate them. Chains of AND and OR work at any length;
// chains of other operators work up to the documented 1000 levels and IN lists up to 2000 values,
// and longer ones are refused with a clear error, never by running out of stack.
TEST_F(SelectTest, LongFlatExpressionsWorkOrAreRefused) {
  const auto Chain = [](const std::string& First, const std::string& Join, int Count, const auto& Term) {
    std::string S = First;
    for (int I = 1; I < Count; ++I) S += Join + Term(I);
    return S;
  };
  const auto Same = [](const std::string& T) { return [T](int) { return T; }; };
  const auto Ages = [](int I) { return std::to_string(I == 1500 ? 40 : 1000 + I); };
  const std::string And =
      Chain("AGE > 20", " AND ", 20000, [](int I) { return "AGE > " + std::to_string(20 - I % 3); });
  EXPECT_EQ(Query("SELECT NAME FROM people WHERE " + And + " ORDER BY NAME"),
            (TRows{{"Ela"}, {"Iza"}, {"Ola"}, {"ala"}}));
  const std::string Or =
      Chain("AGE = 1", " OR ", 20000, [](int I) { return "AGE = " + std::to_string(I == 12345 ? 31 : -I); });
  EXPECT_EQ(Query("SELECT NAME FROM people WHERE " + Or), (TRows{{"Ola"}}));
  EXPECT_EQ(Query("SELECT " + Chain("AGE", " + ", 990, Same("1")) + " FROM people WHERE ID = 2"),
            (TRows{{"1014"}}));
  EXPECT_EQ(Query("SELECT NAME FROM people WHERE AGE IN (" + Chain("1", ", ", 2000, Ages) + ")"),
            (TRows{{"Ela"}}));
  EXPECT_EQ(Query("SELECT NAME FROM people WHERE AGE > 0 AND AGE NOT IN (" + Chain("1", ", ", 2000, Ages) +
                  ") ORDER BY NAME"),
            (TRows{{"Iza"}, {"Ola"}, {"ala"}}));
  struct {
    std::string SQL, Message;
  } const Refused[] = {
      {"SELECT " + Chain("AGE", " + ", 20000, Same("1")) + " FROM people",
       "Expression is too long in source column expression"},
      {"SELECT NAME FROM people WHERE AGE IN (" + Chain("1", ", ", 60000, Ages) + ")",
       "Expression is too long in WHERE or JOIN clause"},
      {"UPDATE people SET AGE = " + Chain("1", " * ", 20000, Same("1")), "Expression is too long in"},
  };
  for (const auto& R : Refused) {
    const TRaised E = Raised([&] { Exec(R.SQL); });
    EXPECT_NE(E.Code, 0) << R.SQL.substr(0, 60);
    EXPECT_NE(E.Message.find(R.Message), std::string::npos) << E.Message;
  }
  EXPECT_EQ(Query("SELECT AGE FROM people WHERE ID = 1"), (TRows{{"31"}}));
}

TEST_F(SelectTest, PlanningErrorsCarryTheirMessages) {
  struct TCase {
    const char* SQL;
    const char* Message;
  } Cases[] = {
      {"SELECT NOPE FROM people",
       "Invalid column name 'NOPE' or table correlation name '' specified in source columns"},
      {"SELECT NAME, COUNT(*) FROM people",
       "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing"},
      {"SELECT NAME FROM people HAVING COUNT(*) > 1",
       "A GROUP BY clause must exist in order to use the HAVING clause"},
      {"SELECT NAME, SUM(AGE) FROM people GROUP BY NAME HAVING MAX(AGE) > 1",
       "Expression in HAVING clause not found in source columns"},
      {"SELECT NAME, SUM(AGE) FROM people GROUP BY NAME HAVING SUM(ID) > 1",
       "Expression in HAVING clause not found in source columns"},
      {"SELECT NAME FROM people ORDER BY 3", "Invalid column number '3' specified in ORDER BY clause"},
      {"SELECT NAME FROM people ORDER BY AGE",
       "Invalid column name 'AGE' or table correlation name '' specified in ORDER BY clause"},
      {"SELECT * AS X FROM people", "Invalid use of column correlation name 'X' for '*'"},
      {"SELECT NAME FROM people p WHERE zz.AGE > 1",
       "Table correlation name 'zz' referenced in WHERE clause is not defined in the FROM clause"},
      {"SELECT p.NAME FROM people p JOIN people q ON q.ID = zz.ID",
       "Table correlation name 'zz' referenced in WHERE clause is not defined in the FROM clause"},
  };
  for (const TCase& C : Cases) {
    TRaised E = Raised([&] { Exec(C.SQL); });
    EXPECT_EQ(E.Code, kSQLErrorCode) << C.SQL;
    EXPECT_NE(E.Message.find(C.Message), std::string::npos) << C.SQL << " -> " << E.Message;
  }
}

// A whole number computed beyond 32 bits, wherever the statement computes it, is the engine's SQL
// error naming the statement; a change stops before any row of it is kept.
TEST_F(SelectTest, AnIntegerOverflowIsTheStatementsEngineError) {
  const struct {
    const char* SQL;
    const char* Message;
  } Cases[] = {
      {"SELECT NAME, AGE + 2147483647 FROM people", "Integer overflow in SELECT statement"},
      {"SELECT NAME FROM people WHERE AGE * 100000000 > 0", "Integer overflow in SELECT statement"},
      {"SELECT CITY, SUM(ABS(AGE * -100000000)) FROM people GROUP BY CITY",
       "Integer overflow in SELECT statement"},
      {"UPDATE people SET AGE = AGE * 100000000", "Integer overflow in UPDATE statement"},
      {"DELETE FROM people WHERE AGE - 2147483647 - 100 < 0", "Integer overflow in DELETE statement"},
      {"INSERT INTO people (NAME, AGE) SELECT NAME, AGE + 2147483620 FROM people",
       "Integer overflow in SELECT statement"},
  };
  for (const auto& C : Cases) {
    const TRaised E = Raised([&] { Exec(C.SQL); });
    EXPECT_EQ(E.Code, kSQLErrorCode) << C.SQL;
    EXPECT_NE(E.Message.find(C.Message), std::string::npos) << C.SQL << " -> " << E.Message;
  }
  EXPECT_EQ(Query("SELECT SUM(AGE), COUNT(*) FROM people"), (TRows{{"121", "5"}}));
}

TEST_F(SelectTest, BadStatementsRaiseEngineErrors) {
  const char* Cases[] = {
      "SELECT * FROM nothere",
      "SELECT x.NAME FROM people",
      "UPDATE people SET * = 1",
      "UPDATE people SET NOPE = 1",
      "INSERT INTO people SELECT NAME FROM people",
      "INSERT INTO people (NAME) VALUES ('a', 'b')",
      "SELECT SUM(NAME) FROM people",
      "DELETE FROM people WHERE NAME",
      "SELECT NAME FROM people GROUP BY 5",
      "SELECT NAME FROM people WHERE ID IN (SELECT ID, NAME FROM people)",
      "SELECT NAME FROM people WHERE AGE = 'abc'",
      "SELECT NAME, COUNT(*) FROM people GROUP BY NAME HAVING NAME",
      "SELECT NAME FROM people p, people p",
      "CREATE TABLE t2 (A CHAR(300))",
      "CREATE INDEX I ON people (NOPE)",
      "DROP INDEX people.NOPE",
      "DROP TABLE nothere2",
      "ALTER TABLE nothere ADD X INTEGER",
  };
  for (const char* C : Cases) {
    TRaised E = Raised([&] { Exec(C); });
    EXPECT_NE(E.Code, 0) << C;
  }
  // The table is untouched by all of it.
  EXPECT_EQ(Query("SELECT COUNT(*) FROM people"), (TRows{{"5"}}));
}

TEST_F(SelectTest, MaximumRowCountAndReExecution) {
  Executor->Prepare("SELECT NAME FROM people");
  Executor->SetMaxRowCount(0);
  Executor->Execute();
  EXPECT_TRUE(CursorRows(Executor->ResultCursor()).empty());
  Executor->SetMaxRowCount(2);
  Executor->Execute();
  EXPECT_EQ(CursorRows(Executor->ResultCursor()), (TRows{{"Ola"}, {"ala"}}));
  EXPECT_EQ(Executor->RowsAffected(), 2u);
  Executor->SetMaxRowCount(-1);
  Executor->Execute();
  EXPECT_EQ(CursorRows(Executor->ResultCursor()).size(), 5u);
}

// Equality conditions on the leading fields of an index narrow the rows read to their key range:
// a second key field cuts a student's rows down to the practice's, a field the index does not
// lead with does not, and the rows are those the conditions select.
TEST_F(SelectTest, EqualitiesOnLeadingKeyFieldsReadOnlyTheirRange) {
  Script({"CREATE TABLE stats (S INTEGER, P INTEGER, K SMALLINT, V INTEGER)",
          "CREATE INDEX SP ON stats (S, P, K)", "CREATE TABLE pick (S INTEGER, P INTEGER)",
          "INSERT INTO pick VALUES (2, 23)", "INSERT INTO pick VALUES (3, 31)"});
  for (int Student = 1; Student <= 4; ++Student)
    for (int Practice = 1; Practice <= 10; ++Practice)
      for (int Key = 1; Key <= 5; ++Key)
        Exec("INSERT INTO stats VALUES (" + std::to_string(Student) + ", " +
             std::to_string(Student * 10 + Practice) + ", " + std::to_string(Key) + ", " +
             std::to_string(Student * 1000 + Practice * 10 + Key) + ")");
  TDataCursor* Stats = new TDataCursor(Dir);
  Stats->SetTableName("stats");
  Stats->Open();
  TDataFile* D = TableFileAccess(Stats->Table)->DataFile();
  struct TCase {
    const char* SQL;
    std::vector<std::string> V;
    int64_t MaxRead;  // records read by the query, at most
  } Cases[] = {
      {"SELECT V FROM stats WHERE S = 2 AND P = 23", {"2031", "2032", "2033", "2034", "2035"}, 5},
      {"SELECT V FROM stats WHERE P = 23 AND V > 2032 AND S = 2", {"2033", "2034", "2035"}, 5},
      {"SELECT V FROM stats WHERE S = 2 AND P = 23 AND K = 4", {"2034"}, 1},
      {"SELECT V FROM stats WHERE S = 2 AND P = 23 AND K = 99999", {}, 5},  // beyond SMALLINT
      {"SELECT V FROM stats WHERE S = 2 AND P = NULL", {}, 50},
      {"SELECT V FROM stats WHERE S = 4 AND K = 5 AND V < 4040",  // the index does not lead to K
       {"4015", "4025", "4035"},
       50},
      {"SELECT V FROM stats WHERE S = 2 AND P = 33", {}, 0},
      {"SELECT stats.V FROM pick JOIN stats ON stats.S = pick.S AND stats.P = pick.P",
       {"2031", "2032", "2033", "2034", "2035", "3011", "3012", "3013", "3014", "3015"},
       10},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.SQL);
    const int64_t Before = D->CacheHits + D->RecordReads;
    const TRows Rows = Query(C.SQL);
    const int64_t Read = D->CacheHits + D->RecordReads - Before;
    std::vector<std::string> V;
    for (const auto& R : Rows) V.push_back(R.at(0));
    EXPECT_EQ(V, C.V);
    EXPECT_LE(Read, C.MaxRead);
  }
  Stats->Close();
  delete Stats;
}

// The rows of a table that an outer join may fill with NULLs are looked up by its ON conditions
// without their comparisons with a NULL constant (those are tested on each row): an indexed
// "column = NULL" written first does not make every row of the table be read for each outer row.
TEST_F(SelectTest, AnOuterTablesRowsAreNotLookedUpByComparisonsWithNull) {
  Script({"CREATE TABLE stats (S INTEGER, P INTEGER, V INTEGER)", "CREATE INDEX SV ON stats (V)",
          "CREATE INDEX SP ON stats (S, P)", "CREATE TABLE pick (S INTEGER, P INTEGER)",
          "INSERT INTO pick VALUES (2, 23)", "INSERT INTO pick VALUES (3, 31)"});
  for (int S = 1; S <= 4; ++S)
    for (int P = 1; P <= 50; ++P)
      Exec("INSERT INTO stats VALUES (" + std::to_string(S) + ", " + std::to_string(S * 10 + P % 10) + ", " +
           (P == 1 && S == 3 ? std::string("NULL") : std::to_string(P)) + ")");
  TDataCursor* Stats = new TDataCursor(Dir);
  Stats->SetTableName("stats");
  Stats->Open();
  TDataFile* D = TableFileAccess(Stats->Table)->DataFile();
  const int64_t Before = D->CacheHits + D->RecordReads;
  EXPECT_EQ(Query("SELECT pick.S, stats.S, stats.V FROM pick LEFT JOIN stats ON stats.V = NULL AND "
                  "stats.S = pick.S AND stats.P = pick.P ORDER BY 1"),
            (TRows{{"2", "", ""}, {"3", "3", ""}}));
  EXPECT_LE(D->CacheHits + D->RecordReads - Before, 10);
  Stats->Close();
  delete Stats;
}

// Two tables of the same size joined through a key of each: the one whose own condition thins out
// its rows drives the join, and only the rows it lets through are looked up in the other. Either
// order gives the same rows.
TEST_F(SelectTest, AJoinIsDrivenByTheTableWhoseOwnConditionThinsOutItsRows) {
  Script({"CREATE TABLE a (ID INTEGER, V INTEGER, PRIMARY KEY (ID))",
          "CREATE TABLE b (ID INTEGER, AID INTEGER, W INTEGER, PRIMARY KEY (ID))",
          "CREATE INDEX BA ON b (AID)"});
  constexpr int kRows = 400;
  TRows Want;
  for (int I = 1; I <= kRows; ++I) {
    const int Aid = 1 + I * 37 % kRows;
    Exec("INSERT INTO a VALUES (" + std::to_string(I) + ", " + std::to_string(I * 3) + ")");
    Exec("INSERT INTO b VALUES (" + std::to_string(I) + ", " + std::to_string(Aid) + ", " +
         std::to_string(I % 10) + ")");
    if (I % 10 == 3) Want.push_back({std::to_string(I), std::to_string(Aid * 3)});
  }
  // The table the nested loops start from.
  auto Driving = [&]() {
    return Executor->PlanOf(Executor->Statement()->MainQuery())->Runs.front()->Source->TableName;
  };
  for (const char* Join : {"SELECT b.ID, a.V FROM a JOIN b ON b.AID = a.ID WHERE b.W = 3 ORDER BY b.ID",
                           "SELECT b.ID, a.V FROM b JOIN a ON a.ID = b.AID WHERE b.W = 3 ORDER BY b.ID"}) {
    SCOPED_TRACE(Join);
    EXPECT_EQ(Query(Join), Want);
    // b is scanned, and a looked up by its key for the tenth of b's rows that pass; not b looked
    // up once per row of a.
    EXPECT_TRUE(SameText(Driving(), "b")) << Driving();
    EXPECT_EQ(Query(std::string(Join) + " NOJOINOPTIMIZE"), Want);
  }
}

}  // namespace

namespace {

TEST_F(SelectTest, LiveResultsAreTheTablesOwnFilteredCursor) {
  Exec("CREATE INDEX BYAGE ON people (AGE)");
  Executor->SetRequestLive(true);
  struct TCase {
    const char* SQL;
    bool Live;
    TRows Rows;
  } Cases[] = {
      {"SELECT NAME, AGE FROM people WHERE AGE >= 31", true, {{"Ola", "31"}, {"Ela", "40"}}},
      {"SELECT AGE, ID FROM people WHERE AGE = 25 ORDER BY AGE", true, {{"25", "2"}, {"25", "4"}}},
      {"SELECT NAME FROM people ORDER BY NAME", false, {{"Ela"}, {"Iza"}, {"Ola"}, {"Ula"}, {"ala"}}},
      // Expressions are the cursor's calculated fields; a column named twice is one too.
      {"SELECT UPPER(NAME), ID FROM people WHERE ID = 1", true, {{"OLA", "1"}}},
      {"SELECT AGE * 2 AS TWICE, NAME, AGE FROM people WHERE AGE >= 31 ORDER BY AGE",
       true,
       {{"62", "Ola", "31"}, {"80", "Ela", "40"}}},
      {"SELECT NAME, AGE, NAME, AGE + 1 FROM people WHERE ID >= 4",
       true,
       {{"Iza", "25", "Iza", "26"}, {"Ula", "", "Ula", ""}}},
      {"SELECT NAME, AGE + 1 FROM people ORDER BY 2",
       false,
       {{"Ula", ""}, {"ala", "26"}, {"Iza", "26"}, {"Ola", "32"}, {"Ela", "41"}}},
      {"SELECT COUNT(*) FROM people", false, {{"5"}}},
  };
  for (const TCase& C : Cases) {
    EXPECT_EQ(Query(C.SQL), C.Rows) << C.SQL;
    EXPECT_EQ(Executor->ResultIsLive(), C.Live) << C.SQL;
    EXPECT_EQ(Executor->RowsAffected(), C.Rows.size()) << C.SQL;
  }
  // The live cursor edits the table itself.
  Executor->Prepare("SELECT NAME, AGE FROM people WHERE AGE > 35");
  Executor->Execute();
  TDataCursor* R = Executor->ResultCursor();
  ASSERT_TRUE(Executor->ResultIsLive());
  EXPECT_EQ((std::vector<std::string>{R->FieldDescs[0].Name(), R->FieldDescs[1].Name()}),
            (std::vector<std::string>{"NAME", "AGE"}));
  std::vector<uint8_t> B(R->RecordBufferSize);
  R->MoveToBegin();
  ASSERT_EQ(R->GetNextRecord(B.data()), 0);
  const int32_t Age = 41;
  R->PutField(2, B.data(), false, &Age);
  R->ModifyRecord(B.data(), true, false);
  Executor->SetRequestLive(false);
  EXPECT_EQ(Query("SELECT NAME, AGE FROM people WHERE ID = 3"), (TRows{{"Ela", "41"}}));
}

// Expressions and conditions over a memo column read its whole text from the BLOB file.
TEST_F(SelectTest, ExpressionsOverAMemoReadItsWholeText) {
  Script({"CREATE TABLE notes (ID INTEGER, BODY BLOB(1, 1), PRIMARY KEY (ID))",
          "INSERT INTO notes VALUES (1, 'first note, longer than a record''s slot')",
          "INSERT INTO notes VALUES (2, 'second')", "INSERT INTO notes VALUES (3, NULL)"});
  struct TCase {
    const char* SQL;
    TRows Rows;
  } Cases[] = {
      {"SELECT ID FROM notes WHERE BODY LIKE 'sec%'", {{"2"}}},
      {"SELECT ID FROM notes WHERE UPPER(BODY) = 'SECOND'", {{"2"}}},
      {"SELECT ID, UPPER(BODY) FROM notes WHERE ID = 1", {{"1", "FIRST NOTE, LONGER THAN A RECORD'S SLOT"}}},
      {"SELECT ID, SUBSTRING(BODY FROM 2 FOR 3), POS('slot' IN BODY) FROM notes ORDER BY ID",
       {{"1", "irs", "36"}, {"2", "eco", "0"}, {"3", "", "0"}}},
      {"SELECT ID FROM notes WHERE BODY = NULL", {{"3"}}},
  };
  for (const TCase& C : Cases) EXPECT_EQ(Query(C.SQL), C.Rows) << C.SQL;
}

// A live result's expression columns are computed from the row the cursor stands on, also after an
// edit through the cursor, and they may read a memo (a memo result is no calculated field: such a
// result is a result table).
TEST_F(SelectTest, LiveExpressionColumnsFollowTheRowsTheyAreComputedFrom) {
  Script({"CREATE TABLE notes (ID INTEGER, BODY BLOB(1, 1), PRIMARY KEY (ID))",
          "INSERT INTO notes VALUES (1, 'first note')", "INSERT INTO notes VALUES (2, 'second')"});
  Executor->SetRequestLive(true);
  EXPECT_EQ(Query("SELECT ID, UPPER(BODY) AS LOUD FROM notes WHERE ID = 1"), (TRows{{"1", "FIRST NOTE"}}));
  EXPECT_FALSE(Executor->ResultIsLive());
  EXPECT_EQ(Query("SELECT ID, POS('note' IN BODY) AS AT, ID * 10 FROM notes ORDER BY ID"),
            (TRows{{"1", "7", "10"}, {"2", "0", "20"}}));
  ASSERT_TRUE(Executor->ResultIsLive());
  EXPECT_EQ(Columns(), (std::vector<std::string>{"ID", "AT", "Expression"}));
  TDataCursor* R = Executor->ResultCursor();
  std::vector<uint8_t> B(R->RecordBufferSize);
  R->MoveToBegin();
  ASSERT_EQ(R->GetNextRecord(B.data()), 0);
  const int32_t Id = 7;
  R->PutField(1, B.data(), false, &Id);
  R->ModifyRecord(B.data(), true, false);
  Executor->SetRequestLive(false);
  EXPECT_EQ(CursorRows(R), (TRows{{"2", "0", "20"}, {"7", "7", "70"}}));
}

}  // namespace

// A live result shows the rows that meet its WHERE now: a row another statement moves out of it
// or into it leaves or joins both its rows and its record count, whichever is asked first.
TEST_F(SelectTest, ALiveResultsCountFollowsRowsMovedAcrossItsWhere) {
  Executor->SetRequestLive(true);
  EXPECT_EQ(Query("SELECT NAME FROM people WHERE AGE < 30"), (TRows{{"ala"}, {"Iza"}}));
  TDataCursor* R = Executor->ResultCursor();
  ASSERT_TRUE(Executor->ResultIsLive());
  TSQLExecutor Other(Dir);
  struct TStep {
    const char* Change;
    bool CountFirst;
    TRows Rows;
  } Steps[] = {
      {"UPDATE people SET AGE = 50 WHERE NAME = 'Iza'", true, {{"ala"}}},
      {"UPDATE people SET AGE = 20 WHERE NAME = 'Ola'", false, {{"Ola"}, {"ala"}}},
      {"UPDATE people SET AGE = 26 WHERE NAME = 'ala'", true, {{"Ola"}, {"ala"}}},
      {"DELETE FROM people WHERE NAME = 'Ola'", false, {{"ala"}}},
      // Into the slot Ola's row left.
      {"INSERT INTO people (NAME, AGE) VALUES ('Ewa', 5)", true, {{"Ewa"}, {"ala"}}},
  };
  for (const TStep& S : Steps) {
    Other.ExecSQL(S.Change);
    if (S.CountFirst) {
      EXPECT_EQ(R->GetRecordCount(), static_cast<int32_t>(S.Rows.size())) << S.Change;
    }
    EXPECT_EQ(CursorRows(R), S.Rows) << S.Change;
    EXPECT_EQ(R->GetRecordCount(), static_cast<int32_t>(S.Rows.size())) << S.Change;
  }
}

// The maximum row count limits the rows of a grouped result as it limits any other: the groups
// that fit come whole, in their order, and a maximum of 0 leaves even a whole-table aggregate
// without its row. Grouping in memory and in the result table obey it alike.
TEST_F(SelectTest, TheMaximumRowCountLimitsGroupedResults) {
  const char* const Grouped = "SELECT AGE, COUNT(*), SUM(ID) FROM people GROUP BY AGE";
  const TRows All = {{"", "1", "5"}, {"25", "2", "6"}, {"31", "1", "1"}, {"40", "1", "3"}};
  struct TCase {
    const char* SQL;
    int32_t Max;
    TRows Rows;
  } Cases[] = {
      {Grouped, -1, All},
      {Grouped, 0, {}},
      {Grouped, 2, {All[0], All[1]}},
      {Grouped, 4, All},
      {Grouped, 10, All},
      // The group HAVING drops (no city) takes no room.
      {"SELECT CITY, COUNT(*) FROM people GROUP BY CITY HAVING COUNT(*) > 1", 1, {{"Gdansk", "2"}}},
      {"SELECT COUNT(*), SUM(AGE) FROM people", 0, {}},
      {"SELECT COUNT(*), SUM(AGE) FROM people", 1, {{"5", "121"}}},
      {"SELECT COUNT(*) FROM people", 0, {}},
      {"SELECT MAX(AGE) FROM people", 0, {}},
  };
  for (size_t Limit : {size_t(8) << 20, size_t(1)}) {
    for (const TCase& C : Cases) {
      Executor = std::make_unique<TSQLExecutor>(Dir);
      Executor->MemoryResultLimit = Limit;
      Executor->Prepare(C.SQL);
      Executor->SetMaxRowCount(C.Max);
      Executor->Execute();
      EXPECT_EQ(CursorRows(Executor->ResultCursor()), C.Rows)
          << C.SQL << " max " << C.Max << " limit " << Limit;
      EXPECT_EQ(Executor->RowsAffected(), C.Rows.size()) << C.SQL << " max " << C.Max << " limit " << Limit;
    }
  }
}
