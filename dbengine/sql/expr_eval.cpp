/*
 * Evaluates prepared expression trees against one record, producing a fresh result token per node.
 * Eval walks the tree: it takes a result token shaped like each node, evaluates the operands, and
 * hands them to the operator, prefix, predicate, function or column-reader code that fills that
 * token. Constants are brought to the type of the column they face before evaluation, and
 * comparisons with NULL constants are pruned; both steps rewrite a copied tree that is then
 * evaluated record by record. TFieldAccess layouts turn record images into column values through
 * the reader and resolver closures built at the end.
 */
#include "dbengine/sql/expr_eval.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "dbengine/sql/expr_eval_detail.h"
#include "dbengine/sql/expr_functions.h"
#include "dbengine/sql/expr_values.h"
#include "dbengine/storage/collation.h"
#include "dbengine/storage/engine_common.h"
#include "dbengine/storage/engine_decimal.h"

namespace exprdetail {

bool IsIntLike(uint8_t T) {
  return T == ftSmallInt || T == ftInteger || T == ftWord;
}
bool IsStringOrBlob(uint8_t T) {
  return T == ftString || T == ftBlob || T == dtLongText;
}

[[noreturn]] void Overflow() {
  throw EExpressionOverflow("Integer overflow");
}

// Raises EExpressionOverflow outside [-2147483648, 2147483647], so 2147483648 throws while
// 2147483647 passes through.
int32_t CheckedInt32(int64_t V) {
  if (V < std::numeric_limits<int32_t>::min() || V > std::numeric_limits<int32_t>::max()) Overflow();
  return static_cast<int32_t>(V);
}

// A fresh result token shaped like Node: constant kind, Node's type and column binding, no
// operands, no texts. With WithValue it starts with Node's value (constants, parameters, columns
// without a reader stand for the value they carry); otherwise its buffer is zeroed for the
// operator or column reader that fills it.
TExpToken* NewResult(const TExpToken* Node, bool WithValue) {
  TExpToken* R = GetExpToken();
  const uint8_t K = Node->Kind;
  // A sub-select node's result is marked as a column, while every other node's result becomes a
  // constant.
  R->Kind = K == nkSubSelect ? nkColumn : nkConstant;
  R->Code = Node->Code;
  R->FieldNo = Node->FieldNo;
  R->Source = Node->Source;
  R->SubSelect = Node->SubSelect;
  R->Null = Node->Null;
  R->Parameter = Node->Parameter;
  R->PrefixLength = Node->PrefixLength;
  R->CaseInsensitive = Node->CaseInsensitive;
  R->DataType = Node->DataType;
  R->SubType = Node->SubType;
  R->Size = Node->Size;
  R->Scale = Node->Scale;
  R->FromString = Node->FromString;
  R->SavedType = Node->SavedType;
  R->SavedSubType = Node->SavedSubType;
  R->SavedSize = Node->SavedSize;
  R->SavedScale = Node->SavedScale;
  if (WithValue && Node->Value) {
    // The value's bytes (Size of them, at least 8) and a terminating zero: nothing past them is read.
    const uint32_t N = std::min(Node->Capacity, std::max<uint32_t>(Node->Size, 8) + 1);
    R->SetCapacity(N);
    std::memcpy(R->Value, Node->Value, N);
  }
  return R;
}

void ZeroValue(TExpToken* R) {
  // At least 9 bytes, so the 8-byte Get and Put of doubles and decimals always fit and a text
  // keeps a terminating zero.
  R->SetCapacity(R->Size > 8 ? R->Size + 1 : 9);
  std::memset(R->Value, 0, R->Capacity);
}

void SetNull(TExpToken* R) {
  ZeroValue(R);
  R->Null = true;
}

void SetBoolean(TExpToken* R, bool B) {
  ZeroValue(R);
  R->Null = false;
  R->DataType = ftBoolean;
  // Booleans live as a 16-bit 0 or 1 at the start of the buffer, and Truth reads them back the
  // same way.
  R->Put<uint16_t>(B ? 1 : 0);
}

bool Truth(const TExpToken* T) {
  // Any nonzero first 16 bits count as true, including the low half of other values. A NULL token
  // reads as false because SetNull zeroes its buffer.
  return T->Get<uint16_t>() != 0;
}

void SetText(TExpToken* R, const std::string& S) {
  R->SetCapacity(static_cast<uint32_t>(S.size() + 1));
  std::memset(R->Value, 0, R->Capacity);
  if (!S.empty()) std::memcpy(R->Value, S.data(), S.size());
  // An empty text is stored as NULL.
  R->Null = S.empty();
}

int64_t IntValue(const TExpToken* T) {
  switch (T->DataType) {
    case ftSmallInt:
      return T->Get<int16_t>();
    case ftWord:
    case ftBoolean:
      return T->Get<uint16_t>();
    default:
      // ftInteger and every other 32-bit-stored type (dates, times) read as int32.
      return T->Get<int32_t>();
  }
}

int64_t CurrencyValue(const TExpToken* T) {
  // Currency is a 64-bit integer in ten-thousandths: a decimal is decoded, a float is converted,
  // and an integer 5 becomes 50000.
  if (T->DataType == ftBCD) return EngineBCDToCurr(T->Get<int64_t>());
  if (T->DataType == ftFloat) {
    int64_t C = 0;
    FloatToCurrency(T->Get<double>(), C);
    return C;
  }
  return IntValue(T) * 10000;
}

double FloatValue(const TExpToken* T) {
  switch (T->DataType) {
    case ftFloat:
    case ftTimeStamp:
      return T->Get<double>();
    case ftBCD:
      // The decimal's currency value is scaled back to units, so 25000 gives 2.5.
      return static_cast<double>(EngineBCDToCurr(T->Get<int64_t>())) / 10000.0;
    default:
      return static_cast<double>(IntValue(T));
  }
}

// A temporal value as a timestamp (dates at midnight).
double TimeStampValue(const TExpToken* T) {
  // A date is a day number placed at midnight, while any other type reads its first 32 bits as a
  // number.
  if (T->DataType == ftDate) return MakeTimeStamp(T->Get<int32_t>(), 0);
  if (T->DataType == ftTimeStamp) return T->Get<double>();
  return static_cast<double>(T->Get<int32_t>());
}

// Copies: a case-insensitive comparison upper-cases its buffers.
int CompareStrings(uint16_t Language, uint16_t Sort, std::string A, std::string B, bool CaseInsensitive) {
  // The trailing 0 and the data() pointers follow CompareLocaleStrings' parameter order. The
  // by-value copies let it change the buffers without touching the callers' strings.
  return CompareLocaleStrings(Language, Sort, A.data(), CaseInsensitive, 0, B.data());
}

template <class T>
int Sign(T A, T B) {
  return A < B ? -1 : (A > B ? 1 : 0);
}

// Compares two non-NULL values of compatible types.
int CompareValues(const TExpToken* L, const TExpToken* R, uint16_t Language, uint16_t Sort) {
  const uint8_t LT = L->DataType, RT = R->DataType;
  // Checks run in precedence order. Strings win over every other type, then booleans, then dates
  // and timestamps, times, floats, decimals, and finally integers.
  if (IsStringOrBlob(LT) || IsStringOrBlob(RT))
    return CompareStrings(Language, Sort, L->AsString(), R->AsString(), false);
  if (LT == ftBoolean || RT == ftBoolean) return Sign<int>(Truth(L), Truth(R));
  if ((LT == ftDate || LT == ftTimeStamp) && (RT == ftDate || RT == ftTimeStamp)) {
    if (LT == ftDate && RT == ftDate) return Sign(L->Get<int32_t>(), R->Get<int32_t>());
    // A date facing a timestamp compares as its midnight, so a date equals a timestamp of that
    // same day at 00:00.
    return Sign(TimeStampValue(L), TimeStampValue(R));
  }
  if (LT == ftTime || RT == ftTime) return Sign(L->Get<int32_t>(), R->Get<int32_t>());
  if (LT == ftFloat || RT == ftFloat) return Sign(FloatValue(L), FloatValue(R));
  if (LT == ftBCD || RT == ftBCD) return Sign(CurrencyValue(L), CurrencyValue(R));
  return Sign(IntValue(L), IntValue(R));
}

void StoreInteger(TExpToken* R, uint8_t Type, int64_t V) {
  ZeroValue(R);
  R->Null = false;
  switch (Type) {
    case ftSmallInt:
      // Only the 32-bit case is range-checked. The 16-bit types keep the low 16 bits, so 70000
      // stored as ftWord becomes 4464.
      R->Put<int16_t>(static_cast<int16_t>(static_cast<uint16_t>(V)));
      break;
    case ftWord:
      R->Put<uint16_t>(static_cast<uint16_t>(V));
      break;
    default:
      R->Put<int32_t>(CheckedInt32(V));
  }
}

void StoreFloat(TExpToken* R, double V) {
  ZeroValue(R);
  R->Null = false;
  R->Put<double>(V);
}

uint8_t BCDScale(const TExpToken* L, const TExpToken* R) {
  // Uses the decimal operand's encoding; when neither is a decimal, R's first 8 bytes are used.
  int64_t E = L->DataType == ftBCD ? L->Get<int64_t>() : R->Get<int64_t>();
  // The low decimal digit of the encoded value, made non-negative and capped at 4. For example,
  // -123 gives (-3 + 10) % 10 = 7, which becomes 4.
  int S = static_cast<int>(((E % 10) + 10) % 10);
  return static_cast<uint8_t>(S > 4 ? 4 : S);
}

void StoreCurrency(TExpToken* R, __int128 C, uint8_t Scale) {
  // Raises overflow unless C lies within a tenth of int64's range, before anything is written into
  // R.
  if (C > std::numeric_limits<int64_t>::max() / 10 || C < std::numeric_limits<int64_t>::min() / 10)
    Overflow();
  ZeroValue(R);
  R->Null = false;
  R->Put<int64_t>(CurrToEngineBCD(Scale, static_cast<int64_t>(C)));
}

void Arithmetic(uint8_t Code, const TExpToken* L, const TExpToken* R, TExpToken* Res) {
  const uint8_t LT = L->DataType, RT = R->DataType;
  // Concatenation: a NULL text counts as empty.
  if (Code == opAdd && IsStringOrBlob(LT) && IsStringOrBlob(RT)) {
    std::string A = L->Null ? std::string() : L->AsString();
    std::string B = R->Null ? std::string() : R->AsString();
    // Both sizes include one terminator, so one is dropped: sizes 6 and 4 give 9.
    Res->Size = (L->Size ? L->Size - 1 : 0) + R->Size;
    Res->Scale = 0;
    SetText(Res, A + B);
    // Grows the declared size when the joined text is longer than the operands' declared sizes
    // allow.
    if (Res->Size < A.size() + B.size() + 1) Res->Size = static_cast<uint32_t>(A.size() + B.size() + 1);
    // A memo's size is its bytes: a zero counted in would be stored as one more character.
    if (Res->DataType == ftBlob) Res->Size = static_cast<uint32_t>(A.size() + B.size());
    return;
  }
  // Checked after concatenation, so a NULL text still concatenates, while any other NULL operand
  // makes the result NULL.
  if (L->Null || R->Null) {
    SetNull(Res);
    return;
  }
  const uint8_t T = Res->DataType;
  // Dates, times and timestamps.
  if (LT == ftDate || RT == ftDate || LT == ftTime || RT == ftTime || LT == ftTimeStamp ||
      RT == ftTimeStamp) {
    if (Code == opSubtract && LT == ftDate && RT == ftDate) {
      // Widened before subtracting, so the difference of two int32 day numbers cannot wrap before
      // CheckedInt32 sees it.
      StoreInteger(Res, ftInteger, static_cast<int64_t>(L->Get<int32_t>()) - R->Get<int32_t>());
    } else if (Code == opSubtract && LT == ftTime && RT == ftTime) {
      StoreInteger(Res, ftInteger, static_cast<int64_t>(L->Get<int32_t>()) - R->Get<int32_t>());
    } else if (LT == ftTimeStamp && RT == ftTimeStamp) {
      StoreFloat(Res, L->Get<double>() - R->Get<double>());
    } else if (LT == ftTimeStamp && RT == ftDate) {
      int32_t Day, Ms;
      // Only the day part is used here; the time of day is dropped, so the result is whole days
      // between the two.
      SplitTimeStamp(L->Get<double>(), Day, Ms);
      StoreInteger(Res, ftInteger, static_cast<int64_t>(Day) - R->Get<int32_t>());
    } else if (LT == ftTimeStamp && RT == ftTime) {
      int32_t Day, Ms;
      SplitTimeStamp(L->Get<double>(), Day, Ms);
      // Only the millisecond-of-day part is used, so the result is a time difference in
      // milliseconds.
      StoreInteger(Res, ftInteger, static_cast<int64_t>(Ms) - R->Get<int32_t>());
    } else {
      // A temporal value moved by a whole number (days for dates and timestamps, ms for times).
      const bool LeftTemporal = !IsIntLike(LT);
      const TExpToken* V = LeftTemporal ? L : R;
      const int64_t N = IntValue(LeftTemporal ? R : L);
      const int64_t Delta = Code == opSubtract ? -N : N;
      if (V->DataType == ftTimeStamp)
        StoreFloat(Res, V->Get<double>() + static_cast<double>(Delta) * kMSecsPerDay);
      else
        StoreInteger(Res, ftInteger, static_cast<int64_t>(V->Get<int32_t>()) + Delta);
      // StoreInteger and StoreFloat leave the type alone, so the moved value is given back its
      // temporal type here.
      Res->DataType = V->DataType;
    }
    (void)T;
    return;
  }
  if (Code == opDivide) {
    if (T == ftBCD) {
      const int64_t D = CurrencyValue(R);
      // Division by zero yields NULL rather than raising.
      if (D == 0) return SetNull(Res);
      // The dividend is widened and prescaled so the quotient stays in ten-thousandths: 100000 *
      // 10000 / 40000 = 25000, that is 10 / 4 = 2.5.
      StoreCurrency(Res, static_cast<__int128>(CurrencyValue(L)) * 10000 / D, BCDScale(L, R));
    } else {
      const double D = FloatValue(R);
      if (D == 0) return SetNull(Res);
      StoreFloat(Res, FloatValue(L) / D);
    }
    return;
  }
  if (T == ftFloat) {
    const double A = FloatValue(L), B = FloatValue(R);
    StoreFloat(Res, Code == opAdd ? A + B : Code == opSubtract ? A - B : A * B);
    return;
  }
  if (T == ftBCD) {
    const __int128 A = CurrencyValue(L), B = CurrencyValue(R);
    // A product of two currency values carries 10000 squared, so it is divided once: 2.0000 *
    // 3.0000 gives 200000000 / 10000 = 60000.
    StoreCurrency(Res, Code == opAdd ? A + B : Code == opSubtract ? A - B : A * B / 10000, BCDScale(L, R));
    return;
  }
  const int64_t A = IntValue(L), B = IntValue(R);
  // int64 holds any sum or product of two 32-bit operands; StoreInteger then checks the 32-bit
  // range, so 50000 * 50000 raises.
  const int64_t V = Code == opAdd ? A + B : Code == opSubtract ? A - B : A * B;
  StoreInteger(Res, T == ftWord ? ftWord : ftInteger, V);
}

}  // namespace exprdetail

