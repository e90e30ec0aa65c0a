/*
 * Exercises a memory-backed dataset: its ring of record buffers, edit and insert states with their
 * events, error-retry hooks, bookmarks, filters, searches, control notifications and open/close
 * lifecycle. The fixture builds an owner, a ten-record people dataset, a data source and a probe
 * link, and wires them in that order. The link's buffer count sets how many buffers the dataset
 * keeps. The ring helpers map those buffers back to record numbers. Two further suites create
 * their own owner on the stack to cover deferred opening while loading, failed opens and read-only
 * tables.
 */
#include <gtest/gtest.h>

#include "platform/data/tests/test_fixture.h"

namespace {

// Shared setup for the navigation and editing tests; each test starts from a fresh open dataset
// with ten stored records and a link already attached.
class DataSetTest : public ::testing::Test {
 protected:
  // The source gets the dataset before the link is pointed at the source, so the link is bound to
  // a source that already has the people dataset.
  void SetUp() override {
    Owner = new TComponent(nullptr);
    People = NewPeople(Owner, 10);
    Source = new TDataSource(Owner);
    Source->SetDataSet(People);
    Link.SetDataSource(Source);
  }
  void TearDown() override {
    // The link is detached before the owner is deleted; the owner is the only object the fixture
    // deletes, and the source was created under it.
    Link.SetDataSource(nullptr);
    delete Owner;
  }
  // Reads the NAME field of the current record, so it follows whatever record the last move or
  // post left active.
  std::string Name() { return People->FieldByName("NAME")->AsString(); }
  // The record numbers in the ring, in buffer order.
  std::vector<int> Ring() {
    std::vector<int> v;
    // One entry per filled buffer; RingRecordCount can be below BufferCount, so only filled
    // buffers are read.
    for (int i = 0; i < People->RingRecordCount(); ++i)
      v.push_back(People->RecordNumberIn(People->RingBuffer(i)));
    return v;
  }
  // Checks that the ring holds consecutive record numbers and that the active buffer holds the
  // expected record. For example, after a jump to record 5 with three buffers, the ring is {4,5,6}
  // and ActiveRecord is 1.
  void ExpectRingAround(int ExpectedRecNo) {
    std::vector<int> ring = Ring();
    ASSERT_FALSE(ring.empty());
    // The ring may hold fewer records than buffers, so only an upper bound is checked.
    ASSERT_LE(static_cast<int>(ring.size()), People->BufferCount());
    for (std::size_t i = 1; i < ring.size(); ++i) EXPECT_EQ(ring[i], ring[i - 1] + 1) << "ring out of order";
    // ActiveRecord is an index into the ring, not a record number, so it is used to pick the
    // element that must equal the expected record.
    EXPECT_EQ(ring[static_cast<std::size_t>(People->ActiveRecord())], ExpectedRecNo);
    EXPECT_EQ(People->RecNo(), ExpectedRecNo);
  }

