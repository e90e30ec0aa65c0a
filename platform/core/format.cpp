// Float-to-text conversions, FormatFloat and Format.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/core/sysutils.h"

namespace {

// A finite value as decimal digits: value = 0.D1D2D3... * 10^Exp (Digits without trailing zeros;
// empty for zero).
struct TDecimal {
  // Set only for a nonzero value with its sign bit set, so -0.0 is held as positive zero.
  bool Neg = false;
  std::string Digits;
  int Exp = 0;
};

// Lets printf's %e do the rounding to Significant digits (clamped to 1..17), then keeps the digits
// before the 'e' and reads the exponent after it. Example: 1234.5 at 15 digits prints as
// 1.23450000000000e+03, giving Digits "12345" and Exp 3+1=4, that is 0.12345 * 10^4.
TDecimal ToDecimal(double V, int Significant = 15) {
  TDecimal d;
  d.Neg = std::signbit(V) && V != 0;
  V = std::fabs(V);
  if (V == 0) return d;
  if (Significant < 1) Significant = 1;
  if (Significant > 17) Significant = 17;
  char buf[64];
  // A precision of Significant-1 after the point gives Significant digits in all.
  std::snprintf(buf, sizeof buf, "%.*e", Significant - 1, V);
  // buf: d.ddddde[+-]xx
  std::string digits;
  const char* p = buf;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') digits += *p;
  // p stops at the 'e'; atoi reads the signed exponent that follows it.
  const int e = std::atoi(p + 1);
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  d.Digits = digits;
  // One more than printf's exponent, because %e puts one digit before the point while TDecimal
  // puts every digit after it.
  d.Exp = e + 1;
  if (d.Digits.empty()) d.Exp = 0;
  return d;
}

// Keeps Keep leading digits, rounding half away from zero.
void RoundDigits(TDecimal& d, int Keep) {
  // The cut lies left of every digit, so the value becomes zero. Example: 0.0004 (Digits "4", Exp
  // -3) to 2 decimals gives Keep -1.
  if (Keep < 0) {
    d.Digits.clear();
    d.Exp = 0;
    return;
  }
  // Fewer digits than Keep: nothing to round.
  if (static_cast<std::size_t>(Keep) >= d.Digits.size()) return;
  // Only the first dropped digit decides; Digits holds the magnitude, so rounding up is away from
  // zero. Keep 0 still rounds: 0.006 (Digits "6", Exp -2) to 2 decimals becomes "1" with Exp -1,
  // i.e. 0.01.
  const bool up = d.Digits[static_cast<std::size_t>(Keep)] >= '5';
  d.Digits.resize(static_cast<std::size_t>(Keep));
  if (up) {
    int i = Keep - 1;
    while (i >= 0 && d.Digits[static_cast<std::size_t>(i)] == '9')
      d.Digits[static_cast<std::size_t>(i--)] = '0';
    // Every kept digit was a 9 and carried: "999" at Exp 0 kept to 2 becomes "100" at Exp 1, then
    // "1" once trailing zeros go, i.e. 1.
    if (i < 0) {
      d.Digits.insert(d.Digits.begin(), '1');
      ++d.Exp;
    } else {
      ++d.Digits[static_cast<std::size_t>(i)];
    }
  }
  while (!d.Digits.empty() && d.Digits.back() == '0') d.Digits.pop_back();
  if (d.Digits.empty()) d.Exp = 0;
}

// Rounds to Decimals digits after the decimal point.
void RoundDecimals(TDecimal& d, int Decimals) {
  if (d.Digits.empty()) return;
  // Keeps Exp integer digits plus Decimals. Example: 12.345 (Exp 2) to 1 decimal keeps 3 digits,
  // "123", i.e. 12.3.
  RoundDigits(d, d.Exp + Decimals);
}

// Positions outside Digits read as '0', so callers may index before the first digit or past the
// last.
char DigitAt(const TDecimal& d, int Index) {  // Index 0 = first digit of Digits
  return (Index >= 0 && static_cast<std::size_t>(Index) < d.Digits.size())
             ? d.Digits[static_cast<std::size_t>(Index)]
             : '0';
}

// The first Exp digits, zero-filled: Digits "12" at Exp 4 gives "1200". Exp <= 0 means no integer
// digits, shown as "0".
std::string IntegerPart(const TDecimal& d) {
  if (d.Exp <= 0 || d.Digits.empty()) return "0";
  std::string r;
  for (int i = 0; i < d.Exp; ++i) r += DigitAt(d, i);
  return r;
}

// A separator goes before each digit, except the first, whose count from the right end is a
// multiple of 3: "1234567" gives "1,234,567".
std::string GroupThousands(const std::string& Int, char Sep) {
  std::string r;
  const int n = static_cast<int>(Int.size());
  for (int i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) r += Sep;
    r += Int[static_cast<std::size_t>(i)];
  }
  return r;
}

