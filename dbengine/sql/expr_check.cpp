/*
 * Gives every node of a parsed SQL expression tree its type, subtype, size and scale, and rejects
 * ill-typed combinations. CheckExpressionTypes walks the tree recursively. It sets each Parent
 * link, lets string constants resolve as columns through the ResolveColumn hook, and dispatches by
 * node kind. Binary operators are checked by OperandsCompatible and given result types by
 * BinaryResult. Predicates go through CheckPredicate and CheckBound, where BETWEEN bounds and IN
 * list items are chained through Operand2. Every rejection goes through TTypeCheckContext::Fail.
 * ApplyDataTypeArguments sizes nodes typed from a data type keyword, and the tree queries at the
 * end only read the tree.
 */
#include "dbengine/sql/expr_check.h"

#include "dbengine/sql/expr_functions.h"
#include "dbengine/sql/expr_kinds.h"
#include "dbengine/sql/expr_values.h"
#include "dbengine/storage/engine_errors.h"

void TTypeCheckContext::Fail(const std::string& Message) const {
  // The message is cut to 255 characters.
  RaiseEngineError(ErrorCode, TableName, std::string(), std::string(),
                   Message.size() > 255 ? Message.substr(0, 255) : Message);
}

namespace {

bool IsStringOrBlob(const TExpToken& N) {
  return N.DataType == ftString || N.DataType == ftBlob;
}

// Byte sizes of the fixed-width types; 0 means the size is variable and callers fall back to an
// operand's size.
uint32_t FixedSize(uint8_t T) {
  switch (T) {
    case ftBoolean:
    case ftSmallInt:
    case ftWord:
      return 2;
    case ftDate:
    case ftTime:
    case ftInteger:
      return 4;
    case ftFloat:
    case ftBCD:
    case ftTimeStamp:
      return 8;
    default:
      return 0;
  }
}

// Undoes step 1 of CheckExpressionTypes from the Saved* fields, turning a resolved column back
// into the string constant it was parsed as.
void TurnBackToString(TExpToken* N) {
  N->Kind = nkConstant;
  N->DataType = N->SavedType;
  N->SubType = N->SavedSubType;
  N->Size = N->SavedSize;
  N->Scale = N->SavedScale;
  N->ColumnName.clear();
  N->FieldNo = 0;
  N->FromString = false;
}

// A string constant compared with a temporal value becomes a value of that type.
void ConvertTemporalText(const TTypeCheckContext& C, TExpToken* Str, const TExpToken* Other) {
  // Only a string constant facing a date, time or timestamp is converted; every other pair is left
  // untouched.
  if (Str->Kind != nkConstant || Str->DataType != ftString || !IsTemporalType(Other->DataType)) return;
  // The converted value depends on the text itself, so a parameter's outcome holds only for that
  // value.
  C.TakeValue(Str);
  uint8_t Buffer[8] = {0};
  std::string Text = Str->AsString();
  if (!TextToTemporal(Text, Other->DataType, Buffer, *C.Settings))
    C.Fail("Date, time, or timestamp expression expected, instead found '" + Str->Text + "'" + " in " +
           C.Context);
  Str->SetCapacity(8);
  std::memset(Str->Value, 0, Str->Capacity);
  std::memcpy(Str->Value, Buffer, 8);
  Str->DataType = Other->DataType;
  Str->SubType = 0;
  // When Other has no size, the type's fixed size is used, so a text compared with a date column
  // of size 0 gets size 4.
  Str->Size = Other->Size ? Other->Size : FixedSize(Other->DataType);
  Str->Scale = Other->Scale;
}

bool RightOfEqualityAllowed(const TExpToken& L, const TExpToken& R, bool Ordering) {
  const uint8_t RT = R.DataType;
  // The NULL constant is accepted on the right of = and <>, but never for ordering comparisons.
  if (IsNullConstantNode(R)) return !Ordering;
  switch (L.DataType) {
    case ftString:
      return RT == ftString || IsMemoNode(R);
    case ftDate:
    case ftTimeStamp:
      // Dates and timestamps compare with each other, but a time compares only with a time.
      return RT == ftDate || RT == ftTimeStamp;
    case ftBlob:
      // A BLOB compares only when it is a memo, and then against a string or another memo.
      return IsMemoNode(L) && (RT == ftString || IsMemoNode(R));
    case ftBoolean:
      return !Ordering && RT == ftBoolean;
    case ftTime:
      return RT == ftTime;
    default:
      return IsNumericType(L.DataType) && IsNumericType(RT);
  }
}

}  // namespace