  TComponent* Owner = nullptr;
  TMemoryDataSet* People = nullptr;
  TDataSource* Source = nullptr;
  // Probe attached to the source; its buffer count drives the dataset's ring size, and its Changed
  // and Scrolled counters record notifications.
  TProbeLink Link;
};

// With three buffers and ten records, the ring slides as the cursor moves, and the active index
// stays within 0..2.
TEST_F(DataSetTest, BrowsesMoreRecordsThanBuffersWithARingOfThree) {
  Link.SetBufferCount(3);
  EXPECT_EQ(People->BufferCount(), 3);
  People->First();
  EXPECT_TRUE(People->Bof());
  EXPECT_FALSE(People->Eof());
  ExpectRingAround(1);
  EXPECT_EQ(Ring(), (std::vector<int>{1, 2, 3}));
  for (int n = 2; n <= 10; ++n) {
    People->Next();
    SCOPED_TRACE(n);
    ExpectRingAround(n);
    EXPECT_LT(Link.ActiveRecord(), 3);
    EXPECT_GE(Link.ActiveRecord(), 0);
    EXPECT_FALSE(People->Eof());
  }
  EXPECT_EQ(Name(), "Janek");
  People->Next();  // past the end: stays on the last record
  EXPECT_TRUE(People->Eof());
  EXPECT_EQ(People->RecNo(), 10);
  for (int n = 9; n >= 1; --n) {
    People->Prior();
    ExpectRingAround(n);
  }
  // Reaching the first record by Prior does not set Bof; only the next attempt to move before it
  // does.
  EXPECT_FALSE(People->Bof());
  People->Prior();
  EXPECT_TRUE(People->Bof());
  EXPECT_EQ(Name(), "Ala");

  // From record 1, five steps are possible, so the full count is returned and the cursor lands on
  // record 6.
  EXPECT_EQ(People->MoveBy(5), 5);
  ExpectRingAround(6);
  // From record 6, only five backward steps exist, so -5 is returned rather than -100.
  EXPECT_EQ(People->MoveBy(-100), -5);
  EXPECT_TRUE(People->Bof());
  // From record 1, nine steps reach record 10; the refused rest sets Eof.
  EXPECT_EQ(People->MoveBy(100), 9);
  EXPECT_TRUE(People->Eof());
  People->Last();
  EXPECT_TRUE(People->Eof());
  // Last fills the ring so that the final record sits in its last buffer.
  EXPECT_EQ(Ring(), (std::vector<int>{8, 9, 10}));
  ExpectRingAround(10);
  // A jump puts the record in the middle of the ring.
  People->SetRecNo(5);
  EXPECT_EQ(Ring(), (std::vector<int>{4, 5, 6}));
  ExpectRingAround(5);
  EXPECT_EQ(Name(), "Ewa");
  EXPECT_EQ(People->RecordCount(), 10);
}

// The active record survives a ring resize: five buffers, then two, then six. Starting from record
// 1, MoveBy(4) puts the cursor on record 5.
TEST_F(DataSetTest, ShrinkingAndGrowingTheRingKeepsTheActiveRecord) {
  Link.SetBufferCount(5);
  People->MoveBy(4);
  ExpectRingAround(5);
  Link.SetBufferCount(2);
  // After shrinking, the ring may keep fewer records than the new count, so only an upper bound is
  // checked.
  EXPECT_LE(People->RingRecordCount(), 2);
  ExpectRingAround(5);
  Link.SetBufferCount(6);
  // Growing refills the ring up to the full six buffers around record 5.
  EXPECT_EQ(People->RingRecordCount(), 6);
  ExpectRingAround(5);
  People->Next();
  ExpectRingAround(6);
}

TEST_F(DataSetTest, EmptyDatasetIsBothBofAndEofAndRefusesDelete) {
  auto* empty = new TMemoryDataSet(Owner);
  empty->Columns = {{"NAME", ftString, 10}};
  empty->Open();
  EXPECT_TRUE(empty->IsEmpty());
  EXPECT_TRUE(empty->Bof());
  EXPECT_TRUE(empty->Eof());
  // No record to move to, so zero steps are reported.
  EXPECT_EQ(empty->MoveBy(1), 0);
  EXPECT_TRUE(empty->FieldByName("NAME")->IsNull());
  // With no current record, the bookmark is empty.
  EXPECT_EQ(empty->GetBookmark(), "");
  try {
    empty->Delete();
    // FAIL is reached only if Delete returned instead of raising.
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), SDataSetEmpty);
  }
  // Edit of an empty dataset inserts.
  empty->Edit();
  EXPECT_EQ(empty->State(), dsInsert);
  empty->FieldByName("NAME")->SetAsString("x");
  empty->Post();
  EXPECT_EQ(empty->RecordCount(), 1);
}