using namespace exprdetail;

void EvaluateBinaryOperator(uint8_t Code, const TExpToken* L, const TExpToken* R, uint16_t Language,
                            uint16_t Sort, TExpToken* Res) {
  switch (Code) {
    case opEqual:
    case opNotEqual: {
      bool Equal;
      // Two NULLs compare equal and one NULL compares unequal, so NULL = NULL is true.
      if (L->Null || R->Null)
        Equal = L->Null && R->Null;
      else
        Equal = CompareValues(L, R, Language, Sort) == 0;
      SetBoolean(Res, Code == opEqual ? Equal : !Equal);
      return;
    }
    case opGreater:
    case opLess:
    case opGreaterEqual:
    case opLessEqual: {
      // A NULL side never satisfies an ordering.
      if (L->Null || R->Null) return SetBoolean(Res, false);
      const int C = CompareValues(L, R, Language, Sort);
      SetBoolean(Res, Code == opGreater        ? C > 0
                      : Code == opLess         ? C < 0
                      : Code == opGreaterEqual ? C >= 0
                                               : C <= 0);
      return;
    }
    case opAnd:
      // Operands are read as stored truth values without a NULL check, and a NULL side counts as
      // false through its zeroed buffer.
      SetBoolean(Res, Truth(L) && Truth(R));
      return;
    case opOr:
      SetBoolean(Res, Truth(L) || Truth(R));
      return;
    case opAdd:
    case opSubtract:
    case opMultiply:
    case opDivide:
      Arithmetic(Code, L, R, Res);
      return;
    default:
      // An unknown operator code leaves a NULL result.
      SetNull(Res);
  }
}

