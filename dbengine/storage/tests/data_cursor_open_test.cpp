// Cursor life cycle: creation of tables with their definition checks, open and close on the shared
// table, options while open, exclusive use and clones, header values of a closed table, index choice.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "dbengine/storage/tests/data_cursor_test_util.h"

using namespace cursortest;

namespace {

// The buffer starts full of the non-zero byte 0xAA, so the all-zero comparison after the read
// shows that GetNextRecord cleared every byte of it on end of file, not just some of them.
TEST_F(CursorTest, EmptyTableReportsCrackCodesAndZeroesTheBuffer) {
  CreatePeople();
  TDataCursor* C = OpenPeople();
  EXPECT_EQ(C->GetRecordCount(), 0);
  TBuffer B(C->RecordBufferSize, 0xAA);
  EXPECT_EQ(C->GetNextRecord(B.data()), ecEndOfFile);
  EXPECT_EQ(B, TBuffer(C->RecordBufferSize, 0));
  // After reading past the last row there is no current record, so GetCurrentRecord reports
  // ecNoCurrentRecord rather than returning a stale row.
  EXPECT_EQ(C->GetCurrentRecord(B.data(), false), ecNoCurrentRecord);
  // MoveToEnd followed by GetPriorRecord checks the backward direction: with no rows, the first
  // step back already gives ecBeginOfFile.
  C->MoveToEnd();
  EXPECT_EQ(C->GetPriorRecord(B.data()), ecBeginOfFile);
  // The same in natural order.
  C->SwitchIndex(kNaturalOrderIndex);
  EXPECT_EQ(C->GetNextRecord(B.data()), ecEndOfFile);
  EXPECT_EQ(C->GetCurrentRecord(B.data(), false), ecNoCurrentRecord);
}

TEST_F(CursorTest, OptionsWhileOpenAreRefusedAndLeaveTheCursorUnchanged) {
  CreatePeople();
  TDataCursor* C = OpenPeople();
  // Each of the three setters raises ecTableInUse while the cursor is active; the checks after
  // them show that a refused call leaves its property as it was.
  EXPECT_EQ(RaisedCode([&] { C->SetTableName("other"); }), ecTableInUse);
  EXPECT_EQ(RaisedCode([&] { C->SetExclusive(true); }), ecTableInUse);
  EXPECT_EQ(RaisedCode([&] { C->SetReadOnly(true); }), ecTableInUse);
  // OpenPeople opened the table by the bare name, and the stored name carries the added .DAT
  // extension.
  EXPECT_EQ(C->TableName, "people.DAT");
  EXPECT_FALSE(C->Exclusive);
  EXPECT_FALSE(C->ReadOnly);
  C->Close();
  // Once the cursor is closed, the setter is accepted: the surrounding spaces are trimmed and the
  // case is kept, so ' People.dat ' becomes 'People.dat', which still opens the table.
  C->SetTableName(" People.dat ");
  EXPECT_EQ(C->TableName, "People.dat");
  C->SetExclusive(true);
  C->Open();
  EXPECT_TRUE(C->Active);
}

TEST_F(CursorTest, ExclusiveOpenConflictsButACloneMayJoin) {
  CreatePeople();
  TDataCursor* A = OpenPeople();
  // The second argument asks for exclusive use; while A holds the table shared, B's open is
  // refused with ecAccessDenied and B stays inactive.
  TDataCursor* B = NewCursor("people", true);
  EXPECT_EQ(RaisedCode([&] { B->Open(); }), ecAccessDenied);
  EXPECT_FALSE(B->Active);
  TDataCursor* Clone = NewCursor("people", true);
  // Marked as a clone, this cursor joins the table A already holds even though it asked for
  // exclusive use, and it shares A's table object instead of opening a second one.
  Clone->SetCloned(true);
  Clone->Open();
  EXPECT_EQ(Clone->Table, A->Table);
  // Two plain cursors share one open table.
  TDataCursor* D = OpenPeople();
  EXPECT_EQ(D->Table, A->Table);
  // All three holders must close before B's exclusive open can succeed; leaving any of them open
  // would make that open raise.
  A->Close();
  Clone->Close();
  D->Close();
  // Once nobody holds it, an exclusive open succeeds and then excludes a shared one.
  B->Open();
  // E asks for shared use, and B's exclusive hold refuses it too, so the exclusion works in both
  // directions.
  TDataCursor* E = NewCursor("people");
  EXPECT_EQ(RaisedCode([&] { E->Open(); }), ecAccessDenied);
}

TEST_F(CursorTest, HeaderValuesAreReadWhileClosed) {
  // Create stores these values in the table header; the getters below read them before Open and
  // again after it, and both paths must agree.
  TCreateTableParams P;
  P.Fields = {Field("A", ftInteger)};
  P.Description = "lessons";
  P.UserMajorVersion = 3;
  P.UserMinorVersion = 7;
  P.BlobBlockSize = 1024;
  Create("hdr", P);
  TDataCursor* C = NewCursor("hdr");
  EXPECT_EQ(C->GetUserMajorVersion(), 3);
  EXPECT_EQ(C->GetUserMinorVersion(), 7);
  EXPECT_EQ(C->GetBlobBlockSize(), 1024);
  // No language was given in P, and the ID reads back as 0.
  EXPECT_EQ(C->GetLanguageID(), 0);
  EXPECT_EQ(C->GetDescription(), "lessons");
  EXPECT_FALSE(C->IsEncrypted());
  EXPECT_FALSE(C->Active);
  C->Open();
  EXPECT_EQ(C->GetUserMajorVersion(), 3);
  EXPECT_EQ(C->GetDescription(), "lessons");
  // A table without a primary key moves in natural order.
  EXPECT_TRUE(C->IsNaturalOrder());
}

TEST_F(CursorTest, CreateTableChecksDefinitionsAndExistence) {
  // Each case starts from a valid table of ID and NAME with a unique index on field 1, applies one
  // change, and expects Create to raise that case's code and leave no .DAT file on disk.
  struct TCase {
    const char* Name;
    std::function<void(TCreateTableParams&)> Change;
    uint16_t Code;
  };
  const std::vector<TCase> Cases = {
      {"string of 251", [](TCreateTableParams& P) { P.Fields[1] = Field("NAME", ftString, 251); },
       ecInvalidFieldDef},
      {"names differing in case", [](TCreateTableParams& P) { P.Fields.push_back(Field("name", ftInteger)); },
       ecDuplicateFieldName},
      {"name starting with a digit",
       [](TCreateTableParams& P) { P.Fields.push_back(Field("1X", ftInteger)); }, ecDuplicateFieldName},
      {"index on a BLOB",
       [](TCreateTableParams& P) {
         // Field numbers start at 1, so the BLOB added after ID and NAME is field 3, the one the
         // index names.
         P.Fields.push_back(Field("B", ftBlob));
         P.Indexes.push_back(Index("BB", {3}, false));
       },
       ecIndexFieldType},
      {"32 index descriptors",
       [](TCreateTableParams& P) {
         for (int I = 1; I < 32; ++I) P.Indexes.push_back(Index("I" + std::to_string(I), {2}, false));
       },
       ecIndexLimit},
      {"non-unique key of 521 bytes",
       [](TCreateTableParams& P) {
         // Per field, the layout checked in IndexChoiceByNameAndNumber uses a null byte plus the
         // string length plus a terminator: (1+251)+(1+251)+(1+16) makes 521 bytes for the three
         // strings.
         P.Fields.push_back(Field("S1", ftString, 250));
         P.Fields.push_back(Field("S2", ftString, 250));
         P.Fields.push_back(Field("S3", ftString, 15));
         P.Indexes.push_back(Index("BIG", {3, 4, 5}, false));
       },
       ecInvalidKeySize},
  };
  for (const TCase& K : Cases) {
    SCOPED_TRACE(K.Name);
    TCreateTableParams P;
    P.Fields = {Field("ID", ftInteger), Field("NAME", ftString, 20)};
    P.Indexes = {Index("", {1}, true)};
    K.Change(P);
    EXPECT_EQ(RaisedCode([&] { Create("bad", P); }), K.Code);
    // The file check shows that each refused definition is rejected before anything is written.
    EXPECT_FALSE(std::filesystem::exists(Path + "bad.DAT"));
  }
  // 31 descriptors (the primary and 30 secondary indexes) are accepted.
  TCreateTableParams P;
  P.Fields = {Field("ID", ftInteger), Field("NAME", ftString, 20)};
  P.Indexes = {Index("", {1}, true)};
  for (int I = 1; I < 31; ++I) P.Indexes.push_back(Index("I" + std::to_string(I), {2}, false));
  Create("many", P);
  TDataCursor* C = NewCursor("many");
  C->Open();
  // 31 descriptors give a count of 30, so GetIndexCount counts only the secondary indexes; the
  // replaced table with no indexes at all gives 0 below.
  EXPECT_EQ(C->GetIndexCount(), 30);
  C->Close();
  // Existing table: refused without overwrite, replaced with it.
  EXPECT_EQ(RaisedCode([&] { Create("many", P); }), ecTableExists);
  TCreateTableParams Q;
  Q.Fields = {Field("X", ftInteger)};
  Q.Overwrite = true;
  Create("many", Q);
  // C was bound to 'many' before the replacement; reopening it reads the new definition, with one
  // field and no secondary index.
  C->Open();
  EXPECT_EQ(C->GetIndexCount(), 0);
  EXPECT_EQ(C->FieldCount, 1);
}

TEST_F(CursorTest, CreateTableNeedsAnExclusiveWritableCursor) {
  // CreateTable is called on the cursor directly rather than through the Create helper. A shared
  // cursor gets ecNeedExclusive, and one that is exclusive but read-only gets ecAccessDenied.
  TDataCursor* C = NewCursor("t");
  TCreateTableParams P;
  P.Fields = {Field("X", ftInteger)};
  Number(P.Fields);
  EXPECT_EQ(RaisedCode([&] { C->CreateTable(P); }), ecNeedExclusive);
  C->SetExclusive(true);
  C->SetReadOnly(true);
  EXPECT_EQ(RaisedCode([&] { C->CreateTable(P); }), ecAccessDenied);
}

TEST_F(CursorTest, IndexChoiceByNameAndNumber) {
  CreatePeople();
  TDataCursor* C = OpenPeople();
  // The primary index is number 0 and unique. By the layout checked below, its 5-byte key is a
  // null byte plus the 4-byte integer ID, with no row number.
  EXPECT_EQ(C->IndexNo, 0);
  EXPECT_TRUE(C->Unique);
  EXPECT_EQ(C->KeySize, 5);
  // The name lookup ignores case: 'byname' selects index 1, and IndexName reports it upper-cased.
  C->SetIndexName("byname");
  EXPECT_EQ(C->IndexNo, 1);
  EXPECT_EQ(C->IndexName, "BYNAME");
  EXPECT_FALSE(C->Unique);
  EXPECT_EQ(C->KeySize, 1 + 21 + 4);  // null byte, string of 20 + terminator, row number
  // An unknown name raises and leaves the chosen index unchanged.
  EXPECT_EQ(RaisedCode([&] { C->SetIndexName("nothere"); }), ecInvalidIndexName);
  EXPECT_EQ(C->IndexNo, 1);
  uint8_t D[120];
  // The descriptor asked for under the natural-order number comes back as 120 zero bytes.
  C->GetIndexDesc(kNaturalOrderIndex, D);
  EXPECT_EQ(std::vector<uint8_t>(D, D + 120), std::vector<uint8_t>(120, 0));
}

TEST_F(CursorTest, AddAndDeleteIndexNeedExclusiveUse) {
  CreatePeople();
  TDataCursor* C = OpenPeople();
  // Adding an index to a table held shared is refused; the cursor has to be reopened with
  // exclusive use.
  EXPECT_EQ(RaisedCode([&] { C->AddIndex(Index("BYAGE", {3}, false)); }), ecNeedExclusive);
  C->Close();
  C->SetExclusive(true);
  C->Open();
  Insert(C, "Ala", 30);
  Insert(C, "Ola", 20);
  Insert(C, "Ela", 20);
  // The new index is on field 3, AGE, and is not unique. Ola and Ela are both 20 and come out in
  // insertion order, ahead of Ala at 30.
  C->AddIndex(Index("BYAGE", {3}, false));
  EXPECT_EQ(C->GetIndexCount(), 2);
  C->SetIndexName("BYAGE");
  EXPECT_EQ(Scan(C), (std::vector<std::string>{"Ola", "Ela", "Ala"}));
  // A unique index over duplicates is refused naming it; no record is lost and no index remains.
  EXPECT_EQ(RaisedCode([&] { C->AddIndex(Index("UAGE", {3}, true)); }), ecKeyViolation);
  EXPECT_EQ(C->GetIndexCount(), 2);
  EXPECT_EQ(C->GetRecordCount(), 3);
  EXPECT_EQ(RaisedCode([&] { C->DeleteIndex("NOPE"); }), ecInvalidIndexName);
  C->DeleteIndex("BYAGE");
  EXPECT_EQ(C->GetIndexCount(), 1);
  // Deleting the index the cursor stood on puts it back on index 0, whose scan returns the rows in
  // insertion order.
  EXPECT_EQ(C->IndexNo, 0);
  EXPECT_EQ(Scan(C), (std::vector<std::string>{"Ala", "Ola", "Ela"}));
}

}  // namespace