// The log records dataset events by name. Each block clears it just before the call it checks, so
// earlier navigation does not pollute the expected sequence.
TEST_F(DataSetTest, AppendInsertEditCancelAndDeleteFireTheirEventsInOrder) {
  std::vector<std::string> log;
  RecordEvents(People, &log);
  People->SetRecNo(3);
  log.clear();

  People->Append();
  // Append fires its scroll events inside the BeforeInsert/AfterInsert pair, with OnNewRecord
  // between them.
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert",
                                           "AfterScroll"}));
  EXPECT_EQ(People->State(), dsInsert);
  EXPECT_TRUE(People->Eof());
  EXPECT_EQ(People->RecNo(), -1);  // a new record has no number yet
  People->FieldByName("NAME")->SetAsString("Kasia");
  log.clear();
  People->Post();
  EXPECT_EQ(log, (std::vector<std::string>{"BeforePost", "AfterPost"}));
  EXPECT_EQ(Name(), "Kasia");
  // Ten records plus the appended one make this record number 11.
  EXPECT_EQ(People->RecNo(), 11);
  EXPECT_EQ(People->FieldByName("ID")->AsInteger(), 11);  // given when stored

  // Insert puts the new record before the current one.
  People->SetRecNo(2);
  // Inserting at record 2 makes the new record number 2. The former record 2 moves to number 3,
  // which is what Next reaches.
  People->Insert();
  People->FieldByName("NAME")->SetAsString("Ola");
  People->Post();
  EXPECT_EQ(People->RecNo(), 2);
  People->Next();
  EXPECT_EQ(Name(), "Bartek");

  // Cancelling an insert stores nothing and goes back to the record it stood before.
  People->SetRecNo(4);
  People->Insert();
  People->FieldByName("NAME")->SetAsString("Nobody");
  log.clear();
  People->Cancel();
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeCancel", "AfterCancel"}));
  EXPECT_EQ(People->State(), dsBrowse);
  EXPECT_EQ(Name(), "Celina");
  // Twelve stored rows are the ten originals plus the two posted records; the cancelled insert
  // added none.
  EXPECT_EQ(People->StoredRowCount(), 12);

  // Edit and cancel restores the value; edit and post stores it.
  log.clear();
  // This edits record 4, which now holds the row that was originally third, hence the restored age
  // of 22.
  People->Edit();
  People->FieldByName("AGE")->SetAsInteger(99);
  EXPECT_TRUE(People->Modified());
  People->Cancel();
  EXPECT_EQ(People->FieldByName("AGE")->AsInteger(), 22);
  People->Edit();
  People->FieldByName("AGE")->SetAsInteger(99);
  People->Post();
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeEdit", "AfterEdit", "BeforeCancel", "AfterCancel",
                                           "BeforeEdit", "AfterEdit", "BeforePost", "AfterPost"}));
  // StoredValue takes a zero-based row index, so row 3 is record 4.
  EXPECT_EQ(People->StoredValue(3, "AGE"), Variant(99));

  // Delete moves to the following record; deleting the last moves back.
  log.clear();
  People->Delete();
  // Delete fires its scroll events between BeforeDelete and AfterDelete.
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}));
  EXPECT_EQ(Name(), "Darek");
  People->Last();
  People->Delete();
  EXPECT_EQ(Name(), "Janek");
  // Twelve records minus the two deletions leave ten.
  EXPECT_EQ(People->RecordCount(), 10);
}

// Moving away from a record in edit or insert state settles it first: real changes are posted, and
// an untouched new record is cancelled.
TEST_F(DataSetTest, CheckBrowseModePostsChangesAndCancelsUntouchedRecords) {
  std::vector<std::string> log;
  RecordEvents(People, &log);
  People->Edit();
  People->FieldByName("AGE")->SetAsInteger(50);
  log.clear();
  People->Next();
  // Next posts the pending edit before scrolling.
  EXPECT_EQ(log, (std::vector<std::string>{"BeforePost", "AfterPost", "BeforeScroll", "AfterScroll"}));
  EXPECT_EQ(People->StoredValue(0, "AGE"), Variant(50));
  // A new record with only its defaults is dropped.
  People->OnNewRecord = [](TDataSet* ds) { ds->FieldByName("AGE")->SetAsInteger(1); };
  People->Append();
  log.clear();
  People->First();
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeCancel", "AfterCancel", "BeforeScroll", "AfterScroll"}));
  EXPECT_EQ(People->RecordCount(), 10);
  // Post in browse state is refused.
  try {
    People->Post();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Dataset not in edit or insert mode");
  }
  try {
    // Writing a field outside edit or insert state is refused with the same message as Post.
    People->FieldByName("AGE")->SetAsInteger(3);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Dataset not in edit or insert mode");
  }
}

