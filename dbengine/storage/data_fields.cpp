/*
 * Checks and normalizes a table's field and index descriptors before they are stored, moves field
 * values between callers' buffers and record slots, fills defaults, enforces required, minimum and
 * maximum rules, and builds index keys from records. In the record layout the code relies on, byte
 * 0 is a head byte, bytes 5 to 8 hold the auto-increment value and record number, and each other
 * field owns a presence byte followed by its value bytes, starting at offset 9. Text defaults and
 * limits are parsed inside a TTableFormatScope, so they are read with the table language's format
 * settings. A key gives each indexed field its data size plus one byte, and a non-unique index
 * adds the record number at the end.
 */
#include "dbengine/storage/data_fields.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "dbengine/storage/collation.h"
#include "dbengine/storage/engine_common.h"
#include "dbengine/storage/engine_decimal.h"
#include "dbengine/storage/engine_errors.h"
#include "dbengine/storage/engine_keys.h"
#include "dbengine/storage/table_file_owner.h"
#include "platform/core/datetime.h"
#include "platform/core/sysutils.h"

namespace {

// Days from 0001-01-01 (day 1) to 1899-12-30 (TDateTime 0).
constexpr int32_t kDateDelta = 693594;

}  // namespace

// A name must be 1 to 30 characters, start with an identifier character and contain no control
// character below 0x20 and no DEL; spaces and other characters pass. For example, "Order Date" is
// accepted and "1st" is rejected.
bool IsValidFieldName(const std::string& Name) {
  if (Name.empty() || Name.size() > 30 || !IsIdentStartChar(Name[0])) return false;
  return std::none_of(Name.begin(), Name.end(), [](char C) {
    const auto U = static_cast<unsigned char>(C);
    return U < 0x20 || U == 0x7F;
  });
}

// An empty text passes for every type because it means there is no default or limit. Date, time
// and timestamp texts may also be keywords, and a timestamp takes any of NOW, DATE or TIME. Types
// without a case here, such as string and bytes, accept any text.
bool IsValidFieldValueText(const std::string& S, uint8_t Type) {
  if (S.empty()) return true;
  switch (Type) {
    case ftBoolean:
      return IsValidBooleanText(S);
    case ftWord:
      return IsValidWordText(S);
    case ftSmallInt:
      return IsValidSmallIntText(S);
    case ftInteger:
      return IsValidIntegerText(S);
    case ftFloat:
      return IsValidFloatText(S);
    case ftBCD:
      return IsValidCurrencyText(S);
    case ftDate:
      return SameText(S, "DATE") || IsValidDateText(S);
    case ftTime:
      return SameText(S, "TIME") || IsValidTimeText(S);
    case ftTimeStamp:
      return SameText(S, "NOW") || SameText(S, "DATE") || SameText(S, "TIME") || IsValidDateText(S) ||
             IsValidDateTimeText(S) || IsValidTimeText(S);
    default:
      return true;
  }
}

namespace {

// An auto-increment value sits at the fixed bytes 5 to 8. Any other value starts one byte past its
// presence byte, so a field at offset 9 has its value at 10.
const uint8_t* ValuePtr(const uint8_t* Desc, const uint8_t* Record) {
  return IsAutoIncField(Desc) ? Record + 5 : Record + FieldDescOffset(Desc) + 1;
}

// Reads through memcpy, so P need not be aligned for T.
template <class T>
T Load(const uint8_t* P) {
  T V;
  std::memcpy(&V, P, sizeof(T));
  return V;
}

template <class T>
int Compare3(T A, T B) {
  return A < B ? -1 : (A > B ? 1 : 0);
}

// Scales to ten-thousandths and rounds to the nearest integer, so "12.345" becomes 123450.
int64_t TextToCurrency(const std::string& S) {
  return static_cast<int64_t>(std::llround(StrToFloat(S) * 10000.0));
}

}  // namespace

// ---- Small helpers ----