// d must already be rounded to Decimals. The fraction reads from position Exp on: 0.05 (Digits
// "5", Exp -1) at 2 decimals reads positions -1 and 0, giving "0.05".
std::string FixedText(const TDecimal& d, int Decimals, bool Thousands, const TFormatSettings& FS) {
  std::string r = IntegerPart(d);
  if (Thousands) r = GroupThousands(r, FS.ThousandSeparator);
  if (Decimals > 0) {
    r += FS.DecimalSeparator;
    for (int i = 0; i < Decimals; ++i) r += DigitAt(d, d.Exp + i);
  }
  return r;
}

// A minus always for a negative E, a plus only when asked, and digits zero-padded to MinDigits: -5
// with 3 gives "E-005".
std::string ExponentText(int E, int MinDigits, bool PlusSign) {
  std::string r = "E";
  if (E < 0)
    r += '-';
  else if (PlusSign)
    r += '+';
  std::string ds = std::to_string(E < 0 ? -E : E);
  while (static_cast<int>(ds.size()) < MinDigits) ds.insert(ds.begin(), '0');
  return r + ds;
}

std::string NonFiniteText(double V) {
  if (std::isnan(V)) return "NAN";
  return V < 0 ? "-INF" : "INF";
}

// Zero is held as an empty Digits, by both ToDecimal and RoundDigits.
bool AllZero(const TDecimal& d) {
  return d.Digits.empty();
}

std::string FloatText(double Value, TFloatFormat Fmt, int Precision, int Digits, const TFormatSettings& FS) {
  if (!std::isfinite(Value)) return NonFiniteText(Value);
  if (Precision < 1) Precision = 1;
  if (Precision > 18) Precision = 18;
  if (Digits < 0) Digits = 0;
  // 15 significant digits unless the general or exponent form asks for more (ToDecimal caps 18 at
  // 17).
  TDecimal d = ToDecimal(Value, ((Fmt == ffGeneral || Fmt == ffExponent) && Precision > 15) ? Precision : 15);
  std::string body;
  switch (Fmt) {
    case ffGeneral: {
      RoundDigits(d, Precision);
      if (AllZero(d)) return "0";
      // Scientific when there are more integer digits than Precision or the value is below 1e-5
      // (Exp -4 is still 0.00001). Example: 1234567 at Precision 5 rounds to "12346", Exp 7,
      // printed "1.2346E6".
      if (d.Exp > Precision || d.Exp < -4) {
        body += d.Digits[0];
        if (d.Digits.size() > 1) body += FS.DecimalSeparator + d.Digits.substr(1);
        body += ExponentText(d.Exp - 1, Digits, false);
      } else {
        body = IntegerPart(d);
        // Digits after the point: 0.00012 (Digits "12", Exp -3) gives 5, read from position -3 as
        // "00012".
        const int decs = static_cast<int>(d.Digits.size()) - d.Exp;
        if (decs > 0) {
          body += FS.DecimalSeparator;
          for (int i = 0; i < decs; ++i) body += DigitAt(d, d.Exp + i);
        }
      }
      break;
    }
    case ffExponent: {
      RoundDigits(d, Precision);
      // Zero gets exponent 0, not Exp-1 = -1.
      const int e = AllZero(d) ? 0 : d.Exp - 1;
      // Always Precision digits, zero-filled: 1.5 at Precision 4 with Digits 3 gives "1.500E+000".
      body += DigitAt(d, 0);
      if (Precision > 1) {
        body += FS.DecimalSeparator;
        for (int i = 1; i < Precision; ++i) body += DigitAt(d, i);
      }
      body += ExponentText(e, Digits, true);
      break;
    }
    case ffFixed:
    case ffNumber:
    case ffCurrency: {
      // More integer digits than Precision significant digits can show: falls back to exponent
      // form with 3 exponent digits.
      if (d.Exp > Precision) return FloatText(Value, ffExponent, Precision, 3, FS);
      RoundDigits(d, Precision);
      // Two roundings: to Precision significant digits, then to Digits decimals.
      RoundDecimals(d, Digits);
      body = FixedText(d, Digits, Fmt != ffFixed, FS);
      if (Fmt == ffCurrency && !FS.CurrencyString.empty()) body += " " + FS.CurrencyString;
      break;
    }
  }
  // The sign shows only if something nonzero survived rounding, so -0.001 in fixed form at 2
  // decimals prints "0.00".
  return (d.Neg && !AllZero(d) ? "-" : "") + body;
}

