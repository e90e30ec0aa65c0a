// Comparisons of a column with a constant of another type, against rows whose expected sets are
// written out here (not computed by the engine): DECIMAL columns with constants of more decimals
// than the column keeps, DATE columns with timestamps; through SQL and through cursor filters
// alike. And filter texts that go on after their expression.
#include <set>

#include "dbengine/sql/expr_values.h"
#include "dbengine/sql/tests/sql_exec_test_util.h"
#include "dbengine/storage/data_cursor.h"

using namespace sqltest;

namespace {

using TIds = std::set<int>;

class CompareTest : public SQLTest {
 protected:
  // The IDs (field 1) of the rows a WHERE selects.
  TIds Selected(const std::string& Table, const std::string& Where) {
    TIds R;
    for (const auto& Row : Query("SELECT ID FROM " + Table + " WHERE " + Where)) R.insert(std::stoi(Row[0]));
    return R;
  }
  // The IDs (field 1) of the rows a filter text leaves visible on a cursor of the table.
  TIds Filtered(const std::string& Table, const std::string& Text) {
    TDataCursor C(Dir);
    C.SetTableName(Table);
    C.Open();
    TFilterHandle H = C.AddFilter(nullptr, Text, false, false, true, false, nullptr, true);
    C.ActivateFilter(H);
    TIds R;
    std::vector<uint8_t> B(C.RecordBufferSize);
    C.MoveToBegin();
    while (C.GetNextRecord(B.data()) == 0) R.insert(std::stoi(SQLFieldText(&C, 1, B.data())));
    C.Close();
    return R;
  }
  // Checks a condition both ways.
  void Expect(const std::string& Table, const std::string& Condition, const TIds& Ids) {
    EXPECT_EQ(Selected(Table, Condition), Ids) << "SQL: " << Condition;
    EXPECT_EQ(Filtered(Table, Condition), Ids) << "filter: " << Condition;
  }
};

TIds Minus(TIds A, const TIds& B) {
  for (int X : B) A.erase(X);
  return A;
}

TIds Plus(TIds A, const TIds& B) {
  A.insert(B.begin(), B.end());
  return A;
}

// A constant with more decimals than a DECIMAL column keeps compares as written: it is not rounded
// to the column's scale first, so no stored value equals it and each lies on one side of it.
TEST_F(CompareTest, AFractionalConstantComparesWithADecimalColumnAsWritten) {
  Script({"CREATE TABLE m (ID INTEGER, PRICE DECIMAL(10,2), PRIMARY KEY (ID))",
          "CREATE INDEX BYPRICE ON m (PRICE)", "INSERT INTO m VALUES (1, -1.00)",
          "INSERT INTO m VALUES (2, 1.00)", "INSERT INTO m VALUES (3, 1.01)",
          "INSERT INTO m VALUES (4, 2.50)", "INSERT INTO m (ID) VALUES (5)"});
  const TIds Valued = {1, 2, 3, 4}, All = {1, 2, 3, 4, 5};
  struct TCase {
    const char* Constant;
    TIds Below;  // the rows whose PRICE is less than the constant
    TIds Equal;
  } Cases[] = {
      // Each constant lies just above or just below a stored value, and would round onto it.
      {"-1.004", {}, {}},
      {"-0.996", {1}, {}},
      {"0.996", {1}, {}},
      {"1.004", {1, 2}, {}},
      {"1.005", {1, 2}, {}},
      {"1.0149", {1, 2, 3}, {}},
      {"2.497", {1, 2, 3}, {}},
      {"2.5001", {1, 2, 3, 4}, {}},
      // Constants the scale holds still find their rows.
      {"1.01", {1, 2}, {3}},
      {"1", {1}, {2}},
      {"-1", {}, {1}},
      // Past what the column's decimal form holds at all: still a comparison, not an error.
      {"1E20", {1, 2, 3, 4}, {}},
      {"-1E20", {}, {}},
  };
  for (const TCase& C : Cases) {
    const std::string K = C.Constant;
    Expect("m", "PRICE = " + K, C.Equal);
    // The row without a value differs from every value.
    Expect("m", "PRICE <> " + K, Minus(All, C.Equal));
    Expect("m", "PRICE < " + K, C.Below);
    Expect("m", "PRICE <= " + K, Plus(C.Below, C.Equal));
    Expect("m", "PRICE > " + K, Minus(Minus(Valued, C.Below), C.Equal));
    Expect("m", "PRICE >= " + K, Minus(Valued, C.Below));
  }
  Expect("m", "PRICE IN (1.005, 2.5)", {4});
  Expect("m", "PRICE IN (0.996, 1.0149, 2.497)", {});
  Expect("m", "PRICE BETWEEN 1.005 AND 2.497", {3});
  Expect("m", "PRICE BETWEEN 0.996 AND 1.0149", {2, 3});
}

// A date compares with a timestamp as the timestamp of its midnight: the timestamp's time of day
// counts.
TEST_F(CompareTest, ADateComparesWithATimestampAsItsMidnight) {
  // A join reads the timestamp of the outer row as a constant of the inner table's condition.
  Script({"CREATE TABLE d (ID INTEGER, D DATE, PRIMARY KEY (ID))", "CREATE INDEX BYD ON d (D)",
          "INSERT INTO d VALUES (1, '2001-05-16')", "INSERT INTO d VALUES (2, '2001-05-17')",
          "INSERT INTO d VALUES (3, '2001-05-18')", "INSERT INTO d (ID) VALUES (4)",
          "CREATE TABLE w (ID INTEGER, TS TIMESTAMP, PRIMARY KEY (ID))",
          "INSERT INTO w VALUES (1, '2001-05-17 10:00:00')",
          "INSERT INTO w VALUES (2, '2001-05-17 00:00:00')"});
  struct TJoin {
    const char* On;
    int Outer;  // the row of w
    TIds Ids;
  } Joins[] = {
      {"d.D = w.TS", 1, {}},  {"d.D = w.TS", 2, {2}},  {"d.D < w.TS", 1, {1, 2}},
      {"d.D < w.TS", 2, {1}}, {"d.D >= w.TS", 1, {3}}, {"d.D >= w.TS", 2, {2, 3}},
  };
  for (const TJoin& J : Joins) {
    TIds Got;
    for (const auto& Row : Query(std::string("SELECT d.ID FROM w JOIN d ON ") + J.On +
                                 " WHERE w.ID = " + std::to_string(J.Outer) + " NOJOINOPTIMIZE"))
      Got.insert(std::stoi(Row[0]));
    EXPECT_EQ(Got, J.Ids) << J.On << " with row " << J.Outer;
  }

  // CURRENT_TIMESTAMP is a constant of the moment the condition is read: today's row lies before
  // it (unless that moment is midnight itself, which no run meets). A run that sees the day change
  // fills the rows again.
  Exec("CREATE TABLE n (ID INTEGER, D DATE, PRIMARY KEY (ID))");
  Exec("CREATE INDEX BYD ON n (D)");
  struct TCase {
    const char* Condition;
    TIds Ids;
  } Cases[] = {
      {"D = CURRENT_TIMESTAMP", {}},
      {"D <> CURRENT_TIMESTAMP", {1, 2, 3, 4}},
      {"D < CURRENT_TIMESTAMP", {1, 2}},
      {"D <= CURRENT_TIMESTAMP", {1, 2}},
      {"D > CURRENT_TIMESTAMP", {3}},
      {"D >= CURRENT_TIMESTAMP", {3}},
      {"D = CURRENT_DATE", {2}},
      {"D IN (CURRENT_TIMESTAMP)", {}},
      {"D BETWEEN CURRENT_TIMESTAMP AND CURRENT_TIMESTAMP", {}},
  };
  std::vector<std::pair<TIds, TIds>> Got;
  for (int Try = 0; Try < 3; ++Try) {
    int32_t Day = 0, After = 0, Ms = 0;
    CurrentDayAndTime(Day, Ms);
    Script({"DELETE FROM n", "INSERT INTO n VALUES (1, CURRENT_DATE - 1)",
            "INSERT INTO n VALUES (2, CURRENT_DATE)", "INSERT INTO n VALUES (3, CURRENT_DATE + 1)",
            "INSERT INTO n (ID) VALUES (4)"});
    Got.clear();
    for (const TCase& C : Cases) Got.emplace_back(Selected("n", C.Condition), Filtered("n", C.Condition));
    CurrentDayAndTime(After, Ms);
    if (After == Day) break;
  }
  for (size_t I = 0; I < Got.size(); ++I) {
    EXPECT_EQ(Got[I].first, Cases[I].Ids) << "SQL: " << Cases[I].Condition;
    EXPECT_EQ(Got[I].second, Cases[I].Ids) << "filter: " << Cases[I].Condition;
  }
}

// A filter text is read to its end: what follows the expression is refused with the parser's
// message, not dropped.
TEST_F(CompareTest, AFilterTextThatGoesOnAfterItsExpressionIsRefused) {
  Script({"CREATE TABLE q (ID INTEGER, QTY INTEGER, PRIMARY KEY (ID))", "INSERT INTO q VALUES (1, 1)",
          "INSERT INTO q VALUES (2, 2)", "INSERT INTO q VALUES (3, 3)",
          // A table in Polish order reads numbers with a decimal comma.
          "CREATE TABLE p (ID INTEGER, F FLOAT, PRIMARY KEY (ID), LANGUAGE 'Polish')",
          "INSERT INTO p VALUES (1, 2)", "INSERT INTO p VALUES (2, 1.2)", "INSERT INTO p VALUES (3, 0.5)"});
  struct TCase {
    const char* Table;
    const char* Text;
    const char* Symbol;  // the token the message names
  } Refused[] = {
      {"q", "QTY > 1 zzz", "zzz"},     {"q", "QTY > 1)", ")"},          {"q", "(QTY > 1) (QTY < 3)", "("},
      {"q", "QTY = 2 QTY = 3", "QTY"}, {"p", "F > 1.5 AND F < 1", "."}, {"p", "F > 1.5", "."},
  };
  for (const TCase& C : Refused) {
    const TRaised E = Raised([&] { Filtered(C.Table, C.Text); });
    EXPECT_EQ(E.Code, ecFilterError) << C.Text;
    EXPECT_NE(E.Message.find(std::string("Unknown or unexpected symbol '") + C.Symbol +
                             "' found in filter expression"),
              std::string::npos)
        << C.Text << ": " << E.Message;
  }
  // Whole texts still filter, with the table's decimal separator.
  EXPECT_EQ(Filtered("q", "QTY > 1"), (TIds{2, 3}));
  EXPECT_EQ(Filtered("q", "  QTY > 1  "), (TIds{2, 3}));
  EXPECT_EQ(Filtered("q", "QTY > 1 /* more than one */"), (TIds{2, 3}));
  EXPECT_EQ(Filtered("p", "F > 1,5 AND F < 1"), (TIds{}));
  EXPECT_EQ(Filtered("p", "F > 1,5"), (TIds{1}));
  EXPECT_EQ(Filtered("p", "F > 0,6 AND F < 1,5"), (TIds{2}));
}

}  // namespace
