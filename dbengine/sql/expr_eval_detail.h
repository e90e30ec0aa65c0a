// The evaluator's building blocks that the functions of the function table evaluate with.
#pragma once

#include <cstdint>
#include <string>

#include "dbengine/sql/expr_eval.h"
#include "dbengine/sql/expr_token.h"

namespace exprdetail {

// A new result token for the tree under N.
TExpToken* Eval(const TExpToken* N, const void* Record, const TEvalContext& C);

// Evaluates and owns a sub-result.
struct TResult {
  TExpToken* P;
  TResult(const TExpToken* N, const void* Record, const TEvalContext& C) : P(Eval(N, Record, C)) {}
  ~TResult() { PutExpToken(P); }
  TResult(const TResult&) = delete;
  TResult& operator=(const TResult&) = delete;
  const TExpToken* operator->() const { return P; }
  const TExpToken* Get() const { return P; }
};

// A value buffer of the result's size (at least 9 bytes), zeroed.
void ZeroValue(TExpToken* R);
void SetNull(TExpToken* R);
// A text result; the empty text is NULL.
void SetText(TExpToken* R, const std::string& S);
// A whole number of Type (smallint and word keep their low 16 bits; an integer out of 32 bits is
// an overflow).
void StoreInteger(TExpToken* R, uint8_t Type, int64_t V);
void StoreFloat(TExpToken* R, double V);
bool Truth(const TExpToken* T);
int64_t IntValue(const TExpToken* T);
double FloatValue(const TExpToken* T);
// A number as currency: its value times 10,000.
int64_t CurrencyValue(const TExpToken* T);
// Raises the overflow of a whole number that does not fit its 32 bits.
[[noreturn]] void Overflow();

}  // namespace exprdetail