// The table files' little-endian and short-string helpers under the names the field code uses.
std::string GetShortString(const uint8_t* P, int MaxLength) {
  return LoadShortString(P, MaxLength);
}
void SetShortString(uint8_t* P, int MaxLength, const std::string& S) {
  StoreShortString(P, MaxLength, S);
}
uint16_t GetU16(const uint8_t* P) {
  return LoadU16(P);
}
void SetU16(uint8_t* P, uint16_t V) {
  StoreU16(P, V);
}
uint32_t GetU32(const uint8_t* P) {
  return LoadU32(P);
}
void SetU32(uint8_t* P, uint32_t V) {
  StoreU32(P, V);
}

// Takes the format lock and swaps in the language's settings. The destructor restores the saved
// settings and releases the lock, so the settings are held for the scope's whole lifetime.
TTableFormatScope::TTableFormatScope(uint16_t Language) {
  LockFormatSettings();
  FSaved = FormatSettings;
  FormatSettings = LocaleFormat(Language);
}

TTableFormatScope::~TTableFormatScope() {
  FormatSettings = FSaved;
  UnlockFormatSettings();
}

// ---- Definition checks ----

namespace {
bool TextToFieldValue(const uint8_t* Desc, const std::string& Text, uint8_t* Value, TDateTime Now,
                      bool Keywords);
}  // namespace

// Normalizes each descriptor in place and returns the record length. Names are trimmed and
// compared in upper case, so "Qty" and "QTY" clash. For example, two stored fields with data sizes
// 4 and 8 get offsets 9 and 14, and 23 is returned.
int CheckFieldDefinitions(const std::string& TableName, uint16_t Language, uint16_t /*Sort*/,
                          std::vector<std::array<uint8_t, 768>>& Fields, bool AssignOffsets,
                          bool LiveResult) {
  TTableFormatScope Scope(Language);
  // Offsets start at 9 because the bytes before it belong to the record head, which holds byte 0
  // and the auto-increment value at 5.
  int Offset = 9;
  std::set<std::string> Names;
  std::set<int> Numbers;
  for (auto& F : Fields) {
    uint8_t* D = F.data();
    std::string Name = Trim(GetShortString(D + kFieldDescNameOffset, 255));
    // An invalid name raises the same duplicate-name error as a repeated one.
    if (!IsValidFieldName(Name) || !Names.insert(AnsiUpperCase(Name)).second)
      RaiseEngineError(ecDuplicateFieldName, TableName, Name);
    SetShortString(D + kFieldDescNameOffset, 30, Name);
    int Number = GetU16(D + kFieldDescNumberOffset);
    uint8_t Type = D[kFieldDescTypeOffset];
    if (!Numbers.insert(Number).second || Type == 0 || D[kFieldDescCharCaseOffset] > kMaxCharCase)
      RaiseEngineError(ecInvalidFieldDef, TableName, Name);
    // Any nonzero required flag is stored as 1.
    D[kFieldDescRequiredOffset] = D[kFieldDescRequiredOffset] != 0 ? 1 : 0;
    if (Type == ftString || Type == ftBytes || Type == 15) {
      if (D[kFieldDescDeclaredSizeOffset] > kMaxStringSize)
        RaiseEngineError(ecInvalidFieldDef, TableName, Name);
    } else {
      // Only string, bytes and type 15 keep a declared size. Other types get theirs from
      // SetFieldStorageSize.
      D[kFieldDescDeclaredSizeOffset] = 0;
    }
    for (int Off : {kFieldDescDefaultOffset, kFieldDescMinimumOffset, kFieldDescMaximumOffset})
      if (!IsValidFieldValueText(GetShortString(D + Off, 50), Type))
        RaiseEngineError(ecInvalidValidity, TableName, Name);
    // The scale is cleared before the storage size is set, and the data scale then copies the
    // declared scale that results.
    if (Type != ftBCD) D[kFieldDescDeclaredScaleOffset] = 0;
    SetFieldStorageSize(D);
    D[kFieldDescDataScaleOffset] = D[kFieldDescDeclaredScaleOffset];
    // A decimal text must also fit the field's decimals: one that does not would be no default and
    // no limit at all.
    if (Type == ftBCD)
      for (const auto& [Off, What] :
           {std::pair{kFieldDescDefaultOffset, "default"}, std::pair{kFieldDescMinimumOffset, "minimum"},
            std::pair{kFieldDescMaximumOffset, "maximum"}}) {
        const std::string Text = GetShortString(D + Off, 50);
        uint8_t Value[16] = {};
        // Now is 0 here, which does not matter because only BCD texts reach this point and BCD
        // conversion ignores Now.
        if (!Text.empty() && !TextToFieldValue(D, Text, Value, 0, true))
          RaiseEngineFieldError(ecInvalidValidity, TableName, Name,
                                std::string("its ") + What + " '" + Text + "' cannot be stored in the field");
      }
    // Calculated fields survive only in live results. Such fields take no offset and do not
    // lengthen the record.
    if (!LiveResult) D[kFieldDescCalculatedOffset] = 0;
    if (D[kFieldDescCalculatedOffset] == 0) {
      bool AutoInc = IsAutoIncField(D);
      // When AssignOffsets is false, the existing offsets are kept, but the record length is still
      // computed.
      if (AssignOffsets) SetU16(D + kFieldDescRecordOffset, static_cast<uint16_t>(AutoInc ? 5 : Offset));
      if (!AutoInc) Offset += D[kFieldDescDataSizeOffset] + 1;
    }
  }
  return Offset;
}

