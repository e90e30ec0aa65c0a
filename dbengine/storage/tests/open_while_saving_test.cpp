// A program that opens its tables while another one saves into them: a save is let in before each
// read of the open in turn (the file layer's read hook asks a saving process for one and waits for
// its answer). Wherever the save lands, the open finds the tables whole and never calls them
// damaged; a save that would change what the open is in the middle of reading waits for it.
#include <cstdio>

#include "dbengine/storage/tests/crash_fixture.h"

namespace {

using namespace crashtest;

// The opener's ends of the pipes to the saver, the read before which a save is asked for, and the
// saver's answer: 'y' saved, 'b' the tables were busy, 'x' anything else.
int GAsk = -1, GAnswer = -1;
int GSaveAt = 0, GReadsSeen = 0;
char GSaved = 0;

int SaveBeforeRead(TDiskOp Op, const char*) {
  if (Op != TDiskOp::Read || ++GReadsSeen != GSaveAt) return 0;
  char Go = 's';
  if (write(GAsk, &Go, 1) != 1 || read(GAnswer, &GSaved, 1) != 1) GSaved = '?';
  return 0;
}

class OpenWhileSavingTest : public CrashTest {
 protected:
  // A process with the tables open that saves twenty practices of student 2 for every byte read
  // from Ask, answering on Answer; its commit fails at once where it would have to wait for a lock.
  // It ends once the opener's ends (Other) are closed.
  pid_t StartSaver(int Ask, int Answer, const int (&Other)[2]) {
    pid_t Pid = fork();
    if (Pid != 0) return Pid;
    for (int F : Other) close(F);
    char Done = 'x';
    try {
      auto* S = new TDataSession();
      S->LockRetryCount = 0;
      TDataDirectory* D = S->OpenDirectory("db", Path);
      TSave Save(D);
      for (TDataCursor* C : Save.Cursors) C->Table->FileLockRetries = 0;
      Done = 'r';
      if (write(Answer, &Done, 1) != 1) _exit(2);
      for (char Go; read(Ask, &Go, 1) == 1;) {
        try {
          Save.Run(2, 20);
          Done = 'y';
        } catch (const EVXDBEngineError& E) {
          Done = E.ErrorCode() == ecLockFailure ? 'b' : 'x';
          if (Done == 'x') std::fprintf(stderr, "saver: %s\n", E.Message().c_str());
        }
        if (write(Answer, &Done, 1) != 1) _exit(2);
      }
      _exit(0);
    } catch (const std::exception& E) {
      std::fprintf(stderr, "saver: %s\n", E.what());
    }
    _exit(1);
  }
};

TEST_F(OpenWhileSavingTest, ASaveBeforeAnyReadOfTheOpenLeavesTheOpenerWholeTables) {
  int Saved = 0, Busy = 0, At = 1;
  for (;; ++At) {
    Restore();
    int Ask[2], Answer[2];
    ASSERT_EQ(pipe(Ask), 0);
    ASSERT_EQ(pipe(Answer), 0);
    pid_t Saver = StartSaver(Ask[0], Answer[1], {Ask[1], Answer[0]});
    ASSERT_GT(Saver, 0);
    close(Ask[0]);
    close(Answer[1]);
    char Ready = 0;
    ASSERT_EQ(read(Answer[0], &Ready, 1), 1);
    ASSERT_EQ(Ready, 'r');
    GAsk = Ask[1];
    GAnswer = Answer[0];
    GSaveAt = At;
    GReadsSeen = 0;
    GSaved = 0;
    std::string Text;
    const int Rc = InChild(
        [](TDataDirectory* D) {
          SetDiskFaultHook(SaveBeforeRead);
          TSave Save(D);
          SetDiskFaultHook(nullptr);
          TState St = Save.Read();
          if (!St.Problem.empty()) throw std::runtime_error(St.Problem);
          if (St.Stats != St.Practices * kStatsPerPractice)
            throw std::runtime_error("statistics rows without practice");
          ChildOut() = std::string(1, GSaved == 0 ? 'n' : GSaved) + std::to_string(St.Practices);
          return 0;
        },
        &Text);
    close(Ask[1]);
    close(Answer[0]);
    int Status = 0;
    waitpid(Saver, &Status, 0);
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "the saver ended with " << Status;
    ASSERT_EQ(Rc, 0) << "a save before read " << At << " of the open: " << Text;
    ASSERT_FALSE(Text.empty());
    // The open made fewer reads than this: every one of them had a save before it.
    if (Text[0] == 'n') break;
    ASSERT_TRUE(Text[0] == 'y' || Text[0] == 'b') << "read " << At << ": the saver answered " << Text;
    const int Practices = std::stoi(Text.substr(1));
    if (Text[0] == 'y') {
      ++Saved;
      // Two practices were there; a save that landed during the open is seen by its first reads.
      EXPECT_EQ(Practices, 22) << "read " << At;
    } else {
      ++Busy;
      EXPECT_EQ(Practices, 2) << "read " << At;
    }
    ASSERT_LT(At, 1000) << "the open never ends its reads";
  }
  // Saves landed between reads of the open, and some had to wait for one of its reads.
  EXPECT_GT(Saved, 0);
  EXPECT_GT(Busy, 0);
  std::printf("%d reads of the open: %d with a save before them, %d with the tables busy\n", At - 1, Saved,
              Busy);
}

}  // namespace
