/*
 * Converts values between the engine's stored encodings and text, and between pairs of field
 * types. Day numbers come from a proleptic Gregorian day count, and timestamps are built from and
 * split into day numbers and milliseconds. Platform TDateTime values are reached only by decoding
 * to calendar parts and re-encoding, so the two epochs never mix. Every text conversion reads
 * separators and formats from the TFormatSettings passed in; language 0 is served by one neutral
 * record built on first use. ConvertFieldValue zero-fills and size-checks the destination, then
 * calls Convert, which branches on the source type family and then on the destination type; its
 * text writers rely on that zero fill for terminators.
 */
#include "dbengine/sql/expr_values.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "dbengine/sql/expr_token.h"
#include "dbengine/storage/collation.h"
#include "dbengine/storage/engine_common.h"
#include "dbengine/storage/engine_decimal.h"
#include "platform/core/datetime.h"

namespace {

// The settings of "no language": English (USA) with ISO dates, '.' decimals and no currency.
TFormatSettings MakeNeutralFormatSettings() {
  // Starts from the English (USA) record and overrides the separators, currency and date and time
  // formats, so these stay fixed whatever that locale record holds.
  TFormatSettings S = LocaleFormat(kLanguageEnglishUSA);
  S.CurrencyString.clear();
  S.CurrencyFormat = 0;
  S.NegCurrFormat = 0;
  S.ThousandSeparator = ',';
  S.DecimalSeparator = '.';
  S.CurrencyDecimals = 2;
  S.DateSeparator = '-';
  S.ShortDateFormat = "yyyy-mm-dd";
  S.LongDateFormat = "dddd, mmmm dd, yyyy";
  S.TimeSeparator = ':';
  S.TimeAMString = "AM";
  S.TimePMString = "PM";
  S.ShortTimeFormat = "hh:nn";
  S.LongTimeFormat = "hh:nn:ss";
  return S;
}

}  // namespace

const TFormatSettings& LocaleFormatSettings(uint16_t Language, uint16_t Sort) {
  (void)Sort;
  // Built once: every parser, plan and value text asks for them.
  static const TFormatSettings Neutral = MakeNeutralFormatSettings();
  // Sort is ignored. Any nonzero Language goes to LocaleFormat, and only 0 gets the neutral
  // record.
  return Language != 0 ? LocaleFormat(Language) : Neutral;
}

// ---- Calendar ----

int32_t EncodeDayNumber(int Year, int Month, int Day) {
  // Years are counted from March, so January and February belong to the previous year and a leap
  // day ends the year. Example 1970-01-01: Y = 1969, Era = 4, YoE = 369, DoY = 306, DoE = 135080,
  // FromEpoch = 584388 + 135080 − 719468 = 0, giving day 719163.
  int64_t Y = static_cast<int64_t>(Year) - (Month <= 2 ? 1 : 0);
  // Floor division for negative years, so an era always starts on a 400-year boundary.
  const int64_t Era = (Y >= 0 ? Y : Y - 399) / 400;
  const int64_t YoE = Y - Era * 400;
  const int64_t DoY = (153 * (Month + (Month > 2 ? -3 : 9)) + 2) / 5 + Day - 1;
  const int64_t DoE = YoE * 365 + YoE / 4 - YoE / 100 + DoY;
  const int64_t FromEpoch = Era * 146097 + DoE - 719468;  // days since 1970-01-01
  return static_cast<int32_t>(FromEpoch + 719163);
}

void DecodeDayNumber(int32_t DayNumber, int& Year, int& Month, int& Day) {
  // Turns the day number into days since 0000-03-01, the base of the era arithmetic that follows.
  int64_t Z = static_cast<int64_t>(DayNumber) - 719163 + 719468;
  const int64_t Era = (Z >= 0 ? Z : Z - 146096) / 146097;
  const int64_t DoE = Z - Era * 146097;
  // The subtractions remove the extra leap days so YoE stays in 0..399; DoE 1460, the leap day
  // ending the fourth year, gives 1459 / 365 = 3, not 4.
  const int64_t YoE = (DoE - DoE / 1460 + DoE / 36524 - DoE / 146096) / 365;
  const int64_t DoY = DoE - (365 * YoE + YoE / 4 - YoE / 100);
  const int64_t MP = (5 * DoY + 2) / 153;
  Day = static_cast<int>(DoY - (153 * MP + 2) / 5 + 1);
  // MP counts months from March, so MP 10 and 11 are January and February, and the year moves
  // forward by one for them.
  Month = static_cast<int>(MP < 10 ? MP + 3 : MP - 9);
  Year = static_cast<int>(YoE + Era * 400 + (Month <= 2 ? 1 : 0));
}

