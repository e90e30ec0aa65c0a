// A table made anew over an existing one (the cursor's CreateTable with overwrite, as SELECT … INTO
// a named table asks it): a new definition that the files refuse (a record past 65,535 bytes, more
// than 64 BLOB fields, a disk error while the new files are written) leaves the old table as it
// was, with every row and memo, and nothing of the new one beside it or in the private folder; a
// replace killed, or failing, at any write or sync leaves the old table whole up to its commit and
// the new one from there on, with the private folder on the table's file system or on another.
#include "dbengine/storage/tests/restructure_kill_fixture.h"

namespace {

using namespace restructkill;

// The definition t is made anew with: an ID, a NAME of Size characters, Strings more texts of 250
// characters and Blobs BLOB fields.
TCreateTableParams NewDefinition(int Size, int Strings = 0, int Blobs = 1) {
  TCreateTableParams P;
  P.Fields = {Field("ID", ftInteger, 0, kSubTypeAutoInc),
              Field("NAME", ftString, static_cast<uint8_t>(Size))};
  for (int I = 1; I <= Strings; ++I) P.Fields.push_back(Field("TEXT" + std::to_string(I), ftString, 250));
  for (int I = 1; I <= Blobs; ++I) P.Fields.push_back(Field("MEMO" + std::to_string(I), ftBlob, 0, 22));
  cursortest::Number(P.Fields);
  P.Indexes = {Index("", {1}, true), Index("BYNAME", {2}, false)};
  P.Overwrite = true;
  return P;
}

void Replace(TDataDirectory* D, TCreateTableParams P) {
  TDataCursor C(D);
  C.SetTableName("t");
  C.SetExclusive(true);
  C.CreateTable(std::move(P));
}

class TableReplaceTest : public RestructureKillFixture {
 protected:
  // What a fresh process finds when t is the new table (NewDefinition(30)): "NAME(30) BYNAME, 3
  // fields, 0 rows" when it opens and passes every check; else what is wrong.
  std::string FoundNew() {
    return ReadTable([](TDataCursor& C) {
      return ShapeOf(C) + ", " + std::to_string(C.FieldCount) + " fields, " +
             std::to_string(C.GetRecordCount()) + " rows";
    });
  }
  // Table files left in the private folder.
  std::vector<std::string> PrivateTables() const {
    std::vector<std::string> R;
    for (const auto& E : std::filesystem::directory_iterator(Private)) {
      const std::string N = E.path().filename().string();
      if (N != kJournalName) R.push_back(N);
    }
    std::sort(R.begin(), R.end());
    return R;
  }
  // Makes t anew over itself.
  static TChange Replacement() {
    return {"a replace (CreateTable over the table)",
            [](TDataDirectory* D) { Replace(D, NewDefinition(30)); }, "NAME(20) BYNAME BYAGE",
            "NAME(30) BYNAME, 3 fields, 0 rows"};
  }
};

TEST_F(TableReplaceTest, ANewDefinitionTheFilesRefuseLeavesTheOldTableWhole) {
  struct TCase {
    const char* What;
    TCreateTableParams Definition;
    bool DiskError;
    std::string Message;
  };
  const TCase Cases[] = {
      {"a record past 65,535 bytes", NewDefinition(30, 262), false,
       "VXDB Engine Error # 9477 Maximum record size exceeded in table 't.DAT'"},
      {"65 BLOB fields", NewDefinition(30, 0, 65), false,
       "VXDB Engine Error # 9498 Too many blob fields or invalid blob block size specified for table "
       "'t.DAT'"},
      {"a disk error while the new files are written", NewDefinition(30), true,
       "VXDB Engine Error # 9218 Error writing to table 't.DAT': Input/output error"},
  };
  for (const TCase& K : Cases) {
    SCOPED_TRACE(K.What);
    Restore();
    std::string Text;
    const int Rc = InChild(
        [&](TDataDirectory* D) {
          if (K.DiskError) crashtest::FailFirstTableWrite();
          Replace(D, K.Definition);
          return 0;
        },
        &Text);
    EXPECT_EQ(Rc, 99);
    EXPECT_EQ(Text, K.Message);
    EXPECT_EQ(Found(), Replacement().OldShape);
    EXPECT_EQ(Strays(Path), std::vector<std::string>());
    EXPECT_EQ(PrivateTables(), std::vector<std::string>());
  }
}

// The same for a table of the in-memory database: a refused definition keeps the old table and
// its rows, an accepted one takes its place.
TEST_F(TableReplaceTest, AnInMemoryTableIsKeptWholeOrReplacedWhole) {
  std::string Text;
  const int Rc = InChild(
      [](TDataDirectory* Disk) {
        TDataDirectory* M = Disk->Session->OpenDirectory("MEMORY", "");
        auto Cursor = [M]() {
          auto C = std::make_unique<TDataCursor>(M);
          C->SetTableName("t");
          C->SetInMemory(true);
          C->SetExclusive(true);
          return C;
        };
        auto Seen = [&]() {
          auto C = Cursor();
          C->Open();
          const std::string S = ShapeOf(*C) + ", " + std::to_string(C->GetRecordCount()) + " rows";
          C->Close();
          return S;
        };
        Cursor()->CreateTable(NewDefinition(20));
        {
          auto C = Cursor();
          C->Open();
          for (int I = 0; I < 2; ++I) {
            TBuffer B(C->RecordBufferSize);
            C->InitRecord(B.data());
            C->InsertRecord(B.data(), false);
          }
          C->Close();
        }
        std::string Out = Seen();
        for (const TCreateTableParams& P :
             {NewDefinition(30, 262), NewDefinition(30, 0, 65), NewDefinition(30)}) {
          const uint16_t Code = cursortest::RaisedCode([&] { Cursor()->CreateTable(P); });
          Out += "; " + std::to_string(Code) + ": " + Seen();
        }
        ChildOut() = Out;
        return 0;
      },
      &Text);
  EXPECT_EQ(Rc, 0) << Text;
  EXPECT_EQ(Text, "NAME(20) BYNAME, 2 rows; " + std::to_string(ecRecordTooBig) +
                      ": NAME(20) BYNAME, 2 rows; " + std::to_string(ecBlobLimit) +
                      ": NAME(20) BYNAME, 2 rows; 0: NAME(30) BYNAME, 0 rows");
}

TEST_F(TableReplaceTest, AReplaceEndedOrFailingAtEveryWriteAndSyncLeavesTheOldOrTheNewTableWhole) {
  const TChange Change = Replacement();
  for (TLayout L : {TLayout::SameFileSystem, TLayout::OtherFileSystem}) {
    SCOPED_TRACE(LayoutName(L));
    Restore();
    int Ops = 0, CommitAt = 0;
    Count(Change, L, Ops, CommitAt);
    ASSERT_GT(CommitAt, 0);
    EXPECT_EQ(FoundNew(), Change.NewShape);
    EXPECT_EQ(Strays(Path), std::vector<std::string>());
    for (crashtest::TFault F : {crashtest::TFault::Exit, crashtest::TFault::Error}) {
      for (int At = 1; At <= Ops; ++At) {
        const std::string Where = std::string(F == crashtest::TFault::Exit ? "ended" : "failed") +
                                  " at write or sync " + std::to_string(At) + " of " + std::to_string(Ops);
        Restore();
        std::string Text;
        const int Rc = InChild(
            [&](TDataDirectory* D) {
              SetFoldersAsFileSystemsForTests(L == TLayout::OtherFileSystem);
              crashtest::Arm(F, At);
              Change.Run(D);
              return 0;
            },
            &Text);
        ASSERT_EQ(Rc, F == crashtest::TFault::Exit ? 42 : 99) << Where << ": " << Text;
        // The commit is the write of the marker's state byte (CommitAt - 1) and its sync: a process
        // that ends after the write leaves the new table, a failure of either undoes the commit.
        if (At < CommitAt || (F == crashtest::TFault::Error && At == CommitAt))
          EXPECT_EQ(Found(), Change.OldShape) << Where;
        else
          EXPECT_EQ(FoundNew(), Change.NewShape) << Where;
        EXPECT_EQ(Strays(Path), std::vector<std::string>()) << Where;
      }
    }
  }
}

}  // namespace
