// Tree utilities of the evaluator: taking the comparisons with a NULL constant out of a condition.
#include <gtest/gtest.h>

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

}  // namespace
