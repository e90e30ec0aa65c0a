// Folders written by the engine before its log carried the folder, the boot and the files' change
// counts: they open unchanged, every commit their log or journal holds reaches the tables, none
// takes a table back to an earlier state, and the next commit writes a log of today's kind.
// The files under old_files/ were made by that engine itself (see old_files/README).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dbengine/storage/data_cursor.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/journal.h"
#include "dbengine/storage/table_check.h"
#include "dbengine/storage/tests/data_cursor_test_util.h"

namespace {

namespace fs = std::filesystem;
using cursortest::TBuffer;

const std::string kOld = VX_OLD_FILES_DIR;

// The texts the old program stored in its BLOB field (see make_old_files.cpp).
std::string Text(char C, size_t N) {
  std::string S;
  for (size_t I = 0; I < N; ++I) S += static_cast<char>(C + I % 7);
  return S;
}

struct TPerson {
  int32_t Id;
  std::string Name;
  int32_t Age;
  bool operator==(const TPerson&) const = default;
};
struct TNote {
  std::string Name, Text;
  bool operator==(const TNote&) const = default;
};
void PrintTo(const TPerson& P, std::ostream* O) {
  *O << P.Id << ' ' << P.Name << ' ' << P.Age;
}
void PrintTo(const TNote& N, std::ostream* O) {
  *O << N.Name << " (" << N.Text.size() << " bytes)";
}

std::vector<uint8_t> ReadFile(const std::string& Path) {
  std::ifstream F(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(F), std::istreambuf_iterator<char>()};
}
void WriteFile(const std::string& Path, const std::vector<uint8_t>& B) {
  std::ofstream F(Path, std::ios::binary | std::ios::trunc);
  F.write(reinterpret_cast<const char*>(B.data()), static_cast<std::streamsize>(B.size()));
}

uint32_t Crc32(const uint8_t* P, size_t N) {
  uint32_t C = 0xFFFFFFFFu;
  for (size_t I = 0; I < N; ++I) {
    C ^= P[I];
    for (int K = 0; K < 8; ++K) C = (C & 1) ? 0xEDB88320u ^ (C >> 1) : C >> 1;
  }
  return ~C;
}
void Put(std::vector<uint8_t>& B, uint64_t V, int Bytes) {
  for (int I = 0; I < Bytes; ++I) B.push_back(static_cast<uint8_t>(V >> (8 * I)));
}
uint32_t Get32(const uint8_t* P) {
  return static_cast<uint32_t>(P[0]) | static_cast<uint32_t>(P[1]) << 8 | static_cast<uint32_t>(P[2]) << 16 |
         static_cast<uint32_t>(P[3]) << 24;
}

// The one-commit journal of the versions before the log ("VXJRNL1"), holding the commit of the
// first frame of a version-1 log: magic, u32 header length H, u32 file count, the names (u16
// length, bytes), u32 CRC-32 of the header; the records as a frame has them; a trailer of 0xFF,
// u32 record count, u64 length and u32 CRC-32 of the records, "VXJEND" 0 0.
std::vector<uint8_t> OldJournalOfFirstFrame(const std::vector<uint8_t>& Log) {
  const uint8_t* F = Log.data() + 512;
  EXPECT_EQ(std::memcmp(F, "VXJFRM1", 8), 0);
  const uint32_t Length = Get32(F + 16), Files = Get32(F + 24);
  size_t P = 28;
  for (uint32_t I = 0; I < Files; ++I) P += 2 + (F[P] | F[P + 1] << 8);
  std::vector<uint8_t> B = {'V', 'X', 'J', 'R', 'N', 'L', '1', 0};
  B.insert(B.end(), F + 24 - 4, F + P);  // four bytes for the header length, then count and names
  const uint32_t H = static_cast<uint32_t>(B.size() + 4);
  for (int I = 0; I < 4; ++I) B[8 + I] = static_cast<uint8_t>(H >> (8 * I));
  Put(B, Crc32(B.data(), B.size()), 4);
  const uint32_t Records = Get32(F + P);
  const uint8_t* Body = F + P + 4;
  const size_t BodyLength = Length - 12 - (P + 4);
  B.insert(B.end(), Body, Body + BodyLength);
  B.push_back(0xFF);
  Put(B, Records, 4);
  Put(B, BodyLength, 8);
  Put(B, Crc32(Body, BodyLength), 4);
  B.insert(B.end(), {'V', 'X', 'J', 'E', 'N', 'D', 0, 0});
  return B;
}

// What a fresh session reads of the two tables, through each of their indexes; Problem names
// what does not hold (indexes that disagree, a table check that fails).
struct TRead {
  std::vector<TPerson> People;
  std::vector<TNote> Notes;
  std::string Problem;
};

TRead ReadAll(TDataDirectory* D) {
  TRead R;
  auto Name = [](TDataCursor* C, const uint8_t* B) {
    char S[32] = {};
    bool Blank;
    C->GetField(2, B, Blank, S);
    return std::string(S);
  };
  auto Int = [](TDataCursor* C, int F, const uint8_t* B) {
    int32_t V = 0;
    bool Blank;
    C->GetField(F, B, Blank, &V);
    return V;
  };
  for (const char* Table : {"people", "notes"}) {
    TDataCursor C(D);
    C.SetTableName(Table);
    C.Open();
    TBuffer B(C.RecordBufferSize);
    std::vector<std::string> ByName, Expected;
    C.SetIndexName("BYNAME");
    C.MoveToBegin();
    while (C.GetNextRecord(B.data()) == 0) ByName.push_back(Name(&C, B.data()));
    C.SetIndexNo(0);
    C.MoveToBegin();
    while (C.GetNextRecord(B.data()) == 0) {
      Expected.push_back(Name(&C, B.data()));
      if (std::strcmp(Table, "people") == 0) {
        R.People.push_back({Int(&C, 1, B.data()), Name(&C, B.data()), Int(&C, 3, B.data())});
      } else {
        std::string S;
        int64_t Size = 0, Count = 0;
        if (C.OpenBlob(3, B.data(), false, false) == 0 && C.GetBlobSize(3, B.data(), false, Size) == 0) {
          S.resize(static_cast<size_t>(Size));
          if (C.ReadBlob(3, B.data(), false, Count, Size, S.data(), 0) != 0) R.Problem = "a BLOB is not read";
          C.CloseBlob(3, B.data(), false);
        } else {
          R.Problem = "a BLOB does not open";
        }
        R.Notes.push_back({Name(&C, B.data()), S});
      }
    }
    std::sort(Expected.begin(), Expected.end());
    if (ByName != Expected) R.Problem = std::string(Table) + ": the index BYNAME does not list the rows";
    TTableCheckResult Check;
    CheckOpenTable(&C, Check);
    if (!Check.Problems.empty()) R.Problem = std::string(Table) + ": " + Check.Problems.front();
  }
  return R;
}

struct TCase {
  const char* What;
  // What goes into the folder: whole folders of old_files/ (their files), or single files.
  std::vector<std::string> Copies;
  bool OldJournal;  // the log of pending/ turned into the one-commit journal of before the log
  std::vector<TPerson> People;
  std::vector<TNote> Notes;
};

// The rows after the old program's third commit (the first added Ola 10, Ala 11, Ela 12 and the
// note "first"; the second renamed Ala, deleted Ela and added "second"; the third added Iza, made
// Ola 30 and rewrote "first"), and after its fourth (Uwe and "third").
const std::vector<TPerson> kPeople3 = {{1, "Ola", 30}, {2, "Alicja", 21}, {4, "Iza", 13}};
const std::vector<TNote> kNotes3 = {{"first", Text('A', 450)}, {"second", Text('k', 200)}};
std::vector<TPerson> People4() {
  auto P = kPeople3;
  P.push_back({5, "Uwe", 14});
  return P;
}
std::vector<TNote> Notes4() {
  auto N = kNotes3;
  N.push_back({"third", Text('K', 150)});
  return N;
}

class OldFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTableFilesFactory(MakeTableFiles);
    Root = cursortest::TempFolder("vxold");
    ASSERT_FALSE(Root.empty());
  }
  void TearDown() override {
    std::error_code E;
    fs::remove_all(Root, E);
  }
  std::string Root;
};