void EvaluateUnaryOperator(uint8_t Code, const TExpToken* A, TExpToken* Res) {
  // NOT is applied before the NULL check, so NOT NULL is true: the zeroed NULL buffer reads false.
  if (Code == opNot) return SetBoolean(Res, !Truth(A));
  if (A->Null) return SetNull(Res);
  ZeroValue(Res);
  Res->Null = false;
  // The operand's bytes are copied first, so unary plus and any type not negated below return the
  // value unchanged.
  std::memcpy(Res->Value, A->Value, std::min<uint32_t>(A->Capacity, Res->Capacity));
  if (Code == opPlus) return;
  switch (A->DataType) {
    case ftDate:
    case ftInteger:
    case ftTime:
      // Negation goes through unsigned arithmetic, which is defined for every input including the
      // most negative value.
      Res->Put<int32_t>(static_cast<int32_t>(0u - static_cast<uint32_t>(A->Get<int32_t>())));
      break;
    case ftSmallInt:
      Res->Put<int16_t>(
          static_cast<int16_t>(static_cast<uint16_t>(0u - static_cast<uint16_t>(A->Get<int16_t>()))));
      break;
    case ftWord:
      Res->Put<uint16_t>(static_cast<uint16_t>(0u - A->Get<uint16_t>()));
      break;
    case ftFloat:
    case ftTimeStamp:
      Res->Put<double>(-A->Get<double>());
      break;
    case ftBCD: {
      const int64_t E = A->Get<int64_t>();
      const int Scale = static_cast<int>(((E % 10) + 10) % 10);
      // Decoded, negated and re-encoded at the operand's own scale, capped at 4 as in BCDScale.
      Res->Put<int64_t>(CurrToEngineBCD(Scale > 4 ? 4 : Scale, -EngineBCDToCurr(E)));
      break;
    }
    default:
      break;
  }
}

