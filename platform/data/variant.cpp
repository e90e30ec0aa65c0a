/*
 * Implements the fixed-point Currency, with exact text parsing and printing, and the conversions
 * and comparisons of Variant. Each As... conversion switches on the stored type and reads FInt
 * (integers, booleans, currency raw), FDouble (doubles, dates) or FString, and raises through
 * CastError for types it does not take. VarSameValue builds on operator== and on these conversions
 * when a text meets a number or a date.
 */
#include "platform/data/variant.h"

#include <cmath>
#include <limits>

#include "platform/core/datetime.h"

// ---- Currency -----------------------------------------------------------------------------------
Currency Currency::FromDouble(double Value) {
  double scaled = Value * 10000.0;
  // 9.2e18 lies just below INT64_MAX (about 9.223e18), so rounding the scaled value cannot leave
  // the int64 range. NaN and infinities are rejected too.
  if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.2e18) throw EOverflow("Floating point overflow");
  return FromRaw(Round(scaled));
}

Currency Currency::FromInt(int64_t Value) {
  int64_t r;
  // The builtin reports a wrapped product instead of letting signed overflow happen.
  if (__builtin_mul_overflow(Value, int64_t{10000}, &r)) throw EOverflow("Integer overflow");
  return FromRaw(r);
}

std::string CurrToStr(Currency Value) {
  // Negating in unsigned arithmetic gives INT64_MIN its magnitude 9223372036854775808, which int64
  // cannot hold.
  uint64_t mag = Value.Raw < 0 ? 0 - static_cast<uint64_t>(Value.Raw) : static_cast<uint64_t>(Value.Raw);
  std::string s = std::to_string(mag / 10000);
  unsigned frac = static_cast<unsigned>(mag % 10000);
  if (frac) {
    // Adding 10000 and dropping the leading '1' pads the fraction to four digits. For raw 123450
    // the fraction 3450 gives "13450", then "3450", then "345", so the text is "12,345".
    std::string d = std::to_string(frac + 10000).substr(1);
    while (!d.empty() && d.back() == '0') d.pop_back();
    s += FormatSettings.DecimalSeparator;
    s += d;
  }
  return Value.Raw < 0 ? "-" + s : s;
}

bool TryStrToCurr(std::string_view S, Currency& Value) {
  std::string t = Trim(S);
  std::size_t i = 0;
  bool neg = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
  // Up to 19 significant digits are kept exactly; the fifth and later decimals only round.
  __int128 raw = 0;
  // decimals stays -1 until a separator is seen, then counts the kept decimals, at most 4.
  int decimals = -1, digits = 0;
  // roundDigit is the fifth decimal. stickyBelow notes any non-zero digit after it, which decides
  // ties.
  int roundDigit = -1;
  bool stickyBelow = false;
  for (; i < t.size(); ++i) {
    char c = t[i];
    // A second separator fails the digit test below, so the text is rejected.
    if (c == FormatSettings.DecimalSeparator && decimals < 0) {
      decimals = 0;
      continue;
    }
    if (c < '0' || c > '9') return false;
    ++digits;
    if (decimals >= 4) {
      if (roundDigit < 0)
        roundDigit = c - '0';
      else if (c != '0')
        stickyBelow = true;
      continue;
    }
    raw = raw * 10 + (c - '0');
    if (decimals >= 0) ++decimals;
    // This bound only keeps a long run of integer digits from growing the __int128 further. The
    // real int64 limit is checked after the sign is applied.
    if (raw > (static_cast<__int128>(1) << 80)) return false;
  }
  // Rejects texts with no digits, such as "", "+" or ",".
  if (digits == 0) return false;
  // Scales to ten-thousandths. "7" has no separator and is multiplied four times to give 70000.
  // "12,3" has one decimal and is multiplied three times to give 123000.
  for (int d = decimals < 0 ? 0 : decimals; d < 4; ++d) raw *= 10;
  // Ties go to the even raw value; a later non-zero digit makes it a round-up.
  if (roundDigit > 5 || (roundDigit == 5 && (stickyBelow || (raw & 1)))) ++raw;
  // The sign is applied before the range check, so "-922337203685477,5808" fits as INT64_MIN.
  if (neg) raw = -raw;
  if (raw > std::numeric_limits<int64_t>::max() || raw < std::numeric_limits<int64_t>::min()) return false;
  Value = Currency::FromRaw(static_cast<int64_t>(raw));
  return true;
}

