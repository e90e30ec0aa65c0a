// The engine's errors are database errors: a dataset's post, edit and delete error events see a
// record another session holds, or a key that is taken, and may retry, abort or fail.
#include "dbengine/storage/components/engine_bridge.h"
#include "dbengine/storage/components/tests/comp_fixture.h"

namespace comptest {
namespace {

// 0x2812: the record is in use; 0x2601: the key is taken.
constexpr uint16_t kRecordLocked = 0x2812;
constexpr uint16_t kKeyViolation = 0x2601;

// The engine code an error event was handed (0 for another database error).
uint16_t CodeOf(const EDatabaseError& E) {
  return EngErrorCode(E);
}

class ErrorEventsTest : public ComponentsTest {
 protected:
  void SetUp() override {
    ComponentsTest::SetUp();
    CreateStudents();
    TVXDBTable* T = NewTable("student");
    T->Open();
    for (const char* Name : {"Ala", "Ola", "Ela"}) T->AppendRecord({Variant(), 1, Name, "W"});
    T->Close();
    // codes: CODE integer, the primary key; NAME string 20.
    CreateTestTable(Path, "codes", {{"CODE", etInteger}, {"NAME", etString, 20}}, {{"", {1}, true}});
    T = NewTable("codes");
    T->Open();
    T->AppendRecord({1, "jeden"});
    T->AppendRecord({2, "dwa"});
    T->Close();
    // A second session of the same process, as a second copy of the program has.
    Other = new TVXDBSession(Owner);
    Other->SetSessionName(Session->SessionName() + "b");
    auto* Db = new TVXDBDatabase(Owner);
    Db->SetSessionName(Other->SessionName());
    Db->SetDatabaseName("db2");
    Db->SetDirectory(Path);
  }
  TVXDBTable* OtherTable() {
    auto* T = new TVXDBTable(Owner);
    T->SetSessionName(Other->SessionName());
    T->SetDatabaseName("db2");
    T->SetTableName("student");
    T->Open();
    return T;
  }
  TVXDBSession* Other = nullptr;
};

// Whatever an engine error is raised by, a caller that handles database errors handles it.
TEST_F(ErrorEventsTest, AnEngineErrorIsADatabaseError) {
  TVXDBTable* T = NewTable("codes");
  T->Open();
  try {
    T->AppendRecord({1, "jeden"});
    FAIL() << "the key 1 is taken";
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(CodeOf(E), kKeyViolation);
    EXPECT_EQ(E.ClassName(), "EVXDBEngineError");
  }
}

// The slot of a deleted record is where the next new record goes; while another session holds
// that record's lock, the post fails, and its error event retries until the lock is free.
TEST_F(ErrorEventsTest, PostErrorSeesARecordAnotherSessionHoldsAndRetriesUntilItIsFree) {
  TVXDBTable* T = NewTable("student");
  T->Open();
  ASSERT_TRUE(T->Locate("NAME", "Ola", 0));
  T->Delete();  // record 2 is free for the next insert
  TVXDBTable* B = OtherTable();
  EngLockRecord(B->Handle(), 2);
  std::vector<uint16_t> Seen;
  T->OnPostError = [&](TDataSet* DataSet, EDatabaseError& E, TDataAction& Action) {
    EXPECT_EQ(DataSet, T);
    Seen.push_back(CodeOf(E));
    // The other session lets go after the second refusal.
    if (Seen.size() == 2) EngUnlockRecord(B->Handle(), 2);
    Action = daRetry;
  };
  T->AppendRecord({Variant(), 1, "Iza", "W"});
  EXPECT_EQ(Seen, (std::vector<uint16_t>{kRecordLocked, kRecordLocked}));
  EXPECT_EQ(T->State(), dsBrowse);
  EXPECT_EQ(T->FieldByName("NAME")->AsString(), "Iza");
  B->Refresh();
  EXPECT_TRUE(B->Locate("NAME", "Iza", 0));
}

// Edit and delete of a record another session edits meet its lock in their own events; failing
// there leaves the dataset browsing, aborting leaves it silently, retrying after the other session
// is done goes through.
TEST_F(ErrorEventsTest, EditAndDeleteErrorsSeeTheOtherSessionsLock) {
  TVXDBTable* T = NewTable("student");
  T->Open();
  TVXDBTable* B = OtherTable();
  ASSERT_TRUE(B->Locate("NAME", "Ala", 0));
  B->Edit();
  ASSERT_TRUE(T->Locate("NAME", "Ala", 0));
  struct TCase {
    const char* What;
    TDataAction Action;
    bool Delete;
  };
  const TCase Cases[] = {
      {"edit fails", daFail, false},
      {"edit aborts", daAbort, false},
      {"delete fails", daFail, true},
      {"delete aborts", daAbort, true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    std::vector<uint16_t> Seen;
    TDataSetErrorEvent Event = [&](TDataSet*, EDatabaseError& E, TDataAction& Action) {
      Seen.push_back(CodeOf(E));
      Action = C.Action;
    };
    T->OnEditError = T->OnDeleteError = nullptr;
    (C.Delete ? T->OnDeleteError : T->OnEditError) = Event;
    const std::string Raised = RaisedMessage([&] { C.Delete ? T->Delete() : T->Edit(); });
    EXPECT_EQ(Seen, std::vector<uint16_t>{kRecordLocked});
    if (C.Action == daAbort)
      EXPECT_EQ(Raised, "");
    else
      EXPECT_EQ(Raised, "VXDB Engine Error # 10258 Record in table 'student.DAT' is in use by another user");
    EXPECT_EQ(T->State(), dsBrowse);
    EXPECT_EQ(T->FieldByName("NAME")->AsString(), "Ala");
  }
  int Tries = 0;
  T->OnDeleteError = [&](TDataSet*, EDatabaseError&, TDataAction& Action) {
    if (++Tries == 1) B->Cancel();
    Action = daRetry;
  };
  T->Delete();
  EXPECT_EQ(Tries, 1);
  EXPECT_EQ(Column(T, "NAME"), (std::vector<std::string>{"Ola", "Ela"}));
}

// A key violation reaches the post's error event, which can mend the row and post again.
TEST_F(ErrorEventsTest, PostErrorSeesAKeyViolationAndMendsTheRow) {
  TVXDBTable* T = NewTable("codes");
  T->Open();
  int Calls = 0;
  T->OnPostError = [&](TDataSet* DataSet, EDatabaseError& E, TDataAction& Action) {
    ++Calls;
    EXPECT_EQ(CodeOf(E), kKeyViolation);
    DataSet->FieldByName("CODE")->SetAsInteger(3);
    Action = daRetry;
  };
  T->AppendRecord({2, "trzy"});
  EXPECT_EQ(Calls, 1);
  EXPECT_EQ(T->FieldByName("CODE")->AsInteger(), 3);
  EXPECT_EQ(Column(T, "NAME"), (std::vector<std::string>{"jeden", "dwa", "trzy"}));
}

}  // namespace
}  // namespace comptest
