// Every way of deleting, renaming or making anew a table's files, tried on a table one of whose files
// may not go: a file marked read-only (nobody may write it), each kind in turn, and, for an
// ordinary user, a file another user owns in a sticky folder (as /tmp is) and a folder the user may
// not write, and a read-only file system. Each is refused before it touches a file: every file of the
// folder stays as it was, as root and as an ordinary user (uid 65534) alike.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>

#include "dbengine/sql/sql_exec.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/tests/data_cursor_test_util.h"
#include "tools/vxdb-create/tests/creator_fixture.h"

namespace {

constexpr uid_t kNobody = 65534;

// The table the changes are tried on, given a BLOB field so that it has all three kinds of file.
const char* const kTable = "gallery";
const char* const kKinds[] = {".DAT", ".IDX", ".BLB"};

class RefusedChangeTest : public CreatorFixture {
 public:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(CreatorFixture::SetUp());
    ASSERT_EQ(Run(Data), 0) << Err;
    TDataSession S;
    S.SetPrivateDir(Private);
    TSQLExecutor X(S.OpenDirectory("db", Data));
    X.ExecSQL(std::string("ALTER TABLE ") + kTable + " ADD MEMO BLOB(1, 1)");
    for (int I = 1; I <= 3; ++I)
      X.ExecSQL(std::string("INSERT INTO ") + kTable + " (ID_STUDENT, SCORE, MEMO) VALUES (" +
                std::to_string(I) + ", " + std::to_string(10 * I) + ", '" +
                std::string(static_cast<size_t>(300 * I), 'm') + "')");
  }

  // Every file of the database folder with its bytes.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> M;
    for (const auto& E : std::filesystem::directory_iterator(Data)) {
      std::ifstream In(E.path(), std::ios::binary);
      M[E.path().filename().string()].assign(std::istreambuf_iterator<char>(In), {});
    }
    return M;
  }
  // The names of the files that are not in Kept or differ from it.
  std::vector<std::string> Changed(const std::map<std::string, std::string>& Kept) const {
    std::vector<std::string> R;
    const std::map<std::string, std::string> Now = Files();
    for (const auto& [Name, Bytes] : Kept)
      if (Now.count(Name) == 0 || Now.at(Name) != Bytes) R.push_back(Name);
    for (const auto& [Name, Bytes] : Now)
      if (Kept.count(Name) == 0) R.push_back(Name + " (new)");
    return R;
  }
  // Gives the folder, its files and the private folder to everyone (an ordinary user works in them).
  void Share() {
    for (const std::string& D : {Root, Data, Private}) chmod(D.c_str(), 0777);
    std::filesystem::remove(Root + "/err.txt");  // written anew by whoever runs the creator next
    for (const auto& E : std::filesystem::directory_iterator(Data)) chmod(E.path().c_str(), 0666);
  }
  // The folder holds exactly the files Kept, root's and everyone's.
  void PutBack(const std::map<std::string, std::string>& Kept) {
    for (const auto& E : std::filesystem::directory_iterator(Data)) std::filesystem::remove(E.path());
    for (const auto& [Name, Bytes] : Kept) std::ofstream(Data + Name, std::ios::binary) << Bytes;
    Share();
  }
};

// What keeps a file of the table from going: Kind names the file; Set makes it so (as root).
struct TObstacle {
  std::string What;
  std::string Kind;
  std::function<void(RefusedChangeTest&, const std::string& File)> Set;
  // The creator's message (after "status 1: vxdb-create: ") for the file F it names.
  std::function<std::string(RefusedChangeTest&, const std::string& F)> CreatorSays;
  bool OrdinaryUserOnly = false;
  // The folder is seen through a read-only mount (made in the child that tries the change).
  bool ReadOnlyMount = false;
};