bool OperandsCompatible(uint8_t Code, const TExpToken& L, const TExpToken& R) {
  const uint8_t LT = L.DataType, RT = R.DataType;
  // A pending operand accepts any partner.
  if (IsPendingNode(L) || IsPendingNode(R)) return true;
  // The NULL constant on the left, and untyped, ftBytes or dtLongText operands on the left, are
  // rejected for every operator.
  if (IsNullConstantNode(L) || LT == dtUntyped || LT == ftBytes || LT == dtLongText) return false;
  if (IsNullConstantNode(R) && Code != opEqual && Code != opNotEqual) return false;
  switch (Code) {
    case opEqual:
    case opNotEqual:
      return RightOfEqualityAllowed(L, R, false);
    case opLess:
    case opGreater:
    case opLessEqual:
    case opGreaterEqual:
      return RightOfEqualityAllowed(L, R, true);
    case opAnd:
    case opOr:
      return LT == ftBoolean && RT == ftBoolean;
    case opAdd:
      if (LT == ftString) return RT == ftString || IsMemoNode(R);
      if (LT == ftDate || LT == ftTimeStamp) return IsIntLikeType(RT);
      if (LT == ftBlob) return IsMemoNode(L) && (RT == ftString || IsMemoNode(R));
      // An integer-like left operand may be added to a date, time or timestamp as well as to any
      // number.
      if (IsIntLikeType(LT)) return RT == ftDate || IsNumericType(RT) || RT == ftTime || RT == ftTimeStamp;
      if (LT == ftFloat || LT == ftBCD) return IsNumericType(RT);
      if (LT == ftTime) return IsIntLikeType(RT);
      return false;
    case opSubtract:
      if (LT == ftDate) return RT == ftDate || IsIntLikeType(RT);
      // A timestamp may have a date, time, timestamp or integer-like value subtracted from it, but
      // a date accepts only a date or an integer-like value.
      if (LT == ftTimeStamp) return RT == ftDate || IsIntLikeType(RT) || RT == ftTime || RT == ftTimeStamp;
      if (IsNumericType(LT)) return IsNumericType(RT);
      if (LT == ftTime) return IsIntLikeType(RT) || RT == ftTime;
      return false;
    case opMultiply:
    case opDivide:
      return IsNumericType(LT) && IsNumericType(RT);
    default:
      return false;
  }
}