TEST_F(OldFilesTest, FoldersOfTheEngineBeforeTheVersionTwoLogOpenWithEveryCommitAndTakeTheNext) {
  const std::vector<TCase> Cases = {
      // Frames 1 to 3 all in place: writing them again in order must end at the third commit's
      // rows (Ela stays deleted, Ola stays 30, "first" keeps its new text), not at an earlier one.
      {"a folder the running program left, its log's commits all in place",
       {"applied"},
       false,
       kPeople3,
       kNotes3},
      // A power cut lost the third commit's writes in place: only the log has it.
      {"tables that lack the log's last commit",
       {"tables-after-2", "applied/VXDB.JNL"},
       false,
       kPeople3,
       kNotes3},
      // The writer died at its second write in place: the commit is pending and half in the tables.
      {"a log whose last commit is pending, half in place", {"pending"}, false, People4(), Notes4()},
      {"the one-commit journal of before the log", {"applied"}, true, People4(), Notes4()},
  };
  const std::vector<uint8_t> PendingLog = ReadFile(kOld + "pending/VXDB.JNL");
  ASSERT_GT(PendingLog.size(), 512u);
  int N = 0;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    const std::string Dir = Root + std::to_string(++N) + "/";
    fs::create_directories(Dir);
    for (const std::string& Copy : C.Copies) {
      const fs::path From = kOld + Copy;
      if (fs::is_directory(From)) {
        for (const auto& E : fs::directory_iterator(From))
          fs::copy_file(E.path(), Dir + E.path().filename().string(), fs::copy_options::overwrite_existing);
      } else {
        fs::copy_file(From, Dir + From.filename().string(), fs::copy_options::overwrite_existing);
      }
    }
    if (C.OldJournal) WriteFile(Dir + kJournalName, OldJournalOfFirstFrame(PendingLog));
    const std::string Magic = C.OldJournal ? "VXJRNL1" : "VXDBLOG1";
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(ReadFile(Dir + kJournalName).data()), Magic.size()),
              Magic);

    int32_t Next = 0;
    {
      TDataSession S;
      TDataDirectory* D = S.OpenDirectory("db", Dir);
      TRead R = ReadAll(D);
      EXPECT_EQ(R.Problem, "");
      EXPECT_EQ(R.People, C.People);
      EXPECT_EQ(R.Notes, C.Notes);
      EXPECT_EQ(KeptJournals(Dir), std::vector<std::string>{}) << "an old log is no damage";
      // The next commit, over both tables, numbers on from the old program's rows and writes a
      // log of today's kind.
      TDataCursor People(D), Notes(D);
      People.SetTableName("people");
      Notes.SetTableName("notes");
      People.Open();
      Notes.Open();
      D->StartTransaction();
      TBuffer B(People.RecordBufferSize);
      People.InitRecord(B.data());
      char Name[21] = "Nowy";
      int32_t Age = 40;
      People.PutField(2, B.data(), false, Name);
      People.PutField(3, B.data(), false, &Age);
      People.InsertRecord(B.data(), false);
      bool Blank;
      People.GetField(1, B.data(), Blank, &Next);
      TBuffer K(Notes.RecordBufferSize);
      Notes.InitRecord(K.data());
      char Note[21] = "nowa";
      Notes.PutField(2, K.data(), false, Note);
      const std::string T = Text('n', 333);
      ASSERT_EQ(Notes.OpenBlob(3, K.data(), false, false), 0);
      ASSERT_EQ(Notes.WriteBlob(3, K.data(), false, static_cast<int64_t>(T.size()), T.data(), 0), 0);
      Notes.InsertRecord(K.data(), false);
      D->Commit();
      const std::vector<uint8_t> Log = ReadFile(Dir + kJournalName);
      ASSERT_GE(Log.size(), 8u);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(Log.data()), 8), "VXDBLOG2");
    }
    EXPECT_EQ(Next, C.People.back().Id + 1);
    TDataSession S;
    TRead R = ReadAll(S.OpenDirectory("db", Dir));
    EXPECT_EQ(R.Problem, "");
    auto People = C.People;
    People.push_back({Next, "Nowy", 40});
    auto Notes = C.Notes;
    Notes.push_back({"nowa", Text('n', 333)});
    EXPECT_EQ(R.People, People);
    EXPECT_EQ(R.Notes, Notes);
  }
}