// Entry 0 is the primary index, so its name is cleared and it is forced to be unique. Other
// indexes need a trimmed, upper-cased name that starts with an identifier character and is not
// repeated. Field numbers are read up to the first zero, with at most 16, and the unused slots are
// zeroed.
void CheckIndexDefinitions(const std::string& TableName, std::vector<std::array<uint8_t, 120>>& Indexes,
                           const std::vector<std::array<uint8_t, 768>>& Fields, bool AllowNoPrimaryKey,
                           bool StopAtUndefinedPrimaryField) {
  auto FieldByNumber = [&](int Number) -> const uint8_t* {
    for (const auto& F : Fields)
      if (GetU16(F.data() + kFieldDescNumberOffset) == Number) return F.data();
    return nullptr;
  };
  std::set<std::string> Names;
  for (size_t I = 0; I < Indexes.size(); ++I) {
    uint8_t* D = Indexes[I].data();
    std::string Name;
    if (I == 0) {
      SetShortString(D + kIndexDescNameOffset, 30, "");
      D[kIndexDescUniqueOffset] = 1;
    } else {
      Name = AnsiUpperCase(Trim(GetShortString(D + kIndexDescNameOffset, 30)));
      if (Name.empty() || !IsIdentStartChar(Name[0]))
        RaiseEngineError(ecInvalidIndexName, TableName, "", Name);
      if (!Names.insert(Name).second) RaiseEngineError(ecIndexExists, TableName, "", Name);
      SetShortString(D + kIndexDescNameOffset, 30, Name);
    }
    int KeySize = 0;
    int Count = 0;
    for (; Count < 16; ++Count) {
      int Number = GetU16(D + kIndexDescFieldNumbersOffset + 2 * Count);
      if (Number == 0) break;
      const uint8_t* F = FieldByNumber(Number);
      if (F == nullptr) {
        // With StopAtUndefinedPrimaryField, the primary key is cut off at its first undefined
        // field instead of failing. For example, fields 1 and 7 with field 7 undefined give a
        // count of 1.
        if (I == 0 && StopAtUndefinedPrimaryField) break;
        RaiseEngineError(ecInvalidIndexField, TableName, "", Name, IntToStr(Number));
      }
      if (F[kFieldDescTypeOffset] == ftBlob) RaiseEngineError(ecIndexFieldType, TableName, "", Name);
      KeySize += F[kFieldDescDataSizeOffset] + 1;
    }
    for (int J = Count; J < 16; ++J) SetU16(D + kIndexDescFieldNumbersOffset + 2 * J, 0);
    // A non-unique key carries 4 more bytes for the record number, matching what BuildRecordKey
    // appends, so equal values still give distinct keys.
    if (D[kIndexDescUniqueOffset] == 0) KeySize += 4;
    if (KeySize > kMaxKeyBytes) RaiseEngineError(ecInvalidKeySize, TableName, "", Name);
    // An index with no fields is allowed only for the primary index, and only when
    // AllowNoPrimaryKey is set.
    if (Count == 0 && !(I == 0 && AllowNoPrimaryKey)) RaiseEngineError(ecInvalidKeySize, TableName, "", Name);
    D[kIndexDescFieldCountOffset] = static_cast<uint8_t>(Count);
    SetU16(D + kIndexDescKeyLengthOffset, static_cast<uint16_t>(Count == 0 ? 0 : KeySize));
    std::memset(D + kIndexDescReservedOffset, 0, 8);
  }
}