namespace {

// Result type and subtype of a binary operator over a compatible pair.
void BinaryResult(uint8_t Code, const TExpToken& L, const TExpToken& R, uint8_t& Type, uint8_t& Sub) {
  // Every code up to opLessEqual, plus AND and OR, yields a boolean with subtype 0, before any
  // other rule is looked at.
  const uint8_t LT = L.DataType, RT = R.DataType;
  Sub = 0;
  if (Code <= opLessEqual || Code == opAnd || Code == opOr) {
    Type = ftBoolean;
    return;
  }
  if (IsPendingNode(L) || IsPendingNode(R)) {
    Type = dtUntyped;
    return;
  }
  // String plus string stays a string; if a memo is involved on either side, the result is a memo
  // BLOB.
  if (Code == opAdd && IsStringOrBlob(L) && IsStringOrBlob(R)) {
    if (LT == ftString && RT == ftString) {
      Type = ftString;
    } else {
      Type = ftBlob;
      Sub = stMemo;
    }
    return;
  }
  if (Code == opAdd || Code == opSubtract) {
    // Two dates, two times, or a timestamp with a date or time give an integer; two timestamps
    // give a float.
    if (LT == ftDate && RT == ftDate) {
      Type = ftInteger;
      return;
    }
    if (LT == ftTime && RT == ftTime) {
      Type = ftInteger;
      return;
    }
    if (LT == ftTimeStamp && (RT == ftDate || RT == ftTime)) {
      Type = ftInteger;
      return;
    }
    if (LT == ftTimeStamp && RT == ftTimeStamp) {
      Type = ftFloat;
      return;
    }
    // A temporal operand combined with a number keeps its temporal type on either side, so both
    // date + 1 and 1 + date are dates.
    if (IsTemporalType(LT)) {
      Type = LT;
      return;
    }
    if (IsTemporalType(RT)) {
      Type = RT;
      return;
    }
  }
  // Division never yields an integer: int/int gives float, int/BCD gives BCD, float divided by
  // anything gives float, and BCD gives float only when divided by a float.
  if (Code == opDivide) {
    if (IsIntLikeType(LT))
      Type = RT == ftBCD ? ftBCD : ftFloat;
    else if (LT == ftFloat)
      Type = ftFloat;
    else  // BCD
      Type = RT == ftFloat ? ftFloat : ftBCD;
  } else if (LT == ftFloat || RT == ftFloat) {
    // Outside division, a float operand makes the result float; otherwise a BCD operand makes it
    // BCD.
    Type = ftFloat;
  } else if (LT == ftBCD || RT == ftBCD) {
    Type = ftBCD;
  } else if (Code == opSubtract && LT == ftWord) {
    // Subtraction from a word stays a word; every other integer case becomes ftInteger.
    Type = ftWord;
  } else {
    Type = ftInteger;
  }
  // For + and *, the money subtype carries over from either side, as in 2 * price. For - and /,
  // only a money left operand with a numeric right gives money, so 100 - price is not money.
  const bool LMoney = L.SubType == stMoney, RMoney = R.SubType == stMoney;
  if (Code == opAdd || Code == opMultiply) {
    if ((L.SubType == 0 && RMoney) || (LMoney && IsNumericType(RT))) Sub = stMoney;
  } else if (LMoney && IsNumericType(RT)) {
    Sub = stMoney;
  }
}

bool IsConstantBound(const TExpToken* N) {
  if (!N) return false;
  if (N->Kind == nkConstant) return true;
  // A signed constant such as -5 counts as constant, but only one sign deep.
  return N->Kind == nkUnary && (N->Code == opPlus || N->Code == opNegate) && N->Operand1 &&
         N->Operand1->Kind == nkConstant;
}

void CheckPredicate(const TTypeCheckContext& C, TExpToken* N);

void RewriteCondition(TExpToken* N) {
  // The copy takes over N's contents and children so that N itself, which its parent still points
  // to, can become the new "=" node in place.
  TExpToken* Copy = GetExpToken();
  Copy->Assign(*N);
  // The children's Parent links must be moved to the copy, or they would still point at N after
  // the rewrite.
  for (TExpToken* Child : {Copy->Operand1, Copy->Operand2, Copy->Operand3})
    if (Child) Child->Parent = Copy;
  TExpToken* True = GetExpToken();
  True->Kind = nkConstant;
  True->Text = "True";
  True->DataType = ftBoolean;
  True->Size = 2;
  // True is stored as a 16-bit 1, matching the 2-byte boolean size.
  True->Put<uint16_t>(1);
  TExpToken* Parent = N->Parent;
  N->Clear();
  N->Parent = Parent;
  N->Kind = nkBinary;
  N->Code = opEqual;
  N->Text = "=";
  N->DataType = ftBoolean;
  N->Size = 2;
  N->Operand1 = Copy;
  N->Operand2 = True;
  Copy->Parent = N;
  True->Parent = N;
}

}  // namespace