// The right operand comes before the left, and callers pass them in that order.
void ComparePrefix(uint8_t Code, uint32_t PrefixLength, bool CaseInsensitive, uint16_t Language,
                   uint16_t Sort, TExpToken* Res, const TExpToken* Right, const TExpToken* Left) {
  bool Equal;
  if (Left->Null || Right->Null) {
    Equal = Left->Null && Right->Null;
  } else {
    std::string A = Left->AsString(), B = Right->AsString();
    // Both sides are cut to PrefixLength characters. With a length of 2, "abc" and "abd" compare
    // equal.
    if (PrefixLength) {
      if (A.size() > PrefixLength) A.resize(PrefixLength);
      if (B.size() > PrefixLength) B.resize(PrefixLength);
    }
    Equal = CompareStrings(Language, Sort, A, B, CaseInsensitive) == 0;
  }
  SetBoolean(Res, Code == opEqual ? Equal : !Equal);
}

void CoerceNumeric(const TExpToken* Target, const void* Source, const TExpToken* SourceNode, uint8_t* Out) {
  // This scratch token carries the 8 source bytes so the value readers above can decode them by
  // SourceNode's type.
  TExpToken* S = GetExpToken();
  // Given back also when a conversion raises (a decimal past the engine's form).
  struct TGiveBack {
    TExpToken*& Token;
    ~TGiveBack() { PutExpToken(Token); }
  } GiveBack{S};
  S->DataType = SourceNode->DataType;
  S->SetCapacity(8);
  std::memcpy(S->Value, Source, 8);
  const uint8_t ST = S->DataType, TT = Target->DataType;
  auto Rounded = [&]() -> int64_t {
    if (ST == ftBCD) {
      const int64_t C = CurrencyValue(S);
      const int64_t Q = C / 10000, Rm = C % 10000;
      // Rounds half away from zero: 25000 gives 3 and -25000 gives -3.
      return Rm >= 5000 ? Q + 1 : Rm <= -5000 ? Q - 1 : Q;
    }
    // nearbyint rounds in the current floating-point rounding mode; a value outside roughly
    // ±9.2e18 gives 0.
    const double F = std::nearbyint(FloatValue(S));
    if (!(F > -9.2e18 && F < 9.2e18)) return 0;
    return static_cast<int64_t>(F);
  };
  switch (TT) {
    case ftSmallInt:
    case ftWord:
    case ftInteger: {
      int64_t V;
      if (IsIntLike(ST))
        V = IntValue(S);
      else if (ST == ftFloat || ST == ftBCD)
        V = Rounded();
      else
        break;
      if (TT == ftInteger) {
        // An integer target receives the low 32 bits, and the 16-bit targets receive the low 16
        // bits.
        const int32_t X = static_cast<int32_t>(static_cast<uint32_t>(V));
        std::memcpy(Out, &X, 4);
      } else {
        const uint16_t X = static_cast<uint16_t>(V);
        std::memcpy(Out, &X, 2);
      }
      break;
    }
    case ftFloat:
      if (IsIntLike(ST) || ST == ftBCD) {
        const double F = FloatValue(S);
        std::memcpy(Out, &F, 8);
      }
      break;
    case ftBCD: {
      const int Scale = Target->Scale > 4 ? 4 : Target->Scale;
      int64_t E;
      if (IsIntLike(ST))
        E = CurrToEngineBCD(Scale, IntValue(S) * 10000);
      else if (ST == ftFloat)
        E = FloatToEngineBCD(Scale, S->Get<double>());
      else
        break;
      std::memcpy(Out, &E, 8);
      break;
    }
    case ftDate:
      if (ST == ftTimeStamp) {
        int32_t Day, Ms;
        SplitTimeStamp(S->Get<double>(), Day, Ms);
        // Only the day is kept, so a timestamp narrowed to a date drops its time of day.
        std::memcpy(Out, &Day, 4);
      }
      break;
    case ftTimeStamp:
      if (ST == ftDate) {
        const double TS = MakeTimeStamp(S->Get<int32_t>(), 0);
        std::memcpy(Out, &TS, 8);
      }
      break;
    default:
      break;
  }
}

