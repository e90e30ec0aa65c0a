// A change that fails while the disk refuses every read from some point on, so that undoing it
// cannot read the files back either: nothing of it reaches the files through the changes, commits
// or closes that follow, the error raised is the change's own, and once the disk reads again the
// tables work as before.
#include <errno.h>

#include <algorithm>
#include <memory>
#include <sstream>

#include "dbengine/storage/tests/crash_fixture.h"

namespace {

using namespace crashtest;

class FailedUndoTest : public CrashTest {
 protected:
  // A results row of a new student: its counts are zero, so it is a whole state alone.
  static void PostResults(TDataCursor* C, int32_t Student) {
    TBuffer B(C->RecordBufferSize);
    C->InitRecord(B.data());
    TSave::PutInt(C, 1, B.data(), Student);
    C->InsertRecord(B.data(), false);
  }

  // The students of the results table as a fresh process finds them ("1 2 8"), or why it could not.
  std::string ResultsStudents() {
    std::string Text;
    const int Rc = InChild(
        [](TDataDirectory* D) {
          TDataCursor C(D);
          C.SetTableName("results");
          C.Open();
          std::vector<int32_t> Found;
          TBuffer B(C.RecordBufferSize);
          C.MoveToBegin();
          while (C.GetNextRecord(B.data()) == 0) Found.push_back(TSave::Int(&C, 1, B.data()));
          std::sort(Found.begin(), Found.end());
          std::ostringstream S;
          for (size_t I = 0; I < Found.size(); ++I) S << (I > 0 ? " " : "") << Found[I];
          TTableCheckResult Check;
          CheckOpenTable(&C, Check);
          if (!Check.Problems.empty()) S << " (" << Check.Problems.front() << ")";
          ChildOut() = S.str();
          return 0;
        },
        &Text);
    return Rc == 0 ? Text : "reader ended with " + std::to_string(Rc) + ": " + Text;
  }
};

TEST_F(FailedUndoTest, APostWhoseUndoCannotReadTheFilesLeavesNothingOfItself) {
  // The journal refuses the post's frame, and from then on every read fails: the post's cached
  // pages and headers must go although the headers cannot be read back. Then the same cursor posts
  // another row (the disk reading again, or still refusing: that post then fails with the read
  // error and writes nothing), or only closes its table.
  enum class TThen { Post, PostUnread, Close };
  struct TCase {
    const char* Name;
    bool Exclusive;
    TThen Then;
    const char* Next;  // how the next post ends
    const char* Students;
  };
  const char* const ReadError = " | VXDB Engine Error # 9217 Error reading from table 'results.";
  const TCase Cases[] = {
      {"exclusive, another post", true, TThen::Post, " | posted", "1 2 8"},
      {"exclusive, another post while reads fail", true, TThen::PostUnread, ReadError, "1 2"},
      {"exclusive, closed", true, TThen::Close, "", "1 2"},
      {"shared, another post", false, TThen::Post, " | posted", "1 2 8"},
      {"shared, closed", false, TThen::Close, "", "1 2"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Restore();
    std::string Text;
    const int Rc = InChild(
        [&](TDataDirectory* D) {
          TDataCursor C(D);
          C.SetTableName("results");
          C.SetExclusive(Case.Exclusive);
          C.Open();
          Arm(TFault::ErrorAndReads, 1);
          auto Post = [&](int32_t Student) -> std::string {
            try {
              PostResults(&C, Student);
            } catch (const EVXDBEngineError& E) {
              return E.Message();
            }
            return "posted";
          };
          ChildOut() = Post(7);
          if (Case.Then != TThen::PostUnread) SetDiskFaultHook(nullptr);
          if (Case.Then != TThen::Close) ChildOut() += " | " + Post(8);
          SetDiskFaultHook(nullptr);
          return 0;
        },
        &Text);
    EXPECT_EQ(Rc, 0) << Text;
    // The post's own error, not the one of the reads that undoing it tried.
    EXPECT_EQ(Text.rfind("VXDB Engine Error # 9218 Error writing to table 'VXDB.JNL'", 0), 0u) << Text;
    // Then the next post's outcome, when there is one.
    const std::string Then = Text.substr(std::min(Text.size(), Text.find(" | ")));
    EXPECT_EQ(Then.rfind(Case.Next, 0), 0u) << Text;
    EXPECT_EQ(ResultsStudents(), Case.Students);
    std::string Problem;
    EXPECT_EQ(Verify(Problem), 2) << Problem;
  }
}

TEST_F(FailedUndoTest, EveryReadOfAChangeFailingFromThereOnLeavesItWholeOrAbsent) {
  // From the N-th read of the change on, every read fails (also those that would undo it); then the
  // disk reads again and the same process makes the change once more. A fresh process finds every
  // change whole or absent, the second one there, and sound tables.
  struct TCase {
    const char* Name;
    bool Save;  // else a post of a results row
    bool Exclusive;
  };
  const TCase Cases[] = {
      {"a save of three tables in a transaction", true, false},
      {"a post to a shared table", false, false},
      {"a post to an exclusive table", false, true},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // A save goes through the three tables as the program opens them; a post through a cursor of
    // its own. Round 0 is the change the reads fail in, round 1 the one after.
    auto Run = [&](int FailFrom, std::string* Text) {
      return InChild(
          [&](TDataDirectory* D) {
            std::unique_ptr<TSave> S;
            std::unique_ptr<TDataCursor> C;
            if (Case.Save) {
              S = std::make_unique<TSave>(D);
            } else {
              C = std::make_unique<TDataCursor>(D);
              C->SetTableName("results");
              C->SetExclusive(Case.Exclusive);
              C->Open();
            }
            auto Change = [&](int Round) {
              if (Case.Save)
                S->Run(1);
              else
                PostResults(C.get(), 7 + Round);
            };
            Arm(TFault::Count, 0, FailFrom);
            int Rc = 0;
            try {
              Change(0);
            } catch (const EVXDBEngineError&) {
              Rc = 3;
            }
            SetDiskFaultHook(nullptr);
            if (FailFrom == 0) {
              ChildOut() = std::to_string(GReads.load());
              return Rc;
            }
            Change(1);
            return Rc;
          },
          Text);
    };
    Restore();
    std::string Counted;
    ASSERT_EQ(Run(0, &Counted), 0) << Counted;
    const int Reads = std::stoi(Counted);
    ASSERT_GT(Reads, 0);
    for (int N = 1; N <= Reads; ++N) {
      Restore();
      std::string Text;
      const int Rc = Run(N, &Text);
      ASSERT_TRUE(Rc == 0 || Rc == 3) << "read " << N << " of " << Reads << ": " << Rc << " " << Text;
      std::string Problem;
      const int Practices = Verify(Problem);
      ASSERT_TRUE(Problem.empty()) << "read " << N << " of " << Reads << ": " << Problem;
      if (Case.Save) {
        // The second save is there; the first too unless it reported its error.
        EXPECT_EQ(Practices, Rc == 3 ? 3 : 4) << "read " << N;
      } else {
        EXPECT_EQ(Practices, 2) << "read " << N;
        const std::string Students = ResultsStudents();
        EXPECT_EQ(Students, Rc == 3 ? "1 2 8" : "1 2 7 8") << "read " << N;
      }
    }
  }
}

}  // namespace
