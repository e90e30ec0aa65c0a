/*
 * Builds the table of the expression language's functions. For each function it supplies a check
 * that types a node from its operands, and an evaluation that computes the node's value for one
 * record. MakeFunctions pairs each name with its argument layout, its parsed type and these two
 * routines. ExpressionFunctions builds the table once, and FunctionOf finds the entry whose code
 * range holds a node's code. The parser puts each argument in operand 1, 2 or 3, or chains it
 * behind operand 2, and the routines read the operands back from the same places. Evaluation reads
 * constant operands without testing their type again, so it depends on the check having accepted
 * them.
 */
#include "dbengine/sql/expr_functions.h"

#include <cmath>
#include <cstring>
#include <string>

#include "dbengine/sql/expr_check.h"
#include "dbengine/sql/expr_eval_detail.h"
#include "dbengine/sql/expr_kinds.h"
#include "dbengine/sql/expr_values.h"
#include "dbengine/storage/collation.h"
#include "dbengine/storage/engine_common.h"
#include "dbengine/storage/engine_decimal.h"

using namespace exprdetail;

namespace {

using TArg = TFunctionArgument;

// Scale is always reset to 0, so only results without decimal places should use this helper;
// CheckAccumulated and CheckIf set Scale themselves.
void SetResult(TExpToken* N, uint8_t Type, uint8_t Sub, uint32_t Size) {
  N->DataType = Type;
  N->SubType = Sub;
  N->Size = Size;
  N->Scale = 0;
}

// The type and size of a text result that follows its argument's (a memo stays a memo).
void SetTextResult(TExpToken* N, const TExpToken* A, uint32_t Size) {
  // A memo argument keeps its blob type with the memo subtype, so UPPER over a memo gives a memo;
  // a string argument gives a string with subtype 0.
  SetResult(N, A->DataType, IsMemoNode(*A) ? stMemo : 0, Size);
}

// ---- Aggregates ----

void CheckAccumulated(const TTypeCheckContext& C, TExpToken* N) {
  // SUM, AVG, MIN and MAX take their argument's full type, subtype, size and scale. The per-record
  // value is only the argument's value, which the SQL layer accumulates across records.
  TExpToken* A = N->Operand1;
  CheckExpressionTypes(C, N, A);
  const uint8_t T = A->DataType;
  // A parameter with no value yet is let through; the statement is checked again once it has one.
  if (!(T == ftDate || IsNumericType(T) || T == ftTime || T == ftTimeStamp) && !IsPendingNode(*A))
    C.Fail(N->Text + " aggregate function " +
           "must contain a numeric, date, time, or timestamp expression in " + C.Context);
  N->DataType = T;
  N->SubType = A->SubType;
  N->Size = A->Size;
  N->Scale = A->Scale;
}

// The argument's bytes are copied up to the smaller of the two capacities. ZeroValue first clears
// the result, so a shorter argument leaves no stale bytes behind.
void EvaluateAccumulated(const TExpToken* N, const void* Record, const TEvalContext& C, TExpToken* Res) {
  TResult A(N->Operand1, Record, C);
  ZeroValue(Res);
  std::memcpy(Res->Value, A->Value, std::min(A->Capacity, Res->Capacity));
  Res->Null = A->Null;
}

// COUNT always yields a 4-byte integer, whatever the argument's type.
void CheckCount(const TTypeCheckContext& C, TExpToken* N) {
  CheckExpressionTypes(C, N, N->Operand1);
  SetResult(N, ftInteger, 0, 4);
}

void EvaluateCount(const TExpToken* N, const void* Record, const TEvalContext& C, TExpToken* Res) {
  bool Null = false;
  // COUNT(*) has a column node named "*", which is never evaluated: every record contributes 1 and
  // is never NULL. For any other argument the 1 is marked NULL when the argument is NULL.
  if (!(N->Operand1 && N->Operand1->Kind == nkColumn && N->Operand1->ColumnName == "*")) {
    TResult A(N->Operand1, Record, C);
    Null = A->Null;
  }
  StoreInteger(Res, ftInteger, 1);
  Res->Null = Null;
}

// ---- Texts ----

void CheckCase(const TTypeCheckContext& C, TExpToken* N) {
  // LOWER and UPPER share this check; the result keeps the argument's size, since case mapping is
  // taken not to change the length.
  TExpToken* A = N->Operand1;
  CheckExpressionTypes(C, N, A);
  if (!IsStringOrMemoNode(*A) && !IsPendingNode(*A))
    C.Fail("Type mismatch between " + N->Text + " function and function argument in " + C.Context);
  SetTextResult(N, A, A->Size);
}

// The code on the node chooses the direction: fnUpper maps to upper case, any other code that
// reaches here maps to lower case. Both follow the language and sort order of the context.
void EvaluateCase(const TExpToken* N, const void* Record, const TEvalContext& C, TExpToken* Res) {
  TResult A(N->Operand1, Record, C);
  if (A->Null) return SetNull(Res);
  const std::string S = A->AsString();
  SetText(Res, N->Code == fnUpper ? LocaleUpperCase(C.Language, C.Sort, S)
                                  : LocaleLowerCase(C.Language, C.Sort, S));
}

// FROM sits in operand 2 and the optional FOR is chained as FROM's operand 2. Both must be integer
// constants of at least 1, so that the result size can be known before any record is read.
void CheckSubstring(const TTypeCheckContext& C, TExpToken* N) {
  TExpToken* A = N->Operand1;
  CheckExpressionTypes(C, N, A);
  if (!IsStringOrMemoNode(*A) && !IsPendingNode(*A))
    C.Fail("Expression argument of SUBSTRING function must be a string or memo in " + C.Context);
  TExpToken* From = N->Operand2;
  // A parameter without its value yet gives no length: the statement is checked again with it.
  const bool Pending = From && (IsPendingNode(*From) || (From->Operand2 && IsPendingNode(*From->Operand2)));
  if (!Pending && (!IsConstantOfType(From, ftInteger) || From->Null))
    C.Fail("FROM argument of SUBSTRING function must be an integer constant in " + C.Context);
  // The constants are linked to their parents and handed to the context, which takes their values.
  // Evaluation later reads them straight from the node.
  From->Parent = N;
  C.TakeValue(From);
  // While a parameter is pending, 1 stands in for both FROM and FOR, so the checks below pass and
  // a size can still be set.
  const int32_t F = Pending ? 1 : IntegerConstant(From);
  if (F < 1)
    C.Fail("FROM argument of SUBSTRING function must be an integer constant greater than 0 in " + C.Context);
  uint32_t Size;
  if (TExpToken* For = From->Operand2) {
    if (!Pending && (!IsConstantOfType(For, ftInteger) || For->Null))
      C.Fail("FOR argument of SUBSTRING function must be an integer constant in " + C.Context);
    For->Parent = From;
    C.TakeValue(For);
    const int32_t Count = Pending ? 1 : IntegerConstant(For);
    if (Count < 1)
      C.Fail("FOR argument of SUBSTRING function must be an integer constant greater than 0 in " + C.Context);
    // With FOR the size is the count plus one byte. For example, FOR 3 gives size 4, whatever the
    // argument's size.
    Size = static_cast<uint32_t>(Count) + 1;
  } else {
    // A start beyond the value leaves room for the empty result only.
    Size = static_cast<int64_t>(A->Size) - F + 1 >= 1 ? static_cast<uint32_t>(A->Size - F + 1) : 1;
  }
  SetTextResult(N, A, Size);
}

// FROM counts from 1. For example, "HELLO" FROM 2 FOR 3 takes substr(1) = "ELLO", which is then
// cut to "ELL".
void EvaluateSubstring(const TExpToken* N, const void* Record, const TEvalContext& C, TExpToken* Res) {
  TResult A(N->Operand1, Record, C);
  if (A->Null) return SetNull(Res);
  const std::string S = A->AsString();
  const int64_t From = N->Operand2->Get<int32_t>();
  // A start beyond the text gives the empty (NULL) result.
  if (From < 1 || static_cast<uint64_t>(From) > S.size()) return SetNull(Res);
  // Without FOR, everything from the start to the end of the text is kept.
  std::string Part = S.substr(static_cast<size_t>(From - 1));
  if (const TExpToken* For = N->Operand2->Operand2) {
    const int32_t Count = For->Get<int32_t>();
    if (Count < 1) return SetNull(Res);
    // A count larger than what remains keeps the whole remainder.
    if (Part.size() > static_cast<size_t>(Count)) Part.resize(static_cast<size_t>(Count));
  }
  SetText(Res, Part);
}

// REPLACE is written with the search text first: it lands in operand 2, WITH is chained as its
// operand 2, and the IN text is operand 1. Search and WITH must both be string constants.
void CheckReplace(const TTypeCheckContext& C, TExpToken* N) {
  TExpToken* A = N->Operand1;
  CheckExpressionTypes(C, N, A);
  if (!IsStringOrMemoNode(*A) && !IsPendingNode(*A))
    C.Fail("IN argument of REPLACE function must be a string or memo in " + C.Context);
  TExpToken* Search = N->Operand2;
  if (!IsConstantOfType(Search, ftString) && !(Search && IsPendingNode(*Search)))
    C.Fail("Search argument of REPLACE function must be a string constant in " + C.Context);
  TExpToken* With = Search->Operand2;
  if (!IsConstantOfType(With, ftString) && !(With && IsPendingNode(*With)))
    C.Fail("WITH argument of REPLACE function must be a string constant in " + C.Context);
  // Setting Parent on Search->Operand2 relies on WITH having been parsed, which the table makes
  // mandatory.
  Search->Parent = N;
  Search->Operand2->Parent = Search;
  SetTextResult(N, A, A->Size);
}

// Every occurrence of the search text in the argument is replaced by the WITH text.
void EvaluateReplace(const TExpToken* N, const void* Record, const TEvalContext& C, TExpToken* Res) {
  TResult A(N->Operand1, Record, C);
  if (A->Null) return SetNull(Res);
  const std::string Old = N->Operand2->AsString(), New = N->Operand2->Operand2->AsString();
  const std::string R = StrReplaceAll(Old, New, A->AsString());
  // The replacement can be longer than the argument, so the result size grows to fit R plus one
  // byte before it is stored.
  if (R.size() + 1 > Res->Size) Res->Size = static_cast<uint32_t>(R.size() + 1);
  SetText(Res, R);
}

// POS and OCCURS share this check. The message names whichever function the node's code belongs
// to, and both return a 4-byte integer.
void CheckSearch(const TTypeCheckContext& C, TExpToken* N) {
  TExpToken* A = N->Operand1;
  CheckExpressionTypes(C, N, A);
  if (!IsStringOrMemoNode(*A) && !IsPendingNode(*A))
    C.Fail("Type mismatch between " + std::string(FunctionOf(N->Code).Name) +
           " function and IN argument in " + C.Context);
  if (!IsConstantOfType(N->Operand2, ftString) && !(N->Operand2 && IsPendingNode(*N->Operand2)))
    C.Fail("Search string argument of " + std::string(FunctionOf(N->Code).Name) +
           " function must be a string constant in " + C.Context);
  N->Operand2->Parent = N;
  SetResult(N, ftInteger, 0, 4);
}

// The code on the node chooses between the position of the search text (fnPos) and the number of
// its occurrences.
void EvaluateSearch(const TExpToken* N, const void* Record, const TEvalContext& C, TExpToken* Res) {
  TResult A(N->Operand1, Record, C);
  const std::string Sub = N->Operand2->AsString();
  // A NULL argument is searched as the empty text, so this function never sets its result to NULL
  // itself.
  const std::string S = A->Null ? std::string() : A->AsString();
  StoreInteger(Res, ftInteger, N->Code == fnPos ? StrPosIndex(Sub, S) : StrCountOccurrences(Sub, S));
}

// The trim character is operand 2 and must be a string constant of exactly one character. The text
// is operand 1, and the LEADING, TRAILING or BOTH keyword has already been turned into the node's
// code.
void CheckTrim(const TTypeCheckContext& C, TExpToken* N) {
  TExpToken* A = N->Operand1;
  CheckExpressionTypes(C, N, A);
  if (!IsStringOrMemoNode(*A) && !IsPendingNode(*A))
    C.Fail("FROM argument of TRIM function must be a string or memo in " + C.Context);
  TExpToken* T = N->Operand2;
  if (!(T && IsPendingNode(*T)) && (!IsConstantOfType(T, ftString) || T->AsString().size() != 1))
    C.Fail("Trim character argument of TRIM function must be a single character constant in " + C.Context);
  T->Parent = N;
  C.TakeValue(T);
  SetTextResult(N, A, A->Size);
}

// A space is used if the trim constant turns out empty. The node's code decides which end or ends
// lose that character.
void EvaluateTrim(const TExpToken* N, const void* Record, const TEvalContext& C, TExpToken* Res) {
  TResult A(N->Operand1, Record, C);
  if (A->Null) return SetNull(Res);
  const std::string T = N->Operand2->AsString();
  const char Ch = T.empty() ? ' ' : T[0];
  const std::string S = A->AsString();
  SetText(Res, N->Code == fnTrimLeading    ? TrimLeftChar(S, Ch)
               : N->Code == fnTrimTrailing ? TrimRightChar(S, Ch)
                                           : TrimChar(S, Ch));
}

// ---- Conversion, dates, choice, numbers ----

void CheckCast(const TTypeCheckContext& C, TExpToken* N) {
  // The target type is the node's own type, set by the AS data type keyword while parsing. The
  // switch lists, for each target, which source types may be converted to it.
  TExpToken* A = N->Operand1;
  CheckExpressionTypes(C, N, A);
  // Blobs only cast to blobs, and nothing but a blob casts to BLOB. Any target type not listed
  // here fails.
  const uint8_t S = A->DataType, T = N->DataType;
  bool Ok;
  switch (T) {
    case ftString:
    case ftBytes:
    case dtLongText:
      Ok = S != ftBlob;
      break;
    case ftDate:
      Ok = S == ftString || S == ftDate || S == ftBytes || S == ftTimeStamp || S == dtLongText;
      break;
    case ftBlob:
      Ok = S == ftBlob;
      break;
    case ftBoolean:
      Ok = S == ftString || S == ftBoolean || S == ftSmallInt || S == ftInteger || S == ftBCD ||
           S == ftBytes || S == ftWord || S == dtLongText;
      break;
    case ftSmallInt:
    case ftWord:
      Ok = S == ftString || S == ftBoolean || IsNumericType(S) || S == ftBytes || S == dtLongText;
      break;
    case ftInteger:
    case ftFloat:
    case ftBCD:
      Ok = S == ftString || IsNumericType(S) || S == ftBytes || S == dtLongText;
      break;
    case ftTime:
      Ok = S == ftString || S == ftBytes || S == ftTime || S == ftTimeStamp || S == dtLongText;
      break;
    case ftTimeStamp:
      Ok = S == ftString || S == ftDate || S == ftBytes || S == ftTime || S == ftTimeStamp || S == dtLongText;
      break;
    default:
      Ok = false;
  }
  // The untyped NULL constant casts to any type (and stays NULL).
  if (IsNullConstantNode(*A) || IsPendingNode(*A)) Ok = true;
  if (!Ok)
    C.Fail("Type mismatch between " + std::string(KindWord(*A)) + " " + "'" + A->Text + "'" +
           " and AS argument in " + C.Context);
  // Applies the arguments written with the data type, such as the length or scale, once the pair
  // of types is accepted.
  ApplyDataTypeArguments(C, N);
}

// A blob is copied byte for byte. Every other type goes through ConvertFieldValue into a zeroed
// buffer one byte larger than the target size.
void EvaluateCast(const TExpToken* N, const void* Record, const TEvalContext& C, TExpToken* Res) {
  TResult A(N->Operand1, Record, C);
  // NULL in gives NULL out.
  if (A->Null) return SetNull(Res);
  if (A->DataType == ftBlob) {
    ZeroValue(Res);
    Res->SetCapacity(A->Capacity);
    std::memcpy(Res->Value, A->Value, A->Capacity);
    Res->Null = false;
    return;
  }
  ZeroValue(Res);
  Res->SetCapacity(Res->Size + 1);
  std::memset(Res->Value, 0, Res->Capacity);
  // A string source passes its length plus one, capped by its capacity. Every other source passes
  // its declared size.
  const uint32_t SourceSize =
      A->DataType == ftString ? static_cast<uint32_t>(A->AsString().size() + 1) : A->Size;
  ConvertFieldValue(A->DataType, A->Value, std::min(SourceSize, A->Capacity), N->DataType, Res->Value,
                    Res->Size, N->Scale, *C.Settings);
  // The last byte of a string result is forced to zero, so a converted text that filled the whole
  // size still ends within the buffer.
  if (N->DataType == ftString && Res->Size) Res->Value[Res->Size - 1] = 0;
  Res->Null = false;
}

// EXTRACT gives a 4-byte integer for any part. The YEAR … SECOND keyword has already become the
// node's code.
void CheckExtract(const TTypeCheckContext& C, TExpToken* N) {
  TExpToken* A = N->Operand1;
  CheckExpressionTypes(C, N, A);
  if (!IsTemporalType(A->DataType) && !IsPendingNode(*A))
    C.Fail("FROM argument of EXTRACT function must be a date, time, or timestamp in " + C.Context);
  SetResult(N, ftInteger, 0, 4);
}

// A date holds a day number and a time holds milliseconds, while a timestamp is split into both.
// Parts a type lacks stay 0, so HOUR of a date is 0 and YEAR of a time is 0.
void EvaluateExtract(const TExpToken* N, const void* Record, const TEvalContext& C, TExpToken* Res) {
  TResult A(N->Operand1, Record, C);
  if (A->Null) return SetNull(Res);
  const bool HasDate = A->DataType != ftTime, HasTime = A->DataType != ftDate;
  int32_t Day = 0, Ms = 0;
  if (A->DataType == ftDate)
    Day = A->Get<int32_t>();
  else if (A->DataType == ftTime)
    Ms = A->Get<int32_t>();
  else
    SplitTimeStamp(A->Get<double>(), Day, Ms);
  int Y = 0, M = 0, D = 0, W = 0;
  if (HasDate) {
    DecodeDayNumber(Day, Y, M, D);
    W = DayNumberWeekDay(Day);
  }
  int H = 0, Mi = 0, S = 0;
  if (HasTime) {
    // Milliseconds become clock parts. For example, 45296000 ms gives H = 12, Mi = 754 % 60 = 34
    // and S = 45296 % 60 = 56.
    H = Ms / 3600000;
    Mi = Ms / 60000 % 60;
    S = Ms / 1000 % 60;
  }
  const int Values[] = {Y, M, D, W, H, Mi, S};
  // The index only picks the right part if the codes from fnExtractYear on follow the order YEAR,
  // MONTH, DAY, DAYOFWEEK, HOUR, MINUTE, SECOND, the order of Values.
  StoreInteger(Res, ftInteger, Values[N->Code - fnExtractYear]);
}

// The condition is checked in a context marked as a condition and the two values in one marked as
// not. Both values must have the same type and subtype unless a parameter is pending.
void CheckIf(const TTypeCheckContext& C, TExpToken* N) {
  TTypeCheckContext Cond = C;
  Cond.Condition = true;
  TExpToken* A = N->Operand1;
  CheckExpressionTypes(Cond, N, A);
  if (A->DataType != ftBoolean && !IsPendingNode(*A))
    C.Fail("First expression argument of IF function must be a boolean type in " + C.Context);
  TTypeCheckContext Values = C;
  Values.Condition = false;
  TExpToken* Then = N->Operand2;
  TExpToken* Else = N->Operand3;
  CheckExpressionTypes(Values, N, Then);
  CheckExpressionTypes(Values, N, Else);
  // If either value waits on a parameter, the node stays untyped (dtUntyped), so the next check
  // pass types it.
  const bool Pending = IsPendingNode(*Then) || IsPendingNode(*Else);
  if (!Pending && (Then->DataType != Else->DataType || Then->SubType != Else->SubType))
    C.Fail("Type mismatch between second and third IF expression arguments in " + C.Context);
  N->DataType = Pending ? dtUntyped : Then->DataType;
  N->SubType = Pending ? 0 : Then->SubType;
  // The size and scale are the larger of the two branches, so either branch's value fits the
  // result.
  N->Size = Then->Size > Else->Size ? Then->Size : Else->Size;
  N->Scale = Then->Scale > Else->Scale ? Then->Scale : Else->Scale;
}

// Only the chosen branch is evaluated, so the other branch's expression never runs for this
// record.
void EvaluateIf(const TExpToken* N, const void* Record, const TEvalContext& C, TExpToken* Res) {
  TResult Cond(N->Operand1, Record, C);
  TResult V(Truth(Cond.Get()) ? N->Operand2 : N->Operand3, Record, C);
  ZeroValue(Res);
  Res->SetCapacity(V->Capacity);
  std::memcpy(Res->Value, V->Value, V->Capacity);
  Res->Null = V->Null;
}

void CheckAbs(const TTypeCheckContext& C, TExpToken* N) {
  TExpToken* A = N->Operand1;
  CheckExpressionTypes(C, N, A);
  if (!IsNumericType(A->DataType) && !IsPendingNode(*A))
    C.Fail("Expression argument of ABS function must be an integer or floating-point type in " + C.Context);
  SetResult(N, ftInteger, 0, 4);
}

// ABS always returns an integer. A float is first rounded with the current rounding mode and must
// lie in the range tested below; a BCD value is rounded half to even.
void EvaluateAbs(const TExpToken* N, const void* Record, const TEvalContext& C, TExpToken* Res) {
  TResult A(N->Operand1, Record, C);
  if (A->Null) return SetNull(Res);
  int64_t V;
  if (A->DataType == ftFloat) {
    const double F = std::nearbyint(A->Get<double>());
    if (!(F >= -2147483648.0 && F <= 2147483648.0)) Overflow();
    V = static_cast<int64_t>(F);
  } else if (A->DataType == ftBCD) {
    // The currency value is scaled by 10000. For example, 25000 gives Q = 2 and R = 5000, which
    // stays 2 because 2 is even, while 35000 gives 4 and -35000 gives -4.
    const int64_t Cur = CurrencyValue(A.Get());
    const int64_t Q = Cur / 10000, R = Cur % 10000;
    // Ties go to the even neighbour.
    V = Q;
    if (R > 5000 || (R == 5000 && (Q & 1))) V = Q + 1;
    if (R < -5000 || (R == -5000 && (Q & 1))) V = Q - 1;
  } else {
    // Integer types are read as they are.
    V = IntValue(A.Get());
  }
  // The sign is dropped only after rounding, so -2.5 as BCD gives -2 and then 2.
  StoreInteger(Res, ftInteger, V < 0 ? -V : V);
}

// The optional TO places must be an integer constant from 0 to 32. While a parameter is pending, 0
// stands in for it.
void CheckRound(const TTypeCheckContext& C, TExpToken* N) {
  TExpToken* A = N->Operand1;
  CheckExpressionTypes(C, N, A);
  if (A->DataType != ftFloat && A->DataType != ftBCD && !IsPendingNode(*A))
    C.Fail("Expression argument of ROUND function must be a floating-point type in " + C.Context);
  if (TExpToken* To = N->Operand2) {
    const bool Pending = IsPendingNode(*To);
    if (!Pending && (!IsConstantOfType(To, ftInteger) || To->Null))
      C.Fail("Decimal places argument of ROUND function must be an integer constant in " + C.Context);
    To->Parent = N;
    C.TakeValue(To);
    const int32_t Places = Pending ? 0 : IntegerConstant(To);
    if (Places < 0 || Places > 32)
      C.Fail("Decimal places argument of ROUND function must be an integer constant between 0 and 32 in " +
             C.Context);
  }
  // ROUND always gives an 8-byte float, even for a BCD argument.
  SetResult(N, ftFloat, 0, 8);
}

// Without TO the value is rounded to 0 decimal places.
void EvaluateRound(const TExpToken* N, const void* Record, const TEvalContext& C, TExpToken* Res) {
  TResult A(N->Operand1, Record, C);
  if (A->Null) return SetNull(Res);
  const int Places = N->Operand2 ? N->Operand2->Get<int32_t>() : 0;
  StoreFloat(Res, RoundToDecimals(Places, FloatValue(A.Get())));
}

// ---- The table ----

TFunctionDef Aggregate(std::string_view Name, uint8_t Code, bool Count) {
  // Each aggregate has a single code, is marked as an aggregate, and gets its type from its check
  // rather than from the parser. COUNT pairs with its own check and evaluation, and the other four
  // share the accumulating pair.
  return {Name,
          Code,
          Code,
          Code,
          true,
          false,
          0,
          {{TArg::kAdditive}},
          Count ? CheckCount : CheckAccumulated,
          Count ? EvaluateCount : EvaluateAccumulated};
}

// Each entry gives its name, its start, first and last codes, whether it is an aggregate, whether
// its parenthesis message is joined, its parsed type, its arguments, and its check and evaluation.
// The order of push_back is the order in which the parser tries the names.
std::vector<TFunctionDef> MakeFunctions() {
  // One argument written with no keyword, parsed as a sum or product of terms into operand 1.
  const TArg Text{TArg::kAdditive};
  std::vector<TFunctionDef> F;
  F.push_back(Aggregate("SUM", fnSum, false));
  F.push_back(Aggregate("AVG", fnAvg, false));
  F.push_back(Aggregate("MIN", fnMin, false));
  F.push_back(Aggregate("MAX", fnMax, false));
  F.push_back(Aggregate("COUNT", fnCount, true));
  F.push_back({"LOWER", fnLower, fnLower, fnLower, false, true, ftString, {Text}, CheckCase, EvaluateCase});
  F.push_back({"UPPER", fnUpper, fnUpper, fnUpper, false, true, ftString, {Text}, CheckCase, EvaluateCase});
  // SUBSTRING(text FROM start [FOR count])
  F.push_back(
      {"SUBSTRING",
       fnSubstring,
       fnSubstring,
       fnSubstring,
       false,
       false,
       ftString,
       {Text, {TArg::kPrimary, "FROM", "first", false, 2}, {TArg::kPrimary, "FOR", {}, true, kChained}},
       CheckSubstring,
       EvaluateSubstring});
  // REPLACE(search WITH replacement IN text)
  F.push_back({"REPLACE",
               fnReplace,
               fnReplace,
               fnReplace,
               false,
               false,
               ftString,
               {{TArg::kAdditive, {}, {}, false, 2},
                {TArg::kAdditive, "WITH", "first", false, kChained},
                {TArg::kPrimary, "IN", "second", false, 1}},
               CheckReplace,
               EvaluateReplace});
  // POS(search IN text), OCCURS(search IN text)
  for (const auto& [Name, Code] : {std::pair<std::string_view, uint8_t>{"POS", fnPos}, {"OCCURS", fnOccurs}})
    F.push_back({Name,
                 Code,
                 Code,
                 Code,
                 false,
                 false,
                 ftInteger,
                 {{TArg::kAdditive, {}, {}, false, 2}, {TArg::kPrimary, "IN", "first", false, 1}},
                 CheckSearch,
                 EvaluateSearch});
  // CAST gets its type from the AS data type keyword, so its parsed type is 0.
  F.push_back({"CAST",
               fnCast,
               fnCast,
               fnCast,
               false,
               false,
               0,
               {{TArg::kExpression}, {TArg::kDataType, "AS", "first"}},
               CheckCast,
               EvaluateCast});
  // TRIM(LEADING|TRAILING|BOTH character FROM text)
  F.push_back({"TRIM",
               fnTrimBoth,
               fnTrimLeading,
               fnTrimBoth,
               false,
               false,
               ftString,
               {{TArg::kChoice,
                 {},
                 {},
                 false,
                 0,
                 {{"LEADING", fnTrimLeading}, {"TRAILING", fnTrimTrailing}, {"BOTH", fnTrimBoth}},
                 "LEADING, TRAILING, or BOTH keyword expected after TRIM keyword, instead found '"},
                {TArg::kPrimary, {}, {}, false, 2},
                {TArg::kAdditive, "FROM", "second", false, 1}},
               CheckTrim,
               EvaluateTrim});
  // EXTRACT(part FROM date, time or timestamp)
  F.push_back(
      {"EXTRACT",
       fnExtractYear,
       fnExtractYear,
       fnExtractSecond,
       false,
       false,
       ftInteger,
       {{TArg::kChoice,
         {},
         {},
         false,
         0,
         {{"YEAR", fnExtractYear},
          {"MONTH", fnExtractMonth},
          {"DAY", fnExtractDay},
          {"DAYOFWEEK", fnExtractDayOfWeek},
          {"HOUR", fnExtractHour},
          {"MINUTE", fnExtractMinute},
          {"SECOND", fnExtractSecond}},
         "YEAR, MONTH, DAY, DAYOFWEEK, HOUR, MINUTE, or SECOND keyword expected after EXTRACT keyword, "
         "instead found '"},
        {TArg::kPrimary, "FROM", "second", false, 1}},
       CheckExtract,
       EvaluateExtract});
  // ABS is given the integer type while parsing already, which matches the type its check sets.
  F.push_back({"ABS", fnAbs, fnAbs, fnAbs, false, true, ftInteger, {Text}, CheckAbs, EvaluateAbs});
  // ROUND(number [TO places])
  F.push_back({"ROUND",
               fnRound,
               fnRound,
               fnRound,
               false,
               true,
               ftFloat,
               {Text, {TArg::kAdditive, "TO", {}, true, 2}},
               CheckRound,
               EvaluateRound});
  // IF(condition THEN value ELSE value)
  F.push_back({"IF",
               fnIf,
               fnIf,
               fnIf,
               false,
               true,
               0,
               {{TArg::kExpression},
                {TArg::kAdditive, "THEN", "first", false, 2},
                {TArg::kAdditive, "ELSE", "second", false, 3}},
               CheckIf,
               EvaluateIf});
  return F;
}

}  // namespace

// The table is built on first use, once, through function-local static initialization, and the
// same vector is returned to every caller.
const std::vector<TFunctionDef>& ExpressionFunctions() {
  static const std::vector<TFunctionDef> Functions = MakeFunctions();
  return Functions;
}

const TFunctionDef& FunctionOf(uint8_t Code) {
  // A node's code matches the first entry whose FirstCode to LastCode range holds it. That is how
  // TRIM's and EXTRACT's chosen codes lead back to their function.
  for (const TFunctionDef& F : ExpressionFunctions())
    if (Code >= F.FirstCode && Code <= F.LastCode) return F;
  // A node of no function: it takes no type and has no value.
  static const TFunctionDef None{
      {},
      0,
      0,
      0,
      false,
      false,
      0,
      {},
      [](const TTypeCheckContext&, TExpToken*) {},
      [](const TExpToken*, const void*, const TEvalContext&, TExpToken* Res) { SetNull(Res); }};
  // The fallback entry has no name and no arguments. Its check does nothing and its evaluation
  // sets the result to NULL.
  return None;
}