namespace {

bool EqualsItem(const TExpToken* V, const TExpToken* Item, const TEvalContext& C) {
  TExpToken* R = GetExpToken();
  // Goes through the = operator, so a NULL item matches a NULL tested value.
  EvaluateBinaryOperator(opEqual, V, Item, C.Language, C.Sort, R);
  const bool B = Truth(R);
  PutExpToken(R);
  return B;
}

bool OrderingHolds(uint8_t Code, const TExpToken* V, const TExpToken* Bound, const TEvalContext& C) {
  TExpToken* R = GetExpToken();
  EvaluateBinaryOperator(Code, V, Bound, C.Language, C.Sort, R);
  const bool B = Truth(R);
  PutExpToken(R);
  return B;
}

void EvalPredicate(const TExpToken* N, const void* Record, const TEvalContext& C, TExpToken* Res) {
  // The tested value is evaluated once and reused for every bound or list item.
  TResult V(N->Operand1, Record, C);
  bool B = false;
  switch (N->Code) {
    case prLike:
    case prNotLike: {
      TResult P(N->Operand2, Record, C);
      // A NULL text or pattern never matches, so NOT LIKE is true for it.
      if (!V->Null && !P->Null) {
        const std::string Text = V->AsString(), Pattern = P->AsString();
        B = MatchLikePattern(C.Language, C.Sort, Text.c_str(), Pattern.c_str());
      }
      if (N->Code == prNotLike) B = !B;
      break;
    }
    case prBetween:
    case prNotBetween: {
      TResult Low(N->Operand2, Record, C);
      // The upper bound is the lower bound's chain link and is evaluated only when the lower bound
      // holds. A NULL tested value fails the ordering, so NOT BETWEEN is true for it.
      if (OrderingHolds(opGreaterEqual, V.Get(), Low.Get(), C)) {
        TResult High(N->Operand2->Operand2, Record, C);
        B = OrderingHolds(opLessEqual, V.Get(), High.Get(), C);
      }
      if (N->Code == prNotBetween) B = !B;
      break;
    }
    case prIn:
    case prNotIn:
      // Items are chained through operand 2, and the loop stops at the first match.
      for (const TExpToken* Item = N->Operand2; Item && !B; Item = Item->Operand2) {
        TResult I(Item, Record, C);
        B = EqualsItem(V.Get(), I.Get(), C);
      }
      if (N->Code == prNotIn) B = !B;
      break;
    case prInSelect:
    case prNotInSelect:
      // Without an InSubSelect callback the sub-select holds nothing, so NOT IN gives true.
      B = C.InSubSelect && C.InSubSelect(N->Operand2, V.Get());
      if (N->Code == prNotInSelect) B = !B;
      break;
    default:
      break;
  }
  SetBoolean(Res, B);
}

}  // namespace

namespace exprdetail {

TExpToken* Eval(const TExpToken* N, const void* Record, const TEvalContext& C) {
  const uint8_t K = N->Kind;
  // A column with a reader is refilled, while one without a reader keeps the value it carries,
  // like a constant.
  const bool Computed = K == nkUnary || K == nkBinary || K == nkPrefix || K == nkFunction ||
                        K == nkPredicate || (K == nkColumn && C.ReadColumn);
  TExpToken* Res = NewResult(N, !Computed);
  try {
    switch (N->Kind) {
      case nkUnary: {
        TResult A(N->Operand1, Record, C);
        EvaluateUnaryOperator(N->Code, A.Get(), Res);
        break;
      }
      case nkBinary:
        // The right operand is evaluated first; when it alone decides AND or OR, the left operand
        // is never evaluated.
        if (N->Code == opAnd || N->Code == opOr) {
          TResult R(N->Operand2, Record, C);
          const bool RB = Truth(R.Get());
          if (N->Code == opAnd && !RB) {
            SetBoolean(Res, false);
          } else if (N->Code == opOr && RB) {
            SetBoolean(Res, true);
          } else {
            TResult L(N->Operand1, Record, C);
            EvaluateBinaryOperator(N->Code, L.Get(), R.Get(), C.Language, C.Sort, Res);
          }
        } else {
          TResult L(N->Operand1, Record, C);
          TResult R(N->Operand2, Record, C);
          EvaluateBinaryOperator(N->Code, L.Get(), R.Get(), C.Language, C.Sort, Res);
        }
        break;
      case nkPrefix: {
        TResult L(N->Operand1, Record, C);
        TResult R(N->Operand2, Record, C);
        // Any string side takes the prefix path, so a case-insensitive or partial comparison is
        // kept; other types compare as the plain operator.
        if (IsStringOrBlob(L->DataType) || IsStringOrBlob(R->DataType))
          ComparePrefix(N->Code, N->PrefixLength, N->CaseInsensitive, C.Language, C.Sort, Res, R.Get(),
                        L.Get());
        else
          EvaluateBinaryOperator(N->Code, L.Get(), R.Get(), C.Language, C.Sort, Res);
        break;
      }
      case nkColumn:
        // Res came zeroed from NewResult, so a reader that only sets Null leaves a zero value
        // behind.
        if (C.ReadColumn) C.ReadColumn(Record, Res);
        break;
      case nkFunction:
        FunctionOf(N->Code).Evaluate(N, Record, C, Res);
        break;
      case nkPredicate:
        EvalPredicate(N, Record, C, Res);
        break;
      default:
        break;
    }
  } catch (...) {
    // Res is given back before rethrowing, so a failing operand or function leaves no result token
    // behind.
    PutExpToken(Res);
    throw;
  }
  return Res;
}

}  // namespace exprdetail

