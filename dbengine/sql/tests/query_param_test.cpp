// Parameters through the query component: a value bound to a parameter is that value, of its type,
// wherever the parameter stands in a statement. Each type a parameter takes, in each expression
// form, gives what the same statement written with the value itself gives, and the values reach
// their parameters in the order the parameters are written.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dbengine/sql/tests/query_test_support.h"

using namespace querytest;

namespace {

// A value of one parameter type, and how a statement writes the same value itself.
struct TParamType {
  const char* Name;
  std::function<void(TVXDBParam*)> Set;
  // The column of table val holding the value (in row 1; row 2 holds NULL in every column).
  const char* Column;
  // The value written in a statement: a literal, or a literal cast to the type. The types no
  // literal gives (memo, BLOB) are written as their column.
  const char* Literal;
  // The value as an IN item or BETWEEN bound, which must be a constant: the literal the
  // comparison brings to the type of the value it is compared with.
  const char* Bound;
  // A binary BLOB column has a kind, which a BLOB parameter has not: IF refuses to choose between
  // the two, and the forms that do are not compared.
  bool ColumnOfAnotherKind = false;
};

TDateTime Day() {
  return EncodeDate(2024, 2, 29);
}
TDateTime Clock() {
  return EncodeTime(13, 45, 30, 0);
}

const std::vector<TParamType>& ParamTypes() {
  static const std::vector<TParamType> Types = {
      {"string", [](TVXDBParam* P) { P->SetAsString("Ala ma kota"); }, "S", "'Ala ma kota'", "'Ala ma kota'"},
      {"memo", [](TVXDBParam* P) { P->SetAsMemo("Ala ma kota"); }, "M", "M", "'Ala ma kota'"},
      {"BLOB", [](TVXDBParam* P) { P->SetAsBlob(std::string("\x01\x02za", 4)); }, "B", "B", "B", true},
      {"integer", [](TVXDBParam* P) { P->SetAsInteger(7); }, "I", "7", "7"},
      {"smallint", [](TVXDBParam* P) { P->SetAsSmallInt(7); }, "SI", "CAST(7 AS SMALLINT)", "7"},
      {"word", [](TVXDBParam* P) { P->SetAsWord(7); }, "W", "CAST(7 AS WORD)", "7"},
      {"boolean", [](TVXDBParam* P) { P->SetAsBoolean(true); }, "L", "TRUE", "TRUE"},
      {"float", [](TVXDBParam* P) { P->SetAsFloat(2.5); }, "F", "2.5", "2.5"},
      {"currency", [](TVXDBParam* P) { P->SetAsCurrency(Currency::FromDouble(2.5)); }, "Y",
       "CAST(2.5 AS MONEY)", "2.5"},
      {"BCD", [](TVXDBParam* P) { P->SetAsBCD(Currency::FromDouble(2.5)); }, "N",
       "CAST(2.5 AS DECIMAL(10, 4))", "2.5"},
      {"date", [](TVXDBParam* P) { P->SetAsDate(Day()); }, "D", "CAST('2024-02-29' AS DATE)", "'2024-02-29'"},
      {"time", [](TVXDBParam* P) { P->SetAsTime(Clock()); }, "T", "CAST('13:45:30' AS TIME)", "'13:45:30'"},
      {"timestamp", [](TVXDBParam* P) { P->SetAsDateTime(Day() + Clock()); }, "TS",
       "CAST('2024-02-29 13:45:30' AS TIMESTAMP)", "'2024-02-29 13:45:30'"},
  };
  return Types;
}

// The same value written for a NULL of the type.
std::string NullLiteral(const TParamType& T) {
  const std::string L = T.Literal;
  if (L.rfind("CAST(", 0) == 0) return "CAST(NULL AS " + L.substr(L.find(" AS ") + 4);
  if (L == "7") return "CAST(NULL AS INTEGER)";
  if (L == "TRUE") return "CAST(NULL AS BOOLEAN)";
  if (L == "2.5") return "CAST(NULL AS FLOAT)";
  if (L[0] == '\'') return "''";  // the empty text is the NULL string
  return L;                       // a column: row 2's is NULL
}

// Where an expression form stands in a statement.
enum TPlace : unsigned { kSelect = 1, kWhere = 2, kUpdate = 4, kInsert = 8 };

struct TForm {
  // {v} the parameter's place, {b} the same as an IN item or bound, {c} the type's column.
  const char* Text;
  unsigned Places;
  bool ChoosesColumn = false;  // IF between the parameter and the column
};

constexpr unsigned kValue = kSelect | kUpdate | kInsert;  // a value to show and to store
constexpr unsigned kCondition = kSelect | kWhere;         // a truth to show and to select by

const std::vector<TForm>& Forms() {
  static const std::vector<TForm> F = {
      {"{v}", kValue | kWhere},
      // Concatenation on either side, arithmetic.
      {"{v} || ''", kValue},
      {"'x' || {v}", kValue},
      {"{v} + 1", kValue},
      {"1 + {v}", kValue},
      {"{v} - 1", kValue},
      {"{v} - {c}", kSelect | kUpdate},
      {"{v} * 2", kValue},
      {"{v} / 2", kValue},
      {"-{v}", kValue},
      // The functions, the parameter in each place that takes a value.
      {"UPPER({v})", kValue},
      {"LOWER({v})", kValue},
      {"SUBSTRING({v} FROM 2 FOR 3)", kValue},
      {"SUBSTRING({v} FROM 5)", kValue},
      {"SUBSTRING('abcdefghij' FROM {v})", kValue},
      {"SUBSTRING('abcdefghij' FROM 2 FOR {v})", kValue},
      {"REPLACE('a' WITH 'o' IN {v})", kValue},
      {"REPLACE({v} WITH 'o' IN 'Ala ma kota')", kValue},
      {"REPLACE('a' WITH {v} IN 'Ala ma kota')", kValue},
      {"POS('ma' IN {v})", kValue},
      {"POS({v} IN 'Ala ma kota')", kValue},
      {"OCCURS('a' IN {v})", kValue},
      {"OCCURS({v} IN 'Ala ma kota')", kValue},
      {"TRIM(BOTH 'A' FROM {v})", kValue},
      {"TRIM(LEADING 'A' FROM {v})", kValue},
      {"TRIM(TRAILING {v} FROM 'Ala ma kota')", kValue},
      {"CAST({v} AS CHAR(30))", kValue},
      {"CAST({v} AS INTEGER)", kValue},
      {"CAST({v} AS SMALLINT)", kValue},
      {"CAST({v} AS FLOAT)", kValue},
      {"CAST({v} AS DECIMAL(10, 2))", kValue},
      {"CAST({v} AS BOOLEAN)", kValue},
      {"CAST({v} AS DATE)", kValue},
      {"CAST({v} AS TIME)", kValue},
      {"CAST({v} AS TIMESTAMP)", kValue},
      {"EXTRACT(YEAR FROM {v})", kValue},
      {"EXTRACT(MONTH FROM {v})", kSelect},
      {"EXTRACT(DAY FROM {v})", kSelect},
      {"EXTRACT(DAYOFWEEK FROM {v})", kSelect},
      {"EXTRACT(HOUR FROM {v})", kSelect},
      {"EXTRACT(MINUTE FROM {v})", kSelect},
      {"EXTRACT(SECOND FROM {v})", kValue},
      {"ABS({v})", kValue},
      {"ABS(-{v})", kSelect},
      {"ROUND({v})", kValue},
      {"ROUND({v} TO 1)", kSelect},
      {"ROUND(2.3456 TO {v})", kValue},
      {"IF({v} THEN 1 ELSE 0)", kValue},
      {"IF(K = 1 THEN {v} ELSE {c})", kValue & ~kInsert, true},
      {"IF(K = 2 THEN {c} ELSE {v})", kSelect, true},
      {"IF({v} IS NULL THEN {v} ELSE {v})", kValue},
      {"IF({c} = {v} THEN 'same' ELSE 'other')", kSelect},
      // Aggregates over the parameter.
      {"SUM({v})", kSelect},
      {"MIN({v})", kSelect},
      {"MAX({v})", kSelect},
      {"AVG({v})", kSelect},
      {"COUNT({v})", kSelect},
      // Comparisons with the type's column on either side, LIKE on either side, IN, BETWEEN.
      {"{v} = {c}", kCondition},
      {"{c} = {v}", kCondition},
      {"{v} <> {c}", kCondition},
      {"{v} < {c}", kCondition},
      {"{c} <= {v}", kCondition},
      {"{v} > 'A'", kCondition},
      {"{v} >= 5", kCondition},
      {"{v} = {v}", kCondition},
      {"{v} IS NULL", kCondition},
      {"{v} IS NOT NULL", kCondition},
      {"NOT ({v} = {c})", kCondition},
      {"{v} AND K = 1", kCondition},
      {"K = 2 OR {v}", kCondition},
      {"{v} LIKE 'Ala%'", kCondition},
      {"{v} LIKE '%ma%'", kCondition},
      {"{v} NOT LIKE 'B%'", kCondition},
      {"S LIKE {v}", kCondition},
      {"M LIKE {v}", kCondition},
      {"S NOT LIKE {v}", kCondition},
      {"{c} IN ({b}, {b})", kCondition},
      {"{v} IN ({b})", kCondition},
      {"{c} NOT IN ({b})", kCondition},
      {"{c} BETWEEN {b} AND {b}", kCondition},
      {"{v} BETWEEN {b} AND {b}", kCondition},
      {"{v} NOT BETWEEN {b} AND {b}", kCondition},
      {"K IN (SELECT K FROM val WHERE {c} = {v})", kWhere},
      {"K IN (SELECT K FROM val WHERE {v} = {c} OR {c} IS NULL)", kWhere},
  };
  return F;
}

std::string Replace(std::string S, const std::string& From, const std::string& To) {
  for (size_t At = S.find(From); At != std::string::npos; At = S.find(From, At + To.size()))
    S.replace(At, From.size(), To);
  return S;
}

// What a statement gave: its error (class and engine error number, or message), or its values.
struct TOutcome {
  std::string Error;
  std::vector<std::string> Values;
  bool operator==(const TOutcome&) const = default;
};

std::string Describe(const TOutcome& O) {
  if (!O.Error.empty()) return "refused: " + O.Error;
  std::string S = "values:";
  for (const std::string& V : O.Values) S += " [" + V + "]";
  return S;
}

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

