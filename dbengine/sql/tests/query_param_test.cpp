// Parameters through the query component: a value bound to a parameter is that value wherever the
// parameter stands in a statement; the values reach their parameters in the order the parameters
// are written.
#include <functional>
#include <string>
#include <vector>

#include "dbengine/sql/tests/query_test_support.h"

using namespace querytest;

namespace {

class QueryParameterTest : public QueryTest {
 protected:
  void SetUp() override {
    QueryTest::SetUp();
    // Dates and times written as the engine's own language writes them, whatever the machine's.
    Session->SetLanguageID(0);
    Session->SetSortID(0);
    Exec(
        {"CREATE TABLE val (K INTEGER, S CHAR(30), M BLOB(1, 1), B BLOB(1, 2), I INTEGER, SI SMALLINT, "
         "W WORD, L BOOLEAN, F FLOAT, Y MONEY, N DECIMAL(10, 4), D DATE, T TIME, TS TIMESTAMP, "
         "STORED CHAR(250), PRIMARY KEY (K))",
         "INSERT INTO val (K, S, M, I, SI, W, L, F, Y, N, D, T, TS) VALUES (1, 'Ala ma kota', "
         "'Ala ma kota', 7, 7, 7, TRUE, 2.5, 2.5, 2.5, '2024-02-29', '13:45:30', '2024-02-29 13:45:30')",
         "INSERT INTO val (K) VALUES (2)"});
    TVXDBQuery* Q = NewQuery("UPDATE val SET B = :b WHERE K = 1");
    Q->ParamByName("b")->SetAsBlob(std::string("\x01\x02za", 4));
    Q->ExecSQL();
    delete Q;
  }

  // Runs SQL, Bind giving parameter I its value: the message it raised (empty when none) and its
  // rows, or for a statement that gives none the rows of Check afterwards.
  std::pair<std::string, TRows> Show(const std::string& SQL,
                                     const std::function<void(int, TVXDBParam*)>& Bind,
                                     const std::string& Check) {
    TVXDBQuery* Q = NewQuery(SQL);
    for (int I = 0; I < Q->ParamCount(); ++I) Bind(I, Q->Params()->Items(I));
    TRows Got;
    const auto R = Raised([&] {
      if (Check.empty()) {
        Q->Open();
        Got = Rows(Q);
      } else {
        Q->ExecSQL();
        Got = Select(Check);
      }
    });
    delete Q;
    return {R.second, Got};
  }
};

// Binds one parameter.
using TBind = std::function<void(TVXDBParam*)>;
TBind Str(const std::string& S) {
  return [S](TVXDBParam* P) { P->SetAsString(S); };
}
TBind Int(int32_t I) {
  return [I](TVXDBParam* P) { P->SetAsInteger(I); };
}

// Each value goes to the parameter written in its place, whatever clause the parameter stands in:
// an UPDATE's SET values come before its WHERE, a sub-select's parameters between those of the
// query around it, a join's condition before the WHERE. Each case mixes types, so that a value in
// another's place is refused or finds other rows.
TEST_F(QueryParameterTest, ValuesReachTheirParametersInTheOrderTheyAreWritten) {
  struct TCase {
    std::string SQL;
    std::vector<TBind> Values;  // in the order the parameters are written
    std::string Check;          // the SELECT that shows the statement's effect (none: its own rows)
    TRows Expected;
  };
  const TCase Cases[] = {
      {"UPDATE val SET S = :s, I = :i WHERE K = :k",
       {Str("Ola"), Int(9), Int(1)},
       "SELECT K, S, I FROM val ORDER BY K",
       {{"1", "Ola", "9"}, {"2", "", ""}}},
      {"UPDATE val SET I = :i WHERE K IN (SELECT K FROM val WHERE S = :s) AND K < :k",
       {Int(8), Str("Ola"), Int(5)},
       "SELECT K, I FROM val ORDER BY K",
       {{"1", "8"}, {"2", ""}}},
      {"SELECT K FROM val WHERE I = :i AND K IN (SELECT K FROM val WHERE S = :s AND I > :j) AND K < :k",
       {Int(8), Str("Ola"), Int(2), Int(5)},
       "",
       {{"1"}}},
      {"SELECT a.K FROM val a JOIN val b ON b.K = a.K + :d WHERE a.S = :s",
       {Int(1), Str("Ola")},
       "",
       {{"1"}}},
      {"SELECT a.K, b.K FROM val a LEFT JOIN val b ON b.K = a.K + :d AND b.S = :t WHERE a.I = :i",
       {Int(1), Str("none"), Int(8)},
       "",
       {{"1", ""}}},
      {"INSERT INTO val (K, S) SELECT K + 10, 'copy' FROM val WHERE S = :s AND I = :i",
       {Str("Ola"), Int(8)},
       "SELECT K, S FROM val ORDER BY K",
       {{"1", "Ola"}, {"2", ""}, {"11", "copy"}}},
      {"INSERT INTO val (K, S, I) VALUES (:k, :s, :i)",
       {Int(12), Str("new"), Int(3)},
       "SELECT S, I FROM val WHERE K = 12",
       {{"new", "3"}}},
      {"DELETE FROM val WHERE S = :s AND K = :k",
       {Str("copy"), Int(11)},
       "SELECT K FROM val ORDER BY K",
       {{"1"}, {"2"}, {"12"}}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.SQL);
    int Count = 0;
    const auto [Error, Got] = Show(
        C.SQL,
        [&](int I, TVXDBParam* P) {
          ++Count;
          if (I < static_cast<int>(C.Values.size())) C.Values[static_cast<size_t>(I)](P);
        },
        C.Check);
    EXPECT_EQ(Count, static_cast<int>(C.Values.size()));
    EXPECT_EQ(Error, "");
    EXPECT_EQ(Got, C.Expected);
  }
}

}  // namespace
