// A restructure killed at every write and sync it makes (the new table's, the copies, the marker's,
// the moves of its files), with the private folder on the table's file system and on another one,
// for a rewrite, an index rebuild, an added index and a change of descriptions only, of a table with
// BLOB values and secondary indexes: the next open finds the table whole, with every row and value,
// in its old shape up to the commit and in its new shape from it on, and nothing of the restructure
// left beside it; a full disk at any of those writes and syncs is the write error. While
// a restructure puts its files in place, another program's open waits for it or is refused; an
// open killed while it finishes a restructure leaves the work to the next one.
#include "dbengine/storage/tests/crash_fixture.h"
#include "dbengine/storage/tests/restructure_kill_fixture.h"

namespace {

using namespace restructkill;

class RestructureKillTest : public RestructureKillFixture {
 protected:
  // Runs the change in a child whose At-th write or sync meets the fault; the child's status.
  int RunWithFault(const TPlaced& K, crashtest::TFault Fault, int At, std::string& Text) {
    return InChild(
        [&](TDataDirectory* D) {
          SetFoldersAsFileSystemsForTests(K.Layout == TLayout::OtherFileSystem);
          crashtest::Arm(Fault, At);
          K.Change.Run(D);
          return 0;
        },
        &Text);
  }
};

TEST_F(RestructureKillTest, EveryWriteAndSyncOfARestructureLeavesTheTableWholeInItsOldOrNewShape) {
  for (const TPlaced& K : EveryRestructure()) {
    SCOPED_TRACE(K.Change.Name + ", " + LayoutName(K.Layout));
    Restore();
    int Ops = 0, CommitAt = 0;
    Count(K.Change, K.Layout, Ops, CommitAt);
    ASSERT_GT(CommitAt, 0);
    EXPECT_EQ(Found(), K.Change.NewShape);
    EXPECT_EQ(Strays(Path), std::vector<std::string>());
    // The commit is the write of the marker's state byte (op CommitAt - 1) and its sync: a process
    // that ends before that write leaves the old shape, one that ends after it the new one.
    for (int At = 1; At <= Ops; ++At) {
      Restore();
      std::string Text;
      const int Rc = RunWithFault(K, crashtest::TFault::Exit, At, Text);
      ASSERT_EQ(Rc, 42) << "the write or sync " << At << " of " << Ops << " was not reached: " << Text;
      const std::string& Shape = At < CommitAt ? K.Change.OldShape : K.Change.NewShape;
      EXPECT_EQ(Found(), Shape) << "killed at write or sync " << At << " of " << Ops;
      EXPECT_EQ(Strays(Path), std::vector<std::string>())
          << "killed at write or sync " << At << " of " << Ops;
    }
  }
}

TEST_F(RestructureKillTest, AFullDiskAtAnyWriteOrSyncOfARestructureIsTheWriteErrorAndLeavesTheTableWhole) {
  // Each write and sync in turn refused as a full disk refuses it: the restructure fails with the
  // write error and the system's reason, whichever file it was writing (the new table's, a copy
  // across file systems, the marker, the index file's backup, a file changed in place, the log),
  // and the next open finds the table whole, in its old shape up to the commit, in its new one
  // after it.
  const std::string Start = "VXDB Engine Error # 9218 Error writing to table '";
  const std::string Reason = ": No space left on device";
  for (const TPlaced& K : EveryRestructure()) {
    SCOPED_TRACE(K.Change.Name + ", " + LayoutName(K.Layout));
    Restore();
    int Ops = 0, CommitAt = 0;
    Count(K.Change, K.Layout, Ops, CommitAt);
    ASSERT_GT(CommitAt, 0);
    for (int At = 1; At <= Ops; ++At) {
      Restore();
      std::string Said;
      const int Rc = RunWithFault(K, crashtest::TFault::Full, At, Said);
      EXPECT_EQ(Rc, 99) << "the write or sync " << At << " of " << Ops << " failed unnoticed";
      EXPECT_EQ(Said.rfind(Start, 0), 0u) << "write or sync " << At << " of " << Ops << ": " << Said;
      EXPECT_TRUE(Said.size() > Reason.size() &&
                  Said.compare(Said.size() - Reason.size(), Reason.size(), Reason) == 0)
          << "write or sync " << At << " of " << Ops << ": " << Said;
      // A refused write of the commit byte, or of its sync, leaves the marker saying "prepared".
      const std::string& Shape = At <= CommitAt ? K.Change.OldShape : K.Change.NewShape;
      EXPECT_EQ(Found(), Shape) << "write or sync " << At << " of " << Ops << " refused";
      EXPECT_EQ(Strays(Path), std::vector<std::string>()) << "write or sync " << At << " of " << Ops;
    }
  }
}

TEST_F(RestructureKillTest, AnOpenWhileTheFilesArePutInPlaceIsRefusedOrWaitsForTheNewTable) {
  // Right after the new index file took the old one's place, the data file not yet: another
  // program's open that may not wait is refused; one that may wait finds the new table.
  const TChange C = Rewrite();
  int Pipe[2];
  ASSERT_EQ(pipe(Pipe), 0);
  std::string Text;
  const int Rc = InChild(
      [&](TDataDirectory* D) {
        RestructureStepHook = [&](const std::string& S) {
          if (S != "replace t.IDX") return;
          // Refused at once: the restructure is running.
          const int Refused = InChild(
              [&](TDataDirectory* O) {
                O->Session->LockRetryCount = 0;
                TDataCursor K(O);
                K.SetTableName("t");
                K.Open();
                return 0;
              },
              &Text);
          if (Refused != 99 || Text.find("11013 Access denied to table 't.DAT'") == std::string::npos)
            _exit(50);
          // Waits for the restructure to finish (it does not wait for this one).
          if (fork() == 0) {
            close(Pipe[0]);
            const std::string Shape = Found();
            if (write(Pipe[1], Shape.data(), Shape.size()) < 0) _exit(1);
            _exit(0);
          }
        };
        C.Run(D);
        return 0;
      },
      &Text);
  close(Pipe[1]);
  std::string Seen;
  char Buf[256];
  for (ssize_t N; (N = read(Pipe[0], Buf, sizeof Buf)) > 0;) Seen.append(Buf, static_cast<size_t>(N));
  close(Pipe[0]);
  ASSERT_EQ(Rc, 0) << Text;
  EXPECT_EQ(Seen, C.NewShape);
}

TEST_F(RestructureKillTest, AnOpenKilledWhileItFinishesARestructureLeavesTheWorkToTheNext) {
  // An index rebuild killed just before its commit (the open puts back the index file and the heads)
  // and a rewrite killed just after it (the open moves the new files in): the open that finishes
  // it is killed in turn at each of its writes and syncs, and the open after it finds the same shape.
  struct TCase {
    TChange Change;
    std::string KillAfter;
    bool New;
  };
  const std::vector<TCase> Cases = {{IndexRebuild(), "changed t.IDX", false}, {Rewrite(), "commit", true}};
  for (const TCase& K : Cases) {
    SCOPED_TRACE(K.Change.Name);
    Restore();
    const std::vector<std::string> S = Steps(K.Change, TLayout::SameFileSystem);
    const size_t Step = static_cast<size_t>(std::find(S.begin(), S.end(), K.KillAfter) - S.begin());
    ASSERT_LT(Step, S.size());
    const std::string& Shape = K.New ? K.Change.NewShape : K.Change.OldShape;
    // The writes and syncs of the open that finishes it.
    Restore();
    KillAtStep(K.Change, TLayout::SameFileSystem, Step);
    std::string Text;
    ASSERT_EQ(InChild(
                  [&](TDataDirectory* D) {
                    crashtest::Arm(crashtest::TFault::Count, 0);
                    TDataCursor C(D);
                    C.SetTableName("t");
                    C.Open();
                    ChildOut() = std::to_string(crashtest::GOps);
                    return 0;
                  },
                  &Text),
              0)
        << Text;
    const int Ops = std::stoi(Text);
    ASSERT_GT(Ops, 0);
    for (int At = 1; At <= Ops; ++At) {
      Restore();
      KillAtStep(K.Change, TLayout::SameFileSystem, Step);
      EXPECT_EQ(InChild([&](TDataDirectory* D) {
                  crashtest::Arm(crashtest::TFault::Exit, At);
                  TDataCursor C(D);
                  C.SetTableName("t");
                  C.Open();
                  return 0;
                }),
                42)
          << "the write or sync " << At << " of " << Ops << " was not reached";
      EXPECT_EQ(Found(), Shape) << "the open killed at write or sync " << At << " of " << Ops;
      EXPECT_EQ(Strays(Path), std::vector<std::string>()) << "the open killed at write or sync " << At;
    }
  }
}

TEST_F(RestructureKillTest, AProgramThatKeptTheTableFindsTheNewShapeWhenItTakesTheTableAgain) {
  // A program keeps the table's files while no cursor uses it (as vx does between statements); a
  // rewrite killed right after its commit, before any file moved, leaves the old files under their
  // names: the program's next open completes the new shape instead of taking up the old files.
  const TChange C = Rewrite();
  const std::vector<std::string> S = Steps(C, TLayout::SameFileSystem);
  const size_t Commit = static_cast<size_t>(std::find(S.begin(), S.end(), std::string("commit")) - S.begin());
  ASSERT_LT(Commit, S.size());
  Restore();
  int Ready[2], Go[2], Result[2];
  ASSERT_EQ(pipe(Ready), 0);
  ASSERT_EQ(pipe(Go), 0);
  ASSERT_EQ(pipe(Result), 0);
  const pid_t Holder = fork();
  if (Holder == 0) {
    close(Ready[0]);
    close(Go[1]);
    close(Result[0]);
    std::string Said;
    try {
      auto* Session = new TDataSession();
      TDataDirectory* D = Session->OpenDirectory("db", Path);
      auto ShapeOf = [&]() {
        TDataCursor K(D);
        K.SetTableName("t");
        K.Open();
        uint8_t Desc[768];
        K.GetPhysicalFieldDesc(2, Desc);
        K.Close();
        return "NAME(" + std::to_string(Desc[kFieldDescDeclaredSizeOffset]) + ")";
      };
      Said = ShapeOf();
      TDataTable* T = D->FindTable("t", false);
      Said += T != nullptr && T->Parked ? " kept" : " not kept";
      char Byte = 'r';
      if (write(Ready[1], &Byte, 1) != 1 || read(Go[0], &Byte, 1) != 1) _exit(2);
      Said += ", then " + ShapeOf();
    } catch (const std::exception& E) {
      Said += std::string(" error: ") + E.what();
    }
    if (write(Result[1], Said.data(), Said.size()) < 0) _exit(3);
    _exit(0);
  }
  close(Ready[1]);
  close(Go[0]);
  close(Result[1]);
  char Byte;
  ASSERT_EQ(read(Ready[0], &Byte, 1), 1);
  KillAtStep(C, TLayout::SameFileSystem, Commit);
  ASSERT_EQ(write(Go[1], &Byte, 1), 1);
  std::string Said;
  char Buf[256];
  for (ssize_t N; (N = read(Result[0], Buf, sizeof Buf)) > 0;) Said.append(Buf, static_cast<size_t>(N));
  waitpid(Holder, nullptr, 0);
  for (int Fd : {Ready[0], Go[1], Result[0]}) close(Fd);
  EXPECT_EQ(Said, "NAME(20) kept, then NAME(30)");
  EXPECT_EQ(Found(), C.NewShape);
}

}  // namespace
