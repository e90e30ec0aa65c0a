/*
 * Tests the field layer against TMemoryDataSet: the field class and storage size each column type
 * gets, text and number conversions with their range checks, how dates sit in the record,
 * validation and change events, calculated and lookup fields, old values, field and index
 * definitions, and BLOB access through streams. The fixture opens one dataset with one column of
 * each scalar type and leaves it appending, so tests can write fields without calling Edit. The
 * other tests build their own datasets under a TComponent on the stack.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/core/datetime.h"
#include "platform/data/tests/test_fixture.h"

namespace {

class FieldsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // TearDown deletes only Owner, so the dataset created with Owner is expected to go with it.
    Owner = new TComponent(nullptr);
    All = new TMemoryDataSet(Owner);
    // The third value is the column size. It feeds the storage sizes checked below: S with 5
    // characters takes 6 bytes, VB with 6 bytes takes 8 (see NativeSize), and BCD takes 8 whatever
    // its size.
    All->Columns = {{"S", ftString, 5},    {"SI", ftSmallint}, {"I", ftInteger},   {"W", ftWord},
                    {"F", ftFloat},        {"C", ftCurrency},  {"B", ftBCD, 2},    {"BO", ftBoolean},
                    {"D", ftDate},         {"T", ftTime},      {"DT", ftDateTime}, {"BY", ftBytes, 4},
                    {"VB", ftVarBytes, 6}, {"A", ftAutoInc}};
    All->Open();
    // Append puts the dataset in insert state with a fresh record whose fields all read Null.
    All->Append();
  }
  void TearDown() override { delete Owner; }
  // Goes through FieldByName, so an unknown name throws rather than giving nullptr.
  TField* F(const char* Name) { return All->FieldByName(Name); }

  TComponent* Owner = nullptr;
  TMemoryDataSet* All = nullptr;
};

TEST_F(FieldsTest, DefaultFieldsHaveTheClassAndSizeOfTheirType) {
  struct Case {
    const char* Name;
    const char* Class;
    int DataSize;
  };
  // Expected sizes follow the storage rule: strings take Size + 1, var bytes Size + 2, fixed bytes
  // exactly Size, and booleans take 2 like the 16-bit integers.
  const Case cases[] = {{"S", "TStringField", 6},    {"SI", "TSmallintField", 2}, {"I", "TIntegerField", 4},
                        {"W", "TWordField", 2},      {"F", "TFloatField", 8},     {"C", "TCurrencyField", 8},
                        {"B", "TBCDField", 8},       {"BO", "TBooleanField", 2},  {"D", "TDateField", 4},
                        {"T", "TTimeField", 4},      {"DT", "TDateTimeField", 8}, {"BY", "TBytesField", 4},
                        {"VB", "TVarBytesField", 8}, {"A", "TAutoIncField", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TField* f = F(c.Name);
    EXPECT_EQ(f->ClassName(), c.Class);
    EXPECT_EQ(f->DataSize(), c.DataSize);
    // Fields made by default belong to the dataset itself.
    EXPECT_EQ(f->Owner(), All);
    EXPECT_EQ(f->FieldKind(), fkData);
    EXPECT_TRUE(f->IsNull());
    EXPECT_EQ(f->AsString(), "");
    EXPECT_TRUE(f->AsVariant().IsNull());
  }
  // FieldNo is 1-based, so VB, the 13th column, gives 13.
  EXPECT_EQ(F("vb")->FieldNo(), 13);  // names without regard to case
  // FieldByName throws for a missing name, while FindField below returns nullptr for the same
  // name.
  try {
    All->FieldByName("MISSING");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field 'MISSING' not found");
  }
  EXPECT_EQ(All->FindField("MISSING"), nullptr);
}

TEST_F(FieldsTest, TextConversionsUseTheProgramsFormats) {
  struct Case {
    const char* Field;
    const char* In;
    const char* Out;
  };
  // Numbers use a comma as the decimal separator and dates the ISO form, which is why "3.25" and
  // "29.02.2024" are refused below. Booleans come back as True or False whatever case they were
  // written in.
  const Case cases[] = {
      {"S", "Za\xBF\xF3\xB3\xE6", "Za\xBF\xF3\xB3"},  // cut to the field's size
      {"SI", "-32768", "-32768"},
      {"I", "2147483647", "2147483647"},
      {"W", "65535", "65535"},
      {"F", "3,25", "3,25"},
      {"F", "1E20", "1E20"},
      {"C", "12,5", "12,5"},
      {"B", "7,125", "7,125"},
      {"B", "-0,0001", "-0,0001"},
      {"BO", "true", "True"},
      {"BO", "FALSE", "False"},
      {"D", "2024-02-29", "2024-02-29"},
      {"T", "13:45:10", "13:45:10"},
      {"DT", "2023-12-31 23:59:58", "2023-12-31 23:59:58"},
      {"DT", "2023-12-31", "2023-12-31"},
      {"BY", "ab", std::string("ab\0\0", 4).c_str()},
      {"VB", "xyz", "xyz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Field) + " " + c.In);
    F(c.Field)->SetAsString(c.In);
    EXPECT_FALSE(F(c.Field)->IsNull());
    // The expected 4 bytes hold two zero bytes, so the comparison uses a 4-byte std::string,
    // because a char pointer would stop at the first zero.
    if (std::string(c.Field) == "BY")
      EXPECT_EQ(F("BY")->AsString(), std::string("ab\0\0", 4));
    else
      EXPECT_EQ(F(c.Field)->AsString(), c.Out);
    // An empty text blanks a field that is no text; text and bytes keep it as an empty value.
    F(c.Field)->SetAsString("");
    // S, BY and VB store an empty value; each of the other classes turns "" into Null.
    std::string kind = F(c.Field)->ClassName();
    bool keepsEmpty = kind == "TStringField" || kind == "TBytesField" || kind == "TVarBytesField";
    EXPECT_EQ(F(c.Field)->IsNull(), !keepsEmpty);
  }
  EXPECT_THROW(F("I")->SetAsString("12a"), EConvertError);
  EXPECT_THROW(F("F")->SetAsString("3.25"), EConvertError);
  EXPECT_THROW(F("D")->SetAsString("29.02.2024"), EConvertError);
  // A bad boolean fails with EDatabaseError that names the field, not with the EConvertError that
  // the number and date cases above raise.
  try {
    F("BO")->SetAsString("tak");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "'tak' is not a valid boolean value for field 'BO'");
  }
}

TEST_F(FieldsTest, NumbersConvertBetweenTypesAndRefuseValuesOutOfRange) {
  // Currency is kept as a raw integer scaled by 10000, so 2.5 becomes 25000 and a raw 12345 reads
  // back as 1.2345.
  F("F")->SetAsFloat(2.5);
  EXPECT_EQ(F("F")->AsInteger(), 2);  // halves to even
  EXPECT_EQ(F("F")->AsCurrency().Raw, 25000);
  F("F")->SetAsCurrency(Currency::FromRaw(12345));
  EXPECT_DOUBLE_EQ(F("F")->AsFloat(), 1.2345);
  // NaN has no value a field can store and is refused.
  EXPECT_THROW(F("F")->SetAsFloat(NAN), EDatabaseError);
  // 0.1 becomes raw 1000, and the variant keeps the currency type instead of turning into a
  // double.
  F("C")->SetAsFloat(0.1);
  EXPECT_EQ(F("C")->AsVariant(), Variant(Currency::FromRaw(1000)));
  EXPECT_EQ(F("C")->AsVariant().VType(), varCurrency);
  F("B")->SetAsCurrency(Currency::FromRaw(-25000));
  EXPECT_EQ(F("B")->AsInteger(), -3);  // a decimal rounds halves away from zero
  EXPECT_DOUBLE_EQ(F("B")->AsFloat(), -2.5);
  // 7.6 is rounded to 8, not cut to 7.
  F("I")->SetAsFloat(7.6);
  EXPECT_EQ(F("I")->AsInteger(), 8);
  EXPECT_EQ(F("I")->AsVariant().VType(), varInteger);
  // A smallint field gives a smallint variant, not a plain integer.
  F("SI")->SetAsInteger(-5);
  EXPECT_EQ(F("SI")->AsVariant(), Variant::Smallint(-5));
  EXPECT_EQ(F("SI")->AsVariant().VType(), varSmallint);

  struct Bad {
    const char* Field;
    int32_t Value;
    const char* Message;
  };
  const Bad bad[] = {
      {"SI", 32768, "32768 is not a valid value for field 'SI'. The allowed range is -32768 to 32767"},
      {"SI", -32769, "-32769 is not a valid value for field 'SI'. The allowed range is -32768 to 32767"},
      {"W", -1, "-1 is not a valid value for field 'W'. The allowed range is 0 to 65535"},
      {"W", 65536, "65536 is not a valid value for field 'W'. The allowed range is 0 to 65535"},
  };
  for (const Bad& b : bad) {
    // Each case first stores 1, so the check after the refused write shows the old value survived.
    F(b.Field)->SetAsInteger(1);
    try {
      F(b.Field)->SetAsInteger(b.Value);
      ADD_FAILURE() << b.Field << " took " << b.Value;
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message(), b.Message);
    }
    EXPECT_EQ(F(b.Field)->AsInteger(), 1);  // the stored value is untouched
  }
  // 2147483648 is one past the int32 maximum; it parses as a number but fails the range check,
  // hence EDatabaseError rather than EConvertError.
  EXPECT_THROW(F("I")->SetAsString("2147483648"), EDatabaseError);
  EXPECT_THROW(F("I")->SetAsFloat(1e10), EDatabaseError);
  // Integer fields offer no date reading, and string fields take no date writing.
  EXPECT_THROW(F("I")->AsDateTime(), EDatabaseError);
  EXPECT_THROW(F("S")->SetAsDateTime(0), EDatabaseError);
}

TEST_F(FieldsTest, DatesTravelAsDayNumbersAndMillisecondsInTheRecord) {
  // 2024-03-15 08:30:15.250 is used for all three date kinds, each of which keeps only its part.
  TDateTime when = EncodeDate(2024, 3, 15) + EncodeTime(8, 30, 15, 250);
  F("D")->SetAsDateTime(when);
  F("T")->SetAsDateTime(when);
  F("DT")->SetAsDateTime(when);
  int32_t day = 0, ms = 0;
  double stamp = 0;
  ASSERT_TRUE(F("D")->GetData(&day));
  ASSERT_TRUE(F("T")->GetData(&ms));
  ASSERT_TRUE(F("DT")->GetData(&stamp));
  EXPECT_EQ(day, DateTimeToTimeStamp(when).Date);
  EXPECT_EQ(day, 738960);  // 2024-03-15 counted from 0001-01-01 as day 1
  // 8:30:15.250 gives (510 * 60 + 15) * 1000 + 250 = 30615250 milliseconds since midnight.
  EXPECT_EQ(ms, ((8 * 60 + 30) * 60 + 15) * 1000 + 250);
  // A date-time is stored as one double: days times 86400000 plus the milliseconds of the day.
  EXPECT_DOUBLE_EQ(stamp, 738960.0 * 86400000.0 + ms);
  EXPECT_DOUBLE_EQ(F("D")->AsDateTime(), EncodeDate(2024, 3, 15));
  // The time goes through a whole number of milliseconds, so it is compared with a tolerance.
  EXPECT_NEAR(F("T")->AsDateTime(), EncodeTime(8, 30, 15, 250), 1e-9);
  EXPECT_NEAR(F("DT")->AsDateTime(), when, 1e-9);
  // The text form drops the milliseconds.
  EXPECT_EQ(F("DT")->AsString(), "2024-03-15 08:30:15");
  EXPECT_EQ(F("D")->AsVariant().VType(), varDate);
  // A day number of 0 in a record is no date: a clear error, not a wrong value.
  int32_t zero = 0;
  // SetData writes the raw record bytes and skips every conversion.
  F("D")->SetData(&zero);
  EXPECT_THROW(F("D")->AsDateTime(), EConvertError);
}

TEST_F(FieldsTest, VarBytesTrustNoStoredLengthBeyondTheSize) {
  // The first two bytes are the stored length (200 here), followed by the 6 data bytes of the
  // field.
  uint8_t raw[8] = {200, 0, 'a', 'b', 'c', 'd', 'e', 'f'};
  F("VB")->SetData(raw);
  // The length read is cut to the field's 6 bytes, so only "abcdef" is returned.
  EXPECT_EQ(F("VB")->AsString(), "abcdef");
  F("VB")->SetAsString("0123456789");
  // A longer text is cut to 6 bytes on write.
  EXPECT_EQ(F("VB")->AsString(), "012345");
}

TEST_F(FieldsTest, ValidateSeesTheNewValueAndCanRefuseIt) {
  F("I")->SetAsInteger(5);
  std::vector<int> seen;
  // The handler reads the new value through the field before it is stored; throwing from it leaves
  // 9 in place.
  F("I")->OnValidate = [&](TField* f) {
    seen.push_back(f->AsInteger());
    if (f->AsInteger() < 0) DatabaseError("negative");
  };
  F("I")->SetAsInteger(9);
  EXPECT_THROW(F("I")->SetAsInteger(-1), EDatabaseError);
  EXPECT_EQ(seen, (std::vector<int>{9, -1}));
  EXPECT_EQ(F("I")->AsInteger(), 9);
  // A read-only field refuses writes.
  F("S")->SetReadOnly(true);
  try {
    F("S")->SetAsString("x");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field 'S' cannot be modified");
  }
}

TEST_F(FieldsTest, ChangeEventsMarkTheRecordModified) {
  std::vector<std::string> changes;
  // OnChange fires after each stored write, Clear included, which records "S=" with an empty text.
  F("S")->OnChange = [&](TField* f) { changes.push_back(f->FieldName() + "=" + f->AsString()); };
  EXPECT_FALSE(All->Modified());
  F("S")->SetAsString("abc");
  EXPECT_TRUE(All->Modified());
  F("S")->Clear();
  EXPECT_EQ(changes, (std::vector<std::string>{"S=abc", "S="}));
  // Cancel drops the record that SetUp appended.
  All->Cancel();
}

TEST(Fields, CalculatedAndLookupFieldsAreComputedForEveryRecord) {
  TComponent owner(nullptr);
  TMemoryDataSet* groups = new TMemoryDataSet(&owner);
  groups->Columns = {{"ID_GROUP", ftInteger}, {"NAME", ftString, 10}};
  groups->Open();
  groups->AppendRecord({1, "1a"});
  groups->AppendRecord({2, "2b"});

  auto* people = new TMemoryDataSet(&owner);
  people->Columns = {{"NAME", ftString, 10}, {"AGE", ftInteger}, {"ID_GROUP", ftInteger}};
  // Persistent fields: data fields for the columns, a calculated and a lookup field.
  for (auto& c : people->Columns) {
    TField* f = DefaultFieldClass(c.Type)(people);
    f->SetFieldName(c.Name);
    f->SetSize(c.Size);
    f->SetDataSet(people);
  }
  auto* next = new TIntegerField(people);
  next->SetFieldName("NEXT_AGE");
  // A calculated field has no column, so its FieldNo stays below 1 and its value sits in the
  // calculated area of the record buffer.
  next->SetFieldKind(fkCalculated);
  next->SetDataSet(people);
  auto* group = new TStringField(people);
  group->SetFieldName("GROUP_NAME");
  group->SetSize(10);
  group->SetFieldKind(fkLookup);
  // Each person's ID_GROUP is matched with ID_GROUP in groups, and that row's NAME is shown.
  group->LookupDataSet = groups;
  group->KeyFields = "ID_GROUP";
  group->LookupKeyFields = "ID_GROUP";
  group->LookupResultField = "NAME";
  group->SetDataSet(people);
  int calcs = 0;
  // Runs each time a record is fetched or recomputed; with a Null AGE it leaves NEXT_AGE Null, as
  // Ola's record shows below.
  people->OnCalcFields = [&](TDataSet* ds) {
    ++calcs;
    if (!ds->FieldByName("AGE")->IsNull())
      ds->FieldByName("NEXT_AGE")->SetAsInteger(ds->FieldByName("AGE")->AsInteger() + 1);
  };
  people->Open();
  EXPECT_FALSE(people->DefaultFields());
  EXPECT_EQ(people->FieldCount(), 5);
  EXPECT_LT(next->FieldNo(), 1);
  people->AppendRecord({"Ala", 30, 2});
  // Variant() leaves AGE unassigned, so it stays Null.
  people->AppendRecord({"Ola", Variant(), 1});
  people->First();
  EXPECT_EQ(next->AsInteger(), 31);
  EXPECT_EQ(group->AsString(), "2b");
  people->Next();
  EXPECT_TRUE(next->IsNull());
  EXPECT_EQ(group->AsString(), "1a");
  EXPECT_GT(calcs, 0);
  // While editing, a change of a data field recomputes the calculated ones.
  people->Edit();
  people->FieldByName("AGE")->SetAsInteger(40);
  EXPECT_EQ(next->AsInteger(), 41);
  // A change of the key field looks the value up again (no group 3).
  people->FieldByName("ID_GROUP")->SetAsInteger(3);
  EXPECT_TRUE(group->IsNull());
  // Cancel restores ID_GROUP 1, and the lookup follows it back to "1a".
  people->Cancel();
  EXPECT_EQ(group->AsString(), "1a");
  // Lookup returns the calculated and lookup values of the matching row as one array, in the order
  // the names are given.
  EXPECT_EQ(people->Lookup("NAME", "Ala", "GROUP_NAME;NEXT_AGE"), VarArrayOf({"2b", 31}));
  people->Close();
  // Persistent fields stay when the dataset closes.
  EXPECT_EQ(people->FieldCount(), 5);
}

TEST(Fields, OldValueIsTheStoredValueDuringAnEdit) {
  TComponent owner(nullptr);
  TMemoryDataSet* people = NewPeople(&owner, 2);
  people->Edit();
  people->FieldByName("AGE")->SetAsInteger(77);
  // OldValue reads the stored row while NewValue reads the edit buffer; after Post the two agree.
  EXPECT_EQ(people->FieldByName("AGE")->OldValue(), Variant(20));
  EXPECT_EQ(people->FieldByName("AGE")->NewValue(), Variant(77));
  people->Post();
  EXPECT_EQ(people->FieldByName("AGE")->OldValue(), Variant(77));
}

TEST(Definitions, FieldDefsMakeDuplicateNamesUniqueAndIndexDefsFindIndexesByFields) {
  TComponent owner(nullptr);
  auto* ds = new TMemoryDataSet(&owner);
  // Names are compared without regard to case. The second column becomes name_1 and keeps its own
  // case, the third becomes NAME_2, and the last, whose name now clashes with name_1, becomes
  // NAME_1_1.
  ds->Columns = {{"NAME", ftString, 5}, {"name", ftInteger}, {"NAME", ftFloat}, {"NAME_1", ftString, 3}};
  ds->FieldDefs()->Update();
  ASSERT_EQ(ds->FieldDefs()->Count(), 4);
  EXPECT_EQ(ds->FieldDefs()->Items(0)->Name, "NAME");
  EXPECT_EQ(ds->FieldDefs()->Items(1)->Name, "name_1");
  EXPECT_EQ(ds->FieldDefs()->Items(2)->Name, "NAME_2");
  EXPECT_EQ(ds->FieldDefs()->Items(3)->Name, "NAME_1_1");
  EXPECT_EQ(ds->FieldDefs()->Items(2)->FieldNo, 3);
  EXPECT_FALSE(ds->Active());  // reading the definitions opened and closed the cursor
  EXPECT_EQ(ds->FieldDefs()->Find("name_2")->DataType, ftFloat);
  EXPECT_THROW(ds->FieldDefs()->Find("X"), EDatabaseError);
  // Add refuses a name already present and does not rename it.
  EXPECT_THROW(ds->FieldDefs()->Add("NAME", ftInteger), EDatabaseError);

  TIndexDefs idx(ds);
  idx.Add("", "ID_STUDENT;ID_GROUP", ixPrimary | ixUnique);
  idx.Add("ID_GROUP", "ID_GROUP", 0);
  idx.Add("BY_NAME", "NAME", ixCaseInsensitive);
  idx.Add("DESC_AGE", "AGE", ixDescending);
  // GetIndexForFields matches whole field names at the start of an index's field list, without
  // regard to case. With true it asks for a case-insensitive index, and DESC_AGE is not returned
  // for a plain request.
  EXPECT_EQ(idx.GetIndexForFields("id_group", false)->Name, "ID_GROUP");
  EXPECT_EQ(idx.GetIndexForFields("ID_STUDENT", false)->Name, "");  // a key that begins with the field
  EXPECT_EQ(idx.GetIndexForFields("ID_STUD", false), nullptr);      // not half a field name
  EXPECT_EQ(idx.GetIndexForFields("ID_GROUP", true), nullptr);
  EXPECT_EQ(idx.GetIndexForFields("NAME", true)->Name, "BY_NAME");
  EXPECT_EQ(idx.GetIndexForFields("AGE", false), nullptr);
  // FindIndexForFields throws where GetIndexForFields would give nullptr.
  try {
    idx.FindIndexForFields("AGE;NAME");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "No index for fields 'AGE;NAME'");
  }
  EXPECT_EQ(idx.Find("by_name")->Fields, "NAME");
  // Known ids give their message text, and an id without text gives nullptr.
  EXPECT_EQ(std::string(DBResourceText(65187)), "Error creating table handle.");
  EXPECT_EQ(std::string(DBResourceText(65263)), "Field '%s' cannot be modified");
  EXPECT_EQ(DBResourceText(65200), nullptr);
}

}  // namespace

namespace {

// Tests BLOB fields: memo and graphic columns get their own classes, writes need edit or insert
// state and a writable field, text longer than 65535 bytes round-trips, streams load and save the
// contents, and Post and Cancel both close the open BLOB.
TEST(BlobFields, ReadAndWriteThroughTheDatasetsStreamAndCloseWhenPosted) {
  TComponent owner(nullptr);
  auto* ds = new TMemoryDataSet(&owner);
  ds->Columns = {{"ID", ftInteger}, {"NOTES", ftMemo}, {"PIC", ftGraphic}};
  ds->Open();
  // A memo column gives a TMemoField, which the cast treats as its BLOB base class.
  auto* notes = static_cast<TBlobField*>(ds->FieldByName("NOTES"));
  EXPECT_EQ(notes->ClassName(), "TMemoField");
  EXPECT_EQ(ds->FieldByName("PIC")->ClassName(), "TGraphicField");
  EXPECT_TRUE(notes->IsBlob());
  ds->AppendRecord({1});
  EXPECT_TRUE(notes->IsNull());
  EXPECT_EQ(notes->AsString(), "");
  // Writing needs edit state.
  try {
    notes->SetAsString("x");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Dataset not in edit or insert mode");
  }
  // 70000 bytes plus 2 gives 70002, more than a 16-bit length could hold.
  std::string text(70000, 'a');
  text += "\xA5\xB9";
  ds->Edit();
  notes->SetAsString(text);
  EXPECT_TRUE(notes->Modified());
  EXPECT_TRUE(ds->Modified());
  EXPECT_EQ(notes->AsString(), text);
  EXPECT_EQ(notes->BlobSize(), 70002);
  ds->Post();
  EXPECT_FALSE(notes->Modified());
  // ClosedBlobs lists the BLOB fields closed when the record was posted.
  EXPECT_EQ(ds->ClosedBlobs, (std::vector<std::string>{"NOTES"}));
  // A cancelled change keeps the stored text and closes the BLOB as well.
  ds->Edit();
  notes->SetAsString("other");
  ds->Cancel();
  EXPECT_EQ(notes->AsString(), text);
  EXPECT_EQ(ds->ClosedBlobs.size(), 2u);
  // Streams in and out; Clear empties.
  TStringStream in("from a stream");
  ds->Edit();
  notes->LoadFromStream(&in);
  ds->Post();
  TStringStream out;
  notes->SaveToStream(&out);
  EXPECT_EQ(out.DataString(), "from a stream");
  EXPECT_EQ(notes->AsVariant(), Variant("from a stream"));
  ds->Edit();
  // Clearing stores empty data, and the field then reads Null.
  notes->Clear();
  ds->Post();
  EXPECT_TRUE(notes->IsNull());
  EXPECT_TRUE(notes->AsVariant().IsNull());
  // The read-only check applies to BLOB writes even in edit state.
  ds->FieldByName("PIC")->SetReadOnly(true);
  ds->Edit();
  EXPECT_THROW(ds->FieldByName("PIC")->SetAsString("x"), EDatabaseError);
  ds->Cancel();
}

}  // namespace