// Each case makes the store fail Failures times while the post-error handler answers with Action.
// Retry repeats the store until it works. Abort and Fail stop after the first failure with their
// own exception and leave the dataset in edit state.
TEST_F(DataSetTest, ErrorEventsRetryAbortOrFail) {
  struct Case {
    TDataAction Action;
    int Failures;  // how often the store fails before it works
    bool Raises;
    const char* ExceptionClass;
    // Number of store attempts expected: failures plus one for retry, and one for abort or fail.
    int Calls;
    TDataSetState StateAfter;
  };
  const Case cases[] = {
      {daRetry, 2, false, "", 3, dsBrowse},
      {daAbort, 1, true, "EAbort", 1, dsEdit},
      {daFail, 1, true, "EDatabaseError", 1, dsEdit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Action));
    int failures = c.Failures, calls = 0, events = 0;
    People->BeforeStore = [&] {
      ++calls;
      // The post-decrement makes the store fail while the count before the decrement is still
      // positive. With Failures 2, calls 1 and 2 fail and call 3 succeeds.
      if (failures-- > 0) DatabaseError("Record locked by another user");
    };
    People->OnPostError = [&](TDataSet*, EDatabaseError& e, TDataAction& a) {
      EXPECT_EQ(e.Message(), "Record locked by another user");
      ++events;
      a = c.Action;
    };
    People->Edit();
    People->FieldByName("AGE")->SetAsInteger(70);
    std::string raised;
    try {
      People->Post();
    } catch (const Exception& e) {
      raised = e.ClassName();
    }
    EXPECT_EQ(raised, c.ExceptionClass);
    EXPECT_EQ(calls, c.Calls);
    // Each failed store raises one error event, so the event count equals the configured failures.
    EXPECT_EQ(events, c.Failures);
    EXPECT_EQ(People->State(), c.StateAfter);
    // Leaves the dataset in browse state before the next case starts.
    if (People->State() == dsEdit) People->Cancel();
  }
  People->BeforeStore = nullptr;

  // Edit and delete errors go through their own events.
  int editTries = 0, deleteTries = 0;
  People->BeforeEditLock = [&] {
    // Only the first lock attempt fails, so a retry answer gives exactly two attempts and a
    // successful edit.
    if (++editTries == 1) DatabaseError("locked");
  };
  People->OnEditError = [](TDataSet*, EDatabaseError&, TDataAction& a) { a = daRetry; };
  People->Edit();
  EXPECT_EQ(editTries, 2);
  EXPECT_EQ(People->State(), dsEdit);
  People->Cancel();
  People->BeforeRemove = [&] {
    ++deleteTries;
    // Every delete attempt fails; answering abort raises EAbort after a single attempt and keeps
    // all ten records.
    DatabaseError("locked");
  };
  People->OnDeleteError = [](TDataSet*, EDatabaseError&, TDataAction& a) { a = daAbort; };
  EXPECT_THROW(People->Delete(), EAbort);
  EXPECT_EQ(deleteTries, 1);
  EXPECT_EQ(People->RecordCount(), 10);
}

