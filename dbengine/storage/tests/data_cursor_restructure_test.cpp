// Restructuring tables on disk and in memory: values, row numbers and the last auto-increment value
// survive every way of restructuring, a value that does not convert leaves the old files as they
// were, and a failure while the new files take the old ones' place leaves the old table or, from
// the commit on, the new one.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>

#include "dbengine/storage/journal.h"
#include "dbengine/storage/table_check.h"
#include "dbengine/storage/tests/data_cursor_test_util.h"

namespace {

using namespace cursortest;

std::string ReadFileBytes(const std::string& Name) {
  std::ifstream F(Name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(F), std::istreambuf_iterator<char>());
}

class RestructureTest : public CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    Private = Path + "priv/";
    std::filesystem::create_directories(Private);
    Session->SetPrivateDir(Private);
  }
  void TearDown() override {
    RestructureStepHook = nullptr;
    CursorTest::TearDown();
  }
  // people: ID autoinc, NAME string 20, AGE integer; 5 rows, row 2 and 4 deleted, so the row
  // numbers left are 1, 3, 5 and the last auto-increment value is 5.
  void Fill() {
    CreatePeople();
    TDataCursor* C = OpenPeople(true);
    for (auto [Name, Age] : std::vector<std::pair<std::string, int>>{
             {"ala", 30}, {"bob", 40}, {"cyryl", 50}, {"dan", 60}, {"ewa", 70}})
      Insert(C, Name, Age);
    TBuffer B(C->RecordBufferSize);
    C->SetIndexNo(0);
    for (int Id : {2, 4}) {
      C->MoveToBegin();
      while (C->GetNextRecord(B.data()) == 0)
        if (IntOf(C, 1, B.data()) == Id) {
          C->DeleteRecord(B.data(), false);
          break;
        }
    }
    C->Close();
  }
  // The present definition of a table as the restructure takes it.
  TRestructureParams Current(const std::string& Table = "people") {
    TDataCursor* C = NewCursor(Table, true);
    C->Open();
    TRestructureParams P = DefinitionOf(C);
    C->Close();
    return P;
  }
  void Restructure(TRestructureParams P, const std::string& Table = "people") {
    TDataCursor* C = NewCursor(Table, true);
    C->RestructureTable(std::move(P));
    EXPECT_FALSE(C->Active);
  }
  // Row number -> every field value as text, in natural order.
  std::map<uint32_t, std::vector<std::string>> Rows(const std::string& Table = "people") {
    TDataCursor* C = NewCursor(Table);
    C->Open();
    C->SetIndexNo(kNaturalOrderIndex);
    std::map<uint32_t, std::vector<std::string>> R;
    TBuffer B(C->RecordBufferSize);
    C->MoveToBegin();
    while (C->GetNextRecord(B.data()) == 0) {
      std::vector<std::string>& Row = R[LoadU32(B.data() + 5)];
      for (int F = 1; F <= C->FieldCount; ++F) {
        uint8_t Desc[768];
        C->GetFieldDesc(F, Desc);
        bool Blank = true;
        uint8_t V[512] = {};
        C->GetField(F, B.data(), Blank, V);
        if (Blank) {
          Row.push_back("<null>");
        } else if (Desc[kFieldDescTypeOffset] == ftString) {
          Row.push_back(reinterpret_cast<char*>(V));
        } else if (Desc[kFieldDescTypeOffset] == ftBlob) {
          int64_t Size = 0, Count = 0;
          EXPECT_EQ(C->OpenBlob(F, B.data(), false, false), 0);
          C->GetBlobSize(F, B.data(), false, Size);
          std::string S(static_cast<size_t>(Size), '\0');
          if (Size > 0) C->ReadBlob(F, B.data(), false, Count, Size, S.data(), 0);
          C->CloseBlob(F, B.data(), false);
          Row.push_back(S);
        } else {
          int32_t I;
          std::memcpy(&I, V, 4);
          Row.push_back(std::to_string(I));
        }
      }
    }
    C->Close();
    return R;
  }
  uint32_t LastAutoInc(const std::string& Table = "people") {
    TDataCursor* C = NewCursor(Table, true);
    C->Open();
    const uint32_t V = TableFileAccess(C->Table)->DataFile()->LastAutoInc();
    C->Close();
    return V;
  }
  // The table files of the directory (the directory's journal, kept while it is in use, is not one).
  std::map<std::string, std::string> Files() {
    std::map<std::string, std::string> M;
    for (const auto& E : std::filesystem::directory_iterator(Path))
      if (E.is_regular_file() && E.path().filename() != kJournalName)
        M[E.path().filename().string()] = ReadFileBytes(E.path().string());
    return M;
  }
  // The table files as Before holds them (new files, so that nothing kept open takes them for the
  // old ones); those only After holds are removed.
  void PutBack(const std::map<std::string, std::string>& Before,
               const std::map<std::string, std::string>& After) {
    for (const auto& [Name, Bytes] : After) std::filesystem::remove(Path + Name);
    for (const auto& [Name, Bytes] : Before) {
      std::filesystem::remove(Path + Name);
      std::ofstream(Path + Name, std::ios::binary) << Bytes;
    }
  }
  std::string Private;
};

