// A class's table in a folder that its account and group share (the account nobody, its group, mode
// 0664, a setgid folder) restructured by root with a login shell's umask: the table's files keep
// their owner, group and mode, and the class's account saves a row and reads it back afterwards.
// A restructure that cannot give its new files the old ones' owner or group (an account that does
// not own them, or is no member of their group) is refused before anything changes, saying why and
// what to do.
#include <grp.h>
#include <sys/stat.h>

#include "dbengine/storage/tests/restructure_kill_fixture.h"

namespace {

using namespace restructkill;

constexpr uid_t kClass = 65534;  // nobody, and its group

class RestructureOwnerTest : public RestructureKillFixture {
 protected:
  // The folder and the table's files given to Uid:Gid with the table files' Mode; the folder is
  // setgid and group-writable, and the folders above it may be passed through.
  void GiveFolder(uid_t Uid, gid_t Gid, mode_t Mode) {
    ASSERT_EQ(chmod(Root.c_str(), 0755), 0);
    ASSERT_EQ(chown(Path.c_str(), Uid, Gid), 0);
    ASSERT_EQ(chmod(Path.c_str(), 02775), 0);
    for (const auto& E : std::filesystem::directory_iterator(Path)) {
      ASSERT_EQ(chown(E.path().c_str(), Uid, Gid), 0);
      ASSERT_EQ(chmod(E.path().c_str(), Mode), 0);
    }
  }
  // "t.DAT 65534:65534 664" for each of the table's files.
  std::vector<std::string> Owners() const {
    std::vector<std::string> R;
    for (const char* F : {"t.DAT", "t.IDX", "t.BLB"}) {
      struct stat St;
      if (stat((Path + F).c_str(), &St) != 0) continue;
      char Mode[8];
      std::snprintf(Mode, sizeof Mode, "%o", St.st_mode & 07777);
      R.push_back(std::string(F) + " " + std::to_string(St.st_uid) + ":" + std::to_string(St.st_gid) + " " +
                  Mode);
    }
    return R;
  }
  // Runs Body in a child that has become Uid:Gid (no other groups) first.
  int As(uid_t Uid, gid_t Gid, const std::function<int(TDataDirectory*)>& Body, std::string* Text) {
    return InChild(
        [&](TDataDirectory*) {
          if (setgroups(0, nullptr) != 0 || setgid(Gid) != 0 || setuid(Uid) != 0) return 97;
          // A session opened as that account (its private folder included).
          auto* S = new TDataSession();
          S->SetPrivateDir(Private);
          return Body(S->OpenDirectory("db", Path));
        },
        Text);
  }
};

TEST_F(RestructureOwnerTest, ARestructureByRootKeepsTheClassFilesOwnerGroupAndModeAndTheClassSavesAfterIt) {
  if (geteuid() != 0) GTEST_SKIP() << "root is needed to give the files to the class's account";
  const std::vector<std::string> Class = {"t.DAT 65534:65534 664", "t.IDX 65534:65534 664",
                                          "t.BLB 65534:65534 664"};
  for (const TPlaced& K : EveryRestructure()) {
    SCOPED_TRACE(K.Change.Name + ", " + LayoutName(K.Layout));
    Restore();
    GiveFolder(kClass, kClass, 0664);
    ASSERT_EQ(Owners(), Class);
    std::string Text;
    ASSERT_EQ(InChild(
                  [&](TDataDirectory* D) {
                    umask(022);
                    SetFoldersAsFileSystemsForTests(K.Layout == TLayout::OtherFileSystem);
                    K.Change.Run(D);
                    return 0;
                  },
                  &Text),
              0)
        << Text;
    EXPECT_EQ(Owners(), Class);
    // The class's account saves a row and reads it back.
    const int Rc = As(
        kClass, kClass,
        [&](TDataDirectory* D) {
          TDataCursor C(D);
          C.SetTableName("t");
          C.Open();
          TBuffer B(C.RecordBufferSize);
          C.InitRecord(B.data());
          C.PutField(2, B.data(), false, "saved");
          C.InsertRecord(B.data(), false);
          C.Close();
          C.Open();
          int Found = 0;
          C.MoveToBegin();
          while (C.GetNextRecord(B.data()) == 0) {
            char Name[64] = {};
            bool Blank = true;
            C.GetField(2, B.data(), Blank, Name);
            Found += std::string(Name) == "saved";
          }
          ChildOut() = "read back " + std::to_string(Found);
          return 0;
        },
        &Text);
    EXPECT_EQ(Rc, 0) << Text;
    EXPECT_EQ(Text, "read back 1");
  }
}

TEST_F(RestructureOwnerTest, ARewriteThatCannotKeepTheFilesOwnerOrGroupIsRefusedBeforeAnythingChanges) {
  if (geteuid() != 0) GTEST_SKIP() << "root is needed to give the files to other accounts";
  // daemon (1) and its group; nobody may write the folder and the files through the group.
  struct TCase {
    std::string What;
    uid_t Owner;
    gid_t Group;
    gid_t Restructurer;  // the restructuring account's (nobody's) only group
    std::string Reason;
  };
  const std::vector<TCase> Cases = {
      {"files of another account", 1, kClass, kClass,
       "VXDB Engine Error # 11013 Access denied to table 't.DAT': it belongs to daemon:nogroup, and "
       "only root can give the rewritten table's files that owner: run the change as root (sudo) or as "
       "daemon"},
      {"files of a group the account is no member of", kClass, 1, kClass,
       "VXDB Engine Error # 11013 Access denied to table 't.DAT': its group is daemon, of which nobody "
       "is no member, and the rewritten table's files must keep it: run the change as root (sudo) or as "
       "a member of daemon"},
  };
  for (const TCase& K : Cases) {
    SCOPED_TRACE(K.What);
    Restore();
    GiveFolder(K.Owner, K.Group, 0666);
    ASSERT_EQ(chown(Private.c_str(), kClass, kClass), 0);
    // The table's files (the log of commits is the open's to empty).
    auto TableFiles = [&] {
      auto F = Files(Path);
      F.erase(kJournalName);
      return F;
    };
    const auto Before = TableFiles();
    std::string Text;
    EXPECT_EQ(As(
                  kClass, K.Restructurer,
                  [&](TDataDirectory* D) {
                    Rewrite().Run(D);
                    return 0;
                  },
                  &Text),
              99);
    EXPECT_EQ(Text, K.Reason);
    EXPECT_TRUE(TableFiles() == Before) << "the table's files changed";
    EXPECT_EQ(Strays(Path), std::vector<std::string>());
    EXPECT_TRUE(std::filesystem::is_empty(Private)) << "the rewrite began in the private folder";
    EXPECT_EQ(Found(), Rewrite().OldShape);
  }
}

}  // namespace