// In a child, as root: the folder Dir read-only for this process and the programs it starts (a
// mount namespace of its own); false when the system does not let it.
bool MountReadOnly(const std::string& Dir) {
  return unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount(Dir.c_str(), Dir.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
         mount(nullptr, Dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

std::vector<TObstacle> Obstacles() {
  std::vector<TObstacle> R;
  for (const char* Kind : kKinds) {
    R.push_back({std::string("the ") + Kind + " file marked read-only", Kind,
                 [](RefusedChangeTest&, const std::string& F) { chmod(F.c_str(), 0444); },
                 [](RefusedChangeTest&, const std::string& F) {
                   return "The file " + F + " is read-only (nobody may write it): no table is replaced\n";
                 }});
  }
  for (const char* Kind : kKinds) {
    R.push_back({std::string("the ") + Kind + " file another user's in a sticky folder", Kind,
                 [](RefusedChangeTest& T, const std::string& F) {
                   chmod(T.Data.c_str(), 01777);
                   for (const auto& E : std::filesystem::directory_iterator(T.Data))
                     if (chown(E.path().c_str(), kNobody, kNobody) != 0) ADD_FAILURE() << E.path();
                   if (chown(F.c_str(), 0, 0) != 0) ADD_FAILURE() << F;
                 },
                 [](RefusedChangeTest&, const std::string& F) {
                   return "The file " + F +
                          " cannot be deleted (Operation not permitted): no table is replaced\n";
                 },
                 true});
  }
  R.push_back({"a folder the user may not write", ".DAT",
               [](RefusedChangeTest& T, const std::string&) { chmod(T.Data.c_str(), 0555); },
               [](RefusedChangeTest& T, const std::string&) {
                 return "The file " + T.Data +
                        "group.DAT cannot be deleted (Permission denied): no table is replaced\n";
               },
               true});
  R.push_back({"a read-only file system", ".DAT", [](RefusedChangeTest&, const std::string&) {},
               [](RefusedChangeTest& T, const std::string&) {
                 return "The file " + T.Data +
                        "group.DAT cannot be deleted (Read-only file system): no table is replaced\n";
               },
               false, true});
  return R;
}

TEST_F(RefusedChangeTest, NoFileOfATableIsDeletedRenamedOrMadeAnewWhenOneOfThemMayNotGo) {
  // As the user running the test (root, as the tests run), and as an ordinary user in a forked child.
  std::vector<bool> Users = {false};
  if (geteuid() == 0) Users.push_back(true);
  const std::string Refused =
      std::string("VXDB Engine Error # 11013 Access denied to table '") + kTable + ".DAT'";
  Share();
  const std::map<std::string, std::string> Before = Files();
  std::string NotTried;
  for (const bool Ordinary : Users) {
    for (const TObstacle& O : Obstacles()) {
      if (O.OrdinaryUserOnly && !Ordinary) continue;
      if (O.ReadOnlyMount && geteuid() != 0) continue;
      for (const TTableChange& C : TableChanges()) {
        SCOPED_TRACE(std::string(Ordinary ? "an ordinary user" : "the user running the test") + ", " +
                     O.What + ", " + C.What);
        const std::string File = Data + kTable + O.Kind;
        O.Set(*this, File);
        std::string Message;
        const int Status = cursortest::RunInChild(
            [&](std::string& Out) {
              if (O.ReadOnlyMount && !MountReadOnly(Data)) {
                Out = SystemErrorText(errno);
                return 77;
              }
              if (Ordinary && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
                Out = "cannot become nobody";
                return 1;
              }
              TDataSession S;
              S.SetPrivateDir(Private);
              Out = C.Act(*this, S.OpenDirectory("db", Data), kTable);
              return 0;
            },
            Message);
        if (Status == 77) {
          NotTried = O.What + " (" + Message + ")";
          continue;
        }
        EXPECT_EQ(Status, 0) << Message;
        EXPECT_EQ(Message, C.TheCreator ? "status 1: vxdb-create: " + O.CreatorSays(*this, File) : Refused);
        // Every file as it was.
        chmod(Data.c_str(), 0777);
        EXPECT_EQ(Changed(Before), std::vector<std::string>());
        PutBack(Before);
      }
    }
  }
  if (!NotTried.empty()) std::cout << "not tried here: " << NotTried << '\n';
}

}  // namespace