// ---- FormatFloat ----------------------------------------------------------------------------------
std::vector<std::string> SplitSections(std::string_view F) {
  // Each ';' outside quotes starts a new section and is dropped; quotes stay in the text so
  // ApplyMask still sees literals.
  std::vector<std::string> s(1);
  char quote = 0;
  for (char c : F) {
    if (quote) {
      if (c == quote) quote = 0;
      s.back() += c;
    } else if (c == '"' || c == '\'') {
      quote = c;
      s.back() += c;
    } else if (c == ';') {
      s.emplace_back();
    } else {
      s.back() += c;
    }
  }
  return s;
}

// Two passes over the mask: the first counts placeholders and finds the point, grouping and
// exponent; the second writes literals where they stand and the digits at the placeholders.
std::string ApplyMask(const std::string& Mask, double V, const TFormatSettings& FS) {
  // Scan the mask for its digit placeholders.
  int intPlaces = 0, intZeros = -1;  // intZeros: index (among int placeholders) of the first '0'
  int decPlaces = 0, decZerosUpTo = 0;
  bool seenPoint = false, thousands = false, sci = false;
  bool sciPlus = false;
  int expDigits = 0;
  char quote = 0;
  for (std::size_t i = 0; i < Mask.size(); ++i) {
    const char c = Mask[i];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (sci) {
      // Once the exponent is found, the rest of the mask is not counted as digit places.
      continue;
    } else if (c == '0' || c == '#') {
      if (!seenPoint) {
        if (c == '0' && intZeros < 0) intZeros = intPlaces;
        ++intPlaces;
      } else {
        ++decPlaces;
        // Decimals up to the last '0' are kept even when zero; later '#' places drop trailing
        // zeros. "0.0#" gives 1.5 as "1.5" and 1.25 as "1.25".
        if (c == '0') decZerosUpTo = decPlaces;
      }
    } else if (c == '.') {
      seenPoint = true;
    } else if (c == ',') {
      if (!seenPoint) thousands = true;
    } else if ((c == 'E' || c == 'e') && i + 1 < Mask.size() && (Mask[i + 1] == '+' || Mask[i + 1] == '-')) {
      sci = true;
      sciPlus = Mask[i + 1] == '+';
      std::size_t j = i + 2;
      while (j < Mask.size() && Mask[j] == '0') ++j, ++expDigits;
    }
  }
  // Integer places from the first '0' rightward are forced: "#,##0" has 4 places with the first
  // '0' at index 3, so at least 1 digit.
  const int minInt = intZeros < 0 ? 0 : intPlaces - intZeros;

  TDecimal d = ToDecimal(V);
  int exponent = 0;
  if (sci) {
    if (!AllZero(d)) {
      // Shifts so intPlaces digits come before the point. 12345 with "0.00E+00": Exp 5, exponent
      // 4, Exp 1; rounding to 3 digits gives "1.23E+04".
      exponent = d.Exp - (intPlaces > 0 ? intPlaces : 1);
      d.Exp -= exponent;
    }
    RoundDigits(d, (intPlaces > 0 ? intPlaces : 1) + decPlaces);
    // 9.996 with "0.00E+00" rounds to "1" at Exp 2, so Exp goes back to 1 and the exponent up to
    // 1: "1.00E+01".
    if (!AllZero(d) && d.Exp > (intPlaces > 0 ? intPlaces : 1)) {  // rounding carried a digit
      --d.Exp;
      ++exponent;
    }
  } else {
    RoundDecimals(d, decPlaces);
  }
  std::string intDigits = IntegerPart(d);
  // An integer part of zero shows no digits ("#.##" gives 0.5 as ".5"); minInt puts back the zeros
  // the mask requires.
  if (intDigits == "0") intDigits.clear();
  while (static_cast<int>(intDigits.size()) < minInt) intDigits.insert(intDigits.begin(), '0');
  std::string decDigits;
  for (int i = 0; i < decPlaces; ++i) decDigits += DigitAt(d, d.Exp + i);
  while (static_cast<int>(decDigits.size()) > decZerosUpTo && decDigits.back() == '0') decDigits.pop_back();
  if (thousands) intDigits = GroupThousands(intDigits, FS.ThousandSeparator);

  // Emit: literals in place; the integer digits at the first placeholder, the decimals at the point.
  std::string out;
  bool intDone = false, pointDone = false, expDone = false;
  quote = 0;
  for (std::size_t i = 0; i < Mask.size(); ++i) {
    const char c = Mask[i];
    if (quote) {
      if (c == quote)
        quote = 0;
      else
        out += c;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      continue;
    }
    // The exponent's '0' placeholders were spent on its digits.
    if (expDone && c == '0') continue;
    if (c == '0' || c == '#' || c == ',') {
      // All integer digits go out at the first placeholder or comma; the others emit nothing.
      if (!pointDone && !intDone) {
        out += intDigits;
        intDone = true;
      }
      continue;
    }
    if (c == '.' && !pointDone) {
      if (!intDone) {
        out += intDigits;
        intDone = true;
      }
      pointDone = true;
      if (!decDigits.empty()) out += FS.DecimalSeparator + decDigits;
      continue;
    }
    if (sci && !expDone && (c == 'E' || c == 'e') && i + 1 < Mask.size() &&
        (Mask[i + 1] == '+' || Mask[i + 1] == '-')) {
      if (!intDone) {
        out += intDigits;
        intDone = true;
      }
      std::string e = ExponentText(exponent, expDigits, sciPlus);
      // The exponent letter keeps the mask's case.
      e[0] = c;
      out += e;
      expDone = true;
      ++i;
      continue;
    }
    out += c;
  }
  // A mask without placeholders or point still shows the integer digits, ahead of its text.
  if (!intDone) out.insert(0, intDigits);
  return out;
}