using TRows = std::map<uint32_t, std::vector<std::string>>;

// Fill leaves rows 1, 3 and 5, so the expected map holds only those row numbers, and the expected
// text lists the fields in their new order: CITY, ID, FULLNAME.
TEST_F(RestructureTest, AddDropRedefineAndReorderKeepValuesRowNumbersAndAutoInc) {
  Fill();
  TRestructureParams P = Current();
  // New field CITY (number 9) first, NAME widened to 30 and renamed, AGE dropped, a new index on
  // CITY and the name index kept.
  auto City = Field("CITY", ftString, 10);
  // The first two bytes of a field descriptor hold its field number. Number 9 matches none of the
  // existing fields 1 to 3, so CITY is added as a new field.
  SetU16(City.data(), 9);
  // P.Fields[1] is NAME. It is widened and renamed in place, so it keeps its old field number and
  // its values follow it.
  P.Fields[1][kFieldDescDeclaredSizeOffset] = 30;
  SetShortString(P.Fields[1].data() + kFieldDescNameOffset, 30, "FULLNAME");
  // AGE is dropped because it is left out of the list. The order of this vector is the new field
  // order: CITY, ID, FULLNAME.
  P.Fields = {City, P.Fields[0], P.Fields[1]};
  // The new index names its key by CITY's number in P, which is 9, not by CITY's new position 1.
  P.Indexes.push_back(Index("BYCITY", {9}, false));
  Restructure(P);
  EXPECT_EQ(Rows(),
            (TRows{{1, {"<null>", "1", "ala"}}, {3, {"<null>", "3", "cyryl"}}, {5, {"<null>", "5", "ewa"}}}));
  EXPECT_EQ(LastAutoInc(), 5u);
  // The indexes follow their fields to their new positions.
  TDataCursor* C = OpenPeople(true);
  // GetIndexCount does not count the primary index 0. The count of 2 is BYNAME plus BYCITY.
  EXPECT_EQ(C->GetIndexCount(), 2);
  C->SetIndexName("BYNAME");
  EXPECT_EQ(Scan(C).size(), 3u);
  uint8_t X[120];
  C->GetIndexDesc(1, X);
  // BYNAME's key has moved to FULLNAME, which is now the third field.
  EXPECT_EQ(GetU16(X + kIndexDescFieldNumbersOffset), 3);
  C->GetIndexDesc(0, X);
  // The primary index's key, ID, is now the second field.
  EXPECT_EQ(GetU16(X + kIndexDescFieldNumbersOffset), 2);
  // A new row continues after the old last auto-increment value.
  TBuffer B(C->RecordBufferSize);
  C->InitRecord(B.data());
  C->InsertRecord(B.data(), false);
  C->Close();
  // The new row gets row number 6, one past the last auto-increment value of 5, even though row 5
  // was the last one left.
  EXPECT_EQ(Rows().rbegin()->first, 6u);
  // No work files are left in the private directory or the table's.
  EXPECT_EQ(Files().size(), 2u);
  EXPECT_TRUE(std::filesystem::is_empty(Private));
}

TEST_F(RestructureTest, APrivateDirectoryThatIsTheTablesOwnWorksToo) {
  Fill();
  Session->SetPrivateDir(Path);
  // The restructure must release every directory reference it takes, even when the private
  // directory is the table's own.
  const uint32_t Refs = Dir->RefCount;
  TRestructureParams P = Current();
  P.Fields[1][kFieldDescDeclaredSizeOffset] = 25;
  Restructure(P);
  EXPECT_EQ(Dir->RefCount, Refs);
  EXPECT_EQ(Files().size(), 2u);
  EXPECT_EQ(Rows(), (TRows{{1, {"1", "ala", "30"}}, {3, {"3", "cyryl", "50"}}, {5, {"5", "ewa", "70"}}}));
}