uint8_t CheckExpressionTypes(const TTypeCheckContext& C, TExpToken* Parent, TExpToken* N) {
  if (!N) return dtUntyped;
  N->Parent = Parent;
  // 1. A string constant may name a column.
  if (N->Kind == nkConstant && !N->Parameter && N->DataType == ftString) {
    // Only non-parameter string constants get this treatment; the text is cut to 255 characters
    // before the lookup.
    N->ColumnName = N->Text.size() > 255 ? N->Text.substr(0, 255) : N->Text;
    if (!N->ColumnName.empty() && N->ColumnName != "*") {
      // The original typing is saved so that TurnBackToString can restore it if the column reading
      // is later undone.
      N->SavedType = N->DataType;
      N->SavedSubType = N->SubType;
      N->SavedSize = N->Size;
      N->SavedScale = N->Scale;
      if (C.ResolveColumn && C.ResolveColumn(N)) {
        N->Kind = nkColumn;
        N->FromString = true;
      } else {
        // When no column matches, the node stays a plain string constant with an empty ColumnName.
        N->ColumnName.clear();
      }
    } else {
      N->ColumnName.clear();
    }
  }
  // 2. By kind.
  switch (N->Kind) {
    case nkUnary: {
      TExpToken* A = N->Operand1;
      CheckExpressionTypes(C, N, A);
      const uint8_t T = A->DataType;
      bool Ok;
      if (N->Code == opNot)
        Ok = T == ftBoolean;
      else if (N->Code == opPlus)
        Ok = T == ftDate || IsNumericType(T) || T == ftTime || T == ftTimeStamp;
      else
        Ok = T == ftDate || (IsNumericType(T) && T != ftWord) || T == ftTime || T == ftTimeStamp;
      // A mismatch is excused when the operand is pending.
      if (!Ok && !IsPendingNode(*A))
        C.Fail("Type mismatch between '" + N->Text + "'" + " operator and " + "'" + A->Text + "'" + " in " +
               C.Context);
      // The operand's type, subtype and size pass through unchanged except for NOT, which always
      // gives a 2-byte boolean.
      if (N->Code == opNot) {
        N->DataType = ftBoolean;
        N->SubType = 0;
        N->Size = 2;
      } else {
        N->DataType = T;
        N->SubType = A->SubType;
        N->Size = A->Size;
      }
      N->Scale = A->Scale;
      break;
    }
    case nkBinary:
    case nkPrefix: {
      TExpToken* L = N->Operand1;
      TExpToken* R = N->Operand2;
      CheckExpressionTypes(C, N, L);
      CheckExpressionTypes(C, N, R);
      if (L->Kind == nkColumn && R->Kind == nkColumn) {
        // When both sides resolved as columns, the one that came from string text is reverted, and
        // the right side is tried first. In 'Name' = Name, the right side Name is a real column,
        // so 'Name' on the left goes back to being a string.
        if (R->FromString)
          TurnBackToString(R);
        else if (L->FromString)
          TurnBackToString(L);
      }
      // Constants are converted after both sides are typed, so a date text can take the type of
      // the date column it faces, on either side.
      if (L->Kind == nkConstant || R->Kind == nkConstant) {
        ConvertTemporalText(C, L, R);
        ConvertTemporalText(C, R, L);
      }
      if (!OperandsCompatible(N->Code, *L, *R))
        C.Fail("Type mismatch between " + std::string(KindWord(*L)) + " " + "'" + L->Text + "'" + " and " +
               KindWord(*R) + " " + "'" + R->Text + "'" + " in " + C.Context);
      uint8_t Type, Sub;
      BinaryResult(N->Code, *L, *R, Type, Sub);
      N->DataType = Type;
      N->SubType = Sub;
      if (N->Code == opAdd && IsStringOrBlob(*L) && IsStringOrBlob(*R)) {
        // A string's size includes one byte beyond its characters, which is counted once in the
        // total. Sizes 11 and 6 give 10 + 5 + 1 = 16.
        N->Size = (L->Size ? L->Size - 1 : 0) + (R->Size ? R->Size - 1 : 0) + 1;
        N->Scale = 0;
      } else {
        // Fixed-size results take their type's size; the scale is the larger one.
        const uint32_t Fixed = FixedSize(Type);
        // For example, int + float gives float with size 8, and any comparison gives a boolean
        // with size 2.
        N->Size = Fixed ? Fixed : (L->Size > R->Size ? L->Size : R->Size);
        N->Scale = L->Scale > R->Scale ? L->Scale : R->Scale;
      }
      break;
    }
    case nkColumn:
      // Columns resolved in step 1 and "*" need no second lookup.
      if (N->ColumnName != "*" && !N->FromString && !(C.ResolveColumn && C.ResolveColumn(N)))
        C.Fail("Invalid column name '" + N->ColumnName + "'" + " or table correlation name " + "'" +
               N->CorrelationName + "'" + " specified in " + C.Context);
      break;
    case nkSubSelect: {
      // Without a ResolveSubSelect hook the count is 0, so every sub-select fails.
      int Columns = C.ResolveSubSelect ? C.ResolveSubSelect(N) : 0;
      if (Columns != 1) C.Fail("More than 1 column for sub-select  specified in " + C.Context);
      break;
    }
    case nkFunction:
      FunctionOf(N->Code).Check(C, N);
      break;
    case nkPredicate:
      CheckPredicate(C, N);
      break;
    default:
      break;
  }
  // 3. A bare boolean column, CAST or IF used as a condition means "= True".
  if (C.Condition && N->DataType == ftBoolean &&
      (N->Kind == nkColumn || (N->Kind == nkFunction && (N->Code == fnCast || N->Code == fnIf))) &&
      (!Parent || Parent->Code == opNot || Parent->Code == opAnd || Parent->Code == opOr) &&
      (!Parent || Parent->Kind == nkUnary || Parent->Kind == nkBinary))
    RewriteCondition(N);
  // After a rewrite, N is the "=" node and still boolean. WHERE Active becomes Active = True, but
  // Active in Active = False is left alone because its parent is "=".
  return N->DataType;
}