// ---- Format ---------------------------------------------------------------------------------------
[[noreturn]] void BadFormat(std::string_view Fmt) {
  // Every refusal in Format is an EConvertError that quotes the format.
  throw EConvertError("Format '" + std::string(Fmt) + "' invalid or incompatible with argument");
}

// A negative MinDigits (no precision given) leaves the digits unpadded.
std::string PadDigits(std::string Digits, int MinDigits) {
  if (static_cast<int>(Digits.size()) < MinDigits)
    Digits.insert(0, static_cast<std::size_t>(MinDigits) - Digits.size(), '0');
  return Digits;
}

}  // namespace

std::string FloatToStrF(double Value, TFloatFormat Format, int Precision, int Digits,
                        const TFormatSettings& FS) {
  return FloatText(Value, Format, Precision, Digits, FS);
}
std::string FloatToStrF(double Value, TFloatFormat Format, int Precision, int Digits) {
  return FloatText(Value, Format, Precision, Digits, FormatSettings);
}
std::string FloatToStr(double Value) {
  return FloatText(Value, ffGeneral, 15, 0, FormatSettings);
}

// Sections: the first for every value unless a second (negative values, no sign added) or third
// (zero) section is present and not empty.
std::string FormatFloat(std::string_view Format, double Value, const TFormatSettings& FS) {
  if (!std::isfinite(Value)) return NonFiniteText(Value);
  const std::vector<std::string> sec = SplitSections(Format);
  if (Format.empty()) return FloatText(Value, ffGeneral, 15, 0, FS);
  std::string mask = sec[0];
  bool sign = Value < 0;
  if (Value < 0 && sec.size() >= 2 && !sec[1].empty()) {
    mask = sec[1];
    sign = false;
  }
  if (Value == 0 && sec.size() >= 3 && !sec[2].empty()) {
    mask = sec[2];
  }
  std::string r = ApplyMask(mask, std::fabs(Value), FS);
  // A negative value that rounds to zero shows without its sign.
  if (sign) {
    bool nonzero = false;
    // The minus is added only if the result holds a digit 1-9, literal text included.
    for (char c : r) nonzero |= (c >= '1' && c <= '9');
    if (nonzero) r.insert(r.begin(), '-');
  }
  return r;
}
std::string FormatFloat(std::string_view Format, double Value) {
  return FormatFloat(Format, Value, FormatSettings);
}