  // Runs one statement: Bind gives its parameters their values (none without it). A SELECT gives
  // its rows, each field's type and text; any other statement the text STORED holds afterwards in
  // the row it wrote.
  TOutcome Run(const std::string& SQL, TPlace Place, int Row, const std::function<void(TVXDBParam*)>& Bind) {
    TVXDBQuery* Q = NewQuery(SQL);
    TOutcome O;
    auto R = Raised([&] {
      for (int I = 0; I < Q->ParamCount(); ++I) Bind(Q->Params()->Items(I));
      if (Place == kSelect || Place == kWhere) {
        Q->Open();
        for (Q->First(); !Q->Eof(); Q->Next())
          for (int F = 0; F < Q->FieldCount(); ++F)
            O.Values.push_back(std::to_string(static_cast<int>(Q->Fields()->Fields(F)->DataType())) + ":" +
                               Text(Q->Fields()->Fields(F)));
      } else {
        Q->ExecSQL();
        O.Values = {std::to_string(Q->RowsAffected())};
        for (const auto& V : Select("SELECT STORED FROM val WHERE K = " + std::to_string(Row)))
          O.Values.push_back(V[0]);
      }
    });
    delete Q;
    if (!R.first.empty()) {
      // The kind of error: the engine's number, or the component's message.
      const size_t Hash = R.second.find("# ");
      O.Error = R.first + " " + (Hash == std::string::npos ? R.second : R.second.substr(Hash, 7));
      Messages[O.Error] = R.second;
    }
    return O;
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

  std::map<std::string, std::string> Messages;  // an example of each kind of error, for failures
};

// Every parameter type the component sets, bound and NULL, in every form and in every place the
// form stands: the statement gives what it gives with the value written in it (the same rows or
// stored text, the same field types), or is refused with the same kind of error.
TEST_F(QueryParameterTest, AParameterOfEachTypeIsThatValueInEveryExpressionForm) {
  int Inserted = 100;
  for (const TParamType& T : ParamTypes()) {
    for (bool Null : {false, true}) {
      const int Row = Null ? 2 : 1;
      const std::string Literal = Null ? NullLiteral(T) : T.Literal;
      // A NULL bound is the NULL constant, but where no constant of the type is written.
      const std::string Bound = Null && T.Bound != T.Column ? "NULL" : T.Bound;
      const bool AsColumn = Literal == T.Column;
      auto Bind = [&](TVXDBParam* P) {
        T.Set(P);
        if (Null) P->Clear();
      };
      for (const TForm& F : Forms()) {
        if (F.ChoosesColumn && T.ColumnOfAnotherKind) continue;
        const std::string WithColumn = Replace(Replace(F.Text, "{b}", "{B}"), "{c}", T.Column);
        const std::string WithParam = Replace(Replace(WithColumn, "{B}", ":b"), "{v}", ":v");
        const std::string Written = Replace(Replace(WithColumn, "{B}", Bound), "{v}", Literal);
        const std::string Where = " WHERE K = " + std::to_string(Row);
        for (TPlace Place : {kSelect, kWhere, kUpdate, kInsert}) {
          if (!(F.Places & Place)) continue;
          std::string Head, Tail;
          const int Target = Place == kInsert ? ++Inserted : Row;
          switch (Place) {
            case kSelect:
              Head = "SELECT ";
              Tail = " AS R FROM val" + Where;
              break;
            case kWhere:
              Head = "SELECT K FROM val" + Where + " AND (";
              Tail = ")";
              break;
            case kUpdate:
              Head = "UPDATE val SET STORED = ";
              Tail = Where;
              break;
            case kInsert:
              Head = "INSERT INTO val (K, STORED) VALUES (" + std::to_string(Target) + ", ";
              Tail = ")";
              break;
          }
          std::string LiteralHead = Head, LiteralTail = Tail;
          TPlace LiteralPlace = Place;
          // VALUES names no column: the value a column holds is stored by an UPDATE of its row.
          if (Place == kInsert && AsColumn) {
            LiteralHead = "UPDATE val SET STORED = ";
            LiteralTail = Where;
            LiteralPlace = kUpdate;
          }
          const std::string ParamSQL = Head + WithParam + Tail;
          const TOutcome ByParam = Run(ParamSQL, Place, Target, Bind);
          if (Place == kInsert) Exec({"DELETE FROM val WHERE K = " + std::to_string(Target)});
          const std::string LiteralSQL = LiteralHead + Written + LiteralTail;
          const TOutcome ByLiteral =
              Run(LiteralSQL, LiteralPlace, LiteralPlace == kInsert ? Target : Row, nullptr);
          if (Place == kInsert) Exec({"DELETE FROM val WHERE K = " + std::to_string(Target)});
          EXPECT_TRUE(ByParam == ByLiteral)
              << T.Name << (Null ? " NULL" : "") << "\n  " << ParamSQL << "\n    " << Describe(ByParam) << " "
              << Messages[ByParam.Error] << "\n  " << LiteralSQL << "\n    " << Describe(ByLiteral) << " "
              << Messages[ByLiteral.Error];
        }
      }
    }
  }
}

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
// query around it, a result column's before the WHERE. Each case mixes types, so that a value in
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
      {"SELECT :a || S AS R, K + :n AS N FROM val WHERE S = :s",
       {Str(">"), Int(10), Str("Ola")},
       "",
       {{">Ola", "11"}}},
      {"SELECT a.K FROM val a JOIN val b ON b.K = a.K + :d WHERE a.S = :s",
       {Int(1), Str("Ola")},
       "",
       {{"1"}}},
      {"SELECT a.K, b.K FROM val a LEFT JOIN val b ON b.K = a.K + :d AND b.S = :t WHERE a.I = :i",
       {Int(1), Str("none"), Int(8)},
       "",
       {{"1", ""}}},
      {"INSERT INTO val (K, S) SELECT K + :n, :t FROM val WHERE S = :s",
       {Int(10), Str("copy"), Str("Ola")},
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

// A statement prepared once takes each run's values as what they are, also when they differ from
// the last run's in type, in length, or where the statement reads a value itself (a date text
// compared with a date, a SUBSTRING position): never the last run's idea of them. A value the
// statement refuses leaves it to run again with another.
TEST_F(QueryParameterTest, APreparedStatementTakesEachRunsValuesAsTheyAre) {
  struct TRun {
    TBind Value;
    TRows Expected;          // the rows, when the run is not refused
    std::string Error = "";  // part of the message of a refused run
  };
  struct TCase {
    std::string SQL;
    std::vector<TRun> Runs;
  };
  const TCase Cases[] = {
      {"SELECT K FROM val WHERE D = :d",
       {{Str("2024-02-29"), {{"1"}}},
        {Str("2024-03-01"), {}},
        {Str("no date"), {}, "Date, time, or timestamp expression expected"},
        {[](TVXDBParam* P) { P->SetAsDate(EncodeDate(2024, 2, 29)); }, {{"1"}}},
        {Str("2024-02-29"), {{"1"}}},
        {Str("2024-02-29"), {{"1"}}}}},
      {"SELECT :v || '!' AS R FROM val WHERE K = 1",
       {{Str("a"), {{"a!"}}},
        {Str("abcdefgh"), {{"abcdefgh!"}}},
        {Int(7), {}, "Type mismatch"},
        {Str("xyz"), {{"xyz!"}}},
        {[](TVXDBParam* P) { P->SetAsMemo("memo text"); }, {{"memo text!"}}}}},
      {"SELECT SUBSTRING('abcdefghij' FROM :p) AS R FROM val WHERE K = 1",
       {{Int(2), {{"bcdefghij"}}},
        {Int(8), {{"hij"}}},
        {Int(0), {}, "greater than 0"},
        {Int(9), {{"ij"}}},
        {Int(9), {{"ij"}}}}},
      {"SELECT K FROM val WHERE I + :n = 8",
       {{Int(1), {{"1"}}},
        {[](TVXDBParam* P) { P->SetAsFloat(0.5); }, {}},
        {[](TVXDBParam* P) { P->SetAsFloat(1); }, {{"1"}}},
        {Str("1"), {}, "Type mismatch"},
        {[](TVXDBParam* P) { P->SetAsSmallInt(1); }, {{"1"}}}}},
  };
  Exec({"UPDATE val SET I = 7 WHERE K = 1"});
  for (const TCase& C : Cases) {
    TVXDBQuery* Q = NewQuery(C.SQL);
    EXPECT_EQ(Raised([&] { Q->Prepare(); }).second, "") << C.SQL;
    int N = 0;
    for (const TRun& Run : C.Runs) {
      SCOPED_TRACE(C.SQL + " run " + std::to_string(++N));
      Q->Close();
      Run.Value(Q->Params()->Items(0));
      const auto R = Raised([&] { Q->Open(); });
      if (Run.Error.empty()) {
        EXPECT_EQ(R.second, "");
        if (Q->Active()) {
          EXPECT_EQ(Rows(Q), Run.Expected);
        }
      } else {
        EXPECT_NE(R.second.find(Run.Error), std::string::npos) << R.second;
        EXPECT_FALSE(Q->Active());
      }
    }
    delete Q;
  }
}

// Only a parameter waits for the type of its value: an expression that has no type for want of
// any (IF between two NULLs) is refused where it stands as it always was, also beside a
// parameter and once the parameters have their values.
TEST_F(QueryParameterTest, OnlyAParameterWaitsForItsType) {
  const std::pair<const char*, const char*> Cases[] = {
      {"SELECT IF(K = 1 THEN NULL ELSE NULL) + :v AS R FROM val", "Type mismatch"},
      {"SELECT SUM(IF(K = :v THEN NULL ELSE NULL)) AS R FROM val",
       "aggregate function must contain a numeric, date, time, or timestamp expression"},
      {"SELECT K FROM val WHERE IF(K = :v THEN NULL ELSE NULL) AND K = 1", "Type mismatch"},
      {"SELECT K FROM val WHERE -IF(K = :v THEN NULL ELSE NULL) = 1", "Type mismatch"},
  };
  for (const auto& [SQL, Message] : Cases) {
    const auto [Error, Got] = Show(
        SQL, [](int, TVXDBParam* P) { P->SetAsInteger(1); }, "");
    EXPECT_NE(Error.find(Message), std::string::npos) << SQL << ": " << Error;
  }
}

// A text too long for a parameter descriptor is still the string the caller gave, of its whole
// length: CAST takes its first characters as it takes any text's (a text written in a statement is
// cut to 255 characters, so this is the one way to meet such a string), the functions, LIKE and
// concatenation work on all of it, and a result column of it is refused as one of a written text
// that long is.
TEST_F(QueryParameterTest, ALongTextParameterIsAStringOfItsWholeLength) {
  Exec({"CREATE TABLE lt (K INTEGER, C CHAR(250), M BLOB(1, 1))", "INSERT INTO lt (K) VALUES (1)"});
  auto Text = [](size_t L) {
    std::string S;
    for (size_t I = 0; I < L; ++I) S += static_cast<char>('a' + (I * 7 + I / 26) % 26);
    return S;
  };
  auto Upper = [](std::string S) {
    for (char& C : S) C = static_cast<char>(C - 'a' + 'A');
    return S;
  };
  for (size_t L : {251, 254, 255, 256, 300, 1000, 4096}) {
    SCOPED_TRACE(L);
    const std::string V = Text(L);
    struct TCase {
      std::string SQL;
      std::string Check;  // the SELECT that shows a statement's effect
      TRows Expected;
    };
    const TCase Cases[] = {
        {"SELECT CAST(:v AS CHAR(200)) AS R FROM lt", "", {{V.substr(0, 200)}}},
        {"UPDATE lt SET C = CAST(:v AS CHAR(250))", "SELECT C FROM lt", {{V.substr(0, 250)}}},
        {"UPDATE lt SET C = 'x' WHERE CAST(:v AS CHAR(10)) = '" + V.substr(0, 10) + "'",
         "SELECT C FROM lt",
         {{"x"}}},
        {"SELECT SUBSTRING(:v FROM 240 FOR 5) AS R FROM lt", "", {{V.substr(239, 5)}}},
        {"SELECT POS('" + V.substr(L - 3) + "' IN :v) AS R FROM lt",
         "",
         {{std::to_string(V.find(V.substr(L - 3)) + 1)}}},
        {"UPDATE lt SET M = :v || '!'", "SELECT M FROM lt", {{V + "!"}}},
        {"UPDATE lt SET M = UPPER(:v), C = :v", "SELECT M, C FROM lt", {{Upper(V), V.substr(0, 250)}}},
        {"SELECT K FROM lt WHERE LOWER(M) LIKE :v AND M = UPPER(:v)", "", {{"1"}}},
        {"SELECT K FROM lt WHERE C = :v OR C = SUBSTRING(:v FROM 1 FOR 250)", "", {{"1"}}},
    };
    for (const TCase& C : Cases) {
      SCOPED_TRACE(C.SQL);
      const auto [Error, Got] = Show(
          C.SQL, [&](int, TVXDBParam* P) { P->SetAsString(V); }, C.Check);
      EXPECT_EQ(Error, "");
      EXPECT_TRUE(Got == C.Expected);
    }
    TVXDBQuery* Q = NewQuery("SELECT :v AS R FROM lt");
    Q->ParamByName("v")->SetAsString(V);
    EXPECT_NE(Raised([&] { Q->Open(); }).second.find("exceeds the maximum allowable field size"),
              std::string::npos);
    delete Q;
  }
}

}  // namespace
