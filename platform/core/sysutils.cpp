/*
 * Implements the Delphi-style string, number and settings routines of the header for single-byte
 * CP1250 text. MakeDefaults builds the Polish settings, which are copied into the global
 * FormatSettings at static initialization; the float routines without a separator argument read
 * its DecimalSeparator on every call. Case-insensitive ordering goes through Cp1250UpCase and a
 * 256-entry weight table built once on first use. AnsiCompareText, AnsiCompareStr and AnsiTextHash
 * share that table, so texts that compare equal also hash alike. Integer and float text is read by
 * two private parsers that return false on any bad input; the Try, Def and raising variants differ
 * only in how they handle that false.
 */
#include "platform/core/sysutils.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/core/cp1250.h"

namespace {

// Builds a fresh settings value on every call, so the global copy and each DefaultFormatSettings
// result are independent and may be changed separately.
TFormatSettings MakeDefaults() {
  TFormatSettings fs;
  fs.CurrencyString = "z\xB3";  // zł
  fs.CurrencyFormat = 3;
  fs.NegCurrFormat = 8;
  fs.ThousandSeparator = '\xA0';
  fs.DecimalSeparator = ',';
  fs.CurrencyDecimals = 2;
  fs.DateSeparator = '-';
  fs.ShortDateFormat = "yyyy-mm-dd";
  fs.LongDateFormat = "d mmmm yyyy";
  fs.TimeSeparator = ':';
  fs.TimeAMString = "AM";
  fs.TimePMString = "PM";
  fs.ShortTimeFormat = "hh:nn";
  fs.LongTimeFormat = "hh:nn:ss";
  const char* LongMonths[12] = {"stycze\xF1",  "luty",           "marzec",   "kwiecie\xF1",
                                "maj",         "czerwiec",       "lipiec",   "sierpie\xF1",
                                "wrzesie\xF1", "pa\237dziernik", "listopad", "grudzie\xF1"};
  const char* ShortMonths[12] = {"sty", "lut", "mar", "kwi",    "maj", "cze",
                                 "lip", "sie", "wrz", "pa\x9F", "lis", "gru"};
  const char* LongDays[7] = {"niedziela", "poniedzia\263ek", "wtorek", "\x9Croda",
                             "czwartek",  "pi\xB9tek",       "sobota"};
  const char* ShortDays[7] = {"N", "Pn", "Wt", "\x8Cr", "Cz", "Pt", "So"};
  // The comma operator fills the long and short arrays in one pass; index 0 is the first month,
  // and for the day arrays index 0 is Sunday.
  for (int i = 0; i < 12; ++i) fs.LongMonthNames[i] = LongMonths[i], fs.ShortMonthNames[i] = ShortMonths[i];
  for (int i = 0; i < 7; ++i) fs.LongDayNames[i] = LongDays[i], fs.ShortDayNames[i] = ShortDays[i];
  return fs;
}

// Only bytes a-z move; every byte above 0x7F passes through unchanged, which is why the Ansi
// routines use Cp1250UpCase instead.
char AsciiUp(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}
char AsciiLo(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Sort weight of one CP1250 byte for the program's alphabetical order (case already folded).
struct Weights {
  // Bytes that are not letters or digits keep their own value, below 0x100. Digits take
  // 0x200-0x209. Each base letter owns a 64-wide block from 0x300 (A=0x300, B=0x340), so every
  // form of a letter sorts between that letter and the next one.
  uint16_t W[256];
  Weights() {
    // Base letter of every accented upper-case letter of the code page.
    struct Acc {
      unsigned char Ch;
      char Base;
    };
    const Acc Accented[] = {
        {0x8A, 'S'}, {0x8C, 'S'}, {0x8D, 'T'}, {0x8E, 'Z'}, {0x8F, 'Z'}, {0xA3, 'L'}, {0xA5, 'A'},
        {0xAA, 'S'}, {0xAF, 'Z'}, {0xBC, 'L'}, {0xC0, 'R'}, {0xC1, 'A'}, {0xC2, 'A'}, {0xC3, 'A'},
        {0xC4, 'A'}, {0xC5, 'L'}, {0xC6, 'C'}, {0xC7, 'C'}, {0xC8, 'C'}, {0xC9, 'E'}, {0xCA, 'E'},
        {0xCB, 'E'}, {0xCC, 'E'}, {0xCD, 'I'}, {0xCE, 'I'}, {0xCF, 'D'}, {0xD0, 'D'}, {0xD1, 'N'},
        {0xD2, 'N'}, {0xD3, 'O'}, {0xD4, 'O'}, {0xD5, 'O'}, {0xD6, 'O'}, {0xD8, 'R'}, {0xD9, 'U'},
        {0xDA, 'U'}, {0xDB, 'U'}, {0xDC, 'U'}, {0xDD, 'Y'}, {0xDE, 'T'}, {0xDF, 'S'},
    };
    // Polish letters come right after their base letter, before the other accented forms.
    const unsigned char PolishFirst[] = {0xA5, 0xC6, 0xCA, 0xA3, 0xD1, 0xD3, 0x8C, 0x8F, 0xAF};
    for (int i = 0; i < 256; ++i) W[i] = static_cast<uint16_t>(i);
    for (int d = 0; d < 10; ++d) W['0' + d] = static_cast<uint16_t>(0x200 + d);
    for (int c = 'A'; c <= 'Z'; ++c) W[c] = static_cast<uint16_t>(0x300 + (c - 'A') * 64);
    int rank[26] = {};
    // The outer loop follows the order of PolishFirst, so a Polish form gets base+1 (for example
    // the entry based on 'A' gets 0x301). The per-letter rank keeps rising when a second Polish
    // form of the same base appears.
    for (unsigned char p : PolishFirst)
      for (const Acc& a : Accented)
        if (a.Ch == p) W[p] = static_cast<uint16_t>(0x300 + (a.Base - 'A') * 64 + ++rank[a.Base - 'A']);
    // The other accented forms go to base+16 and up, after every Polish form. The rank counter
    // carries on from the first loop, so a second accented A after one Polish A gets 0x300+16+2.
    for (const Acc& a : Accented) {
      bool polish = false;
      for (unsigned char p : PolishFirst) polish |= (p == a.Ch);
      if (polish || a.Ch == 0xDF) continue;
      W[a.Ch] = static_cast<uint16_t>(0x300 + (a.Base - 'A') * 64 + 16 + ++rank[a.Base - 'A']);
    }
    // Set after the loop with the last slot of the S block (0x300+18*64+63), so it follows every
    // other S form whatever their ranks.
    W[0xDF] = static_cast<uint16_t>(0x300 + ('S' - 'A') * 64 + 63);
  }
};

const Weights& SortWeights() {
  // A function-local static is built once, on first use, and its initialization is thread-safe
  // under C++11.
  static const Weights w;
  return w;
}

uint16_t WeightOf(char c) {
  // Upper-casing before the lookup is what makes the comparison and the hash ignore case.
  return SortWeights().W[static_cast<unsigned char>(Cp1250UpCase(c))];
}

bool IsBlank(char c) {
  // The unsigned cast keeps bytes above 0x7F, such as the no-break space 0xA0, from counting as
  // blank.
  return static_cast<unsigned char>(c) <= ' ';
}

[[noreturn]] void RaiseIntError(std::string_view S) {
  throw EConvertError("'" + std::string(S) + "' is not a valid integer value");
}
[[noreturn]] void RaiseFloatError(std::string_view S) {
  throw EConvertError("'" + std::string(S) + "' is not a valid floating point value");
}

// Parses an integer the way Delphi's Val does: leading blanks, sign, decimal or '$'/0x hex.
// Hex text may name the bit pattern of a negative number ("$FFFFFFFF" is -1 for 32 bits).
bool ParseInt(std::string_view S, bool Is32, int64_t& Out) {
  // Only space and tab are skipped, and only at the start; a trailing blank fails the digit loop.
  std::size_t i = 0;
  while (i < S.size() && (S[i] == ' ' || S[i] == '\t')) ++i;
  bool neg = false;
  if (i < S.size() && (S[i] == '+' || S[i] == '-')) neg = S[i++] == '-';
  bool hex = false;
  if (i < S.size() && S[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < S.size() && S[i] == '0' && (S[i + 1] == 'x' || S[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // Fails when nothing follows the sign or prefix, so "", "-", "$" and "0x" are all rejected.
  if (i >= S.size()) return false;
  const uint64_t base = hex ? 16 : 10;
  uint64_t v = 0;
  for (; i < S.size(); ++i) {
    const char c = S[i];
    uint64_t d;
    if (c >= '0' && c <= '9')
      d = static_cast<uint64_t>(c - '0');
    else if (hex && c >= 'a' && c <= 'f')
      d = static_cast<uint64_t>(c - 'a' + 10);
    else if (hex && c >= 'A' && c <= 'F')
      d = static_cast<uint64_t>(c - 'A' + 10);
    else
      return false;
    // Rejects a digit that would push v*base+d past 64 bits, before any wrap-around can happen.
    if (v > (UINT64_MAX - d) / base) return false;
    v = v * base + d;
  }
  const uint64_t maxPos = Is32 ? static_cast<uint64_t>(INT32_MAX) : static_cast<uint64_t>(INT64_MAX);
  if (neg) {
    // A negative value may reach one past the positive maximum, so "-2147483648" fits 32 bits; the
    // 32-bit case then negates again in 32 bits to get the same value.
    if (v > maxPos + 1) return false;
    Out = static_cast<int64_t>(0 - v);
    if (Is32) Out = static_cast<int32_t>(static_cast<uint32_t>(0 - static_cast<uint32_t>(v)));
    return true;
  }
  if (v <= maxPos) {
    Out = static_cast<int64_t>(v);
    return true;
  }
  // Decimal text above the signed range fails. Hex text up to the full width is read as a bit
  // pattern: with Is32, "$80000000" gives -2147483648.
  if (!hex) return false;
  if (Is32) {
    if (v > 0xFFFFFFFFull) return false;
    Out = static_cast<int32_t>(static_cast<uint32_t>(v));
  } else {
    Out = static_cast<int64_t>(v);
  }
  return true;
}

bool ParseFloat(std::string_view S, char Sep, double& Out) {
  std::size_t b = 0, e = S.size();
  while (b < e && IsBlank(S[b])) ++b;
  while (e > b && IsBlank(S[e - 1])) --e;
  // Collects a copy in C form, with Sep rewritten as '.', so strtod never sees the program's
  // separator; for example "-1,5E3" with ',' becomes "-1.5e3".
  std::string t;
  std::size_t i = b;
  if (i < e && (S[i] == '+' || S[i] == '-')) t += S[i++];
  bool digits = false;
  while (i < e && S[i] >= '0' && S[i] <= '9') t += S[i++], digits = true;
  if (i < e && S[i] == Sep) {
    t += '.';
    ++i;
    while (i < e && S[i] >= '0' && S[i] <= '9') t += S[i++], digits = true;
  }
  // At least one digit on either side of the separator is needed, so "5," and ",5" pass but ","
  // alone fails.
  if (!digits) return false;
  if (i < e && (S[i] == 'e' || S[i] == 'E')) {
    t += 'e';
    ++i;
    if (i < e && (S[i] == '+' || S[i] == '-')) t += S[i++];
    bool ed = false;
    while (i < e && S[i] >= '0' && S[i] <= '9') t += S[i++], ed = true;
    if (!ed) return false;
  }
  if (i != e) return false;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  // Text that overflows, such as "1E400", fails because strtod returns infinity; a result that
  // underflows is accepted.
  if (end != t.c_str() + t.size() || std::isinf(v)) return false;
  Out = v;
  return true;
}

}  // namespace

// Initialized from the defaults before main; the float parsers without an explicit separator read
// this object on every call, so a change to it affects them at once.
TFormatSettings FormatSettings = MakeDefaults();
TFormatSettings DefaultFormatSettings() {
  return MakeDefaults();
}

void Abort() {
  throw EAbort("");
}

// ---- Strings --------------------------------------------------------------------------------------
std::string UpperCase(std::string_view S) {
  std::string r(S);
  for (char& c : r) c = AsciiUp(c);
  return r;
}
std::string LowerCase(std::string_view S) {
  std::string r(S);
  for (char& c : r) c = AsciiLo(c);
  return r;
}
std::string AnsiUpperCase(std::string_view S) {
  std::string r(S);
  for (char& c : r) c = Cp1250UpCase(c);
  return r;
}
std::string AnsiLowerCase(std::string_view S) {
  std::string r(S);
  for (char& c : r) c = Cp1250LoCase(c);
  return r;
}
char UpCase(char C) {
  return AsciiUp(C);
}

// Returns the raw byte difference, not just -1 or 1; when one text is a prefix of the other, it
// returns the length difference.
int CompareStr(std::string_view A, std::string_view B) {
  const std::size_t n = std::min(A.size(), B.size());
  for (std::size_t i = 0; i < n; ++i)
    if (A[i] != B[i]) return static_cast<unsigned char>(A[i]) - static_cast<unsigned char>(B[i]);
  return static_cast<int>(A.size()) - static_cast<int>(B.size());
}

int CompareText(std::string_view A, std::string_view B) {
  const std::size_t n = std::min(A.size(), B.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char a = static_cast<unsigned char>(AsciiUp(A[i]));
    const unsigned char b = static_cast<unsigned char>(AsciiUp(B[i]));
    if (a != b) return a - b;
  }
  return static_cast<int>(A.size()) - static_cast<int>(B.size());
}
bool SameText(std::string_view A, std::string_view B) {
  // The length check comes first, so texts of different length are unequal without a scan.
  return A.size() == B.size() && CompareText(A, B) == 0;
}
bool SameStr(std::string_view A, std::string_view B) {
  return A == B;
}

int AnsiCompareText(std::string_view A, std::string_view B) {
  const std::size_t n = std::min(A.size(), B.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int a = WeightOf(A[i]), b = WeightOf(B[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  // Unlike CompareStr, the result is always -1, 0 or 1.
  return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}
bool AnsiSameText(std::string_view A, std::string_view B) {
  return A.size() == B.size() && AnsiCompareText(A, B) == 0;
}
std::size_t AnsiTextHash(std::string_view S) {
  // FNV-1a over the weights.
  std::uint64_t H = 1469598103934665603ull;
  for (char C : S) {
    H ^= WeightOf(C);
    H *= 1099511628211ull;
  }
  return static_cast<std::size_t>(H);
}

int AnsiCompareStr(std::string_view A, std::string_view B) {
  // A zero here also means equal lengths, because AnsiCompareText reports any length difference,
  // so B[i] below is within range.
  const int r = AnsiCompareText(A, B);
  if (r != 0) return r;
  for (std::size_t i = 0; i < A.size(); ++i) {
    if (A[i] == B[i]) continue;
    // A byte that Cp1250LoCase leaves unchanged counts as lower case, and that includes bytes that
    // are not letters.
    const bool aLower = Cp1250LoCase(A[i]) == A[i];
    const bool bLower = Cp1250LoCase(B[i]) == B[i];
    if (aLower != bLower) return aLower ? -1 : 1;
    return static_cast<unsigned char>(A[i]) < static_cast<unsigned char>(B[i]) ? -1 : 1;
  }
  return 0;
}

std::string Trim(std::string_view S) {
  std::size_t b = 0, e = S.size();
  while (b < e && IsBlank(S[b])) ++b;
  while (e > b && IsBlank(S[e - 1])) --e;
  // Blanks are bytes up to ' ', control characters included.
  return std::string(S.substr(b, e - b));
}
std::string HtmlEscape(std::string_view Text) {
  std::string R;
  R.reserve(Text.size());
  for (char C : Text) {
    switch (C) {
      case '&':
        R += "&amp;";
        break;
      case '"':
        R += "&quot;";
        break;
      case '<':
        R += "&lt;";
        break;
      case '>':
        R += "&gt;";
        break;
      default:
        R += C;
    }
  }
  return R;
}

std::string TrimLeft(std::string_view S) {
  std::size_t b = 0;
  while (b < S.size() && IsBlank(S[b])) ++b;
  return std::string(S.substr(b));
}
std::string TrimRight(std::string_view S) {
  std::size_t e = S.size();
  while (e > 0 && IsBlank(S[e - 1])) --e;
  return std::string(S.substr(0, e));
}

int Pos(std::string_view Sub, std::string_view S) {
  return PosEx(Sub, S, 1);
}

int PosEx(std::string_view Sub, std::string_view S, int Offset) {
  if (Sub.empty() || Offset < 1 || static_cast<std::size_t>(Offset) > S.size()) return 0;
  // Offset is 1-based; an Offset past the end returns 0 without searching.
  const std::size_t p = S.find(Sub, static_cast<std::size_t>(Offset - 1));
  return p == std::string_view::npos ? 0 : static_cast<int>(p) + 1;
}

std::string Copy(std::string_view S, int Index, int Count) {
  if (Index < 1) Index = 1;
  // Index is clamped up to 1, but Count is not shortened; substr clips a Count that runs past the
  // end.
  if (Count <= 0 || static_cast<std::size_t>(Index) > S.size()) return std::string();
  return std::string(S.substr(static_cast<std::size_t>(Index - 1), static_cast<std::size_t>(Count)));
}

void Delete(std::string& S, int Index, int Count) {
  if (Index < 1 || Count <= 0 || static_cast<std::size_t>(Index) > S.size()) return;
  // erase clips a Count past the end, so Delete(S, 3, 100) keeps the first two characters.
  S.erase(static_cast<std::size_t>(Index - 1), static_cast<std::size_t>(Count));
}

void Insert(std::string_view Sub, std::string& S, int Index) {
  if (Index < 1) Index = 1;
  if (static_cast<std::size_t>(Index) > S.size() + 1) Index = static_cast<int>(S.size()) + 1;
  S.insert(static_cast<std::size_t>(Index - 1), Sub);
}

std::string StringReplace(std::string_view S, std::string_view OldPattern, std::string_view NewPattern,
                          int Flags) {
  if (OldPattern.empty()) return std::string(S);
  const bool ic = (Flags & rfIgnoreCase) != 0;
  // The search runs on upper-cased copies, while the output is sliced from the original S. This
  // works because AnsiUpperCase maps byte to byte, which keeps positions the same in both.
  const std::string hay = ic ? AnsiUpperCase(S) : std::string(S);
  const std::string pat = ic ? AnsiUpperCase(OldPattern) : std::string(OldPattern);
  std::string r;
  std::size_t from = 0;
  while (true) {
    const std::size_t p = hay.find(pat, from);
    if (p == std::string::npos) break;
    r.append(S.substr(from, p - from));
    r.append(NewPattern);
    // The search resumes after the replaced match, so inserted text is never searched again;
    // replacing "a" with "aa" in "aa" gives "aaaa".
    from = p + pat.size();
    if (!(Flags & rfReplaceAll)) break;
  }
  r.append(S.substr(from));
  return r;
}

std::string StringOfChar(char Ch, int Count) {
  return Count > 0 ? std::string(static_cast<std::size_t>(Count), Ch) : std::string();
}

std::string QuotedStr(std::string_view S) {
  std::string r = "'";
  for (char c : S) {
    // Each quote is doubled: it's becomes 'it''s'.
    if (c == '\'') r += '\'';
    r += c;
  }
  return r + "'";
}

// ---- Numbers --------------------------------------------------------------------------------------
std::string IntToStr(int64_t Value) {
  return std::to_string(Value);
}

std::string IntToHex(uint64_t Value, int Digits) {
  static const char H[] = "0123456789ABCDEF";
  std::string r;
  // The do-while emits at least one digit, so 0 gives "0" before padding.
  do {
    r.insert(r.begin(), H[Value & 15]);
    Value >>= 4;
  } while (Value);
  if (static_cast<int>(r.size()) < Digits) r.insert(0, static_cast<std::size_t>(Digits) - r.size(), '0');
  return r;
}
std::string IntToHex(uint32_t Value, int Digits) {
  return IntToHex(static_cast<uint64_t>(Value), Digits);
}
std::string IntToHex(int32_t Value, int Digits) {
  // Going through uint32_t keeps only 32 bits: -1 gives "FFFFFFFF", not sixteen F's.
  return IntToHex(static_cast<uint64_t>(static_cast<uint32_t>(Value)), Digits);
}
std::string IntToHex(int64_t Value, int Digits) {
  return IntToHex(static_cast<uint64_t>(Value), Digits);
}

bool TryStrToInt(std::string_view S, int32_t& Value) {
  int64_t v;
  if (!ParseInt(S, true, v)) return false;
  // ParseInt with Is32 already kept v within 32 bits, so this narrowing loses nothing.
  Value = static_cast<int32_t>(v);
  return true;
}
bool TryStrToInt64(std::string_view S, int64_t& Value) {
  return ParseInt(S, false, Value);
}
int32_t StrToInt(std::string_view S) {
  int32_t v;
  if (!TryStrToInt(S, v)) RaiseIntError(S);
  return v;
}
int64_t StrToInt64(std::string_view S) {
  int64_t v;
  if (!TryStrToInt64(S, v)) RaiseIntError(S);
  return v;
}
int32_t StrToIntDef(std::string_view S, int32_t Default) {
  int32_t v;
  return TryStrToInt(S, v) ? v : Default;
}
int64_t StrToInt64Def(std::string_view S, int64_t Default) {
  int64_t v;
  return TryStrToInt64(S, v) ? v : Default;
}

bool TryStrToFloat(std::string_view S, double& Value, char DecimalSeparator) {
  return ParseFloat(S, DecimalSeparator, Value);
}
bool TryStrToFloat(std::string_view S, double& Value) {
  return ParseFloat(S, FormatSettings.DecimalSeparator, Value);
}
double StrToFloat(std::string_view S, char DecimalSeparator) {
  double v;
  if (!ParseFloat(S, DecimalSeparator, v)) RaiseFloatError(S);
  return v;
}
double StrToFloat(std::string_view S) {
  return StrToFloat(S, FormatSettings.DecimalSeparator);
}
double StrToFloatDef(std::string_view S, double Default) {
  double v;
  return TryStrToFloat(S, v) ? v : Default;
}

int64_t Round(double X) {
  // 9.2233720368547758e18 is 2^63. The test keeps -2^63 and rejects +2^63, which is the range of
  // int64_t.
  if (!std::isfinite(X) || X >= 9.2233720368547758e18 || X < -9.2233720368547758e18)
    throw EInvalidOp("Invalid floating point operation");
  return static_cast<int64_t>(std::nearbyint(X));  // the default rounding mode: halves to even
}
int64_t Trunc(double X) {
  if (!std::isfinite(X) || X >= 9.2233720368547758e18 || X < -9.2233720368547758e18)
    throw EInvalidOp("Invalid floating point operation");
  return static_cast<int64_t>(X);
}
double Frac(double X) {
  // Keeps the sign of X: Frac(-2.5) is -0.5.
  return X - std::trunc(X);
}
double Int(double X) {
  return std::trunc(X);
}

int32_t MulDiv(int32_t Number, int32_t Numerator, int32_t Denominator) {
  if (Denominator == 0) return -1;
  const int64_t p = static_cast<int64_t>(Number) * Numerator;
  // Integer division truncates toward zero, and r keeps the sign of p. For 7*1/2: q=3, r=1, and
  // 2*1>=2 gives 4. For -7*1/2: q=-3 and the signs differ, giving -4.
  int64_t q = p / Denominator;
  const int64_t r = p % Denominator;
  // Round half away from zero.
  if (2 * (r < 0 ? -r : r) >= (Denominator < 0 ? -static_cast<int64_t>(Denominator) : Denominator))
    q += ((p < 0) != (Denominator < 0)) ? -1 : 1;
  // The 64-bit product cannot overflow, but the quotient can, for example with a denominator of 1.
  if (q > INT32_MAX || q < INT32_MIN) return -1;
  return static_cast<int32_t>(q);
}

// ---- Small utilities ------------------------------------------------------------------------------
int PosOfNth(std::string_view S, char Delimiter, int N) {
  if (N < 1) return 0;
  int seen = 0;
  for (std::size_t i = 0; i < S.size(); ++i)
    if (S[i] == Delimiter && ++seen == N) return static_cast<int>(i) + 1;
  return 0;
}

std::string ExtractField(std::string_view S, char Delimiter, int N) {
  int start = 1;
  if (N >= 2) {
    // Field N starts just after the (N-1)-th delimiter. A 0 from PosOfNth makes start 1, which
    // means the field does not exist.
    start = PosOfNth(S, Delimiter, N - 1) + 1;
    if (start == 1) return std::string();
  }
  int end = PosOfNth(S, Delimiter, N);
  // The last field has no delimiter after it and runs to the end: "a;b;c" with N=2 gives start 3,
  // end 4 and Copy(S,3,1) = "b".
  if (end == 0) end = static_cast<int>(S.size()) + 1;
  return Copy(S, start, end - start);
}

std::string FormatSeconds(int Seconds) {
  // 3725 seconds gives 1, 2 and 5, shown as "01:02:05".
  return Format("%0.2d:%0.2d:%0.2d", {Seconds / 3600, (Seconds / 60) % 60, Seconds % 60});
}

std::string WrapText(std::string_view Line, std::string_view BreakStr, std::string_view BreakChars,
                     int MaxCol) {
  if (MaxCol < 1) MaxCol = 1;
  std::string out;
  out.reserve(Line.size() + Line.size() / 8);
  std::size_t lineStart = 0;
  // lineStart is the index in out where the current output line begins; widths are measured from
  // it.
  std::size_t lastBreak = std::string::npos;  // position in out just after the last break char
  for (std::size_t i = 0; i < Line.size(); ++i) {
    const char c = Line[i];
    if (c == '\r' || c == '\n') {
      out += c;
      // CR LF is copied as one break, so the LF does not start a second line.
      if (c == '\r' && i + 1 < Line.size() && Line[i + 1] == '\n') out += Line[++i];
      lineStart = out.size();
      lastBreak = std::string::npos;
      continue;
    }
    const bool blank = c == ' ' || c == '\t';
    // The +1 counts the character about to be appended, so the test is skipped for blanks. For "ab
    // cd" with MaxCol 3, 'c' gives 3-0+1=4>3 and CR LF goes in after "ab ", giving "ab \r\ncd".
    if (!blank && out.size() - lineStart + 1 > static_cast<std::size_t>(MaxCol) &&
        lastBreak != std::string::npos && lastBreak > lineStart) {
      out.insert(lastBreak, BreakStr);
      lineStart = lastBreak + BreakStr.size();
      lastBreak = std::string::npos;
    }
    out += c;
    if (BreakChars.find(c) != std::string_view::npos) lastBreak = out.size();
  }
  return out;
}

std::string WrapText(std::string_view Line, int MaxCol) {
  static constexpr char Breaks[] = {'\t', ' ', '!', ',', '.', '?'};
  // The array has no terminating zero, so its length comes from sizeof.
  return WrapText(Line, "\r\n", std::string_view(Breaks, sizeof Breaks), MaxCol);
}