TEST_F(DataSetTest, RequiredFieldsMustHaveAValueButAutoIncrementIsGivenLater) {
  // Append leaves NAME empty. The auto-increment ID is not checked at post, so NAME is the field
  // reported.
  People->Append();
  std::string message;
  try {
    People->Post();
  } catch (const EDatabaseError& e) {
    message = e.Message();
  }
  EXPECT_EQ(message, "Field 'NAME' must have a value");
  // A post refused for a missing value keeps the new record in insert state, so it can be
  // completed.
  EXPECT_EQ(People->State(), dsInsert);
  // The error event may supply the value and retry.
  People->OnPostError = [](TDataSet* ds, EDatabaseError&, TDataAction& a) {
    ds->FieldByName("NAME")->SetAsString("Zosia");
    a = daRetry;
  };
  // The handler fills NAME and asks for a retry, so the second store attempt succeeds and the
  // count rises to eleven.
  People->Post();
  EXPECT_EQ(Name(), "Zosia");
  EXPECT_EQ(People->RecordCount(), 11);
  // A read-only required field is not checked; a display label names the field.
  People->OnPostError = nullptr;
  // Once a display label is set, the required-value message uses the label instead of the field
  // name.
  People->FieldByName("NAME")->SetDisplayLabel("Imi\xEA");
  People->Append();
  try {
    People->Post();
  } catch (const EDatabaseError& e) {
    message = e.Message();
  }
  EXPECT_EQ(message, "Field 'Imi\xEA' must have a value");
  People->Cancel();
}

TEST_F(DataSetTest, AppendAndInsertRecordByPosition) {
  People->SetRecNo(4);
  // Values go to fields by column position. A null ID is filled by auto-increment, giving 11 after
  // ten records.
  People->InsertRecord({Variant::Null(), "Wojtek", 40});
  EXPECT_EQ(Name(), "Wojtek");
  EXPECT_EQ(People->RecNo(), 4);
  EXPECT_EQ(People->FieldByName("ID")->AsInteger(), 11);
  People->AppendRecord({Variant(), "Zenon"});  // fewer values: the rest stays blank
  // Eleven records are already stored, so the appended record is number 12.
  EXPECT_EQ(People->RecNo(), 12);
  EXPECT_TRUE(People->FieldByName("AGE")->IsNull());
  // A failing append leaves no record and no insert state behind.
  People->BeforeStore = [] { DatabaseError("disk full"); };
  EXPECT_THROW(People->AppendRecord({Variant(), "Nikt", 1}), EDatabaseError);
  EXPECT_EQ(People->State(), dsBrowse);
  EXPECT_EQ(People->RecordCount(), 12);
  People->BeforeStore = nullptr;
  // More values than fields is refused, and the dataset returns to browse state.
  EXPECT_THROW(People->AppendRecord({1, "a", 2, 3}), EDatabaseError);
  EXPECT_EQ(People->State(), dsBrowse);
  EXPECT_THROW(People->AppendRecord({Variant(), Variant(), 5}), EDatabaseError);  // NAME required
  EXPECT_EQ(People->RecordCount(), 12);
}

TEST_F(DataSetTest, BookmarksReturnToTheirRecordAndCompareInOrder) {
  Link.SetBufferCount(3);
  People->SetRecNo(3);
  TBookmark b3 = People->GetBookmark();
  People->SetRecNo(8);
  // Bookmark() gives the same kind of value as GetBookmark and is used interchangeably below.
  TBookmark b8 = People->Bookmark();
  People->First();
  People->GotoBookmark(b3);
  EXPECT_EQ(Name(), "Celina");
  EXPECT_EQ(People->RecNo(), 3);
  People->SetBookmark(b8);
  EXPECT_EQ(Name(), "Henryk");
  // A jump to record 8 centres it in the three-buffer ring.
  EXPECT_EQ(Ring(), (std::vector<int>{7, 8, 9}));
  EXPECT_EQ(People->CompareBookmarks(b3, b8), -1);
  EXPECT_EQ(People->CompareBookmarks(b8, b3), 1);
  EXPECT_EQ(People->CompareBookmarks(b3, b3), 0);
  // Two empty bookmarks compare equal, and an empty bookmark sorts after any real one.
  EXPECT_EQ(People->CompareBookmarks("", ""), 0);
  EXPECT_EQ(People->CompareBookmarks("", b3), 1);
  EXPECT_EQ(People->CompareBookmarks(b3, ""), -1);
  EXPECT_TRUE(People->BookmarkValid(b3));
  People->GotoBookmark(b3);
  // Deleting record 3 makes its bookmark invalid, and a later jump to it raises.
  People->Delete();
  EXPECT_FALSE(People->BookmarkValid(b3));
  EXPECT_THROW(People->GotoBookmark(b3), EDatabaseError);
  EXPECT_EQ(Name(), "Darek");  // a failed jump leaves the dataset where it was
  // A record being inserted has no bookmark.
  People->Insert();
  EXPECT_EQ(People->GetBookmark(), "");
  People->Cancel();
}