TEST_F(RestructureTest, IndexOnlyAndDescriptorOnlyChangesLeaveTheRecordsAlone) {
  Fill();
  // The old data file is kept so the record area can be compared byte for byte after a change that
  // should not rewrite records.
  const std::string DataBefore = ReadFileBytes(Path + "people.DAT");
  // The comparison starts after a 127-byte header and the three 768-byte field descriptors, at 127
  // + 2304 = 2431.
  const std::size_t RecordsAt = 127 + 3 * 768;
  TRestructureParams P = Current();
  P.Indexes.push_back(Index("BYAGE", {3}, false));
  P.Indexes[1] = Index("BYNAME2", {2}, false);  // the same key under another name
  SetShortString(P.Fields[2].data() + kFieldDescDescriptionOffset, 50, "years");
  P.Description = "people we know";
  P.UserMajorVersion = 3;
  Restructure(P);
  const std::string DataAfter = ReadFileBytes(Path + "people.DAT");
  // The same size shows that no record was rewritten or moved.
  ASSERT_EQ(DataAfter.size(), DataBefore.size());
  EXPECT_EQ(DataAfter.substr(RecordsAt), DataBefore.substr(RecordsAt));
  TDataCursor* C = OpenPeople(true);
  EXPECT_EQ(C->GetDescription(), "people we know");
  EXPECT_EQ(C->GetUserMajorVersion(), 3);
  EXPECT_EQ(C->FieldDescs[2].Description(), "years");
  C->SetIndexName("BYAGE");
  TBuffer B(C->RecordBufferSize);
  std::vector<int> Ages;
  C->MoveToBegin();
  while (C->GetNextRecord(B.data()) == 0) Ages.push_back(IntOf(C, 3, B.data()));
  EXPECT_EQ(Ages, (std::vector<int>{30, 50, 70}));
  C->SetIndexName("BYNAME2");
  EXPECT_EQ(Scan(C), (std::vector<std::string>{"ala", "cyryl", "ewa"}));
  C->Close();
  EXPECT_EQ(LastAutoInc(), 5u);
}

// Each case must raise its error code and leave every table file byte-identical. All cases run
// against the same files, so each one also starts from an untouched table.
TEST_F(RestructureTest, FailuresLeaveTheOldFilesByteIdentical) {
  Fill();
  const auto Before = Files();
  struct TCase {
    const char* What;
    std::function<void(TRestructureParams&)> Change;
    uint16_t Code;
  } Cases[] = {
      {"name too long for its new size",
       [](TRestructureParams& P) { P.Fields[1][kFieldDescDeclaredSizeOffset] = 3; }, ecInvalidFieldDef},
      {"integer to string without a converter",
       [](TRestructureParams& P) { P.Fields[2] = Field("AGE", ftString, 5), SetU16(P.Fields[2].data(), 3); },
       ecInvalidFieldDef},
      {"a unique index over equal values",
       [](TRestructureParams& P) {
         P.Fields[2][kFieldDescDeclaredScaleOffset] = 0;
         P.Indexes[0] = Index("", {1}, true);
         P.Indexes[1] = Index("BYNAME", {2}, false);
         P.Indexes.push_back(Index("ONE", {3}, true));
         // This converter writes zero into every value it is given. The values under the unique
         // index ONE therefore all become equal.
         P.Convert = [](const TFieldDescriptor&, const void*, const TFieldDescriptor&, void* Dest) {
           std::memset(Dest, 0, 4);
           return true;
         };
         P.Fields[2][kFieldDescRequiredOffset] = 1;  // forces the rewrite
       },
       ecKeyViolation},
      {"an unknown key field", [](TRestructureParams& P) { P.Indexes.push_back(Index("BAD", {7}, false)); },
       ecInvalidIndexField},
  };
  for (const TCase& K : Cases) {
    TRestructureParams P = Current();
    K.Change(P);
    // RaisedCode runs the lambda and returns the error code it raised. The case name is printed
    // when the check fails.
    EXPECT_EQ(RaisedCode([&] { Restructure(P); }), K.Code) << K.What;
    EXPECT_EQ(Files(), Before) << K.What;
  }
  // Four failed attempts in a row still leave all three rows and their numbers readable.
  EXPECT_EQ(Rows(), (TRows{{1, {"1", "ala", "30"}}, {3, {"3", "cyryl", "50"}}, {5, {"5", "ewa", "70"}}}));
}

