// vxdb-check run as a program on a database that other processes use: eight processes save
// exercises (a practice row, its keystroke rows and the student's results row in one transaction)
// while the check runs again and again. It never calls a table damaged, and every save is there
// afterwards. A table another process has to itself is reported as in use, and the repair does not
// run while any process has the database open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <sstream>

#include "dbengine/sql/sql_exec.h"
#include "dbengine/storage/data_cursor.h"
#include "tools/vxdb-check/db_check.h"
#include "tools/vxdb-check/tests/classroom_fixture.h"

namespace {

constexpr int kSavers = 8;
constexpr int kKeysPerSave = 20;

int32_t IntOf(TDataCursor* C, int Field, const uint8_t* B) {
  int32_t V = 0;
  bool Blank = true;
  C->GetField(Field, B, Blank, &V);
  return Blank ? 0 : V;
}

// A process with a session of its own; it ends when Body returns (status 0) or throws (status 1,
// the message on the standard error).
pid_t Fork(const std::function<void()>& Body) {
  pid_t Pid = fork();
  if (Pid != 0) return Pid;
  int Rc = 0;
  try {
    Body();
  } catch (const std::exception& E) {
    std::fprintf(stderr, "child: %s\n", E.what());
    Rc = 1;
  }
  _exit(Rc);
}

class LiveCheckTest : public ClassroomTest {
 protected:
  void SetUp() override {
    ClassroomTest::SetUp();
    auto S = std::make_unique<TDataSession>();
    TDataDirectory* D = S->OpenDirectory("db", Path);
    TSQLExecutor Q(D);
    for (int I = 1; I <= kSavers; ++I) {
      Q.ExecSQL("INSERT INTO student (ID_GROUP, NAME, SEX) VALUES (1, 'Uczeń " + std::to_string(I) +
                "', 'W')");
      Q.ExecSQL("INSERT INTO results (ID_GROUP, ID_STUDENT, ID_PRACTICE) VALUES (1, " + std::to_string(I) +
                ", 0)");
    }
  }
  void TearDown() override {
    for (pid_t P : Children) {
      kill(P, SIGKILL);
      waitpid(P, nullptr, 0);
    }
    ClassroomTest::TearDown();
  }

  int Run(const std::string& Args, std::string& Out) {
    const std::string Listing = Path.substr(0, Path.size() - 1) + ".out";
    const int Rc = std::system((std::string(VXDB_CHECK_EXE) + " " + Args + " >" + Listing + " 2>&1").c_str());
    std::ifstream In(Listing);
    Out.assign(std::istreambuf_iterator<char>(In), {});
    std::filesystem::remove(Listing);
    return WIFEXITED(Rc) ? WEXITSTATUS(Rc) : -1;
  }

  // A process that saves exercises of Student until Stop's write end closes everywhere, then writes
  // the number of saves it made to Done. It tells Ready once its tables are open.
  pid_t Saver(int32_t Student, int Ready, const int Stop[2], int Done) {
    const int Listen = Stop[0], Other = Stop[1];
    return Fork([=, this] {
      close(Other);
      auto S = std::make_unique<TDataSession>();
      // Seven others save in a loop as well and the check reads the tables again and again: a save
      // may wait for them much longer than the program's budget for one lock, and must not give up.
      S->LockRetryCount = 250;
      S->LockWaitTime = 100;
      TDataDirectory* D = S->OpenDirectory("db", Path);
      std::map<std::string, std::unique_ptr<TDataCursor>> T;
      for (const char* Name : {"practice", "statistics", "results"}) {
        T[Name] = std::make_unique<TDataCursor>(D);
        T[Name]->SetTableName(Name);
        T[Name]->Open();
      }
      TDataCursor *P = T["practice"].get(), *K = T["statistics"].get(), *R = T["results"].get();
      if (write(Ready, "R", 1) != 1) throw std::runtime_error("ready");
      fcntl(Listen, F_SETFL, O_NONBLOCK);
      int32_t Saves = 0;
      for (char C; read(Listen, &C, 1) != 0;) {
        D->StartTransaction();
        std::vector<uint8_t> B(P->RecordBufferSize);
        P->InitRecord(B.data());
        const int32_t Group = 1;
        P->PutField(4, B.data(), false, &Group);
        P->PutField(5, B.data(), false, &Student);
        P->InsertRecord(B.data(), false);
        const int32_t Id = IntOf(P, 1, B.data());
        for (int16_t Key = 0; Key < kKeysPerSave; ++Key) {
          std::vector<uint8_t> S(K->RecordBufferSize);
          K->InitRecord(S.data());
          K->PutField(1, S.data(), false, &Key);
          K->PutField(2, S.data(), false, &Id);
          K->InsertRecord(S.data(), false);
        }
        std::vector<uint8_t> X(R->RecordBufferSize);
        R->MoveToBegin();
        while (R->GetNextRecord(X.data()) == 0 && IntOf(R, 2, X.data()) != Student) {
        }
        if (R->GetCurrentRecord(X.data(), true) != 0) throw std::runtime_error("results row not read");
        R->PutField(3, X.data(), false, &Id);
        R->ModifyRecord(X.data(), true, false);
        D->Commit();
        ++Saves;
      }
      const std::string N = std::to_string(Saves) + "\n";
      if (write(Done, N.data(), N.size()) != static_cast<ssize_t>(N.size())) throw std::runtime_error("done");
    });
  }