// A log of the engine before gives no change counts: its commits go over a table only where the
// count they write in its header is the table's, or one ahead of it. A copy of such a log put back
// over tables that went on since is not written over them, and is set aside and named.
TEST_F(OldFilesTest, AnOldLogPutBackOverTablesThatWentOnIsSetAsideAndNamed) {
  const std::string Dir = Root + "went-on/";
  fs::create_directories(Dir);
  for (const auto& E : fs::directory_iterator(kOld + "applied"))
    fs::copy_file(E.path(), Dir + E.path().filename().string());
  const TPerson Added{4 + 1, "Nowy", 40};
  {
    TDataSession S;
    TDataDirectory* D = S.OpenDirectory("db", Dir);
    ASSERT_EQ(ReadAll(D).People, kPeople3);
    for (int K = 0; K < 3; ++K) {
      // Three saves of the row, each a commit of its own: the table goes on past the old log.
      TDataCursor People(D);
      People.SetTableName("people");
      People.Open();
      TBuffer B(People.RecordBufferSize);
      if (K == 0) {
        People.InitRecord(B.data());
        char Name[21] = "Nowy";
        People.PutField(2, B.data(), false, Name);
        int32_t Age = 38;
        People.PutField(3, B.data(), false, &Age);
        People.InsertRecord(B.data(), false);
        continue;
      }
      People.SetIndexNo(0);
      People.MoveToEnd();
      ASSERT_EQ(People.GetPriorRecord(B.data()), 0);
      ASSERT_EQ(People.GetCurrentRecord(B.data(), true), 0);
      int32_t Age = 38 + K;
      People.PutField(3, B.data(), false, &Age);
      People.ModifyRecord(B.data(), true, false);
    }
  }
  fs::copy_file(kOld + "applied/VXDB.JNL", Dir + kJournalName, fs::copy_options::overwrite_existing);
  TDataSession S;
  TRead R = ReadAll(S.OpenDirectory("db", Dir));
  EXPECT_EQ(R.Problem, "");
  auto People = kPeople3;
  People.push_back(Added);
  EXPECT_EQ(R.People, People);
  EXPECT_EQ(R.Notes, kNotes3);
  ASSERT_EQ(KeptJournals(Dir), std::vector<std::string>{"VXDB.JNL.damaged-1"});
  EXPECT_EQ(ReadFile(Dir + "VXDB.JNL.damaged-1"), ReadFile(kOld + "applied/VXDB.JNL"));
  const std::string Said = DescribeKeptJournal(Dir, Dir + "VXDB.JNL.damaged-1");
  EXPECT_EQ(Said, "it is older than the tables: people.DAT, people.IDX hold commits saved after it");
}

}  // namespace