int DayNumberWeekDay(int32_t DayNumber) {
  // Day 1 (1 January of year 1) was a Monday.
  int64_t R = static_cast<int64_t>(DayNumber) % 7;
  // C++ keeps the dividend's sign, so a negative day gives a negative remainder. Day −1 gives −1 +
  // 7 = 6 and the result 7 (Saturday); day 7 gives 0 and the result 1 (Sunday).
  if (R < 0) R += 7;
  return static_cast<int>(R) + 1;
}

double MakeTimeStamp(int32_t DayNumber, int32_t MSecs) {
  // MSecs is added as it is, so a value past one day moves into the next day. Day 2 with 1000 ms
  // gives 172801000.
  return static_cast<double>(DayNumber) * kMSecsPerDay + static_cast<double>(MSecs);
}

void SplitTimeStamp(double TimeStamp, int32_t& DayNumber, int32_t& MSecs) {
  if (!std::isfinite(TimeStamp)) {
    DayNumber = 0;
    MSecs = 0;
    return;
  }
  // Floor rather than truncation keeps the milliseconds non-negative before day 0: −1 ms gives
  // Days = −1 and Rest = 86399999.
  double Days = std::floor(TimeStamp / kMSecsPerDay);
  if (Days > std::numeric_limits<int32_t>::max()) Days = std::numeric_limits<int32_t>::max();
  if (Days < std::numeric_limits<int32_t>::min()) Days = std::numeric_limits<int32_t>::min();
  DayNumber = static_cast<int32_t>(Days);
  double Rest = TimeStamp - Days * kMSecsPerDay;
  if (!(Rest >= 0)) Rest = 0;
  // Once the day was clamped, Rest can fall outside one day. Pinning it to 0..86399999 keeps MSecs
  // a time of day.
  if (Rest >= kMSecsPerDay) Rest = kMSecsPerDay - 1;
  MSecs = static_cast<int32_t>(Rest);
}

void CurrentDayAndTime(int32_t& DayNumber, int32_t& MSecs) {
  // Going through calendar parts keeps the day number independent of TDateTime's epoch.
  // 23:59:59.999 gives 86399999.
  TDateTime N = Now();
  Word Y, M, D, H, Mi, S, Ms;
  DecodeDate(N, Y, M, D);
  DecodeTime(N, H, Mi, S, Ms);
  DayNumber = EncodeDayNumber(Y, M, D);
  MSecs = ((H * 60 + Mi) * 60 + S) * 1000 + Ms;
}

namespace {

bool DateTimeParts(TDateTime V, int32_t& Day, int32_t& Ms) {
  // Rejects infinities and NaN before they reach DecodeDate; the text conversion that asked then
  // fails.
  if (!std::isfinite(V)) return false;
  Word Y, M, D, H, Mi, S, MS;
  DecodeDate(V, Y, M, D);
  DecodeTime(V, H, Mi, S, MS);
  Day = EncodeDayNumber(Y, M, D);
  Ms = ((H * 60 + Mi) * 60 + S) * 1000 + MS;
  return true;
}

// A TDateTime for a day number and time, false outside years 1..9999.
bool ToDateTime(int32_t Day, int32_t Ms, TDateTime& Out) {
  // Days 1..kMaxDayNumber bound years 1..9999. Ms outside a day is clamped further down rather
  // than rejected.
  if (Day < 1 || Day > kMaxDayNumber) return false;
  int Y, M, D;
  DecodeDayNumber(Day, Y, M, D);
  TDateTime Date;
  if (!TryEncodeDate(static_cast<Word>(Y), static_cast<Word>(M), static_cast<Word>(D), Date)) return false;
  if (Ms < 0) Ms = 0;
  if (Ms >= 86400000) Ms = 86399999;
  const double Frac = Ms / kMSecsPerDay;
  // Before the zero day the fraction still counts forward in the day.
  Out = Date < 0 ? Date - Frac : Date + Frac;
  return true;
}

bool TimeToDateTime(int32_t Ms, TDateTime& Out) {
  if (Ms < 0 || Ms >= 86400000) return false;
  // Gives only a fraction of a day with date part zero, for formatting a time alone.
  Out = Ms / kMSecsPerDay;
  return true;
}

}  // namespace