std::string Format(std::string_view Fmt, std::initializer_list<FormatArg> Args) {
  return Format(Fmt, Args, FormatSettings);
}

std::string Format(std::string_view Fmt, std::initializer_list<FormatArg> Args, const TFormatSettings& FS) {
  return Format(Fmt, Args.begin(), Args.size(), FS);
}

std::string Format(std::string_view Fmt, const std::vector<FormatArg>& Args) {
  return Format(Fmt, Args.data(), Args.size(), FormatSettings);
}

// Each % spec is: optional "index:", '-', width, '.' precision, then a type letter; arguments are
// taken in order from next, which an index resets.
std::string Format(std::string_view Fmt, const FormatArg* args, std::size_t Count,
                   const TFormatSettings& FS) {
  const int argc = static_cast<int>(Count);
  int next = 0;
  std::string out;
  std::size_t i = 0;
  auto takeInt = [&]() -> int {
    if (next >= argc ||
        (args[next].GetKind() != FormatArg::kSigned && args[next].GetKind() != FormatArg::kUnsigned))
      BadFormat(Fmt);
    return static_cast<int>(args[next++].AsInt());
  };
  // Returns false when no number is there. The 100000 cap keeps v*10 from overflowing.
  auto readNum = [&](int& v) -> bool {  // digits or '*'
    if (i < Fmt.size() && Fmt[i] == '*') {
      ++i;
      v = takeInt();
      return true;
    }
    bool any = false;
    v = 0;
    while (i < Fmt.size() && Fmt[i] >= '0' && Fmt[i] <= '9') {
      v = v * 10 + (Fmt[i++] - '0');
      if (v > 100000) BadFormat(Fmt);
      any = true;
    }
    return any;
  };
  while (i < Fmt.size()) {
    const char c = Fmt[i++];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i >= Fmt.size()) BadFormat(Fmt);
    if (Fmt[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // [index:]
    {
      std::size_t j = i;
      int n = 0;
      while (j < Fmt.size() && Fmt[j] >= '0' && Fmt[j] <= '9' && n < 100000) n = n * 10 + (Fmt[j++] - '0');
      // Digits not followed by ':' are no index; i stays put so they are read again as the width.
      if (j > i && j < Fmt.size() && Fmt[j] == ':') {
        next = n;
        i = j + 1;
      }
    }
    bool left = false;
    if (i < Fmt.size() && Fmt[i] == '-') left = true, ++i;
    int width = 0, prec = -1;
    readNum(width);
    // A negative width from '*' means left-aligned.
    if (width < 0) left = true, width = -width;
    if (i < Fmt.size() && Fmt[i] == '.') {
      ++i;
      // A '.' without digits means precision 0; a negative '*' precision counts as none.
      if (!readNum(prec)) prec = 0;
      if (prec < 0) prec = -1;
    }
    if (i >= Fmt.size()) BadFormat(Fmt);
    // Setting bit 0x20 lowercases ASCII letters, so 'D' reads as 'd'.
    const char t = static_cast<char>(Fmt[i++] | 0x20);  // types are case-insensitive
    if (next >= argc) BadFormat(Fmt);
    const FormatArg& a = args[next++];
    const bool isInt = a.GetKind() == FormatArg::kSigned || a.GetKind() == FormatArg::kUnsigned;
    std::string s;
    switch (t) {
      case 'd':
      case 'u':
      case 'x': {
        if (!isInt && a.GetKind() != FormatArg::kChar) BadFormat(Fmt);
        int64_t v = a.AsInt();
        if (t == 'd') {
          const bool neg = a.GetKind() == FormatArg::kSigned && v < 0;
          // The magnitude is negated as unsigned, so the most negative 64-bit value does not
          // overflow.
          const uint64_t mag = neg ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
          s = (neg ? "-" : "") + PadDigits(std::to_string(mag), prec);
        } else {
          uint64_t u = static_cast<uint64_t>(v);
          // A negative 32-bit argument shows as its 32-bit pattern: -1 under %u gives 4294967295.
          if (a.GetKind() == FormatArg::kSigned && v < 0 && a.Is32()) u = static_cast<uint32_t>(v);
          s = PadDigits(t == 'u' ? std::to_string(u) : IntToHex(u, 0), prec);
        }
        break;
      }
      case 'e':
      case 'f':
      case 'g':
      case 'n':
      case 'm': {
        double v;
        if (a.GetKind() == FormatArg::kFloat)
          v = a.AsFloat();
        else if (a.GetKind() == FormatArg::kSigned)
          v = static_cast<double>(a.AsInt());
        else if (a.GetKind() == FormatArg::kUnsigned)
          v = static_cast<double>(static_cast<uint64_t>(a.AsInt()));
        else
          BadFormat(Fmt);
        switch (t) {
          case 'e':
            // Defaults with no precision: %e and %g 15 digits, %f and %n 2 decimals, %m the
            // settings' currency decimals.
            s = FloatText(v, ffExponent, prec < 0 ? 15 : prec, 3, FS);
            break;
          case 'f':
            s = FloatText(v, ffFixed, 18, prec < 0 ? 2 : prec, FS);
            break;
          case 'g':
            s = FloatText(v, ffGeneral, prec < 0 ? 15 : prec, 0, FS);
            break;
          case 'n':
            s = FloatText(v, ffNumber, 18, prec < 0 ? 2 : prec, FS);
            break;
          default:
            s = FloatText(v, ffCurrency, 18, prec < 0 ? FS.CurrencyDecimals : prec, FS);
            break;
        }
        break;
      }
      case 's': {
        if (a.GetKind() == FormatArg::kString)
          s = std::string(a.AsString());
        else if (a.GetKind() == FormatArg::kChar)
          s = std::string(1, static_cast<char>(a.AsInt()));
        else
          BadFormat(Fmt);
        // For strings the precision is a maximum length.
        if (prec >= 0 && static_cast<int>(s.size()) > prec) s.resize(static_cast<std::size_t>(prec));
        break;
      }
      case 'p': {
        if (a.GetKind() != FormatArg::kPointer) BadFormat(Fmt);
        s = IntToHex(static_cast<uint64_t>(a.AsInt()), 8);
        break;
      }
      default:
        BadFormat(Fmt);
    }
    // Width only pads, with spaces, right-aligned unless '-' was given; longer text is never cut.
    if (static_cast<int>(s.size()) < width) {
      const std::string pad(static_cast<std::size_t>(width) - s.size(), ' ');
      s = left ? s + pad : pad + s;
    }
    out += s;
  }
  return out;
}