namespace {

std::string PredicateName(uint8_t Code) {
  switch (Code) {
    case prLike:
      return "LIKE";
    case prNotLike:
      return "NOT LIKE";
    case prBetween:
      return "BETWEEN";
    case prNotBetween:
      return "NOT BETWEEN";
    case prNotIn:
    case prNotInSelect:
      return "NOT IN";
    default:
      // prIn, prInSelect and any other code all fall back to "IN".
      return "IN";
  }
}

void CheckBound(const TTypeCheckContext& C, TExpToken* Owner, TExpToken* Tested, TExpToken* Bound,
                const std::string& Name) {
  // Only a constant or a signed constant may be a bound; a column or expression fails here.
  if (!IsConstantBound(Bound))
    C.Fail("Constant expression expected after " + Name + " operator, " + "instead found " + "'" +
           (Bound ? Bound->Text : std::string()) + "'" + " in " + C.Context);
  Bound->Parent = Owner;
  if (Bound->Kind == nkUnary) {
    // Type the signed constant without letting its chain link be walked. The link goes back even
    // when the check fails, or the rest of the chain would be lost with the error.
    struct TLinkRestore {
      TExpToken* Node;
      TExpToken* Link;
      ~TLinkRestore() { Node->Operand2 = Link; }
    } Restore{Bound, Bound->Operand2};
    Bound->Operand2 = nullptr;
    TTypeCheckContext Plain = C;
    // With column lookup turned off, a string constant under the sign is never taken as a column
    // name.
    Plain.ResolveColumn = nullptr;
    CheckExpressionTypes(Plain, Owner, Bound);
  }
  // The bound is converted against the tested value's type, so a date text in an IN list becomes a
  // date.
  ConvertTemporalText(C, Bound, Tested);
  if (!OperandsCompatible(opEqual, *Tested, *Bound))
    C.Fail("Type mismatch between " + Name + " operator and expression " + "'" + Bound->Text + "'" + " in " +
           C.Context);
}

void CheckPredicate(const TTypeCheckContext& C, TExpToken* N) {
  const std::string Name = PredicateName(N->Code);
  TExpToken* V = N->Operand1;
  CheckExpressionTypes(C, N, V);
  // The predicate's result type is set before its operands are checked, so it is a 2-byte boolean
  // whatever follows.
  N->DataType = ftBoolean;
  N->SubType = 0;
  N->Size = 2;
  N->Scale = 0;
  switch (N->Code) {
    case prLike:
    case prNotLike: {
      if (!IsStringOrMemoNode(*V) && !IsPendingNode(*V))
        C.Fail("Type mismatch between " + Name + " operator and expression " + "'" + V->Text + "'" + " in " +
               C.Context);
      TExpToken* P = N->Operand2;
      // The LIKE pattern must be a constant string, which a pending node may stand in for.
      if (!P || P->Kind != nkConstant)
        C.Fail("Constant expression expected after " + Name + " operator, " + "instead found " + "'" +
               (P ? P->Text : std::string()) + "'" + " in " + C.Context);
      if (P->DataType != ftString && !IsPendingNode(*P))
        C.Fail("Type mismatch between " + Name + " operator and expression " + "'" + P->Text + "'" + " in " +
               C.Context);
      P->Parent = N;
      return;
    }
    case prBetween:
    case prNotBetween:
      CheckBound(C, N, V, N->Operand2, Name);
      // The upper bound is chained to the lower bound through Operand2.
      CheckBound(C, N, V, N->Operand2->Operand2, Name);
      return;
    case prIn:
    case prNotIn:
      // Each IN list item is checked in turn along the Operand2 chain until it ends.
      for (TExpToken* Item = N->Operand2; Item; Item = Item->Operand2) CheckBound(C, N, V, Item, Name);
      return;
    case prInSelect:
    case prNotInSelect: {
      TExpToken* S = N->Operand2;
      CheckExpressionTypes(C, N, S);
      // ResolveSubSelect has given the sub-select the type of its single column, and that type
      // must be equality-compatible with the tested value.
      if (!OperandsCompatible(opEqual, *V, *S))
        C.Fail("Type mismatch between " + Name + " operator and expression " + "'" + V->Text + "'" + " in " +
               C.Context);
      return;
    }
    default:
      return;
  }
}

// The arguments of a data type are written in the text: a type's length is the statement's own.
bool IsIntegerArgument(const TExpToken* A) {
  return IsConstantOfType(A, ftInteger) && !A->Parameter && !A->Null;
}

}  // namespace