bool TextToTemporal(const std::string& Text, uint8_t Type, void* Value, const TFormatSettings& FS) {
  TDateTime V = 0;
  int32_t Day = 0, Ms = 0;
  switch (Type) {
    case ftDate:
      // A date keeps only the day number and drops any time in the text; a time keeps only the
      // milliseconds.
      if (!TryStrToDate(Text, V, FS) || !DateTimeParts(V, Day, Ms)) return false;
      std::memcpy(Value, &Day, 4);
      return true;
    case ftTime:
      if (!TryStrToTime(Text, V, FS) || !DateTimeParts(V, Day, Ms)) return false;
      std::memcpy(Value, &Ms, 4);
      return true;
    case ftTimeStamp: {
      bool TimeOnly = false;
      // A timestamp text may be a full date and time, a date alone (midnight) or a time alone.
      // Time-only text stores just the milliseconds, as day 0, and not the day that TDateTime's
      // zero decodes to.
      if (!TryStrToDateTime(Text, V, FS) && !TryStrToDate(Text, V, FS)) {
        if (!TryStrToTime(Text, V, FS)) return false;
        TimeOnly = true;
      }
      if (!DateTimeParts(V, Day, Ms)) return false;
      double TS = TimeOnly ? static_cast<double>(Ms) : MakeTimeStamp(Day, Ms);
      std::memcpy(Value, &TS, 8);
      return true;
    }
    default:
      return false;
  }
}

bool IsValidValueText(const std::string& Text, uint8_t Type, const TFormatSettings& FS) {
  // Empty text is valid for every type. Buffer holds the largest, 8-byte encoding; the parsed
  // value is discarded.
  if (Text.empty()) return true;
  uint8_t Buffer[8];
  switch (Type) {
    case ftBoolean:
      return SameText(Text, "TRUE") || SameText(Text, "FALSE");
    case ftWord: {
      int32_t V;
      // TryStrToInt reads 32 bits and the range narrows the result to the 16-bit type, so 70000
      // fails.
      return TryStrToInt(Text, V) && V >= 0 && V <= 65535;
    }
    case ftSmallInt: {
      int32_t V;
      return TryStrToInt(Text, V) && V >= -32768 && V <= 32767;
    }
    case ftInteger: {
      int32_t V;
      return TryStrToInt(Text, V);
    }
    case ftFloat: {
      double V;
      return TryStrToFloat(Text, V, FS.DecimalSeparator);
    }
    case ftBCD: {
      int64_t V;
      return TextToCurrency(Text, V, FS);
    }
    case ftDate:
      return SameText(Text, "DATE") || TextToTemporal(Text, ftDate, Buffer, FS);
    case ftTime:
      return SameText(Text, "TIME") || TextToTemporal(Text, ftTime, Buffer, FS);
    case ftTimeStamp:
      return SameText(Text, "NOW") || SameText(Text, "DATE") || SameText(Text, "TIME") ||
             TextToTemporal(Text, ftTimeStamp, Buffer, FS);
    default:
      // Strings and any other type accept every text.
      return true;
  }
}

// ---- Currency ----

bool FloatToCurrency(double Value, int64_t& Currency) {
  // Rounds half away from zero after scaling to units of 1/10,000: 1.23456 becomes 12345.6, then
  // 12346. The bounds are ±2^63; the upper bound is excluded because it does not fit in int64.
  double Scaled = std::round(Value * 10000.0);
  if (!std::isfinite(Scaled) || Scaled >= 9.2233720368547758e18 || Scaled < -9.2233720368547758e18)
    return false;
  Currency = static_cast<int64_t>(Scaled);
  return true;
}