TEST_F(DataSetTest, FiltersSelectRecordsAndFindHonoursThemUnfiltered) {
  // Accepts records with even ages. Record n holds age 19+n, so records 1, 3, 5, 7 and 9 pass.
  auto evenAges = [](TDataSet* ds, bool& accept) { accept = ds->FieldByName("AGE")->AsInteger() % 2 == 0; };
  People->SetOnFilterRecord(evenAges);
  // Not filtered: all records, but FindFirst/FindNext search under the filter.
  EXPECT_EQ(People->RecordCount(), 10);
  People->SetRecNo(2);
  // From record 2 (age 21), the next accepted record is record 3 (age 22).
  EXPECT_TRUE(People->FindNext());
  EXPECT_TRUE(People->Found());
  EXPECT_EQ(People->FieldByName("AGE")->AsInteger(), 22);
  EXPECT_TRUE(People->FindLast());
  EXPECT_EQ(People->FieldByName("AGE")->AsInteger(), 28);
  // No accepted record follows the last match, so FindNext reports false, clears Found and stays
  // put.
  EXPECT_FALSE(People->FindNext());
  EXPECT_FALSE(People->Found());
  EXPECT_EQ(People->FieldByName("AGE")->AsInteger(), 28);
  EXPECT_TRUE(People->FindPrior());
  EXPECT_EQ(People->FieldByName("AGE")->AsInteger(), 26);
  EXPECT_TRUE(People->FindFirst());
  EXPECT_EQ(People->FieldByName("AGE")->AsInteger(), 20);

  // Filtered: switching on goes to the first record of the filtered set.
  People->SetRecNo(4);
  // Switching the filter on from record 4 repositions at the first filtered record, and
  // RecordCount counts only the five accepted ones.
  People->SetFiltered(true);
  EXPECT_EQ(People->RecordCount(), 5);
  EXPECT_TRUE(People->Bof());
  std::vector<int> ages;
  for (; !People->Eof(); People->Next()) ages.push_back(People->FieldByName("AGE")->AsInteger());
  EXPECT_EQ(ages, (std::vector<int>{20, 22, 24, 26, 28}));

  // Filter text with the case and partial options.
  People->SetOnFilterRecord(nullptr);
  // The trailing * makes a partial match on NAME. The case-sensitive compare finds nothing, and
  // the case-insensitive one finds one record.
  People->SetFilter("NAME=e*");
  EXPECT_EQ(People->RecordCount(), 0);
  People->SetFilterOptions(foCaseInsensitive);
  EXPECT_EQ(People->RecordCount(), 1);
  EXPECT_EQ(Name(), "Ewa");
  // With partial compare off, the trailing * no longer matches by prefix, so nothing is selected.
  People->SetFilterOptions(foCaseInsensitive | foNoPartialCompare);
  EXPECT_EQ(People->RecordCount(), 0);
  People->SetFiltered(false);
  EXPECT_EQ(People->RecordCount(), 10);
}