// The unique index BYAGE fails while it is being built. The old index file must come back
// unchanged and its backup copy people.IBK must be gone.
TEST_F(RestructureTest, AFailedIndexBuildRestoresTheIndexFile) {
  Fill();
  TDataCursor* C = OpenPeople(true);
  // A second ("ala", 30) gives two rows with age 30. A unique index on AGE then cannot be built.
  Insert(C, "ala", 30);
  C->Close();
  const std::string IndexBefore = ReadFileBytes(Path + "people.IDX");
  const auto RowsBefore = Rows();
  TRestructureParams P = Current();
  P.Indexes.push_back(Index("BYAGE", {3}, true));
  EXPECT_EQ(RaisedCode([&] { Restructure(P); }), ecKeyViolation);
  EXPECT_EQ(ReadFileBytes(Path + "people.IDX"), IndexBefore);
  EXPECT_FALSE(std::filesystem::exists(Path + "people.IBK"));
  EXPECT_EQ(Rows(), RowsBefore);
  TDataCursor* D = OpenPeople(true);
  // Only BYNAME is left: the half-built BYAGE is not kept.
  EXPECT_EQ(D->GetIndexCount(), 1);
  D->SetIndexName("BYNAME");
  // BYNAME still lists both "ala" rows, so the restored index covers the new row too.
  EXPECT_EQ(Scan(D), (std::vector<std::string>{"ala", "ala", "cyryl", "ewa"}));
}

// Making K the auto-increment field works only when its values already equal the row numbers.
// Otherwise it fails with ecInvalidFieldDef and the files stay untouched.
TEST_F(RestructureTest, AFieldBecomesTheAutoIncrementFieldOnlyWhenItsValuesAreTheRowNumbers) {
  TCreateTableParams T;
  T.Fields = {Field("K", ftInteger), Field("NAME", ftString, 8)};
  T.Indexes = {Index("", {1}, true)};
  Create("keys", T);
  TDataCursor* C = NewCursor("keys", true);
  C->Open();
  TBuffer B(C->RecordBufferSize);
  // K is set to 1 and 2, the same as the row numbers the two inserts get.
  for (int32_t K : {1, 2}) {
    C->InitRecord(B.data());
    C->PutField(1, B.data(), false, &K);
    C->PutField(2, B.data(), false, "x");
    C->InsertRecord(B.data(), false);
  }
  C->Close();
  TRestructureParams P = Current("keys");
  P.Fields[0][kFieldDescSubTypeOffset] = kSubTypeAutoInc;
  Restructure(P, "keys");
  EXPECT_EQ(Rows("keys"), (TRows{{1, {"1", "x"}}, {2, {"2", "x"}}}));
  // Here K differs from the row numbers: its values cannot be kept.
  TCreateTableParams U = T;
  Create("other", U);
  C = NewCursor("other", true);
  C->Open();
  // Here K is set to 10 and 20 while the row numbers are 1 and 2. NAME is left blank.
  for (int32_t K : {10, 20}) {
    C->InitRecord(B.data());
    C->PutField(1, B.data(), false, &K);
    C->InsertRecord(B.data(), false);
  }
  C->Close();
  const auto Before = Files();
  P = Current("other");
  P.Fields[0][kFieldDescSubTypeOffset] = kSubTypeAutoInc;
  EXPECT_EQ(RaisedCode([&] { Restructure(P, "other"); }), ecInvalidFieldDef);
  EXPECT_EQ(Files(), Before);
}