// Fields are checked before indexes because the index check sums the data sizes that the field
// check sets. The record length returned by the field check is discarded here.
void CheckTableDefinition(const std::string& TableName, TTableDefinition& Definition, bool LiveResult,
                          bool AllowNoPrimaryKey) {
  if (Definition.Encrypted) {
    std::string P = Trim(Definition.Password);
    // A trimmed password must have 1 to 15 characters.
    if (P.empty() || P.size() >= 16) RaiseEngineError(ecInvalidPassword, TableName);
  }
  if (Definition.LanguageID != 0) CheckLanguageAvailable(Definition.LanguageID, TableName);
  if (Definition.Fields.size() > static_cast<size_t>(kMaxTableFields))
    RaiseEngineError(ecFieldLimit, TableName);
  // The index file holds the primary index and 30 secondary ones; more would be lost.
  if (Definition.Indexes.size() > static_cast<size_t>(kMaxTableIndexes))
    RaiseEngineError(ecIndexLimit, TableName);
  // A BLOB block size below 64 is rejected.
  if (Definition.BlobBlockSize < 64) RaiseEngineError(ecBlobLimit, TableName);
  CheckFieldDefinitions(TableName, Definition.LanguageID, Definition.SortID, Definition.Fields, true,
                        LiveResult);
  CheckIndexDefinitions(TableName, Definition.Indexes, Definition.Fields, AllowNoPrimaryKey);
}

// ---- Values ----

void GetFieldValue(const uint8_t* Desc, const uint8_t* Record, bool& IsBlank, void* Dest,
                   const TOpenBlobSize& BlobSize) {
  // Auto-increment fields are always present and 4 bytes long. A negative BLOB link names an open
  // BLOB, whose presence is asked from BlobSize. It counts as present when there is no callback or
  // the callback returns a negative number. For example, a link of -3 whose size is 0 reads as
  // blank.
  uint8_t Type = Desc[kFieldDescTypeOffset];
  int Size = FieldDescDataSize(Desc);
  bool NotNull;
  if (IsAutoIncField(Desc)) {
    NotNull = true;
    Size = 4;
  } else if (Type == ftBlob) {
    int32_t Link = Load<int32_t>(Record + FieldDescOffset(Desc) + 1);
    Size = 4;
    int64_t Open = (Link < 0 && BlobSize) ? BlobSize(Link) : -1;
    if (Link < 0)
      NotNull = Open < 0 ? true : Open > 0;
    else
      NotNull = Record[FieldDescOffset(Desc)] != 0;
  } else {
    // A slot without value bytes (a type above those the engine stores values of) holds nothing.
    NotNull = Size > 0 && Record[FieldDescOffset(Desc)] != 0;
  }
  IsBlank = !NotNull;
  // A null Dest only reports whether the field is blank.
  if (Dest != nullptr) {
    std::memset(Dest, 0, static_cast<size_t>(Size));
    std::memcpy(Dest, ValuePtr(Desc, Record), static_cast<size_t>(Size));
  }
}