TExpToken* EvaluateExpression(const TExpToken* Node, const void* Record, const TEvalContext& Context) {
  return Eval(Node, Record, Context);
}

TExpToken* EvaluateAsType(const TExpToken* Target, const TExpToken* Expression, const TEvalContext& Context) {
  TExpToken* R = Eval(Expression, nullptr, Context);
  // Only a typed, non-string value whose type differs from Target's is converted; the others are
  // returned as evaluated.
  if (!R->Null && R->DataType != ftString && R->DataType != Target->DataType && R->DataType != dtUntyped) {
    uint8_t Buffer[8] = {0};
    std::memcpy(Buffer, R->Value, 8);
    uint8_t Out[8] = {0};
    // Out starts with the value's own bytes, so a pair CoerceNumeric does not convert keeps its
    // original bytes under the new type.
    std::memcpy(Out, Buffer, 8);
    CoerceNumeric(Target, Buffer, R, Out);
    ZeroValue(R);
    std::memcpy(R->Value, Out, 8);
    R->DataType = Target->DataType;
    R->SubType = Target->SubType;
    R->Size = Target->Size;
    R->Scale = Target->Scale;
  }
  return R;
}

namespace {

bool IsStringConstant(const TExpToken* N) {
  return N && N->Kind == nkConstant && !N->Parameter && N->DataType == ftString;
}

bool IsSignedConstant(const TExpToken* N) {
  if (!N) return false;
  // Parameters are excluded, since their value is not fixed at preparation.
  if (N->Kind == nkConstant) return !N->Parameter;
  return N->Kind == nkUnary && (N->Code == opPlus || N->Code == opNegate) && N->Operand1 &&
         N->Operand1->Kind == nkConstant && !N->Operand1->Parameter;
}

// Bringing a constant to the column's type must not change which records compare true. A
// fractional constant facing an integer column, or one with more decimals than a decimal column
// keeps, stays as it is and compares as written; a timestamp facing a date column stays a
// timestamp, and the column's dates compare as their midnights with it.
bool CoercionKeepsValue(const TExpToken* Target, const TExpToken* Value) {
  if (Target->DataType == ftBCD) {
    // Only a float can lose digits on the way to a decimal column.
    if (Value->DataType != ftFloat) return true;
    const double F = Value->Get<double>();
    if (!std::isfinite(F)) return false;
    uint8_t Out[8] = {};
    try {
      CoerceNumeric(Target, Value->Value, Value, Out);
    } catch (const EOverflow&) {
      return false;  // past the decimal form: compared as written, greater or less than every value
    }
    int64_t E = 0;
    std::memcpy(&E, Out, 8);
    // The constant is kept only if the converted decimal reads back as exactly F. For example, 1.5
    // read back as 1.5 passes.
    return static_cast<double>(EngineBCDToCurr(E)) / 10000.0 == F;
  }
  if (Target->DataType == ftDate) {
    if (Value->DataType != ftTimeStamp) return true;
    int32_t Day = 0, Ms = 0;
    SplitTimeStamp(Value->Get<double>(), Day, Ms);
    // A timestamp passes only at midnight of its day.
    return MakeTimeStamp(Day, 0) == Value->Get<double>();
  }
  if (!IsIntLike(Target->DataType)) return true;
  if (Value->DataType == ftFloat) {
    const double F = Value->Get<double>();
    // The value must be a whole number inside the target's range: 3.0 passes for any integer type,
    // 2.5 never does, and -1.0 fails for ftWord.
    return std::isfinite(F) && F == std::trunc(F) && F >= -2147483648.0 && F <= 2147483647.0 &&
           (Target->DataType == ftInteger ||
            (Target->DataType == ftSmallInt ? F >= -32768 && F <= 32767 : F >= 0 && F <= 65535));
  }
  // A decimal passes only if it has no fraction, so 3.0000 (30000) passes.
  if (Value->DataType == ftBCD) return CurrencyValue(Value) % 10000 == 0;
  if (IsIntLike(Value->DataType)) {
    const int64_t V = IntValue(Value);
    if (Target->DataType == ftSmallInt) return V >= -32768 && V <= 32767;
    if (Target->DataType == ftWord) return V >= 0 && V <= 65535;
  }
  return true;
}

// Replaces a constant item by its value in Target's type, keeping its chain link.
TExpToken* ReadyConstant(const TExpToken* Target, TExpToken* Item, const TEvalContext& C) {
  TExpToken* Probe = Eval(Item, nullptr, C);
  // The probe is evaluated only to test the value; NULLs and strings are always converted.
  const bool Keep = !Probe->Null && Probe->DataType != ftString && !CoercionKeepsValue(Target, Probe);
  PutExpToken(Probe);
  if (Keep) return Item;
  TExpToken* V = EvaluateAsType(Target, Item, C);
  // The chain link moves to the replacement, and Item's link is cleared so FreeExpression frees
  // Item alone and not the rest of the list.
  V->Operand2 = Item->Operand2;
  Item->Operand2 = nullptr;
  FreeExpression(Item);
  return V;
}

TExpToken* Prepare(const TExpToken* Src, const TEvalContext& C, bool NoPartial, bool CaseIns,
                   bool Item = false);

// The values of an IN list or the bounds of BETWEEN, chained through operand 2, prepared one after
// the other rather than one call deeper each.
TExpToken* PrepareChain(const TExpToken* First, const TEvalContext& C, bool NoPartial, bool CaseIns) {
  TExpTree Head;
  TExpToken* Last = nullptr;
  for (const TExpToken* Item = First; Item; Item = Item->Operand2) {
    TExpToken* P = Prepare(Item, C, NoPartial, CaseIns, true);
    if (Last)
      Last->Operand2 = P;
    else
      Head.Reset(P);
    Last = P;
  }
  return Head.Release();
}

// Item: Src is a chained item, whose operand 2 is the link that the caller follows.
TExpToken* Prepare(const TExpToken* Src, const TEvalContext& C, bool NoPartial, bool CaseIns, bool Item) {
  if (!Src) return nullptr;
  TExpTree N(GetExpToken());
  // Assign copies the node; its operand and parent links are cleared before the children are
  // prepared into fresh copies.
  N->Assign(*Src);
  N->Operand1 = N->Operand2 = N->Operand3 = nullptr;
  N->Parent = nullptr;
  N->Operand1 = Prepare(Src->Operand1, C, NoPartial, CaseIns);
  if (HasValueChain(*Src))
    N->Operand2 = PrepareChain(Src->Operand2, C, NoPartial, CaseIns);
  else if (!Item)
    N->Operand2 = Prepare(Src->Operand2, C, NoPartial, CaseIns);
  N->Operand3 = Prepare(Src->Operand3, C, NoPartial, CaseIns);
  if (N->Kind == nkBinary && (N->Code == opEqual || N->Code == opNotEqual) && IsStringConstant(N->Operand2) &&
      !N->Operand2->Null) {
    TExpToken* K = N->Operand2;
    std::string S = K->AsString();
    // A trailing '*' on the constant asks for a prefix match unless NoPartial is set.
    const bool Star = !S.empty() && S.back() == '*' && !NoPartial;
    if (Star || CaseIns) {
      N->Kind = nkPrefix;
      N->CaseInsensitive = CaseIns;
      // With no star, the prefix length is 0 and the whole strings are compared,
      // case-insensitively when CaseIns is set.
      N->PrefixLength = 0;
      if (Star) {
        S.pop_back();
        // For example, 'ab*' becomes 'ab' with a prefix length of 2; the constant's declared Size
        // is kept.
        N->PrefixLength = static_cast<uint32_t>(S.size());
        const uint32_t Size = K->Size;
        K->SetString(S);
        K->Size = Size;
      }
    }
  } else if (N->Kind == nkPredicate && (N->Code == prLike || N->Code == prNotLike) &&
             IsStringConstant(N->Operand2) && !N->Operand2->Null) {
    TExpToken* P = N->Operand2;
    const std::string S = P->AsString();
    // Only a pattern whose sole wildcard is a final '%' qualifies, and a lone '%' is excluded
    // because a prefix length of 0 would compare the whole strings. For example, 'ab%' becomes a
    // prefix = of length 2 over 'ab'.
    if (S.size() > 1 && S.back() == '%' && S.find('%') == S.size() - 1 && S.find('_') == std::string::npos) {
      const uint8_t Code = N->Code == prLike ? opEqual : opNotEqual;
      N->Kind = nkPrefix;
      N->Code = Code;
      N->CaseInsensitive = false;
      N->PrefixLength = static_cast<uint32_t>(S.size() - 1);
      const uint32_t Size = P->Size;
      P->SetString(S.substr(0, S.size() - 1));
      P->Size = Size;
    }
  } else if (N->Kind == nkPredicate &&
             (N->Code == prBetween || N->Code == prNotBetween || N->Code == prIn || N->Code == prNotIn)) {
    TExpToken* Tested = N->Operand1;
    TExpToken** Link = &N->Operand2;
    // The item stays linked until its replacement is ready, so a failed conversion frees it with N.
    while (*Link) {
      *Link = ReadyConstant(Tested, *Link, C);
      // The link advances through the replacement, whose operand 2 holds the rest of the chain.
      Link = &(*Link)->Operand2;
    }
  } else if ((N->Kind == nkBinary) && N->Code >= opEqual && N->Code <= opLessEqual &&
             IsSignedConstant(N->Operand2) && N->Operand1 && N->Operand1->DataType != ftString) {
    // Only comparison codes with a constant, optionally signed, on the right and a non-string left
    // operand are rewritten.
    N->Operand2 = ReadyConstant(N->Operand1, N->Operand2, C);
  }
  return N.Release();
}

}  // namespace