TEST_F(DataSetTest, LocateAndLookupWithOptionsAndNulls) {
  // Clears AGE on record 6 so the null-key case below has a record to find.
  People->SetRecNo(6);
  People->Edit();
  People->FieldByName("AGE")->Clear();
  People->Post();
  People->First();
  std::vector<std::string> log;
  RecordEvents(People, &log);

  struct Case {
    const char* Fields;
    Variant Key;
    TLocateOptions Options;
    int RecNo;  // 0: not found
  };
  const Case cases[] = {
      {"NAME", "celina", 0, 0},
      {"name", "celina", loCaseInsensitive, 3},
      {"NAME", "Ja", loPartialKey, 10},
      {"NAME", "ja", loPartialKey, 0},
      {"NAME", "ja", loPartialKey | loCaseInsensitive, 10},
      {"NAME", "Janek Kowalski", loPartialKey, 0},
      {"AGE", 23, 0, 4},
      {"AGE", "23", 0, 4},
      {"AGE", Variant::Null(), 0, 6},
      {"NAME;AGE", VarArrayOf({"Gosia", 26}), 0, 7},
      {"NAME;AGE", VarArrayOf({"Gosia", 27}), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Fields) + " " + (c.Key.IsArray() ? c.Key[0].AsString() : c.Key.AsString()));
    // Each search starts from record 2, so a failed search can be checked by the cursor still
    // being there.
    People->SetRecNo(2);
    log.clear();
    bool found = People->Locate(c.Fields, c.Key, c.Options);
    EXPECT_EQ(found, c.RecNo != 0);
    EXPECT_EQ(People->RecNo(), found ? c.RecNo : 2);  // a failed search stays where it was
    EXPECT_EQ(log.front(), "BeforeScroll");
    // BeforeScroll fires for every search. AfterScroll is the last event only when a record was
    // found.
    EXPECT_EQ(log.back(), found ? "AfterScroll" : "BeforeScroll");
  }
  // An unknown field name raises instead of returning false.
  EXPECT_THROW(People->Locate("NOPE", 1, 0), EDatabaseError);

  People->SetRecNo(2);
  TBookmark here = People->GetBookmark();
  // Lookup returns the result fields of the matching record without moving the cursor; several
  // result fields come back as an array.
  EXPECT_EQ(People->Lookup("NAME", "Ewa", "AGE"), Variant(24));
  EXPECT_EQ(People->Lookup("AGE", 27, "NAME;ID"), VarArrayOf({"Henryk", 8}));
  EXPECT_TRUE(People->Lookup("NAME", "ewa", "AGE").IsNull());     // no options: exact case
  EXPECT_TRUE(People->Lookup("NAME", "Franek", "AGE").IsNull());  // found, value is blank
  EXPECT_EQ(People->GetBookmark(), here);
  EXPECT_EQ(Name(), "Bartek");
  People->Next();  // the cursor moved during the search; the dataset still knows where it is
  EXPECT_EQ(Name(), "Celina");
}

// DisableControls nests, so two disables need two enables before the link hears anything again.
TEST_F(DataSetTest, DisableControlsSuppressesLinkEventsUntilEnabled) {
  Link.Changed = Link.Scrolled = 0;
  People->DisableControls();
  People->DisableControls();
  People->Next();
  People->Next();
  People->Last();
  EXPECT_TRUE(People->ControlsDisabled());
  People->EnableControls();
  // After the first enable, the count is still nonzero and no notification has been sent.
  EXPECT_EQ(Link.Changed + Link.Scrolled, 0);
  People->EnableControls();
  EXPECT_FALSE(People->ControlsDisabled());
  // The final enable sends a single change notification covering all moves made while disabled,
  // and no scroll notification.
  EXPECT_EQ(Link.Changed, 1);
  EXPECT_EQ(Link.Scrolled, 0);
  People->Prior();
  EXPECT_EQ(Link.Scrolled + Link.Changed, 2);
  // A state change while disabled is told once controls come back.
  int stateChanges = 0;
  Source->OnStateChange = [&](TObject*) { ++stateChanges; };
  People->DisableControls();
  People->Edit();
  EXPECT_EQ(stateChanges, 0);
  // While controls are disabled, the source keeps reporting the old state and raises no state
  // change.
  EXPECT_EQ(Source->State(), dsBrowse);
  People->EnableControls();
  EXPECT_EQ(stateChanges, 1);
  EXPECT_EQ(Source->State(), dsEdit);
  EXPECT_TRUE(Link.Editing());
  People->Cancel();
}