void PutFieldValue(const uint8_t* Desc, uint8_t* Record, const void* Source, bool Internal, uint16_t Language,
                   uint16_t Sort, const TOpenBlobSize& BlobSize) {
  // Calculated fields are written only by internal calls, and any other call leaves them
  // untouched.
  if (Desc[kFieldDescCalculatedOffset] != 0 && !Internal) return;
  uint8_t Type = Desc[kFieldDescTypeOffset];
  int Size = FieldDescDataSize(Desc);
  if (IsAutoIncField(Desc)) {
    // A null source leaves the auto-increment value as it was.
    if (Source != nullptr) std::memcpy(Record + 5, Source, 4);
    return;
  }
  uint8_t* Slot = Record + FieldDescOffset(Desc);
  // A null source blanks the field, clearing the presence byte and the value bytes, which are 4
  // bytes for a BLOB link.
  if (Source == nullptr) {
    Slot[0] = 0;
    std::memset(Slot + 1, 0, static_cast<size_t>(Type == ftBlob ? 4 : Size));
    return;
  }
  switch (Type) {
    case ftString: {
      // The text is cut at Size-1 characters, trailing spaces are dropped and the field's case
      // rule is applied. For example, with Size 5, "abcdef" is stored as "abcd". Text that is only
      // spaces is stored as blank because the presence byte follows the first character.
      char Area[252] = {};
      // The source is a string of at most the field's size; it may end sooner, and nothing past
      // its end may be read.
      const size_t Most = static_cast<size_t>(Size > 251 ? 251 : (Size > 0 ? Size : 0));
      std::memcpy(Area, Source, strnlen(static_cast<const char*>(Source), Most));
      Area[Size > 0 ? Size - 1 : 0] = 0;
      size_t Len = std::strlen(Area);
      while (Len > 0 && Area[Len - 1] == ' ') Area[--Len] = 0;
      uint8_t Case = Desc[kFieldDescCharCaseOffset];
      if (Case == 1) LocaleLowerCase(Language, Sort, Area, Area);
      if (Case == 2) LocaleUpperCase(Language, Sort, Area, Area);
      std::memset(Slot + 1, 0, static_cast<size_t>(Size));
      std::memcpy(Slot + 1, Area, std::strlen(Area));
      Slot[0] = Area[0] != 0 ? 1 : 0;
      break;
    }
    case ftBlob: {
      int32_t Link = Load<int32_t>(static_cast<const uint8_t*>(Source));
      std::memcpy(Slot + 1, &Link, 4);
      // A positive link is present and a zero link is blank. A negative link is present only if
      // BlobSize reports a positive size, so without the callback it is blank.
      bool Value = Link > 0;
      if (Link < 0 && BlobSize) Value = BlobSize(Link) > 0;
      Slot[0] = Value ? 1 : 0;
      break;
    }
    case ftBoolean: {
      // Any nonzero boolean is stored as 1, and the field is marked present.
      uint16_t V = Load<uint16_t>(static_cast<const uint8_t*>(Source)) != 0 ? 1 : 0;
      std::memcpy(Slot + 1, &V, 2);
      Slot[0] = 1;
      break;
    }
    default:
      // Other types copy exactly Size raw bytes and are marked present.
      std::memcpy(Slot + 1, Source, static_cast<size_t>(Size));
      Slot[0] = 1;
      break;
  }
}

int32_t DateToRecordDate(TDateTime D) {
  // The value is floored and then shifted to count days from 0001-01-01. For example, 1.75 gives
  // 693595 and -0.5 gives 693593.
  return static_cast<int32_t>(std::floor(D)) + kDateDelta;
}
TDateTime RecordDateToDate(int32_t Days) {
  return static_cast<TDateTime>(Days - kDateDelta);
}
int32_t TimeToRecordTime(TDateTime T) {
  // Gives milliseconds since midnight from the absolute fractional part, so 0.5 gives 43200000.
  double Frac = std::fabs(T - std::trunc(T));
  return static_cast<int32_t>(std::llround(Frac * MSecsPerDay));
}
double DateTimeToRecordTimeStamp(TDateTime DT) {
  // For example, 1.5 gives 693595 * 86400000 + 43200000.
  return static_cast<double>(DateToRecordDate(DT)) * MSecsPerDay + TimeToRecordTime(DT);
}
TDateTime RecordTimeStampToDateTime(double Ms) {
  // Splits the value back into whole days and the remaining fraction of a day before removing the
  // day shift.
  double Days = std::floor(Ms / MSecsPerDay);
  double Time = (Ms - Days * MSecsPerDay) / MSecsPerDay;
  return Days - kDateDelta + Time;
}