TExpToken* PrepareExpression(const TExpToken* Node, const TEvalContext& Context, bool NoPartialCompare,
                             bool CaseInsensitive) {
  return Prepare(Node, Context, NoPartialCompare, CaseInsensitive);
}

namespace {

bool IsNullConstantNode(const TExpToken* N) {
  return N && N->Kind == nkConstant && N->Null;
}

}  // namespace

bool StripNullComparisons(TExpToken*& Node) {
  if (!Node) return false;
  // Removes the comparison even when the other side is NULL too, so NULL = NULL is removed as
  // well.
  if (Node->Kind == nkBinary && (Node->Code == opEqual || Node->Code == opNotEqual) &&
      (IsNullConstantNode(Node->Operand1) || IsNullConstantNode(Node->Operand2))) {
    FreeExpression(Node);
    return true;
  }
  if (Node->Kind == nkBinary && (Node->Code == opAnd || Node->Code == opOr)) {
    const bool L = StripNullComparisons(Node->Operand1);
    const bool R = StripNullComparisons(Node->Operand2);
    if (L && R) {
      FreeExpression(Node);
      return true;
    }
    if (L || R) {
      // When only one side went, the AND or OR collapses to the other side: (a = NULL) AND b
      // becomes b, with b linked to the old parent.
      TExpToken* Rest = L ? Node->Operand2 : Node->Operand1;
      // Both links are cleared first so FreeExpression frees the operator node alone.
      Node->Operand1 = Node->Operand2 = nullptr;
      Rest->Parent = Node->Parent;
      FreeExpression(Node);
      Node = Rest;
    }
    return false;
  }
  if (Node->Kind == nkUnary && Node->Code == opNot) {
    // NOT over a removed comparison goes with it.
    if (StripNullComparisons(Node->Operand1)) {
      FreeExpression(Node);
      return true;
    }
  }
  if (Node->Kind == nkFunction && Node->Code == fnIf) {
    // Without its condition an IF chooses nothing; without one of its values it is the other.
    const bool Condition = StripNullComparisons(Node->Operand1);
    // The value branches are visited only when the condition survived.
    const bool Then = !Condition && StripNullComparisons(Node->Operand2);
    const bool Else = !Condition && StripNullComparisons(Node->Operand3);
    if (Condition || (Then && Else)) {
      FreeExpression(Node);
      return true;
    }
    if (Then || Else) {
      TExpToken* Rest = Then ? Node->Operand3 : Node->Operand2;
      (Then ? Node->Operand3 : Node->Operand2) = nullptr;
      Rest->Parent = Node->Parent;
      FreeExpression(Node);
      Node = Rest;
    }
  }
  return false;
}

