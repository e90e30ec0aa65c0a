// The evaluator: every function of the function table on a record, and taking the comparisons with
// a NULL constant out of a condition.
#include <gtest/gtest.h>

#include <set>

#include "dbengine/sql/expr_functions.h"
#include "expr_test_util.h"

namespace {

TExpToken* Parse(const std::string& Text) {
  TExpressionParser P;
  P.Context = "filter expression";
  P.SetText(Text);
  P.NextToken();
  return P.ParseExpression(pfPredicates);
}

// = and <> with a NULL constant on either side go; an AND or OR that loses one side is the other,
// an IF that loses a value is the other value, and an IF without its condition goes whole.
TEST(StripNullComparisons, TakesOutEveryEqualityWithNullAndWhatOnlyHeldIt) {
  struct TCase {
    const char* Text;
    const char* Left;  // the tree that remains, or "" when the whole of it went
  } const Cases[] = {
      {"Name = NULL", ""},
      {"NULL <> Name", ""},
      {"Qty > NULL", "(gt c:Qty null:0)"},
      {"Name <> NULL AND Qty > 1", "(gt c:Qty i:1)"},
      {"Qty > 1 OR NULL = Name", "(gt c:Qty i:1)"},
      {"Name = NULL AND Qty = NULL", ""},
      {"NOT (Name = NULL)", ""},
      {"NOT (Qty = 1)", "(not (eq c:Qty i:1))"},
      {"Qty = 1 AND (Name = NULL OR W = 2) AND S = 3",
       "(and (and (eq c:Qty i:1) (eq c:W i:2)) (eq c:S i:3))"},
      {"IF(Name = NULL THEN (Qty = 1) ELSE (Qty = 2))", ""},
      {"IF(Active THEN (Name = NULL) ELSE (Qty = 2))", "(eq c:Qty i:2)"},
      {"IF(Active THEN (Qty = 1) ELSE (NULL <> Name))", "(eq c:Qty i:1)"},
      {"IF(Active THEN (Qty = NULL) ELSE (Name = NULL))", ""},
      {"IF(Active THEN (Qty = 1) ELSE (Qty = 2))", "(if c:Active (eq c:Qty i:1) (eq c:Qty i:2))"},
  };
  for (const TCase& C : Cases) {
    TExpToken* T = Parse(C.Text);
    const bool Gone = StripNullComparisons(T);
    EXPECT_EQ(Gone, *C.Left == 0) << C.Text;
    EXPECT_EQ(Gone ? std::string() : DumpTree(T), C.Left) << C.Text;
    FreeExpression(T);
  }
}

// Every function of the table, parsed, checked and evaluated on the sample record (Name 'Smith',
// Qty 10, Price 2.5, Cost 12.34, Born 2001-05-17, At 12:30, Stamp 2001-05-17 06:00, Active).
TEST(ExpressionFunctions, EveryFunctionGivesItsValue) {
  const TTestTable T;
  const std::vector<uint8_t> Record = T.Sample();
  const TEvalContext E = T.EvalContext();
  struct TCase {
    const char* Function;
    const char* Text;
    const char* Value;
  } const Cases[] = {
      {"SUM", "SUM(Qty)", "i:10"},
      {"AVG", "AVG(Price)", "f:2.5"},
      {"MIN", "MIN(Born)", "d:2001-05-17"},
      {"MAX", "MAX(Cost)", "bcd:12.3400"},
      {"COUNT", "COUNT(Qty)", "i:1"},
      {"LOWER", "LOWER(Name)", "s:smith"},
      {"UPPER", "UPPER(Name)", "s:SMITH"},
      {"SUBSTRING", "SUBSTRING(Name FROM 2 FOR 3)", "s:mit"},
      {"REPLACE", "REPLACE('mi' WITH 'ee' IN Name)", "s:Seeth"},
      {"POS", "POS('th' IN Name)", "i:4"},
      {"OCCURS", "OCCURS('t' IN 'tattoo')", "i:3"},
      {"CAST", "CAST(Qty AS CHAR(4))", "s:10"},
      {"TRIM", "TRIM(TRAILING 'h' FROM Name)", "s:Smit"},
      {"EXTRACT", "EXTRACT(DAYOFWEEK FROM Born)", "i:5"},
      {"ABS", "ABS(-3.5)", "i:4"},
      {"ROUND", "ROUND(Price * 3 TO 1)", "f:7.5"},
      {"IF", "IF(Qty > 5 THEN 'many' ELSE 'few')", "s:many"},
  };
  std::set<std::string> Tested;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Text);
    TExpTree Tree(T.Checked(C.Text, 0, false));
    TExpToken* R = EvaluateExpression(Tree.Get(), Record.data(), E);
    EXPECT_EQ(DumpValue(R), C.Value);
    PutExpToken(R);
    Tested.insert(C.Function);
  }
  for (const TFunctionDef& F : ExpressionFunctions())
    EXPECT_EQ(Tested.count(std::string(F.Name)), 1u) << F.Name;
}

// The messages of a function written wrong, as each function's arguments make them.
TEST(ExpressionFunctions, EveryFunctionNamesWhatItExpected) {
  struct TCase {
    const char* Text;
    const char* Message;  // up to the token found
  } const Cases[] = {
      {"SUM x", "Left parentheses expectedafter aggregate function 'SUM', instead found 'x'"},
      {"COUNT(Qty x",
       "Right parentheses expected after aggregate COUNT function argument, instead found 'x'"},
      {"LOWER x", "Left parentheses expectedafter LOWER keyword, instead found 'x'"},
      {"UPPER(Name x", "Right parentheses expected after UPPER function argument, instead found 'x'"},
      {"SUBSTRING x", "Left parentheses expected after SUBSTRING keyword, instead found 'x'"},
      {"SUBSTRING(Name x",
       "FROM keyword expected after first SUBSTRING function argument, instead found 'x'"},
      {"SUBSTRING(Name FROM 1 x",
       "Right parentheses expected after SUBSTRING function arguments, instead found 'x'"},
      {"REPLACE('a' x", "WITH keyword expected after first REPLACE function argument, instead found 'x'"},
      {"REPLACE('a' WITH 'b' x",
       "IN keyword expected after second REPLACE function argument, instead found 'x'"},
      {"POS('a' x", "IN keyword expected after first POS function argument, instead found 'x'"},
      {"OCCURS x", "Left parentheses expected after OCCURS keyword, instead found 'x'"},
      {"CAST(Qty x", "AS keyword expected after first CAST function argument, instead found 'x'"},
      {"TRIM(x", "LEADING, TRAILING, or BOTH keyword expected after TRIM keyword, instead found 'x'"},
      {"TRIM(BOTH 'a' x", "FROM keyword expected after second TRIM function argument, instead found 'x'"},
      {"EXTRACT(x",
       "YEAR, MONTH, DAY, DAYOFWEEK, HOUR, MINUTE, or SECOND keyword expected after EXTRACT keyword, "
       "instead found 'x'"},
      {"EXTRACT(YEAR x", "FROM keyword expected after second EXTRACT function argument, instead found 'x'"},
      {"ABS(Qty x", "Right parentheses expected after ABS function argument, instead found 'x'"},
      {"ROUND(Price x", "Right parentheses expected after ROUND function arguments, instead found 'x'"},
      {"IF(Active x", "THEN keyword expected after first IF function argument, instead found 'x'"},
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(ParseToText(C.Text, pfPredicates | pfAggregates),
              std::string("!") + C.Message + " in filter expression");
}

}  // namespace
