// A restructure killed at each step of putting its files in place (each rename, move and copy, the
// marker and the commit), for a rewrite with the private folder on the table's file system and on
// another one, an index rebuild, an added index and a change of descriptions alone (which keeps the
// heads it writes, not a copy of the index file), of a table with BLOB values and secondary
// indexes: on three copies of what the kill left, the next open, vxdb-check and vxdb-check --repair
// each find the table whole in its old shape before the commit and in its new one after it, the
// check and the repair say which, and nothing of the restructure stays. Backups of a table's files
// that an earlier version's restructure left are named by the check and put back by the repair
// when the table's own files are not all there; they are never removed otherwise. A full disk at
// any write or sync of a repair is the write error.
#include <fstream>
#include <iterator>
#include <sstream>

#include "dbengine/storage/tests/restructure_kill_fixture.h"
#include "tools/vxdb-check/db_check.h"

namespace {

using namespace restructkill;

class CheckAfterKilledRestructureTest : public RestructureKillFixture {
 protected:
  // The tool's standard output and error, and its exit status, on the table t of Dir.
  int Tool(const std::string& Options, const std::string& Dir, std::string& Out) {
    const std::string Listing = Root + "tool.out";
    const std::string Cmd =
        std::string(VXDB_CHECK_EXE) + " " + Options + " " + Dir + " t >" + Listing + " 2>&1";
    const int Rc = system(Cmd.c_str());
    std::ifstream In(Listing);
    Out.assign(std::istreambuf_iterator<char>(In), {});
    std::filesystem::remove(Listing);
    return WIFEXITED(Rc) ? WEXITSTATUS(Rc) : -1;
  }
};

TEST_F(CheckAfterKilledRestructureTest,
       EveryStepOfPuttingTheFilesInPlaceLeavesTheOldOrNewTableToOpenCheckAndRepair) {
  struct TCase {
    TChange Change;
    TLayout Layout;
    std::vector<std::string> Steps;
  };
  const std::vector<TCase> Cases = {
      {Rewrite(),
       TLayout::SameFileSystem,
       {"marker", "stage t.DAT.new", "stage t.IDX.new", "stage t.BLB.new", "commit", "replace t.IDX",
        "replace t.BLB", "replace t.DAT"}},
      {Rewrite(),
       TLayout::OtherFileSystem,
       {"marker", "copy t.DAT.new", "stage t.DAT.new", "copy t.IDX.new", "stage t.IDX.new", "copy t.BLB.new",
        "stage t.BLB.new", "commit", "replace t.IDX", "replace t.BLB", "replace t.DAT"}},
      {IndexRebuild(),
       TLayout::SameFileSystem,
       {"marker", "copy t.IBK", "backup t.IBK", "changed t.IDX", "commit"}},
      {AddedIndex(),
       TLayout::SameFileSystem,
       {"marker", "copy t.IBK", "backup t.IBK", "changed t.IDX", "commit"}},
      // The heads it writes are kept in the marker: no copy of the index file.
      {DescriptionOnly(), TLayout::SameFileSystem, {"marker", "changed t.IDX", "commit"}},
  };
  for (const TCase& K : Cases) {
    SCOPED_TRACE(K.Change.Name + ", " + LayoutName(K.Layout));
    Restore();
    ASSERT_EQ(Steps(K.Change, K.Layout), K.Steps);
    EXPECT_EQ(Found(), K.Change.NewShape);
    EXPECT_EQ(Strays(Path), std::vector<std::string>());
    const size_t Commit = static_cast<size_t>(
        std::find(K.Steps.begin(), K.Steps.end(), std::string("commit")) - K.Steps.begin());
    for (size_t Step = 0; Step < K.Steps.size(); ++Step) {
      SCOPED_TRACE("killed after step " + K.Steps[Step]);
      const bool New = Step >= Commit;
      const std::string& Shape = New ? K.Change.NewShape : K.Change.OldShape;
      // The same kill three times: for the next open, for the check, for the repair.
      Restore();
      KillAtStep(K.Change, K.Layout, Step);
      // The marker names what the restructure was doing.
      EXPECT_TRUE(std::filesystem::exists(Path + "t.RST"));
      EXPECT_EQ(Found(), Shape);
      EXPECT_EQ(Strays(Path), std::vector<std::string>());

      Restore();
      KillAtStep(K.Change, K.Layout, Step);
      std::string Out;
      EXPECT_EQ(Tool("", Path, Out), 0) << Out;
      EXPECT_NE(
          Out.find(New ? "t: a restructure that a program ended in the middle of is completed: the table has "
                         "its new shape"
                       : "t: a restructure that a program ended in the middle of is undone: the table keeps "
                         "its earlier shape"),
          std::string::npos)
          << Out;
      EXPECT_NE(Out.find("t: sound, 27 records"), std::string::npos) << Out;
      EXPECT_EQ(Strays(Path), std::vector<std::string>());
      EXPECT_EQ(Found(), Shape);

      Restore();
      KillAtStep(K.Change, K.Layout, Step);
      EXPECT_EQ(Tool("--repair", Path, Out), 0) << Out;
      EXPECT_NE(Out.find(New ? "is completed: the table has its new shape"
                             : "is undone: the table keeps its earlier shape"),
                std::string::npos)
          << Out;
      EXPECT_NE(Out.find("t: sound, 27 records"), std::string::npos) << Out;
      EXPECT_EQ(Out.find("repaired"), std::string::npos) << Out;
      EXPECT_EQ(Strays(Path), std::vector<std::string>());
      EXPECT_EQ(Found(), Shape);
    }
  }
}

TEST_F(CheckAfterKilledRestructureTest, BackupsOfAnEarlierVersionsRestructureAreNamedAndPutBackNeverRemoved) {
  // The table in its new shape, made by a restructure run to its end on a copy.
  const std::string Old = CopyOf("old");
  ASSERT_EQ(InChild([&](TDataDirectory* D) {
              Rewrite().Run(D);
              return 0;
            }),
            0);
  const std::string New = CopyOf("new");
  auto Put = [&](const std::string& From, const std::string& To) {
    std::filesystem::copy_file(From, Path + To, std::filesystem::copy_options::overwrite_existing);
  };
  // Each state: a folder that holds the old files under their backup names and the new files
  // moved in so far.
  struct TState {
    std::string Name;
    std::vector<std::string> MovedIn;  // the new files in the table's place
    std::string CheckSays;             // a line of the check's report
    bool PutBack;                      // the repair puts the backups back
  };
  const std::vector<TState> States = {
      {"the old files renamed to their backup names",
       {},
       "t: cannot be read: the folder holds no data file t.DAT, only the backups t.DBK, t.IBK and t.BBK",
       true},
      {"the new data file moved in, the other new files not",
       {"t.DAT"},
       "t: t.DBK, t.IBK and t.BBK are backups of the table's files from before a restructure",
       true},
      {"every new file moved in, the backups not yet removed",
       {"t.DAT", "t.IDX", "t.BLB"},
       "t: t.DBK, t.IBK and t.BBK are backups of the table's files from before a restructure",
       false},
  };
  for (const TState& S : States) {
    SCOPED_TRACE(S.Name);
    std::filesystem::remove_all(Path);
    std::filesystem::create_directories(Path);
    Put(Old + "t.DAT", "t.DBK");
    Put(Old + "t.IDX", "t.IBK");
    Put(Old + "t.BLB", "t.BBK");
    for (const std::string& F : S.MovedIn) Put(New + F, F);
    const auto Before = Files(Path);
    std::string Out;
    EXPECT_EQ(Tool("", Path, Out), 1) << Out;
    EXPECT_NE(Out.find(S.CheckSays), std::string::npos) << Out;
    EXPECT_EQ(Files(Path), Before) << "the check changed the folder";

    const int Rc = Tool("--repair", Path, Out);
    if (S.PutBack) {
      EXPECT_EQ(Rc, 0) << Out;
      EXPECT_NE(Out.find("t: repaired: put back from its backups t.DBK, t.IBK and t.BBK (the table as it was "
                         "before a restructure that did not finish), 27 records"),
                std::string::npos)
          << Out;
      EXPECT_EQ(Found(), "NAME(20) BYNAME BYAGE");
      // What stood in the table's place is kept; the backups are the table's files now.
      for (const auto& [Name, Bytes] : Before) {
        if (Name == "t.DAT" || Name == "t.IDX" || Name == "t.BLB") {
          EXPECT_TRUE(Files(Path)[Name + ".damaged-1"] == Bytes) << Name;
        }
      }
      EXPECT_FALSE(std::filesystem::exists(Path + "t.DBK"));
      EXPECT_EQ(Tool("", Path, Out), 0) << Out;
      EXPECT_NE(Out.find("t: sound, 27 records"), std::string::npos) << Out;
    } else {
      // The table is whole: the backups stay, named, until someone decides.
      EXPECT_EQ(Rc, 1) << Out;
      EXPECT_NE(Out.find("t: sound, 27 records"), std::string::npos) << Out;
      EXPECT_NE(Out.find(S.CheckSays), std::string::npos) << Out;
      EXPECT_EQ(Files(Path), Before);
      EXPECT_EQ(Found(), "NAME(30) BYNAME BYAGE");
    }
  }
}

TEST_F(CheckAfterKilledRestructureTest, AMarkerThatNeverGotItsNameIsNamedByTheCheckAndRemovedByTheRepair) {
  // Where the file system cannot make a file without a name, the marker is written under a name of
  // its own first; a program killed then leaves that file, and nothing else.
  std::ofstream(Path + "t.RST.part") << "half";
  std::string Out;
  EXPECT_EQ(Tool("", Path, Out), 0) << Out;
  EXPECT_NE(
      Out.find("t: t.RST.part: left by a restructure that a program ended before it began; nothing of the "
               "table is in it, vxdb-check --repair removes it"),
      std::string::npos)
      << Out;
  EXPECT_TRUE(std::filesystem::exists(Path + "t.RST.part"));
  EXPECT_EQ(Tool("--repair", Path, Out), 0) << Out;
  EXPECT_NE(Out.find("t: t.RST.part: left by a restructure that a program ended before it began; removed"),
            std::string::npos)
      << Out;
  EXPECT_EQ(Strays(Path), std::vector<std::string>());
  EXPECT_EQ(Found(), "NAME(20) BYNAME BYAGE");
}

TEST_F(CheckAfterKilledRestructureTest, AnUnreadableMarkerBesideAWholeTableIsNamedAndSetAsideByTheRepair) {
  // A marker that outside damage left empty, cut or garbled keeps every program out of the table.
  // Beside whole files (and an index rebuild's backup, which the check names as ever) the check says
  // that the repair sets it aside, and the repair does: the table opens as its files hold it. Beside
  // files that are not whole, or beside a rewrite's new files (whether that rewrite reached its commit
  // cannot be told), the files are left as they are, and the check says what to do.
  const std::string Why = "VXDB Engine Error # 8961 Header information corrupt in table 't.RST'";
  const std::vector<std::pair<std::string, std::string>> Markers = {
      {"an empty marker", ""},
      {"a cut marker", std::string("VXDBSWP1PR\x07", 11)},
      {"garbage", "not a marker"}};
  struct TBeside {
    std::string What;
    std::vector<std::pair<std::string, std::string>> Copies;  // file made beside, from the table's file
    bool CutIndex;
    int CheckStatus, RepairStatus;
    std::string CheckSays, RepairSays;  // empty: the repair changes nothing
  };
  const std::string Opens = "t: t.RST, the marker of a restructure, cannot be read (" + Why +
                            "), so no program can open the table; its files are whole: vxdb-check --repair "
                            "sets the marker aside as t.RST.damaged-1, and the table opens in the shape its "
                            "files hold\n";
  const std::string SetAside = "t: t.RST, the marker of a restructure, could not be read (" + Why +
                               "): it is set aside as t.RST.damaged-1, and the table opens in the shape its "
                               "files hold\n";
  const std::vector<TBeside> Besides = {
      {"nothing beside it", {}, false, 1, 0, Opens, SetAside},
      {"an index rebuild's backup beside it", {{"t.IDX", "t.IBK"}}, false, 1, 1, Opens, SetAside},
      {"an index file cut short",
       {},
       true,
       1,
       1,
       "t: t.RST, the marker of a restructure, cannot be read (" + Why +
           "), so no program can open the table; its files are not whole: they may hold half of the "
           "restructure, which only the marker could undo, so a repair leaves them as they are; restore the "
           "folder from a backup\n",
       ""},
      {"a rewrite's new files beside it",
       {{"t.DAT", "t.DAT.new"}, {"t.IDX", "t.IDX.new"}},
       false,
       1,
       1,
       "t: cannot be read: t.RST, the marker of a restructure, cannot be read (" + Why +
           "), and t.DAT.new and t.IDX.new beside it may be the table's new files: whether the restructure "
           "reached its commit cannot be told, so the files are left as they are; restore the folder from a "
           "backup, or, when the table's own files hold what they should, move t.RST, t.DAT.new and "
           "t.IDX.new "
           "out of the folder\n",
       ""},
  };
  for (const auto& [Kind, Bytes] : Markers)
    for (const TBeside& B : Besides) {
      SCOPED_TRACE(Kind + ", " + B.What);
      Restore();
      std::ofstream(Path + "t.RST", std::ios::binary) << Bytes;
      for (const auto& [From, To] : B.Copies) std::filesystem::copy_file(Path + From, Path + To);
      if (B.CutIndex)
        std::filesystem::resize_file(Path + "t.IDX", std::filesystem::file_size(Path + "t.IDX") / 2);
      // The table's files (the log of commits is the first opener's to empty).
      auto TableFiles = [&] {
        auto F = Files(Path);
        F.erase(kJournalName);
        return F;
      };
      const auto Before = TableFiles();
      std::string Out;
      EXPECT_EQ(Tool("", Path, Out), B.CheckStatus) << Out;
      EXPECT_NE(Out.find(B.CheckSays), std::string::npos) << Out;
      EXPECT_TRUE(TableFiles() == Before) << "the check changed the folder";
      EXPECT_EQ(Tool("--repair", Path, Out), B.RepairStatus) << Out;
      if (B.RepairSays.empty()) {
        EXPECT_NE(Out.find(B.CheckSays), std::string::npos) << Out;
        EXPECT_TRUE(TableFiles() == Before) << "the repair changed the folder";
        continue;
      }
      EXPECT_NE(Out.find(B.RepairSays), std::string::npos) << Out;
      EXPECT_NE(Out.find("t: sound, 27 records"), std::string::npos) << Out;
      // Set aside, never removed; the table opens as it was.
      EXPECT_EQ(Files(Path)["t.RST.damaged-1"], Bytes);
      EXPECT_FALSE(std::filesystem::exists(Path + "t.RST"));
      EXPECT_EQ(Found(), "NAME(20) BYNAME BYAGE");
      // The next check finds the table sound; an index rebuild's backup is named as ever.
      EXPECT_EQ(Tool("", Path, Out), B.Copies.empty() ? 0 : 1) << Out;
      EXPECT_NE(Out.find("t: sound, 27 records"), std::string::npos) << Out;
      if (!B.Copies.empty()) {
        EXPECT_NE(Out.find("t: t.IBK is a backup of the table's files from before a restructure"),
                  std::string::npos)
            << Out;
      }
    }
}

// A full disk at the FailAt-th write (of any file) or sync (of a file of the folder Db) from now on;
// 0 only counts them in GRepairOps. The check's own copies are read back before the system wrote
// them to the disk, so a sync of one is no step of the repair.
int GRepairOps = 0, GRepairFailAt = 0;
std::string GRepairDb;
int FullDiskAt(TDiskOp Op, const char* Path) {
  if (Op == TDiskOp::Read || (Op == TDiskOp::Sync && std::string(Path).rfind(GRepairDb, 0) != 0)) return 0;
  return ++GRepairOps == GRepairFailAt ? -ENOSPC : 0;
}

TEST_F(CheckAfterKilledRestructureTest, AFullDiskAtAnyWriteOrSyncOfARepairIsTheWriteErrorAndLosesNothing) {
  // Each write and sync of a repair in turn refused as a full disk refuses it (the copies and the
  // table made anew in the check's folder, the new files put in place, a restructure finished or
  // undone, a marker that cannot be read set aside): the repair says the write error with the system's
  // reason, and a repair with room afterwards finds the table whole, with every row.
  const std::string Start = "VXDB Engine Error # 9218 Error writing to table '";
  const std::string Reason = ": No space left on device";
  struct TState {
    std::string Name;
    std::function<void()> Make;
  };
  const std::vector<TState> States = {
      {"the index file cut short",
       [&] { std::filesystem::resize_file(Path + "t.IDX", std::filesystem::file_size(Path + "t.IDX") / 2); }},
      {"an index rebuild killed before its commit",
       [&] {
         const std::vector<std::string> S = Steps(IndexRebuild(), TLayout::SameFileSystem);
         Restore();
         KillAtStep(IndexRebuild(), TLayout::SameFileSystem,
                    static_cast<size_t>(std::find(S.begin(), S.end(), "changed t.IDX") - S.begin()));
       }},
      {"a marker that cannot be read beside the whole table",
       [&] { std::ofstream(Path + "t.RST") << "garbage"; }},
  };
  auto Run = [&](bool Repair, int FailAt, std::string& Said) {
    return InChild(
        [&](TDataDirectory*) {
          GRepairDb = Path;
          GRepairOps = 0;
          GRepairFailAt = FailAt;
          SetDiskFaultHook(FullDiskAt);
          TCheckOptions O;
          O.Repair = Repair;
          O.Directory = Path;
          O.Tables = {"t"};
          std::ostringstream S;
          const int Rc = RunCheck(O, S, S);
          ChildOut() = std::to_string(GRepairOps) + "\n" + S.str();
          return Rc;
        },
        &Said);
  };
  // The program's tables the check compares with are made once, before the children fork: their
  // writes are no repair's.
  std::string Said;
  {
    std::ostringstream S;
    TCheckOptions O;
    O.Directory = Path;
    O.Tables = {"t"};
    ASSERT_EQ(RunCheck(O, S, S), 0) << S.str();
  }
  for (const TState& K : States) {
    SCOPED_TRACE(K.Name);
    Restore();
    K.Make();
    ASSERT_EQ(Run(true, 0, Said), 0) << Said;
    const int Ops = std::stoi(Said);
    ASSERT_GT(Ops, 0);
    for (int At = 1; At <= Ops; ++At) {
      Restore();
      K.Make();
      const int Rc = Run(true, At, Said);
      EXPECT_NE(Rc, 0) << "the write or sync " << At << " of " << Ops << " failed unnoticed: " << Said;
      const size_t Line = Said.find(Start);
      const size_t Named = Said.find('\'', Line + Start.size());
      EXPECT_TRUE(Line != std::string::npos && Named != std::string::npos &&
                  Said.compare(Named + 1, Reason.size(), Reason) == 0)
          << "write or sync " << At << " of " << Ops << ": " << Said;
      std::string Out;
      EXPECT_EQ(Tool("--repair", Path, Out), 0)
          << "after write or sync " << At << " of " << Ops << ": " << Out;
      EXPECT_EQ(Found(), "NAME(20) BYNAME BYAGE") << "write or sync " << At << " of " << Ops;
    }
  }
}

}  // namespace