namespace {

TEST_F(CursorTest, AnEncryptedTableNeedsItsPassword) {
  TCreateTableParams P;
  P.Fields = {Field("A", ftInteger)};
  P.Encrypted = true;
  P.Password = "Sekret";
  Create("locked", P);
  EXPECT_FALSE(Session->HasPassword("Sekret"));  // only for the time of the creation
  TDataCursor* C = NewCursor("locked");
  // With no password in the session and no handler set, Open raises ecNoRights and leaves the
  // cursor closed.
  EXPECT_EQ(RaisedCode([&] { C->Open(); }), ecNoRights);
  EXPECT_FALSE(C->Active);
  int Asked = 0;
  // The handler adds a password and returns true to ask for another attempt. On its first call it
  // adds the wrong case, so Open must call it twice, and the count of 2 checks that retry.
  C->OnPasswordRequest = [&](TDataCursor*) {
    ++Asked;
    Session->AddPassword(Asked == 1 ? "sekret" : "Sekret");  // passwords compare with case
    return true;
  };
  C->Open();
  EXPECT_EQ(Asked, 2);
  EXPECT_TRUE(C->IsEncrypted());
  int32_t V = 9;
  TBuffer B(C->RecordBufferSize);
  // InitRecord prepares the buffer before field 1 is set to 9; that value is read back after
  // reopening, which shows the encrypted row survives a close.
  C->InitRecord(B.data());
  C->PutField(1, B.data(), false, &V);
  C->InsertRecord(B.data(), false);
  C->Close();
  EXPECT_TRUE(C->IsEncrypted());
  C->Open();
  C->MoveToBegin();
  ASSERT_EQ(C->GetNextRecord(B.data()), 0);
  EXPECT_EQ(IntOf(C, 1, B.data()), 9);
  // A password that does not fit the rules is refused before anything is made.
  TCreateTableParams Q;
  Q.Fields = {Field("A", ftInteger)};
  Q.Encrypted = true;
  // This 16-character password is refused, while the 6-character 'Sekret' above was accepted.
  Q.Password = "sixteen-chars-xx";
  EXPECT_EQ(RaisedCode([&] { Create("badpass", Q); }), ecInvalidPassword);
}

TEST_F(CursorTest, EmptyRenameAndDeleteTable) {
  CreatePeople();
  TDataCursor* C = OpenPeople();
  Insert(C, "Ala", 1);
  // With the table held shared, EmptyTable needs exclusive use, and DeleteTable is refused while
  // this very cursor still holds the table open.
  EXPECT_EQ(RaisedCode([&] { C->EmptyTable(); }), ecNeedExclusive);
  EXPECT_EQ(RaisedCode([&] { C->DeleteTable(); }), ecTableInUse);
  C->Close();
  C->SetExclusive(true);
  C->Open();
  C->EmptyTable();
  EXPECT_EQ(C->GetRecordCount(), 0);
  TBuffer B(C->RecordBufferSize);
  EXPECT_EQ(C->GetNextRecord(B.data()), ecEndOfFile);
  Insert(C, "Ola", 2);
  C->Close();
  // RenameTable runs on the closed cursor and removes the old .DAT name; the cursor is pointed at
  // the new name with SetTableName before it is reopened.
  C->RenameTable("persons");
  EXPECT_FALSE(std::filesystem::exists(Path + "people.DAT"));
  C->SetTableName("persons");
  C->Open();
  EXPECT_EQ(C->GetRecordCount(), 1);
  C->Close();
  // DeleteTable removes both the .DAT and the .IDX file, so a later open fails with ecInvalidPath.
  C->DeleteTable();
  EXPECT_FALSE(std::filesystem::exists(Path + "persons.DAT"));
  EXPECT_FALSE(std::filesystem::exists(Path + "persons.IDX"));
  EXPECT_EQ(RaisedCode([&] { C->Open(); }), ecInvalidPath);
}

// A table whose files nobody may write opens read-only for every user, root included: EmptyTable
// and DeleteTable are refused and its rows stay. Files that their owner or group may write (a
// class's shared folder) are written as before.
TEST_F(CursorTest, ATableNobodyMayWriteStaysReadOnlyWhoeverRunsTheProgram) {
  struct TCase {
    mode_t Mode;
    bool ReadOnly;
  };
  // In 0444 nobody may write; 0644 lets the owner write and 0664 the group as well, so only the
  // first case must open read-only.
  for (const TCase& M : {TCase{0444, true}, TCase{0644, false}, TCase{0664, false}}) {
    SCOPED_TRACE(M.Mode);
    // Each round makes the table anew, so the round before must have deleted it. The read-only
    // round does that only after restoring write access.
    CreatePeople();
    TDataCursor* C = OpenPeople();
    Insert(C, "Ala", 1);
    Insert(C, "Ola", 2);
    C->Close();
    // Both the data file and the index file get the mode before the exclusive reopen that sets
    // FilesReadOnly.
    for (const char* F : {"people.DAT", "people.IDX"}) ASSERT_EQ(chmod((Path + F).c_str(), M.Mode), 0);
    C->SetExclusive(true);
    C->Open();
    EXPECT_EQ(C->FilesReadOnly, M.ReadOnly);
    // The expected code is 0 in the writable cases, where RaisedCode must see no error.
    EXPECT_EQ(RaisedCode([&] { C->EmptyTable(); }), M.ReadOnly ? ecAccessDenied : 0);
    EXPECT_EQ(C->GetRecordCount(), M.ReadOnly ? 2 : 0);
    C->Close();
    EXPECT_EQ(RaisedCode([&] { C->DeleteTable(); }), M.ReadOnly ? ecAccessDenied : 0);
    EXPECT_EQ(std::filesystem::exists(Path + "people.DAT"), M.ReadOnly);
    if (M.ReadOnly) {
      // Restoring 0644 lets this round's delete and the next round's CreatePeople succeed; the
      // shared reopen first shows that both rows survived the refused empty and delete.
      for (const char* F : {"people.DAT", "people.IDX"}) chmod((Path + F).c_str(), 0644);
      C->SetExclusive(false);
      C->Open();
      EXPECT_EQ(Scan(C), (std::vector<std::string>{"Ala", "Ola"}));
      C->Close();
      C->DeleteTable();
    }
  }
}

}  // namespace

