/*
 * Tests the engine's checks of table definitions and of field values. Raw field and index
 * descriptors are built as byte arrays. A six-field base definition is changed one way per case
 * and run through CheckTableDefinition, and the engine error code is compared; another test checks
 * the offsets, sizes, names and key lengths the check fills in or clears. A fixture completes a
 * twelve-field definition and sizes a record buffer from it. Values are then written and read
 * through PutFieldValue and GetFieldValue, and ValidateRecord, ApplyFieldDefaults and the key
 * builders run on that buffer. Complete must run before F, Put or GetString, because it fills
 * Fields and Record.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "dbengine/storage/data_fields.h"
#include "dbengine/storage/engine_decimal.h"
#include "dbengine/storage/engine_errors.h"
#include "platform/core/datetime.h"

namespace {

using TFieldDesc = std::array<uint8_t, 768>;
using TIndexDesc = std::array<uint8_t, 120>;

// Sets the field number as a u16 at the start, the name as a 30-long short string, and the type,
// subtype and declared size. Every other byte stays zero, so the field has no default, minimum,
// maximum or required flag until a test sets one.
TFieldDesc Field(int Number, const std::string& Name, uint8_t Type, uint8_t Size = 0, uint8_t SubType = 0) {
  TFieldDesc D{};
  SetU16(D.data(), static_cast<uint16_t>(Number));
  SetShortString(D.data() + kFieldDescNameOffset, 30, Name);
  D[kFieldDescTypeOffset] = Type;
  D[kFieldDescSubTypeOffset] = SubType;
  D[kFieldDescDeclaredSizeOffset] = Size;
  return D;
}

// Only the name, the unique flag and the field numbers (u16 each, two bytes apart) are written.
// Field count and key length are left zero for CheckTableDefinition to fill, as
// OffsetsSizesAndKeyLengthsAreCompleted checks.
TIndexDesc Index(const std::string& Name, std::initializer_list<int> Fields, bool Unique = true) {
  TIndexDesc D{};
  SetShortString(D.data(), 30, Name);
  D[kIndexDescUniqueOffset] = Unique ? 1 : 0;
  int I = 0;
  for (int F : Fields) SetU16(D.data() + kIndexDescFieldNumbersOffset + 2 * I++, static_cast<uint16_t>(F));
  return D;
}

// Default, minimum and maximum texts are 50-long short strings at their offsets.
void SetText(TFieldDesc& D, int Offset, const std::string& S) {
  SetShortString(D.data() + Offset, 50, S);
}

// A netstat-like table: auto-increment, integer, smallint, string 2, float, BLOB.
TTableDefinition BaseDefinition() {
  TTableDefinition T;
  T.Fields = {Field(1, "ID", ftInteger, 0, kSubTypeAutoInc),
              Field(2, "ID_STUDENT", ftInteger),
              Field(3, "KEY", ftSmallInt),
              Field(4, "KEY_NAME", ftString, 2),
              Field(5, "CPM", ftFloat),
              Field(6, "NOTES", ftBlob)};
  // The cases below index T.Fields by position from 0, so T.Fields[3] is KEY_NAME and T.Fields[4]
  // is CPM, while index descriptors name fields by number from 1.
  T.Indexes = {Index("", {1}), Index("BYSTUDENT", {2, 3}, false)};
  return T;
}

// Returns 0 when F throws nothing, else the engine error's code; any other exception passes
// through and fails the test.
uint16_t CodeOf(const std::function<void()>& F) {
  try {
    F();
  } catch (const EVXDBEngineError& E) {
    return E.ErrorCode();
  }
  return 0;
}

// Each limit is tried on both sides where it matters: strings of 250 and 251, 31 and 32 indexes,
// passwords of 15 and 16, primary keys of 524 and 525 bytes.
TEST(DefinitionChecks, ErrorCodesOfBadDefinitions) {
  const struct {
    const char* What;
    std::function<void(TTableDefinition&)> Change;
    uint16_t Code;
  } Cases[] = {
      {"valid", [](TTableDefinition&) {}, 0},
      {"string of 250", [](TTableDefinition& T) { T.Fields[3][kFieldDescDeclaredSizeOffset] = 250; }, 0},
      {"string of 251", [](TTableDefinition& T) { T.Fields[3][kFieldDescDeclaredSizeOffset] = 251; },
       ecInvalidFieldDef},
      {"type 0", [](TTableDefinition& T) { T.Fields[4][kFieldDescTypeOffset] = 0; }, ecInvalidFieldDef},
      {"field number twice", [](TTableDefinition& T) { SetU16(T.Fields[4].data(), 2); }, ecInvalidFieldDef},
      {"names differing in case",
       [](TTableDefinition& T) { SetShortString(T.Fields[4].data() + 2, 30, "key_name"); },
       ecDuplicateFieldName},
      {"name starting with a digit",
       [](TTableDefinition& T) { SetShortString(T.Fields[4].data() + 2, 30, "1CPM"); }, ecDuplicateFieldName},
      {"empty name", [](TTableDefinition& T) { SetShortString(T.Fields[4].data() + 2, 30, "  "); },
       ecDuplicateFieldName},
      {"name of 31",
       [](TTableDefinition& T) { SetShortString(T.Fields[4].data() + 2, 255, std::string(31, 'A')); },
       ecDuplicateFieldName},
      // An opened table's header is refused for these: a table is never made that cannot be opened.
      {"control character in a name",
       [](TTableDefinition& T) { SetShortString(T.Fields[4].data() + 2, 30, "CP\x7FM"); },
       ecDuplicateFieldName},
      {"spaces and symbols after the first character (SQL result columns)",
       [](TTableDefinition& T) { SetShortString(T.Fields[4].data() + 2, 30, "Count Of *"); }, 0},
      {"character case 3", [](TTableDefinition& T) { T.Fields[3][kFieldDescCharCaseOffset] = 3; },
       ecInvalidFieldDef},
      {"bad integer default",
       [](TTableDefinition& T) { SetText(T.Fields[1], kFieldDescDefaultOffset, "abc"); }, ecInvalidValidity},
      {"bad float minimum", [](TTableDefinition& T) { SetText(T.Fields[4], kFieldDescMinimumOffset, "1x"); },
       ecInvalidValidity},
      {"smallint maximum out of range",
       [](TTableDefinition& T) { SetText(T.Fields[2], kFieldDescMaximumOffset, "40000"); },
       ecInvalidValidity},
      {"1025 fields",
       [](TTableDefinition& T) {
         // Adds F6 to F1023 as fields 7 to 1025, so names and numbers stay distinct and only the
         // count can trip ecFieldLimit.
         while (T.Fields.size() < 1025)
           T.Fields.push_back(Field(static_cast<int>(T.Fields.size()) + 1,
                                    "F" + std::to_string(T.Fields.size()), ftInteger));
       },
       ecFieldLimit},
      {"32 indexes",
       [](TTableDefinition& T) {
         // Starting from the two base indexes, adds I2 to I31 on field 2, each with its own name,
         // so only the count of 32 can trip ecIndexLimit.
         while (T.Indexes.size() < 32)
           T.Indexes.push_back(Index("I" + std::to_string(T.Indexes.size()), {2}));
       },
       ecIndexLimit},
      {"31 indexes",
       [](TTableDefinition& T) {
         while (T.Indexes.size() < 31)
           T.Indexes.push_back(Index("I" + std::to_string(T.Indexes.size()), {2}));
       },
       0},
      {"index on a BLOB", [](TTableDefinition& T) { T.Indexes[1] = Index("B", {6}); }, ecIndexFieldType},
      {"undefined key field", [](TTableDefinition& T) { T.Indexes[1] = Index("B", {99}); },
       ecInvalidIndexField},
      {"secondary name twice", [](TTableDefinition& T) { T.Indexes.push_back(Index("bystudent", {3})); },
       ecIndexExists},
      {"secondary name with a digit first", [](TTableDefinition& T) { T.Indexes[1] = Index("9X", {3}); },
       ecInvalidIndexName},
      {"primary key of 525 bytes",
       [](TTableDefinition& T) {
         T.Fields.push_back(Field(7, "A", ftString, 250));
         T.Fields.push_back(Field(8, "B", ftString, 250));
         T.Fields.push_back(Field(9, "C", ftString, 19));
         // A string of n takes n + 2 key bytes here, so 250, 250 and 19 make 252 + 252 + 21 = 525,
         // one over what the next case accepts.
         T.Indexes[0] = Index("", {7, 8, 9});  // 252 + 252 + 21
       },
       ecInvalidKeySize},
      {"primary key of 524 bytes",
       [](TTableDefinition& T) {
         T.Fields.push_back(Field(7, "A", ftString, 250));
         T.Fields.push_back(Field(8, "B", ftString, 250));
         T.Fields.push_back(Field(9, "C", ftString, 18));
         T.Indexes[0] = Index("", {7, 8, 9});
       },
       0},
      {"non-unique key of 521 bytes",
       [](TTableDefinition& T) {
         T.Fields.push_back(Field(7, "A", ftString, 250));
         T.Fields.push_back(Field(8, "B", ftString, 250));
         T.Fields.push_back(Field(9, "C", ftString, 15));
         // A non-unique key also carries 4 bytes of row number, so 521 bytes of fields already
         // make 525.
         T.Indexes[1] = Index("S", {7, 8, 9}, false);  // 252 + 252 + 17 + 4
       },
       ecInvalidKeySize},
      {"index without fields", [](TTableDefinition& T) { T.Indexes[1] = Index("E", {}); }, ecInvalidKeySize},
      {"password of 16",
       [](TTableDefinition& T) {
         // The password length is judged only with Encrypted set.
         T.Encrypted = true;
         T.Password = std::string(16, 'p');
       },
       ecInvalidPassword},
      {"empty password",
       [](TTableDefinition& T) {
         T.Encrypted = true;
         T.Password = "  ";
       },
       ecInvalidPassword},
      {"password of 15",
       [](TTableDefinition& T) {
         T.Encrypted = true;
         T.Password = std::string(15, 'p');
       },
       0},
      {"unknown language", [](TTableDefinition& T) { T.LanguageID = 0x7F7F; }, ecNoLanguageDriver},
      {"Polish", [](TTableDefinition& T) { T.LanguageID = 0x0415; }, 0},
      {"BLOB block of 63", [](TTableDefinition& T) { T.BlobBlockSize = 63; }, ecBlobLimit},
  };
  // Each case starts from a fresh BaseDefinition, so no change carries into the next; What labels
  // any mismatch.
  for (const auto& C : Cases) {
    TTableDefinition T = BaseDefinition();
    C.Change(T);
    EXPECT_EQ(CodeOf([&] { CheckTableDefinition("netstat", T, false, false); }), C.Code) << C.What;
  }
}

// Worked layout: the auto-increment ID sits at 5 with 4 bytes and no extra byte, so the next field
// starts at 9. Each other field then takes its data size plus one byte: 9 + 4 + 1 = 14, 14 + 2 + 1
// = 17, 17 + 3 + 1 = 21, 21 + 8 + 1 = 30. A string of 2 has data size 3.
TEST(DefinitionChecks, OffsetsSizesAndKeyLengthsAreCompleted) {
  TTableDefinition T = BaseDefinition();
  T.Fields[1][kFieldDescDeclaredSizeOffset] = 9;   // ignored for an integer
  T.Fields[4][kFieldDescDeclaredScaleOffset] = 3;  // only BCD keeps a scale
  T.Fields[4][kFieldDescCalculatedOffset] = 1;     // only SQL results keep this
  SetShortString(T.Fields[2].data() + 2, 30, "  KEY  ");
  T.Indexes[0][kIndexDescUniqueOffset] = 0;  // the primary index is always unique
  SetShortString(T.Indexes[0].data(), 30, "named");
  SetShortString(T.Indexes[1].data(), 30, " bystudent ");
  CheckTableDefinition("netstat", T, false, false);
  const struct {
    int Field;
    int Offset;
    int DataSize;
  } Layout[] = {{0, 5, 4}, {1, 9, 4}, {2, 14, 2}, {3, 17, 3}, {4, 21, 8}, {5, 30, 8}};
  for (const auto& L : Layout) {
    EXPECT_EQ(FieldDescOffset(T.Fields[L.Field].data()), L.Offset) << L.Field;
    EXPECT_EQ(FieldDescDataSize(T.Fields[L.Field].data()), L.DataSize) << L.Field;
  }
  // The odd inputs come back normalised: the integer's declared size, the float's scale and the
  // calculated flag are zeroed, and the field name is trimmed. The primary index loses its name
  // and becomes unique, and the secondary name is trimmed and upper-cased.
  EXPECT_EQ(T.Fields[1][kFieldDescDeclaredSizeOffset], 0);
  EXPECT_EQ(T.Fields[4][kFieldDescDataScaleOffset], 0);
  EXPECT_EQ(T.Fields[4][kFieldDescCalculatedOffset], 0);
  EXPECT_EQ(FieldDescName(T.Fields[2].data()), "KEY");
  EXPECT_EQ(GetShortString(T.Indexes[0].data(), 30), "");
  EXPECT_EQ(T.Indexes[0][kIndexDescUniqueOffset], 1);
  // Key lengths: 5 for an integer, 3 for a smallint, and 4 more for the row number of a non-unique
  // index.
  EXPECT_EQ(GetU16(T.Indexes[0].data() + kIndexDescKeyLengthOffset), 5);
  EXPECT_EQ(GetShortString(T.Indexes[1].data(), 30), "BYSTUDENT");
  EXPECT_EQ(GetU16(T.Indexes[1].data() + kIndexDescKeyLengthOffset), 5 + 3 + 4);
  EXPECT_EQ(T.Indexes[1][kIndexDescFieldCountOffset], 2);
}

// ---- Values ----

class RecordValues : public ::testing::Test {
 protected:
  void SetUp() override {
    Def.Fields = {Field(1, "ID", ftInteger, 0, kSubTypeAutoInc),
                  Field(2, "NAME", ftString, 10),
                  Field(3, "UPPER", ftString, 10),
                  Field(4, "FLAG", ftBoolean),
                  Field(5, "N", ftInteger),
                  Field(6, "SCORE", ftFloat),
                  Field(7, "DAY", ftDate),
                  Field(8, "AT", ftTimeStamp),
                  Field(9, "TM", ftTime),
                  Field(10, "PRICE", ftBCD),
                  Field(11, "W", ftWord),
                  Field(12, "DATA", ftBlob)};
    // Character case 2 on UPPER makes stored text upper case, as
    // StringsBooleansAutoIncrementAndNull shows with Polish letters.
    Def.Fields[2][kFieldDescCharCaseOffset] = 2;
    // PRICE keeps a scale of 2, which CurrToEngineBCD is given below.
    Def.Fields[9][kFieldDescDeclaredScaleOffset] = 2;
    Def.Indexes = {Index("", {1})};
    Def.LanguageID = 0x0415;
  }
  // Fields points into Def.Fields, so Def must not gain fields after this call. Size starts at 9:
  // the 5 bytes before the auto-increment slot plus its 4. Each other field adds its data size and
  // one byte, as in the layout test.
  void Complete() {
    CheckTableDefinition("t", Def, false, false);
    Fields.clear();
    for (auto& F : Def.Fields) Fields.push_back(F.data());
    int Size = 9;
    for (auto* F : Fields)
      if (!IsAutoIncField(F)) Size += FieldDescDataSize(F) + 1;
    Record.assign(static_cast<size_t>(Size), 0);
  }
  // F takes the field number from 1, not a position.
  const uint8_t* F(int N) { return Fields[static_cast<size_t>(N - 1)]; }
  void Put(int N, const void* V) { PutFieldValue(F(N), Record.data(), V, false, 0x0415, 0); }
  // Reads into a 256-byte zeroed buffer, so any string the fields here hold ends within it.
  std::string GetString(int N, bool& Blank) {
    char Buf[256] = {};
    GetFieldValue(F(N), Record.data(), Blank, Buf);
    return Buf;
  }
  TTableDefinition Def;
  std::vector<const uint8_t*> Fields;
  std::vector<uint8_t> Record;
};

TEST_F(RecordValues, StringsBooleansAutoIncrementAndNull) {
  Complete();
  bool Blank = false;
  Put(2, "abc   ");
  EXPECT_EQ(GetString(2, Blank), "abc");
  EXPECT_FALSE(Blank);
  Put(2, "");
  GetString(2, Blank);
  EXPECT_TRUE(Blank);  // an empty string is stored as null
  Put(2, "   ");
  GetString(2, Blank);
  EXPECT_TRUE(Blank);
  Put(2, "0123456789XYZ");
  EXPECT_EQ(GetString(2, Blank), "0123456789");  // cut to the declared size
  Put(3, "za\xbf\xf3\xb3\xe6 g\xea\x9c");        // Polish lower-case letters
  EXPECT_EQ(GetString(3, Blank), "ZA\xaf\xd3\xa3\xc6 G\xca\x8c");
  uint16_t Two = 2, Out = 9;
  Put(4, &Two);
  GetFieldValue(F(4), Record.data(), Blank, &Out);
  EXPECT_EQ(Out, 1);
  EXPECT_FALSE(Blank);
  int32_t Id = 77;
  Put(1, &Id);
  Put(1, nullptr);  // an auto-increment field is never cleared
  int32_t Got = 0;
  GetFieldValue(F(1), Record.data(), Blank, &Got);
  EXPECT_EQ(Got, 77);
  EXPECT_FALSE(Blank);
  // The auto-increment value sits raw at offset 5 with no byte of its own ahead of it.
  EXPECT_EQ(GetU32(Record.data() + 5), 77u);
  int32_t N = 5;
  Put(5, &N);
  // Unlike the auto-increment field, a plain integer put as nullptr reads back blank with its
  // output set to 0.
  Put(5, nullptr);
  Got = -1;
  GetFieldValue(F(5), Record.data(), Blank, &Got);
  EXPECT_TRUE(Blank);
  EXPECT_EQ(Got, 0);
}

TEST_F(RecordValues, BlobLinksAndOpenBlobHandles) {
  Complete();
  // Only negative links are looked up through Sizes. -1 has size 0 and reads as blank; -2 has size
  // 10 and -9 gets -1, and both read as not blank. Link 0 is blank and a positive link is not.
  // Each link reads back unchanged.
  auto Sizes = [](int32_t Link) -> int64_t { return Link == -1 ? 0 : (Link == -2 ? 10 : -1); };
  const struct {
    int32_t Link;
    bool Blank;
  } Cases[] = {{0, true}, {500, false}, {-1, true}, {-2, false}, {-9, false}};
  for (const auto& C : Cases) {
    PutFieldValue(F(12), Record.data(), &C.Link, false, 0, 0, Sizes);
    // Blank starts opposite to the expected result, so the check proves GetFieldValue sets it.
    bool Blank = !C.Blank;
    int32_t Got = 0;
    GetFieldValue(F(12), Record.data(), Blank, &Got, Sizes);
    EXPECT_EQ(Blank, C.Blank) << C.Link;
    EXPECT_EQ(Got, C.Link);
  }
}

TEST_F(RecordValues, RequiredMinimumAndMaximum) {
  Def.Fields[4][kFieldDescRequiredOffset] = 1;
  SetText(Def.Fields[4], kFieldDescMinimumOffset, "10");
  SetText(Def.Fields[4], kFieldDescMaximumOffset, "20");
  SetText(Def.Fields[5], kFieldDescMinimumOffset, "0,5");  // the Polish decimal comma
  SetText(Def.Fields[1], kFieldDescMinimumOffset, "b");
  SetText(Def.Fields[6], kFieldDescMaximumOffset, "2020-12-31");
  SetText(Def.Fields[9], kFieldDescMinimumOffset, "-1,25");
  Complete();
  // N = 15, NAME "c" and SCORE 0.75 lie within every limit, so the all-within case yields 0.
  int32_t N = 15;
  Put(5, &N);
  Put(2, "c");
  double Score = 0.75;
  Put(6, &Score);
  const struct {
    const char* What;
    std::function<void()> Change;
    uint16_t Code;
  } Cases[] = {
      {"all within", [] {}, 0},
      {"required null", [&] { Put(5, nullptr); }, ecRequiredField},
      {"below",
       [&] {
         int32_t V = 9;
         Put(5, &V);
       },
       ecBelowMinimum},
      {"at minimum",
       [&] {
         int32_t V = 10;
         Put(5, &V);
       },
       0},
      {"above",
       [&] {
         int32_t V = 21;
         Put(5, &V);
       },
       ecAboveMaximum},
      {"float below",
       [&] {
         double V = 0.25;
         Put(6, &V);
       },
       ecBelowMinimum},
      {"float at",
       [&] {
         double V = 0.5;
         Put(6, &V);
       },
       0},
      // 'a' with ogonek sorts after 'a' and before 'b' in Polish.
      {"string below", [&] { Put(2, "\xb9z"); }, ecBelowMinimum},
      {"string above", [&] { Put(2, "by"); }, 0},
      {"date above",
       [&] {
         int32_t V = DateToRecordDate(EncodeDate(2021, 1, 1));
         Put(7, &V);
       },
       ecAboveMaximum},
      {"date at",
       [&] {
         int32_t V = DateToRecordDate(EncodeDate(2020, 12, 31));
         Put(7, &V);
       },
       0},
      {"money below",
       [&] {
         int64_t V = CurrToEngineBCD(2, -12600);
         Put(10, &V);
       },
       ecBelowMinimum},
      {"money at",
       [&] {
         int64_t V = CurrToEngineBCD(2, -12500);
         Put(10, &V);
       },
       0},
  };
  // Record is restored after each case, so each change is judged alone against the all-within
  // record.
  for (const auto& C : Cases) {
    std::vector<uint8_t> Saved = Record;
    C.Change();
    EXPECT_EQ(CodeOf([&] { ValidateRecord("t", Fields, Record.data(), 0x0415, 0); }), C.Code) << C.What;
    Record = Saved;
  }
  // A field without a value is held against its limits as zeros: an empty text is below "b" and 0
  // below 0,5, while day 0 is not above a maximum date and 0 is not below -1,25.
  const struct {
    int Field;
    uint16_t Code;
  } Empty[] = {{2, ecBelowMinimum}, {6, ecBelowMinimum}, {7, 0}, {10, 0}};
  for (const auto& E : Empty) {
    std::vector<uint8_t> Saved = Record;
    Put(E.Field, nullptr);
    EXPECT_EQ(CodeOf([&] { ValidateRecord("t", Fields, Record.data(), 0x0415, 0); }), E.Code)
        << "field " << E.Field << " empty";
    Record = Saved;
  }
  // So is one whose slot still holds a value above the minimum behind a cleared has-value byte.
  EXPECT_EQ(CodeOf([&] { ValidateRecord("t", Fields, Record.data(), 0x0415, 0); }), 0);
  // FieldDescOffset gives the byte ahead of SCORE's data. Zeroing just that byte leaves 0.75 in
  // the slot, yet the field is judged as zero.
  Record[static_cast<size_t>(FieldDescOffset(F(6)))] = 0;
  EXPECT_EQ(CodeOf([&] { ValidateRecord("t", Fields, Record.data(), 0x0415, 0); }), ecBelowMinimum);
}

// The keywords date, NOW and Time are matched without regard to case and resolve from the Now
// passed in. The string default "nowy" starts like a keyword but is stored as plain text.
TEST_F(RecordValues, DefaultsIncludingNowDateAndTime) {
  SetText(Def.Fields[4], kFieldDescDefaultOffset, "42");
  SetText(Def.Fields[5], kFieldDescDefaultOffset, "2,5");
  SetText(Def.Fields[6], kFieldDescDefaultOffset, "date");
  SetText(Def.Fields[7], kFieldDescDefaultOffset, "NOW");
  SetText(Def.Fields[8], kFieldDescDefaultOffset, "Time");
  SetText(Def.Fields[1], kFieldDescDefaultOffset, "nowy");
  SetText(Def.Fields[3], kFieldDescDefaultOffset, "TRUE");
  SetText(Def.Fields[9], kFieldDescDefaultOffset, "3,14");
  Complete();
  TDateTime Now = EncodeDate(2024, 2, 29) + EncodeTime(13, 45, 30, 250);
  ApplyFieldDefaults("t.DAT", Fields, Record.data(), 0x0415, 0, Now);
  bool Blank;
  int32_t I = 0;
  GetFieldValue(F(5), Record.data(), Blank, &I);
  EXPECT_EQ(I, 42);
  double D = 0;
  GetFieldValue(F(6), Record.data(), Blank, &D);
  EXPECT_DOUBLE_EQ(D, 2.5);
  GetFieldValue(F(7), Record.data(), Blank, &I);
  EXPECT_EQ(I, DateToRecordDate(EncodeDate(2024, 2, 29)));
  EXPECT_EQ(RecordDateToDate(I), EncodeDate(2024, 2, 29));
  GetFieldValue(F(8), Record.data(), Blank, &D);
  EXPECT_NEAR(RecordTimeStampToDateTime(D), Now, 1e-8);
  GetFieldValue(F(9), Record.data(), Blank, &I);
  // A time is kept as milliseconds since midnight: (13 * 60 + 45) * 60 + 30 = 49530 seconds, so
  // 49,530,250 with the 250 ms.
  EXPECT_EQ(I, ((13 * 60 + 45) * 60 + 30) * 1000 + 250);
  EXPECT_EQ(GetString(2, Blank), "nowy");
  uint16_t B = 0;
  GetFieldValue(F(4), Record.data(), Blank, &B);
  EXPECT_EQ(B, 1);
  int64_t Bcd = 0;
  GetFieldValue(F(10), Record.data(), Blank, &Bcd);
  EXPECT_EQ(Bcd, 3142);
  // A null output only asks whether the field is blank; W was given no default text.
  GetFieldValue(F(11), Record.data(), Blank, nullptr);
  EXPECT_TRUE(Blank);  // no default
  // The day number of 0001-01-01 is 1.
  EXPECT_EQ(DateToRecordDate(EncodeDate(1, 1, 1)), 1);
}

TEST_F(RecordValues, KeysOrderLikeTheirValues) {
  Def.Indexes.push_back(Index("BYN", {5}, false));
  Def.Indexes.push_back(Index("BYNAME", {2, 5}));
  Def.Indexes[2][kIndexDescFieldDescendingOffset + 1] = 1;  // N descending within the name
  Complete();
  auto ByNumber = [&](int N) { return F(N); };
  // Each key is built from a zeroed record holding only NAME, N and Row. Row goes in the
  // auto-increment slot at 5, which a non-unique key appends as its row number. The key length
  // comes from the index, which Complete filled in.
  auto KeyOf = [&](const TIndexDesc& Ix, const char* Name, const int32_t* N, uint32_t Row) {
    std::fill(Record.begin(), Record.end(), 0);
    SetU32(Record.data() + 5, Row);
    if (Name) Put(2, Name);
    Put(5, N);
    std::vector<uint8_t> K(GetU16(Ix.data() + kIndexDescKeyLengthOffset));
    BuildRecordKey(Ix.data(), ByNumber, Record.data(), K.data(), 0, 0);
    return K;
  };
  int32_t Values[] = {-5, 0, 3, 1000};
  // Non-unique: null below every value; equal values ordered by row number.
  auto Null = KeyOf(Def.Indexes[1], nullptr, nullptr, 1);
  // 9 bytes: 5 for the integer and 4 for the row number.
  EXPECT_EQ(Null.size(), 9u);
  std::vector<uint8_t> Prev = Null;
  for (int32_t& V : Values) {
    auto K1 = KeyOf(Def.Indexes[1], nullptr, &V, 7);
    auto K2 = KeyOf(Def.Indexes[1], nullptr, &V, 8);
    // Keys rise with the values -5, 0, 3 and 1000, after the null key. Rows 7 and 8 of one value
    // order by row number.
    EXPECT_LT(std::memcmp(Prev.data(), K1.data(), 9), 0) << V;
    EXPECT_LT(std::memcmp(K1.data(), K2.data(), 9), 0) << V;
    Prev = K2;
  }
  // Unique, second field descending (language 0 inverts its bytes).
  auto A = KeyOf(Def.Indexes[2], "ala", &Values[3], 1);
  auto B = KeyOf(Def.Indexes[2], "ala", &Values[0], 2);
  auto C = KeyOf(Def.Indexes[2], "ola", &Values[3], 3);
  // 17 bytes: 12 for a string of 10 (as 250 takes 252) and 5 for the integer; a unique key holds
  // no row number.
  EXPECT_EQ(A.size(), 17u);
  // Under one name, N descending puts 1000 before -5; the name still orders first, so "ola" comes
  // last.
  EXPECT_LT(std::memcmp(A.data(), B.data(), A.size()), 0);
  EXPECT_LT(std::memcmp(B.data(), C.data(), A.size()), 0);
  uint8_t S[5];
  Record[0] = 1;
  SetU32(Record.data() + 5, 300);
  BuildStatusKey(Record.data(), S);
  // The status byte, then row 300 = 0x012C in four bytes from the highest, with the top bit of the
  // first set.
  const uint8_t Want[5] = {1, 0x80, 0, 1, 0x2C};
  EXPECT_EQ(std::memcmp(S, Want, 5), 0);
  // The first field of BYNAME alone is a 12-byte prefix.
  EXPECT_EQ(KeyPrefixLength(Def.Indexes[2].data(), ByNumber, 1), 12);
}

}  // namespace
