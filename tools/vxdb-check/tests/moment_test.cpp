// A table file of another moment than its table's other files: a classroom database whose results
// took 25 saves and whose notes (texts in a BLOB file) took 5 more after a copy was made, with one
// file or two of the copy put back beside today's others (two notes were written anew since, in the
// blocks they had). The check names the file that is older (status 1); the repair makes the table
// anew from its data file and says which moment it kept; the table is sound afterwards, but the
// BLOB values it kept from a file of another moment than their records are named by the repair
// and by every check after it, until the teacher removes the note that names them. A change count flipped in
// a data file's header is named as a damaged count, not as a copy. Histories that leave every file of one
// moment (the whole folder put back, deletes, an emptied table, an added index, files of a writer that leaves
// no marks, a repaired index followed by saves) are never named. An older copy of the log put back is said
// what becomes of it.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>

#include "dbengine/sql/sql_exec.h"
#include "dbengine/storage/blob_file.h"
#include "dbengine/storage/data_cursor.h"
#include "dbengine/storage/index_file.h"
#include "dbengine/storage/journal.h"
#include "tools/vxdb-check/db_check.h"
#include "tools/vxdb-check/tests/classroom_fixture.h"

namespace {

using TFiles = std::map<std::string, std::string>;  // file name -> bytes

std::string Slurp(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

class MomentTest : public ClassroomTest {
 protected:
  void SetUp() override {
    ClassroomTest::SetUp();
    Exec({"INSERT INTO results (ID_GROUP, ID_STUDENT, CPM) VALUES (1, 1, 100)",
          "INSERT INTO results (ID_GROUP, ID_STUDENT, CPM) VALUES (1, 2, 110)",
          "INSERT INTO results (ID_GROUP, ID_STUDENT, CPM) VALUES (1, 3, 120)"});
    MakeNotes();
    for (int I = 1; I <= 4; ++I) AddNote(I);
    Earlier = Files();
    // 25 saves of the students' results, 5 more notes, and notes 2 and 3 written anew in capitals
    // (in the blocks they had: a text as long as before keeps its chain and revision).
    for (int I = 0; I < 25; ++I)
      Exec({"UPDATE results SET CPM = CPM + 1 WHERE ID_STUDENT = " + std::to_string(1 + I % 3)});
    for (int I = 5; I <= 9; ++I) AddNote(I);
    for (int I : {2, 3}) Capitalize(I);
  }

  static std::string NoteText(int I) {
    std::string Text;
    for (int K = 0; K < 20 + 7 * I; ++K) Text += "tekst " + std::to_string(K) + " ";
    return Text;
  }

  static std::string Capitals(std::string Text) {
    for (char& Ch : Text) Ch = static_cast<char>(std::toupper(static_cast<unsigned char>(Ch)));
    return Text;
  }

  // A table in a session of its own, open and at its beginning in record order.
  struct TInOrder {
    TInOrder(const std::string& Path, const std::string& Table)
        : Session(std::make_unique<TDataSession>()), C(Session->OpenDirectory("db", Path)) {
      C.SetTableName(Table);
      C.Open();
      B.resize(C.RecordBufferSize);
      C.SetIndexNo(kNaturalOrderIndex);
      C.MoveToBegin();
    }
    std::unique_ptr<TDataSession> Session;
    TDataCursor C;
    std::vector<uint8_t> B;
  };

  void Capitalize(int Record) {
    TInOrder T(Path, "notes");
    TDataCursor& C = T.C;
    std::vector<uint8_t>& B = T.B;
    while (C.GetNextRecord(B.data()) == 0 && C.CurrentRecordNumber != static_cast<uint32_t>(Record)) {
    }
    ASSERT_EQ(C.GetCurrentRecord(B.data(), true), 0);
    const std::string Text = Capitals(NoteText(Record));
    ASSERT_EQ(C.OpenBlob(3, B.data(), false, false), 0);
    ASSERT_EQ(C.WriteBlob(3, B.data(), false, static_cast<int64_t>(Text.size()), Text.data(), 0), 0);
    C.ModifyRecord(B.data(), true, false);
    C.Close();
  }

  // The note texts in record order.
  std::vector<std::string> Notes() {
    std::vector<std::string> R;
    TInOrder T(Path, "notes");
    TDataCursor& C = T.C;
    std::vector<uint8_t>& B = T.B;
    while (C.GetNextRecord(B.data()) == 0) {
      int64_t Length = 0, Count = 0;
      EXPECT_EQ(C.OpenBlob(3, B.data(), false, true), 0);
      C.GetBlobSize(3, B.data(), true, Length);
      std::string Text(static_cast<size_t>(Length), '\0');
      if (Length > 0) C.ReadBlob(3, B.data(), true, Count, Length, Text.data(), 0);
      C.CloseBlob(3, B.data(), true);
      R.push_back(Text);
    }
    C.Close();
    return R;
  }

  // Each statement a save of its own, as the program's saves are.
  void Exec(const std::vector<std::string>& Statements) {
    auto S = std::make_unique<TDataSession>();
    TDataDirectory* D = S->OpenDirectory("db", Path);
    TSQLExecutor Q(D);
    for (const std::string& T : Statements) Q.ExecSQL(T);
  }

  void MakeNotes() {
    auto S = std::make_unique<TDataSession>();
    TDataDirectory* D = S->OpenDirectory("db", Path);
    TDataCursor C(D);
    CreateNotesTable(C);
  }

  // A note whose text takes a few blocks of the BLOB file.
  void AddNote(int I) {
    auto S = std::make_unique<TDataSession>();
    TDataDirectory* D = S->OpenDirectory("db", Path);
    TDataCursor C(D);
    C.SetTableName("notes");
    C.Open();
    std::vector<uint8_t> B(C.RecordBufferSize);
    C.InitRecord(B.data());
    const std::string Name = "notatka " + std::to_string(I);
    C.PutField(2, B.data(), false, Name.c_str());
    const std::string Text = NoteText(I);
    ASSERT_EQ(C.OpenBlob(3, B.data(), false, false), 0);
    ASSERT_EQ(C.WriteBlob(3, B.data(), false, static_cast<int64_t>(Text.size()), Text.data(), 0), 0);
    C.InsertRecord(B.data(), false);
    C.Close();
  }

  TFiles Files() const {
    TFiles F;
    for (const auto& E : std::filesystem::directory_iterator(Path))
      F[E.path().filename().string()] = Slurp(E.path().string());
    return F;
  }
  void Put(const std::string& Name, const std::string& Bytes) {
    std::ofstream(Path + Name, std::ios::binary | std::ios::trunc) << Bytes;
  }

  // The values of a table's live records in record order (record images after their prefix).
  std::vector<std::string> Records(const std::string& Table) {
    std::vector<std::string> R;
    TInOrder T(Path, Table);
    TDataCursor& C = T.C;
    std::vector<uint8_t>& B = T.B;
    while (C.GetNextRecord(B.data()) == 0) R.emplace_back(B.begin() + 5, B.begin() + C.GetRecordSize());
    C.Close();
    return R;
  }

  int Run(bool Repair, std::string& Out) {
    TCheckOptions O;
    O.Repair = Repair;
    O.Directory = Path;
    std::ostringstream S;
    const int Rc = RunCheck(O, S, S);
    Out = S.str();
    return Rc;
  }

  TFiles Earlier;  // every file as the copy made before the last saves holds it
};

TEST_F(MomentTest, AFilePutBackFromAnEarlierCopyIsNamedAndTheRepairSaysWhichMomentItKept) {
  struct TCase {
    const char* What;
    std::vector<std::string> PutBack;  // files of the earlier copy put in place of today's
    std::string Table;
    std::vector<std::string> Named;  // lines the check prints after "<table>: damaged: "
    const char* Kept;                // what the repair's line on the moment it kept says
    bool OldRecords;                 // the repaired table holds the earlier copy's records
    // Of the BLOB values the repair keeps from a file of another moment than their records: which
    // moment against theirs ("" when it keeps none), and whether notes 2 and 3 then hold the texts
    // they had before they were written in capitals.
    const char* Moment = "";
    bool OldTexts = false;
  };
  const TCase Cases[] = {
      {"results.DAT of 25 saves ago beside today's results.IDX",
       {"results.DAT"},
       "results",
       {"results.DAT is older than results.IDX: it was put back from a copy"},
       "results.IDX had seen 25 later change(s), which are not in them",
       true},
      {"results.IDX of 25 saves ago beside today's results.DAT",
       {"results.IDX"},
       "results",
       {"results.IDX is older than results.DAT: it was put back from a copy"},
       "the newest moment of the table's files",
       false},
      {"notes.BLB of 5 notes ago beside today's notes.DAT and notes.IDX",
       {"notes.BLB"},
       "notes",
       {"notes.BLB is older than notes.DAT: it was put back from a copy"},
       "the newest moment of the table's files",
       false,
       "an earlier moment than their other values",
       true},
      {"notes.DAT and notes.IDX of 5 notes ago beside today's notes.BLB",
       {"notes.DAT", "notes.IDX"},
       "notes",
       {"notes.DAT is older than notes.BLB: it was put back from a copy"},
       "notes.BLB had seen 7 later change(s), which are not in them",
       true,
       "a later moment than their other values",
       false},
      {"notes.DAT of 5 notes ago beside today's notes.IDX and notes.BLB",
       {"notes.DAT"},
       "notes",
       {"notes.DAT is older than notes.BLB: it was put back from a copy",
        "notes.DAT is older than notes.IDX: it was put back from a copy"},
       "notes.IDX and notes.BLB had seen 7 later change(s), which are not in them",
       true,
       "a later moment than their other values",
       false},
  };
  const TFiles Today = Files();
  std::map<std::string, std::vector<std::string>> Before, Now;
  for (const char* T : {"results", "notes"}) {
    Now[T] = Records(T);
    for (const auto& [Name, Bytes] : Earlier) Put(Name, Bytes);
    Before[T] = Records(T);
    for (const auto& [Name, Bytes] : Today) Put(Name, Bytes);
  }
  ASSERT_NE(Before["results"], Now["results"]);
  for (const TCase& K : Cases) {
    SCOPED_TRACE(K.What);
    for (const auto& E : std::filesystem::directory_iterator(Path)) std::filesystem::remove_all(E.path());
    for (const auto& [Name, Bytes] : Today) Put(Name, Bytes);
    for (const std::string& F : K.PutBack) Put(F, Earlier.at(F));

    std::string Out;
    EXPECT_EQ(Run(false, Out), kCheckDamaged) << Out;
    for (const std::string& L : K.Named)
      EXPECT_NE(Out.find(K.Table + ": damaged: " + L + "\n"), std::string::npos) << Out;
    std::string Fixed;
    const bool Unvouched = *K.Moment != '\0';
    EXPECT_EQ(Run(true, Fixed), Unvouched ? kCheckDamaged : kCheckSound) << Fixed;
    const std::string Kept = K.Table + ": repair: the records of " + K.Table + ".DAT are kept as saved on ";
    const size_t At = Fixed.find(Kept);
    ASSERT_NE(At, std::string::npos) << Fixed;
    const std::string Line = Fixed.substr(At, Fixed.find('\n', At) - At);
    EXPECT_NE(Line.find(K.Kept), std::string::npos) << Line;
    if (Unvouched) {
      // The values of notes 1 to 4 come from notes.BLB, whose moment is not their records': the
      // repair names them, and so does every check after it until the note is removed.
      const std::vector<std::string> Texts = Notes();
      ASSERT_GE(Texts.size(), 4u);
      for (int I : {2, 3})
        EXPECT_EQ(Texts[I - 1], K.OldTexts ? NoteText(I) : Capitals(NoteText(I))) << "note " << I;
      EXPECT_EQ(Run(false, Out), kCheckDamaged) << Out;
      for (const std::string* Report : {&Fixed, &Out}) {
        const std::string Said =
            "notes: unverified: record(s) 1-4 of the repaired table keep the BLOB values of "
            "notes.BLB as saved on ";
        const size_t From = Report->find(Said);
        ASSERT_NE(From, std::string::npos) << *Report;
        const std::string Named = Report->substr(From, Report->find('\n', From) - From);
        EXPECT_NE(Named.find(K.Moment), std::string::npos) << Named;
        EXPECT_NE(Report->find("notes: unverified: notes.unverified-1.txt names values a repair kept without "
                               "being able to vouch for them"),
                  std::string::npos)
            << *Report;
        EXPECT_NE(Report->find("1 table(s) hold values a repair could not vouch for\n"), std::string::npos)
            << *Report;
        EXPECT_EQ(Report->find("every table is sound"), std::string::npos) << *Report;
        EXPECT_EQ(Report->find("notes: sound"), std::string::npos) << *Report;
      }
      std::filesystem::remove(Path + "notes.unverified-1.txt");
    }
    EXPECT_EQ(Run(false, Out), kCheckSound) << Out;
    if (K.Table == "results") {
      EXPECT_EQ(Records(K.Table), K.OldRecords ? Before[K.Table] : Now[K.Table]);
    }
  }
}

// A bit flipped in the change count of a data file's header (as the bits flipped in the first bytes
// of a header by a failing disk) leaves its files of one moment: the check names a damaged count,
// not a file put back from a copy, and the repair makes the other files agree with it again.
TEST_F(MomentTest, AChangeCountFlippedInADataFileHeaderIsNamedAsDamageNotAsACopy) {
  for (const char* Table : {"results", "notes"}) {
    SCOPED_TRACE(Table);
    std::string Dat = Slurp(Path + Table + ".DAT");
    uint32_t Count = 0;
    std::memcpy(&Count, Dat.data(), 4);
    Dat[0] = static_cast<char>(Dat[0] ^ 0x04);
    Put(std::string(Table) + ".DAT", Dat);
    const std::string Said = std::string(Table) + ".DAT counts " + std::to_string(Count ^ 0x04) +
                             " changes of the table where " + Table + ".IDX, written with it, counts " +
                             std::to_string(Count) + ": the change count of a header is damaged";
    std::string Out;
    EXPECT_EQ(Run(false, Out), kCheckDamaged) << Out;
    EXPECT_NE(Out.find(std::string(Table) + ": damaged: " + Said + "\n"), std::string::npos) << Out;
    EXPECT_EQ(Out.find("put back"), std::string::npos) << Out;
    EXPECT_EQ(Run(true, Out), kCheckSound) << Out;
    EXPECT_EQ(Run(false, Out), kCheckSound) << Out;
  }
}

// The folder's log as a copy taken before the last saves holds it, put back while the machine runs
// on: every commit in it reached the tables when it was made, and they went on past it. The check,
// and the repair, say so and what becomes of the log: nothing of it is written over the tables, it
// is emptied and then removed, and nothing is set aside.
TEST_F(MomentTest, AnOlderLogPutBackIsSaidWhatBecomesOfIt) {
  std::string Older;
  {
    auto S = std::make_unique<TDataSession>();
    TDataDirectory* D = S->OpenDirectory("db", Path);
    TSQLExecutor Q(D);
    Q.ExecSQL("UPDATE results SET CPM = 200 WHERE ID_STUDENT = 1");
    Older = Slurp(Path + kJournalName);
    Q.ExecSQL("UPDATE results SET CPM = 300 WHERE ID_STUDENT = 1");
  }
  ASSERT_GT(Older.size(), 512u);
  ASSERT_FALSE(std::filesystem::exists(Path + kJournalName));
  const std::vector<std::string> Saved = Records("results");
  for (const bool Repair : {false, true}) {
    SCOPED_TRACE(Repair ? "the repair" : "the check");
    Put(kJournalName, Older);
    std::string Out;
    EXPECT_EQ(Run(Repair, Out), kCheckSound) << Out;
    EXPECT_NE(
        Out.find("VXDB.JNL: it is older than the tables: results.DAT, results.IDX hold commits saved after "
                 "it. Every commit in it reached the tables when it was made, and they went on past it: "
                 "nothing of it is written over the tables, and it is emptied (the check removes it when it "
                 "ends)\n"),
        std::string::npos)
        << Out;
    EXPECT_NE(Out.find("every table is sound\n"), std::string::npos) << Out;
    EXPECT_FALSE(std::filesystem::exists(Path + kJournalName));
    EXPECT_EQ(KeptJournals(Path), std::vector<std::string>{});
    EXPECT_EQ(Records("results"), Saved);
  }
}

TEST_F(MomentTest, HistoriesThatLeaveEveryFileOfOneMomentAreNeverNamed) {
  const TFiles Today = Files();
  // The marks of the index and BLOB headers (data file's count and own count) zeroed, as a writer
  // that leaves none writes them; Bump: that writer's saves since, which raise every change count
  // and keep the marks as they found them.
  auto Unmarked = [&](int Bump) {
    for (const auto& [Name, Bytes] : Today) {
      std::string B = Bytes;
      const std::string Ext = Name.substr(Name.size() - 4);
      auto Raise = [&] {
        uint32_t C;
        std::memcpy(&C, B.data(), 4);
        C += static_cast<uint32_t>(Bump);
        std::memcpy(B.data(), &C, 4);
      };
      if (Ext == ".IDX" || Ext == ".BLB") {
        if (Bump == 0) std::fill_n(B.begin() + (Ext == ".IDX" ? kIdxDataMoment : kBlbDataMoment), 8, '\0');
        Raise();
      }
      if (Ext == ".DAT") Raise();
      Put(Name, B);
    }
  };
  struct TCase {
    const char* What;
    std::function<void()> History;
  };
  const TCase Cases[] = {
      {"the whole folder put back from the earlier copy",
       [&] {
         for (const auto& [Name, Bytes] : Earlier) Put(Name, Bytes);
       }},
      {"results deleted one by one, then all of them, then saved anew",
       [&] {
         Exec({"DELETE FROM results WHERE ID_STUDENT = 2", "DELETE FROM results",
               "INSERT INTO results (ID_GROUP, ID_STUDENT, CPM) VALUES (1, 4, 90)"});
       }},
      {"an index added to notes, then a note",
       [&] {
         Exec({"CREATE INDEX BYNAME ON notes (NAME)"});
         AddNote(11);
       }},
      {"files of a writer that leaves no marks, then saves of today's program",
       [&] {
         Unmarked(0);
         Exec({"UPDATE results SET CPM = 1 WHERE ID_STUDENT = 1"});
         AddNote(10);
       }},
      {"saves of a writer that keeps the marks as it found them", [&] { Unmarked(3); }},
      {"an index file repaired from its data file, then saves",
       [&] {
         std::filesystem::resize_file(Path + "results.IDX", 4096 + 100);
         std::string Out;
         EXPECT_EQ(Run(true, Out), kCheckSound) << Out;
         EXPECT_EQ(Run(false, Out), kCheckSound) << Out;
         Exec({"UPDATE results SET CPM = 5 WHERE ID_STUDENT = 3"});
       }},
  };
  for (const TCase& K : Cases) {
    SCOPED_TRACE(K.What);
    for (const auto& E : std::filesystem::directory_iterator(Path)) std::filesystem::remove_all(E.path());
    for (const auto& [Name, Bytes] : Today) Put(Name, Bytes);
    K.History();
    std::string Out;
    EXPECT_EQ(Run(false, Out), kCheckSound) << Out;
    EXPECT_EQ(Out.find("older than"), std::string::npos) << Out;
  }
}

}  // namespace
