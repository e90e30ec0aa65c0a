// What the scan of a data file counts as a value its field allows: each case changes one value of a
// whole record as damage would, and the scan must name the field and why; the whole record passes.
// And a salvage of a table with what the application's tables do not have: encryption, BLOBs and
// deleted records.
#include "dbengine/storage/table_scan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>

#include "dbengine/storage/table_salvage.h"
#include "dbengine/storage/tests/data_cursor_test_util.h"

namespace {

using cursortest::Field;

// Builds one record with a valid value in each of six fields and checks the scan finds nothing
// wrong with it. Each case then damages its own copy, and the scan's message must begin with the
// expected field and reason.
TEST(RecordFaultTest, EachValueItsFieldDoesNotAllowIsNamed) {
  std::vector<std::array<uint8_t, 768>> Fields = {Field("NAME", ftString, 10), Field("DONE", ftBoolean),
                                                  Field("DAY", ftDate),        Field("AT", ftTime),
                                                  Field("STAMP", ftTimeStamp), Field("N", ftInteger)};
  cursortest::Number(Fields);
  TTableLayout L;
  // CheckFieldDefinitions returns the record size used to allocate Whole. The descriptors are then
  // copied into the layout so that Offset() can locate each field.
  L.RecordSize = CheckFieldDefinitions("t", 0, 0, Fields, true, false);
  for (const auto& F : Fields) {
    TFieldDescriptor D;
    std::memcpy(D.Bytes, F.data(), kFieldDescriptorSize);
    L.Fields.push_back(D);
  }
  // Slot takes the 1-based field number that the messages use and gives that field's byte offset.
  // The byte at the offset is the null flag, and the value starts one byte after it; every damage
  // case below relies on this.
  auto Slot = [&](int Field) { return L.Fields[static_cast<size_t>(Field - 1)].Offset(); };
  std::vector<uint8_t> Whole(static_cast<size_t>(L.RecordSize));
  StoreU32(Whole.data() + 1, 1);
  // Bytes 5 to 8 hold the row number. The last case zeroes them to get the "no row number" fault.
  StoreU32(Whole.data() + 5, 1);
  // The boolean is written as a 16-bit value, so the damage case that changes only its low byte to
  // 2 leaves a value that is neither false nor true.
  const int16_t True = 1;
  const int32_t Day = 739000, Ms = 3600000, N = -5;
  // Stamp is a whole number of milliseconds: day 739000 at 86400000 ms a day, plus 1000. Both
  // products are exact in a double, so adding 0.5 below lands strictly between two milliseconds.
  const double Stamp = 739000.0 * 86400000.0 + 1000.0;
  PutFieldValue(L.Fields[0].Bytes, Whole.data(), "abc", false, 0, 0);
  PutFieldValue(L.Fields[1].Bytes, Whole.data(), &True, false, 0, 0);
  PutFieldValue(L.Fields[2].Bytes, Whole.data(), &Day, false, 0, 0);
  PutFieldValue(L.Fields[3].Bytes, Whole.data(), &Ms, false, 0, 0);
  PutFieldValue(L.Fields[4].Bytes, Whole.data(), &Stamp, false, 0, 0);
  PutFieldValue(L.Fields[5].Bytes, Whole.data(), &N, false, 0, 0);
  // An empty message means no fault. Every case starts from this clean record, so any fault
  // reported comes from the one damaged value.
  ASSERT_EQ(RecordFault(L, Whole.data(), 1), "");

  auto PutDouble = [](uint8_t* P, double V) { std::memcpy(P, &V, 8); };
  struct TCase {
    const char* What;
    std::function<void(uint8_t* R)> Damage;
    const char* Named;
  };
  // The text cases work on the 11 bytes after NAME's flag. "abc" ends at its fourth byte, so byte
  // 8 lies past the end. Eleven 'x's leave no end at all, and eleven zeros give an empty text
  // while the flag still marks a value. 86400001 is one millisecond past a day of 86400000.
  const TCase Cases[] = {
      {"null flag of 2", [&](uint8_t* R) { R[Slot(6)] = 2; }, "field 6 (N): its null flag is damaged"},
      {"null over a value", [&](uint8_t* R) { R[Slot(6)] = 0; }, "field 6 (N): it is null with a value"},
      {"text without its end", [&](uint8_t* R) { std::memset(R + Slot(1) + 1, 'x', 11); },
       "field 1 (NAME): its text does not end"},
      {"bytes past the end of a text", [&](uint8_t* R) { R[Slot(1) + 8] = 'x'; },
       "field 1 (NAME): bytes follow the end of its text"},
      {"an empty text marked as a value", [&](uint8_t* R) { std::memset(R + Slot(1) + 1, 0, 11); },
       "field 1 (NAME): it is an empty text marked"},
      {"a boolean of 2", [&](uint8_t* R) { R[Slot(2) + 1] = 2; },
       "field 2 (DONE): it is a boolean of neither"},
      {"day 0", [&](uint8_t* R) { StoreU32(R + Slot(3) + 1, 0); }, "field 3 (DAY): it is no date"},
      {"a day past 9999", [&](uint8_t* R) { StoreU32(R + Slot(3) + 1, 3652060); },
       "field 3 (DAY): it is no date"},
      {"a time past midnight", [&](uint8_t* R) { StoreU32(R + Slot(4) + 1, 86400001); },
       "field 4 (AT): it is no time of day"},
      {"a moment between milliseconds", [&](uint8_t* R) { PutDouble(R + Slot(5) + 1, Stamp + 0.5); },
       "field 5 (STAMP): it is no moment"},
      {"a moment that is no number",
       [&](uint8_t* R) { PutDouble(R + Slot(5) + 1, std::numeric_limits<double>::quiet_NaN()); },
       "field 5 (STAMP): it is no moment"},
      {"no row number", [&](uint8_t* R) { StoreU32(R + 5, 0); }, "it has no row number"},
  };
  for (const TCase& K : Cases) {
    SCOPED_TRACE(K.What);
    // A fresh copy for each case, so exactly one value differs from the clean record.
    std::vector<uint8_t> R = Whole;
    K.Damage(R.data());
    // rfind(..., 0) == 0 checks only that the message starts with the field and reason, leaving
    // the rest of its wording free. On failure the whole message is printed next to the case's
    // trace.
    EXPECT_EQ(RecordFault(L, R.data(), 1).rfind(K.Named, 0), 0u) << RecordFault(L, R.data(), 1);
  }
}

// Consecutive numbers collapse into a first-last run, and the final item is joined with "and". An
// empty list gives an empty string, and a range whose ends are equal gives a single number.
TEST(RecordListTest, RunsOfNumbersAreShortened) {
  EXPECT_EQ(RecordList({7}), "7");
  EXPECT_EQ(RecordList({7, 9, 10, 11, 12, 40}), "7, 9-12 and 40");
  EXPECT_EQ(RecordList({}), "");
  EXPECT_EQ(RecordRange(30, 215), "30 to 215");
  EXPECT_EQ(RecordRange(30, 30), "30");
}

}  // namespace