// AGE turns from integer into a string of 4 through P.Convert. A refused value fails the whole
// restructure before any file changes.
TEST_F(RestructureTest, AConverterChangesTypesAndItsRefusalStopsTheRestructure) {
  Fill();
  const auto Before = Files();
  TRestructureParams P = Current();
  P.Fields[2] = Field("AGE", ftString, 4);
  // AGE keeps field number 3, so its old integer values are handed to the converter.
  SetU16(P.Fields[2].data(), 3);
  int Refuse = 50, Converted = 0;
  P.Convert = [&](const TFieldDescriptor& From, const void* Value, const TFieldDescriptor& To, void* Dest) {
    // Fields whose type does not change also pass through the converter. It copies the smaller of
    // the two data sizes.
    if (From.Type() == To.Type()) {
      std::memcpy(Dest, Value, std::min(From.DataSize(), To.DataSize()));
      return true;
    }
    int32_t V;
    std::memcpy(&V, Value, 4);
    // With Refuse = 50 the converter refuses cyryl's age. The restructure then stops with
    // ecInvalidFieldDef.
    if (V == Refuse) return false;
    ++Converted;
    const std::string S = std::to_string(V);
    // The terminating NUL is copied too. "30" plus its terminator is 3 bytes, which fits the
    // 4-byte string.
    std::memcpy(Dest, S.c_str(), S.size() + 1);
    return true;
  };
  EXPECT_EQ(RaisedCode([&] { Restructure(P); }), ecInvalidFieldDef);
  EXPECT_EQ(Files(), Before);
  Refuse = -1;
  Converted = 0;
  Restructure(P);
  // Only the three rows still present are converted; the deleted rows 2 and 4 are not.
  EXPECT_EQ(Converted, 3);
  // The text is the same as before because the string "30" prints exactly as the integer 30 did.
  EXPECT_EQ(Rows(), (TRows{{1, {"1", "ala", "30"}}, {3, {"3", "cyryl", "50"}}, {5, {"5", "ewa", "70"}}}));
  TDataCursor* C = OpenPeople();
  EXPECT_EQ(C->FieldDescs[2].Type(), ftString);
}

TEST_F(RestructureTest, BlobValuesAreCarriedOver) {
  TCreateTableParams T;
  T.Fields = {Field("ID", ftInteger, 0, kSubTypeAutoInc), Field("NOTE", ftBlob, 0, 22),
              Field("TAG", ftString, 8)};
  T.Indexes = {Index("", {1}, true)};
  Create("notes", T);
  TDataCursor* C = NewCursor("notes", true);
  C->Open();
  // The three rows hold a short blob, a 3000-byte blob and a blob that is never written.
  const std::string Long(3000, 'x');
  for (const std::string& Text : {std::string("short"), Long, std::string()}) {
    TBuffer B(C->RecordBufferSize);
    C->InitRecord(B.data());
    // The third record's blob is never opened, so it stays blank and reads back as "<null>".
    if (!Text.empty()) {
      ASSERT_EQ(C->OpenBlob(2, B.data(), false, false), 0);
      ASSERT_EQ(C->WriteBlob(2, B.data(), false, static_cast<int64_t>(Text.size()), Text.data(), 0), 0);
    }
    C->PutField(3, B.data(), false, "t");
    C->InsertRecord(B.data(), false);
  }
  C->Close();
  TRestructureParams P = Current("notes");
  P.Fields[2][kFieldDescDeclaredSizeOffset] = 12;  // forces the rewrite
  auto Memo = Field("MORE", ftBlob, 0, 22);
  // Field number 4 is new, so MORE is added blank to every row.
  SetU16(Memo.data(), 4);
  P.Fields.push_back(Memo);
  // The new block size is checked on a fresh cursor after the restructure.
  P.BlobBlockSize = 1024;
  Restructure(P, "notes");
  EXPECT_EQ(Rows("notes"), (TRows{{1, {"1", "short", "t", "<null>"}},
                                  {2, {"2", Long, "t", "<null>"}},
                                  {3, {"3", "<null>", "t", "<null>"}}}));
  TDataCursor* R = NewCursor("notes");
  EXPECT_EQ(R->GetBlobBlockSize(), 1024);
}

TEST_F(RestructureTest, EncryptedTableKeepsItsPasswordAndValues) {
  TCreateTableParams T;
  T.Fields = {Field("ID", ftInteger, 0, kSubTypeAutoInc), Field("NAME", ftString, 20),
              Field("AGE", ftInteger)};
  T.Indexes = {Index("", {1}, true), Index("BYNAME", {2}, false)};
  T.Encrypted = true;
  T.Password = "tajne";
  // The session holds the password, so the table can be created, opened and restructured.
  Session->AddPassword("tajne");
  Create("people", T);
  TDataCursor* C = OpenPeople(true);
  Insert(C, "ala", 30);
  Insert(C, "bob", 40);
  C->Close();
  // The cursor still reports the password after it has been closed.
  EXPECT_EQ(C->GetPassword(), "tajne");
  TRestructureParams P = Current();
  // The definition taken from the table carries the encryption flag, so the restructured table
  // stays encrypted.
  EXPECT_TRUE(P.Encrypted);
  P.Fields[1][kFieldDescDeclaredSizeOffset] = 25;
  Restructure(P);
  EXPECT_EQ(Rows(), (TRows{{1, {"1", "ala", "30"}}, {2, {"2", "bob", "40"}}}));
  // The files stay enciphered: the names are not readable in them, and the password is asked for.
  EXPECT_EQ(ReadFileBytes(Path + "people.DAT").find("bob"), std::string::npos);
  // Without the password in the session, the restructured table cannot be opened.
  Session->RemovePassword("tajne");
  TDataCursor* D = NewCursor("people");
  EXPECT_EQ(RaisedCode([&] { D->Open(); }), ecNoRights);
}