void ApplyDataTypeArguments(const TTypeCheckContext& C, TExpToken* N) {
  TExpToken* First = N->Operand2;
  TExpToken* Second = First ? First->Operand2 : nullptr;
  switch (N->DataType) {
    case ftString:
    case ftBytes:
    case dtLongText: {
      if (First) {
        if (!IsIntegerArgument(First)) C.Fail("Length argument must be an integer in " + C.Context);
        const int32_t Length = IntegerConstant(First);
        if (Length < 1 || Length > 250)
          C.Fail("Length argument must be an integer greater than 0 and less than or equal to " +
                 IntToStr(250) + " in " + C.Context);
        // The length must be 1 to 250. An ftString takes one byte more, so length 20 gives size
        // 21, while ftBytes and dtLongText keep the length as is.
        N->Size = static_cast<uint32_t>(Length) + (N->DataType == ftString ? 1 : 0);
      } else {
        // Without a length, the size comes from operand 1 if it has one, and otherwise is 10.
        N->Size = N->Operand1 && N->Operand1->Size ? N->Operand1->Size : 10;
      }
      N->Scale = 0;
      return;
    }
    case ftFloat:
    case ftBCD:
      N->Size = 8;
      N->Scale = 0;
      // Floats and BCDs are always 8 bytes; only the second argument sets the scale, which BCD
      // limits to 4.
      if (Second) {
        if (!IsIntegerArgument(Second)) C.Fail("Scale argument must be an integer in " + C.Context);
        const int32_t Scale = IntegerConstant(Second);
        if (N->DataType == ftBCD && Scale > 4)
          C.Fail("Scale argument must be an integer less than or equal to 4 for the BCD data type " +
                 C.Context);
        N->Scale = static_cast<uint8_t>(Scale > 255 ? 255 : Scale);
      }
      return;
    case ftBlob: {
      N->Size = N->Operand1 ? N->Operand1->Size : 0;
      N->Scale = 0;
      if (!IsIntegerArgument(First))
        C.Fail("First BLOB type argument must be an integer with the value of 1 in " + C.Context);
      if (!IsIntegerArgument(Second)) C.Fail("BLOB type argument must be an integer in " + C.Context);
      // The second argument picks the BLOB subtype as 21 + Kind, so Kind 1 gives subtype 22.
      const int32_t Kind = IntegerConstant(Second);
      if (Kind < 1 || Kind > 7)
        C.Fail("BLOB type argument must be an integer greater than 0 and less than or equal to 5 in " +
               C.Context);
      N->SubType = static_cast<uint8_t>(21 + Kind);
      return;
    }
    default:
      N->Size = FixedSize(N->DataType);
      N->Scale = 0;
      return;
  }
}