namespace {

// The value of a limit or default text in the field's storage form; false when it does not convert.
bool TextToFieldValue(const uint8_t* Desc, const std::string& Text, uint8_t* Value, TDateTime Now,
                      bool Keywords) {
  // Keywords are honoured only when Keywords is set, so a limit text of "DATE" is parsed as a date
  // and usually fails. Any conversion exception makes the result false. Value must arrive zeroed,
  // because strings are copied without a terminator.
  uint8_t Type = Desc[kFieldDescTypeOffset];
  try {
    switch (Type) {
      case ftString: {
        // At most 250 bytes are copied.
        std::string S = Text.substr(0, 250);
        std::memcpy(Value, S.data(), S.size());
        return true;
      }
      case ftDate: {
        TDateTime D = (Keywords && SameText(Text, "DATE")) ? Now : StrToDate(Text);
        int32_t V = DateToRecordDate(D);
        std::memcpy(Value, &V, 4);
        return true;
      }
      case ftTime: {
        TDateTime T = (Keywords && SameText(Text, "TIME")) ? Now : StrToTime(Text);
        int32_t V = TimeToRecordTime(T);
        std::memcpy(Value, &V, 4);
        return true;
      }
      case ftTimeStamp: {
        TDateTime DT;
        // DATE keeps only the day of Now, and TIME keeps only its fraction on day 0. For example,
        // Now of 45000.25 gives 45000 and 0.25.
        if (Keywords && SameText(Text, "NOW"))
          DT = Now;
        else if (Keywords && SameText(Text, "DATE"))
          DT = std::floor(Now);
        else if (Keywords && SameText(Text, "TIME"))
          DT = Now - std::floor(Now);
        else
          DT = StrToDateTime(Text);
        double V = DateTimeToRecordTimeStamp(DT);
        std::memcpy(Value, &V, 8);
        return true;
      }
      case ftBoolean: {
        uint16_t V = TextToBool(Text) ? 1 : 0;
        std::memcpy(Value, &V, 2);
        return true;
      }
      case ftSmallInt: {
        int16_t V = static_cast<int16_t>(StrToInt(Text));
        std::memcpy(Value, &V, 2);
        return true;
      }
      case ftWord: {
        uint16_t V = static_cast<uint16_t>(StrToInt(Text));
        std::memcpy(Value, &V, 2);
        return true;
      }
      case ftInteger: {
        int32_t V = StrToInt(Text);
        std::memcpy(Value, &V, 4);
        return true;
      }
      case ftFloat: {
        double V = StrToFloat(Text);
        std::memcpy(Value, &V, 8);
        return true;
      }
      case ftBCD: {
        // The currency value is encoded at the field's data scale.
        int64_t V = CurrToEngineBCD(Desc[kFieldDescDataScaleOffset], TextToCurrency(Text));
        std::memcpy(Value, &V, 8);
        return true;
      }
      default:
        return false;
    }
  } catch (const Exception&) {
    return false;
  }
}

// The default of a field whose default new records get; empty for the others (auto-increment and
// calculated fields get none, nor do the types whose values no text gives: BLOB, bytes).
std::string AppliedDefault(const uint8_t* D) {
  switch (D[kFieldDescTypeOffset]) {
    case ftString:
    case ftDate:
    case ftBoolean:
    case ftSmallInt:
    case ftInteger:
    case ftFloat:
    case ftBCD:
    case ftTime:
    case ftTimeStamp:
    case ftWord:
      break;
    default:
      return std::string();
  }
  // Auto-increment and calculated fields are excluded only after the type check passes.
  if (IsAutoIncField(D) || D[kFieldDescCalculatedOffset] != 0) return std::string();
  return GetShortString(D + kFieldDescDefaultOffset, 50);
}

}  // namespace