namespace {

using namespace cursortest;

class SalvageTest : public CursorTest {};

// An encrypted table with a BLOB field and deleted records, two of its records zeroed: the new
// table opens with the same password, holds every other live record with its row number and its
// BLOB value, none of the deleted ones, and hands out row numbers past every old one.
TEST_F(SalvageTest, AnEncryptedTableKeepsItsPasswordRowNumbersAndBlobs) {
  TCreateTableParams P;
  // ID is an auto-increment key, so each insert fills in the next row number. IntOf reads it back
  // from the buffer after InsertRecord to key Rows.
  P.Fields = {Field("ID", ftInteger, 0, kSubTypeAutoInc), Field("NAME", ftString, 20), Field("NOTE", ftBlob)};
  P.Indexes = {Index("", {1}, true)};
  P.Encrypted = true;
  P.Password = "Tajne1";
  // Notes are I*13 bytes long, so from I=5 on they exceed one 64-byte block. This makes the
  // salvage follow BLOB data spread over several blocks.
  P.BlobBlockSize = 64;
  // The session must know the password to create and open the encrypted table. The salvaged table
  // later opens through the same session without a new password.
  Session->AddPassword("Tajne1");
  Create("notes", P);
  TDataCursor* C = NewCursor("notes");
  C->Open();
  std::map<int32_t, std::pair<std::string, std::string>> Rows;  // ID -> name, note
  for (int I = 1; I <= 30; ++I) {
    TBuffer B = Row(C, "n" + std::to_string(I), 0, true);
    // Length and letter both depend on I, so a note that ends up attached to the wrong row makes
    // the comparison with Got fail.
    const std::string Note(static_cast<size_t>(I * 13), static_cast<char>('a' + I % 26));
    ASSERT_EQ(C->OpenBlob(3, B.data(), false, false), 0);
    ASSERT_EQ(C->WriteBlob(3, B.data(), false, static_cast<int64_t>(Note.size()), Note.data(), 0), 0);
    C->InsertRecord(B.data(), false);
    Rows[IntOf(C, 1, B.data())] = {"n" + std::to_string(I), Note};
  }
  TBuffer B(C->RecordBufferSize);
  C->MoveToEnd();
  ASSERT_EQ(C->GetPriorRecord(B.data()), 0);
  // Deleting the record with the highest ID (30) checks that the new table still numbers past
  // deleted records. The insert at the end must get 31, not 30.
  C->DeleteRecord(B.data(), false);  // the last row number belongs to a deleted record now
  Rows.erase(30);
  const int R = C->GetRecordSize();
  C->Close();
  // Records 10 and 11 zeroed.
  const int64_t RecordsAt = 127 + 3 * 768;
  {
    std::fstream F(Path + "notes.DAT", std::ios::in | std::ios::out | std::ios::binary);
    // Records start after 127 bytes plus three field descriptors of 768 bytes each. Record N lies
    // at RecordsAt + (N-1)*R, so seeking to 9*R and writing 2*R zeros wipes the 10th and 11th
    // records.
    F.seekp(RecordsAt + 9 * R);
    const std::string Z(static_cast<size_t>(2 * R), '\0');
    F.write(Z.data(), static_cast<std::streamsize>(Z.size()));
  }
  // The zeroed records cannot be recovered, so Rows now holds exactly the rows the salvage should
  // keep.
  Rows.erase(10);
  Rows.erase(11);
  TDataDirectory* Work = Session->OpenDirectory("work", Path + "work/");
  std::filesystem::create_directory(Path + "work");
  const TSalvageResult S = SalvageTable(Path, Work, "notes", nullptr);
  // 27 kept = 30 inserted - 1 deleted - 2 zeroed. Only the zeroed records count as lost; the
  // deleted one is simply not carried over.
  EXPECT_EQ(S.Kept, 27u);
  EXPECT_EQ(S.Lost, 2u);
  TDataCursor K(Work);
  K.SetTableName("notes");
  K.Open();
  std::map<int32_t, std::pair<std::string, std::string>> Got;
  TBuffer G(K.RecordBufferSize);
  K.MoveToBegin();
  // Each record's BLOB is read in full: its size first, then a buffer of exactly that size, so
  // Note holds the whole value.
  while (K.GetNextRecord(G.data()) == 0) {
    int64_t Size = 0, Count = 0;
    ASSERT_EQ(K.OpenBlob(3, G.data(), false, false), 0);
    K.GetBlobSize(3, G.data(), false, Size);
    std::string Note(static_cast<size_t>(Size), '\0');
    K.ReadBlob(3, G.data(), false, Count, Size, Note.data(), 0);
    K.CloseBlob(3, G.data(), false);
    Got[IntOf(&K, 1, G.data())] = {NameOf(&K, G.data()), Note};
  }
  EXPECT_EQ(Got, Rows);
  TBuffer New = Row(&K, "new", 0, true);
  K.InsertRecord(New.data(), false);
  // 31 is one past the deleted record's 30, so the salvaged table kept its counter above every old
  // row number.
  EXPECT_EQ(IntOf(&K, 1, New.data()), 31);
  K.Close();
  EXPECT_TRUE(K.IsEncrypted());
  Session->CloseDirectory(Work);
}

}  // namespace