  std::vector<pid_t> Children;
};

TEST_F(LiveCheckTest, EightSaversNeitherMakeTablesDamagedNorLoseASave) {
  int Ready[2], Stop[2], Done[2];
  ASSERT_EQ(pipe(Ready), 0);
  ASSERT_EQ(pipe(Stop), 0);
  ASSERT_EQ(pipe(Done), 0);
  for (int32_t I = 1; I <= kSavers; ++I) Children.push_back(Saver(I, Ready[1], Stop, Done[1]));
  close(Ready[1]);
  close(Stop[0]);
  close(Done[1]);
  int Told = 0;
  for (char C; Told < kSavers && read(Ready[0], &C, 1) == 1;) ++Told;
  ASSERT_EQ(Told, kSavers);

  std::string Out;
  for (int Round = 0; Round < 4; ++Round) {
    EXPECT_EQ(Run(Path, Out), kCheckSound) << Out;
    EXPECT_EQ(Out.find("damaged"), std::string::npos) << Out;
  }
  // The repair waits for a database nobody uses, and says who uses it. The count is read from the
  // system's lock list, which cannot be read at one instant while any program on the computer
  // locks and unlocks (other tests do, beside this one): it is a count, not always exactly eight.
  EXPECT_EQ(Run("--repair " + Path, Out), kCheckInUse) << Out;
  EXPECT_TRUE(
      std::regex_search(Out, std::regex("in use by [0-9]+ sessions on this computer: nothing is repaired")))
      << Out;

  close(Stop[1]);
  std::string Counts;
  char Buf[256];
  for (ssize_t N; (N = read(Done[0], Buf, sizeof Buf)) > 0;) Counts.append(Buf, static_cast<size_t>(N));
  close(Done[0]);
  for (pid_t P : Children) {
    int Status = 0;
    waitpid(P, &Status, 0);
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "a saver failed";
  }
  Children.clear();
  int32_t Total = 0;
  std::istringstream In(Counts);
  for (int32_t N; In >> N;) Total += N;
  EXPECT_GT(Total, 0);
  std::printf("%d saves of %d processes while the check ran\n", Total, kSavers);

  // Every save is whole: its practice row, its keystroke rows, the results row naming the last one.
  {
    auto S = std::make_unique<TDataSession>();
    TDataDirectory* D = S->OpenDirectory("db", Path);
    auto Scan = [&](const char* Table, const std::function<void(TDataCursor*, const uint8_t*)>& Each) {
      TDataCursor C(D);
      C.SetTableName(Table);
      C.Open();
      std::vector<uint8_t> B(C.RecordBufferSize);
      C.MoveToBegin();
      while (C.GetNextRecord(B.data()) == 0) Each(&C, B.data());
      C.Close();
    };
    std::map<int32_t, int32_t> Last;  // student -> highest practice id
    std::map<int32_t, int> Keys;      // practice id -> keystroke rows
    int32_t Practices = 0;
    Scan("practice", [&](TDataCursor* C, const uint8_t* B) {
      ++Practices;
      Last[IntOf(C, 5, B)] = std::max(Last[IntOf(C, 5, B)], IntOf(C, 1, B));
      Keys[IntOf(C, 1, B)] = 0;
    });
    EXPECT_EQ(Practices, Total);
    Scan("statistics", [&](TDataCursor* C, const uint8_t* B) { ++Keys[IntOf(C, 2, B)]; });
    for (const auto& [Id, N] : Keys) EXPECT_EQ(N, kKeysPerSave) << "practice " << Id;
    Scan("results", [&](TDataCursor* C, const uint8_t* B) {
      EXPECT_EQ(IntOf(C, 3, B), Last[IntOf(C, 2, B)]) << "student " << IntOf(C, 2, B);
    });
  }
  EXPECT_EQ(Run(Path, Out), kCheckSound) << Out;
}

TEST_F(LiveCheckTest, ATableHeldToItselfIsInUseAndTheRepairWaits) {
  int Ready[2], Stop[2];
  ASSERT_EQ(pipe(Ready), 0);
  ASSERT_EQ(pipe(Stop), 0);
  Children.push_back(Fork([&] {
    close(Stop[1]);
    auto S = std::make_unique<TDataSession>();
    TDataDirectory* D = S->OpenDirectory("db", Path);
    TDataCursor C(D);
    C.SetTableName("config");
    C.SetExclusive(true);
    C.Open();
    if (write(Ready[1], "R", 1) != 1) throw std::runtime_error("ready");
    char X;
    if (read(Stop[0], &X, 1) < 0) throw std::runtime_error("stop");
  }));
  char C;
  ASSERT_EQ(read(Ready[0], &C, 1), 1);
  std::string Out;
  EXPECT_EQ(Run(Path, Out), kCheckInUse) << Out;
  EXPECT_TRUE(std::regex_search(
      Out,
      std::regex("config: not checked: in use by [0-9]+ sessions? on this computer, which has it to itself")))
      << Out;
  EXPECT_NE(Out.find("practice: sound"), std::string::npos) << Out;
  EXPECT_EQ(Out.find("damaged"), std::string::npos) << Out;
  EXPECT_EQ(Run("--repair " + Path, Out), kCheckInUse) << Out;
  EXPECT_NE(Out.find("nothing is repaired"), std::string::npos) << Out;
  close(Stop[1]);
  waitpid(Children.back(), nullptr, 0);
  Children.pop_back();
  EXPECT_EQ(Run(Path, Out), kCheckSound) << Out;
}

}  // namespace