// Each default is converted with the real Now, so the DATE, TIME and NOW keywords take the current
// moment. A default that does not convert raises an error that names its text. The zeroed 256-byte
// buffer ends every string.
void ApplyFieldDefaults(const std::string& TableName, const std::vector<const uint8_t*>& Fields,
                        uint8_t* Record, uint16_t Language, uint16_t Sort, TDateTime Now) {
  TTableFormatScope Scope(Language);
  for (const uint8_t* D : Fields) {
    const std::string Text = AppliedDefault(D);
    if (Text.empty()) continue;
    uint8_t Value[256] = {};
    if (!TextToFieldValue(D, Text, Value, Now, true))
      RaiseEngineFieldError(ecInvalidValidity, TableName, FieldDescName(D),
                            "its default '" + Text + "' cannot be stored in the field");
    PutFieldValue(D, Record, Value, true, Language, Sort);
  }
}

// Runs the same conversion as ApplyFieldDefaults, with Now set to 0, and reports whether it
// succeeds instead of raising an error.
bool FieldDefaultFits(const uint8_t* Desc, uint16_t Language) {
  const std::string Text = AppliedDefault(Desc);
  if (Text.empty()) return true;
  TTableFormatScope Scope(Language);
  uint8_t Value[256] = {};
  return TextToFieldValue(Desc, Text, Value, 0, true);
}

// Boolean, BLOB and bytes fields always pass. A limit text that does not convert also passes and
// acts as no limit, and keywords are not honoured here. For example, a small integer of 5 against
// the minimum "10" gives C = -1, so it fails.
bool CheckFieldLimit(const uint8_t* Desc, const uint8_t* Record, const std::string& Limit, bool IsMinimum,
                     uint16_t Language, uint16_t Sort) {
  uint8_t Type = Desc[kFieldDescTypeOffset];
  if (Type == ftBoolean || Type == ftBlob || Type == ftBytes) return true;
  uint8_t L[256] = {};
  if (!TextToFieldValue(Desc, Limit, L, 0, false)) return true;
  // A field without a value is compared as zeros (an empty text, 0, day 0), whatever bytes its
  // slot still holds: a minimum above that is not met by leaving the field empty.
  static const uint8_t Zeros[256] = {};
  bool Blank;
  GetFieldValue(Desc, Record, Blank, nullptr);
  const uint8_t* V = Blank ? Zeros : ValuePtr(Desc, Record);
  int C;
  switch (Type) {
    case ftString: {
      char A[252] = {}, B[252] = {};
      // Both sides are cut to 251 bytes and zero-terminated. Language 0 compares bytes, and any
      // other language collates while ignoring nonspacing differences.
      std::memcpy(A, V, static_cast<size_t>(FieldDescDataSize(Desc) > 251 ? 251 : FieldDescDataSize(Desc)));
      std::memcpy(B, L, 251);
      C = Language == 0 ? Compare3(std::strcmp(A, B), 0)
                        : CollateStrings(Language, Sort, A, static_cast<int>(std::strlen(A)), B,
                                         static_cast<int>(std::strlen(B)), kCompareIgnoreNonSpace);
      break;
    }
    case ftDate:
    case ftTime:
    case ftInteger:
      C = Compare3(Load<int32_t>(V), Load<int32_t>(L));
      break;
    case ftSmallInt:
      C = Compare3(Load<int16_t>(V), Load<int16_t>(L));
      break;
    case ftWord:
      C = Compare3(Load<uint16_t>(V), Load<uint16_t>(L));
      break;
    case ftFloat:
    case ftTimeStamp:
      C = Compare3(Load<double>(V), Load<double>(L));
      break;
    case ftBCD:
      // BCD bytes are decoded to currency values before they are compared.
      C = Compare3(EngineBCDToCurr(Load<int64_t>(V)), EngineBCDToCurr(Load<int64_t>(L)));
      break;
    default:
      return true;
  }
  return IsMinimum ? C >= 0 : C <= 0;
}