TEST_F(DataSetTest, ClosingAndReopeningRebuildsDefaultFields) {
  std::vector<std::string> log;
  People->BeforeClose = [&](TDataSet*) { log.push_back("BeforeClose"); };
  People->AfterClose = [&](TDataSet*) { log.push_back("AfterClose"); };
  People->AfterOpen = [&](TDataSet*) { log.push_back("AfterOpen"); };
  EXPECT_EQ(Link.Active(), true);
  People->Close();
  // Closing drops the default fields. Reopening rebuilds all three and lands on the first record.
  EXPECT_EQ(People->FieldCount(), 0);
  EXPECT_FALSE(Link.Active());
  // Navigation on a closed dataset raises.
  EXPECT_THROW(People->Next(), EDatabaseError);
  People->Open();
  EXPECT_TRUE(Link.Active());
  EXPECT_EQ(People->FieldCount(), 3);
  EXPECT_EQ(Name(), "Ala");
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeClose", "AfterClose", "AfterOpen"}));
  // Columns can change only while closed.
  EXPECT_THROW(People->FieldByName("NAME")->SetSize(5), EDatabaseError);
}

}  // namespace

namespace {

TEST(DataSetLifecycle, OpensAfterLoadingAndAFailedOpenLeavesItClosed) {
  TComponent owner(nullptr);
  auto* ds = new TMemoryDataSet(&owner);
  ds->Columns = {{"NAME", ftString, 10}};
  // While loading, SetActive(true) is held back and takes effect when loading ends.
  ds->SetLoading(true);
  ds->SetActive(true);
  EXPECT_FALSE(ds->Active());
  ds->SetLoading(false);
  EXPECT_TRUE(ds->Active());
  ds->Close();

  // A field without a column: the open fails cleanly and can be retried once it is gone.
  auto* ghost = new TIntegerField(&owner);
  ghost->SetFieldName("GHOST");
  ghost->SetDataSet(ds);
  try {
    ds->Open();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Field 'GHOST' not found");
  }
  // A failed open leaves the dataset inactive, so it can be opened again.
  EXPECT_FALSE(ds->Active());
  EXPECT_EQ(ds->State(), dsInactive);
  // Deleting the field removes it from the dataset, which then has no fields until the open builds
  // them from the columns.
  delete ghost;
  EXPECT_EQ(ds->FieldCount(), 0);
  ds->Open();
  EXPECT_TRUE(ds->Active());
  EXPECT_EQ(ds->FieldCount(), 1);
  // A field of the wrong type for its column is refused too.
  ds->Close();
  // An integer field bound to the string column NAME makes the open fail, and the dataset stays
  // closed.
  auto* wrong = new TIntegerField(&owner);
  wrong->SetFieldName("NAME");
  wrong->SetDataSet(ds);
  EXPECT_THROW(ds->Open(), EDatabaseError);
  EXPECT_FALSE(ds->Active());
}

}  // namespace

namespace {

TEST(DataSetReadOnly, RefusesEveryChange) {
  TComponent owner(nullptr);
  TMemoryDataSet* ds = NewPeople(&owner, 2);
  // Marking the table read-only makes both the dataset and its fields report that they cannot be
  // modified.
  ds->ReadOnlyTable = true;
  EXPECT_FALSE(ds->CanModify());
  EXPECT_FALSE(ds->FieldByName("NAME")->CanModify());
  const std::function<void()> changes[] = {[&] { ds->Edit(); }, [&] { ds->Append(); }, [&] { ds->Insert(); },
                                           [&] { ds->Delete(); },
                                           [&] {
                                             ds->AppendRecord({Variant(), "x"});
                                           }};
  // Each change must raise the read-only error and leave the dataset in browse state, so the
  // record count stays at two.
  for (const auto& change : changes) {
    try {
      change();
      ADD_FAILURE() << "a change went through";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message(), "Cannot modify a read-only dataset");
    }
    EXPECT_EQ(ds->State(), dsBrowse);
  }
  EXPECT_EQ(ds->RecordCount(), 2);
  ds->Close();
  // Once closed, both Resync and Refresh raise.
  EXPECT_THROW(ds->Resync(0), EDatabaseError);
  EXPECT_THROW(ds->Refresh(), EDatabaseError);
}

}  // namespace