std::string CurrencyToText(int64_t Currency, const TFormatSettings& FS) {
  const bool Negative = Currency < 0;
  // Negating in unsigned arithmetic keeps INT64_MIN representable.
  uint64_t Abs = Negative ? 0 - static_cast<uint64_t>(Currency) : static_cast<uint64_t>(Currency);
  std::string S = std::to_string(Abs / 10000);
  uint64_t Frac = Abs % 10000;
  if (Frac) {
    std::string F = std::to_string(Frac);
    // Pads the fraction to four digits and drops trailing zeros: 10005 gives "1.0005", 12050 gives
    // "1.205" and −5 gives "-0.0005". No thousand separator is written.
    F = std::string(4 - F.size(), '0') + F;
    while (!F.empty() && F.back() == '0') F.pop_back();
    S += FS.DecimalSeparator;
    S += F;
  }
  return Negative ? "-" + S : S;
}

bool TextToCurrency(const std::string& Text, int64_t& Currency, const TFormatSettings& FS) {
  double V;
  // The text is read as a double with the locale's decimal separator and then rounded, so it keeps
  // only double precision.
  if (!TryStrToFloat(Text, V, FS.DecimalSeparator)) return false;
  return FloatToCurrency(V, Currency);
}

// ---- ConvertFieldValue ----