// ---- Tree queries ----

bool HasColumnReference(const TExpToken* N) {
  if (!N) return false;
  if (N->Kind == nkColumn) return true;
  return HasColumnReference(N->Operand1) || HasColumnReference(N->Operand2) ||
         HasColumnReference(N->Operand3);
}

bool HasAggregate(const TExpToken* N) {
  if (!N) return false;
  // Every function code from fnSum through fnAvg counts as an aggregate.
  if (N->Kind == nkFunction && N->Code >= fnSum && N->Code <= fnAvg) return true;
  switch (N->Kind) {
    case nkUnary:
      return HasAggregate(N->Operand1);
    case nkBinary:
    case nkPrefix:
      return HasAggregate(N->Operand1) || HasAggregate(N->Operand2);
    case nkFunction:
      if (N->Code == fnIf)
        return HasAggregate(N->Operand1) || HasAggregate(N->Operand2) || HasAggregate(N->Operand3);
      // For functions other than IF, and for predicates, only Operand1 is searched, so aggregates
      // in IN items or bounds are not seen.
      return HasAggregate(N->Operand1);
    case nkPredicate:
      return HasAggregate(N->Operand1);
    default:
      return false;
  }
}

bool IsOrCondition(const TExpToken* N) {
  if (!N) return false;
  if (N->Kind == nkBinary && N->Code == opOr) return true;
  // Each NOT flips the answer: NOT (a OR b) is false, NOT (a AND b) is true, and NOT NOT (a OR b)
  // is true.
  if (N->Kind == nkUnary && N->Code == opNot) return !IsOrCondition(N->Operand1);
  return false;
}

bool IsUnderNot(const TExpToken* N) {
  if (!N) return false;
  if (N->Kind == nkUnary && N->Code == opNot) return true;
  // Climbs through binary ancestors only, so any other kind of node on the way up ends the search
  // with false; a NOT node itself counts as under NOT.
  if (N->Kind == nkBinary) return IsUnderNot(N->Parent);
  return false;
}