namespace {

TEST_F(CursorTest, ATableThatFailsToOpenIsNotLeftHalfOpen) {
  CreatePeople();
  {
    // Opening the .DAT file for reading and writing and putting the byte 9 at kDatVersion
    // overwrites the version stored in its header.
    std::fstream F(Path + "people.DAT", std::ios::in | std::ios::out | std::ios::binary);
    F.seekp(kDatVersion);
    F.put(9);
  }
  TDataCursor* C = NewCursor("people");
  EXPECT_EQ(RaisedCode([&] { C->Open(); }), ecWrongVersion);
  // A second open raises the same code, so the first failure left no partly opened state behind,
  // and the directory's FindTable returns null.
  EXPECT_EQ(RaisedCode([&] { C->Open(); }), ecWrongVersion);
  EXPECT_FALSE(C->Active);
  EXPECT_EQ(Dir->FindTable("people", false), nullptr);
}

// Every public operation whose cursor must be open, called on a cursor that was opened and closed
// again (its table name kept): each raises 0x2B06 naming the table, none crashes. Each runs in a
// forked child, so that a crash is reported as that operation's failure.
TEST_F(CursorTest, EveryOperationOfAnOpenCursorRaisesInvalidHandleNamingTheTableWhenClosed) {
  CreatePeople();
  TDataCursor* C = OpenPeople();
  TBuffer B(4096), K(4096), Mark(4096);
  // The bookmark is taken while the cursor is open, so SetToBookmark and CompareBookmarks get one
  // that was valid. The cursor is then closed, keeping its table name for the message.
  C->GetBookmark(Mark.data());
  C->Close();
  TRecordsBitmap Bits;
  // A zeroed descriptor and buffers of 4096 bytes give every call arguments it can take, so a
  // failure points at the closed cursor, not at a short buffer.
  std::array<uint8_t, 120> Desc{};
  using TOp = std::function<void()>;
  const std::vector<std::pair<std::string, TOp>> Ops = {
      {"EmptyTable", [&] { C->EmptyTable(); }},
      {"AddIndex", [&] { C->AddIndex(Index("BYAGE", {3}, false)); }},
      {"DeleteIndex", [&] { C->DeleteIndex("BYNAME"); }},
      {"ChangeIndexes", [&] { C->ChangeIndexes([] {}); }},
      {"BuildIndexesFromRecords", [&] { C->BuildIndexesFromRecords({}); }},
      {"SetTableInfo", [&] { C->SetTableInfo("d", "", 0, 1, 0); }},
      {"SetIndexDescriptor", [&] { C->SetIndexDescriptor(1, Desc.data()); }},
      {"RenameIndex", [&] { C->RenameIndex(1, "X", nullptr); }},
      {"BackupIndexFile", [&] { C->BackupIndexFile(); }},
      {"RestoreIndexFile", [&] { C->RestoreIndexFile(false, true); }},
      {"GetIndexCount", [&] { C->GetIndexCount(); }},
      {"HasNoPrimaryKey", [&] { C->HasNoPrimaryKey(); }},
      {"FirstKeyedOrder", [&] { C->FirstKeyedOrder(); }},
      {"SetIndexNo", [&] { C->SetIndexNo(1); }},
      {"SwitchIndex", [&] { C->SwitchIndex(1); }},
      {"SetIndexName", [&] { C->SetIndexName("BYNAME"); }},
      {"GetIndexDesc", [&] { C->GetIndexDesc(0, Desc.data()); }},
      {"GetRecordCount", [&] { C->GetRecordCount(); }},
      {"GetSequenceNumber", [&] { C->GetSequenceNumber(); }},
      {"MoveToBegin", [&] { C->MoveToBegin(); }},
      {"MoveToEnd", [&] { C->MoveToEnd(); }},
      {"GetNextRecord", [&] { C->GetNextRecord(B.data()); }},
      {"GetPriorRecord", [&] { C->GetPriorRecord(B.data()); }},
      {"GetCurrentRecord", [&] { C->GetCurrentRecord(B.data(), false); }},
      {"GotoSequence", [&] { C->GotoSequence(1); }},
      {"CopyCurrentRecord", [&] { C->CopyCurrentRecord(B.data()); }},
      {"SetToCursor", [&] { C->SetToCursor(C); }},
      {"BuildKey", [&] { C->BuildKey(B.data(), K.data()); }},
      {"CompareKeys", [&] { C->CompareKeys(B.data(), K.data(), 4); }},
      {"FindKey", [&] { C->FindKey(true, K.data(), B.data(), 0, false, 1); }},
      {"SearchKey", [&] { C->SearchKey(K.data(), false); }},
      {"SetRange", [&] { C->SetRange(true, K.data(), 1, K.data(), 1); }},
      {"CancelRange", [&] { C->CancelRange(); }},
      {"InitRecord", [&] { C->InitRecord(B.data()); }},
      {"ValidateRecord", [&] { C->ValidateRecord(B.data()); }},
      {"InsertRecord", [&] { C->InsertRecord(B.data(), false); }},
      {"AppendRecords", [&] { C->AppendRecords(B.data(), 1); }},
      {"ModifyRecord", [&] { C->ModifyRecord(B.data(), true, false); }},
      {"DeleteRecord", [&] { C->DeleteRecord(B.data(), false); }},
      {"LockRecord", [&] { C->LockRecord(1); }},
      {"UnlockRecord", [&] { C->UnlockRecord(1); }},
      {"IsRecordLocked", [&] { C->IsRecordLocked(); }},
      {"LockSlot", [&] { C->LockSlot(1); }},
      {"UnlockSlot", [&] { C->UnlockSlot(1); }},
      {"GetRecordSize", [&] { C->GetRecordSize(); }},
      {"GetFieldDesc", [&] { C->GetFieldDesc(1, B.data()); }},
      {"GetField",
       [&] {
         bool Blank;
         C->GetField(1, B.data(), Blank, K.data());
       }},
      {"PutField", [&] { C->PutField(2, B.data(), false, "x"); }},
      {"GetPhysicalFieldDesc", [&] { C->GetPhysicalFieldDesc(1, B.data()); }},
      {"GetPhysicalField",
       [&] {
         bool Blank;
         C->GetPhysicalField(1, B.data(), Blank, K.data());
       }},
      {"PutPhysicalField", [&] { C->PutPhysicalField(2, B.data(), false, "x"); }},
      {"GetFieldDescByName", [&] { C->GetFieldDescByName("NAME"); }},
      {"SetFieldMap", [&] { C->SetFieldMap({}); }},
      {"OpenBlob", [&] { C->OpenBlob(1, B.data(), false, false); }},
      {"CloseBlob", [&] { C->CloseBlob(1, B.data(), false); }},
      {"ReadBlob",
       [&] {
         int64_t N = 0;
         C->ReadBlob(1, B.data(), false, N, 1, K.data(), 0);
       }},
      {"WriteBlob", [&] { C->WriteBlob(1, B.data(), false, 1, K.data(), 0); }},
      {"TruncateBlob", [&] { C->TruncateBlob(1, B.data(), false, 0); }},
      {"GetBlobSize",
       [&] {
         int64_t N = 0;
         C->GetBlobSize(1, B.data(), false, N);
       }},
      {"GetBookmarkSize", [&] { C->GetBookmarkSize(); }},
      {"GetBookmark", [&] { C->GetBookmark(B.data()); }},
      {"SetToBookmark", [&] { C->SetToBookmark(Mark.data(), true, false); }},
      {"CompareBookmarks", [&] { C->CompareBookmarks(Mark.data(), Mark.data()); }},
      {"GetBlobRevision", [&] { C->GetBlobRevision(1, B.data(), false); }},
      {"SetBlobRevision", [&] { C->SetBlobRevision(1, B.data(), false, 1); }},
      {"FreeBlobs", [&] { C->FreeBlobs(true); }},
      {"HoldReadLock", [&] { C->HoldReadLock(); }},
      {"ReleaseReadLock", [&] { C->ReleaseReadLock(); }},
      {"BeginRead", [&] { C->BeginRead(); }},
      {"EndRead", [&] { C->EndRead(); }},
      {"BeginWrite", [&] { C->BeginWrite(); }},
      {"EndWrite", [&] { C->EndWrite(); }},
      {"Refresh", [&] { C->Refresh(); }},
      {"BytewiseKeyOrder", [&] { C->BytewiseKeyOrder(0); }},
      {"AddFilter", [&] { C->AddFilter(nullptr, "AGE > 1", false, false, true, false, nullptr, true); }},
      {"DropFilter", [&] { C->DropFilter(nullptr); }},
      {"ActivateFilter", [&] { C->ActivateFilter(nullptr); }},
      {"DeactivateFilter", [&] { C->DeactivateFilter(nullptr); }},
      {"SetFilterExpression", [&] { C->SetFilterExpression(nullptr, nullptr); }},
      {"CloneCursor", [&] { delete C->CloneCursor(); }},
      {"PhysicalRecordCount", [&] { C->PhysicalRecordCount(); }},
      {"LiveRecordCount", [&] { C->LiveRecordCount(); }},
      {"HighestRowNumber", [&] { C->HighestRowNumber(); }},
      {"IsNaturalOrder", [&] { C->IsNaturalOrder(); }},
      {"SlotKeyLength", [&] { C->SlotKeyLength(0); }},
      {"CompareSlotKeys", [&] { C->CompareSlotKeys(0, B.data(), K.data()); }},
      {"CountKeyRangeOn",
       [&] {
         bool Aborted = false;
         C->CountKeyRangeOn(0, B.data(), K.data(), Aborted);
       }},
      {"MarkKeyRangeOn",
       [&] {
         bool Aborted = false;
         C->MarkKeyRangeOn(0, B.data(), K.data(), Aborted, Bits);
       }},
      {"CountKeyRange",
       [&] {
         bool Aborted = false;
         C->CountKeyRange(B.data(), K.data(), Aborted);
       }},
      {"MarkKeyRange",
       [&] {
         bool Aborted = false;
         C->MarkKeyRange(B.data(), K.data(), Aborted, Bits);
       }},
      {"FilterBitmap",
       [&] {
         bool Aborted = false;
         C->FilterBitmap(
             Bits, [](const uint8_t*, uint32_t) { return true; }, Aborted, 0);
       }},
      {"FindIndexOnField", [&] { C->FindIndexOnField(2, false, true); }},
      {"FillKeyLow", [&] { C->FillKeyLow(0, K.data(), 1); }},
      {"FillKeyHigh", [&] { C->FillKeyHigh(0, K.data(), 1); }},
      {"LowestKey", [&] { C->LowestKey(0, K.data()); }},
      {"HighestKey", [&] { C->HighestKey(0, K.data()); }},
      {"SortTable", [&] { C->SortTable({2}, {false}, false, false, false); }},
      {"SetFieldCalculation", [&] { C->SetFieldCalculation(1, nullptr); }},
      {"ComputeCalculatedFields", [&] { C->ComputeCalculatedFields(B.data()); }},
  };
  for (const auto& [Name, Op] : Ops) {
    std::string Said;
    const int Status = RunInChild(
        [&](std::string& Out) {
          Out = "no error";
          // The engine error's code and message are joined into one text, so a single comparison
          // checks both; any other exception is reported by its own text instead.
          try {
            Op();
          } catch (const EVXDBEngineError& E) {
            Out = std::to_string(E.ErrorCode()) + " " + E.Message();
          } catch (const std::exception& E) {
            Out = std::string("another error: ") + E.what();
          }
          // The child returns 0 whatever happened. Only a signal, which RunInChild reports as 100
          // plus the signal number, marks a crash.
          return 0;
        },
        Said);
    ASSERT_NE(Status, -1) << "no pipe";
    // A crash counts as that operation's failure, and the loop goes on with the next one instead
    // of stopping.
    if (Status >= 100) {
      ADD_FAILURE() << Name << ": the process ended with signal " << Status - 100;
      continue;
    }
    // Every operation must produce the same code and a message naming people.DAT, the name kept
    // after Close.
    EXPECT_EQ(Said, std::to_string(ecInvalidFileHandle) +
                        " VXDB Engine Error # 11014 Invalid file handle for table 'people.DAT'")
        << Name;
  }
}

TEST_F(CursorTest, CloseForgetsThePasswordHandler) {
  CreatePeople();
  TDataCursor* C = NewCursor("people");
  int Asked = 0;
  // The handler counts its calls and always returns true; the check after Close needs only that it
  // was installed.
  C->SetPasswordHandler(nullptr, [&](void*) { return ++Asked > 0; });
  C->Open();
  C->Close();
  // After Close, OnPasswordRequest is empty, so a handler set before Open does not outlive it.
  EXPECT_FALSE(C->OnPasswordRequest);
}

}  // namespace