// Calculated fields are skipped, and so are fields with no required flag and no limits. A blank
// required field fails before its limits are checked, and the minimum is checked before the
// maximum.
void ValidateRecord(const std::string& TableName, const std::vector<const uint8_t*>& Fields,
                    const uint8_t* Record, uint16_t Language, uint16_t Sort) {
  TTableFormatScope Scope(Language);
  for (const uint8_t* D : Fields) {
    if (D[kFieldDescCalculatedOffset] != 0) continue;
    bool Required = D[kFieldDescRequiredOffset] != 0;
    std::string Min = GetShortString(D + kFieldDescMinimumOffset, 50);
    std::string Max = GetShortString(D + kFieldDescMaximumOffset, 50);
    if (!Required && Min.empty() && Max.empty()) continue;
    bool Blank;
    GetFieldValue(D, Record, Blank, nullptr);
    std::string Name = FieldDescName(D);
    if (Required && Blank) RaiseEngineError(ecRequiredField, TableName, Name);
    if (!Min.empty() && !CheckFieldLimit(D, Record, Min, true, Language, Sort))
      RaiseEngineError(ecBelowMinimum, TableName, Name);
    if (!Max.empty() && !CheckFieldLimit(D, Record, Max, false, Language, Sort))
      RaiseEngineError(ecAboveMaximum, TableName, Name);
  }
}

// ---- Keys ----

void BuildRecordKey(const uint8_t* IndexDesc, const std::function<const uint8_t*(int)>& FieldByNumber,
                    const uint8_t* Record, uint8_t* Key, uint16_t Language, uint16_t Sort) {
  // The key is zeroed first, so a blank field leaves its whole slot as zeros. A field's own
  // descending flag applies only when the index as a whole is not descending. For example, a
  // non-unique index on sizes 4 and 10 has slots at 0 and 5 and the record number at 16, for a
  // 20-byte key.
  int KeyLength = GetU16(IndexDesc + kIndexDescKeyLengthOffset);
  std::memset(Key, 0, static_cast<size_t>(KeyLength));
  bool IndexDescending = IndexDesc[kIndexDescDescendingOffset] != 0;
  bool CaseInsensitive = IndexDesc[kIndexDescCaseInsensitiveOffset] != 0;
  int Count = IndexDesc[kIndexDescFieldCountOffset];
  int Pos = 0;
  for (int I = 0; I < Count; ++I) {
    const uint8_t* F = FieldByNumber(GetU16(IndexDesc + kIndexDescFieldNumbersOffset + 2 * I));
    if (F == nullptr) RaiseEngineError(ecIndexCorrupt);
    int Size = FieldDescDataSize(F);
    bool FieldDescending = IndexDesc[kIndexDescFieldDescendingOffset + I] != 0 && !IndexDescending;
    bool Blank;
    GetFieldValue(F, Record, Blank, nullptr);
    if (!Blank) {
      Key[Pos] = 1;
      BuildIndexKey(F, ValuePtr(F, Record), Key, Pos, Sort, Language, FieldDescending, CaseInsensitive);
    } else if (FieldDescending && Language == 0) {
      // In a byte-order language, a blank descending slot is inverted like the values around it.
      InvertKeyBytes(Key + Pos, Size + 1);
    }
    Pos += Size + 1;
  }
  // The record number is added only when the stored key length leaves 4 bytes after the fields.
  if (IndexDesc[kIndexDescUniqueOffset] == 0 && Pos + 4 <= KeyLength)
    EncodeIntegerKey(static_cast<int32_t>(GetU32(Record + 5)), Key + Pos);
}

// The status key is the record's byte 0 followed by its encoded record number, so keys with the
// same head byte are ordered by record number.
void BuildStatusKey(const uint8_t* Record, uint8_t* Key) {
  Key[0] = Record[0];
  EncodeIntegerKey(static_cast<int32_t>(GetU32(Record + 5)), Key + 1);
}

// Gives the bytes taken by the first FieldCount fields of the index, and an undefined field adds
// nothing. For example, a FieldCount of 1 on sizes 4 and 10 gives 5.
int KeyPrefixLength(const uint8_t* IndexDesc, const std::function<const uint8_t*(int)>& FieldByNumber,
                    int FieldCount) {
  int Pos = 0;
  int Count = IndexDesc[kIndexDescFieldCountOffset];
  for (int I = 0; I < Count && I < FieldCount; ++I) {
    const uint8_t* F = FieldByNumber(GetU16(IndexDesc + kIndexDescFieldNumbersOffset + 2 * I));
    if (F != nullptr) Pos += FieldDescDataSize(F) + 1;
  }
  return Pos;
}