Currency StrToCurr(std::string_view S) {
  Currency c;
  if (!TryStrToCurr(S, c))
    throw EConvertError("'" + std::string(S) + "' is not a valid floating point value");
  return c;
}

// ---- Variant ------------------------------------------------------------------------------------
Variant Variant::Null() {
  Variant v;
  v.FType = varNull;
  return v;
}

Variant Variant::Smallint(int16_t Value) {
  // Built as an integer, so FInt holds the value, then retagged as Smallint.
  Variant v(static_cast<int>(Value));
  v.FType = varSmallint;
  return v;
}

// Retagged so that AsString formats the value through DateTimeToStr.
Variant Variant::Date(TDateTime Value) {
  Variant v(Value);
  v.FType = varDate;
  return v;
}

Variant Variant::Array(std::vector<Variant> Items) {
  Variant v;
  v.FType = varArray;
  v.FItems = std::move(Items);
  return v;
}

Variant VarArrayOf(std::vector<Variant> Items) {
  return Variant::Array(std::move(Items));
}

bool Variant::IsNumeric() const {
  return FType == varSmallint || FType == varInteger || FType == varDouble || FType == varCurrency;
}

const Variant& Variant::operator[](int I) const {
  if (FType != varArray || I < 0 || I >= ArrayCount())
    throw EVariantError("Variant array index out of bounds");
  return FItems[static_cast<std::size_t>(I)];
}

std::string Variant::TypeName(TVarType T) {
  switch (T) {
    case varEmpty:
      return "Empty";
    case varNull:
      return "Null";
    case varSmallint:
      return "Smallint";
    case varInteger:
      return "Integer";
    case varDouble:
      return "Double";
    case varCurrency:
      return "Currency";
    case varDate:
      return "Date";
    case varString:
      return "String";
    case varBoolean:
      return "Boolean";
    case varArray:
      return "Array";
  }
  return "Unknown";
}

// CastError never returns, so each conversion may end after its switch without a return.
void Variant::CastError(TVarType To) const {
  throw EVariantError("Cannot convert a variant of type " + TypeName(FType) + " to " + TypeName(To));
}

std::string Variant::AsString() const {
  switch (FType) {
    case varEmpty:
    case varNull:
      return std::string();
    case varSmallint:
    case varInteger:
      return IntToStr(FInt);
    case varDouble:
      return FloatToStr(FDouble);
    case varCurrency:
      return CurrToStr(Currency::FromRaw(FInt));
    case varDate:
      return DateTimeToStr(FDouble);
    case varString:
      return FString;
    case varBoolean:
      return FInt ? "True" : "False";
    case varArray:
      break;
  }
  CastError(varString);
}

// Null and Array reach the default case and raise.
double Variant::AsFloat() const {
  switch (FType) {
    case varEmpty:
      return 0;
    case varSmallint:
    case varInteger:
    case varBoolean:
      return static_cast<double>(FInt);
    case varDouble:
    case varDate:
      return FDouble;
    case varCurrency:
      return Currency::FromRaw(FInt).ToDouble();
    case varString:
      return StrToFloat(FString);
    default:
      break;
  }
  CastError(varDouble);
}