namespace {

bool IsIntegerType(uint8_t T) {
  return T == ftSmallInt || T == ftInteger || T == ftWord;
}

// ftBoolean is read unsigned like ftWord; any other type, ftInteger included, is read as a signed
// 32-bit value.
int64_t ReadInteger(uint8_t T, const void* P) {
  switch (T) {
    case ftSmallInt: {
      int16_t V;
      std::memcpy(&V, P, 2);
      return V;
    }
    case ftWord:
    case ftBoolean: {
      uint16_t V;
      std::memcpy(&V, P, 2);
      return V;
    }
    default: {
      int32_t V;
      std::memcpy(&V, P, 4);
      return V;
    }
  }
}

// Stores an integer into an integer type, false when it does not fit.
bool WriteInteger(uint8_t T, int64_t V, void* P) {
  // Range checks come before the narrowing cast, so 40000 into ftSmallInt fails instead of
  // wrapping.
  switch (T) {
    case ftSmallInt: {
      if (V < INT16_MIN || V > INT16_MAX) return false;
      int16_t X = static_cast<int16_t>(V);
      std::memcpy(P, &X, 2);
      return true;
    }
    case ftWord: {
      if (V < 0 || V > UINT16_MAX) return false;
      uint16_t X = static_cast<uint16_t>(V);
      std::memcpy(P, &X, 2);
      return true;
    }
    case ftInteger: {
      if (V < INT32_MIN || V > INT32_MAX) return false;
      int32_t X = static_cast<int32_t>(V);
      std::memcpy(P, &X, 4);
      return true;
    }
    default:
      return false;
  }
}

bool WriteBCD(int64_t Currency, uint8_t Scale, void* P) {
  // Currency has four decimals, so a larger scale is capped at 4.
  int64_t V = CurrToEngineBCD(Scale > 4 ? 4 : Scale, Currency);
  std::memcpy(P, &V, 8);
  return true;
}

bool WriteText(const std::string& S, void* Dest, uint32_t DestSize, bool Terminated) {
  if (DestSize == 0) return false;
  // Terminated keeps the last byte for the zero, already there from ConvertFieldValue's fill.
  // Longer text is cut without failing: "abcdefg" into 5 bytes leaves "abcd" and a zero.
  uint32_t Room = Terminated ? DestSize - 1 : DestSize;
  std::memcpy(Dest, S.data(), S.size() < Room ? S.size() : Room);
  return true;
}

std::string ReadText(const void* Source, uint32_t Size) {
  const char* P = static_cast<const char*>(Source);
  // Stops at the first zero within Size, so an unterminated buffer is read in full and never
  // beyond.
  const void* Z = std::memchr(P, 0, Size);
  return std::string(P, Z ? static_cast<size_t>(static_cast<const char*>(Z) - P) : Size);
}

bool IsTextType(uint8_t T) {
  return T == ftString || T == dtLongText;
}

bool Convert(uint8_t ST, const void* S, uint32_t SS, uint8_t DT, void* D, uint32_t DS, uint8_t Scale,
             const TFormatSettings& FS) {
  // For equal types, text is reread and rewritten so the destination gets its terminator. Any
  // other type is copied raw, so a BCD keeps its own scale and DestScale is not applied.
  if (ST == DT) {
    if (IsTextType(ST)) return WriteText(ReadText(S, SS), D, DS, true);
    std::memcpy(D, S, SS < DS ? SS : DS);
    return true;
  }
  // Raw copies into bytes and long text.
  if (DT == ftBytes || DT == dtLongText) {
    // Bytes get text without a terminator and long text gets one. A BLOB source has no conversion;
    // any other source's encoding is copied as raw bytes.
    if (IsTextType(ST)) return WriteText(ReadText(S, SS), D, DS, DT == dtLongText);
    if (ST == ftBlob) return false;
    std::memcpy(D, S, SS < DS ? SS : DS);
    return true;
  }
  // Bytes go raw into any destination except a BLOB, cut to DestSize or padded by the zero fill.
  if (ST == ftBytes) {
    if (DT == ftBlob) return false;
    std::memcpy(D, S, SS < DS ? SS : DS);
    return true;
  }
  if (IsTextType(ST)) {
    const std::string T = ReadText(S, SS);
    switch (DT) {
      case ftDate:
      case ftTime:
      case ftTimeStamp:
        // Repeats ConvertFieldValue's size check, since TextToTemporal writes 4 or 8 bytes
        // unchecked.
        return DS >= (DT == ftTimeStamp ? 8u : 4u) && TextToTemporal(T, DT, D, FS);
      case ftBoolean: {
        // Spaces are trimmed and case ignored; any text but TRUE or FALSE fails.
        if (!SameText(Trim(T), "TRUE") && !SameText(Trim(T), "FALSE")) return false;
        uint16_t B = SameText(Trim(T), "TRUE") ? 1 : 0;
        std::memcpy(D, &B, 2);
        return true;
      }
      case ftSmallInt:
      case ftInteger:
      case ftWord: {
        int32_t V;
        // Parsed as 32 bits, then range-checked by WriteInteger, so "70000" fails for ftWord and
        // ftSmallInt.
        return TryStrToInt(T, V) && WriteInteger(DT, V, D);
      }
      case ftFloat: {
        double V;
        if (!TryStrToFloat(T, V, FS.DecimalSeparator)) return false;
        std::memcpy(D, &V, 8);
        return true;
      }
      case ftBCD: {
        int64_t C;
        return TextToCurrency(T, C, FS) && WriteBCD(C, Scale, D);
      }
      default:
        return false;
    }
  }
  if (ST == ftBoolean || IsIntegerType(ST)) {
    int64_t V = ReadInteger(ST, S);
    // A boolean becomes exactly 0 or 1 first, so a stored 2 converts as 1.
    if (ST == ftBoolean) V = V ? 1 : 0;
    switch (DT) {
      case ftString:
        return WriteText(ST == ftBoolean ? BoolToText(V != 0) : IntToStr(V), D, DS, true);
      case ftBoolean: {
        // Only 16-bit sources convert to a boolean, and any nonzero value gives 1; ftInteger to
        // boolean has no conversion.
        if (ST == ftInteger) return false;
        uint16_t B = V ? 1 : 0;
        std::memcpy(D, &B, 2);
        return true;
      }
      case ftSmallInt:
      case ftInteger:
      case ftWord:
        return WriteInteger(DT, V, D);
      case ftFloat: {
        if (ST == ftBoolean) return false;
        double F = static_cast<double>(V);
        std::memcpy(D, &F, 8);
        return true;
      }
      case ftBCD:
        // V has at most 32 bits, so scaling to currency units cannot overflow: 12 becomes 120000.
        return WriteBCD(V * 10000, Scale, D);
      default:
        return false;
    }
  }
  if (ST == ftFloat || ST == ftBCD) {
    double F;
    int64_t Curr = 0;
    if (ST == ftFloat) {
      std::memcpy(&F, S, 8);
    } else {
      int64_t E;
      std::memcpy(&E, S, 8);
      // A BCD keeps its exact currency units in Curr for the string and integer paths; F is only
      // an approximation of it.
      Curr = EngineBCDToCurr(E);
      F = static_cast<double>(Curr) / 10000.0;
    }
    switch (DT) {
      case ftString: {
        if (ST == ftBCD) return WriteText(CurrencyToText(Curr, FS), D, DS, true);
        if (!std::isfinite(F)) return false;
        // A float is written with 15 significant digits in general format and the locale's
        // separators.
        return WriteText(FloatToStrF(F, ffGeneral, 15, 0, FS), D, DS, true);
      }
      case ftSmallInt:
      case ftInteger:
      case ftWord: {
        // Integer division truncates toward zero: 25000 (2.5) gives 2 and −25000 gives −2.
        // WriteInteger then checks the range.
        if (ST == ftBCD) return WriteInteger(DT, Curr / 10000, D);
        // The ±9.2e18 guard keeps the cast to int64 defined before WriteInteger narrows further.
        if (!std::isfinite(F) || F >= 9.2e18 || F <= -9.2e18) return false;
        return WriteInteger(DT, static_cast<int64_t>(std::trunc(F)), D);
      }
      case ftFloat:
        std::memcpy(D, &F, 8);
        return true;
      // Only a float source reaches here, since BCD to BCD was copied raw above. The value is
      // rounded to currency units first.
      case ftBCD: {
        int64_t C;
        return FloatToCurrency(F, C) && WriteBCD(C, Scale, D);
      }
      default:
        return false;
    }
  }
  if (ST == ftDate || ST == ftTime || ST == ftTimeStamp) {
    int32_t Day = 0, Ms = 0;
    if (ST == ftDate) {
      std::memcpy(&Day, S, 4);
    } else if (ST == ftTime) {
      std::memcpy(&Ms, S, 4);
    } else {
      double TS;
      std::memcpy(&TS, S, 8);
      // A timestamp is split into day and milliseconds. A date source leaves Ms at 0 and a time
      // source leaves Day at 0.
      SplitTimeStamp(TS, Day, Ms);
    }
    switch (DT) {
      case ftString: {
        TDateTime V;
        std::string Text;
        if (ST == ftDate) {
          // Days outside years 1..9999 have no text and fail. A timestamp is written as the short
          // date, a space and the long time.
          if (!ToDateTime(Day, 0, V)) return false;
          Text = FormatDateTime(FS.ShortDateFormat, V, FS);
        } else if (ST == ftTime) {
          if (!TimeToDateTime(Ms, V)) return false;
          Text = FormatDateTime(FS.LongTimeFormat, V, FS);
        } else {
          if (!ToDateTime(Day, Ms, V)) return false;
          Text = FormatDateTime(FS.ShortDateFormat + " " + FS.LongTimeFormat, V, FS);
        }
        return WriteText(Text, D, DS, true);
      }
      case ftTimeStamp: {
        // A date becomes midnight of its day. A time becomes its milliseconds alone, as day 0,
        // matching the time-only text case of TextToTemporal.
        double TS = ST == ftDate ? MakeTimeStamp(Day, 0) : static_cast<double>(Ms);
        std::memcpy(D, &TS, 8);
        return true;
      }
      case ftDate:
        // Date and time convert only from a timestamp; date to time and time to date have no
        // conversion.
        if (ST != ftTimeStamp) return false;
        std::memcpy(D, &Day, 4);
        return true;
      case ftTime:
        if (ST != ftTimeStamp) return false;
        std::memcpy(D, &Ms, 4);
        return true;
      default:
        return false;
    }
  }
  return false;
}

}  // namespace