// ---- Field access ----

const uint8_t* FieldValue(const uint8_t* Record, uint32_t RecordSize, const TFieldAccess& F) {
  if (F.SubType == stAutoInc)
    return static_cast<uint64_t>(F.Offset) + 4 > RecordSize ? nullptr : Record + F.Offset;
  // A flag byte of 0 means NULL. For example, Offset 10 and Size 5 need RecordSize 16 or more.
  if (static_cast<uint64_t>(F.Offset) + 1 + F.Size > RecordSize || Record[F.Offset] == 0) return nullptr;
  const uint8_t* V = Record + F.Offset + 1;
  // An empty string counts as NULL.
  return F.DataType == ftString && V[0] == 0 ? nullptr : V;
}

void ReadRecordField(const uint8_t* Record, uint32_t RecordSize, const TFieldAccess& F, TExpToken* R) {
  // At least 9 bytes, as ZeroValue gives, so 8-byte reads and a terminating zero fit.
  R->SetCapacity(F.Size + 1 > 9 ? F.Size + 1 : 9);
  std::memset(R->Value, 0, R->Capacity);
  R->DataType = F.DataType;
  R->SubType = F.SubType;
  R->Size = F.Size;
  R->Scale = F.Scale;
  const uint8_t* V = FieldValue(Record, RecordSize, F);
  R->Null = V == nullptr;
  // Copies 4 bytes for an auto-increment field and Size bytes for any other field.
  if (V) std::memcpy(R->Value, V, FieldValueSize(F));
}

TColumnReader MakeRecordColumnReader(std::vector<TFieldAccess> Fields, uint32_t RecordSize) {
  return [Fields = std::move(Fields), RecordSize](const void* Record, TExpToken* Result) {
    // FieldNo is 1-based; a missing record or an unknown field number gives NULL without touching
    // the value.
    if (!Record || Result->FieldNo < 1 || Result->FieldNo > Fields.size()) {
      Result->Null = true;
      return;
    }
    ReadRecordField(static_cast<const uint8_t*>(Record), RecordSize, Fields[Result->FieldNo - 1], Result);
  };
}

std::function<bool(TExpToken*)> MakeFieldResolver(std::vector<TFieldAccess> Fields) {
  return [Fields = std::move(Fields)](TExpToken* N) {
    for (size_t I = 0; I < Fields.size(); ++I) {
      // The first field whose name matches wins, and a name with no match leaves N unchanged and
      // returns false.
      if (!SameText(Fields[I].Name, N->ColumnName)) continue;
      N->FieldNo = static_cast<uint16_t>(I + 1);
      N->DataType = Fields[I].DataType;
      N->SubType = Fields[I].SubType;
      N->Size = Fields[I].Size;
      N->Scale = Fields[I].Scale;
      N->CorrelationName.clear();
      return true;
    }
    return false;
  };
}