// A failure at each step of putting the files in place (here the step hook's exception): before the
// commit the old files stay byte for byte and nothing of the restructure is left; from the commit
// on the restructure reports the failure, and the next open completes the new shape.
TEST_F(RestructureTest, AFailureAtEachStepOfPuttingTheFilesInPlaceLeavesTheOldOrTheNewTable) {
  // One pass with a recording hook collects the step names. Then the restructure is repeated once
  // per step, and the hook throws at that step.
  Fill();
  const auto Before = Files();
  const TRows OldRows = Rows();
  struct TCase {
    std::string Name;
    std::function<void(TRestructureParams&)> Edit;
    std::function<std::string()> Shape;
  };
  // This reads NAME's declared size straight from the physical field descriptor, so the "rewrite"
  // case can tell the old shape from the new.
  auto NameSize = [&]() {
    TDataCursor* C = NewCursor("people");
    C->Open();
    uint8_t D[768];
    C->GetPhysicalFieldDesc(2, D);
    C->Close();
    return "NAME(" + std::to_string(D[kFieldDescDeclaredSizeOffset]) + ")";
  };
  // This joins the names of the secondary indexes 1 to GetIndexCount, so the "index rebuild" case
  // can tell the old shape from the new.
  auto IndexNames = [&]() {
    TDataCursor* C = NewCursor("people");
    C->Open();
    std::string S;
    for (int I = 1; I <= C->GetIndexCount(); ++I) {
      uint8_t X[120];
      C->GetIndexDesc(static_cast<uint8_t>(I), X);
      S += Trim(GetShortString(X + kIndexDescNameOffset, 30)) + " ";
    }
    C->Close();
    return S;
  };
  const std::vector<TCase> Cases = {
      {"rewrite", [](TRestructureParams& P) { P.Fields[1][kFieldDescDeclaredSizeOffset] = 25; }, NameSize},
      {"index rebuild", [](TRestructureParams& P) { P.Indexes[1] = Index("BYAGE", {3}, false); }, IndexNames},
  };
  for (const TCase& K : Cases) {
    // The old shape is read before the recording run changes the table.
    const std::string OldShape = K.Shape();
    std::vector<std::string> Steps;
    RestructureStepHook = [&](const std::string& Step) { Steps.push_back(Step); };
    TRestructureParams P = Current();
    K.Edit(P);
    Restructure(P);
    RestructureStepHook = nullptr;
    const std::string NewShape = K.Shape();
    // If the edit left the shape as it was, the old-or-new checks below would prove nothing.
    ASSERT_NE(NewShape, OldShape) << K.Name;
    const auto After = Files();
    // Commit is the position of the first "commit" step. Steps before it must leave the old table;
    // steps from it on must leave the new one.
    const size_t Commit =
        static_cast<size_t>(std::find(Steps.begin(), Steps.end(), std::string("commit")) - Steps.begin());
    ASSERT_LT(Commit, Steps.size()) << K.Name;
    for (size_t At = 0; At < Steps.size(); ++At) {
      // Every attempt starts from the old files, written as new files, and the files only After
      // holds are deleted.
      PutBack(Before, After);
      size_t N = 0;
      // N counts the hook's calls, so the throw comes at the call numbered At, counted from 0. For
      // At = 0 the very first step throws.
      RestructureStepHook = [&](const std::string&) {
        if (N++ == At) throw EInOutError("disk full");
      };
      TRestructureParams Q = Current();
      K.Edit(Q);
      EXPECT_THROW(Restructure(Q), EInOutError) << K.Name << ", " << Steps[At];
      RestructureStepHook = nullptr;
      // Before the commit, nothing of the restructure may remain: the files are unchanged and the
      // private directory is empty.
      if (At < Commit) {
        EXPECT_TRUE(Files() == Before) << K.Name << ", " << Steps[At] << ": the old files changed";
        EXPECT_TRUE(std::filesystem::is_empty(Private)) << K.Name << ", " << Steps[At];
      }
      // From the commit on, opening the table must show the new shape even though the restructure
      // threw.
      EXPECT_EQ(K.Shape(), At < Commit ? OldShape : NewShape) << K.Name << ", " << Steps[At];
      // Neither edit changes a value's text, so the old rows must read back whichever table is
      // left.
      EXPECT_EQ(Rows(), OldRows) << K.Name << ", " << Steps[At];
      // No swap files may be left next to the table, before or after the commit.
      EXPECT_EQ(TableSwapFiles(Path + "people"), std::vector<std::string>()) << K.Name << ", " << Steps[At];
    }
    // This brings back the old table for the next case.
    PutBack(Before, After);
  }
}