bool ConvertFieldValue(uint8_t SourceType, const void* Source, uint32_t SourceSize, uint8_t DestType,
                       void* Dest, uint32_t DestSize, uint8_t DestScale, const TFormatSettings& Settings) {
  // Zero-filling first gives strings their terminator and pads shorter raw copies.
  if (DestSize) std::memset(Dest, 0, DestSize);
  // Needed is the minimum size of each fixed-size destination and 0 for any other type; a zero
  // DestSize for text then fails in WriteText.
  const uint32_t Needed = DestType == ftTimeStamp || DestType == ftFloat || DestType == ftBCD     ? 8
                          : DestType == ftDate || DestType == ftTime || DestType == ftInteger     ? 4
                          : DestType == ftBoolean || DestType == ftSmallInt || DestType == ftWord ? 2
                                                                                                  : 0;
  if (DestSize < Needed) return false;
  bool Ok = false;
  // An Exception raised by a conversion call becomes a plain false instead of leaving this
  // function.
  try {
    Ok = Convert(SourceType, Source, SourceSize, DestType, Dest, DestSize, DestScale, Settings);
  } catch (const Exception&) {
    Ok = false;
  }
  // Clears anything a failing branch already wrote, so the destination is empty on every false.
  if (!Ok && DestSize) std::memset(Dest, 0, DestSize);
  return Ok;
}
