// The functions of the expression language, each described once, in one table: its name, how its
// arguments are written between its parentheses, the type the parser gives it, its type check and
// its evaluation. The parser finds a function by its name here, the type checker and the evaluator
// by the code of its node.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "dbengine/sql/expr_token.h"

struct TTypeCheckContext;
struct TEvalContext;

// A keyword that stands for an argument and gives the node its code (TRIM's LEADING, EXTRACT's
// YEAR).
struct TFunctionChoice {
  std::string_view Word;
  uint8_t Code;
};

// One argument of a function as it is written.
struct TFunctionArgument {
  enum TKind : uint8_t {
    kExpression,  // a whole expression, comparisons and AND and OR included
    kAdditive,    // a sum or product of terms
    kPrimary,     // one term
    kChoice,      // one of Choices
    kDataType,    // a data type keyword with its arguments (the node's own type)
  };
  TKind Kind;
  // The keyword written before it (none for the first); with After the word of the argument it
  // follows in the message when the keyword is missing ("first", "second").
  std::string_view Keyword = {};
  std::string_view After = {};
  // Only there when its keyword is written.
  bool Optional = false;
  // Where the value goes: operand 1, 2 or 3, or kChained: after operand 2 in its chain.
  uint8_t Operand = 1;
  std::vector<TFunctionChoice> Choices = {};
  // The message head when none of Choices is written.
  std::string_view ChoiceMessage = {};
};
constexpr uint8_t kChained = 4;

struct TFunctionDef {
  std::string_view Name;
  // The code a node of it starts with, and the codes its nodes may carry (its choices give them).
  uint8_t Code, FirstCode, LastCode;
  // SUM, MIN, MAX, AVG and COUNT: one argument, their own messages, only where aggregates are allowed.
  bool Aggregate;
  // Its left parenthesis message runs "expected" and "after" together, as the language's messages
  // have it for these functions.
  bool Joined;
  // The type the parser gives the node (0: its check gives it).
  uint8_t ParsedType;
  std::vector<TFunctionArgument> Arguments;
  // Checks the operands (their types, constants where it wants them) and types the node.
  void (*Check)(const TTypeCheckContext& Context, TExpToken* Node);
  // The node's value for a record into Result (a copy of the node's type); for an aggregate the
  // value of its argument, which the SQL layer accumulates.
  void (*Evaluate)(const TExpToken* Node, const void* Record, const TEvalContext& Context, TExpToken* Result);
};

// Every function, in the order the parser tries their names.
const std::vector<TFunctionDef>& ExpressionFunctions();
// The function whose node carries Code; a code of no function raises.
const TFunctionDef& FunctionOf(uint8_t Code);