int32_t Variant::AsInteger() const {
  switch (FType) {
    case varEmpty:
      return 0;
    case varSmallint:
    case varInteger:
    case varBoolean:
      return static_cast<int32_t>(FInt);
    case varString:
      return StrToInt(FString);
    case varDouble:
    case varDate:
    case varCurrency: {
      // Doubles, dates and currency are rounded through AsFloat and must fit int32, otherwise
      // EOverflow is raised.
      int64_t r = Round(AsFloat());
      if (r < std::numeric_limits<int32_t>::min() || r > std::numeric_limits<int32_t>::max())
        throw EOverflow("Integer overflow");
      return static_cast<int32_t>(r);
    }
    default:
      break;
  }
  CastError(varInteger);
}

Currency Variant::AsCurrency() const {
  switch (FType) {
    case varEmpty:
      return Currency();
    case varCurrency:
      return Currency::FromRaw(FInt);
    case varSmallint:
    case varInteger:
    case varBoolean:
      return Currency::FromInt(FInt);
    case varString:
      return StrToCurr(FString);
    case varDouble:
    case varDate:
      // Doubles and dates can raise EOverflow through FromDouble.
      return Currency::FromDouble(FDouble);
    default:
      break;
  }
  CastError(varCurrency);
}

bool Variant::AsBoolean() const {
  switch (FType) {
    case varEmpty:
      return false;
    case varSmallint:
    case varInteger:
    case varBoolean:
    case varCurrency:
      return FInt != 0;
    case varDouble:
    case varDate:
      return FDouble != 0;
    case varString:
      // "True" and "False" match in any letter case. Any other text must parse as a number, and it
      // is true when that number is non-zero.
      if (AnsiSameText(FString, "True")) return true;
      if (AnsiSameText(FString, "False")) return false;
      return StrToFloat(FString) != 0;
    default:
      break;
  }
  CastError(varBoolean);
}

TDateTime Variant::AsDateTime() const {
  if (FType == varString) return StrToDateTime(FString);
  // Text is parsed as a date. Any other type except Null and Array converts through AsFloat, so
  // Empty gives 0.
  if (FType == varNull || FType == varArray) CastError(varDate);
  return AsFloat();
}

bool operator==(const Variant& A, const Variant& B) {
  // An array equals only another array of the same length whose items are equal in order.
  if (A.FType == varArray || B.FType == varArray) {
    if (A.FType != B.FType || A.FItems.size() != B.FItems.size()) return false;
    for (std::size_t i = 0; i < A.FItems.size(); ++i)
      if (!(A.FItems[i] == B.FItems[i])) return false;
    return true;
  }
  // A clear value equals only one of its own type, so Null differs from Empty.
  if (A.IsClear() || B.IsClear()) return A.FType == B.FType;
  // Texts equal only texts, and then only by exact characters.
  if (A.FType == varString || B.FType == varString) return A.FType == B.FType && A.FString == B.FString;
  // Two currencies compare their raw counts, with no rounding through double.
  if (A.FType == varCurrency && B.FType == varCurrency) return A.FInt == B.FInt;
  // All other pairs compare as doubles. Smallint 3 and Currency 3 both give 3.0, and true equals
  // 1.
  return A.AsFloat() == B.AsFloat();
}

bool VarSameValue(const Variant& A, const Variant& B) {
  bool aText = A.VType() == varString, bText = B.VType() == varString;
  // Conversion applies only when exactly one side is text and neither side is clear or an array.
  if (aText == bText || A.IsClear() || B.IsClear() || A.IsArray() || B.IsArray()) return A == B;
  const Variant& text = aText ? A : B;
  const Variant& other = aText ? B : A;
  try {
    switch (other.VType()) {
      case varDate:
        return text.AsDateTime() == other.AsFloat();
      case varBoolean:
        return text.AsBoolean() == other.AsBoolean();
      case varCurrency:
        // Currency compares raw ten-thousandths exactly, so "1,50" matches 1.5 in currency.
        return text.AsCurrency() == other.AsCurrency();
      default:
        return text.AsFloat() == other.AsFloat();
    }
  } catch (const Exception&) {
    return false;
  }
}
