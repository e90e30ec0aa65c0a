// Questions about the types of checked expression nodes that the type checker and the function
// table both ask.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "dbengine/sql/expr_token.h"

inline bool IsIntLikeType(uint8_t T) {
  return T == ftSmallInt || T == ftInteger || T == ftWord;
}
inline bool IsNumericType(uint8_t T) {
  return IsIntLikeType(T) || T == ftFloat || T == ftBCD;
}
inline bool IsTemporalType(uint8_t T) {
  return T == ftDate || T == ftTime || T == ftTimeStamp;
}
inline bool IsMemoNode(const TExpToken& N) {
  return N.DataType == ftBlob && N.SubType == stMemo;
}
inline bool IsStringOrMemoNode(const TExpToken& N) {
  return N.DataType == ftString || IsMemoNode(N);
}
// The untyped NULL constant.
inline bool IsNullConstantNode(const TExpToken& N) {
  return N.Kind == nkConstant && N.DataType == dtUntyped;
}
// A node whose type waits for a parameter's value: a parameter given none yet, or an operator or
// function left untyped over such a node (not over NULL constants, which have no type of their
// own to wait for). The checks let it pass: a statement is checked again for the values its
// parameters are given.
inline bool IsPendingNode(const TExpToken& N) {
  if (N.DataType != dtUntyped) return false;
  if (N.Parameter) return true;
  if (N.Kind != nkUnary && N.Kind != nkBinary && N.Kind != nkFunction) return false;
  for (const TExpToken* O : {N.Operand1, N.Operand2, N.Operand3})
    if (O && IsPendingNode(*O)) return true;
  return false;
}
// A constant of Type: written in the text, or a parameter given a value of Type.
inline bool IsConstantOfType(const TExpToken* N, uint8_t Type) {
  return N && N->Kind == nkConstant && N->DataType == Type;
}
inline int32_t IntegerConstant(const TExpToken* N) {
  return N->Get<int32_t>();
}
// How a message names a node: "column", "constant", "function" or "expression".
inline const char* KindWord(const TExpToken& N) {
  switch (N.Kind) {
    case nkColumn:
      return "column";
    case nkConstant:
      return "constant";
    case nkFunction:
      return "function";
    default:
      return "expression";
  }
}