TEST_F(RestructureTest, NewFilesAreCopiedInFromAPrivateDirectoryOnAnotherFileSystem) {
  struct stat A, B;
  // The process id keeps the directory name apart from other test processes.
  const std::string Private = "/dev/shm/vxrestruct." + std::to_string(getpid()) + "/";
  std::filesystem::create_directories(Private);
  // The test is skipped when either stat fails or when both directories are on the same device.
  if (stat(Private.c_str(), &A) != 0 || stat(Path.c_str(), &B) != 0 || A.st_dev == B.st_dev) {
    std::filesystem::remove_all(Private);
    GTEST_SKIP() << "no second file system for the private directory";
  }
  Session->SetPrivateDir(Private);
  Fill();
  TRestructureParams P = Current();
  P.Fields[1][kFieldDescDeclaredSizeOffset] = 25;
  Restructure(P);
  EXPECT_EQ(Rows(), (TRows{{1, {"1", "ala", "30"}}, {3, {"3", "cyryl", "50"}}, {5, {"5", "ewa", "70"}}}));
  // The new files must be moved out of the private directory rather than left behind.
  EXPECT_TRUE(std::filesystem::is_empty(Private));
  std::filesystem::remove_all(Private);
}

TEST_F(RestructureTest, InMemoryTable) {
  TCreateTableParams T;
  T.Fields = {Field("NAME", ftString, 10), Field("N", ftInteger)};
  T.Indexes = {std::array<uint8_t, 120>{}};
  Number(T.Fields);
  TDataCursor* C = NewCursor("mem", true);
  C->SetInMemory(true);
  C->CreateTable(T);
  C->Open();
  TBuffer B(C->RecordBufferSize);
  for (int I : {7, 8}) {
    C->InitRecord(B.data());
    C->PutField(1, B.data(), false, "m");
    C->PutField(2, B.data(), false, &I);
    C->InsertRecord(B.data(), false);
  }
  C->Close();
  TRestructureParams P;
  // N is placed first and NAME second. NAME shrinks to 4, which still holds "m".
  P.Fields = {T.Fields[1], T.Fields[0]};
  P.Fields[1][kFieldDescDeclaredSizeOffset] = 4;
  // The unique key names field 2, which is read back below as field 1 in the new order.
  P.Indexes = {Index("", {2}, true)};
  C->RestructureTable(P);
  C->Open();
  C->SetIndexNo(0);
  C->MoveToBegin();
  std::vector<int> Seen;
  while (C->GetNextRecord(B.data()) == 0) Seen.push_back(IntOf(C, 1, B.data()));
  // Values 7 and 8 in key order show that the in-memory rows and their key survived.
  EXPECT_EQ(Seen, (std::vector<int>{7, 8}));
  C->Close();
}

// Sync count, kept at file scope so the plain function hook can reach it.
int gSyncs = 0;
// Counts Sync operations and returns 0 for every operation; it only counts.
int CountSyncs(TDiskOp Op, const char*) {
  if (Op == TDiskOp::Sync) ++gSyncs;
  return 0;
}

// A full rewrite writes the records into the new table a batch at a time, and an index made anew
// from the records puts in their keys a batch at a time, each batch one commit: 12,000 records
// take a few dozen syncs, not one or more a record.
TEST_F(RestructureTest, ARewriteAndAnIndexBuildCommitInBatchesNotPerRecord) {
  // The limit below is kRecords / 100 = 120 syncs. One sync per record would be 12,000.
  constexpr int kRecords = 12000;
  CreatePeople();
  TDataCursor* C = OpenPeople(true);
  // One transaction around the inserts keeps the setup from taking a commit per record.
  Dir->StartTransaction();
  // The names repeat every 977 records, so BYNAME holds many equal keys.
  for (int I = 0; I < kRecords; ++I) Insert(C, "osoba " + std::to_string(I % 977), I);
  Dir->Commit();
  C->Close();
  // The destructor clears the hook even when an ASSERT below returns early.
  struct TUnhook {
    ~TUnhook() { SetDiskFaultHook(nullptr); }
  } Unhook;

  TRestructureParams P = Current();
  P.Fields[1][kFieldDescDeclaredSizeOffset] = 30;  // a wider NAME: every record is rewritten
  gSyncs = 0;
  SetDiskFaultHook(CountSyncs);
  Restructure(P);
  SetDiskFaultHook(nullptr);
  EXPECT_LT(gSyncs, kRecords / 100) << "syncs of a rewrite";
  const TRows Rewritten = Rows();
  ASSERT_EQ(Rewritten.size(), static_cast<size_t>(kRecords));

  gSyncs = 0;
  SetDiskFaultHook(CountSyncs);
  // RebuildIndexes returns the steps it took. The last one must be building BYNAME from the
  // records, so the sync count covers that build.
  const std::vector<std::string> Steps = RebuildIndexes(Dir, "people");
  SetDiskFaultHook(nullptr);
  EXPECT_LT(gSyncs, kRecords / 100) << "syncs of an index build";
  ASSERT_FALSE(Steps.empty());
  EXPECT_EQ(Steps.back(), "made index BYNAME from the records");
  EXPECT_EQ(Rows(), Rewritten);
  // The rebuilt table must still pass the table check.
  EXPECT_TRUE(CheckTable(Dir, "people").Sound());
}

TEST_F(RestructureTest, Preconditions) {
  Fill();
  TDataCursor* Open = OpenPeople(true);
  // An open cursor is refused with ecTableInUse, even with empty parameters.
  EXPECT_EQ(RaisedCode([&] { Open->RestructureTable(TRestructureParams()); }), ecTableInUse);
  Open->Close();
  TDataCursor* Shared = NewCursor("people", false);
  // A cursor made without the exclusive flag is refused with ecNeedExclusive.
  EXPECT_EQ(RaisedCode([&] { Shared->RestructureTable(Current()); }), ecNeedExclusive);
  TDataCursor* ReadOnly = NewCursor("people", true);
  ReadOnly->SetReadOnly(true);
  // An exclusive but read-only cursor is refused with ecAccessDenied.
  EXPECT_EQ(RaisedCode([&] { ReadOnly->RestructureTable(Current()); }), ecAccessDenied);
}

TEST_F(RestructureTest, DefinitionComparisons) {
  auto A = Field("NAME", ftString, 20);
  SetShortString(A.data() + kFieldDescDefaultOffset, 50, "abc");
  auto B = A;
  SetShortString(B.data() + kFieldDescDefaultOffset, 50, "ABC");
  SetShortString(B.data() + kFieldDescDescriptionOffset, 50, "other text");
  // Defaults that differ only in letter case, and different description text, still count as the
  // same definition.
  EXPECT_TRUE(TDataCursor::SameFieldDefinition(A.data(), B.data()));
  B[kFieldDescRequiredOffset] = 1;
  // A changed Required flag makes the definitions differ.
  EXPECT_FALSE(TDataCursor::SameFieldDefinition(A.data(), B.data()));
  std::vector<std::array<uint8_t, 768>> Fields = {Field("X", ftInteger), Field("Y", ftString, 5)};
  SetU16(Fields[0].data(), 7);
  SetU16(Fields[1].data(), 3);
  std::vector<std::array<uint8_t, 120>> Indexes = {Index("", {3}, true), Index("I", {7, 3}, false)};
  // Fields are renumbered by position: 7 becomes 1 and 3 becomes 2. The index keys follow, so {3}
  // becomes {2} and {7, 3} becomes {1, 2}.
  TDataCursor::RenumberFields(Fields, Indexes);
  EXPECT_EQ(GetU16(Fields[0].data()), 1);
  EXPECT_EQ(GetU16(Fields[1].data()), 2);
  EXPECT_EQ(GetU16(Indexes[0].data() + kIndexDescFieldNumbersOffset), 2);
  EXPECT_EQ(GetU16(Indexes[1].data() + kIndexDescFieldNumbersOffset), 1);
  EXPECT_EQ(GetU16(Indexes[1].data() + kIndexDescFieldNumbersOffset + 2), 2);
}

}  // namespace
